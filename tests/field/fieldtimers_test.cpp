// The field timers: hit-stop and slow-motion scales, the time scale of each
// placed object with its countdowns, and the stun gauge of monsters.
#include <gtest/gtest.h>

#include <string>

#include "../actor/actor_support.h"
#include "actor/player.h"
#include "field/gameservices.h"
#include "field/slowmotion.h"

using namespace actortest;

namespace {

// A monster that may stand for an event-attack target and records its prompts.
class StunChar : public RecordingChar {
public:
    StunChar(CallLog* log, bool eventTarget) : RecordingChar(log, 4), eventTarget_(eventTarget) {}
    int IsEventAttackTarget() override { return eventTarget_ ? 1 : 0; }
    void RegisterEvAtkPrompt() override { ++prompts; }
    int prompts = 0;

private:
    bool eventTarget_;
};

class FieldTimersTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        GameFlagsClear();
        game.gameMain = &gm;
        game.fieldFlags = 0;
    }
    void TearDown() override {
        game.leader = nullptr;
        game.gameMain = nullptr;
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // A monster stunned for gauge g of limit 10, drained by 10 / 5 per step.
    StunChar* Stunned(float g, bool eventTarget = false) {
        auto* c = new StunChar(&log, eventTarget);
        std::snprintf(c->name, sizeof c->name, "m");
        c->stunPiyoReg = 10;
        c->piyoSubStun = 5;
        c->stunTime = g;
        c->stunTimeStep = -1.0f;
        c->aniSwoonS = 20, c->aniSwoon = 21, c->aniSwoonE = 22;
        c->hp = 50.0f, c->maxHp = 100.0f;
        return c;
    }
    CallLog log;
};

TEST_F(FieldTimersTest, HitStopAndSlowMotionScalesFallAndRecover) {
    auto* leader = new RecordingChar(nullptr, 1);
    game.leader = leader;
    gm.mapChange.hitStop = 2;
    gm.mapChange.slowMotionCount = 3;
    const struct {
        float a, b;
        int32_t counterA, counterB;
        float boost;
        float indicator;
    } steps[] = {
        {0.5f, 0.5f, 1, 2, 0.0f, 1.0f},
        {0.25f, 0.25f, 0, 1, 10.0f, 1.0f},       // counter B reaches 1: the leader's boost
        {0.5125f, 0.125f, 0, 1, 10.0f, 1.0f},    // A recovers; B rests at 1
        {0.683125f, 0.0625f, 0, 1, 10.0f, 1.0f},
        {0.79403f, 0.1f, 0, 1, 10.0f, 0.925f},   // |A - 1| within 0.3: the indicator fades
    };
    for (const auto& s : steps) {
        gm.UpdateFieldTimers();
        EXPECT_NEAR(gm.fieldTimers.hitStopScale, s.a, 1e-4f);
        EXPECT_NEAR(gm.fieldTimers.slowScale, s.b, 1e-4f);
        EXPECT_EQ(gm.mapChange.hitStop, s.counterA);
        EXPECT_EQ(gm.mapChange.slowMotionCount, s.counterB);
        EXPECT_FLOAT_EQ(leader->boostValue, s.boost);
        EXPECT_NEAR(gm.fieldTimers.indicator, s.indicator, 1e-5f);
        EXPECT_FLOAT_EQ(gm.timeScale, gm.fieldTimers.hitStopScale * gm.fieldTimers.globalScale);
    }
    // A long hit-stop bottoms out at 0.005.
    gm.mapChange.hitStop = 20;
    for (int i = 0; i < 12; ++i) gm.UpdateFieldTimers();
    EXPECT_FLOAT_EQ(gm.fieldTimers.hitStopScale, 0.005f);
}

TEST_F(FieldTimersTest, GlobalScaleEasesTowardTheSlowMotionInForce) {
    ClearSlowMotion();
    ASSERT_GE(AddSlowMotion(0.5f, 2), 0);
    auto* monster = new RecordingChar(nullptr, 4);
    const float expected[] = {0.505f, 0.99505f, 0.9999505f};  // the slot ends after its two steps
    for (float e : expected) {
        gm.UpdateFieldTimers();
        EXPECT_NEAR(gm.fieldTimers.globalScale, e, 1e-5f);
        EXPECT_NEAR(monster->timeStep, e, 1e-5f);
        EXPECT_NEAR(gm.timeScale, e, 1e-5f);
    }
    ClearSlowMotion();
}

