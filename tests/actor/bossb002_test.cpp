// The four-legged furnace: its decision by bearing and distance (behind at
// exactly half a turn), the swoon when all four feet break with its length
// and HP rule by difficulty, the mode change after which the feet stay
// guarded, the lid over part 4 as its clip opens and closes (and a model
// without that part), the leap caps, the camera setups, and its life from
// the opening wait to the defeat.
#include <cmath>
#include <vector>

#include "actor/motion/objset.h"
#include "actor/monster/bossb002.h"
#include "boss_support.h"
#include "fixtures/it3_writer.h"
#include "model/it3stream.h"
#include "model/keycurve.h"
#include "model/obj.h"

namespace actortest {
namespace {

constexpr float kDegT002 = 0.0174533f;
constexpr float kPiT002 = 3.14159298f;

class TestB002 : public TestBoss<CMonsB002> {
public:
    TestB002() : TestBoss(0x100083) {
        defense = 50.0f;
    }
    void Start() { StartWith(400); }
};

class BossB002 : public BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        lib.Init(nullptr, nullptr);
        set = lib.CreateObjectSet("test", "b002");
        ObjectSet* s = lib.GetSet(set);
        s->subAtari.resize(9);
        // Feet of HP mode 0 (10 per mille of the boss's 1,000): their own HP.
        for (SSubAtariSet& e : s->subAtari) e = SSubAtariSet{}, e.kind = 1, e.hpMode = 0, e.hp = 10;
        s->subAtari[5].paramA[1] = 50;  // the front-left foot at half the boss's defence
    }
    // A boss with parts 0..8 and the object set's sub-hit entries.
    void Dress(TestB002& b) {
        AttachParts(b, 9);
        b.objSetLib = &lib;
        b.objSetId = set;
    }
    ObjSetLibrary lib;
    int set = -1;
};

