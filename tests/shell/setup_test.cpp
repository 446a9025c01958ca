// The game object's set-up and look-ups: object pools, event functions and
// labels, placed objects by name, the effect list, deferred texture loads,
// the culling test, and a whole set-up and release on the sample data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/motion/motionscr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "app/pools.h"
#include "core/async.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "fixtures/image_writer.h"
#include "fixtures/sample_hooks.h"
#include "fixtures/scp_writer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"
#include "scr/scrvm.h"

#include "support/sample_set.h"
#include "support/scoped.h"

namespace {

namespace fs = std::filesystem;

class GameSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        if (!FileSystemStarted()) FileSysBuffersInit();
    }
    void SetUp() override {
        dir = (fs::temp_directory_path() / ("game_setup_" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        game.Init(nullptr);
    }
    void TearDown() override {
        game.Release();
        ReleaseGamePools();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void WriteFile(const std::string& relative, const std::string& bytes) {
        const fs::path p = fs::path(dir) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A placed object in the arrange pool (a plain one unless given).
    CArrangeBase* Place(const char* name, const char* type, int registered, CArrangeBase* object = nullptr) {
        CArrangeBase* a = object ? object : new CArrangeBase;
        EXPECT_NE(a, nullptr);
        if (!a) return nullptr;
        std::snprintf(a->placeName, sizeof a->placeName, "%s", name);
        std::snprintf(a->name, sizeof a->name, "%s", type);
        a->registered = static_cast<uint8_t>(registered);
        return a;
    }
    std::string dir;
    CGame game;
};

TEST_F(GameSetup, PoolsAreMadeInOrderAndGuardTheirLimits) {
    struct Expected {
        const char* tag;
        int capacity, mode;
    };
    static const Expected kExpected[kGamePoolCount] = {
        {"CArgBsMgr", 512, 1}, {"CMotScrMgr", 128, 2}, {"CSOC_Def", 128, 2},    {"CSOC_DefSub", 64, 1},
        {"CharAtari", 256, 1}, {"StatusMgr", 128, 1},  {"GroupObj", 64, 1},     {"CScript", 32, 1},
        {"CTargetSight", 32, 1}, {"CRipple", 64, 1},   {"CPSprite", 128, 1},    {"CPSystem", 512, 1},
        {"CPSprite", 128, 1},  {"CBattlePopup", 64, 1}, {"MMapPopup", 32, 1},   {"CCAniWin", 32, 1},
        {"CStrPopup", 8, 1},   {"CEfxCont", 8, 1},     {"CPSECont", 16, 1},     {"ArgMark", 16, 1},
        {"EvTimeShift", 8, 1}, {"ZuCW", 4096, 1},
    };
    plat::AlertSink alerts;
    InitGamePools();
    for (int i = 0; i < kGamePoolCount; ++i) {
        EXPECT_STREQ(GamePoolInfoAt(i).tag, kExpected[i].tag) << i;
        const GamePoolState s = GamePoolStateAt(i);
        EXPECT_TRUE(s.created) << i;
        EXPECT_EQ(s.capacity, kExpected[i].capacity) << kExpected[i].tag;
        EXPECT_EQ(s.mode, kExpected[i].mode) << kExpected[i].tag;
        EXPECT_EQ(s.count, 0);
    }
    EXPECT_EQ(alerts.Count(), 0u);

    for (int i = 0; i < 512; ++i) ASSERT_NE(g_argBsMgr.Add(sizeof(CArrangeBase)), nullptr);
    EXPECT_EQ(g_argBsMgr.Add(sizeof(CArrangeBase)), nullptr);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    EXPECT_EQ(g_argBsMgr.count, 512);

    InitGamePools();  // a second set-up: every pool complains and starts empty
    EXPECT_EQ(alerts.CountOf("OKASHI\n"), static_cast<size_t>(kGamePoolCount));
    EXPECT_EQ(g_argBsMgr.count, 0);
    ReleaseGamePools();
    for (int i = 0; i < kGamePoolCount; ++i) EXPECT_FALSE(GamePoolStateAt(i).created) << i;
}

class GameScripts : public GameSetup {
protected:
    void SetUp() override {
        GameSetup::SetUp();
        fixtures::SetUpScriptEngine();
        using fixtures::ScpCode;
        file = fixtures::WriteScp({{"Idle", ScpCode().Op(0x8000).bytes},
                                   {"Open", ScpCode().Op(0x8008).Int(1).Op(0x8000).bytes}});
        id = LoadScriptFromMemory("evtest", file.data(), file.size());
        ASSERT_GT(id, 0);
    }
    void TearDown() override {
        game.Release();  // the event function's reference goes first
        ReleaseScript(id);
        EXPECT_EQ(LoadedScriptCount(), 0);
        fixtures::TearDownScriptEngine();
        GameSetup::TearDown();
    }
    std::vector<uint8_t> file;
    int32_t id = -1;
};

TEST_F(GameScripts, EventFunctionIsFoundHeldAndReplaced) {
    int owner = 0;
    ASSERT_EQ(game.LoadEventFunction("evtest:Open", &owner), 1);
    EXPECT_EQ(game.eventScript, id);
    EXPECT_EQ(game.eventFunction, 1);
    EXPECT_EQ(game.eventOwner, &owner);
    ASSERT_NE(game.eventFunc, nullptr);
    EXPECT_EQ(game.eventCode, game.eventFunc->code);
    EXPECT_EQ(ScriptReferences(id), 2);

    // A new label drops the old function first, also when it is not found.
    EXPECT_EQ(game.LoadEventFunction("evtest:Idle", nullptr), 1);
    EXPECT_EQ(game.eventFunction, 0);
    EXPECT_EQ(ScriptReferences(id), 2);
    EXPECT_EQ(game.LoadEventFunction("evtest:Gone", nullptr), 0);
    EXPECT_EQ(game.eventScript, -1);
    EXPECT_EQ(game.eventFunc, nullptr);
    EXPECT_EQ(ScriptReferences(id), 1);

    for (const char* bad : {"evtest", "", "nofile:Open"}) {
        EXPECT_EQ(game.LoadEventFunction(bad, nullptr), 0) << bad;
        EXPECT_EQ(game.eventScript, -1) << bad;
    }
    EXPECT_EQ(ScriptReferences(id), 1);
}

TEST_F(GameScripts, FunctionExistsLeavesNoReference) {
    EXPECT_EQ(ScriptFunctionExists("evtest:Open"), 1);
    EXPECT_EQ(ScriptFunctionExists("evtest:open"), 0);  // names compare exactly
    EXPECT_EQ(ScriptFunctionExists("evtest"), 0);
    EXPECT_EQ(ScriptFunctionExists("nofile:Open"), 0);
    EXPECT_EQ(ScriptReferences(id), 1);
}

// The labels act on the requester's talk target, and only on the real chest
// and door classes; these are left in their placed state, so the label is
// taken without opening anything.
class Box : public CObjTBox {
public:
    Box() { kind = 0x18; }
};
class Door : public CObjDoor {
public:
    Door() { kind = 0x28; }
};

TEST_F(GameSetup, TreasureBoxAndDoorLabelsActOnTheRequestersTalkTarget) {
    InitGamePools();
    auto* plain = new CCharMgr;
    plain->kind = 8;
    auto* leader = new CCharMgr;
    leader->kind = 1;
    Place("leader", "p001", 1, leader);
    CArrangeBase* onBox = Place("chest", "t001", 1, new Box);
    CArrangeBase* onDoor = Place("gate", "d001", 1, new Door);
    CArrangeBase* onPlain = Place("rock", "r001", 1, plain);
    Box outside;  // not placed: never taken for a field object
    CCharMgr stranger;  // a requester the pool does not hold
    stranger.talkTarget = static_cast<CCharMgr*>(onBox);

    const int chests = TreasureChestsOpened(), doors = DoorsToggled();
    struct Case {
        const char* label;
        void* requester;
        CArrangeBase* target;  // the requester's talk target
        int result, chests, doors;
    } cases[] = {
        {"TBOX", leader, onBox, 1, 1, 0},    {"TBOX", leader, onDoor, 0, 0, 0},   {"TBOX", leader, onPlain, 0, 0, 0},
        {"TBOX", leader, &outside, 0, 0, 0}, {"TBOX", leader, nullptr, 0, 0, 0}, {"TBOX", nullptr, onBox, 0, 0, 0},
        {"TBOX", &stranger, onBox, 0, 0, 0},
        // The chest asking for itself has no talk target: nothing opens.
        {"TBOX", onBox, nullptr, 0, 0, 0},   {"DOOR", leader, onDoor, 1, 0, 1},   {"DOOR", leader, onBox, 0, 0, 0},
        {"DOOR", leader, onPlain, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int c0 = TreasureChestsOpened(), d0 = DoorsToggled();
        leader->talkTarget = static_cast<CCharMgr*>(c.target);
        EXPECT_EQ(game.RunEventByLabel(c.label, c.requester), c.result) << c.label;
        EXPECT_EQ(TreasureChestsOpened() - c0, c.chests) << c.label;
        EXPECT_EQ(DoorsToggled() - d0, c.doors) << c.label;
    }
    leader->talkTarget = nullptr;
    EXPECT_EQ(game.PendingLabels(), 0);  // neither label is ever queued
    EXPECT_EQ(TreasureChestsOpened() - chests, 1);
    EXPECT_EQ(DoorsToggled() - doors, 1);
    EXPECT_EQ(game.RunEventByLabel("EV_01", onPlain), 1);
    EXPECT_EQ(game.PendingLabels(), 1);
}

TEST_F(GameSetup, ObjectsByNameTypeAndIndex) {
    InitGamePools();
    CArrangeBase* hidden = Place("guard", "b003", 0);
    CArrangeBase* guard0 = Place("guard", "b003", 1);
    CArrangeBase* guard1 = Place("guard", "b004", 1);
    CArrangeBase* p5 = Place("PLAYER5", "b001", 1);
    CArrangeBase* named = Place("PLAYER1", "b001", 1);
    CArrangeBase* self = Place("npc", "n001", 1);
    CArrangeBase lead, second;
    game.activeParty[0] = &lead;
    game.activeParty[1] = &second;

    struct Case {
        const char* name;
        int n;
        CArrangeBase* expected;
    } cases[] = {
        {"this", 0, self},      {"this", 1, nullptr},   {"PLAYER1", 0, &lead}, {"PLAYER2", 0, &second},
        {"PLAYER3", 0, nullptr}, {"PLAYER4", 0, nullptr}, {"PLAYER5", 0, p5},  {"PLAYER1", 1, nullptr},
        {"PLAYER", 0, nullptr}, {"PLAYER12", 0, nullptr}, {"guard", 0, guard0}, {"guard", 1, guard1},
        {"guard", 2, nullptr},  {"nobody", 0, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(game.FindObjectByName(c.name, self, c.n), c.expected) << c.name << " " << c.n;
    (void)named;

    EXPECT_EQ(game.FindObjectByTypeName("b003"), hidden);  // registration is not asked
    EXPECT_EQ(game.FindObjectIndexByTypeName("b004"), 2);
    EXPECT_EQ(game.FindObjectIndexByTypeName("b00"), -1);
    EXPECT_EQ(game.FindObjectByTypeName("zzzz"), nullptr);
    int registered = -1;
    EXPECT_EQ(game.GetArrangeObject(1, &registered), guard0);
    EXPECT_EQ(registered, 1);
    EXPECT_EQ(game.GetArrangeObject(0, &registered), hidden);
    EXPECT_EQ(registered, 0);
    registered = -1;
    EXPECT_EQ(game.GetArrangeObject(6, &registered), nullptr);
    EXPECT_EQ(registered, 0);
    EXPECT_EQ(game.GetArrangeObject(-1, nullptr), nullptr);

    std::snprintf(game.tables.party[3].name, sizeof game.tables.party[3].name, "Ashe");
    EXPECT_EQ(game.FindPartyCharIndex("Ashe"), 3);
    EXPECT_EQ(game.FindPartyCharIndex("ashe"), -1);
    EXPECT_EQ(game.FindPartyCharIndex(""), -1);
}

// Effect manager that records what the list asked of it.
class RecordingEfx : public CEfxMgr {
public:
    struct Load {
        std::string path, root1, root2;
    };
    explicit RecordingEfx(RootPaths& r) : roots(r) {}
    int LoadEfxFile(const char* path) override {
        loads.push_back({path, roots.Root(1), roots.Root(2)});
        // As the manager: a container that is not there loads nothing.
        return std::string(path).find("gone") == std::string::npos ? 1 : 0;
    }
    int LoadEffectModels(int, int) override { return ++modelLoads; }
    EfxInstance* StartInstance(const EfxStart& s) override {
        started.push_back(s.id);
        lastParams = s.block;
        lastOwner = s.owner;
        return &instance;
    }
    int DetachOwner(void* owner, size_t) override {
        detached.push_back(owner);
        return 3;
    }
    RootPaths& roots;
    std::vector<Load> loads;
    int modelLoads = 0;
    std::vector<int> started;
    std::vector<void*> detached;
    const void* lastParams = nullptr;
    void* lastOwner = nullptr;
    EfxInstance instance;
};

class GameEffects : public GameSetup {
protected:
    void SetUp() override {
        GameSetup::SetUp();
        fixtures::SetUpScriptEngine();
        RootPaths& r = game.Roots();
        r.SetRoot1((dir + "/elsewhere").c_str());
        r.SetRoot2((dir + "/elsewhere").c_str());
        r.SetRoot4(dir.c_str());
        game.efx = &recorder;
    }
    void TearDown() override {
        fixtures::TearDownScriptEngine();
        GameSetup::TearDown();
    }
    RecordingEfx recorder{game.Roots()};
};

TEST_F(GameEffects, ListLoadsItsContainersWithTheirFolders) {
    // Blank lines go when the text service loads the file, so the list runs
    // to the end of the file.
    WriteFile("efx/efxlist.txt",
              "# container texture-folder model-folder\r\n"
              "\r# a line that starts with a carriage return\r\n"
              "fire.ief efx/tex efx/obj\r\n"
              "lonely.ief efx/tex\r\n"
              "ice.ief efx/tex2 efx/obj2 extra\r\n"
              "\r\n"
              "\r\n"
              "last.ief efx/tex3 efx/obj3");
    EXPECT_EQ(game.LoadEfxList(), 3);
    struct Expected {
        const char* path;
        const char* textures;
        const char* models;
    } expected[] = {{"fire.ief", "/efx/tex", "/efx/obj"},
                    {"ice.ief", "/efx/tex2", "/efx/obj2"},
                    {"last.ief", "/efx/tex3", "/efx/obj3"}};
    ASSERT_EQ(recorder.loads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.loads[i].path, expected[i].path);
        EXPECT_EQ(recorder.loads[i].root1, dir + expected[i].textures);
        EXPECT_EQ(recorder.loads[i].root2, dir + expected[i].models);
    }
    EXPECT_EQ(recorder.modelLoads, 1);
    // Both roots go back to the data root, and the list's source is given back.
    EXPECT_EQ(std::string(game.Roots().Root(1)), dir);
    EXPECT_EQ(std::string(game.Roots().Root(2)), dir);
    EXPECT_EQ(ScrText().LiveSlotCount(), 0);
}

TEST_F(GameEffects, FolderNamesStayInsideTheDataRoot) {
    WriteFile("efx/efxlist.txt", "x.ief ../../etc ../up\r\n\r\n");
    EXPECT_EQ(game.LoadEfxList(), 1);
    ASSERT_EQ(recorder.loads.size(), 1u);
    EXPECT_EQ(recorder.loads[0].root1.rfind(dir, 0), 0u) << recorder.loads[0].root1;
    EXPECT_EQ(recorder.loads[0].root2.rfind(dir, 0), 0u) << recorder.loads[0].root2;
}

// The list has no end marker and its grammar passes over a line of fewer
// than three fields: emptied, a line cut short or a container name that
// names no file (a flipped byte) is no damage, and no alert; one line on
// the error stream names the list.
TEST_F(GameEffects, DamagedListIsReadWithoutAnAlert) {
    const std::string list = dir + "/efx/efxlist.txt";
    const std::string none = list + ": effect list naming no effect\n";
    const std::string lost = list + ": effect list with lines of fewer than three fields or containers not there\n";
    struct Case {
        const char* what;
        std::string text;
        int loaded;
        std::string said;
    } const cases[] = {
        {"whole", "fire.ief efx/tex efx/obj\r\n", 1, ""},
        {"emptied", "", 0, none},
        {"only comments left", "# container texture-folder model-folder\r\n", 0, none},
        {"cut inside a line", "fire.ief efx/tex efx/obj\r\nice.ief efx/t", 1, lost},
        {"a name that names nothing", "fire.ief efx/tex efx/obj\r\ngone.ief efx/tex efx/obj\r\n", 1, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("efx/efxlist.txt", c.text);
        recorder.loads.clear();
        plat::AlertSink alerts;
        testsupport::Captured captured;
        EXPECT_EQ(game.LoadEfxList(), c.loaded);
        EXPECT_EQ(captured.Take(), c.said);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}

TEST_F(GameEffects, MissingListLoadsNothing) {
    EXPECT_EQ(game.LoadEfxList(), 0);
    EXPECT_TRUE(recorder.loads.empty());
    EXPECT_EQ(recorder.modelLoads, 0);
}

TEST_F(GameEffects, StartsAndDetachesGoToTheManager) {
    int owner = 0;
    const AttackBlock params;
    EfxStart s;
    s.id = 7;
    s.block = &params;
    s.owner = reinterpret_cast<CCharMgr*>(&owner);
    EXPECT_EQ(StartEffect(game, s), &recorder.instance);
    EXPECT_EQ(recorder.lastParams, &params);
    EXPECT_EQ(recorder.lastOwner, static_cast<void*>(&owner));
    s.id = 8;
    s.block = nullptr;
    s.owner = nullptr;
    StartEffect(game, s);
    EXPECT_EQ(recorder.lastParams, nullptr);  // outside the field there is no default block
    EXPECT_EQ(recorder.started, (std::vector<int>{7, 8}));
    EXPECT_EQ(game.DetachEffects(&owner), 0);
    EXPECT_EQ(recorder.detached, (std::vector<void*>{&owner}));
}

TEST_F(GameSetup, FinishedTextureReadBecomesATextureAndIsReleasedOnce) {
    fixtures::ItpDesc picture;
    picture.width = picture.height = 8;
    picture.base = 5;
    picture.bitFormat = 5;
    picture.levels = {std::vector<uint8_t>(8 * 8 * 4, 0x7F)};
    const std::vector<uint8_t> itp = fixtures::WriteItp(picture);
    WriteFile("cards/pict7.bin", std::string(itp.begin(), itp.end()));

    uint32_t frame = 10;
    Atode atode;
    atode.Init(&frame);
    atode.SetTaskHandler(HandleDeferredTask);
    SetGlobalAtode(&atode);
    ASSERT_EQ(CAsyncMgr::CreatePool(64), 1);

    AsyncRequest* texture = CAsyncMgr::AddRequest();
    AsyncRequest* other = CAsyncMgr::AddRequest();  // a read of another kind stays
    AsyncRequest* empty = CAsyncMgr::AddRequest();  // no buffer: released
    ASSERT_TRUE(texture && other && empty);
    texture->AllocBuffer(static_cast<uint32_t>(itp.size()));
    ASSERT_EQ(texture->Start((dir + "/cards/pict7.bin").c_str(), 1), 1);
    ASSERT_EQ(texture->state, AsyncRequest::kDone);
    other->AllocBuffer(16);
    other->Start((dir + "/cards/pict7.bin").c_str(), 2);

    game.ProcessDeferredLoads();
    const int slot = TexMgr().FindByName("pict7");
    EXPECT_GE(slot, 0);
    EXPECT_EQ(TexMgr().GetWidth(slot), 8);
    EXPECT_EQ(texture->buffer, nullptr);
    EXPECT_NE(other->buffer, nullptr);
    EXPECT_EQ(atode.Pending(), 2);
    game.ProcessDeferredLoads();  // queued requests are not queued again
    EXPECT_EQ(atode.Pending(), 2);
    int kind11 = 0;
    for (int q = 0; q < Atode::kQueues; ++q)
        for (int i = 0; i < Atode::kEntries; ++i) kind11 += atode.KindAt(q, i) == kTaskReleaseAsyncRequest;
    EXPECT_EQ(kind11, 2);

    atode.Calc(0, 1);
    EXPECT_EQ(CAsyncMgr::Count(), 1);
    EXPECT_EQ(CAsyncMgr::At(0), other);
    // A release that comes again for a request already gone leaves the rest alone.
    HandleDeferredTask(kTaskReleaseAsyncRequest, reinterpret_cast<uintptr_t>(texture));
    EXPECT_EQ(CAsyncMgr::Count(), 1);

    if (slot >= 0) TexMgr().ReleaseTexture(slot, 1);
    CAsyncMgr::ReleasePool();
    SetGlobalAtode(nullptr);
    atode.Release();
}

TEST_F(GameSetup, ScriptServicesReachTheGameWhileInstalled) {
    ScrValue v;
    v.SetInt(99);
    Game().GetWorkValue(v, 13);
    EXPECT_EQ(v.i, 0);  // the default object knows no WORK entries
    EXPECT_EQ(Game().RunEventByLabel("EV_01", nullptr), 0);

    InstallShellServices(game);
    Game().GetWorkValue(v, 13);
    EXPECT_EQ(v.i, -1);
    game.buttonMap.SetDefaults(game.padState);
    Game().GetWorkValue(v, 33);
    EXPECT_EQ(v.i, 1);
    EXPECT_FALSE(v.isFloat);
    EXPECT_EQ(Game().RunEventByLabel("EV_01", nullptr), 1);
    EXPECT_EQ(game.PendingLabels(), 1);
    Game().SetDataRoot("/data");
    char path[64];
    EXPECT_STREQ(Game().MakeRootPath("a/b.txt", path, sizeof path), "/data/a/b.txt");
    // WaitFade holds while the game's fade runs and lets go when it ends.
    EXPECT_EQ(Game().IsFadeActive(), 0);
    game.screenFade.FadeOut(0, 2);
    EXPECT_EQ(Game().IsFadeActive(), 3);
    for (int i = 0; i < 3; ++i) game.screenFade.Step();
    EXPECT_EQ(Game().IsFadeActive(), 0);

    RemoveShellServices();
    EXPECT_EQ(Game().RunEventByLabel("EV_02", nullptr), 0);
    EXPECT_EQ(game.PendingLabels(), 1);
}

#ifdef MAKESAMPLE_PATH
// The whole set-up on the sample data and its release: everything it took
// from the core heap goes back.
TEST_F(GameSetup, SetupAndReleaseOnTheSampleData) {
    const std::string data = dir + "/data";
    ASSERT_TRUE(sampleset::MakeSampleSet(MAKESAMPLE_PATH, data));
    ASSERT_EQ(OpenPackArchive((data + "/data.lst").c_str(), (data + "/data.psa").c_str()), 1);
    Game().SetDataRoot(data.c_str());
    plat::AlertSink alerts;

    const int32_t freeBefore = CoreHeap().FreeTotal();
    EXPECT_EQ(game.Setup(), 0);
    for (int i = 0; i < kGamePoolCount; ++i) EXPECT_TRUE(GamePoolStateAt(i).created) << i;
    for (int i = 0; i < CGame::kSetupTextures; ++i) {
        EXPECT_GE(game.setupTextures[i], 0) << kSetupTextureNames[i];
        // The sample's sheets are 64 wide; its window skin holds two panels side
        // by side, the message frame a 256 x 160 frame, the emotion sheet 8 x 8 frames of 32
        // and the system atlas the sight cells.
        const std::string name = kSetupTextureNames[i];
        const bool wide = name == "system/if_win.itp" || name == "system/message.itp" ||
                          name == "system/emotion.itp" || name == "system/system01.itp";
        EXPECT_EQ(TexMgr().GetWidth(game.setupTextures[i]), wide ? 256 : 64) << name;
    }
    EXPECT_EQ(game.sphereVertices, 312);
    EXPECT_NE(game.sphereStrip, nullptr);
    EXPECT_EQ(game.residentScripts, 3);
    EXPECT_GE(game.definitionSource, 0);
    EXPECT_EQ(game.arrangeItems, g_argBsMgr.items);
    EXPECT_EQ(game.motionScripts, g_motScrMgr.items);
    // The party's motion scripts, read as their compiled twins from the pack.
    ASSERT_EQ(g_motScrMgr.count, 3);
    const char* const names[3] = {"pc01", "pc02", "pc07"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(g_motScrMgr.items[i]->name, names[i]);
        EXPECT_TRUE(g_motScrMgr.items[i]->IsBinary());
        EXPECT_EQ(game.FindMotionScr(names[i]), i);
    }
    EXPECT_TRUE(game.efx->initialised);
    EXPECT_NE(game.efx->Hook(kEfxHookAttackHit), nullptr);
    EXPECT_NE(game.efx->Hook(kEfxHookSoundKey), nullptr);
    EXPECT_EQ(game.efx->Hook(kEfxHookEvent2), nullptr);  // the second event kind has no field hook
    // Effects name their sound keys in the game's own symbol table.
    EXPECT_EQ(ScrText().GetInt(game.definitionSource, "SE_002", nullptr), fixtures::SampleSoundKeys::kIds[2]);
    // The effect roots are back at the data root after the list.
    EXPECT_EQ(std::string(game.Roots().Root(1)), data);
    EXPECT_EQ(std::string(game.Roots().Root(2)), data);

    const int32_t textures[CGame::kSetupTextures] = {game.setupTextures[0], game.setupTextures[1],
                                                      game.setupTextures[2], game.setupTextures[3],
                                                      game.setupTextures[4], game.setupTextures[5],
                                                      game.setupTextures[6]};
    game.Release();
    for (int32_t id : textures) EXPECT_FALSE(TexMgr().IsUsed(id)) << id;
    for (int i = 0; i < kGamePoolCount; ++i) EXPECT_FALSE(GamePoolStateAt(i).created) << i;
    EXPECT_EQ(game.sphereStrip, nullptr);
    EXPECT_EQ(LoadedScriptCount(), 0);
    EXPECT_EQ(ScrText().LiveSlotCount(), 0);
    EXPECT_EQ(CoreHeap().FreeTotal(), freeBefore);
    EXPECT_EQ(alerts.Count(), 0u) << (alerts.Count() ? alerts.Messages()[0] : "");

    ClosePackArchive();
    Game().SetDataRoot(nullptr);
}
#endif

}  // namespace
