// The field log's ring and timing, the event-attack gauge, and the text
// popups' life, refusals and release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/atode.h"
#include "app/pools.h"
#include "field/deferredtask.h"
#include "field/ui/textpopups.h"
#include "hud_support.h"

using namespace hudtest;

namespace {

class FieldLogTest : public FieldUiTest {
protected:
    FieldLog& log = gm.fieldLog;
    // Frames until the first shown line moves on.
    int FramesToLeave() {
        const int first = log.firstShown;
        int n = 0;
        while (log.firstShown == first && n < 1000) {
            log.Update();
            ++n;
        }
        return n;
    }
};

TEST_F(FieldLogTest, AHundredAndFirstLineOverwritesTheOldest) {
    for (int i = 0; i < 100; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "line %d", i);
        log.Add(0, t, 0xFFFFFFFFu);
    }
    EXPECT_EQ(log.oldest, 1);  // the ring is full: line 0 went
    EXPECT_EQ(log.firstShown, 1);
    EXPECT_EQ(log.write, 0);
    log.Add(0, "line 100", 0xFFFFFFFFu);
    EXPECT_STREQ(log.lines[0], "line 100");
    EXPECT_EQ(log.oldest, 2);
    EXPECT_EQ(log.firstShown, 2);  // it was still shown: the shown range starts one later
    log.Add(1, "skipped", 0);
    EXPECT_EQ(log.write, 1);
    // A long text is cut to 95 characters.
    const std::string wide(200, 'x');
    log.Add(0, wide.c_str(), 0);
    EXPECT_EQ(std::strlen(log.lines[1]), 95u);
}

TEST_F(FieldLogTest, TwelveLinesLeaveEverySixFramesThenEveryNinetySix) {
    for (int i = 0; i < 12; ++i) log.Add(0, "Get!", 0xFFFFFFFFu);
    EXPECT_EQ(FramesToLeave(), 6);  // more than 10 wait: the hold jumps to 91
    EXPECT_EQ(FramesToLeave(), 6);
    EXPECT_EQ(log.Pending(), 10);
    EXPECT_EQ(FramesToLeave(), 96);
    // While a line scrolls out eleven are shown, the newest fading in.
    log.Add(0, "Get!", 0);
    log.Add(0, "Get!", 0);
    while (log.step == 0) log.Update();
    log.Update();  // step 4 of 5
    const FieldLog::Layout l = log.Arrange(1.0f, 2);
    EXPECT_EQ(l.baseY, 397);
    ASSERT_EQ(l.lines.size(), 11u);
    EXPECT_NEAR(l.lines[0].alpha, 0.8f, 1e-6);
    EXPECT_NEAR(l.lines[10].alpha, 0.2f, 1e-6);
    EXPECT_EQ(l.lines[0].y, 397 - 18);
    EXPECT_FLOAT_EQ(FieldLog::Squeeze(200), 141.0f / 200.0f);
    EXPECT_FLOAT_EQ(FieldLog::Squeeze(140), 1.0f);
}

TEST_F(FieldLogTest, GaugeModesAndItsWorkValue) {
    EventAttackGauge g;
    // Mode 2, no presses, decay 10 per mille: from half to 0 in 50 frames,
    // whatever the maximum.
    for (int maximum : {100, 10, 3, 7, 30, 1000, 99999}) {
        SCOPED_TRACE(maximum);
        g.Start(2, 200, 30, maximum, 10);
        int frames = 0;
        while (g.frames > 0 && frames < 300) g.Step(false, gm), ++frames;
        EXPECT_EQ(frames, 50);
        EXPECT_EQ(gm.GetFlag(30), 0);
    }
    // Empty is "at or below 0", also for a large maximum: from 5,001 of
    // 10,000 a drain of 10 a frame leaves 1 after 500 frames, 0 after 501.
    g.Start(2, 1000, 30, 10000, 1);
    g.Step(true, gm);
    int frames = 1;
    while (g.frames > 0 && frames < 1000) g.Step(false, gm), ++frames;
    EXPECT_EQ(frames, 501);
    EXPECT_EQ(gm.GetFlag(30), 0);
    // Mode 1 completes full; presses fill it.
    g.Start(1, 200, 31, 4, 0);
    for (int i = 0; i < 3; ++i) g.Step(true, gm);
    EXPECT_EQ(gm.GetFlag(31), 750);
    g.Step(true, gm);
    EXPECT_EQ(g.frames, 0);
    EXPECT_EQ(gm.GetFlag(31), 1000);
    // Mode 0 never completes: it ends with its frames.
    g.Start(0, 5, 32, 10, 0);
    for (int i = 0; i < 4; ++i) g.Step(true, gm);
    EXPECT_EQ(g.frames, 5);
    g.Step(true, gm);
    EXPECT_EQ(g.frames, 0);
    // A maximum of 0 reports 0 per mille and draws no fill; slots outside 0..4999 write nothing.
    g.Start(1, 10, 33, 0, 0);
    gm.SetFlag(33, 77);
    g.Step(false, gm);
    EXPECT_EQ(gm.GetFlag(33), 0);
    EXPECT_EQ(g.FillRight(), 244);
    g.Start(1, 10, 5000, 10, 0);
    g.Step(true, gm);
    EXPECT_EQ(g.FillRight(), 244 + 47);
}