TEST_F(FieldTimersTest, ObjectTimeScalesAndCountdowns) {
    auto* leader = new RecordingChar(nullptr, 1);
    auto* steady = new RecordingChar(nullptr, 1);
    steady->ignoresHitStop = 1;
    auto* monster = new RecordingChar(nullptr, 4);
    auto* npc = new RecordingChar(nullptr, 2);
    npc->slowCount = 2;
    npc->hitStopCount = 1;
    npc->partTimerA = 3;
    game.leader = leader;
    // One step later A is 0.5 (recovering) and B 0.4 (halving while its counter rests at 1).
    gm.fieldTimers.hitStopScale = (0.5f - 0.35f) / 0.65f;
    gm.fieldTimers.slowScale = 0.8f;
    gm.mapChange.slowMotionCount = 1;
    gm.UpdateFieldTimers();
    EXPECT_NEAR(leader->timeStep, 1.3f * 0.5f, 1e-5f) << "the leader runs faster under slow motion";
    EXPECT_NEAR(steady->timeStep, 1.0f, 1e-5f) << "ignores hit-stop";
    EXPECT_NEAR(monster->timeStep, 0.5f * 0.4f, 1e-5f);
    EXPECT_NEAR(monster->baseTimeStep, 0.5f, 1e-5f) << "the copy is taken before the monster rules";
    EXPECT_NEAR(npc->timeStep, 0.5f * 0.3f * 0.0001f, 1e-9f);
    EXPECT_EQ(npc->slowCount, 1);
    EXPECT_EQ(npc->hitStopCount, 0);
    EXPECT_EQ(npc->partTimerA, 2);

    // A party member holding its freeze word stops the monsters; the mark
    // outlasts the hold by the step that finds no holder.
    leader->freezeWord = 1;
    gm.UpdateFieldTimers();
    EXPECT_EQ(monster->timeStep, 0.0f);
    leader->freezeWord = 0;
    gm.UpdateFieldTimers();
    EXPECT_EQ(gm.fieldTimers.partyHoldsFreeze, 0);
    gm.UpdateFieldTimers();
    EXPECT_GT(monster->timeStep, 0.0f);

    // With the map view open nothing counts down.
    npc->slowCount = 5, npc->partTimerA = 5;
    gm.SetFlag(434, 1);
    gm.UpdateFieldTimers();
    EXPECT_EQ(npc->slowCount, 5);
    EXPECT_EQ(npc->partTimerA, 5);
    EXPECT_NEAR(npc->timeStep, gm.fieldTimers.hitStopScale * gm.fieldTimers.globalScale, 1e-6f);
}

// The countdowns of a character and a party member's timers, on its time
// scale: the step-chain window waits out a step motion and ends the chain.
TEST_F(FieldTimersTest, CharacterCountdownsAndPartyTimers) {
    auto* member = new CPlayer();
    member->kind = 1;
    member->aniParty[5] = 40, member->aniParty[6] = 41;  // ANI_STEP_F, ANI_STEP_B
    member->trapLock = 2;
    member->hitReactTimer = 1;
    member->countdownWord = 240;
    member->hpBarCounter = 2;
    member->stepChain = 2;
    member->stepChainTimer = 1.5f;
    member->skillInvincibility = 0.5f;
    member->layers[0].curAnime = 41;
    auto* parked = new RecordingChar(nullptr, 4);
    parked->hitReactTimer = 90;
    parked->hpBarCounter = 60;
    parked->Position() = Vector4(-100000.0f, 0, 0, 1);
    const struct {
        int anime;
        int32_t trapLock, hitReact, countdown;
        int16_t hpBar;
        float window;
        int32_t chain;
        float invincible, accum;
    } steps[] = {
        {41, 1, 0, 239, 1, 1.5f, 2, 0.0f, 1.0f},  // a step plays: the window waits
        {7, 0, 0, 238, 0, 0.5f, 2, 0.0f, 2.0f},
        {7, 0, 0, 237, 0, 0.0f, 0, 0.0f, 3.0f},   // runs out: the chain ends
    };
    for (const auto& s : steps) {
        member->layers[0].curAnime = s.anime;
        gm.UpdateFieldTimers();
        ASSERT_FLOAT_EQ(member->timeStep, 1.0f);
        EXPECT_EQ(member->trapLock, s.trapLock);
        EXPECT_EQ(member->hitReactTimer, s.hitReact);
        EXPECT_EQ(member->countdownWord, s.countdown);
        EXPECT_EQ(member->hpBarCounter, s.hpBar);
        EXPECT_FLOAT_EQ(member->stepChainTimer, s.window);
        EXPECT_EQ(member->stepChain, s.chain);
        EXPECT_FLOAT_EQ(member->skillInvincibility, s.invincible);
        EXPECT_FLOAT_EQ(member->fieldTimeAccum, s.accum);
        EXPECT_EQ(parked->hitReactTimer, 0) << "a parked character keeps no reaction";
        EXPECT_EQ(parked->hpBarCounter, 0) << "nor an HP bar";
    }
    // Held by an event, nothing counts.
    member->trapLock = 4, member->stepChainTimer = 3.0f;
    game.fieldFlags = 0x001;
    gm.UpdateFieldTimers();
    EXPECT_EQ(member->trapLock, 4);
    EXPECT_FLOAT_EQ(member->stepChainTimer, 3.0f);
    EXPECT_FLOAT_EQ(member->fieldTimeAccum, 3.0f);
}

