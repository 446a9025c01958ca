// Game flags with their alerts, the 62-member set, the countdown flags, play
// time, the completion rates, the trophy queue and its flush, the counters
// and the end of a time-attack battle.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

using namespace PlayRecords;

// The flag block is reached through free functions and outlives a test, so it is cleared on both
// sides of each one. trophyState has two parts: kTrophies unlock marks, then kPendingSlots queue
// slots that hold trophy numbers.
class Records : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        GameFlagsClear();
        std::memset(game.trophyState, 0, kTrophies);
        // Bytes of 0xFF read back as int8_t -1, the mark of a free slot that PendingList passes
        // over. Zeros here would read as trophy 0 waiting in every slot.
        std::memset(game.trophyState + kTrophies, 0xFF, kPendingSlots);
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        SetFlushObserver(&Observe);
        reported().clear();
    }
    void TearDown() override {
        // The observer and the current pointers are taken back while game and field still live:
        // members are destroyed after TearDown, and the globals would be left dangling.
        SetFlushObserver(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        GameFlagsClear();
    }
    static std::vector<int>& reported() {
        static std::vector<int> r;
        return r;
    }
    static void Observe(int n) { reported().push_back(n); }
    std::vector<int> PendingList() const {
        std::vector<int> out;
        for (int i = 0; i < kPendingSlots; ++i) {
            const int8_t v = static_cast<int8_t>(game.trophyState[kTrophies + i]);
            if (v != -1) out.push_back(v);
        }
        return out;
    }
    CGame game;
    GameMain field;
};

TEST_F(Records, FlagIndicesOutsideTheBlockAlertAndReadZero) {
    plat::AlertSink alerts;
    field.SetFlag(4999, 7);
    EXPECT_EQ(field.GetFlag(4999), 7);
    EXPECT_EQ(alerts.Count(), 0u);
    for (int bad : {-1, 5000}) {
        EXPECT_EQ(field.GetFlag(bad), 0) << bad;
        field.SetFlag(bad, 1);
    }
    EXPECT_EQ(alerts.CountOf("GetFlag flag_no over"), 2u);
    EXPECT_EQ(alerts.CountOf("SetFlag flag_no over"), 2u);
    EXPECT_EQ(field.GetFlag(0), 0) << "a refused write lands nowhere";
}

// Each flag holds 31 members and leaves its sign bit alone: a member m below 31 is bit m of flag
// 401, and the rest are bit m - 31 of flag 402. Member 61 therefore lands on bit 30.
TEST_F(Records, SetMembersLiveInTwoFlags) {
    field.SetBit(31);
    EXPECT_EQ(GameFlagRead(402), 1);
    EXPECT_EQ(GameFlagRead(401), 0);
    EXPECT_NE(field.TestBit(31), 0);
    field.SetBit(30);
    EXPECT_EQ(GameFlagRead(401), 1 << 30);
    field.SetBit(61);
    EXPECT_EQ(GameFlagRead(402), 1 | (1 << 30));
    // Without a range check member 62 would reach the sign bit of flag 402, so both words are
    // compared again after the refused calls.
    for (int bad : {62, -1, 1000}) {
        field.SetBit(bad);
        EXPECT_EQ(field.TestBit(bad), 0) << bad;
    }
    EXPECT_EQ(GameFlagRead(401), 1 << 30);
    EXPECT_EQ(GameFlagRead(402), 1 | (1 << 30));
    EXPECT_EQ(field.TestBit(0), 0);
}

// The ticked range is 3500 to 3789, with 3499 and 3790 just outside it. A tick takes 0x100 off a
// flag whose low byte is zero: 0x300 runs out after three ticks and then stays at 0, 0x301 stands
// still, and a negative counter keeps falling.
TEST_F(Records, TimedFlagsCountDownOnlyWithAZeroLowByte) {
    GameFlagWrite(3500, 0x300);
    GameFlagWrite(3600, 0x301);
    GameFlagWrite(3789, -0x100);  // counter -1
    GameFlagWrite(3499, 0x300);
    GameFlagWrite(3790, 0x300);
    const int32_t expected[][3] = {{0x200, 0x301, -0x200}, {0x100, 0x301, -0x300}, {0, 0x301, -0x400},
                                   {0, 0x301, -0x500}};
    for (const auto& e : expected) {
        field.TickTimedFlags();
        EXPECT_EQ(GameFlagRead(3500), e[0]);
        EXPECT_EQ(GameFlagRead(3600), e[1]);
        EXPECT_EQ(GameFlagRead(3789), e[2]);
    }
    EXPECT_EQ(GameFlagRead(3499), 0x300);
    EXPECT_EQ(GameFlagRead(3790), 0x300);
}