TEST_F(BossB002, DecisionTable) {
    const float half = 0.5f * kPiT002;
    struct Case {
        const char* what;
        float dsq, bearing;
        int hp, phase;
        int mod, lo, hi;  // the first roll: rand() % mod in [lo, hi)
        int expectState;  // the state the decision went to (read after it ran)
        int expectAction;  // the first queued command, -1 none
    };
    const Case cases[] = {
        {"behind at half a turn, d 45 is near", 45, half, 100, 0, 100, 0, 70, 2, 10},
        {"behind, near, the leap", 45, half, 100, 0, 100, 70, 100, 8, -2},
        {"just in front: the middle band", 45, half - 0.001f, 100, 0, 100, 0, 60, 2, -3},
        {"behind and far at full HP: approach", 46, half, 100, 0, 100, 0, 100, 2, -1},
        {"the finisher at 25 %", 100, 0.0f, 25, 0, 100, 0, 100, 2, 6},
        {"far in front: a leap", 400, 0.0f, 100, 0, 100, 0, 20, 8, -2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestB002 b;
        b.Start();
        Aim(b, k.dsq, k.bearing);
        b.hp = static_cast<float>(k.hp) * 10.0f;
        b.phaseWord = k.phase;
        b.planState = 2;
        SeedWhere([&](const std::function<int()>& r) {
            const int v = r() % k.mod;
            return v >= k.lo && v < k.hi;
        });
        b.PlanCombo();
        EXPECT_EQ(b.planState, k.expectState);
        if (k.expectAction == -2)
            EXPECT_TRUE(b.First() == 3 || b.First() == 14) << b.First();  // a leap
        else if (k.expectAction == -3)
            EXPECT_TRUE(b.First() == 1 || b.First() == 2) << b.First();  // the combo attack
        else
            EXPECT_EQ(b.First(), k.expectAction);
        if (k.expectAction == 6) {
            EXPECT_EQ(b.finisherUsed, 1);
        }
    }
}

TEST_F(BossB002, SwoonLengthAndHpRuleByDifficulty) {
    struct Case {
        int level, hp;
        float timer;
        int phaseAfter;
    };
    const Case cases[] = {{2, 45, 540, 1}, {2, 46, 540, 0}, {-1, 30, 630, 1}, {-1, 31, 630, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "L " << k.level << " hp " << k.hp);
        TestB002 b;
        Dress(b);
        b.Start();
        b.difficultyLevel = k.level;
        b.hp = static_cast<float>(k.hp) * 10.0f;
        for (int i = 5; i <= 8; ++i) b.GetPart(i)->hp = 0.0f;
        b.UpdateFeet();  // broken and restored guarded; all four: the swoon
        EXPECT_EQ(b.GetIntVar(1), 1);
        EXPECT_FLOAT_EQ(b.timers[0], k.timer);
        EXPECT_EQ(b.log.Count(Fmt("SetAnime %g", b.attackTable[16].anime)), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.feet[i].rapid, 1);
        b.UpdateFeet();
        EXPECT_FLOAT_EQ(b.timers[0], k.phaseAfter ? 0.0f : k.timer);  // cut short by the HP rule
        b.timers[0] = 0.0f;
        b.UpdateFeet();
        EXPECT_EQ(b.GetIntVar(1), 2);
        EXPECT_EQ(b.phaseWord, k.phaseAfter);
        // Up again: the feet come back exposed in phase 0, guarded after the
        // mode change.
        b.SetIntVar(1, 3);
        b.UpdateFeet();
        EXPECT_EQ(b.GetIntVar(1), 0);
        EXPECT_EQ(b.phaseWord, k.phaseAfter ? 2 : 0);
        EXPECT_EQ(b.log.Count(Fmt("SetAnime %g", b.attackTable[15].anime)), k.phaseAfter ? 1u : 0u);
        for (int i = 5; i <= 8; ++i) {
            EXPECT_EQ((b.GetPart(i)->stateFlags & 0x2000u) != 0, k.phaseAfter == 1) << i;
            EXPECT_FLOAT_EQ(b.GetPart(i)->defense, k.phaseAfter ? 9999.0f : (i == 5 ? 25.0f : 50.0f)) << i;
        }
        DeleteParts(b);
    }
}

TEST_F(BossB002, LidExposesPartFour) {
    TestB002 b;
    Dress(b);
    b.Start();  // no lid node: the clip counts as "close"
    EXPECT_EQ(b.lidOpen, 0);
    EXPECT_NE(b.GetPart(4)->stateFlags & 0x2000u, 0u);
    EXPECT_FLOAT_EQ(b.GetPart(4)->defense, 9999.0f);
    DeleteParts(b);
    // A model without part 4: the lid does nothing, and nothing breaks.
    TestB002 c;
    c.Start();
    c.UpdateLid(1);
    c.Act();
    EXPECT_EQ(c.lidOpen, 0);
    EXPECT_EQ(c.lidMissingSaid, 1);
}

// The lid node's clip list as a model file gives it: the part under the lid
// is exposed while the clip at the front of its queue is "open".
TEST_F(BossB002, LidOpensWhileItsOpenClipPlays) {
    TestB002 b;
    Dress(b);
    b.Start();
    fixtures::It3Node root("L_lid:");
    const auto clips = fixtures::ClipListBlock({{"open", 0, 30, 0}, {"close", 31, 60, 0}}, {}, 0);
    root.chunks.push_back({"PLU3", fixtures::PlugPayload("PLU3", {{6, clips, AnimClipQueue::kPlugValue}})});
    const std::vector<uint8_t> bytes = fixtures::BuildIt3({root});
    CObj* lid = NewObj();
    It3MemoryStream stream(bytes.data(), bytes.size(), "lid.it3");
    ASSERT_EQ(lid->ReadIt3(stream, 0, 0, 0, 0, 0, 0), 1);
    lid->FreeChildNames();
    b.lidNode = lid;
    b.QueueNodeClip(lid, "open", 0);
    b.UpdateLid(0);
    EXPECT_EQ(b.lidOpen, 1);
    EXPECT_EQ(b.GetPart(4)->stateFlags & 0x2000u, 0u);
    EXPECT_FLOAT_EQ(b.GetPart(4)->defense, 50.0f);
    b.QueueNodeClip(lid, "close", 0);
    b.UpdateLid(0);
    EXPECT_EQ(b.lidOpen, 0);
    EXPECT_FLOAT_EQ(b.GetPart(4)->defense, 9999.0f);
    DeleteParts(b);
    DeleteObj(lid);
}

TEST_F(BossB002, LeapCapsAndTargets) {
    struct Cap {
        int level;
        float cap;
    };
    for (const Cap& c : {Cap{-1, 1.0f}, Cap{0, 5.5f}, Cap{1, 10.0f}, Cap{2, 23.5f}})
        EXPECT_FLOAT_EQ(CMonsB002::LeapCap(c.level), c.cap) << c.level;
    struct Leap {
        int type;
        float dsq;
        float speed;
        int action;
    };
    // Facing 0 (toward -y) with the target straight ahead.
    const Leap leaps[] = {
        {0, 3600, 5.5f, 3},   // asks for 90: capped; short of the target
        {1, 100, -3.5f, 3},   // a hop backwards: still short of it
        {2, 16, 4.9f, 14},    // 40 ((4 + 10) / 40)^2: lands 10 beyond it
    };
    for (const Leap& l : leaps) {
        SCOPED_TRACE(testing::Message() << "type " << l.type << " d " << l.dsq);
        TestB002 b;
        b.Start();
        b.facing = 0.0f;
        Aim(b, l.dsq, 0.0f);
        b.QueueLeap(l.type, 5);
        EXPECT_NEAR(std::hypot(b.leapVec.x, b.leapVec.y), std::fabs(l.speed), 1e-4f);
        EXPECT_EQ(b.leapVec.y < 0.0f, l.speed > 0.0f);
        EXPECT_EQ(b.First(), l.action);
        EXPECT_EQ(b.thinkDelayReload, 5);
    }
    // The combo attack of mode 3 with a default wait of 30 waits 45.
    TestB002 b;
    b.Start();
    SeedWhere([](const std::function<int()>& r) { return (r() & 15) == 6; });
    b.QueueComboAttack(3, -1);
    EXPECT_EQ(b.thinkDelayReload, 45);
    EXPECT_EQ(b.comboCount, 2);
    // Launch when the leap's motion says so.
    b.planState = 8;
    b.leapVec = Vector4(1, 2, 0);
    b.layers[0].processValue = 1;
    b.Act();
    EXPECT_EQ(b.planState, 2);
    EXPECT_EQ(b.layers[0].processValue, 0);
}

TEST_F(BossB002, CameraSetups) {
    TestB002 b;
    b.Start();
    struct Row {
        int id, phase;
        float distance, perspective, height, pitch, speed;
        int style, state, frames, limits, clamp;
    };
    const Row rows[] = {
        {2, 0, 12, 36, 2.25f, 2, 1.0f / 45, 1, 0, 60, 1, 1},   {3, 1, 16, 36, 4, 6, 1.0f / 15, 1, 0, 60, 1, 1},
        {2, 1, 14, 36, 3, 2, 1.0f / 45, 1, 0, 60, 1, 1},       {6, 0, 18, 36, 4, 4, 1, 2, 0, 30, 1, 0},
        {9, 0, 18, 31, 6, 4, 1.0f / 90, 2, 0, 0, 1, 0},         // dashes keep setup 6's values
        {10, 0, 22, 36, 6, 8, 1, 1, 0, 56, 1, 0},              {12, 0, 16, 28, 3, 4, 1, 1, 2, 20, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        b.phaseWord = r.phase;
        b.SetCameraSetup(r.id);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kDistance], r.distance);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPerspective], r.perspective * kDegT002);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kHeight], r.height);
        EXPECT_FLOAT_EQ(b.goals[CBossC_Camera::kPitch], r.pitch * kDegT002);
        EXPECT_FLOAT_EQ(b.CBossC_Camera::speed, r.speed);
        EXPECT_EQ(b.style, r.style);
        EXPECT_EQ(b.state, r.state);
        EXPECT_EQ(b.blendFrames, r.frames);
        EXPECT_EQ(b.limitsOn, r.limits);
        EXPECT_EQ(b.clampOn, r.clamp);
    }
    // Setup 8 turns with the bearing (clamped to 22.5 degrees) and freezes
    // the picture.
    RecordingGraphics graphics;
    SetActorGraphics(&graphics);
    b.facing = 0.5f;
    b.leaderBearing = 1.0f;
    b.SetCameraSetup(8);
    SetActorGraphics(nullptr);
    EXPECT_NEAR(b.goals[CBossC_Camera::kYaw], -0.5f - 22.5f * kDegT002, 1e-5f);
    EXPECT_EQ(graphics.log.Count("FreezeScreen 20"), 1u);
    // The choice: near 2 under 55, far 1 above 70, kept between.
    TestB002 c;
    c.Start();
    c.SetPos(0, 0, 0);
    struct Pick {
        float dist;
        int before, after;
    };
    for (const Pick& p : {Pick{7.0f, 1, 2}, Pick{8.0f, 2, 2}, Pick{8.5f, 2, 1}, Pick{8.0f, 1, 1}}) {
        leader.SetPos(0, -p.dist, 0);
        c.SetCameraSetup(p.before);
        c.UpdateCamera();
        EXPECT_EQ(c.cameraSetup, p.after) << p.dist;
    }
}

