// The event runner over real compiled scripts: which runs start requests,
// which let the main event advance, how ended events hand over to the next
// request, and the request ring's limit as the field sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/game.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/sample_party.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "scr/scrvm.h"

namespace {

// "EventCue" labels are recorded, and queued in the game's ring like the
// shell's own services do, so an event can ask for the next one.
class CueServices : public GameServices {
public:
    int RunEventByLabel(const char* label, CCharMgr* object) override {
        cues.emplace_back(label);
        return std::string(label).find(':') != std::string::npos && game ? game->RunEventByLabel(label, object) : 1;
    }
    std::vector<std::string> cues;
    CGame* game = nullptr;
};

const char* const kScript =
    "function cue\n EventCue \"x\"\n End\n"
    "function one\n EventCue \"one\"\n End\n"
    "function two\n EventCue \"two\"\n End\n"
    "function chain\n EventCue \"ev:two\"\n End\n"
    "function empty\n End\n"
    "function walk\n Wait 2\n EventCue \"after\"\n End\n"
    "function spawn\n ExecuteFunc 0, \"ev:loop\"\n Wait 1\n End\n"
    "function loop\n@top:\n Wait 1\n Goto @top\n"
    "function self\n EventCue \"ev:self\"\n End\n";

class EventRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        GameFlagsClear();
        fixtures::SetUpScriptEngine();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(fixtures::AssembleScp(kScript, file, error)) << error;
        ASSERT_GT(LoadScriptFromMemory("ev", file.data(), file.size()), 0);
        services.game = &game;
        SetGameServices(&services);
        gm = std::make_unique<GameMain>();
        SetCurrentGameMain(gm.get());
    }
    void TearDown() override {
        SetCurrentGameMain(nullptr);
        SetGameServices(nullptr);
        if (game.eventScript >= 0) ReleaseScript(game.eventScript, -1);
        ScrMemFree(game.eventFunc);
        game.eventFunc = nullptr;
        fixtures::TearDownScriptEngine();
        GameFlagsClear();
    }
    bool Running() const { return game.eventScript >= 0 && game.eventCode; }

    CGame game;
    CueServices services;
    std::unique_ptr<GameMain> gm;
};

