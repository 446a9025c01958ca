// The party menu: picking two places trades them in the party order (a
// reserve member made leader), an order without a battle member who can
// fight is refused with its notice, and exit first drops a pick.
#include <memory>
#include <string>

#include "core/async.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "menu/campmenu.h"
#include "menu/partymenu.h"
#include "menu_support.h"

namespace menutest {
namespace {

class PartyField : public GameMain {
public:
    int OpenYesNo(const char*, const char*, const char*, int, int, int mode, int, int, int, int) override {
        log += "notice " + std::to_string(mode) + ";";
        return 0;
    }
    void SetPartyMembers(const int32_t members[3], int reset) override {
        log += "members " + std::to_string(members[0]) + " " + std::to_string(members[1]) + " " +
               std::to_string(members[2]) + " " + std::to_string(reset) + ";";
        // The menu's choice is stored as well as logged, so later steps see the new battle
        // members.
        for (int s = 0; s < 3; ++s) activeSlots[s] = members[s];
    }
    void UpdatePartyOrder() override {}
    std::string log;
};

// Blocks refer to each other by name: the second argument of MenuSub is the name of the block
// placed there, so PARTYLIST brings in PLIST.
fixtures::MenuDef PartyDef() {
    fixtures::MenuDef d;
    d.textures = {{"menucom", "system/menucom.itp"}};
    fixtures::MenuBlock menu("PARTYCHARAMENU", "CPartyChara");
    menu.hasCursor = 1;
    menu.rows.push_back(fixtures::MenuButton("EXITBTN", "menucom", 900, 10, 40, 40, 0, 0, 1, true));
    menu.rows.push_back(fixtures::MenuSub("PARTYLIST", "PLIST", 0, 100));
    d.blocks.push_back(menu);
    fixtures::MenuBlock list("PLIST", "CPartyList");
    // Each place adds two rows, the view and then its status part, so place p has children 2p and
    // 2p + 1 of the list. The view's id is 112 + p, which the tests use to pick it.
    for (int p = 0; p < 6; ++p) {
        list.rows.push_back(fixtures::MenuSub("CHARA2DVIEWWND" + std::to_string(p), "PPLACE", 0, 0, 112 + p, 100, 100));
        list.rows.push_back(fixtures::MenuSub("LARGECHARASTWNDOYA" + std::to_string(p), "POYA", 0, 120));
    }
    d.blocks.push_back(list);
    fixtures::MenuBlock place("PPLACE", "CChara2DViewWnd");
    place.rows.push_back(fixtures::MenuSub("CHARA2DVIEW", "PVIEW", 0, 0));
    place.rows.back().flags = 6;
    d.blocks.push_back(place);
    d.blocks.push_back(fixtures::MenuBlock("PVIEW", "CChara2DView"));
    fixtures::MenuBlock oya("POYA", "CLargeCharaStWndOya");
    oya.rows.push_back(fixtures::MenuSub("STWINDOW", "PSTATUS", 0, 0));
    oya.rows.back().flags = 6;
    oya.rows.push_back(fixtures::MenuFrame("WINDOWBELT", 0, 0, 100, 10, 0, 1));
    oya.rows.back().flags = 6;
    d.blocks.push_back(oya);
    d.blocks.push_back(fixtures::MenuBlock("PSTATUS", "CLargeCharaStatusWnd"));
    return d;
}

class Party : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        GameFlagsClear();
        if (!CAsyncMgr::Count()) CAsyncMgr::CreatePool(32);
        field = std::make_unique<PartyField>();
        SetCurrentGameMain(field.get());
        Load(PartyDef());
        // Four members: 0 leads, 1 and 2 fight, 3 waits in reserve.
        const int order[6] = {1, 2, 3, 4, 0, 0};
        // partyOrder holds character numbers plus one, with 0 for an empty place; activeSlots and
        // storedStatus count characters from 0.
        std::copy(order, order + 6, field->partyOrder);
        for (int c = 0; c < 4; ++c) {
            field->storedStatus[c].hp = 50;
            field->partyState[c] = c == 0 ? kPartyLeader : c < 3 ? kPartyMember : kPartyOut;
            if (c < 3) field->activeSlots[c] = c;
        }
    }
    void TearDown() override {
        MenuTest::TearDown();
        // The global pointer is cleared before the field is destroyed, or it would be left
        // dangling.
        SetCurrentGameMain(nullptr);
        field.reset();
    }
    CZumoPartyMenu* OpenParty() {
        auto* menu = dynamic_cast<CZumoPartyMenu*>(Open("PARTYCHARAMENU"));
        EXPECT_NE(menu, nullptr);
        for (int i = 0; i < 6; ++i) Step(menu);
        return menu;
    }
    // Picks place a, then place b, as two decides a frame apart.
    void Pick(CZumoPartyMenu* menu, int a, int b) {
        for (int place : {a, b}) {
            // A decide is planted as a pending event, which the next Step handles; no input device
            // is involved.
            menu->pendingId = 112 + place;
            menu->pendingEvent = 3;
            Step(menu);
        }
    }
    std::unique_ptr<PartyField> field;
};

