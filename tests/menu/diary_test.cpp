// The diary: the list (headings, badges, cursor and wrap, refilling), the
// tab control, the story and quest books built from the tables and flags,
// the top menu's remembered tab and story, the record values with hostile
// formats and the picture pane's stale reads.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/sample_diary.h"
#include "menu/diarymenu.h"
#include "menu/diarytables.h"
#include "menu_support.h"

namespace menutest {
namespace {

class DiaryField : public GameMain {
public:
    // Unset flags read as 0, which the diary takes as locked, unknown or not yet counted.
    int32_t GetFlag(int flag) override {
        const auto it = flags.find(flag);
        return it == flags.end() ? 0 : it->second;
    }
    // Writes into the same map that GetFlag reads, so a test can see what the diary stores. The
    // quest test relies on this to read back a failed state.
    void SetFlag(int flag, int32_t value) override { flags[flag] = value; }
    std::map<int, int> flags;
};

class Diary : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        if (!CAsyncMgr::Count()) CAsyncMgr::CreatePool(32);
        field = std::make_unique<DiaryField>();
        SetCurrentGameMain(field.get());
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleDiaryBlocks(d, 0xC0284878u);
        LoadGameLayout(d);
        // Starts each test from freshly initialised tables. Tests fill them after this and before
        // opening the diary, because the pages build their rows from them.
        InitDiaryTables(game.diary);
    }
    // The windows go first, while the field is still current; the pointer is cleared before the
    // field is freed.
    void TearDown() override {
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        field.reset();
    }
    // The start page is shown by the first update and not by the opening, so at least one step is
    // needed before a page can be checked.
    CZumoWindowBase* OpenDiary(int steps = 8) {
        CZumoWindowBase* w = CreateMenuWindow(game.menuLayout, "DIARYTOPMENU", 0, 0, nullptr, nullptr);
        OpenMenuTree(w);
        for (int i = 0; i < steps; ++i) Step(w);
        return w;
    }
    // A list of the story kind with these rows, opened.
    CZumoDiaryListMenu* MakeList(const std::vector<DiaryListRow>& rows) {
        // Creates the list straight from its layout block, without the top menu or a page around
        // it.
        auto* list = dynamic_cast<CZumoDiaryListMenu*>(
            CreateMenuWindow(game.menuLayout, "DIARYLIST", 0, 0, nullptr, nullptr));
        EXPECT_NE(list, nullptr);
        // The rows are set before the list opens, so the steps below already place the cursor
        // among them.
        list->SetRows(rows.data(), static_cast<int>(rows.size()));
        OpenMenuTree(list);
        for (int i = 0; i < 8; ++i) Step(list);
        return list;
    }
    // Each message pairs a flag with its text. The entry keeps the pointers it is given, so pass
    // string literals or text that outlives the test. The two counts are stored beside the vectors
    // and must be kept equal to their sizes.
    void AddStory(const char* name, std::vector<std::pair<int, const char*>> messages) {
        StoryEntry s{};
        s.id = static_cast<int32_t>(game.diary.stories.size()) + 1;
        s.name = name;
        s.title = name;
        for (auto [flag, text] : messages) s.messages.push_back({flag, text});
        s.messageCount = static_cast<int32_t>(s.messages.size());
        game.diary.stories.push_back(s);
        game.diary.storyCount = static_cast<int32_t>(game.diary.stories.size());
    }
    // A failureFlag of 0 means the quest has none. The name is also used as the title, and the
    // brief has a single line.
    void AddQuest(const char* name, int stateFlag, int region, int failureFlag = 0) {
        QuestEntry q{};
        q.stateFlag = stateFlag;
        q.region = region;
        q.failureFlag = failureFlag;
        q.name = q.title = name;
        q.client = "client";
        q.reward = "reward";
        q.brief = {"brief"};
        q.briefCount = 1;
        game.diary.quests.push_back(q);
        game.diary.questCount = static_cast<int32_t>(game.diary.quests.size());
    }
    // Returns null when the window or the child is missing. EXPECT_STREQ tells null from "", so a
    // missing child fails even where empty text is expected.
    static const char* TextOf(const CZumoWindowBase* w, const char* name) {
        const CZumoWindowBase* c = w ? w->FindChildByName(name, 0) : nullptr;
        return c ? c->info.text : nullptr;
    }
    std::unique_ptr<DiaryField> field;
};