TEST_F(FieldTimersTest, StunGaugeDrainsThenTheMonsterWakes) {
    StunChar* m = Stunned(4.0f);
    m->layers[0].curAnime = 21;  // the stun loop
    gm.UpdateFieldTimers();
    EXPECT_FLOAT_EQ(m->stunTime, 2.0f);
    EXPECT_EQ(m->stunValue, 2);
    EXPECT_FLOAT_EQ(m->stunTimeStep, 14.0f);
    EXPECT_EQ(gm.log.Count("SpawnEffect 100210"), 1u);
    gm.UpdateFieldTimers();
    EXPECT_EQ(gm.log.Count("SpawnEffect 100210"), 1u) << "once per 15 steps";
    EXPECT_FLOAT_EQ(m->stunTime, 0.0f);
    EXPECT_EQ(log.Count("SetAnimeByName m ANI_SWOON_E"), 1u);
    EXPECT_EQ(log.Count("SetAnimeByName m ANI_SWOON_S"), 0u);

    // Not stunned: the gathered stun wears off by its normal amount, never stunning a monster.
    auto* calm = new StunChar(nullptr, false);
    calm->stunPiyoReg = 10, calm->stunValue = 5, calm->piyoSubNorm = 2, calm->hp = 50.0f;
    auto* plain = new StunChar(nullptr, false);  // no stun table: limit 0
    plain->hp = 50.0f;
    gm.UpdateFieldTimers();
    EXPECT_EQ(calm->stunValue, 3);
    EXPECT_EQ(plain->stunTime, 0.0f);

    // A freeze request stops the drain.
    StunChar* held = Stunned(6.0f);
    gm.fieldTimers.freezeRequested = 1;
    gm.partyFreeze = 1;
    gm.UpdateFieldTimers();
    EXPECT_FLOAT_EQ(held->stunTime, 6.0f);
}

TEST_F(FieldTimersTest, EventAttackTargetRecoversAndQueuesTheDoorEventOnce) {
    StunChar* door = Stunned(1.0f, true);
    door->layers[0].curAnime = 21;
    door->hp = 2.0f;
    gm.UpdateFieldTimers();
    EXPECT_FLOAT_EQ(door->hp, door->GetStatus(1) * 0.25f);
    EXPECT_EQ(gm.GetFlag(559), 1);
    EventLabel e{};
    ASSERT_TRUE(game.TakeEventLabel(&e));
    EXPECT_STREQ(e.label, "mp6321:EV_Door_not_broken");

    // While the event-attack switch (539) is on, a stunned target keeps its prompt.
    StunChar* other = Stunned(8.0f, true);
    gm.SetFlag(539, 1);
    gm.UpdateFieldTimers();
    EXPECT_EQ(other->prompts, 1);
    EXPECT_FALSE(game.TakeEventLabel(&e));
}

}  // namespace
