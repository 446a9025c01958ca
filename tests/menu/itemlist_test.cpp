// The scrolling list: the eight row windows over the entries, the pad
// cursor with its wrap on a fresh press only, drags and springs, the
// decided row for one frame, selection by id and the empty-list texts.
#include <numeric>
#include <vector>

#include "fixtures/menu_canvas.h"
#include "menu/itemlist.h"
#include "menu/listrows.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Tests the scrolling list in a window that holds an item list and a skill list built from the
// same block. OpenList fills one of them with ids from 100 and values from 1, and the tests then
// move it by pad, touch or a directly set scroll position. Eight row windows are reused for the
// entries: the entry under the cursor is top + cursor - 2, and position is the scroll offset, 82 a
// row and negative downwards. Input is placed in the shared pad or touch state and takes effect in
// the next step of the top window, so results are read after that step.
fixtures::MenuDef ListDef() {
    fixtures::MenuDef d;
    d.textures = {{"menucom", "system/menucom.itp"}};
    fixtures::MenuBlock top("TOP", "CPlain");
    top.rows.push_back(fixtures::MenuSub("ITEMLIST", "LIST", 40, 100, 0, 480, 328));
    top.rows.back().c16 = 0, top.rows.back().c17 = 0, top.rows.back().c18 = 480, top.rows.back().c19 = 328;
    // Both rows point at the same LIST block, so whatever tells an item list from a skill list has
    // to come from the row itself.
    top.rows.push_back(fixtures::MenuSub("SKILLLIST", "LIST", 40, 100, 0, 480, 328));
    top.rows.back().fixedPitch = 1;
    d.blocks.push_back(top);
    fixtures::MenuBlock list("LIST", "CItemList");
    list.hasCursor = 1;
    d.blocks.push_back(list);
    for (const char* kind : {"ITEM", "SKILL"}) {
        // Gives ITEMLISTBTNMENU with class CItemListBtnMenu, then SKILLLISTBTNMENU with class
        // CSkillListBtnMenu. The block name is in capitals and the class name is not, hence the
        // separate choice by first letter.
        fixtures::MenuBlock row(std::string(kind) + "LISTBTNMENU", std::string("C") + (kind[0] == 'I' ? "Item" : "Skill") + "ListBtnMenu");
        row.rows.push_back(fixtures::MenuImage(std::string(kind) + "LISTBTN", "menucom", 0, 0, 480, 80, 0, 0));
        row.rows.back().flags = 6;
        d.blocks.push_back(row);
    }
    return d;
}

// Keeps the top window of the list under test. Frames are run on that window, so the list gets its
// updates through its parent.
class ItemList : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        LoadGameLayout(ListDef());
    }
    void TearDown() override {
        MenuTest::TearDown();
    }
    // The list of the top window, filled with ids 100.. and opened.
    CZumoItemListMenu* OpenList(int count, const char* name = "ITEMLIST") {
        // Replaces the window of an earlier call, so a test that opens several lists destroys the
        // menu windows between them.
        top = CreateMenuWindow(game.menuLayout, "TOP", 0, 0, nullptr, nullptr);
        OpenMenuTree(top);
        auto* list = dynamic_cast<CZumoItemListMenu*>(top->FindChildByName(name, MenuNameHash(name)));
        EXPECT_NE(list, nullptr);
        std::vector<int32_t> ids(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        // Entry n has id 100 + n and, from the next line, value 1 + n. Entry 6 is id 106 with
        // value 7.
        std::iota(ids.begin(), ids.end(), 100);
        std::iota(values.begin(), values.end(), 1);
        list->SetItems(ids.data(), values.data(), count, nullptr, 0);
        for (int s = 0; s < 8; ++s) Step(top);
        return list;
    }
    // Row windows 0 and 1 lie above the visible part, hence the 2. With top 17 and cursor 5 the
    // entry is 17 + 5 - 2 = 20.
    int Entry(const CZumoItemListMenu* l) const { return l->top + l->cursor - 2; }
    // A held direction: the auto-repeat pulse, not a first press.
    void Repeat(int logical) {
        // Indexed by the distance from kBtnLeft, so the argument must be one of the four direction
        // buttons; another button would read outside the table.
        static const int kStick[4] = {1, 0, 2, 3};
        pad.stickPressed[kStick[logical - kBtnLeft]] = 3;
    }
    void Settle(CZumoItemListMenu*) {
        // Sixty frames are enough for a scroll of 17 rows to come to rest exactly on its target.
        for (int s = 0; s < 60; ++s) Step(top);
    }
    CZumoWindowBase* top = nullptr;
};

