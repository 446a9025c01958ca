// The touch list control held by the touch panels: slots and draw order,
// items and edits, pad cursor, page keys, key repeat and wrap-around, front
// panel press/drag/flick/tap, rear panel drag, the ends, looping lists, the
// input lock and the order of events. Touches come from scripted mouse
// frames through the panels (left button = front finger, right = rear) or,
// for two fingers, from touch point records written into the panels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../app/fake_input.h"
#include "app/game.h"
#include "app/global.h"
#include "app/pad.h"
#include "app/touchpanels.h"
#include "core/config.h"
#include "field/ui/msgwindows.h"
#include "libmisc/libcpu.h"
#include "menu/savemenu.h"
#include "menu/touchlist.h"

using inputtest::FakeClock;
using inputtest::FakeInput;

namespace {

struct Ev {
    int slot, kind, id, cause;
    bool operator==(const Ev& o) const { return slot == o.slot && kind == o.kind && id == o.id && cause == o.cause; }
};
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{slot " << e.slot << " kind " << e.kind << " id " << e.id << " cause " << e.cause << "}";
}

std::vector<Ev> g_events;
std::vector<int> g_drawn;  // pre-draw slots, then rows as 100 + row for item draws
std::vector<TouchListItemDrawInfo> g_rows;

void Record(const TouchListEvent* e) { g_events.push_back({e->slot, e->kind, e->item ? e->item->id : -1, e->cause}); }
void PreDraw(const TouchListDrawInfo* info) { g_drawn.push_back(info->slot); }
void ItemDraw(const TouchListDrawInfo*, const TouchListItemDrawInfo* row) { g_rows.push_back(*row); }

constexpr uint32_t kHatUp = 0, kHatRight = 9000, kHatDown = 18000, kHatLeft = 27000, kHatNone = 0xFFFF;

class TouchListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoreSystemInit(); }
    void SetUp() override {
        g_events.clear();
        g_drawn.clear();
        g_rows.clear();
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        SetupTouchPanels(panels);
        pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
        fake.attached = true;
        ASSERT_EQ(pad.Init(), 1);
        // Joystick buttons that give the decide bit and another bit for pad mode.
        for (int b = 0; b < 32; ++b) {
            fake.joy = plat::JoystickState{};
            fake.joy.buttons[b] = 0x80;
            const uint32_t bits = static_cast<uint32_t>(pad.Read(0));
            if (bits == kDecide && decideButton < 0) decideButton = b;
            if (bits == kPadMode && padModeButton < 0) padModeButton = b;
        }
        fake.joy = plat::JoystickState{};
        ASSERT_GE(decideButton, 0);
        ASSERT_GE(padModeButton, 0);
    }
    void TearDown() override {
        list.Free(-1);
        pad.Release();
        SaveMenu_SetSlotScreenActive(false);
    }

    // A list of `count` rows (ids 100 + i) at (x, y) in touch units, 5 rows of 20 in view.
    int MakeList(int count, bool padMode, int x = 10, int y = 10, int height = 100) {
        const int s = list.Alloc();
        std::vector<TouchListItem> items(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) items[static_cast<size_t>(i)] = {100 + i, i};
        list.SetItems(s, items.data(), count, 20, 20);
        list.SetPosition(s, x, y);
        list.SetViewSize(s, 100, height);
        list.SetEventCallback(s, Record);
        list.SetPadInput(s, true, false, kPadMode, kDecide, &pad);
        list.Open(s, padMode);
        return s;
    }
    // One logic step with the mouse in picture pixels (twice the touch units).
    void Step(bool left = false, int x = 0, int y = 0, bool right = false) {
        clock.Advance(16);
        panels.UpdateFrom(TouchMouse{x, y, left, right});
    }
    void Hold(uint32_t hat, int button = -1) {
        fake.joy = plat::JoystickState{};
        fake.joy.pov[0] = hat;
        if (button >= 0) fake.joy.buttons[button] = 0x80;
    }
    // A press of one step, released, then idle steps until the animation ends.
    void Press(uint32_t hat, int button = -1) {
        Hold(hat, button);
        Step();
        Hold(kHatNone);
        for (int i = 0; i < 8; ++i) Step();
    }
    std::vector<int> Kinds() const {
        std::vector<int> k;
        for (const Ev& e : g_events) k.push_back(e.kind);
        return k;
    }

    static constexpr uint32_t kDecide = 0x8, kPadMode = 0x4;
    FakeInput fake;
    FakeClock clock;
    TouchPanels panels;
    CTouchList& list = panels.touchList;
    CPad pad;
    int decideButton = -1, padModeButton = -1;
};

