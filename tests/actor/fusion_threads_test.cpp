// Fusing pairs on three workers: each fuser claims a defeated monster of the
// fused kind and a partner from one shared pool under its own pass lock;
// no partner or target ever belongs to two fusers.
#include <set>
#include <thread>
#include <vector>

#include "actor/crosschange.h"
#include "actor/monster/enemies2.h"
#include "monster_support.h"

namespace actortest {
namespace {

// Animation and order calls are stubbed out, so the claiming code runs without motion data and the
// threads meet only in the claims.
class FusionWorker : public CMonsE5600 {
public:
    FusionWorker() {
        kind = 4;
        maxHp = hp = 50.0f;
        typeCode = 0x100064;
    }
    int SetAnimeByName(const char*, int, int) override { return 1; }
    int SetAnime(int, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class FusionThreads : public MonsterTest {
protected:
    void TearDown() override {
        DeleteAllArranges();
        MonsterTest::TearDown();
    }
    // The HP decides the role: above zero gives a living, visible partner, zero a defeated and
    // invisible target. The position is published after it is set, since publishing first would
    // hand out the old one.
    static TestMonster* Placed(int type, float x, float y, float h) {
        auto* m = new TestMonster;
        m->typeCode = type;
        m->hp = h;
        m->alpha = h > 0.0f ? 1.0f : 0.0f;
        m->SetPos(x, y, 0);
        m->PublishPosition();
        return m;
    }
};

TEST_F(FusionThreads, ClaimsOnThreeWorkersThreads) {
    constexpr int kWorkers = 3, kPerWorker = 4;
    std::vector<FusionWorker*> fusers;
    for (int i = 0; i < kWorkers * kPerWorker; ++i) {
        auto* f = new FusionWorker;
        // Twelve fusers stand on a grid four wide, so number 7 is at (3, 1).
        f->SetPos(static_cast<float>(i % 4), static_cast<float>(i / 4), 0);
        f->PublishPosition();
        f->InitOnce(0);
        fusers.push_back(f);
    }
    // Five partners and four targets for twelve fusers keep the workers competing for the same
    // monsters.
    for (int i = 0; i < 5; ++i) Placed(CMonsE5600::kPartnerType, static_cast<float>(i % 3), 1.0f, 50.0f);
    for (int i = 0; i < 4; ++i) Placed(CMonsE5600::kFusedType, -100000.0f, 0.0f, 0.0f);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            plat::SeedRand(static_cast<uint32_t>(w + 1));
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kPerWorker; ++i) {
                    // Worker 1 runs fusers 4 to 7, so no fuser is ever driven by two threads.
                    FusionWorker& f = *fusers[static_cast<size_t>(w * kPerWorker + i)];
                    ArrangePassLock pass(f);
                    // This happens in rounds 4, 9, 14 and 19. Even in the last round the fuser
                    // tries to claim again right after, so pairs can be left to check.
                    if (f.partner && round % 5 == 4) f.ReleaseClaims();  // pairs break up now and then
                    f.CustomAICond1();
                    f.AIWaitHook1();
                }
        });
    for (std::thread& t : workers) t.join();
    ApplyQueuedCharChanges();
    std::set<const CMonster*> seen;
    int pairs = 0;
    for (FusionWorker* f : fusers) {
        // Partners and targets go into one set, which also catches a monster claimed in both
        // roles.
        for (CMonster* c : {f->partner, f->fuseTarget})
            if (c) {
                EXPECT_EQ(c->claimOwner.load(), f);
                EXPECT_TRUE(seen.insert(c).second);
            }
        pairs += f->partner != nullptr;
    }
    // Without a single pair the checks above would pass without having tested anything.
    EXPECT_GT(pairs, 0);
}

}  // namespace
}  // namespace actortest
