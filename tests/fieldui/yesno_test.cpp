// The yes/no box: its steps by mode with buttons, taps and drags, its
// drawing (dimming, the framed message, the plates), the modal loop on a
// fake frame host (answers, a window closing, a caller inside a frame, a
// second box asked for meanwhile) and the field touch dispatcher's order:
// the box, the open menu, the field.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/modalframe.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "field/ui/yesno.h"
#include "fixtures/menu_canvas.h"
#include "libmisc/libcpu.h"
#include "menu/menugame.h"
#include "menu/menuwindows.h"
#include "menu/touchlist.h"
#include "platform/alert.h"

namespace {

// Drives a yes/no box both directly and through its blocking loop, without a real window. The
// fixture points the global game, menu and touch pointers at its own members, so a press set in
// the pad or a touch sent to the box is read by the next Update, which returns 2 while the box
// lives and the result once it has faded out. For the loop, a scripted host logs its calls, counts
// frames and steps, and runs test hooks during input and update; tests press buttons by step
// number and then compare the result, the log and the restored state.
class FakeHost : public ModalFrameHost {
public:
    // The count goes up before the comparison, so closeAtBegin = 3 lets two frames through and
    // refuses the third. A refused frame is neither logged nor marked open.
    int BeginFrame() override {
        ++frames;
        if (frames == closeAtBegin) return 0;
        open = true;
        log.push_back("begin");
        return 1;
    }
    int FrameSteps() override { return steps; }
    bool FrameOpen() override { return open; }
    void PresentCallerFrame() override {
        log.push_back("present caller");
        open = false;
    }
    void ReopenCallerFrame() override {
        log.push_back("reopen");
        open = true;
    }
    void Draw(const std::function<void()>& extra) override {
        log.push_back("draw");
        if (extra) extra();
    }
    // Steps are numbered from 1 across frames, not within one, and the hook sees the number
    // already raised. A script that tests step == 6 thus means the sixth step whether a frame
    // holds one step or two.
    void StepInput() override {
        ++stepNumber;
        if (onStep) onStep(stepNumber);
    }
    int UpdateMode(int, int) override {
        log.push_back("update");
        if (duringUpdate) duringUpdate();
        return 1;
    }
    void ProcessLoads() override {}
    // The frame is logged and closed before the answer is given, so closeAtPresent = 2 still
    // leaves a "present" entry for the second frame.
    int PresentFrame() override {
        log.push_back("present");
        open = false;
        return frames == closeAtPresent ? 0 : 1;
    }
    void EndOfFrame() override { log.push_back("end"); }
    CTouchList* TouchLists() override { return &lists; }

    std::vector<std::string> log;
    int frames = 0, steps = 1, stepNumber = 0, closeAtBegin = -1, closeAtPresent = -1;
    bool open = false;
    std::function<void(int)> onStep;
    std::function<void()> duringUpdate;
    CTouchList lists;
};

class YesNo : public ::testing::Test {
public:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        game.buttonMap.SetDefaults(&pad);
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        gm.owner = &game;
        game.gameMain = &gm;
        SetMenuGame(&game);
        SetMenuTouch(&touch);
        SetCurrentGame(&game);
        // The window pool is global and can still be there from an earlier test in the process, so
        // it is set up only when it has no items.
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
    }
    // Windows are destroyed first, while the game and touch pointers are still set; the pointers
    // are then cleared because they refer to fixture members that die with the test.
    void TearDown() override {
        DestroyAllMenuWindows();
        game.gameMain = nullptr;
        SetCurrentGame(nullptr);
        SetMenuTouch(nullptr);
        SetMenuGame(nullptr);
    }
    // Goes from the logical button through the default map to the physical bit, so the tests do
    // not depend on the layout.
    void Press(int logical) { pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(logical)))] = 1; }
    void Release() {
        std::memset(pad.pressed, 0, sizeof pad.pressed);
        touch.tapped = 0;
    }
    // Steps the box until it finishes; the number of steps taken, or -1.
    int Finish(YesNoBox& box, int* result, int decideSound = 1, int cancelSilent = 0) {
        for (int n = 1; n < 100; ++n) {
            const int v = box.Update(decideSound, cancelSilent);
            // Input is cleared after the update has read it, so a press or tap counts for one
            // step.
            Release();
            if (v != 2) {
                *result = v;
                return n;
            }
        }
        return -1;
    }
    void Active(YesNoBox& box) {
        while (box.state == 0) box.Update(1, 0);
    }

    CGame game;
    GameMain gm;
    PadState pad;
    TouchInput touch;
    std::vector<int> sounds;
    plat::AlertSink alerts;
};