TEST_F(TouchListTest, SlotsOpenCloseAndDrawBackToFront) {
    const int a = list.Alloc(), b = list.Alloc(), c = list.Alloc(), d = list.Alloc();
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(list.Alloc(), -1);
    for (int s : {a, b, c}) list.SetDrawCallback(s, nullptr, PreDraw, nullptr);

    // Each open takes order 0 unless a pending order says otherwise.
    EXPECT_TRUE(list.Open(a, false));
    EXPECT_FALSE(list.Open(a, false));
    EXPECT_TRUE(list.Open(b, false));
    EXPECT_EQ(list.SetOrder(c, 1), -1);  // closed: pending
    EXPECT_TRUE(list.Open(c, false));
    EXPECT_EQ(list.GetOrder(b), 0);
    EXPECT_EQ(list.GetOrder(c), 1);
    EXPECT_EQ(list.GetOrder(a), 2);
    EXPECT_EQ(list.GetOrder(d), -1);
    EXPECT_EQ(list.FindByOrder(1), c);
    EXPECT_EQ(list.FindByOrder(3), -1);

    // The front list is drawn last.
    list.Draw(-1);
    EXPECT_EQ(g_drawn, std::vector<int>({a, c, b}));

    // An open slot moves; the others close the gap behind it.
    EXPECT_EQ(list.SetOrder(a, 0), 2);
    EXPECT_EQ(std::vector<int>({list.GetOrder(a), list.GetOrder(b), list.GetOrder(c)}), std::vector<int>({0, 1, 2}));
    EXPECT_TRUE(list.Close(b));
    EXPECT_FALSE(list.Close(b));
    EXPECT_EQ(list.GetOrder(c), 1);
    EXPECT_EQ(list.DrawOrder()[0], a);
    EXPECT_EQ(list.DrawOrder()[1], c);
    EXPECT_EQ(list.DrawOrder()[2], -1);

    // Freeing an open slot takes it out of the draw order too.
    EXPECT_TRUE(list.Free(a));
    EXPECT_FALSE(list.IsValid(a));
    EXPECT_EQ(list.DrawOrder()[0], c);
    EXPECT_EQ(list.GetOrder(c), 0);
    g_drawn.clear();
    list.Draw(-1);
    EXPECT_EQ(g_drawn, std::vector<int>({c}));
    EXPECT_EQ(list.Alloc(), a);  // the lowest free slot again

    // Bad or free slot indices: neutral answers.
    EXPECT_EQ(list.GetOrder(7), -1);
    EXPECT_EQ(list.SetScrollSpeed(-1, 2.0f), 0.0f);
    EXPECT_EQ(list.SetCursor(9, 0, 1), -1);
    EXPECT_FALSE(list.Open(b + 10, true));
    list.Free(b);
    EXPECT_EQ(list.GetCursor(b, true), 0);
    EXPECT_TRUE(list.Free(-1));
    EXPECT_EQ(list.DrawOrder()[0], -1);
}

TEST_F(TouchListTest, OpenFixesTheCursorRangeAndSendsOneEvent) {
    struct Case {
        int height, first, last;  // view height (pitch 20), range asked
        int expectFirst, expectLast;
    } cases[] = {
        {100, -1, -1, 1, 3},  // 5 rows
        {40, -1, -1, 1, 1},   // 2 rows
        {60, -1, -1, 1, 1},   // 3 rows
        {100, 7, 9, 4, 4},    // both past the view
        {100, 3, 1, 0, 4},    // last before first: the whole view
    };
    for (const Case& c : cases) {
        g_events.clear();
        const int s = list.Alloc();
        const TouchListItem items[3] = {{1, 0}, {2, 0}, {3, 0}};
        list.SetItems(s, items, 3, 20, 20);
        list.SetViewSize(s, 100, c.height);
        list.SetCursorRange(s, c.first, c.last);
        list.SetEventCallback(s, Record);
        list.Open(s, c.height == 100);
        EXPECT_EQ(list.Slot(s).cursorFirst, c.expectFirst) << c.height << " " << c.first << " " << c.last;
        EXPECT_EQ(list.Slot(s).cursorLast, c.expectLast) << c.height << " " << c.first << " " << c.last;
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0], (Ev{s, c.height == 100 ? kTouchListPadModeOn : kTouchListPadModeOff, 1, 0}));
        list.Free(s);
    }

    // A decide button held while the list opens does not decide.
    g_events.clear();
    Hold(kHatNone, decideButton);
    const int s = MakeList(10, true);
    Step();
    Step();
    for (const Ev& e : g_events) EXPECT_NE(e.kind, kTouchListDecide);
    Hold(kHatNone);
    Step();
    Press(kHatNone, decideButton);
    EXPECT_EQ(g_events.back(), (Ev{s, kTouchListDecide, 100, 0}));
}

