// The request board (which quests a board lists, the first look receiving
// a quest and adding its one marker, the region reset) and the memory menu
// (the collection percentage, a boss challenge's items and records, the
// script mode's refusal).
#include <memory>
#include <string>
#include <vector>

#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/fieldrecords.h"
#include "field/ui/automap.h"
#include "fixtures/menu_canvas.h"
#include "fixtures/sample_diary.h"
#include "menu/boardmenu.h"
#include "menu/diarytables.h"
#include "menu/memorymenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

// Records what the menus ask of the field (questions, saves, menus to open) instead of acting on
// it. The answer starts at 1, with which the challenge test goes ahead.
class BoardField : public GameMain {
public:
    int OpenYesNo(const char* text, const char*, const char*, int, int, int, int, int, int, int) override {
        asked.push_back(text);
        return answer;
    }
    void BuildSaveData(int type) override { saves.push_back(type); }
    void* OpenMenu(const char* name, float, float, int, int, int) override {
        opened.push_back(name);
        return nullptr;
    }
    std::vector<std::string> asked, opened;
    std::vector<int> saves;
    int answer = 1;
};

class BoardMemory : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // The pool outlives a single test, so it is created only when none exists yet.
        if (!CAsyncMgr::Count()) CAsyncMgr::CreatePool(32);
        // Game flags are global; they are cleared here and again in TearDown so that no test sees
        // the values of another.
        GameFlagsClear();
        field = std::make_unique<BoardField>();
        images = std::make_unique<FieldImages>();
        // A raw pointer: the fixture owns the images, and they have to outlive the field.
        field->images = images.get();
        field->markerLock.Init("rwlockMapMarker");
        SetCurrentGameMain(field.get());
        SetCurrentGame(&game);
        game.sound.playSe = [this](int id, int) { sounds.push_back(id); };
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}, {"bossthumb", "system/menucom.itp"}};
        fixtures::AddSampleDiaryBlocks(d, 0xC0284878u);
        fixtures::AddSampleBoardMemoryBlocks(d, 0xC0284878u, 4);
        LoadGameLayout(d);
        InitDiaryTables(game.diary);
    }
    void TearDown() override {
        MenuTest::TearDown();
        // The globals are cleared before the field is destroyed, so they are not left pointing at
        // a dead object.
        SetCurrentGame(nullptr);
        SetCurrentGameMain(nullptr);
        // Reset by hand because images is declared after field and would otherwise be destroyed
        // first, while the field still pointed at it.
        field.reset();
        GameFlagsClear();
    }
    // Steps the window after opening it, 8 times by default, so that the assertions see it after
    // its updates and not as just created.
    CZumoWindowBase* OpenMenu(const char* name, int steps = 8) {
        CZumoWindowBase* w = CreateMenuWindow(game.menuLayout, name, 0, 0, nullptr, nullptr);
        OpenMenuTree(w);
        for (int i = 0; i < steps; ++i) Step(w);
        return w;
    }
    // The returned reference points into the quest list: finish with it before adding another
    // quest, which may move the entries. questCount is stored apart from the list and has to be
    // brought up to date with each addition.
    QuestEntry& AddQuest(const char* name, int stateFlag, int region) {
        QuestEntry q{};
        q.stateFlag = stateFlag;
        q.region = region;
        q.name = q.title = name;
        q.client = q.reward = "";
        q.brief = {"brief"};
        q.briefCount = 1;
        game.diary.quests.push_back(q);
        game.diary.questCount = static_cast<int32_t>(game.diary.quests.size());
        return game.diary.quests.back();
    }
    // As with quests, the separate count has to follow the size of the list.
    void AddMemory(const char* name, int unlockFlag, int kind, const char* label = "memory:ev") {
        game.diary.memories.push_back({name, unlockFlag, label, "about", 0, 0, kind});
        game.diary.memoryCount = static_cast<int32_t>(game.diary.memories.size());
    }

    std::unique_ptr<BoardField> field;
    std::unique_ptr<FieldImages> images;
    std::vector<int> sounds;
};

std::vector<std::string> Labels(const CZumoBoardMenu& b) {
    std::vector<std::string> out;
    for (const DiaryListRow& r : b.rows) out.push_back(r.label);
    return out;
}