TEST_F(Party, AReserveMemberTakesTheLeadersPlace) {
    CZumoPartyMenu* menu = OpenParty();
    auto* list = dynamic_cast<CZumoPartyList*>(menu->FindChildByName("PARTYLIST", MenuNameHash("PARTYLIST")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->mode, 1);
    Pick(menu, 3, 0);
    // The members are logged from 0: partyOrder 4 2 3 becomes 3 1 2.
    EXPECT_EQ(field->log, "members 3 1 2 0;");
    const int want[6] = {4, 2, 3, 1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(field->partyOrder[i], want[i]) << i;
    EXPECT_EQ(menu->picked, nullptr);
    // Child 7 is 2 * 3 + 1, the status part of place 3.
    auto* status = dynamic_cast<CZumoLargeCharaStatusWnd*>(
        list->GetChild(7)->FindChildByName("STWINDOW", MenuNameHash("STWINDOW")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->character, 0) << "place 3's status window shows the old leader";
}

TEST_F(Party, AnOrderWithoutAFighterIsRefused) {
    // Only character 3 in reserve keeps hp, so trading places 0 and 2 leaves nobody standing in
    // the first three.
    for (int c = 0; c < 3; ++c) field->storedStatus[c].hp = 0;
    CZumoPartyMenu* menu = OpenParty();
    Pick(menu, 0, 2);
    EXPECT_EQ(field->log, "notice 1;") << "two fallen battle members trade";
    EXPECT_NE(menu->picked, nullptr) << "the pick stays";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(field->partyOrder[i], i + 1);
    field->log.clear();
    // Place 0 is still picked, so this one decide completes a trade of 0 with 3 and brings in the
    // fighter.
    menu->pendingId = 115;  // the reserve member, able to fight
    menu->pendingEvent = 3;
    Step(menu);
    EXPECT_EQ(field->log, "members 3 1 2 0;");
}

TEST_F(Party, ExitDropsAPickBeforeItCloses) {
    CZumoPartyMenu* menu = OpenParty();
    menu->pendingId = 113;
    menu->pendingEvent = 3;
    Step(menu);
    ASSERT_NE(menu->picked, nullptr);
    menu->SelectMember(113);  // the same place again: nothing
    EXPECT_EQ(field->log, "");
    menu->OnExitBtn(3);
    EXPECT_EQ(menu->picked, nullptr);
    EXPECT_FALSE(menu->IsCloseRequested());
    // The first exit used up the pick; with none left, the second asks to close.
    menu->OnExitBtn(3);
    EXPECT_TRUE(menu->IsCloseRequested());
}

TEST(TradeBattlePlaces, OneOfTheFirstThreeMustStand) {
    // Here the order holds characters from 0 and -1 for an empty place. Only character 3 has hp,
    // so trading places 1 and 3 gives 0 3 2 in front and is allowed.
    const int32_t order[6] = {0, 1, 2, 3, -1, -1};
    const float hp[10] = {0, 0, 0, 5};
    EXPECT_EQ(CanTradeBattlePlaces(order, 0, 2, hp), 0);
    EXPECT_EQ(CanTradeBattlePlaces(order, 1, 3, hp), 1);
    EXPECT_EQ(CanTradeBattlePlaces(order, 3, 4, hp), 0) << "two outside the battle party";
}

}  // namespace
}  // namespace menutest