// ---- text popups ----

class PopupTest : public FieldUiTest {
protected:
    void SetUp() override {
        FieldUiTest::SetUp();
        atode.Init(&frame);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        owner = new CCharMgr;
    }
    void TearDown() override {
        SetGlobalAtode(nullptr);
        atode.Release();
        FieldUiTest::TearDown();
    }
    // Steps until the popup finishes; its age then.
    int Life(CStrPopup* p) {
        while (p->colour != 0 && p->age < 500) StepTextPopup(*p);
        return p->age;
    }
    void Release() {
        for (int i = 0; i < 5; ++i) ++frame, atode.Calc(0, 0);
    }

    uint32_t frame = 10;
    Atode atode;
    CCharMgr* owner = nullptr;
};

TEST_F(PopupTest, LettersPopInAndThePopupEndsAtItsAge) {
    CStrPopup* p = AddTextPopupRecord(owner, nullptr, "Level Up!", 0xFFFF00, 1.0f, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->size, 0.75f);
    StepTextPopup(*p);
    EXPECT_EQ(p->yOffset[0], 0);     // the first letter is up on the first update
    EXPECT_EQ(p->yOffset[1], 0);
    EXPECT_EQ(p->yOffset[2], 9999);  // the third not yet
    EXPECT_EQ(Life(p), 39);          // 2n + 21
    CStrPopup* sinking = AddTextPopupRecord(owner, nullptr, "POISON", 0xFF3FFF, 0.85f, 1);
    EXPECT_EQ(Life(sinking), 2 * 6 + 24);
}

TEST_F(PopupTest, RefusalsAndTheDeferredRelease) {
    ASSERT_NE(AddTextPopupRecord(owner, nullptr, "Level Up!", 0xFFFF00, 1.0f, 0), nullptr);
    EXPECT_EQ(AddTextPopupRecord(owner, nullptr, "Level Up!", 0xFFFF00, 1.0f, 0), nullptr);  // still shown
    EXPECT_EQ(AddTextPopupRecord(owner, nullptr, "", 0xFFFF00, 1.0f, 0), nullptr);
    for (int i = 0; i < 7; ++i) ASSERT_NE(AddTextPopupRecord(owner, nullptr, std::string(1, 'a' + i).c_str(), 0, 1, 0), nullptr);
    // The first finishes: eight are still in the pool until the release runs.
    CStrPopup* first = TextPopupAt(0);
    while (first->colour != 0) StepTextPopup(*first);
    EXPECT_EQ(AddTextPopupRecord(owner, nullptr, "ninth", 0, 1, 0), nullptr);
    // A finished popup before the others hides none of them.
    UpdateTextPopups();
    EXPECT_EQ(TextPopupAt(1)->age, 1);
    Release();
    EXPECT_EQ(TextPopupCount(), 7);
    EXPECT_NE(AddTextPopupRecord(owner, nullptr, "ninth", 0, 1, 0), nullptr);
    ClearTextPopups();
    Release();
    EXPECT_EQ(TextPopupCount(), 0);
}

}  // namespace
