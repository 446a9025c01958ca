// The game camera's follow update: the angle function, the zoom lever and
// its eased outputs, the follow point, look-ahead, settling, camera zones,
// the surface band, the style in force and the stick heading across cuts.
#include <gtest/gtest.h>

#include <cmath>

#include "field/camera.h"
#include "field/fieldseams.h"
#include "fixtures/map_model.h"
#include "mapscene_support.h"

namespace {

using fixtures::FlatSquare;
using scenetest::SceneTest;

constexpr float kPi = 3.14159265f;

TEST(CameraAngle, SmallAndNegativeDivisors) {
    const struct {
        float a, b, want;
    } cases[] = {
        {1.0f, -0.00005f, std::atan2(1.0f, -0.00005f)},  // near zero: the two-argument form
        {1.0f, -1.0f, std::atan(-1.0f) + kPi},
        {-1.0f, -1.0f, std::atan(1.0f) - kPi},
        {0.0f, 1.0f, 0.0f},
        {2.0f, 0.0f, kPi / 2},
    };
    for (const auto& c : cases) EXPECT_NEAR(AngleOf(c.a, c.b), c.want, 1e-5f) << c.a << " " << c.b;
}

TEST(CameraLever, StopsAtTheRestValueOnlyWhenAsked) {
    const struct {
        float start, delta;
        int stop;
        float want;
    } cases[] = {
        {0.19f, 10.0f, 1, 0.2f},     // crossing upward stops at 0.2
        {0.21f, -10.0f, 1, 0.2f},    // and downward
        {0.19f, 10.0f, 0, 0.21f},    // without the stop it passes
        {0.25f, 100.0f, 0, 0.3f},    // clamped above
        {-0.15f, -100.0f, 1, -0.2f}, // and below
    };
    for (const auto& c : cases) {
        GameCamera cam;
        cam.zoomLever = c.start;
        cam.AdjustZoomLever(c.delta, c.stop);
        EXPECT_NEAR(cam.zoomLever, c.want, 1e-6f) << c.start << " " << c.delta << " " << c.stop;
    }
    // The set value maps 0..1 onto -0.2..0.2 and beyond 1 more slowly; no clamp.
    const struct {
        float value, lever, fovTarget, heightTarget;
    } sets[] = {{0.0f, -0.2f, 0.1f, 0.75f}, {0.5f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.2f, -0.2f, -0.75f},
                {3.0f, 0.4f, -0.2f, -0.75f}};
    for (const auto& s : sets) {
        GameCamera cam;
        cam.SetZoomLever(s.value);
        EXPECT_NEAR(cam.zoomLever, s.lever, 1e-6f) << s.value;
        EXPECT_NEAR(cam.leverFovTarget, s.fovTarget, 1e-6f) << s.value;
        EXPECT_NEAR(cam.leverHeightTarget, s.heightTarget, 1e-6f) << s.value;
    }
}

TEST(CameraLever, OutputsEaseTowardTheLeverPosition) {
    const struct {
        float lever, fovScale, distance;
    } cases[] = {{0.2f, 1.0f, 0.2f}, {0.3f, 0.7f, 0.2f}, {-0.2f, 1.0f, -0.2f}};
    for (const auto& c : cases) {
        GameCamera cam;
        cam.zoomLever = c.lever;
        cam.EaseLeverOutputs();
        EXPECT_NEAR(cam.leverFovScale, 0.2f * c.fovScale, 1e-6f) << "one fifth per step";
        for (int i = 0; i < 200; ++i) cam.EaseLeverOutputs();
        EXPECT_NEAR(cam.leverFovScale, c.fovScale, 1e-4f) << c.lever;
        EXPECT_NEAR(cam.leverDistance, c.distance, 1e-4f) << c.lever;
    }
    // A rail (mode 2) forces the fixed outputs.
    GameCamera rail;
    rail.mode = 2;
    rail.zoomLever = 0.3f;
    for (int i = 0; i < 200; ++i) rail.EaseLeverOutputs();
    EXPECT_NEAR(rail.leverFovScale, 1.0f, 1e-4f);
    EXPECT_NEAR(rail.leverFovAdd, -0.05f, 1e-4f);
    EXPECT_NEAR(rail.leverDistance, 0.0f, 1e-4f);
}

// A camera without a field mode, following a point.
class FollowCamera : public ::testing::Test {
protected:
    void SetUp() override {
        cam.Init(nullptr);
        cam.SetFollowTarget(&point, nullptr);
        for (int i = 0; i < 3; ++i) cam.Update(0, 1);
    }
    Vector4 point{4.0f, 5.0f, 2.0f, 0.0f};
    GameCamera cam;
};

TEST_F(FollowCamera, FollowPointSitsAboveTheTargetAndKeepsItsHeightBelowMinus1000) {
    EXPECT_NEAR(cam.followPoint.z, 3.0f, 1e-5f);
    // Pushed one unit (the party scale) toward the eye in x, y.
    Vector4 back = cam.viewEye.Sub(cam.viewTarget);
    back.z = 0.0f;
    const float flat = std::sqrt(back.x * back.x + back.y * back.y);
    const float len = cam.viewEye.Distance3(cam.viewTarget);
    EXPECT_NEAR(cam.followPoint.Sub(point).Length2(), flat / len, 1e-3f);
    point = Vector4(10.0f, 5.0f, -5000.0f, 0.0f);
    cam.Update(0, 0);
    EXPECT_NEAR(cam.followPoint.z, 3.0f, 1e-5f) << "no usable height";
    EXPECT_NEAR(cam.followPoint.x, 10.0f, 1.01f);
    // A frozen step leaves the follow point where it is.
    point = Vector4(30.0f, 5.0f, 2.0f, 0.0f);
    const Vector4 before = cam.followPoint;
    cam.Update(1, 0);
    EXPECT_EQ(cam.followPoint.x, before.x);
}

TEST_F(FollowCamera, ViewLooksAtTheLookPointAndMatchesMakeViewMatrixAt) {
    Vector4 c;
    cam.ProjectPoint(c, cam.lookAt);
    EXPECT_NEAR(c.x, 0.0f, 1e-4f);
    EXPECT_NEAR(c.y, 0.0f, 1e-4f);
    EXPECT_EQ(c.w, 1.0f);
    Matrix4 v;
    cam.MakeViewMatrixAt(v, cam.lookAt, 1.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v.m[i], cam.view.m[i], 1e-4f) << i;
    EXPECT_NEAR(cam.GetEye().Distance3(cam.GetViewTarget()), GameCamera::kDefaultDistance, 1e-3f);
}

TEST_F(FollowCamera, LeadOffsetStaysAfterWalkingUntilALockPullsItBack) {
    for (int i = 0; i < 120; ++i) {
        cam.Update(0, 0);
        cam.UpdateLookAhead(127.0f, 0.0f, 0);
    }
    const float walked = cam.leadOffset.x;
    EXPECT_GT(walked, 0.3f) << "leads to the right at yaw 0";
    for (int i = 0; i < 60; ++i) {
        cam.Update(0, 0);
        cam.UpdateLookAhead(0.0f, 0.0f, 0);
    }
    EXPECT_EQ(cam.leadOffset.x, walked) << "a released stick leaves it";
    EXPECT_EQ(cam.leadVelocity.x, 0.0f);
    for (int i = 0; i < 60; ++i) cam.UpdateLookAhead(0.0f, 0.0f, 1);
    EXPECT_EQ(cam.leadOffset.x, 0.0f) << "decays to zero under a lock";
}

TEST_F(FollowCamera, SettleFramesHoldTheLookPointBack) {
    const Vector4 old = cam.lookAt;
    point.x += 10.0f;
    cam.RaiseSettleFrames(5);
    cam.RaiseSettleFrames(3);  // raises only
    EXPECT_EQ(cam.settleFrames, 5);
    float rest = 10.0f;
    for (int step = 1; step <= 6; ++step) {
        cam.Update(0, 0);
        rest *= step <= 4 ? 0.7f : 0.5f;
        EXPECT_NEAR(cam.lookAt.x - old.x, 10.0f - rest, 0.02f) << step;
    }
    EXPECT_EQ(cam.settleFrames, 1);
    for (int i = 0; i < 20; ++i) cam.Update(0, 0);
    EXPECT_EQ(cam.settleFrames, 0);
}

TEST_F(FollowCamera, StickHeadingIsKeptAcrossACut) {
    cam.cur.yaw = kPi / 2;
    cam.ArmStickHeading(15, 0.0f, 1.0f);
    EXPECT_EQ(cam.cutFrames, 15);
    EXPECT_NEAR(cam.cutHeading[0], -1.0f, 1e-5f);  // up the screen, turned by the yaw
    const struct {
        float x, y;
        int kept;
    } cases[] = {{0.1f, 1.0f, 1}, {1.0f, 0.0f, 0}, {0.0f, 1.0f, 0}};  // a turned stick ends the hold
    for (const auto& c : cases) {
        float x = c.x, y = c.y;
        EXPECT_EQ(cam.KeepStickHeading(&x, &y), c.kept) << c.x << " " << c.y;
        if (c.kept) {
            EXPECT_NEAR(x, -1.0f, 1e-5f);
        }
    }
    EXPECT_EQ(cam.cutFrames, 0);
}

// The camera on a loaded map: zones and water.
class CameraOnMap : public SceneTest {
protected:
    void LoadZone(const char* name, float value) {
        Load({[&] {
            fixtures::MapModelNode n(name);
            n.tris = FlatSquare(-50, -50, 50, 50, 3);  // above the look point, below the eye
            n.key = 1;                                 // zones test grouped nodes only
            return n;
        }()});
        const MapCategory c = name[2] == 'S' ? kCatCHS : kCatCH;
        ASSERT_EQ(field.sceneRecord.Count(c), 1);
        field.sceneRecord.List(c)[0]->m_header = value;
        Start();
    }
    void Start() {
        cam().Init(&field);
        cam().SetFollowTarget(&point, nullptr);
        cam().Update(0, 1);
    }
    GameCamera& cam() { return *field.camera; }
    Vector4 point{0.0f, 0.0f, 0.0f, 0.0f};
};

TEST_F(CameraOnMap, YawZoneTurnsByItsStepAndReturnsWhenLeft) {
    LoadZone("CHS_turn", 90.0f);
    const float a = 90.0f * 0.0174533f;
    float goal = cam().yawShiftGoal;
    EXPECT_NEAR(goal, 0.075f * a, 1e-5f);
    for (int i = 0; i < 20; ++i) cam().Update(0, 0);
    EXPECT_NEAR(cam().yawShiftGoal, a, 1e-5f) << "never past the zone angle";
    EXPECT_GT(cam().yawShift, 0.5f);
    EXPECT_NEAR(cam().GetYaw(), -cam().yawShift, 1e-6f);
    point = Vector4(500.0f, 500.0f, 0.0f, 0.0f);  // out of the zone
    goal = cam().yawShiftGoal;
    cam().Update(0, 0);
    EXPECT_NEAR(cam().yawShiftGoal, 0.9f * goal, 1e-5f);
    // Field flag 0x004 drops the turn at once.
    game.fieldFlags |= 0x004;
    cam().Update(0, 0);
    EXPECT_EQ(cam().yawShift, 0.0f);
    game.fieldFlags &= ~0x004u;
}

TEST_F(CameraOnMap, HeightZoneLiftsTheEye) {
    LoadZone("CH_lift", 2.0f);
    for (int i = 0; i < 100; ++i) cam().Update(0, 0);
    EXPECT_NEAR(cam().heightShiftGoal, 2.0f, 1e-5f);
    EXPECT_NEAR(cam().heightShift, 2.0f, 0.02f);
}

TEST_F(CameraOnMap, EyeNeverRestsInTheSurfaceBand) {
    Load({[] {
        fixtures::MapModelNode n("WL_pool");
        n.tris = FlatSquare(-50, -50, 50, 50, 0);
        return n;
    }()});
    Start();
    cam().belowSurface = 0;
    const struct {
        float z, want;
        int below;
    } steps[] = {
        {0.5f, 0.75f, 0},    // just below the top of the band: pushed up
        {-0.5f, 0.75f, 0},   // inside from above: still pushed up
        {-1.0f, -1.0f, 1},   // through the band in one step: stays under
        {-0.5f, -0.75f, 1},  // under: held below the band
        {1.0f, 1.0f, 0},     // out above
    };
    for (const auto& s : steps) {
        cam().eye.z = s.z;
        cam().KeepOffSurface();
        EXPECT_NEAR(cam().eye.z, s.want, 1e-5f) << s.z;
        EXPECT_EQ(cam().belowSurface, s.below) << s.z;
    }
}

TEST_F(CameraOnMap, StyleWordThenNodeFlagsThenBossFlagsAndOption) {
    Load({fixtures::MapModelNode("cam01")});
    Start();
    CObj* node = field.mapScene->mainModel->FindNode("cam01");
    ASSERT_NE(node, nullptr);
    game.cameraStyleOption = -1;
    const struct {
        uint8_t word;
        uint32_t nodeFlags;
        bool withNode, boss;
        int want;
    } cases[] = {
        {1, 0x2, true, false, 1},        // the word wins
        {255, 0x2, true, false, 2},      // none: the node's flags
        {255, 0x8, true, false, 1},      {255, 0x800000, true, false, 0},
        {255, 0x0, true, false, -1},     // no style bit: the configured style
        {255, 0x0, false, true, 0},      // a boss fight
    };
    for (const auto& c : cases) {
        cam().styleWord = c.word;
        node->m_flags = c.nodeFlags;
        cam().cur.cameraNode = c.withNode ? node : nullptr;
        game.currentBoss = c.boss ? reinterpret_cast<CCharMgr*>(&game) : nullptr;
        EXPECT_EQ(GetCameraStyle(), c.want) << int(c.word) << " " << c.nodeFlags;
    }
    game.currentBoss = nullptr;
    cam().cur.cameraNode = nullptr;
    // Style 1 widens the view by its offset; snapping takes it at once.
    cam().styleWord = 1;
    cam().Update(0, 1);
    EXPECT_NEAR(cam().styleFov, 0.06981f, 1e-6f);
    cam().styleWord = 0;
    cam().Update(0, 0);
    EXPECT_NEAR(cam().styleFov, 0.75f * 0.06981f, 1e-6f);
}

}  // namespace
