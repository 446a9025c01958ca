// The preset camera of boss fights: starting and changing it, the parameter
// normalisation, the hand-over, facing and the yaw arc, the near range, the
// distance ramp, pulling back for the boss, the look shift and the release.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math_util.h"
#include "core/math_view.h"
#include "field/camera.h"

namespace {

constexpr float kPresetPi = 3.14159265f;

// A camera following player, with a boss at boss.
struct BossFight {
    GameCamera cam;
    Vector4 player{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 boss{0.0f, 20.0f, 0.0f, 0.0f};

    BossFight() { cam.SetFollowTarget(&player, nullptr); }

    // Starts mode with p (the other point the boss) and no hand-over.
    void Start(int mode, PresetCameraParams p) {
        cam.SavePreset(mode, 0, 1);
        if (!p.otherPoint) p.otherPoint = &boss;
        cam.SetBossCameraParams(p);
    }
    // The boss placed so that facing away from it gives the yaw y.
    void BossForYaw(float y) {
        boss = Vector4(player.x - 10.0f * std::sin(kPresetPi - y), player.y - 10.0f * std::cos(kPresetPi - y), player.z, 0.0f);
    }
    // The yaw the snapshot reports for the view on screen.
    void SetScreenYaw(float y) {
        Vector4 e(0.0f, -10.0f, 0.0f, 0.0f);
        e.RotateZ(y);
        cam.presetSnapshot->look = Vector4();
        cam.presetSnapshot->eye = e;
    }
    float Yaw() { return WrapPi(cam.GetYaw()); }
    float Distance() { return cam.eye.Distance3(cam.lookAt); }
};

PresetCameraParams Params() {
    PresetCameraParams p;
    p.distance = 10.0f;
    p.perspective = 0.7f;
    p.pitch = 0.4f;
    return p;
}

// x, y of point on the 480 x 272 reference screen through the camera's view.
Vector4 OnScreen(const GameCamera& cam, const Vector4& point) {
    Matrix4 proj;
    MatrixPerspectiveFov(proj, cam.presetSnapshot->perspective, cam.aspect, cam.cur.nearClip, cam.cur.farClip);
    Matrix4 view;
    MatrixLookAt(view, cam.eye, cam.lookAt, Vector4(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
    Matrix4 vp;
    MatrixMultiply(vp, view, proj);
    const float* m = vp.m;
    const float x = point.x * m[0] + point.y * m[4] + point.z * m[8] + m[12];
    const float y = point.x * m[1] + point.y * m[5] + point.z * m[9] + m[13];
    const float w = point.x * m[3] + point.y * m[7] + point.z * m[11] + m[15];
    return Vector4((x / w + 1.0f) * 240.0f, (1.0f - y / w) * 136.0f, 0.0f, 0.0f);
}

TEST(PresetCamera, SaveStartsOnlyValidModesAndKeepsARunningHandOver) {
    for (int mode : {0, 4, -1}) {
        GameCamera cam;
        cam.SetStyle(7);
        cam.SavePreset(mode, 1, 1);
        EXPECT_EQ(cam.presetMode, 0) << mode;
        EXPECT_EQ(cam.presetSnapshot, nullptr) << mode;
        EXPECT_EQ(cam.styleWord, 7) << mode;
    }

    GameCamera cam;
    cam.SavePreset(1, 0, 0);
    ASSERT_NE(cam.presetSnapshot, nullptr);
    EXPECT_EQ(cam.presetSnapshot->eye.x, cam.viewEye.x);
    EXPECT_EQ(cam.presetSnapshot->eye.y, cam.viewEye.y);
    EXPECT_EQ(cam.presetSnapshot->perspective, cam.cur.perspective);
    EXPECT_EQ(cam.presetSnapshot->blend, 1.0f);
    EXPECT_EQ(cam.presetSnapshot->valid, 1);
    EXPECT_EQ(cam.presetParams.distance, GameCamera::kDefaultDistance);
    EXPECT_EQ(cam.presetParams.pitch, GameCamera::kBaseElevation);

    PresetCameraParams p = Params();
    p.keepOtherInView = 1;
    p.easeFrames = 6;
    p.yawLimitsOn = 1;
    cam.SetBossCameraParams(p);
    cam.presetBlend = 1.5f;
    cam.SetStyle(2);
    cam.viewEye = Vector4(50.0f, 50.0f, 50.0f, 0.0f);

    // The same mode without force: the snapshot and the parameters stay.
    cam.SavePreset(1, 0, 0);
    EXPECT_NE(cam.presetSnapshot->eye.x, 50.0f);
    EXPECT_EQ(cam.presetParams.distance, 10.0f);
    EXPECT_EQ(cam.presetSnapshot->framesLeft, 6);
    EXPECT_EQ(cam.styleWord, 255);

    // Another mode: a new hand-over from the view on screen, the running
    // blend and perspective, the parameters partly reset.
    cam.SavePreset(3, 0, 1);
    EXPECT_EQ(cam.presetMode, 3);
    EXPECT_EQ(cam.presetSnapshot->eye.x, 50.0f);
    EXPECT_EQ(cam.presetSnapshot->perspective, 0.7f);
    EXPECT_EQ(cam.presetSnapshot->blend, 1.5f);
    EXPECT_EQ(cam.presetSnapshot->framesLeft, 0);
    EXPECT_EQ(cam.presetParams.distance, GameCamera::kDefaultDistance);
    EXPECT_EQ(cam.presetParams.keepOtherInView, 0);
    EXPECT_EQ(cam.presetParams.yawLimitsOn, 1);  // not among the reset fields
    EXPECT_EQ(cam.presetBlend, 1.0f);
}

TEST(PresetCamera, ParametersAreNormalised) {
    const struct {
        float distance, perspective, yawMin, yawMax;
        int ease;
        float wantDistance, wantPerspective, wantMin, wantMax;
        int wantEase;
    } cases[] = {
        {0.5f, 0.7f, 0.0f, 1.0f, 3, 1.0f, 0.7f, 0.0f, 1.0f, 3},
        {8.0f, 0.0f, 0.0f, 1.0f, -4, 8.0f, 0.01745f, 0.0f, 1.0f, 0},
        {8.0f, 0.7f, 3.0f, -3.0f, 0, 8.0f, 0.7f, 3.0f, -3.0f + 2.0f * kPresetPi, 0},  // an arc through pi
        {8.0f, 0.7f, 4.0f, 7.0f, 0, 8.0f, 0.7f, 4.0f - 2.0f * kPresetPi, 7.0f - 2.0f * kPresetPi, 0},
    };
    for (const auto& c : cases) {
        GameCamera cam;
        cam.SavePreset(1, 0, 0);
        PresetCameraParams p;
        p.distance = c.distance;
        p.perspective = c.perspective;
        p.yawMin = c.yawMin;
        p.yawMax = c.yawMax;
        p.easeFrames = c.ease;
        cam.SetBossCameraParams(p);
        const PresetCameraParams& q = cam.presetParams;
        EXPECT_FLOAT_EQ(q.distance, c.wantDistance) << c.distance;
        EXPECT_FLOAT_EQ(q.perspective, c.wantPerspective) << c.perspective;
        EXPECT_NEAR(q.yawMin, c.wantMin, 1e-5f) << c.yawMin;
        EXPECT_NEAR(q.yawMax, c.wantMax, 1e-5f) << c.yawMax;
        EXPECT_EQ(q.easeFrames, c.wantEase);
        EXPECT_EQ(cam.presetSnapshot->framesLeft, c.wantEase);
        EXPECT_EQ(cam.presetSnapshot->framesTotal, c.wantEase);
    }
    // A running hand-over is never shortened.
    GameCamera cam;
    cam.SavePreset(1, 0, 0);
    PresetCameraParams p = Params();
    p.easeFrames = 10;
    cam.SetBossCameraParams(p);
    p.easeFrames = 4;
    cam.SetBossCameraParams(p);
    EXPECT_EQ(cam.presetSnapshot->framesLeft, 10);
}

TEST(PresetCamera, HandOverCoversAThirdThenAHalfThenTheRest) {
    BossFight eased, direct;
    PresetCameraParams p = Params();
    p.yaw = 1.0f;
    eased.player = direct.player = Vector4(6.0f, -3.0f, 2.0f, 0.0f);
    direct.Start(1, p);
    direct.cam.Update(0, 0);
    const Vector4 goalLook = direct.cam.lookAt, goalEye = direct.cam.eye;

    const Vector4 look0 = eased.cam.viewTarget, eye0 = eased.cam.viewEye;
    const float persp0 = eased.cam.cur.perspective;
    p.easeFrames = 3;
    eased.Start(1, p);
    const float share[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    for (int step = 0; step < 3; ++step) {
        eased.cam.Update(0, 0);
        const float s = share[step];
        EXPECT_NEAR(eased.cam.lookAt.x, look0.x + s * (goalLook.x - look0.x), 1e-4f) << step;
        EXPECT_NEAR(eased.cam.lookAt.y, look0.y + s * (goalLook.y - look0.y), 1e-4f) << step;
        EXPECT_NEAR(eased.cam.eye.z, eye0.z + s * (goalEye.z - eye0.z), 1e-4f) << step;
        EXPECT_NEAR(eased.cam.presetSnapshot->perspective, persp0 + s * (0.7f - persp0), 1e-5f) << step;
        EXPECT_EQ(eased.cam.presetSnapshot->framesLeft, 2 - step);
    }
    EXPECT_NEAR(eased.cam.eye.x, goalEye.x, 1e-3f);
    EXPECT_NEAR(eased.cam.eye.y, goalEye.y, 1e-3f);
    EXPECT_NEAR(eased.Yaw(), 1.0f, 1e-4f);
    // The eased view is the one on screen: the getters read it.
    EXPECT_NEAR(eased.cam.GetDistance(), 10.0f, 1e-3f);
    EXPECT_NEAR(eased.cam.GetPitch(), 0.4f, 1e-4f);
    EXPECT_NEAR(eased.cam.GetEffectivePerspective(), 0.7f, 1e-6f);
}

TEST(PresetCamera, FacesAwayFromTheBossInsideTheArc) {
    // Arc from 3.0 to -3.0: about 0.28 radians through pi.
    const struct {
        float facing, screenYaw, want;
    } cases[] = {
        {3.1f, 0.0f, 3.1f},    // inside: kept
        {0.0f, 1.0f, 3.0f},    // both outside: the end nearer the screen yaw
        {0.0f, -1.0f, -3.0f},  // the other end
        {0.5f, kPresetPi, 3.0f},     // screen inside: the end the turn meets first
        {-0.5f, kPresetPi, -3.0f},
    };
    for (const auto& c : cases) {
        BossFight f;
        PresetCameraParams p = Params();
        p.faceFromOther = 1;
        p.yawLimitsOn = 1;
        p.yawMin = 3.0f;
        p.yawMax = -3.0f;
        f.Start(1, p);
        f.BossForYaw(c.facing);
        f.SetScreenYaw(c.screenYaw);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.Yaw(), WrapPi(c.want), 1e-4f) << c.facing << " " << c.screenYaw;
    }
    // Without facing the parameters' yaw holds, the arc aside.
    BossFight f;
    PresetCameraParams p = Params();
    p.yaw = 0.5f;
    p.yawLimitsOn = 1;
    p.yawMin = 3.0f;
    p.yawMax = -3.0f;
    f.Start(1, p);
    f.cam.Update(0, 0);
    EXPECT_NEAR(f.Yaw(), 0.5f, 1e-4f);
}

TEST(PresetCamera, NearRangeTurnsOnlyPartly) {
    const struct {
        float exponent;
        bool limits;
        float facing, screenYaw, want;
    } cases[] = {
        {0.0f, false, 1.0f, 0.0f, 0.0f},  // no turn inside the range
        {1.0f, false, 1.0f, 0.0f, 0.5f},  // half the way at half the range
        {2.0f, false, 1.0f, 0.0f, 0.25f},
        // With the arc the turn goes through its middle, the long way round.
        {1.0f, true, 3.05f, -0.05f, -0.05f + 0.5f * (3.05f + 0.05f - 2.0f * kPresetPi)},
    };
    for (const auto& c : cases) {
        BossFight f;
        PresetCameraParams p = Params();
        p.faceFromOther = 1;
        p.nearRange = 20.0f;
        p.nearExponent = c.exponent;
        if (c.limits) {
            p.yawLimitsOn = 1;
            p.yawMin = 3.0f;
            p.yawMax = -3.0f;
        }
        f.Start(1, p);
        f.BossForYaw(c.facing);  // 10 away: half the range
        f.SetScreenYaw(c.screenYaw);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.Yaw(), WrapPi(c.want), 1e-4f) << c.exponent << " " << c.facing;
    }
}

TEST(PresetCamera, DistanceRampSetsPitchForTheNextStep) {
    const struct {
        float playerY, scaleA, scaleB;
        float wantDistance, wantPitch, wantScaleA;
    } cases[] = {
        {5.0f, 2.0f, 4.0f, 25.0f, 0.75f * 0.2f + 0.25f * 0.6f, 2.0f},
        {-5.0f, 2.0f, 4.0f, 20.0f, 0.2f, 2.0f},  // before A
        {30.0f, 2.0f, 4.0f, 40.0f, 0.6f, 2.0f},  // past B
        // A scale below 1 turns both off; the pitch still follows.
        {5.0f, 0.5f, 4.0f, 10.0f, 0.75f * 0.2f + 0.25f * 0.6f, 0.0f},
    };
    for (const auto& c : cases) {
        BossFight f;
        PresetCameraParams p = Params();
        p.rampOn = 1;
        p.rampPointA = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        p.rampPointB = Vector4(0.0f, 20.0f, 0.0f, 0.0f);
        p.rampPitchA = 0.2f;
        p.rampPitchB = 0.6f;
        p.rampScaleA = c.scaleA;
        p.rampScaleB = c.scaleB;
        f.player = Vector4(0.0f, c.playerY, 0.0f, 0.0f);
        f.Start(1, p);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.Distance(), c.wantDistance, 1e-3f) << c.playerY;
        EXPECT_NEAR(f.cam.GetPitch(), 0.4f, 1e-4f) << c.playerY;  // this step keeps its pitch
        EXPECT_NEAR(f.cam.presetParams.pitch, c.wantPitch, 1e-5f) << c.playerY;
        EXPECT_EQ(f.cam.presetParams.rampScaleA, c.wantScaleA);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.cam.GetPitch(), c.wantPitch, 1e-4f) << c.playerY;
        if (c.wantScaleA == 0.0f) {
            EXPECT_NEAR(f.Distance(), 10.0f, 1e-3f);
        }
    }
}

TEST(PresetCamera, PullsBackForABossAtTheEdgeAndEasesBackInTheMiddle) {
    // In the middle: the factor falls back toward 1 by 30 % of the gap.
    BossFight mid;
    PresetCameraParams p = Params();
    p.keepOtherInView = 1;
    mid.boss = mid.player;
    mid.Start(1, p);
    mid.cam.presetBlend = 1.5f;
    mid.cam.Update(0, 0);
    EXPECT_NEAR(mid.cam.presetBlend, 1.35f, 1e-5f);
    EXPECT_NEAR(mid.Distance(), 13.5f, 1e-3f);
    mid.cam.Update(0, 0);
    EXPECT_NEAR(mid.cam.presetBlend, 1.245f, 1e-5f);

    // Near the edge: pulled back step by step until the boss is on screen.
    BossFight edge;
    edge.boss = Vector4(6.0f, 0.0f, 0.0f, 0.0f);
    edge.Start(1, p);
    edge.cam.Update(0, 0);
    const float first = edge.cam.presetBlend;
    EXPECT_GT(first, 1.0f);
    for (int i = 0; i < 60; ++i) edge.cam.Update(0, 0);
    EXPECT_GT(edge.cam.presetBlend, first);
    EXPECT_NEAR(edge.Distance(), 10.0f * edge.cam.presetBlend, 1e-3f);
    const Vector4 s = OnScreen(edge.cam, edge.boss);
    EXPECT_LT(std::fabs(s.x - 240.0f), 120.0f);

    // Far out: never past maxBlend.
    BossFight far;
    p.maxBlend = 1.8f;
    far.boss = Vector4(12.0f, 4.0f, 0.0f, 0.0f);
    far.Start(1, p);
    far.cam.Update(0, 0);
    EXPECT_EQ(far.cam.presetBlend, 1.8f);
    EXPECT_NEAR(far.Distance(), 18.0f, 1e-3f);
}

TEST(PresetCamera, LookPointOfEachMode) {
    const struct {
        int mode;
        bool boss;
        Vector4 want;
    } cases[] = {
        {1, true, Vector4(2.0f, 0.0f, 1.5f, 0.0f)},   // the player
        {2, true, Vector4(0.0f, 20.0f, 1.5f, 0.0f)},  // the boss
        {3, true, Vector4(1.0f, 10.0f, 1.5f, 0.0f)},  // between them
        {3, false, Vector4(2.0f, 0.0f, 1.5f, 0.0f)},  // without a boss: the player
    };
    for (const auto& c : cases) {
        BossFight f;
        f.player = Vector4(2.0f, 0.0f, 0.0f, 0.0f);
        PresetCameraParams p = Params();
        p.lookHeight = 1.5f;
        f.cam.SavePreset(c.mode, 0, 1);
        p.otherPoint = c.boss ? &f.boss : nullptr;
        f.cam.SetBossCameraParams(p);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.cam.lookAt.x, c.want.x, 1e-5f) << c.mode;
        EXPECT_NEAR(f.cam.lookAt.y, c.want.y, 1e-5f) << c.mode;
        EXPECT_NEAR(f.cam.lookAt.z, c.want.z, 1e-5f) << c.mode;
    }
    // Mode 2 without the boss's point looks at its own last look point.
    BossFight f;
    f.cam.SavePreset(2, 0, 1);
    f.cam.SetBossCameraParams(Params());
    f.cam.lookAt = Vector4(3.0f, 4.0f, 5.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.cam.lookAt.x, 3.0f, 1e-5f);
        EXPECT_NEAR(f.cam.lookAt.y, 4.0f, 1e-5f);
        EXPECT_NEAR(f.cam.lookAt.z, 5.0f, 1e-5f);
    }
}

