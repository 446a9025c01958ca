// The arrangement loader: the sections in their fixed order with their
// absent forms, the two reading modes, and the [ARRANGEMENT] lines.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../motion/runner_support.h"
#include "actor/chartemplate.h"
#include "actor/motion/motionscr.h"
#include "field/gameservices.h"
#include "field/map/argloader.h"
#include "field/map/argread.h"
#include "field/map/fieldobj.h"
#include "field/mapscene.h"
#include "fixtures/arg_writer.h"
#include "fixtures/file_layer.h"
#include "fixtures/placement_writer.h"
#include "fixtures/sample_maps.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "sound/envse.h"
#include "support/scoped.h"

namespace {

using fixtures::ArgWriter;

class ArgLoad : public motiontest::RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        game.argPunct = fixtures::LoadArgPunct();
        ASSERT_GE(game.argPunct, 0);
        liveSlots = ScrText().LiveSlotCount();
        GameFlagsClear();
        game.pendingBgm = -1;
        game.leader = nullptr;
        game.DropPendingLabels();
        gm.popGroups.FreeGroups();
        gm.popGroups.ResetParams();
        gm.timeLights.Clear();
        gm.argLoader.Init();
        gm.argLoader.envSe = &emitters;
        for (const char* name : {"tbox", "door", "o_warppt", "o_mempt", "lightobj"}) {
            CCharMgr* source = CreateCharObject(0x100200);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(RegisterCharTemplate(name, 0x100200, source), nullptr);
        }
        templates = ArrangePool::Count();
    }
    void TearDown() override {
        gm.argLoader.UnloadArg();
        gm.argLoader.envSe = nullptr;
        if (gm.sceneRecord.mainModel) DeleteObj(gm.sceneRecord.mainModel);
        gm.sceneRecord = MapScene{};
        gm.mapScene = nullptr;
        DeleteAllArranges();
        ReleaseAllCharTemplates();
        GameFlagsClear();
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
        RunnerTest::TearDown();
    }

    // Loads the text as "map/<map>/<map>.arg"; [ZPLANE] is added unless asked not to.
    int Load(const std::string& text, bool zplane = true, const std::string& map = "m01") {
        const std::string body = zplane ? "[ZPLANE]\r\n2, 500\r\n" + text : text;
        EXPECT_TRUE(fixtures::WriteArgFile(dir, map, body));
        return gm.argLoader.LoadArgFile((dir + "/map/" + map + "/" + map + ".arg").c_str(), &game);
    }
    // A scene already holding map "m01" whose first model has the nodes.
    void SceneWithNodes(const std::vector<std::string>& nodes) {
        gm.sceneRecord.mainModel = NewObj("m01");
        for (const std::string& n : nodes) gm.sceneRecord.mainModel->AddChild(n.c_str(), -1);
        gm.sceneRecord.sceneName = "m01";
        gm.mapScene = &gm.sceneRecord;
    }
    CObj* Node(const char* name) { return gm.sceneRecord.mainModel->FindNode(name); }
    std::vector<CArrangeBase*> Placed() const {
        std::vector<CArrangeBase*> out;
        for (int i = templates; i < ArrangePool::Count(); ++i) out.push_back(ArrangePool::At(i));
        return out;
    }
    CCharMgr* PlacedChar(const char* placeName) const {
        for (CArrangeBase* a : Placed())
            if (std::strcmp(a->placeName, placeName) == 0) return dynamic_cast<CCharMgr*>(a);
        return nullptr;
    }
    int LiveEmitters() const {
        int n = 0;
        for (const EnvSEEmitter& e : emitters.emitters) n += e.kind != 0;
        return n;
    }

    std::string dir;
    EnvSEManager emitters;
    int liveSlots = 0;
    int templates = 0;  // the template characters live in the arrange pool too
};

