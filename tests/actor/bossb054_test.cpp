// The round-floor arena boss: the first crush and its later chance, the
// summon chance by free slots, the grab's three endings, the hurt voices in
// shuffled rounds, the height cap, the arc step at the draw 32767 and with
// every step blocked, and a map without its minion objects.
#include <cmath>
#include <set>
#include <thread>

#include "actor/crosschange.h"
#include "actor/monster/bossb054.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

class TestB054 : public CMonsB054 {
public:
    TestB054() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100095;
    }
    int SetAnime(int id, int, int) override {
        layers[0].curAnime = id;
        log.Add(Fmt("SetAnime %g", id - 400));
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    void Ready() {
        OnInit();
        for (int i = 0; i < kAnimes; ++i) anims[i] = 400 + i;
    }
    void Play(int which) { layers[0].curAnime = anims[which]; }
    int Queued(int i = 0) const { return comboCount > i ? comboQueue[i].head.actionType : 0; }
    CallLog log;
};

class VoiceGameMain : public MonsterGameMain {
public:
    void PlayBattleVoice(CCharMgr*, int a, int, int, int) override { voices.push_back(a); }
    std::vector<int> voices;
};

// A seed whose next draw is 32767.
uint32_t SeedForTopDraw() {
    uint32_t inv = 214013u;
    for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
    return (0x7FFF0000u - 2531011u) * inv;
}

class BossB054 : public MonsterTest {
protected:
    void TearDown() override {
        ApplyQueuedCharChanges();
        GameFlagWrite(404, 0);
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    TestB054* Boss() {
        auto* b = new TestB054;
        b->SetPos(0.0f, 192.0f, 0.0f);
        b->Ready();
        return b;
    }
};

TEST_F(BossB054, FirstCrushThenByChance) {
    TestB054* b = Boss();
    b->hp = 540.0f;  // 54 %
    b->Decide();
    EXPECT_EQ(b->actState, CMonsB054::kCrush);
    EXPECT_EQ(b->crushOnce, 1);
    EXPECT_EQ(b->Queued(0), 8);
    // Between 50 and 54 % only the first crush: the chance 50 - HP% is none.
    plat::SeedRand(5);
    for (int i = 0; i < 40; ++i) {
        b->Decide();
        EXPECT_NE(b->actState, CMonsB054::kCrush);
    }
    b->hp = 300.0f;  // 30 %: a crush one time in five
    int crushes = 0;
    for (int i = 0; i < 100; ++i) {
        b->Decide();
        crushes += b->actState == CMonsB054::kCrush;
    }
    EXPECT_GT(crushes, 5);
    EXPECT_LT(crushes, 40);
    // Stunned in the crush: its sound 230 stops (from a worker, once the
    // main thread flushes the queue), and the wait of 562 once the stun
    // wears off.
    b->StartCrush();
    b->stunTime = 10.0f;
    sound.Clear();
    bool broke = true;
    std::thread worker([&] { broke = b->UpdateCrush(); });
    worker.join();
    EXPECT_FALSE(broke);
    EXPECT_TRUE(sound.stops.empty());
    FlushQueuedSE3D();
    EXPECT_EQ(sound.stops, std::vector<int>{230});
    EXPECT_EQ(b->subState, 100);
    EXPECT_FALSE(b->UpdateCrush());
    EXPECT_EQ(sound.stops.size(), 1u);  // once per stun
    b->stunTime = 0.0f;
    EXPECT_TRUE(b->UpdateCrush());
    EXPECT_EQ(b->bossTimers[7], 562);
}

TEST_F(BossB054, SummonChanceByFreeSlots) {
    // Q below 33 and then P between 17 and 35: with both of the two slots
    // free the chance is 35, with one free 35 x 1 / 2 = 17 (integer percent).
    uint32_t seed = 1;
    for (;; ++seed) {
        plat::SeedRand(seed);
        const uint32_t q = static_cast<uint32_t>(plat::Rand()) * 100u / 32767u;
        const float p = static_cast<float>(plat::Rand()) * (1.0f / 32767.0f) * 100.0f;
        if (q < 33 && p >= 17.0f && p < 35.0f) break;
    }
    TestMonster minion[2];
    for (int freeSlots : {2, 1}) {
        TestB054* b = Boss();
        GameFlagWrite(404, 4);  // mode index 1: two minions
        for (int i = 0; i < 2; ++i) {
            b->minions[i].actor = &minion[i];
            b->minions[i].state = i < freeSlots ? 0 : 3;
        }
        b->bossTimers[7] = 999;
        plat::SeedRand(seed);
        b->Decide();
        EXPECT_EQ(b->actState == CMonsB054::kSummon, freeSlots == 2) << freeSlots;
    }
}

TEST_F(BossB054, GrabEndings) {
    CombatPlayer member(1);
    // Nobody seized: the miss when "ANI_ATK7" ends.
    TestB054* b = Boss();
    b->StartGrab();
    b->Play(CMonsB054::aAtk7);
    EXPECT_FALSE(b->UpdateGrab());  // 1 -> 10
    b->layers[0].processValue = 1;
    EXPECT_FALSE(b->UpdateGrab());  // the hand's attack
    EXPECT_EQ(b->grabFxOn, 1);
    // Its words 0 and 0x40000 (knocked from the boss), damage scale 1.0,
    // extra flags 0x8000300 (not to be evaded).
    const AttackDesc& hand = gm.lastAttack;
    EXPECT_EQ(hand.effectId, 2054070);
    EXPECT_EQ(hand.hitKindFlags, 0u);
    EXPECT_EQ(hand.extraBits, 0x40000u);
    EXPECT_FLOAT_EQ(hand.hpFraction, 1.0f);
    EXPECT_EQ(hand.attackFlags, 0x8000300u);
    EXPECT_FALSE(b->UpdateGrab());
    b->Play(CMonsB054::aWait);
    EXPECT_TRUE(b->UpdateGrab());
    EXPECT_EQ(b->actState, CMonsB054::kFace);
    EXPECT_EQ(b->Queued(0), 45);
    EXPECT_EQ(b->comboQueue[0].head.duration, 0);
    EXPECT_EQ(b->log.Count("Set ANI_WAIT"), 1u);
    // A victim whose grab state is negative at 71: the miss at that frame.
    b->StartGrab();
    b->UpdateGrab();
    b->Play(CMonsB054::aAtk7);
    b->layers[0].processValue = 1;
    b->UpdateGrab();
    CMonsB054::OnAttackHit(b, &member);
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->grabbed, &member);
    EXPECT_EQ(member.carrier, b);
    member.grabState = -1;
    b->layers[0].processValue = 71;
    EXPECT_TRUE(b->UpdateGrab());
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->grabbed, nullptr);
    EXPECT_EQ(member.carrier, nullptr);
    EXPECT_EQ(member.releaseCountdown, 60.0f);
    // Held, then more than 450 HP lost: dropped without a knock-down, "ANI_UNI1".
    member.grabState = 0;
    b->StartGrab();
    b->UpdateGrab();
    b->layers[0].processValue = 1;
    b->UpdateGrab();
    CMonsB054::OnAttackHit(b, &member);
    b->layers[0].processValue = 71;
    EXPECT_FALSE(b->UpdateGrab());
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->subState, 30);
    EXPECT_EQ(member.carriedState, 3.0f);
    b->layers[0].processValue = 72;
    b->damageTaken = 451.0f;
    EXPECT_FALSE(b->UpdateGrab());  // "ANI_UNI1" now plays
    ApplyQueuedCharChanges();
    EXPECT_EQ(b->subState, 50);
    EXPECT_EQ(b->log.Count("SetAnime 10"), 1u);
    EXPECT_EQ(member.animeLog.Count("ANI_KNOCKDOWN"), 0u);
    EXPECT_EQ(member.carriedState, 0.0f);
}