TEST_F(TouchListTest, PadCursorWrapsPagesAndScrolls) {
    // 10 rows, 5 in view, cursor range 1..3, scroll limits 0..5.
    const int s = MakeList(10, true);
    Step();
    struct Case {
        uint32_t hat;
        int cursor;
        float scroll;  // once the animation has ended
    } cases[] = {
        {kHatUp, 9, 5},     // wraps to the last row
        {kHatDown, 0, 0},   // and back to the first
        {kHatDown, 1, 0},   {kHatDown, 2, 0}, {kHatDown, 3, 0},
        {kHatDown, 4, 1},   // past the range's last row: scrolls one row
        {kHatUp, 3, 1},     {kHatUp, 2, 1},
        {kHatUp, 1, 0},
        {kHatRight, 3, 0},  // page next: first to the window's last row, no scroll
        {kHatRight, 7, 4},  // then a page
        {kHatRight, 9, 5},
        {kHatRight, 0, 0},  // wraps
        {kHatLeft, 9, 5},   // page previous wraps from row 0
        {kHatLeft, 6, 5},   // first to the window's first row
        {kHatLeft, 2, 1},   // then a page
    };
    int n = 0;
    for (const Case& c : cases) {
        Press(c.hat);
        EXPECT_EQ(list.GetCursor(s, true), c.cursor) << "press " << n;
        EXPECT_NEAR(list.GetScrollPos(s), c.scroll, 1e-4) << "press " << n;
        ++n;
    }
    // A wrap jumps at once; an ordinary move eases over several steps.
    Hold(kHatRight);
    Step();  // page next: 2 -> 4 (the window's last row)
    Hold(kHatNone);
    Step();
    Press(kHatRight);  // 4 -> 8, scroll 1 -> 5
    Press(kHatUp);     // 8 -> 7
    Press(kHatDown);
    Press(kHatDown);   // 9
    Hold(kHatDown);
    Step();
    EXPECT_EQ(list.GetCursor(s, true), 0);
    EXPECT_NEAR(list.GetScrollPos(s), 0, 1e-4);
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();  // cursor 4: scroll target 1, eased
    const float first = list.GetScrollPos(s);
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 1.0f);
    EXPECT_NEAR(first, (3 * 0.2f - 0.008f) / 2, 1e-4);  // u = 0.2 on the curve 3u - u^3 over 2
    // Every pad move was reported with the pad as its cause.
    for (const Ev& e : g_events) {
        if (e.kind == kTouchListCursorMoved) {
            EXPECT_EQ(e.cause, kTouchCausePad);
        }
    }
}

TEST_F(TouchListTest, HeldDirectionRepeatsEverySecondStepFromTheTwentieth) {
    const int s = MakeList(30, true);
    Step();
    // Held down from step 1: moves on 1, 20, 22, 24.
    Hold(kHatDown);
    std::vector<int> cursor;
    for (int step = 1; step <= 25; ++step) {
        Step();
        cursor.push_back(list.GetCursor(s, true));
    }
    struct Case {
        int step, cursor;
    } cases[] = {{1, 1}, {2, 1}, {19, 1}, {20, 2}, {21, 2}, {22, 3}, {23, 3}, {24, 4}, {25, 4}};
    for (const Case& c : cases) EXPECT_EQ(cursor[static_cast<size_t>(c.step - 1)], c.cursor) << "step " << c.step;
    Hold(kHatNone);
    Step();

    // With the stop flag the repeat halts at the last row; a fresh press wraps at once.
    list.Free(s);
    const int t = MakeList(10, true);
    list.SetKeyRepeat(t, true);
    list.SetCursor(t, 7, 1);
    for (int i = 0; i < 6; ++i) Step();
    Hold(kHatDown);
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(list.GetCursor(t, true), 9);
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();
    EXPECT_EQ(list.GetCursor(t, true), 0);
    EXPECT_NEAR(list.GetScrollPos(t), 0, 1e-4);
    // Without the flag the repeat wraps too.
    list.SetKeyRepeat(t, false);
    list.SetCursor(t, 9, 1);
    Hold(kHatNone);
    for (int i = 0; i < 6; ++i) Step();
    Hold(kHatDown);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(list.GetCursor(t, true), 1);  // 9 -> 0 on the press, 0 -> 1 on step 20
}