TEST_F(ItemList, EightRowWindowsShowTheEntriesUnderTheScrollPosition) {
    CZumoItemListMenu* list = OpenList(10);
    EXPECT_EQ(list->listKind, 0);
    ASSERT_EQ(list->GetChildCount(), 8);
    for (int i = 0; i < 8; ++i) {
        auto* row = dynamic_cast<CZumoItemListBtn*>(list->GetChild(i));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->info.elementId, 38 + i);
        EXPECT_EQ(row->GetUserInt1(), i);
        EXPECT_FLOAT_EQ(row->info.width, 480.0f);
    }
    // At the top, row window 2 shows entry 0; the two above are hidden.
    EXPECT_EQ(list->RefreshRows(), -2);
    auto row = [&](int i) { return dynamic_cast<CZumoItemListBtn*>(list->GetChild(i)); };
    // RefreshRows returns the entry of row window 0. With -2 there, windows 0 and 1 stand for
    // entries -2 and -1, which do not exist.
    EXPECT_EQ(row(0)->hidden, 1);
    EXPECT_EQ(row(2)->item, 100);
    EXPECT_EQ(row(2)->value, 1);
    EXPECT_FLOAT_EQ(row(2)->info.y, 0.0f);
    // Scrolled three rows down: row window 2 shows entry 3, at y 0.
    list->position = -3 * 82.0f;
    // Three rows down, window 0 has entry 3 - 2 = 1 and window 2 has entry 3. The windows keep
    // their places and take other entries.
    EXPECT_EQ(list->RefreshRows(), 1);
    EXPECT_EQ(row(2)->item, 103);
    EXPECT_FLOAT_EQ(row(2)->info.y, 0.0f);
    EXPECT_EQ(row(0)->item, 101);
    EXPECT_EQ(row(0)->hidden, 0);
    // Past the last entry the rows are hidden.
    list->position = -8 * 82.0f;
    // Window 0 now has entry 6, so window 2 shows entry 8 and window 4 would show entry 10, one
    // past the last.
    list->RefreshRows();
    EXPECT_EQ(row(2)->item, 108);
    EXPECT_EQ(row(4)->hidden, 1);
    EXPECT_EQ(row(4)->item, -1);
}

TEST_F(ItemList, DownOnTheLastEntryWrapsOnlyOnAFreshPress) {
    std::vector<int> sounds;
    game.sound.playSe = [&](int id, int) { sounds.push_back(id); };
    // Three entries fit into the four visible rows and ten do not, so the wrap is tried without
    // and with scrolling.
    for (int count : {3, 10}) {
        SCOPED_TRACE(count);
        CZumoItemListMenu* list = OpenList(count);
        list->SelectIndex(count - 1, 1);
        Step(top);
        ASSERT_EQ(Entry(list), count - 1);
        Repeat(kBtnDown);
        Step(top);
        EXPECT_EQ(Entry(list), count - 1) << "held: stays on the last";
        Press(kBtnDown);
        Step(top);
        EXPECT_EQ(Entry(list), 0) << "fresh press: wraps to the first";
        EXPECT_EQ(list->top, 0);
        Repeat(kBtnUp);
        Step(top);
        EXPECT_EQ(Entry(list), 0);
        Press(kBtnUp);
        Step(top);
        EXPECT_EQ(Entry(list), count - 1) << "up wraps the other way";
        // The last entry sits as low as it can. With ten entries top is 6 and the cursor 9 - 6 + 2
        // = 5; with three, top stays 0 and the cursor is 4.
        EXPECT_EQ(list->top, std::max(count - 4, 0));
        EXPECT_EQ(list->GetChild(list->cursor), list->selectedChild);
        // Page down from the first entry: the bottom row of the page, then a page on.
        list->SelectIndex(0, 1);
        Step(top);
        Repeat(kBtnRight);
        Step(top);
        // A page down first goes to the fourth visible row, entry 3, or to entry 2 when there are
        // only three entries.
        EXPECT_EQ(Entry(list), std::min(3, count - 1));
        DestroyAllMenuWindows();
    }
    EXPECT_FALSE(sounds.empty());
    for (int s : sounds) EXPECT_EQ(s, 2);
}

