// The orb keeper: its plan by HP band and distance (the phase changes at
// most twice), the patterns as the actions they queue, the step probes, the
// orb parts bound to live effect instances, the phase change with its walk
// bound and its break, the camera presets with the variant hysteresis, and
// its life from the first wait to the defeat.
#include <cmath>
#include <vector>

#include "actor/monster/bossb006.h"
#include "boss_support.h"
#include "effect/efxmgr.h"

namespace actortest {
namespace {

constexpr float kDegT006 = 0.0174533f;

class TestB006 : public TestBoss<CMonsB006> {
public:
    TestB006() : TestBoss(0x10008B) {}
    void Start() { StartWith(200); }
    // The actions the next calls of the planner queue, one call per combo
    // run, until it plans anew.
    std::vector<int> RunPattern(int state) {
        std::vector<int> out;
        planState = state;
        subStep = 0;
        repeatCount = 0;
        for (int i = 0; i < 20 && planState != 2; ++i) {
            comboCount = 0;
            PlanCombo();
            for (int k = 0; k < comboCount; ++k) out.push_back(comboQueue[k].head.actionType);
        }
        return out;
    }
};

class BossB006 : public BossTest {
protected:
    void Aim(TestB006& b, float distance) {
        b.SetPos(0.0f, 40.0f, 0.0f);
        leader.SetPos(0.0f, 40.0f - distance, 0.0f);
        b.leaderDistSq2 = b.leaderDistSq = distance * distance;
        b.leaderOffset = Vector4(0.0f, -distance, 0.0f);
    }
};

TEST_F(BossB006, PlanTable) {
    struct Roll {
        int mod, lo, hi;  // rand() % mod lies in [lo, hi)
    };
    struct Case {
        int hp, changesDone;
        float distance;
        std::vector<Roll> rolls;
        int expectState;  // 11, or the pattern chosen
    };
    const Case cases[] = {
        {49, 0, 8, {}, 11},
        {14, 1, 8, {}, 11},
        {5, 2, 8, {{100, 50, 100}, {4, 0, 1}}, 16},  // a third change never comes: a far pattern
        {100, 0, 2, {{100, 0, 20}}, 23},
        {100, 0, 8, {{100, 0, 50}, {2, 0, 1}}, 17},  // above 80 %: the first two close patterns
        {100, 0, 8, {{100, 0, 50}, {2, 1, 2}}, 18},
        {20, 1, 8, {{100, 0, 50}, {6, 5, 6}}, 22},     // at 25 % or less: all six
        {100, 0, 8, {{100, 50, 100}, {4, 2, 3}}, 13},  // far patterns 16, 14, 13, 15 by rand() % 4
        {100, 0, 11, {{100, 50, 100}}, 15},            // squared distance 110 or more
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.hp << "% done " << k.changesDone << " d " << k.distance);
        TestB006 b;
        b.Start();
        Aim(b, k.distance);
        b.hp = static_cast<float>(k.hp) * 10.0f;
        b.phaseChanges = k.changesDone;
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) {
            for (const Roll& x : k.rolls) {
                const int v = r() % x.mod;
                if (v < x.lo || v >= x.hi) return false;
            }
            return true;
        });
        b.PlanCombo();
        if (k.expectState == 11) {
            EXPECT_EQ(b.planState, 11);
            EXPECT_EQ(b.phaseChanges, k.changesDone + 1);
            EXPECT_EQ(b.repeatCount, 1);
        } else {
            EXPECT_EQ(b.pattern, k.expectState);
            EXPECT_EQ(b.phaseChanges, k.changesDone);
        }
    }
}

TEST_F(BossB006, PatternsQueueTheirActions) {
    // Step actions: 39 forward, 38 back, 40 right, 41 left (probing mode 4
    // takes back first, 5 left first, with no wall).
    struct Case {
        int pattern;
        float distance;
        std::vector<int> actions;
    };
    const Case cases[] = {
        {13, 8, {38, 2, 2}},      {14, 8, {1, 1}},          {15, 8, {39, 1, 39, 2}},  {16, 8, {41, 1}},
        {16, 11, {41, 2}},        {17, 2, {38, 3, 38, 3}},  {17, 7, {41, 3, 3}},      {17, 5, {38, 3, 3}},
        {19, 2, {38, 6, 38, 6}},  {21, 2, {38, 4, 38, 6}},  {22, 2, {38, 5, 38, 3}},  {23, 2, {38, 38, 41}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << k.pattern << " d " << k.distance);
        TestB006 b;
        b.Start();
        Aim(b, k.distance);
        const int before = b.attackCount;
        EXPECT_EQ(b.RunPattern(k.pattern), k.actions);
        EXPECT_EQ(b.attackCount - before, static_cast<int>(k.actions.size()));
    }
    // ANI_ATK4 needs four free orb slots; without them the pattern still
    // advances and counts.
    TestB006 b;
    b.Start();
    Aim(b, 2.0f);
    for (int i = 0; i < 5; ++i) b.orbSerials[i] = 100 + i;
    EXPECT_EQ(b.RunPattern(18), (std::vector<int>{38, 38}));
    EXPECT_EQ(b.attackCount, 4);
    EXPECT_EQ(b.stepWait, -1);
}

