// The arrangement's group objects: [BREAK_OBJ] groups counted by fields,
// "BREAKOBJ" / "MATTOCKOBJ" units, and the "GROUPOBJ" / "GROUPBLOCK" grid
// of vertical rays over a node's mesh.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "../motion/runner_support.h"
#include "field/gameservices.h"
#include "field/groupobjects.h"
#include "field/map/argloader.h"
#include "field/map/groupplace.h"
#include "field/mapscene.h"
#include "fixtures/arg_writer.h"
#include "fixtures/file_layer.h"
#include "fixtures/map_model.h"
#include "fixtures/sample_cmds.h"
#include "fixtures/sample_groups.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "support/sample_files.h"
#include "support/scoped.h"

namespace {

using fixtures::ArgWriter;
using fixtures::MapModelNode;

class GroupPlace : public motiontest::RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        Game().SetDataRoot(dir.c_str());
        SetModelRoot(dir.c_str());
        game.argPunct = fixtures::LoadArgPunct();
        ASSERT_GE(game.argPunct, 0);
        GameFlagsClear();
        gm.owner = &game;
        gm.argLoader.Init();
    }
    void TearDown() override {
        while (GroupObjectCount() > 0) ReleaseGroupObjectNow(GroupObjectAt(0));
        gm.argLoader.UnloadArg();
        gm.ReleaseMapScene();
        GameFlagsClear();
        SetModelRoot("");
        Game().SetDataRoot(".");
        filetest::RemoveFolder(dir);
        RunnerTest::TearDown();
    }
    int Load(const std::string& text) {
        EXPECT_TRUE(fixtures::WriteArgFile(dir, "m01", "[ZPLANE]\r\n2, 500\r\n" + text));
        return gm.argLoader.LoadArgFile((dir + "/map/m01/m01.arg").c_str(), &game);
    }
    // The scene: a node "field" at (100, 50, 2) whose box is 0..w x 0..d
    // (what the grid is laid over) and whose child holds the mesh (node
    // coordinates), so that samples need not fall on the mesh's edges.
    CObj* Field(float w, float d, const std::vector<fixtures::Triangle>& mesh) {
        MapModelNode n("field");
        n.offset = Vector4(100, 50, 2);
        n.box = true;
        n.boxMin = Vector4(0, 0, 0);
        n.boxMax = Vector4(w, d, 0);
        MapModelNode m("field_mesh", "field");
        m.tris = mesh;
        const std::vector<uint8_t> bytes = fixtures::MapModelIt3({n, m});
        std::ofstream f(dir + "/grid.it3", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        f.close();
        EXPECT_EQ(gm.LoadMapScene(Vector4(), "grid.it3", nullptr), 1);
        gm.ApplyMapFogSet();
        return gm.sceneRecord.mainModel ? gm.sceneRecord.mainModel->FindNode("field") : nullptr;
    }
    static int Units(const GroupObject* g) {
        int n = 0;
        for (int k = 0; k < g->cellCount; ++k) n += g->cells[k].unitCount;
        return n;
    }

    std::string dir;
};