TEST_F(ItemList, TheDecidedRowLastsExactlyOneFrame) {
    CZumoItemListMenu* list = OpenList(10);
    list->SelectIndex(6, 1);
    Step(top);
    Press(kBtnConfirm);
    Step(top);
    EXPECT_EQ(list->decidedRow, 6);
    EXPECT_EQ(list->decidedId, 106);
    EXPECT_EQ(list->decidedValue, 7);
    // A step without a new press clears the decision, so its reader has to take it in the frame
    // that made it. The cursor stays on the entry.
    Step(top);
    EXPECT_EQ(list->decidedRow, -1);
    EXPECT_EQ(list->decidedId, -1);
    EXPECT_EQ(list->decidedValue, 0);
    EXPECT_EQ(list->GetCursorItem(), 106);
}

TEST_F(ItemList, ATouchDecidesAShownRowButNotAHiddenOrFadingOne) {
    CZumoItemListMenu* list = OpenList(10);
    struct Case {
        int window;
        float alpha;
        int row;  // decided entry, -1 none
    };
    // Window 3 is entry 3 - 2 = 1 and window 4 is entry 2; window 0 lies above the first entry and
    // is hidden. The last two cases differ only in alpha: 0.5 is refused and 0.75 accepted.
    const Case cases[] = {{3, 1.0f, 1}, {0, 1.0f, -1}, {4, 0.5f, -1}, {4, 0.75f, 2}};
    for (const Case& c : cases) {
        // Alpha is mixed in so that the two cases of window 4 can be told apart, as 40.5 and
        // 40.75.
        SCOPED_TRACE(c.window * 10 + c.alpha);
        CZumoWindowBase* row = list->GetChild(c.window);
        const int key = row->HitKey();
        touch.hitRegionId = key;
        row->alpha = c.alpha;
        top->HitTest(key, 0, 3, 0);
        Step(top);
        EXPECT_EQ(list->decidedRow, c.row);
        if (c.row >= 0) {
            EXPECT_EQ(list->decidedId, 100 + c.row);
        }
        // Takes the touch away and runs a frame, so the next case starts with no press and no
        // decision left over.
        touch.hitRegionId = -1;
        Step(top);
    }
}

TEST_F(ItemList, SelectionByIdScrollsThereAndAnUnknownIdChangesNothing) {
    CZumoItemListMenu* list = OpenList(30);
    list->SelectItem(120, 0);
    // Id 120 is entry 20. It lands on the fourth visible row, so top is 20 - 3 = 17 and the cursor
    // 20 - 17 + 2 = 5. Both change at once, while the position follows over the next frames.
    EXPECT_EQ(list->top, 17);
    EXPECT_EQ(list->cursor, 5);
    EXPECT_FLOAT_EQ(list->position, 0.0f) << "not instant: the list scrolls there";
    Settle(list);
    EXPECT_FLOAT_EQ(list->position, -17 * 82.0f);
    EXPECT_EQ(list->GetCursorItem(), 120);
    list->SelectItem(999, 1);
    EXPECT_EQ(list->top, 17);
    EXPECT_EQ(list->cursor, 5);
    // Entry 2 is too near the start to reach the fourth row, so top stops at 0 and the cursor is 2
    // + 2 = 4. The instant form sets the position without a step.
    list->SelectItem(102, 1);
    EXPECT_EQ(list->top, 0);
    EXPECT_EQ(list->cursor, 4);
    EXPECT_FLOAT_EQ(list->position, 0.0f);
}

