// The leader's pad control on a scripted pad: stick classes, the dash
// course, the charge, steps and step chains, the guard-press window, talk
// targets, an unable leader, the slide motions, the evade volume of a step
// and the follow-up motion.
#include <gtest/gtest.h>

#include <map>

#include "actor/player.h"
#include "actor_support.h"
#include "app/atode.h"
#include "app/padstate.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "field/objects/subatari.h"
#include "model/obj.h"
#include "platform/random.h"

using namespace actortest;

namespace {

// Motion ids of the test player.
enum : int {
    kWait = 1, kWalk, kRun, kJump, kDead, kDead2, kHagi,
    kGuard = 20, kStepF, kStepB, kDashS, kDashL, kDashE,
    kSlide = 30, kSlideL, kSlideR,
};

class PadPlayer : public CPlayer {
public:
    PadPlayer() {
        kind = 1;
        hp = 100.0f;
        onGround = 1;
        activeCount = 1;
        aniWait = kWait, aniWalk = kWalk, aniRun = kRun, aniJump = kJump;
        aniDead = kDead, aniDead2 = kDead2, aniHagihagi = kHagi;
        aniParty[5] = kStepF, aniParty[6] = kStepB, aniParty[8] = kGuard;
        aniParty[9] = kDashS, aniParty[10] = kDashL, aniParty[11] = kDashE;
        aniParty[19] = kSlide, aniParty[20] = kSlideL, aniParty[21] = kSlideR;
        layers[0].curAnime = layers[1].curAnime = kWait;
    }
    int SetAnime(int id, int layer, int) override {
        log.Add(Fmt("SetAnime %g %g", id, layer));
        layers[0].curAnime = id;
        return 1;
    }
    int SetAnimeByName(const char* n, int, int) override {
        log.Add(std::string("SetAnimeByName ") + n);
        const std::map<std::string, int> ids{{"ANI_GUARD", kGuard}};
        if (auto it = ids.find(n); it != ids.end()) layers[0].curAnime = it->second;
        return 1;
    }
    int RequestAnime(int id, int layer, int check) override {
        log.Add(Fmt("RequestAnime %g %g %g", id, layer, check));
        return 1;
    }
    int RequestAnimeByName(const char* n, int, int) override {
        log.Add(std::string("RequestAnimeByName ") + n);
        return 1;
    }
    void StartBasicAttack() override { log.Add("StartBasicAttack"); }
    void ChargeFullEffect() override { log.Add("ChargeFullEffect"); }
    void ChargeEffectEvery5() override { log.Add("ChargeEffectEvery5"); }
    CallLog log;
};

class ControlGameMain : public RecordingGameMain {
public:
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(Fmt("PlaySE3DAt %g", id)); }
    CCharMgr* FindTargetInCone(CCharMgr*, float range, float, float, uint32_t, int, int) override {
        log.Add(Fmt("FindTargetInCone %g", range));
        return coneHit;
    }
    CCharMgr* coneHit = nullptr;
};

class Talker : public GameServices {
public:
    int RunEventByLabel(const char* label, CCharMgr*) override {
        labels.push_back(label);
        return 1;
    }
    std::vector<std::string> labels;
};

class ControlTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&cgm);
        SetGameServices(&talker);
        GameFlagsClear();
        game.buttonMap.SetDefaults(&pad);
        atode.Init(&game.stepCounter);
        SetGlobalAtode(&atode);
        p = new PadPlayer;
        game.leader = p;
    }
    void TearDown() override {
        SetGlobalAtode(nullptr);
        atode.Release();
        SetGameServices(nullptr);
        ActorTest::TearDown();
    }
    // One logic step with these buttons down and the stick at (x, y) (pad
    // axes: y down is positive).
    void Step(std::initializer_list<int> buttons = {}, int x = 0, int y = 0) {
        uint32_t mask = 0;
        for (int b : buttons) mask |= PhysicalButtonBit(b);
        const int axes[4] = {x, y, 0, 0};
        pad.Step(mask, axes, 0);
        ++game.stepCounter;
        p->Control(0);
    }

    ControlGameMain cgm;
    Talker talker;
    PadState pad;
    Atode atode;
    PadPlayer* p = nullptr;
};

