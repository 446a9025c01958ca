// The sample's chest, door and harvest point motion sets: every set loads
// with its model and motion and holds every motion its class plays, the hit
// volumes are where the classes read them, and the poses do what the
// classes count on (an open door clears its doorway, the chest's treasure
// shows only while "on" plays).
#include <cmath>
#include <string>
#include <vector>

#include "fixtures/sample_chests.h"
#include "model/obj.h"
#include "motion_support.h"

namespace motiontest {
namespace {

class SampleChests : public SampleFilesTest {
protected:
    void SetUp() override {
        SampleFilesTest::SetUp();
        UseFiles(fixtures::ChestSampleFiles());
    }
    // The set's model, its script read once.
    CObj* SetModel(const char* set) {
        if (!script) {
            script = &Script();
            if (script->ReadScript(Path("motion/objchest.mtd").c_str()) <= 0) return nullptr;
        }
        const int id = script->CreateSets(set);
        return id >= 0 ? library.GetSet(id)->model : nullptr;
    }
    CMotionScr* script = nullptr;
};

// A character's copy of a set's model, built as the character builds it
// (its update list made after the motion is bound).
struct CharacterModel {
    CObj* root = NewObj("chr");
    explicit CharacterModel(const CObj* source) {
        root->Dup(source, 0, 0);
        root->SetupBones();
        root->BuildMeshes(1, 0, 0);
        root->LinkChildren();
    }
    ~CharacterModel() { DeleteObj(root); }
};

// The centre of a node's box in world space after posing its model at frame.
Vector4 CentreAt(CObj* model, const char* node, float frame) {
    const Matrix4 place = Matrix4().Identity();
    model->Animate(&place, nullptr, nullptr, frame);
    const CObj* n = model->FindNode(node);
    if (!n) return Vector4(1e9f, 1e9f, 1e9f, 0.0f);
    const Vector4 c((n->m_bbox.min.x + n->m_bbox.max.x) * 0.5f, (n->m_bbox.min.y + n->m_bbox.max.y) * 0.5f,
                    (n->m_bbox.min.z + n->m_bbox.max.z) * 0.5f, 1.0f);
    return Vector4(n->m_world.m[0] * c.x + n->m_world.m[4] * c.y + n->m_world.m[8] * c.z + n->m_world.m[12],
                   n->m_world.m[1] * c.x + n->m_world.m[5] * c.y + n->m_world.m[9] * c.z + n->m_world.m[13],
                   n->m_world.m[2] * c.x + n->m_world.m[6] * c.y + n->m_world.m[10] * c.z + n->m_world.m[14], 0.0f);
}

TEST_F(SampleChests, EverySetHoldsItsClassesMotions) {
    const std::vector<const char*> swing = {"ANI_STOP1", "ANI_STOP2", "ANI_OPEN", "ANI_CLOSE"};
    const std::vector<const char*> harvest = {"ANI_STOP1", "ANI_WAIT",  "ANI_DAMAGE",
                                              "ANI_DEAD",  "ANI_DEAD2", "ANI_RESURRECT"};
    const struct {
        const char* set;
        const std::vector<const char*>& animes;
    } cases[] = {{"tbox", swing},    {"keydoor", swing}, {"door", swing},
                 {"gate", swing},    {"hagi", harvest},  {"hagiherb", harvest}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.set);
        ASSERT_NE(SetModel(k.set), nullptr);
        const int id = script->CreateSets(k.set);
        const ObjectSet& s = *library.GetSet(id);
        EXPECT_FALSE(s.motions.empty());
        EXPECT_EQ(s.animes.size(), k.animes.size());
        for (const char* a : k.animes) EXPECT_GE(library.FindAnime(id, a), 0) << a;
    }
    EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
}

TEST_F(SampleChests, HitVolumesAreWhereTheClassesReadThem) {
    const struct {
        const char* set;
        uint32_t roles;  // body 0x80, target 0x100
        float width;     // along x
    } cases[] = {
        {"tbox", 0x80, 1.2f},    // stops the leader; opened by talk, never by hits
        {"keydoor", 0x80, 2.0f}, {"door", 0x80, 2.0f}, {"gate", 0x80, 2.0f},  // the leaf: bumping opens it
        {"hagi", 0x180, 1.2f},   // struck for its items
        {"hagiherb", 0x180, 1.2f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.set);
        const CObj* shape = FirstShape(SetModel(k.set));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->m_flags & 0x180u, k.roles);
        EXPECT_NEAR(shape->m_bbox.max.x - shape->m_bbox.min.x, k.width, 1e-5f);
    }
}

// The volumes move with their poses: a shut door fills its doorway (centre
// on x 0) and an open one stands clear of it so the leader walks through; a
// harvest point sunk by its dead motion is under the ground, neither stopping
// bodies nor taking hits, and stands again once risen.
TEST_F(SampleChests, PosesMoveTheVolumesOutOfTheWay) {
    const struct {
        const char* set;
        const char* volume;
        float standing, gone;  // frames: in the way, out of it
    } cases[] = {{"keydoor", "Col_leaf", 0, 30}, {"door", "Col_leaf", 0, 30}, {"gate", "Col_bars", 0, 30},
                 {"hagi", "Col_box", 0, 50},     {"hagiherb", "Col_box", 80, 50}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.set);
        ASSERT_NE(SetModel(k.set), nullptr);
        CharacterModel chr(SetModel(k.set));
        const Vector4 in = CentreAt(chr.root, k.volume, k.standing), out = CentreAt(chr.root, k.volume, k.gone);
        EXPECT_NEAR(in.x, 0.0f, 0.05f);
        EXPECT_GT(in.z, 0.4f);
        // Out of a 2-wide, 2-high gap, or wholly under the ground.
        const bool clear = std::fabs(out.x) > 0.8f || out.z - in.z > 2.0f || out.z < -0.55f;
        EXPECT_TRUE(clear) << out.x << ", " << out.z;
    }
}

// The chest's treasure sits under the floor until "on" is queued, rises over
// the body (0.5 high) while it plays and is gone again once "off" follows.
TEST_F(SampleChests, TreasureShowsOnlyWhileOnPlays) {
    ASSERT_NE(SetModel("tbox"), nullptr);
    CharacterModel chr(SetModel("tbox"));
    CObj* model = chr.root;
    CObj* tre = model->FindNode("Null_tre");
    ASSERT_NE(tre, nullptr);
    ASSERT_NE(tre->ClipList(0, nullptr), nullptr);
    EXPECT_LT(CentreAt(model, "treasure", 25.0f).z, 0.0f);  // nothing queued: shut
    tre->QueueAnimClip("on", 10, 0);
    tre->QueueAnimClip("off", 10, 1);
    EXPECT_LT(CentreAt(model, "treasure", 10.0f).z, 0.0f);
    EXPECT_GT(CentreAt(model, "treasure", 35.0f).z, 0.5f);
    EXPECT_LT(CentreAt(model, "treasure", 45.0f).z, 0.0f);
    EXPECT_LT(CentreAt(model, "treasure", 400.0f).z, 0.0f);  // "off" holds
}

}  // namespace
}  // namespace motiontest