// The field's select list (the game-over choice among them): a held
// direction stops at the last row; only a new press wraps to the first.
TEST_F(TouchListTest, TheFieldsSelectListStopsAHeldKeyAtItsEnds) {
    auto global = std::make_unique<CGlobal>();
    global->pad.SetupMaps(kConfigDefaultKeyboard, kConfigDefaultGamePad);
    ASSERT_EQ(global->pad.Init(), 1);
    auto game = std::make_unique<CGame>();
    game->global = global.get();
    SetCurrentGame(game.get());
    SetSelectTouchList(&list);
    FieldMessageWindows::InitSelectMenu();
    for (int i = 0; i < 3; ++i) FieldMessageWindows::AddSelectItem("row", i);
    FieldMessageWindows::OpenSelectMenu(1, -1, 136, 0, -1, 7, 0);
    const int slot = TheSelectList().slot;
    ASSERT_GE(slot, 0);
    for (int i = 0; i < 8; ++i) Step();
    EXPECT_EQ(list.GetCursor(slot, true), 0);
    Hold(kHatDown);
    for (int i = 0; i < 60; ++i) Step();
    EXPECT_EQ(list.GetCursor(slot, true), 2);
    Hold(kHatNone);
    Step();
    Hold(kHatDown);
    Step();
    EXPECT_EQ(list.GetCursor(slot, true), 0);
    Hold(kHatNone);
    FieldMessageWindows::CloseSelectMenu(0, -999);
    SetSelectTouchList(nullptr);
    SetCurrentGame(nullptr);
    global->pad.Release();
}

TEST_F(TouchListTest, StickStandsInForTheDirections) {
    const int s = MakeList(10, true);
    list.SetPadInput(s, false, true, kPadMode, kDecide, &pad);
    Step();
    // Buttons off: the hat does nothing.
    Press(kHatDown);
    EXPECT_EQ(list.GetCursor(s, true), 0);
    struct Case {
        int32_t x, y;
        int cursor;
    } cases[] = {
        {32767, 65535, 1},  // down
        {65535, 40000, 3},  // right wins over a smaller down: page next
        {32767, 0, 2},      // up
        {0, 32767, 1},      // left: page previous, to the window's first row
    };
    for (const Case& c : cases) {
        fake.joy = plat::JoystickState{};
        fake.joy.x = c.x;
        fake.joy.y = c.y;
        Step();
        Hold(kHatNone);
        for (int i = 0; i < 8; ++i) Step();
        EXPECT_EQ(list.GetCursor(s, true), c.cursor) << c.x << "," << c.y;
    }
}

TEST_F(TouchListTest, TapOnARowDecidesItInOrder) {
    // Rows of 20 touch units from y 10; row 2 is centred at y 60 (pixel 120).
    const int s = MakeList(20, false);
    g_events.clear();
    Step(true, 120, 120);  // down on row 2
    Step(true, 122, 120);  // one unit across: within the tap slop
    Step(false, 122, 120);
    Step();
    const std::vector<Ev> expect = {
        {s, kTouchListRowPressed, 102, 0},
        {s, kTouchListCursorMoved, 102, kTouchCauseFront},
        {s, kTouchListDecide, 102, 0},
        {s, kTouchListPressEnded, 102, 0},
    };
    EXPECT_EQ(g_events, expect);
    EXPECT_EQ(list.GetCursor(s, true), 2);

    // A touch off the list, or on a gap outside the active height, presses nothing.
    list.SetItems(s, list.GetItems(s), 20, 20, 10);
    g_events.clear();
    Step(true, 120, 104);  // y 52: 8 units from row 2's centre, active half-height 5
    Step(true, 120, 104);
    Step(false, 120, 104);
    for (const Ev& e : g_events) EXPECT_NE(e.kind, kTouchListDecide);
    EXPECT_EQ(list.RowAtPoint(s, 60, 57), 2);
    EXPECT_EQ(list.RowAtPoint(s, 60, 52), -1);
    EXPECT_EQ(list.RowAtPoint(s, 200, 60), -1);
    TouchListItem item;
    int which = -1;
    EXPECT_TRUE(list.ItemAtPoint(&which, &item, 60, 80));
    EXPECT_EQ(which, s);
    EXPECT_EQ(item.id, 103);
}

