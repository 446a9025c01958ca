// The boundary-tag heap. Header links are 32-bit offsets from an origin
// placed 2 MiB below the region, so a link never looks like an alignment gap
// (1..1,048,576) in the word before a payload.

#include <algorithm>
#include <vector>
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

// ---------------------------------------------------------------------------
// Search index. Every free block has one node, found through the first word
// of the block's body (a free block always has at least 16 bytes of body).
// Tree 0 holds the nodes in size-list order, tree 1 in address order (the free
// chain); both are treaps whose nodes know the largest size below them, so
// the first block of at least n bytes in either order is found in O(log n).
// The chains in the headers stay as they were: the index only answers the
// questions their walks answered, with the same blocks.

struct MemHeap::Index {
    struct Node {
        uint32_t block;  // offset of the free block
        uint32_t size;   // its span
    };
    // One tree's links of a node, with the size and priority beside them so
    // that a descent reads one 32-byte record per level.
    struct Link {
        uint32_t l, r, p, mx, size, prio;
        uint32_t in;
        uint32_t pad;
    };
    std::vector<Node> nodes;
    std::vector<Link> lk[2];
    std::vector<uint32_t> spare;
    // Keeping the trees costs more than walking short lists: they are built
    // once the heap has more than onAbove free blocks and dropped again
    // below offBelow.
    bool on = false;
    uint32_t count = 0;  // free blocks
    uint32_t onAbove = 256;
    uint32_t offBelow = 96;
    uint32_t root[2] = {0, 0};
    uint32_t seed = 0x2545F491u;
    uintptr_t origin = 0;

    explicit Index(uintptr_t o) : origin(o) { Clear(); }
    void Clear() {
        nodes.assign(1, Node{});
        lk[0].assign(1, Link{});
        lk[1].assign(1, Link{});
        spare.clear();
        root[0] = root[1] = 0;
        on = false;
    }

    uint32_t& Body(uint32_t block) const { return *reinterpret_cast<uint32_t*>(origin + block + H); }
    uint32_t NodeOf(uint32_t block) const { return Body(block); }

    uint32_t New(uint32_t block, uint32_t size) {
        uint32_t n;
        if (!spare.empty()) {
            n = spare.back();
            spare.pop_back();
        } else {
            n = static_cast<uint32_t>(nodes.size());
            nodes.emplace_back();
            lk[0].emplace_back();
            lk[1].emplace_back();
        }
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        nodes[n] = Node{block, size};
        lk[0][n] = lk[1][n] = Link{0, 0, 0, size, size, seed, 0, 0};
        Body(block) = n;
        return n;
    }
    void Release(uint32_t n) {
        nodes[n].block = 0;
        spare.push_back(n);
    }
    void Move(uint32_t n, uint32_t block) {
        nodes[n].block = block;
        Body(block) = n;
    }