// Works through the table with a fresh box for each case and a fade length of 5. The touch regions
// exist from Init on, are switched on when the box has opened, and then only for a question, and
// are gone once the result is out.
TEST_F(YesNo, AnswersByButtonTapAndDragRelease) {
    struct Case {
        const char* what;
        int mode;
        std::function<void(YesNo&, YesNoBox&)> act;
        int result;
    };
    // The notice turns the results round: in mode 1 confirm gives 0 and cancel gives 1, while in
    // mode 0 confirm gives 1 and cancel 0.
    const Case cases[] = {
        {"question, confirm", 0, [](YesNo& t, YesNoBox&) { t.Press(kBtnConfirm); }, 1},
        {"question, cancel", 0, [](YesNo& t, YesNoBox&) { t.Press(kBtnCancel); }, 0},
        {"question, both: cancel wins", 0, [](YesNo& t, YesNoBox&) { t.Press(kBtnCancel), t.Press(kBtnConfirm); }, 0},
        {"question, tap on yes", 0, [](YesNo&, YesNoBox& b) { b.OnTouch(kYesNoRegionYes, kTouchTap, 1, 0); }, 1},
        {"question, tap on no", 0, [](YesNo&, YesNoBox& b) { b.OnTouch(kYesNoRegionNo, kTouchTap, 1, 0); }, 0},
        {"question, drag released on yes", 0, [](YesNo&, YesNoBox& b) { b.OnTouch(kYesNoRegionYes, kTouchDrag, 3, 1); },
         1},
        {"notice, confirm", 1, [](YesNo& t, YesNoBox&) { t.Press(kBtnConfirm); }, 0},
        {"notice, cancel", 1, [](YesNo& t, YesNoBox&) { t.Press(kBtnCancel); }, 1},
        {"notice, a tap anywhere", 1, [](YesNo& t, YesNoBox&) { t.touch.tapped = 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        YesNoBox box;
        box.Init("Sure?", nullptr, nullptr, c.mode, 0, 5);
        EXPECT_EQ(touch.FindRegion(kYesNoRegionYes)->active, 0);
        Active(box);
        ASSERT_EQ(box.counter, 5);
        EXPECT_EQ(touch.FindRegion(kYesNoRegionYes)->active, c.mode == 0 ? 1 : 0);
        c.act(*this, box);
        int result = -1;
        // The answer step, then the closing over the five fade steps.
        EXPECT_EQ(Finish(box, &result), 6);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(touch.FindRegion(kYesNoRegionYes), nullptr);
        EXPECT_EQ(touch.FindRegion(kYesNoRegionNo), nullptr);
    }
}

// Phase 2 of a drag is a finger still down and phase 3 its release: the first highlights, the
// second answers.
TEST_F(YesNo, AHeldDragOnlyHighlights) {
    YesNoBox box;
    box.Init("Sure?", nullptr, nullptr, 0, 0, 2);
    Active(box);
    for (int i = 0; i < 5; ++i) {
        // The hover is sent again before each update because it lasts for one: the update after an
        // ignored touch puts highlighted back to -1.
        box.OnTouch(kYesNoRegionYes, kTouchDrag, 2, 0);
        EXPECT_EQ(box.Update(1, 0), 2);
        EXPECT_EQ(box.highlighted, 0);
        EXPECT_EQ(box.state, 1);
    }
    box.OnTouch(kYesNoRegionNo, kTouchDrag, 2, 1);  // a moved drag's last value: ignored
    box.Update(1, 0);
    EXPECT_EQ(box.highlighted, -1);
    box.OnTouch(9999, kTouchTap, 1, 0);  // another region
    box.Update(1, 0);
    EXPECT_EQ(box.state, 1);
    box.OnTouch(kYesNoRegionYes, kTouchDrag, 3, 0);
    int result = -1;
    EXPECT_EQ(Finish(box, &result), 3);
    EXPECT_EQ(result, 1);
}

TEST_F(YesNo, TimedNoticeClosesByItselfAndSoundsFollowTheArguments) {
    YesNoBox box;
    box.Init(nullptr, nullptr, nullptr, 2, 3, 1);
    box.Update(1, 0);  // opened
    int result = -1;
    EXPECT_EQ(Finish(box, &result), 5);  // three waits, the answer, one closing step
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(sounds.empty());
    struct Case {
        int button, decideSound, cancelSilent;
        std::vector<int> sounds;
    };
    // For confirm, decideSound 0 plays sound 0, 2 plays sound 12 and 1 is silent; cancel plays
    // sound 1 unless cancelSilent is set.
    const Case cases[] = {{kBtnConfirm, 0, 0, {0}}, {kBtnConfirm, 2, 0, {12}}, {kBtnConfirm, 1, 0, {}},
                          {kBtnCancel, 0, 0, {1}},  {kBtnCancel, 0, 1, {}}};
    for (const Case& c : cases) {
        sounds.clear();
        YesNoBox q;
        q.Init("?", "Keep", nullptr, 0, 0, 1);
        // A given label gets its button prefix in front; a null one falls back on a built-in text
        // behind the other prefix.
        EXPECT_STREQ(q.yesLabel, "#0PKeep");
        EXPECT_STREQ(q.noLabel, "#1P\xB7\xF1");
        Active(q);
        Press(c.button);
        Finish(q, &result, c.decideSound, c.cancelSilent);
        EXPECT_EQ(sounds, c.sounds) << c.button << " " << c.decideSound;
    }
}

TEST_F(YesNo, DrawsTheDimmingTheFrameAndThePlates) {
    fixtures::RecordingCanvas canvas;
    canvas.advance = 16;  // 14 units a byte at size 14
    const YesNoBox::Pictures pictures{11, 12, 13};
    struct Case {
        int dim, counter;
        float dimAlpha;  // -1: none
    };
    // Dimming is dim / 10 times counter / 5, in whole steps of 255: 5 of 10 gives 127.5, cut to
    // 127, and a counter of 2 gives 102. A dim of 0 draws no quad.
    const Case cases[] = {{10, 5, 1.0f}, {5, 5, 127.0f / 255.0f}, {10, 2, 102.0f / 255.0f}, {0, 5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim * 10 + c.counter);
        YesNoBox box;
        box.Init("12345", nullptr, nullptr, 0, 0, 5);
        box.counter = c.counter;
        box.highlighted = 0;
        canvas.calls.clear();
        box.Draw(canvas, c.dim, 31, pictures);
        const std::vector<fixtures::CanvasCall> quads = canvas.Of("quad");
        const bool dims = c.dimAlpha >= 0;
        ASSERT_EQ(quads.size(), dims ? 3u : 2u);
        if (dims) {
            EXPECT_EQ(quads[0].slot, 13);
            EXPECT_EQ(quads[0].colour, 0xFF000000u);
            EXPECT_NEAR(quads[0].alpha, c.dimAlpha, 1e-6);
            EXPECT_EQ(quads[0].v[2], 960.0f);
        }
        // The message: 5 bytes of 14 units, W = 142, X0 = 169; one line, Y0 = 78.
        const std::vector<fixtures::CanvasCall> cells = canvas.Of("cell");
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].slot, 11);
        // Layout units are doubled on the canvas: X0 = (480 - 142) / 2 = 169 gives 338, and the
        // right edge is 338 + 2 x 142 = 622.
        EXPECT_FLOAT_EQ(cells[0].cell.x[0], 338);
        EXPECT_FLOAT_EQ(cells[0].cell.x[3], 622);
        EXPECT_FLOAT_EQ(cells[0].cell.y[0], 92);  // 156 - (160 - 32) / 2
        EXPECT_FLOAT_EQ(cells[0].cell.y[3], 252);
        EXPECT_FLOAT_EQ(cells[0].cell.u[3], 256);
        EXPECT_NEAR(cells[0].alpha, static_cast<float>(c.counter) / 5.0f, 1e-6);
        const std::vector<fixtures::CanvasCall> texts = canvas.Of("text");
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].v[0], 410.0f);
        EXPECT_EQ(texts[0].v[1], 138.0f);
        // The no plate, then the yes plate, which pulses (frame 31: g = 0.25 x 255 = 63).
        const fixtures::CanvasCall& no = quads[dims ? 1 : 0];
        const fixtures::CanvasCall& yes = quads[dims ? 2 : 1];
        EXPECT_EQ(no.v[0], 0.0f);
        EXPECT_EQ(no.v[6], 0.453125f);
        EXPECT_EQ(no.added, 0u);
        EXPECT_EQ(yes.v[0], 496.0f);
        EXPECT_EQ(yes.added, 0xFF3F3F3Fu);
        EXPECT_EQ(texts[2].v[0], 560.0f);
    }
}