TEST_F(TouchListTest, DragFollowsTheFingerThenTheFlickDecays) {
    const int s = MakeList(20, false);
    list.SetScrollPos(s, 5, true);  // away from the ends
    Step();
    g_events.clear();
    // Up 10 units a step: the list moves half a row a step.
    Step(true, 120, 200);
    const float drag[] = {5.5f, 6.0f, 6.5f, 7.0f};
    for (int i = 0; i < 4; ++i) {
        Step(true, 120, 200 - 20 * (i + 1));
        EXPECT_NEAR(list.GetScrollPos(s), drag[i], 1e-4) << i;
        EXPECT_EQ(list.Slot(s).motionCause, kTouchCauseFront);
    }
    // Released in place: the flick is the average of the last four deltas
    // (-10, -10, -10, 0) -> 7.5 / 20 rows a step, losing a tenth each step.
    Step(false, 120, 120);
    const float flick[] = {7.375f, 7.7125f, 8.01625f, 8.289625f};
    for (int i = 0; i < 4; ++i) {
        if (i) Step();
        EXPECT_NEAR(list.GetScrollPos(s), flick[i], 1e-4) << i;
    }
    for (int i = 0; i < 100; ++i) Step();
    EXPECT_NEAR(list.GetScrollPos(s), 7.0f + 0.375f / 0.1f, 0.05f);
    EXPECT_EQ(list.Slot(s).velocity, 0.0f);
    EXPECT_EQ(list.Slot(s).motionCause, kTouchCauseIdle);
    // A drag is no tap.
    for (const Ev& e : g_events) EXPECT_NE(e.kind, kTouchListDecide);
    // The friction sets the decay.
    list.SetFriction(s, 2.0f);
    list.AddVelocity(s, 1.0f);
    Step();
    EXPECT_NEAR(list.Slot(s).velocity, 0.8f, 1e-5);
    list.SetFriction(s, -3.0f);
    EXPECT_EQ(list.Slot(s).friction, 0.0f);
}

TEST_F(TouchListTest, EndsSpringBackOrClamp) {
    // Dragging down at the top moves the list half the finger's way.
    const int s = MakeList(20, false);
    Step(true, 120, 100);
    Step(true, 120, 140);
    EXPECT_NEAR(list.GetScrollPos(s), -0.5f, 1e-4);
    Step(true, 120, 180);
    EXPECT_NEAR(list.GetScrollPos(s), -1.0f, 1e-4);
    // Released: no flick, an eased spring back over 20 steps at 0.05.
    Step(false, 120, 180);
    EXPECT_NEAR(list.GetScrollPos(s), -1.0f, 1e-4);
    struct Case {
        int step;
        float scroll;
    } cases[] = {{1, -1 + (0.15f - 0.000125f) / 2}, {2, -1 + (0.3f - 0.001f) / 2}, {10, -1 + (1.5f - 0.125f) / 2}};
    int step = 0;
    for (const Case& c : cases) {
        while (step < c.step) Step(), ++step;
        EXPECT_NEAR(list.GetScrollPos(s), c.scroll, 1e-3) << c.step;
    }
    for (int i = 0; i < 15; ++i) Step();
    EXPECT_NEAR(list.GetScrollPos(s), 0.0f, 1e-5);

    // Clamp mode: the list stops at the limit at once, flicks included.
    list.SetOverscrollMode(s, 0);
    list.SetOverscrollMode(s, 5);  // ignored
    EXPECT_EQ(list.Slot(s).overscrollMode, 0);
    Step(true, 120, 100);
    Step(true, 120, 140);
    EXPECT_EQ(list.GetScrollPos(s), 0.0f);
    Step(false, 120, 140);
    list.AddVelocity(s, 40.0f);
    Step();
    EXPECT_EQ(list.GetScrollPos(s), 15.0f);  // 20 rows - 5 in view
    EXPECT_EQ(list.Slot(s).velocity, 0.0f);
}

