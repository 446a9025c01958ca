// The enemy classes: summoning waves, kin alerts within their radius, the
// self-destruct that pays nothing, one split only, the attacker limit, the
// periodic effect that skips a missing node, and the stay-dead monster.
#include <cmath>
#include <cstring>
#include <vector>

#include "actor/monster/enemies.h"
#include "actor/motion/objset.h"
#include "field/gameservices.h"
#include "model/obj.h"
#include "monster_support.h"
#include "platform/random.h"

namespace actortest {
namespace {

template <class Base>
class Recording : public Base {
public:
    explicit Recording(int type = 0x100001, float h = 100.0f) {
        this->kind = 4;
        this->maxHp = this->hp = h;
        this->typeCode = type;
    }
    int RequestAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Request ") + name);
        this->layers[0].curAnime = 40;  // any motion other than the one before
        return 1;
    }
    int SetAnimeByName(const char* name, int, int) override {
        log.Add(std::string("Set ") + name);
        return 1;
    }
    int SetAnime(int a, int layer, int) override {
        this->layers[0].curAnime = a;
        (void)layer;
        return 1;
    }
    int RunOrders(float, float, int) override { return 0; }
    CallLog log;
};

class Enemies : public MonsterTest {
protected:
    void TearDown() override {
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    // A monster of the type felled where it stood, its defeat faded out.
    template <class T = TestMonster>
    T* Fallen(int type, const Vector4& at = Vector4(40.0f, 40.0f, 0.0f)) {
        auto* m = new T;
        m->typeCode = type;
        m->SetPos(at.x, at.y, at.z);
        m->PublishPosition();
        FellAndFade(*m);
        return m;
    }
};

TEST_F(Enemies, SummoningWaves) {
    struct Case {
        float hp;
        int allowed;
    };
    for (const Case& k : {Case{100, 1}, Case{40, 2}, Case{1, 4}}) {
        Recording<CMonsE0114> m(0x100010);
        m.hp = k.hp;
        EXPECT_EQ(m.AllowedWaves(), k.allowed) << k.hp;
    }
    auto* m = new Recording<CMonsE0114>(0x100010);
    m->SetPos(0, 0, 0);
    m->hp = 1.0f;  // four waves allowed
    // Nothing to revive: no summon.
    EXPECT_EQ(m->CustomAICond1(), 0);
    Fallen(CMonsE0114::kMinionType);
    Fallen(CMonsE0114::kMinionType);
    for (int wave = 0; wave < 4; ++wave) {
        ASSERT_EQ(m->CustomAICond1(), 1) << wave;
        int frames = 0;
        while (m->AIWaitHook1() && frames < 40) ++frames;
        EXPECT_EQ(m->waves, wave + 1);
        m->layers[0].curAnime = 0;  // the summoning motion is over
        // The minions are felled again and fade out before the next wave.
        for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (c && c->typeCode == CMonsE0114::kMinionType && c->hp >= 1.0f) FellAndFade(*c);
        }
    }
    EXPECT_EQ(m->CustomAICond1(), 0);  // no fifth wave
    EXPECT_GE(m->log.Count("Request ANI_ATK4"), 4u);
}

// A minion still fading out beside the summoner is near, not one to call
// back; once its fade has run down it is.
TEST_F(Enemies, FadingMinionIsNotYetAvailable) {
    auto* m = new Recording<CMonsE0114>(0x100010);
    m->SetPos(0, 0, 0);
    m->hp = 1.0f;
    auto* minion = new TestMonster;
    minion->typeCode = CMonsE0114::kMinionType;
    minion->SetPos(2.0f, 0.0f, 0.0f);
    minion->PublishPosition();
    minion->ApplyDamage(minion->Position(), minion->Position(), minion->maxHp, 1, 0);
    for (int i = 0; i < 5; ++i) minion->OnDefeat(0);
    ASSERT_LT(minion->hp, 1.0f);
    ASSERT_GE(minion->deathHold, 0.1f);
    EXPECT_EQ(m->CustomAICond1(), 0);
    EXPECT_EQ(m->nearMinions, 1);
    FellAndFade(*minion);
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_EQ(m->nearMinions, 0);
}

// Frame 30 of the wave always calls a minion; with four near after it,
// the later multiples of 8 draw no roll: the rolls that follow the hook are
// the ones that would follow without it.
TEST_F(Enemies, SummonerDrawsNoRollWhileFourMinionsAreNear) {
    auto* m = new Recording<CMonsE0114>(0x100010);
    m->SetPos(0, 0, 0);
    m->hp = 1.0f;
    for (int i = 0; i < 3; ++i) {
        auto* minion = new TestMonster;
        minion->typeCode = CMonsE0114::kMinionType;
        minion->SetPos(2.0f + static_cast<float>(i), 0.0f, 0.0f);
        minion->PublishPosition();
    }
    Fallen(CMonsE0114::kMinionType);
    ASSERT_EQ(m->CustomAICond1(), 1);
    ASSERT_EQ(m->nearMinions, 3);
    for (int frame = 0; frame <= 30; ++frame) ASSERT_EQ(m->AIWaitHook1(), 1) << frame;
    ASSERT_EQ(m->nearMinions, 4);
    const uint32_t before = plat::RandState();
    for (int frame = 31; frame <= 64; ++frame) ASSERT_EQ(m->AIWaitHook1(), 1) << frame;
    EXPECT_EQ(plat::RandState(), before);
}

TEST_F(Enemies, KinAlertRadius) {
    auto* caller = new Recording<CMonsE0103>(0x10000C);
    caller->SetPos(0, 0, 0);
    // Each kin strays awayX from its home; it may follow the party 50 from
    // home and fights within 5.
    struct Case {
        float x, y, awayX;
        int type, state;
        bool alerted;
    };
    const Case cases[] = {{10, 10, 0, 0x10000C, 3, true},  {24, 0, 0, 0x10000C, 3, true},
                          {26, 0, 0, 0x10000C, 3, false},  {20, 20, 0, 0x10000C, 3, false},
                          {5, 0, 0, 0x10000C, 1, false},   {5, 0, 0, 0x100030, 3, false},
                          {-5, 0, 10, 0x10000C, 3, true},  {-5, 5, 51, 0x10000C, 3, false}};
    std::vector<TestMonster*> kin;
    for (const Case& k : cases) {
        auto* m = new TestMonster;
        m->typeCode = k.type;
        m->aiState = k.state;
        m->SetPos(k.x, k.y, 0);
        m->homePos = Vector4(k.x - k.awayX, k.y, 0);
        m->chaseRange = 5.0f;
        m->leashRange = 50.0f;
        kin.push_back(m);
    }
    EXPECT_EQ(caller->CustomAICond1(), 0);
    for (size_t i = 0; i < kin.size(); ++i)
        EXPECT_EQ(kin[i]->aiState == 4, cases[i].alerted) << cases[i].x << "," << cases[i].y;
}

TEST_F(Enemies, SelfDestructPaysNothing) {
    for (int fuse : {0, 1}) {
        SCOPED_TRACE(fuse);
        gm.log.Clear();
        Recording<CMonsE0303> m3(0x100020);
        Recording<CMonsE0205> m5(0x10001A);
        CMonsE0205& m = fuse ? static_cast<CMonsE0205&>(m3) : m5;
        m.aniDead = 9;
        m.gold = 80.0f;
        m.dropTable[0] = 12, m.dropTable[1] = 100;
        m.FillDefeatDrops();
        m.InitOnce(0);
        m.lockTarget = &leader;
        if (fuse) {
            int frames = 0;
            while (m.AIWaitHook1() && frames < 200) {
                m.globalTimer += 1.0f;
                ++frames;
            }
            EXPECT_EQ(frames, 90);
            EXPECT_EQ(gm.log.Count("SpawnEffect"), 9u);  // a flash every 10 of the 90
        } else {
            EXPECT_EQ(m.AIWaitHook1(), 0);
        }
        EXPECT_EQ(m.hp, 0.0f);
        EXPECT_EQ(m.defeatTimer, 5.0f);
        ScrValue v;
        m.GetChrVar(v, 33);
        EXPECT_EQ(v.i, 1);
        for (int i = 0; i < 10; ++i) m.OnDefeat(0);
        EXPECT_EQ(gm.log.Count("DropGold"), 0u);
        EXPECT_EQ(gm.log.Count("RequestSpawn"), 0u);
        EXPECT_EQ(gm.log.Count("LevelUp"), 0u);
    }
}

TEST_F(Enemies, SplitsOnce) {
    for (bool weak : {false, true}) {
        auto* m = new Recording<CMonsE5202>(0x10004B);
        m->InitOnce(0);
        m->aniDeadWeak = 7;
        Fallen(0x10004E);
        Fallen(0x10004E);
        Fallen(0x10004E);
        if (weak) m->layers[0].curAnime = 7;  // its third down motion: no split
        m->hp = 0.0f;
        m->OnDefeat(0);
        m->defeatTimer = 6.0f;
        m->OnDefeat(0);
        m->OnDefeat(0);
        int revived = 0;
        for (int i = 0, n = ArrangePool::Count(); i < n; ++i) {
            CCharMgr* c = ToCharMgr(ArrangePool::At(i));
            if (c && c->typeCode == 0x10004E && c->hp >= 1.0f) ++revived;
        }
        EXPECT_EQ(revived, weak ? 0 : 2) << weak;
        DeleteAllArranges();
    }
}

TEST_F(Enemies, AttackerLimit) {
    leader.SetPos(0, 0, 0);
    leader.PublishPosition();
    // Without an object set nobody plays "ANI_ATK": the limit is never met.
    Recording<CMonsB099> m(0x10009A);
    EXPECT_EQ(m.CustomAICond1(), 1);
    GameFlagWrite(404, 2);  // mode index 4: always passes
    EXPECT_EQ(GetModeIndex(), 4);
    EXPECT_EQ(m.CustomAICond1(), 1);
    GameFlagWrite(404, 0);
    // Mode index 2: a limit of 4. Attackers count within 5 of the leader
    // across the ground, however high above it; one 6 away does not.
    ObjSetLibrary lib;
    lib.Init(nullptr, nullptr);
    const int set = lib.CreateObjectSet("test", "b099");
    for (const char* n : {"ANI_WAIT", "ANI_ATK1"}) {
        SAnimeSet a{};
        std::strncpy(a.name, n, sizeof a.name - 1);
        a.nameSum = MotionNameSum(a.name);
        lib.GetSet(set)->animes.push_back(a);
    }
    std::vector<Recording<CMonsB099>*> attackers;
    for (const Vector4& at : {Vector4(4, 0, 4), Vector4(0, 4, 4), Vector4(-4, 0, 4), Vector4(0, -4, 0), Vector4(6, 0, 0)}) {
        auto* a = new Recording<CMonsB099>(0x10009A);
        a->objSetLib = &lib;
        a->objSetId = set;
        a->aiState = 5;
        a->layers[0].curAnime = lib.FindAnime(set, "ANI_ATK1");
        a->SetPos(at.x, at.y, at.z);
        a->PublishPosition();
        attackers.push_back(a);
    }
    ASSERT_EQ(GetModeIndex(), 2);
    EXPECT_EQ(m.CustomAICond1(), 0);
    attackers[0]->layers[0].curAnime = lib.FindAnime(set, "ANI_WAIT");  // one breaks off
    EXPECT_EQ(m.CustomAICond1(), 1);
    DeleteAllArranges();
}

// Group members are gathered within 8 across the ground, whatever their
// height; farther ones stay out.
TEST_F(Enemies, GroupGathersMembersByGroundDistance) {
    constexpr int kType = 0x100065;
    auto* lead = new Recording<CMonsE5650>(kType);
    lead->SetPos(0, 0, 0);
    lead->PublishPosition();
    Fallen(CMonsE5650::kMergedType);
    Recording<CMonsE5650>* m[3];
    const Vector4 at[3] = {Vector4(4, 0, 7), Vector4(-4, 0, 7), Vector4(0, 9, 0)};  // 65, 65 and 81 in 3-D
    for (int i = 0; i < 3; ++i) {
        m[i] = new Recording<CMonsE5650>(kType);
        m[i]->SetPos(at[i].x, at[i].y, at[i].z);
        m[i]->PublishPosition();
    }
    EXPECT_EQ(lead->CustomAICond1(), 1);
    EXPECT_EQ(m[0]->aiState, 4);
    EXPECT_EQ(m[1]->aiState, 4);
    EXPECT_NE(m[2]->aiState, 4);
    EXPECT_EQ(m[2]->claimOwner.load(), nullptr);
}

TEST_F(Enemies, PeriodicEffectNeedsItsNode) {
    for (bool withNode : {true, false}) {
        CObj* root = NewObj("root");
        if (withNode) root->AddChild("Bone_head", -1);
        Recording<CMonsE0950> m(0x100034);
        m.modelRoot = root;
        m.InitOnce(0);
        gm.log.Clear();
        for (int i = 0; i < 25; ++i) {
            m.Act();
            m.globalTimer += 1.0f;
        }
        EXPECT_EQ(gm.log.Count("SpawnEffect"), withNode ? 3u : 0u);
        m.modelRoot = nullptr;
        DeleteObj(root);
    }
}

TEST_F(Enemies, SummonsWhilePerformingAtMostFour) {
    auto* m = new Recording<CMonsE0601>(0x10002D);
    m->InitOnce(0);
    m->uni1Anime = 5;
    m->layers[0].curAnime = 5;
    m->layers[0].processValue = 1;
    for (int i = 0; i < 6; ++i) Fallen(CMonsE0601::kMinionType);
    for (int f = 0; f < 400; ++f) {
        m->Act();
        m->globalTimer += 1.0f;
    }
    EXPECT_EQ(m->summoned, 4);
    // Out of the motion the wait starts afresh.
    m->layers[0].curAnime = 0;
    m->Act();
    EXPECT_EQ(m->nextSummon, -1.0f);
}

// Under water its own step marks where it is: its base action's water test
// finds the surface above its head, and the next step's act keeps the point.
TEST_F(Enemies, ReturnsToMarkedPoint) {
    Recording<CMonsE0152> m(0x100012);
    m.SetPos(4, 0, 0);
    gm.ground = 2.0f;  // the water's surface, above its head
    m.Action();        // initialises
    m.Action();
    EXPECT_NE(m.condFlags & 0x4000000u, 0u);
    EXPECT_EQ(m.CustomAICond1(), 0);  // nothing marked yet
    m.Action();
    gm.ground = -100000.0f;  // out of the water
    m.Action();
    EXPECT_EQ(m.condFlags & 0x4000000u, 0u);
    EXPECT_FLOAT_EQ(m.savedPoint.x, 4.0f);
    EXPECT_EQ(m.CustomAICond1(), 0);  // not yet: 360 of its time
    m.globalTimer += 360.0f;
    EXPECT_EQ(m.CustomAICond1(), 1);
    m.SetPos(10, 0, 0);
    EXPECT_EQ(m.AIWaitHook1(), 1);
    EXPECT_EQ(m.moveOrder, 7);
    EXPECT_FLOAT_EQ(m.moveGoal.x, 4.0f);
    m.SetPos(5, 0, 0);
    EXPECT_EQ(m.AIWaitHook1(), 0);  // arrived
}

// Felled and stepped far past the respawn, it still lies there, shown.
TEST_F(Enemies, StaysDead) {
    Recording<CMonsB051> m(0x10008F);
    m.ApplyDamage(m.Position(), m.Position(), m.maxHp, 1, 0);
    for (int i = 0; i < 5000; ++i) m.OnDefeat(0);
    EXPECT_LE(m.defeatTimer, 6.0f);
    EXPECT_EQ(m.deathHold, 1.0f);
    EXPECT_LT(m.hp, 1.0f);
}

}  // namespace
}  // namespace actortest
