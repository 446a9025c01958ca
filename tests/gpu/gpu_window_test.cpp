/*
 * Exercises the platform window: sizes, placement, the event queue, focus, the quit handshake and
 * the size shortcuts. The first test borrows the window shared by the whole test program, while
 * the later ones each get a window of their own from a fixture. Most of those follow one path:
 * drain what is already queued, inject made-up events, pump once, then search the collected list
 * by type and check the window's state.
 */
#include <gtest/gtest.h>

#include "gpu_test_fixture.h"
#include "platform/window.h"

#include <iterator>
#include <vector>

namespace {

// Uses the shared window: destroying a GL window leaves driver allocations behind.
TEST(GpuWindow, ClientSizeAndEvents) {
    plat::Window& w = gputest::Shared().window;
    ASSERT_TRUE(w.IsOpen()) << gputest::Shared().error;
    int cw = 0, ch = 0;
    w.GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, gputest::kWidth);
    EXPECT_EQ(ch, gputest::kHeight);
    w.SetClientSize(96, 80);
    w.GetClientSize(&cw, &ch);
    EXPECT_EQ(cw, 96);
    EXPECT_EQ(ch, 80);
    // Other tests use this same window, so it goes back to 64 x 64 before the test ends.
    w.SetClientSize(gputest::kWidth, gputest::kHeight);
    int events = 0;
    EXPECT_TRUE(w.PumpEvents([&](const plat::WindowEvent&) { ++events; }));
    EXPECT_FALSE(w.QuitRequested());
    EXPECT_FALSE(plat::DisplayAvailable());  // the tests run on the off-screen driver

    // A width of zero must make creation fail, leave the window closed and fill in the error text.
    plat::Window bad;
    std::string err;
    EXPECT_FALSE(bad.Create("bad", 0, 10, false, false, &err));
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_FALSE(err.empty());
}

}  // namespace

namespace {

using plat::WindowEvent;

// Copies the events of one pump in delivery order, so they can be searched after the callback has
// returned. The optional flag receives the result of PumpEvents, which turns false once a quit was
// requested.
std::vector<WindowEvent> Pump(plat::Window& w, bool* open = nullptr) {
    std::vector<WindowEvent> out;
    const bool ok = w.PumpEvents([&](const WindowEvent& e) { out.push_back(e); });
    if (open) *open = ok;
    return out;
}

// The nth match counted from 0, or null. The type is compared first, so nth drops only on a match:
// for down, move, down with nth = 1, the first down lowers it to 0, the move leaves it alone and
// the second down is returned. The pointer aims into the caller's vector and dies when that is
// reassigned.
const WindowEvent* Find(const std::vector<WindowEvent>& events, WindowEvent::Type type, size_t nth = 0) {
    for (const auto& e : events)
        if (e.type == type && nth-- == 0) return &e;
    return nullptr;
}

const WindowEvent* FindLast(const std::vector<WindowEvent>& events, WindowEvent::Type type) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->type == type) return &*it;
    return nullptr;
}

// For mouse events a and b are the position, for key events the scancode and the modifier mask.
// The time is not set here, yet the focus test expects a nonzero one after the pump.
WindowEvent Make(WindowEvent::Type type, int a = 0, int b = 0, int button = 0, int delta = 0) {
    WindowEvent e;
    e.type = type;
    e.a = a;
    e.b = b;
    e.button = button;
    e.delta = delta;
    return e;
}

// Own hidden window: these tests end it with a quit. The shared window stays
// open meanwhile, so that closing this one never unloads the GL driver.
class WindowEvents : public ::testing::Test {
protected:
    // The shared window must be open before this one is created. A failed assertion here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(gputest::Shared().window.IsOpen()) << gputest::Shared().error;
        ASSERT_TRUE(w.Create("events", 120, 90, false, false, &error)) << error;
    }
    // Googletest builds a new fixture for each test, so a quit or a handler set in one does not
    // reach the next.
    plat::Window w;
    std::string error;
};

TEST_F(WindowEvents, CloseIsARequestTheGameAnswers) {
    Pump(w);  // whatever the system sent on creation
    w.InjectEvent(Make(WindowEvent::CloseRequested));
    bool open = false;
    auto events = Pump(w, &open);
    EXPECT_NE(Find(events, WindowEvent::CloseRequested), nullptr);
    // Refused: the window stays and nothing asks again.
    EXPECT_TRUE(open);
    EXPECT_FALSE(w.QuitRequested());
    // Nothing was injected since the last pump, so a request showing up here would be the old one
    // delivered twice.
    events = Pump(w, &open);
    EXPECT_EQ(Find(events, WindowEvent::CloseRequested), nullptr);
    EXPECT_TRUE(open);
    // Confirmed.
    w.InjectEvent(Make(WindowEvent::CloseRequested));
    Pump(w);
    w.RequestQuit();
    EXPECT_TRUE(w.QuitRequested());
    Pump(w, &open);
    EXPECT_FALSE(open);
}

