// The cue runtime and the combo queue: codes to cue records, conditions, AI
// variables, the act commands, how cues chain in one step, the leash, the
// expressions' 32-byte bound, death attacks broken and fired, and the queue.
#include <cmath>

#include "effect/fieldeffects.h"
#include "monster_support.h"
#include "platform/alert.h"

namespace actortest {
namespace {

class CueRuntime : public MonsterTest {
protected:
    // A cue that passes at any distance and angle.
    static fixtures::SabCue Any(int action, int success = 0, int failure = 0) {
        fixtures::SabCue c;
        c.maxDistance = 1000.0f;
        c.action = static_cast<uint8_t>(action);
        c.linkFired = static_cast<uint8_t>(success);
        c.linkNotFired = static_cast<uint8_t>(failure);
        return c;
    }
    // A file whose cues never pass (the writer's cues pass everything by default).
    static fixtures::SabFile Quiet() {
        fixtures::SabFile f;
        for (auto& group : f.cues)
            for (fixtures::SabCue& c : group) c.chance = 0;
        return f;
    }
    // The follow-up cue that code k selects, and its index among the 64.
    static fixtures::SabCue& Follow(fixtures::SabFile& f, int k) { return f.cues[(k - 1) % 8 + 1][(k - 1) / 8]; }
    static int FollowIndex(int k) { return ((k - 1) % 8) * 8 + (k - 1) / 8; }
};

TEST_F(CueRuntime, CodesSelectFollowUpRecords) {
    TestMonster m;
    m.UseCues(fixtures::SabFile{});
    const auto* cues = static_cast<const AIActCue*>(m.cueBlock);
    struct Case {
        int code, record;
    };
    for (const Case k : {Case{1, 8}, Case{2, 16}, Case{8, 64}, Case{9, 9}, Case{64, 71}, Case{0, -1}, Case{65, -1},
                         Case{254, -1}}) {
        m.SelectCue(k.code);
        EXPECT_EQ(m.currentCue, k.record < 0 ? nullptr : cues + k.record) << k.code;
        EXPECT_EQ(m.currentCueIndex, k.record < 0 ? -1 : k.record - 8) << k.code;
    }
    EXPECT_FALSE(m.AIOff());
    m.SelectCue(255);
    EXPECT_TRUE(m.AIOff());
    EXPECT_EQ(m.currentCue, nullptr);
    TestMonster none;  // without a block nothing changes
    none.SelectCue(1);
    EXPECT_EQ(none.currentCueIndex, -1);
}

TEST_F(CueRuntime, Conditions) {
    TestMonster m, other;
    PartyChar member(100);
    struct Case {
        int type;
        float hpRatio;
        uint32_t react, state;
        bool expect;
    };
    const Case cases[] = {
        {0, 0.1f, 0, 0, true},          {1, 1.0f, 0, 0, true},           {1, 0.99f, 0, 0, false},
        {2, 0.75f, 0, 0, true},         {2, 0.76f, 0, 0, false},         {3, 0.5f, 0, 0, true},
        {4, 0.26f, 0, 0, false},        {5, 0.75f, 0, 0, true},          {6, 0.49f, 0, 0, false},
        {7, 0.25f, 0, 0, true},         {9, 1.0f, 1u << 17, 0, true},    {9, 1.0f, 1u << 18, 0, false},
        {10, 1.0f, 1u << 19, 0, true},  {12, 1.0f, 1u << 18, 0, true},   {16, 1.0f, 0, 0x4000000, true},
        {17, 1.0f, 0, 0x2000000, true}, {17, 1.0f, 0, 0x6000000, false}, {18, 1.0f, 0, 0x2000000, false},
        {18, 1.0f, 0, 0, true},         {23, 1.0f, 0, 0, false},         {-1, 1.0f, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        other.hp = 100.0f * k.hpRatio;
        other.stateFlags = k.react;
        other.condFlags = k.state;
        EXPECT_EQ(m.TestAICondition(k.type, &other) != 0, k.expect);
    }
    // Once-flags act on the monster itself, wherever they stand.
    EXPECT_EQ(m.TestAICondition(8, &other), 1);
    EXPECT_EQ(m.TestAICondition(8, nullptr), 0);
    EXPECT_EQ(other.onceFlag, 0);
    EXPECT_EQ(m.TestAICondition(15, &other), 1);
    EXPECT_EQ(m.TestAICondition(15, nullptr), 0);
    // The field's state: the enemy time stop, map 739, the area gauge of a party character.
    EXPECT_EQ(m.TestAICondition(11, nullptr), 0);
    gm.fieldTimers.partyHoldsFreeze = 1;
    EXPECT_EQ(m.TestAICondition(11, nullptr), 1);
    gm.mapNo = 739;
    EXPECT_EQ(m.TestAICondition(13, nullptr), 1);
    gm.dashMeter = 75.0f;
    EXPECT_EQ(m.TestAICondition(14, &member), 1);
    EXPECT_EQ(m.TestAICondition(14, &other), 0);
    // The class's own conditions, asked of the subject.
    other.cond1 = 1;
    EXPECT_EQ(m.TestAICondition(19, &other), 1);
    EXPECT_EQ(m.TestAICondition(19, nullptr), 0);
    EXPECT_EQ(m.TestAICondition(20, &other), 0);
}

TEST_F(CueRuntime, AIVariables) {
    TestMonster m;
    m.SetAIVar(1, 127);
    m.SetAIVar(1, 127);
    m.SetAIVar(2, -128);
    m.SetAIVar(3, 5);
    m.SetAIVar(9, 127);
    m.SetAIVar(16, 44);
    EXPECT_EQ(m.aiVars[0], 2);
    EXPECT_EQ(m.aiVars[1], -1);
    EXPECT_EQ(m.aiVars[2], 5);
    EXPECT_EQ(GameFlagRead(300), 1);
    EXPECT_EQ(GameFlagRead(307), 44);
    EXPECT_EQ(m.TestAIVar(17, 2), 1);
    EXPECT_EQ(m.TestAIVar(19, 4), 0);
    EXPECT_EQ(m.TestAIVar(32, 44), 1);
    EXPECT_EQ(m.TestAIVar(0, 999), 1);  // no test
    m.SetAIVar(34, 0);
    EXPECT_EQ(m.aiVars[0], 0);
    EXPECT_EQ(GameFlagRead(307), 44);
    m.SetAIVar(1, 9);
    m.SetAIVar(35, 0);
    EXPECT_EQ(GameFlagRead(307), 0);
    EXPECT_EQ(m.aiVars[0], 9);
    m.SetAIVar(9, 3);
    m.SetAIVar(33, 77);
    EXPECT_EQ(GameFlagRead(300), 0);
    EXPECT_EQ(m.aiVars[0], 0);
}

// The act commands' effects on the monster; the cues' parameters come from
// their expressions, the queue's from its entry.
TEST_F(CueRuntime, ActCommands) {
    struct Case {
        int command;
        const char* anime;  // the motion asked for, or null
        int mode;           // the temporary movement mode, 0 none
    };
    const Case cases[] = {{1, "Request ANI_ATK1", 0},        {24, "Request ANI_ATK24", 0},   {25, "Request ANI_UNI1", 0},
                          {29, "Request ANI_UNI5", 0},       {38, "Request ANI_STEP_B", 0},  {39, "Request ANI_STEP_F", 0},
                          {40, "Request ANI_STEP_R", 0},     {41, "Request ANI_STEP_L", 0},  {42, "Request ANI_GUARD", 0},
                          {32, "Request ANI_DEATHATK3_S", 0}, {43, nullptr, 1},          {44, nullptr, 2},
                          {45, nullptr, 3},                  {46, nullptr, 4},               {47, nullptr, 9},
                          {52, nullptr, 7},                  {55, nullptr, 7},               {75, nullptr, 10},
                          {76, nullptr, 11},                 {83, nullptr, 12},              {0, nullptr, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        TestMonster m;
        m.lockTarget = &leader;
        m.ExecAct(static_cast<int8_t>(k.command), 40, 2.0f, 90.0f, 3.0f, 0.0f, 0.0f);
        if (k.anime) {
            EXPECT_EQ(m.log.Count(k.anime), 1u);
        }
        EXPECT_EQ(m.moveOrder, k.mode);
        if (k.mode) {
            EXPECT_EQ(m.aiTimer, 40u);
        }
    }
    // Parameters and flags.
    TestMonster m;
    m.lockTarget = &leader;
    m.baseMaxSpeed = m.maxSpeed = 0.5f, m.baseTurnFactor = m.turnFactor = 0.2f;
    m.ExecAct(43, 30, 4.0f, 5.0f, 6.0f, 2.0f, 3.0f);  // chase within 4, speeds doubled and tripled
    EXPECT_EQ(m.moveRequest & 0x3u, 0x3u);
    EXPECT_FLOAT_EQ(m.orderParam[0], 4.0f);
    EXPECT_FLOAT_EQ(m.orderParam[2], 6.0f);
    EXPECT_FLOAT_EQ(m.maxSpeed, 1.0f);
    EXPECT_FLOAT_EQ(m.turnFactor, 0.6f);
    m.ExecAct(77, 0, 0, 0, 0, 0, 0);  // side flag: walk
    m.ExecAct(43, 30, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.moveRequest & 0x1u, 0u);
    m.ExecAct(44, 10, 1.5f, 0, 0, 0, 0);
    EXPECT_EQ(m.moveRequest & 0x7u, 0u);
    EXPECT_FLOAT_EQ(m.orderFacing, 1.5f);
    m.ExecAct(47, 10, 270.0f, 0, 0, 0, 0);  // absolute heading in degrees, wrapped
    EXPECT_NEAR(m.orderFacing, -1.5708f, 1e-4f);
    m.facing = 3.0f;
    m.ExecAct(48, 10, 90.0f, 0, 0, 0, 0);  // relative
    EXPECT_NEAR(m.orderFacing, 3.0f + 1.5708f - 6.2831853f, 1e-4f);
    m.Position() = Vector4(1.0f, 1.0f, 0.0f);
    m.facing = 0.0f;
    m.ExecAct(55, 10, 1.0f, 2.0f, 3.0f, 0, 0);
    EXPECT_FLOAT_EQ(m.moveGoal.y, 3.0f);
    EXPECT_FLOAT_EQ(m.moveGoal.z, 3.0f);
    m.ExecAct(71, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.aimMode, 1);
    EXPECT_EQ(m.aimTimer, 999999u);
    m.aimFacing = 0.7f;
    m.ExecAct(72, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.aimTimer, 30u);
    EXPECT_FLOAT_EQ(m.facing, 0.7f);
    m.ExecAct(80, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.waitHook, 2);
    m.aiState = 7;  // chanting
    m.ExecAct(73, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.aiState, 8);
    m.ExecAct(74, 0, 7.0f, 8.0f, 9.0f, 0, 0);
    EXPECT_FLOAT_EQ(m.Position().z, 9.0f);
    m.maxSpeed = m.turnFactor = 1.0f;
    m.ExecAct(76, 20, 0.0f, 0.0f, 2.0f, 0.0f, 3.0f);  // orbit: the current distance, speeds from base
    EXPECT_FLOAT_EQ(m.orderParam[0], m.Position().Distance3(leader.Position()));
    EXPECT_FLOAT_EQ(m.orderParam[1], 0.5f);
    EXPECT_FLOAT_EQ(m.orderParam[2], 1.0f);
    EXPECT_FLOAT_EQ(m.orderParam[3], 0.6f);
    EXPECT_EQ(m.aimTimer, 21u);
    // Target changes hold the target; an empty slot gives the leader.
    PartyChar slot2(50);
    game.tables.party[2].actor = &slot2;
    m.ExecAct(58, 15, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.lockTarget, &slot2);
    EXPECT_EQ(m.targetHold, 15);
    m.ExecAct(59, 15, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.lockTarget, &leader);
    m.ExecAct(69, 5, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.lockTarget, &slot2);
    // Commands the table does not define.
    plat::AlertSink alerts;
    for (int bad : {63, 65, 84, -3}) m.ExecAct(static_cast<int8_t>(bad), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(alerts.CountOf("Error!! act_command miss\n"), 4u);
}

// Warps: a blocked path does nothing; a clear one fades out toward the point.
TEST_F(CueRuntime, Warps) {
    TestMonster m;
    m.lockTarget = &leader;
    m.collR = 0.5f;
    leader.Position() = Vector4(10.0f, 0.0f, 0.0f);
    gm.mapHit = 1;
    m.ExecAct(49, 20, 3.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(m.moveOrder, 0);
    EXPECT_EQ(gm.log.Count("HitCheckMovingSphere 0.6 1119"), 1u);  // radius + 0.1, flags 0x45F
    gm.mapHit = 0;
    m.ExecAct(49, 20, 3.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(m.moveOrder, 8);
    EXPECT_NEAR(m.moveGoal.x, 10.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.moveGoal.y), 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m.alphaTarget, 0.0f);
    EXPECT_FLOAT_EQ(m.alphaStep, 0.1f);
    // The segment test of 50 is lengthened by two radii; bit 0x1000 changes its flags.
    TestMonster w;
    w.condFlags = 0x1000;
    w.ExecAct(50, 10, 3.0f, 4.0f, 0.0f, 2.5f, 1.0f);
    EXPECT_EQ(gm.log.Count("HitCheck 1117 6"), 1u);
    EXPECT_EQ(w.moveOrder, 8);
    EXPECT_FLOAT_EQ(w.orderParam[0], 2.5f);
    EXPECT_EQ(w.log.Count("Set ANI_WARP"), 1u);
}

class Chain : public CueRuntime {
protected:
    void SetUp() override {
        CueRuntime::SetUp();
        m.Fight(&leader, 2.0f);
    }
    TestMonster m;
};

// A light entry cue (target the leader) and an attack run in one step.
TEST_F(Chain, LightEntryCueThenAnAttackInOneStep) {
    fixtures::SabFile f = Quiet();
    f.cues[0][0] = Any(68);
    f.cues[0][1] = Any(3);
    f.cues[0][2] = Any(4);
    m.UseCues(f);
    m.RunScriptAI(0);
    EXPECT_EQ(m.log.Count("Request ANI_ATK3"), 1u);
    EXPECT_EQ(m.log.Count("Request ANI_ATK4"), 0u);
    EXPECT_EQ(m.lastCue, 1);
    EXPECT_EQ(m.lastCommand, 3);
}

// Four follow-ups with light commands chained by their codes run in one
// step, the fifth waits; from the entry cues, an entry cue and three.
TEST_F(Chain, FourPassesAStep) {
    fixtures::SabFile f = Quiet();
    f.cues[0][0] = Any(77, 1);
    for (int k = 1; k <= 5; ++k) Follow(f, k) = Any(k % 2 ? 78 : 77, k + 1);
    Follow(f, 5).action = 5;  // the fifth attacks
    m.UseCues(f);
    m.RunScriptAI(0);
    EXPECT_EQ(m.currentCueIndex, FollowIndex(4));  // the entry and codes 1..3 ran: code 4 waits
    EXPECT_EQ(m.log.Size(), 0u);
    m.SelectCue(1);
    m.RunScriptAI(0);
    EXPECT_EQ(m.currentCueIndex, FollowIndex(5));  // codes 1..4 ran: code 5 waits
    m.RunScriptAI(0);
    EXPECT_EQ(m.log.Count("Request ANI_ATK5"), 1u);
}

// The tests in order; a failed follow-up falls back to the entry cues with
// its failure code; cooldowns and the wait after a cue.
TEST_F(Chain, TestsCooldownsAndFailures) {
    fixtures::SabFile f = Quiet();
    fixtures::SabCue& near = f.cues[0][0];
    near = Any(1, 9);
    near.maxDistance = 1.5f;  // the target stands at 2: fails
    near.linkNotFired = 2;
    Follow(f, 2) = Any(2);
    Follow(f, 2).cooldown = 3;
    Follow(f, 2).wait = 2;
    m.UseCues(f);
    m.RunScriptAI(0);  // entry fails with code 2, follow-up 2 attacks
    EXPECT_EQ(m.log.Count("Request ANI_ATK2"), 1u);
    EXPECT_EQ(m.actWait, 2);
    EXPECT_EQ(m.followCooldowns[FollowIndex(2)], 3);
    EXPECT_EQ(m.currentCue, nullptr);
    m.log.Clear();
    m.RunScriptAI(0);  // waits
    m.RunScriptAI(0);
    EXPECT_EQ(m.log.Size(), 0u);
    // Chance 0 never passes, 1,000 always; angles of 180 pass everywhere, 0 nowhere.
    struct Case {
        int16_t chance;
        float facing, rel, min, max;
        bool runs;
    };
    const Case cases[] = {{0, 180, 180, 0, 10, false},  {1000, 180, 180, 0, 10, true}, {1000, 0, 180, 0, 10, false},
                          {1000, 180, 0, 0, 10, false}, {1000, 180, 180, 0, 0, false}, {1000, 180, 180, 2, 2, true}};
    for (const Case& k : cases) {
        TestMonster c;
        c.Fight(&leader, 2.0f);
        fixtures::SabFile g = Quiet();
        g.cues[0][0] = Any(6);
        g.cues[0][0].chance = k.chance;
        g.cues[0][0].facingLimit = k.facing;
        g.cues[0][0].targetFacingLimit = k.rel;
        g.cues[0][0].minDistance = k.min;
        g.cues[0][0].maxDistance = k.max;
        c.UseCues(g);
        c.RunScriptAI(0);
        EXPECT_EQ(c.log.Count("Request ANI_ATK6"), k.runs ? 1u : 0u) << k.chance << " " << k.facing << " " << k.min;
    }
}

// Calm monsters test no cue; far from home a fighting one turns back
// instead, unless a boss fight runs or an event holds the field.
TEST_F(Chain, CalmAndLeash) {
    fixtures::SabFile f = Quiet();
    f.cues[0][0] = Any(1);
    m.UseCues(f);
    m.aiState = 3;
    m.RunScriptAI(0);
    EXPECT_EQ(m.log.Size(), 0u);
    m.aiState = 5;
    m.leashRange = 5.0f;
    m.homePos = Vector4(0, 0, 0);
    m.Position() = Vector4(6.0f, 0.0f, 0.0f);
    m.RunScriptAI(0);
    EXPECT_EQ(m.moveOrder, 5);
    EXPECT_EQ(m.aiTimer, 15u);
    EXPECT_FLOAT_EQ(m.moveGoal.x, 6.0f);
    EXPECT_EQ(m.log.Size(), 0u);
    m.moveOrder = 0;
    game.fieldFlags = 0x1;
    m.RunScriptAI(0);
    EXPECT_EQ(m.log.Count("Request ANI_ATK1"), 1u);
    game.fieldFlags = 0;
    // The leash is horizontal: ten units straight above home it still fights.
    m.log.Clear();
    m.moveOrder = 0;
    m.Position() = Vector4(0.0f, 0.0f, 10.0f);
    m.RunScriptAI(0);
    EXPECT_NE(m.moveOrder, 5);
    EXPECT_EQ(m.log.Count("Request ANI_ATK1"), 1u);
}

// Parameters come from the cue's compiled expressions; one that runs past
// its 32 bytes gives 0 with an alert.
TEST_F(Chain, ExpressionParameters) {
    fixtures::SabFile f = Quiet();
    f.cues[0][0] = Any(74);
    f.cues[0][0].expressions[0] = "3*4";
    f.cues[0][0].expressions[1] = "2.5";
    f.cues[0][0].codes[2] = fixtures::CompileExpr("1+2+3+4+5+6");  // 48 bytes: cut at 32
    ASSERT_GT(f.cues[0][0].codes[2].size(), 32u);
    m.UseCues(f);
    plat::AlertSink alerts;
    m.RunScriptAI(0);
    EXPECT_FLOAT_EQ(m.Position().x, 12.0f);
    EXPECT_FLOAT_EQ(m.Position().y, 2.5f);
    EXPECT_FLOAT_EQ(m.Position().z, 0.0f);
    EXPECT_EQ(alerts.CountOf("CalcText over\n"), 1u);
}

// Armed by command 30 with D = 120, part -1 (the body), 300 damage and 3
// hits: broken when more than 300 damage came in 3 hits before the count
// ran out (stunned, no charge motion), else fired on the step it reaches 0.
TEST_F(Chain, DeathAttackBrokenOrFired) {
    for (bool breakIt : {true, false}) {
        SCOPED_TRACE(breakIt);
        TestMonster d;
        d.Fight(&leader, 2.0f);
        d.stunPiyoReg = 50;
        d.ExecAct(30, 120, -1.0f, 300.0f, 3.0f, 0, 0);
        EXPECT_EQ(d.log.Count("Request ANI_DEATHATK1_S"), 1u);
        EXPECT_EQ(d.activeDeathAttack, &d.deathAttacks[0]);
        int fired = 0, step = 0;
        for (; step < 200 && !fired && d.deathAttacks[0].active; ++step) {
            if (breakIt && step == 50) d.totalDamage = 301.0f, d.hits = 3;
            fired = d.StartDeathAttack(nullptr);
        }
        if (breakIt) {
            EXPECT_EQ(step, 51);
            EXPECT_EQ(fired, 0);
            EXPECT_GT(d.stunTime, 0.0f);
            EXPECT_EQ(d.partTimerA, 90);
            EXPECT_EQ(d.deathAttackCount, 0);
        } else {
            EXPECT_EQ(step, 120);
            EXPECT_EQ(fired, 1);
            EXPECT_EQ(d.log.Count("Request ANI_DEATHATK1_S"), 1u);
            EXPECT_EQ(d.log.Count("Request ANI_DEATHATK1"), 2u);  // the charge, then the attack
            EXPECT_EQ(d.log.Count("OnDeathAttack1"), 1u);
            EXPECT_EQ(d.partTimerC, 90);
            EXPECT_EQ(d.deathAttackCount, 1);
            EXPECT_EQ(d.gaugeMax, 300);
        }
        EXPECT_EQ(d.activeDeathAttack, nullptr);
        EXPECT_FALSE(d.deathAttacks[0].active);
    }
    // While the enemy time stop runs the countdown waits; a given break motion replaces the stun.
    TestMonster t;
    t.ExecAct(32, 2, -1.0f, 10.0f, 1.0f, 0, 0);
    gm.fieldTimers.freezeRequested = 1;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.StartDeathAttack(nullptr), 0);
    gm.fieldTimers.freezeRequested = 0;
    t.hits = 1, t.totalDamage = 11.0f;
    t.StartDeathAttack("ANI_BREAK");
    EXPECT_EQ(t.log.Count("Set ANI_BREAK"), 1u);
    EXPECT_FLOAT_EQ(t.stunTime, 0.0f);
    EXPECT_EQ(t.deathAttackCount, 0);
    // The counter stays at 255.
    t.deathAttackCount = 255;
    t.ExecAct(32, 1, -1.0f, 10.0f, 1.0f, 0, 0);
    t.hits = 0;
    EXPECT_EQ(t.StartDeathAttack(nullptr), 1);
    EXPECT_EQ(t.deathAttackCount, 255);
    EXPECT_EQ(t.log.Count("OnDeathAttack3"), 1u);
}

// The charge keeps its "beathatk" sight, one for each monster.
TEST_F(Chain, DeathAttackSightPerMonster) {
    TestMonster a, b;
    a.ExecAct(30, 50, -1.0f, 100.0f, 1.0f, 0, 0);
    b.ExecAct(30, 50, -1.0f, 100.0f, 1.0f, 0, 0);
    a.StartDeathAttack(nullptr);
    b.StartDeathAttack(nullptr);
    ASSERT_EQ(g_targetSights.Count(), 2);
    EXPECT_EQ(g_targetSights.items[0]->icon, 4);
    EXPECT_EQ(std::string(g_targetSights.items[0]->name).rfind("beathatk", 0), 0u);
}

class Combo : public CueRuntime {};

TEST_F(Combo, SixteenEntriesAtMost) {
    TestMonster m;
    plat::AlertSink alerts;
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(m.PushCombo(1, 0, 0, 0, 0, 0, 0, 0), i);
    EXPECT_EQ(m.PushCombo(1, 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(alerts.CountOf("Error!! combo over\n"), 1u);
    m.ClearCombo();
    EXPECT_EQ(m.comboCount, 0);
    EXPECT_EQ(m.comboQueue[15].head.actionType, 0);
}

// Three entries: three executing steps, then the finishing step; the think
// delay loaded there counts down to the next plan.
TEST_F(Combo, StepsFinishAndPlan) {
    TestMonster m;
    m.thinkDelayReload = 30;
    m.PushCombo(1, 0, 0, 0, 0, 0, 0, 0);
    m.PushCombo(2, 0, 0, 0, 0, 0, 0, 0);
    m.PushCombo(3, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.StepCombo(), 0);
    EXPECT_EQ(m.log.Count("OnComboStep"), 3u);
    EXPECT_EQ(m.log.Count("Request ANI_ATK3"), 1u);
    EXPECT_EQ(m.StepCombo(), 1);
    EXPECT_EQ(m.log.Count("OnComboFinished"), 1u);
    EXPECT_EQ(m.thinkDelay, 29);
    int steps = 0;
    while (m.log.Count("PlanCombo") == 0 && steps < 100) {
        m.StepCombo();
        ++steps;
    }
    EXPECT_EQ(steps, 29);
    m.StepCombo();  // planned again while it queues nothing
    EXPECT_EQ(m.log.Count("PlanCombo"), 2u);
    // Reload 0: planned in the finishing step itself.
    TestMonster z;
    z.PushCombo(1, 0, 0, 0, 0, 0, 0, 0);
    z.StepCombo();
    z.StepCombo();
    EXPECT_EQ(z.log.Count("PlanCombo"), 1u);
}

// An entry's base movement mode is swapped in for its step and back after;
// a movement mode holds the queue but not the boss timers; a death attack
// that fires takes the step.
TEST_F(Combo, MoveModesTimersAndDeathAttacks) {
    TestMonster m;
    m.defaultMoveOrder = 6;
    m.PushCombo(1, 0, 0, 0, 0, 0, 0, 3);
    m.PushCombo(44, 10, 0, 0, 0, 0, 0, 0);
    m.PushCombo(2, 0, 0, 0, 0, 0, 0, 0);
    m.StepCombo();
    EXPECT_EQ(m.defaultMoveOrder, 3);
    EXPECT_EQ(m.comboQueue[0].moveMode, 6);
    m.StepCombo();  // back, then the stand-still runs
    EXPECT_EQ(m.defaultMoveOrder, 6);
    EXPECT_EQ(m.moveOrder, 2);
    m.bossTimers[4] = 3;
    EXPECT_EQ(m.StepCombo(), 1);  // held by the mode
    EXPECT_EQ(m.comboCursor, 2);
    EXPECT_EQ(m.bossTimers[4], 2);
    m.moveOrder = 0;
    EXPECT_EQ(m.StepCombo(), 0);
    EXPECT_EQ(m.log.Count("Request ANI_ATK2"), 1u);
    // A base mode of 0 swapped in stays: nothing comes back.
    TestMonster k;
    k.PushCombo(1, 0, 0, 0, 0, 0, 0, 4);
    k.StepCombo();
    EXPECT_EQ(k.defaultMoveOrder, 4);
    k.StepCombo();
    EXPECT_EQ(k.defaultMoveOrder, 4);
    // The death attack fires before the entry, which keeps its place.
    TestMonster d;
    d.PushCombo(1, 0, 0, 0, 0, 0, 0, 0);
    d.ExecAct(30, 1, -1.0f, 10.0f, 1.0f, 0, 0);
    EXPECT_EQ(d.StepCombo(), 0);
    EXPECT_EQ(d.comboCursor, 0);
    EXPECT_EQ(d.log.Count("OnDeathAttack1"), 1u);
}

// The generic monster: initialised without OnInit, up from its dead motion
// when alive, the cues unless its file stops them.
TEST_F(CueRuntime, GenericMonsterAction) {
    TestMonster m;
    fixtures::SabFile f = Quiet();
    f.cues[0][0] = Any(7);
    m.UseCues(f);
    m.Fight(&leader, 1.0f);
    m.aniDead = 9;
    m.layers[0].curAnime = 9;
    m.Action();
    EXPECT_EQ(m.initDone, 1);
    EXPECT_EQ(m.log.Count("OnInit"), 0u);
    EXPECT_EQ(m.log.Count("Set ANI_WAIT"), 1u);
    EXPECT_EQ(m.log.Count("Request ANI_ATK7"), 1u);
    TestMonster off;
    f.aiStopped = 1;
    off.UseCues(f);
    off.Fight(&leader, 1.0f);
    off.Action();
    EXPECT_EQ(off.log.Count("Request ANI_ATK7"), 0u);
}

}  // namespace
}  // namespace actortest