TEST_F(ControlTest, StickClassesAndWalkVector) {
    struct Case {
        int x, y;
        bool running;
        int motion;
    };
    // x^2 + y^2 against 0.5 x 127^2 = 8,064.5: 63, 64 give 8,065 (runs), 63, 63 give 7,938.
    const Case cases[] = {{0, 0, false, kWait}, {63, 63, false, kWalk}, {63, 64, true, kRun}, {127, 0, true, kRun}};
    for (const Case& c : cases) {
        p->log.Clear();
        Step({}, c.x, c.y);
        EXPECT_EQ(p->running != 0, c.running) << c.x << "," << c.y;
        EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g 0", c.motion)), 1u) << c.x << "," << c.y;
        EXPECT_NEAR(p->walkVec.x, c.x / 127.0f, 1e-5f);
        EXPECT_NEAR(p->walkVec.y, -c.y / 127.0f, 1e-5f) << "pad y is negated";
    }
    // The field screen's touch regions come with every able step.
    ASSERT_NE(touch.FindRegion(6503), nullptr);
    EXPECT_EQ(touch.FindRegion(6503)->value, 21);
    EXPECT_EQ(touch.FindRegion(6503)->active, 1);
    ASSERT_NE(touch.FindRegion(6504), nullptr);
    EXPECT_EQ(touch.FindRegion(6504)->active, 0) << "no minimap on this map";
}

// The stick walks the way it points on the screen, whichever way the camera
// looks: right goes right, up goes up the screen and away from the eye.
TEST_F(ControlTest, StickWalksTheWayItPointsOnTheScreen) {
    GameCamera& cam = *cgm.camera;
    cam.SetTargetPoint(Vector4(2, -1, 0));
    p->SetPos(2.0f, -1.0f, 0.0f);
    for (float yaw : {0.0f, 0.7f, 1.5708f, -2.5f, 3.1416f}) {
        cam.MoveTo(-1, 12.0f, yaw, 0.6f, 0.8f, 0, nullptr, nullptr);
        cam.Rebuild();
        Vector4 at, moved;
        cam.ProjectPoint(at, p->Position());
        Step({}, 127, 0);
        cam.ProjectPoint(moved, p->Position().Add(p->walkVec));
        EXPECT_GT(moved.x - at.x, 0.05f) << "stick right, yaw " << yaw;
        EXPECT_NEAR(moved.y, at.y, 0.05f) << "stick right, yaw " << yaw;
        Step({}, 0, -127);
        cam.ProjectPoint(moved, p->Position().Add(p->walkVec));
        EXPECT_GT(moved.y - at.y, 0.02f) << "stick up, yaw " << yaw;
        EXPECT_GT(p->Position().Add(p->walkVec).DistanceSq3(cam.viewEye), p->Position().DistanceSq3(cam.viewEye))
            << "stick up, yaw " << yaw;
    }
}

TEST_F(ControlTest, DashReleaseNeedsTheMeterAt120) {
    for (float meter : {120.0f, 119.9f}) {
        cgm.mapNo = 740;
        p->layers[0].curAnime = kDashL;
        p->velocityVec = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        p->forceVec = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        p->condFlags |= 0x100;
        cgm.dashMeter = meter;
        p->log.Clear();
        Step({}, 127, 0);  // Step released
        const bool ends = meter >= 120.0f;
        EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g", kDashE)), ends ? 2u : 0u) << meter;
        EXPECT_FLOAT_EQ(p->forceVec.x, ends ? 1.2f : 0.0f) << meter;
        EXPECT_EQ(cgm.dashMeter, 0.0f);
        EXPECT_EQ(p->condFlags & 0x100, 0u);
    }
}

