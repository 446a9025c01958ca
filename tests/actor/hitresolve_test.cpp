// Attack-hit resolution, ailments and rewards, with a seeded generator.
#include <algorithm>
#include <cmath>
#include <vector>

#include "actor/hitresolve.h"
#include "actor/monster/monster.h"
#include "actor/motion/objset.h"
#include "effect/damagepopup.h"
#include "effect/efxinstance.h"
#include "field/objects/subatari.h"
#include "actor_support.h"
#include "combat_support.h"

using namespace actortest;

namespace {

using CombatMonster = CombatCharT<CMonster>;

class TextRecordingUi : public RecordingFieldUi {
public:
    int AddTextPopup(const char* text, uint32_t, float, CCharMgr*, float, int) override {
        log.Add(std::string("AddTextPopup ") + text);
        return 1;
    }
};

class HitTest : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        SetFieldUiServices(&texts);
    }
    // Strikes the target from +y (in front of a target facing 0... its back
    // is +y: facing 0 looks along -y).
    int Hit(CCharMgr* attacker, CCharMgr* target, AttackParams& p, float multiplier = 1.0f,
            Vector4 from = Vector4(0, -1, 0)) {
        const Vector4 at = target->Position();
        const Vector4 hitPoint(at.x + from.x, at.y + from.y, at.z);
        return CCharMgr::ResolveAttackHit(attacker, target, nullptr, 0, &p, nullptr, hitPoint, at, multiplier, at);
    }
    TextRecordingUi texts;
};

TEST_F(HitTest, TheBaseCaseDealsSixDamageBeforeTheFactors) {
    // base 1, factor 1, no power, defence 0, no attacker (level random 1,
    // no level gap): q = 100 / 20 and the damage 1 + 5.
    CombatMonster m;
    m.maxHp = 100, m.hp = 100, m.weight = 10;
    AttackParams p;
    p.base = 1;
    plat::SeedRand(7);
    float r3 = 0;
    do {  // a seed whose offset r3 is not positive
        plat::SeedRand(plat::RandState() + 1);
        const uint32_t s = plat::RandState();
        r3 = 6.0f * RandomFloat() - 3.0f;
        plat::SeedRand(s);
    } while (r3 > 0.0f);
    EXPECT_EQ(Hit(nullptr, &m, p), 1);
    EXPECT_FLOAT_EQ(m.hp, 94);
    EXPECT_EQ(effects.log.Count("AddDamagePopup 4 6"), 1u);
    EXPECT_EQ(sound.Count(20), 1);
    EXPECT_FLOAT_EQ(m.tintState[0].fadeOut, 8);  // red flash
}

