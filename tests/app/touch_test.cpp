// Touch panels from the mouse on a scripted timeline with the fake clock:
// tap, counted tap, hold, drag, ids, the save-slot screen and the letterbox.
#include <gtest/gtest.h>

#include "app/touchpanels.h"
#include "fake_input.h"
#include "menu/savemenu.h"

using inputtest::FakeClock;
using inputtest::FakeInput;

namespace {

// Scripts the mouse against the touch panels on a clock that moves only when told to. A test calls
// Frame to let time pass, place the pointer and run one panels.Update(), then asks panels about
// the state after that update: touch points, raw reports, or the counted tap, hold and drag
// results. Panel 0 follows the left button and panel 1 the right. The picture rectangle and the
// slot-screen flag live outside the fixture's objects, so they are put back around the tests. The
// last test needs no mouse and checks settings on a TouchPanels of its own.
class TouchPanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        SetupTouchPanels(panels);
    }
    // Runs even after a failed ASSERT, so a test that stops halfway can't leave the slot screen
    // active or a letterbox set for the next one.
    void TearDown() override {
        SaveMenu_SetSlotScreenActive(false);
        TouchPanels::SetPictureRect(0, 0, 0, 0);
    }
    // One update after `ms` milliseconds with the mouse at client (x, y).
    void Frame(uint32_t ms, bool left, int x, int y, bool right = false) {
        // Time passes before the new mouse state is seen, so the ms of a press frame lie before
        // the press and don't count towards its duration.
        clock.Advance(ms);
        fake.pointer.x = x;
        fake.pointer.y = y;
        fake.pointer.left = left;
        fake.pointer.right = right;
        panels.Update();
    }
    // Copies the result out even when there is no tap, so r means something only when this returns
    // true.
    bool CountedTap(TouchCountedTapResult* r = nullptr) {
        TouchCountedTapResult t;
        const bool got = panels.GetCountedTapResult(0, 0, &t);
        if (r) *r = t;
        return got;
    }
    bool Hold(TouchHoldResult* r) { return panels.GetHoldResult(0, 0, r); }
    bool Drag(TouchDragResult* r) { return panels.GetDragResult(0, 0, r); }

    FakeInput fake;
    FakeClock clock;
    TouchPanels panels;
};

TEST_F(TouchPanelsTest, ClickWithin200msIsOneCountedTapOnTheReleaseFrame) {
    Frame(33, true, 300, 200);
    TouchPointRecord rec;
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.kind, 1);
    EXPECT_FALSE(CountedTap());
    Frame(50, true, 301, 200);
    Frame(50, true, 301, 201);
    EXPECT_FALSE(CountedTap());
    // The release comes 50 + 50 + 50 = 150 ms after the press; the 33 ms of the press frame are
    // not part of it.
    Frame(50, false, 301, 201);
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.kind, 4);
    EXPECT_EQ(rec.ms, 150);
    TouchCountedTapResult r;
    ASSERT_TRUE(CountedTap(&r));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.x, 301);
    EXPECT_EQ(r.y, 201);
    // One idle frame later the tap is gone, so a caller has to ask after every update or miss it.
    Frame(33, false, 301, 201);
    EXPECT_FALSE(CountedTap());

    // Held for 250 ms: no tap.
    Frame(33, true, 300, 200);
    // 125 + 125 = 250 ms down is past the 200 ms limit. The 300 ms wait that follows shows that no
    // tap turns up late either.
    Frame(125, true, 300, 200);
    Frame(125, false, 300, 200);
    EXPECT_FALSE(CountedTap());
    Frame(300, false, 300, 200);
    EXPECT_FALSE(CountedTap());
}

TEST_F(TouchPanelsTest, HoldingStillReportsAHoldFromOneSecond) {
    Frame(33, true, 400, 300);
    TouchHoldResult h;
    // t is the time since the press: at 900 there is no hold yet, at 1000 there is.
    for (int t = 100; t <= 1200; t += 100) {
        Frame(100, true, 400, 300);
        EXPECT_EQ(Hold(&h), t >= 1000) << t;
        if (t >= 1000) {
            EXPECT_EQ(h.kind, 2);
        }
    }
    // The release still yields a hold result, with kind 4, for this one frame.
    Frame(100, false, 400, 300);
    ASSERT_TRUE(Hold(&h));
    EXPECT_EQ(h.kind, 4);
    Frame(100, false, 400, 300);
    EXPECT_FALSE(Hold(&h));
}