TEST_F(TouchListTest, RearDragMovesTheFrontListOnly) {
    const int back = MakeList(20, false, 200, 10);
    const int s = MakeList(20, false);
    list.SetScrollPos(s, 5, true);
    Step();
    g_events.clear();
    // Rear panel y range 54.5..445 over 544 pixels, read back on a 272-unit space:
    // 300 -> 260 pixels is -14 units, 260 -> 220 is -14.5.
    Step(false, 200, 300, true);  // down: no movement yet
    Step(false, 200, 260, true);  // begins: velocity 0, no move
    EXPECT_EQ(list.GetScrollPos(s), 5.0f);
    EXPECT_EQ(list.Gestures().rearState, 1);
    Step(false, 200, 220, true);  // moves: 14.5 / 20 rows
    EXPECT_NEAR(list.GetScrollPos(s), 5.725f, 1e-4);
    EXPECT_EQ(list.Slot(s).motionCause, kTouchCauseRear);
    // Released: velocity from the rear average (-14 - 14.5 + 0 + 0) / 4.
    Step(false, 200, 220, false);
    EXPECT_NEAR(list.Slot(s).velocity, 0.35625f * 0.9f, 1e-4);
    EXPECT_NEAR(list.GetScrollPos(s), 5.725f + 0.35625f, 1e-4);
    EXPECT_EQ(list.GetScrollPos(back), 0.0f);
    for (const Ev& e : g_events) EXPECT_EQ(e.slot, s);

    // Rear touch off: nothing moves.
    for (int i = 0; i < 80; ++i) Step();
    const float before = list.GetScrollPos(s);
    list.SetTouchEnabled(s, true, false);
    Step(false, 200, 300, true);
    Step(false, 200, 260, true);
    Step(false, 200, 220, true);
    Step(false, 200, 180, true);
    EXPECT_EQ(list.GetScrollPos(s), before);
}

TEST_F(TouchListTest, InputLockAndTwoFingersKeepListsStill) {
    const int s = MakeList(20, true);
    Step();
    list.SetInputLock(true);
    g_events.clear();
    Hold(kHatDown);
    for (int i = 0; i < 25; ++i) Step(true, 120, 200 - 4 * i);
    EXPECT_EQ(list.GetCursor(s, true), 0);
    EXPECT_EQ(list.GetScrollPos(s), 0.0f);
    EXPECT_EQ(list.Slot(s).hold[1], 0u);
    EXPECT_TRUE(g_events.empty());
    EXPECT_TRUE(list.SetInputLock(false));
    Step(false, 0, 0);
    Hold(kHatNone);
    Step();
    Press(kHatDown);
    EXPECT_EQ(list.GetCursor(s, true), 1);

    // Two front fingers: nothing reacts until both are lifted, even after one leaves.
    auto fingers = [&](std::vector<TouchPointRecord> points) {
        panels.recordCount = static_cast<int32_t>(points.size());
        for (size_t i = 0; i < points.size(); ++i) panels.records[i] = points[i];
        list.Update(-1);
    };
    auto finger = [](int kind, int x, int y, int dy) {
        TouchPointRecord r;
        r.kind = kind;
        r.panel = 0;
        r.startX = x, r.startY = y;
        r.x = x, r.y = y + dy;
        r.dy = dy;
        return r;
    };
    list.SetScrollPos(s, 5, true);
    Step();
    g_events.clear();
    const float start = list.GetScrollPos(s);
    fingers({finger(1, 120, 120, 0), finger(1, 300, 120, 0)});
    fingers({finger(2, 120, 120, -40), finger(2, 300, 120, -40)});
    fingers({finger(2, 120, 120, -40)});
    fingers({finger(2, 120, 120, -40)});
    fingers({finger(4, 120, 120, 0)});
    EXPECT_EQ(list.GetScrollPos(s), start);
    EXPECT_TRUE(g_events.empty());
    fingers({});
    // A single finger afterwards works again.
    fingers({finger(1, 120, 120, 0)});
    fingers({finger(2, 120, 120, -40)});
    EXPECT_NEAR(list.GetScrollPos(s), start + 1.0f, 1e-4);
}

TEST_F(TouchListTest, RaiseOnTouchOnlyBringsTheListToTheFront) {
    const int back = MakeList(20, false);
    const int front = MakeList(20, false, 40, 40);
    list.SetRaiseOnTouch(back, true);
    g_events.clear();
    Step(true, 40, 40);  // (20, 20): only the back list is there
    Step(true, 40, 40);
    Step(false, 40, 40);
    Step();
    EXPECT_EQ(list.GetOrder(back), 0);
    EXPECT_EQ(list.GetOrder(front), 1);
    for (const Ev& e : g_events) {
        EXPECT_NE(e.kind, kTouchListRowPressed);
        EXPECT_NE(e.kind, kTouchListDecide);
    }
    // Now in front, a tap decides.
    g_events.clear();
    Step(true, 40, 40);
    Step(true, 40, 40);
    Step(false, 40, 40);
    EXPECT_EQ(g_events.front(), (Ev{back, kTouchListRowPressed, 100, 0}));
    bool decided = false;
    for (const Ev& e : g_events) decided = decided || (e.kind == kTouchListDecide && e.id == 100);
    EXPECT_TRUE(decided);
}