TEST_F(WindowEvents, MouseButtonsWheelAndPosition) {
    Pump(w);
    w.InjectEvent(Make(WindowEvent::MouseMove, 10, 20));
    w.InjectEvent(Make(WindowEvent::MouseDown, 11, 21, WindowEvent::ButtonLeft));
    w.InjectEvent(Make(WindowEvent::MouseDown, 12, 22, WindowEvent::ButtonRight));
    w.InjectEvent(Make(WindowEvent::MouseUp, 13, 23, WindowEvent::ButtonLeft));
    // Injected at 0, 0, but expected to come out at the position of the last mouse event, x = 13.
    w.InjectEvent(Make(WindowEvent::MouseWheel, 0, 0, 0, -240));
    w.InjectEvent(Make(WindowEvent::MouseWheel, 0, 0, 0, 120));
    const auto events = Pump(w);
    const WindowEvent* move = Find(events, WindowEvent::MouseMove);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->a, 10);
    EXPECT_EQ(move->b, 20);
    const WindowEvent* left = Find(events, WindowEvent::MouseDown);
    const WindowEvent* right = Find(events, WindowEvent::MouseDown, 1);
    const WindowEvent* up = Find(events, WindowEvent::MouseUp);
    ASSERT_TRUE(left && right && up);
    EXPECT_EQ(left->button, WindowEvent::ButtonLeft);
    EXPECT_EQ(left->a, 11);
    EXPECT_EQ(left->b, 21);
    EXPECT_EQ(right->button, WindowEvent::ButtonRight);
    EXPECT_EQ(up->button, WindowEvent::ButtonLeft);
    EXPECT_EQ(up->a, 13);
    const WindowEvent* down = Find(events, WindowEvent::MouseWheel);
    const WindowEvent* away = Find(events, WindowEvent::MouseWheel, 1);
    ASSERT_TRUE(down && away);
    EXPECT_EQ(down->delta, -240);
    EXPECT_EQ(away->delta, 120);
    EXPECT_EQ(down->a, 13);  // the wheel reports where the cursor is
    int x = -1, y = -1;
    w.GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, 23);
    // Nothing is checked after these calls; they only have to run through on a hidden window.
    w.SetMouseCapture(true);
    w.SetMouseCapture(false);
    w.ShowCursor(false);
    w.ShowCursor(true);
    w.StopTextInput();
}

TEST_F(WindowEvents, FocusCarriesItsTimeAndState) {
    Pump(w);
    w.InjectEvent(Make(WindowEvent::FocusLost));
    auto events = Pump(w);
    ASSERT_NE(FindLast(events, WindowEvent::FocusLost), nullptr);
    // Taken as a copy, because events is reassigned below and a pointer into it would dangle.
    const WindowEvent lost = *FindLast(events, WindowEvent::FocusLost);
    EXPECT_FALSE(w.HasFocus());
    w.InjectEvent(Make(WindowEvent::FocusGained));
    w.InjectEvent(Make(WindowEvent::MouseDown, 1, 1, WindowEvent::ButtonLeft));
    events = Pump(w);
    // The system may add focus events of its own; ours come last.
    const WindowEvent* gained = FindLast(events, WindowEvent::FocusGained);
    const WindowEvent* click = FindLast(events, WindowEvent::MouseDown);
    ASSERT_TRUE(gained && click);
    EXPECT_TRUE(w.HasFocus());
    // Times on one clock, so a click can be measured from the activation.
    EXPECT_GT(lost.time, 0u);
    // Equal times pass, since events injected back to back may share a clock tick.
    EXPECT_GE(gained->time, lost.time);
    EXPECT_GE(click->time, gained->time);
}

TEST_F(WindowEvents, SizeMenuShortcutsGiveTheTwelveIds) {
    constexpr int kAlt = 0x0100;  // left Alt in the modifier mask
    // A sample of the twelve: 30 to 39 give the scancode plus 970 (36 gives 1006), while 45 and 46
    // give it plus 965.
    struct Case {
        int scancode, id;
    } cases[] = {{30, 1000}, {36, 1006}, {38, 1008}, {39, 1009}, {45, 1010}, {46, 1011}};
    std::vector<int> ids;
    w.SetSizeMenuHandler([&](int id) { ids.push_back(id); });
    Pump(w);
    for (const auto& c : cases) w.InjectEvent(Make(WindowEvent::KeyDown, c.scancode, kAlt));
    w.InjectEvent(Make(WindowEvent::KeyDown, 36, 0));  // no Alt: an ordinary key
    const auto events = Pump(w);
    // Must stop the test on a mismatch, as the loop indexes cases by the size of ids.
    ASSERT_EQ(ids.size(), std::size(cases));
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], cases[i].id);
    const WindowEvent* key = Find(events, WindowEvent::KeyDown);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->a, 36);
    EXPECT_EQ(Find(events, WindowEvent::KeyDown, 1), nullptr);  // the shortcuts are not keys
    // Scancodes outside the valid range read as not pressed.
    EXPECT_FALSE(plat::IsKeyDown(-1));
    EXPECT_FALSE(plat::IsKeyDown(100000));
}

TEST_F(WindowEvents, PlacementIsTheRestoredRectangle) {
    plat::WindowRect r;
    ASSERT_TRUE(w.GetPlacement(&r));
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 90);
    // Only the size is compared afterwards, not the position.
    w.SetPlacement(plat::WindowRect{40, 50, 200, 150});
    ASSERT_TRUE(w.GetPlacement(&r));
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 150);
    w.SetClientSize(160, 100);
    Pump(w);
    ASSERT_TRUE(w.GetPlacement(&r));
    EXPECT_EQ(r.width, 160);
    EXPECT_EQ(r.height, 100);
    // A window that was never created has no placement to report.
    plat::Window none;
    EXPECT_FALSE(none.GetPlacement(&r));
}

}  // namespace
