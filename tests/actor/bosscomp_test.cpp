// The boss components: the camera's eased channels and blend frames, minion
// slots (binding at set-up, request, delay, revival, parking), a flight from
// 0 to 10, and the bone turner with its target wrap, limits and the head
// node it shares with the head look.
#include <cmath>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/bosscomp.h"
#include "actor/player.h"
#include "actor/monster/monsters_pending.h"
#include "field/camera.h"
#include "model/obj.h"
#include "monster_support.h"

namespace actortest {
namespace {

class CameraSink : public RecordingCamera {
public:
    void SavePreset(int mode, int, int) override { log.Add(Fmt("SavePreset %g", mode)); }
    void SetBossCameraParams(const PresetCameraParams& p) override { params.push_back(p); }
    std::vector<PresetCameraParams> params;
};

class Boss : public CBossSAI_C {
public:
    Boss() {
        kind = 4;
        maxHp = hp = 500.0f;
    }
    int RunOrders(float, float, int) override { return 0; }
    int SetAnime(int a, int, int) override {
        ++anims;
        layers[0].curAnime = a;
        return 1;
    }
    int anims = 0;
};

class Minion : public TestMonster {
public:
    explicit Minion(int type) { typeCode = type; }
};

class BossComp : public MonsterTest {
protected:
    void TearDown() override {
        gm.camera = &gm.projecting;
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
};

TEST_F(BossComp, CameraChannelsAndBlendFrames) {
    CBossC_Camera cam;
    cam.SetDefaults();
    EXPECT_FLOAT_EQ(cam.channels[CBossC_Camera::kDistance].current, 16.0f);
    EXPECT_NEAR(cam.channels[CBossC_Camera::kPitch].current, 0.1396264f, 1e-6f);
    // Speed 0.25: the goal on the fourth step; the same goal again does not restart.
    cam.speed = 0.25f;
    cam.goals[CBossC_Camera::kDistance] = 20.0f;
    cam.Retarget();
    float seen[4];
    for (float& v : seen) {
        cam.StepChannels();
        v = cam.channels[CBossC_Camera::kDistance].current;
        cam.Retarget();
    }
    EXPECT_LT(seen[2], 20.0f);
    EXPECT_FLOAT_EQ(seen[3], 20.0f);
    EXPECT_FLOAT_EQ(seen[1], 18.0f);  // half way at t = 0.5
    // State 0 with 12 blend frames: a quarter of what is left each apply.
    CameraSink sink;
    gm.camera = &sink;
    Boss boss;
    cam.blendFrames = 12;
    std::vector<int> frames;
    std::vector<int> states;
    for (int i = 0; i < 13; ++i) {
        ASSERT_TRUE(cam.Apply(&boss, 1.5f, 0, 1, 2, 3));
        frames.push_back(sink.params.back().easeFrames);
        states.push_back(cam.state);
    }
    EXPECT_EQ(frames, (std::vector<int>{3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(states[11], CBossC_Camera::kEntering);
    EXPECT_EQ(states[12], CBossC_Camera::kActive);
    const PresetCameraParams& p = sink.params.back();
    EXPECT_FLOAT_EQ(p.distance, 20.0f);
    EXPECT_FLOAT_EQ(p.maxBlend, 1.5f);
    EXPECT_EQ(p.keepOtherInView, 1);
    EXPECT_EQ(p.faceFromOther, 1);
    EXPECT_FLOAT_EQ(p.yawMax, 1.0f);
    EXPECT_EQ(p.otherPoint, &cam.focus);
    EXPECT_EQ(sink.log.Count("SavePreset 1"), 13u);
    // Leaving: one apply with the full blend frames, then refused; a frozen
    // field or a dying boss changes nothing.
    cam.state = CBossC_Camera::kLeaving;
    cam.blendFrames = 30;
    EXPECT_TRUE(cam.Apply(&boss, 0, 0, 0, 0, 0));
    EXPECT_EQ(sink.params.back().easeFrames, 30);
    EXPECT_FALSE(cam.Apply(&boss, 0, 0, 0, 0, 0));
    cam.state = CBossC_Camera::kActive;
    game.fieldFlags = 0x4;
    EXPECT_FALSE(cam.Apply(&boss, 0, 0, 0, 0, 0));
    game.fieldFlags = 0;
    boss.defeatTimer = 1.0f;
    EXPECT_FALSE(cam.Apply(&boss, 0, 0, 0, 0, 0));
    EXPECT_EQ(sink.params.size(), 14u);
}

TEST_F(BossComp, SummonSlots) {
    constexpr int kType = 0x100042;
    auto* boss = new Boss;
    boss->globalTimer = 0.0f;
    Minion* m[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = new Minion(kType);
        m[i]->SetPos(static_cast<float>(i), 0, 0);
    }
    auto* other = new Minion(0x100043);
    (void)other;
    CBossC_Summon s;
    s.Setup(boss, kType, 2, 77, 88, 30.0f);
    EXPECT_EQ(s.GetActor(0), m[0]);
    EXPECT_EQ(s.GetActor(1), m[1]);
    EXPECT_EQ(s.GetActor(2), nullptr);
    EXPECT_EQ(s.CountFree(), 0);
    EXPECT_EQ(s.Request(Vector4(5, 5, 0)), -1);
    // The first minion is felled and its defeat fades: parked far away, its
    // slot free. Before the fade has run down it keeps the slot.
    const Vector4 at = m[0]->Position();
    m[0]->ApplyDamage(at, at, m[0]->maxHp, 1, 0);
    m[0]->OnDefeat(0);
    EXPECT_EQ(s.Update(), -1);
    EXPECT_EQ(s.CountFree(), 0);
    FellAndFade(*m[0]);
    EXPECT_EQ(s.Update(), -1);
    EXPECT_LT(m[0]->Position().x, -50000.0f);
    EXPECT_LT(m[0]->homePos.x, -50000.0f);
    EXPECT_EQ(s.CountFree(), 1);
    // A request at (5, 5): effect and sound, then 30 of the boss's time.
    ASSERT_EQ(s.Request(Vector4(5, 5, 0)), 0);
    boss->elapsed = 1.0f;
    int appeared = -1, updates = 0;
    while (appeared < 0 && updates < 40) {
        appeared = s.Update();
        ++updates;
    }
    EXPECT_EQ(updates, 31);
    EXPECT_EQ(appeared, 0);
    EXPECT_EQ(s.GetActor(0), m[0]);  // the parked one revived
    EXPECT_FLOAT_EQ(m[0]->Position().x, 5.0f);
    EXPECT_GE(m[0]->hp, 1.0f);
    EXPECT_EQ(s.slots[0].state, CBossC_Summon::kBound);
    EXPECT_EQ(gm.log.Count("SpawnEffect 77"), 1u);
    EXPECT_EQ(gm.log.Count("SE 88"), 1u);
    // The boss falls: every living minion takes its whole HP.
    boss->hp = 0.0f;
    s.Update();
    EXPECT_LT(m[1]->hp, 1.0f);
    EXPECT_LT(m[0]->hp, 1.0f);
}

TEST_F(BossComp, SummonWithoutDefeatedMinionFreesSlot) {
    auto* boss = new Boss;
    CBossC_Summon s;
    s.Setup(boss, 0x100099, 1, -1, -1, 0.0f);
    ASSERT_EQ(s.Request(Vector4(1, 2, 0)), 0);
    EXPECT_EQ(s.Update(), -1);  // requested -> waiting
    EXPECT_EQ(s.Update(), -1);  // nothing to revive
    EXPECT_EQ(s.CountFree(), 1);
    EXPECT_EQ(gm.log.Count("SpawnEffect"), 0u);
}

// The boss steps on one worker and its two minions on two others, as the
// update pass steps them: the felled one fades in its own steps while the
// boss watches for its fade, parks it, asks for it again and revives it.
// Whatever the boss does to a minion waits for the end of the pass; the
// revived minion's slot is told at the boss's next update.
TEST_F(BossComp, ThreadsMinionsFadeParkAndReviveAfterThePass) {
    constexpr int kType = 0x100042;
    auto* boss = new Boss;
    boss->elapsed = 1.0f;
    Minion* m[2];
    for (int i = 0; i < 2; ++i) {
        m[i] = new Minion(kType);
        m[i]->SetPos(static_cast<float>(i), 0, 0);
    }
    CBossC_Summon s;
    s.Setup(boss, kType, 2, -1, -1, 0.0f);
    ASSERT_EQ(s.GetActor(0), m[0]);
    const Vector4 at = m[0]->Position();
    m[0]->ApplyDamage(at, at, m[0]->maxHp, 1, 0);
    ASSERT_LT(m[0]->hp, 1.0f);
    int parkedAt = -1, appearedAt = -1;
    for (int frame = 0; frame < 60 && appearedAt < 0; ++frame) {
        int appeared = -1;
        std::vector<std::thread> workers;
        workers.emplace_back([&] {
            ArrangePassLock pass(*boss);
            appeared = s.Update();
            if (s.CountFree() > 0) s.Request(Vector4(5, 5, 0));
        });
        for (Minion* c : m)
            workers.emplace_back([c] {
                ArrangePassLock pass(*c);
                // A felled minion's step runs its defeat; a living one walks.
                if (c->hp < 1.0f) {
                    c->OnDefeat(0);
                } else {
                    const Vector4 p = c->Position();
                    c->SetPosVec(Vector4(p.x, p.y + 0.01f, p.z));
                }
            });
        for (std::thread& t : workers) t.join();
        ApplyQueuedCharChanges();
        if (parkedAt < 0 && m[0]->Position().x < -50000.0f) parkedAt = frame;
        if (appeared >= 0) {
            EXPECT_EQ(appeared, 0) << frame;
            appearedAt = frame;
        }
    }
    ASSERT_GE(parkedAt, 0);
    // Parked after the pass of frame F; asked for in F + 1; revived after the
    // pass of F + 2 (no delay); told at F + 3.
    EXPECT_EQ(appearedAt, parkedAt + 3);
    EXPECT_EQ(s.GetActor(0), m[0]);
    EXPECT_EQ(s.slots[0].state, CBossC_Summon::kBound);
    EXPECT_FLOAT_EQ(m[0]->Position().x, 5.0f);
    EXPECT_GE(m[0]->hp, 1.0f);
    EXPECT_EQ(s.GetActor(1), m[1]);  // the living one kept its slot
    EXPECT_GE(m[1]->hp, 1.0f);
}

TEST_F(BossComp, FlightFromZeroToTen) {
    Boss boss;
    boss.elapsed = 1.0f;
    CBossC_Flying f;
    f.Init(&boss);
    EXPECT_TRUE(boss.stateFlags & 0x80u);
    f.MoveTo(1, 10.0f, 1.0f, 0.1f);
    int phases[4] = {}, steps = 0;
    float last = 0.0f, maxSpeed = 0.0f;
    bool brakedBelow = false;
    while (f.IsMoving() && steps < 500) {
        const int phase = f.phase;
        f.Update();
        ++phases[phase];
        if (f.phase == 3 && f.height < 10.0f) brakedBelow = true;
        EXPECT_GE(f.height, last);
        last = f.height;
        maxSpeed = std::max(maxSpeed, f.speed);
        ++steps;
    }
    EXPECT_FALSE(f.IsMoving());
    EXPECT_EQ(f.height, 10.0f);
    EXPECT_EQ(f.phase, 0);
    EXPECT_GT(phases[1], 0);  // accelerated
    EXPECT_TRUE(brakedBelow);
    EXPECT_FLOAT_EQ(maxSpeed, 1.0f);
    EXPECT_FLOAT_EQ(boss.Position().z, 10.0f - 0.05f);
    // A move to (almost) the same height is ignored.
    f.MoveTo(1, 10.005f, 1.0f, 0.1f);
    EXPECT_FALSE(f.IsMoving());
    // The flight bits reach variable 33 and the standard motions are set again.
    boss.aniWait = 4;
    boss.layers[0].curAnime = 4;
    f.MoveTo(3, 0.0f, 1.0f, 0.5f);
    f.Update();
    EXPECT_EQ(f.GetFlightBits(15), 1);  // still the bits of the last braking
    EXPECT_EQ(boss.anims, 0);
    f.Update();
    EXPECT_EQ(f.GetFlightBits(15), 3);  // falling at speed
    EXPECT_GE(boss.anims, 1);
}

// The floor a flier starts over: a probe that found nothing reads the
// probe's depth below it (2,000 units); the flier keeps the height it stands
// at and climbs from there. A floor found below is flown over, near or deep,
// and a lost probe in flight keeps the floor it knew.
TEST_F(BossComp, FlightStartsOverTheFloorItStandsOn) {
    const struct {
        float standing, floor, flown;  // the floor height read at the start; where it flies
    } cases[] = {{0.0f, 0.4f - 2000.0f, 0.0f}, {3.0f, 3.4f - 2000.0f, 3.0f}, {0.0f, 0.05f, 0.0f}, {2.0f, -39.95f, -40.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        Boss boss;
        boss.elapsed = 1.0f;
        boss.SetPos(4.0f, 3.0f, c.standing);
        boss.groundPoint = Vector4(4.0f, 3.0f, c.floor);
        CBossC_Flying f;
        f.Init(&boss);
        f.Update();
        EXPECT_FLOAT_EQ(boss.Position().z, c.flown);
        f.MoveTo(1, 5.0f, 1.0f, 0.1f);
        for (int steps = 0; f.IsMoving() && steps < 200; ++steps) {
            boss.groundPoint.z = c.floor;  // the probe reads the same each step
            f.Update();
        }
        EXPECT_NEAR(boss.Position().z, c.flown + 5.0f, 1e-4f);
    }
}

TEST_F(BossComp, BoneTurner) {
    CObj* root = NewObj("root");
    CObj* head = root->AddChild("Bone_head", -1);
    Boss boss;
    boss.modelRoot = root;
    boss.nodeHead = head;
    BoneTurner t;
    EXPECT_FALSE(t.Bind(&boss, "Bone_tail"));
    EXPECT_EQ(t.GetNode(), nullptr);
    ASSERT_TRUE(t.Bind(&boss, "Bone_head"));
    EXPECT_EQ(head->m_extramat, &t.matrix);
    BoneTurner::SetTarget(t.y, 4.0f);
    EXPECT_NEAR(t.y.target, -2.2832f, 1e-3f);
    BoneTurner::SetLimits(t.y, -1.0f, 1.0f);
    BoneTurner::SetSpeed(t.y, -0.25f);
    EXPECT_FLOAT_EQ(t.y.speed, 0.25f);
    boss.globalTimer = 1.0f;
    t.Update();
    EXPECT_FLOAT_EQ(t.y.angle, -0.25f);
    for (int i = 2; i < 10; ++i) {
        boss.globalTimer = static_cast<float>(i);
        t.Update();
    }
    EXPECT_FLOAT_EQ(t.y.angle, -1.0f);  // the limit
    // The head look leaves the turner's override alone.
    boss.UpdateHeadLook();
    EXPECT_EQ(head->m_extramat, &t.matrix);
    BoneTurner::SetAngle(t.x, 5.0f);
    EXPECT_EQ(t.x.angle, 0.0f);  // limits 0..0
    t.Unbind();
    EXPECT_EQ(head->m_extramat, nullptr);
    boss.modelRoot = nullptr;
    boss.nodeHead = nullptr;
    DeleteObj(root);
}

TEST_F(BossComp, AfterImagesEveryFourthFrameFadeNewestFirst) {
    RecordingGraphics gfx;
    SetActorGraphics(&gfx);
    Boss boss;
    boss.alpha = 0.8f;
    CBossC_Zanzo z;
    z.Update();  // not enabled: nothing
    EXPECT_EQ(z.life[0], 0);
    z.Init(&boss);
    z.SetLifetime(8);
    std::vector<int> taken;
    for (uint32_t f = 1; f <= 13; ++f) {
        game.stepCounter = f;
        const uint8_t before = z.next;
        z.Update();
        if (z.next != before) taken.push_back(static_cast<int>(f));
    }
    EXPECT_EQ(taken, (std::vector<int>{4, 8, 12}));
    // Frame 13: image 2 (frame 12) has 7 left, image 1 (frame 8) 3, image 0 none.
    EXPECT_EQ(z.life[2], 7);
    EXPECT_EQ(z.life[1], 3);
    EXPECT_EQ(z.life[0], 0);
    z.Draw();
    ASSERT_EQ(gfx.afterImages.size(), 2u);
    EXPECT_EQ(gfx.afterImages[0].first, &z.images[2]);
    EXPECT_NEAR(gfx.afterImages[0].second.w, 0.8f * 7 / 8, 1e-6f);
    EXPECT_EQ(gfx.afterImages[1].first, &z.images[1]);
    EXPECT_NEAR(gfx.afterImages[1].second.w, 0.8f * 3 / 8, 1e-6f);
    EXPECT_FLOAT_EQ(gfx.afterImages[0].second.z, 1.0f);
    EXPECT_FLOAT_EQ(gfx.afterImages[0].second.x, 0.5f);
    // The special pass draws none; a lifetime of 0 lets the old ones fade.
    gm.specialDrawPass = 1;
    z.Draw();
    EXPECT_EQ(gfx.afterImages.size(), 2u);
    gm.specialDrawPass = 0;
    z.SetLifetime(0);
    game.stepCounter = 16;
    z.Update();
    EXPECT_EQ(z.next, 0);
    z.Clear();
    EXPECT_FALSE(z.enabled);
    EXPECT_EQ(z.owner, nullptr);
    SetActorGraphics(nullptr);
}

TEST_F(BossComp, GrabFieldsOfAPartyMember) {
    CPlayer p;
    struct Case {
        uint32_t flags;
        int32_t state, proof;
        bool seizable;
    };
    const Case cases[] = {
        {0x8000100, 0, 0, true},  {0x8000000, 0, 0, false}, {0x100, 0, 0, false},
        {0x8000100, -1, 0, false}, {0x8000100, 0, 1, false}, {0xFFFFFFFF, 2, 0, true},
    };
    for (const Case& k : cases) {
        p.grabFlags = k.flags, p.grabState = k.state, p.grabProof = k.proof;
        EXPECT_EQ(p.IsSeizable(), k.seizable) << std::hex << k.flags << " " << k.state << " " << k.proof;
    }
    Boss boss;
    p.grabFlags = CPlayer::kGrabBits;
    p.onGround = 1;
    p.SeizeBy(&boss, 3.0f);
    EXPECT_EQ(p.carrier, &boss);
    EXPECT_EQ(p.grabFlags, 0u);
    EXPECT_EQ(p.onGround, 0);
    // A carrier that goes away lets go of the member.
    p.ForgetRefsTo(&boss);
    EXPECT_EQ(p.carrier, nullptr);
    EXPECT_EQ(p.carriedState, 0.0f);
    p.SeizeBy(&boss, 1000000.0f);
    p.ReleaseFromCarrier();
    EXPECT_EQ(p.carrier, nullptr);
    EXPECT_FLOAT_EQ(p.releaseCountdown, 60.0f);
}

}  // namespace
}  // namespace actortest
