/*
 * Checks the platform layer that the game stands on: random numbers, alerts, message boxes, clock
 * and text conversion. The tests drive it through its own replacement points, such as a sink that
 * answers alerts or a function that stands in for the clock. Clock and seed settings hold for the
 * whole process, so each test that changes them puts them back before it ends. Cases that end the
 * process or set environment variables run as death tests, in a child process, and leave the
 * others untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/text.h"

TEST(Random, MatchesTheClassicSequenceFromSeedOne) {
    plat::SeedRand(1);
    // The well-known sequence of rand in the C runtime on Windows. From state 1 the next state is
    // 1 * 214013 + 2531011 = 2745024, and its bits from 16 up give 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(plat::Rand(), e);
}

TEST(Random, StateIsPerThreadAndStartsAtOne) {
    plat::SeedRand(12345);
    plat::Rand();
    int first = -1;
    // The new thread ignores the seed 12345 set on this one and starts from 1. The join comes
    // before the check, so the value is written by then.
    std::thread([&] { first = plat::Rand(); }).join();
    EXPECT_EQ(first, 41);
}

// The clock's seed, or seed 1 once fixed seeds are asked for (the clock
// replaced so that its seed is known).
TEST(Random, ClockSeedUnlessSeedsAreFixed) {
    plat::SetClock([] { return 777u; });
    plat::SeedRandFromClock();
    EXPECT_EQ(plat::RandState(), 777u);
    plat::SetFixedRandomSeeds(true);
    plat::SeedRandFromClock();
    EXPECT_EQ(plat::Rand(), 41);
    plat::SetFixedRandomSeeds(false);
    plat::SetClock(nullptr);
}

TEST(Alert, SinkRecordsAndYesReturns) {
    // While the sink is in scope it answers Yes, so the alerts return. Equal messages are counted
    // one by one, not merged.
    plat::AlertSink sink;
    plat::Alert("mem tarine");
    plat::Alert("mem tarine");
    plat::Alert("nan");
    EXPECT_EQ(sink.Count(), 3u);
    EXPECT_EQ(sink.CountOf("mem tarine"), 2u);
}

TEST(AlertDeathTest, NoEndsTheProcess) {
    EXPECT_EXIT(
        {
            plat::AlertSink sink(false);
            plat::Alert("mem damage");
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(AlertDeathTest, HeadlessSettingNoEndsTheProcess) {
    // No sink here: the answer comes from the environment, and the alert's text must reach the
    // error stream before the exit.
    EXPECT_EXIT(
        {
            setenv("GAME_ALERT_ANSWER", "no", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            plat::Alert("hen");
        },
        ::testing::ExitedWithCode(1), "ALERT: hen");
}

TEST(MessageBoxes, SinkRecordsTextCaptionAndAnswers) {
    plat::AlertSink sink;
    EXPECT_TRUE(plat::MessageBoxYesNo("quit?", "confirm"));
    sink.SetBoxAnswer(false);
    EXPECT_FALSE(plat::MessageBoxYesNo("quit?", "confirm"));
    plat::MessageBoxOk("restore failed", "err");
    const auto boxes = sink.Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "quit?");
    EXPECT_EQ(boxes[0].caption, "confirm");
    EXPECT_TRUE(boxes[0].yesNo);
    EXPECT_EQ(boxes[2].caption, "err");
    EXPECT_FALSE(boxes[2].yesNo);
    EXPECT_EQ(sink.Count(), 0u);  // boxes are not alerts
}

// Headless, the boxes print their caption and text and answer by the setting;
// a No never ends the process (unlike the alert).
TEST(MessageBoxDeathTest, HeadlessAnswerFollowsTheSetting) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("GAME_ALERT_ANSWER", "no", 1);
            const bool no = !plat::MessageBoxYesNo("leave?", "confirm");
            unsetenv("GAME_ALERT_ANSWER");
            const bool yes = plat::MessageBoxYesNo("leave?", "confirm");
            plat::MessageBoxOk("gone", "err");
            std::exit(no && yes ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "confirm: leave\\?(.|\n)*err: gone");
}

TEST(Clock, ReplaceableAndRestored) {
    uint32_t fake = 1000;
    plat::SetClock([&] { return fake; });
    EXPECT_EQ(plat::NowMs(), 1000u);
    fake = 1017;
    EXPECT_EQ(plat::NowMs(), 1017u);
    plat::SetClock(nullptr);
    const uint32_t a = plat::NowMs();
    plat::SleepMs(2);
    EXPECT_GE(plat::NowMs() - a, 2u);
}

// The stepped clock stands still until it is stepped, from a start far from
// 0, whatever the wall does; off, the game clock follows the wall again.
TEST(Clock, SteppedClockMovesOnlyWhenStepped) {
    uint32_t wall = 5000;
    plat::SetClock([&] { return wall; });
    plat::StepClock(40);  // off: nothing to move
    plat::SetSteppedClock(true);
    EXPECT_TRUE(plat::ClockIsStepped());
    const uint32_t start = plat::NowMs();
    // The wall clock reads 5000 here, so a start beyond 60000 cannot have been taken from it.
    EXPECT_GT(start, 60u * 1000u);
    wall += 900;
    EXPECT_EQ(plat::NowMs(), start);
    EXPECT_EQ(plat::WallMs(), 5900u);
    plat::StepClock(33);
    plat::StepClock(34);
    EXPECT_EQ(plat::NowMs() - start, 67u);
    plat::SetSteppedClock(true);  // a new run starts it over
    EXPECT_EQ(plat::NowMs(), start);
    plat::SetSteppedClock(false);
    EXPECT_FALSE(plat::ClockIsStepped());
    EXPECT_EQ(plat::NowMs(), 5900u);
    plat::SetClock(nullptr);
}

TEST(Clock, ThreadIdsDifferAndStayStable) {
    const int32_t mine = plat::CurrentThreadId();
    EXPECT_NE(mine, 0);
    EXPECT_EQ(plat::CurrentThreadId(), mine);
    int32_t other = 0;
    // This thread is still alive while the other runs, so the system cannot hand out its number
    // twice.
    std::thread([&] { other = plat::CurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
}

TEST(Text, GbkRoundTripAndDisplay) {
    const std::string utf8 = "中文";
    std::string gbk, back;
    ASSERT_TRUE(plat::ConvertText(utf8, plat::CodePage::Utf8, plat::CodePage::Cp936, gbk));
    EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4");
    EXPECT_FALSE(plat::IsValidUtf8(gbk));
    EXPECT_EQ(plat::DisplayText(gbk), utf8);
    EXPECT_EQ(plat::DisplayText("plain"), "plain");
    // The first two of the three bytes of a character: a sequence cut short is not valid.
    EXPECT_FALSE(plat::IsValidUtf8("\xE4\xB8"));
}
