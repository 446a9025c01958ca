// The rail chase: the boss's rail frame following the leader forward and
// easing back, the attacks the command keys cue (the drop at once, the
// strike pair once per 90 frames, the aimed shot; a key the leader stands
// on fires on every step), the waiting shot held off outside the rail's
// middle, the small scatter of the drop point, and a boss that is neither
// current nor removed by its defeat.
#include <cmath>

#include "actor/crosschange.h"
#include "actor/monster/bossb0032.h"
#include "app/game.h"
#include "field/mapscene.h"
#include "model/animtrack.h"
#include "model/keymatrix.h"
#include "model/obj.h"
#include "monster_support.h"
#include "scr/scrvalue.h"

namespace actortest {
namespace {

class TestB0032 : public CMonsB0032 {
public:
    TestB0032() {
        kind = 4;
        maxHp = hp = 500.0f;
        typeCode = 0x100083;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    CallLog log;
};

void KeyB0032(AnimTrack& t, int frame, float x, float y, float z, float w = 0.0f) {
    AnimKeyDesc d;
    d.SetValue(x, y, z, w);
    t.SetKey(frame, d);
}

class BossB0032 : public MonsterTest {
protected:
    void SetUp() override {
        MonsterTest::SetUp();
        map = NewObj("map");
        rail = map->AddChild("Null_bossrail", -1);
        KeyB0032(rail->EnsureKeySet()->track[0], 0, 0, 0, 0);
        KeyB0032(rail->m_keymat->track[0], 100, 100, 0, 0);
        pos = map->AddChild("Null_bosspos", -1);
        KeyMatrix* k = pos->EnsureKeySet();
        KeyB0032(k->track[0], 0, 0, 10, 5);
        KeyB0032(k->track[0], 100, 100, 10, 5);
        KeyB0032(k->track[3], 30, 1, 0, 0);  // the drop
        KeyB0032(k->track[3], 50, 0, 1, 0);  // the strike pair
        KeyB0032(k->track[3], 70, 0, 0, 1);  // the aimed shot
        KeyB0032(k->track[4], 40, 2, 0, 0);  // turn toward the leader
        models[0] = map;
        scene.models = models;
        scene.modelCount = 1;
        gm.mapScene = &scene;
    }
    void TearDown() override {
        gm.mapScene = nullptr;
        DeleteAllArranges();
        rail->ReleaseKeyAnimation();
        pos->ReleaseKeyAnimation();
        DeleteObj(map);
        MonsterTest::TearDown();
    }
    TestB0032* Boss() {
        auto* b = new TestB0032;
        b->OnInit();
        b->initDone = 1;
        return b;
    }
    // The leader at rail frame f.
    void LeaderAt(float f) {
        leader.SetPos(f, 0, 0);
        leader.PublishPosition();
    }
    CObj* map = nullptr;
    CObj* rail = nullptr;
    CObj* pos = nullptr;
    CObj* models[1] = {};
    MapScene scene;
};

TEST_F(BossB0032, RailFrameFollowsForwardAndEasesBack) {
    game.currentBoss = &leader;
    TestB0032* b = Boss();
    EXPECT_EQ(game.currentBoss, nullptr);  // never the current boss
    ASSERT_EQ(b->railNode, rail);
    ASSERT_EQ(b->railPosNode, pos);
    Vector4 p;
    LeaderAt(20.0f);
    b->FollowRail(&p);
    EXPECT_FLOAT_EQ(b->railFrame, 20.0f);
    EXPECT_NEAR(p.x, 20.0f, 1e-3f);
    EXPECT_NEAR(p.y, 10.0f, 1e-3f);
    EXPECT_EQ(b->thinkDelay, 150);  // moving forward: no waiting shot
    // Forward past the drop key: the drop is requested at once.
    LeaderAt(35.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kDropRequested);
    EXPECT_FLOAT_EQ(b->railFrame, 35.0f);
    // Back: the request moves on to its running state, the boss turns to the
    // leader and the frame eases rather than jumps.
    LeaderAt(32.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kDropping);
    EXPECT_EQ(b->faceLeader, 1);
    EXPECT_NEAR(b->railFrame, 0.1f * 35.0f + 0.9f * 32.0f, 1e-4f);
    EXPECT_EQ(b->OnDefeat(0), 0);
}

TEST_F(BossB0032, CommandKeys) {
    TestB0032* b = Boss();
    Vector4 p;
    LeaderAt(45.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->faceLeader, 1);  // the turn key at 40 has x 2: faces the leader
    b->faceLeader = 0;
    LeaderAt(55.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kStrikeRequested);
    EXPECT_EQ(b->bossTimers[1], 90);
    // Within the 90 frames the strike key starts nothing again.
    b->attackState = CMonsB0032::kIdle;
    b->railFrame = 45.0f;
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kIdle);
    // The aimed shot's key, and the drop key wins over a running attack.
    LeaderAt(75.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kAimRequested);
    b->attackState = CMonsB0032::kStriking;
    b->railFrame = 25.0f;
    LeaderAt(31.0f);
    b->FollowRail(&p);
    EXPECT_EQ(b->attackState, CMonsB0032::kDropRequested);
}

// A leader who stands on a key's frame: the key fires on every step of the
// boss's own update, the drop's request and all; only the strike key is
// spaced, by its 90-frame timer.
TEST_F(BossB0032, AKeyUnderAStandingLeaderFiresEveryStep) {
    TestB0032* b = Boss();
    LeaderAt(30.0f);  // the drop key
    for (int step = 0; step < 4; ++step) {
        b->Update(0, 0, 0);
        EXPECT_EQ(b->attackState, CMonsB0032::kDropping) << step;
    }
    EXPECT_EQ(b->log.Count("Set ANI_ATK3"), 4u);
    EXPECT_EQ(b->log.Count("Set ANI_WAIT") + b->log.Count("Set ANI_WALK") + b->log.Count("Set ANI_RUN"), 0u)
        << "never idle while the key holds the drop";
    LeaderAt(50.0f);  // the strike key
    for (int step = 0; step < 4; ++step) b->Update(0, 0, 0);
    EXPECT_EQ(b->log.Count("Set ANI_ATK1"), 1u);
    EXPECT_GT(b->bossTimers[1], 0);
}

TEST_F(BossB0032, WaitingShotOnlyInTheRailsMiddle) {
    TestB0032* b = Boss();
    Vector4 p;
    struct Case {
        float frame;
        bool shot;
    };
    for (const Case& k : {Case{10.0f, false}, Case{98.5f, false}, Case{60.0f, true}}) {
        b->railFrame = k.frame;
        b->attackState = CMonsB0032::kIdle;
        b->thinkDelay = 0;
        LeaderAt(k.frame);
        b->FollowRail(&p);
        EXPECT_EQ(b->attackState == CMonsB0032::kAimRequested, k.shot) << k.frame;
        EXPECT_EQ(b->thinkDelay, 150) << k.frame;
    }
}

TEST_F(BossB0032, DropPointScattersByLessThanHalfAUnit) {
    TestB0032* b = Boss();
    CObj* hand = NewObj("hand");
    hand->m_world.Identity();
    hand->m_world.Translate(5.0f, 6.0f, 7.0f);
    gm.mapHit = 0;
    for (int i = 0; i < 50; ++i) {
        const Vector4 at = b->DropPoint(hand);
        EXPECT_LE(std::fabs(at.x - 5.0f), 0.5f);
        EXPECT_LE(std::fabs(at.y - 6.0f), 0.5f);
        EXPECT_FLOAT_EQ(at.z, 7.0f);
    }
    DeleteObj(hand);
}

TEST_F(BossB0032, AttackStates) {
    TestB0032* b = Boss();
    LeaderAt(40.0f);
    struct Case {
        int from, to;
        const char* anime;
        int var33;  // -1 untouched
    };
    const Case cases[] = {{1, 2, "Set ANI_ATK2", -1},
                          {3, 4, "Set ANI_ATK1", 0},
                          {5, 0, "Set ANI_ATK1_C", 1},
                          {6, 7, "Set ANI_ATK3", -1}};
    for (const Case& k : cases) {
        ScrValue v;
        v.SetInt(7);
        b->SetChrVar(v, 33);
        b->log.Clear();
        b->attackState = k.from;
        b->RunAttack();
        EXPECT_EQ(b->attackState, k.to) << k.from;
        EXPECT_EQ(b->log.Count(k.anime), 1u) << k.from;
        b->GetChrVar(v, 33);
        EXPECT_EQ(v.i, k.var33 < 0 ? 7 : k.var33) << k.from;
    }
    b->attackState = 1;
    b->RunAttack();
    EXPECT_FLOAT_EQ(b->aimPoint.z, 1.0f);  // a unit above the leader
    // Idle: a step of the boss picks the walk.
    b->attackState = CMonsB0032::kIdle;
    b->SetPos(b->Position().x + 2.0f, b->Position().y, b->Position().z);
    b->log.Clear();
    b->RunAttack();
    EXPECT_EQ(b->log.Count("Set ANI_RUN"), 1u);
}

}  // namespace
}  // namespace actortest
