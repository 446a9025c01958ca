// The window base: the state counters and their reversals, the take-over
// from a same-named window, the pad cursor's scoring with its wrap and
// ties, hit keys (child over parent, only while the window takes input,
// unique serials however many buttons were made), the clip fade and the
// focus that lapses after the cursor leaves.
#include <cmath>

#include "menu_support.h"

namespace menutest {
namespace {

using WindowBase = MenuTest;

TEST_F(WindowBase, OpenCounterRisesFallsAndReversesWhereItIs) {
    CZumoWindowBase* w = Make(0, 0, 10, 10);
    w->info.openEffect = 1;  // alpha follows the open strength
    w->SetActive(1, 1, 0);
    w->SetSelected(1, 1, 0);
    w->SetOpen(1, 0, 0);
    auto step = [&] {
        w->updated = 0;
        w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    };
    const int rising[] = {1, 2, 3, 4, 5, 5};
    for (int n : rising) {
        step();
        EXPECT_EQ(w->openCount, n);
        EXPECT_FLOAT_EQ(w->alpha, static_cast<float>(n) / 5.0f);
    }
    EXPECT_TRUE(w->IsFullyOpen());
    EXPECT_TRUE(w->CanInput());
    w->Close();
    step();
    step();
    EXPECT_EQ(w->openCount, 7);
    EXPECT_FLOAT_EQ(w->alpha, 0.6f);
    EXPECT_TRUE(w->IsVisible());
    EXPECT_FALSE(w->CanInput());
    // Opened again at phase 7: it continues from 3, the same strength.
    w->SetOpen(1, 0, 0);
    EXPECT_EQ(w->openCount, 3);
    step();
    EXPECT_EQ(w->openCount, 4);
    EXPECT_FLOAT_EQ(w->alpha, 0.8f);
    // Closed to the end: 10 is still visible, then off.
    w->SetOpen(0, 0, 0);
    const int falling[] = {7, 8, 9, 10, 0};
    for (int n : falling) {
        step();
        EXPECT_EQ(w->openCount, n);
    }
    EXPECT_FALSE(w->IsVisible());
    // Instant changes jump to the ends.
    w->SetActive(0, 1, 0);
    EXPECT_EQ(w->activeCount, 0);
    w->SetOpen(1, 1, 0);
    EXPECT_EQ(w->openCount, 5);
}

TEST_F(WindowBase, ASameNamedOpenWindowIsTakenOverInSevenFrames) {
    struct Case {
        int sourceFlags, newFlags;
        bool takesOver, sourceStaysOpen;
    };
    const Case cases[] = {
        {0, 0, true, false},  // the old one vanishes at once
        {1, 0, true, true},   // flag 1: it stays open
        {4, 0, false, true},  // flag 4: never a source
        {0, 2, false, true},  // flag 2: the new one never takes over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceFlags * 10 + c.newFlags);
        CZumoWindowBase* old = Make(100, 40, 50, 20, 0, 0, "SAME");
        old->info.flags = c.sourceFlags;
        FullyOpen(old);
        old->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        CZumoWindowBase* other = Make(100, 40, 50, 20, 0, 0, "OTHER");
        FullyOpen(other);
        CZumoWindowBase* w = Make(300, 200, 80, 40, 0, 0, "SAME");
        w->info.flags = c.newFlags;
        w->SetActive(1, 1, 0);
        w->SetOpen(1, 0, 0);
        EXPECT_EQ(w->takeOverCount, c.takesOver ? 0 : -1);
        EXPECT_EQ(old->IsOpen() != 0, c.sourceStaysOpen);
        if (c.takesOver && !c.sourceStaysOpen) {
            EXPECT_EQ(old->alpha, 0.0f);
        }
        for (int k = 1; k <= 8; ++k) {
            w->updated = 0;
            w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
            float l, t, r, b;
            w->Rect(&l, &t, &r, &b);
            if (!c.takesOver || k == 8) {
                EXPECT_FLOAT_EQ(l, 300.0f) << k;
                EXPECT_FLOAT_EQ(b, 240.0f) << k;
                continue;
            }
            const float v = std::sqrt(static_cast<float>(k) / 7.0f);
            EXPECT_EQ(w->takeOverCount, k);
            EXPECT_NEAR(l, 100.0f * (1 - v) + 300.0f * v, 1e-3) << k;
            EXPECT_NEAR(b, 60.0f * (1 - v) + 240.0f * v, 1e-3) << k;
        }
        EXPECT_EQ(w->takeOverCount, -1);
        DestroyAllMenuWindows();
    }
}

TEST_F(WindowBase, CrossTakeOverTradesPlacesWithoutClosing) {
    CZumoWindowBase* a = Make(0, 0, 10, 10, 0, 0, "a");
    CZumoWindowBase* b = Make(200, 100, 10, 10, 0, 0, "b");
    FullyOpen(a);
    FullyOpen(b);
    CrossTakeOver(a, b);
    EXPECT_EQ(a->takeOverRect[0], 200.0f);
    EXPECT_EQ(b->takeOverRect[1], 0.0f);
    EXPECT_TRUE(a->IsOpen() && b->IsOpen());
    CrossTakeOver(a, nullptr);  // nothing happens
}

// A menu with a cursor over selectable buttons at anchors (x, y).
class Cursor : public MenuTest {
protected:
    CZumoWindowBase* Menu(std::initializer_list<std::pair<float, float>> anchors) {
        menu = Make(0, 0, 960, 544);
        menu->hasCursor = 1;
        menu->SetChildCount(static_cast<int>(anchors.size()));
        int i = 0;
        for (auto [x, y] : anchors) menu->SetChild(i++, Make(x, y, 40, 20, 0, 1));
        FullyOpen(menu);
        return menu;
    }
    void Step() {
        ClearMenuUpdatedFlags();
        menu->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        menu->TickChildTimers(0);
        Release();
    }
    int Selected() const {
        for (int i = 0; i < menu->GetChildCount(); ++i)
            if (menu->GetChild(i) == menu->GetSelected()) return i;
        return -1;
    }
    CZumoWindowBase* menu = nullptr;
};

TEST_F(Cursor, MovesByScoreAndWrapsToTheOtherEnd) {
    Menu({{200, 0}, {100, 0}, {0, 0}, {0, 100}});
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int volume) { sounds.push_back(id * 1000 + volume); };
    Step();  // no direction, no selection: the smallest x + y
    EXPECT_EQ(Selected(), 2);
    EXPECT_TRUE(sounds.empty());
    struct Move {
        int button, expected;
    };
    const Move moves[] = {{kBtnRight, 1}, {kBtnRight, 0}, {kBtnRight, 2},  // wraps to the leftmost
                          {kBtnDown, 3},  {kBtnDown, 2},  {kBtnLeft, 0}};
    for (const Move& m : moves) {
        Press(m.button);
        Step();
        EXPECT_EQ(Selected(), m.expected) << m.button;
    }
    EXPECT_EQ(sounds.size(), 6u);
    EXPECT_EQ(sounds[0], 2100);
    EXPECT_EQ(menu->cursorShown, 1);
}

TEST_F(Cursor, EqualScoresGoToTheEarlierWindow) {
    Menu({{0, 100}, {50, 0}, {-50, 0}});
    Step();
    menu->selectedChild = menu->GetChild(0);
    Press(kBtnUp);
    Step();
    EXPECT_EQ(Selected(), 1);
    // Nothing selectable but the current one: the selection stays.
    menu->GetChild(1)->SetSelected(0, 1, 0);
    menu->GetChild(2)->SetSelected(0, 1, 0);
    Step();
    menu->selectedChild = menu->GetChild(0);
    Press(kBtnUp);
    Step();
    EXPECT_EQ(Selected(), 0);
}

TEST_F(Cursor, FocusLapsesOnceTheCursorStopsRenewingIt) {
    Menu({{0, 0}, {100, 0}});
    Step();
    CZumoWindowBase* first = menu->GetChild(0);
    ASSERT_EQ(Selected(), 0);
    for (int i = 0; i < 6; ++i) Step();
    EXPECT_EQ(first->focusCount, 5);
    // Renewed last in the step before: its countdown runs out in this one.
    Press(kBtnRight);
    Step();
    ASSERT_EQ(Selected(), 1);
    EXPECT_FALSE(first->IsFocused());
    EXPECT_EQ(first->focusCount, 5);
    EXPECT_TRUE(menu->GetChild(1)->IsFocused());
    const int falling[] = {6, 7, 8, 9, 10, 0};
    for (int n : falling) {
        Step();
        EXPECT_EQ(first->focusCount, n);
    }
}

TEST_F(WindowBase, HitTestFindsTheDeepestWindowThatTakesInput) {
    CZumoWindowBase* parent = Make(0, 0, 200, 200, 3);
    CZumoWindowBase* child = Make(10, 10, 50, 50, 3);
    parent->SetChildCount(1);
    parent->SetChild(0, child);
    ASSERT_NE(parent->HitKey(), 0);
    ASSERT_NE(child->HitKey(), parent->HitKey());
    EXPECT_EQ(child->HitKey() % kMenuHitSerialStride, (kMenuHitKeyBase + 3) % kMenuHitSerialStride);
    // Not open yet: nothing takes input.
    EXPECT_EQ(parent->HitTest(child->HitKey(), 8, 3, 0), nullptr);
    FullyOpen(parent);
    EXPECT_EQ(parent->HitTest(child->HitKey(), 8, 3, 0), child);
    EXPECT_EQ(parent->HitTest(parent->HitKey(), 8, 3, 0), parent);
    EXPECT_EQ(parent->HitTest(parent->HitKey() + 1, 8, 3, 0), nullptr);
    game.fieldFlags |= 0x8;  // the field blocks menu input
    EXPECT_EQ(parent->HitTest(child->HitKey(), 8, 3, 0), nullptr);
    game.fieldFlags = 0;
    // The update places the region at the hit rectangle in touch units and switches it on.
    Step(parent);
    const TouchRegion* r = touch.FindRegion(child->HitKey());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->active, 1);
    EXPECT_FLOAT_EQ(r->geometry[0], 5.0f);
    EXPECT_FLOAT_EQ(r->geometry[3], 30.0f);
    EXPECT_EQ(r->gestures, kTouchDrag);
}

