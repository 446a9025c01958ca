// The map change: same and new map, flags, clock, modules and script, the
// missing arrangement, restore rules and the guest's place.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "app/pools.h"
#include "actor/chartemplate.h"
#include "core/module.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "fixtures/placement_writer.h"
#include "fixtures/arg_writer.h"
#include "fixtures/file_layer.h"
#include "fixtures/it3_writer.h"
#include "fixtures/module_writer.h"
#include "fixtures/scp_writer.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scrcmd.h"
#include "sound/envse.h"
#include "scr/scrvm.h"

namespace {

// A field whose monster-effect load (the last thing of a new map's loading)
// can stand for the new map setting flags as its arrangement does.
class ChangeField : public GameMain {
public:
    void LoadMonsterEffects() override {
        ++effectLoads;
        for (const auto& [flag, value] : setOnLoad) SetFlag(flag, value);
        if (onLoad) onLoad();
    }
    int effectLoads = 0;
    std::vector<std::pair<int, int32_t>> setOnLoad;
    std::function<void()> onLoad;  // objects the arrangement would have placed
};

std::vector<uint8_t> ScriptFile() {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(fixtures::AssembleScp("function main\n End\n", file, error)) << error;
    return file;
}

class MapChange : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        InitGamePools();
        fixtures::SetUpScriptEngine();
        game.Init(nullptr);
        game.argPunct = fixtures::LoadArgPunct();
        ASSERT_GE(game.argPunct, 0);
        SetCurrentGame(&game);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        gm = std::make_unique<ChangeField>();
        gm->owner = &game;
        game.gameMain = gm.get();
        SetCurrentGameMain(gm.get());
    }
    void TearDown() override {
        for (int s = 0; s < kCCLmSlotCount; ++s) SetCCLm(nullptr, s);
        if (gm->mapChange.seModule) DeleteCCLm(gm->mapChange.seModule);
        if (gm->mapChange.spModule) DeleteCCLm(gm->mapChange.spModule);
        if (gm->mapChange.mapScript >= 0) ReleaseScript(gm->mapChange.mapScript, -1);
        gm->ReleaseMapScene();
        game.gameMain = nullptr;
        game.leader = nullptr;
        for (PartyEntry& e : game.tables.party) e.actor = nullptr;
        members.clear();
        DeleteAllArranges();
        SetCurrentGameMain(nullptr);
        gm.reset();
        CalcAtode(0, 1);
        SetGlobalAtode(nullptr);
        atode.Release();
        game.Release();
        SetCurrentGame(nullptr);
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
    }

    // The map's arrangement: its scene (a one-node model named like the map),
    // view planes and entry areas.
    using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;
    void WriteArg(const std::string& map, const std::vector<EntRecord>& entries = {}, const Sections& more = {}) {
        const std::string model = dir + "/map/" + map + "/" + map + ".it3";
        std::filesystem::create_directories(dir + "/map/" + map);
        std::filesystem::create_directories(dir + "/map/entry");
        ASSERT_TRUE(fixtures::WriteBytes(model, fixtures::BuildIt3({fixtures::It3Node("MAP")})));
        // An empty table is a damaged file: a map without arrivals has one far off.
        const std::vector<EntRecord> areas =
            entries.empty() ? std::vector<EntRecord>{fixtures::MakeEntry("far", 5000, 5000, 0, 1, 1, 1, 0, "", -1)}
                            : entries;
        ASSERT_TRUE(fixtures::WriteBytes(dir + "/map/entry/" + map + ".ent", fixtures::EntFile(areas)));
        fixtures::ArgWriter w;
        w.Section("[MAP]", {model, "-", "0", "0", "0"});
        bool planes = false;
        for (const auto& [header, fields] : more) {
            w.Section(header, fields);
            planes = planes || header == "[ZPLANE]";
        }
        if (!planes) w.Section("[ZPLANE]", {"0.5", "600"});
        ASSERT_TRUE(fixtures::WriteArgFile(dir, map, w.Text()));
    }
    // The map's three packs; the map script lives in the ".1mp", which
    // serves only while the map loads.
    void WritePacks(const std::string& map) {
        std::filesystem::create_directories(dir + "/pack/map");
        const std::string base = dir + "/pack/map/" + map;
        ASSERT_TRUE(fixtures::WriteModuleFile(base + ".1mp", {{map + ".bin", ScriptFile()}}));
        ASSERT_TRUE(fixtures::WriteModuleFile(base + ".3se", {{"se.txt", filetest::Text("se")}}));
        ASSERT_TRUE(fixtures::WriteModuleFile(base + ".4sp", {{"sp.txt", filetest::Text("sp")}}));
    }
    std::string MapPath(const std::string& map) const { return dir + "/map/" + map + "/" + map + ".arg"; }
    void Change(const std::string& map, int restore = 0) { gm->ChangeMap(MapPath(map).c_str(), restore); }
    CCharMgr* Member(int slot, int character, const Vector4& at) {
        auto c = std::make_unique<CCharMgr>();
        c->kind = 1;
        c->SetPosVec(at);
        game.tables.party[character].actor = c.get();
        gm->activeSlots[slot] = character;
        members.push_back(std::move(c));
        return members.back().get();
    }

    std::string dir;
    CGame game;
    Atode atode;
    std::unique_ptr<ChangeField> gm;
    std::vector<std::unique_ptr<CCharMgr>> members;
};