template <class T>
T* Page(CZumoWindowBase* top, const char* name) {
    // Gives null both when the child is missing and when it is of another class, so the tests
    // assert the result before using it.
    return dynamic_cast<T*>(top->FindChildByName(name, 0));
}

TEST_F(Diary, ListBadgesFollowTheirFlags) {
    struct Case {
        int flagIndex, value, isNew, badge;
    };
    // A flag index of 0 gives no badge, even though flag 700 holds 99 in that case. Values 99 and
    // 3 show as themselves. Value 1 shows badge 0 when the row is new and 1 when it is not, and
    // value 0 on a row that is not new also shows 1.
    const Case cases[] = {{0, 99, 0, -1}, {700, 99, 0, 99}, {700, 3, 1, 3}, {700, 1, 1, 0}, {700, 1, 0, 1}, {700, 0, 0, 1}};
    CZumoDiaryListBtn* b = NewMenuWindow<CZumoDiaryListBtn>();
    for (const Case& c : cases) {
        field->flags[700] = c.value;
        b->SetEntry(4, "row", 0, c.flagIndex, c.isNew);
        EXPECT_EQ(b->badge, c.badge) << c.flagIndex << " " << c.value << " " << c.isNew;
    }
    // The button was made without a parent to free it, so the test does so itself.
    b->DeletingDtor(1);
}

TEST_F(Diary, HeadingsNeverTakeTheCursorAndWrapIsOnTheFirstPulseOnly) {
    // Row number and key differ once a second heading is passed: Golem is row 4 but has key 3. The
    // checks below use both, the row for the cursor's place and the key for the entry meant.
    std::vector<DiaryListRow> rows = {
        {0, "Forest", 1, 0, 0}, {1, "Slime", 0, 0, 0}, {2, "Bat", 0, 0, 0}, {0, "Cave", 1, 0, 0}, {3, "Golem", 0, 0, 0},
    };
    CZumoDiaryListMenu* list = MakeList(rows);
    // With no selection the cursor goes to the first row that is no heading.
    EXPECT_EQ(list->CursorRow(), 1);
    EXPECT_EQ(list->GetCurrentKey(), 1);
    Press(kBtnDown);
    Step(list);
    EXPECT_EQ(list->GetCurrentKey(), 2);
    Press(kBtnDown);  // over the heading "Cave"
    Step(list);
    EXPECT_EQ(list->CursorRow(), 4);
    EXPECT_EQ(list->GetCurrentKey(), 3);
    // Held at the last row: a repeat does not wrap, a fresh press does.
    pad.stickPressed[3] = 3;
    Step(list);
    EXPECT_EQ(list->CursorRow(), 4);
    Press(kBtnDown);
    Step(list);
    EXPECT_EQ(list->CursorRow(), 1) << "wraps to row 0, a heading, and steps past it";
    Press(kBtnUp);
    Step(list);
    EXPECT_EQ(list->CursorRow(), 4) << "up from the first entry wraps past the leading heading";
}

TEST_F(Diary, RefillingAListLeavesTheWindowStoreAsItWas) {
    std::vector<DiaryListRow> rows;
    // Rows 0, 8, 16, 24 and 32 become headings, five in all.
    for (int i = 0; i < 40; ++i) rows.push_back({i, "row", i % 8 == 0, 0, 0});
    CZumoDiaryListMenu* list = MakeList(rows);
    // Taken after the first fill, so only windows left over by the refills below can change it.
    const int count = MenuWindowCount();
    // Child windows do not grow with the number of rows: 40 rows give ten fixed children and one
    // for each of the five headings.
    EXPECT_EQ(list->GetChildCount(), 10 + 5);
    for (int i = 0; i < 3; ++i) {
        list->SetRows(rows.data(), static_cast<int>(rows.size()));
        Step(list);
    }
    EXPECT_EQ(MenuWindowCount(), count);
}