TEST_F(TouchPanelsTest, MovingBeforeTheHoldTimeCancelsItUntilTheNextPress) {
    TouchHoldResult h;
    Frame(33, true, 400, 300);
    Frame(200, true, 430, 300);  // 30 units
    Frame(200, true, 400, 300);  // back at the start
    // Adds 8 * 200 = 1600 ms to the 400 already held, well past one second and back on the
    // starting point. The early move must therefore be remembered, not just measured as the
    // present distance.
    for (int i = 0; i < 8; ++i) {
        Frame(200, true, 400, 300);
        EXPECT_FALSE(Hold(&h)) << i;
    }
    Frame(33, false, 400, 300);
    Frame(33, false, 400, 300);
    Frame(33, true, 400, 300);
    Frame(1000, true, 400, 300);
    EXPECT_TRUE(Hold(&h));
}

TEST_F(TouchPanelsTest, DragStopsWhenTheMouseLeavesThePicture) {
    TouchDragResult d;
    Frame(33, true, 900, 100);
    ASSERT_TRUE(Drag(&d));
    EXPECT_EQ(d.kind, 1);
    // Kept to prove that coming back into the picture starts a new touch, although the button was
    // never let go.
    const int id = d.id;
    Frame(33, true, 950, 110);
    ASSERT_TRUE(Drag(&d));
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.startX, 900);
    EXPECT_EQ(d.x, 950);
    EXPECT_EQ(d.dx, 50);
    EXPECT_EQ(d.dy, 10);
    Frame(33, true, 1000, 110);  // past the right edge of the picture
    EXPECT_FALSE(Drag(&d));
    Frame(33, true, 1010, 110);
    EXPECT_FALSE(Drag(&d));
    Frame(33, true, 940, 110);  // back inside: a new finger
    ASSERT_TRUE(Drag(&d));
    EXPECT_EQ(d.kind, 1);
    EXPECT_NE(d.id, id);
}

TEST_F(TouchPanelsTest, RearPanelFollowsTheRightButtonInItsOwnRange) {
    Frame(33, false, 480, 272, true);
    EXPECT_EQ(panels.IsTouching(0), 0);
    EXPECT_EQ(panels.IsTouching(1), 1);
    int id = -1;
    float x = 0, y = 0, f = 0;
    ASSERT_EQ(panels.GetReport(1, 0, &id, &x, &y, &f), 1);
    EXPECT_FLOAT_EQ(x, 480.0f);
    // The rear panel's y runs from 54.5 to 445, so the middle of the picture gives 54.5 + 0.5 *
    // 390.5 = 249.75; x stays 480.
    EXPECT_FLOAT_EQ(y, 54.5f + 272.0f / 544.0f * (445.0f - 54.5f));
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_EQ(panels.GetReport(1, 1, &id, &x, &y, &f), 0);
    EXPECT_EQ(panels.CountTouchPoints(1, 0x2), 1);
    EXPECT_EQ(panels.CountTouchPoints(0, 0x1F), 0);
}

TEST_F(TouchPanelsTest, TouchIdWrapsFrom127To0) {
    panels.panels[0].touchId = 126;
    Frame(33, true, 10, 10);
    EXPECT_EQ(panels.panels[0].touchId, 127);
    // The id advances on a new press, so the finger has to lift before the second press can take
    // it from 127 to 0.
    Frame(33, false, 10, 10);
    Frame(33, true, 10, 10);
    EXPECT_EQ(panels.panels[0].touchId, 0);
}

TEST_F(TouchPanelsTest, SlotScreenOpeningUnderAFingerIgnoresItThenDropsTouches) {
    Frame(33, true, 100, 100);
    SaveMenu_SetSlotScreenActive(true);
    Frame(33, true, 100, 100);
    TouchPointRecord rec;
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.kind, 3);
    int id = 0;
    float x, y, f;
    // A report returns 1 for an ordinary touch, 2 for one being ignored as here, and 0 when there
    // is none.
    EXPECT_EQ(panels.GetReport(0, 0, &id, &x, &y, &f), 2);
    EXPECT_EQ(panels.panels[0].lastRecord.kind, 3);
    Frame(33, true, 100, 100);
    EXPECT_EQ(panels.IsTouching(0), 0);
    EXPECT_EQ(panels.GetReport(0, 0, &id, &x, &y, &f), 0);
    // Released 99 ms after the press, which would be a counted tap had the slot screen not opened.
    Frame(33, false, 100, 100);
    EXPECT_FALSE(panels.GetTouchPoint(0, &rec));  // the ignored finger gives no release
    EXPECT_FALSE(CountedTap());
}