TEST_F(WindowBase, HitSerialsStayUniqueAmongLiveButtons) {
    CZumoWindowBase* keep = Make(0, 0, 10, 10, 7);
    const int key = keep->HitKey();
    // Far more buttons than serials come and go while one lives on.
    for (int i = 0; i < 700; ++i) DestroyMenuWindowTree(Make(0, 0, 10, 10, 7), 0);
    CZumoWindowBase* late = Make(0, 0, 10, 10, 7);
    EXPECT_NE(late->HitKey(), key);
    DestroyMenuWindowTree(late, 0);
    EXPECT_NE(touch.FindRegion(key), nullptr);  // the long-lived button keeps its region

    // Every serial in use: the next button has no region, with an alert.
    std::vector<CZumoWindowBase*> live;
    for (int i = 1; i < kMenuHitSerials; ++i) live.push_back(Make(0, 0, 10, 10, 2));
    alerts.Clear();
    CZumoWindowBase* extra = Make(0, 0, 10, 10, 2);
    EXPECT_TRUE(extra->IsCreated());
    EXPECT_EQ(extra->HitKey(), 0);
    EXPECT_EQ(alerts.Count(), 1u);
    FullyOpen(extra);
    EXPECT_EQ(extra->HitTest(kMenuHitKeyBase + 2, 8, 3, 0), nullptr);
    // A serial given back is the next one taken.
    const int freed = live[100]->info.hitSerial;
    DestroyMenuWindowTree(live[100], 0);
    EXPECT_EQ(Make(0, 0, 10, 10, 2)->info.hitSerial, freed);
}