void ExpectVec(const Vector4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

// Every section missing: each takes its absent form, whatever was there.
TEST_F(ArgLoad, AbsentSectionsTakeTheirAbsentForms) {
    MapScene& s = gm.sceneRecord;
    gm.areaNumber = 9;
    std::snprintf(gm.areaName, sizeof gm.areaName, "old");
    gm.worldMapPos[0] = gm.worldMapPos[1] = 5;
    s.worldMapArea = 4;
    s.mapSetValue = 3;
    s.baseColor = Vector4(0, 0, 0, 0);
    s.dayColors[2] = Vector4(0, 0, 0, 0);
    s.portalPoint = Vector4(1, 1, 1, 1);
    s.fogSet = 1;
    AllocMapNodeSet(s.nodeSet, 3);
    gm.footstepSound = 0;
    game.pendingBgm = -1;
    ASSERT_EQ(Load(""), 1);
    EXPECT_EQ(gm.areaNumber, 0);
    EXPECT_STREQ(gm.areaName, "");
    EXPECT_EQ(gm.worldMapPos[0], 0);
    EXPECT_EQ(s.worldMapArea, -1);
    EXPECT_EQ(s.mapSetValue, 0);
    ExpectVec(s.baseColor, 1, 1, 1, 1);
    ExpectVec(s.dayColors[2], 1.0f, 0.685f, 0.58f, 1.0f);
    ExpectVec(s.portalPoint, -999999.0f, 0, 0, 0);
    ExpectVec(s.portalDirection, -999999.0f, 0, 0, 0);
    EXPECT_EQ(s.fogSet, 0);
    EXPECT_EQ(s.nodeSet.count, 0);
    EXPECT_EQ(s.nodeSet.nodes, nullptr);
    EXPECT_EQ(gm.footstepSound, 1);
    EXPECT_EQ(game.pendingBgm, -1);
    EXPECT_EQ(gm.popGroups.count, 0);
    EXPECT_TRUE(Placed().empty());
    EXPECT_EQ(game.PendingLabels(), 0);
    EXPECT_TRUE(gm.argLoader.IsLoaded());
    EXPECT_EQ(ScrText().LiveSlotCount(), liveSlots);
    EXPECT_FLOAT_EQ(gm.camera->cur.nearClip, 2.0f);
    EXPECT_FLOAT_EQ(gm.camera->cur.farClip, 500.0f);
}

// Each free-read section present, alone in its file.
TEST_F(ArgLoad, SectionsPresent) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void()> before;
        std::function<void()> check;
    };
    MapScene& s = gm.sceneRecord;
    const Case cases[] = {
        {"[MAP_SET] open field: fixed explored area",
         "[MAP_SET]\r\n7, 10, 20, 0, 4\r\n",
         [&] {
             gm.fixedMarkerPos[0] = -1.0f;
         },
         [&] {
             EXPECT_EQ(gm.areaNumber, 7);
             EXPECT_EQ(gm.worldMapPos[0], 10);
             EXPECT_EQ(gm.worldMapPos[1], 20);
             EXPECT_EQ(s.worldMapArea, 0);
             EXPECT_EQ(s.mapSetValue, 4);
             EXPECT_EQ(s.exploredField[0], 2300);
             EXPECT_EQ(s.exploredField[1], 1300);
             EXPECT_EQ(s.exploredField[2], -1150);
             EXPECT_EQ(s.exploredField[3], -650);
             EXPECT_FLOAT_EQ(gm.fixedMarkerPos[0], -1.0f);
         }},
        {"[MAP_SET] world-map area: marker at the world-map position",
         "[MAP_SET]\r\n3, 10, 20, 3, 0\r\n",
         [&] {
             for (int k = 0; k < 4; ++k) s.exploredField[k] = k + 1;
         },
         [&] {
             EXPECT_EQ(s.exploredField[0], 1);
             EXPECT_EQ(s.exploredField[3], 4);
             EXPECT_FLOAT_EQ(gm.fixedMarkerPos[0], 10.0f);
             EXPECT_FLOAT_EQ(gm.fixedMarkerPos[1], 20.0f);
         }},
        {"[MAP_SET] colours: empty fields keep 1.0 and the day defaults",
         "[MAP_SET]\r\n0, 0, 0, 1, 0, 0.5, \"\", 0.25, 0.1, 0.2, 0.3, \"\", \"\", \"\", 0.4\r\n",
         nullptr,
         [&] {
             ExpectVec(s.baseColor, 0.5f, 1.0f, 0.25f, 1.0f);
             ExpectVec(s.dayColors[0], 0.1f, 0.2f, 0.3f, 1.0f);
             ExpectVec(s.dayColors[1], 0.9f, 0.9f, 0.9f, 1.0f);
             ExpectVec(s.dayColors[2], 0.4f, 0.685f, 0.58f, 1.0f);
             ExpectVec(s.dayColors[3], 0.468f, 0.524f, 0.692f, 1.0f);
         }},
        {"[MAP_SET] reads nothing past its own body",
         "[MAP_SET]\r\n0, 0, 0, 1, 0\r\n[PORTAL]\r\n0.5, 0.5, 0.5, 4, 5, 6\r\n",
         nullptr,
         [&] {
             ExpectVec(s.baseColor, 1, 1, 1, 1);
             ExpectVec(s.portalPoint, 0.5f, 0.5f, 0.5f, 1.0f);
             ExpectVec(s.portalDirection, 4, 5, 6, 1);
         }},
        {"a short free-read section reads on into the next header",
         "[PORTAL]\r\n1, 2, 3\r\n[BGM]\r\n7, 8\r\n",
         nullptr,
         [&] {
             ExpectVec(s.portalPoint, 1, 2, 3, 1);
             ExpectVec(s.portalDirection, 0, 7, 8, 1);
             EXPECT_EQ(game.pendingBgm, 7);
         }},
        {"[ZPLANE] near below 1 is 1",
         "[ZPLANE]\r\n0.5, 800\r\n",
         nullptr,
         [&] {
             EXPECT_FLOAT_EQ(gm.camera->cur.nearClip, 1.0f);
             EXPECT_FLOAT_EQ(gm.camera->cur.farClip, 800.0f);
             EXPECT_FLOAT_EQ(gm.camera->defaultNear, 1.0f);
             EXPECT_FLOAT_EQ(gm.camera->defaultFar, 800.0f);
         }},
        {"[FOGSET] four entries",
         "[FOGSET]\r\n255, 0, 0, 1, 2, 0, 51, 0, 3, 4, 0, 0, 0, 5, 6, 0, 0, 255, 7, 8\r\n",
         nullptr,
         [&] {
             EXPECT_EQ(s.fogSet, 1);
             ExpectVec(s.fogColors[0], 1, 0, 0, 1);
             ExpectVec(s.fogColors[1], 0, 0.2f, 0, 1);
             EXPECT_FLOAT_EQ(s.fogNears[1], 3.0f);
             EXPECT_FLOAT_EQ(s.fogFars[3], 8.0f);
         }},
        {"[AREA_FLAG] sets each flag named",
         "[AREA_FLAG]\r\n10, 11\r\n",
         nullptr,
         [&] {
             EXPECT_EQ(gm.GetFlag(10), 1);
             EXPECT_EQ(gm.GetFlag(11), 1);
             EXPECT_EQ(gm.GetFlag(12), 0);
         }},
        {"[BGM]", "[BGM]\r\n3\r\n", nullptr, [&] { EXPECT_EQ(game.pendingBgm, 3); }},
        {"[BGM] while flag 451 is set",
         "[BGM]\r\n3\r\n",
         [&] { gm.SetFlag(451, 1); },
         [&] { EXPECT_EQ(game.pendingBgm, -1); }},
        {"[FOOTSE]", "[FOOTSE]\r\n0\r\n", nullptr, [&] { EXPECT_EQ(gm.footstepSound, 0); }},
        {"[DARK_ZONE] starts the light table with its colour",
         "[DARK_ZONE]\r\n255, 51, 0, 9, 9, 9\r\n",
         nullptr,
         [&] {
             EXPECT_EQ(gm.timeLights.active, 1);
             ExpectVec(gm.timeLights.reference, 1.0f, 0.2f, 0.0f, 1.0f);
         }},
        {"[RANDOM_SET] in file order",
         "[RANDOM_SET]\r\n1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12\r\n",
         nullptr,
         [&] {
             EXPECT_EQ(gm.popGroups.maxAlive[0], 1);
             EXPECT_EQ(gm.popGroups.cooldown[3], 12);
         }},
        {"[RANDOM_POP] before [ARRANGEMENT]: one group a line",
         "[RANDOM_POP]\r\np1, a, b, 1\r\np2, a, b, 2\r\n[ARRANGEMENT]\r\n",
         nullptr,
         [&] { EXPECT_EQ(gm.popGroups.count, 2); }},
        {"[RANDOM_POP] after [ARRANGEMENT]: no groups",
         "[ARRANGEMENT]\r\n[RANDOM_POP]\r\np1, a, b, 1\r\n",
         nullptr,
         [&] { EXPECT_EQ(gm.popGroups.count, 0); }},
        {"[RANDOM_POP] without [ARRANGEMENT]: no groups",
         "[RANDOM_POP]\r\np1, a, b, 1\r\n",
         nullptr,
         [&] { EXPECT_EQ(gm.popGroups.count, 0); }},
        {"[INIT_SCRIPT] with a colon runs", "[INIT_SCRIPT]\r\nm01:init\r\n", nullptr,
         [&] { EXPECT_EQ(game.PendingLabels(), 1); }},
        {"[INIT_SCRIPT] without a colon runs nothing", "[INIT_SCRIPT]\r\nm01init\r\n", nullptr,
         [&] { EXPECT_EQ(game.PendingLabels(), 0); }},
        {"[SCR_INCLUDE] names of 31 characters",
         "[SCR_INCLUDE]\r\nm01, abcdefghijklmnopqrstuvwxyz0123456789\r\n",
         nullptr,
         [&] {
             ASSERT_EQ(gm.argLoader.scriptIncludeCount, 2);
             EXPECT_STREQ(gm.argLoader.scriptIncludes[0], "m01");
             EXPECT_STREQ(gm.argLoader.scriptIncludes[1], "abcdefghijklmnopqrstuvwxyz01234");
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        if (k.before) k.before();
        ASSERT_EQ(Load(k.text), 1);
        k.check();
    }
}

// [NODESET]: entries of five fields (a sixth and seventh make no second
// entry), a node the model lacks leaves its slot empty, and the count is
// not a byte: 300 entries stay 300.
TEST_F(ArgLoad, NodeSets) {
    SceneWithNodes({"lift", "gate"});
    ASSERT_EQ(Load("[NODESET]\r\nlift, 1, 2, 3, 300, gate, 5\r\n"), 1);
    MapNodeSet& set = gm.sceneRecord.nodeSet;
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(set.nodes[0], Node("lift"));
    EXPECT_EQ(set.Bytes(2)[0], 3);
    EXPECT_EQ(set.Bytes(3)[0], 300 & 0xFF);

    ArgWriter w;
    w.Section("[NODESET]");
    for (int i = 0; i < 300; ++i) w.Line({i == 299 ? "gate" : i == 1 ? "none" : "lift", "1", "2", "3", std::to_string(i)});
    ASSERT_EQ(Load(w.Text()), 1);
    ASSERT_EQ(set.count, 300);
    EXPECT_EQ(set.nodes[1], nullptr);
    EXPECT_EQ(set.nodes[299], Node("gate"));
    EXPECT_EQ(set.Bytes(3)[299], 299 & 0xFF);
    EXPECT_EQ(set.Bytes(0)[299], 1);
    gm.argLoader.UnloadArg();
    EXPECT_EQ(set.count, 0);
    EXPECT_EQ(set.nodes, nullptr);
}

// The scene is reloaded only for another map; ENVSE lines add emitters only
// when this file reloaded it.
TEST_F(ArgLoad, SameTitleKeepsTheSceneAndAddsNoEmitters) {
    const std::string text = ArgWriter()
                                 .Section("[MAP]", {"map/m01/m01.it3", "-", "0", "0", "0"})
                                 .Section("[ARRANGEMENT]")
                                 .Line({"ENVSE", "1", "5", "2", "100", "1", "20", "0", "0", "0", "", ""})
                                 .Text();
    ASSERT_EQ(Load(text), 1);
    EXPECT_EQ(LiveEmitters(), 1);

    emitters = EnvSEManager{};
    SceneWithNodes({});
    ASSERT_EQ(Load(text), 1);
    EXPECT_EQ(gm.sceneRecord.mainModel != nullptr, true);
    EXPECT_EQ(gm.sceneRecord.sceneName, "m01");
    EXPECT_EQ(LiveEmitters(), 0);
}

// [MAP] loads the title's entry areas and event boxes whether or not the
// scene stays; a file without [MAP] keeps them. ENVSE finds its box by name.
TEST_F(ArgLoad, MapLoadsEntryAreasAndEventBoxes) {
    auto put = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    };
    put("map/entry/m01.ent", fixtures::EntFile({fixtures::MakeEntry("exit", 0, 0, 0, 1, 1, 2, 0, "m02", 0)}));
    put("map/m01/m01.evb", fixtures::EvbFile({fixtures::MakeBox("a", "", 0, 0, 0, 0, 0, 1, 1, 1),
                                              fixtures::MakeBox("box1", "", 0, 0, 5, 5, 0, 1, 1, 1)}));
    const std::string map = ArgWriter().Section("[MAP]", {"map/m01/m01.it3", "-", "0", "0", "0"}).Text();
    const std::string envse = ArgWriter()
                                  .Section("[ARRANGEMENT]")
                                  .Line({"ENVSE", "1", "5", "5", "100", "1", "20", "0", "0", "0", "", "box1"})
                                  .Text();
    SceneWithNodes({});
    ASSERT_EQ(Load(map), 1);
    EXPECT_EQ(gm.entBase.Count(), 1);
    EXPECT_EQ(gm.evBox.Count(), 2);
    ASSERT_EQ(Load(""), 1);
    EXPECT_EQ(gm.entBase.Count(), 1);
    EXPECT_EQ(gm.evBox.Count(), 2);

    gm.sceneRecord.sceneName = "another";
    ASSERT_EQ(Load(map + envse), 1);
    ASSERT_EQ(LiveEmitters(), 1);
    EXPECT_EQ(emitters.emitters[0].box, 1);
}