// Runs the whole modal loop on the fake host. Asked this way the box takes five steps to open, one
// to answer and five to close, which the step and frame counts below build on.
class YesNoLoop : public YesNo {
protected:
    int Ask(int defaultResult = 0) { return Ask(host, defaultResult); }
    int Ask(FakeHost& on, int defaultResult) {
        return RunYesNoBox(gm, {"Sure?", nullptr, nullptr, defaultResult, 5, 0, 0, 5, 1, 0}, &on);
    }
    FakeHost host;
};

TEST_F(YesNoLoop, AnAnswerOnTheFirstActiveStepClosesAfterTheFade) {
    host.onStep = [this](int step) {
        Release();
        if (step == 6) Press(kBtnConfirm);  // the box became active on step 5
    };
    // Checked in the closing frames too: the pointer, the flag and the input lock must hold
    // through the last update.
    host.duringUpdate = [this] {
        EXPECT_NE(gm.yesNoBox, nullptr);
        EXPECT_TRUE(game.fieldFlags & 0x200);
        EXPECT_TRUE(host.lists.InputLock());
    };
    EXPECT_EQ(Ask(), 1);
    EXPECT_EQ(host.frames, 11);
    // The first frame steps without a draw; every later one draws before its step.
    const std::vector<std::string> firstTwo = {"begin", "update", "present", "end",
                                               "begin", "draw",   "update",  "present", "end"};
    ASSERT_GE(host.log.size(), firstTwo.size());
    EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + 9), firstTwo);
    // Four entries for the first frame and five for each of the other ten: 4 + 10 x 5 = 54.
    EXPECT_EQ(host.log.size(), 54u);
    EXPECT_EQ(host.log.back(), "end");
    EXPECT_EQ(gm.yesNoBox, nullptr);
    EXPECT_EQ(game.fieldFlags & 0x200, 0u);
    EXPECT_FALSE(host.lists.InputLock());
}

