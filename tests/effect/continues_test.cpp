// Effect and sound continues: the parts of a model, the spawn spacing and
// its queued removal, the farthest part when every part is too near, the
// volume envelope, the bound animation, a released actor's continues, and
// actors released from workers while the main thread updates.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/pools.h"
#include "effect/continues.h"
#include "effect/fieldlists.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

struct Host final : ContinueHost {
    struct Call {
        int id;
        Vector4 at;
        int volume;
        bool bound;
    };
    std::vector<Call> spawns, sounds;
    void SpawnAt(int effect, const Vector4& at, float, const float*) override { spawns.push_back({effect, at, 0, false}); }
    void SpawnBound(int effect, CObj* node, CCharMgr*, const float*) override {
        spawns.push_back({effect, node->m_world.CopyTranslation(), 0, true});
    }
    void PlaySE(int sound, int volume) override { sounds.push_back({sound, Vector4(), volume, false}); }
    void PlaySE3D(int sound, const Vector4& at, int volume) override { sounds.push_back({sound, at, volume, true}); }
};

int Queued(const Atode& atode, int kind) {
    int n = 0;
    for (int q = 0; q < Atode::kQueues; ++q)
        for (int i = 0; i < Atode::kEntries; ++i) n += atode.KindAt(q, i) == kind;
    return n;
}

class Continues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        plat::SeedRand(5);
        InitGamePools();  // the characters' records
        InitFieldEffectLists();
        atode.Init(nullptr);
        SetGlobalAtode(&atode);
    }
    void TearDown() override {
        ClearEffectContinues();
        ClearSEContinues();
        SetGlobalAtode(nullptr);
        atode.Release();
        ReleaseFieldEffectLists();
        for (CCharMgr* c : actors) {
            if (c->modelRoot) DeleteObj(c->modelRoot);
            c->modelRoot = nullptr;
            delete c;
        }
        ReleaseGamePools();
    }
    // An actor whose model is a root with a chain of n limbs along x (limb i
    // at x = i + 1), each limb with a leaf and the next limb: the parts are
    // the root and the limbs.
    CCharMgr* Actor(int limbs) {
        auto* c = new CCharMgr;
        actors.push_back(c);
        c->modelRoot = NewObj("root");
        c->modelRoot->m_world.Identity();
        CObj* parent = c->modelRoot;
        parent->ReserveChildren(1, true);
        for (int i = 0; i < limbs; ++i) {
            CObj* limb = parent->AddChild(("limb" + std::to_string(i)).c_str(), parent == c->modelRoot ? 0 : 1);
            limb->m_world.SetTranslation(Vector4(float(i + 1), 0, 0, 0));
            limb->ReserveChildren(i + 1 < limbs ? 2 : 1, true);
            limb->AddChild("leaf", 0);
            parent = limb;
        }
        return c;
    }
    Atode atode;
    Host host;
    std::vector<CCharMgr*> actors;
};

TEST_F(Continues, PartsAreTheNodesWithChildren) {
    CCharMgr* c = Actor(3);
    // Once per child: the root once, limb0 and limb1 twice, limb2 once.
    EXPECT_EQ(CountContinueParts(c->modelRoot), 6);
    CObj* parts[8] = {};
    ASSERT_EQ(CollectContinueParts(c->modelRoot, parts, 8), 6);
    EXPECT_EQ(parts[5], c->modelRoot);
    // A hidden node's leaves do not count.
    c->modelRoot->m_child[0]->m_child[1]->m_child[1]->m_flags |= NF_HIDDEN;
    EXPECT_EQ(CountContinueParts(c->modelRoot), 5);
    // No model, no parts, no continue.
    CCharMgr* bare = new CCharMgr;
    actors.push_back(bare);
    EXPECT_EQ(StartEffectContinue(bare, 7, 60, 10, 0, 0, 0.0f), 0);
    EXPECT_EQ(g_efxConts.Count(), 0);
}

// Time step 1, duration 60, interval 10: a spawn as soon as the time left
// has fallen to the next spawn time (steps 1, 10, 20 ... 60), then one
// removal queued when the time left goes below 0.
TEST_F(Continues, SpawnSpacingAndRemoval) {
    CCharMgr* c = Actor(2);
    c->timeStep = 1.0f;
    ASSERT_EQ(StartEffectContinue(c, 7, 60, 10, 0, 0, 0.0f), 1);
    std::vector<int> steps;
    for (int step = 1; step <= 70; ++step) {
        const size_t before = host.spawns.size();
        UpdateEffectContinues(host);
        if (host.spawns.size() > before) steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Queued(atode, kAtodeEfxCont), 1);
    EXPECT_LT(g_efxConts.items[0]->remaining, 0.0f);
    // The task removes it with its parts.
    ReleaseEffectContinue(g_efxConts.items[0]);
    EXPECT_EQ(g_efxConts.Count(), 0);
    // A ninth raises the list's alert and adds nothing.
    plat::AlertSink alerts;
    for (int i = 0; i < kEfxContinues; ++i) ASSERT_EQ(StartEffectContinue(c, i, 60, 10, 2, 1, 0.0f), 1);
    EXPECT_EQ(StartEffectContinue(c, 9, 60, 10, 2, 1, 0.0f), 0);
    EXPECT_EQ(alerts.Count(), 1u);
}