TEST_F(ArgLoad, MissingZPlaneAlertsAndTakesTheDefaults) {
    plat::AlertSink alerts;
    gm.camera->cur.nearClip = gm.camera->defaultNear = 5.0f;
    gm.camera->defaultFar = 50.0f;
    ASSERT_EQ(Load("[BGM]\r\n1\r\n", false), 1);
    ASSERT_EQ(alerts.Messages().size(), 1u);
    EXPECT_EQ(alerts.Messages()[0], "Don't Set [ZPLANE]");
    EXPECT_FLOAT_EQ(gm.camera->cur.nearClip, 1.0f);
    EXPECT_FLOAT_EQ(gm.camera->cur.farClip, 600.0f);
    EXPECT_FLOAT_EQ(gm.camera->defaultNear, 1.0f);
    EXPECT_FLOAT_EQ(gm.camera->defaultFar, 600.0f);
}

// The grammar is a sequence of fields: a last line without its break is a
// line like any other, and fields before the first header belong to no
// section and are passed over. Neither is damage: no alert; the second gets
// one line on the error stream naming the file.
TEST_F(ArgLoad, LastLineWithoutItsBreakAndFieldsBeforeTheFirstHeaderAreRead) {
    const std::string whole = "[ZPLANE]\r\n2, 500\r\n[MAP_SET]\r\n12, 0, 0, 1, 0\r\n[AREA_FLAG]\r\n30\r\n31\r\n";
    const std::string file = dir + "/map/m01/m01.arg";
    struct Case {
        const char* what;
        std::string text;
        std::string said;  // on the error stream
    };
    const Case cases[] = {
        {"whole", whole, ""},
        {"the last line without its break", whole.substr(0, whole.size() - 2), ""},
        {"fields before the first header", "m01, 7\r\n" + whole, file + ": 2 fields before the first header passed over\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFlagsClear();
        gm.areaNumber = 0;
        plat::AlertSink alerts;
        testsupport::Captured captured;
        ASSERT_EQ(Load(c.text, false), 1);
        EXPECT_EQ(captured.Take(), c.said);
        EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
        EXPECT_FLOAT_EQ(gm.camera->defaultNear, 2.0f);
        EXPECT_FLOAT_EQ(gm.camera->defaultFar, 500.0f);
        EXPECT_EQ(gm.areaNumber, 12);
        EXPECT_EQ(gm.GetFlag(30), 1);
        EXPECT_EQ(gm.GetFlag(31), 1);
        EXPECT_EQ(gm.GetFlag(7), 0);
    }
}

// A section whose body holds fewer fields than it reads: its read goes on
// into what follows (the next header included) as the grammar says; a read
// that the text ends before takes the section's absent form. Neither is an
// alert; one line on the error stream names the file and the section.
TEST_F(ArgLoad, SectionShortOfItsReadsIsNoDamage) {
    const std::string file = dir + "/map/m01/m01.arg";
    struct Case {
        const char* what;
        std::string text;
        std::string said;  // after the file's path on the error stream ("" nothing)
        int16_t bgm;       // the pending BGM after the load (-1 untouched)
        uint8_t fogSet;
        float farPlane;
    } const cases[] = {
        {"ends on a header", "[ZPLANE]\r\n2, 500\r\n[FOOTSE]\r\n0\r\n[ARRANGEMENT]\r\n", "", -1, 0, 500.0f},
        {"fog short of its fields at the end", "[ZPLANE]\r\n2, 500\r\n[FOOTSE]\r\n0\r\n[FOGSET]\r\n1, 2, 3\r\n",
         ": [FOGSET] holds 3 of the 20 fields it reads and the text ends: read as absent\n", -1, 0, 500.0f},
        {"no field before the next header", "[ZPLANE]\r\n2, 500\r\n[BGM]\r\n[FOOTSE]\r\n0\r\n",
         ": [BGM] holds 0 of the 1 fields it reads, read on into what follows\n", 0, 0, 500.0f},
        {"planes the text ends after", "[FOOTSE]\r\n0\r\n[ZPLANE]\r\n",
         ": [ZPLANE] holds 0 of the 2 fields it reads and the text ends: read as absent\n", -1, 0, 600.0f},
        {"an empty section then another", "[ZPLANE]\r\n2, 500\r\n[ARRANGEMENT]\r\n[FOOTSE]\r\n0\r\n", "", -1, 0,
         500.0f},
        {"whole",
         "[ZPLANE]\r\n2, 500\r\n[FOOTSE]\r\n0\r\n[FOGSET]\r\n1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5\r\n", "",
         -1, 1, 500.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.pendingBgm = -1;
        gm.sceneRecord.fogSet = 0;
        plat::AlertSink alerts;
        testsupport::Captured captured;
        ASSERT_EQ(Load(c.text, false), 1);
        EXPECT_EQ(captured.Take(), c.said.empty() ? "" : file + c.said);
        EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
        EXPECT_EQ(gm.footstepSound, 0);
        EXPECT_EQ(game.pendingBgm, c.bgm);
        EXPECT_EQ(gm.sceneRecord.fogSet, c.fogSet);
        EXPECT_FLOAT_EQ(gm.camera->defaultFar, c.farPlane);
    }
}

TEST_F(ArgLoad, MissingFileChangesNothing) {
    gm.areaNumber = 4;
    EXPECT_EQ(gm.argLoader.LoadArgFile((dir + "/map/none/none.arg").c_str(), &game), 0);
    EXPECT_EQ(gm.areaNumber, 4);
    EXPECT_FALSE(gm.argLoader.IsLoaded());
}

// A map name too long for the text service's slot names still loads.
TEST_F(ArgLoad, LongMapNameLoads) {
    ASSERT_EQ(Load("[MAP_SET]\r\n12, 0, 0, 1, 0\r\n", true, "a_rather_long_map_name"), 1);
    EXPECT_EQ(gm.areaNumber, 12);
    EXPECT_EQ(ScrText().LiveSlotCount(), liveSlots);
}

// Character lines: every field in place; "OBJ" and "OBJ_FSW" alike.
TEST_F(ArgLoad, CharacterLines) {
    ArgWriter w;
    w.Section("[ARRANGEMENT]");
    for (const char* k : {"OBJ", "OBJ_FSW"})
        w.Line({k, std::string("o_") + k, "sign", "----", "7", "1", "2", "3", "90", "", "--------", "m01:own",
                "m01:event", "m01:talk"});
    ASSERT_EQ(Load(w.Text()), 1);
    for (const char* name : {"o_OBJ", "o_OBJ_FSW"}) {
        SCOPED_TRACE(name);
        CCharMgr* c = PlacedChar(name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, 8);
        EXPECT_STREQ(c->name, "sign");
        EXPECT_EQ(c->arrangeValue, 7);
        ExpectVec(c->Position(), 1, 2, 3, c->Position().w);
        EXPECT_FLOAT_EQ(c->homePos.y, 2.0f);
        EXPECT_NEAR(c->facing, 1.5708f, 1e-4);
        EXPECT_NEAR(c->targetFacing, 1.5708f, 1e-4);
        EXPECT_STREQ(c->scriptLabel, "m01:own");
        EXPECT_STREQ(c->eventLabel, "m01:event");
        EXPECT_STREQ(c->talkLabel, "m01:talk");
        EXPECT_EQ(c->registered, 1);
    }
}

// The other object lines, their stored kinds and fixed labels, and the touch
// numbers every created object uses up (volumes included).
TEST_F(ArgLoad, ObjectLines) {
    const std::string text = ArgWriter()
                                 .Section("[ARRANGEMENT]")
                                 .Line({"MEMORYPT", "mem", "second", "-6", "0", "0", "1.0", "", "--------", "m:t", "pic"})
                                 .Line({"DOOR", "door1", "1", "0", "21", "0", "0", "6", "0", "0", "0", "", "--------", ""})
                                 .Line({"DOOR", "door2", "2", "0", "21", "0", "0", "6", "0", "0", "0", "", "--------", ""})
                                 .Line({"EVBOX", "box", "box2nd", "1", "2", "3", "4", "5", "6", "9", "m:box"})
                                 .Line({"TBOX", "chest", "5", "0", "20", "1", "0", "4", "4", "0", "45", "", "--------", "m:c"})
                                 .Line({"CHECKPT", "warp", "1", "-4", "0", "0", "0", "", "--------", "m:w"})
                                 .Line({"TALKPT", "talk", "talk2nd", "2", "-2", "0"})
                                 .Text();
    gm.touchRegionCounter = 1;
    ASSERT_EQ(Load(text), 1);
    struct Want {
        const char* name;
        int32_t kind;
        int32_t touch;
        const char* talk;
    };
    const Want wants[] = {{"mem", 0x8, 1, "m:t"},   {"door1", 0x28, 2, "DOOR"}, {"door2", 0x28, 3, "--------"},
                          {"chest", 0x18, 5, "TBOX"}, {"warp", 0x48, 6, "m:w"},  {"talk", 0x8, 7, "1"}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        CCharMgr* c = PlacedChar(w.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, w.kind);
        EXPECT_EQ(c->arrangeId, w.touch);
        EXPECT_STREQ(c->talkLabel, w.talk);
    }
    EXPECT_STREQ(PlacedChar("mem")->name, "second");
    EXPECT_STREQ(PlacedChar("chest")->scriptLabel, "--------");
    EXPECT_EQ(PlacedChar("talk")->condFlags & 0x20000000u, 0x20000000u);
    EXPECT_EQ(gm.touchRegionCounter, 8);
}

// Trigger volumes: shape, event value and talk label by kind; "EVENEMY"
// always 0 and no label.
TEST_F(ArgLoad, TriggerVolumes) {
    const std::string text =
        ArgWriter()
            .Section("[ARRANGEMENT]")
            .Line({"EVBOX", "box", "b2", "1", "2", "3", "4", "5", "6", "9", "m:box"})
            .Line({"EVBOX2", "box2", "b2", "1", "2", "3", "4", "5", "6", "7", "8", "m:box2"})
            .Line({"EVPACIRCLE", "pac", "b2", "1", "2", "3", "4", "5", "6", "7", "8", "9", "m:pac"})
            .Line({"EVENEMY", "enemy", "b2", "1", "1", "2", "3", "4", "5", "6", "7", "slime", "0", "0", "0", "ANI", "x"})
            .Text();
    ASSERT_EQ(Load(text), 1);
    auto volume = [&](const char* name) -> CEventChrMgr* {
        for (CArrangeBase* a : Placed())
            if (std::strcmp(a->placeName, name) == 0) return dynamic_cast<CEventChrMgr*>(a);
        return nullptr;
    };
    struct Want {
        const char* name;
        int32_t kind, value;
        const char* talk;
        float shape[9];
    };
    const Want wants[] = {{"box", 0x100, 9, "m:box", {1, 2, 3, 4, 5, 6, 0, 0, 0}},
                          {"box2", 0x800, 8, "m:box2", {1, 2, 3, 4, 5, 6, 7, 0, 0}},
                          {"pac", 0x1000, 1, "m:pac", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          {"enemy", 0x2000, 0, "", {1, 2, 3, 4, 5, 0, 0, 0, 0}}};  // circle mode
    // The line's values as each class keeps them (angles in degrees).
    auto shapeOf = [](CEventChrMgr* v) -> std::vector<float> {
        if (auto* b = dynamic_cast<CEventBox*>(v))
            return {b->minCorner.x, b->minCorner.y, b->minCorner.z, b->maxCorner.x, b->maxCorner.y, b->maxCorner.z, 0, 0, 0};
        if (auto* b = dynamic_cast<CEventBox2*>(v))
            return {b->centre.x, b->centre.y, b->centre.z, b->halfX, b->halfY, b->height, b->angle / 0.0174533f, 0, 0};
        if (auto* c = dynamic_cast<CEventPACircle*>(v))
            return {c->centre.x, c->centre.y, c->centre.z, c->radius, c->height, static_cast<float>(c->promptKind),
                    c->promptPos.x, c->promptPos.y, c->promptPos.z};
        if (auto* e = dynamic_cast<CEventEnemyBox*>(v))
            return {e->centre.x, e->centre.y, e->centre.z, e->boundRadius, e->height, 0, 0, 0, 0};
        return std::vector<float>(9, -1.0f);
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        CEventChrMgr* v = volume(w.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->kind, w.kind);
        EXPECT_EQ(v->eventValue, w.value);
        EXPECT_STREQ(v->talkLabel, w.talk);
        EXPECT_STREQ(v->name, "b2");
        const std::vector<float> shape = shapeOf(v);
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(shape[k], w.shape[k], 1e-4f) << k;
        EXPECT_EQ(v->registered, 0);
    }
}

// Words that are no keyword (and "LIGHT") are skipped one at a time, so a
// keyword later in such a line starts an entry; of two players the later
// one leads.
TEST_F(ArgLoad, SkippedWordsAndTheLeader) {
    const std::string text =
        ArgWriter()
            .Section("[ARRANGEMENT]")
            .Line({"LIGHT", "lamp", "NPC", "npc1", "villager", "----"})
            .Line({"PLAYER", "p1", "hero", "----", "0", "0", "0", "0", "0", "", "--------", "--------", "--------", "--------"})
            .Line({"PLAYER", "p2", "hero", "----", "0", "0", "0", "0", "0", "", "--------", "--------", "--------", "--------"})
            .Line({"nonsense", "words"})
            .Text();
    ASSERT_EQ(Load(text), 1);
    ASSERT_EQ(Placed().size(), 3u);
    ASSERT_NE(PlacedChar("npc1"), nullptr);
    EXPECT_EQ(PlacedChar("npc1")->kind, 2);
    EXPECT_EQ(game.leader, PlacedChar("p2"));
}

// CESET / CENSET key a node (negated for CENSET) and give it an effect
// every interval steps, the interval kept within 1..255.
TEST_F(ArgLoad, NodeEffectSettings) {
    SceneWithNodes({"a", "b", "c", "d"});
    const std::string text = ArgWriter()
                                 .Section("[ARRANGEMENT]")
                                 .Line({"CESET", "a", "736", "12", "0"})
                                 .Line({"CENSET", "b", "3", "13", "1"})
                                 .Line({"CENSET", "c", "736", "14", "300"})
                                 .Line({"CESET", "d", "0", "15", "40"})
                                 .Line({"CESET", "missing", "5", "16", "40"})
                                 .Text();
    ASSERT_EQ(Load(text), 1);
    struct Want {
        const char* node;
        int32_t key, effect;
        int interval;
    };
    for (const Want& w : {Want{"a", 736, 12, 1}, Want{"b", -3, 13, 1}, Want{"c", -736, 14, 255}, Want{"d", 0, 15, 40}}) {
        SCOPED_TRACE(w.node);
        CObj* n = Node(w.node);
        EXPECT_EQ(static_cast<int32_t>(n->m_attr), w.key);
        const MapNodeEffect* e = gm.argLoader.FindNodeEffect(n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->effectId, w.effect);
        EXPECT_EQ(e->interval, w.interval);
    }
    EXPECT_EQ(gm.argLoader.nodeEffects.size(), 4u);
}

// A point light: its node's place, colour, the three waves (low, high - low,
// phase x 30, speed) and the day periods named by letter.
TEST_F(ArgLoad, PointLight) {
    SceneWithNodes({"lampnode"});
    Node("lampnode")->m_world.TranslationRow() = Vector4(4, 5, 6, 1);
    const std::string text = ArgWriter()
                                 .Section("[ARRANGEMENT]")
                                 .Line({"LIGHT2", "lamp", "lampnode", "10", "1", "3", "1", "0.5", "2", "6", "0", "1",
                                        "0.2", "1", "1", "2", "1", "0.5", "0.25", "xEyN", "0.5"})
                                 .Text();
    ASSERT_EQ(Load(text), 1);
    const int i = gm.timeLights.Find("lamp");
    ASSERT_GE(i, 0);
    const TimeLight& l = gm.timeLights.lights[i];
    EXPECT_EQ(l.node, Node("lampnode"));
    EXPECT_FLOAT_EQ(l.position.x, 4.0f);
    EXPECT_FLOAT_EQ(l.position.z, 6.0f);
    EXPECT_EQ(l.radiusWaveA.kind, 1);
    EXPECT_FLOAT_EQ(l.radiusWaveA.base, 1.0f);
    EXPECT_FLOAT_EQ(l.radiusWaveA.amplitude, 2.0f);
    EXPECT_FLOAT_EQ(l.radiusWaveA.phase, 15.0f);
    EXPECT_FLOAT_EQ(l.radiusWaveB.amplitude, 4.0f);
    EXPECT_FLOAT_EQ(l.intensityWave.speed, 2.0f);
    EXPECT_EQ(l.periodStates[0], 0);
    EXPECT_EQ(l.periodStates[1], 0);
    EXPECT_EQ(l.periodStates[2], 1);
    EXPECT_EQ(l.periodStates[3], 1);
}

// The writer's file with every section and keyword loads whole.
TEST_F(ArgLoad, EverySectionAndKeyword) {
    SceneWithNodes({"floor"});
    fixtures::ArgSampleNames names;
    names.map = "m01";
    names.model = "map/m01/m01.it3";
    names.script = "m01";
    names.nodeName = "floor";
    names.boxName = "box1";
    ASSERT_EQ(Load(fixtures::EveryKeywordArg(names), false), 1);
    EXPECT_EQ(gm.popGroups.count, 1);
    EXPECT_EQ(gm.argLoader.scriptIncludeCount, 1);
    EXPECT_EQ(gm.sceneRecord.nodeSet.count, 1);
    EXPECT_EQ(game.PendingLabels(), 1);
    int characters = 0, volumes = 0, nodes = 0;
    for (CArrangeBase* a : Placed()) {
        characters += (a->kind & 0xFF) != 0;
        volumes += (a->kind & 0x7F00) != 0;
        nodes += a->kind == 0x8000;
    }
    EXPECT_EQ(characters, 10);
    EXPECT_EQ(volumes, 6);
    EXPECT_EQ(nodes, 1);
    EXPECT_GE(gm.timeLights.Find("lamp"), 0);
}

// The sample maps' arrangement lines, read field by field as the loader
// reads them (a blank and a comma both end a field, two delimiters in a row
// make no empty field): a name with a blank and an empty field are written
// in quotes, so every character line keeps its thirteen fields with the
// template and the motion set in their places, and every emitter its eleven.
TEST_F(ArgLoad, TheSampleMapsLinesKeepTheirFields) {
    const char kBreak[] = "\x01";
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const std::string text = fixtures::SampleMapArg(n);
        ArgReader r;
        r.ops = &ScrText();
        r.set = game.argPunct;
        r.text = text.c_str();
        r.end = text.c_str() + text.size();
        const char* pos = std::strstr(r.text, "[ARRANGEMENT]");
        ASSERT_NE(pos, nullptr);
        pos += std::strlen("[ARRANGEMENT]");
        ArgFields f;
        int characters = 0;
        while (pos) {
            f.Clear();
            pos = r.LineRead(pos, f.text[0], kArgFieldSize, kArgFieldCount, kBreak);
            if (f.text[0][0] == '[') break;
            if (std::strcmp(f.text[0], kBreak) == 0 || !f.text[0][0]) continue;
            int count = 0;
            while (count < kArgFieldCount && std::strcmp(f.text[count], kBreak) != 0) ++count;
            const std::string kind = f.text[0];
            SCOPED_TRACE(std::string(f.text[1]));
            if (kind == "MONS" || kind == "NPC") {
                ++characters;
                EXPECT_EQ(count, 14);
                const std::string templ = f.text[3];
                EXPECT_TRUE(templ == "----" || templ.rfind("CHR_", 0) == 0) << templ;
                EXPECT_NE(std::strchr(f.text[10], ':'), nullptr) << f.text[10];
            } else if (kind == "ENVSE") {
                EXPECT_EQ(count, 12);
            }
        }
        EXPECT_GE(characters, 1);
    }
}

// The sample's step-on stones, their circles read from the maps' own lines:
// the leader (a body of 0.5, a character's collision radius) is taken
// standing anywhere on the face the map draws and where only its body
// reaches onto it from any side, and not once its body is clear of the face
// by more than the face's half size.
TEST_F(ArgLoad, TheSampleStepOnStonesTakeTheLeaderAnywhereOnTheirFaces) {
    constexpr float kBody = 0.5f;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        std::string lines = "[ARRANGEMENT]\r\n";
        const std::string text = fixtures::SampleMapArg(n);
        for (size_t at = text.find("EVCIRCLE,"); at != std::string::npos; at = text.find("EVCIRCLE,", at + 1))
            lines += text.substr(at, text.find("\r\n", at) + 2 - at);
        const int before = ArrangePool::Count();
        ASSERT_EQ(Load(lines, true, "smp0" + std::to_string(n)), 1);
        for (const fixtures::SampleStepStone& s : fixtures::SampleStepStones()) {
            if (s.map != n) continue;
            SCOPED_TRACE(s.name);
            CEventChrMgr* volume = nullptr;
            for (int i = before; i < ArrangePool::Count(); ++i)
                if (CArrangeBase* a = ArrangePool::At(i); a && std::strcmp(a->placeName, s.name) == 0)
                    volume = dynamic_cast<CEventChrMgr*>(a);
            ASSERT_NE(volume, nullptr);
            const auto taken = [&](float u, float v) {
                return CEventChrMgr::CheckTrigger(volume, Vector4(s.x + u, s.y + v, 0.0f), kBody, 1, 1) == 1;
            };
            const float h = s.half;
            // Across the face, its edges and corners included.
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j) {
                    const float u = -h + h * 0.5f * static_cast<float>(i), v = -h + h * 0.5f * static_cast<float>(j);
                    EXPECT_TRUE(taken(u, v)) << u << ", " << v;
                }
            // Off each side and each corner with the body still reaching onto the face.
            const float reach = kBody * 0.9f, diagonal = reach / std::sqrt(2.0f);
            for (const auto& [u, v] : {std::pair{h + reach, 0.0f}, {-h - reach, 0.0f}, {0.0f, h + reach}, {0.0f, -h - reach},
                                       {h + diagonal, h + diagonal}, {-h - diagonal, h + diagonal},
                                       {h + diagonal, -h - diagonal}, {-h - diagonal, -h - diagonal}})
                EXPECT_TRUE(taken(u, v)) << "the body reaching from " << u << ", " << v;
            // Clear of it.
            const float away = h + kBody + h + 0.05f;
            for (const auto& [u, v] : {std::pair{away, 0.0f}, {-away, 0.0f}, {0.0f, away}, {0.0f, -away}})
                EXPECT_FALSE(taken(u, v)) << u << ", " << v;
        }
        gm.argLoader.UnloadArg();
    }
}

