// The boundary-tag heap. Header links are 32-bit offsets from an origin
// placed 2 MiB below the region, so a link never looks like an alignment gap
// (1..1,048,576) in the word before a payload.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libmisc/libcpu.h"
#include "platform/memory.h"
#include "platform/alert.h"

namespace {

constexpr uint32_t H = MemHeap::kHeader;
constexpr uintptr_t kOriginBias = 0x200000;
constexpr uint32_t kMaxGap = 1048576;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Untouched pages of the reservation cost nothing, and they come zeroed.
void* ReserveRegion(size_t size) { return plat::ReserveZeroed(size); }
void UnreserveRegion(void* p, size_t size) { plat::ReleaseReserved(p, size); }

// A damaged or repeated free cannot be survived: the chains are no longer trustworthy.
[[noreturn]] void MemDamage() {
    plat::Alert("mem damage");
    std::abort();
}

}  // namespace

MemHeap::~MemHeap() { ReleaseRegion(); }

void MemHeap::ReleaseRegion() {
    if (raw_ && reserved_) UnreserveRegion(raw_, rawSize_);
    raw_ = nullptr;
    rawSize_ = 0;
    reserved_ = false;
    origin_ = 0;
    first_ = sizeHead_ = freeFront_ = freeBack_ = 0;
    freeTotal_ = 0;
    largest_ = 0;
}

bool MemHeap::Contains(const void* ptr) const {
    if (!raw_) return false;
    uintptr_t a = Addr(ptr);
    return a >= origin_ + first_ && a < origin_ + freeBack_;
}

void MemHeap::MallocInit(uint32_t size, void* buffer) {
    lock_.Init("MemHeap");
    shift_ = 4;
    if (raw_) return;
    size &= ~15u;
    if (size < 4 * H) return;
    bool reserved = false;
    if (!buffer) {
        buffer = ReserveRegion(size);
        if (!buffer) return;
        reserved = true;
    }
    raw_ = static_cast<uint8_t*>(buffer);
    rawSize_ = size;
    reserved_ = reserved;
    uintptr_t start = (Addr(raw_) + 15) & ~uintptr_t(15);
    uintptr_t sentinel = (Addr(raw_) + size - H) & ~uintptr_t(15);
    origin_ = start - kOriginBias;
    first_ = static_cast<uint32_t>(kOriginBias);
    freeBack_ = static_cast<uint32_t>(sentinel - origin_);

    MemBlock* f = At(first_);
    MemBlock* s = At(freeBack_);
    *f = MemBlock{static_cast<uint32_t>(sentinel - start), 0, 0, freeBack_, 0, 0, 0, freeBack_};
    *s = MemBlock{0, 0x04000001u, first_, 0, 0, 0, first_, 0};
    sizeHead_ = first_;
    freeFront_ = first_;
    freeTotal_ = static_cast<int32_t>(f->size);
    largest_ = static_cast<int32_t>(f->size - H);
}

// ---------------------------------------------------------------------------
// Size-ordered list helpers.

void MemHeap::SizeUnlink(MemBlock* b) {
    uint32_t self = Off(b);
    if (b->sizePrev)
        At(b->sizePrev)->sizeNext = b->sizeNext;
    else if (sizeHead_ == self)
        sizeHead_ = b->sizeNext;
    if (b->sizeNext) At(b->sizeNext)->sizePrev = b->sizePrev;
    b->sizePrev = b->sizeNext = 0;
}

void MemHeap::SizePushHead(MemBlock* b) {
    b->sizePrev = 0;
    b->sizeNext = sizeHead_;
    if (sizeHead_) At(sizeHead_)->sizePrev = Off(b);
    sizeHead_ = Off(b);
}

void MemHeap::SizeInsertAfter(MemBlock* where, MemBlock* b) {
    if (!where) {
        SizePushHead(b);
        return;
    }
    b->sizePrev = Off(where);
    b->sizeNext = where->sizeNext;
    if (where->sizeNext) At(where->sizeNext)->sizePrev = Off(b);
    where->sizeNext = Off(b);
}

