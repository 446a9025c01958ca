// The window store and the global loops: a closing window dies in the first
// pass in which it is no longer visible (with its tree), orphans close,
// frozen windows are drawn as they stand, a full store refuses with its
// alert, and deleting everything empties the store however deep the trees.
#include "fixtures/menu_canvas.h"
#include "menu_support.h"

namespace menutest {
namespace {

using Store = MenuTest;

TEST_F(Store, AClosingWindowDiesInTheFirstPassItIsInvisible) {
    CZumoWindowBase* w = Make(0, 0, 10, 10);
    w->SetChildCount(1);
    w->SetChild(0, Make(0, 0, 5, 5));
    FullyOpen(w);
    ASSERT_EQ(MenuWindowCount(), 2);
    w->Close();
    // The global update itself steps it: 6, 7, 8, 9, 10 are still visible.
    for (int pass = 0; pass < 5; ++pass) {
        ClearMenuUpdatedFlags();
        UpdateAllMenuWindows();
        ASSERT_EQ(MenuWindowCount(), 2) << pass;
    }
    // Invisible: destroyed and deleted in the same pass; its child, orphaned
    // (its close ran with the parent's), goes in the next.
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    ASSERT_EQ(MenuWindowCount(), 1);
    EXPECT_EQ(MenuWindowAt(0)->parent, OrphanedParent());
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(Store, AClosingWindowUpdatedInTheStepIsLeftForALaterPass) {
    CZumoWindowBase* w = Make(0, 0, 10, 10);
    FullyOpen(w);
    w->SetOpen(0, 1, 0);
    w->MarkClosing();
    w->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);  // as the top menu
    UpdateAllMenuWindows();
    EXPECT_EQ(MenuWindowCount(), 1);
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(Store, OrphansCloseThemselves) {
    CZumoWindowBase* parent = Make(0, 0, 10, 10);
    CZumoWindowBase* child = Make(0, 0, 5, 5);
    parent->SetChildCount(1);
    parent->SetChild(0, child);
    FullyOpen(parent);
    // The parent alone goes (its slots emptied first): the child is orphaned.
    parent->children[0] = nullptr;
    parent->DeletingDtor(1);
    ASSERT_EQ(MenuWindowCount(), 1);
    EXPECT_EQ(child->parent, OrphanedParent());
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    EXPECT_EQ(child->closing, 1);
    EXPECT_EQ(child->IsOpen(), 0);
    for (int pass = 0; pass < 6 && MenuWindowCount(); ++pass) {
        ClearMenuUpdatedFlags();
        UpdateAllMenuWindows();
    }
    EXPECT_EQ(MenuWindowCount(), 0);
}

TEST_F(Store, FrozenWindowsAreDrawnAsTheyStand) {
    CZumoWindowBase* w = Make(0, 0, 10, 10);
    w->info.drawKind = 5;  // an outline frame
    w->info.frameThickness = 2;
    w->SetActive(1, 1, 0);
    w->SetOpen(1, 0, 0);
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    ASSERT_EQ(w->openCount, 1);
    game.fieldFlags |= 0x200;
    for (int pass = 0; pass < 3; ++pass) {
        ClearMenuUpdatedFlags();
        UpdateAllMenuWindows();
        fixtures::RecordingCanvas canvas;
        DrawAllMenuWindows(canvas);
        EXPECT_EQ(canvas.Of("strip").size(), 1u) << pass;
        EXPECT_EQ(canvas.depth, 0);
    }
    EXPECT_EQ(w->openCount, 1);
    EXPECT_EQ(w->frameCount, 1);
    game.fieldFlags = 0;
    ClearMenuUpdatedFlags();
    UpdateAllMenuWindows();
    EXPECT_EQ(w->openCount, 2);
}

TEST_F(Store, AFullStoreAlertsAndTheFactoryMakesNothing) {
    fixtures::MenuDef d;
    fixtures::MenuBlock b("FULL", "CCampMenu");
    b.rows.push_back(fixtures::MenuText("t", "x", 0, 0, 16));
    b.rows.push_back(fixtures::MenuText("u", "y", 0, 0, 16));
    d.blocks.push_back(b);
    Load(d);
    g_menuWindows.Release();
    g_menuWindows.Init(2, "ZuCW", 1);
    alerts.Clear();
    // Room for the window and one element: the second slot stays empty.
    CZumoWindowBase* w = CreateMenuWindow(layout, "FULL", 0, 0, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(w->GetChild(0), nullptr);
    EXPECT_EQ(w->GetChild(1), nullptr);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    EXPECT_EQ(CreateMenuWindow(layout, "FULL", 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 2u);
    DestroyAllMenuWindows();
    g_menuWindows.Release();
    g_menuWindows.Init(4096, "ZuCW", 1);
}

TEST_F(Store, DestroyingEverythingEmptiesNestedTrees) {
    DestroyAllMenuWindows();  // empty: nothing happens
    CZumoWindowBase* root = Make(0, 0, 10, 10);
    CZumoWindowBase* at = root;
    for (int depth = 0; depth < 5; ++depth) {
        at->SetChildCount(2);
        at->SetChild(0, Make(0, 0, 1, 1, 1));
        at->SetChild(1, Make(0, 0, 1, 1));
        at = at->GetChild(1);
    }
    ASSERT_EQ(MenuWindowCount(), 11);
    DestroyAllMenuWindows();
    EXPECT_EQ(MenuWindowCount(), 0);
    EXPECT_EQ(touch.FindRegion(-1), nullptr);  // every button gave its region back
    EXPECT_EQ(FreeToWindowStore(&game), 0);
}

}  // namespace
}  // namespace menutest