// A minimum distance beyond the model: each spawn after the first goes to
// the part farthest from the one before.
TEST_F(Continues, FarthestPartWhenAllAreNear) {
    CCharMgr* c = Actor(4);
    c->timeStep = 1.0f;
    ASSERT_EQ(StartEffectContinue(c, 3, 100, 1, 0, 0, 50.0f), 1);
    for (int i = 0; i < 8; ++i) UpdateEffectContinues(host);
    ASSERT_GE(host.spawns.size(), 8u);
    for (size_t i = 1; i < host.spawns.size(); ++i) {
        const float prev = host.spawns[i - 1].at.x;
        // The ends of the chain 0..4; from the middle the first of the two.
        EXPECT_FLOAT_EQ(host.spawns[i].at.x, prev >= 3.0f ? 0.0f : 4.0f) << i;
    }
}

TEST_F(Continues, SoundVolumeEnvelopeAndBoundAnimation) {
    CCharMgr* c = Actor(1);
    c->worldMatrix.SetTranslation(Vector4(10, 0, 0, 0));
    // Fade in over 30, out over the last 20 of 100; no position: 2D.
    ASSERT_EQ(StartSEContinue(c, 44, -30000.0f, 0, 0, 100, 1, 0, 0, -1, 30, 20), 1);
    for (int i = 0; i < 101; ++i) UpdateSEContinues(host);  // the last one below 0
    ASSERT_GE(host.sounds.size(), 100u);
    EXPECT_FALSE(host.sounds[0].bound);
    EXPECT_EQ(host.sounds[0].volume, 3);    // elapsed 1 of 30
    EXPECT_EQ(host.sounds[14].volume, 50);  // elapsed 15
    EXPECT_EQ(host.sounds[50].volume, 100);
    EXPECT_EQ(host.sounds[90].volume, 45);  // 9 left of the last 20
    host.sounds.clear();
    // Following the owner, bound to its animation: it stops in the step
    // after the animation changes.
    for (auto& l : c->layers) l.curAnime = 5;
    ASSERT_EQ(StartSEContinue(c, 45, 1, 0, 0, 100, 1, 1, 1, 0, -1, -1), 1);
    UpdateSEContinues(host);
    ASSERT_EQ(host.sounds.size(), 1u);
    EXPECT_TRUE(host.sounds[0].bound);
    EXPECT_FLOAT_EQ(host.sounds[0].at.x, 11.0f);
    for (auto& l : c->layers) l.curAnime = 6;
    UpdateSEContinues(host);
    UpdateSEContinues(host);
    EXPECT_EQ(host.sounds.size(), 2u);
    EXPECT_EQ(Queued(atode, kAtodeSECont), 2);  // the finished one and the bound one
}

// A released actor's continues read nothing of it any more, at once.
TEST_F(Continues, ReleasedActorStopsAtOnce) {
    CCharMgr* c = Actor(2);
    ASSERT_EQ(StartEffectContinue(c, 3, 100, 1, 0, 1, 0.0f), 1);
    ASSERT_EQ(StartSEContinue(c, 9, 0, 0, 0, 100, 1, 1, 0, -1, 0, 0), 1);
    StopEffectContinuesOf(c);
    StopSEContinuesOf(c);
    const CEfxCont& e = *g_efxConts.items[0];
    EXPECT_EQ(e.owner, nullptr);
    EXPECT_EQ(e.parts, nullptr);
    EXPECT_EQ(e.timeSource, nullptr);
    EXPECT_EQ(g_seConts.items[0]->owner, nullptr);
    UpdateEffectContinues(host);
    UpdateSEContinues(host);
    EXPECT_TRUE(host.spawns.empty());
    EXPECT_TRUE(host.sounds.empty());
    EXPECT_EQ(Queued(atode, kAtodeEfxCont), 1);
    EXPECT_EQ(Queued(atode, kAtodeSECont), 1);
    StopEffectContinuesOf(c);  // again: nothing more is queued
    EXPECT_EQ(Queued(atode, kAtodeEfxCont), 1);
}

// Workers add continues for their actors and release them while the main
// thread updates; every released actor's records end owner-less.
TEST(ContinueThreads, ActorsReleasedFromWorkersWhileTheMainThreadUpdates) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    InitGamePools();
    InitFieldEffectLists();
    std::vector<CCharMgr*> actors;
    for (int w = 0; w < 4; ++w) {
        auto* c = new CCharMgr;
        c->modelRoot = NewObj("root");
        c->modelRoot->ReserveChildren(1, true);
        c->modelRoot->AddChild("leaf", 0);
        actors.push_back(c);
    }
    Host host;
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 2; ++i) {  // the lists keep every record: 8 and 16 at most
                StartEffectContinue(actors[w], 1, 1000, 1, 2, 0, 0.0f);
                StartSEContinue(actors[w], 2, 0, 0, 0, 1000, 1, 1, 0, -1, 0, 0);
                StopEffectContinuesOf(actors[w]);
                StopSEContinuesOf(actors[w]);
            }
            running.fetch_sub(1);
        });
    while (running.load() > 0) {
        UpdateEffectContinues(host);
        UpdateSEContinues(host);
    }
    for (std::thread& t : workers) t.join();
    for (int i = 0; i < g_efxConts.Count(); ++i) EXPECT_EQ(g_efxConts.items[i]->owner, nullptr);
    for (int i = 0; i < g_seConts.Count(); ++i) EXPECT_EQ(g_seConts.items[i]->owner, nullptr);
    ClearEffectContinues();
    ClearSEContinues();
    ReleaseFieldEffectLists();
    for (CCharMgr* c : actors) {
        DeleteObj(c->modelRoot);
        c->modelRoot = nullptr;
        delete c;
    }
    ReleaseGamePools();
}

}  // namespace