TEST_F(HitTest, MultipliersBelowAndAtZeroDealNoDamage) {
    struct Case {
        float multiplier;
        bool marker;  // the no-damage marker
    };
    for (const Case& c : {Case{-100000.0f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.multiplier);
        CombatMonster m, attacker;
        m.weight = attacker.weight = 10;
        effects.log.Clear();
        sound.Clear();
        AttackParams p;
        p.base = 50;
        Hit(&attacker, &m, p, c.multiplier);
        EXPECT_FLOAT_EQ(m.hp, 100);
        EXPECT_EQ(effects.log.Count("AddDamagePopup 20"), c.marker ? 1u : 0u);
        EXPECT_EQ(sound.Count(22), 1);
        // The no-damage handling: impulse on the target, recoil flag on the attacker.
        EXPECT_TRUE(m.layers[0].layerFlags & 1);
        EXPECT_TRUE(attacker.layers[0].layerFlags & 1);
        EXPECT_TRUE(m.reactions.empty());
        EXPECT_TRUE(m.setAnimes.empty());
    }
}

TEST_F(HitTest, ACompanionTakesHalfAndIsKeptAtOneHp) {
    CombatPlayer leader, companion;
    leader.kind = companion.kind = 1;
    game.leader = &leader;
    CombatMonster enemy;
    companion.maxHp = companion.hp = 1000;
    companion.condFlags = 0x80000;  // never dodges
    AttackParams p;
    p.base = 100;
    p.factor = 1;
    Hit(&enemy, &companion, p);
    const float lost = 1000 - companion.hp;
    // The same hit on the leader costs twice as much.
    leader.maxHp = leader.hp = 1000;
    plat::SeedRand(1);
    CombatPlayer twin;
    twin.kind = 1, twin.maxHp = twin.hp = 1000;
    game.leader = &twin;
    Hit(&enemy, &twin, p);
    EXPECT_GT(lost, 10.0f);
    EXPECT_NEAR(lost * 2, 1000 - twin.hp, 2.0f);
    game.leader = &leader;
    companion.hp = 5;
    p.base = 5000;
    EXPECT_EQ(Hit(&enemy, &companion, p), 1);
    EXPECT_FLOAT_EQ(companion.hp, 1);
}

// A blow with both grab bits marks the member it strikes as seizable; a blow
// with one of them, a flash-guarded blow or a monster struck marks nothing.
TEST_F(HitTest, AGrabbingBlowMarksTheMemberItStrikes) {
    CombatPlayer leader, companion;
    leader.kind = companion.kind = 1;
    leader.maxHp = leader.hp = companion.maxHp = companion.hp = 1000;
    game.leader = &leader;
    CombatMonster raptor;
    AttackParams p;
    p.base = 10;
    p.hitFlags = 0x100;
    Hit(&raptor, &companion, p);
    EXPECT_EQ(companion.grabFlags, 0u);
    p.hitFlags = CPlayer::kGrabBits;
    Hit(&raptor, &companion, p);
    EXPECT_EQ(companion.grabFlags, CPlayer::kGrabBits);
    EXPECT_TRUE(companion.IsSeizable());
    Hit(&raptor, &leader, p);
    EXPECT_TRUE(leader.IsSeizable());
    // The leader's flash guard takes the blow whole.
    leader.grabFlags = 0;
    leader.justGuardTimer = 5;
    Hit(&raptor, &leader, p);
    EXPECT_EQ(leader.grabFlags, 0u);
}

// A companion deals half of what the leader deals with the same blow.
TEST_F(HitTest, ACompanionDealsHalfToEnemies) {
    CombatPlayer leader, companion;
    leader.kind = companion.kind = 1;
    game.leader = &leader;
    float lost[2] = {};
    CCharMgr* attackers[2] = {&leader, &companion};
    for (int i = 0; i < 2; ++i) {
        plat::SeedRand(3);
        CombatMonster m;
        m.maxHp = m.hp = 10000, m.weight = 10;
        AttackParams p;
        p.base = 200;
        p.factor = 1;
        Hit(attackers[i], &m, p);
        lost[i] = 10000 - m.hp;
    }
    EXPECT_GT(lost[0], 50.0f);
    EXPECT_NEAR(lost[1] * 2, lost[0], 2.0f);
    game.leader = nullptr;
}

// The leader's blow on a monster: the number shown in the field's popup
// table is yellow for a strong hit, blue for a weak one, white otherwise.
TEST_F(HitTest, DamageNumbersOnMonstersShowTheStrengthOfTheHit) {
    CombatPlayer leader;
    leader.kind = 1;
    game.leader = &leader;
    game.gameMain = &gm;
    SetEffectServices(nullptr);  // the game's own popups
    Matrix4 m;
    m.Identity();
    struct Case {
        const char* what;
        uint32_t hitFlags;
        int attribute;  // the monster's first attribute, 0 none
        float multiplier;
        float r, g, b;
    };
    const Case cases[] = {
        {"plain", 0, 0, 1.0f, 1.0f, 1.0f, 1.0f},
        {"multiplier above 1.25", 0, 0, 1.3f, 1.0f, 1.0f, 0.0f},
        {"multiplier 0.75", 0, 0, 0.75f, 0.45f, 0.45f, 1.0f},
        {"multiplier 0.8", 0, 0, 0.8f, 1.0f, 1.0f, 1.0f},
        {"element it fears (code 6)", 0x1000000, 25, 1.0f, 1.0f, 1.0f, 0.0f},
        {"element it shrugs off (code 2)", 0x1000000, 24, 1.0f, 0.45f, 0.45f, 1.0f},
        {"element it fears, weak multiplier", 0x4000000, 26, 0.5f, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gm.damagePopups.Clear();
        plat::SeedRand(3);
        CombatMonster target;
        target.maxHp = target.hp = 10000, target.weight = 10;
        target.attributes[0] = static_cast<uint8_t>(c.attribute);
        AttackParams p;
        p.base = 200;
        p.factor = 1;
        p.hitFlags = c.hitFlags;
        Hit(&leader, &target, p, c.multiplier);
        gm.damagePopups.Update(1, m, m);  // the field's step: kinds 4 to 6 keep the colour they were given
        ASSERT_EQ(gm.damagePopups.LiveCount(), 1);
        const DamagePopup d = gm.damagePopups.At(0);
        EXPECT_GE(d.kind, 4);
        EXPECT_LE(d.kind, 6);
        EXPECT_FLOAT_EQ(d.colour[0], c.r);
        EXPECT_FLOAT_EQ(d.colour[1], c.g);
        EXPECT_FLOAT_EQ(d.colour[2], c.b);
        gm.damagePopups.UnbindFollowPoints(&target);
    }
    gm.damagePopups.Clear();
    game.gameMain = nullptr;
    game.leader = nullptr;
}

TEST_F(HitTest, CompanionsDodgeUnderEvasionTacticsUnlessFrozenOrSingledOut) {
    struct Case {
        float freeze;
        bool focused;  // the field's focused party entry
        bool dodges;
    };
    for (const Case& c : {Case{0, false, true}, Case{30, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(c.freeze + c.focused);
        CombatPlayer leader, companion;
        leader.kind = companion.kind = 1;
        game.leader = &leader;
        game.partyTactics = 1;
        game.tables.party[2].actor = &companion;
        gm.focusedEntry = c.focused ? 2 : -1;
        companion.conditionTimers[4] = c.freeze;
        companion.facing = 3.14159265f;  // quadrant 2: a back step
        CombatMonster enemy;
        AttackParams p;
        p.base = 20;
        sound.Clear();
        EXPECT_EQ(Hit(&enemy, &companion, p), c.dodges ? 0 : 1);
        EXPECT_EQ(companion.hp == 100, c.dodges);
        EXPECT_EQ(companion.animeLog.Count("ANI_STEP_B"), c.dodges ? 1u : 0u);
        EXPECT_EQ(sound.Count(23), c.dodges ? 1 : 0);
        game.tables.party[2].actor = nullptr;
    }
    gm.focusedEntry = -1;
}

TEST_F(HitTest, FlashGuardPaysOnceThenTheRunningCounterPaysLess) {
    CombatPlayer leader;
    leader.kind = 1;
    game.leader = &leader;
    CombatMonster enemy;
    AttackParams p;
    p.base = 100;
    leader.justGuardTimer = 5;
    EXPECT_EQ(Hit(&enemy, &leader, p), 1);
    EXPECT_EQ(gm.sp, 1500);
    EXPECT_EQ(gm.ex, 3000);
    EXPECT_FLOAT_EQ(leader.hp, 100);
    EXPECT_EQ(texts.log.Count("AddTextPopup Flash Guard!"), 1u);
    EXPECT_EQ(leader.guardLock, 20);
    EXPECT_EQ(leader.guardCount, 20);
    EXPECT_EQ(leader.guardState, -30);
    // While the lock runs and the window is closed, hits are ignored.
    EXPECT_EQ(Hit(&enemy, &leader, p), 1);
    EXPECT_FLOAT_EQ(leader.hp, 100);
    // A guard inside the running counter.
    leader.justGuardTimer = 3;
    Hit(&enemy, &leader, p);
    EXPECT_EQ(gm.sp, 1525);
    EXPECT_EQ(gm.ex, 3375);
    EXPECT_EQ(texts.log.Count("AddTextPopup Flash Guard!"), 1u);
}

TEST_F(HitTest, AFrontGuardDoesNotStopAHitFromBehind) {
    struct Case {
        Vector4 from;
        uint8_t aiming;
        bool guarded;
    };
    // Facing 0 looks along -y: the front is -y; an aiming character's front
    // is where it aims (pi: +y).
    const Case cases[] = {{Vector4(0, -1, 0), 0, true},
                          {Vector4(0, 1, 0), 0, false},
                          {Vector4(0, -1, 0), 1, false},
                          {Vector4(0, 1, 0), 1, true}};
    for (const Case& c : cases) {
        CombatMonster m, attacker;
        m.weight = attacker.weight = 10;
        m.stateFlags = 0x80 | 0x40000000;  // front arc, absorbing
        m.facing = 0.0f;
        m.aimFacing = 3.14159265f;
        m.aimActive = c.aiming;
        AttackParams p;
        p.base = 10;
        Hit(&attacker, &m, p, 1.0f, c.from);
        EXPECT_EQ(m.hp == 100, c.guarded) << c.from.y << " aiming " << int(c.aiming);
    }
}

// A blow's knock: the knock step scales the unit direction for a light
// living body (0.7 x 0.65 x b, b = 1 between equal weights) and for a slain
// one that keeps its knock (0.7 x min(1.4, 3 x 0.65)); the bodies it leaves
// out (weight 500 or more, or slain without the keep-knock byte) keep the
// unit direction; the reaction gives no push to a body with resistance A or
// with condition flag 1. A living body then moves by its own steps (a slain
// one only while its defeat motion lets it).
TEST_F(HitTest, ABlowPushesByTheKnockStepOrTheUnitDirection) {
    struct Case {
        const char* what;
        float weight, hp;
        uint8_t keepKnock;
        uint32_t stateFlags, condFlags;
        float knock;
    };
    const Case cases[] = {{"light", 60, 1000, 0, 0, 0, 0.7f * 0.65f},
                          {"heavy", 900, 1000, 0, 0, 0, 1.0f},
                          {"heavy at the bound", 500, 1000, 0, 0, 0, 1.0f},
                          {"light, slain", 60, 2, 0, 0, 0, 1.0f},
                          {"light, slain, keeping its knock", 60, 2, 1, 0, 0, 0.7f * 1.4f},
                          {"heavy, resistance A", 900, 1000, 0, 0x1000000, 0, 0.0f},
                          {"heavy, no knock-back", 900, 1000, 0, 0, 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CombatMonster attacker, m;
        attacker.weight = 60;
        attacker.SetPos(0, -1, 0);
        m.weight = c.weight, m.maxHp = 1000, m.hp = c.hp, m.keepKnock = c.keepKnock;
        m.stateFlags = c.stateFlags, m.condFlags = c.condFlags;
        m.timeStep = 1.0f, m.onGround = 1, m.collR = 0.5f;
        for (LayerRecord& l : m.layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
        AttackParams p;
        p.base = 50, p.factor = 1, p.dirMode = 0x40;  // pushed away from the attacker, along +y
        ASSERT_EQ(Hit(&attacker, &m, p), 1);
        ASSERT_LT(m.hp, c.hp);
        EXPECT_NEAR(m.forceVec.x, 0.0f, 1e-5f);
        EXPECT_NEAR(m.forceVec.y, c.knock, 1e-4f);
        if (m.hp < 1.0f) continue;
        for (int i = 0; i < 30; ++i) m.Move(0, 0);
        if (c.knock > 0.0f)
            EXPECT_GT(m.Position().y, 0.1f);
        else
            EXPECT_NEAR(m.Position().y, 0.0f, 1e-4f);
        EXPECT_NEAR(m.Position().x, 0.0f, 1e-4f);
    }
}

TEST_F(HitTest, PoisonTicksOnALevel99MemberAndStopsAtOneHp) {
    CombatPlayer p;
    p.kind = 1, p.level = 99, p.maxHp = 500, p.hp = 500;
    p.conditionTimers[0] = 1000;
    const float tick = std::max(1.0f, 1.5f * std::pow(99.0f, 0.3f));
    int ticks = 0;
    for (uint32_t f = 1; f <= 120; ++f) {
        game.stepCounter = f;
        const float before = p.hp;
        p.UpdateConditions();
        if (p.hp < before) {
            ++ticks;
            EXPECT_NEAR(before - p.hp, tick, 1e-3);
        }
    }
    EXPECT_EQ(ticks, 2);  // every 60 steps
    p.hp = 4;
    game.stepCounter = 180;
    effects.log.Clear();
    p.UpdateConditions();
    EXPECT_FLOAT_EQ(p.hp, 1);
    EXPECT_EQ(effects.log.Count("AddDamagePopup 10"), 0u);
}

TEST_F(HitTest, AilmentsLandRespectResistanceAndDoNotStack) {
    CombatMonster attacker;
    CombatPlayer victim;
    victim.kind = 1;
    int8_t resist[68] = {};
    AttackParams p;
    p.hitFlags = 0x2;  // freeze
    p.ailmentPower = 255;
    InflictAilments(&attacker, &victim, p, resist);
    EXPECT_GE(victim.conditionTimers[4], 45);
    EXPECT_EQ(texts.log.Count("AddTextPopup FREEZE"), 1u);
    EXPECT_EQ(sound.Count(281), 1);
    const float running = victim.conditionTimers[4];
    InflictAilments(&attacker, &victim, p, resist);
    EXPECT_FLOAT_EQ(victim.conditionTimers[4], running);  // no re-infliction while it runs
    victim.conditionTimers[4] = 0;
    resist[14] = 100;
    InflictAilments(&attacker, &victim, p, resist);
    EXPECT_FLOAT_EQ(victim.conditionTimers[4], 0);
    EXPECT_EQ(texts.log.Count("AddTextPopup RESIST FREEZE"), 1u);
}

// A hit on a sub-hit part inflicts on its owner: a running ailment of the
// owner is not rolled again however often the part is struck; a burning
// part that hands its hits on burns by its owner's HP.
TEST_F(HitTest, APartsAilmentsAreItsOwners) {
    CombatMonster attacker, owner;
    owner.maxHp = owner.hp = 8000;
    CSubAtari part;
    part.kind = 4;
    part.ownerChar = &owner;
    part.maxHp = part.hp = 10;
    int8_t resist[68] = {};
    AttackParams p;
    p.hitFlags = 0x80;  // flame
    p.ailmentPower = 255;
    InflictAilments(&attacker, &part, p, resist);
    EXPECT_FLOAT_EQ(owner.conditionTimers[3], 90.0f);
    EXPECT_EQ(part.conditionTimers[3], 0.0f);
    owner.conditionTimers[3] = 40.0f;
    for (int i = 0; i < 5; ++i) InflictAilments(&attacker, &part, p, resist);
    EXPECT_FLOAT_EQ(owner.conditionTimers[3], 40.0f) << "not re-rolled through the part";
    EXPECT_EQ(texts.log.Count("AddTextPopup FLAME"), 1u);
    EXPECT_EQ(sound.Count(282), 1);

    // Burning: w = max HP^0.9 x 0.066667 / 30 of the owner, not the part's 10.
    part.conditionTimers[3] = 50.0f;
    game.stepCounter = 1;
    part.UpdateConditions();
    const float w = std::pow(8000.0f, 0.9f) * 0.066667f / 30.0f;
    EXPECT_NEAR(10.0f - part.hp, w, 1e-3f);
}

// A sub-hit part bound from its set entry shares its owner's HP when the
// entry's HP mode is 1 (the blow goes on to the owner, the part is whole
// again) and keeps HP of its own for mode 0 (the blow stays on the part).
TEST_F(HitTest, APartSharesItsOwnersHpByItsEntrysMode) {
    struct Case {
        int32_t mode, hp;
        float partHp;  // what binding gives it
        bool shares;
    };
    for (const Case& c : {Case{0, 100, 100.0f, false}, Case{1, 80, 80.0f, true}}) {
        SCOPED_TRACE(c.mode);
        CombatMonster owner;
        owner.maxHp = owner.hp = 1000;
        owner.stunPiyoReg = 100000;
        CSubAtari part;
        SSubAtariSet e{};
        e.kind = 1;
        e.hpMode = c.mode;
        e.hp = c.hp;
        owner.InitSubAtari(&part, &e, 1);  // as binding the motion set does
        ASSERT_FLOAT_EQ(part.hp, c.partHp);
        AttackParams p;
        p.base = 1;
        ASSERT_EQ(Hit(nullptr, &part, p), 1);
        if (c.shares) {
            EXPECT_FLOAT_EQ(part.hp, c.partHp) << "whole again";
            EXPECT_LT(owner.hp, 1000.0f) << "the owner took the blow";
        } else {
            EXPECT_LT(part.hp, c.partHp) << "the part kept the blow";
            EXPECT_FLOAT_EQ(owner.hp, 1000.0f);
        }
    }
}

// A blow that breaks a sub-hit part starts the part's own hit-effect id
// where it landed (the excellent mark picks the second); the owner's death
// effect is for the owner's own death; a part that survives starts nothing.
TEST_F(HitTest, ABrokenPartStartsItsOwnHitEffect) {
    CombatPlayer leader;
    leader.kind = 1;
    game.leader = &leader;
    CombatMonster owner;
    owner.maxHp = owner.hp = 8000;
    owner.stunPiyoReg = 100000;
    owner.deadEffect = owner.weakEffect = 777;
    struct Case {
        float hp;
        bool excellent;
        const char* spawned;
    };
    const Case cases[] = {{5, false, "SpawnEffect 61100 3 4"}, {5, true, "SpawnEffect 61110 3 4"}, {50, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        CSubAtari part;
        part.kind = 4;
        part.ownerChar = &owner;
        part.maxHp = 50, part.hp = c.hp;
        part.hpBonus = 0;
        part.deadEffect = 61100, part.weakEffect = 61110;
        gm.log.Clear();
        AttackParams p;
        HitRewardState s;
        s.damage = 10, s.excellent = c.excellent;
        s.contact = Vector4(3, 4, 1);
        GrantHitRewards(s, &leader, &part, p);
        EXPECT_EQ(gm.log.Count("SpawnEffect 777"), 0u);
        EXPECT_EQ(gm.log.Count("SpawnEffect 611"), c.spawned ? 1u : 0u);
        if (c.spawned) {
            EXPECT_EQ(gm.log.Count(c.spawned), 1u);
        }
    }
    // The owner's own death still starts its effect.
    owner.hp = 5;
    gm.log.Clear();
    AttackParams p;
    HitRewardState s;
    s.damage = 10;
    GrantHitRewards(s, &leader, &owner, p);
    EXPECT_EQ(gm.log.Count("SpawnEffect 777"), 1u);
    game.leader = nullptr;
}

TEST_F(HitTest, ANegativeCurseResistanceKeepsTheMemberCursed) {
    CombatPlayer p;
    p.kind = 1;
    p.combatRecord.ailmentResist[16] = -1;
    for (uint32_t f = 1; f < 50; ++f) {
        game.stepCounter = f;
        p.UpdateConditions();
        EXPECT_GE(p.conditionTimers[6], 4.0f);
    }
}

TEST_F(HitTest, CoinsOnHitDecayAndTheSixthStrikePaysOne) {
    CombatPlayer leader;
    leader.kind = 1;
    game.leader = &leader;
    CombatMonster m;
    m.gold = 1000;
    AttackParams p;
    p.dropFlags = 0x200;
    for (int i = 0; i < 7; ++i) DropOnHit(&leader, &m, p);
    EXPECT_EQ(gm.gold, (std::vector<int>{300, 90, 27, 8, 2, 1, 1}));
}

TEST_F(HitTest, ClassOneKillsAreSkillFinishesAndTakeTurnsBonuses) {
    CombatPlayer leader, companion;
    leader.kind = companion.kind = 1;
    game.leader = &leader;
    CombatMonster m;
    m.maxHp = 100, m.hp = 5;
    AttackParams skill;
    skill.hitFlags = 0x4000;
    HitRewardState s;
    s.damage = 10;
    GrantHitRewards(s, &leader, &m, skill);
    EXPECT_TRUE(s.kill);
    EXPECT_EQ(texts.log.Count("AddTextPopup Skill Finish!"), 1u);
    // Plain leader kill: no finish without the finishing flag.
    CombatMonster m2;
    m2.hp = 5;
    AttackParams plain;
    HitRewardState s2;
    s2.damage = 10;
    GrantHitRewards(s2, &leader, &m2, plain);
    EXPECT_EQ(texts.log.Count("AddTextPopup Skill Finish!"), 1u);
    // Alternation: a fresh enemy counts as last struck by the leader, so the
    // companion's first hit gives 4 + 5; the leader's next 35 + 20; a second
    // leader hit in a row no bonus.
    CombatMonster m3;
    m3.maxHp = m3.hp = 1000;
    m3.stunPiyoReg = 100000;  // the gauge never fills here
    HitRewardState a, b, c;
    a.damage = b.damage = c.damage = 1;
    gm.log.Clear();
    GrantHitRewards(a, &companion, &m3, plain);
    GrantHitRewards(b, &leader, &m3, plain);
    GrantHitRewards(c, &leader, &m3, plain);
    EXPECT_EQ(gm.log.Calls(), (std::vector<std::string>{"AddSP 9", "AddSP 55", "AddSP 35"}));
}

// A blow that leaves the enemy below a quarter of its HP lets the attacker
// try to learn, with the enemy's level and the lethal mark; a finishing
// blow of a skill does not.
TEST_F(HitTest, LowBlowsLetTheAttackerLearn) {
    struct Learner : CombatPlayer {
        void LearnSkills(int strength, int bonus) override { calls.push_back({strength, bonus}); }
        std::vector<std::pair<int, int>> calls;
    };
    struct Case {
        float hp, damage;
        uint32_t flags2;
        std::vector<std::pair<int, int>> calls;
    };
    const Case cases[] = {
        {100, 30, 0, {}},                  // 70 left
        {100, 80, 0, {{12, 0}}},           // 20 left: not lethal
        {10, 30, 0, {{12, 1}}},            // lethal
        {10, 30, 0x100000, {}},            // a skill's finishing blow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        Learner leader;
        leader.kind = 1;
        game.leader = &leader;
        CombatMonster m;
        m.maxHp = 100, m.hp = c.hp;
        m.level = 12;
        m.stunPiyoReg = 100000;
        AttackParams p;
        p.hitFlags2 = c.flags2;
        HitRewardState s;
        s.damage = c.damage;
        GrantHitRewards(s, &leader, &m, p);
        EXPECT_EQ(leader.calls, c.calls);
    }
    game.leader = nullptr;
}

// A chained effect carries the attack on, its factor halved at each jump,
// and is started at the party's scale.
TEST_F(HitTest, ChainedJumpsHalveTheFactorAtThePartyScale) {
    struct ChainField : CombatGameMain {
        CCharMgr* FindNearestActor(CCharMgr* self, float, uint32_t, int, int, int) override {
            for (size_t i = 0; i + 1 < chain.size(); ++i)
                if (chain[i] == self) return chain[i + 1];
            return nullptr;
        }
        int GetPartySkillLevel(int, int) override { return 1; }  // three jumps
        // Effects start for real, as the field starts them.
        void* SpawnEffect(int id, const Vector4& at, const Vector4& turn, const void* placement, CCharMgr* owner,
                          const float* step, int flag) override {
            return GameMain::SpawnEffect(id, at, turn, placement, owner, step, flag);
        }
        std::vector<CCharMgr*> chain;
    } field;
    SetCurrentGameMain(&field);
    efx.Init(nullptr, 1);
    EfxDefinition d;
    d.id = 123;
    d.length = 1000;
    d.collisionFlags = 0;
    ASSERT_NE(efx.DefineEffect(d), nullptr);
    field.partyScale = 0.3f;  // the party shrunk
    CombatPlayer leader;
    leader.kind = 1;
    CombatMonster a, b, c, d2;
    field.chain = {&a, &b, &c, &d2};
    AttackParams p;
    p.base = 40;
    p.factor = 0.8f;
    p.groupMask = 4;
    ChainEffect(&leader, &a, &p, 123, a.Position());
    std::vector<EfxInstance*> jumps;
    for (int slot = 0; slot < CEfxMgr::kMaxInstances; ++slot)
        if (EfxInstance* n = efx.InstanceAt(slot)) jumps.push_back(n);
    std::sort(jumps.begin(), jumps.end(), [](const EfxInstance* x, const EfxInstance* y) { return x->serial < y->serial; });
    ASSERT_EQ(jumps.size(), 3u);
    const float factors[3] = {0.4f, 0.2f, 0.1f};
    for (int i = 0; i < 3; ++i) {
        const AttackBlock& blk = jumps[i]->block;
        EXPECT_FLOAT_EQ(blk.hpFraction, factors[i]) << i;
        EXPECT_FLOAT_EQ(blk.power, 40.0f);
        EXPECT_EQ(blk.attacker, &leader);
        EXPECT_EQ(blk.targetMask, 4);
        const Matrix4& m = jumps[i]->base;
        EXPECT_NEAR(std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]), 0.3f, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(p.factor, 0.8f) << "the hit's own attack is unchanged";
    efx.ClearInstances();
    SetCurrentGameMain(&gm);
}

TEST_F(HitTest, DropTreasureTiersAndTheEmptyEnemy) {
    CombatPlayer leader;
    leader.kind = 1;
    CombatMonster m;
    m.typeCode = 0x100003;
    m.dropsLeft = 1;
    m.dropTable[0] = 11, m.dropTable[1] = 0;   // common, weight 0
    m.dropTable[4] = 22, m.dropTable[5] = 0;   // rare
    m.dropTable[8] = 33, m.dropTable[9] = 10;  // rarest only
    gm.timeOfDay = 5;
    EXPECT_EQ(m.DropTreasure(&leader, 0), 1);
    EXPECT_EQ(gm.log.Count("RequestSpawn 33"), 1u);
    EXPECT_EQ(gm.bestiary[3], 1u << 8);
    EXPECT_EQ(m.dropsLeft, 0);
    // Nothing left and the minimum reached: generous gives 3..7 coins only.
    gm.gold.clear();
    m.DropTreasure(&leader, 1);
    ASSERT_EQ(gm.gold.size(), 1u);
    EXPECT_GE(gm.gold[0], 3);
    EXPECT_LE(gm.gold[0], 7);
    m.DropTreasure(&leader, 0);
    EXPECT_EQ(gm.gold.size(), 1u);
}

TEST_F(HitTest, TheExcellentKillLoopEndsWhenDropTreasureTakesNoPart) {
    // An attacker that is no party member takes no drop: the loop must still end.
    CombatMonster m, notParty;
    m.dropsLeft = 3, m.deathTime = 1;
    ExcellentKillDrops(&m, &notParty);
    EXPECT_EQ(m.dropsLeft, 3);
    EXPECT_FLOAT_EQ(m.deathTime, 9999);
    CombatPlayer leader;
    leader.kind = 1;
    m.deathTime = 1;
    ExcellentKillDrops(&m, &leader);
    EXPECT_EQ(m.dropsLeft, 0);
}

}  // namespace
