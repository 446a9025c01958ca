// Status values by type, the setter, the stun gauge, the SP pool and the
// extra gauge.
#include <gtest/gtest.h>

#include "actor/player.h"
#include "actor_support.h"
#include "field/gameservices.h"

using namespace actortest;

namespace {

// Records each gauge orb in its inherited log by kind and angle and drops the position, so a test
// can count the orbs of one kind without knowing where they appear.
class OrbEffects : public RecordingEffects {
public:
    void SpawnGaugeOrb(int kind, const Vector4&, float angle) override {
        log.Add(Fmt("SpawnGaugeOrb %g %g", kind, angle));
    }
};

class StatusTest : public ActorTest {
protected:
    // The orb recorder goes in after the base fixture has set itself up, so it is the one in force
    // during the test. Flag 404 holds the mode bits that StunGauge changes, hence the explicit 0.
    void SetUp() override {
        ActorTest::SetUp();
        SetEffectServices(&orbs);
        GameFlagsClear();
        GameFlagWrite(404, 0);
    }
    // The party slots must let go of their players before the base fixture empties the pool, or
    // the table would be left pointing at deleted objects.
    void TearDown() override {
        GameFlagsClear();
        for (auto& e : game.tables.party) e.actor = nullptr;
        ActorTest::TearDown();
    }
    // The slot also selects the stored data: a player in slot 2 takes its HP-up counts from
    // gm.charData[2], and the one in slot 1 its SP bonus from gm.charData[1]. Kind 1 marks a party
    // member, kind 4 a monster.
    CPlayer* Member(int index) {
        auto* p = new CPlayer;
        p->kind = 1;
        game.tables.party[index].actor = p;
        return p;
    }
    // Characters belong to the arrange pool, which the fixture empties.
    CCharMgr* Monster() {
        auto* m = new CCharMgr;
        m->kind = 4;
        return m;
    }