    void Pull(int t, uint32_t x) {
        Link* k = lk[t].data();
        Link& a = k[x];
        a.mx = std::max(a.size, std::max(k[a.l].mx, k[a.r].mx));
    }
    // Recomputes the maxima from x upwards, stopping where one does not
    // change (nothing above it can change then).
    void PullUp(int t, uint32_t x) {
        Link* k = lk[t].data();
        for (; x; x = k[x].p) {
            const uint32_t before = k[x].mx;
            Pull(t, x);
            if (k[x].mx == before) return;
        }
    }
    void Resize(uint32_t n, uint32_t size) {
        if (nodes[n].size == size) return;
        nodes[n].size = size;
        for (int t = 0; t < 2; ++t) {
            lk[t][n].size = size;
            if (lk[t][n].in) PullUp(t, n);
        }
    }
    void Replace(int t, uint32_t parent, uint32_t old, uint32_t with) {
        Link* k = lk[t].data();
        if (!parent)
            root[t] = with;
        else if (k[parent].l == old)
            k[parent].l = with;
        else
            k[parent].r = with;
        if (with) k[with].p = parent;
    }
    // x goes up over its parent.
    void Rotate(int t, uint32_t x) {
        Link* k = lk[t].data();
        const uint32_t p = k[x].p, g = k[p].p;
        if (k[p].l == x) {
            const uint32_t b = k[x].r;
            k[p].l = b;
            if (b) k[b].p = p;
            k[x].r = p;
        } else {
            const uint32_t b = k[x].l;
            k[p].r = b;
            if (b) k[b].p = p;
            k[x].l = p;
        }
        k[p].p = x;
        Replace(t, g, p, x);
        Pull(t, p);
        Pull(t, x);
    }
    void Attach(int t, uint32_t parent, bool left, uint32_t x) {
        Link* k = lk[t].data();
        Link& a = k[x];
        a.l = a.r = 0;
        a.mx = a.size;
        a.in = 1;
        a.p = parent;
        if (!parent)
            root[t] = x;
        else if (left)
            k[parent].l = x;
        else
            k[parent].r = x;
        for (uint32_t y = parent; y && k[y].mx < a.size; y = k[y].p) k[y].mx = a.size;
        while (k[x].p && k[k[x].p].prio < k[x].prio) Rotate(t, x);
    }
    // where = 0: in front, before first (the first node, 0 when empty).
    void InsertAfter(int t, uint32_t where, uint32_t x, uint32_t first = 0) {
        const Link* k = lk[t].data();
        if (!where) {
            uint32_t c = first ? first : root[t];
            if (!c) return Attach(t, 0, true, x);
            while (k[c].l) c = k[c].l;
            return Attach(t, c, true, x);
        }
        uint32_t c = k[where].r;
        if (!c) return Attach(t, where, false, x);
        while (k[c].l) c = k[c].l;
        Attach(t, c, true, x);
    }
    // Where a block goes in address order: the parent and side to attach it,
    // and the node that will follow it (0 when it becomes the last).
    uint32_t AddressSlot(uint32_t block, uint32_t* parent, bool* left) const {
        const Link* k = lk[1].data();
        uint32_t c = root[1], next = 0;
        *parent = 0;
        *left = true;
        while (c) {
            *parent = c;
            *left = block < nodes[c].block;
            if (*left) {
                next = c;
                c = k[c].l;
            } else {
                c = k[c].r;
            }
        }
        return next;
    }
    void InsertByAddress(uint32_t x) {
        uint32_t parent = 0;
        bool left = true;
        AddressSlot(nodes[x].block, &parent, &left);
        Attach(1, parent, left, x);
    }
    void Erase(int t, uint32_t x) {
        Link* k = lk[t].data();
        if (!k[x].in) return;
        for (;;) {
            const uint32_t l = k[x].l, r = k[x].r;
            if (!l || !r) break;
            Rotate(t, k[l].prio > k[r].prio ? l : r);
        }
        const uint32_t child = k[x].l ? k[x].l : k[x].r;
        const uint32_t parent = k[x].p;
        Replace(t, parent, x, child);
        PullUp(t, parent);
        Link& a = k[x];
        a.l = a.r = a.p = 0;
        a.in = 0;
    }

