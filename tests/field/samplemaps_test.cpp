// The sample game's maps as the field reads them: every category the scene
// sorts by name has its nodes, collision answers where the layout puts
// things, the entry areas join the two maps without sending an arriving
// party straight back, and every label the arrangement names exists.
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "actor/monster/monster.h"
#include "fixtures/sample_maps.h"
#include "mapscene_support.h"
#include "model/keymatrix.h"
#include "platform/random.h"
#include "support/sample_files.h"

namespace {

using L = fixtures::SampleMapLayout;

class SampleMaps : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        std::string error;
        ASSERT_TRUE(supporttest::WriteSampleMapFiles(dir, &files, &error)) << error;
    }
    // Map n: 1 the green, 2 the clearing, 3 to 5 the arenas.
    void Load(int n) {
        const std::string name = "smp0" + std::to_string(n);
        ASSERT_EQ(field.LoadMapScene(Vector4(), ("map/" + name + "/" + name + ".it3").c_str(),
                                     n == 1 ? "map/smp01/smp01b.it3" : "-"),
                  1);
        field.ApplyMapFogSet();
        ASSERT_EQ(field.entBase.Load((dir + "/map/entry/" + name + ".ent").c_str()), 1);
        if (n <= 2) {
            ASSERT_EQ(field.evBox.Load((dir + "/map/" + name + "/" + name + ".evb").c_str()), 1);
        }
    }
    // z of the ground straight below (x, y), or -1e9.
    float Ground(float x, float y) {
        Vector4 p;
        return field.HitCheck(Vector4(x, y, 5), Vector4(0, 0, -10), &p, nullptr, 0x1, nullptr) ? p.z : -1e9f;
    }

    std::vector<fixtures::PackFile> files;
};

TEST_F(SampleMaps, ModelsFillTheCategoriesTheFieldReads) {
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        Load(n);
        const MapScene& s = field.sceneRecord;
        for (MapCategory c : {kCatShade, kCatCL, kCatCA, kCatCH, kCatCHS, kCatCE, kCatFA, kCatWL, kCatMC})
            EXPECT_GE(s.Count(c), 1) << kMapCategoryPattern[c];
        EXPECT_EQ(s.Count(kCatDM), n == 1 ? 1 : 0);
        ASSERT_NE(s.mapNode, nullptr);
        EXPECT_EQ(s.mapNode->m_numchild, 2);
        EXPECT_EQ(s.secondModel != nullptr, n == 1);
        // The map's own sun, not the default grey one; light from above.
        EXPECT_GT(field.sceneLightColor.x, 0.9f);
        EXPECT_LT(field.sunDirection.z, -0.5f);
        // The view extent: the ground and a 10-unit margin on the 50-unit grid.
        const float h = n == 1 ? L::kHalfA : L::kHalfB;
        EXPECT_FLOAT_EQ(s.extent[0], -h - 10);
        EXPECT_FLOAT_EQ(s.extent[2], h + 10);
        field.ReleaseMapScene();
    }
}