TEST_F(MapChange, SameMapKeepsSceneModulesScriptAndLocalFlagsANewMapDropsThem) {
    WriteArg("m01");
    WriteArg("m02");
    WritePacks("m01");

    // Entering m01 from nowhere: a new map.
    gm->SetFlag(5, 7);
    gm->SetFlag(307, 7);
    gm->SetFlag(308, 7);
    gm->SetFlag(436, 1);
    Change("m01");
    EXPECT_EQ(gm->mapChange.newMap, 1);
    EXPECT_EQ(gm->GetFlag(5), 0);
    EXPECT_EQ(gm->GetFlag(307), 0);
    EXPECT_EQ(gm->GetFlag(308), 7);
    EXPECT_EQ(gm->GetFlag(436), 0);
    EXPECT_EQ(gm->GetFlag(433), 1);
    EXPECT_STREQ(gm->mapChange.mapPath, "map/m01/m01.arg");
    EXPECT_EQ(IsCCLmMounted(1), 0) << "the .1mp serves only while the map loads";
    EXPECT_NE(IsCCLmMounted(3), 0);
    EXPECT_NE(IsCCLmMounted(4), 0);
    const int32_t script = gm->mapChange.mapScript;
    EXPECT_GE(script, 0) << "the map script comes from the .1mp";
    EXPECT_EQ(gm->effectLoads, 1);
    CCLmModule* const se = gm->mapChange.seModule;
    CCLmModule* const sp = gm->mapChange.spModule;

    // Re-entering m01: scene, modules, script and map-local flags stay.
    ASSERT_NE(gm->mapScene, nullptr);
    ASSERT_EQ(gm->mapScene->sceneName, "m01");
    CObj* const model = gm->mapScene->mainModel;
    gm->SetFlag(5, 7);
    gm->SetFlag(436, 1);
    Change("m01");
    EXPECT_EQ(gm->mapChange.newMap, 0);
    EXPECT_EQ(gm->GetFlag(5), 7);
    EXPECT_EQ(gm->GetFlag(436), 1) << "436 is only cleared on the way to a different map";
    EXPECT_EQ(gm->mapScene, &gm->sceneRecord);
    EXPECT_EQ(gm->mapScene->mainModel, model) << "the scene is not loaded again";
    EXPECT_EQ(gm->mapChange.seModule, se);
    EXPECT_EQ(gm->mapChange.spModule, sp);
    EXPECT_EQ(gm->mapChange.mapScript, script);
    EXPECT_EQ(gm->effectLoads, 1);

    // On to m02, which has neither packs nor script.
    Change("m02");
    EXPECT_EQ(gm->mapChange.newMap, 1);
    EXPECT_EQ(gm->GetFlag(5), 0);
    EXPECT_EQ(gm->GetFlag(436), 0);
    ASSERT_NE(gm->mapScene, nullptr);
    EXPECT_EQ(gm->mapScene->sceneName, "m02");
    EXPECT_EQ(gm->mapChange.seModule, nullptr);
    EXPECT_EQ(gm->mapChange.spModule, nullptr);
    EXPECT_EQ(IsCCLmMounted(3), 0);
    EXPECT_EQ(IsCCLmMounted(4), 0);
    EXPECT_EQ(gm->mapChange.mapScript, -1);
    EXPECT_EQ(FindScriptById(script), nullptr);
    EXPECT_STREQ(gm->mapChange.mapPath, "map/m02/m02.arg");
}