    OrbEffects orbs;
};

TEST_F(StatusTest, PartyValuesAreCappedAndMonstersAreNot) {
    CPlayer* p = Member(2);
    CCharMgr* m = Monster();
    // Both characters get the same numbers, so a difference in the answers below comes from the
    // party caps alone.
    for (CCharMgr* c : {static_cast<CCharMgr*>(p), m}) {
        c->attack = 8000.0f;
        c->attackBonus = 1000.0f;
        c->attackRate = 0.5f;
        c->defense = 100.0f;
        c->defenseRate = -0.5f;
        c->maxHp = 9995.0f;
        c->hp = 9000.0f;
        c->hpBonus = 2000.0f;
        c->level = 98;
        c->levelBonus = 5;
    }
    gm.charData[2].params.Set(kParamMaxHpUp, 3);
    // (8000 + 1000) * (1 + 0.5) = 13500, which a party member reports as 9999. Rates are fractions
    // added to 1, so the defense rate of -0.5 halves 100 to 50.
    EXPECT_EQ(p->GetStatus(7), 9999.0f);
    EXPECT_EQ(m->GetStatus(7), 13500.0f);
    EXPECT_EQ(p->GetStatus(8), 50.0f);
    EXPECT_EQ(p->GetStatus(2), 9999.0f);
    // Type 2 is the current HP with its bonus, 9000 + 2000. It is not held to the maximum of 9995
    // here.
    EXPECT_EQ(m->GetStatus(2), 11000.0f);
    EXPECT_EQ(p->GetStatus(30), 9999.0f) << "9,995 + 3 HP-up counts of 10, capped";
    EXPECT_EQ(m->GetStatus(30), 9995.0f) << "only party members have HP-up counts";
    // 98 + 5 = 103, and a party level stops at 99.
    EXPECT_EQ(p->GetStatus(0), 99.0f);
    EXPECT_EQ(m->GetStatus(13), 0.0f);
    for (int type : {3, 6, 9, 12, 15, 18, 21, 24, 27, 29, 33, -1}) EXPECT_EQ(m->GetStatus(type), 0.0f) << type;
    m->experience = 123456.0f;
    m->gold = 20000.0f;
    EXPECT_EQ(m->GetStatus(25), 123456.0f);
    EXPECT_EQ(m->GetStatus(26), 20000.0f);
}

// Reading type 1 has a side effect: it works out the maximum and lowers the stored hp to it. Until
// someone asks, HP gained under a bonus outlives that bonus, so the order of the reads matters.
TEST_F(StatusTest, AskingForTheMaximumClipsTheHp) {
    CCharMgr* m = Monster();
    m->maxHp = 100.0f;
    m->maxHpBonus = 50.0f;
    m->hp = 140.0f;
    EXPECT_EQ(m->GetStatus(2), 140.0f);
    m->maxHpBonus = 0.0f;  // the bonus ends
    EXPECT_EQ(m->hp, 140.0f) << "only type 1 clips";
    EXPECT_EQ(m->GetStatus(1), 100.0f);
    EXPECT_EQ(m->hp, 100.0f);
}

TEST_F(StatusTest, SetParamByType) {
    CCharMgr* m = Monster();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where a plain cast would give 2
    // and -2.
    m->SetParamFloat(0, 2.5f);
    EXPECT_EQ(m->level, 3);
    m->SetParamFloat(0, -2.5f);
    EXPECT_EQ(m->level, -3);
    m->SetParamInt(0, 7);
    EXPECT_EQ(m->level, 7);
    // The setter's type numbers are not the getter's. Here 1 writes hp and 4 writes maxHp, while
    // GetStatus(1) answers the maximum; experience and gold are 15 and 16 here but 25 and 26 in
    // GetStatus.
    m->SetParamInt(1, 40);
    m->SetParamFloat(4, 80.5f);
    m->SetParamInt(7, 11);
    m->SetParamInt(8, 12);
    m->SetParamInt(15, 13);
    m->SetParamInt(16, 14);
    EXPECT_EQ(m->hp, 40.0f);
    EXPECT_EQ(m->maxHp, 80.5f);
    EXPECT_EQ(m->attack, 11.0f);
    EXPECT_EQ(m->defense, 12.0f);
    EXPECT_EQ(m->experience, 13.0f);
    EXPECT_EQ(m->gold, 14.0f);
    m->SetParamInt(2, 99);  // outside the list: ignored
    EXPECT_EQ(m->hp, 40.0f);
}

TEST_F(StatusTest, StunGauge) {
    // Each case runs against a limit of 100. The gauge is held between 0 and that limit: 5 - 20
    // ends at 0 and 95 + 10 at 100. AddStun returns 1 only in the case that reaches the limit.
    struct Case {
        const char* what;
        uint32_t modeFlags;
        int start;
        float stunTime;
        // A nonzero direct gets past the check for a stun already running, as the third and fourth
        // cases show with the same amount of 10.
        int amount, direct;
        int wantValue, wantResult;
    };
    const Case cases[] = {
        {"weak hit on the hardest mode stuns by at least 1", 2, 0, 0.0f, 1, 0, 1, 0},
        {"scaled by the easiest mode's 1.2", 4, 0, 0.0f, 10, 0, 12, 0},
        {"nothing while stunned", 0, 5, 3.0f, 10, 0, 5, 0},
        {"a direct call adds while stunned", 0, 5, 3.0f, 10, 1, 15, 0},
        {"negative lowers, not below 0", 0, 5, 0.0f, -20, 0, 0, 0},
        {"reaching the limit stuns", 0, 95, 0.0f, 10, 0, 100, 1},
    };
    for (const Case& c : cases) {
        GameFlagWrite(404, static_cast<int32_t>(c.modeFlags));
        CCharMgr* m = Monster();
        m->stunPiyoReg = 100;
        m->stunValue = c.start;
        m->stunTime = c.stunTime;
        m->hp = 50.0f;
        EXPECT_EQ(m->AddStun(c.amount, c.direct), c.wantResult) << c.what;
        EXPECT_EQ(m->stunValue, c.wantValue) << c.what;
        if (c.wantResult) {
            EXPECT_EQ(m->stunTime, 100.0f) << c.what;
            EXPECT_EQ(m->stunTimeStep, -1.0f) << c.what;
            // The log is not cleared between cases, so this count of 1 holds because a single case
            // stuns. A second stunning case would need a clear or a higher count.
            EXPECT_EQ(gm.log.Count("SpawnEffect 110440"), 1u) << c.what;
        }
    }
}

TEST_F(StatusTest, StunNeedsHpOrTheFlagAndGoesThroughParts) {
    CCharMgr* m = Monster();
    m->stunPiyoReg = 10;
    m->hp = 1.0f;
    EXPECT_EQ(m->AddStun(10, 1), 0) << "a monster at 1 HP does not swoon";
    EXPECT_EQ(m->stunTime, 0.0f);
    // With this bit set, a monster at 1 HP can be stunned after all.
    m->condFlags |= 0x200;
    // The refused call may still have moved the gauge, so it starts again from 0 and the next 10
    // reaches the limit of 10 by itself.
    m->stunValue = 0;
    EXPECT_EQ(m->AddStun(10, 1), 1);
    CCharMgr* p = Member(0);
    EXPECT_EQ(p->AddStun(10, 1), 0) << "only monsters take stun";
}

TEST_F(StatusTest, SpFromHitsComesAsOrbsOf150WithTheChainBonus) {
    CPlayer* leader = Member(0);
    CPlayer* second = Member(1);
    CPlayer* third = Member(2);
    game.leader = leader;
    CCharMgr* m = Monster();
    // A member counts for the chain through either its lock target or its recent enemy. The two
    // members besides the hitter each add 3 percent of the running amount, rounded down, plus 10.
    leader->lockTarget = m;
    second->lockTarget = m;
    third->recentEnemy = m;
    // 100 -> +3 +10 = 113 -> +3 +10 = 126.
    EXPECT_EQ(gm.AddSP(100, leader, m, 0, 0), 126);
    EXPECT_EQ(orbs.log.Count("SpawnGaugeOrb 0"), 0u) << "126 waits for the next hit";
    EXPECT_EQ(gm.AddSP(100, leader, m, 0, 1), 100) << "no bonus";
    EXPECT_EQ(orbs.log.Count("SpawnGaugeOrb 0"), 1u);
    // 126 + 100 = 226 pays for one orb of 150 and leaves 76 for later hits.
    EXPECT_EQ(gm.spOrbAccum, 76.0f);
    EXPECT_EQ(gm.spPool, 0) << "the pool fills only when orbs arrive";
    // Without a member or target there is no orb to wait for, so the amount goes straight into the
    // pool, which is kept between 0 and 10000.
    gm.AddSP(150, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.spPool, 150);
    // The fourth argument keeps this gain out of spRecord, whose total stays at the earlier 150.
    gm.AddSP(20000, nullptr, nullptr, 1, 0);
    EXPECT_EQ(gm.spPool, 10000);
    EXPECT_EQ(gm.spRecord.total, 150) << "no record";
    gm.AddSP(-20000, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.spPool, 0);
    gm.charData[1].spBonusPercent = 50;
    EXPECT_EQ(gm.AddSP(100, second, nullptr, 0, 0), 150) << "a member's bonus percent; chain off without the target";
}

TEST_F(StatusTest, ExtraGaugeFillsOnlyWhenEnabled) {
    // Flag 435 is the gauge itself and flag 440 enables filling. With 440 clear a gain is refused,
    // yet a negative amount is still taken off.
    EXPECT_EQ(gm.AddEX(5000, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(gm.GetFlag(435), 0);
    gm.SetFlag(435, 3000);
    gm.AddEX(-1000, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.GetFlag(435), 2000) << "spent with the flag clear";
    gm.SetFlag(440, 1);
    CPlayer* leader = Member(0);
    game.leader = leader;
    gm.AddEX(97000, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.GetFlag(435), 99000);
    EXPECT_EQ(gm.log.Count("SpawnEffect 110320"), 0u);
    gm.AddEX(5000, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.GetFlag(435), 100000);
    EXPECT_EQ(gm.log.Count("SpawnEffect 110320"), 1u);
    gm.AddEX(5000, nullptr, nullptr, 0, 0);
    EXPECT_EQ(gm.log.Count("SpawnEffect 110320"), 1u) << "only on reaching the top";
    // The record adds up the amounts asked for, 97000 + 5000 + 5000, including what the full gauge
    // could not hold. The refused gain and the spending before it do not count.
    EXPECT_EQ(gm.exRecord.total, 107000);
    CCharMgr* m = Monster();
    EXPECT_EQ(gm.AddEX(1000, leader, m, 0, 0), 1000);
    EXPECT_EQ(orbs.log.Count("SpawnGaugeOrb 2"), 1u);
}

// Slot 4 has no actor at first, so the answers come from the stored blocks under the same caps:
// maximum HP is 9000 + 500 + 60 * 10 = 10100, cut to 9999, and type 7 is 9990 + 100, also cut.
TEST_F(StatusTest, StoredPartyStatusAndMenuQueries) {
    StatusBlock& s = gm.storedStatus[4];
    StatusBonusBlock& b = gm.storedBonus[4];
    s.level = 120;
    s.maxHp = 9000.0f;
    b.maxHpBonus = 500.0f;
    s.hp = 9800.0f;
    s.str = 9990.0f;
    b.strBonus = 100.0f;
    gm.charData[4].params.Set(kParamMaxHpUp, 60);
    gm.charData[4].attackAttr = 0x21;
    EXPECT_EQ(gm.GetPartyStatus(4, 0), 99.0f);
    EXPECT_EQ(gm.GetPartyStatus(4, 30), 9999.0f);
    EXPECT_EQ(gm.GetPartyStatus(4, 7), 9999.0f);
    EXPECT_EQ(gm.GetPartyStatus(4, 26), 0.0f);
    EXPECT_EQ(gm.GetPartyStatus(10, 0), 0.0f);
    EXPECT_EQ(gm.GetMemberAttackAttr(4), 0x21);
    EXPECT_EQ(gm.GetMemberAttackAttr(10), 0);
    CPlayer* p = Member(4);
    p->level = 12;
    EXPECT_EQ(gm.GetPartyStatus(4, 0), 12.0f) << "a member on the field answers itself";

    // Day includes 4.0 and ends just before 19.0, so both edges are tested from each side.
    const std::pair<float, float> hours[] = {{3.9f, 0.3f}, {4.0f, 0.0f}, {18.9f, 0.0f}, {19.0f, 0.3f}};
    for (auto [hour, bonus] : hours) {
        gm.hour = hour;
        EXPECT_EQ(gm.NightSizeBonus(), bonus) << hour;
    }
    uint8_t tactics = 0;
    GameMain::SetTacticsChoice(tactics, 5);
    EXPECT_EQ(tactics, 1);
    EXPECT_EQ(GameMain::ShownTacticsChoice(7), 1);
}

}  // namespace
