// HP changes, generic damage, defeat, criticals, impulses and reactions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "actor/player.h"
#include "actor_support.h"
#include "combat_support.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "platform/random.h"

using namespace actortest;

namespace {

// Checks how HP loss, healing, hit reactions and defeat behave, by driving real characters against
// recorded services. Each test builds its characters, sets HP, weight, flags or timers by hand,
// makes one or a few calls and then compares fields and log counts. ChangeHP is tested by itself
// first, then ApplyDamage on top of it, then OnDefeat, and last the critical, reaction and impulse
// calls. The services and the game state outlive a single table row, so looped tests rewrite,
// clear or drain whatever the previous row left behind.
class DamageTest : public CombatTest {};

TEST_F(DamageTest, ChangeHPFollowsFreezeReviveAndKeepAliveRules) {
    struct Case {
        const char* what;
        float hp;
        uint32_t condFlags;
        int freeze, pause;
        float amount;
        int revive;
        float expectHp;
        int expectRevivals;
    };
    // The revive row ends at 51, not 50, and leaves the revival counter at 2 after a single call.
    // The two party freeze rows differ only in the sign of the amount: -20 is dropped and 50
    // stays, while +20 gives 70. Event pause drops even that heal.
    const Case cases[] = {
        {"plain loss", 50, 0, 0, 0, -20, 0, 30, 0},
        {"loss clamps at 0", 5, 0, 0, 0, -20, 0, 0, 0},
        {"heal clamps at maximum", 90, 0, 0, 0, 50, 0, 100, 0},
        {"keep-alive flag holds 1 HP", 5, 0x40000, 0, 0, -999, 0, 1, 0},
        {"heal without revive leaves the defeated", 0, 0, 0, 0, 50, 0, 0, 0},
        {"revive calls the class's revival and ends with HP", 0, 0, 0, 0, 50, 1, 51, 2},
        {"party freeze drops losses", 50, 0, 1, 0, -20, 0, 50, 0},
        {"party freeze keeps heals", 50, 0, 1, 0, 20, 0, 70, 0},
        {"event pause drops everything", 50, 0, 0, 1, 20, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CombatChar ch(4);
        ch.maxHp = 100, ch.hp = c.hp, ch.condFlags = c.condFlags;
        // Written for every row, zeros included, because this state outlives the loop; otherwise
        // the freeze of one row would still hold in the next.
        gm.partyFreeze = c.freeze, gm.eventPause = static_cast<uint8_t>(c.pause);
        ch.ChangeHP(c.amount, c.revive, nullptr);
        EXPECT_NEAR(ch.hp, c.expectHp, 1e-4);
        EXPECT_EQ(ch.revivals, c.expectRevivals);
    }
}

TEST_F(DamageTest, AnEnemyBroughtBelowOneHpIsCountedOnce) {
    CombatChar ch(4);
    ch.typeCode = 0x100005, ch.maxHp = 10, ch.hp = 3;
    // HP goes 3, 1, 0 and stays at 0. The first call stops at exactly 1, which is not yet below
    // one; the second crosses the limit; the third starts under it and must not count again.
    ch.ChangeHP(-2, 0, nullptr);
    ch.ChangeHP(-2, 0, nullptr);
    ch.ChangeHP(-2, 0, nullptr);
    EXPECT_EQ(gm.log.Count("RecordMonsterKill"), 1u);
}

TEST_F(DamageTest, AutoReviveSurvivesALethalAmountAndUsesUpTheItem) {
    CombatPlayer p;
    p.kind = 1, p.maxHp = 200, p.hp = 200;
    p.combatRecord.autoRevive = 1;
    p.equipItems[0] = 501, p.equipItems[1] = 77;
    // Only the item in slot 0 is listed here. The item 77 in slot 1 has to survive, which is why
    // the total number of ConsumeItem entries is checked besides the one for 501.
    gm.itemsWith61 = {501};
    p.ChangeHP(-5000, 0, nullptr);
    EXPECT_FLOAT_EQ(p.hp, 200);
    EXPECT_EQ(gm.log.Count("ConsumeItem 501"), 1u);
    EXPECT_EQ(gm.log.Count("ConsumeItem"), 1u);
    EXPECT_EQ(gm.log.Count("EquipWeapon"), 1u);
    // The popup carries the restored 200, not the 5000 of the blow.
    EXPECT_EQ(effects.log.Count("AddDamagePopup 8 200"), 1u);
    EXPECT_EQ(sound.Count(553), 1);
}

TEST_F(DamageTest, RecoverFullHPHealsLivingMembersAndExtendsTheDownTimer) {
    CombatPlayer up, down;
    up.kind = down.kind = 1;
    up.maxHp = down.maxHp = 300;
    // The timer of the defeated member starts at 5 and must end at 1805: 1800 is added to what is
    // left, rather than replacing it, and the HP stays 0.
    up.hp = 20, down.hp = 0, down.downTimer = 5;
    up.RecoverFullHP();
    down.RecoverFullHP();
    EXPECT_FLOAT_EQ(up.hp, 300);
    EXPECT_FLOAT_EQ(down.hp, 0);
    EXPECT_EQ(down.downTimer, 1805);
    CombatChar enemy(4);
    enemy.maxHp = 50, enemy.hp = 3;
    // The same call on a character built with 4 changes nothing, so 3 of 50 HP remain.
    enemy.RecoverFullHP();
    EXPECT_FLOAT_EQ(enemy.hp, 3);
}

TEST_F(DamageTest, ApplyDamageKnockTypesChooseTheReaction) {
    struct Case {
        int knockType;
        float weight;
        bool reacts;
        uint32_t flags;
        int level;
    };
    // A reaction depends on both knock type and weight: type 4 never reacts here, and type 0
    // reacts at weight 10 but not at 500. Damage, popup, sound and flash are expected in all rows,
    // with or without a reaction.
    const Case cases[] = {
        {0, 10, true, 0, 0}, {1, 10, true, kKnockFlinch, 0}, {2, 10, true, kKnockBack, 0},
        {3, 10, true, 0, 2}, {5, 10, true, kKnockBack, 0},   {4, 10, false, 0, 0},
        {0, 500, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knockType);
        CombatChar ch(4);
        ch.maxHp = 100, ch.hp = 100, ch.weight = c.weight;
        ch.recordReactions = true;
        // The counts below expect exactly one entry, so the entries of the previous row have to go
        // first.
        sound.Clear();
        effects.log.Clear();
        ch.ApplyDamage(Vector4(0, 5, 0), Vector4(), 12.4f, c.knockType, 2);
        // HP loses the full 12.4 while the popup shows the whole number 12.
        EXPECT_FLOAT_EQ(ch.hp, 100 - 12.4f);
        EXPECT_EQ(effects.log.Count("AddDamagePopup 2 12"), 1u);
        EXPECT_EQ(sound.Count(20), 1);
        // An assertion rather than an expectation, because the lines below index the first
        // reaction and must not run on an empty list.
        ASSERT_EQ(ch.reactions.size(), c.reacts ? 1u : 0u);
        if (c.reacts) {
            EXPECT_EQ(ch.reactions[0].flags, c.flags);
            EXPECT_EQ(ch.reactions[0].level, c.level);
        }
        // The red flash always starts.
        EXPECT_FLOAT_EQ(ch.tintState[0].fadeOut, 8);
    }
}

TEST_F(DamageTest, ApplyDamagePicksTheReactionByTheSideStruck) {
    // As the attack-hit resolution picks it: the side the source stands on
    // against the facing (facing 0 looks along -y, its left is +x), so a blow
    // from the front plays the front reaction.
    struct Case {
        Vector4 source;
        int index;  // F, R, L, B
    };
    const Case cases[] = {{Vector4(0, -5, 0), 0}, {Vector4(0, 5, 0), 3}, {Vector4(5, 0, 0), 2}, {Vector4(-5, 0, 0), 1}};
    for (const Case& c : cases) {
        CombatChar ch(4);
        ch.maxHp = 100, ch.hp = 100, ch.weight = 10;
        // The two tables get separate ranges, 10 to 13 and 20 to 23, so a wrong side and a wrong
        // table both show up in the number.
        for (int i = 0; i < 4; ++i) ch.aniDamage[i] = 10 + i, ch.aniKnockdown[i] = 20 + i;
        ch.recordReactions = true;
        ch.ApplyDamage(c.source, Vector4(), 1, 0, 2);
        ASSERT_EQ(ch.reactions.size(), 1u);
        EXPECT_EQ(ch.reactions[0].damageAnime, 10 + c.index) << c.source.x << " " << c.source.y;
    }
}

TEST_F(DamageTest, ApplyDamageOnPartyMembersScalesAndKillsIntoTheDeadMotion) {
    CombatPlayer p;
    p.kind = 1, p.maxHp = 10, p.hp = 5;
    p.ApplyDamage(Vector4(1, 0, 0), Vector4(), 0.2f, 4, 2);  // at least 1
    EXPECT_FLOAT_EQ(p.hp, 4);
    // 50 against the remaining 4 HP stops at 0. The blow before it left the member alive, so the
    // single ANI_DEAD entry belongs to this one.
    p.ApplyDamage(Vector4(1, 0, 0), Vector4(), 50, 4, 2);
    EXPECT_FLOAT_EQ(p.hp, 0);
    EXPECT_EQ(p.animeLog.Count("ANI_DEAD"), 1u);
}

TEST_F(DamageTest, BaseDefeatFadesBetweenTenAndTwentySteps) {
    CombatChar ch(4);
    ch.hp = 0;
    ch.aniDead = 5;
    int answer = 0, steps = 0;
    std::vector<float> holds;
    // Zero means the fade is still running. The limit of 100 turns a defeat that never finishes
    // into a failed check instead of an endless loop.
    while (!(answer = ch.OnDefeat(0)) && steps < 100) {
        holds.push_back(ch.deathHold);
        ++steps;
    }
    EXPECT_EQ(ch.animeLog.Count("ANI_DEAD"), 1u);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(steps, 19);  // the clock reads 20 on the 20th call
    // Index i is the value after call i + 1, when the clock stands at i + 2. Between 10 and 20 the
    // hold follows (20 - clock) / 10: clock 10 gives 1.0 and clock 15 gives 0.5.
    EXPECT_FLOAT_EQ(holds[8], 1.0f);   // clock 10
    EXPECT_FLOAT_EQ(holds[13], 0.5f);  // clock 15
    // While the dead motion plays the clock stands.
    CombatChar dying(4);
    dying.hp = 0, dying.aniDead = 5;
    // Matching the current motion to aniDead is what makes the dead motion count as playing.
    // Thirty calls would be more than enough to finish the fade if the clock ran.
    dying.layers[0].curAnime = 5;
    for (int i = 0; i < 30; ++i) EXPECT_EQ(dying.OnDefeat(0), 0);
    EXPECT_FLOAT_EQ(dying.defeatTimer, 1.0f);
}

// The defeat event runs for a named label only: arrangement lines write
// "--------" (any label beginning with "-") for none.
TEST_F(DamageTest, TheDefeatEventRunsOnlyForANamedLabel) {
    const struct {
        const char* label;
        // "-x:y" shows that the leading dash alone decides, even if the rest looks like a real
        // label.
        bool runs;
    } cases[] = {{"", false}, {"-", false}, {"--------", false}, {"-x:y", false}, {"smp07:fell", true}};
    for (const auto& c : cases) {
        CombatChar ch(4);
        ch.hp = 0;
        std::snprintf(ch.eventLabel, sizeof ch.eventLabel, "%s", c.label);
        ch.OnDefeat(0);
        EventLabel taken;
        // The label is taken from a queue in the shared game state, so the loop at the end of the
        // row empties it before the next row looks.
        const bool queued = game.TakeEventLabel(&taken);
        EXPECT_EQ(queued, c.runs) << '"' << c.label << '"';
        if (queued) {
            EXPECT_STREQ(taken.label, c.label);
        }
        while (game.TakeEventLabel(&taken)) {
        }
    }
}

// The kill counter (game flag 528) reaching 2,000 queues the defeat trophy.
TEST_F(DamageTest, TheBossDefeatRunsOnceAndClearsTheBossAfter360Steps) {
    CombatChar boss(4);
    boss.hp = 0;
    game.currentBoss = &boss;
    // One below the goal: a single defeat gives 2000, and a second count during the repeated calls
    // would show as 2001.
    GameFlagWrite(528, 1999);
    std::memset(game.trophyState + PlayRecords::kTrophies, 0xFF, PlayRecords::kPendingSlots);  // none queued
    // The loop ends as soon as the boss pointer is cleared. The limit of 400 leaves room beyond
    // 360 steps and lets the null check fail if that never happens.
    for (int i = 0; i < 400 && game.currentBoss; ++i) boss.OnDefeat(0);
    EXPECT_EQ(gm.log.Count("LevelUp 1 -1"), 1u);
    EXPECT_EQ(GameFlagRead(528), 2000);
    EXPECT_EQ(game.currentBoss, nullptr);
    // The trophy is only queued by the defeat; it has to be flushed before it reads as unlocked.
    PlayRecords::FlushTrophies(game);
    EXPECT_TRUE(PlayRecords::IsTrophyUnlocked(game, 19));
    // Game flags are shared state, so the counter is put back to zero.
    GameFlagWrite(528, 0);
}

TEST_F(DamageTest, CheckCriticalSources) {
    CombatChar target(4), enemy(4);
    CombatPlayer member;
    member.kind = 1;
    EXPECT_EQ(enemy.CheckCritical(&enemy, &target), 0);
    target.conditionTimers[6] = 10;  // cursed
    EXPECT_EQ(enemy.CheckCritical(&enemy, &target), 1);
    // Each source is switched off before the next is tried, so every result of 1 has one cause.
    target.conditionTimers[6] = 0;
    enemy.conditionTimers[11] = 3;  // critical state of the attacker
    EXPECT_EQ(enemy.CheckCritical(&enemy, &target), 1);
    // 100 and 0 are the two ends of the rate, so the answer does not hang on a random roll.
    member.combatRecord.critRate = 100;  // 1,000 per mille
    EXPECT_EQ(member.CheckCritical(&member, &target), 1);
    member.combatRecord.critRate = 0;
    EXPECT_EQ(member.CheckCritical(&member, &target), 0);
}

TEST_F(DamageTest, ReactToHitLevelThreeSlamsAStandingEnemyDown) {
    CombatChar ch(4);
    ch.weight = 10;
    const Vector4 dir(1, 0, 0);
    ch.ReactToHit(nullptr, 11, 21, 0, &dir, 3, 0, 0, 0, nullptr);
    // Negative speed drives the target down although it is marked airborne, and 21, the second
    // motion passed in, is the one that plays.
    EXPECT_FLOAT_EQ(ch.vertSpeed, -0.8f);
    EXPECT_TRUE(ch.airborne);
    EXPECT_EQ(ch.setAnimes, std::vector<int>{21});
    // Level 3 scales the horizontal knock by 0.75.
    EXPECT_NEAR(std::hypot(ch.forceVec.x, ch.forceVec.y), 0.75f, 1e-5);
}

TEST_F(DamageTest, ReactToHitHeavierAttackersLaunchHigherUpToTheCap) {
    CombatChar light(4), attacker(4);
    light.weight = 1, attacker.weight = 100;
    const Vector4 dir(0, 1, 0);
    light.ReactToHit(nullptr, 11, 21, 0, &dir, 2, 0, 0, 0, &attacker);
    // The attacker is 100 times heavier, yet the launch speed grows only by the capped factor 1.1,
    // from 0.8 to 0.88.
    EXPECT_FLOAT_EQ(light.vertSpeed, 0.8f * 1.1f);
    EXPECT_NEAR(light.Position().z, 0.2f, 1e-6);  // lifted
}

TEST_F(DamageTest, ApplyHitImpulseByLevelAndImmunity) {
    struct Case {
        int level;
        uint32_t condFlags;
        float vert;
        float push;
    };
    // Level 3 mirrors level 1 downward, level 5 doubles its lift but pushes by only 0.01, and
    // level 4 halves the speed already present. The last row is immune: its speed stays 1.0 and
    // there is no push.
    const Case cases[] = {{1, 0, 0.1375f, 1}, {2, 0, 0.2f, 1}, {3, 0, -0.1375f, 1},
                          {5, 0, 0.275f, 0.01f}, {4, 0, 0.5f, 1}, {1, 1, 1.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CombatChar ch(4);
        // Level 4 and the immune row start at 1.0, since halved or untouched could not be told
        // from zero otherwise.
        ch.vertSpeed = c.level == 4 || c.condFlags ? 1.0f : 0.0f;
        ch.condFlags = c.condFlags;
        const Vector4 dir(1, 0, 0);
        ch.ApplyHitImpulse(nullptr, 0, &dir, c.level, nullptr);
        EXPECT_FLOAT_EQ(ch.vertSpeed, c.vert);
        EXPECT_FLOAT_EQ(ch.pushVec.x, c.push);
        EXPECT_TRUE(ch.layers[0].layerFlags & 1);
    }
}

TEST_F(DamageTest, BounceOnlyFromTheGround) {
    CombatChar ch(4);
    ch.onGround = 0, ch.airborne = 1, ch.vertSpeed = -0.3f;
    // In the air the call answers 0 and leaves the falling speed alone. On the ground it answers
    // 1, takes the given speed and lifts the character by 0.2.
    EXPECT_EQ(ch.Bounce(0.5f), 0);
    EXPECT_FLOAT_EQ(ch.vertSpeed, -0.3f);
    ch.onGround = 1, ch.airborne = 0;
    EXPECT_EQ(ch.Bounce(0.5f), 1);
    EXPECT_FLOAT_EQ(ch.vertSpeed, 0.5f);
    EXPECT_NEAR(ch.Position().z, 0.2f, 1e-6);
}

}  // namespace