TEST_F(Diary, PinnedHeadingStaysAtTheTopWhileItsSectionScrolls) {
    std::vector<DiaryListRow> rows = {{0, "Head", 1, 0, 0}};
    for (int i = 1; i < 30; ++i) rows.push_back({i, "row", 0, 0, 0});
    CZumoDiaryListMenu* list = MakeList(rows);
    list->ScrollTo(20, 1);
    Step(list);
    // The headings come after the ten fixed children, so index 10 is the first heading.
    CZumoWindowBase* heading = list->GetChild(10);
    ASSERT_NE(heading, nullptr);
    // With key 20 in view the heading's own row has long scrolled off. Its base position and its
    // shift must cancel out to keep it at the top edge.
    EXPECT_FLOAT_EQ(heading->info.y + heading->info.shiftY, 0.0f);
    EXPECT_EQ(list->GetCurrentKey(), 20);
    // The scroll stays within the list: 30 rows, 6 in view.
    for (int i = 0; i < 40; ++i) {
        // Forty presses are more than the list needs to reach its end. The release in between
        // makes each one a fresh press.
        Press(kBtnRight);
        Step(list);
        Release();
        Step(list);
    }
    // The scroll is negative going down. With 30 rows of 48 and 6 in view it can go 24 rows, to
    // -1152; the half pixel allows for rounding.
    EXPECT_GE(list->scroll, -48.0f * 24 - 0.5f);
}

TEST_F(Diary, TabsSkipDisabledOnesAndLayOutTheVisibleRow) {
    CZumoWindowBase* top = OpenDiary();
    auto* tab = Page<CZumoTab>(top, "TAB");
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->tabs.size(), 6u);
    // Nothing known: quests, monsters and materials are disabled but shown (the diary's flag).
    EXPECT_EQ(tab->enabled, (std::vector<int32_t>{1, 0, 0, 0, 1, 1}));
    // The row ends at x = 500 with 82 for each tab, so six tabs start at 500 - 492 = 8 and the
    // last one stands at 418.
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(tab->tabs[static_cast<size_t>(i)]->info.x, 500.0f - 82.0f * float(6 - i));
    EXPECT_EQ(tab->GetCurrentKey(), kDiaryStoryTab);
    // Next passes over the three disabled tabs from index 1 to 3. Prev from the first tab wraps
    // round to the last.
    tab->Next();
    EXPECT_EQ(tab->GetCurrentKey(), kDiaryManualTab);
    tab->Prev();
    EXPECT_EQ(tab->GetCurrentKey(), kDiaryStoryTab);
    tab->Prev();
    EXPECT_EQ(tab->GetCurrentKey(), kDiaryRecordTab);
    // Hidden disabled tabs: the row closes up, and one tab closes the arrows.
    tab->SetShowDisabled(0);
    for (int key : {147, 148, 149, 150, 151}) tab->SetTabEnabled(key, 0);
    // A single visible tab leaves 500 - 82 = 418. The first tab gets this place although it is
    // disabled itself, since hidden tabs take up no width.
    EXPECT_FLOAT_EQ(tab->tabs[0]->info.x, 418.0f);
    EXPECT_FALSE(tab->FindChildByName("LBTN", 0)->IsOpen());
    EXPECT_FALSE(tab->FindChildByName("RBTN", 0)->IsOpen());
    EXPECT_EQ(tab->SelectByKey(147), 6) << "a disabled key is not selected";
}

TEST_F(Diary, StoryLinesFollowTheirFlagValuesAndTheDiaryRemembersTheStory) {
    // Flag values: the order the lines were unlocked in.
    AddStory("First", {{801, "one"}, {802, "locked"}, {803, "three"}});
    AddStory("Second", {{811, "later"}});
    AddStory("Hidden", {{821, "never"}});
    // Flags 802 and 821 are left out, so the second line of "First" and the whole of "Hidden" stay
    // locked.
    field->flags = {{801, 5}, {803, 2}, {811, 1}};
    const auto index = CZumoStoryMenu::BuildIndex(game.diary);
    ASSERT_EQ(index.size(), 3u);
    EXPECT_STREQ(index[0].story->name, "Second") << "its first line's value is the smallest";
    // Lines are sorted by flag value and not by table order: "three" has 2, "one" has 5, and the
    // locked line goes last.
    EXPECT_STREQ(index[1].messages[0]->text, "three");
    EXPECT_STREQ(index[1].messages[1]->text, "one");
    EXPECT_STREQ(index[1].messages[2]->text, "locked");
    // A story with no unlocked line stays in the index but is not listed, so the index has three
    // entries and the list below only two rows.
    EXPECT_FALSE(index[2].listed);

    CZumoWindowBase* top = OpenDiary();
    auto* story = Page<CZumoStoryMenu>(top, "STORY");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->list->GetRowCount(), 2);
    // The newest story shows first.
    EXPECT_EQ(story->current, 1);
    // The page shows the lines of "First", index 1, because it is the last of the listed stories.
    auto* contents = story->contents;
    EXPECT_EQ(contents->lineCount, 10) << "two lines padded to ten";
    EXPECT_STREQ(TextOf(contents, "LINE0"), "three");
    EXPECT_STREQ(TextOf(contents, "LINE1"), "one");
    // The locked line is left blank; its text must not reach the page.
    EXPECT_STREQ(TextOf(contents, "LINE2"), "");
    // Moving the list's cursor is enough: on the next step the page follows it and the field
    // records the choice.
    story->list->ScrollTo(0, 1);
    Step(top);
    EXPECT_EQ(story->current, 0);
    EXPECT_EQ(field->diaryLastStory, 0);
    // Destroys all the windows, so the story shown on reopening can only come from the field.
    DestroyAllMenuWindows();
    CZumoWindowBase* again = OpenDiary();
    EXPECT_EQ(Page<CZumoStoryMenu>(again, "STORY")->current, 0) << "the story shown last";
    EXPECT_EQ(field->diaryLastTab, kDiaryStoryTab);
}