TEST_F(BoardMemory, BoardListsTheRegionsQuestsWhoseFlagsAllowThem) {
    AddQuest("prereq98", 900, 2).prerequisiteFlag = 700;
    AddQuest("prereq99", 901, 2).prerequisiteFlag = 701;
    AddQuest("boardOff", 902, 2).boardFlag = 702;
    AddQuest("boardOn", 903, 2).boardFlag = 703;
    AddQuest("elsewhere", 904, 3);
    AddQuest("failed", 905, 2).failureFlag = 704;
    // The prerequisite has a threshold: 98 keeps the quest off the board, 99 lets it on. Flag 702
    // stays 0, so the quest that depends on it is left out too.
    GameFlagWrite(700, 98);
    GameFlagWrite(701, 99);
    GameFlagWrite(703, 1);
    GameFlagWrite(704, 1);
    // State 2 marks the quest as under way before the board opens, so its row is listed but not
    // new.
    GameFlagWrite(901, 2);
    field->boardRegion = 2;
    auto* board = dynamic_cast<CZumoBoardMenu*>(OpenMenu("BOARDMENU"));
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(Labels(*board), (std::vector<std::string>{"prereq99", "boardOn", "failed"}));
    EXPECT_EQ(board->rows[0].isNew, 0);  // under way
    EXPECT_EQ(board->rows[1].isNew, 1);
    EXPECT_EQ(GameFlagRead(905), 3);  // its failure flag is set
    // The argument is an index into the quest list, not a row: the board has three rows, while the
    // failed quest is the sixth one added.
    board->ShowQuest(5);
    EXPECT_TRUE(board->failureMark->IsOpen());
    EXPECT_FALSE(board->completeMark->IsOpen());
    DestroyAllMenuWindows();
    // Destroying the board resets the region, so the next one does not inherit it.
    EXPECT_EQ(field->boardRegion, 0);
}

TEST_F(BoardMemory, AFirstLookReceivesTheQuestAndAddsOneMarker) {
    QuestEntry& q = AddQuest("hunt", 910, 1);
    // The first value is the marker kind that the counts below look for. The quest named quiet
    // leaves it at 0.
    q.values11[0] = 7, q.values11[1] = 11, q.values11[2] = 12;
    q.floats[0] = 100.0f, q.floats[1] = 100.0f, q.floats[2] = 100.0f, q.floats[3] = 100.0f;
    AddQuest("quiet", 911, 1);  // no marker type
    field->boardRegion = 1;
    auto* board = dynamic_cast<CZumoBoardMenu*>(OpenMenu("BOARDMENU"));
    ASSERT_NE(board, nullptr);
    ASSERT_NE(board->list, nullptr);
    // The list's cursor row is the quest shown.
    board->list->ScrollTo(0, 1);
    Step(board);
    EXPECT_EQ(board->shown, 0);
    EXPECT_EQ(GameFlagRead(910), 1);
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(7, 7), 1);
    // Showing another quest in between makes the next call show quest 0 anew, while its state is
    // already 1. The quiet quest is received as well, but adds no marker of kind 7.
    board->ShowQuest(1);
    board->ShowQuest(0);  // received already: no second marker
    EXPECT_EQ(AutoMap::CountMarkersOfKinds(7, 7), 1);
    EXPECT_EQ(GameFlagRead(911), 1);
}

TEST_F(BoardMemory, NineOfThirtySixScenesGiveTwentyFivePercent) {
    // Sets flags 1301, 1305 and so on up to 1333, nine in all; 9 of 36 is 25 percent.
    for (int i = 0; i < 9; ++i) GameFlagWrite(1301 + i * 4, 1);
    auto* menu = OpenMenu("MEMORYMENU");
    auto* ratio = dynamic_cast<CZumoMemoryCollectRatio*>(menu->FindChildByName("MEMCP", 0));
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->percent, 25);
    EXPECT_EQ(GameFlagRead(4988), 1);
}

TEST_F(BoardMemory, AChallengeStartsWithThreeOfEachBossItemAndClearsTheRecords) {
    AddMemory("scene", 1301, 0);
    AddMemory("golem", 0, 1, "memory:BTL_03");
    GameFlagWrite(548, 1);
    GameFlagWrite(4973, 5);
    GameFlagWrite(4974, 9);
    // The starting counts lie on both sides of the target: 99 has to fall to 3, 1 has to rise to
    // 3, and the items not set here start from 0. So the challenge sets the amounts and does not
    // add to them. 673 and 730 have to be emptied.
    field->inventory.counts[670] = 99;
    field->inventory.counts[672] = 1;
    field->inventory.counts[673] = 4;
    field->inventory.counts[730] = 2;
    auto* menu = dynamic_cast<CZumoMemoryMenu*>(OpenMenu("MEMORYMENU"));
    ASSERT_NE(menu, nullptr);
    menu->ShowPage(CZumoMemoryMenu::kBossTab);
    // The index counts through the whole memory list: golem is entry 1, although it is the only
    // entry of its kind.
    EXPECT_TRUE(menu->Decide(1));
    ASSERT_EQ(field->asked.size(), 1u);
    EXPECT_NE(field->asked[0].find("golem"), std::string::npos);
    for (int id : {670, 671, 672, 678, 679}) EXPECT_EQ(field->GetItemCount(id), 3) << id;
    for (int id : {673, 730}) EXPECT_EQ(field->GetItemCount(id), 0) << id;
    EXPECT_EQ(GameFlagRead(521), 1);
    EXPECT_EQ(GameFlagRead(4973), 0);
    EXPECT_EQ(GameFlagRead(4974), 0);
    EXPECT_EQ(field->saves, std::vector<int>{2});
    EventLabel taken;
    // The chosen scene is not run by the menu itself: its label is left with the game, to be taken
    // from there, and the menu asks to be closed.
    ASSERT_TRUE(game.TakeEventLabel(&taken));
    EXPECT_STREQ(taken.label, "memory:BTL_03");
    EXPECT_TRUE(menu->closeRequested);
}