// The largest-free statistic after a block of oldSpan gave up taken bytes:
// when it was the largest, rescan forward from walkFrom.
void MemHeap::UpdateLargestAfterTake(MemBlock*, uint32_t oldSpan, uint32_t taken, MemBlock* walkFrom) {
    if (static_cast<int64_t>(oldSpan) != static_cast<int64_t>(largest_) + H) return;
    largest_ -= static_cast<int32_t>(taken);
    for (MemBlock* w = walkFrom; w; w = At(w->sizeNext))
        largest_ = std::max(largest_, static_cast<int32_t>(w->size) - static_cast<int32_t>(H));
}

// ---------------------------------------------------------------------------

void* MemHeap::Malloc(uint32_t size, int frontFirst) {
    if (!raw_) return nullptr;
    lock_.Lock();
    if (size < 1) plat::Alert("malloc size=0\n");
    const uint64_t A = uint64_t(1) << shift_;
    const uint64_t d = (uint64_t(size) + A - 1) & ~(A - 1);
    const uint64_t c = d + A;

    if (frontFirst) {
        MemBlock* ff = At(freeFront_);
        if (ff && !IsUsed(ff) && ff->size >= c + H) {
            void* p = MallocFront(static_cast<uint32_t>(d), nullptr);
            lock_.Unlock();
            return p;
        }
    }

    MemBlock* b = At(sizeHead_);
    while (b && b->size < c + H) b = At(b->sizeNext);
    if (!b) {
        lock_.Unlock();
        return nullptr;
    }

    const uintptr_t payload = (Addr(b) + H + A - 1) & ~uintptr_t(A - 1);
    const uint32_t gap = static_cast<uint32_t>(payload - Addr(b) - H);
    const uint32_t need = static_cast<uint32_t>(d) + gap;
    const uint32_t span = b->size;
    MemBlock* walkFrom;

    if (span > uint64_t(need) + 2 * H) {
        // Split: the remainder takes the block's place in every chain, unsorted.
        MemBlock* r = reinterpret_cast<MemBlock*>(Addr(b) + H + need);
        uint32_t ro = Off(r);
        *r = MemBlock{span - need - H, 0, Off(b), b->next, b->sizePrev, b->sizeNext, b->freePrev, b->freeNext};
        At(b->next)->prev = ro;
        b->next = ro;
        if (b->sizePrev)
            At(b->sizePrev)->sizeNext = ro;
        else
            sizeHead_ = ro;
        if (b->sizeNext) At(b->sizeNext)->sizePrev = ro;
        if (b->freePrev) At(b->freePrev)->freeNext = ro;
        At(b->freeNext)->freePrev = ro;
        if (freeFront_ == Off(b)) freeFront_ = ro;
        b->size = need;
        walkFrom = r->sizeNext ? At(r->sizeNext) : At(r->sizePrev);
    } else {
        if (sizeHead_ == Off(b) && b->sizeNext == 0) {
            // Using up the last free block whole would leave the heap without a free block.
            std::fputs("Warning-- Last FreeMem", stdout);
            std::fflush(stdout);
            lock_.Unlock();
            return nullptr;
        }
        walkFrom = b->sizeNext ? At(b->sizeNext) : At(b->sizePrev);
        SizeUnlink(b);
        if (freeFront_ == Off(b)) freeFront_ = b->freePrev ? b->freePrev : b->freeNext;
        if (b->freePrev) At(b->freePrev)->freeNext = b->freeNext;
        At(b->freeNext)->freePrev = b->freePrev;
        b->size = span - H;
    }

    b->flags = 1u | (static_cast<uint32_t>(shift_) << 24);
    b->sizePrev = b->sizeNext = b->freePrev = b->freeNext = 0;
    freeTotal_ -= static_cast<int32_t>(b->size + H);
    UpdateLargestAfterTake(b, span, b->size + H, walkFrom);
    if (gap) reinterpret_cast<uint32_t*>(payload)[-1] = gap;
    lock_.Unlock();
    return reinterpret_cast<void*>(payload);
}