// The window closes by frame 4 at the latest, while the box with its fade of 5 is still opening,
// so there is no answer yet and the default of 1 comes back. The lock must return to the caller's
// value, which is set in two of the cases, instead of simply being cleared.
TEST_F(YesNoLoop, AClosingWindowGivesTheDefaultAndRestoresTheLock) {
    struct Case {
        int closeAtBegin, closeAtPresent;
        bool callerFrame, lock;
    };
    const Case cases[] = {{3, -1, false, false}, {-1, 2, false, true}, {3, -1, true, true}, {-1, 4, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeAtBegin * 10 + c.closeAtPresent);
        FakeHost h;
        h.closeAtBegin = c.closeAtBegin;
        h.closeAtPresent = c.closeAtPresent;
        h.open = c.callerFrame;
        h.lists.SetInputLock(c.lock);
        EXPECT_EQ(Ask(h, 1), 1);
        EXPECT_EQ(h.lists.InputLock() != 0, c.lock);
        EXPECT_EQ(gm.yesNoBox, nullptr);
        EXPECT_EQ(game.fieldFlags & 0x200, 0u);
        EXPECT_EQ(touch.FindRegion(kYesNoRegionYes), nullptr);
        // A caller inside a frame finds it open again.
        EXPECT_EQ(h.open, c.callerFrame);
        EXPECT_EQ(h.log.front(), c.callerFrame ? "present caller" : "begin");
    }
}