// Thirty ticks make a second, so 108000 / 30 / 3600 is one hour. Fractions are cut off: 1799 ticks
// are 59.97 seconds and read 59.
TEST_F(Records, PlayTimeSplitsIntoHoursMinutesSeconds) {
    FieldState f;
    const struct {
        uint32_t ticks;
        int h, m, s;
    } cases[] = {{32399999, 299, 59, 59}, {108000, 1, 0, 0}, {1799, 0, 0, 59}, {29, 0, 0, 0}};
    for (const auto& c : cases) {
        f.playTime = c.ticks;
        int h = -1, m = -1, s = -1;
        SplitPlayTime(f, &h, &m, &s);
        EXPECT_EQ(h, c.h) << c.ticks;
        EXPECT_EQ(m, c.m) << c.ticks;
        EXPECT_EQ(s, c.s) << c.ticks;
    }
}

// Rates are per mille and cut down, not rounded: 35 of 36 gives 972, 223 of 224 gives 995 and 37
// of 38 gives 973. An empty list counts as complete.
TEST_F(Records, RatesAtFullEmptyAndBetween) {
    EXPECT_EQ(GetWorkRate36(), 0);
    EXPECT_EQ(GetChestRate(), 0);
    EXPECT_EQ(GetMaxed38Rate(), 0);
    EXPECT_EQ(GetItemListRate(), 1000) << "an empty list";
    EXPECT_EQ(GetMonsterRecordRate(), 1000);
    for (int f = 1301; f <= 1335; ++f) GameFlagWrite(f, 1);
    EXPECT_EQ(GetWorkRate36(), 972);
    GameFlagWrite(1336, -5);
    EXPECT_EQ(GetWorkRate36(), 1000);
    for (int f = 3001; f <= 3224; ++f) GameFlagWrite(f, 0x200000);
    GameFlagWrite(3224, 0x1FFFFF);  // every bit but the opened one
    EXPECT_EQ(GetChestRate(), 995);
    for (int f = 4002; f <= 4039; ++f) GameFlagWrite(f, 99);
    EXPECT_EQ(GetMaxed38Rate(), 1000);
    GameFlagWrite(4039, 100);
    EXPECT_EQ(GetMaxed38Rate(), 973);

    // Listed items and monsters: headings and ids out of range do not count.
    game.diary.materialLib = {{-1, nullptr, nullptr, nullptr}, {3, nullptr, nullptr, nullptr},
                              {999, nullptr, nullptr, nullptr}};
    // Four items share one entry with two bits each, so item 3 uses bits 6 and 7 of entry 0 and
    // item 999 the same bits of entry 249. The lower bit of the pair is enough to count the item.
    field.itemSeen[3 / 4] = 1 << ((3 % 4) * 2);
    EXPECT_EQ(GetItemListRate(), 500);
    field.itemSeen[999 / 4] = 1 << ((999 % 4) * 2);
    EXPECT_EQ(GetItemListRate(), 1000);
    game.diary.monsterLib.resize(3);
    game.diary.monsterLib[0].id = -1;
    game.diary.monsterLib[1].id = 0x100005;
    game.diary.monsterLib[2].id = 0x100006;
    field.RecordMonsterKill(0x100005);
    field.RecordMonsterKill(0x0FFFFF);  // below the table: ignored
    EXPECT_EQ(GetMonsterRecordRate(), 500);
    EXPECT_TRUE(PendingList().empty());
    field.RecordMonsterKill(0x100006);
    EXPECT_EQ(GetMonsterRecordRate(), 1000);
    EXPECT_EQ(PendingList(), std::vector<int>{6}) << "the defeat checks the record trophy";
}