// Holding Step steps again at the auto-repeat rate: the press, then a pulse
// after 14 steps and every 3 steps after it. On the dash course, once the
// step has played out, the held Step dashes; the dash motion holds layer
// flag 0x40, so the pulses cut it with no step. Its motion requests and the
// walk's are checked ones, so that a granted motion becomes the layer's own
// instead of restarting every step.
TEST_F(ControlTest, HeldStepRepeatsUnlessTheMotionHoldsTheLatch) {
    cgm.mapNo = 740;
    Step();
    for (int i = 0; i < 20; ++i) Step({kBtnStep}, 127, 0);
    EXPECT_EQ(p->log.Count(Fmt("SetAnime %g", kStepF)), 4u) << "held 20 steps: the press and pulses at 14, 17, 20";
    EXPECT_EQ(p->condFlags & 0x100, 0u) << "no dash while the step plays";
    p->layers[0].curAnime = kWait;  // the step has ended
    p->log.Clear();
    Step({kBtnStep}, 127, 0);
    EXPECT_NE(p->condFlags & 0x100, 0u);
    EXPECT_GT(cgm.dashMeter, 45.0f);
    for (int layer : {0, 1}) EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g %g 1", kDashS, layer)), 1u) << layer;
    p->SetLayerFlags(0, 0x40);
    for (int i = 0; i < 10; ++i) Step({kBtnStep}, 127, 0);
    EXPECT_EQ(p->log.Count(Fmt("SetAnime %g", kStepF)), 0u) << "the dash holds the step latch";
    p->ClearLayerFlags(0, 0x40);
    p->condFlags &= ~0x100u;
    p->layers[0].curAnime = kWait;
    p->log.Clear();
    Step({}, 127, 0);
    for (int layer : {0, 1}) EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g %g 1", kRun, layer)), 1u) << layer;
}

TEST_F(ControlTest, ChargeLevelRisesOnThe25thCountedStep) {
    for (int i = 1; i <= 24; ++i) Step();
    EXPECT_EQ(cgm.chargeLevel, 0);
    EXPECT_EQ(p->log.Count("ChargeEffectEvery5"), 17u) << "from the 8th counted step";
    Step();
    EXPECT_EQ(cgm.chargeLevel, 1);
    EXPECT_EQ(cgm.chargeCounter, 0);
    EXPECT_EQ(p->log.Count("ChargeFullEffect"), 1u);
    EXPECT_EQ(cgm.log.Count("PlaySE3DAt 19"), 1u);
    // A released attack with a charge becomes the charged attack.
    Step({kBtnAttack});
    EXPECT_EQ(p->log.Count("RequestAnimeByName ANI_TAMEATK1"), 1u);
    EXPECT_EQ(cgm.chargeLevel, 0);
    EXPECT_EQ(p->weaponDrawn, 1);
}

TEST_F(ControlTest, StepsTurnOrStepBackAndChain) {
    struct Case {
        float facing;
        int x, y;
        int motion;
        float wantFacing;
    };
    // Stick right: heading = atan2(1, 0) + pi, wrapped = -pi/2.
    const float right = -1.5707963f;
    const Case cases[] = {
        {right, 127, 0, kStepF, right},
        {right + 3.1415926f, 127, 0, kStepB, right + 3.1415926f},  // pulled back: faces away
        {right + 2.3561945f, 127, 0, kStepF, right},                 // exactly 135 degrees: turns
    };
    for (const Case& c : cases) {
        p->stepChain = 0;
        p->facing = p->targetFacing = c.facing;
        Step();
        p->facing = p->targetFacing = c.facing;
        p->log.Clear();
        Step({kBtnStep}, c.x, c.y);
        EXPECT_EQ(p->log.Count(Fmt("SetAnime %g", c.motion)), 1u) << c.facing;
        EXPECT_NEAR(std::remainder(p->facing - c.wantFacing, 6.2831853f), 0.0f, 1e-4f) << c.facing;
        EXPECT_EQ(p->turnLocked, 1);
    }
    EXPECT_EQ(cgm.log.Count("PlaySE3DAt 23"), 3u);
    p->stepChain = 0;
    Step();
    Step({kBtnStep});
    EXPECT_EQ(p->stepChain, 1);
    EXPECT_EQ(p->stepChainTimer, 10.0f);
    for (int i = 0; i < 3; ++i) {
        Step();
        Step({kBtnStep});
        EXPECT_EQ(p->stepChain, 2);
        EXPECT_EQ(p->stepChainTimer, 7.0f);
    }
    ScrValue v;
    p->GetChrVar(v, 48);
    EXPECT_EQ(v.i, 2) << "variable 48 reads the step chain";
}