TEST_F(GroupPlace, BreakObjSectionCountsEntriesByFields) {
    struct Case {
        const char* what;
        std::string body;
        int groups;
        const char* last;  // the last group's model name
    };
    const std::string seven = "crate, 1.0, 2.0, 3, 4, 5, 6\r\n";
    const std::string nine = "crate, 1.0, 2.0, 3, 4, 5, 6, 7, 8\r\n";
    const Case cases[] = {
        {"two lines of 7", seven + seven, 2, "crate"},
        {"13 fields in all", seven + "crate, 1, 1, 0, 0, 0\r\n", 1, "crate"},
        {"an empty line is no entry", seven + "\r\n" + seven, 2, "crate"},
        // 36 fields count 5 entries, read line by line: the fifth is the
        // next section's header line.
        {"four lines of 9", nine + nine + nine + nine, 5, "[FOOTSE]"},
        // A repeated header: the counts of both bodies add up (21 fields, 3
        // entries) and the entries are read from the later body on, past
        // its end: its line, the next header line and that section's value.
        {"a repeated header", seven + seven + "[BREAK_OBJ]\r\n" + seven, 3, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Load("[BREAK_OBJ]\r\n" + c.body + "[FOOTSE]\r\n3\r\n"), 1);
        ASSERT_EQ(GroupObjectCount(), c.groups);
        EXPECT_STREQ(GroupObjectAt(0)->name, "crate");
        EXPECT_STREQ(GroupObjectAt(c.groups - 1)->name, c.last);
        EXPECT_EQ(gm.footstepSound, 3);
        while (GroupObjectCount() > 0) ReleaseGroupObjectNow(GroupObjectAt(0));
    }
    // The last entry at the end of the text.
    ASSERT_EQ(Load("[BREAK_OBJ]\r\n" + seven), 1);
    EXPECT_EQ(GroupObjectCount(), 1);
    while (GroupObjectCount() > 0) ReleaseGroupObjectNow(GroupObjectAt(0));
    ASSERT_EQ(Load("[BREAK_OBJ]\r\n" + nine + nine), 1);
    EXPECT_EQ(GroupObjectCount(), 2);
    const GroupObject* g = GroupObjectAt(0);
    EXPECT_STREQ(g->name, "crate");
    EXPECT_FLOAT_EQ(g->unitSizeX, 1.0f);
    EXPECT_FLOAT_EQ(g->unitSizeY, 2.0f);
    EXPECT_EQ(g->kind, 1);
    EXPECT_EQ(g->filter, 3);
    EXPECT_EQ(g->requiredFlags, 4);
    EXPECT_EQ(g->breakEffect, 5);
    EXPECT_EQ(g->breakSound, 6);
    EXPECT_EQ(g->hitEffect, 7);
    EXPECT_EQ(g->hitSound, 8);
    EXPECT_EQ(g->solid, 1);
    EXPECT_EQ(g->cellCount, 8);
    EXPECT_EQ(g->viewMargin, 60);
    EXPECT_FLOAT_EQ(g->touchDamage, -1.0f);
}

TEST_F(GroupPlace, BreakAndMattockLinesAddUnitsAndGrowCells) {
    std::string text = "[BREAK_OBJ]\r\ncrate, 1.0, 2.0, 0, 0, 0, 0\r\n[ARRANGEMENT]\r\n";
    for (int i = 0; i < 9; ++i)
        text += "BREAKOBJ, crate, " + std::to_string(i * 10) + ", 5, 1, 3, 77, 1, 2, 40, 500, 41, 20\r\n";
    text += "MATTOCKOBJ, crate, -20, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0\r\n";
    text += "BREAKOBJ, nothing, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0\r\n";
    ASSERT_EQ(Load(text), 1);
    ASSERT_EQ(GroupObjectCount(), 1);
    const GroupObject* g = GroupObjectAt(0);
    EXPECT_EQ(g->cellCount, 16);  // 8 then 8 more
    EXPECT_EQ(g->FreeCell(), 10);
    const GroupCell& c = g->cells[8];
    EXPECT_FLOAT_EQ(c.min.x, 79.0f);
    EXPECT_FLOAT_EQ(c.min.y, 3.0f);
    EXPECT_FLOAT_EQ(c.min.z, -5.0f);
    EXPECT_FLOAT_EQ(c.max.x, 81.0f);
    EXPECT_FLOAT_EQ(c.max.y, 7.0f);
    EXPECT_FLOAT_EQ(c.max.z, 10.0f);
    EXPECT_EQ(c.hp, 3);
    EXPECT_EQ(c.flagIndex, 77);
    EXPECT_EQ(c.minDrops, 1);
    EXPECT_EQ(c.maxDrops, 2);
    EXPECT_EQ(c.normalItem, 40);
    EXPECT_EQ(c.normalChance, 500);
    EXPECT_EQ(c.rareItem, 41);
    EXPECT_EQ(c.rareChance, 20);
    EXPECT_FLOAT_EQ(c.units[0].position.x, 80.0f);
    EXPECT_EQ(c.units[0].active, 1);
    // Only the mattock line makes the group pick-breakable.
    EXPECT_EQ(g->requiredFlags, 0x20000000);
}