void* MemHeap::MallocBack(uint32_t size) {
    if (!raw_) return nullptr;
    lock_.Lock();
    if (size < 1) plat::Alert("malloc size=0 __MallocBack\n");
    const uint64_t A = uint64_t(1) << shift_;
    const uint64_t d = (uint64_t(size) + A - 1) & ~(A - 1);
    const uint64_t c = d + A;

    MemBlock* b = At(At(freeBack_)->freePrev);
    while (b && Off(b) >= first_ && b->size < c + H) b = At(b->freePrev);
    if (!b || Off(b) < first_) {
        lock_.Unlock();
        return nullptr;
    }

    const uint32_t span = b->size;
    if (span > c + 2 * H) {
        // Split at the top: the lower part stays free where it is.
        const uintptr_t end = Addr(b) + span;
        const uintptr_t payload = (end - d) & ~uintptr_t(A - 1);
        MemBlock* u = reinterpret_cast<MemBlock*>(payload - H);
        *u = MemBlock{static_cast<uint32_t>(end - payload), 1u | (static_cast<uint32_t>(shift_) << 24), Off(b),
                      b->next, 0, 0, 0, 0};
        At(b->next)->prev = Off(u);
        b->next = Off(u);
        b->size = static_cast<uint32_t>(Addr(u) - Addr(b));
        freeTotal_ -= static_cast<int32_t>(u->size + H);
        UpdateLargestAfterTake(u, span, u->size + H, b->sizeNext ? At(b->sizeNext) : At(b->sizePrev));
        lock_.Unlock();
        return reinterpret_cast<void*>(payload);
    }
    SizeUnlink(b);
    SizePushHead(b);
    void* p = Malloc(static_cast<uint32_t>(d), 0);
    lock_.Unlock();
    return p;
}

void* MemHeap::MallocFront(uint32_t size, const void* limit) {
    if (!raw_) return nullptr;
    lock_.Lock();
    if (size < 1 || freeFront_ == freeBack_) {
        plat::Alert("malloc size=0 __MallocFront");
        if (freeFront_ == freeBack_) plat::Alert("m_freefront == m_freeback\n");
    }
    const uint64_t A = uint64_t(1) << shift_;
    const uint64_t d = (uint64_t(size) + A - 1) & ~(A - 1);
    const uint64_t c = d + A;
    const uintptr_t lim = Addr(limit);

    MemBlock* found = nullptr;
    if (!(limit && lim < Addr(At(freeFront_)))) {
        for (MemBlock* b = At(freeFront_); b && Off(b) != freeBack_; b = At(b->freeNext)) {
            if (limit && Addr(b) > lim) break;
            if (b->size >= c + H) {
                found = b;
                break;
            }
        }
    }
    if (!found) {
        lock_.Unlock();
        return nullptr;
    }
    SizeUnlink(found);
    SizePushHead(found);
    void* p = Malloc(static_cast<uint32_t>(d), 0);
    lock_.Unlock();
    return p;
}

