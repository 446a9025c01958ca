// Control flow of the motion orders: if chains, switch labels, break and
// blocks, and the labels and block opens reached where they should not be.
#include "runner_support.h"

namespace motiontest {
namespace {

using fixtures::OrderBytes;

// The orders run on a real character through Step, and the results are read from its layer
// records. The tests thus cover what the runner does with a stream and not which bytes it holds.
class FlowTest : public RunnerTest {};

// Blocks mark what ran: A sets the process value 1, B the priority 7, C
// opens the input window.
struct Ran {
    // An untouched layer reads {-1, 0, 0}, so each of the three marks shows by itself whether its
    // block ran.
    int process, priority, input;
    bool operator==(const Ran&) const = default;
};

TEST_F(FlowTest, ChainsAndSwitches) {
    struct Case {
        const char* orders;
        Ran ran;
        int work25 = 0;
    };
    // CHRWORK[25] picks the label: 1 gives Process, 2 gives Priority, and 3 matches no case and
    // falls to default. The bodies hold nested if blocks, so the links have to step over inner
    // closes as well.
    const char* const kLabels =
        "switch (CHRWORK[25]) { case 1: if (CHRWORK[26] == 3) { Wait((CHRWORK[27] + 1)) } Process(1) break "
        "case 2: if (1) { Priority(7) } break default: InputStart(-1) } Wait(1000)";
    // Each script ends in Wait(1000), which keeps the layer in this animation while its values are
    // read. One Step has to get through everything before it.
    const Case cases[] = {
        {"if (0) { Process(1) } else if (1) { Priority(7) } else { InputStart(-1) } Wait(1000)", {-1, 7, 0}},
        {"if (0) { Process(1) } else if (0) { Priority(7) } else { InputStart(-1) } Wait(1000)", {-1, 0, 1}},
        {"if (1) { Process(1) } else { InputStart(-1) } Wait(1000)", {1, 0, 0}},
        {"if (1) { Process(1) } else if (1) { Priority(7) } Wait(1000)", {1, 0, 0}},
        {"if (0) { Process(1) } else if (0) { Priority(7) } else if (1) { InputStart(-1) } Wait(1000)", {-1, 0, 1}},
        {"if (1) { if (0) { Process(1) } else { Priority(7) } InputStart(-1) } Wait(1000)", {-1, 7, 1}},
        // The first label that matches in written order wins.
        {"switch (2) { case 1: Process(1) break default: Priority(7) break case 2: InputStart(-1) break } Wait(1000)",
         {-1, 7, 0}},
        {"switch (2) { case 1: Process(1) break case 2: InputStart(-1) break default: Priority(7) } Wait(1000)",
         {-1, 0, 1}},
        // No label matches and no default: on after the close.
        {"switch (5) { case 1: Process(1) break case 2: Priority(7) break } InputStart(-1) Wait(1000)", {-1, 0, 1}},
        // break in an if of a case body leaves the if only.
        {"switch (1) { case 1: if (1) { break Process(1) } Priority(7) break case 2: InputStart(-1) } Wait(1000)",
         {-1, 7, 0}},
        {kLabels, {-1, 7, 0}, 2},
        {kLabels, {-1, 0, 1}, 3},
        {kLabels, {1, 0, 0}, 1},
    };
    for (const Case& k : cases) {
        const int set = BuildSet({}, {{"A", k.orders}});
        CCharMgr* c = Character(set);
        // The variable is set before the animation starts, because the switch is already evaluated
        // in the first Step.
        c->SetChrVar(ScrValue::Int(k.work25), 25);
        c->SetAnime(0, -1, 1);
        Step(c);
        const LayerRecord& l = c->layers[0];
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside Ran{...} would split the macro's arguments.
        EXPECT_EQ((Ran{l.processValue, l.priority, l.inputWindow}), k.ran) << k.orders;
        // Whichever branch ran, the depth must be back at 0. A block left open would use up one of
        // the few levels a layer has.
        EXPECT_EQ(l.blockDepth, 0) << k.orders;
        EXPECT_EQ(l.ordersHeld, 0) << k.orders;
    }
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(FlowTest, AWaitInsideABlockKeepsTheBlockOpenAcrossSteps) {
    const int set = BuildSet({}, {{"A", "if (1) { Wait(2) Process(4) } Priority(3) Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    Step(c);
    // The layer is still waiting inside the if, so the depth has to be stored in its record
    // between steps. After three more steps the wait is over, Process(4) and Priority(3) have both
    // run and the block is closed.
    EXPECT_EQ(c->layers[0].blockDepth, 1);
    for (int i = 0; i < 3; ++i) Step(c);
    EXPECT_EQ(c->layers[0].processValue, 4);
    EXPECT_EQ(c->layers[0].priority, 3);
    EXPECT_EQ(c->layers[0].blockDepth, 0);
}

TEST_F(FlowTest, AFifthOpenBlockIsRefused) {
    const int set = BuildSet(
        {}, {{"A", "if (1) { if (1) { if (1) { if (1) { if (1) { Process(5) } Priority(6) } } } } Wait(1000)"}});
    CCharMgr* c = Character(set, true);
    // Cleared beforehand so that a write past the last stored block end would be seen in this
    // field.
    c->layers[0].attackFlag = 0;
    c->SetAnime(0, 0, 1);
    const LayerRecord& l = c->layers[0];
    Step(c, 1.0f, 0);
    // A layer holds four open blocks. The fifth is reported once and skipped as a whole, after
    // which the orders behind it in the fourth block go on, so the priority becomes 6 while the
    // process value stays -1.
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(l.processValue, -1);  // the fifth block did not run
    EXPECT_EQ(l.priority, 6);
    EXPECT_EQ(l.blockDepth, 0);
    EXPECT_EQ(l.attackFlag, 0);  // the field after the block ends
    EXPECT_EQ(l.ordersHeld, 0);
}

TEST_F(FlowTest, RunningOffACaseBodyLeavesTheSwitchOnce) {
    const char* const orders[] = {
        "switch (1) { case 1: Process(1) case 2: Priority(7) break } InputStart(-1) Wait(1000)",
        "switch (1) { case 1: Process(1) default: Priority(7) break } InputStart(-1) Wait(1000)",
    };
    // The alert names the kind of label that was run into, a case in the first script and a
    // default in the second.
    const char* const alert[] = {"AO_CASE", "AO_DEFAULT"};
    for (int i = 0; i < 2; ++i) {
        alerts.Clear();
        const int set = BuildSet({}, {{"A", orders[i]}});
        CCharMgr* c = Character(set);
        c->SetAnime(0, -1, 1);
        // Several steps are run to show that the label is reported one time only and that the
        // layer moves on instead of meeting it again in each step.
        for (int s = 0; s < 4; ++s) Step(c);
        const LayerRecord& l = c->layers[0];
        // Process(1) ran, then the next label was met as an order. That leaves the switch, so
        // Priority(7) is passed over and InputStart behind the close still runs.
        EXPECT_EQ((Ran{l.processValue, l.priority, l.inputWindow}), (Ran{1, 0, 1})) << orders[i];
        EXPECT_EQ(l.blockDepth, 0);
        EXPECT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(alerts.CountOf(alert[i]), 1u);
    }
}

TEST_F(FlowTest, ABlockOpenOrAGotoAsAnOrderStopsTheLayerAfterOneAlert) {
    struct Case {
        OrderBytes stream;
        const char* alert;
    };
    // Opcode 0xC03A sets the process value and 0xC03B the priority, one on each side of the
    // misplaced order. The streams are built as bytes because a block open without its statement,
    // or the opcode 0xC05A that has no keyword, cannot be written as text.
    const Case cases[] = {
        {OrderBytes().Op(0xC03A).Int(2).Open(0).Op(0xC03B).Int(9).End(), "AO_BRACKET_START"},
        {OrderBytes().Op(0xC03A).Int(2).Op(0xC05A).Op(0xC03B).Int(9).End(), "AO_GOTO"},
    };
    for (const Case& k : cases) {
        alerts.Clear();
        const int set = BuildSet({}, {Anime("A", k.stream.bytes)});
        CCharMgr* c = Character(set);
        c->SetAnime(0, -1, 1);
        for (int s = 0; s < 5; ++s) Step(c);
        // The value 2 from before the bad order remains and the priority 9 behind it is never set.
        // One alert over five steps shows that the stopped layer does not try the order again.
        EXPECT_EQ(c->layers[0].processValue, 2);
        EXPECT_EQ(c->layers[0].priority, 0);
        EXPECT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(alerts.CountOf(k.alert), 1u);
    }
}

}  // namespace
}  // namespace motiontest