TEST_F(MapChange, TheClockStopsAtTenAndRunsOnFromTheSavedClock) {
    WriteArg("m01");
    WriteArg("m02");
    int n = 0;
    struct Case {
        int32_t runsBefore, runsAfter;  // flag 537 before the change, set by the new map
        int32_t clock, saved;           // 514 and 536 after
    } cases[] = {
        {1, 0, 1800, 1800},  // leaving a clock map: 10 o'clock, and the saved clock takes it
        {1, 1, 4000, 4000},  // the new map runs the clock on from the saved clock
        {0, 0, 5000, 5000},
        {0, 1, 4000, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runsBefore * 10 + c.runsAfter);
        gm->SetFlag(514, 5000);
        gm->SetFlag(536, 4000);
        gm->SetFlag(537, c.runsBefore);
        gm->setOnLoad = {{537, c.runsAfter}};
        Change(++n % 2 ? "m01" : "m02");  // a different map each time
        EXPECT_EQ(gm->GetFlag(514), c.clock);
        EXPECT_EQ(gm->GetFlag(536), c.saved);
        EXPECT_EQ(gm->GetFlag(537), c.runsAfter);
    }
}

TEST_F(MapChange, RestoreKeepsFlag541AndMarks453) {
    WriteArg("m01");
    struct Case {
        int restore;
        int32_t entry;
        int32_t f541, f453, f432;
    } cases[] = {
        {0, -1, 0, 0, -1},
        {1, -1, 9, 1, 9},  // a restore without an entry leaves 432 alone
        {0, 2, 0, 0, 2},
        {1, 2, 9, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore * 10 + c.entry);
        for (int f : {541, 453, 432, 410, 562}) gm->SetFlag(f, 9);
        gm->entryNumber = c.entry;
        Change("m01", c.restore);
        EXPECT_EQ(gm->GetFlag(541), c.f541);
        EXPECT_EQ(gm->GetFlag(453), c.f453);
        EXPECT_EQ(gm->GetFlag(432), c.f432);
        EXPECT_EQ(gm->GetFlag(410), 0);
        EXPECT_EQ(gm->GetFlag(562), 0);
    }
}

TEST_F(MapChange, AMissingArrangementAlertsAndTheChangeFinishes) {
    plat::AlertSink alerts;
    gm->SetFlag(5, 3);
    Change("nomap");
    EXPECT_EQ(alerts.CountOf("LoadArg : file not found\n"), 1u);
    EXPECT_EQ(gm->GetFlag(5), 0);
    EXPECT_EQ(gm->GetFlag(433), 1);
    EXPECT_EQ(game.loadingCounter, 0);
    EXPECT_STREQ(gm->mapChange.mapPath, "map/nomap/nomap.arg");

    alerts.Clear();
    WriteArg("m01");
    Change("m01");
    EXPECT_EQ(alerts.Count(), 0u);
}