TEST_F(BossB006, StepProbesAndWaits) {
    TestB006 b;
    b.Start();
    b.facing = 0.0f;
    // Back blocked: mode 4 goes on to the left.
    gm.blocked = [](const Vector4& d) { return std::fabs(d.x) < 0.1f ? 1 : 0; };
    b.QueueStep(4, 7);
    EXPECT_EQ(b.comboQueue[0].head.actionType, 41);
    EXPECT_EQ(b.thinkDelayReload, 7);
    // Everything blocked: the list at rand() & 3.
    gm.blocked = [](const Vector4&) { return 1; };
    SeedWhere([](const std::function<int()>& r) { return (r() & 3) == 2; });
    b.QueueStep(5, -1);
    EXPECT_EQ(b.comboQueue[1].head.actionType, 38);  // (3, 2, 1, 0)[2]: back
    gm.blocked = nullptr;
    // Codes above 5 count as forward; the waits by difficulty.
    b.QueueStep(9, 3);
    EXPECT_EQ(b.comboQueue[2].head.actionType, 39);
    b.difficultyLevel = 2;
    SeedWhere([](const std::function<int()>& r) { return (r() & 7) == 0; });
    b.QueueAtk(1, -1);  // (r & 3) - 14 + 20
    EXPECT_EQ(b.thinkDelayReload, 6);
}

TEST_F(BossB006, OrbPartsFollowLiveOrbs) {
    efx.Init(nullptr, 1);
    EfxDefinition d;
    d.id = CMonsB006::kOrbEffect;
    d.length = 1000;
    d.radius = 1.0f;
    d.collisionFlags = 0;
    ASSERT_NE(efx.DefineEffect(d), nullptr);
    d.id = 777;
    ASSERT_NE(efx.DefineEffect(d), nullptr);
    TestB006 b;
    AttachParts(b, 9);
    b.Start();
    auto start = [&](int id, const Vector4& at) {
        return efx.StartInstance(id, &at, nullptr, nullptr, nullptr, 0.0f, nullptr, 0, -1, 0, nullptr, nullptr, -1,
                                 1.0f);
    };
    const int s0 = start(CMonsB006::kOrbEffect, Vector4(3, 4, 1));
    const int s1 = start(CMonsB006::kOrbEffect, Vector4(-2, 8, 1));
    start(777, Vector4(0, 0, 0));
    efx.UpdateAll();
    b.UpdateOrbParts();
    EXPECT_EQ(b.CountFreeOrbSlots(), 6);
    EXPECT_EQ(b.orbSerials[0], efx.SlotAt(s0)->instance->serial);
    EXPECT_EQ(b.orbSerials[1], efx.SlotAt(s1)->instance->serial);
    // The part stands on the orb (its offset from the boss at the origin).
    EXPECT_NEAR(b.GetPart(1)->offset.x, efx.SlotAt(s0)->instance->worldPosition.x, 1e-4f);
    EXPECT_NEAR(b.GetPart(1)->offset.y, efx.SlotAt(s0)->instance->worldPosition.y, 1e-4f);
    // Bound again on the next frame: still two slots.
    b.UpdateOrbParts();
    EXPECT_EQ(b.CountFreeOrbSlots(), 6);
    // One hit on the part destroys its orb.
    b.GetPart(2)->hp = 9.0f;
    b.UpdateOrbParts();
    EXPECT_EQ(b.orbSerials[1], -1);
    EXPECT_EQ(gm.log.Count("SE 322"), 1u);
    efx.UpdateAll();
    EXPECT_EQ(efx.FindRunningInstance(efx.SlotAt(s1)->instance->serial), nullptr);
    // An orb the manager dropped is released before any position is copied.
    b.GetPart(1)->offset = Vector4(99, 99, 99);
    efx.StopByHandle(efx.SlotAt(s0)->instance->handle, 1);
    efx.UpdateAll();
    b.UpdateOrbParts();
    EXPECT_EQ(b.CountFreeOrbSlots(), 8);
    EXPECT_FLOAT_EQ(b.GetPart(1)->offset.x, 99.0f);
    EXPECT_EQ(b.BindOrbPart(-5), -1);
    efx.ClearInstances();
    DeleteParts(b);
}