TEST_F(EventRunnerTest, RestrictedRunsNeverStartARequest) {
    ASSERT_EQ(game.RunEventByLabel("ev:cue", nullptr), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(game.RunEvents(0, 1), 1);
    EXPECT_FALSE(Running());
    EXPECT_EQ(game.PendingLabels(), 1);
    EXPECT_TRUE(services.cues.empty());

    std::strcpy(gm->messageWindows[0].overrideName, "Bob");
    EXPECT_EQ(game.RunEvents(0, 0), 1);
    EXPECT_EQ(services.cues, std::vector<std::string>{"x"});
    EXPECT_FALSE(Running());
    EXPECT_EQ(game.eventScript, -1);
    EXPECT_STREQ(gm->messageWindows[0].overrideName, "");
    EXPECT_EQ(game.PendingLabels(), 0);
}

std::vector<std::string>* g_traced = nullptr;

// Every start of a queued request shows in the trace, as the field step's own do.
TEST_F(EventRunnerTest, AnEndedEventLetsTheNextStartInTheSameRun) {
    std::vector<std::string> traced;
    g_traced = &traced;
    FieldTrace trace;
    trace.line = [](const char* kind, const char* text) { g_traced->push_back(std::string(kind) + ": " + text); };
    SetFieldTrace(&trace);
    game.RunEventByLabel("ev:one", nullptr);
    game.RunEventByLabel("ev:chain", nullptr);  // queues ev:two while it runs
    game.RunEvents(0, 0);
    game.RunEventByLabel("ev:missing", nullptr);
    game.RunEvents(0, 0);
    SetFieldTrace(nullptr);
    g_traced = nullptr;
    const std::vector<std::string> ran = {"one", "ev:two", "two"};
    EXPECT_EQ(services.cues, ran);
    const std::vector<std::string> starts = {"event: start ev:one", "event: start ev:chain", "event: start ev:two",
                                             "event: start ev:missing (not found)"};
    EXPECT_EQ(traced, starts);
    EXPECT_FALSE(Running());
    EXPECT_EQ(game.PendingLabels(), 0);

    // One main event at a time: a waiting event keeps the next request queued.
    services.cues.clear();
    game.RunEventByLabel("ev:walk", nullptr);
    game.RunEventByLabel("ev:one", nullptr);
    game.RunEvents(0, 0);
    EXPECT_TRUE(Running());
    EXPECT_EQ(game.PendingLabels(), 1);
    EXPECT_TRUE(services.cues.empty());
}

TEST_F(EventRunnerTest, RestrictedRunsAdvanceWaitsButHoldOtherCommands) {
    game.RunEventByLabel("ev:walk", nullptr);
    game.RunEvents(0, 0);
    for (int i = 0; i < 6; ++i) game.RunEvents(0, 1);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(services.cues.empty());
    game.RunEvents(0, 0);
    EXPECT_EQ(services.cues, std::vector<std::string>{"after"});
    EXPECT_FALSE(Running());
}

// One full run with a request waiting, under each condition of the field.
TEST_F(EventRunnerTest, WhatHoldsTheStartAndTheAdvance) {
    struct Case {
        const char* what;
        int flag434;
        uint32_t fieldFlags;
        uint32_t pauseBits;
        int32_t menuWord, screenKind;
        bool started, advanced;
    } cases[] = {
        {"nothing holds", 0, 0, 0, 0, 0, true, true},
        {"map view open", 1, 0, 0, 0, 0, false, false},
        {"talk window open", 0, 0x008, 0, 0, 0, false, false},
        {"yes/no box open", 0, 0x200, 0, 0, 0, true, false},
        {"talk pause bit only", 0, 0, 0x1, 0, 0, true, true},
        {"pause screen", 0, 0, 0x8, 0, 0, true, false},
        {"menu over a menu screen", 0, 0, 0, 2, 2, true, false},
        {"menu over the map screen", 0, 0, 0, 2, 1, true, true},
    };
    for (const Case& c : cases) {
        services.cues.clear();
        GameFlagWrite(434, c.flag434);
        game.fieldFlags = c.fieldFlags;
        gm->pauseBits = c.pauseBits;
        gm->menuWord = c.menuWord;
        gm->screenKind = c.screenKind;
        game.RunEventByLabel("ev:cue", nullptr);
        game.RunEvents(0, 0);
        EXPECT_EQ(game.PendingLabels() == 0, c.started) << c.what;
        EXPECT_EQ(!services.cues.empty(), c.advanced) << c.what;
        EXPECT_EQ(Running(), c.started && !c.advanced) << c.what;

        // Once the field lets go, the same run both starts and finishes it.
        GameFlagWrite(434, 0);
        game.fieldFlags = 0;
        gm->pauseBits = 0;
        gm->menuWord = 0;
        game.RunEvents(0, 0);
        EXPECT_FALSE(Running()) << c.what;
        EXPECT_EQ(game.PendingLabels(), 0) << c.what;
        EXPECT_EQ(services.cues, std::vector<std::string>{"x"}) << c.what;
    }
}

TEST_F(EventRunnerTest, MapViewHoldsTheEventAndAnEndedEventStopsItsThreads) {
    game.RunEventByLabel("ev:spawn", nullptr);
    game.RunEvents(0, 0);
    ASSERT_TRUE(Running());
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 1);

    GameFlagWrite(434, 1);
    const uint8_t* held = game.eventCode;
    game.RunEvents(0, 0);
    EXPECT_EQ(game.eventCode, held);

    GameFlagWrite(434, 0);
    game.RunEvents(0, 0);  // the Wait ends, then the event: its thread goes with it
    EXPECT_FALSE(Running());
    EXPECT_EQ(LiveThreadCount(ScrThreads()), 0);
}

TEST_F(EventRunnerTest, IdleFieldFlagsClearOnlyWithNothingRunningOrWaiting) {
    game.fieldFlags = 0x1C9;  // 0x008 keeps the request waiting
    game.RunEventByLabel("ev:empty", nullptr);
    game.RunEvents(0, 0);
    EXPECT_EQ(game.fieldFlags, 0x1C9u);
    game.fieldFlags = 0x1C1;
    game.RunEvents(0, 0);
    EXPECT_EQ(game.fieldFlags, 0x101u);
}

