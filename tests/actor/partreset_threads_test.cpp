// A monster that fades in sets its parts' hit bytes and flags afresh on its
// own worker while other characters' body tests, on theirs, read them: the
// testers must meet the part in every round, never a half-reset one.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "actor/bodyshapes.h"
#include "actor/charatari.h"
#include "actor/motion/objset.h"
#include "actor_support.h"
#include "field/objects/subatari.h"
#include "fixtures/character_model.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

using namespace actortest;

using PartResetThreads = OverlappingBodies;

TEST_F(PartResetThreads, TestersMeetThePartWhileItsOwnerResetsIt) {
    CCharMgr* owner = Body<CCharMgr>(0.0f);
    CSubAtari* part = Body<CSubAtari>(0.3f);
    part->ownerChar = owner;
    owner->partCount = 1;
    owner->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*), "salist"));
    owner->partList[0] = part;
    SSubAtariSet e{};
    e.kind = 1;
    e.flags = 0x1;  // a body
    e.hpMode = 1;
    e.hp = 10;
    owner->ResetSubAtari(part, &e);

    constexpr int kTesters = 2, kRounds = 300;
    CCharMgr* testers[kTesters] = {Body<CCharMgr>(0.1f), Body<CCharMgr>(0.2f)};
    std::atomic<bool> done{false};
    int missed[kTesters] = {};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) owner->ResetSubAtari(part, &e);
        done = true;
    });
    for (int t = 0; t < kTesters; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds || !done; ++r) {
                CCharMgr* met[8] = {};
                testers[t]->CollideBodiesList(0x30, 0, nullptr, 15, 1, met, 8);
                missed[t] += std::find(std::begin(met), std::end(met), part) == std::end(met);
            }
        });
    for (std::thread& th : threads) th.join();

    for (int t = 0; t < kTesters; ++t) EXPECT_EQ(missed[t], 0) << "tester " << t;
    EXPECT_EQ(part->modelRoot->m_child[0]->m_hitgroup, 4);
}

}  // namespace