TEST_F(ControlTest, GuardPressWindowOpensOnlyFromNeutralOrDuringTheLock) {
    p->rehit[3].cooldown = 9;
    Step({kBtnGuard});
    EXPECT_EQ(p->justGuardTimer, 7);
    EXPECT_EQ(p->guardState, -30);
    EXPECT_EQ(p->rehit[3].cooldown, 0);
    EXPECT_EQ(p->log.Count("SetAnimeByName ANI_GUARD"), 1u);
    // A second press while the guard cool-down runs and no lock: closed.
    Step();
    Step({kBtnGuard});
    EXPECT_EQ(p->justGuardTimer, 0);
    // The same press while the lock after a guarded hit still runs: open.
    Step();
    p->guardLock = 5;
    p->animeWork = 1;  // the lock only runs down while the work value is 0
    Step({kBtnGuard});
    EXPECT_EQ(p->justGuardTimer, 7);
    EXPECT_EQ(p->guardLock, 0);
    ScrValue v;
    p->guardLock = 12;
    p->GetChrVar(v, 47);
    EXPECT_EQ(v.i, 12) << "variable 47 reads the guard lock";
}

TEST_F(ControlTest, LockOnSearchAndValidity) {
    auto monster = [](float x) {
        auto* m = new CCharMgr;
        m->kind = 4;
        m->hp = 10.0f;
        m->activeCount = 1;
        m->SetPos(x, 0.0f, 0.0f);
        return m;
    };
    CCharMgr* near = monster(3.0f);
    CCharMgr* nearer = monster(2.9f);
    CCharMgr* far = monster(-6.0f);
    game.stepCounter = 4;  // the next step searches
    cgm.coneHit = near;
    Step();
    EXPECT_EQ(p->lockTarget, near);
    EXPECT_EQ(cgm.log.Count("FindTargetInCone 196"), 1u) << "no target: the default range";
    // A hit replaces the target only when the squared distances differ by more than 4.
    game.stepCounter = 9;
    cgm.coneHit = nearer;
    Step();
    EXPECT_EQ(p->lockTarget, near);
    EXPECT_EQ(cgm.log.Count("FindTargetInCone 9"), 1u) << "the target's squared distance";
    game.stepCounter = 14;
    cgm.coneHit = far;
    Step();
    EXPECT_EQ(p->lockTarget, far);
    // Validity: untargetable, defeated and no-longer-monster targets are dropped.
    struct Case {
        const char* what;
        void (*spoil)(CCharMgr*);
    };
    const Case cases[] = {
        {"untargetable", [](CCharMgr* m) { m->condFlags |= 0x2000; }},
        {"defeated", [](CCharMgr* m) { m->hp = 0.5f; }},
        {"not a monster", [](CCharMgr* m) { m->kind = 8; }},
        {"cleared", [](CCharMgr* m) { m->kind = 0; }},
    };
    cgm.coneHit = nullptr;
    for (const Case& c : cases) {
        CCharMgr* m = monster(4.0f);
        p->lockTarget = m;
        game.stepCounter = 20;  // no search this step
        Step();
        EXPECT_EQ(p->lockTarget, m) << c.what;
        c.spoil(m);
        Step();
        EXPECT_EQ(p->lockTarget, nullptr) << c.what;
    }
    // A part that passes its blows on to its owner (HP mode 1) stays whole:
    // the owner's defeat is its own; a part of its own HP outlives it.
    for (const int mode : {1, 0}) {
        CCharMgr* owner = monster(4.0f);
        auto* part = new CSubAtari;
        part->kind = 4, part->hp = 80.0f, part->activeCount = 1, part->ownerChar = owner;
        part->SetMode(mode);
        part->SetPos(4.0f, 0.0f, 0.0f);
        p->lockTarget = part;
        game.stepCounter = 20;
        Step();
        ASSERT_EQ(p->lockTarget, part) << mode;
        owner->hp = 0.5f;
        Step();
        EXPECT_EQ(p->lockTarget, mode == 1 ? nullptr : part) << mode;
    }
}

