// The monster's life in the field: target choice, the hour window, the
// out-of-view return, the defeat rewards (gold, drop records, once per
// defeat), the corpse, the respawn timeline and the monsters that stay dead.
#include <algorithm>
#include <cmath>

#include "actor/charatari.h"
#include "actor/hitresolve.h"
#include "field/camera.h"
#include "field/playrecords.h"
#include "monster_support.h"

namespace actortest {
namespace {

class Monster : public MonsterTest {};

// Party slots 0 (the leader, 100 HP), 2 (40 HP), 4 (250 HP) and 6 (40 HP);
// 1, 3, 5 and 8 are empty. Each monster starts with the strong member as
// its target.
TEST_F(Monster, TargetModes) {
    PartyChar weak(40), strong(250), second(40);
    game.tables.party[2].actor = &weak;
    game.tables.party[4].actor = &strong;
    game.tables.party[6].actor = &second;
    struct Case {
        int mode;
        CCharMgr* expect;
    };
    const Case cases[] = {{1, &leader},  {2, &weak},    {3, &strong},  {4, &leader},  {5, &leader},
                          {6, &weak},    {7, &leader},  {8, &second},  {9, &strong},  {10, &leader},
                          {12, &leader}, {11, &strong}, {99, &strong}, {-1, &strong}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        TestMonster m;
        m.sabWord1 = static_cast<uint32_t>(static_cast<uint8_t>(k.mode)) << 8;
        m.lockTarget = &strong;
        m.SelectTarget(0);
        EXPECT_EQ(m.lockTarget, k.expect);
    }
    // A monster as target is dropped, and the leader takes its place.
    TestMonster m, other;
    m.sabWord1 = 11u << 8;
    m.lockTarget = &other;
    m.SelectTarget(0);
    EXPECT_EQ(m.lockTarget, &leader);
    // Mode 0: the nearest party character within 10, on every 90th AI step,
    // and only while the monster is not busy and has no combo queued.
    TestMonster near;
    gm.nearest = &strong;
    near.aiTick = 90;
    near.attackFlag = 1;
    near.SelectTarget(0);
    EXPECT_EQ(near.lockTarget, &leader);
    near.attackFlag = 0;
    near.aiTick = 91;
    near.SelectTarget(0);
    EXPECT_EQ(near.lockTarget, &leader);
    near.aiTick = 180;
    near.SelectTarget(0);
    EXPECT_EQ(near.lockTarget, &strong);
    EXPECT_EQ(gm.log.Count("FindNearestActor 10 1"), 1u);
}

// A held target stays (even a fallen one) until the hold has run out; a
// parked one goes at once.
TEST_F(Monster, TargetHoldAndDroppedTargets) {
    PartyChar member(80);
    game.tables.party[3].actor = &member;
    TestMonster m;
    m.sabWord1 = 7u << 8;  // slot 3
    m.lockTarget = &leader;
    m.targetHold = 2;
    member.hp = 0;
    m.SelectTarget(0);
    EXPECT_EQ(m.lockTarget, &leader);
    EXPECT_EQ(m.targetHold, 1);
    m.SelectTarget(0);
    m.SelectTarget(0);
    EXPECT_EQ(m.targetHold, 0);
    EXPECT_EQ(m.lockTarget, &member);  // the slot's member, whatever its HP
    m.SelectTarget(0);  // now dropped for its HP, and chosen again by the mode
    EXPECT_EQ(m.lockTarget, &member);
    member.hp = 80;
    member.Position().x = -100000.0f;
    m.targetHold = 5;
    m.SelectTarget(0);
    EXPECT_EQ(m.lockTarget, nullptr);  // parked: gone although held
}

// The update's hour window on a monster whose own steps do nothing.
class StepMonster : public TestMonster {
public:
    StepMonster() { arrangeId = 1; }
    int Move(int, int) override { return 0; }
    int CollideBodies(int, int, const Vector4*, int, int, int, int) override { return 0; }
    int Action() override {
        ++actions;
        return 1;
    }
    int actions = 0;
};

TEST_F(Monster, OutsideItsHoursAMonsterWithdrawsOnceOffScreen) {
    gm.hour = 12.0f;
    gm.mapHit = 1;  // ground below: nobody is parked
    struct Case {
        Vector4 projected;
        bool stays;
    };
    const Case cases[] = {{Vector4(0.5f, 0.5f, 0.5f), true}, {Vector4(1.5f, 0.0f, 0.5f), false},
                          {Vector4(0.0f, 0.0f, 1.2f), false}, {Vector4(0.0f, -1.19f, -0.1f), true}};
    for (const Case& k : cases) {
        StepMonster m;
        m.acStartTime = 18.0f, m.acEndTime = 6.0f;
        m.inTimeWindow = 1;
        m.activeCount = 10;
        m.Position() = Vector4(100.0f, 0.0f, 0.0f);
        gm.projecting.projected = k.projected;
        m.Update(0, 0, 0);
        EXPECT_EQ(m.inTimeWindow, k.stays ? 1 : 0) << k.projected.x << " " << k.projected.z;
    }
    // With a leave motion it plays that until the end motion is reached.
    StepMonster leaving;
    leaving.acStartTime = 18.0f, leaving.acEndTime = 6.0f;
    leaving.inTimeWindow = 1, leaving.activeCount = 10, leaving.acEndDisappear = 1;
    leaving.aniDisappear = 31, leaving.aniDisappear2 = 32;
    gm.projecting.projected = Vector4(5.0f, 0.0f, 0.5f);
    leaving.Update(0, 0, 0);
    EXPECT_EQ(leaving.inTimeWindow, 1);
    EXPECT_EQ(leaving.log.Count("RequestAnime 31"), 1u);
    leaving.layers[0].curAnime = 32;
    leaving.Update(0, 0, 0);
    EXPECT_EQ(leaving.inTimeWindow, 0);
}

// Entering its hours a monster comes in on its own phase of 32 steps through
// the fade-in of the death clock, at home, and lives after 20 more steps.
TEST_F(Monster, ComingInAtItsHour) {
    gm.hour = 18.5f;
    gm.mapHit = 1;
    StepMonster m;
    m.acStartTime = 18.0f, m.acEndTime = 6.0f;
    m.activeCount = 0, m.inTimeWindow = 0;
    m.arrangeId = 3;  // phase: (frame ^ 2003) & 31 == 0 at frame 19
    m.aiState = 5;
    m.homePos = Vector4(4.0f, 5.0f, 0.0f);
    m.Position() = Vector4(9.0f, 9.0f, 0.0f);
    game.stepCounter = 18;
    m.Update(0, 0, 0);
    EXPECT_EQ(m.inTimeWindow, 0);
    game.stepCounter = 19;
    m.Update(0, 0, 0);
    EXPECT_EQ(m.inTimeWindow, 1);
    EXPECT_EQ(m.log.Count("Set ANI_RESURRECT"), 1u);
    EXPECT_FLOAT_EQ(m.Position().x, 4.0f);
    EXPECT_LT(m.hp, 1.0f);
    EXPECT_GT(m.defeatTimer, 4050.0f);
    int steps = 0;
    while (m.hp < 1.0f && steps < 100) {
        game.stepCounter = 20 + steps++;
        m.OnDefeat(0);
    }
    EXPECT_EQ(steps, 20);  // its update already ran the first fade-in step
    EXPECT_FLOAT_EQ(m.hp, 100.0f);
    EXPECT_EQ(gm.log.Count("LevelUp"), 0u);  // coming in is no defeat
}

TEST_F(Monster, OutOfViewCounterClimbsEveryThirtyAIStepsAndSendsHome) {
    TestMonster m;
    m.homePos = Vector4(1.0f, 2.0f, 0.0f);
    m.Position() = Vector4(30.0f, 0.0f, 0.0f);
    m.outOfViewCount = 1;
    for (int tick = 1; tick <= 30 * 130; ++tick) {
        m.aiTick = tick;
        m.UpdateReturnTimer(0);
    }
    EXPECT_EQ(m.outOfViewCount, 120);
    EXPECT_EQ(m.Think(), 1);
    EXPECT_FLOAT_EQ(m.Position().x, 1.0f);
    // In a boss fight nothing counts and nobody goes home.
    TestMonster b;
    b.outOfViewCount = 1;
    b.aiTick = 30;
    game.currentBoss = &b;
    b.UpdateReturnTimer(0);
    EXPECT_EQ(b.outOfViewCount, 1);
    b.act = 0;
    EXPECT_EQ(b.Think(), 0);
    game.currentBoss = nullptr;
    // The character update keeps the counter: 0 while seen, 1 once out of
    // sight with the fade run down.
    gm.mapHit = 1;
    StepMonster far;
    far.acEndTime = 24.0f;
    far.inTimeWindow = 1;
    far.Position() = Vector4(500.0f, 0.0f, 0.0f);
    far.activeCount = 1;
    far.outOfViewCount = 7;
    far.Update(0, 0, 0);  // still fading
    EXPECT_EQ(far.outOfViewCount, 0);
    far.Update(0, 0, 0);
    EXPECT_EQ(far.outOfViewCount, 1);
}

class Defeat : public MonsterTest {
protected:
    // One defeat frame after another until the monster lives again (or the limit).
    int RunUntilAlive(TestMonster& m, int limit) {
        int n = 0;
        while (m.hp < 1.0f && n < limit) {
            ++n;
            m.OnDefeat(0);
        }
        return n;
    }
};

// Gold value g: h = max(g / 10, 10); rand() % 2h + 95 % of g - h, at least
// 2, before the difficulty's scale (1.0 here).
TEST_F(Defeat, GoldOfValuesFiveAndAThousand) {
    struct Case {
        float gold;
        int lo, hi;
    };
    for (const Case k : {Case{5.0f, 2, 13}, Case{1000.0f, 850, 1049}, Case{0.0f, 0, 0}}) {
        gm.gold.clear();
        plat::SeedRand(3);
        for (int n = 0; n < 2000; ++n) {
            TestMonster m;
            m.gold = k.gold;
            m.hp = 0;
            m.OnDefeat(0);
        }
        if (k.gold == 0.0f) {
            EXPECT_TRUE(gm.gold.empty());
            continue;
        }
        ASSERT_EQ(gm.gold.size(), 2000u);
        EXPECT_EQ(*std::min_element(gm.gold.begin(), gm.gold.end()), k.lo) << k.gold;
        EXPECT_EQ(*std::max_element(gm.gold.begin(), gm.gold.end()), k.hi) << k.gold;
    }
}

// Drop records: the chance in percent, then min..max of the item; a maximum
// below the minimum gives the minimum (no division by zero, no negative count).
TEST_F(Defeat, DropRecords) {
    struct Case {
        DefeatDrop drop;
        int lo, hi;
    };
    const Case cases[] = {{{501, 100, 3, 1}, 1, 3}, {{502, 0, 3, 1}, 0, 0},  {{503, 100, 1, 2}, 2, 2},
                          {{504, 100, 0, 0}, 0, 0}, {{505, 100, -5, 1}, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.drop.item);
        int lo = 1000, hi = -1;
        for (int seed = 1; seed <= 60; ++seed) {
            plat::SeedRand(static_cast<uint32_t>(seed));
            gm.log.Clear();
            TestMonster m;
            m.defeatDrops[2] = k.drop;
            m.hp = 0;
            m.OnDefeat(0);
            const int n = static_cast<int>(gm.log.Count(Fmt("RequestSpawn %g", k.drop.item)));
            lo = std::min(lo, n), hi = std::max(hi, n);
        }
        EXPECT_EQ(lo, k.lo);
        EXPECT_EQ(hi, k.hi);
    }
    // The spawner's records: each row item once at its rate.
    TestMonster m;
    m.dropTable[0] = 40, m.dropTable[1] = 50, m.dropTable[4] = 41, m.dropTable[5] = 150;
    m.FillDefeatDrops();
    EXPECT_EQ(m.defeatDrops[0].item, 40);
    EXPECT_EQ(m.defeatDrops[0].chance, 50);
    EXPECT_EQ(m.defeatDrops[1].chance, 100);
    EXPECT_EQ(m.defeatDrops[1].maximum, 1);
    EXPECT_EQ(m.defeatDrops[2].item, 0);
}

// Every range takes its draw, an equal pair too: the corpse-hit draw comes
// first, then each drop's chance and count, so the drop's chance is the
// second draw.
TEST_F(Defeat, EveryRewardDrawIsTaken) {
    uint32_t seed = 1;
    for (;; ++seed) {
        plat::SeedRand(seed);
        const int first = static_cast<int>(plat::Rand() % 100), second = static_cast<int>(plat::Rand() % 100);
        if (first >= 50 && second < 50) break;
    }
    plat::SeedRand(seed);
    gm.log.Clear();
    TestMonster m;
    m.dropTable[2] = m.dropTable[3] = 2;  // always two corpse hits
    m.defeatDrops[0] = DefeatDrop{601, 50, 1, 1};
    m.hp = 0;
    m.OnDefeat(0);
    EXPECT_EQ(gm.log.Count("RequestSpawn 601"), 1u);
    EXPECT_EQ(m.dropsLeft, 2);
}

// Defeat runs every frame while HP is below 1; the rewards come once: gold,
// sound 170, the experience, the kill counter and the corpse's hits.
TEST_F(Defeat, RewardsOnceAndTheKillCounter) {
    TestMonster m;
    m.gold = 100.0f;
    m.defeatDrops[0] = {600, 100, 1, 1};
    m.dropTable[2] = 2, m.dropTable[3] = 1;  // corpse hits: max below min gives 2
    m.hp = 0;
    GameFlagWrite(528, 1999);
    for (int i = 0; i < 200; ++i) m.OnDefeat(0);
    EXPECT_EQ(gm.gold.size(), 1u);
    EXPECT_EQ(gm.log.Count("SE 170"), 1u);
    EXPECT_EQ(gm.log.Count("LevelUp 1 -1"), 1u);
    EXPECT_EQ(gm.log.Count("RequestSpawn 600"), 1u);
    EXPECT_EQ(GameFlagRead(528), 2000);
    PlayRecords::FlushTrophies(game);
    EXPECT_TRUE(PlayRecords::IsTrophyUnlocked(game, 19));
    EXPECT_EQ(m.dropsLeft, 2);
}

// A respawning monster: rewards on its first defeat frame, the fade out,
// resurrection at home after the clock passes 3,850, fade in to 4,070, then
// full HP with its hits and sub-hit parts back. Bit 0x200 never comes back.
TEST_F(Defeat, RespawnTimeline) {
    TestMonster m;
    m.homePos = Vector4(3.0f, 4.0f, 0.0f);
    m.Position() = Vector4(10.0f, 10.0f, 0.0f);
    m.hp = 0;
    m.coinHits = 4;
    m.dropTable[6] = 3;  // corpse hits taken
    m.OnDefeat(0);
    EXPECT_FLOAT_EQ(m.defeatTimer, 5.0f);  // rewards
    std::vector<float> fades;
    int frames = 1;
    while (m.defeatTimer <= 3850.0f && frames < 10000) {
        m.OnDefeat(0);
        ++frames;
        fades.push_back(m.deathHold);
    }
    EXPECT_FLOAT_EQ(fades[5], 0.9f);   // clock 11: fading out between 10 and 20
    EXPECT_FLOAT_EQ(fades[12], 0.2f);  // clock 18
    EXPECT_FLOAT_EQ(fades[20], 0.0f);
    EXPECT_EQ(frames, 3847);  // the clock reads frame + 4 from the rewards on
    m.OnDefeat(0);
    EXPECT_EQ(m.log.Count("Set ANI_RESURRECT"), 1u);
    EXPECT_FLOAT_EQ(m.Position().x, 3.0f);
    EXPECT_GT(m.defeatTimer, 4050.0f);
    const int rest = RunUntilAlive(m, 100);
    EXPECT_EQ(rest, 20);
    EXPECT_FLOAT_EQ(m.hp, 100.0f);
    EXPECT_FLOAT_EQ(m.defeatTimer, 0.0f);  // -1 on the way back, then the clock's last step
    EXPECT_EQ(m.coinHits, 0);
    EXPECT_EQ(m.dropTable[6], 0);
    EXPECT_FLOAT_EQ(m.Position().y, 4.0f);
    EXPECT_EQ(gm.log.Count("LevelUp 1 -1"), 1u);

    // Bit 0x200: the clock is held at 100 before each step counts; once its
    // dead motion plays and it has faded, the update deletes it.
    TestMonster dead;
    dead.condFlags = 0x200;
    dead.aniDead = 7;
    dead.hp = 0;
    int result = 0, n = 0;
    for (; n < 500 && !result; ++n) result = dead.OnDefeat(0);
    EXPECT_EQ(result, 0);  // no dead motion plays
    EXPECT_FLOAT_EQ(dead.defeatTimer, 101.0f);
    dead.layers[0].curAnime = 7;
    EXPECT_EQ(dead.OnDefeat(0), 1);
    EXPECT_EQ(dead.log.Count("Set ANI_RESURRECT"), 0u);
}

// A corpse that gives items stays to be hit: it greys after 20 steps, ends
// after 1,200 or when a harvest takes it; the harvest data names the body.
TEST_F(Defeat, TheCorpseGreysAndEnds) {
    TestMonster m;
    m.dropTable[0] = 44, m.dropTable[1] = 30, m.dropTable[3] = 2;  // ITEM, ITEM%, ITEM_MAX
    m.hp = 0;
    m.OnDefeat(0);
    EXPECT_FLOAT_EQ(m.deathTime, 2.0f);  // 1 from the rewards, one step of the corpse
    EXPECT_EQ(m.harvest.normalItem, 44);
    EXPECT_EQ(m.harvest.normalChance, 300);
    EXPECT_NE(m.harvest.corpseTimer, 0.0f);
    for (int i = 0; i < 30; ++i) m.OnDefeat(0);
    EXPECT_FLOAT_EQ(m.deathHold, 1.0f);
    EXPECT_LT(m.tintState[3].target.x, 0.5f);  // fading to grey
    for (int i = 0; i < 1200; ++i) m.OnDefeat(0);
    EXPECT_FLOAT_EQ(m.deathTime, 0.0f);
    EXPECT_FLOAT_EQ(m.harvest.corpseTimer, 0.0f);
    // A harvest ends it on the next frame.
    TestMonster h;
    h.dropTable[3] = 1;
    h.hp = 0;
    h.OnDefeat(0);
    h.harvest.corpseTimer = 9999.0f;
    h.OnDefeat(0);
    EXPECT_FLOAT_EQ(h.deathTime, 0.0f);
}

// A spawn-group member is parked once faded, and comes back only through its group.
TEST_F(Defeat, SpawnGroupMembersAreParked) {
    TestMonster m;
    m.popMember = 1;
    m.hp = 0;
    for (int i = 0; i < 5000; ++i) m.OnDefeat(0);
    EXPECT_LT(m.Position().x, -900000.0f);
    EXPECT_LT(m.hp, 1.0f);
    EXPECT_EQ(m.log.Count("Set ANI_RESURRECT"), 0u);
}

TEST_F(Monster, InitOnceAndTheBossSlot) {
    TestMonster m;
    m.PushCombo(1, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(m.InitOnce(1), 0);
    EXPECT_EQ(game.currentBoss, &m);
    EXPECT_EQ(m.aiState, 5);
    EXPECT_EQ(m.comboCount, 0);
    EXPECT_EQ(m.log.Count("OnInit"), 1u);
    EXPECT_EQ(m.InitOnce(1), 1);
    EXPECT_EQ(m.log.Count("OnInit"), 1u);
    // The AI reset keeps home, the destination and the hit bookkeeping.
    m.homePos = Vector4(1, 2, 3);
    m.moveGoal = Vector4(4, 5, 6);
    m.lastHitTime = 77;
    m.actWait = 9, m.aimMode = 2, m.onceFlag2 = 1, m.coinHits = 3;
    m.ResetAIState();
    EXPECT_EQ(m.initDone, 0);
    EXPECT_EQ(m.actWait, 0);
    EXPECT_EQ(m.aimMode, 0);
    EXPECT_EQ(m.onceFlag2, 0);
    EXPECT_EQ(m.coinHits, 0);
    EXPECT_EQ(m.lastHitTime, 77u);
    EXPECT_FLOAT_EQ(m.homePos.y, 2.0f);
    EXPECT_FLOAT_EQ(m.moveGoal.z, 6.0f);
}

// The hits taken, counted by the hit rewards, age out 90 steps after the
// last one, also on a monster whose AI state is still 0 (fresh, or just
// reused by its spawn group).
TEST_F(Monster, RecentHitsAge) {
    for (uint32_t state : {3u, 0u}) {
        SCOPED_TRACE(state);
        TestMonster m;
        m.aiState = state;
        game.stepCounter = 100;
        HitRewardState s;
        s.damage = 5.0f;
        AttackParams p;
        GrantHitRewards(s, &leader, &m, p);
        GrantHitRewards(s, &leader, &m, p);
        ASSERT_EQ(m.hitsTaken, 2);
        game.stepCounter = 190;
        m.Action();
        EXPECT_EQ(m.hitsTaken, 2);
        game.stepCounter = 191;
        m.Action();
        EXPECT_EQ(m.hitsTaken, 0);
    }
}

TEST_F(Monster, BossCameraBlock) {
    Vector4 followed(1, 2, 3);
    CMonster::SetBossCamera(0.5f, 0.9f, 0.3f, 1.5f, 0.2f, 1, 1, 2.5f, 12, &followed, 2, 0.5f, 7.0f, 0, 4, 1, 0, 0x101,
                            -4.0f, 1.0f, 6.0f, 2.0f);
    const GameCamera& cam = *gm.camera;
    const PresetCameraParams& p = cam.presetParams;
    EXPECT_FLOAT_EQ(p.distance, 1.0f);  // at least 1
    EXPECT_FLOAT_EQ(p.perspective, 0.9f);
    EXPECT_FLOAT_EQ(p.lookHeight, 1.5f);
    EXPECT_FLOAT_EQ(p.maxBlend, 2.5f);
    EXPECT_EQ(p.faceFromOther, 1);
    EXPECT_EQ(p.keepOtherInView, 1);
    EXPECT_EQ(p.easeFrames, 12);
    EXPECT_EQ(p.keepTargetInView, 4);
    EXPECT_EQ(p.yawLimitsOn, 1);
    EXPECT_NEAR(p.yawMin, -4.0f + 6.2831853f, 1e-5f);
    EXPECT_FLOAT_EQ(p.nearRange, 6.0f);
    EXPECT_EQ(p.otherPoint, &followed);
    EXPECT_EQ(cam.presetMode, 2);
    EXPECT_FLOAT_EQ(cam.bossCameraValues[0], 1.0f);
    EXPECT_FLOAT_EQ(cam.bossCameraValues[1], 7.0f);
}

}  // namespace
}  // namespace actortest