// Sounds kept across the change (flag 436) let go of the old model's nodes
// before it is released: a path emitter stops, a point emitter keeps its point.
TEST_F(MapChange, KeptEnvironmentSoundsLetGoOfTheOldModel) {
    WriteArg("m01");
    WriteArg("m02");
    CGlobal global;
    global.envSe = std::make_unique<EnvSEManager>();
    global.envSe->InitEnvSE(nullptr, nullptr);
    game.global = &global;
    Change("m01");
    ASSERT_NE(gm->mapScene, nullptr);
    CObj* node = gm->mapScene->mainModel->FindNode("MAP");
    ASSERT_NE(node, nullptr);
    EnvSEManager& env = *global.envSe;
    const Vector4 at(1, 2, 3);
    env.AddEnvSE(1, 3, 31, 100, 1, 5.0f, &at, node, -1);
    env.AddEnvSE(1, 4, 41, 100, 1, 5.0f, &at, node, -1);
    env.AddEnvSE(1, 2, 21, 100, 1, 5.0f, &at, nullptr, -1);
    gm->SetFlag(436, 1);
    Change("m02");
    EXPECT_EQ(env.emitters[0].kind, 0) << "the path emitter stopped";
    EXPECT_EQ(env.emitters[1].kind, 4);
    EXPECT_EQ(env.emitters[1].node, nullptr);
    EXPECT_FLOAT_EQ(env.emitters[1].position[0], 1.0f);
    EXPECT_EQ(env.emitters[2].kind, 2);
    env.UpdateEnvSE(Vector4(0, 0, 0));
    // Without the flag every sound stops.
    Change("m01");
    for (const EnvSEEmitter& e : env.emitters) EXPECT_EQ(e.kind, 0);
    game.global = nullptr;
}

// The map's view planes outlast the return to the follow view that ends
// the change, and the planes of the map before do not carry over.
TEST_F(MapChange, TheArrangementsPlanesHoldAfterTheChange) {
    WriteArg("m01", {}, {{"[ZPLANE]", {"2.5", "450"}}});
    WriteArg("m02");
    Change("m01");
    EXPECT_FLOAT_EQ(gm->camera->cur.nearClip, 2.5f);
    EXPECT_FLOAT_EQ(gm->camera->cur.farClip, 450.0f);
    gm->camera->MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(gm->camera->cur.nearClip, 2.5f) << "a later return to the follow view";
    Change("m02");
    EXPECT_FLOAT_EQ(gm->camera->cur.nearClip, 1.0f);
    EXPECT_FLOAT_EQ(gm->camera->cur.farClip, 600.0f);
}

// Every entry of a map places its arrangement again, also when the file is
// the one read before; a file changed on disk since (even to the same size)
// is read anew.
TEST_F(MapChange, ReEntryPlacesTheArrangementAgainAndReadsAChangedFile) {
    auto write = [&](const std::string& talk, const std::string& far) {
        WriteArg("m01", {},
                 {{"[ZPLANE]", {"0.5", far}},
                  {"[ARRANGEMENT]", {"EVBOX", "box", "b2", "1", "2", "3", "4", "5", "6", "9", talk}}});
    };
    auto talks = [] {
        std::vector<std::string> out;
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (CArrangeBase* a = ArrangePool::At(i); a && std::strcmp(a->placeName, "box") == 0)
                out.push_back(a->talkLabel);
        return out;
    };
    write("m:aa", "450");
    WriteArg("m02");
    Change("m01");
    EXPECT_EQ(talks(), std::vector<std::string>{"m:aa"});
    for (int i = 0; i < 2; ++i) {
        Change("m01");
        EXPECT_EQ(gm->mapChange.newMap, 0);
        EXPECT_EQ(talks(), std::vector<std::string>{"m:aa"}) << "entry " << i + 2;
        EXPECT_FLOAT_EQ(gm->camera->cur.farClip, 450.0f);
    }
    write("m:ab", "460");
    Change("m01");
    EXPECT_EQ(talks(), std::vector<std::string>{"m:ab"});
    EXPECT_FLOAT_EQ(gm->camera->cur.farClip, 460.0f);
    // Away and back after the change: the new text still holds.
    Change("m02");
    EXPECT_TRUE(talks().empty());
    Change("m01");
    EXPECT_EQ(talks(), std::vector<std::string>{"m:ab"});
}

