// The commands of animation flow: clips, waits, switches, change triggers,
// the input window and the process value; each handler called as the
// runner calls it.
#include <cstring>

#include "field/gameservices.h"
#include "runner_support.h"

namespace motiontest {
namespace {

// Calls each order handler directly, with arguments built by hand, and checks its result, the
// layer state and the read position it leaves. A result of 0 means the order still holds the
// layer. Both 1 and 2 mean it is finished: waits on time or on the clip answer 1, the other orders
// answer 2. Cases set the layer fields themselves before a call, so a single rule can be tried
// without running frames; the last case also steps the runner.
struct Arg {
    std::string text;
    ScrValue value;
    static Arg I(int v) { return {"", ScrValue::Int(v)}; }
    static Arg F(float v) { return {"", ScrValue::Float(v)}; }
    // A slot carries both a number and a text. A text argument leaves the number 0, and the
    // numeric forms leave the text empty.
    static Arg S(const std::string& s) { return {s, ScrValue::Int(0)}; }
};

// Adds a direct call of one handler to the runner fixture. The position is kept in a member so
// that a test can compare it with a stream's start after the call.
class OrderCmdTest : public RunnerTest {
protected:
    // The handler of the opcode on the layer with the arguments; the
    // position it leaves goes to pc.
    int Run(CCharMgr* c, int op, const std::vector<Arg>& args, int layer = 0, float step = 1.0f) {
        ScrArgSlot slots[kOrderArgSlots];
        // Every slot is cleared, so a handler that reads past the given arguments meets cleared
        // slots. The list must not be longer than kOrderArgSlots.
        for (ScrArgSlot& s : slots) s.Clear();
        for (size_t i = 0; i < args.size(); ++i) {
            slots[i].value = args[i].value;
            slots[i].SetText(args[i].text.c_str());
        }
        // The handler gets pointers to these two step values. They are locals, so a change it
        // makes to them is lost when the call returns.
        float s0 = step, s1 = step;
        pc = c->layers[layer].orderPtr;
        // The other layer is 1 - layer, so the helper works for layers 0 and 1 alone. The position
        // starts at the layer's current order; a handler that switches animation replaces it.
        OrderContext x{slots, layer, 1 - layer, 0, 0, &s0, &s1, &pc};
        // Handlers are indexed from zero, so opcode 0xC00B is entry 0x0B.
        return MotionOrderHandler(op - 0xC000)(*c, x);
    }
    const uint8_t* pc = nullptr;
};

TEST_F(OrderCmdTest, AnimationPlaysAClipAndBlendsFromTheLastOne) {
    const int set = BuildSet({{"walk", 0, 10}, {"run", 20, 40}}, {{"A", "Wait(1000)"}});
    CCharMgr* c = Character(set);
    CObj* node = c->layerNode[0];
    // The node needs the flag and a key set for the blend to reach it; m_blendto and m_blendsteps
    // are read from it below.
    node->m_flags |= NF_KEY_ANIM;
    node->EnsureKeySet();
    c->SetAnime(0, 0, 1);
    LayerRecord& l = c->layers[0];
    // No clip before: no blend.
    EXPECT_EQ(Run(c, 0xC000, {Arg::S("walk"), Arg::S(""), Arg::F(2.0f), Arg::I(4)}), 2);
    EXPECT_EQ(l.clip, 0);
    EXPECT_EQ(l.clipSpeed, 2.0f);
    EXPECT_EQ(l.frame, 0.0f);
    EXPECT_EQ(l.blendRemaining, 0.0f);
    // Another clip: a blend of the given frames from the old frame.
    l.frame = 6.6f;
    Run(c, 0xC000, {Arg::S("run"), Arg::S(""), Arg::F(1.0f), Arg::I(4)});
    EXPECT_EQ(l.clip, 1);
    EXPECT_EQ(l.blendLength, 4);
    EXPECT_EQ(l.blendFrame, 20.0f);
    // A frame of -1 marks a blend in progress; the position aimed at is then in blendFrame.
    EXPECT_EQ(l.frame, -1.0f);
    // The call itself uses up one of the 4 blend frames, while the node is handed the count before
    // that step: 3 here, 4 there.
    EXPECT_EQ(l.blendRemaining, 3.0f);
    EXPECT_EQ(node->m_blendto, 20);
    EXPECT_EQ(node->m_blendsteps, 4);
    // The same clip keeps the blend and still jumps, to the end when reversed.
    Run(c, 0xC000, {Arg::S("run"), Arg::S("reverse"), Arg::F(1.5f), Arg::I(9)});
    EXPECT_EQ(l.clipSpeed, -1.5f);
    // The 9 passed here is ignored because the clip is unchanged: the length stays 4 and the
    // running blend goes on from 3 to 2. Only the target moves, to 40, where a reversed clip
    // starts.
    EXPECT_EQ(l.blendLength, 4);
    EXPECT_EQ(l.blendFrame, 40.0f);
    EXPECT_EQ(l.blendRemaining, 2.0f);
    EXPECT_EQ(node->m_blendsteps, 3);
    // A clip the set lacks: no range, the frame stays.
    l.blendRemaining = 0.0f;
    l.frame = 7.0f;
    Run(c, 0xC000, {Arg::S("none"), Arg::S(""), Arg::F(1.0f), Arg::I(0)});
    EXPECT_EQ(l.clip, -1);
    EXPECT_EQ(l.frame, 7.0f);

    // Direction and speed are set without touching the clip: "reverse" negates the speed, and an
    // integer speed is taken like a float.
    EXPECT_EQ(Run(c, 0xC00E, {Arg::S("reverse"), Arg::F(2.0f)}), 2);
    EXPECT_EQ(l.clipSpeed, -2.0f);
    Run(c, 0xC00E, {Arg::S("forward"), Arg::I(3)});
    EXPECT_EQ(l.clipSpeed, 3.0f);
    Run(c, 0xC00D, {});
    EXPECT_EQ(l.clipSpeed, 0.0f);
}

// Clip "a" runs from 10 to 30, so at negative speed its end is 10. Clip "one" has a single frame,
// where start and end are the same and the frame alone cannot tell whether it was played.
TEST_F(OrderCmdTest, Waits) {
    const int set = BuildSet({{"a", 10, 30}, {"one", 5, 5}}, {{"A", "Wait(1000)"}});
    struct Case {
        int op;
        std::vector<Arg> args;
        int clip;
        float frame, speed, blend, orderTime;
        int result;
        // Most rows are well past the first steps of the animation; the one-frame rows override
        // this to show its effect.
        int steps = 5;
    };
    // 0xC001 compares the order time: 29 of 30 holds, 30 finishes. 0xC003 acts as if the frame
    // were rounded: 19.5 reaches 20, and backwards 20.4 does too; a target past the clip, 40, is
    // met at its end, 30. 0xC004 takes a percentage: 50 of 10..30 is frame 20. 0xC005 counts from
    // where play begins, 15 forwards and 25 backwards, and 0xC006 from where it ends, 25 and 15. A
    // stopped clip finishes 0xC002 and 0xC003, since the frame would not move.
    const Case cases[] = {
        {0xC001, {Arg::I(30)}, 0, 0, 1, 0, 29.0f, 0},
        {0xC001, {Arg::I(30)}, 0, 0, 1, 0, 30.0f, 1},
        {0xC002, {}, 0, 30, 1, 0, 0, 1},
        {0xC002, {}, 0, 29, 1, 0, 0, 0},
        {0xC002, {}, 0, 30, 1, 2, 0, 0},  // blending toward 30
        {0xC002, {}, 0, 12, 0, 0, 0, 1},
        {0xC002, {}, 0, 10, -1, 0, 0, 1},
        {0xC002, {}, 0, 11, -1, 0, 0, 0},
        {0xC002, {}, -1, 11, 1, 0, 0, 1},  // no clip: finishes at once
        // A one-frame clip counts as played only after its first steps.
        {0xC002, {}, 1, 5, 1, 0, 1.0f, 0},
        {0xC002, {}, 1, 5, 1, 0, 2.0f, 1, 2},
        {0xC002, {}, 1, 5, 1, 0, 2.0f, 0, 1},
        {0xC003, {Arg::I(20)}, 0, 19.4f, 1, 0, 0, 0},
        {0xC003, {Arg::I(20)}, 0, 19.5f, 1, 0, 0, 1},
        {0xC003, {Arg::I(40)}, 0, 30, 1, 0, 0, 1},
        {0xC003, {Arg::I(20)}, 0, 20.4f, -1, 0, 0, 1},
        {0xC003, {Arg::I(20)}, 0, 21, -1, 0, 0, 0},
        {0xC003, {Arg::I(20)}, 0, 25, 1, 1, 0, 0},
        {0xC003, {Arg::I(20)}, 0, 12, 0, 0, 0, 1},
        {0xC004, {Arg::I(50)}, 0, 19, 1, 0, 0, 0},
        {0xC004, {Arg::I(50)}, 0, 20, 1, 0, 0, 1},
        {0xC004, {Arg::I(50)}, 0, 21, -1, 0, 0, 0},
        {0xC004, {Arg::I(50)}, 0, 20, -1, 0, 0, 1},
        {0xC005, {Arg::I(5)}, 0, 14.9f, 1, 0, 0, 0},
        {0xC005, {Arg::I(5)}, 0, 15, 1, 0, 0, 1},
        {0xC005, {Arg::I(50)}, 0, 30, 1, 0, 0, 1},
        {0xC005, {Arg::I(5)}, 0, 25.5f, -1, 0, 0, 1},
        {0xC005, {Arg::I(5)}, 0, 26, -1, 0, 0, 0},
        {0xC005, {Arg::I(5)}, 0, 15, 1, 3, 0, 1},  // no blend test: the blend's target counts
        {0xC006, {Arg::I(5)}, 0, 24, 1, 0, 0, 0},
        {0xC006, {Arg::I(5)}, 0, 25, 1, 0, 0, 1},
        {0xC006, {Arg::I(5)}, 0, 15, -1, 0, 0, 1},
        {0xC006, {Arg::I(5)}, 0, 16, -1, 0, 0, 0},
        {0xC005, {Arg::I(5)}, -1, 0, 1, 0, 0, 1},
    };
    for (const Case& k : cases) {
        // Each row gets a fresh character, so no blend or time carries over from the row before.
        CCharMgr* c = Character(set);
        c->SetAnime(0, 0, 1);
        LayerRecord& l = c->layers[0];
        l.clip = k.clip;
        l.clipSpeed = k.speed;
        l.blendRemaining = k.blend;
        // A blending layer holds its target in blendFrame and -1 in frame, so a blending row's
        // frame value goes to the target instead.
        if (k.blend != 0.0f) {
            l.blendFrame = k.frame;
            l.frame = -1.0f;
        } else {
            l.frame = k.frame;
        }
        l.orderTime = k.orderTime;
        l.stepsInAnime = k.steps;
        EXPECT_EQ(Run(c, k.op, k.args), k.result) << std::hex << k.op << std::dec << " frame " << k.frame
                                                  << " speed " << k.speed << " time " << k.orderTime;
    }
}

// The first two waits give up once the order time passes 90, and the last two once it passes their
// argument. The test is strict: 90 still holds and 91 finishes, unlike 0xC001, which finishes on
// the exact value.
TEST_F(OrderCmdTest, WaitsOnTheGroundAndTheProcess) {
    const int set = BuildSet({}, {{"A", "Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    struct Case {
        int op;
        std::vector<Arg> args;
        uint8_t onGround;
        float vertSpeed, orderTime;
        uint32_t condFlags;
        int result;
    };
    const Case cases[] = {
        {0xC008, {}, 1, 0, 0, 0, 2},          {0xC008, {}, 0, 0, 90, 0, 0},
        {0xC008, {}, 0, 0, 91, 0, 2},         {0xC008, {}, 0, 0, 0, 0x80000, 2},
        {0xC009, {}, 0, -0.1f, 0, 0, 2},      {0xC009, {}, 0, 0.1f, 0, 0, 0},
        {0xC009, {}, 1, 0.1f, 0, 0, 2},       {0xC009, {}, 0, 0.1f, 91, 0, 2},
        {0xC05E, {Arg::I(10)}, 0, 0, 10, 0, 0}, {0xC05E, {Arg::I(10)}, 0, 0, 11, 0, 2},
        {0xC05F, {Arg::I(10)}, 0, 1, 10, 0, 0}, {0xC05F, {Arg::I(10)}, 0, 1, 11, 0, 2},
    };
    for (const Case& k : cases) {
        c->onGround = k.onGround;
        c->vertSpeed = k.vertSpeed;
        c->condFlags = k.condFlags;
        l.orderTime = k.orderTime;
        EXPECT_EQ(Run(c, k.op, k.args), k.result) << std::hex << k.op;
    }
    l.processValue = 5;
    const int expect[] = {2, 0, 2, 0, 2, 0, 0};  // equal, <, <=, >, >=, then two unknown comparisons
    // The last pass sends -1, so codes beyond both ends of the known range are tried. An unknown
    // comparison keeps the layer waiting.
    for (int cmp = 0; cmp < 7; ++cmp)
        EXPECT_EQ(Run(c, 0xC00A, {Arg::I(-1), Arg::I(5), Arg::I(cmp == 6 ? -1 : cmp)}), expect[cmp]) << cmp;
    // The layer filter is tested before the comparison: 5 is not 9, yet a wait meant for layer 1
    // does not hold layer 0.
    EXPECT_EQ(Run(c, 0xC00A, {Arg::I(1), Arg::I(9), Arg::I(0)}), 2);  // another layer's: done
}

TEST_F(OrderCmdTest, NextAndChange) {
    const int set = BuildSet({}, {{"A", "Wait(1000)", 0}, {"B", "Wait(1000)", 9}, {"C", "Wait(1000)"}});
    CCharMgr* c = Character(set);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    // A higher priority limits requests, not Next.
    EXPECT_EQ(Run(c, 0xC00B, {Arg::S("B")}), 2);
    // Next changes what the layer plays, recorded in lastSetAnime, but leaves the base animation
    // in curAnime. The new stream is read from its start.
    EXPECT_EQ(l.curAnime, 0);
    EXPECT_EQ(l.lastSetAnime, 1);
    EXPECT_EQ(l.priority, 9);
    EXPECT_EQ(pc, l.orderStream);
    // Change moves the base as well. prevAnime becomes 0 and not 1, because the Next above left
    // the base at A.
    EXPECT_EQ(Run(c, 0xC027, {Arg::S("C")}), 2);
    EXPECT_EQ(l.curAnime, 2);
    EXPECT_EQ(l.prevAnime, 0);
    // A name the set lacks: the alert, no switch, no request.
    l.reqAnime = 1;
    EXPECT_EQ(Run(c, 0xC00B, {Arg::S("ZZ")}), 2);
    EXPECT_EQ(l.lastSetAnime, 2);
    EXPECT_EQ(l.reqAnime, -1);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Messages()[0],
              "\"\" Next\n\xE5\xAD\x98\xE5\x9C\xA8\xE3\x81\x97\xE3\x81\xAA\xE3\x81\x84\xE3\x82\xA2\xE3\x83\x8B\xE3\x83"
              "\xA1\xE3\x83\xBC\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3\xE3\x82\x92\xE5\x91\xBC\xE3\x81\xB3\xE5\x87\xBA"
              "\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\n\"ZZ\"");
    // CheckChange takes a pending request as the base animation.
    l.reqAnime = 1;
    EXPECT_EQ(Run(c, 0xC026, {}), 2);
    EXPECT_EQ(l.curAnime, 1);
    EXPECT_EQ(pc, l.orderStream);
}

TEST_F(OrderCmdTest, TheTwoLayerFormsSwitchTheOtherLayerWhenItPlaysTheSame) {
    const int set = BuildSet({}, {{"A", "Wait(1000)"}, {"B", "Wait(5) Wait(1000)"}, {"C", "Wait(1000)"}});
    CCharMgr* c = Character(set, true);
    c->SetAnime(0, -1, 1);
    // A non-zero time on the other layer makes its restart visible: it must be back at 0 after the
    // switch.
    c->layers[1].orderTime = 3.0f;
    Run(c, 0xC00C, {Arg::S("B")});  // Next2: both counted A
    for (const LayerRecord& l : c->layers) {
        EXPECT_EQ(l.lastSetAnime, 1);
        EXPECT_EQ(l.curAnime, 0);
        EXPECT_EQ(l.orderPtr, l.orderStream);
        EXPECT_EQ(l.orderTime, 0.0f);
    }
    c->SetAnime(2, 1, 1);  // layer 1 plays C
    // The comparison uses the base animations, A on layer 0 and C on layer 1, so only the calling
    // layer switches.
    Run(c, 0xC028, {Arg::S("B")});  // Change2: the bases differ
    EXPECT_EQ(c->layers[0].curAnime, 1);
    EXPECT_EQ(c->layers[1].curAnime, 2);
    Run(c, 0xC028, {Arg::S("A")}, 1);  // from layer 1: layer 0 plays B, not C
    EXPECT_EQ(c->layers[0].curAnime, 1);
    EXPECT_EQ(c->layers[1].curAnime, 0);
}

TEST_F(OrderCmdTest, LayerSettings) {
    const int set = BuildSet({}, {{"A", "Wait(1000)", 2}, {"B", "Wait(1000)", 1}});
    CCharMgr* c = Character(set, true);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    Run(c, 0xC023, {Arg::I(1), Arg::I(0)});  // another layer's filter
    EXPECT_EQ(l.hold, 0);
    // A filter of -1 matches the calling layer whichever it is; a layer number matches that layer
    // alone.
    Run(c, 0xC023, {Arg::I(-1), Arg::I(0)});
    EXPECT_EQ(l.hold, 1);
    // A held layer stores the request in reqAnime and answers 0, leaving the current animation in
    // place.
    EXPECT_EQ(c->RequestAnime(1, 0, 0), 0);  // held: recorded only
    EXPECT_EQ(l.reqAnime, 1);
    EXPECT_EQ(l.curAnime, 0);
    Run(c, 0xC03B, {Arg::I(5)});
    EXPECT_EQ(l.priority, 5);
    Run(c, 0xC03A, {Arg::I(3)});
    EXPECT_EQ(l.processValue, 3);
    Run(c, 0xC03C, {Arg::I(-1), Arg::S("B")});
    EXPECT_EQ(l.synchroAnime, 1);
    Run(c, 0xC03C, {Arg::I(1), Arg::S("A")});
    EXPECT_EQ(l.synchroAnime, 1);
    // A name the set lacks gives -1, which turns the synchronisation off.
    Run(c, 0xC03C, {Arg::I(0), Arg::S("none")});
    EXPECT_EQ(l.synchroAnime, -1);
    l.keyAccepted = 1;
    // The accepted key is cleared even though the filter names layer 1; the filter decides only
    // whether the window opens.
    Run(c, 0xC02C, {Arg::I(1)});
    EXPECT_EQ(l.keyAccepted, 0);
    EXPECT_EQ(l.inputWindow, 0);
    Run(c, 0xC02C, {Arg::I(-1)});
    EXPECT_EQ(l.inputWindow, 1);
    Run(c, 0xC02D, {Arg::I(1)});
    EXPECT_EQ(l.inputWindow, 1);
    Run(c, 0xC02D, {Arg::I(0)});
    // Closing the window does respect the filter: 1 left it open above, and 0, this layer's own
    // number, shuts it.
    EXPECT_EQ(l.inputWindow, 0);
    EXPECT_EQ(Run(c, 0xC04F, {Arg::I(1), Arg::I(2), Arg::F(3)}), 2);  // Provoke
    EXPECT_EQ(Run(c, 0xC051, {Arg::I(1)}), 2);                          // SibEX
    EXPECT_EQ(Run(c, 0xC00F, {Arg::I(30)}), 2);  // a command of a later family finishes at once
}

TEST_F(OrderCmdTest, EventChanges) {
    const int set = BuildSet({}, {{"A", "Wait(1000)"}, {"B", "Wait(1000)"}});
    CCharMgr* c = Character(set, true);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    c->onGround = 0;
    // There are four places, so the fifth kind, 5, is dropped while the order still finishes with
    // 2. The character is in the air during these calls.
    for (int kind : {3, 4, 13, 14, 5})
        EXPECT_EQ(Run(c, 0xC061, {Arg::I(-1), Arg::I(kind), Arg::S("B")}), 2);
    EXPECT_EQ(std::vector<int>(l.eventChangeKinds, l.eventChangeKinds + 4), (std::vector<int>{3, 4, 13, 14}));
    EXPECT_EQ(l.eventChangeAnimes[3], 1);
    Run(c, 0xC061, {Arg::I(1), Arg::I(0), Arg::S("B")});  // another layer's filter
    EXPECT_EQ(l.eventChangeKinds[0], 3);
    // Kind 0 clears the registrations; the name passed with it is not stored, as the -1 shows.
    Run(c, 0xC061, {Arg::I(-1), Arg::I(0), Arg::S("B")});
    EXPECT_EQ(l.eventChangeKinds[0], 0);
    EXPECT_EQ(l.eventChangeAnimes[0], -1);
    // The flag is set on both layers first, so the check after the call can show that it is gone
    // from the combined flags.
    c->layers[0].layerFlags |= 0x1;
    c->layers[1].layerFlags |= 0x1;
    Run(c, 0xC063, {Arg::I(-1), Arg::I(15), Arg::S("B")});
    EXPECT_EQ(l.eventChangeOptions[0], 1);
    EXPECT_EQ(c->GetLayerFlags() & 0x1, 0u);
    Run(c, 0xC061, {Arg::I(-1), Arg::I(3), Arg::S("ZZ")});
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_NE(alerts.Messages()[0].find("SetEventChangeAnime"), std::string::npos);

    // Kinds whose event holds now switch at once.
    struct Now {
        int kind;
        uint8_t onGround;
        float vertSpeed;
        uint32_t condFlags;
        int kindBits;
        uint32_t sabWord1;
        bool now;
    };
    // Kind 9 holds on the ground, 11 while the vertical speed is negative, and 12 while condition
    // bit 0x2000000 is set. In the air, kind 9 also holds with that bit plus 0x10000 in sabWord1
    // for kind bits 4, but not when 0x20000 is set too.
    const Now cases[] = {
        {9, 1, 0, 0, 4, 0, true},       {9, 0, 0, 0, 4, 0, false},
        {11, 0, -1, 0, 4, 0, true},     {11, 0, 1, 0, 4, 0, false},
        {12, 0, 0, 0x2000000, 4, 0, true}, {12, 0, 0, 0, 4, 0, false},
        {9, 0, 0, 0x2000000, 4, 0x10000, true}, {9, 0, 0, 0x2000000, 4, 0x30000, false},
        {9, 0, 0, 0x2000000, 2, 0x20000, false},
    };
    for (const Now& k : cases) {
        CCharMgr* d = Character(set, true, k.kindBits);
        d->SetAnime(0, -1, 1);
        d->onGround = k.onGround;
        d->vertSpeed = k.vertSpeed;
        d->condFlags = k.condFlags;
        d->sabWord1 = k.sabWord1;
        Run(d, 0xC061, {Arg::I(-1), Arg::I(k.kind), Arg::S("B")});
        // An event that already holds switches both layers together and uses up its entry. One
        // that does not hold leaves the entry registered for later.
        EXPECT_EQ(d->layers[0].curAnime == 1 && d->layers[1].curAnime == 1, k.now) << k.kind;
        EXPECT_EQ(d->layers[0].eventChangeKinds[0] == 0, k.now) << k.kind;
        if (k.now) {
            EXPECT_EQ(pc, d->layers[0].orderStream);
        }
    }
    CCharMgr* e = Character(set, true);
    e->SetAnime(0, -1, 1);
    e->onGround = 1;
    // Through 0xC063 the switch works like Next: both layers play B while their base stays A. The
    // 0xC061 form above moved the base.
    Run(e, 0xC063, {Arg::I(-1), Arg::I(9), Arg::S("B")});
    for (const LayerRecord& r : e->layers) {
        EXPECT_EQ(r.curAnime, 0);
        EXPECT_EQ(r.lastSetAnime, 1);
    }
}

TEST_F(OrderCmdTest, TheActionKeyOfTheLeader) {
    const int set = BuildSet({{"a", 0, 10}}, {{"A", "InputStart(-1) Wait(1000)"}});
    PadState pad;
    game.padState = &pad;
    game.buttonMap.SetDefaults(&pad);
    // This refers to the pad byte of the button the attack action maps to, so assigning to it
    // presses or releases that button.
    uint8_t& attack = pad.pressed[PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(kBtnAttack)))];
    auto* c = Character<CPlayer>(set, false, 1);
    c->SetAnime(0, -1, 1);
    LayerRecord& l = c->layers[0];
    l.clip = 0;
    l.clipSpeed = 1.0f;
    l.frame = 3.0f;
    // Frame 3 of 0..10 is short of the end, so the order holds.
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(-1)}), 0);  // not the leader: the clip test
    game.leader = c;
    attack = 3;  // a repeat pulse
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(-1)}), 0);
    attack = 1;
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(1)}), 0);  // another layer's filter
    // While game flag 409 is set the press is ignored; the same press counts once the flag is
    // cleared.
    GameFlagWrite(409, 1);
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(-1)}), 0);
    GameFlagWrite(409, 0);
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(-1)}), 2);
    EXPECT_EQ(l.keyAccepted, 1);
    EXPECT_EQ(c->IsKey(0), 1);
    EXPECT_EQ(gm.log.Count("SetButtonFeedback 4 10 20"), 1u);
    l.frame = 10.0f;
    // With no press the order finishes at the clip's end with 1, not 2, and clears the key
    // accepted earlier. The result tells the two ways out apart.
    attack = 0;
    EXPECT_EQ(Run(c, 0xC007, {Arg::I(-1)}), 1);
    EXPECT_EQ(l.keyAccepted, 0);

    // The input window the runner watches.
    Step(c);
    ASSERT_EQ(l.inputWindow, 1);
    EXPECT_EQ(l.keyAccepted, 0);
    attack = 1;
    // The press stays set while field flag 0x400, and then AI mode 13, each keep the key from
    // being accepted.
    game.fieldFlags = 0x400;
    Step(c);
    EXPECT_EQ(l.keyAccepted, 0);
    game.fieldFlags = 0;
    c->aiMode = 13;
    Step(c);
    EXPECT_EQ(l.keyAccepted, 0);
    // The feedback count has risen by one although no key was accepted in the window yet, so
    // feedback is no proof of acceptance.
    EXPECT_EQ(gm.log.Count("SetButtonFeedback 4 10 20"), 2u);
    c->aiMode = 0;
    Step(c);
    EXPECT_EQ(l.keyAccepted, 1);
    // The pad is a local of this test, so the game's pointer to it is cleared before it goes out
    // of scope.
    game.leader = nullptr;
    game.padState = nullptr;
}

}  // namespace
}  // namespace motiontest