// A monster whose motion set gives it two sub-hit parts: one whose HP is a
// share of its owner's maximum (mode 0, 250 per mille) and one sized in
// absolute HP (mode 1, 80).
class ArgLoadParts : public ArgLoad {
protected:
    void SetUp() override {
        ArgLoad::SetUp();
        static const char kScript[] =
            "[MOTIONSET]\r\nNAME \"h01\"\r\n"
            "ANIMATION(ANI_WAIT, 0) { Wait(1) }\r\n"
            "SUBATARI(0)\r\n{\r\n SUBATARI_TYPE(1, 0, 3, 1.0, 1.0, 1.0)\r\n SUBATARI_HP(0, 250)\r\n}\r\n"
            "SUBATARI(1)\r\n{\r\n SUBATARI_TYPE(2, 0, 2, 0.5, 0.0, 0.0)\r\n SUBATARI_HP(1, 80)\r\n}\r\n"
            "[MOTIONSET_END]\r\n";
        CMotionScr* m = AddMotionScript(&game);
        ASSERT_NE(m, nullptr);
        m->punctuation = fixtures::LoadMtdPunct();
        ASSERT_GT(m->ReadScriptText("motion/h01.mtd", kScript, std::strlen(kScript)), 0);
        StatusRow r{};
        std::snprintf(r.chrIdText, sizeof r.chrIdText, "e_horn");
        r.chrId = 0x100001;
        r.hpMin = r.hpMax = 400.0f;  // no level range: the row's HP as it is
        game.tables.status.push_back(r);
    }
    void TearDown() override {
        DeleteAllArranges();
        ReleaseAllMotionScripts();
        game.tables.status.clear();
        ArgLoad::TearDown();
    }
};