TEST_F(Diary, QuestsGroupUnderRegionsAndShowTheirMarks) {
    AddQuest("A", 901, 1);
    AddQuest("B", 902, 2);
    AddQuest("C", 903, 1, 950);
    AddQuest("D", 904, 9);
    AddQuest("unknown", 905, 1);
    // Quest states: 1 is under way, 99 complete. Flag 905 is unset, so "unknown" gets no row.
    field->flags = {{901, 1}, {902, 99}, {903, 1}, {904, 1}, {950, 1}};
    CZumoWindowBase* top = OpenDiary();
    auto* quest = Page<CZumoQuestMenu>(top, "QUEST");
    ASSERT_NE(quest, nullptr);
    ASSERT_EQ(quest->rows.size(), 8u);
    // A heading is written whenever the region differs from the quest before, so region 1 appears
    // twice; the quests keep their table order. Region 9 falls under heading 7.
    const char* labels[8] = {QuestRegionHeading(1), "A", QuestRegionHeading(2), "B",
                             QuestRegionHeading(1), "C", QuestRegionHeading(7), "D"};
    for (size_t i = 0; i < 8; ++i) EXPECT_STREQ(quest->rows[i].label, labels[i]) << i;
    // The state was 1 and flag 950 is set, so building the book has changed the stored flag to 3.
    EXPECT_EQ(field->flags[903], 3) << "a set failure flag fails the quest";
    auto* tab = Page<CZumoTab>(top, "TAB");
    EXPECT_EQ(tab->enabled[1], 1);
    // The diary opens on the story tab, so the quest page has to be opened by hand before its
    // marks can be checked.
    quest->SetOpen(1, 1, 1);
    // The argument is the quest's index in the table and not its row: 1 is B, although B stands in
    // row 3.
    quest->SelectQuest(1);
    EXPECT_TRUE(quest->completeMark->IsOpen());
    EXPECT_FALSE(quest->failureMark->IsOpen());
    quest->SelectQuest(2);
    EXPECT_TRUE(quest->failureMark->IsOpen());
    EXPECT_STREQ(TextOf(quest->contents, "CLIENTNAME0"), "client");
    EXPECT_STREQ(TextOf(quest->contents, "LINE3"), "brief");
}

