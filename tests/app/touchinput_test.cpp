// The game-side touch object: the keyboard pinch, region dispatch by nearest
// centre, drag groups, activation delays, touch mode and the rear twist.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/padstate.h"
#include "app/touchinput.h"
#include "app/touchpanels.h"
#include "fake_input.h"
#include "menu/savemenu.h"

using inputtest::FakeClock;
using inputtest::FakeInput;

namespace {

// Drives the game-side touch object with a fake mouse, keyboard and clock, and records what it
// sends to its region handler. Step advances the time, places the pointer and runs
// touch.Update(pad), which is the only update the tests make, as panels is never updated directly.
// The handler appends a Call to calls, and the tests compare that list and the object's own tap,
// drag, pinch and mode state. Regions must be added, shaped and activated before the step that
// should hit them. The rear twist test uses no fixture and feeds finger positions straight into
// the slots.
struct Call {
    int id, value, kind, state, moved;
};

class TouchInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        SetupTouchPanels(panels);
        touch.Init(&panels);
        touch.SetHandler([this](int id, int value, int kind, int state, int moved) {
            calls.push_back(Call{id, value, kind, state, moved});
        });
    }
    // One step with the mouse at picture (x, y) = twice the touch units.
    void Step(uint32_t ms, bool left, float hx, float hy) {
        // Touch units are half picture pixels, 480 x 272 for 960 x 544, so (115, 112) puts the
        // mouse at (230, 224).
        clock.Advance(ms);
        fake.pointer.x = static_cast<int>(hx * 2);
        fake.pointer.y = static_cast<int>(hy * 2);
        fake.pointer.left = left;
        touch.Update(pad);
    }
    // Adds a rectangle that is active at once, the last 0 being no delay. Its value is ten times
    // its id, so a call can be checked for both. A failed ASSERT here leaves this helper only, and
    // the test goes on.
    void Rect(int id, float x0, float y0, float x1, float y1, int gestures, int group = 0) {
        ASSERT_NE(touch.AddRegion(id), nullptr);
        touch.SetRegionArea(id, x0, y0, x1, y1);
        touch.SetRegionGestures(id, gestures);
        touch.SetRegionValue(id, id * 10);
        touch.SetRegionDragGroup(id, group);
        touch.SetRegionFlag(id, 1, 0);
    }

    FakeInput fake;
    FakeClock clock;
    TouchPanels panels;
    TouchInput touch;
    PadState pad;
    std::vector<Call> calls;
};

TEST_F(TouchInputTest, PageUpPinchSequence) {
    fake.Key(0xC9, true);
    std::vector<float> scale, step;
    // The simulated fingers start at a quarter and three quarters of the area, then swap sides on
    // the second update. They also widen there: 120 * 1.01 = 121.2 from the centre at 240 gives
    // 361.2 and 118.8.
    for (int k = 1; k <= 10; ++k) {
        Step(33, false, 0, 0);
        EXPECT_EQ(touch.GetPinchState(), k == 1 ? 1 : 2) << k;
        if (k == 1) {
            const PinchPoints& p = touch.GetPinchNow();
            EXPECT_FLOAT_EQ(p.x1, 120);
            EXPECT_FLOAT_EQ(p.y1, 68);
            EXPECT_FLOAT_EQ(p.x2, 360);
            EXPECT_FLOAT_EQ(p.y2, 204);
        }
        if (k == 2) {
            const PinchPoints& p = touch.GetPinchNow();
            EXPECT_NEAR(p.x1, 361.2, 1e-3);
            EXPECT_NEAR(p.y1, 204.68, 1e-3);
            EXPECT_NEAR(p.x2, 118.8, 1e-3);
            EXPECT_NEAR(p.y2, 67.32, 1e-3);
        }
        scale.push_back(touch.GetPinchScale());
        step.push_back(touch.GetPinchStep());
    }
    EXPECT_NEAR(scale[1], 1.01, 1e-5);
    EXPECT_NEAR(scale[2], 1.01, 1e-5);
    EXPECT_NEAR(scale[3], 1.0201, 1e-5);
    EXPECT_NEAR(scale[4], 1.0201, 1e-5);
    // The scale grows by 1 % on even updates and rests on odd ones, so update k has 1.01 to the
    // power k / 2, rounded down: five growths by the tenth.
    EXPECT_NEAR(scale[9], std::pow(1.01, 5), 1e-4);
    for (int k : {3, 5, 7, 9}) EXPECT_NEAR(step[k - 1], 0.0, 1e-4) << k;
    float cx, cy;
    touch.GetPinchCenter(&cx, &cy);
    EXPECT_NEAR(cx, 240, 1e-3);
    EXPECT_NEAR(cy, 136, 1e-3);
    // The duration adds up the pinch's age at each update, 33 * 45 = 1485, not the 297 ms that
    // passed since it began.
    EXPECT_EQ(touch.GetPinchDuration(), 33 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9));
    fake.Key(0xC9, false);
    Step(33, false, 0, 0);
    EXPECT_EQ(touch.GetPinchState(), 3);
    Step(33, false, 0, 0);
    EXPECT_EQ(touch.GetPinchState(), 0);

    // Page Down narrows.
    fake.Key(0xD1, true);
    Step(33, false, 0, 0);
    // The first step only starts the pinch; the scale first changes on the second.
    Step(33, false, 0, 0);
    EXPECT_NEAR(touch.GetPinchScale(), 0.99, 1e-5);
    EXPECT_LT(touch.GetPinchSpread(), 0);
}

