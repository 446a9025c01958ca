#include <gtest/gtest.h>

#include <cmath>

#include "model/animate.h"
#include "model/obj.h"

namespace {

IkBlock& Ik(CObj* n) { return *reinterpret_cast<IkBlock*>(n->m_ik); }
Matrix4 IkId() { return Matrix4().Identity(); }

TEST(InverseKinematics, IntersectCircles) {
    struct Case {
        float x1, y1, r1, x2, y2, r2;
        int result;
        float p[4];
    } cases[] = {
        {0, 0, 1, 0, 0, 1, -1, {}},                   // coincident centres
        {0, 0, 1, 5, 0, 1, -1, {}},                   // apart
        {0, 0, 5, 1, 0, 1, -1, {}},                   // one inside the other
        {0, 0, 1, 2, 0, 1, 1, {1, 0}},                // touching outside
        {0, 0, 1, 0.5f, 0, 0.5f, 1, {1, 0}},          // touching inside
        {0, 0, 1, 1, 0, 1, 2, {0.5f, 0.8660254f, 0.5f, -0.8660254f}},
        {2, 3, 2, 2, 5, 2, 2, {0.2679492f, 4, 3.7320508f, 4}},
    };
    for (const Case& c : cases) {
        float out[4] = {9, 9, 9, 9};
        EXPECT_EQ(IntersectCircles2D(c.x1, c.y1, c.r1, c.x2, c.y2, c.r2, out), c.result);
        const int n = c.result < 0 ? 0 : 2 * c.result;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.p[i], 1e-5f) << i;
    }
}

// Two-bone limb along +z: root -> elbow (L1 up) -> hand (L2 up).
struct Limb {
    CObj* root = NewObj("hip");
    CObj* elbow;
    CObj* hand;
    Limb(float l1 = 1, float l2 = 1) {
        elbow = root->AddChild("knee", -1);
        elbow->m_matrix = MatrixTranslation(0, 0, l1);
        hand = elbow->AddChild("foot", -1);
        hand->m_matrix = MatrixTranslation(0, 0, l2);
        root->m_flags |= NF_IK_TWO_BONE;
        root->EnsureIkBlock();
        const Matrix4 model = IkId();
        root->Animate(&model, nullptr, nullptr, 0);  // set-up call: captures only
    }
    ~Limb() { DeleteObj(root); }
    Vector4 Solve(const Vector4& target) {
        Ik(root).a = target;
        const Matrix4 model = IkId();
        root->Animate(&model, nullptr, nullptr, 0);
        return elbow->m_world.CopyTranslation().Sub(root->m_world.CopyTranslation());
    }
};

