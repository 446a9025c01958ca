/*
 * Exercises treasure chests from placement to emptied or shut again: gold, carry limits, generated
 * items, keys, distance and invalid setups. A chest's lasting record is one game flag word, so the
 * tests read back that word along with the chest's state, the inventory, the last message and the
 * sounds played. The fixture's helpers place a chest and take it through its first step, then
 * investigate it and step it once more. States seen here are 1 for closed, 3 for standing open and
 * 4 for opening.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/padstate.h"
#include "field/objects/objtbox.h"
#include "field/ui/msgwindows.h"
#include "fieldobjects_support.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

using fieldobjtest::FieldObjectTest;

constexpr int kFlag = 20;

// Game text in the engine's code page, built the same way the messages are.
const std::string kGot = "\xbb\xf1\xb5\xc3\xc1\xcb";  // "获得了"
const std::string kLockedText = "#4C\xc9\xcf\xc1\xcb\xcb\xf8\xa1\xa3";

class Chests : public FieldObjectTest {
protected:
    // Content -1 is a chest without a lock, -2 one locked until an unlock action, and a value such
    // as 50 the id of the key item it needs.
    CObjTBox* Chest(int item, int count, int size = 0, int content = -1, int flag = kFlag) {
        auto* b = Make<CObjTBox>(Vector4(1, 0, 0, 1));
        CObjTBox::Setup(b, item, count, flag, size, content);
        b->Action();  // placed -> closed (or open)
        return b;
    }
    // Investigates and lets the chest step until it stands still.
    void Open(CObjTBox* b) {
        OpenTreasureChest(b);
        b->Action();
    }
    // Bits 0 to 9 hold the item, 10 to 19 the count still inside, 20 marks it taken, 21 marks it
    // tried, and 30 is set in a freshly set up word. Item 40 with 3 left after a try is 40 | 3 <<
    // 10 | 1 << 21 | 1 << 30.
    int32_t Word() { return GameFlagRead(kFlag); }
};

TEST_F(Chests, GoldIsCountTimesTheCoinValue) {
    auto* b = Chest(663, 3);
    Open(b);
    EXPECT_EQ(field.fieldState.gold, 150u);
    // The literal is split before 150 because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(LastMessage(), kGot + "#3C\xa1\xba" "150 \xbd\xf0\xa1\xbb#0C\xa1\xa3");
    EXPECT_EQ(Word(), 663 | (1 << 20) | (1 << 21) | (1 << 30));
    EXPECT_EQ(b->state, 3);
    EXPECT_TRUE(CObjTBox::IsEmpty(b));
    EXPECT_NE(game.fieldFlags & 0x8, 0u);
    EXPECT_TRUE((field.log.Count("SE 36") > 0));  // small chest
}

TEST_F(Chests, ItemsBeyondTheCarryLimitStayAndTheChestClosesAfterTheMessage) {
    Item(40, 130, "herb");  // carries 99
    // With 97 carried and a limit of 99, only 2 of the 5 fit, so 3 stay in the word and bit 20
    // stays clear.
    field.inventory.counts[40] = 97;
    auto* b = Chest(40, 5);
    Open(b);
    EXPECT_EQ(field.GetItemCount(40), 99);
    EXPECT_EQ(Word(), 40 | (3 << 10) | (1 << 21) | (1 << 30));  // 3 left, not taken
    EXPECT_NE(LastMessage().find("herb\xa1\xc1" "5"), std::string::npos);
    EXPECT_NE(LastMessage().find("herb\xa1\xc1" "2"), std::string::npos);
    EXPECT_EQ(b->state, 3);
    // As the field steps them: the chest, then the three message windows.
    // The lid stays open while "not enough room" is on screen.
    ButtonMap buttons;
    PadState pad;
    buttons.SetDefaults(&pad);
    game.buttonMap = buttons;
    game.buttonMap.padState = &pad;
    const int axes[4] = {};
    // The chest steps before the windows, so it can notice a message closed in this step only on
    // the next one; hence the further steps after the confirm press.
    auto step = [&](uint32_t held) {
        pad.Step(held, axes, 0);
        b->Action();
        for (MessageWindowRecord& w : field.messageWindows) w.UpdateMessage();
    };
    for (int i = 0; i < 100; ++i) step(0);
    EXPECT_EQ(b->state, 3);
    EXPECT_TRUE(field.messageWindows[1].IsMessageOpen());
    // The player closes the message: the lid shuts once the window has closed.
    step(game.buttonMap.GetButtonBit(kBtnConfirm, 0));
    EXPECT_FALSE(field.messageWindows[1].IsMessageOpen());
    for (int i = 0; i < 12; ++i) step(0);
    // The pad is a local of this test, so the shared game object must not keep pointing at it.
    game.buttonMap.padState = nullptr;
    EXPECT_EQ(game.fieldFlags & 0x8, 0u);
    EXPECT_EQ(b->state, 1);
    EXPECT_FALSE(CObjTBox::IsEmpty(b));
    // Room again: the rest is taken.
    field.inventory.counts[40] = 0;
    Open(b);
    EXPECT_EQ(field.GetItemCount(40), 3);
    EXPECT_EQ((Word() >> 10) & 0x3FF, 0);
}

TEST_F(Chests, GeneratedItemWithoutRoomStaysInTheChest) {
    Item(41, 132, "ring");  // carries 1
    field.inventory.counts[41] = 1;
    // A count above 1000 asks for a generated item with the excess as its bonus: 1003 gives
    // ring+3, and still fits the ten count bits.
    auto* b = Chest(41, 1003, 1);
    Open(b);
    EXPECT_NE(LastMessage().find("ring+3"), std::string::npos);
    EXPECT_EQ((Word() >> 10) & 0x3FF, 1003);
    EXPECT_EQ(Word() & (1 << 20), 0);
    // An id of -1 marks a free row; a refused item must not leave one occupied.
    for (int id = kGeneratedItemFirst; id < kGeneratedItemFirst + 4; ++id) EXPECT_EQ(field.GetItemRow(id)->id, -1);
}

TEST_F(Chests, GeneratedItemSpreadsItsBonusOverTheRowBytes) {
    Item(41, 132, "ring");
    // The seed makes the spread repeatable, while the checks rely only on the bonus total of 6.
    plat::SeedRand(5);
    auto* b = Chest(41, 1006, 0);
    Open(b);
    const ItemData* made = field.GetItemRow(kGeneratedItemFirst);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->id, 41);
    int sum = 0;
    for (int8_t m : made->materials) sum += m;
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(field.GetItemCount(kGeneratedItemFirst), 1);
}

TEST_F(Chests, KeyChestStaysLockedUntilTheKeyIsCarriedAndKeepsIt) {
    Item(50, 131, "key");
    Item(42, 130, "gem");
    auto* b = Chest(42, 1, 0, 50);
    // The second try shows that a refusal leaves the chest closed and able to be tried again.
    for (int i = 0; i < 2; ++i) {
        Open(b);
        EXPECT_EQ(LastMessage(), kLockedText);
        EXPECT_EQ(b->state, 1);
        EXPECT_EQ(Word(), 42 | (1 << 10) | (1 << 21) | (1 << 30));  // tried, not taken
    }
    EXPECT_EQ(field.log.Count("SE 35"), 2);
    field.inventory.counts[50] = 1;
    Open(b);
    EXPECT_EQ(field.GetItemCount(42), 1);
    EXPECT_EQ(field.GetItemCount(50), 1);  // the key is not used up
    EXPECT_TRUE((field.log.Count("SE 39") > 0));
}

TEST_F(Chests, TooFarOrNotClosedChangesNothing) {
    Item(42, 130, "gem");
    auto* b = Chest(42, 1);
    leader->SetPosVec(Vector4(6, 0, 0, 1));  // squared distance 25
    Open(b);
    EXPECT_EQ(LastMessage(), "\xbe\xe0\xc0\xeb\xcc\xab\xd4\xb6\xc1\xcb\xa1\xa3");
    EXPECT_EQ(field.GetItemCount(42), 0);
    // Being out of reach does not even count as a try.
    EXPECT_EQ(Word() & (1 << 21), 0);
    b->state = 4;  // already opening: no message at all
    // Clears the text left by the attempt above, so that an empty result proves no new message was
    // written.
    field.messageWindows[1].text[0] = 0;
    OpenTreasureChest(b);
    EXPECT_EQ(LastMessage(), "");
}

TEST_F(Chests, SetupRewritesOnlyAForeignWordAndRefusesOversizedFields) {
    // The stored item decides: the same item keeps its emptied record, a different one gets a
    // fresh word.
    GameFlagWrite(kFlag, 42 | (1 << 20) | (1 << 21) | (1 << 30));  // an emptied record of item 42
    auto* kept = Chest(42, 1);
    EXPECT_EQ(kept->state, 3);
    auto* other = Chest(43, 2);  // another item: a fresh record
    EXPECT_EQ(Word(), 43 | (2 << 10) | (1 << 30));
    EXPECT_EQ(other->state, 1);
    struct Case {
        int item, count;
    } bad[] = {{40, 1024}, {1024, 1}, {-1, 1}, {40, -3}};
    // Ten bits end at 1023: a count of 1024 would spill into the taken bit, an item of 1024 into
    // the count.
    for (const Case& c : bad) {
        plat::AlertSink alerts;
        GameFlagWrite(kFlag, 0);
        auto* b = Chest(c.item, c.count);
        EXPECT_EQ(alerts.Count(), 1u) << c.item << " x " << c.count;
        EXPECT_EQ(Word() & ~((1 << 20) | (1 << 30)), 0) << c.item << " x " << c.count;
        EXPECT_TRUE(CObjTBox::IsEmpty(b));
    }
}

TEST_F(Chests, PressContentReadsFreeOnceOpenOrEmpty) {
    auto* b = Chest(663, 1, 0, -2);
    EXPECT_EQ(CObjTBox::GetContent(b), -2);
    Open(b);  // -2 stays locked until the unlock action
    EXPECT_EQ(LastMessage(), kLockedText);
    CObjTBox::ResetPressContent(b);
    EXPECT_EQ(CObjTBox::GetContent(b), -1);
    // Uses the next flag word, so the first chest's record cannot affect it; a count of 0 makes it
    // empty from the start, which overrides the lock.
    auto* empty = Chest(663, 0, 0, -2, kFlag + 1);
    EXPECT_EQ(CObjTBox::GetContent(empty), -1);
}

TEST_F(Chests, LargeChestPlaysTheJingle) {
    std::vector<int> played;
    game.sound.playSe = [&](int id, int) { played.push_back(id); };
    // Starts from 0 so that the 1 below can only come from this opening.
    field.bgmDuck = 0;
    auto* b = Chest(663, 1, 2);
    Open(b);
    EXPECT_EQ(played, std::vector<int>{37});
    EXPECT_EQ(field.bgmDuck, 1);
    EXPECT_TRUE((field.log.Count("SE 34") > 0));
}

}  // namespace