// The entered map is the current one: the portal marker records it and the
// map rules of the characters follow it (monsters on maps named "m?8..." stay
// active over the wide range while they do not attack).
TEST_F(MapChange, TheEnteredMapIsTheCurrentMapOfPortalsAndMapRules) {
    WriteArg("mp801", {}, {{"[PORTAL]", {"3", "4", "5", "0", "1", "0"}}, {"[MAP_SET]", {"0", "0", "0", "0", "0"}}});
    WriteArg("mp101");
    CCharMgr* leader = Member(0, 0, Vector4(0, 0, 0, 1));
    game.leader = leader;
    // A monster 20 units off: beyond the ordinary range of 15.
    struct Idle : CCharMgr {
        int RunOrders(float, float, int) override { return 1; }
        int Move(int, int) override { return 0; }
        int CollideBodies(int, int, const Vector4*, int, int, int, int) override { return 0; }
    };
    // Placed after each change (the change deletes the map's objects).
    auto activeAt20 = [&] {
        auto* monster = new Idle;
        monster->kind = 4;
        monster->inTimeWindow = 1;
        monster->hp = monster->maxHp = 10.0f;
        monster->modelRoot = NewObj("root");
        monster->arrangeId = 5;
        game.stepCounter = 1;  // not a projection turn of id 5
        gm->camera->SetTargetPoint(Vector4(0, 0, 0, 1));
        monster->Position() = Vector4(20.0f, 0.0f, 0.0f, 1.0f);
        monster->activeCount = 0;
        monster->Update(0, 0, 0);
        return monster->outOfRange == 0;
    };

    Change("mp801");
    EXPECT_STREQ(gm->currentMap.mapName, "mp801");
    EXPECT_EQ(gm->currentMap.minimapFlag, 1);
    EXPECT_FLOAT_EQ(gm->currentMap.position.x, 3.0f);
    EXPECT_GT(gm->currentMap.position.w, 0.5f) << "a respawn point";
    ScrArgSlot args[1];
    args[0].value.SetInt(1);
    ScrCmdState state;
    int32_t done = 0;
    ScrCmd_SetPortal(nullptr, &done, nullptr, &state, args, nullptr);
    EXPECT_STREQ(gm->warpMarker.mapName, "mp801");
    EXPECT_TRUE(activeAt20());

    Change("mp101");
    EXPECT_STREQ(gm->currentMap.mapName, "mp101");
    EXPECT_EQ(gm->currentMap.minimapFlag, 0) << "no explored-area map";
    EXPECT_LT(gm->currentMap.position.w, 0.5f) << "no portal: no respawn point";
    EXPECT_FALSE(activeAt20());
}

TEST_F(MapChange, TheGuestPlaceFollowsEveryChangeAndARestorePutsTheGuestBack) {
    WriteArg("m01");
    Member(0, 0, Vector4(1, 1, 0, 1));
    CCharMgr* guest = Member(3, 6, Vector4(4, 5, 6, 1));
    game.leader = game.tables.party[0].actor;

    // An ordinary change records the scene and where the guest stands after
    // it (a newly loaded scene gathers the party at its focus point).
    Change("m01");
    EXPECT_STREQ(gm->mapChange.guest.mapName, "m01");
    EXPECT_FLOAT_EQ(gm->mapChange.guest.position.x, guest->Position().x);
    guest->SetPosVec(Vector4(4, 5, 6, 1));
    Change("m01");
    EXPECT_FLOAT_EQ(gm->mapChange.guest.position.x, 4.0f);

    struct Case {
        const char* placeMap;
        float x, z;
    } cases[] = {
        {"m01", 7.0f, 8.0f},         // the guest place is on this map: the guest goes there
        {"m02", 0.0f, -100000.0f},  // another map: parked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeMap);
        std::snprintf(gm->mapChange.guest.mapName, sizeof gm->mapChange.guest.mapName, "%s", c.placeMap);
        gm->mapChange.guest.position = Vector4(7, 7, 8, 1);
        guest->SetPosVec(Vector4(4, 5, 6, 1));
        gm->entryNumber = -1;
        Change("m01", 1);
        EXPECT_FLOAT_EQ(guest->Position().x, c.x);
        EXPECT_FLOAT_EQ(guest->Position().z, c.z);
        EXPECT_STREQ(gm->mapChange.guest.mapName, c.placeMap) << "a restore only reads the place";
    }

    // A scene name of 16 characters or more is kept cut to 15, and matches as cut.
    const std::string longMap = "m0123456789abcdefg";
    WriteArg(longMap);
    Change(longMap);
    EXPECT_STREQ(gm->mapChange.guest.mapName, longMap.substr(0, 15).c_str());
    gm->mapChange.guest.position = Vector4(7, 7, 8, 1);
    gm->entryNumber = -1;
    Change(longMap, 1);
    EXPECT_FLOAT_EQ(guest->Position().x, 7.0f);
    EXPECT_FLOAT_EQ(guest->Position().z, 8.0f);
}