TEST_F(BossB054, HurtVoicesInShuffledRoundsAndTheHeightCap) {
    VoiceGameMain vg;
    vg.owner = &game;
    SetCurrentGameMain(&vg);
    TestB054* b = Boss();
    plat::SeedRand(SeedForTopDraw());  // the first swap's index from the draw 32767
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 4; ++k) {
            b->HurtVoice(5.0f);
            for (int i = 0; i < 24; ++i) b->HurtVoice(5.0f);  // 25 units apart: silent between
        }
    ASSERT_EQ(vg.voices.size(), 12u);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(std::set<int>(vg.voices.begin() + 4 * round, vg.voices.begin() + 4 * round + 4),
                  (std::set<int>{672, 673, 674, 675}));
    EXPECT_EQ(b->voiceIndex, 4);  // the bag's own index, not overwritten
    SetCurrentGameMain(&gm);
    // The height cap, except in the leap's rise.
    b->SetPos(0.0f, 192.0f, 50.0f);
    b->Act();
    EXPECT_FLOAT_EQ(b->Position().z, 48.035f);
    b->SetPos(0.0f, 192.0f, 50.0f);
    b->actState = CMonsB054::kLeap;
    b->subState = 20;
    b->layers[0].processValue = 1;
    b->Act();
    EXPECT_FLOAT_EQ(b->Position().z, 50.0f);
}

TEST_F(BossB054, ArcStepsAndMissingMinions) {
    TestB054* b = Boss();  // no "e7001_*" objects: empty slots
    for (const CMonsB054::MinionSlot& s : b->minions) EXPECT_EQ(s.actor, nullptr);
    EXPECT_EQ(b->TakeMinionSlot(), nullptr);
    // At the centre every step is allowed; the target straight ahead makes
    // the forward step the one toward it. The draw 32767 takes the list's last.
    b->lockTarget = &leader;
    b->facing = 0.0f;
    leader.SetPos(0.0f, 192.0f - 8.0f, 0.0f);
    plat::SeedRand(SeedForTopDraw());
    ASSERT_TRUE(b->StartArcStep());
    EXPECT_EQ(b->stepChoice, 16 + 3);  // B = {0, 2, 3}: the last
    EXPECT_EQ(b->Queued(0), 38 + 3);
    EXPECT_EQ(b->Queued(1), 44);
    // Near the edge only the step whose test point stays 13 inside is allowed
    // (here index 1, whatever the draws).
    b->SetPos(0.0f, 192.0f + 12.5f, 0.0f);
    b->facing = 3.14159298f;
    leader.SetPos(0.0f, 192.0f, 0.0f);
    plat::SeedRand(3);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(b->StartArcStep());
        EXPECT_EQ(b->stepChoice, 16 + 1);
    }
    // Outside the arena altogether nothing is allowed.
    b->SetPos(0.0f, 192.0f + 40.0f, 0.0f);
    b->stepChoice = 0;
    EXPECT_FALSE(b->StartArcStep());
    EXPECT_EQ(b->stepChoice, 0);
}

}  // namespace
}  // namespace actortest