TEST_F(Diary, MonsterBookListsDefeatedMonstersUnderTheirAreasWithKnownStatsAndDrops) {
    StatusRow slime{}, bat{};
    slime.itemMax = 1;
    slime.itemRate = 0;  // slot 1 never drops
    slime.itemRare = 6, slime.itemRareRate = 20;
    slime.itemRare2 = 7, slime.itemRare2Rate = 5;
    // An id of -1 makes the entry an area heading with no status row. The others use 0x100000 plus
    // the number that indexes monsterDefeats and bestiary.
    auto monster = [](int id, const char* name, const StatusRow* row) {
        MonsterLibEntry e{};
        e.id = id;
        e.name = e.title = e.description = name;
        e.status = row;
        return e;
    };
    game.diary.monsterLib = {monster(-1, "Forest", nullptr), monster(0x100000, "Slime", &slime),
                             monster(0x100001, "Bat", &bat), monster(-1, "Cave", nullptr),
                             monster(0x100002, "Golem", &bat)};
    // Only Slime is defeated. Bat shares the forest but gets no row, which leaves the heading and
    // Slime.
    field->monsterDefeats[0] = 1;
    field->bestiary[0] = 0x1 | 0x100;  // the level and the third slot's drop
    CZumoWindowBase* top = OpenDiary();
    auto* book = Page<CZumoMonsterMenu>(top, "MONSTER");
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->rows.size(), 2u) << "the cave has nothing defeated: no heading";
    EXPECT_STREQ(book->rows[0].label, "Forest");
    EXPECT_EQ(book->rows[0].heading, 1);
    EXPECT_EQ(book->rows[1].key, 1);
    EXPECT_EQ(Page<CZumoTab>(top, "TAB")->enabled[2], 1);
    // Opens the page and its contents by hand, as the diary starts on the story tab.
    book->SetOpen(1, 1, 1);
    book->contents->SetOpen(1, 1, 1);
    book->SelectMonster(1);
    // Only the level bit is set among the stats, so HP and gold stay dashed out.
    EXPECT_STREQ(TextOf(book->contents, "HP"), "HP      -----");
    EXPECT_STREQ(TextOf(book->contents, "GOLD"), "GOLD    -----");
    // Checks the start of the text only, then that dashes do not follow; the number itself is left
    // open.
    EXPECT_EQ(std::string(TextOf(book->contents, "BASELV")).rfind("BaseLV", 0), 0u);
    EXPECT_STRNE(TextOf(book->contents, "BASELV"), "BaseLV  -----");
    // Slots 2 and 3 drop: they take ITEM1 and ITEM2, each known by its own slot's bit.
    EXPECT_STRNE(TextOf(book->contents, "ITEM1"), "");
    EXPECT_STRNE(TextOf(book->contents, "ITEM2"), "");
    // Two slots drop, so the third line is empty. Slot 1 leaves no gap at the top of the list.
    EXPECT_STREQ(TextOf(book->contents, "ITEM3"), "");
}

TEST_F(Diary, DropListTakesEachMonsterOnceByItsFirstDroppingSlot) {
    // Sized in full before the loop, because each library entry keeps a pointer into it and
    // growing the vector would leave those pointers dangling.
    std::vector<StatusRow> rows(6);
    DiaryTables d;
    InitDiaryTables(d);
    for (int i = 0; i < 6; ++i) {
        StatusRow& r = rows[size_t(i)];
        std::snprintf(r.name, sizeof r.name, "m%d", i);
        r.itemMax = i == 5 ? 0 : 1;  // no drops at all: not taken
        // Monster 1 has rate 0 in slot 1, so the first slot it drops item 7 from is the second.
        r.item = 7, r.itemRate = i == 1 ? 0 : 10;
        r.itemRare = 7, r.itemRareRate = 5;  // a second slot of the same item: counted once
        MonsterLibEntry e{};
        e.id = 0x100000 + i;
        e.name = e.title = e.description = r.name;
        e.status = &r;
        d.monsterLib.push_back(e);
    }
    field->bestiary[0] = 0x40;  // slot 1 seen
    field->bestiary[1] = 0x40;  // slot 1 seen, but monster 1 drops from slot 2
    CZumoDropMonsListMenu* list = NewMenuWindow<CZumoDropMonsListMenu>();
    // The return value tells the size of the list: 2 for a long one, and 0 below for item 8, which
    // nothing drops.
    EXPECT_EQ(list->SetItem(7, &d), 2) << "five droppers make a long list";
    ASSERT_EQ(list->droppers.size(), 5u);
    EXPECT_EQ(list->droppers[0].known, 1);
    // The bit for slot 1 does not count here, because this monster is listed by slot 2.
    EXPECT_EQ(list->droppers[1].known, 0);
    // Five droppers at two to a line take three lines of 28, plus 46 for the rest: 130.
    EXPECT_FLOAT_EQ(list->info.height, 28.0f * 3 + 46);
    EXPECT_EQ(list->SetItem(8, &d), 0);
    list->DeletingDtor(1);
}