TEST_F(BossB006, PhaseChangeWalksPushesAndResumes) {
    TestB006 b;
    b.Start();
    Aim(b, 8.0f);
    b.SetPos(0.0f, 40.0f, 0.0f);
    b.facing = 0.0f;  // faces -y: the ground point (0, 27) lies ahead
    b.planState = 11;
    b.pattern = 2;
    b.BeginPhaseChange(30);
    ASSERT_EQ(b.repeatCount, 1);
    b.Act();
    EXPECT_EQ(b.log.Count(Fmt("SetAnime %g", b.attackTable[9].anime)), 1u);  // ANI_STEP_F
    EXPECT_EQ(gm.log.Count("SE 210"), 1u);
    EXPECT_EQ(b.repeatCount, 2);
    EXPECT_FLOAT_EQ(b.timers[0], 15.0f);
    EXPECT_NE(leader.externalPending.y, 0.0f);  // the party is pushed back
    // Near the point the walk ends.
    b.SetPos(0.0f, 30.0f, 0.0f);
    b.Act();
    EXPECT_EQ(b.repeatCount, 5);
    for (int i = 0; i < 4; ++i) b.Act();
    EXPECT_EQ(b.repeatCount, 9);
    b.Act();
    EXPECT_EQ(b.repeatCount, 9);  // the step and timer 0 still run
    b.timers[0] = 0.0f;
    b.layers[0].curAnime = -1;
    b.Act();
    b.Act();
    EXPECT_EQ(b.repeatCount, 11);
    EXPECT_EQ(b.GetAnime(-1), b.attackTable[7].anime);  // ANI_ATK7
    b.layers[0].processValue = 1;
    b.Act();
    EXPECT_EQ(b.stunGuard, 0);
    b.layers[0].processValue = 2;
    b.Act();
    b.layers[0].curAnime = b.attackTable[8].anime;
    b.Act();
    EXPECT_EQ(b.stunGuard, 1);
    b.layers[0].processValue = 3;
    b.Act();
    EXPECT_EQ(b.repeatCount, 31);
    b.layers[0].curAnime = -1;
    b.Act();
    EXPECT_EQ(b.repeatCount, 99);
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.thinkDelay, 30);
    // A blocked walk gives up; a break cuts the change short.
    TestB006 c;
    c.Start();
    Aim(c, 8.0f);
    c.planState = 11;
    c.BeginPhaseChange(-1);
    for (int i = 0; i <= CMonsB006::kWalkLimit + 1 && c.repeatCount < 5; ++i) c.Act();
    EXPECT_EQ(c.repeatCount, 5);
    c.stunTime = 3.0f;
    c.Act();
    EXPECT_EQ(c.repeatCount, 100);
    EXPECT_EQ(c.planState, 11);
    c.stunTime = 0.0f;
    c.Act();
    EXPECT_EQ(c.planState, 2);
    EXPECT_EQ(c.stunGuard, 1);
    EXPECT_EQ(c.log.Count(Fmt("SetAnime %g", c.attackTable[7].anime)), 0u);
    // An object set without the two motions: the change ends where they
    // would play instead of waiting for ever.
    TestB006 e;
    e.Start();
    e.attackTable[8].anime = -1;
    e.planState = 11;
    e.pattern = 2;
    e.repeatCount = 10;
    e.phaseWait = 12;
    e.Act();
    EXPECT_EQ(e.repeatCount, 99);
    EXPECT_EQ(e.planState, 2);
    EXPECT_EQ(e.thinkDelay, 12);
    EXPECT_EQ(e.log.Count(Fmt("SetAnime %g", e.attackTable[7].anime)), 0u);
}

