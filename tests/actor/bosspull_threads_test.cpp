// The planner bosses' party pushes from three workers at once (each boss in
// its own pass, as the field steps them) while the members' own step takes
// their pending displacement: every push arrives. And the orb keeper's orb
// binding while two other workers start and stop its orb effects.
#include <atomic>
#include <thread>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/crosschange.h"
#include "actor/monster/bossb0042.h"
#include "actor/monster/bossb004.h"
#include "actor/monster/bossb005.h"
#include "actor/monster/bossb006.h"
#include "boss_support.h"
#include "effect/efxmgr.h"

namespace actortest {
namespace {

// Runs a boss class with its motion requests and orders stubbed out, so a test drives the boss
// methods by hand and no animation or order interferes. The members are reached through this->
// because they come from a base that depends on the template argument.
template <class Boss>
class PullBoss : public Boss {
public:
    PullBoss() {
        this->kind = 4;
        this->maxHp = this->hp = 1000.0f;
    }
    int RequestAnime(int, int, int) override { return 1; }
    int SetAnime(int, int, int) override { return 1; }
    int RunOrders(float, float, int) override { return 0; }
};

class BossPullThreads : public BossTest {};

TEST_F(BossPullThreads, ThreeBossesPullTheMembersOnThreeWorkers) {
    auto* b42 = new PullBoss<CMonsB0042>;
    auto* b4 = new PullBoss<CMonsB004>;
    auto* b5 = new PullBoss<CMonsB005>;
    b42->OnInit(), b4->OnInit(), b5->OnInit();
    for (CBossSAI_C* b : std::initializer_list<CBossSAI_C*>{b42, b4, b5}) {
        b->SetPos(0.0f, 0.0f, 0.0f);
        b->facing = 3.1415927f;  // the transformation push then points along +y
        b->layers[0].processValue = 1;
    }
    // Four members, all beyond the bosses along y.
    std::vector<PartyChar*> members{&leader};
    // The leader already belongs to the fixture. The other three are entered in the party table,
    // the active slots and the party state, and the party and slot entries are taken out again
    // before the actors are deleted, so that the tables keep no dangling pointers.
    for (int i = 1; i < 4; ++i) {
        members.push_back(new PartyChar);
        game.tables.party[i].actor = members.back();
        gm.activeSlots[i] = i;
        gm.partyState[i] = 1;
    }
    // All four stand at the same point, so one expected sum holds for each of them.
    for (PartyChar* m : members) m->SetPos(0.0f, 5.0f, 0.0f), m->PublishPosition();
    constexpr int kPulls = 400;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    // The thread captures boss and pull by value because it outlives this call, and references to
    // the parameters would dangle. The pass lock is taken anew for each pull, which lets the
    // workers and the members' step interleave.
    auto run = [&](CArrangeBase* boss, auto pull) {
        workers.emplace_back([boss, pull] {
            for (int i = 0; i < kPulls; ++i) {
                ArrangePassLock lock(*boss);
                pull();
            }
        });
    };
    run(b42, [b42] { b42->PullParty(); });
    run(b4, [b4] { b4->PullParty(); });
    run(b5, [b5] { b5->UpdateTransformPush(); });
    // The members' step: each takes its pending displacement, as the field's
    // pass does.
    std::vector<Vector4> taken(members.size());
    // Reading and zeroing the pending displacement happen under one hold of dispLock. Were the
    // lock dropped between them, a push landing there would be erased without being counted. Only
    // this thread writes taken until it is joined.
    std::thread step([&] {
        while (!stop.load()) {
            for (size_t k = 0; k < members.size(); ++k) {
                ArrangePassLock lock(*members[k]);
                SpinGuard g(members[k]->dispLock);
                taken[k] = Vector4(taken[k].x + members[k]->externalPending.x, taken[k].y + members[k]->externalPending.y,
                                   taken[k].z);
                members[k]->externalPending = Vector4();
            }
            std::this_thread::yield();
        }
    });
    // The pullers finish first and only then is the step told to stop. It may quit before
    // collecting the last pushes, so the checks below add what is still pending to what was taken.
    for (std::thread& t : workers) t.join();
    stop = true;
    step.join();
    ApplyQueuedCharChanges();
    for (size_t k = 0; k < members.size(); ++k) {
        const float y = taken[k].y + members[k]->externalPending.y;
        // The two pulls give -0.5 each and the transformation push +0.15, so 400 rounds come to
        // 400 x -0.85 = -340. The smallest single push is 0.15, three times the tolerance, so even
        // one lost push fails the test.
        EXPECT_NEAR(y, kPulls * (-0.5f - 0.5f + 0.15f), 0.05f) << k;
        EXPECT_NEAR(taken[k].x + members[k]->externalPending.x, 0.0f, 0.01f) << k;
        EXPECT_EQ(members[k]->dispLock.load(), 0);
    }
    for (int i = 1; i < 4; ++i) game.tables.party[i].actor = nullptr, gm.activeSlots[i] = -1;
    DeleteAllArranges();
}

TEST_F(BossPullThreads, OrbBindingWhileWorkersStartAndStopOrbs) {
    efx.Init(nullptr, 1);
    EfxDefinition d;
    d.id = CMonsB006::kOrbEffect;
    d.length = 100000;
    d.radius = 1.0f;
    d.collisionFlags = 0;
    ASSERT_NE(efx.DefineEffect(d), nullptr);
    auto* b = new PullBoss<CMonsB006>;
    AttachParts(*b, 9);
    b->OnInit();
    std::atomic<int> bad{0};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The duplicate check stays under the same pass lock as the update, so it sees the
                // binding as that update left it. Negative serials mean an unbound slot and may
                // repeat.
                ArrangePassLock lock(*b);
                b->UpdateOrbParts();
                // A serial is bound at most once.
                for (int s = 0; s < CMonsB006::kOrbs; ++s)
                    for (int t = s + 1; t < CMonsB006::kOrbs; ++t)
                        if (b->orbSerials[s] >= 0 && b->orbSerials[s] == b->orbSerials[t]) ++bad;
            }
        });
        // Each worker starts 40 orbs and tries to stop every third one at once (i = 0, 3, ... 39,
        // 14 in all), so the binding meets both new and ending orbs. A negative slot means that no
        // instance was started.
        for (int w = 0; w < 2; ++w)
            threads.emplace_back([&, w] {
                for (int i = 0; i < 40; ++i) {
                    const Vector4 at(static_cast<float>(w * 4 + i % 4), 2.0f, 1.0f);
                    const int slot = efx.StartInstance(CMonsB006::kOrbEffect, &at, nullptr, nullptr, nullptr, 0.0f,
                                                       nullptr, 0, -1, 0, nullptr, nullptr, -1, 1.0f);
                    if (slot >= 0 && i % 3 == 0)
                        if (EfxInstance* e = efx.InstanceAt(slot)) efx.StopByHandle(e->handle, 1);
                    std::this_thread::yield();
                }
            });
        for (std::thread& t : threads) t.join();
        // The effects are stepped only after the join, so no worker starts or stops an orb
        // meanwhile. Orbs left running carry over into the next round.
        efx.UpdateAll();
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(b->CountFreeOrbSlots(), 0);
    ApplyQueuedCharChanges();
    efx.ClearInstances();
    DeleteAllArranges();
}

}  // namespace
}  // namespace actortest
