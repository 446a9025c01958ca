// The camera's final view: the projection's smallest perspective, the
// ZoomFOV focus, the look point's wall slide and jumps, the shake on the
// field's time scale, the view volume that culls model drawing, the shadow
// cascades and the floor search after a reset.
#include <cmath>

#include "app/culling.h"
#include "core/math_view.h"
#include "field/camera.h"
#include "mapscene_support.h"

namespace {

using namespace scenetest;
using actortest::RecordingChar;
using fixtures::FlatSquare;
using fixtures::Triangle;

// An upright wall from (x0, y0) to (x1, y1) over z -5..5.
std::vector<Triangle> Wall(float x0, float y0, float x1, float y1) {
    const Vector4 a(x0, y0, -5), b(x1, y1, -5), c(x1, y1, 5), d(x0, y0, 5);
    return {Triangle{{a, b, c}}, Triangle{{a, c, d}}};
}

MapModelNode Surface(const char* name, std::vector<Triangle> tris) {
    MapModelNode n(name);
    n.tris = std::move(tris);
    return n;
}

class CameraView : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        cam().Init(&field);
        gfx.log.Clear();
    }
    GameCamera& cam() { return *field.camera; }
    // One view straight down the y axis at the look point.
    void View(const Vector4& look, int snap = 0, float perspective = 0.7f) {
        cam().ApplyView(look.Add(Vector4(0, -10, 3)), look, perspective, snap);
    }
};

TEST_F(CameraView, ProjectionNeverNarrowerThanOneDegree) {
    cam().aspect = 1.5f;
    View(Vector4(), 1, 0.0f);
    Matrix4 want;
    MatrixPerspectiveFov(want, 0.01745f, 1.5f, cam().cur.nearClip, cam().cur.farClip);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(cam().proj.m[i], want.m[i]) << i;
}

TEST_F(CameraView, ZoomFocusRunsAtLeastTwentyStepsAndEasesBack) {
    RecordingChar actor;
    actor.Position() = Vector4(3, 4, 0);
    cam().StartZoomFOV(&actor, 5, 0.5f, 2.0f);
    float lowest = 1.0f;
    for (int step = 1; step <= 19; ++step) {
        View(Vector4());
        ASSERT_EQ(cam().zoomLength, 20) << step;
        lowest = std::min(lowest, cam().zoomFactor);
        EXPECT_LT(cam().zoomFactor, 1.0f) << step;
        // Easing out from step 10 no longer follows the actor.
        EXPECT_EQ(cam().zoomActor == nullptr, step >= 10) << step;
    }
    EXPECT_LT(lowest, 0.6f);
    View(Vector4());
    EXPECT_EQ(cam().zoomLength, 0);
    EXPECT_EQ(cam().zoomFactor, 1.0f);
}

TEST_F(CameraView, ZoomFocusLooksAtTheActorAndEndsEarlyWhenItLeavesTheWorld) {
    RecordingChar actor;
    actor.Position() = Vector4(3, 4, 0);
    cam().StartZoomFOV(&actor, 30, 0.5f, 2.0f);
    View(Vector4(), 1);
    EXPECT_NEAR(cam().zoomPoint.x, 3.0f, 1e-4f);
    EXPECT_NEAR(cam().zoomPoint.z, 2.0f, 1e-4f);
    actor.Position() = Vector4(-30000, 0, 0);
    View(Vector4());
    EXPECT_EQ(cam().zoomFrame, 20);  // moved to the last ten steps
    EXPECT_EQ(cam().zoomActor, nullptr);
}

TEST_F(CameraView, LongLookJumpsAreTakenAtOnceBehindAFrozenPicture) {
    const struct {
        float jump, x;
        bool frozen;
    } cases[] = {{11.0f, 11.0f, true}, {9.0f, 4.5f, false}, {-10.5f, -10.5f, true}};
    for (const auto& c : cases) {
        cam().lastLook = Vector4();
        gfx.log.Clear();
        View(Vector4(c.jump, 0, 0));
        EXPECT_NEAR(cam().viewTarget.x, c.x, 1e-4f) << c.jump;
        EXPECT_EQ(gfx.log.Count("FreezeScreen 5"), c.frozen ? 1u : 0u) << c.jump;
    }
}

// A camera floor under x -20..-0.5 and a wall along x = 4 from y -20 to 20.
class CameraWalls : public CameraView {
protected:
    void SetUp() override {
        CameraView::SetUp();
        Load({Surface("CL_floor", FlatSquare(-20, -20, -0.5f, 20, 0)), Surface("CL_wall", Wall(4, -20, 4, 20))});
    }
};