// A preset whose yaw switch is off rolls toward 0, but the frame's camera
// block still carries the yaw limits; the switch is off again afterwards.
TEST_F(BossB006, RollKeepsTheYawLimitsForItsFrame) {
    struct Case {
        int type, variant, kind;
        uint8_t switchOn;
    };
    for (const Case& k : {Case{4, 0, 0, 0}, Case{4, 0, 1, 0}, Case{2, 0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << k.type << "/" << k.kind);
        TestB006 b;
        b.Start();
        b.SetCameraPreset(k.type, k.variant, k.kind);
        ASSERT_EQ(b.limitsOn, k.switchOn);
        gm.bossCam.blocks.clear();
        b.UpdateCameraRoll();
        ASSERT_EQ(gm.bossCam.blocks.size(), 1u);
        const PresetCameraParams& p = gm.bossCam.blocks.back();
        EXPECT_EQ(p.faceFromOther, 1);
        EXPECT_EQ(p.yawLimitsOn, 1);
        EXPECT_FLOAT_EQ(p.yawMax, b.roll.current);
        EXPECT_FLOAT_EQ(p.yawMin, -b.roll.current);
        EXPECT_FLOAT_EQ(p.nearRange, 12.0f);
        EXPECT_FLOAT_EQ(b.roll.goal, k.switchOn ? 45.0f * kDegT006 : 0.0f);
        EXPECT_EQ(b.limitsOn, k.switchOn);
    }
}

TEST_F(BossB006, CameraPresets) {
    TestB006 b;
    b.Start();
    struct Row {
        int type, variant, kind;
        float corridor;
        int style;
        float g0, g1, g2, g4, speed;
        int yaw, clamp, state, frames;
    };
    const Row rows[] = {
        {2, 0, 1, 8, 2, 14, 38, 0.5f, 16, 1.0f / 30, 1, 0, 0, 60},
        {2, 1, 1, 6.5f, 2, 17, 38, -0.5f, 20, 1.0f / 30, 1, 0, 0, 60},
        {3, 1, 1, 6.5f, 2, 17, 38, -0.5f, 25, 1.0f / 40, 1, 0, 0, 60},
        {4, 0, 0, 10, 2, 10, 38, 2.5f, -3, 1, 0, 0, 2, 20},
        {4, 0, 1, 10, 2, 10, 37.5f, 2.5f, -3.5f, 1, 0, 0, 2, 80},
        {4, 0, 2, 10, 2, 10, 44, 1.5f, 9, 1, 0, 0, 0, 90},
        {4, 0, 3, 5, 2, 16, 44, 0, 30, 1.0f / 30, 0, 0, 0, 90},
        {5, 1, 3, 7.5f, 2, 11, 38, 1.2f, 16, 1.0f / 45, 1, 0, 0, 90},
        {6, 0, 0, 10, 3, 12, 34, 0.5f, 20, 1, 1, 1, 2, 60},
        {1, 0, 0, 10, 2, 12, 38, 0.5f, 16, 1.0f / 40, 1, 0, 0, 60},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << "/" << r.variant << "/" << r.kind);
        b.SetCameraPreset(r.type, r.variant, r.kind);
        EXPECT_FLOAT_EQ(b.corridorGoal, r.corridor);
        EXPECT_EQ(b.style, r.style);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.g0);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.g1 * kDegT006);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.g2);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.g4 * kDegT006);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.limitsOn, r.yaw);
        EXPECT_EQ(b.clampOn, r.clamp);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.blendFrames, r.frames);
        EXPECT_FLOAT_EQ(b.corridor.goal, r.corridor);
    }
    // Out of range: nothing written, but stored.
    b.SetCameraPreset(9, 0, 0);
    EXPECT_EQ(b.cameraPreset, 9);
    EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], 12.0f);
    // The variant: behind the leader along the view by more than 5 turns it
    // on, in front of -1 off, between the two it stays.
    struct Hyst {
        float behind;
        int before, after;
    };
    const Hyst hyst[] = {{6, 0, 1}, {3, 0, 0}, {3, 1, 1}, {0.5f, 1, 0}};
    for (const Hyst& h : hyst) {
        TestB006 c;
        c.Start();
        gm.bossCam.eye = Vector4(0, -10, 5);
        gm.bossCam.target = Vector4(0, 0, 0);  // the view looks along +y
        leader.SetPos(0, 0, 0);
        c.SetPos(0, -h.behind, 0);
        c.cameraVariant = h.before;
        c.UpdateCamera();
        EXPECT_EQ(c.cameraVariant, h.after) << h.behind << " " << h.before;
    }
}

// Init (preset 1, the gauge, the orb parts off), the first 50-frame wait,
// the phase change below half HP with its camera, the defeat with preset 6
// and the camera released at the fade.
TEST_F(BossB006, LifeCycle) {
    auto* b = new TestB006;
    AttachParts(*b, 9);
    Aim(*b, 8.0f);
    b->Start();
    game.currentBoss = b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->cameraPreset, 1);
    EXPECT_EQ(b->stunGuard, 1);
    EXPECT_EQ(b->CountFreeOrbSlots(), 8);
    EXPECT_EQ(b->ailmentImmune, ~0x80u);
    b->PlanCombo();
    EXPECT_EQ(b->planState, 3);
    int steps = 0;
    while (b->planState == 3 && steps < 100) {
        b->PlanCombo();
        ++b->aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 51);
    b->hp = 450.0f;
    b->PlanCombo();
    EXPECT_EQ(b->planState, 11);
    b->initDone = 1;
    b->Act();
    b->UpdateCamera();
    EXPECT_EQ(b->cameraPreset, 4);
    EXPECT_EQ(b->cameraKind, 0);
    EXPECT_EQ(b->focus.y, b->Position().y);  // locked on the boss
    b->UpdateCameraRoll();
    ASSERT_FALSE(gm.bossCam.blocks.empty());
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraPreset, 6);
    EXPECT_EQ(b->cameraKind, 0);
    ExpectReleasedAtFade(*b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