TEST_F(SampleMaps, CollisionAnswersWhereTheLayoutPutsThings) {
    Load(1);
    EXPECT_FLOAT_EQ(Ground(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(field.GetWaterHeight(Vector4(11, -11, 0)), L::kWaterA);
    EXPECT_FLOAT_EQ(field.GetWaterHeight(Vector4(0, 0, 0)), -100000.0f);
    // The north wall stops a walk except through the exit's gap.
    EXPECT_EQ(field.HitCheck(Vector4(8, 18, 1), Vector4(0, 4, 0), nullptr, nullptr, 0x1, nullptr), 1);
    EXPECT_EQ(field.HitCheck(Vector4(0, 18, 1), Vector4(0, 4, 0), nullptr, nullptr, 0x1, nullptr), 0);
    // The nook's gate (key -736) blocks all but the shrunk party.
    const Vector4 from(17, -14, 1), into(0, -4, 0);
    field.fieldState.transformCode = 0;
    EXPECT_EQ(field.HitCheck(from, into, nullptr, nullptr, 0x10, nullptr), 2);
    field.fieldState.transformCode = 736;
    EXPECT_EQ(field.HitCheck(from, into, nullptr, nullptr, 0x10, nullptr), 0);
    field.fieldState.transformCode = 0;
    // Camera zones carry their height and yaw in the node's value.
    CObj* node = nullptr;
    ASSERT_EQ(field.HitCameraZone(Vector4(-14, 14, 3), Vector4(-14, 14, -1), &node), 1);
    EXPECT_FLOAT_EQ(node->m_header, L::kZoneHeightA);
    ASSERT_EQ(field.HitCameraZoneS(Vector4(14, 14, 3), Vector4(14, 14, -1), &node), 1);
    EXPECT_FLOAT_EQ(node->m_header, L::kZoneYawA);
    EXPECT_EQ(static_cast<int32_t>(field.sceneRecord.List(kCatFA)[0]->m_attr), L::kGrassMaterial);
}

TEST_F(SampleMaps, ExitsLeadToArrivalsThatStandClearOfEveryExit) {
    struct Exit {
        int from;
        std::string to;
        int arrival;
    };
    std::vector<Exit> exits;
    int standing = 0;
    for (int n = 1; n <= 5; ++n) {
        Load(n);
        for (int i = 0; i < field.entBase.Count(); ++i)
            if (const EntRecord* e = field.entBase.GetEntry(i); e->destIndex >= 0) {
                exits.push_back({n, e->destMap, e->destIndex});
                standing += std::strstr(e->name, "#M") != nullptr;
                // The walk out goes along the area's facing, through the wall's gap:
                // ground under it all the way (the party once fell off the map).
                for (float d = 0.0f; d <= L::kExitDepth; d += 0.5f) {
                    const float along = e->halfY + d;
                    EXPECT_FLOAT_EQ(Ground(e->pos[0] + along * std::sin(e->angle), e->pos[1] + along * std::cos(e->angle)),
                                    0.0f)
                        << e->name << " " << d;
                }
            }
        field.ReleaseMapScene();
    }
    // The green's and the clearing's exits to each other, the clearing's
    // gate to the arena, the arena's way back and its two ways on to the
    // giant's and the keeper's arenas, and their ways back; the clearing's
    // gates to the ring arena, the summoner's hall and the duelling ring
    // (whose arrivals their end-to-end cases walk).
    ASSERT_EQ(exits.size(), 11u);
    for (const Exit& x : exits) {
        SCOPED_TRACE(x.to);
        ASSERT_EQ(x.to.rfind("smp0", 0), 0u);
        const int to = std::stoi(x.to.substr(4));
        if (to >= 6 && to <= 8) continue;
        ASSERT_TRUE(to >= 1 && to <= 5);
        Load(to);
        const EntRecord* a = field.entBase.GetEntry(x.arrival);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->destIndex, -1);
        // Where the map change puts a party of one to four: in front of the
        // arrival area, on the ground, outside every exit.
        for (int members = 1; members <= 4; ++members) {
            const float d = a->halfY + 0.45f * members - 0.5f, turn = 3.14159265f - a->angle;
            const float x0 = a->pos[0] - d * std::sin(turn), y0 = a->pos[1] + d * std::cos(turn);
            EXPECT_FLOAT_EQ(Ground(x0, y0), 0.0f);
            for (int k = field.entBase.FindAt(x0, y0, 0.0f, 0.5f, 0); k >= 0;
                 k = field.entBase.FindAt(x0, y0, 0.0f, 0.5f, k + 1))
                EXPECT_EQ(field.entBase.GetEntry(k)->destIndex, -1) << members;
        }
        field.ReleaseMapScene();
    }
    EXPECT_EQ(standing, 1);  // smp02's exit back
}

// Camera boxes: a kind-0 box names a camera node and its ".Target"; the rail's
// target keys run inside the rail's own box, so walking the box moves the view;
// no two camera boxes overlap (the leader would flip between them).
TEST_F(SampleMaps, CameraBoxesNameTheirNodesAndStayApart) {
    struct Expect {
        int map;
        const char* node;
        uint8_t flags;
        bool keyed;
    };
    const Expect cases[] = {{1, L::kRailCameraA, L::kRailFlags, true},
                            {1, "cam_green", 0, false},
                            {2, L::kCutCameraB, L::kCutFlags, false}};
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.node);
        Load(e.map);
        const int box = field.evBox.IndexOfName(e.node);
        ASSERT_GE(box, 0);
        EvBoxRecord b;
        ASSERT_TRUE(field.evBox.CopyBox(box, &b));
        EXPECT_EQ(b.kind, 0);
        CObj* cam = field.sceneRecord.mainModel->FindNode(e.node);
        CObj* target = field.sceneRecord.mainModel->FindNode((std::string(e.node) + ".Target").c_str());
        ASSERT_NE(cam, nullptr);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(cam->IsCamera());
        EXPECT_EQ(cam->m_camera[0], e.flags);
        EXPECT_GT(cam->m_camera[1], 0);  // degrees
        // The box derives the view from the posed nodes: a node the map's
        // pose skips keeps its parked matrix, both read the same point and
        // the view collapses onto its look point (a black screen).
        const Vector4 eye = cam->m_world.CopyTranslation(), look = target->m_world.CopyTranslation();
        EXPECT_GT(eye.Sub(look).Length3(), 5.0f);
        if (!e.keyed) {
            EXPECT_NEAR(eye.Sub(cam->m_matrix.CopyTranslation()).Length3(), 0.0f, 1e-4f);
            EXPECT_NEAR(look.Sub(target->m_matrix.CopyTranslation()).Length3(), 0.0f, 1e-4f);
        }
        if (e.keyed) {
            ASSERT_NE(cam->m_keymat, nullptr);
            ASSERT_NE(target->m_keymat, nullptr);
            const AnimTrack& offsets = cam->m_keymat->track[0];
            const AnimTrack& heights = cam->m_keymat->track[1];
            const AnimTrack& path = target->m_keymat->track[0];
            ASSERT_GE(offsets.count, 2);
            ASSERT_EQ(heights.count, offsets.count);
            ASSERT_EQ(path.count, offsets.count);
            for (int k = 0; k < path.count; ++k) {
                SCOPED_TRACE(k);
                EXPECT_EQ(path.keys[k].frame, offsets.keys[k].frame);
                EXPECT_NEAR(path.keys[k].value[0], b.pos[0], b.size1);
                EXPECT_NEAR(path.keys[k].value[1], b.pos[1], b.size2);
                const float* o = offsets.keys[k].value;
                EXPECT_GT(std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]), 5.0f);
                EXPECT_GT(o[2], 0.0f);  // above the look point
                EXPECT_GE(heights.keys[k].value[0], 1.0f);
            }
        }
        field.ReleaseMapScene();
    }
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        Load(n);
        std::vector<EvBoxRecord> boxes;
        EvBoxRecord b;
        for (int i = 0; field.evBox.CopyBox(i, &b); ++i)
            if ((b.kind == 0 || b.kind == 1) && b.shape == 0) boxes.push_back(b);
        EXPECT_GE(boxes.size(), 3u);
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const EvBoxRecord &p = boxes[i], &q = boxes[j];
                const bool apart = std::fabs(p.pos[0] - q.pos[0]) > p.size1 + q.size1 ||
                                   std::fabs(p.pos[1] - q.pos[1]) > p.size2 + q.size2;
                EXPECT_TRUE(apart) << p.name << " and " << q.name;
            }
        field.ReleaseMapScene();
    }
}