TEST_F(TouchInputTest, TapGoesToTheRegionWithTheNearestCentre) {
    Rect(1, 0, 0, 200, 200, kTouchTap);    // centre (100, 100)
    Rect(2, 50, 50, 150, 150, kTouchTap);  // centre (100, 100) too: later, not nearer
    Rect(3, 90, 90, 130, 130, kTouchTap);  // centre (110, 110)
    Rect(4, 300, 0, 400, 100, kTouchTap);  // not under the finger
    // Regions 1, 2 and 3 all contain the point. Centre (110, 110) is about 5.4 units away and
    // (100, 100) about 19.2, so region 3 gets the tap.
    Step(33, true, 115, 112);
    Step(60, true, 115, 112);
    EXPECT_TRUE(calls.empty());
    // Lifted 120 ms after the press; the handler hears of the tap now and not while the finger is
    // down.
    Step(60, false, 115, 112);
    EXPECT_EQ(touch.IsTapped(), 1);
    EXPECT_EQ(touch.GetTapCount(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 3);
    EXPECT_EQ(calls[0].value, 30);
    EXPECT_EQ(calls[0].kind, kTouchTap);
    EXPECT_EQ(calls[0].state, 1);
    EXPECT_EQ(touch.HasRegionHit(), 1);
    EXPECT_EQ(touch.GetHitRegion(), 3);

    // A circle wins when its centre is nearer.
    calls.clear();
    ASSERT_NE(touch.AddRegion(5), nullptr);
    touch.SetRegionShape(5, 1);
    touch.SetRegionCircle(5, 60, 60, 20);
    touch.SetRegionGestures(5, kTouchTap);
    touch.SetRegionFlag(5, 1, 0);
    // About 5.4 units from the circle's centre but about 52 from (100, 100), whose two rectangles
    // also contain the point.
    Step(33, true, 65, 62);
    Step(60, false, 65, 62);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 5);
}

TEST_F(TouchInputTest, DragStaysInItsGroup) {
    Rect(10, 0, 0, 100, 100, kTouchDrag, 5);
    Rect(11, 100, 0, 200, 100, kTouchDrag, 5);
    Rect(12, 200, 0, 300, 100, kTouchDrag, 7);
    Step(33, true, 50, 50);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 10);
    EXPECT_EQ(calls[0].kind, kTouchDrag);
    EXPECT_EQ(calls[0].state, 1);
    EXPECT_EQ(calls[0].moved, 0);
    // The drag began in region 10, yet the call goes to 11 because both are in group 5; moved is 1
    // now that the finger has left the region it started in.
    Step(33, true, 150, 50);  // over the other group-5 region
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].id, 11);
    EXPECT_EQ(calls[1].state, 2);
    EXPECT_EQ(calls[1].moved, 1);
    Step(33, true, 250, 50);  // group 7 does not take it; the capturing region still owns it
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(touch.HasRegionHit(), 1);
    EXPECT_EQ(touch.GetHitRegion(), 10);
    float dx, dy;
    touch.GetDragDelta(&dx, &dy);
    // The delta covers the last step, 150 to 250, not the 200 units since the press.
    EXPECT_FLOAT_EQ(dx, 100);
    EXPECT_FLOAT_EQ(dy, 0);
    Step(33, false, 250, 50);
    EXPECT_EQ(touch.GetDragState(), 3);
    Step(33, false, 250, 50);
    EXPECT_EQ(touch.GetDragState(), 0);
}

TEST_F(TouchInputTest, DelayedActivationTakesGesturesOnTheThirdUpdate) {
    ASSERT_NE(touch.AddRegion(7), nullptr);
    touch.SetRegionArea(7, 0, 0, 480, 272);
    touch.SetRegionGestures(7, 0x10);
    // With a delay of 3 the region takes nothing in the first two updates, although the pinch is
    // already running, and gets its first call in the third.
    EXPECT_EQ(touch.SetRegionFlag(7, 1, 3), 1);
    fake.Key(0xC9, true);
    Step(33, false, 0, 0);
    Step(33, false, 0, 0);
    EXPECT_TRUE(calls.empty());
    Step(33, false, 0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, kTouchPinch);
}