TEST_F(TouchPanelsTest, LetterboxBarsAreRemovedAndTheWholePictureTouches) {
    // A 1000 x 544 client with the picture at x 20..979.
    fake.pointer.clientWidth = 1000;
    TouchPanels::SetPictureRect(20, 0, 960, 544);
    struct Case {
        int clientX, clientY;
        bool touches;
        int x, y;
    } cases[] = {
        {10, 100, false, 0, 0},   // in the left bar
        {20, 0, true, 0, 0},
        {979, 543, true, 959, 543},  // the last picture pixel
        {980, 100, false, 0, 0},  // right bar
        {500, 544, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Lifting first makes the next frame a fresh press; otherwise the touch of the previous
        // case would carry on into this one.
        Frame(33, false, c.clientX, c.clientY);
        Frame(33, true, c.clientX, c.clientY);
        EXPECT_EQ(panels.IsTouching(0), c.touches ? 1 : 0) << c.clientX << "," << c.clientY;
        TouchPointRecord rec;
        if (c.touches && panels.GetTouchPoint(0, &rec)) {
            EXPECT_EQ(rec.x, c.x);
            EXPECT_EQ(rec.y, c.y);
        }
    }
    // A doubled window with the picture filling it.
    fake.pointer.clientWidth = 1920;
    fake.pointer.clientHeight = 1088;
    // With an all-zero rectangle the picture fills the client, so the last pixel halves and rounds
    // down: 1919 to 959 and 1087 to 543.
    TouchPanels::SetPictureRect(0, 0, 0, 0);
    Frame(33, false, 0, 0);
    Frame(33, true, 1919, 1087);
    TouchPointRecord rec;
    ASSERT_TRUE(panels.GetTouchPoint(0, &rec));
    EXPECT_EQ(rec.x, 959);
    EXPECT_EQ(rec.y, 543);
}

TEST_F(TouchPanelsTest, PlainTapOnReleaseOrWhenTheFingerVanishes) {
    panels.EnableGestures(0, kGestureTap, 0, nullptr);
    TouchTapResult t;
    Frame(33, true, 200, 100);
    Frame(100, false, 200, 100);
    ASSERT_TRUE(panels.GetTapResult(0, 0, &t));
    EXPECT_EQ(t.x, 200);
    EXPECT_FALSE(panels.GetTapResult(0, 1, &t));
    // Moved more than 2.5 % of the width: no tap.
    Frame(33, true, 200, 100);
    // 2.5 % of 960 is 24 pixels, and this move is 30.
    Frame(33, true, 230, 100);
    Frame(33, false, 230, 100);
    EXPECT_FALSE(panels.GetTapResult(0, 0, &t));
}

TEST_F(TouchPanelsTest, GestureRectanglesAndMasks) {
    TouchPanels p;
    p.Init();
    p.SetPanelEnabled(0, true);
    p.SetPanelRange(0, 0, 0, 960, 544, 0, 1);
    const float rect[4] = {100, 100, 199, 199};
    // The unknown bit 16 is dropped from the mask. The rectangle is stored under index 3 with its
    // right edge made exclusive, 199 becoming 200.
    p.EnableGestures(0, kGestureDrag | 16, 0, rect);
    EXPECT_EQ(p.panels[0].gestureMask, kGestureDrag);
    EXPECT_EQ(p.panels[0].gestureRect[3][0], 100);
    EXPECT_EQ(p.panels[0].gestureRect[3][2], 200);
    p.EnableGestures(0, kGestureCountedTap, 3, nullptr);
    EXPECT_EQ(p.panels[0].tapCountNeeded, 3);
    p.SetGestureMask(0, 0xF);
    EXPECT_EQ(p.GetGestureMask(0), 7);
    EXPECT_EQ(InterpolateInt(0, 100, 0, 10, 5), 50);
    // A third of the way from 10 down to 0 is 6.67, and 7 is expected: cutting off the whole
    // result would give 6, while cutting the step of -3.33 to -3 gives 7.
    EXPECT_EQ(InterpolateInt(10, 0, 0, 3, 1), 7);
    EXPECT_FLOAT_EQ(InterpolateFloat(0, 1, 0, 4, 1), 0.25f);
}

}  // namespace