TEST_F(ItemList, ShortListsDoNotScrollUnderADragAndLongOnesSpringBack) {
    touch.touchActive = 1;
    for (int count : {4, 10}) {
        SCOPED_TRACE(count);
        CZumoItemListMenu* list = OpenList(count);
        touch.dragState = 2;
        touch.dragStartPos[0] = 200 * kTouchUnitsPerScreenUnit;  // inside the list (40..520, 100..428)
        touch.dragStartPos[1] = 200 * kTouchUnitsPerScreenUnit;
        // An upward drag held for five frames. The long list must move by more than one row, and
        // the list of four must not move at all.
        touch.dragDelta[1] = -30;
        for (int s = 0; s < 5; ++s) Step(top);
        touch.dragState = 0;
        if (count == 4) {
            EXPECT_FLOAT_EQ(list->position, 0.0f);
            EXPECT_FLOAT_EQ(list->velocity, 0.0f);
        } else {
            EXPECT_LT(list->position, -82.0f);
            for (int s = 0; s < 200; ++s) Step(top);
            // Ten entries less the four visible ones leave six rows of travel, so the lowest
            // resting position is -6 * 82 = -492.
            EXPECT_GE(list->position, -6 * 82.0f - 0.1f) << "the bottom spring holds it";
            // The 40 rounds to about the nearest row: at -150 the quotient is -190 / 82 = -2.3,
            // cut to -2, so top is 2.
            EXPECT_EQ(list->top, -static_cast<int>((list->position - 40.0f) / 82.0f));
        }
        // Pulled above the top: springs back to 0.
        list->position = 60;
        // With no speed left over, the return to 0 comes from the spring alone.
        list->velocity = 0;
        for (int s = 0; s < 200; ++s) Step(top);
        EXPECT_FLOAT_EQ(list->position, 0.0f);
        DestroyAllMenuWindows();
    }
}

TEST_F(ItemList, EmptyListsSayNoItemsOrNoSkillsAndOnlyLongListsShowTheBar) {
    fixtures::RecordingCanvas canvas;
    canvas.textureSizes[canvas.menuCom] = {1024, 1024};
    struct Case {
        const char* name;
        int count;
        const char* text;  // null: none
    };
    // Four and five entries are the two sides of the bar's limit, since four rows fit into the
    // list.
    const Case cases[] = {
        {"ITEMLIST", 0, "\xc3\xbb\xd3\xd0\xce\xef\xc6\xb7\xa1\xa3"},
        {"SKILLLIST", 0, "\xc3\xbb\xd3\xd0\xbc\xbc\xc4\xdc\xa1\xa3"},
        {"ITEMLIST", 4, nullptr},
        {"ITEMLIST", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CZumoItemListMenu* list = OpenList(c.count, c.name);
        canvas.calls.clear();
        // The steps in OpenList have already updated this list, so the marks are cleared before
        // Update is called on it directly.
        ClearMenuUpdatedFlags();
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        list->Draw(canvas);
        bool said = false;
        // The null check comes first, so a case without a text never compares a string with a null
        // pointer.
        for (const auto& call : canvas.Of("text")) said |= c.text && call.text == c.text;
        EXPECT_EQ(said, c.text != nullptr);
        // The bar's trough at (list x + 468, list y - 12), 352 high.
        bool bar = false;
        // The list is at (40, 100), so the trough starts at 40 + 468 = 508 and 100 - 12 = 88, and
        // its bottom edge is 88 + 352 = 440. The size is checked before the values are read.
        for (const auto& call : canvas.Of("fill"))
            bar |= call.v.size() >= 4 && call.v[0] == 508 && call.v[1] == 88 && call.v[3] == 440;
        EXPECT_EQ(bar, c.count > 4);
        DestroyAllMenuWindows();
    }
}

}  // namespace
}  // namespace menutest
