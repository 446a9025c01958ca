#include "app/atode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/alert.h"

namespace {

constexpr int kPoolSizes[Atode::kQueues] = {20480, 20480, 20480, 20480, 307200};

// One carried entry: what a run left in a second half.
struct Carried {
    int32_t kind;
    uintptr_t data;
    int8_t origin;
    bool emptied;
};

Atode* g_atode = nullptr;

}  // namespace

Atode::~Atode() { Release(); }

int Atode::Init(const uint32_t* frameNumber, AtodeHooks hooks) {
    Release();
    frame_ = frameNumber ? frameNumber : &ownFrame_;
    hooks_ = std::move(hooks);
    sema_.Init("atodesema");
    for (int q = 0; q < kQueues; ++q) {
        void* block = std::aligned_alloc(16, static_cast<size_t>(kPoolSizes[q]));
        pools_[q].Init(kPoolSizes[q], block);
        pools_[q].SetAlignSize(16);
        tags_[q] = 0;
    }
    std::memset(kinds_, 0, sizeof(kinds_));
    std::memset(data_, 0, sizeof(data_));
    running_ = waitRequest_ = 0;
    currentTag_ = 0;
    return 1;
}

void Atode::Release() {
    for (auto& pool : pools_) {
        uint8_t* base = pool.Base();
        pool.Release();
        // The block was handed in; the pool does not own it.
        std::free(base);
    }
}

bool Atode::Due(int q, int force) const {
    return q == kImmediate || force || tags_[q] <= static_cast<uint32_t>(*frame_ - 3);
}

int Atode::ChooseFrameQueue(bool forTemp) {
    const uint32_t f = *frame_;
    for (int q = 0; q < 4; ++q)
        if (tags_[q] == f) return q;
    for (int q = 0; q < 4; ++q)
        if (tags_[q] == 0) return q;
    if (forTemp) {
        int best = 0;
        for (int q = 1; q < 4; ++q)
            if (tags_[q] > tags_[best]) best = q;
        return best;
    }
    for (int q = 0; q < 4; ++q) {
        if (tags_[q] > static_cast<uint32_t>(f - 3)) {
            plat::Alert("SetAtode okasii");
            if (hooks_.waitDrawIdle) hooks_.waitDrawIdle();
            break;
        }
    }
    return kImmediate;
}

bool Atode::PutFirstHalf(int q, int32_t kind, uintptr_t data) {
    for (int i = 0; i < kHalf; ++i) {
        if (kinds_[q][i] != kAtodeEnd) continue;
        kinds_[q][i] = kind;
        data_[q][i] = data;
        kinds_[q][i + 1] = kAtodeEnd;
        return true;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "ATODE miss! %d", kind);
    plat::Alert(text);
    return false;
}

void Atode::Set(int32_t kind, uintptr_t data, int mode) {
    sema_.Enter();
    if (mode == 2) waitRequest_ = 1;
    int q = kImmediate;
    if (mode != 0) {
        q = ChooseFrameQueue(false);
        tags_[q] = *frame_;
    }
    if (running_ == 0) {
        PutFirstHalf(q, kind, data);
    } else {
        // Queued by a handler while a run is in progress: the second half,
        // served by a nested run or carried when the run ends.
        // Mode 0 joins the queue being served (found by index: tags of
        // different queues may be equal).
        if (mode == 0) q = currentQueue_;
        bool placed = false;
        for (int i = kHalf + 1; i < kEntries; ++i) {
            if (kinds_[q][i] == kAtodeEnd || kinds_[q][i] == kAtodeVoid) {
                kinds_[q][i] = kind;
                data_[q][i] = data;
                placed = true;
                break;
            }
        }
        if (!placed) {
            char text[64];
            std::snprintf(text, sizeof(text), "ATODE miss! %d", kind);
            plat::Alert(text);
        }
    }
    sema_.Leave();
}

void Atode::Execute(int32_t kind, uintptr_t data, int nestedAllowed, int force) {
    switch (kind) {
        case kAtodeFlush:
            Calc(nestedAllowed, force);
            if (hooks_.purgeTextures) hooks_.purgeTextures();
            Calc(nestedAllowed, force);
            break;
        case kAtodeNothing: break;
        case kAtodeReleaseTexture:
            if (hooks_.releaseTexture) hooks_.releaseTexture(static_cast<int32_t>(static_cast<uint32_t>(data)));
            break;
        case kAtodeFree: CoreFree(reinterpret_cast<void*>(data)); break;
        default:
            if (handler_) handler_(kind, data);
            break;
    }
}

void Atode::Empty(int q) {
    pools_[q].Reset();
    tags_[q] = 0;
    std::memset(kinds_[q], 0, sizeof(kinds_[q]));
}