TEST_F(ControlTest, ItemRainDropRates) {
    cgm.mapNo = 744;
    cgm.stageCounter = 1;
    plat::SeedRand(7);
    const int ticks = 4000;
    for (int i = 1; i <= ticks; ++i) {
        game.stepCounter = static_cast<uint32_t>(32 * i - 1);  // the next step is a tick
        Step();
    }
    const double rates[3] = {0.425, 0.34, 0.085};  // items 660, 661, 662
    for (int k = 0; k < 3; ++k) {
        const double seen = static_cast<double>(cgm.log.Count(Fmt("RequestSpawn %g", 660 + k))) / ticks;
        EXPECT_NEAR(seen, rates[k], 0.025) << 660 + k;
    }
    cgm.stageCounter = 0;
    cgm.log.Clear();
    Step();
    game.stepCounter = 63;
    Step();
    EXPECT_EQ(cgm.log.Count("RequestSpawn"), 0u) << "no rain before the stage starts";
}

TEST_F(ControlTest, StruggleMashingShortensFear) {
    p->stateFlags |= 0x100000 | 0x10;  // bound, the stick only turns
    p->fearTime() = 100.0f;
    Step({kBtnAttack});
    EXPECT_FLOAT_EQ(cgm.struggle.mashLevel, 3.0f);
    EXPECT_FLOAT_EQ(p->fearTime(), 97.0f);
    Step();
    EXPECT_FLOAT_EQ(cgm.struggle.mashLevel, 1.5f) << "halves without mashing";
    EXPECT_FLOAT_EQ(p->fearTime(), 97.0f) << "below 3 nothing comes off";
    Step({}, 127, 0);  // a move of exactly 127 is not a swing: 0.75
    Step({}, -127, 0);  // a swing across counts as a press
    EXPECT_FLOAT_EQ(cgm.struggle.mashLevel, 3.75f);
    EXPECT_FLOAT_EQ(p->fearTime(), 93.25f);
    p->stateFlags &= ~(0x100000u | 0x10u);
    Step();
    EXPECT_EQ(cgm.struggle.mashLevel, 0.0f) << "free again";
}

TEST_F(ControlTest, TalkLabelWithDashAttacks) {
    auto* npc = new CCharMgr;
    npc->kind = 2;
    p->talkTarget = npc;
    p->talkEnabled = 1;
    std::snprintf(npc->talkLabel, sizeof npc->talkLabel, "-quiet");
    Step({kBtnAttack});
    EXPECT_TRUE(talker.labels.empty());
    EXPECT_EQ(p->log.Count("StartBasicAttack"), 1u);
    Step();
    std::snprintf(npc->talkLabel, sizeof npc->talkLabel, "ev:talk");
    Step({kBtnAttack});
    ASSERT_EQ(talker.labels.size(), 1u);
    EXPECT_EQ(talker.labels[0], "ev:talk");
    EXPECT_EQ(p->log.Count("StartBasicAttack"), 1u) << "talking does not attack";
}

TEST_F(ControlTest, AnUnableLeaderQueuesOnePassOfTheLead) {
    p->hp = 0.0f;
    p->activeCount = 0;
    cgm.combatTimer1 = 5;
    for (int i = 0; i < 6; ++i) Step({kBtnChange}, 127, 0);
    EXPECT_EQ(atode.Pending(), 1) << "one pending request at a time";
    EXPECT_EQ(p->walkVec.x, 0.0f) << "an unable leader does not walk";
    EXPECT_EQ(cgm.partyChangeRequest, 1) << "the party change is still seen";
    EXPECT_EQ(cgm.combatTimer1, 0);
    EXPECT_EQ(cgm.cam.log.Count("SetPath"), 6u);
    HandleDeferredTask(kTaskPassLead, 0);
    Step();
    EXPECT_EQ(cgm.passLeadPending, 1) << "a new request after the last one ran";
    EXPECT_EQ(touch.FindRegion(6501), nullptr) << "no touch regions for an unable leader";
}