    uint32_t Leftmost(int t, uint32_t x, uint64_t need) const {
        const Link* k = lk[t].data();
        for (;;) {
            const Link& a = k[x];
            if (a.l && k[a.l].mx >= need)
                x = a.l;
            else if (a.size >= need)
                return x;
            else
                x = a.r;
        }
    }
    uint32_t FirstFit(int t, uint64_t need) const {
        const uint32_t r = root[t];
        return (r && lk[t][r].mx >= need) ? Leftmost(t, r, need) : 0;
    }
    uint32_t LastFit(int t, uint64_t need) const {
        const Link* k = lk[t].data();
        uint32_t x = root[t];
        if (!x || k[x].mx < need) return 0;
        for (;;) {
            const Link& a = k[x];
            if (a.r && k[a.r].mx >= need)
                x = a.r;
            else if (a.size >= need)
                return x;
            else
                x = a.l;
        }
    }
    // The first node after x (in tree t's order) of at least need.
    uint32_t FirstFitAfter(int t, uint32_t x, uint64_t need) const {
        const Link* k = lk[t].data();
        if (k[x].r && k[k[x].r].mx >= need) return Leftmost(t, k[x].r, need);
        for (uint32_t p = k[x].p; p; x = p, p = k[p].p) {
            if (k[p].l != x) continue;
            if (k[p].size >= need) return p;
            const uint32_t r = k[p].r;
            if (r && k[r].mx >= need) return Leftmost(t, r, need);
        }
        return 0;
    }
    // Largest size of x and every node after it.
    uint32_t SuffixMax(int t, uint32_t x) const {
        const Link* k = lk[t].data();
        uint32_t m = std::max(k[x].size, k[k[x].r].mx);
        for (uint32_t p = k[x].p; p; x = p, p = k[p].p)
            if (k[p].l == x) m = std::max(m, std::max(k[p].size, k[k[p].r].mx));
        return m;
    }
    uint32_t Last(int t) const {
        const Link* k = lk[t].data();
        uint32_t x = root[t];
        while (x && k[x].r) x = k[x].r;
        return x;
    }
    // In-order blocks of tree t; false when links, order, sizes or maxima are wrong.
    bool Walk(int t, uint32_t x, uint32_t parent, std::vector<uint32_t>& out) const {
        if (!x) return true;
        const Link* k = lk[t].data();
        const Link& a = k[x];
        if (a.p != parent || !a.in || (parent && k[parent].prio < a.prio)) return false;
        if (a.size != nodes[x].size || a.prio != lk[1 - t][x].prio) return false;
        if (a.mx != std::max(a.size, std::max(k[a.l].mx, k[a.r].mx))) return false;
        if (!Walk(t, a.l, x, out)) return false;
        out.push_back(x);
        return Walk(t, a.r, x, out);
    }
};

MemHeap::~MemHeap() { ReleaseRegion(); }

void MemHeap::ReleaseRegion() {
    if (raw_ && reserved_) UnreserveRegion(raw_, rawSize_);
    raw_ = nullptr;
    rawSize_ = 0;
    reserved_ = false;
    delete index_;
    index_ = nullptr;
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
    delete index_;
    index_ = new Index(origin_);
    index_->count = 1;
    freeTotal_ = static_cast<int32_t>(f->size);
    largest_ = static_cast<int32_t>(f->size - H);
}

// ---------------------------------------------------------------------------
// Size-ordered list helpers.

void MemHeap::SizeUnlink(MemBlock* b, bool tree) {
    uint32_t self = Off(b);
    if (tree && index_->on) index_->Erase(0, index_->NodeOf(self));
    if (b->sizePrev)
        At(b->sizePrev)->sizeNext = b->sizeNext;
    else if (sizeHead_ == self)
        sizeHead_ = b->sizeNext;
    if (b->sizeNext) At(b->sizeNext)->sizePrev = b->sizePrev;
    b->sizePrev = b->sizeNext = 0;
}

void MemHeap::SizePushHead(MemBlock* b, bool tree) {
    if (tree && index_->on) index_->InsertAfter(0, 0, index_->NodeOf(Off(b)), sizeHead_ ? index_->NodeOf(sizeHead_) : 0);
    b->sizePrev = 0;
    b->sizeNext = sizeHead_;
    if (sizeHead_) At(sizeHead_)->sizePrev = Off(b);
    sizeHead_ = Off(b);
}

void MemHeap::SizeInsertAfter(MemBlock* where, MemBlock* b, bool tree) {
    if (!where) {
        SizePushHead(b, tree);
        return;
    }
    if (tree && index_->on) index_->InsertAfter(0, index_->NodeOf(Off(where)), index_->NodeOf(Off(b)));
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
    // The largest size met walking the size list from walkFrom to its end.
    if (walkFrom && index_->on) {
        largest_ = std::max(largest_, static_cast<int32_t>(index_->SuffixMax(0, index_->NodeOf(Off(walkFrom)))) -
                                          static_cast<int32_t>(H));
        return;
    }
    for (MemBlock* w = walkFrom; w; w = At(w->sizeNext))
        largest_ = std::max(largest_, static_cast<int32_t>(w->size) - static_cast<int32_t>(H));
}

// ---------------------------------------------------------------------------

void* MemHeap::Malloc(uint32_t size, int frontFirst) {
    if (!raw_) return nullptr;
    lock_.Lock();
    void* p = MallocLocked(size, frontFirst);
    lock_.Unlock();
    return p;
}