TEST_F(Diary, FirstOpeningShowsTheStoryPageAfterTheFirstUpdate) {
    AddStory("First", {{801, "one"}});
    field->flags = {{801, 1}};
    // Built by hand and not with OpenDiary, whose steps would already have passed the moment
    // checked here.
    CZumoWindowBase* top = CreateMenuWindow(game.menuLayout, "DIARYTOPMENU", 0, 0, nullptr, nullptr);
    OpenMenuTree(top);
    CZumoWindowBase* story = top->FindChildByName("STORY", 0);
    // Opening the tree alone shows no page yet; the first update picks the tab.
    EXPECT_FALSE(story->IsOpen());
    Step(top);
    EXPECT_TRUE(story->IsOpen());
    EXPECT_FALSE(top->FindChildByName("RECORD", 0)->IsOpen());
    EXPECT_EQ(field->diaryLastTab, kDiaryStoryTab);
    for (int i = 0; i < 8; ++i) Step(top);
    Press(kBtnCancel);
    Step(top);
    EXPECT_TRUE(top->closeRequested);
}

TEST_F(Diary, RecordValuesAcceptOnlyFormatsThatFitTheirKind) {
    field->flags = {{4975, 1234}, {4976, 123456}, {4973, 0}, {528, 7}, {4951, 0}};
    struct Case {
        int kind;
        const char* format;
        const char* expected;
    };
    // A format whose conversions do not match its kind in number and type is printed as it stands,
    // with nothing read for it. For kind 18, 123456 gives 123456 / 100000 = 1, and the remaining
    // 23456 / 1000 = 23, hence "1.23 km".
    const Case cases[] = {
        {17, "%7d G", "   1234 G"},
        {17, "%s", "%s"},           // a string where a number goes
        {17, "%d %d", "%d %d"},     // more conversions than values
        {17, "%n", "%n"},
        {17, "100%% %d", "100% 1234"},
        {18, "%d.%02d km", "1.23 km"},
        {19, "%-4d|", "7   |"},
        {47, "%d", "--- \xbb\xd8"},  // no retries yet
        {26, "%s", "999:59:99"},    // no best time counts as 1,800,000 frames (the clock's cap)
        {26, "%d", "%d"},
        {6, "%d.%d%%", "0.0%"},     // an empty category rates 0
        {25, "%s %n", "%s %n"},     // the text itself
        {99, "plain", "plain"},
    };
    for (const Case& c : cases) {
        RecordEntry row{0, c.kind, 0, 0, "label", c.format};
        char out[64];
        FormatRecordValue(out, sizeof out, row);
        EXPECT_STREQ(out, c.expected) << c.kind << " " << c.format;
    }
}

TEST_F(Diary, RecordBookSkipsLockedRowsWithoutGaps) {
    // The first number is the flag that unlocks the row, with 0 for a row that is open from the
    // start. Flag 960 is unset below, so "Locked" is skipped.
    game.diary.records = {{0, 19, 10, 300, "Defeated", "%d"}, {960, 19, 10, 300, "Locked", "%d"},
                          {961, 17, 10, 300, "Money", "%d"}};
    field->flags = {{528, 4}, {961, 1}, {4975, 50}};
    CZumoWindowBase* top = OpenDiary();
    auto* record = Page<CZumoRecordMenu>(top, "RECORD");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->shown, 2);
    EXPECT_STREQ(TextOf(record->contents, "MSG10"), "Defeated");
    EXPECT_STREQ(TextOf(record->contents, "MSG20"), "4");
    EXPECT_STREQ(TextOf(record->contents, "MSG11"), "Money");
    EXPECT_STREQ(TextOf(record->contents, "MSG21"), "50");
}

TEST_F(Diary, AStaleManualReadIsDroppedAndAskedForAgain) {
    DiaryPicture p;
    ASSERT_NE(p.request, nullptr);
    p.Set("man01");
    // Sets up by hand a newer picture wanted under 6 while the read tagged 5 comes back
    // successful.
    p.sequence = 6;
    p.inFlight = 5;  // a read of an older picture completed
    p.request->state = AsyncRequest::kDone;
    p.Step(nullptr);
    EXPECT_EQ(p.textureSlot, -1);
    // Clearing the mark frees the request, so a later step can read the picture that is wanted
    // now.
    EXPECT_EQ(p.inFlight, 0);
}

}  // namespace
}  // namespace menutest