TEST_F(WindowBase, ChildrenFadeOutPastTheClipRectangle) {
    struct Case {
        float x;
        float alpha;
    };
    const Case cases[] = {{20, 1.0f}, {80, 0.5f}, {100, 0.0f}, {-20, 0.5f}, {-60, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CZumoWindowBase* list = Make(0, 0, 100, 100);
        list->info.clipLeft = 0, list->info.clipTop = 0, list->info.clipRight = 100, list->info.clipBottom = 100;
        list->SetChildCount(1);
        CZumoWindowBase* row = Make(c.x, 10, 40, 20);
        list->SetChild(0, row);
        FullyOpen(list);
        Step(list);
        EXPECT_NEAR(row->alpha, c.alpha, 1e-5);
        DestroyAllMenuWindows();
    }
}

TEST_F(WindowBase, TreeLookupsAndChildSlots) {
    CZumoWindowBase* root = Make(0, 0, 10, 10, 0, 0, "root");
    CZumoWindowBase* mid = Make(0, 0, 10, 10, 4, 0, "mid");
    CZumoWindowBase* leaf = Make(0, 0, 10, 10, 9, 0, "leaf");
    root->SetChildCount(2);
    root->SetChild(1, mid);
    root->SetChild(5, leaf);  // beyond the slots: nothing
    EXPECT_EQ(root->GetChild(5), nullptr);
    mid->SetChildCount(1);
    mid->SetChild(0, leaf);
    EXPECT_EQ(root->FindChildById(9), leaf);
    EXPECT_EQ(root->FindChildByName("leaf", 0), leaf);
    EXPECT_EQ(root->FindChildByName("leaf", MenuNameHash("leaf")), leaf);
    EXPECT_EQ(root->FindChildByName("lea", 0), nullptr);
    root->SetChildCount(3);  // grows, keeping the slots
    EXPECT_EQ(root->GetChild(1), mid);
    EXPECT_EQ(root->GetChild(2), nullptr);
    EXPECT_EQ(FindMenuWindowByName("mid"), mid);
    root->SetText(std::string(300, 'x').c_str());
    EXPECT_EQ(std::strlen(root->info.text), 127u);
    EXPECT_EQ(MenuNameHash("ab"), (static_cast<uint32_t>('a') << 3) + 'b');
    EXPECT_EQ(MenuNameHash("\x80"), 0xFFFFFF80u);
}

}  // namespace
}  // namespace menutest