// The ring holds 63 waiting requests: the 64th is refused, and one full run
// works through all of them.
TEST_F(EventRunnerTest, TheSixtyFourthRequestIsRefused) {
    for (int i = 0; i < 63; ++i) ASSERT_EQ(game.RunEventByLabel("ev:one", nullptr), 1) << i;
    EXPECT_EQ(game.RunEventByLabel("ev:two", nullptr), 0);
    EXPECT_EQ(game.PendingLabels(), 63);
    game.RunEvents(0, 0);
    EXPECT_EQ(services.cues.size(), 63u);
    EXPECT_EQ(services.cues.back(), "one");
    EXPECT_EQ(game.PendingLabels(), 0);
    EXPECT_EQ(game.RunEventByLabel("ev:two", nullptr), 1);
}

// An event that queues itself again as it ends: a full run starts it a
// ring's worth of times and returns, its request left for the next run,
// where a request queued meanwhile takes its turn.
TEST_F(EventRunnerTest, AnEventThatQueuesItselfLeavesTheRestToTheNextRun) {
    game.RunEventByLabel("ev:self", nullptr);
    game.RunEvents(0, 0);
    EXPECT_EQ(services.cues.size(), 64u);
    EXPECT_EQ(game.PendingLabels(), 1);
    EXPECT_FALSE(Running());
    game.RunEventByLabel("ev:one", nullptr);
    game.RunEvents(0, 0);
    EXPECT_EQ(services.cues.size(), 128u);
    EXPECT_EQ(std::count(services.cues.begin(), services.cues.end(), "one"), 1);
    EXPECT_EQ(game.PendingLabels(), 1);
}

// Every function of the sample's item script runs without queueing its own
// label (which would run it again on every frame).
TEST_F(EventRunnerTest, NoSampleItemScriptQueuesItself) {
    const std::string source = fixtures::SampleItemScript();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(fixtures::AssembleScp(source, file, error)) << error;
    ASSERT_GT(LoadScriptFromMemory("item", file.data(), file.size()), 0);
    const std::regex function("function (\\w+)");
    int functions = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), function); it != std::sregex_iterator(); ++it) {
        const std::string label = "item:" + (*it)[1].str();
        if (label == "item:fieldmap") continue;  // opens the map screen (its textures), queues nothing
        SCOPED_TRACE(label);
        ++functions;
        services.cues.clear();
        ASSERT_EQ(game.RunEventByLabel(label.c_str(), nullptr), 1);
        game.RunEvents(0, 0);
        EXPECT_EQ(std::count(services.cues.begin(), services.cues.end(), label), 0);
        EXPECT_EQ(game.PendingLabels(), 0);
        // A script still waiting (the letter's prompt) is put away.
        if (game.eventScript >= 0) ReleaseScript(game.eventScript, -1);
        ScrMemFree(game.eventFunc);
        game.eventFunc = nullptr;
        game.eventScript = -1;
        game.eventCode = nullptr;
    }
    EXPECT_GE(functions, 8);
}

class EventRunnerThreads : public EventRunnerTest {};

// Placed objects on the pass workers queue events while the main thread runs
// the runner: every request that was taken runs once, in full runs only.
TEST_F(EventRunnerThreads, WorkersQueueWhileTheMainThreadRuns) {
    constexpr int kWorkers = 3, kEach = 100;
    std::atomic<int> queued{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < kEach && !stop;) {
                if (game.RunEventByLabel("ev:one", nullptr)) {
                    ++i;
                    ++queued;
                } else {
                    std::this_thread::yield();  // the ring is full: the main thread drains it
                }
            }
        });
    // The main thread drains until every request ran, however late the
    // workers start; the deadline only keeps a fault from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    int runs = 0;
    while (static_cast<int>(services.cues.size()) < kWorkers * kEach && std::chrono::steady_clock::now() < deadline) {
        game.RunEvents(0, runs % 2);
        ++runs;
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    game.RunEvents(0, 0);
    EXPECT_EQ(queued.load(), kWorkers * kEach);
    EXPECT_EQ(services.cues.size(), static_cast<size_t>(kWorkers * kEach));
    EXPECT_EQ(game.PendingLabels(), 0);
}

}  // namespace