void* MemHeap::MallocLocked(uint32_t size, int frontFirst) {
    if (size < 1) plat::Alert("malloc size=0\n");
    const uint64_t A = uint64_t(1) << shift_;
    const uint64_t d = (uint64_t(size) + A - 1) & ~(A - 1);
    const uint64_t c = d + A;

    if (frontFirst) {
        MemBlock* ff = At(freeFront_);
        if (ff && !IsUsed(ff) && ff->size >= c + H) {
            void* p = MallocFrontLocked(static_cast<uint32_t>(d), nullptr);
            return p;
        }
    }

    // The first block of the size list that holds c + H.
    MemBlock* b = At(sizeHead_);
    if (index_->on) {
        // The back and front placements put their block at the head.
        if (!b || b->size < c + H) b = At(index_->nodes[index_->FirstFit(0, c + H)].block);
    } else {
        b = At(sizeHead_);
        while (b && b->size < c + H) b = At(b->sizeNext);
    }
    if (!b) {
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
        if (index_->on) {
            const uint32_t node = index_->NodeOf(Off(b));
            index_->Move(node, ro);
            index_->Resize(node, r->size);
        }
        b->size = need;
        walkFrom = r->sizeNext ? At(r->sizeNext) : At(r->sizePrev);
    } else {
        if (sizeHead_ == Off(b) && b->sizeNext == 0) {
            // Using up the last free block whole would leave the heap without a free block.
            std::fputs("Warning-- Last FreeMem", stdout);
            std::fflush(stdout);
            return nullptr;
        }
        walkFrom = b->sizeNext ? At(b->sizeNext) : At(b->sizePrev);
        SizeUnlink(b);
        --index_->count;
        if (index_->on) {
            const uint32_t node = index_->NodeOf(Off(b));
            index_->Erase(1, node);
            index_->Release(node);
        }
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
    Retune();
    return reinterpret_cast<void*>(payload);
}

void* MemHeap::MallocBack(uint32_t size) {
    if (!raw_) return nullptr;
    lock_.Lock();
    void* p = MallocBackLocked(size);
    lock_.Unlock();
    return p;
}

void* MemHeap::MallocBackLocked(uint32_t size) {
    if (size < 1) plat::Alert("malloc size=0 __MallocBack\n");
    const uint64_t A = uint64_t(1) << shift_;
    const uint64_t d = (uint64_t(size) + A - 1) & ~(A - 1);
    const uint64_t c = d + A;

    // The highest free block that holds c + H.
    MemBlock* b;
    if (index_->on) {
        b = At(At(freeBack_)->freePrev);
        if (!b || b->size < c + H) b = At(index_->nodes[index_->LastFit(1, c + H)].block);
    } else {
        b = At(At(freeBack_)->freePrev);
        while (b && Off(b) >= first_ && b->size < c + H) b = At(b->freePrev);
    }
    if (!b || Off(b) < first_) {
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
        if (index_->on) index_->Resize(index_->NodeOf(Off(b)), b->size);
        freeTotal_ -= static_cast<int32_t>(u->size + H);
        UpdateLargestAfterTake(u, span, u->size + H, b->sizeNext ? At(b->sizeNext) : At(b->sizePrev));
        return reinterpret_cast<void*>(payload);
    }
    if (Off(b) != sizeHead_) {
        SizeUnlink(b);
        SizePushHead(b);
    }
    return MallocLocked(static_cast<uint32_t>(d), 0);
}

void* MemHeap::MallocFront(uint32_t size, const void* limit) {
    if (!raw_) return nullptr;
    lock_.Lock();
    void* p = MallocFrontLocked(size, limit);
    lock_.Unlock();
    return p;
}

void* MemHeap::MallocFrontLocked(uint32_t size, const void* limit) {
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
        // The lowest free block that holds c + H, unless it lies above the limit.
        if (index_->on) {
            MemBlock* b = At(freeFront_);
            if (Off(b) == freeBack_ || b->size < c + H) b = At(index_->nodes[index_->FirstFit(1, c + H)].block);
            if (b && !(limit && Addr(b) > lim)) found = b;
        } else {
            for (MemBlock* b = At(freeFront_); b && Off(b) != freeBack_; b = At(b->freeNext)) {
                if (limit && Addr(b) > lim) break;
                if (b->size >= c + H) {
                    found = b;
                    break;
                }
            }
        }
    }
    if (!found) {
        return nullptr;
    }
    if (Off(found) != sizeHead_) {
        SizeUnlink(found);
        SizePushHead(found);
    }
    return MallocLocked(static_cast<uint32_t>(d), 0);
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
    ++index_->count;
    const bool indexed = index_->on;
    // Indexed, the freed block enters the size tree once, where it ends up.
    const uint32_t fresh = indexed ? index_->New(Off(b), b->size) : 0;
    SizePushHead(b, !indexed);

    bool mergedPrev = false, mergedNext = false;
    MemBlock* pv = At(b->prev);
    if (pv && !IsUsed(pv)) {
        pv->size += b->size;
        pv->next = b->next;
        At(b->next)->prev = Off(pv);
        SizeUnlink(b, !indexed);
        --index_->count;
        if (indexed) index_->Release(fresh);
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
        --index_->count;
        if (index_->on) {
            const uint32_t node = index_->NodeOf(Off(nx));
            index_->Erase(1, node);
            index_->Release(node);
            // b takes nx's place in the free chain.
            if (!mergedPrev) index_->InsertByAddress(index_->NodeOf(Off(b)));
        }
        if (freeFront_ == Off(nx)) freeFront_ = Off(b);
        mergedNext = true;
    }
    if (index_->on) index_->Resize(index_->NodeOf(Off(b)), b->size);
    largest_ = std::max(largest_, static_cast<int32_t>(b->size - H));

    // Forward along the size list to its place by size.
    MemBlock* passedAbove = nullptr;
    if (indexed && mergedPrev) {
        MoveForwardBySize(b);
    } else if (indexed) {
        // b heads the list: it goes before the first other block at least as large.
        MemBlock* w = At(b->sizeNext);
        if (w && w->size < b->size) w = At(index_->nodes[index_->FirstFit(0, b->size)].block);
        if (w != At(b->sizeNext)) {
            MemBlock* last = w ? At(w->sizePrev) : At(index_->nodes[index_->Last(0)].block);
            SizeUnlink(b, false);
            SizeInsertAfter(last, b, false);
        }
        if (MemBlock* before = At(b->sizePrev))
            index_->InsertAfter(0, index_->NodeOf(Off(before)), fresh);
        else
            index_->InsertAfter(0, 0, fresh, b->sizeNext ? index_->NodeOf(b->sizeNext) : 0);
    } else {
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
    }

    if (!mergedPrev && !mergedNext) {
        // Into the free chain before the lowest free block above it.
        MemBlock* x;
        uint32_t parent = 0;
        bool left = true;
        if (index_->on) {
            x = At(index_->nodes[index_->AddressSlot(Off(b), &parent, &left)].block);
            if (!x) x = At(freeBack_);
        } else {
            x = passedAbove ? passedAbove : At(freeBack_);
            while (x->freePrev && Addr(At(x->freePrev)) > Addr(b)) x = At(x->freePrev);
        }
        b->freeNext = Off(x);
        b->freePrev = x->freePrev;
        if (x->freePrev) At(x->freePrev)->freeNext = Off(b);
        x->freePrev = Off(b);
        if (index_->on) index_->Attach(1, parent, left, fresh);
        if (!freeFront_ || Addr(b) < Addr(At(freeFront_))) freeFront_ = Off(b);
    }
    Retune();
    lock_.Unlock();
}