// The caller's frame is presented to make room for the loop's own frames, and the last of these is
// left open in its place.
TEST_F(YesNoLoop, InsideAnOpenFrameTheLastFrameStaysOpenForTheCaller) {
    host.open = true;
    host.steps = 2;
    host.onStep = [this](int step) {
        Release();
        if (step == 6) Press(kBtnCancel);
    };
    EXPECT_EQ(Ask(), 0);
    EXPECT_EQ(host.log.front(), "present caller");
    EXPECT_EQ(host.log.back(), "update");  // no present, no frame end: the caller's frame goes on
    EXPECT_TRUE(host.open);
    // Two steps a frame: the answer on step 6, five closing steps after it.
    EXPECT_EQ(host.stepNumber, 11);
    // Five full frames of two steps and a sixth frame cut short after its first step make the 11
    // steps.
    EXPECT_EQ(host.frames, 6);
}

TEST_F(YesNoLoop, ASecondBoxLeavesTheFirstAlone) {
    int nested = -1;
    host.onStep = [this](int step) {
        Release();
        if (step == 7) gm.yesNoBox->OnTouch(kYesNoRegionYes, kTouchDrag, 2, 0);
        if (step == 9) Press(kBtnConfirm);
    };
    host.duringUpdate = [&] {
        if (host.stepNumber != 7) return;
        YesNoBox* first = gm.yesNoBox;
        // The default of 7 is a value no button gives, so getting it back shows that the second
        // request was turned down and not answered. The refusal raises the one alert counted
        // below.
        nested = gm.OpenYesNo("Again?", nullptr, nullptr, 7, 0, 0, 0, 5, 0, 0);
        EXPECT_EQ(gm.yesNoBox, first);
        EXPECT_EQ(first->answer, 0);  // its pending hover is kept
        EXPECT_NE(touch.FindRegion(kYesNoRegionYes), nullptr);
    };
    EXPECT_EQ(Ask(), 1);
    EXPECT_EQ(nested, 7);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(YesNo, WithoutAFrameHostTheDefaultComesBackAtOnce) {
    EXPECT_EQ(gm.OpenYesNo("?", nullptr, nullptr, 1, 5, 0, 0, 10, 0, 0), 1);
    EXPECT_EQ(gm.yesNoBox, nullptr);
}

// A menu window that records the hit tests it gets.
struct RecordingWindow : CZumoWindowBase {
    CZumoWindowBase* HitTest(int key, int gesture, int phase, int value) override {
        // One number holds the whole call: 20345083 reads as key 20345, gesture 8, phase 3 and
        // value 0, the value going into the hundreds.
        keys.push_back(key * 1000 + gesture * 10 + phase + value * 100);
        return nullptr;
    }
    std::vector<int> keys;
};

TEST_F(YesNo, TouchEventsReachTheBoxThenTheMenuThenTheField) {
    RecordingWindow* menu = NewMenuWindow<RecordingWindow>();
    YesNoBox box;
    box.Init("?", nullptr, nullptr, 0, 0, 1);
    box.state = 1;
    gm.yesNoBox = &box;
    gm.screenKind = 2;
    gm.screenObject = menu;
    FieldTouchCallback(kYesNoRegionNo, 0, kTouchTap, 1, 0);
    EXPECT_EQ(box.answer, 1);
    EXPECT_TRUE(menu->keys.empty());
    // The box has priority while this pointer is set, so it is taken out before the menu can
    // receive anything.
    gm.yesNoBox = nullptr;
    FieldTouchCallback(20345, 0, kTouchDrag, 3, 0);
    EXPECT_EQ(menu->keys, std::vector<int>{20345083});
    FieldTouchCallback(6504, 0, kTouchTap, 3, 0);
    EXPECT_EQ(gm.touchRequests[1], 0);  // a screen is open: the menu, not the field, gets it
    EXPECT_EQ(menu->keys.size(), 2u);
    gm.screenKind = 0;
    gm.screenObject = nullptr;
    FieldTouchCallback(6504, 0, kTouchTap, 3, 0);
    EXPECT_EQ(gm.touchRequests[1], 1);
    EXPECT_EQ(menu->keys.size(), 2u);
}

}  // namespace