void MemHeap::Free(void* ptr) {
    if (!ptr) return;
    lock_.Lock();
    if (!Contains(ptr)) MemDamage();
    uintptr_t p = Addr(ptr);
    uint32_t gapWord = reinterpret_cast<const uint32_t*>(p)[-1];
    if (gapWord >= 1 && gapWord <= kMaxGap) p -= gapWord;
    uintptr_t h = p - H;
    if ((h & 15) || h < origin_ + first_ || h >= origin_ + freeBack_) MemDamage();
    MemBlock* b = reinterpret_cast<MemBlock*>(h);
    if (!IsUsed(b)) MemDamage();

    b->flags = 0;
    freeTotal_ += static_cast<int32_t>(b->size + H);
    b->size += H;
    b->freePrev = b->freeNext = 0;
    SizePushHead(b);

    bool mergedPrev = false, mergedNext = false;
    MemBlock* pv = At(b->prev);
    if (pv && !IsUsed(pv)) {
        pv->size += b->size;
        pv->next = b->next;
        At(b->next)->prev = Off(pv);
        SizeUnlink(b);
        b = pv;
        mergedPrev = true;
    }
    MemBlock* nx = At(b->next);
    if (!IsUsed(nx)) {
        b->size += nx->size;
        b->next = nx->next;
        At(nx->next)->prev = Off(b);
        b->freeNext = nx->freeNext;
        At(nx->freeNext)->freePrev = Off(b);
        if (!mergedPrev) {
            b->freePrev = nx->freePrev;
            if (nx->freePrev) At(nx->freePrev)->freeNext = Off(b);
        }
        SizeUnlink(nx);
        if (freeFront_ == Off(nx)) freeFront_ = Off(b);
        mergedNext = true;
    }
    largest_ = std::max(largest_, static_cast<int32_t>(b->size - H));

    // Forward along the size list to its place by size.
    MemBlock* passedAbove = nullptr;
    MemBlock* last = nullptr;
    MemBlock* w = At(b->sizeNext);
    while (w && w->size < b->size) {
        if (Addr(w) > Addr(b) && (!passedAbove || Addr(w) < Addr(passedAbove))) passedAbove = w;
        last = w;
        w = At(w->sizeNext);
    }
    if (last) {
        SizeUnlink(b);
        SizeInsertAfter(last, b);
    }

    if (!mergedPrev && !mergedNext) {
        MemBlock* x = passedAbove ? passedAbove : At(freeBack_);
        while (x->freePrev && Addr(At(x->freePrev)) > Addr(b)) x = At(x->freePrev);
        b->freeNext = Off(x);
        b->freePrev = x->freePrev;
        if (x->freePrev) At(x->freePrev)->freeNext = Off(b);
        x->freePrev = Off(b);
        if (!freeFront_ || Addr(b) < Addr(At(freeFront_))) freeFront_ = Off(b);
    }
    lock_.Unlock();
}

MemBlock* MemHeap::FindBlock(const void* address) {
    if (!raw_) return nullptr;
    lock_.Lock();
    const uintptr_t a = Addr(address);
    MemBlock* found = nullptr;
    if (a >= origin_ + first_ && a < origin_ + freeBack_) {
        MemBlock* cur = At(first_);
        if (sizeHead_ && Addr(At(sizeHead_)) < a)
            cur = At(sizeHead_);
        else if (freeFront_ && Addr(At(freeFront_)) < a)
            cur = At(freeFront_);
        while (cur && Off(cur) != freeBack_) {
            if (a >= Addr(cur) && a < Addr(cur) + Span(cur)) {
                found = cur;
                break;
            }
            if (!IsUsed(cur) && cur->freeNext && Addr(At(cur->freeNext)) <= a)
                cur = At(cur->freeNext);
            else
                cur = At(cur->next);
        }
    }
    lock_.Unlock();
    return found;
}

int MemHeap::SetAlignSize(int alignment) {
    lock_.Lock();
    const int prev = 1 << shift_;
    if (alignment < 16) alignment = 16;
    // Above 1 MiB a gap could no longer be told apart from a header word.
    if ((alignment & (alignment - 1)) != 0 || alignment > static_cast<int>(kMaxGap)) {
        plat::Alert("libcpu.cpp(2573) : SetAlignSize , size ga okasi.");
    } else {
        int s = 0;
        while ((1 << s) < alignment) ++s;
        shift_ = s;
    }
    lock_.Unlock();
    return prev;
}

bool MemHeap::Check() const {
    if (!raw_) return true;
    int64_t freeBytes = 0;
    uint32_t lowestFree = 0;
    size_t freeCount = 0;
    uint32_t prevOff = 0, prevFreeOff = 0;
    for (MemBlock* b = At(first_); Off(b) != freeBack_; b = At(b->next)) {
        if (b->prev != prevOff || (Addr(b) & 15)) return false;
        uint32_t span = Span(b);
        if (span < H || Addr(b) + span != Addr(At(b->next))) return false;
        if (!IsUsed(b)) {
            if (b->flags != 0) return false;
            if (b->freePrev != prevFreeOff) return false;
            if (prevFreeOff && At(prevFreeOff)->freeNext != Off(b)) return false;
            if (!lowestFree) lowestFree = Off(b);
            prevFreeOff = Off(b);
            freeBytes += b->size;
            ++freeCount;
        }
        prevOff = Off(b);
    }
    MemBlock* s = At(freeBack_);
    if (s->prev != prevOff || s->freePrev != prevFreeOff || s->flags != 0x04000001u) return false;
    if (prevFreeOff && At(prevFreeOff)->freeNext != freeBack_) return false;
    if (freeBytes != freeTotal_) return false;
    if ((lowestFree ? lowestFree : freeBack_) != freeFront_) return false;
    size_t listed = 0;
    uint32_t back = 0;
    for (MemBlock* b = At(sizeHead_); b; b = At(b->sizeNext)) {
        if (IsUsed(b) || b->sizePrev != back || ++listed > freeCount) return false;
        back = Off(b);
    }
    return listed == freeCount;
}