TEST_F(CameraWalls, LookPointSlidesAlongWallsUnlessAboveAFloor) {
    const struct {
        Vector4 last, look;
        float x, y;
    } cases[] = {
        // Through the wall: slid back along it, just in front.
        {Vector4(2, 0, 0), Vector4(10, 0, 0), 3.99f, 0.0f},
        {Vector4(2, 0, 0), Vector4(14, 6, 0), 3.99f, 6.0f},
        // Over the floor the look point stays whatever lies between.
        {Vector4(8, 0, 0), Vector4(-2, 0, 0), -2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        cam().lastLook = c.last;
        Vector4 eye = c.look.Add(Vector4(0, -10, 3)), look = c.look;
        cam().CollideLookPoint(eye, look);
        // Short moves are halved toward the last look point.
        const float dx = c.x - c.last.x, dy = c.y - c.last.y;
        const bool whole = dx * dx + dy * dy > 100.0f;
        EXPECT_NEAR(look.x, whole ? c.x : 0.5f * (c.x + c.last.x), 1e-3f) << c.look.x;
        EXPECT_NEAR(look.y, whole ? c.y : 0.5f * (c.y + c.last.y), 1e-3f) << c.look.x;
        EXPECT_NEAR(eye.x - look.x, 0.0f, 1e-4f);
        EXPECT_NEAR(eye.y - look.y, -10.0f, 1e-4f);
    }
}

TEST_F(CameraView, SlideBetweenNarrowWallsEndsOnAFreePoint) {
    // A wedge whose walls meet at (20, 0); the look point lies beyond the tip.
    Load({Surface("CL_a", Wall(-20, 3, 20, 0)), Surface("CL_b", Wall(-20, -3, 20, 0))});
    cam().lastLook = Vector4(-10, 0.2f, 0);
    Vector4 eye(30, 0.5f, 3), look(30, 0.5f, 0);
    cam().CollideLookPoint(eye, look);
    // Inside the wedge: below wall a, above wall b.
    const float upper = 3.0f * (20.0f - look.x) / 40.0f;
    EXPECT_LT(look.x, 20.0f);
    EXPECT_LT(look.y, upper);
    EXPECT_GT(look.y, -upper);
}

TEST_F(CameraView, ShakeCountsDownOnTheFieldTimeScale) {
    const struct {
        float scale;
        int steps;
    } cases[] = {{1.0f, 10}, {0.5f, 20}};
    for (const auto& c : cases) {
        field.timeScale = c.scale;
        cam().StartQuake(1.0f, 2.0f, 10);
        int steps = 0;
        while (cam().quakeFrames > 0.0f && steps < 100) {
            View(Vector4(), 1);
            ++steps;
            // The stored look point stays; only the drawn one shakes.
            EXPECT_EQ(cam().viewTarget.x, 0.0f);
        }
        EXPECT_EQ(steps, c.steps) << c.scale;
    }
}

TEST_F(CameraView, ViewVolumeCullsWhatTheCameraCannotSee) {
    cam().cur.nearClip = 1.0f;
    cam().cur.farClip = 100.0f;
    cam().leverFovScale = 1.0f;  // as the lever rests
    View(Vector4(0, 0, 0), 1);
    cam().UpdateViewVolume(0);
    const struct {
        Vector4 sphere;  // centre and radius
        int visible;
    } cases[] = {
        {Vector4(0, 0, 0, 1), 1},  {Vector4(0, -30, 3, 1), 0},  {Vector4(60, 10, 0, 1), 0},
        {Vector4(60, 10, 0, 58), 1}, {Vector4(0, 200, 3, 1), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CullSphereHook(c.sphere, nullptr, Matrix4{}, Matrix4{}, Matrix4{}, &game.frustum), c.visible)
            << c.sphere.x << " " << c.sphere.y << " " << c.sphere.w;
    // Before the lever has eased in, the perspective is 0: the volume is at
    // least as wide as the projection's smallest.
    cam().leverFovScale = 0.0f;
    cam().UpdateViewVolume(0);
    EXPECT_EQ(CullSphereHook(Vector4(60, 10, 0, 1), nullptr, Matrix4{}, Matrix4{}, Matrix4{}, &game.frustum), 0);
    EXPECT_EQ(CullSphereHook(Vector4(0, 0, 0, 1), nullptr, Matrix4{}, Matrix4{}, Matrix4{}, &game.frustum), 1);
}

TEST_F(CameraView, ShadowCascadesSplitTheTextureInHalves) {
    cam().shadowNear = 32.0f;
    cam().shadowFar = 96.0f;
    View(Vector4(5, 5, 0), 1);
    cam().UpdateShadowCascades(2);
    EXPECT_NEAR(cam().cascadeSplits[1], 32.096f, 1e-3f);
    EXPECT_NEAR(cam().cascadeSplits[2], 96.0f, 1e-4f);
    for (int i = 0; i < 2; ++i) {
        Vector4 t;
        TransformCoordProject(t, Vector4(5, 5, 0, 1), cam().shadowTex[i]);
        EXPECT_GE(t.x, 0.5f * i) << i;
        EXPECT_LE(t.x, 0.5f * i + 0.5f) << i;
        EXPECT_GE(t.y, 0.0f);
        EXPECT_LE(t.y, 1.0f);
        cam().PublishShadowCascade(i);
        EXPECT_EQ(std::memcmp(&field.shadowBlock.tex, &cam().shadowTex[i], sizeof(Matrix4)), 0);
    }
}

TEST_F(CameraWalls, FloorSearchAfterAResetWalksAheadOfTheActor) {
    RecordingChar actor;
    cam().focusActor = &actor;
    const struct {
        Vector4 look;
        float facing;
        float x;
    } cases[] = {
        {Vector4(-5, 0, 2), 0.0f, -5.0f},           // already above the floor
        {Vector4(3, 0, 2), 1.5707963f, -1.0f},      // the search runs along -x: a floor 4 further on
        {Vector4(3, 0, 2), -1.5707963f, 3.0f},      // along +x: no floor within 40
    };
    for (const auto& c : cases) {
        actor.facing = c.facing;
        cam().lookAt = c.look;
        cam().FindFloorForLook();
        EXPECT_NEAR(cam().lookAt.x, c.x, 1e-3f) << c.facing;
    }
}

}  // namespace