TEST_F(ControlTest, SlideMotionsFollowTheStickAcrossTheGlide) {
    const float right = -1.5707963f;  // the heading of the stick pushed right
    const struct Case {
        float facing;
        int x;
        uint8_t ground;
        int motion;  // 0: no slide motion
    } cases[] = {
        {right, 127, 1, kSlide},
        {right - 0.5f, 127, 1, kSlideR},  // the stick is 0.5 to the left of the facing
        {right + 0.5f, 127, 1, kSlideL},
        {right + 0.5f, 0, 1, kSlide},  // neutral: the facing itself
        {right - 0.5f, 127, 0, 0},     // in the air the glide plays no slide motion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing);
        p->sliding = 1;
        p->onGround = c.ground;
        p->facing = p->targetFacing = c.facing;
        p->log.Clear();
        Step({}, c.x, 0);
        for (int m : {kSlide, kSlideL, kSlideR})
            for (int layer : {0, 1})
                EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g %g", m, layer)), m == c.motion ? 1u : 0u) << m;
    }
    // Off the slide surface a slide motion ends.
    p->sliding = 0;
    p->onGround = 1;
    p->layers[0].curAnime = kSlideL;
    p->log.Clear();
    Step();
    EXPECT_EQ(p->log.Count("SetAnimeByName ANI_SLIDE_END"), 1u);
}

TEST_F(ControlTest, StepNextToAnAttackSetsTheEvadeVolume) {
    const struct Case {
        uint32_t nodeFlags;
        int8_t guardState;
        bool withModel;
        bool found;
    } cases[] = {
        {0x80 | 0x400, 0, true, true},      // sphere body shape
        {0x80 | 0x800, 0, true, true},      // capsule body shape
        {0x80 | 0x200, 0, true, false},     // a box gives no radius
        {0x100 | 0x400, 0, true, false},    // a target shape, not the body
        {0x80 | 0x400, -30, true, false},   // in the guard cool-down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodeFlags);
        p = new PadPlayer;
        game.leader = p;
        p->SetPos(3.0f, 4.0f, 0.5f);
        CObj* root = NewObj("root");
        CObj* body = root->AddChild("body", -1);
        body->m_flags = c.nodeFlags;
        body->m_bsphere.w = 2.0f;
        CObj* head = root->AddChild("@Bone_head", -1);
        head->m_world.m[14] = 1.7f;
        p->modelRoot = root;
        p->nodeHead = head;
        p->BuildHitList(0x11);
        ASSERT_EQ(p->ataCount, 1);
        Step();
        p->guardState = c.guardState;
        Step({kBtnStep}, 127, 0);
        ASSERT_EQ(p->log.Count(Fmt("SetAnime %g", kStepF)), 1u);
        EXPECT_EQ(p->guardState == 4, c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(p->evadeRadius, 2.0f * 0.578f);
        EXPECT_FLOAT_EQ(p->evadeHeight, 1.7f);
        EXPECT_EQ(p->evadeOrigin.x, 3.0f);
        EXPECT_EQ(p->evadeOrigin.y, 4.0f);
        // A chained step sets nothing new.
        p->evadeRadius = 0.0f;
        Step();
        Step({kBtnStep}, 127, 0);
        EXPECT_EQ(p->evadeRadius, 0.0f);
    }
}

TEST_F(ControlTest, FollowUpMotionOnceTheRunningOneAllowsIt) {
    constexpr int kAttack = 40, kNext = 41;
    const struct Case {
        const char* what;
        int steps, attackFlag, motion, held;
        bool requested;
    } cases[] = {
        {"chain window", 2, 2, kAttack, kNext, true},
        {"first step of the motion", 1, 2, kAttack, kNext, false},
        {"attack flag 1 over an attack", 2, 1, kAttack, kNext, false},
        {"attack flag 1 over the idle motion", 2, 1, kWait, kNext, true},
        {"no attack flag", 2, 0, kWait, kNext, false},
        {"nothing held", 2, 2, kAttack, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->layers[0].stepsInAnime = c.steps;
        p->layers[0].curAnime = c.motion;
        p->layers[0].reqAnime = c.held;
        p->attackFlag = static_cast<uint8_t>(c.attackFlag);
        p->log.Clear();
        Step();
        EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g 0", kNext)), c.requested ? 1u : 0u);
    }
    // An unable leader asks for nothing.
    p->attackFlag = 2;
    p->layers[0].curAnime = kAttack;
    p->layers[0].reqAnime = kNext;
    p->hp = 0.0f;
    p->log.Clear();
    Step();
    EXPECT_EQ(p->log.Count(Fmt("RequestAnime %g 0", kNext)), 0u);
}

}  // namespace