// The lists hold item kinds here, one list for each group, and a kind in neither list falls into
// the last group. Item 5 (kind 133), item 950 and item 6 (kind 0) are counted nowhere, which
// leaves totals of two, one and one.
TEST_F(Records, ItemCollectionListGroupsAndTheRest) {
    auto& t = game.tables;
    t.invLists.resize(2);
    t.invLists[0].items = {124};
    t.invLists[1].items = {135};
    // Sized once and never grown, because itemIndex keeps pointers into it. The index is emptied
    // at the end, before these rows go out of scope.
    std::vector<ItemData> rows(8);
    const struct {
        int id, kind;
    } items[] = {{1, 124}, {2, 124}, {3, 135}, {4, 140}, {5, 133}, {950, 124}, {6, 0}};
    t.itemIndex.clear();
    for (size_t i = 0; i < std::size(items); ++i) {
        rows[i].id = items[i].id;
        rows[i].kind = static_cast<uint8_t>(items[i].kind);
        t.itemIndex.push_back({&rows[i], items[i].id});
    }
    field.itemSeen[0] = 1 << 2;  // item 1
    field.itemSeen[1] = 1 << 0;  // item 4
    int totals[3], obtained[3], shown = 0, count = 0;
    int ids[16];
    const int rows10 = GetListRate(totals, obtained, &shown, ids, &count);
    EXPECT_EQ(std::vector<int>(totals, totals + 3), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(std::vector<int>(obtained, obtained + 3), (std::vector<int>{1, 0, 1}));
    // An item not yet obtained is written as -1 in its place, even item 3, whose group is hidden.
    EXPECT_EQ(std::vector<int>(ids, ids + count), (std::vector<int>{1, -1, -1, 4}));
    EXPECT_EQ(shown, 2) << "a group with nothing obtained is hidden; the rest always shows";
    EXPECT_EQ(rows10, 40);
    t.itemIndex.clear();
}

TEST_F(Records, TrophyQueueTakesEachOnceAndIsBounded) {
    UnlockTrophy(game, 5);
    UnlockTrophy(game, 5);
    UnlockTrophy(game, 9);
    EXPECT_EQ(PendingList(), (std::vector<int>{5, 9}));
    game.trophyState[7] = 1;
    UnlockTrophy(game, 7);
    UnlockTrophy(game, 52);
    UnlockTrophy(game, -1);
    EXPECT_EQ(PendingList(), (std::vector<int>{5, 9})) << "unlocked or unknown: nothing";
    // A full queue drops the next one.
    std::memset(game.trophyState + kTrophies, 3, kPendingSlots);
    UnlockTrophy(game, 4);
    EXPECT_EQ(PendingList(), std::vector<int>(kPendingSlots, 3));
    UnlockTrophy(game, 3);
    EXPECT_EQ(PendingList().size(), static_cast<size_t>(kPendingSlots));
}

TEST_F(Records, FlushWaitsWhileTheFieldIsHeld) {
    int fieldObject = 0;
    // Any non-null pointer puts the game in the field. What lies behind it is only an int, so the
    // flush may test this pointer but must not read through it.
    game.gameMain = reinterpret_cast<decltype(game.gameMain)>(&fieldObject);
    UnlockTrophy(game, 20);
    UnlockTrophy(game, 1);
    game.fieldFlags = 0x400;
    FlushTrophies(game);
    EXPECT_EQ(PendingList(), (std::vector<int>{20, 1}));
    EXPECT_TRUE(reported().empty());
    game.fieldFlags = 0;
    FlushTrophies(game);
    EXPECT_EQ(reported(), (std::vector<int>{20, 1}));
    EXPECT_TRUE(PendingList().empty());
    EXPECT_TRUE(IsTrophyUnlocked(game, 20));
    EXPECT_TRUE(IsTrophyUnlocked(game, 1));
    UnlockTrophy(game, 20);
    FlushTrophies(game);
    EXPECT_EQ(reported().size(), 2u) << "reported once";
    // Outside the field nothing holds it.
    game.gameMain = nullptr;
    game.fieldFlags = 0x401;
    UnlockTrophy(game, 2);
    FlushTrophies(game);
    EXPECT_EQ(reported().back(), 2);
}

TEST_F(Records, CountersUnlockOnTheirThreshold) {
    for (int i = 0; i < 49; ++i) CountFlashGuard();
    EXPECT_TRUE(PendingList().empty()) << "49 guards";
    CountFlashGuard();
    EXPECT_EQ(PendingList(), std::vector<int>{20});
    EXPECT_EQ(GameFlagRead(kFlagFlashGuardCount), 50);
    const struct {
        void (*count)();
        int flag, threshold, trophy;
    } counters[] = {{CountFlashMove, kFlagFlashMoveCount, 50, 21},
                    {CountAerialCombo, kFlagAerialComboCount, 1000, 22},
                    {CountSkillFinish, kFlagSkillFinishCount, 500, 23},
                    {CountExcellentKill, kFlagExcellentKillCount, 500, 24}};
    for (const auto& c : counters) {
        // Starting two below the threshold makes the first call stop one short, where nothing may
        // be queued, and the second reach it exactly.
        GameFlagWrite(c.flag, c.threshold - 2);
        c.count();
        // back() needs a non-empty queue; trophy 20 from the guards above is already waiting
        // there.
        EXPECT_FALSE(PendingList().back() == c.trophy);
        c.count();
        EXPECT_EQ(PendingList().back(), c.trophy);
    }
    UpdateMaxMoney(999999);
    EXPECT_EQ(GameFlagRead(kFlagMaxMoney), 999999);
    UpdateMaxMoney(5);
    EXPECT_EQ(GameFlagRead(kFlagMaxMoney), 999999) << "never lowered";
    UpdateMaxMoney(1000000);
    EXPECT_EQ(PendingList().back(), 13);
}

TEST_F(Records, LeaderTimeAndMapChecksRunOnTheirSteps) {
    FieldState f;
    f.leader = 3;
    game.field = &f;
    // Leaders count from 1, so leader 3 owns the third word. At thirty ticks a second 540000 ticks
    // are five hours, and this start is one tick short.
    GameFlagWrite(kFlagLeaderTime + 2, 539999);
    game.stepCounter = 7;
    game.TickPlayTime(1);
    EXPECT_EQ(GameFlagRead(kFlagLeaderTime + 2), 540000);
    EXPECT_EQ(PendingList(), std::vector<int>{29});
    f.completionPerMille = 1000;
    game.stepCounter = 30;
    game.TickPlayTime(1);
    EXPECT_EQ(PendingList(), std::vector<int>{29}) << "the map check waits for step 29 of 64";
    // Step 93 leaves 29 when divided by 64. The leader time is past its threshold on each of these
    // ticks, yet trophy 29 stays queued once.
    game.stepCounter = 64 + 29;
    game.TickPlayTime(1);
    EXPECT_EQ(PendingList(), (std::vector<int>{29, 1}));
    game.field = nullptr;
}

TEST_F(Records, EndOfATimeAttackBattle) {
    // A mark kept from an earlier battle without a hit since gives trophy 49.
    GameFlagWrite(kFlagNoDamageMark, 1);
    // Battle 3 uses the third best-time word and bit 2 of the record bits. The cleared best time
    // of 0 counts as no time yet, so 1200 becomes the record.
    GameFlagWrite(kFlagTimeAtkBattle, 3);
    GameFlagWrite(kFlagTimeAtkTimer, 1200);
    EndTimeAtk();
    EXPECT_EQ(PendingList(), std::vector<int>{49});
    EXPECT_EQ(GameFlagRead(kFlagTimeAtkBest + 2), 1200);
    EXPECT_EQ(GameFlagRead(kFlagNewRecordBits), 1 << 2);
    GameFlagWrite(kFlagNewRecordBits, 0);
    GameFlagWrite(kFlagTimeAtkTimer, 1300);
    EndTimeAtk();
    EXPECT_EQ(GameFlagRead(kFlagTimeAtkBest + 2), 1200) << "slower: no record";
    EXPECT_EQ(GameFlagRead(kFlagNewRecordBits), 0);

    // In a series the next battle's event starts and the command ends there.
    GameFlagWrite(kFlagTimeAtkSeries, 1);
    GameFlagWrite(kFlagTimeAtkRestore, 1);
    EndTimeAtk();
    EventLabel next{};
    ASSERT_TRUE(game.TakeEventLabel(&next));
    EXPECT_STREQ(next.label, "memory:BTL_04");
    // The restore flag is already set, but flag 405 stays 0 while the series goes on; it reads 300
    // only after the last battle.
    EXPECT_EQ(GameFlagRead(405), 0);

    // After battle 20 the series total is kept and its trophies checked.
    GameFlagWrite(kFlagTimeAtkBattle, 20);
    GameFlagWrite(kFlagTimeAtkTimer, 800);
    GameFlagWrite(kFlagTimeAtkTotal, 50000);
    EndTimeAtk();
    EXPECT_EQ(GameFlagRead(kFlagTimeAtkBestTotal), 50000);
    // Bit 19 is the record of battle 20 itself and bit 20 that of the series total.
    EXPECT_EQ(static_cast<uint32_t>(GameFlagRead(kFlagNewRecordBits)), (1u << 19) | (1u << 20));
    EXPECT_EQ(PendingList(), (std::vector<int>{49, 48, 50, 51}));
    EXPECT_EQ(GameFlagRead(405), 300);
    EXPECT_FALSE(game.TakeEventLabel(&next));

    // A battle number outside 1..20 writes no record word.
    std::vector<int32_t> before;
    // A snapshot of every word from the first best time to the no-damage mark, so that a stray
    // write for battle 40 shows wherever in that range it lands.
    for (int f = kFlagTimeAtkBest; f <= kFlagNoDamageMark; ++f) before.push_back(GameFlagRead(f));
    GameFlagWrite(kFlagTimeAtkSeries, 0);
    GameFlagWrite(kFlagTimeAtkBattle, 40);
    EndTimeAtk();
    for (int f = kFlagTimeAtkBest; f <= kFlagNoDamageMark; ++f)
        EXPECT_EQ(GameFlagRead(f), before[static_cast<size_t>(f - kFlagTimeAtkBest)]) << f;
}

}  // namespace