// The boss page with its third picture chosen: only that picture and its
// time show, and whatever shows lies inside the menu's frame (24 .. 520).
TEST_F(BoardMemory, TheBossWallShowsTheChosenPictureAndItsTimeInsideTheFrame) {
    for (const char* name : {"one", "two", "three", "four"}) AddMemory(name, 0, 1, "memory:BTL_01");
    GameFlagWrite(548, 1);
    // The flags hold 90, 180, 270 and 360, at 30 to the second. The third picture's 270 therefore
    // reads as 9 seconds, 0:09:00.
    for (int i = 0; i < 4; ++i) GameFlagWrite(4951 + i, 90 * (i + 1));  // 3, 6, 9 and 12 seconds
    // Set before the menu is opened, so that it comes up on the boss page with the third picture
    // chosen; the entry counts from 0.
    field->memoryPage = 1;
    field->memoryEntry = 2;
    auto* menu = dynamic_cast<CZumoMemoryMenu*>(OpenMenu("MEMORYMENU", 40));
    ASSERT_NE(menu, nullptr);
    auto* wall = dynamic_cast<CZumoMemoryContents*>(menu->FindChildByName("MCONTENTS2", 0));
    ASSERT_NE(wall, nullptr);
    ASSERT_EQ(wall->thumbs.size(), 4u);
    fixtures::RecordingCanvas canvas;
    ClearMenuUpdatedFlags();
    Step(menu);
    menu->Draw(canvas);
    for (size_t i = 0; i < wall->thumbs.size(); ++i) {
        const CZumoWindowBase* t = wall->thumbs[i];
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_GT(t->alpha, 0.99f) << "the chosen picture";
        }
        // A picture that is fully transparent may lie outside the frame, so only visible ones are
        // measured.
        if (t->alpha <= 0.001f) continue;
        // The picture with its rim, 4 units all round.
        EXPECT_GE(t->rect[1] - 4.0f, 24.0f);
        EXPECT_LE(t->rect[3] + 4.0f, 520.0f);
    }
    std::vector<std::string> times;
    // Times are told from other texts by their colon. Texts drawn with alpha 0 do not count, so
    // the list holds only what a player could see.
    for (const auto& call : canvas.Of("text"))
        if (call.text.find(':') != std::string::npos && call.alpha > 0.0f) times.push_back(call.text);
    EXPECT_EQ(times, std::vector<std::string>{"0:09:00"});
}

TEST_F(BoardMemory, ScriptModeRefusesEveryOtherSceneAndAsksNothing) {
    AddMemory("first", 1301, 0);
    AddMemory("second", 1302, 0);
    GameFlagWrite(1301, 1);
    GameFlagWrite(1302, 1);
    auto* menu = dynamic_cast<CZumoMemoryMenu*>(OpenMenu("MEMORYMENU"));
    ASSERT_NE(menu, nullptr);
    // The mode is given the unlock flag of the one scene that may be chosen, here the second
    // entry.
    menu->SetScriptMode(1302);
    // Forgets whatever sounded while the menu opened, so that the refusal's sound stands alone.
    sounds.clear();
    // The first scene is unlocked too, so it is script mode that refuses it, with sound 6 and the
    // menu left open.
    EXPECT_FALSE(menu->Decide(0));
    EXPECT_EQ(sounds, std::vector<int>{6});
    EXPECT_FALSE(menu->closeRequested);
    EXPECT_TRUE(menu->Decide(1));
    EXPECT_TRUE(menu->closeRequested);
    EXPECT_TRUE(field->asked.empty());
    // The flag that a boss challenge sets to 1 stays 0 when a scene is chosen in script mode.
    EXPECT_EQ(GameFlagRead(521), 0);
}

// Opened by a script, the menu still closes on cancel and returns to the camp.
TEST_F(BoardMemory, ScriptModeClosesOnCancelBackToTheCamp) {
    AddMemory("first", 1301, 0);
    GameFlagWrite(1301, 1);
    auto* menu = dynamic_cast<CZumoMemoryMenu*>(OpenMenu("MEMORYMENU"));
    ASSERT_NE(menu, nullptr);
    menu->SetScriptMode(1301);
    sounds.clear();
    // The press only takes effect in the step that follows, which plays sound 1, requests the
    // close and asks the field for the camp menu by name.
    Press(kBtnCancel);
    Step(menu);
    EXPECT_TRUE(menu->closeRequested);
    EXPECT_EQ(sounds, std::vector<int>{1});
    EXPECT_EQ(field->opened, std::vector<std::string>{"CAMPMENU"});
}

}  // namespace
}  // namespace menutest