TEST_F(GroupPlace, BreakLineDoesNotMarkPickBreakable) {
    ASSERT_EQ(Load("[BREAK_OBJ]\r\ncrate, 1, 1, 0, 0, 0, 0\r\n[ARRANGEMENT]\r\n"
                   "BREAKOBJ, crate, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0\r\n"),
              1);
    EXPECT_EQ(GroupObjectAt(0)->requiredFlags, 0);
}

TEST_F(GroupPlace, GridCellsFromTheNodeExtent) {
    CObj* node = Field(10.5f, 4.0f, fixtures::FlatSquare(-0.5f, -0.5f, 10.25f, 4.5f, 0));
    ASSERT_NE(node, nullptr);
    GroupGridLine line;
    line.models[0] = "grass";
    line.unitWidth = line.unitDepth = 1.0f;
    line.cellWidth = line.cellDepth = 5.0f;
    line.kind = 0;
    ResetGroupPlacementRayCount();
    GroupObject* g = PlaceGroupGrid(node, line);
    ASSERT_NE(g, nullptr);
    // 3 x 1 cells of 5 x 5 samples; the third cell's mesh ends after its
    // first column.
    ASSERT_EQ(g->cellCount, 3);
    EXPECT_EQ(g->cells[0].unitCount, 25);
    EXPECT_EQ(g->cells[1].unitCount, 25);
    EXPECT_EQ(g->cells[2].unitCount, 5);
    EXPECT_EQ(GroupPlacementRayCount(), 2u * 75u);
    // Jitter 0: each unit stands on its hit point.
    const GroupCell& c = g->cells[0];
    EXPECT_FLOAT_EQ(c.units[0].position.x, 100.0f);
    EXPECT_FLOAT_EQ(c.units[0].position.y, 50.0f);
    EXPECT_FLOAT_EQ(c.units[0].position.z, 2.0f);
    EXPECT_FLOAT_EQ(c.units[1].position.y, 51.0f);
    // The cell box is widened by half a unit, its height spans the node.
    EXPECT_FLOAT_EQ(c.min.x, 99.5f);
    EXPECT_FLOAT_EQ(c.max.x, 105.5f);
    EXPECT_FLOAT_EQ(c.min.z, 1.0f);
    EXPECT_FLOAT_EQ(c.max.z, 3.0f);
    for (int u = 0; u < c.unitCount; ++u) EXPECT_LT(c.units[u].variant, 3);
    // The lines give no hit effect or sound.
    EXPECT_EQ(g->hitEffect, -1);
    EXPECT_EQ(g->hitSound, 0);
}

TEST_F(GroupPlace, GridEdgeCases) {
    struct Case {
        const char* what;
        int stagger;
        float cellW, cellD, unitW;
        float jitter;
        bool placed;
        int bonus;
    };
    const Case cases[] = {
        {"stagger 4 is stagger 1 with the creation flag", 4, 5, 5, 1, 0, true, 1},
        {"cell width 0", 0, 0, 5, 1, 0, false, 0},
        {"cell depth 0", 0, 5, 0, 1, 0, false, 0},
        {"unit width 0 would never end a row", 0, 5, 5, 0, 0, false, 0},
        {"jitter stays within the widened box", 0, 5, 5, 1, 0.6f, true, 0},
    };
    CObj* node = Field(10.0f, 5.0f, fixtures::FlatSquare(-0.5f, -0.5f, 10.5f, 5.5f, 0));
    ASSERT_NE(node, nullptr);
    for (const Case& c : cases) {
        GroupGridLine line;
        line.unitWidth = c.unitW;
        line.unitDepth = 1.0f;
        line.stagger = c.stagger;
        line.cellWidth = c.cellW;
        line.cellDepth = c.cellD;
        line.jitter = c.jitter;
        GroupObject* g = PlaceGroupGrid(node, line);
        EXPECT_EQ(g != nullptr, c.placed) << c.what;
        if (!g) continue;
        EXPECT_EQ(g->bonus, c.bonus) << c.what;
        for (int k = 0; k < g->cellCount; ++k)
            for (int u = 0; u < g->cells[k].unitCount; ++u) {
                const Vector4& p = g->cells[k].units[u].position;
                EXPECT_GE(p.x, g->cells[k].min.x) << c.what;
                EXPECT_LE(p.x, g->cells[k].max.x) << c.what;
            }
        if (c.stagger == 4) {
            // Odd rows move half a unit in x: (100.5, 51) is the second sample.
            EXPECT_FLOAT_EQ(g->cells[0].units[1].position.x, 100.5f) << c.what;
            EXPECT_FLOAT_EQ(g->cells[0].units[1].position.y, 51.0f) << c.what;
        }
        ReleaseGroupObjectNow(g);
    }
}

