// Hit-entry flags changed from several threads at once: the setters of
// scripts and of a part's own update, and the masked bit set and cleared
// under the list's write lock. No bit may be lost.
#include <thread>
#include <vector>

#include "actor/charatari.h"
#include "actor_support.h"
#include "model/obj.h"

namespace {

using namespace actortest;
using HitFlagsThreads = ActorTest;

TEST_F(HitFlagsThreads, SettersAndMaskingNeverLoseBits) {
    CObj* model = NewObj("root");
    for (int i = 0; i < 8; ++i) model->AddChild("s", -1)->m_flags = 0x200 | 0x80;
    auto* c = new CCharMgr;
    c->kind = 4;
    c->modelRoot = model;
    c->BuildHitList(ATA_ON | ATA_MOVABLE);
    ASSERT_EQ(c->ataCount, 8);

    constexpr int kRounds = 4000;
    std::vector<std::thread> threads;
    // The masked bit set and cleared under the write lock.
    threads.emplace_back([c] {
        for (int r = 0; r < kRounds; ++r) {
            HitListLock().WriteLock();
            c->SetAtaListFlags(ATA_MASKED);
            c->ClearAtaListFlags(ATA_MASKED);
            HitListLock().WriteUnlock();
        }
    });
    // A script toggling the target bit through the pool, ending set.
    threads.emplace_back([c] {
        for (int r = 0; r < kRounds; ++r) {
            ClearHitEntryFlags(c, ATA_NOTARGET);
            SetHitEntryFlags(c, ATA_NOTARGET);
        }
    });
    // The part's own update toggling the solid bit without the lock, ending clear.
    threads.emplace_back([c] {
        for (int r = 0; r < kRounds; ++r) {
            c->SetAtaListFlags(ATA_SOLID);
            c->ClearAtaListFlags(ATA_SOLID);
        }
    });
    // Readers of the flags (target searches).
    threads.emplace_back([c] {
        int seen = 0;
        for (int r = 0; r < kRounds; ++r) seen += c->IsValidAttackTarget(c);
        (void)seen;
    });
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < c->ataCount; ++i)
        EXPECT_EQ(c->ataList[i]->Flags(), ATA_ON | ATA_MOVABLE | ATA_BODY | ATA_NOTARGET) << i;
}

}  // namespace