TEST_F(MapChange, ThePartyArrivesInALineInFrontOfTheEntryAndAParkedMemberStays) {
    struct Case {
        const char* name;
        float firstY;  // the area faces -y: 1.0 half-size + 0.45 x 4 - 0.5 in front of y = 20
    } cases[] = {{"exit", 17.7f}, {"exit#M", 15.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        members.clear();
        CCharMgr* m[4] = {Member(0, 0, Vector4(0, 0, 0, 1)), Member(1, 1, Vector4(0, 0, 0, 1)),
                          Member(2, 2, Vector4(-100000, 0, 0, 1)), Member(3, 6, Vector4(0, 0, 0, 1))};
        game.leader = m[0];
        WriteArg("m01", {fixtures::MakeEntry(c.name, 10, 20, 0, 2, 1, 3, 0, "", -1)});
        gm->entryNumber = 0;
        Change("m01");
        EXPECT_EQ(gm->GetFlag(432), 0);
        for (int i : {0, 1, 3}) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(m[i]->Position().x, 10.0f, 1e-4f);
            EXPECT_NEAR(m[i]->Position().y, c.firstY + 0.5f * i, 1e-4f);
            // No ground under the point: the members stay raised; the leader
            // falls through the gravity steps of the camera's reset around it.
            if (i == 0)
                EXPECT_LT(m[i]->Position().z, 1.0f);
            else
                EXPECT_NEAR(m[i]->Position().z, 1.0f, 1e-4f) << "no ground under the point: it stays raised";
            EXPECT_NEAR(m[i]->homePos.y, m[i]->Position().y, 1e-4f);
            EXPECT_EQ(m[i]->homePos.w, 0.0f);
        }
        EXPECT_EQ(m[2]->Position().x, -100000.0f);
        // One unit (the party scale) back from the leader toward the eye.
        EXPECT_NEAR(gm->camera->followPoint.y, c.firstY - std::cos(0.40492f), 1e-4f);
    }
}

TEST_F(MapChange, OnlyClosedDoorsCloseToTheArrivingLeaderOpen) {
    struct Door {
        float dx, dz;
        int16_t mode;
        bool opens;
    } doors[] = {
        {2.9f, 1.9f, 0, true},  {2.9f, -1.9f, 0, true},
        {3.0f, 0.0f, 0, false},  // squared distance 9.0
        {0.0f, 2.0f, 0, false}, {0.0f, -2.0f, 0, false},
        {1.0f, 0.0f, 1, false},  // a door with a condition
    };
    CCharMgr* leader = Member(0, 0, Vector4(0, 0, 0, 1));
    game.leader = leader;
    // One member, half-size 0.05: 0.05 + 0.45 - 0.5 = 0 in front, so the
    // leader arrives at (0, 0, 1).
    WriteArg("m01", {fixtures::MakeEntry("in", 0, 0, 0, 1, 0.05f, 2, 0, "", -1)});
    gm->entryNumber = 0;
    std::vector<CObjDoor*> made;
    gm->onLoad = [&] {
        for (const Door& d : doors) {
            auto* door = dynamic_cast<CObjDoor*>(CreateCharObject(0x10E));
            ASSERT_NE(door, nullptr);
            door->kind = 0x28;
            door->openingMode = d.mode;
            door->SetPosVec(Vector4(d.dx, 0.0f, 1.0f + d.dz, 1.0f));
            made.push_back(door);
        }
    };
    Change("m01");
    // No ground: the camera's reset around the leader lets it fall from 1.
    EXPECT_LT(leader->Position().z, 1.0f);
    EXPECT_NEAR(leader->Position().x, 0.0f, 1e-4f);
    ASSERT_EQ(made.size(), std::size(doors));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CObjDoor::IsClosed(made[i]), doors[i].opens ? 0 : 1);
    }
}

}  // namespace