void Atode::Calc(int nestedAllowed, int force) {
    if (waitRequest_) {
        if (hooks_.waitDrawIdle) hooks_.waitDrawIdle();
        waitRequest_ = 0;
        force = 1;
    }
    const uint8_t previous = running_;
    if (previous == 0) {
        running_ = 1;
    } else {
        if (previous == 2 && !nestedAllowed) plat::Alert("\n\n\n\n!!!!CalcAtode atoding2!\n\n\n\n");
        running_ = 2;
    }
    if (hooks_.purgeSprites) hooks_.purgeSprites();

    const bool top = previous == 0;
    const int first = top ? 0 : kHalf + 1;
    const int last = top ? kHalf - 1 : kEntries - 1;
    for (int q = 0; q < kQueues; ++q) {
        if (!Due(q, force)) continue;
        if (top) {
            currentTag_ = tags_[q];
            currentQueue_ = q;
        }
        for (int i = first; i <= last && kinds_[q][i] != kAtodeEnd; ++i) {
            const int32_t kind = kinds_[q][i];
            if (kind == kAtodeVoid) continue;
            kinds_[q][i] = kAtodeVoid;
            Execute(kind, data_[q][i], nestedAllowed, force);
            if (top) kinds_[q][i] = kAtodeEnd;
        }
    }
    if (!top) {
        // A nested run empties nothing: the outer run is still walking.
        running_ = previous;
        return;
    }

    // Collect what handlers queued during the run and no nested run served,
    // then empty the due queues and queue the collected entries again.
    static thread_local Carried carried[kQueues * kHalf];
    int count = 0;
    bool emptied[kQueues];
    for (int q = 0; q < kQueues; ++q) {
        emptied[q] = q == kImmediate || Due(q, force);
        for (int i = kHalf + 1; i < kEntries; ++i) {
            const int32_t kind = kinds_[q][i];
            if (kind == kAtodeEnd || kind == kAtodeVoid) continue;
            Carried& c = carried[count++];
            c = {kind, data_[q][i], static_cast<int8_t>(q), emptied[q]};
            kinds_[q][i] = kAtodeVoid;
        }
    }
    for (int q = 0; q < kQueues; ++q)
        if (emptied[q]) Empty(q);
    running_ = 0;

    sema_.Enter();
    for (int n = 0; n < count; ++n) {
        Carried& c = carried[n];
        int q = c.origin;
        if (c.emptied) {
            // Next frame: the immediate queue, or the current frame's queue.
            if (q != kImmediate) {
                q = ChooseFrameQueue(false);
                tags_[q] = *frame_;
            }
        }
        PutFirstHalf(q, c.kind, c.data);
    }
    sema_.Leave();
}

void* Atode::TempAlloc(uint32_t size, int perFrame) {
    int q = kImmediate;
    if (perFrame) {
        q = ChooseFrameQueue(true);
        tags_[q] = *frame_;
    }
    if (size > 0x7FFFFFF0u) return nullptr;
    const uint32_t rounded = (size + 15u) & ~15u;
    const uint32_t want = rounded ? rounded : 16;
    // Exhaustion is the caller's to handle: null, no alert.
    if (static_cast<uint32_t>(pools_[q].Left()) < want) return nullptr;
    return pools_[q].Alloc(static_cast<int>(want));
}

void Atode::Cancel(int32_t kind, uintptr_t data) {
    // A first half is filled in order up to its end mark; the second halves
    // hold entries only while a run is in progress (the run carries them).
    // Deleting a map's objects cancels once per object, so the walk stops early.
    for (int q = 0; q < kQueues; ++q) {
        for (int i = 0; i < kHalf && kinds_[q][i] != kAtodeEnd; ++i)
            if (kinds_[q][i] == kind && data_[q][i] == data) kinds_[q][i] = kAtodeVoid;
        if (running_ == 0) continue;
        for (int i = kHalf + 1; i < kEntries; ++i)
            if (kinds_[q][i] == kind && data_[q][i] == data) kinds_[q][i] = kAtodeVoid;
    }
}

int Atode::Pending() const {
    int n = 0;
    for (int q = 0; q < kQueues; ++q)
        for (int i = 0; i < kEntries; ++i)
            if (kinds_[q][i] != kAtodeEnd && kinds_[q][i] != kAtodeVoid) ++n;
    return n;
}

Atode* GlobalAtode() { return g_atode; }
void SetGlobalAtode(Atode* atode) { g_atode = atode; }

void SetAtode(int32_t kind, uintptr_t data, int mode) {
    if (g_atode) g_atode->Set(kind, data, mode);
}
void CalcAtode(int nestedAllowed, int force) {
    if (g_atode) g_atode->Calc(nestedAllowed, force);
}
void* AtodeTempAlloc(uint32_t size, int perFrame) { return g_atode ? g_atode->TempAlloc(size, perFrame) : nullptr; }
void CancelAtode(int32_t kind, uintptr_t data) {
    if (g_atode) g_atode->Cancel(kind, data);
}