TEST_F(TouchListTest, SetCursorByIdPicksTheNearerMatch) {
    const int s = list.Alloc();
    const int ids[] = {9, 7, 1, 2, 3, 7, 4, 5, 6};
    std::vector<TouchListItem> items;
    for (int id : ids) items.push_back({id, 0});
    list.SetItems(s, items.data(), 9, 20, 20);
    // Closed and never opened: no virtual rows yet.
    EXPECT_EQ(list.SetCursor(s, 4, 1), -1);
    list.SetEventCallback(s, Record);
    list.Open(s, false);
    g_events.clear();
    Step();
    EXPECT_EQ(list.GetCursor(s, true), 0);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], (Ev{s, kTouchListCursorMoved, 9, kTouchCauseProgram}));

    struct Case {
        int from, id, expect;
    } cases[] = {
        {3, 7, 5},   // 2 back, 2 ahead: ahead wins
        {4, 7, 5},   // 1 ahead
        {2, 7, 1},   // 1 back
        {5, 7, 5},   // on it
        {0, 42, 0},  // no match: stays
        {8, 9, 0},
    };
    for (const Case& c : cases) {
        list.SetCursor(s, c.from, 1);
        EXPECT_EQ(list.SetCursor(s, c.id, 0), c.expect) << c.from << " " << c.id;
    }
    // Index mode clamps; the cursor switches pad mode on and is reported.
    g_events.clear();
    list.SetCursor(s, 0, 1);
    EXPECT_EQ(list.SetCursor(s, 40, 1), 8);
    EXPECT_EQ(list.SetCursor(s, -3, 1), 0);
    EXPECT_EQ(list.SetCursor(s, 2, 3), -1);
    EXPECT_TRUE(list.Slot(s).padMode);
    EXPECT_EQ(g_events.back(), (Ev{s, kTouchListCursorMoved, 9, kTouchCauseProgram}));
}

TEST_F(TouchListTest, EditsApplyAtTheNextCommit) {
    const int s = list.Alloc();
    const TouchListItem items[3] = {{1, 10}, {2, 20}, {3, 30}};
    list.SetItems(s, items, 3, 20, 20);
    EXPECT_EQ(list.InsertItem(s, {4, 40}, 99), 4);  // clamped to the end
    EXPECT_EQ(list.InsertItem(s, {5, 50}, -2), 5);  // and to the front
    EXPECT_EQ(list.GetCount(s, false), 5);
    EXPECT_EQ(list.GetItems(s)[0].id, 5);
    EXPECT_EQ(list.Slot(s).itemCount, 3);  // the list itself is untouched until committed
    struct Case {
        int key, mode, count, firstId, lastId;
    } cases[] = {
        {2, 0, 4, 5, 4},   // by id
        {42, 0, 4, 5, 4},  // no such id
        {-1, 1, 3, 1, 4},  // index below 0: the first
        {99, 1, 2, 1, 3},  // past the end: the last
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.RemoveItem(s, c.key, c.mode), c.count) << c.key << " " << c.mode;
        EXPECT_EQ(list.GetItems(s)[0].id, c.firstId);
        EXPECT_EQ(list.GetItems(s)[c.count - 1].id, c.lastId);
    }
    list.CommitEdits(s);
    EXPECT_EQ(list.Slot(s).itemCount, 2);
    EXPECT_EQ(list.GetItems(s)[1].id, 3);
    // Removing the last item leaves an empty working copy, then no items.
    list.RemoveItem(s, 0, 1);
    EXPECT_EQ(list.RemoveItem(s, 0, 1), 0);
    EXPECT_EQ(list.GetItems(s), nullptr);
    EXPECT_EQ(list.GetCount(s, true), 0);
    EXPECT_EQ(list.RemoveItem(s, 0, 1), 0);
    list.CommitEdits(s);
    EXPECT_EQ(list.Slot(s).itemCount, 0);
    EXPECT_EQ(list.InsertItem(s, {6, 60}, 0), 1);
    list.CommitEdits(s);
    EXPECT_EQ(list.GetItems(s)[0].id, 6);
}