TEST(PresetCamera, EyeHeightBounds) {
    const struct {
        float min, max, want;
    } cases[] = {{10.0f, 12.0f, 10.0f}, {-5.0f, 1.0f, 1.0f}, {-5.0f, 50.0f, 10.0f * std::sin(0.4f)}};
    for (const auto& c : cases) {
        BossFight f;
        PresetCameraParams p = Params();
        p.eyeHeightLimitsOn = 1;
        p.eyeHeightMin = c.min;
        p.eyeHeightMax = c.max;
        f.Start(1, p);
        f.cam.Update(0, 0);
        EXPECT_NEAR(f.cam.eye.z, c.want, 1e-4f) << c.min << " " << c.max;
    }
}

TEST(PresetCamera, LookShiftBringsThePlayerBackToTheBox) {
    // Looking at the boss, the player far to the side: the view shifts
    // until the player stands on the box's edge.
    BossFight f;
    PresetCameraParams p = Params();
    p.keepTargetInView = 1;
    f.boss = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    f.player = Vector4(30.0f, 0.0f, 0.0f, 0.0f);
    f.Start(2, p);
    f.cam.Update(0, 0);
    EXPECT_GT(f.cam.presetSnapshot->lookShift.x, 1.0f);
    for (int i = 0; i < 5; ++i) f.cam.Update(0, 0);
    const Vector4 s = OnScreen(f.cam, f.player);
    EXPECT_GT(s.x, 300.0f);
    EXPECT_LT(s.x, 480.0f);

    // Inside the box the shift decays by a tenth, at most 5 a step.
    const struct {
        float start, want;
    } decays[] = {{10.0f, 9.0f}, {100.0f, 95.0f}, {0.0005f, 0.0f}};
    for (const auto& d : decays) {
        BossFight g;
        g.boss = g.player;
        g.Start(2, p);
        g.cam.presetSnapshot->lookShift = Vector4(d.start, 0.0f, 0.0f, 0.0f);
        g.cam.Update(0, 0);
        EXPECT_NEAR(g.cam.presetSnapshot->lookShift.x, d.want, 1e-5f) << d.start;
    }
    // The same shift in mode 1 (no keeping) decays too.
    BossFight h;
    h.Start(1, p);
    h.cam.presetSnapshot->lookShift = Vector4(10.0f, 0.0f, 0.0f, 0.0f);
    h.cam.Update(0, 0);
    EXPECT_NEAR(h.cam.presetSnapshot->lookShift.x, 9.0f, 1e-5f);
    EXPECT_NEAR(h.cam.lookAt.x, 9.0f, 1e-5f);
}

TEST(PresetCamera, ReleaseAndAMissingSnapshotEndIt) {
    BossFight f;
    f.Start(1, Params());
    f.cam.SetStyle(1);
    f.cam.ReleasePreset();
    EXPECT_EQ(f.cam.presetMode, 0);
    EXPECT_EQ(f.cam.presetSnapshot, nullptr);
    EXPECT_EQ(f.cam.styleWord, 255);
    EXPECT_EQ(f.cam.presetParams.distance, 10.0f);  // the parameters stay

    // A mode without its snapshot ends at the next step, which draws
    // nothing new; the step after runs the follow camera again.
    GameCamera cam;
    Vector4 player(5.0f, 5.0f, 0.0f, 0.0f);
    cam.SetFollowTarget(&player, nullptr);
    cam.presetMode = 2;
    cam.SetStyle(1);
    const Vector4 eye0 = cam.eye;
    cam.Update(0, 0);
    EXPECT_EQ(cam.presetMode, 0);
    EXPECT_EQ(cam.styleWord, 255);
    EXPECT_EQ(cam.eye.x, eye0.x);
    cam.Update(0, 1);
    EXPECT_NEAR(cam.lookAt.x, 5.0f, 1e-4f);
}

}  // namespace
