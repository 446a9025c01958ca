// The camp: its enabling rules, the exit with and without the question,
// the buttons that open menus over it, the status texts, the party list's
// places (an empty party order included) and the portrait reads; the icon
// cells the rows cut their icons from.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "menu/campmenu.h"
#include "menu/iconcells.h"
#include "menu_support.h"

namespace menutest {
namespace {

// The field's services the camp calls, recorded.
class CampField : public GameMain {
public:
    // A flag missing from the map reads as 0, so a case lists just the flags it sets. Looking it
    // up with find keeps a read from adding an entry.
    int32_t GetFlag(int flag) override {
        const auto it = flags.find(flag);
        return it == flags.end() ? 0 : it->second;
    }
    int OpenYesNo(const char* message, const char*, const char*, int, int, int mode, int, int, int, int) override {
        // The entry is "yesno", the mode, then the message, closed by a semicolon.
        log += std::string("yesno ") + std::to_string(mode) + " " + message + ";";
        return answer;
    }
    void* OpenMenu(const char* name, float, float, int closePrevious, int, int) override {
        log += std::string("open ") + name + " " + std::to_string(closePrevious) + ";";
        // The field hands itself out as the non-null result. It is no menu window, so the pointer
        // must not be used as one.
        return opens ? this : nullptr;
    }
    int UseItem(int item, CCharMgr*) override {
        log += "use " + std::to_string(item) + ";";
        return 1;
    }
    void UpdatePartyOrder() override {}

    std::map<int, int> flags;
    // Calls are appended in the order they come. Comparing the whole string therefore also catches
    // an extra call, but a test has to clear it before the action it checks.
    std::string log;
    int answer = 1;
    bool opens = true;
};

constexpr const char* kButtons[9] = {"EXITBTN", "EQUIPBTN", "SKILLBTN", "PARTYBTN", "SYSTEMBTN",
                                     "ITEMBTN", "MAPBTN",   "DIARYBTN", "MEMORYBTN"};
// Runs parallel to kButtons: index 3 is PARTYBTN with id 7. The two arrays must keep the same
// order.
constexpr int kIds[9] = {1, 5, 6, 7, 8, 9, 10, 11, 12};

// The blocks refer to each other by name: the PARTYLIST row points to the block CAMPPARTYLIST, its
// rows to VIEWWND, and that one's row to VIEW. Tests find a child by its row name, so they look
// for "PARTYLIST" and not for the block's name.
fixtures::MenuDef CampDef() {
    fixtures::MenuDef d;
    d.textures = {{"menucom", "system/menucom.itp"}};
    fixtures::MenuBlock camp("CAMPMENU", "CCampMenu");
    camp.hasCursor = 1;
    camp.rows.push_back(fixtures::MenuImage("BACKIMAGE", "menucom", 0, 0, 960, 544, 0, 0));
    // The buttons are 40 high and 50 apart, so they run from y = 40 to y = 440 without touching.
    for (int i = 0; i < 9; ++i)
        camp.rows.push_back(fixtures::MenuButton(kButtons[i], "menucom", 40, 40.0f + 50.0f * float(i), 200, 40, 0, 256,
                                                 kIds[i], true));
    camp.rows.push_back(fixtures::MenuSub("PARTYLIST", "CAMPPARTYLIST", 120, 300));
    camp.rows.push_back(fixtures::MenuSub("MONEY", "MONEYWND", 600, 440));
    d.blocks.push_back(camp);
    fixtures::MenuBlock list("CAMPPARTYLIST", "CPartyList");
    // One view window for each of the six places in the party order, numbered 0 to 5 in the name.
    for (int p = 0; p < 6; ++p) list.rows.push_back(fixtures::MenuSub("CHARA2DVIEWWND" + std::to_string(p), "VIEWWND", 0, 0));
    d.blocks.push_back(list);
    fixtures::MenuBlock wnd("VIEWWND", "CChara2DViewWnd");
    wnd.rows.push_back(fixtures::MenuSub("CHARA2DVIEW", "VIEW", 0, 0));
    d.blocks.push_back(wnd);
    d.blocks.push_back(fixtures::MenuBlock("VIEW", "CChara2DView"));
    fixtures::MenuBlock money("MONEYWND", "CMoneyMenu");
    money.rows.push_back(fixtures::MenuText("MONEY_GOLD", "", 0, 0, 16));
    d.blocks.push_back(money);
    return d;
}

class Camp : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        GameFlagsClear();
        // Created only while the count is zero, so a pool that already exists is not made a second
        // time.
        if (!CAsyncMgr::Count()) CAsyncMgr::CreatePool(32);
        field = std::make_unique<CampField>();
        SetCurrentGameMain(field.get());
        Load(CampDef());
        // Everything enabled: two joined members, memory allowed, map and diary owned.
        field->flags = {{413, 1}, {414, 1}, {526, 1}};
        // Item 685 is the diary and 686 the map, as the enabling cases set them.
        field->inventory.counts[685] = 1;
        field->inventory.counts[686] = 1;
    }
    // The script menu mode is set outside the field object, so it has to be put back for the next
    // test. The base class tears down while the field is still current, and the current pointer is
    // cleared before the field is freed, so it never dangles.
    void TearDown() override {
        SetScriptMenuMode(0);
        MenuTest::TearDown();
        SetCurrentGameMain(nullptr);
        field.reset();
    }
    // The cast also checks that the layout's class name produced a camp menu. The six steps run
    // before a test looks at the buttons or presses anything.
    CZumoCampMenu* OpenCamp() {
        auto* camp = dynamic_cast<CZumoCampMenu*>(Open("CAMPMENU"));
        EXPECT_NE(camp, nullptr);
        for (int i = 0; i < 6; ++i) Step(camp);
        return camp;
    }
    // Finds any named child, not just buttons: the tests also use it for the party list, the money
    // window and the text inside that window.
    static CZumoWindowBase* Button(CZumoWindowBase* camp, const char* name) {
        return camp->FindChildByName(name, MenuNameHash(name));
    }
    std::unique_ptr<CampField> field;
};

