// The touch region an object projects onto the 480 x 272 panel.
#include "actor_support.h"
#include "field/gameservices.h"

namespace {

using namespace actortest;

class TouchRegionTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // A projection whose w is the view depth, with an identity view: a
        // point at depth 2 lands at (x / 2, y / 2) in clip space.
        MatrixIdentity(gm.cam.proj);
        gm.cam.proj.m[11] = 1.0f;
        gm.cam.proj.m[15] = 0.0f;
        MatrixIdentity(gm.cam.view);
        obj = new CArrangeBase;
        obj->kind = 4;
        obj->arrangeId = 7;
        region = touch.AddRegion(2007);
        region->active = 7;
    }
    // A point at depth 2 that lands on panel position (sx, sy).
    static Vector4 At(float sx, float sy, float depth = 2.0f) {
        return Vector4((sx / 240.0f - 1.0f) * depth, (1.0f - sy / 136.0f) * depth, depth, 0.0f);
    }
    void Corners(float x0, float y0, float x1, float y1) {
        obj->touchPoints[0] = At(x0, y0);
        obj->touchPoints[1] = At(x1, y0);
        obj->touchPoints[2] = At(x0, y1);
        obj->touchPoints[3] = At(x1, y1);
    }
    void ExpectArea(float x0, float y0, float x1, float y1, int active) {
        EXPECT_NEAR(region->geometry[0], x0, 0.01f);
        EXPECT_NEAR(region->geometry[1], y0, 0.01f);
        EXPECT_NEAR(region->geometry[2], x1, 0.01f);
        EXPECT_NEAR(region->geometry[3], y1, 0.01f);
        EXPECT_EQ(region->active, active);
    }
    CArrangeBase* obj = nullptr;
    TouchRegion* region = nullptr;
};

TEST_F(TouchRegionTest, SmallRectanglesGrowToFortyUnitsAboutTheirCentre) {
    struct Case {
        float x0, y0, x1, y1;
        float ex0, ey0, ex1, ey1;
    } cases[] = {
        {95, 50, 105, 150, 80, 50, 120, 150},    // 10 wide at x = 100
        {95, 100, 105, 110, 80, 85, 120, 125},   // both ways
        {10, 20, 300, 250, 10, 20, 300, 250},    // large enough
        {200, 60, 240, 100, 200, 60, 240, 100},  // exactly 40
    };
    for (const Case& c : cases) {
        Corners(c.x0, c.y0, c.x1, c.y1);
        obj->UpdateTouchRegion();
        ExpectArea(c.ex0, c.ey0, c.ex1, c.ey1, 1);
    }
}

TEST_F(TouchRegionTest, FewerThanTwoVisibleCornersParkTheRegion) {
    Corners(95, 50, 105, 150);
    for (int i = 1; i < 4; ++i) obj->touchPoints[i].z = 0.5f;  // w below 1: too near or behind
    obj->UpdateTouchRegion();
    ExpectArea(-100, -100, -100, -100, 0);

    Corners(95, 50, 105, 150);
    for (Vector4& p : obj->touchPoints) p.x = -100000.0f;  // no corner takes part
    obj->UpdateTouchRegion();
    ExpectArea(-100, -100, -100, -100, 0);

    // Two corners in front are enough.
    Corners(95, 50, 105, 150);
    obj->touchPoints[2].z = obj->touchPoints[3].z = 0.5f;
    obj->UpdateTouchRegion();
    ExpectArea(80, 30, 120, 70, 1);
}

TEST_F(TouchRegionTest, DepthOutsideTheViewLeavesACornerOut) {
    // z / w = (depth + shift) / depth: a shift of -3 at depth 2 gives -0.5.
    gm.cam.proj.m[14] = -3.0f;
    Corners(95, 50, 105, 150);
    obj->touchPoints[0] = At(50, 50, 4.0f);  // z / w = 0.25: taken
    obj->touchPoints[1] = At(70, 50, 4.0f);
    obj->UpdateTouchRegion();
    ExpectArea(40, 30, 80, 70, 1);
}

TEST_F(TouchRegionTest, NothingHappensWithoutAnIdOrWhileSuspended) {
    Corners(95, 50, 105, 150);
    const auto untouched = [&] {
        region->geometry[0] = 1.5f;
        region->active = 7;
        obj->UpdateTouchRegion();
        EXPECT_EQ(region->geometry[0], 1.5f);
        EXPECT_EQ(region->active, 7);
    };
    obj->arrangeId = CArrangeBase::kNoArrangeId;
    untouched();
    obj->arrangeId = 7;
    GameFlagWrite(406, 1);
    untouched();
    GameFlagWrite(406, 0);
    for (uint32_t f : {0x1u, 0x400u}) {
        game.fieldFlags = f;
        untouched();
    }
    game.fieldFlags = 0;
    for (int k = 0; k < 3; ++k) {
        gm.touchSuspend[k] = 1;
        untouched();
        gm.touchSuspend[k] = 0;
    }
    obj->UpdateTouchRegion();
    ExpectArea(80, 50, 120, 150, 1);
}

TEST_F(TouchRegionTest, TheRealCameraPutsAnObjectAheadInsideThePanel) {
    gm.cam.viewTarget = Vector4(0, 0, 0);
    gm.cam.MoveTo(0, 10.0f, 0.0f, GameCamera::kBaseElevation, 0.8f, 0, nullptr, nullptr);
    for (int i = 0; i < 8; ++i)
        obj->touchPoints[i] = Vector4(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 1.8f : 0.0f);
    obj->UpdateTouchRegion();
    EXPECT_EQ(region->active, 1);
    const float cx = (region->geometry[0] + region->geometry[2]) / 2;
    EXPECT_NEAR(cx, 240.0f, 1.0f);  // straight ahead
    EXPECT_GT(region->geometry[2] - region->geometry[0], 40.0f);
    EXPECT_LT(region->geometry[1], 136.0f);  // standing on the target, rising above it
}

}  // namespace