void MemHeap::Retune() {
    Index& x = *index_;
    if (x.on && x.count < x.offBelow) {
        x.Clear();
    } else if (!x.on && x.count > x.onAbove) {
        x.Clear();
        x.on = true;
        uint32_t last = 0;
        for (MemBlock* b = At(sizeHead_); b; b = At(b->sizeNext)) {
            const uint32_t n = x.New(Off(b), b->size);
            x.InsertAfter(0, last, n);
            last = n;
        }
        last = 0;
        for (MemBlock* b = At(freeFront_); b && Off(b) != freeBack_; b = At(b->freeNext)) {
            const uint32_t n = x.NodeOf(Off(b));
            x.InsertAfter(1, last, n);
            last = n;
        }
    }
}

void MemHeap::SetIndexThresholds(uint32_t onAbove, uint32_t offBelow) {
    lock_.Lock();
    if (index_) {
        index_->onAbove = onAbove;
        index_->offBelow = offBelow;
        Retune();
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
    std::vector<uint32_t> sizeOrder;
    for (MemBlock* b = At(sizeHead_); b; b = At(b->sizeNext)) {
        if (IsUsed(b) || b->sizePrev != back || ++listed > freeCount) return false;
        sizeOrder.push_back(Off(b));
        back = Off(b);
    }
    if (listed != freeCount || index_->count != freeCount) return false;
    if (!index_->on) return true;
    // The index holds every free block once, in both orders, with its size.
    std::vector<uint32_t> trees[2];
    if (!index_->Walk(0, index_->root[0], 0, trees[0]) || !index_->Walk(1, index_->root[1], 0, trees[1])) return false;
    if (trees[0].size() != freeCount || trees[1].size() != freeCount) return false;
    if (index_->nodes.size() - 1 - index_->spare.size() != freeCount) return false;
    for (size_t i = 0; i < freeCount; ++i) {
        const Index::Node& n = index_->nodes[trees[0][i]];
        if (n.block != sizeOrder[i] || n.size != At(n.block)->size || index_->NodeOf(n.block) != trees[0][i])
            return false;
    }
    uint32_t f = freeFront_;
    for (size_t i = 0; i < freeCount; ++i, f = At(f)->freeNext)
        if (index_->nodes[trees[1][i]].block != f) return false;
    return true;
}

void* MemHeap::PayloadOf(const MemBlock* b) const {
    const uintptr_t A = uintptr_t(1) << (b->flags >> 24);
    return reinterpret_cast<void*>((Addr(b) + H + A - 1) & ~(A - 1));
}

// Moves b past the blocks that follow it in the size list while they are
// smaller than b: just before the first that is not.
void MemHeap::MoveForwardBySize(MemBlock* b) {
    if (!index_->on) {
        MemBlock* last = nullptr;
        for (MemBlock* w = At(b->sizeNext); w && w->size < b->size; w = At(w->sizeNext)) last = w;
        if (last) {
            SizeUnlink(b);
            SizeInsertAfter(last, b);
        }
        return;
    }
    const uint32_t stop = index_->FirstFitAfter(0, index_->NodeOf(Off(b)), b->size);
    MemBlock* w = At(index_->nodes[stop].block);
    if (w == At(b->sizeNext)) return;
    MemBlock* last = w ? At(w->sizePrev) : At(index_->nodes[index_->Last(0)].block);
    SizeUnlink(b);
    SizeInsertAfter(last, b);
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
            const uint32_t node = index_->on ? index_->NodeOf(Off(f)) : 0;  // the move overwrites f's body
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
            if (index_->on) index_->Move(node, Off(g));
            freeTotal_ += static_cast<int32_t>(g->size) - static_cast<int32_t>(fOld.size);
            MemBlock* n = At(g->next);
            if (!IsUsed(n)) {
                g->size += n->size;
                g->next = n->next;
                At(n->next)->prev = Off(g);
                g->freeNext = n->freeNext;
                At(n->freeNext)->freePrev = Off(g);
                SizeUnlink(n);
                --index_->count;
                if (index_->on) {
                    const uint32_t absorbed = index_->NodeOf(Off(n));
                    index_->Erase(1, absorbed);
                    index_->Release(absorbed);
                }
            }
            if (index_->on) index_->Resize(node, g->size);
            MoveForwardBySize(g);
            largest_ = std::max(largest_, static_cast<int32_t>(g->size - H));
            if (gap) reinterpret_cast<uint32_t*>(payload)[-1] = gap;
            result = reinterpret_cast<void*>(payload);
            Retune();
        }
    }
    lock_.Unlock();
    return result;
}
