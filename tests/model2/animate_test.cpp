#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "model/animate.h"
#include "model/keycurve.h"
#include "model/obj.h"
#include "model/registry.h"
#include "platform/random.h"

namespace {

Matrix4 T(float x, float y, float z) { return MatrixTranslation(x, y, z); }
Matrix4 Id() { return Matrix4().Identity(); }
Matrix4 Rx(float a) {
    Matrix4 m;
    return MatrixRotationX(m, a);
}

void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tol = 1e-4f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Matrix animation owned by the test (the node frees only registry motions).
struct OwnedAnim {
    std::vector<Matrix4> frames;
    CObj* node;
    OwnedAnim(CObj* n, std::vector<Matrix4> f) : frames(std::move(f)), node(n) {
        n->m_animat = frames.data();
        n->m_numframe = static_cast<int16_t>(frames.size());
    }
    ~OwnedAnim() { Release(); }
    void Release() {
        if (!node) return;
        node->m_animat = nullptr;
        node->m_numframe = 0;
        node = nullptr;
    }
};

// Root's flat lists = its nodes in parent-first order.
void LinkUpdateList(CObj* root, const std::vector<CObj*>& nodes) {
    delete[] root->m_colnodes;
    root->m_colnodes = new CObj*[nodes.size()];
    for (size_t i = 0; i < nodes.size(); ++i) root->m_colnodes[i] = nodes[i];
    root->m_meshnodes = root->m_updatenodes = root->m_colnodes;
    root->m_ncolnode = root->m_nmeshnode = 0;
    root->m_nupdate = static_cast<int16_t>(nodes.size());
    root->m_linked = 1;
}

void Unlink(CObj* root) {
    root->m_linked = 0;
}

TEST(NodeTransforms, FrameConventionsOfMatrixAnimationAndTransitions) {
    CObj* root = NewObj("root");
    std::vector<Matrix4> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(T(static_cast<float>(i), 0, 0));
    OwnedAnim anim(root, frames);
    root->m_posehist = new Matrix4[16];
    for (int i = 0; i < 16; ++i) root->m_posehist[i] = T(100.0f + i, 0, 0);
    const Matrix4 model = T(0, 0, 1);
    struct Case {
        float frame;
        float x;
    } cases[] = {{0, 0}, {2.7f, 2}, {3, 3}, {4, 3}, {50, 3}, {-1, 100}, {-1.5f, 100}, {-2, 101}, {-16, 115}, {-40, 115}};
    for (const Case& c : cases) {
        root->Animate(&model, nullptr, nullptr, c.frame);
        EXPECT_FLOAT_EQ(root->m_world.m[12], c.x) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(root->m_world.m[14], 1);
        Matrix4 w;
        root->GetWorldMatrixAt(model, c.frame, w, 1, 0);
        EXPECT_FLOAT_EQ(w.m[12], c.x) << "frame " << c.frame;
        if (c.frame == std::trunc(c.frame)) {
            root->m_world = Id();
            EXPECT_EQ(root->AnimateIntFrame(&model, nullptr, nullptr, static_cast<int>(c.frame)), 0);
            EXPECT_FLOAT_EQ(root->m_world.m[12], c.x) << "integer frame " << c.frame;
        }
    }
    anim.Release();
    DeleteObj(root);
}

// The same tree posed by the recursive pass and by the flat pass.
struct Chain {
    CObj* root = NewObj("root");
    CObj* mid;
    CObj* leaf;
    Chain() {
        root->m_matrix = T(1, 2, 3);
        mid = root->AddChild("mid", -1);
        mid->m_matrix = MatrixMultiply(MatrixRotationZ(0.5f), T(0, 4, 0));
        leaf = mid->AddChild("leaf", -1);
        leaf->m_matrix = T(2, 0, 0);
    }
    ~Chain() { DeleteObj(root); }
    void Pose(bool flat, float frame = 0) {
        if (flat)
            LinkUpdateList(root, {root, mid, leaf});
        else
            Unlink(root);
        const Matrix4 model = T(10, 0, 0);
        root->Animate(&model, nullptr, nullptr, frame);
    }
};

TEST(NodeTransforms, WorldIsPoseTimesParentInBothPasses) {
    for (bool flat : {false, true}) {
        Chain c;
        c.Pose(flat);
        const Matrix4 rootW = T(11, 2, 3);
        ExpectMatrixNear(c.root->m_world, rootW);
        const Matrix4 midW = MatrixMultiply(c.mid->m_matrix, rootW);
        ExpectMatrixNear(c.mid->m_world, midW);
        // leaf at (2, 0, 0) in mid's frame: mid turned by 0.5 about z.
        const float x = 2 * std::cos(0.5f), y = 2 * std::sin(0.5f);
        const Vector4 t = c.leaf->m_world.CopyTranslation();
        const Vector4 m = c.mid->m_world.CopyTranslation();
        EXPECT_NEAR(std::hypot(t.x - m.x, t.y - m.y), 2.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(t.x - m.x), std::fabs(x), 1e-4f);
        EXPECT_NEAR(std::fabs(t.y - m.y), std::fabs(y), 1e-4f);
        EXPECT_TRUE(c.leaf->m_flags2 & NF2_MATRIX_DONE);
        // GetWorldMatrixAt evaluates the chain without touching it.
        const Matrix4 before = c.leaf->m_world;
        Matrix4 w;
        c.leaf->GetWorldMatrixAt(T(10, 0, 0), 0, w, 1, 0);
        ExpectMatrixNear(w, before);
        EXPECT_EQ(std::memcmp(&before, &c.leaf->m_world, sizeof before), 0);
    }
}

// The identity flag only spares a product: it must not change the pose, so
// an offset with y = 0 still moves the node.
TEST(NodeTransforms, IdentityLocalKeepsTheWholeOffsetInBothPasses) {
    struct Case {
        Vector4 offset;
        Vector4 expect;  // world translation; the parent sits at (11, 2, 3)
    } cases[] = {
        {Vector4(0, 0, 0), Vector4(11, 2, 3)},
        {Vector4(5, 0, 2), Vector4(16, 2, 5)},  // y = 0 but x and z set: not dropped
        {Vector4(0, 1, 0), Vector4(11, 3, 3)},
    };
    for (bool flat : {false, true})
        for (const Case& k : cases) {
            Chain c;
            c.mid->m_flags2 |= NF2_IDENTITY_LOCAL;
            c.mid->m_matrix = Id();
            c.mid->m_offset = k.offset;
            c.Pose(flat);
            const Vector4 t = c.mid->m_world.CopyTranslation();
            EXPECT_NEAR(t.x, k.expect.x, 1e-5f) << (flat ? "flat" : "recursive");
            EXPECT_NEAR(t.y, k.expect.y, 1e-5f);
            EXPECT_NEAR(t.z, k.expect.z, 1e-5f);
            // Evaluating a frame apart from the passes never adds the offset.
            Matrix4 w;
            c.mid->GetWorldMatrixAt(T(10, 0, 0), 0, w, 1, 0);
            ExpectMatrixNear(w, T(11, 2, 3));
        }
}

TEST(NodeTransforms, ExtraMatrixAndShiftTranslation) {
    Chain c;
    Matrix4 extra = T(0, 0, 7);
    c.leaf->m_extramat = &extra;
    c.Pose(false);
    EXPECT_NEAR(c.leaf->m_world.m[14], 3 + 7, 1e-5f);
    c.leaf->m_flags2 |= NF2_EXTRA_ABSOLUTE;
    c.Pose(true);
    ExpectMatrixNear(c.leaf->m_world, extra);
    Matrix4 w;
    c.leaf->GetWorldMatrixAt(Id(), 0, w, 1, 0);
    ExpectMatrixNear(w, extra);
    c.leaf->m_extramat = nullptr;
    c.leaf->m_flags2 &= ~NF2_EXTRA_ABSOLUTE;
    // Shift: every formed node moves by the same amount.
    c.Pose(false);
    const Vector4 leaf0 = c.leaf->m_world.CopyTranslation();
    c.root->ShiftTranslation(0, 0, 0);
    EXPECT_NEAR(c.root->m_world.m[12], 0, 1e-5f);
    EXPECT_NEAR(c.leaf->m_world.m[12], leaf0.x - 11, 1e-4f);
    EXPECT_NEAR(c.leaf->m_world.m[14], leaf0.z - 3, 1e-4f);
    // Matrices not formed this frame: nothing moves.
    c.root->ResetColors();
    c.root->ShiftTranslation(50, 50, 50);
    EXPECT_NEAR(c.root->m_world.m[12], 0, 1e-5f);
}

TEST(NodeTransforms, BoneStretchFactor) {
    struct Case {
        float rest, target, k;
    } cases[] = {{0.0005f, 1, 0}, {0.0005f, 0.0005f, 1}, {2, 3, 1.5f}, {2, 2.0005f, 1}, {4, 2, 0.5f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(BoneStretchFactor(c.rest, c.target), c.k) << c.rest << " " << c.target;
}

TEST(NodeTransforms, BonesStretchInTheFlatPassAndWaitForTheBonePass) {
    Chain c;
    c.mid->m_isbone = 1;
    c.mid->m_bone = new BoneBlock;
    c.mid->m_bone->Clear();
    c.mid->m_bone->InitBonePart();
    c.mid->m_bone->stretch[0] = 2;
    c.mid->m_bone->stretch[1] = 3;
    OwnedAnim anim(c.mid, {T(2, 0, 0)});
    c.Pose(true);
    EXPECT_NEAR(c.mid->m_world.m[12], 11 + 3, 1e-5f);
    // Rest 0.0005, target 1: k = 0 is not applied.
    c.mid->m_bone->stretch[0] = 0.0005f;
    c.mid->m_bone->stretch[1] = 1;
    c.Pose(true);
    EXPECT_NEAR(c.mid->m_world.m[12], 11 + 2, 1e-5f);
    // The recursive pass leaves a bone (and its subtree) alone outside the bone pass.
    c.mid->m_world = T(-1, -1, -1);
    c.leaf->m_world = T(-2, -2, -2);
    c.Pose(false);
    EXPECT_FLOAT_EQ(c.mid->m_world.m[12], -1);
    EXPECT_FLOAT_EQ(c.leaf->m_world.m[12], -2);
}

TEST(NodeTransforms, BillboardModes) {
    const Matrix4 view = MatrixMultiply(MatrixMultiply(MatrixRotationZ(0.4f), Rx(0.7f)), T(3, 4, 5));
    Matrix4 vt = view;
    vt.CopyRotationTransposed(view);
    for (bool flat : {false, true}) {
        Chain c;
        c.leaf->m_flags |= NF_BILLBOARD;
        c.leaf->m_matrix = MatrixMultiply(MatrixScaling(2, 2, 2), T(2, 0, 0));
        if (flat) LinkUpdateList(c.root, {c.root, c.mid, c.leaf});
        const Matrix4 model = T(10, 0, 0);
        c.root->Animate(&model, &view, nullptr, 0);
        const Vector4 pos = c.leaf->m_world.CopyTranslation();
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(c.leaf->m_world.m[i], vt.m[i], 1e-5f);
        // Scaled: the node keeps its scale of 2.
        c.leaf->m_flags |= NF_BILLBOARD_SCALED;
        c.root->Animate(&model, &view, nullptr, 0);
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(c.leaf->m_world.m[i], 2 * vt.m[i], 1e-4f);
        // Upright: turns about z only, its z axis stays up.
        c.leaf->m_flags = (c.leaf->m_flags & ~NF_BILLBOARD_SCALED) | NF_BILLBOARD_UPRIGHT;
        c.root->Animate(&model, &view, nullptr, 0);
        EXPECT_NEAR(c.leaf->m_world.m[2], 0, 1e-5f);
        EXPECT_NEAR(c.leaf->m_world.m[6], 0, 1e-5f);
        EXPECT_NEAR(std::fabs(c.leaf->m_world.m[10]), 1, 1e-5f);
        // The translation never changes.
        EXPECT_NEAR(c.leaf->m_world.m[12], pos.x, 1e-4f);
        EXPECT_NEAR(c.leaf->m_world.m[13], pos.y, 1e-4f);
        // Without a view matrix nothing turns.
        c.leaf->m_flags &= ~NF_BILLBOARD_UPRIGHT;
        c.root->Animate(&model, nullptr, nullptr, 0);
        EXPECT_NEAR(c.leaf->m_world.m[0], 2 * std::cos(0.5f), 1e-4f);
    }
}

void AddKey(AnimTrack& t, int frame, float x, float y, float z, float w) {
    AnimKeyDesc d;
    d.SetValue(x, y, z, w);
    t.SetKey(frame, d);
}

TEST(ModelAnimation, ColourOffsetsAddInBothPasses) {
    for (bool flat : {false, true}) {
        Chain c;
        KeyMatrix* pk = c.mid->EnsureKeySet();
        pk->colorFlag = 1;
        pk->colorOption = 1;
        pk->genericFlag = 1;
        pk->genericOption = 1;
        AddKey(pk->track[3], 0, 0.5f, 0.5f, 1, 1);
        AddKey(pk->track[4], 0, 0.1f, 0.2f, 0.3f, 0);
        KeyMatrix* ck = c.leaf->EnsureKeySet();
        ck->colorFlag = 1;
        ck->genericFlag = 1;
        AddKey(ck->track[3], 0, 0.5f, 1, 1, 1);
        AddKey(ck->track[4], 0, 0.5f, 0, 0, 0);
        c.Pose(flat);
        EXPECT_NEAR(c.leaf->m_coladd.x, 0.6f, 1e-6f) << (flat ? "flat" : "recursive");
        EXPECT_NEAR(c.leaf->m_coladd.y, 0.2f, 1e-6f);
        EXPECT_NEAR(c.leaf->m_coladd.z, 0.3f, 1e-6f);
        EXPECT_NEAR(c.leaf->m_colmul.x, 0.25f, 1e-6f);
        EXPECT_NEAR(c.leaf->m_colmul.y, 0.5f, 1e-6f);
        // Nodes without a key set start from neutral colours.
        EXPECT_FLOAT_EQ(c.root->m_colmul.x, 1);
        EXPECT_FLOAT_EQ(c.root->m_coladd.x, 0);
    }
}

// A clip list in plug slot 6: "open" 0..30, "close" 30..60, "close_fix" 60..61.
struct ClipNode {
    CObj* n = NewObj("door");
    ClipNode() {
        uint8_t* b = new uint8_t[AnimClipQueue::kBlockSize];
        AnimClipQueue::Init(b, AnimClipQueue::kBlockSize);
        AnimClipQueue::AddClip(b, AnimClipQueue::kBlockSize, "open", 0, 30, 0);
        AnimClipQueue::AddClip(b, AnimClipQueue::kBlockSize, "close", 30, 60, 0);
        AnimClipQueue::AddClip(b, AnimClipQueue::kBlockSize, "close_fix", 60, 61, 0);
        n->m_plugvalue[6] = AnimClipQueue::kPlugValue;
        n->m_plugdata[6] = b;
    }
    ~ClipNode() { DeleteObj(n); }
    int Length() const { return AnimClipQueue::QueueLength(n->m_plugdata[6], AnimClipQueue::kBlockSize); }
};

TEST(ModelAnimation, ClipQueueRequests) {
    ClipNode c;
    EXPECT_EQ(c.n->QueueAnimClip("close", 30, 0), 0);
    EXPECT_EQ(c.Length(), 1);
    c.n->QueueAnimClip("close_fix", 0, 1);
    EXPECT_EQ(c.Length(), 2);
    const char* name = nullptr;
    EXPECT_EQ(c.n->GetClipAtFrame(35, &name), 0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "close");
    EXPECT_EQ(c.n->GetClipAtFrame(60.5f, &name), 1);
    EXPECT_STREQ(name, "close_fix");
    // The pass maps the node's frame through the queue: 35 is frame 35 of "close".
    c.n->Animate(nullptr, nullptr, nullptr, 35);
    // Unknown names: append leaves the queue, position 0 empties it.
    c.n->QueueAnimClip("nosuch", 0, -1);
    EXPECT_EQ(c.Length(), 2);
    c.n->QueueAnimClip("nosuch", 0, 0);
    EXPECT_EQ(c.Length(), 0);
    // A node without clip list.
    CObj* plain = NewObj("plain");
    name = "x";
    EXPECT_EQ(plain->GetClipAtFrame(3, &name), -1);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(plain->QueueAnimClip("open", 0, 0), 0);
    DeleteObj(plain);
}

TEST(ModelAnimation, PoseBlendOfMatrixAnimation) {
    CObj* n = NewObj("n");
    std::vector<Matrix4> frames;
    for (int i = 0; i < 12; ++i) frames.push_back(MatrixMultiply(MatrixRotationZ(0.1f * i), T(static_cast<float>(i), 0, 0)));
    OwnedAnim anim(n, frames);
    EXPECT_EQ(n->StartPoseBlend(-1, 10, 8, nullptr), 1);
    ASSERT_NE(n->m_posehist, nullptr);
    // Step 0 is the matrix shown at frame -1 (identity before), step 7 frame 10's rotation.
    n->Animate(nullptr, nullptr, nullptr, -1);
    for (int i : {0, 1, 4, 5, 10}) EXPECT_NEAR(n->m_world.m[i], Id().m[i], 1e-5f);
    EXPECT_FLOAT_EQ(n->m_world.m[12], 10);  // translation of the target throughout
    n->Animate(nullptr, nullptr, nullptr, -8);
    for (int i : {0, 1, 4, 5}) EXPECT_NEAR(n->m_world.m[i], frames[10].m[i], 1e-4f);
    // A blend longer than the 16 history matrices, from below -16: clamped.
    EXPECT_EQ(n->StartPoseBlend(-40, 3, 40, nullptr), 1);
    n->Animate(nullptr, nullptr, nullptr, -16);
    for (int i : {0, 1, 4, 5}) EXPECT_NEAR(n->m_world.m[i], frames[3].m[i], 1e-4f);
    EXPECT_EQ(n->StartPoseBlend(0, 3, 4, n), 0);  // the stop node
    anim.Release();
    DeleteObj(n);
}

// A key-animated node moving from x = 0 at frame 0 to x = 24 at frame 10,
// under a matrix-animated root.
struct KeyBlendTree {
    CObj* root = NewObj("root");
    CObj* key;
    std::vector<Matrix4> frames;
    KeyBlendTree() {
        for (int i = 0; i < 12; ++i) frames.push_back(T(0, static_cast<float>(i), 0));
        root->m_animat = frames.data();
        root->m_numframe = static_cast<int16_t>(frames.size());
        key = root->AddChild("key", -1);
        key->m_flags |= NF_KEY_ANIM;
        KeyMatrix* k = key->EnsureKeySet();
        AddKey(k->track[0], 0, 0, 0, 0, 1);
        AddKey(k->track[0], 10, 24, 0, 0, 1);
    }
    ~KeyBlendTree() {
        root->m_animat = nullptr;
        root->m_numframe = 0;
        DeleteObj(root);
    }
    // Local x of the key node and the root's y at a frame.
    float KeyX(float frame) {
        root->Animate(nullptr, nullptr, nullptr, frame);
        return key->m_world.m[12];
    }
    float RootY(float frame) {
        root->Animate(nullptr, nullptr, nullptr, frame);
        return root->m_world.m[13];
    }
};

TEST(ModelAnimation, KeyTransitionsTakeUpToThirtyOneSteps) {
    // Requested steps -> steps the key node blends over (the last step shows the target).
    struct Case {
        int steps, reached;
    } cases[] = {{8, 8}, {24, 24}, {31, 31}, {40, 31}};
    for (const Case& c : cases) {
        KeyBlendTree t;
        EXPECT_EQ(t.root->StartPoseBlend(0, 10, c.steps, nullptr), 1);
        EXPECT_EQ(t.key->m_blendsteps & 31, c.reached) << c.steps;
        float last = -1;
        for (int s = 0; s < c.reached - 1; ++s) {
            const float x = t.KeyX(static_cast<float>(-s - 1));
            EXPECT_GT(x, last) << c.steps << " steps, step " << s;
            EXPECT_LT(x, 24 - 1e-3f) << c.steps << " steps, step " << s;
            last = x;
        }
        EXPECT_NEAR(t.KeyX(static_cast<float>(-c.reached)), 24, 1e-4f) << c.steps;
        // The matrix-animated root holds 16 transition matrices: its own blend is clamped.
        EXPECT_NEAR(t.RootY(static_cast<float>(-std::min(c.steps, 16))), 10, 1e-4f) << c.steps;
    }
}

TEST(ModelAnimation, KeyTransitionRestartsFromDeepSteps) {
    // A new blend from the transition showing at frame -20 starts where that
    // transition stood, not at step 15.
    KeyBlendTree t;
    t.root->StartPoseBlend(0, 10, 24, nullptr);
    KeyPose expect = t.key->m_blendpose, shallow = t.key->m_blendpose;
    t.key->m_keymat->CaptureTransitionPose(10, 19.75f, 24, expect);
    t.key->m_keymat->CaptureTransitionPose(10, 15.75f, 24, shallow);
    ASSERT_GT(std::fabs(expect.position.x - shallow.position.x), 1.0f);
    t.root->StartPoseBlend(-20, 0, 8, nullptr);
    EXPECT_NEAR(t.key->m_blendpose.position.x, expect.position.x, 1e-4f);
    EXPECT_NEAR(t.KeyX(-1), expect.position.x, 1e-4f);
    EXPECT_NEAR(t.KeyX(-8), 0, 1e-4f);
}

// Collision-shape kinds: box 0x200, sphere 0x400, cylinder 0x800.
TEST(ModelAnimation, HitGroupAndTargetMaskReachMatchingShapeNodes) {
    struct Node {
        const char* name;
        const char* parent;
        uint32_t flags;
    } nodes[] = {
        {"plain", "root", 0x4},  // no shape kind
        {"box", "root", 0x200 | 0x2},
        {"body", "plain", 0x400 | 0x80},
        {"cyl", "plain", 0x800 | 0x8},  // below nodes that do not change
        {"deep", "body", 0x200 | 0x4},
    };
    struct Case {
        uint32_t mask;
        const char* changed;  // names of the nodes that take the value
    } cases[] = {{14, "root box cyl deep"}, {0x80, "body"}, {0xFFFFFFFFu, "root box body cyl deep"}, {0x1000, ""}};
    for (const Case& c : cases) {
        CObj* root = NewObj("root");
        root->m_flags = 0xE0E;  // the root itself is a shape here too
        for (const Node& n : nodes) root->FindNode(n.parent)->AddChild(n.name, -1)->m_flags = n.flags;
        EXPECT_EQ(root->SetHitGroup(4, c.mask), 0);
        EXPECT_EQ(root->FindNode("box")->m_hitmask, 255);
        EXPECT_EQ(root->SetHitTargetMask(15, c.mask), 0);
        const std::string changed = std::string(" ") + c.changed + " ";
        for (const char* name : {"root", "plain", "box", "body", "cyl", "deep"}) {
            const CObj* n = root->FindNode(name);
            const bool hit = changed.find(std::string(" ") + name + " ") != std::string::npos;
            EXPECT_EQ(n->m_hitgroup, hit ? 4 : 255) << name << " mask " << c.mask;
            EXPECT_EQ(n->m_hitmask, hit ? 15 : 255) << name << " mask " << c.mask;
        }
        DeleteObj(root);
    }
}

TEST(ModelAnimation, KeepColoursOnlyVisitsChildrenOfDoneNodes) {
    Chain c;
    c.Pose(false);
    c.leaf->m_world = T(0, 0, -9);
    const Matrix4 model = T(10, 0, 0);
    c.root->Animate(&model, nullptr, nullptr, 0, nullptr, 1);
    EXPECT_FLOAT_EQ(c.leaf->m_world.m[14], -9);
    c.root->Animate(&model, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_FLOAT_EQ(c.leaf->m_world.m[14], 3);
}

TEST(ModelAnimation, UniqueNamesFitTheNameField) {
    CObj* root = NewObj("root");
    const std::string longName(43, 'a');
    CObj* a = root->AddChild(longName.c_str(), -1);
    CObj* b = root->AddChild(longName.c_str(), -1);
    b->MakeUniqueName();
    EXPECT_EQ(std::strlen(b->m_name), 43u);
    EXPECT_STREQ(b->m_name + 40, "(1)");
    CObj* c = root->AddChild("leg", -1);
    CObj* d = root->AddChild("leg", -1);
    d->MakeUniqueName();
    EXPECT_STREQ(d->m_name, "leg(1)");
    EXPECT_STREQ(c->m_name, "leg");
    EXPECT_STREQ(a->m_name, longName.c_str());
    // The temporary name draws two values from the engine's generator.
    const uint32_t saved = plat::RandState();
    plat::SeedRand(7);
    plat::Rand();
    plat::Rand();
    const uint32_t twoDraws = plat::RandState();
    plat::SeedRand(7);
    d->MakeUniqueName();
    EXPECT_EQ(plat::RandState(), twoDraws);
    EXPECT_STREQ(d->m_name, "leg(1)");
    plat::SeedRand(saved);
    DeleteObj(root);
}

// A tree whose node key sets are shared with other trees.
TEST(ModelAnimation, ClearingIkFrozenResetsIkState) {
    Chain c;
    c.mid->EnsureIkBlock();
    reinterpret_cast<IkBlock*>(c.mid->m_ik)->state = 1;
    EXPECT_EQ(c.root->SetFlags2Recursive(NF2_IK_FROZEN), 1);
    c.root->ClearFlags2Recursive(NF2_IK_FROZEN);
    EXPECT_EQ(reinterpret_cast<IkBlock*>(c.mid->m_ik)->state, 0);
    EXPECT_FALSE(c.mid->m_flags2 & NF2_IK_FROZEN);
}

}  // namespace
