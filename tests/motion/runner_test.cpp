// The motion-order runner: the order loop and its results, the decoder and
// the run-time names, the change triggers, the re-runs of changed layers,
// and streams that break the format.
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "runner_support.h"

namespace motiontest {
namespace {

using fixtures::OrderBytes;

// Builds small motion sets from order text or raw stream bytes, puts them on a character and
// checks what its layers hold after a given number of steps. BuildSet takes the clips first and
// the animations second, and the tests refer to both by their place in those lists, so B after A
// is animation 1. SetAnime comes before the first Step, because it gives the layer the stream that
// the steps read. Broken streams are judged by the alerts and by ordersHeld. Pointers put into the
// game object are set back to null at the end.
class OrderRunnerTest : public RunnerTest {};

TEST_F(OrderRunnerTest, AWaitFinishesOnTheCallAfterItsTimeAndYieldsTheStep) {
    const int set = BuildSet({}, {{"A", "Wait(30) Process(5) Wait(1000)"}});
    CCharMgr* c = Character(set);
    ASSERT_EQ(c->SetAnime(0, -1, 1), 1);
    // Each step adds 1 to the order time, so 30 steps bring it to exactly 30 and Wait(30) still
    // holds; Process has not run and its value is still -1.
    for (int i = 0; i < 30; ++i) Step(c);
    EXPECT_EQ(c->layers[0].orderTime, 30.0f);
    EXPECT_EQ(c->layers[0].processValue, -1);
    Step(c);  // the 31st call: the wait finishes and ends the step
    EXPECT_EQ(c->layers[0].orderTime, 0.0f);
    EXPECT_EQ(c->layers[0].processValue, -1);
    // Process(5) needs this 32nd step because the wait ended the one before. The long wait behind
    // it keeps the layer from reaching the end of its stream.
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 5);
}

TEST_F(OrderRunnerTest, AFalseIfSkipsItsBlockAndRunsOnInTheSameStep) {
    // Had the block run, its Wait(9) would have held the step with the value at 1, so a 2 after
    // one step proves that the whole block was jumped.
    const int set = BuildSet({}, {{"A", "if (0) { Process(1) Wait(9) } Process(2) Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 2);
    EXPECT_EQ(c->layers[0].blockDepth, 0);
}

TEST_F(OrderRunnerTest, AnInactiveUpperLayerMirrorsLayerZeroByteForByte) {
    const int set = BuildSet({{"walk", 0, 40}}, {{"A", "Animation(\"walk\", \"\", 1.0, 0) Process(3) Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    c->layers[1].frame = 99.0f;  // anything: the run copies over it
    for (int i = 0; i < 3; ++i) Step(c);
    // The comparison covers padding bytes too, so it holds only if the record is copied whole and
    // not field by field.
    EXPECT_EQ(std::memcmp(&c->layers[0], &c->layers[1], sizeof(LayerRecord)), 0);
    // The first step starts the clip at frame 0 and the next two add 1 each, which gives 2 and not
    // 3.
    EXPECT_EQ(c->layers[1].frame, 2.0f);
}

TEST_F(OrderRunnerTest, AFrozenCharacterStepsWithZero) {
    const int set = BuildSet({{"walk", 0, 40}}, {{"A", "Animation(\"walk\", \"\", 1.0, 0) Wait(3) Process(1)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    Step(c);
    ASSERT_EQ(c->layers[0].frame, 0.0f);
    c->conditionTimers[4] = 10.0f;  // FREEZE
    for (int i = 0; i < 5; ++i) Step(c);
    EXPECT_EQ(c->layers[0].frame, 0.0f);
    // The 1 comes from the single step before the freeze; had the five frozen steps counted,
    // Wait(3) would have ended and Process(1) would have run.
    EXPECT_EQ(c->layers[0].orderTime, 1.0f);  // the wait's time stands still
    EXPECT_EQ(c->layers[0].processValue, -1);
    // The freeze is lifted before the bound time is set, so that the bound time alone has to hold
    // the frame in the next step.
    c->conditionTimers[4] = 0.0f;
    c->boundTime() = 2.0f;  // bound the same way
    Step(c);
    EXPECT_EQ(c->layers[0].frame, 0.0f);
    c->boundTime() = 0.0f;
    Step(c);
    EXPECT_EQ(c->layers[0].frame, 1.0f);
}

TEST_F(OrderRunnerTest, ExpressionArgumentsResolveNamesOfTheSet) {
    const int set = BuildSet({{"walk", 0, 10}, {"run", 11, 20}},
                             {{"A", "Process(B) Priority(run) SetChrWork(-1, 25, 0) Wait(1000)"},
                              {"B", "Wait(1)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 1);  // the animation entry B
    EXPECT_EQ(c->layers[0].priority, 1);      // the clip "run"
    ScrValue v;
    // The last argument is the length of the name, with the quotes counted: 6 for the four letters
    // of walk and its two quotes.
    EXPECT_EQ(CCharMgr::ResolveOrderName("\"walk\"", &v, c, 6), 1);
    EXPECT_EQ(v.GetInt(), 0);
    // Not a name of the set, no motion script: both readings are 0.
    EXPECT_EQ(CCharMgr::ResolveOrderName("nothing", &v, c, 7), 1);
    EXPECT_EQ(v.GetInt(), 0);
    // Without a set the lookup itself fails and returns 0, whereas an unknown name in a valid set
    // still returned 1 with the value 0.
    c->objSetId = -1;
    EXPECT_EQ(CCharMgr::ResolveOrderName("B", &v, c, 1), 0);
}

TEST_F(OrderRunnerTest, ConditionsReadTheCharacterVariables) {
    const int set = BuildSet({}, {{"A", "if (CHRWORK[25] == 2) { Process(7) } else { Process(8) } Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetChrVar(ScrValue::Int(2), 25);
    c->SetAnime(0, -1, 1);
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 7);
    EXPECT_EQ(c->orderLayer, 0);
}

// Change triggers of other characters fire on every fourth frame, then
// with 650 in 1,000.
TEST_F(OrderRunnerTest, ChanceTriggersFireOnEveryFourthFrameAtTheirRate) {
    const int set = BuildSet({}, {{"A", "SetEventChangeAnime(-1, 3, \"B\") Wait(100000)"}, {"B", "Wait(100000)"}});
    CCharMgr* c = Character(set);
    CCharMgr* foe = Character(set);
    c->lockTarget = foe;
    // One trial restarts A, lets a first step register the trigger, and tests it in a second step
    // at the given frame. It counts as fired when B has become the base animation.
    auto trial = [&](uint32_t frame) {
        c->SetAnime(0, -1, 1);
        game.stepCounter = 1;  // the step that registers: not a multiple of 4
        Step(c);
        game.stepCounter = frame;
        Step(c);
        return c->GetAnime(0) == 1;
    };
    plat::SeedRand(77);
    int fired = 0;
    // The frames run 4000, 4004 and so on to 7996, all multiples of 4. At 650 in 1,000 about 650
    // trials fire; the bounds leave 50 on either side, a little over three standard deviations.
    for (uint32_t t = 0; t < 1000; ++t) fired += trial(4 * t + 4 * 1000);
    EXPECT_GT(fired, 600);
    EXPECT_LT(fired, 700);
    const uint32_t state = plat::RandState();
    // The added 1 + t % 3 gives the remainders 1, 2 and 3 in turn: t = 0, 1, 2 lead to the frames
    // 1, 6 and 11, and none is a multiple of 4.
    for (uint32_t t = 0; t < 300; ++t) EXPECT_FALSE(trial(4 * t + 1 + t % 3));
    EXPECT_EQ(plat::RandState(), state);  // no draw off the fourth frames
    // The same seed, the same answers.
    plat::SeedRand(5);
    std::vector<bool> first, second;
    for (uint32_t t = 0; t < 20; ++t) first.push_back(trial(8 * t));
    plat::SeedRand(5);
    for (uint32_t t = 0; t < 20; ++t) second.push_back(trial(8 * t));
    EXPECT_EQ(first, second);
}

TEST_F(OrderRunnerTest, AFiredTriggerRestartsBothLayersAndClearsTheHit) {
    const int set = BuildSet({}, {{"A", "SetEventChangeAnime(-1, 14, \"B\") Wait(100000)"},
                                  {"B", "Process(9) Wait(100000)"}});
    CCharMgr* c = Character(set, true);
    c->SetAnime(0, -1, 1);
    // This step registers the trigger and then stops at the wait. The hit is marked only
    // afterwards, so the next step is the one that finds both.
    Step(c);
    EXPECT_EQ(c->layers[0].eventChangeKinds[0], 14);
    c->hitReceived = 1;
    Step(c);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(c->layers[n].curAnime, 1) << n;
        EXPECT_EQ(c->layers[n].processValue, 9) << n;  // run from B's first order in the same step
        // The restart also drops A's registered trigger; otherwise a later hit during B would set
        // B again.
        EXPECT_EQ(c->layers[n].eventChangeKinds[0], 0) << n;
        EXPECT_EQ(c->layers[n].prevAnime, 0) << n;  // A, not B set over itself
    }
    EXPECT_EQ(c->hitReceived, 0);
    // No trigger registered: the hit mark goes all the same.
    c->hitReceived = 1;
    Step(c);
    EXPECT_EQ(c->hitReceived, 0);
}

TEST_F(OrderRunnerTest, StateTriggers) {
    struct Case {
        int kind;
        // A plain function pointer, so the lambdas in the table cannot capture and change only the
        // character passed to them.
        void (*arrange)(CCharMgr&);
        bool fires;
    };
    // Kind 10 fires on leaving the ground, 11 in the air with a negative vertical speed, 13 at a
    // blocked count of 2 but not 1, and 15 on layer flag 0x1. Kind 12 must not answer to the
    // blocked count that sets off 13.
    const Case cases[] = {
        {10, [](CCharMgr& c) { c.wasOnGround = 1, c.onGround = 0; }, true},
        {10, [](CCharMgr& c) { c.wasOnGround = 0, c.onGround = 1; }, false},
        {11, [](CCharMgr& c) { c.onGround = 0, c.vertSpeed = -0.5f; }, true},
        {11, [](CCharMgr& c) { c.onGround = 0, c.vertSpeed = 0.5f; }, false},
        {13, [](CCharMgr& c) { c.blockedCount = 2; }, true},
        {13, [](CCharMgr& c) { c.blockedCount = 1; }, false},
        {15, [](CCharMgr& c) { c.layers[0].layerFlags |= 0x1; }, true},
        {12, [](CCharMgr& c) { c.blockedCount = 5; }, false},
    };
    for (const Case& k : cases) {
        const std::string text = "SetEventNextAnime(-1, " + std::to_string(k.kind) + ", \"B\") Wait(100000)";
        const int set = BuildSet({}, {{"A", text}, {"B", "Wait(100000)"}});
        CCharMgr* c = Character(set);
        // Starting on the ground keeps kinds 10 and 11 quiet in the registering step, so that only
        // the arranged state can fire them.
        c->onGround = 1;
        c->SetAnime(0, -1, 1);
        Step(c);
        k.arrange(*c);
        Step(c);
        EXPECT_EQ(c->GetLastSetAnime(0) == 1, k.fires) << k.kind;
        // The option 1 form runs B's orders under the base animation A.
        if (k.fires) {
            EXPECT_EQ(c->GetAnime(0), 0) << k.kind;
        }
        // Firing uses up the flag; if it stayed set, the same event could fire a trigger again on
        // a later step.
        if (k.kind == 15 && k.fires) {
            EXPECT_EQ(c->layers[0].layerFlags & 0x1, 0u);
        }
    }
}

TEST_F(OrderRunnerTest, TheLeadersTriggersAreItsButtons) {
    const int set = BuildSet({}, {{"A", "SetEventChangeAnime(-1, 2, \"B\") Wait(100000)"}, {"B", "Wait(100000)"}});
    PadState pad;
    game.padState = &pad;
    game.buttonMap.SetDefaults(&pad);
    CCharMgr* c = Character(set);
    game.leader = c;
    c->SetAnime(0, -1, 1);
    Step(c);
    // The first step registers the trigger and this one tests it with no button pressed.
    Step(c);
    EXPECT_EQ(c->GetAnime(0), 0);  // no chance roll for the leader
    // The button is looked up through the map, so the test follows the default assignment instead
    // of fixing a physical button of its own. The press array is indexed by bit number, hence the
    // conversion from the button's bit.
    const int physical = game.buttonMap.Resolve(kBtnStep);
    pad.pressed[PadState::BitIndex(PhysicalButtonBit(physical))] = 1;
    Step(c);
    EXPECT_EQ(c->GetAnime(0), 1);
    EXPECT_EQ(gm.log.Count("SetButtonFeedback 7 10 20"), 1u);
    // The pad is a local of this test, so the game must not keep a pointer to it after the test
    // returns.
    game.leader = nullptr;
    game.padState = nullptr;
}

TEST_F(OrderRunnerTest, ChangedLayersRunAgainUntilTheFirstAnimationComesBackTwice) {
    // A and B hand over to each other at once: without the rule this never ends.
    const int set = BuildSet({}, {{"A", "Next(\"B\")"}, {"B", "Next(\"A\")"}});
    CCharMgr* c = Character(set);
    EXPECT_EQ(c->RunChangedOrders(), -1);  // nothing changed
    c->SetAnime(0, 0, 1);
    // The result tells whether a layer had changed: -1 before an animation was set, 1 after. That
    // this call returns at all shows that the endless hand-over was cut off.
    EXPECT_EQ(c->RunChangedOrders(), 1);
    // Here the chain ends by itself: A hands over to B, and B's Process(4) runs within the same
    // RunChangedOrders call, without a Step.
    const int set2 = BuildSet({}, {{"A", "Next(\"B\")"}, {"B", "Process(4) Wait(100)"}});
    CCharMgr* d = Character(set2);
    d->SetAnime(0, 0, 1);
    EXPECT_EQ(d->RunChangedOrders(), 1);
    EXPECT_EQ(d->GetLastSetAnime(0), 1);
    EXPECT_EQ(d->layers[0].processValue, 4);
    EXPECT_EQ(d->layers[0].layerFlags & 0x800, 0u);
}

TEST_F(OrderRunnerTest, ABossAtZeroHpHoldsWhileAPartySkillRuns) {
    const int set = BuildSet({}, {{"A", "Process(2) Wait(100)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    game.currentBoss = c;
    gm.partySkillFlag = 1;
    // Half a point already counts as zero here, so a check for hp <= 0 would not be equivalent.
    c->hp = 0.5f;
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, -1);
    EXPECT_EQ(c->layers[0].layerFlags & 0x800, 0u);
    // The HP stays at 0.5; clearing the party skill flag alone lets the orders run again.
    gm.partySkillFlag = 0;
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 2);
    game.currentBoss = nullptr;
}

TEST_F(OrderRunnerTest, AnimeFrameReadsTheBlendTargetWhileABlendRuns) {
    CCharMgr* c = Character(-1);
    c->layers[0].frame = 12.0f;
    c->layers[0].blendFrame = 30.0f;
    c->layers[0].blendRemaining = 0.0f;
    EXPECT_EQ(c->GetAnimeFrame(0), 12.0f);
    c->layers[1].frame = -1.0f;
    c->layers[1].blendFrame = 7.0f;
    // Only a remainder of exactly 0 means no blend. With -0.5 the result is the blend frame 7, and
    // a test for greater than 0 would wrongly give -1.
    c->layers[1].blendRemaining = -0.5f;  // not 0: a blend
    EXPECT_EQ(c->GetAnimeFrame(1), 7.0f);
    EXPECT_EQ(c->GetAnimeFrame(2), 0.0f);  // a layer number out of data
    EXPECT_EQ(c->GetAnimeFrame(-1), 0.0f);
}

// ---------------------------------------------------------------------------
// Streams that break the format: each stops its layer (one alert) or is
// read within the stream.

TEST_F(OrderRunnerTest, StringsAreCutAndBoundByTheStream) {
    const std::string longName(100, 'x');
    OrderBytes ok;
    ok.Op(0xC03C).Int(-1).Str(longName).Op(0xC001).Int(5).End();
    const int set = BuildSet({}, {Anime("A", ok.bytes)});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    ScrArgSlot args[kOrderArgSlots];
    const uint8_t* next = nullptr;
    EXPECT_EQ(c->GetAnimeOrder2(0, c->layers[0], &next, args), 0xC03C);
    EXPECT_EQ(std::strlen(args[1].text), 63u);
    // The text is cut to 63 characters in its slot, but the reader must still skip all 100 or it
    // would take the rest for orders. The sum is 2 bytes of opcode, 6 of integer argument, and 7
    // around the 100 characters, 115 in all.
    EXPECT_EQ(next, c->layers[0].orderStream + 2 + 6 + 7 + 100);

    // A length past the end of the stream.
    OrderBytes bad;
    // The string claims 1,000 bytes while only two follow, so the length has to be checked against
    // the end of the stream before it is used.
    bad.Op(0xC00B).U16(0xFFFF).I32(1000).U16(0x6261);
    const int set2 = BuildSet({}, {Anime("A", bad.bytes)});
    CCharMgr* d = Character(set2);
    d->SetAnime(0, -1, 1);
    // Five steps raise a single alert because the first one holds the layer, with its order
    // pointer still at the start of the stream.
    for (int i = 0; i < 5; ++i) Step(d);
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(d->layers[0].orderPtr, d->layers[0].orderStream);
    EXPECT_EQ(d->layers[0].ordersHeld, 1);
    // A new animation runs again.
    d->SetAnime(0, -1, 1);
    EXPECT_EQ(d->layers[0].ordersHeld, 0);
}

TEST_F(OrderRunnerTest, TheOpcodeWithoutKeywordIsABadOrder) {
    OrderBytes s;
    s.Op(0xC04E).Op(0xC03A).Int(4).Op(0xC001).Int(100).End();
    const int set = BuildSet({}, {Anime("A", s.bytes)});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    Step(c);
    EXPECT_EQ(alerts.CountOf("mtd order hen"), 1u);
    EXPECT_EQ(c->layers[0].processValue, -1);  // result 1: the step ends
    // The bad order was passed over, not held: this step goes on behind it and runs the order that
    // sets 4.
    Step(c);
    EXPECT_EQ(c->layers[0].processValue, 4);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(OrderRunnerTest, ALayerThatRunsIntoTheEndTagStaysOnIt) {
    const int set = BuildSet({}, {{"A", "Process(3)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    const LayerRecord& l = c->layers[0];
    // The end tag takes up the last two bytes of the stream, and the pointer has to rest on it
    // instead of moving past.
    const uint8_t* endTag = l.orderStream + l.orderStreamSize - 2;
    for (int i = 0; i < 4; ++i) Step(c);
    EXPECT_EQ(l.processValue, 3);
    EXPECT_EQ(l.orderPtr, endTag);
    EXPECT_EQ(alerts.Count(), 1u);  // once, not on every step
    EXPECT_EQ(alerts.Messages()[0].rfind("GetAnimeOrder2", 0), 0u);
}

// The sample party's defeat motions hold their last pose: the orders stop
// the clip and wait there, and never run off the end of the stream.
TEST_F(OrderRunnerTest, TheSamplePartysDefeatHoldsWithoutRunningOffTheStream) {
    const std::string script = fixtures::SampleCharacterScript();
    for (const char* name : {"ANI_DEAD", "ANI_DEAD2"}) {
        alerts.Clear();
        const size_t head = script.find(std::string("ANIMATION(") + name + ",");
        ASSERT_NE(head, std::string::npos) << name;
        // The body starts behind the brace and its line break, three characters, and ends before
        // the first closing brace that stands unindented on a line of its own.
        const size_t open = script.find("{\r\n", head) + 3, close = script.find("\r\n}\r\n", open);
        ASSERT_NE(close, std::string::npos) << name;
        const int set = BuildSet({{"wait", 0, 30}}, {{name, script.substr(open, close - open)}});
        CCharMgr* c = Character(set);
        ASSERT_EQ(c->SetAnime(0, -1, 1), 1);
        const LayerRecord& l = c->layers[0];
        // At a quarter speed 30 frames take 120 steps, so 200 leave 80 to spare.
        for (int i = 0; i < 200; ++i) Step(c);  // 30 frames at a quarter speed, then long after
        EXPECT_EQ(l.curAnime, 0) << name;
        EXPECT_EQ(l.clipSpeed, 0.0f) << name;
        const float held = l.frame;
        for (int i = 0; i < 300; ++i) Step(c);
        // Exact equality is right here, since a clip at speed 0 must not move at all.
        EXPECT_EQ(l.frame, held) << name;
        EXPECT_EQ(l.ordersHeld, 0) << name;
        EXPECT_EQ(alerts.Count(), 0u) << name << ": " << (alerts.Count() ? alerts.Messages()[0] : "");
    }
}

TEST_F(OrderRunnerTest, JumpsStayInsideTheStream) {
    struct Case {
        const char* what;
        OrderBytes stream;
        // Null where only the number of alerts is checked and not the wording.
        const char* alert;
    };
    // A condition that is true, so the runner enters the block or case and has to deal with the
    // broken link behind it.
    const std::vector<uint8_t> one = Code("1");
    const Case cases[] = {
        // No condition group before the end: the search stops there.
        {"unbounded search", OrderBytes().Op(0xC036).U16(0x1234).U16(0x5678), "GET_BRSTART..."},
        {"block end backwards", OrderBytes().Op(0xC036).Cond(one).Open(-40).Op(0xC056).End(), "BRACKET_END not found"},
        {"block end past the end", OrderBytes().Op(0xC036).Cond(one).Open(400).Op(0xC056).End(),
         "BRACKET_END not found"},
        {"case link backwards",
         OrderBytes().Op(0xC039).Cond(one).Open(20).Op(0xC057).Cond(one, true).Link(-8).Op(0xC056).End(),
         "BRACKET_END not found"},
        {"switch without close", OrderBytes().Op(0xC039).Cond(one).Open(2).Op(0xC001).Int(1).End(),
         "BRACKET_END not found"},
        {"group length past the end", OrderBytes().Op(0xC036).U16(0xFFFA).I32(5).U16(900).U16(0), "GET_BRSTART..."},
        {"argument cut short", OrderBytes().Op(0xC001).U16(0xFFFE).U16(1), nullptr},
    };
    for (const Case& k : cases) {
        alerts.Clear();
        const int set = BuildSet({}, {Anime("A", k.stream.bytes)});
        CCharMgr* c = Character(set);
        c->SetAnime(0, -1, 1);
        // Three steps with one alert in total show that a held layer is not read again.
        for (int i = 0; i < 3; ++i) Step(c);
        EXPECT_EQ(c->layers[0].ordersHeld, 1) << k.what;
        EXPECT_EQ(alerts.Count(), 1u) << k.what;
        if (k.alert && alerts.Count()) {
            EXPECT_EQ(alerts.Messages()[0], k.alert) << k.what;
        }
    }
}

}  // namespace
}  // namespace motiontest