void* MemHeap::PayloadOf(const MemBlock* b) const {
    const uintptr_t A = uintptr_t(1) << (b->flags >> 24);
    return reinterpret_cast<void*>((Addr(b) + H + A - 1) & ~(A - 1));
}

void MemHeap::MoveForwardBySize(MemBlock* b) {
    MemBlock* last = nullptr;
    for (MemBlock* w = At(b->sizeNext); w && w->size < b->size; w = At(w->sizeNext)) last = w;
    if (last) {
        SizeUnlink(b);
        SizeInsertAfter(last, b);
    }
}

void* MemHeap::SlideDown(MemBlock* b) {
    if (!raw_ || !IsUsed(b) || Off(b) == freeBack_) return nullptr;
    lock_.Lock();
    MemBlock* f = At(b->prev);
    void* result = nullptr;
    if (f && !IsUsed(f)) {
        const uint32_t shift = b->flags >> 24;
        const uintptr_t A = uintptr_t(1) << shift;
        uint8_t* oldPayload = static_cast<uint8_t*>(PayloadOf(b));
        const uint32_t oldGap = static_cast<uint32_t>(Addr(oldPayload) - Addr(b) - H);
        const uint32_t data = b->size - oldGap;
        const uintptr_t payload = (Addr(f) + H + A - 1) & ~(A - 1);
        const uint32_t gap = static_cast<uint32_t>(payload - Addr(f) - H);
        const uint32_t usedSpan = data + gap + H;
        const uint32_t total = f->size + b->size + H;
        // Room must stay for a free header above the moved block.
        if (total >= uint64_t(usedSpan) + 2 * H) {
            const MemBlock fOld = *f;
            const uint32_t next = b->next;
            std::memmove(reinterpret_cast<void*>(payload), oldPayload, data);
            MemBlock* u = f;
            MemBlock* g = reinterpret_cast<MemBlock*>(Addr(u) + usedSpan);
            *g = MemBlock{total - usedSpan, 0, Off(u), next, fOld.sizePrev, fOld.sizeNext, fOld.freePrev, fOld.freeNext};
            *u = MemBlock{data + gap, 1u | (shift << 24), fOld.prev, Off(g), 0, 0, 0, 0};
            At(next)->prev = Off(g);
            if (fOld.sizePrev)
                At(fOld.sizePrev)->sizeNext = Off(g);
            else
                sizeHead_ = Off(g);
            if (fOld.sizeNext) At(fOld.sizeNext)->sizePrev = Off(g);
            if (fOld.freePrev) At(fOld.freePrev)->freeNext = Off(g);
            At(fOld.freeNext)->freePrev = Off(g);
            if (freeFront_ == Off(f)) freeFront_ = Off(g);
            freeTotal_ += static_cast<int32_t>(g->size) - static_cast<int32_t>(fOld.size);
            MemBlock* n = At(g->next);
            if (!IsUsed(n)) {
                g->size += n->size;
                g->next = n->next;
                At(n->next)->prev = Off(g);
                g->freeNext = n->freeNext;
                At(n->freeNext)->freePrev = Off(g);
                SizeUnlink(n);
            }
            MoveForwardBySize(g);
            largest_ = std::max(largest_, static_cast<int32_t>(g->size - H));
            if (gap) reinterpret_cast<uint32_t*>(payload)[-1] = gap;
            result = reinterpret_cast<void*>(payload);
        }
    }
    lock_.Unlock();
    return result;
}