// The part's share is of the maximum its owner ends with once its status
// row and the difficulty have set it, on every difficulty.
TEST_F(ArgLoadParts, APartsShareOfHpIsOfItsOwnersSetMaximum) {
    // Difficulty flags: the owner's maximum is the row's 400 x 0.8, 1.0, 1.1.
    // The first monster of the row comes from the monster table, the later
    // ones from the template it left.
    for (const int32_t mode : {4, 0, 2}) {
        SCOPED_TRACE(mode);
        GameFlagWrite(404, mode);
        const std::string name = "horn" + std::to_string(mode);
        const std::string text = ArgWriter()
                                     .Section("[ARRANGEMENT]")
                                     .Line({"MONS", name, "Horn", "e_horn", "0", "1", "2", "0", "0", "", "h01:h01",
                                            "--------", "--------", "--------"})
                                     .Text();
        ASSERT_EQ(Load(text), 1);
        CCharMgr* horn = PlacedChar(name.c_str());
        ASSERT_NE(horn, nullptr);
        const float owner = 400.0f * (mode == 4 ? 0.8f : mode == 2 ? 1.1f : 1.0f);
        EXPECT_FLOAT_EQ(horn->maxHp, owner);
        ASSERT_EQ(horn->partCount, 2);
        ASSERT_NE(horn->partList[0], nullptr);
        ASSERT_NE(horn->partList[1], nullptr);
        EXPECT_FLOAT_EQ(horn->partList[0]->maxHp, 0.25f * owner);
        EXPECT_FLOAT_EQ(horn->partList[0]->hp, 0.25f * owner);
        EXPECT_FLOAT_EQ(horn->partList[1]->maxHp, 80.0f);
    }
}

}  // namespace
