// The boss bases: chance rolls, HP percent, the countdown timers, the
// character variables, turning windows, the stun guard and immunity, the
// angle helpers, the party collection, the minion's rewards, the action
// step and the defeat's release of the current boss and the preset camera.
#include <cmath>

#include "actor/monster/bossbase.h"
#include "actor/monster/devkeys.h"
#include "app/fake_input.h"
#include "field/camera.h"
#include "monster_support.h"
#include "platform/input.h"
#include "platform/random.h"

namespace actortest {
namespace {

class TestBoss : public CBossSAI_C {
public:
    TestBoss() {
        kind = 4;
        maxHp = hp = 1000.0f;
        typeCode = 0x100081;
    }
    int RequestAnime(int id, int, int) override {
        log.Add(Fmt("RequestAnime %g", id));
        return 1;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
    void OnAnimeChanged(int32_t a, int32_t b) override { log.Add(Fmt("Changed %g %g", a, b)); }
    void PlanCombo() override { log.Add("PlanCombo"); }
    CallLog log;
};

// A camera that records what the bosses hand it.
class PresetCamera : public RecordingCamera {
public:
    void SavePreset(int mode, int, int) override {
        log.Add(Fmt("SavePreset %g", mode));
        presetMode = mode;
    }
    void SetBossCameraParams(const PresetCameraParams& p) override { params.push_back(p); }
    void ReleasePreset() override {
        log.Add("ReleasePreset");
        presetMode = 0;
    }
    std::vector<PresetCameraParams> params;
};

class BossBase : public MonsterTest {};

TEST_F(BossBase, ChanceAndHPPercent) {
    EXPECT_FALSE(CBossSAI_C::RollChance(0));
    EXPECT_TRUE(CBossSAI_C::RollChance(100));
    for (uint32_t seed : {1u, 2u, 77u}) {
        plat::SeedRand(seed);
        const bool expect = plat::Rand() % 100 < 50;
        plat::SeedRand(seed);
        EXPECT_EQ(CBossSAI_C::RollChance(50), expect) << seed;
    }
    struct Case {
        float hp, maxHp;
        int percent;
    };
    for (const Case& k : {Case{50, 0.5f, 0}, Case{200, 100, 100}, Case{-5, 100, 0}, Case{33.9f, 100, 33}}) {
        TestBoss b;
        b.hp = k.hp;
        b.maxHp = k.maxHp;
        EXPECT_EQ(b.GetHPPercent(), k.percent) << k.hp << "/" << k.maxHp;
    }
}

TEST_F(BossBase, UpdateRunsTimersHookAndStunGuard) {
    TestBoss b;
    b.OnInit();
    b.initDone = 1;
    b.timers[0] = 3.0f;
    b.timers[1] = 8.0f;
    b.lastClock = 10.0f;
    b.globalTimer = 15.0f;
    b.layers[0].curAnime = 7;
    b.stunPiyoReg = 64;
    b.stunValue = 70;
    b.SetStunGuard(true);
    EXPECT_EQ(b.stunValue, 63);
    b.stunValue = 70;
    b.Update(0, 0, 0);
    EXPECT_FLOAT_EQ(b.elapsed, 5.0f);
    EXPECT_EQ(b.timers[0], 0.0f);  // not -2
    EXPECT_FLOAT_EQ(b.timers[1], 3.0f);
    EXPECT_EQ(b.timers[2], 0.0f);
    EXPECT_EQ(b.stunValue, 61);  // 63 - (64 >> 5)
    EXPECT_TRUE(b.GetLayerFlags2() & 0x1);
    EXPECT_EQ(b.log.Count("Changed 7 -1"), 1u);
    // The clock running back gives no negative elapsed time; the same
    // animation calls no hook.
    b.globalTimer = 2.0f;
    b.Update(0, 0, 0);
    EXPECT_EQ(b.elapsed, 0.0f);
    EXPECT_FLOAT_EQ(b.timers[1], 3.0f);
    EXPECT_EQ(b.log.Count("Changed 7 -1"), 1u);
    b.SetStunGuard(false);
    b.Update(0, 0, 0);
    EXPECT_FALSE(b.GetLayerFlags2() & 0x1);
}

TEST_F(BossBase, CharacterVariables) {
    TestBoss b;
    b.SetIntVar(7, 5);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(b.GetIntVar(n), 5);
    b.SetIntVar(2, 9);
    EXPECT_EQ(b.GetIntVar(1), 5);
    EXPECT_EQ(b.GetIntVar(2), 9);
    b.SetIntVar(-1, 3);  // compared unsigned: all four
    EXPECT_EQ(b.GetIntVar(0), 3);
    b.SetFloatVar(1, 2.5f);
    EXPECT_FLOAT_EQ(b.GetFloatVar(1), 2.5f);
    EXPECT_EQ(b.GetFloatVar(0), 0.0f);
}

TEST_F(BossBase, TurnWindows) {
    struct Case {
        float lo, hi;
        float expectDeg;
    };
    // The bearing toward the target is 90 degrees.
    const Case cases[] = {{30, -30, 30}, {-30, 30, 30}, {-400, 400, 90}, {100, 170, 100}, {-10, 10, 10}};
    const float bearing = 90.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lo);
        TestBoss b;
        // AngleOf(-vx, -vy) is the bearing: the vector to the target is (-1, 0).
        b.leaderOffset = Vector4(-10.0f, 0.0f, 0.0f);
        ASSERT_NEAR(AngleOf(10.0f, 0.0f) / 0.0174533f, bearing, 0.01f);
        b.leaderDistSq = 100.0f;
        b.TurnToTarget(k.lo, k.hi, 12);
        EXPECT_NEAR(b.orderFacing / 0.0174533f, k.expectDeg, 0.01f);
        EXPECT_EQ(b.moveOrder, 9);
        EXPECT_EQ(b.aiTimer, 12u);
        EXPECT_EQ(b.aimTimer, 12u);
    }
    // Facing it already: back to the wait motion.
    TestBoss facing;
    facing.waitAnime.anime = 3;
    facing.leaderOffset = Vector4(-10.0f, 0.0f, 0.0f);
    facing.leaderDistSq = 100.0f;
    facing.facing = bearing * 0.0174533f;
    facing.TurnToTarget(-180, 180, 4);
    EXPECT_EQ(facing.log.Count("RequestAnime 3"), 1u);
    // No distance: nothing happens.
    TestBoss still;
    still.TurnToTarget(-180, 180, 5);
    EXPECT_EQ(still.moveOrder, 0);
    // Far: approach; near: turn.
    TestBoss b;
    b.leaderOffset = Vector4(0, 10, 0);
    b.leaderDistSq = b.leaderDistSq2 = 100.0f;
    EXPECT_TRUE(b.ApproachOrTurn(20, 50.0f));
    EXPECT_EQ(b.moveOrder, 1);
    EXPECT_FALSE(b.ApproachOrTurn(20, 200.0f));
    EXPECT_EQ(b.moveOrder, 9);
}

TEST_F(BossBase, AngleHelpers) {
    EXPECT_NEAR(CBossKUtils::AngleDelta(0.1f, 6.2f), -0.183f, 0.001f);
    EXPECT_NEAR(CBossKUtils::AngleDelta(6.2f, 0.1f), 0.183f, 0.001f);
    EXPECT_NEAR(CBossKUtils::WrapAngle2Pi(-0.5f), 6.2831855f - 0.5f, 1e-5f);
    EXPECT_NEAR(CBossSAI_C::WrapAnglePi(4.0f), 4.0f - 6.2831855f, 1e-5f);
    EXPECT_EQ(CBossKUtils::Ease(0.0f), 0.0f);
    EXPECT_EQ(CBossKUtils::Ease(1.0f), 1.0f);
    EXPECT_NEAR(BossEase(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(BossEase(0.1f), 0.028f, 1e-6f);
    EXPECT_EQ(BossEase(7.0f), 1.0f);
    float v = 0.0f;
    CBossKUtils::StepToward(&v, 1.0f, -1.0f, 0.5f, -0.1f, 0.4f);
    EXPECT_FLOAT_EQ(v, 0.4f);
    CBossKUtils::StepToward(&v, 1.0f, -1.0f, 0.5f, -0.1f, 0.4f);
    EXPECT_FLOAT_EQ(v, 0.5f);  // the upper bound
    CBossKUtils::StepToward(&v, -1.0f, -0.45f, 0.5f, -1.0f, 0.4f);
    EXPECT_FLOAT_EQ(v, -0.45f);  // the lower bound
    // Pulled onto the nearer edge of 1.0 +- 0.5 once further than the half
    // width beyond it; nearer angles stay.
    EXPECT_NEAR(CBossKUtils::KeepAngleNear(0.5f, 1.0f, 3.0f), 1.5f, 1e-5f);
    EXPECT_NEAR(CBossKUtils::KeepAngleNear(0.5f, 1.0f, -1.0f), 0.5f, 1e-5f);
    EXPECT_NEAR(CBossKUtils::KeepAngleNear(0.5f, 1.0f, 1.8f), 1.8f, 1e-5f);
    EXPECT_NEAR(CBossKUtils::KeepAngleNear(0.5f, 1.0f, 1.2f), 1.2f, 1e-5f);
    EXPECT_NEAR(CBossKUtils::KeepAngleNear(0.0f, 1.0f, 2.0f), 1.0f, 1e-5f);
}

TEST_F(BossBase, StunImmunityAndSaturatingStun) {
    class KBoss : public CBossKUtils {
    } b;
    b.kind = 4;
    b.stunPiyoReg = 80;
    b.stunValue = 40;
    b.SetStunImmune(true);
    EXPECT_EQ(b.stunPiyoReg, 999999);
    EXPECT_EQ(b.stunValue, 0);
    EXPECT_TRUE(b.GetLayerFlags2() & 0x1);
    b.SetStunImmune(false);
    EXPECT_EQ(b.stunPiyoReg, 80);
    EXPECT_FALSE(b.GetLayerFlags2() & 0x1);
    // The development key's huge addition: no signed overflow, the value
    // stops at the threshold.
    b.stunValue = 70;
    AddStunSaturating(&b, 999999999LL * 4);
    EXPECT_EQ(b.stunValue, 80);
    b.stunValue = 2147483000;
    AddStunSaturating(&b, 999999999LL);
    EXPECT_GE(b.stunValue, 0);
}

TEST_F(BossBase, PartyCollection) {
    PartyChar a, c;
    game.tables.party[3].actor = &a;
    game.tables.party[5].actor = &c;
    gm.activeSlots[0] = 3;
    gm.activeSlots[1] = 0;  // the leader
    gm.activeSlots[2] = 5;
    gm.activeSlots[3] = -1;
    gm.partyState[0] = 2;
    gm.partyState[3] = 1;
    gm.partyState[5] = 0;
    CCharMgr* out[4];
    EXPECT_EQ(CBossSAI_C::CollectPartyActors(out), 3);
    EXPECT_EQ(out[0], &leader);
    EXPECT_EQ(out[1], &a);
    EXPECT_EQ(out[2], &c);
    EXPECT_EQ(out[3], nullptr);
    EXPECT_EQ(CBossSAI_C::CountPartySlots(), 3);
    EXPECT_TRUE(CBossSAI_C::IsPartyMemberPresent(3));
    EXPECT_FALSE(CBossSAI_C::IsPartyMemberPresent(5));
    EXPECT_FALSE(CBossSAI_C::IsPartyMemberPresent(-1));
    TestBoss b;
    EXPECT_EQ(b.GetPartyActor(2), &c);
    EXPECT_EQ(b.GetPartyActor(4), nullptr);
}

TEST_F(BossBase, MinionGivesNothing) {
    TestMonster m;
    m.dropTable[0] = 12, m.dropTable[1] = 100, m.dropTable[2] = 2, m.dropTable[3] = 4;
    m.FillDefeatDrops();
    m.experience = 50.0f;
    m.gold = 30.0f;
    CBossSAI_C::ResetMinionAI(&m);
    for (const DefeatDrop& d : m.defeatDrops) {
        EXPECT_EQ(d.item, -1);
        EXPECT_EQ(d.maximum, 0);
    }
    EXPECT_EQ(m.defeatDrops[0].chance, 100);  // the chance stays
    EXPECT_FALSE(m.KeepsCorpse());
    EXPECT_EQ(m.experience, 0.0f);
    EXPECT_EQ(m.gold, 0.0f);
    // Defeated, it requests no item and drops no gold.
    m.hp = 0.0f;
    m.defeatTimer = 1.0f;
    m.OnDefeat(0);
    EXPECT_EQ(gm.log.Count("DropGold"), 0u);
    EXPECT_EQ(gm.log.Count("RequestSpawn"), 0u);
}

// Life cycle: the first action makes it the current boss and plans; its
// defeat lets go of the boss and the preset camera only once the fade covers
// the screen during a stop.
TEST_F(BossBase, ActionAndDefeatRelease) {
    PresetCamera cam;
    gm.camera = &cam;
    TestBoss b;
    b.sabWord1 = 1;  // the behaviour file stops the cue AI
    b.lockTarget = &leader;
    b.Action();
    EXPECT_EQ(game.currentBoss, &b);
    EXPECT_EQ(b.aiState, 5);
    b.Action();
    EXPECT_GE(b.log.Count("PlanCombo"), 1u);
    cam.presetParams = PresetCameraParams{};
    cam.SavePreset(2, 0, 0);
    cam.presetSnapshot = reinterpret_cast<PresetSnapshot*>(&cam);  // any non-null: a preset is held
    b.hp = 0.0f;
    b.defeatTimer = 25.0f;
    b.OnDefeat(0);
    EXPECT_EQ(game.currentBoss, &b);  // no stop, no fade
    game.fieldFlags = 0x1;
    game.screenFade.FadeOut(0, 10);
    b.OnDefeat(0);
    EXPECT_EQ(game.currentBoss, &b);  // still fading
    for (int i = 0; i < 12; ++i) game.screenFade.Step();
    b.OnDefeat(0);
    EXPECT_EQ(game.currentBoss, nullptr);
    EXPECT_EQ(cam.log.Count("ReleasePreset"), 1u);
    cam.presetSnapshot = nullptr;
    game.fieldFlags = 0;
    gm.camera = &gm.projecting;
}

// The development keys answer nothing until enabled; a press is read once.
TEST_F(BossBase, DevelopmentKeyGate) {
    class Keys : public inputtest::FakeInput {
    public:
        bool TakeKeyPress(int code) override {
            const bool was = latched[code];
            latched[code] = false;
            return was;
        }
        bool latched[256] = {};
    } keys;
    plat::SetInputSource(&keys);
    keys.Key(plat::scan::O, true);
    keys.latched[plat::scan::P] = true;
    EXPECT_FALSE(devkeys::Enabled());
    EXPECT_FALSE(devkeys::Down(devkeys::kO));
    EXPECT_FALSE(devkeys::Pressed(devkeys::kP));
    EXPECT_TRUE(keys.latched[plat::scan::P]);  // the gate does not even read it
    devkeys::SetEnabled(true);
    EXPECT_TRUE(devkeys::Down(devkeys::kO));
    EXPECT_TRUE(devkeys::Pressed(devkeys::kP));
    EXPECT_FALSE(devkeys::Pressed(devkeys::kP));
    EXPECT_EQ(devkeys::ScanOf(devkeys::kRightCtrl), plat::scan::RControl);
    EXPECT_EQ(devkeys::ScanOf(65), -1);
    devkeys::SetEnabled(false);
    plat::SetInputSource(nullptr);
}

}  // namespace
}  // namespace actortest