TEST_F(TouchInputTest, RegionOperationsOnMissingIdsChangeNothing) {
    EXPECT_EQ(touch.SetRegionArea(99, 0, 0, 1, 1), 0);
    EXPECT_EQ(touch.SetRegionFlag(99, 1, 0), 0);
    EXPECT_EQ(touch.RemoveRegion(99), 0);
    // No region has an id in this range yet, so the result is 0; once some do, the same range
    // gives 1 and leaves 3000 alone.
    EXPECT_EQ(touch.SetRegionsActive(2000, 2999, 0, 0), 0);
    for (int id : {2000, 2500, 3000}) touch.AddRegion(id);
    EXPECT_EQ(touch.SetRegionsActive(2000, 2999, 1, 0), 1);
    EXPECT_EQ(touch.FindRegion(2500)->active, 1);
    EXPECT_EQ(touch.FindRegion(3000)->active, 0);
    // An id of -1 stands for the first region in the list, here 2000, for finding as well as
    // removing.
    EXPECT_EQ(touch.FindRegion(-1)->id, 2000);
    EXPECT_EQ(touch.RemoveRegion(-1), 1);
    EXPECT_EQ(touch.FindRegion(2000), nullptr);
    TouchRegion image;
    image.id = 555;
    image.value = 9;
    image.gestures = kTouchHold;
    // The image's contents are copied but the region keeps its own id, so 2500 takes the value 9
    // and no region 555 appears.
    EXPECT_EQ(touch.SetRegionRect(2500, image), 1);
    EXPECT_EQ(touch.FindRegion(2500)->value, 9);
    EXPECT_EQ(touch.FindRegion(555), nullptr);
    // A node marked for removal goes at the next update and takes nothing.
    touch.FindRegion(2500)->remove = 1;
    Step(33, false, 0, 0);
    EXPECT_EQ(touch.FindRegion(2500), nullptr);
    touch.RemoveAllRegions();
    EXPECT_EQ(touch.FindRegion(-1), nullptr);
}

TEST_F(TouchInputTest, PadEndsTouchModeAndATouchStartsIt) {
    Step(33, true, 100, 100);
    EXPECT_EQ(touch.touchActive, 1);
    Step(33, false, 100, 100);
    const int axes[4] = {0, 0, 0, 0};
    pad.Step(0x8, axes, 0);
    Step(33, false, 100, 100);
    EXPECT_EQ(touch.touchActive, 0);
    // The pad button is let go first, so that the touch alone decides the mode in the next step.
    pad.Step(0, axes, 0);
    Step(33, true, 100, 100);
    EXPECT_EQ(touch.touchActive, 1);
}

TEST(TouchInputRear, TwistNeedsOppositeHorizontalMovesOnBothHalves) {
    struct Case {
        float leftMove, rightMove;
        int twist;
    } cases[] = {
        {-20, 20, 2},
        {20, -20, 1},
        {20, 20, 0},    // same direction
        {-20, 12, 0},   // 48 is not above 60
        {-25, 18, 2},   // -100 and 72: the total -28 is below 30
        {-30, 18, 0},   // -120 and 72: the total -48 is not
    };
    for (const Case& c : cases) {
        TouchInput t;
        RearPoint pts[2] = {{1, 200, 200}, {2, 700, 200}};
        // The loop updates before it moves, so the call after it delivers the fifth move. The
        // totals noted in the cases are four moves' worth: 12 * 4 = 48, -25 * 4 = -100.
        for (int i = 0; i < 5; ++i) {
            t.UpdateRearSlots(pts, 2);
            pts[0].x += c.leftMove;
            pts[1].x += c.rightMove;
        }
        t.UpdateRearSlots(pts, 2);
        // 2 means the fingers moved apart, 1 that they moved towards each other.
        EXPECT_EQ(t.GetRearTwist(), c.twist) << c.leftMove << "," << c.rightMove;
    }
    // One finger alone never twists, and a lost finger frees its slot two steps later.
    TouchInput t;
    RearPoint one = {4, 200, 200};
    for (int i = 0; i < 6; ++i, one.x -= 30) t.UpdateRearSlots(&one, 1);
    EXPECT_EQ(t.GetRearTwist(), 0);
    float x, y;
    ASSERT_TRUE(t.FindBestRearPoint(&x, &y));
    // The first update without the finger marks its slot -1 and the second sets it to 0, free
    // again. After that there is no rear point to find.
    t.UpdateRearSlots(nullptr, 0);
    EXPECT_EQ(t.rear[0].key, -1);
    t.UpdateRearSlots(nullptr, 0);
    EXPECT_EQ(t.rear[0].key, 0);
    EXPECT_FALSE(t.FindBestRearPoint(&x, &y));
}

}  // namespace