bool Finite(const Matrix4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(InverseKinematics, TwoBoneSetUpCapturesThenAims) {
    Limb l;
    EXPECT_EQ(Ik(l.root).state, 1);
    EXPECT_FLOAT_EQ(Ik(l.root).value[0], 1);
    EXPECT_FLOAT_EQ(Ik(l.root).value[1], 1);
    EXPECT_TRUE(l.elbow->m_flags & NF_IK_AIM);
    ASSERT_NE(l.elbow->m_ik, nullptr);
    // Beyond reach: the upper bone points straight at the target (a target in
    // the x-z plane: a limb along z turns about y first).
    const Vector4 target(0.6f, 0.0f, 4.0f);
    Vector4 dir = l.Solve(target);
    Vector4 want = target;
    dir.Normalize3();
    want.Normalize3();
    EXPECT_NEAR(dir.x, want.x, 1e-3f);
    EXPECT_NEAR(dir.y, want.y, 1e-3f);
    EXPECT_NEAR(dir.z, want.z, 1e-3f);
    // Only the direction of an unreachable target matters.
    const Matrix4 first = l.root->m_matrix;
    l.Solve(target.Scale(3));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(l.root->m_matrix.m[i], first.m[i], 1e-5f);
}

TEST(InverseKinematics, TwoBoneNestedAndTouchingCirclesStayDefined) {
    // Target straight above the hip within reach: coincident centres in x-y, aim at the target.
    {
        Limb l;
        Vector4 dir = l.Solve(Vector4(0, 0, 1.5f));
        EXPECT_TRUE(Finite(l.root->m_matrix));
        dir.Normalize3();
        EXPECT_NEAR(dir.z, 1, 1e-4f);
    }
    // Lower bone 0.5: a target 0.5 away in x-y touches the upper circle from inside,
    // so the elbow goes to the single point (1, 0) and the limb turns towards +x.
    {
        Limb l(1, 0.5f);
        const Vector4 dir = l.Solve(Vector4(0.5f, 0, 0.3f));
        EXPECT_TRUE(Finite(l.root->m_matrix));
        EXPECT_GT(dir.x, 0.5f);
        EXPECT_TRUE(Finite(l.elbow->m_world));
    }
}

TEST(InverseKinematics, SpringStepVelocityAndGravity) {
    CObj* link = NewObj("hair");
    CObj* tip = link->AddChild("tip", -1);
    link->m_flags |= NF_SPRING;
    link->EnsureIkBlock();
    IkBlock& b = Ik(link);
    tip->m_world = MatrixTranslation(1, 2, 3);
    // No gap, small velocity: not advanced, only damped and lowered.
    b.b = Vector4(1, 2, 3);
    b.a = Vector4(1, 0, 0);
    link->SpringStep();
    EXPECT_FLOAT_EQ(b.b.x, 1);
    EXPECT_FLOAT_EQ(b.b.z, 3 - b.step);
    EXPECT_FLOAT_EQ(b.a.x, 0.9f);
    // Velocity of squared length above 2 moves the point.
    b.b = Vector4(1, 2, 3);
    b.a = Vector4(2, 0, 0);
    link->SpringStep();
    EXPECT_FLOAT_EQ(b.b.x, 3);
    // Stiff and weightless: fixed constants, no fall.
    link->m_flags |= NF_SPRING_STIFF | NF_SPRING_NO_GRAVITY;
    b.b = Vector4(0, 2, 3);
    b.a = Vector4();
    link->SpringStep();
    EXPECT_FLOAT_EQ(b.b.x, 0.75f);
    EXPECT_NEAR(b.a.x, 0.95f * 0.9f * 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(b.b.z, 3);
    DeleteObj(link);
}

TEST(InverseKinematics, PlainColliderPushesTheSpringPoint) {
    CObj* root = NewObj("root");
    CObj* ball = root->AddChild("ball", -1);
    ball->m_flags |= NF_SPRING_COLLIDER;
    ball->m_matrix = MatrixTranslation(0, -1.5f, 0);
    ball->m_bsphere.w = 4;  // pushes within 2
    ball->EnsureIkBlock();
    CObj* link = root->AddChild("hair", -1);
    CObj* tip = link->AddChild("tip", -1);
    tip->m_matrix = MatrixTranslation(0, -1, 0);
    link->m_flags |= NF_SPRING;
    link->EnsureIkBlock();
    Ik(link).colliders[0] = ball;
    Ik(link).colliderCount = 1;
    const Matrix4 model = IkId();
    root->Animate(&model, nullptr, nullptr, 0);  // captures
    EXPECT_EQ(Ik(ball).state, 1);
    EXPECT_FLOAT_EQ(Ik(ball).a.y, -1.5f);
    root->ResetColors();
    EXPECT_EQ(link->SolveIk(model, 0), 1);
    EXPECT_GT(Ik(link).b.Distance3(Ik(ball).a), 2.0f);  // pushed out of the collider
    DeleteObj(root);
}

TEST(InverseKinematics, LookAtAcceleratesWithinItsSteps) {
    CObj* head = NewObj("head");
    head->m_flags |= NF_IK_LOOK;
    const Vector4 target(-100, 30, 80);
    head->m_iktarget = &target;
    float lastX = 0, lastZ = 0;
    int calls = 0;
    for (int i = 0; i < 30; ++i) {
        head->SolveIk(IkId(), 0);
        ASSERT_NE(head->m_ik, nullptr);  // the look-at allocates its own block
        const IkBlock& b = Ik(head);
        EXPECT_LE(std::fabs(b.value[1] - lastX), 3 * 0.1256637f + 1e-5f);
        EXPECT_LE(std::fabs(b.value[0] - lastZ), 0.03f + 1e-6f);
        EXPECT_LE(b.value[2], 3.0f + 0.15f);
        lastX = b.value[1];
        lastZ = b.value[0];
        ++calls;
        EXPECT_TRUE(Finite(head->m_matrix));
    }
    EXPECT_EQ(calls, 30);
    EXPECT_NE(lastX, 0.0f);
    EXPECT_NE(lastZ, 0.0f);
    DeleteObj(head);
}

TEST(InverseKinematics, ResetIkStateAndChainTop) {
    CObj* a = NewObj("a");
    CObj* b = a->AddChild("b", -1);
    CObj* c = b->AddChild("c", -1);
    a->m_flags |= NF_SPRING;
    b->m_flags |= NF_SPRING;
    EXPECT_EQ(c->GetSpringChainTop(), a);
    EXPECT_EQ(a->GetSpringChainTop(), a);
    b->EnsureIkBlock();
    Ik(b).state = 1;
    Ik(b).a = Vector4(1, 2, 3, 4);
    Ik(b).value[0] = 5;
    b->m_world = MatrixTranslation(7, 8, 9);
    a->ResetIkState();
    EXPECT_EQ(Ik(b).state, 1);
    EXPECT_FLOAT_EQ(Ik(b).a.x, 0);
    EXPECT_FLOAT_EQ(Ik(b).b.y, 8);
    EXPECT_FLOAT_EQ(Ik(b).value[0], 0);
    DeleteObj(a);
}

}  // namespace
