// The sample game's maps as the field reads them: every category the scene
// sorts by name has its nodes, collision answers where the layout puts
// things, the entry areas join the two maps without sending an arriving
// party straight back, and every label the arrangement names exists.
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "fixtures/sample_maps.h"
#include "mapscene_support.h"

namespace {

using L = fixtures::SampleMapLayout;

class SampleMaps : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        std::string error;
        ASSERT_TRUE(fixtures::SampleMapFiles(&files, &error)) << error;
        for (const fixtures::PackFile& f : files) {
            const std::filesystem::path p = std::filesystem::path(dir) / f.path;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary)
                .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        }
    }
    void Load(int n) {
        const std::string name = n == 1 ? "smp01" : "smp02";
        ASSERT_EQ(field.LoadMapScene(Vector4(), ("map/" + name + "/" + name + ".it3").c_str(),
                                     n == 1 ? "map/smp01/smp01b.it3" : "-"),
                  1);
        field.ApplyMapFogSet();
        ASSERT_EQ(field.entBase.Load((dir + "/map/entry/" + name + ".ent").c_str()), 1);
        ASSERT_EQ(field.evBox.Load((dir + "/map/" + name + "/" + name + ".evb").c_str()), 1);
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
    for (int n = 1; n <= 2; ++n) {
        Load(n);
        for (int i = 0; i < field.entBase.Count(); ++i)
            if (const EntRecord* e = field.entBase.GetEntry(i); e->destIndex >= 0)
                exits.push_back({n, e->destMap, e->destIndex});
        field.ReleaseMapScene();
    }
    ASSERT_EQ(exits.size(), 2u);
    int standing = 0;
    for (const Exit& x : exits) {
        SCOPED_TRACE(x.to);
        ASSERT_TRUE(x.to == "smp01" || x.to == "smp02");
        Load(x.to == "smp01" ? 1 : 2);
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
        for (int i = 0; i < field.entBase.Count(); ++i)
            standing += std::strstr(field.entBase.GetEntry(i)->name, "#M") != nullptr;
        field.ReleaseMapScene();
    }
    EXPECT_EQ(standing, 1);  // smp02's exit back
}

TEST_F(SampleMaps, EveryLabelAndBoxTheArrangementNamesExists) {
    const std::regex label(R"((smp0[12]):(\w+))");
    for (int n = 1; n <= 2; ++n) {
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
        for (const char* node : {"v_lamp", "v_pond", "v_meadow", "CE_gate", "CE_hedge"})
            if (arg.find(std::string(node) + ",") != std::string::npos) {
                EXPECT_NE(field.sceneRecord.mainModel->FindNode(node), nullptr) << node;
            }
        field.ReleaseMapScene();
    }
}

}  // namespace
