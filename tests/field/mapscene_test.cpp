// The map scene: category lists by prefix and collision bit with nested
// duplicates dropped, the "MAP" and "@SHADE_" nodes, the second model, the
// sun, the release by name, the finishing pass (extent, party, fog set, name
// key) and the fog block.
#include <cmath>
#include <cstring>

#include "field/gameservices.h"
#include "gfx/kernel.h"
#include "mapscene_support.h"

namespace {

using namespace scenetest;
using fixtures::FlatSquare;

MapModelNode Node(const char* name, const char* parent = "", uint32_t flags = 0x4) {
    MapModelNode n(name, parent);
    n.flags = flags;
    n.tris = FlatSquare(0, 0, 1, 1, 0);
    return n;
}

class MapSceneTest : public SceneTest {};

TEST_F(MapSceneTest, CategoryListsTakeCollisionMatchesAndDropNestedDuplicates) {
    Load({
        Node("SHADE_roof", "", 0x20),         // no collision bit, still listed; shown once loaded
        Node("SHADE_leaf", "SHADE_roof", 0x20),
        Node("CA_outer"),
        Node("CA_inner", "CA_outer"),         // nested: the ancestor stays
        Node("ca_lone"),                      // prefixes ignore case
        Node("CA_nobit", "", 0x0),            // no collision bit
        Node("CH_zone"),
        Node("CHS_zone"),                     // not a "CH_" node
        Node("group"),
        Node("CE_gate", "group"),
        Node("MAP", "", 0x20),
        Node("hidden", "MAP", 0x20),
    });
    const MapScene& s = field.sceneRecord;
    EXPECT_EQ(Names(kCatShade), (std::vector<std::string>{"SHADE_roof"}));
    EXPECT_EQ(Names(kCatCA), (std::vector<std::string>{"CA_outer", "ca_lone"}));
    EXPECT_EQ(Names(kCatCH), (std::vector<std::string>{"CH_zone"}));
    EXPECT_EQ(Names(kCatCHS), (std::vector<std::string>{"CHS_zone"}));
    EXPECT_EQ(Names(kCatCE), (std::vector<std::string>{"CE_gate"}));
    EXPECT_EQ(s.Count(kCatWL), 0);
    EXPECT_EQ(s.List(kCatWL), nullptr);
    // The "MAP" and shade subtrees are shown (the finishing pass marks "MAP" with 32 again).
    EXPECT_EQ(s.List(kCatShade)[0]->m_child[0]->m_flags & 0x20, 0u);
    ASSERT_NE(s.mapNode, nullptr);
    EXPECT_STREQ(s.mapNode->m_name, "MAP");
    EXPECT_EQ(s.sceneName, "map01");
    EXPECT_EQ(field.mapScene, &field.sceneRecord);
    EXPECT_EQ(s.modelCount, 1);
    EXPECT_EQ(s.secondModel, nullptr);
}

TEST_F(MapSceneTest, CategoryCountsAboveASignedByteStayWhole) {
    // Twenty groups of ten: above a signed byte, within the model's flat lists.
    std::vector<MapModelNode> nodes;
    for (int g = 0; g < 20; ++g) {
        const std::string group = "g" + std::to_string(g);
        nodes.push_back(Node(group.c_str(), "", 0));
        for (int i = 0; i < 10; ++i) nodes.push_back(Node(("CA_" + std::to_string(g * 10 + i)).c_str(), group.c_str()));
    }
    Load(nodes);
    ASSERT_EQ(field.sceneRecord.Count(kCatCA), 200);
    EXPECT_STREQ(field.sceneRecord.List(kCatCA)[199]->m_name, "CA_199");
}

TEST_F(MapSceneTest, SecondModelOnlyForAGivenPath) {
    Write("main.it3", {Node("CA_floor")});
    Write("sub.it3", {Node("CA_other")});
    const struct {
        const char* second;
        int models;
    } cases[] = {{nullptr, 1}, {"", 1}, {"-sub.it3", 1}, {"sub.it3", 2}};
    for (const auto& c : cases) {
        ASSERT_EQ(field.LoadMapScene(Vector4(1, 2, 3), "main.it3", c.second), 1) << (c.second ? c.second : "null");
        EXPECT_EQ(field.sceneRecord.modelCount, c.models);
        EXPECT_EQ(field.sceneRecord.secondModel != nullptr, c.models == 2);
        // The second model's nodes are never listed.
        EXPECT_EQ(field.sceneRecord.Count(kCatCA), 1);
        EXPECT_FLOAT_EQ(field.sceneRecord.position.y, 2.0f);
        field.ReleaseMapScene("main");
    }
    // A second model that does not load fails the whole scene.
    EXPECT_EQ(field.LoadMapScene(Vector4(), "main.it3", "missing.it3"), 0);
    EXPECT_EQ(field.sceneRecord.mainModel, nullptr);
    EXPECT_EQ(field.mapScene, nullptr);
}

TEST_F(MapSceneTest, ReleaseByNameIgnoresCaseOnly) {
    Write("Field_01.it3", {Node("CA_floor")});
    ASSERT_EQ(field.LoadMapScene(Vector4(), "Field_01.it3", nullptr), 1);
    EXPECT_EQ(field.ReleaseMapScene("field_02"), 1);
    EXPECT_NE(field.sceneRecord.mainModel, nullptr);
    EXPECT_EQ(field.ReleaseMapScene("FIELD_01"), 1);
    EXPECT_EQ(field.sceneRecord.mainModel, nullptr);
    EXPECT_EQ(field.sceneRecord.Count(kCatCA), 0);
    EXPECT_EQ(field.mapScene, nullptr);
    // A model that does not load leaves the record empty.
    EXPECT_EQ(field.LoadMapScene(Vector4(), "absent.it3", nullptr), 0);
    EXPECT_EQ(field.sceneRecord.mainModel, nullptr);
    EXPECT_TRUE(field.sceneRecord.sceneName.empty());
}

TEST_F(MapSceneTest, LongSceneNamesStayWholeAndFixedFieldsTakeFifteen) {
    const std::string longName = "forest_of_the_long_names";
    Write(longName + ".it3", {Node("CA_floor")});
    ASSERT_EQ(field.LoadMapScene(Vector4(), ("sub/../" + longName + ".it3").c_str(), nullptr), 1);
    field.ApplyMapFogSet();
    EXPECT_EQ(field.sceneRecord.sceneName, longName);
    // Two names sharing their first fifteen characters stay apart.
    EXPECT_EQ(field.ReleaseMapScene("forest_of_the_l"), 1);
    EXPECT_NE(field.sceneRecord.mainModel, nullptr);
    char fixed[16];
    std::memset(fixed, 'x', sizeof fixed);
    CopySceneName(fixed, field.sceneRecord.sceneName);
    EXPECT_STREQ(fixed, "forest_of_the_l");
    // The name key: the first eight characters, byte j in byte j.
    EXPECT_EQ(field.sceneRecord.nameKey[0], 0x65726F66u);  // "fore"
    EXPECT_EQ(field.sceneRecord.nameKey[1], 0x6F5F7473u);  // "st_o"
}

TEST_F(MapSceneTest, ShortNameKeyLeavesZeroBytes) {
    Write("abc.it3", {Node("CA_floor")});
    ASSERT_EQ(field.LoadMapScene(Vector4(), "abc.it3", nullptr), 1);
    // The posed scene is told to the graphics kernel.
    C3DKV2 kernel;
    game.kernel = &kernel;
    field.ApplyMapFogSet();
    game.kernel = nullptr;
    EXPECT_EQ(kernel.scenePosedWord, 1);
    EXPECT_EQ(field.sceneRecord.nameKey[0], 0x00636261u);
    EXPECT_EQ(field.sceneRecord.nameKey[1], 0u);
}

TEST_F(MapSceneTest, SunFromTheDLightNodeOrTheDefault) {
    Load({Node("CA_floor")});
    EXPECT_NEAR(field.sunDirection.x, 0.541674f, 1e-6f);
    EXPECT_NEAR(field.sunDirection.y, -0.454519f, 1e-6f);
    EXPECT_NEAR(field.sunDirection.z, -0.707106f, 1e-6f);
    EXPECT_FLOAT_EQ(field.sceneLightColor.x, 0.5f);
    EXPECT_FLOAT_EQ(field.lightColor.w, 1.0f);
    field.ReleaseMapScene();

    MapModelNode light("DLight");
    light.flags = 0x10000;
    light.light = true;
    light.lightColor = Vector4(0.8f, 0.6f, 0.4f, 0.3f);
    // Turned a quarter about x: local y points up.
    light.rotation.Identity();
    light.rotation.m[5] = 0.0f, light.rotation.m[6] = 1.0f, light.rotation.m[9] = -1.0f, light.rotation.m[10] = 0.0f;
    Load({Node("CA_floor"), light}, "lit.it3");
    EXPECT_NEAR(field.sunDirection.x, 0.0f, 1e-5f);
    EXPECT_NEAR(field.sunDirection.y, 0.0f, 1e-5f);
    EXPECT_NEAR(field.sunDirection.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(field.sceneLightColor.x, 0.8f);
    EXPECT_FLOAT_EQ(field.sceneLightColor.w, 1.0f);  // alpha is 1 whatever the node holds
    EXPECT_FLOAT_EQ(field.lightColor.y, 0.6f);
    EXPECT_NEAR(field.lightVector.z, 1.0f, 1e-5f);
}

MapModelNode Piece(const char* name, float x0, float x1) {
    // Collision pieces, so that the pose reaches them; they span z 0..3.
    MapModelNode n(name, "MAP");
    n.flags = 0;
    n.tris = FlatSquare(x0, 0, x1, 20, 0);
    for (const fixtures::Triangle& t : fixtures::WallAtX(x0, 0, 20, 0, 3)) n.tris.push_back(t);
    return n;
}

TEST_F(MapSceneTest, ExtentFromTheMapNodeOnTheFiftyUnitGrid) {
    MapModelNode map("MAP");
    map.flags = 0;
    Load({map, Piece("west", 12, 100), Piece("east", 300, 488)});
    const MapScene& s = field.sceneRecord;
    EXPECT_FLOAT_EQ(s.extent[0], 2.0f);
    EXPECT_FLOAT_EQ(s.extent[2], 498.0f);
    EXPECT_FLOAT_EQ(s.extent[1], -10.0f);
    EXPECT_EQ(s.exploredField[2], 0);    // origin x
    EXPECT_EQ(s.exploredField[0], 500);  // width
    EXPECT_EQ(s.exploredField[3], -50);  // origin y
    EXPECT_EQ(s.exploredField[1], 100);  // height: 30 up to the next 50
    EXPECT_EQ(s.viewHeightLow, -1);
    EXPECT_EQ(s.viewHeightHigh, 4);
    EXPECT_EQ(s.worldMapArea, -1);
    EXPECT_EQ(s.mapSetValue, 0);
    EXPECT_NE(s.mapNode->m_child[0]->m_flags & 32, 0u);
}

TEST_F(MapSceneTest, ExtentOfAChildlessMapNodeAndOfNone) {
    MapModelNode map("MAP");
    map.flags = 0;
    Load({map});
    EXPECT_FLOAT_EQ(field.sceneRecord.extent[0], 999999.0f);
    EXPECT_FLOAT_EQ(field.sceneRecord.extent[3], -999999.0f);
    field.ReleaseMapScene();
    // Without a "MAP" node the values stay as they were.
    Write("plain.it3", {Node("CA_floor")});
    ASSERT_EQ(field.LoadMapScene(Vector4(), "plain.it3", nullptr), 1);
    field.sceneRecord.exploredField[0] = 2300;
    field.ApplyMapFogSet();
    EXPECT_EQ(field.sceneRecord.exploredField[0], 2300);
    EXPECT_EQ(field.sceneRecord.worldMapArea, -1);
}

TEST_F(MapSceneTest, PartyGoesToTheFocusPointUnlessParked) {
    CCharMgr* members[3];
    for (CCharMgr*& m : members) m = new CCharMgr;
    members[0]->SetPosVec(Vector4(5, 5, 5));
    members[1]->SetPosVec(Vector4(-100000, 0, 0));  // parked
    members[2]->SetPosVec(Vector4(1, 1, 1));
    game.tables.party[0].actor = members[0];
    game.tables.party[1].actor = members[1];
    game.tables.party[3].actor = members[2];
    game.leader = members[0];
    Write("m.it3", {Node("CA_floor")});

    struct Case {
        int32_t flag406, flag562;
        Vector4 focus;
    } cases[] = {{0, 0, Vector4(10, 20, 30)}, {102, 0, Vector4(5, 5, 5)}, {0, 1, Vector4(5, 5, 5)}};
    for (const Case& c : cases) {
        members[0]->SetPosVec(Vector4(5, 5, 5));
        field.SetFlag(406, c.flag406);
        field.SetFlag(562, c.flag562);
        ASSERT_EQ(field.LoadMapScene(Vector4(10, 20, 30), "m.it3", nullptr), 1);
        field.ApplyMapFogSet();
        EXPECT_FLOAT_EQ(members[0]->GetPos()->x, c.focus.x);
        EXPECT_FLOAT_EQ(members[0]->GetPos()->z, c.focus.z);
        EXPECT_FLOAT_EQ(members[2]->GetPos()->x, c.focus.x + 0.3f);
        EXPECT_FLOAT_EQ(members[2]->GetPos()->y, c.focus.y);
        EXPECT_FLOAT_EQ(members[1]->GetPos()->x, -100000.0f);
        field.ReleaseMapScene();
    }
    field.SetFlag(406, 0);
    field.SetFlag(562, 0);
    for (auto& p : game.tables.party) p.actor = nullptr;
    game.leader = nullptr;
}

TEST_F(MapSceneTest, FogSetSceneGivesTheBlendColourAndTheFogBlockResets) {
    Write("fogset.it3", {Node("CA_floor")}, "fogset");
    ASSERT_EQ(field.LoadMapScene(Vector4(), "fogset.it3", nullptr), 1);
    field.sceneRecord.fogColour[0] = 0.25f;
    field.sceneRecord.fogColour[2] = 0.75f;
    field.ApplyMapFogSet();
    EXPECT_FLOAT_EQ(field.lightBlend.current[0], 0.25f);
    EXPECT_FLOAT_EQ(field.lightBlend.current[2], 0.75f);
    field.lightBlend.active = 1;
    field.lightBlend.stepsLeft = 9;
    EXPECT_EQ(field.ResetFogBlock(), 1);
    EXPECT_EQ(field.lightBlend.active, 0);
    EXPECT_EQ(field.lightBlend.stepsLeft, 0);
    EXPECT_FLOAT_EQ(field.lightBlend.current[0], 0.0f);
}

}  // namespace