// A unit size that would fill the group with more units than it holds is
// refused before a ray is cast: the line's fields are valid text, so no
// alert, but one line on the error stream names the line.
TEST_F(GroupPlace, ATinyUnitSizeIsRefusedWithALine) {
    CObj* node = Field(4.0f, 4.0f, fixtures::FlatSquare(-0.5f, -0.5f, 4.5f, 4.5f, 0));
    ASSERT_NE(node, nullptr);
    struct Case {
        float unit;
        bool placed;
    };
    for (const Case& c : {Case{0.004f, false}, Case{0.02f, true}}) {  // 1,000,000 and 40,000 samples
        SCOPED_TRACE(c.unit);
        plat::AlertSink alerts;
        GroupGridLine line;
        line.label = "GROUPBLOCK";
        line.unitWidth = line.unitDepth = c.unit;
        line.cellWidth = line.cellDepth = 4.0f;
        ResetGroupPlacementRayCount();
        testsupport::Captured captured;
        GroupObject* g = PlaceGroupGrid(node, line);
        const std::string said = captured.Take();
        EXPECT_EQ(g != nullptr, c.placed);
        EXPECT_EQ(alerts.Count(), 0u);
        if (c.placed) {
            EXPECT_EQ(said, "");
            ReleaseGroupObjectNow(g);
            continue;
        }
        EXPECT_EQ(GroupPlacementRayCount(), 0u);
        EXPECT_EQ(said.rfind("GROUPBLOCK field : unit size", 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
}

TEST_F(GroupPlace, EmptyCellsTakeNoIndex) {
    // Two squares with a gap of one cell between them: the third cell's
    // units take index 1.
    auto mesh = fixtures::FlatSquare(-0.5f, -0.5f, 4.6f, 5.5f, 0);
    const auto right = fixtures::FlatSquare(9.6f, -0.5f, 15.5f, 5.5f, 0);
    mesh.insert(mesh.end(), right.begin(), right.end());
    CObj* node = Field(15.0f, 5.0f, mesh);
    ASSERT_NE(node, nullptr);
    GroupGridLine line;
    line.unitWidth = line.unitDepth = 1.0f;
    line.cellWidth = line.cellDepth = 5.0f;
    GroupObject* g = PlaceGroupGrid(node, line);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->cellCount, 2);
    EXPECT_FLOAT_EQ(g->cells[1].units[0].position.x, 110.0f);
}

TEST_F(GroupPlace, GroupLinesReadTheirFields) {
    CObj* node = Field(4.0f, 4.0f, fixtures::FlatSquare(-0.5f, -0.5f, 4.5f, 4.5f, 0));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(gm.sceneRecord.mainModel->FindNode("field"), node);
    // Empty fields are written quoted: a bare ", ," reads as one separator.
    const std::string text = ArgWriter()
                                 .Section("[ARRANGEMENT]")
                                 .Line({"GROUPOBJ", "field", "grass", "", "", "1.0", "1.0", "0", "2.0", "2.0", "2",
                                        "12", "3", "4", "5", "25.0", "0"})
                                 .Line({"GROUPBLOCK", "field", "rock", "", "", "1.0", "1.0", "0", "2.0", "2.0", "9",
                                        "8", "7", "6", "0"})
                                 .Line({"GROUPOBJ", "missing", "grass", "", "", "1.0", "1.0", "0", "2.0", "2.0", "2",
                                        "0", "0", "0", "0", "0", "0"})
                                 .Line({"GROUPOBJ", "field", "grass", "", "", "1.0", "1.0", "0", "0", "2.0", "2", "0",
                                        "0", "0", "0", "0", "0"})
                                 .Text();
    ASSERT_EQ(Load(text), 1);
    ASSERT_EQ(GroupObjectCount(), 2);
    const GroupObject* a = GroupObjectAt(0);
    EXPECT_STREQ(a->name, "grass");
    EXPECT_EQ(a->kind, 2);
    EXPECT_EQ(a->filter, 12);
    EXPECT_EQ(a->requiredFlags, 3);
    EXPECT_EQ(a->breakEffect, 4);
    EXPECT_EQ(a->breakSound, 5);
    EXPECT_FLOAT_EQ(a->touchDamage, 25.0f);
    EXPECT_EQ(a->solid, 1);
    EXPECT_EQ(Units(a), 16);
    const GroupObject* b = GroupObjectAt(1);
    EXPECT_EQ(b->kind, 1);
    EXPECT_EQ(b->filter, 9);
    EXPECT_EQ(b->requiredFlags, 8);
    EXPECT_EQ(b->breakEffect, 7);
    EXPECT_EQ(b->breakSound, 6);
    EXPECT_EQ(b->solid, 1);
    EXPECT_FLOAT_EQ(b->touchDamage, -1.0f);
    EXPECT_EQ(b->hitEffect, -1);
    EXPECT_EQ(b->hitSound, 0);
}

// The sample's first map: grass over the meadow, a rock bed, two rocks and
// the scene's grass tuft that drops items.
TEST_F(GroupPlace, SampleMapPlacesItsGroups) {
    std::vector<fixtures::PackFile> files;
    std::string error;
    ASSERT_TRUE(supporttest::WriteSampleMapFiles(dir, &files, &error)) << error;
    ASSERT_TRUE(fixtures::WriteSampleGroupModels(dir));
    // Writing the maps' scripts set the script engine up anew.
    game.argPunct = fixtures::LoadArgPunct();
    ASSERT_EQ(gm.LoadMapScene(Vector4(), "map/smp01/smp01.it3", "map/smp01/smp01b.it3"), 1);
    gm.ApplyMapFogSet();
    ASSERT_EQ(gm.argLoader.LoadArgFile((dir + "/map/smp01/smp01.arg").c_str(), &game), 1);
    ASSERT_EQ(GroupObjectCount(), 4);
    const GroupObject* rocks = FindGroupObject(fixtures::kSampleRockModel);
    ASSERT_NE(rocks, nullptr);
    EXPECT_EQ(Units(rocks), 2);
    EXPECT_EQ(rocks->requiredFlags, 0x20000000);
    // The tuft: a [BREAK_OBJ] group of its own (never the meadow's), one cell.
    const GroupObject* tuft = GroupObjectAt(1);
    EXPECT_EQ(FindGroupObject(fixtures::kSampleGrassModel2), tuft);
    EXPECT_EQ(tuft->kind, 1);
    ASSERT_EQ(Units(tuft), 1);
    EXPECT_EQ(tuft->cells[0].flagIndex, fixtures::SampleSceneFlags::kGrass);
    EXPECT_EQ(tuft->cells[0].normalItem, fixtures::kSampleGrassDrop);
    EXPECT_EQ(tuft->cells[0].minDrops, 1);
    const GroupObject* grass = GroupObjectAt(2);
    EXPECT_STREQ(grass->name, fixtures::kSampleGrassModel);
    EXPECT_EQ(grass->kind, 0);
    EXPECT_NE(grass->models[0], nullptr);
    EXPECT_NE(grass->models[1], nullptr);
    EXPECT_EQ(grass->models[2], nullptr);
    EXPECT_EQ(Units(grass), 64);
    const GroupObject* bed = GroupObjectAt(3);
    EXPECT_EQ(bed->kind, 1);
    EXPECT_EQ(Units(bed), 16);
}

}  // namespace