TEST_F(TouchListTest, EmptyListDrawsNoRowsAndStaysQuiet) {
    const int s = list.Alloc();
    list.SetEventCallback(s, Record);
    list.SetDrawCallback(s, ItemDraw, PreDraw, PreDraw);
    list.SetPadInput(s, true, false, kPadMode, kDecide, &pad);
    list.Open(s, true);
    g_events.clear();
    Press(kHatDown);
    list.AddVelocity(s, 1.0f);
    Step();
    for (const Ev& e : g_events) {
        EXPECT_NE(e.kind, kTouchListCursorMoved);
        EXPECT_NE(e.kind, kTouchListScrolled);
    }
    EXPECT_FALSE(list.Slot(s).padMode);
    list.Draw(s);
    EXPECT_EQ(g_drawn, std::vector<int>({s, s}));
    EXPECT_TRUE(g_rows.empty());
    TouchListItem item;
    EXPECT_FALSE(list.GetCursorItem(s, &item));
}

TEST_F(TouchListTest, DrawGivesEachVisibleRowItsPlace) {
    const int s = MakeList(20, true);
    list.SetDrawCallback(s, ItemDraw, nullptr, nullptr);
    list.SetScrollPos(s, 1.5f, true);
    list.SetCursor(s, 3, 1);
    list.Draw(s);
    // Scroll 1.5 with 5 rows in view: rows 1..6, the first and last half out.
    ASSERT_EQ(g_rows.size(), 6u);
    struct Case {
        int index, id;
        float y, visibility;
        bool cursor;
    } cases[] = {
        {0, 101, 0, -0.5f, false},
        {1, 102, 20, 0.5f, false},
        {2, 103, 40, 1.5f, true},
        {5, 106, 100, -0.5f, false},
    };
    for (const Case& c : cases) {
        const TouchListItemDrawInfo& r = g_rows[static_cast<size_t>(c.index)];
        EXPECT_EQ(r.item->id, c.id);
        EXPECT_FLOAT_EQ(r.x, 10);
        EXPECT_FLOAT_EQ(r.y, c.y);
        EXPECT_FLOAT_EQ(r.visibility, c.visibility);
        EXPECT_EQ(r.cursor != 0, c.cursor);
        EXPECT_EQ(r.pitch, 20);
    }
}

TEST_F(TouchListTest, LoopingListNeverMeetsAnEnd) {
    const int s = list.Alloc();
    const TouchListItem items[3] = {{1, 0}, {2, 0}, {3, 0}};
    list.SetItems(s, items, 3, 40, 40);
    list.SetLayout(s, 0, true);
    list.SetLayout(s, 2, false);  // ignored
    list.SetViewSize(s, 100, 200);  // 5 rows
    list.SetEventCallback(s, Record);
    list.SetPadInput(s, true, false, kPadMode, kDecide, &pad);
    list.Open(s, true);
    EXPECT_EQ(list.Slot(s).repeatFactor, 8738);
    EXPECT_EQ(list.GetCount(s, true), 26214);
    g_events.clear();
    Step();
    // Moved off the first copy by a whole number of item counts, silently.
    const int cursor = list.GetCursor(s, true);
    EXPECT_GT(cursor, 3);
    EXPECT_EQ(cursor % 3, 0);
    EXPECT_FLOAT_EQ(list.GetScrollPos(s), static_cast<float>(cursor));
    EXPECT_TRUE(g_events.empty());
    TouchListItem item;
    ASSERT_TRUE(list.GetCursorItem(s, &item));
    EXPECT_EQ(item.id, 1);
    // Up past the top of the view keeps going through the items.
    for (int id : {3, 2, 1, 3}) {
        Press(kHatUp);
        ASSERT_TRUE(list.GetCursorItem(s, &item));
        EXPECT_EQ(item.id, id);
    }
    EXPECT_GT(list.GetScrollPos(s), 1.0f);
    EXPECT_LT(list.GetScrollPos(s), 26214.0f - 6.0f);
}

TEST_F(TouchListTest, HorizontalListUsesLeftAndRight) {
    const int s = MakeList(10, true);
    list.SetViewSize(s, 100, 20);
    list.SetLayout(s, 1, false);
    Step();
    Press(kHatRight);
    EXPECT_EQ(list.GetCursor(s, true), 1);
    Press(kHatDown);  // page next
    EXPECT_EQ(list.GetCursor(s, true), 3);
    // A finger moving left scrolls it forward.
    list.SetScrollPos(s, 2, true);
    Step();
    Step(true, 100, 40);
    Step(true, 60, 40);
    EXPECT_NEAR(list.GetScrollPos(s), 3.0f, 1e-4);
}

}  // namespace