TEST_F(BossB002, LifeCycle) {
    auto* b = new TestB002;
    Dress(*b);
    b->Start();
    game.currentBoss = b;
    EXPECT_EQ(game.bossGaugeLayers, 1);
    EXPECT_EQ(b->cameraSetup, 1);
    EXPECT_EQ(b->stunGuard, 1);
    Aim(*b, 100.0f, 0.0f);
    b->PlanCombo();
    int steps = 0;
    while (b->planState == 3 && steps < 200) {
        b->PlanCombo();
        ++b->aiTick;
        ++steps;
    }
    EXPECT_EQ(steps, 91);
    b->PlanCombo();
    EXPECT_GT(b->attackCount + b->comboCount + (b->planState == 2 ? 1 : 0), 0);
    // The mode change holds the party still.
    b->OnAnimeChanged(b->attackTable[15].anime, -1);
    EXPECT_NE(game.fieldFlags & 0x400u, 0u);
    b->OnAnimeChanged(-1, b->attackTable[15].anime);
    EXPECT_EQ(game.fieldFlags & 0x400u, 0u);
    b->UpdateCamera();
    ASSERT_TRUE(b->Apply(b, 1.5f, 0.0f, 2.0f * kPiT002, 20.0f, 3.0f));
    EXPECT_EQ(gm.bossCam.styles.back(), 1);
    b->hp = 0.0f;
    b->OnDefeat(0);
    EXPECT_EQ(b->cameraSetup, 12);
    ExpectReleasedAtFade(*b);
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
