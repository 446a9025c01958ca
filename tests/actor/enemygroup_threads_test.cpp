// Group merging: a monster with a single eligible member does not group and
// waits before it searches again; a group claims a defeated monster of the
// bigger type and its members, gathers them and merges; and monsters on
// three workers claiming from one pool never share a member or a target.
#include <set>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/enemies.h"
#include "monster_support.h"

namespace actortest {
namespace {

class Merger : public CMonsE5650 {
public:
    Merger() {
        kind = 4;
        maxHp = hp = 50.0f;
        typeCode = 0x100065;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int RequestAnimeByName(const char*, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class GroupMerge : public MonsterTest {
protected:
    void TearDown() override {
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    Merger* At(float x, float y) {
        auto* m = new Merger;
        m->SetPos(x, y, 0);
        m->PublishPosition();
        return m;
    }
    TestMonster* Big() {
        auto* b = new TestMonster;
        b->typeCode = CMonsE5650::kMergedType;
        b->hp = 0.0f;
        b->alpha = 0.0f;
        b->collR = 1.0f;
        b->scaleXY = 1.0f;
        b->SetPos(-100000.0f, 0, 0);
        b->PublishPosition();
        return b;
    }
};

TEST_F(GroupMerge, SingleMemberWaitsThenSearchesAgain) {
    Merger* m = At(0, 0);
    At(3, 0);  // the one member within 8
    At(30, 0);
    TestMonster* big = Big();
    plat::SeedRand(5);
    const int k = plat::Rand() & 3;
    plat::SeedRand(5);
    EXPECT_EQ(m->CustomAICond1(), 0);
    EXPECT_EQ(m->groupState, 100 + k);
    EXPECT_EQ(big->claimOwner.load(), nullptr);  // given back
    EXPECT_EQ(m->grouped.load(), 0);
    for (int i = 0; i <= k; ++i) EXPECT_EQ(m->CustomAICond1(), 0) << i;
    EXPECT_EQ(m->groupState, 0);
    // A second member comes: the next call groups.
    At(0, 4);
    EXPECT_EQ(m->CustomAICond1(), 1);
    EXPECT_EQ(big->claimOwner.load(), m);
    EXPECT_EQ(m->fuseTarget, big);
    EXPECT_NE(m->members[1], nullptr);
    EXPECT_EQ(m->members[0]->claimOwner.load(), m);
    EXPECT_EQ(m->members[0]->aiState, 4);  // alerted (at once: no pass runs)
    EXPECT_GT(m->gatherPoint.x, -50000.0f);
    // Members answer condition 20 while claimed.
    EXPECT_EQ(m->members[0]->CustomAICond2(), 1);
    EXPECT_EQ(m->members[0]->AIWaitHook1(), 0);
}

TEST_F(GroupMerge, GathersAndMerges) {
    Merger* m = At(0, 0);
    Merger* a = At(2, 0);
    Merger* b = At(0, 2);
    TestMonster* big = Big();
    m->InitOnce(0);
    ASSERT_EQ(m->CustomAICond1(), 1);
    while (m->AIWaitHook1() && m->groupState < 2) {
    }
    ASSERT_EQ(m->groupState, 2);
    m->Act();  // all within 5 of the point: the pose, then state 3
    EXPECT_EQ(a->moveOrder, 7);
    EXPECT_EQ(m->groupState, 3);
    m->layers[0].processValue = 1;
    m->Act();
    EXPECT_EQ(m->groupState, 99);
    EXPECT_GE(big->hp, 1.0f);  // revived where they met
    EXPECT_LT(a->Position().x, -50000.0f);
    EXPECT_LT(b->Position().x, -50000.0f);
    EXPECT_LT(m->Position().x, -50000.0f);
    EXPECT_EQ(a->claimOwner.load(), nullptr);
    EXPECT_EQ(big->claimOwner.load(), nullptr);
}

// Three workers, each stepping its own monsters under their pass locks,
// claim from one pool of members and defeated targets.
TEST_F(GroupMerge, ClaimsOnThreeWorkersThreads) {
    constexpr int kWorkers = 3, kPerWorker = 4, kTargets = 3;
    std::vector<Merger*> mergers;
    for (int i = 0; i < kWorkers * kPerWorker; ++i) mergers.push_back(At(static_cast<float>(i % 4), static_cast<float>(i / 4)));
    std::vector<TestMonster*> targets;
    for (int i = 0; i < kTargets; ++i) targets.push_back(Big());
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            plat::SeedRand(static_cast<uint32_t>(w + 1));
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kPerWorker; ++i) {
                    Merger& m = *mergers[static_cast<size_t>(w * kPerWorker + i)];
                    ArrangePassLock pass(m);
                    if (m.grouped.load() && round % 5 == 4) m.ReleaseGroup();  // groups break up now and then
                    m.CustomAICond1();
                    m.Act();
                }
        });
    for (std::thread& t : workers) t.join();
    ApplyQueuedCharChanges();
    // Every claim is the claimer's: no member or target in two groups.
    std::set<const CMonster*> seen;
    for (Merger* m : mergers) {
        if (m->fuseTarget) {
            EXPECT_EQ(m->fuseTarget->claimOwner.load(), m);
            EXPECT_TRUE(seen.insert(m->fuseTarget).second);
        }
        for (CMonster* c : m->members)
            if (c) {
                EXPECT_EQ(c->claimOwner.load(), m);
                EXPECT_TRUE(seen.insert(c).second);
            }
    }
    for (TestMonster* t : targets) {
        if (CMonster* owner = t->claimOwner.load()) {
            EXPECT_EQ(static_cast<Merger*>(owner)->fuseTarget, t);
        }
    }
}

}  // namespace
}  // namespace actortest