TEST_F(Camp, EnablingRulesGreyOrHideTheButtons) {
    struct Case {
        const char* what;
        std::map<int, int> flags;
        int scriptMode;
        bool mapOwned, diaryOwned;
        const char* greyed;  // first letters: E equip, S skill, P party, Y system, I item, M map, D diary, R memory
        // Uses the same letters as greyed. A hidden button is closed altogether, while a greyed
        // one stays open but takes no input.
        const char* hidden;
    };
    // Flags 413 and 414 stand for two joined members; with 414 missing, the party button is
    // greyed. Without flag 526 the memory button is hidden, not greyed. In the flag 412 case
    // "EPDRM" leaves skill, system and item usable.
    const Case cases[] = {
        {"everything allowed", {{413, 1}, {414, 1}, {526, 1}}, 0, true, true, "", ""},
        {"flag 412", {{412, 1}, {413, 1}, {414, 1}, {526, 1}}, 0, true, true, "EPDRM", ""},
        {"script menu mode", {{413, 1}, {414, 1}, {526, 1}}, 1, true, true, "RMDIY", ""},
        {"one joined member", {{413, 1}, {526, 1}}, 0, true, true, "P", ""},
        {"flag 554", {{413, 1}, {414, 1}, {554, 1}, {526, 1}}, 0, true, true, "P", ""},
        {"flags 555 to 557", {{413, 1}, {414, 1}, {526, 1}, {555, 1}, {556, 1}, {557, 1}}, 0, true, true, "RDM", ""},
        {"no map, no diary, no memory", {{413, 1}, {414, 1}}, 0, false, false, "", "MDR"},
    };
    const std::map<char, const char*> names = {{'E', "EQUIPBTN"}, {'S', "SKILLBTN"}, {'P', "PARTYBTN"},
                                               {'Y', "SYSTEMBTN"}, {'I', "ITEMBTN"},  {'M', "MAPBTN"},
                                               {'D', "DIARYBTN"},  {'R', "MEMORYBTN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole map, so no flag of the previous case carries over.
        field->flags = c.flags;
        SetScriptMenuMode(c.scriptMode);
        field->inventory.counts[686] = c.mapOwned ? 1 : 0;
        field->inventory.counts[685] = c.diaryOwned ? 1 : 0;
        CZumoCampMenu* camp = OpenCamp();
        ASSERT_NE(camp, nullptr);
        for (const auto& [letter, name] : names) {
            SCOPED_TRACE(name);
            const bool greyed = std::string(c.greyed).find(letter) != std::string::npos;
            const bool hidden = std::string(c.hidden).find(letter) != std::string::npos;
            CZumoWindowBase* b = Button(camp, name);
            EXPECT_EQ(b->IsOpen() == 0, hidden);
            // A hidden button must refuse input too, so either letter list is enough to expect
            // none.
            EXPECT_EQ(b->CanInput() == 0, greyed || hidden);
        }
        // The exit has to stay usable in each case, script menu mode included, or the player could
        // not leave the camp.
        EXPECT_TRUE(Button(camp, "EXITBTN")->CanInput());
        DestroyAllMenuWindows();
    }
}

TEST_F(Camp, ExitAsksOnlyInScriptMenuModeAndNoKeepsTheCamp) {
    struct Case {
        int scriptMode, answer;
        bool asks, closes;
    };
    // The first case answers no and still closes: outside script menu mode nothing is asked, so
    // the answer must not matter. In script menu mode the answer decides.
    const Case cases[] = {{0, 0, false, true}, {1, 0, true, false}, {1, 1, true, true}};
    for (const Case& c : cases) {
        // Packs both values into one number for the failure message: 11 is script mode 1 with
        // answer 1.
        SCOPED_TRACE(c.scriptMode * 10 + c.answer);
        SetScriptMenuMode(c.scriptMode);
        field->answer = c.answer;
        field->log.clear();
        CZumoCampMenu* camp = OpenCamp();
        Press(kBtnCancel);
        Step(camp);
        // Looks only for the start of the entry, so the wording of the question can change without
        // breaking the test.
        EXPECT_EQ(field->log.find("yesno 0") != std::string::npos, c.asks) << field->log;
        // Checks the request to close and not the closing itself; the window still exists until it
        // is destroyed below.
        EXPECT_EQ(camp->IsCloseRequested() != 0, c.closes);
        DestroyAllMenuWindows();
    }
}

TEST_F(Camp, ButtonsOpenTheirMenusOverTheCamp) {
    struct Case {
        const char* button;
        const char* log;
        bool campOpen, closeRequested;
    };
    // Most buttons open a menu with closePrevious 0 and leave the camp open beneath it. The map
    // opens no menu: it uses item 686 and the camp is closed without a close request. The memory
    // menu passes closePrevious 1, and the camp asks to close.
    const Case cases[] = {
        {"EQUIPBTN", "open EQUIPMENU 0;", true, false},
        {"SKILLBTN", "open SKILLMENU 0;", true, false},
        {"PARTYBTN", "open PARTYCHARAMENU 0;", true, false},
        {"SYSTEMBTN", "open SYSTEMMENU 0;", true, false},
        {"MAPBTN", "use 686;", false, false},
        {"MEMORYBTN", "open MEMORYMENU 1;", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        field->log.clear();
        CZumoCampMenu* camp = OpenCamp();
        camp->SelectByName(c.button);
        // Stops here if the selection did not take, since the confirm press would then act on
        // another button and the log would mislead.
        ASSERT_EQ(camp->selectedChild, Button(camp, c.button));
        Press(kBtnConfirm);
        Step(camp);
        EXPECT_EQ(field->log, c.log);
        EXPECT_EQ(camp->IsOpen() != 0, c.campOpen);
        EXPECT_EQ(camp->IsCloseRequested() != 0, c.closeRequested);
        DestroyAllMenuWindows();
    }
    // A greyed button does nothing.
    field->flags[412] = 1;
    field->log.clear();
    CZumoCampMenu* camp = OpenCamp();
    // Calls the handler directly, past selection and input. The handler itself must therefore
    // refuse while flag 412 is set.
    camp->OnEquipBtn(3);
    EXPECT_EQ(field->log, "");
}

TEST_F(Camp, GoldIsRightAlignedInEightPlaces) {
    field->fieldState.gold = 123;
    CZumoCampMenu* camp = OpenCamp();
    CZumoWindowBase* money = Button(camp, "MONEY");
    ASSERT_NE(money, nullptr);
    // Five spaces and the three digits of 123 fill the eight places; the " G" follows outside
    // them.
    EXPECT_STREQ(Button(money, "MONEY_GOLD")->info.text, "     123 G");
}

TEST_F(Camp, PartyListPlacesTheOrderAndAnEmptyOrderHasNoPlaces) {
    // The field's order holds member numbers plus one, with 0 for an empty place, so 2, 1, 5 means
    // members 1, 0 and 4. GetOrder gives them back from zero, with -1 for empty.
    const int order[6] = {2, 1, 5, 0, 0, 0};
    std::copy(order, order + 6, field->partyOrder);
    // partyState is indexed by the member number from zero, unlike the order. Member 4 is given no
    // state here, which makes it the reserve member.
    field->partyState[1] = kPartyLeader;
    field->partyState[0] = kPartyMember;
    CZumoCampMenu* camp = OpenCamp();
    auto* list = dynamic_cast<CZumoPartyList*>(Button(camp, "PARTYLIST"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 3);
    int32_t got[6];
    list->GetOrder(got);
    const int32_t want[6] = {1, 0, 4, -1, -1, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
    // Mode 0: (960 - 2 x 120) / 3 = 240 a place, each 160 left of its middle.
    EXPECT_FLOAT_EQ(list->GetChild(2)->info.x, 240.0f * 2 + 120 - 160);
    // Place 2 holds member 4, and place 0 holds member 1, the leader.
    EXPECT_EQ(list->views[2]->greyed, 1) << "a reserve member";
    EXPECT_EQ(list->views[0]->greyed, 0);
    EXPECT_FALSE(list->GetChild(3)->IsOpen());

    std::fill(std::begin(field->partyOrder), std::end(field->partyOrder), 0);
    // Both modes are built on the list already open, so the three places shown before must be
    // closed again.
    for (int mode : {0, 1}) {
        list->Build(mode, nullptr);
        EXPECT_EQ(list->count, 0);
        for (int p = 0; p < 6; ++p) EXPECT_FALSE(list->GetChild(p)->IsOpen());
    }
    // No places gives width 0 instead of a division by zero. Four places without a margin share
    // the 960 width: 960 / 4 = 240.
    EXPECT_EQ(CZumoPartyList::SlotWidth(0, 0, 120), 0);
    EXPECT_EQ(CZumoPartyList::SlotWidth(1, 0, 0), 0);
    EXPECT_EQ(CZumoPartyList::SlotWidth(1, 4, 0), 240);
}

TEST_F(Camp, PortraitReadsOfAnOlderSerialAreDroppedAndFailedOnesRetried) {
    auto* view = NewMenuWindow<CZumoChara2DView>();
    ASSERT_NE(view->request, nullptr);
    // Clears the updated mark before each call, so that every step counts as a new frame.
    auto step = [&] {
        view->updated = 0;
        view->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    };
    view->SetChara(3, 0);
    EXPECT_GE(view->serial, 3);
    step();  // starts the read: no such file, it fails at once
    // Kept to compare with later: the request carries the serial it was started under, which is
    // how a reply is matched to the portrait still wanted.
    const int first = view->serial;
    ASSERT_EQ(view->pending, 1);
    EXPECT_EQ(view->request->userValue, first);
    step();  // the failed read is dropped
    EXPECT_EQ(view->pending, 0);
    step();  // and asked for again under a new serial
    EXPECT_EQ(view->pending, 1);
    EXPECT_GT(view->serial, first);
    // A finished read of an older serial never becomes the portrait.
    view->request->state = AsyncRequest::kDone;
    // Forges a successful read tagged one behind the current serial, as if the wanted portrait had
    // changed while it was loading.
    view->request->userValue = view->serial - 1;
    step();
    EXPECT_EQ(view->portrait, -1);
    // Dropping the picture must still clear the pending mark, or no further read could start.
    EXPECT_EQ(view->pending, 0);
    EXPECT_EQ(view->alpha, 0.0f) << "nothing fades in";
    DestroyMenuWindowTree(view, 1);
}

TEST(IconCells, CellsOfTheSheets) {
    EXPECT_FLOAT_EQ(GetItemIconUV48(10).u, 0.0f);
    EXPECT_FLOAT_EQ(GetItemIconUV48(10).v, 0.59375f);
    // With ten 48-pixel cells to a row, icon 23 is in column 3: 3 x 48 = 144, and 144 / 512 =
    // 0.28125.
    EXPECT_FLOAT_EQ(GetItemIconUV48(23).u, 0.28125f);
    // With five cells to a row, cell 7 is column 2 of row 1: 2 x 48 = 96 across and 64 down.
    EXPECT_EQ(GetSheetCell48x64(7).x, 96);
    EXPECT_EQ(GetSheetCell48x64(7).y, 64);
    // With sixteen cells to a row, icon 33 is column 1 of row 2, giving 1/16 and 2/16.
    EXPECT_FLOAT_EQ(GetItemIconUV(33).u, 0.0625f);
    EXPECT_FLOAT_EQ(GetItemIconUV(33).v, 0.125f);
    // With ten 48-pixel cells to a row, icon 57 is column 7 of row 5: 336 across and 240 down.
    EXPECT_EQ(GetSkillIconCell(57).x, 336);
    EXPECT_EQ(GetSkillIconCell(57).y, 240);
    IconTexel t;
    EXPECT_EQ(GetSheetCell48x128(13, &t), 10);
    EXPECT_EQ(t.x, 144);
    EXPECT_EQ(t.y, 256);
    EXPECT_EQ(ClampSignedPercent(0x1F0, 0x20), -16 + 32) << "low bytes only";
    // The byte 0x80 is -128 when signed; adding 16 gives -112, which is held at -100.
    EXPECT_EQ(ClampSignedPercent(0x80, 0x10), -100) << "signed, held at -100";
    EXPECT_EQ(ClampSignedPercent(100, 100), 100);
}

TEST(PartyOrder, ActiveSlotsFromMemberZeroThenTheJoinedInReserve) {
    GameMain gm;
    // Flag 413 + k marks member k as joined, so members 0, 2, 4 and 5 have joined.
    for (int k : {0, 2, 4, 5}) gm.SetFlag(413 + k, 1);
    struct Case {
        int slots[4];
        int mode;
        std::vector<int> list;
    };
    // In the first case the walk starts at member 0 in slot 1, goes on to 4, then comes round to
    // 2. In the mode 1 case, member 5 stands in the fourth slot: it is not listed with the active
    // ones, and being in a slot keeps it out of the reserve, so only 4 follows.
    const Case cases[] = {
        {{2, 0, 4, -1}, 0, {0, 4, 2, -1}},                           // from member 0's slot, round
        {{2, -1, 0, -1}, 0, {0, 2, -1, -1}},                         // empty slots skipped
        {{3, 1, 6, -1}, 0, {3, 1, 6, -1}},                           // no member 0: from the first
        {{2, 0, -1, 5}, 1, {0, 2, 4, -1, -1, -1, -1, -1, -1, -1}},  // joined, not in the four slots
        {{-1, -1, -1, -1}, 2, {0, 2, 4, 5}},                         // a short list is not overrun
    };
    for (const Case& c : cases) {
        std::copy(std::begin(c.slots), std::end(c.slots), gm.activeSlots);
        int list[10];
        const int n = BuildPartyOrder(gm, list, c.mode);
        // Compares only as many entries as the case lists, because the buffer starts uninitialised
        // and the shorter modes need not fill all ten.
        EXPECT_EQ(std::vector<int>(list, list + c.list.size()), c.list) << c.mode;
        // The return value counts the members found, not the -1 padding after them.
        EXPECT_EQ(n, static_cast<int>(std::count_if(c.list.begin(), c.list.end(), [](int v) { return v >= 0; })));
    }
}

}  // namespace
}  // namespace menutest
