// Body tests of three workers at once against one hit list, each leaving out
// different entries: a character its own sub-hit part, a part its owner.
// Every worker must meet exactly the entries its own masks allow, whatever
// the others mask meanwhile, and no test may move a node another reads.
#include <algorithm>
#include <thread>
#include <vector>

#include "actor/bodyshapes.h"
#include "actor/charatari.h"
#include "actor_support.h"
#include "field/objects/subatari.h"
#include "fixtures/character_model.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

using namespace actortest;

using BodyMaskThreads = OverlappingBodies;

using List = std::vector<CCharMgr*>;

// The owners touched by one push pass (which goes on past the first contact).
List Touched(CCharMgr* tester) {
    CCharMgr* list[8] = {};
    tester->CollideBodiesList(0x30, 0, nullptr, 15, 1, list, 8);
    List out;
    for (CCharMgr* c : list)
        if (c) out.push_back(c);
    return out;
}

TEST_F(BodyMaskThreads, EachWorkerLeavesOutOnlyWhatItMasks) {
    constexpr int kWorkers = 3;
    CCharMgr* owners[kWorkers];
    CSubAtari* parts[kWorkers];
    List pool;  // every body in the pool's order
    for (int t = 0; t < kWorkers; ++t) {
        owners[t] = Body<CCharMgr>(0.1f * static_cast<float>(t));
        parts[t] = Body<CSubAtari>(0.3f + 0.1f * static_cast<float>(t));
        parts[t]->ownerChar = owners[t];
        owners[t]->partCount = 1;
        owners[t]->partList = static_cast<CSubAtari**>(CoreMalloc(sizeof(CSubAtari*), "salist"));
        owners[t]->partList[0] = parts[t];
        pool.push_back(owners[t]);
        pool.push_back(parts[t]);
    }
    auto without = [&](std::initializer_list<CCharMgr*> out) {
        List l;
        for (CCharMgr* c : pool)
            if (std::find(out.begin(), out.end(), c) == out.end()) l.push_back(c);
        return l;
    };

    constexpr int kRounds = 300;
    int wrong[kWorkers] = {};
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            CCharMgr* owner = owners[t];
            CCharMgr* part = parts[t];
            const List ownerSees = without({owner, part});
            const List partSees = without({part});
            for (int r = 0; r < kRounds; ++r) {
                wrong[t] += Touched(owner) != ownerSees;  // its own part left out
                {
                    HitMaskScope mask(*owner);  // as the part's update does
                    wrong[t] += Touched(part) != ownerSees;
                }
                wrong[t] += Touched(part) != partSees;
            }
        });
    for (std::thread& w : workers) w.join();

    for (int t = 0; t < kWorkers; ++t) EXPECT_EQ(wrong[t], 0) << "worker " << t;
    for (CCharMgr* c : pool) {
        EXPECT_EQ(c->ataList[0]->Flags() & ATA_MASKED, 0u);
        EXPECT_EQ(c->modelRoot->m_child[0]->m_world.m[12], c->Position().x) << "no node left moved";
    }
}

}  // namespace