TEST_F(SampleMaps, EveryLabelAndBoxTheArrangementNamesExists) {
    const std::regex label(R"((smp0[12]):(\w+))");
    for (int n = 1; n <= 5; ++n) {
        Load(n);
        const std::string arg = fixtures::SampleMapArg(n);
        for (auto it = std::sregex_iterator(arg.begin(), arg.end(), label); it != std::sregex_iterator(); ++it) {
            const std::string script = fixtures::SampleMapScript((*it)[1] == "smp01" ? 1 : 2);
            EXPECT_NE(script.find("function " + (*it)[2].str() + "\n"), std::string::npos) << (*it)[0];
        }
        // Boxes the emitters and event nodes name, and nodes the lines name.
        for (const char* box : {"snd_pond", "evnode_lamp", "snd_stream"})
            if (arg.find(box) != std::string::npos) {
                EXPECT_GE(field.evBox.IndexOfName(box), 0) << box;
            }
        for (const char* node : {"v_lamp", "v_pond", "v_meadow", "CE_gate", "CE_hedge", "v_glow"})
            if (arg.find(std::string(node) + ",") != std::string::npos) {
                EXPECT_NE(field.sceneRecord.mainModel->FindNode(node), nullptr) << node;
            }
        field.ReleaseMapScene();
    }
}

// The green's pond lies in the ground: its water a little below the grass,
// its bed deep under it, a kerb round it that stops a walk at its edge, and
// no drawn part of it higher than the kerb (its water once stood as a
// translucent block over the party). The green, a village at peace, places
// no group.
TEST_F(SampleMaps, TheGreensPondLiesInTheGroundBehindItsKerb) {
    EXPECT_EQ(fixtures::SampleMapArg(1).find("[RANDOM_POP]"), std::string::npos);
    Load(1);
    const float water = field.GetWaterHeight(Vector4(11, -11, 0));
    EXPECT_LT(water, 0.0f);
    EXPECT_LT(Ground(11, -11), water - 2.0f) << "room under the surface for a swimmer";
    EXPECT_FLOAT_EQ(Ground(6, -11), 0.0f);
    // A walk from the grass into the water meets the kerb.
    EXPECT_EQ(field.HitCheck(Vector4(6, -11, 0.4f), Vector4(4, 0, 0), nullptr, nullptr, 0x1, nullptr), 1);
    CObj* pond = field.sceneRecord.mainModel->FindNode("v_pond");
    ASSERT_NE(pond, nullptr);
    EXPECT_LE(pond->m_bbox.max.z, 0.0f);
}

}  // namespace
