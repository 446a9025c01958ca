// The sample's lever and switch motion sets: every set loads with its model
// and motion, holds every motion its class asks for, and the hit volumes
// the classes read are where they look for them.
#include <string>
#include <vector>

#include "field/objects/memorypt.h"
#include "fixtures/sample_levers.h"
#include "model/obj.h"
#include "motion_support.h"

namespace motiontest {
namespace {

class SampleLevers : public SampleFilesTest {
protected:
    void SetUp() override {
        SampleFilesTest::SetUp();
        UseFiles(fixtures::LeverSampleFiles());
    }
};

TEST_F(SampleLevers, EverySetHoldsItsClassesMotions) {
    CMotionScr& script = Script();
    ASSERT_GT(script.ReadScript(Path("motion/objlever.mtd").c_str()), 0);
    struct Case {
        const char* set;
        std::vector<const char*> animes;
        bool moves;  // has clips
    } cases[] = {
        {"lever", {"ANI_STOP1", "ANI_STOP2", "ANI_LEVER_ON", "ANI_LEVER_OFF"}, true},
        {"leverd", {"ANI_FIRST", "ANI_TUNAGI"}, true},
        {"switchs", {"ANI_WAIT", "ANI_STOP1", "ANI_STOP2", "ANI_PATA1", "ANI_PATA2"}, true},
        {"fswitch", {"ANI_STOP1", "ANI_STOP2", "ANI_PATA1"}, true},
        {"boxp", {"ANI_STOP1"}, false},
        {"warppt", {"ANI_FIRST", "ANI_START", "ANI_STOP"}, true},
        {"mempt", {"ANI_STOP1"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        const int id = script.CreateSets(k.set);
        ASSERT_GE(id, 0);
        const ObjectSet& s = *library.GetSet(id);
        ASSERT_NE(s.model, nullptr);
        EXPECT_EQ(s.motions.empty(), !k.moves);
        EXPECT_EQ(s.animes.size(), k.animes.size());
        for (const char* a : k.animes) EXPECT_GE(library.FindAnime(id, a), 0) << a;
    }
    EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
}

TEST_F(SampleLevers, HitVolumesAreWhereTheClassesReadThem) {
    CMotionScr& script = Script();
    ASSERT_GT(script.ReadScript(Path("motion/objlever.mtd").c_str()), 0);
    struct Case {
        const char* set;
        uint32_t roles;  // body 0x80, target 0x100
        float width;     // along x
    } cases[] = {
        {"lever", 0x180, 0.8f},   // a hit defeats it
        {"fswitch", 0x0, 1.4f},   // the plate: walked onto, its box is the pressed area
        {"boxp", 0x80, 1.0f},     // one grid cell
        {"warppt", 0x80, 1.8f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        const int id = script.CreateSets(k.set);
        ASSERT_GE(id, 0);
        const CObj* shape = FirstShape(library.GetSet(id)->model);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->m_flags & 0x180u, k.roles);
        EXPECT_NEAR(shape->m_bbox.max.x - shape->m_bbox.min.x, k.width, 1e-5f);
    }
}

TEST_F(SampleLevers, MemoryPointFindsItsFivePictures) {
    CMemoryPt point;
    CMemoryPt::LoadPictures(&point, fixtures::kMemoryPictureName);
    EXPECT_EQ(point.pictureCount, fixtures::kMemoryPictureCount);
    for (int n = 0; n < fixtures::kMemoryPictureCount; ++n) EXPECT_GE(point.pictures[n], 0);
}

}  // namespace
}  // namespace motiontest
