// The boundary-tag heap. Header links are 32-bit offsets from an origin
// placed 2 MiB below the region, so a link never looks like an alignment gap
// (1..1,048,576) in the word before a payload.

#include <algorithm>
#include <bit>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libmisc/libcpu.h"
#include "platform/memory.h"
#include "platform/alert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t H = MemHeap::kHeader;
constexpr uintptr_t kOriginBias = 0x200000;
constexpr uint32_t kMaxGap = 1048576;

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Headers that an operation will write lie scattered over the region and are
// mostly cold: asking for all of them at once overlaps their misses instead
// of taking them one after another.
inline void Touch(const MemBlock* b) {
    if (b) __builtin_prefetch(b, 1);
}

// Untouched pages of the reservation cost nothing, and they come zeroed.
void* ReserveRegion(size_t size) { return plat::ReserveZeroed(size); }
void UnreserveRegion(void* p, size_t size) { plat::ReleaseReserved(p, size); }

// A damaged or repeated free cannot be survived: the chains are no longer trustworthy.
[[noreturn]] void MemDamage() {
    plat::Alert("mem damage");
    std::abort();
}

// Scans of a chunk's arrays, four entries at a time. The arrays hold a
// multiple of four words, so reading past the live count stays inside them;
// what lies there is masked off or, for FindEqual, never met first.

// The index of v in a[0..n), which must hold it.
uint32_t FindEqual(const uint32_t* a, uint32_t v) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(static_cast<int>(v));
    for (uint32_t i = 0;; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, key)));
        if (m) return i + static_cast<uint32_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
#else
    uint32_t i = 0;
    while (a[i] != v) ++i;
    return i;
#endif
}

// Lanes of four entries from i that are at least need (unsigned), as bits.
#if defined(__SSE2__)
unsigned AtLeast4(const uint32_t* a, uint32_t i, __m128i needFlipped) {
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), sign);
    return ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(needFlipped, x)))) & 15u;
}
#endif

// The first i in [from, n) with a[i] >= need, or n.
uint32_t FirstAtLeast(const uint32_t* a, uint32_t from, uint32_t n, uint32_t need) {
#if defined(__SSE2__)
    const __m128i needFlipped = _mm_set1_epi32(static_cast<int>(need ^ 0x80000000u));
    uint32_t i = from & ~3u;
    unsigned m = AtLeast4(a, i, needFlipped) & (15u << (from & 3));
    for (;;) {
        if (m) return std::min(n, i + static_cast<uint32_t>(std::countr_zero(m)));
        i += 4;
        if (i >= n) return n;
        m = AtLeast4(a, i, needFlipped);
    }
#else
    while (from < n && a[from] < need) ++from;
    return from;
#endif
}

// The largest of a[0..n) (0 when n is 0).
uint32_t MaxOf(const uint32_t* a, uint32_t n) {
    uint32_t i = 0, m = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
        __m128i best = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), sign);
        for (i = 4; i + 4 <= n; i += 4) {
            const __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), sign);
            const __m128i gt = _mm_cmpgt_epi32(x, best);
            best = _mm_or_si128(_mm_and_si128(gt, x), _mm_andnot_si128(gt, best));
        }
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(best, sign));
        m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    }
#endif
    for (; i < n; ++i) m = std::max(m, a[i]);
    return m;
}

// a[p..n) moves up one place (to a[p + 1 .. n + 1)).
void ShiftUp(uint32_t* a, uint32_t p, uint32_t n) {
    uint32_t i = n;
#if defined(__SSE2__)
    // Downwards, each load ahead of the store that overlaps it.
    for (; i >= p + 4; i -= 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i - 3),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i - 4)));
#endif
    for (; i > p; --i) a[i] = a[i - 1];
}

// a[p + 1 .. n) moves down one place (to a[p .. n - 1)).
void ShiftDown(uint32_t* a, uint32_t p, uint32_t n) {
    uint32_t i = p;
#if defined(__SSE2__)
    for (; i + 5 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 1)));
#endif
    for (; i + 1 < n; ++i) a[i] = a[i + 1];
}

// How many of the ascending a[0..n) lie below v.
uint32_t CountBelow(const uint32_t* a, uint32_t n, uint32_t v) {
#if defined(__SSE2__)
    const __m128i needFlipped = _mm_set1_epi32(static_cast<int>(v ^ 0x80000000u));
    uint32_t i = 0;
    for (; i < n; i += 4) {
        const unsigned m = AtLeast4(a, i, needFlipped);
        if (m) return std::min(n, i + static_cast<uint32_t>(std::countr_zero(m)));
    }
    return n;
#else
    uint32_t i = 0;
    while (i < n && a[i] < v) ++i;
    return i;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------
// Search index. The size list and the free chain are each mirrored by a
// sequence of chunks: short arrays of (block, size) in list order, with the
// largest size of every chunk kept in one array and of every group of chunks
// in another, so a first-fit or last-fit search reads a few contiguous words
// per level. The free chain is ordered by address, so its entries are found
// by a search over the chunks' first blocks; the size list's are found
// through the first word of the block's body, which notes its chunk (a free
// block always has at least 16 bytes of body). The chains in the headers
// stay as they were: the index only answers the questions their walks
// answered, with the same blocks.

struct MemHeap::Index {
    static constexpr uint32_t kCap = 32;    // entries a chunk holds (a multiple of four)
    static constexpr uint32_t kGroup = 32;  // chunks under one group maximum
    static constexpr uint32_t kNone = ~0u;

    struct Chunk {
        uint32_t n = 0, max = 0, rank = 0, unused = 0;
        uint32_t off[kCap] = {};
        uint32_t size[kCap] = {};
    };
    // An entry: its chunk and its place there, valid until the sequence
    // next changes shape (an insertion or removal).
    struct Ref {
        uint32_t ci = kNone, p = 0;
        explicit operator bool() const { return ci != kNone; }
    };

    class Seq {
    public:
        // noted: the blocks note their chunk in their body (the size list);
        // else the entries are in address order (the free chain).
        Seq(uintptr_t origin, bool noted) : origin_(origin), noted_(noted) {}

        uint32_t Count() const { return count_; }
        uint32_t Block(Ref r) const { return r ? chunks_[r.ci].off[r.p] : 0; }

        Ref Front() const { return order_.empty() ? Ref{} : Ref{order_.front(), 0}; }
        Ref Back() const { return order_.empty() ? Ref{} : Ref{order_.back(), chunks_[order_.back()].n - 1}; }
        Ref Find(uint32_t block) const {
            if (noted_) {
                const uint32_t ci = Word(block);
                return {ci, FindEqual(chunks_[ci].off, block)};
            }
            const uint32_t ci = order_[RankByAddress(block)];
            return {ci, CountBelow(chunks_[ci].off, chunks_[ci].n, block)};
        }
        // The first entry of at least need.
        Ref FirstFit(uint64_t need) const {
            if (need > UINT32_MAX) return {};
            const uint32_t r = RankFrom(0, static_cast<uint32_t>(need));
            return r < order_.size() ? FirstIn(order_[r], 0, static_cast<uint32_t>(need)) : Ref{};
        }
        Ref LastFit(uint64_t need) const {
            if (need > UINT32_MAX) return {};
            const uint32_t r = RankBefore(static_cast<uint32_t>(order_.size()), static_cast<uint32_t>(need));
            if (r == kNone) return {};
            const Chunk& c = chunks_[order_[r]];
            for (uint32_t i = c.n; i-- > 0;)
                if (c.size[i] >= need) return {order_[r], i};
            return {};
        }
        // The first entry after at of at least need.
        Ref FirstFitAfter(Ref at, uint32_t need) const {
            const Chunk& c = chunks_[at.ci];
            if (c.max >= need) {
                const Ref f = FirstIn(at.ci, at.p + 1, need);
                if (f) return f;
            }
            const uint32_t r = RankFrom(c.rank + 1, need);
            return r < order_.size() ? FirstIn(order_[r], 0, need) : Ref{};
        }
        // The largest size of at and every entry after it.
        uint32_t SuffixMax(Ref at) const {
            const Chunk& c = chunks_[at.ci];
            uint32_t m = 0;
            for (uint32_t i = at.p; i < c.n; ++i) m = std::max(m, c.size[i]);
            const uint32_t ranks = static_cast<uint32_t>(order_.size());
            uint32_t r = c.rank + 1;
            for (; r < ranks && r % kGroup; ++r) m = std::max(m, maxes_[r]);
            for (; r < ranks; r += kGroup) m = std::max(m, groups_[r / kGroup]);
            return m;
        }

        void SetSize(Ref at, uint32_t size) {
            Chunk& c = chunks_[at.ci];
            const uint32_t old = c.size[at.p];
            c.size[at.p] = size;
            if (size > c.max)
                Raise(c, size);
            else if (old == c.max && size < old)
                Remax(c);
        }
        // The entry now stands for block to (which takes its place in the order).
        void Rename(Ref at, uint32_t to) {
            Chunk& c = chunks_[at.ci];
            c.off[at.p] = to;
            if (at.p == 0) firsts_[c.rank] = to;
            Note(to, at.ci);
        }
        void Remove(Ref at) {
            if (Take(at)) Coalesce(at.ci);
        }
        // Before the entry before (at the end when there is none).
        void InsertBefore(Ref before, uint32_t block, uint32_t size) {
            if (order_.empty()) return Start(block, size);
            if (!before) before = {order_.back(), chunks_[order_.back()].n};
            InsertAt(before.ci, before.p, block, size);
        }
        // Into its place by address; returns the block that follows it (0: none).
        uint32_t InsertByAddress(uint32_t block, uint32_t size) {
            if (order_.empty()) {
                Start(block, size);
                return 0;
            }
            const uint32_t r = RankByAddress(block);
            const uint32_t ci = order_[r];
            const Chunk& c = chunks_[ci];
            const uint32_t p = CountBelow(c.off, c.n, block);
            const uint32_t next = p < c.n ? c.off[p] : (r + 1 < order_.size() ? firsts_[r + 1] : 0);
            InsertAt(ci, p, block, size);
            return next;
        }
        // The entry from moves to just before the entry before (to the end
        // when there is none).
        void MoveBefore(Ref from, Ref before) {
            if (before && before.ci == from.ci) {
                // Within one chunk: a rotation.
                Chunk& c = chunks_[from.ci];
                const uint32_t block = c.off[from.p], size = c.size[from.p];
                if (before.p > from.p) {
                    const uint32_t to = before.p - 1;
                    ShiftDown(c.off, from.p, to + 1);
                    ShiftDown(c.size, from.p, to + 1);
                    c.off[to] = block;
                    c.size[to] = size;
                } else {
                    ShiftUp(c.off, before.p, from.p);
                    ShiftUp(c.size, before.p, from.p);
                    c.off[before.p] = block;
                    c.size[before.p] = size;
                }
                firsts_[c.rank] = c.off[0];
                return;
            }
            const uint32_t block = Block(from), size = chunks_[from.ci].size[from.p];
            // The chunk left behind may drop out, but no other chunk moves
            // until the entry is in again.
            const bool thin = Take(from);
            const bool dropped = thin && chunks_[from.ci].n == 0;
            InsertBefore(before, block, size);
            if (thin && !dropped && chunks_[from.ci].n) Coalesce(from.ci);
        }

        // Every entry in order; false when a chunk's maximum, rank, count,
        // first block or a block's note is wrong, or the order by address is.
        bool Entries(std::vector<std::pair<uint32_t, uint32_t>>& out) const {
            uint32_t n = 0;
            if (groups_.size() != (order_.size() + kGroup - 1) / kGroup) return false;
            for (uint32_t r = 0; r < order_.size(); ++r) {
                const Chunk& c = chunks_[order_[r]];
                uint32_t m = 0;
                for (uint32_t i = 0; i < c.n; ++i) {
                    if (noted_ && Word(c.off[i]) != order_[r]) return false;
                    if (!noted_ && !out.empty() && out.back().first >= c.off[i]) return false;
                    out.emplace_back(c.off[i], c.size[i]);
                    m = std::max(m, c.size[i]);
                }
                if (!c.n || c.n > kCap || c.rank != r || c.max != m || maxes_[r] != m || firsts_[r] != c.off[0])
                    return false;
                n += c.n;
            }
            for (uint32_t g = 0; g < groups_.size(); ++g)
                if (groups_[g] != GroupMax(g)) return false;
            return n == count_;
        }

    private:
        uint32_t& Word(uint32_t block) const { return *reinterpret_cast<uint32_t*>(origin_ + block + H); }
        void Note(uint32_t block, uint32_t ci) const {
            if (noted_) Word(block) = ci;
        }
        Ref FirstIn(uint32_t ci, uint32_t from, uint32_t need) const {
            const Chunk& c = chunks_[ci];
            if (from >= c.n) return {};
            const uint32_t i = FirstAtLeast(c.size, from, c.n, need);
            return i < c.n ? Ref{ci, i} : Ref{};
        }
        // The last rank whose first block is at or below block (rank 0 when none is).
        uint32_t RankByAddress(uint32_t block) const {
            const auto it = std::upper_bound(firsts_.begin() + 1, firsts_.end(), block);
            return static_cast<uint32_t>(it - firsts_.begin()) - 1;
        }
        // The first rank from r whose chunk holds an entry of at least need.
        uint32_t RankFrom(uint32_t r, uint32_t need) const {
            const uint32_t ranks = static_cast<uint32_t>(order_.size());
            while (r < ranks) {
                const uint32_t g = r / kGroup, end = std::min(ranks, (g + 1) * kGroup);
                if (groups_[g] >= need) {
                    const uint32_t i = FirstAtLeast(maxes_.data(), r, end, need);
                    if (i < end) return i;
                }
                r = end;
            }
            return ranks;
        }
        // The last rank below r whose chunk holds an entry of at least need.
        uint32_t RankBefore(uint32_t r, uint32_t need) const {
            while (r > 0) {
                if (r % kGroup == 0 && groups_[r / kGroup - 1] < need) {
                    r -= kGroup;
                    continue;
                }
                --r;
                if (maxes_[r] >= need) return r;
            }
            return kNone;
        }
        uint32_t GroupMax(uint32_t g) const {
            const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(order_.size()), (g + 1) * kGroup);
            return MaxOf(maxes_.data() + g * kGroup, end - g * kGroup);
        }
        void Raise(Chunk& c, uint32_t size) {
            c.max = size;
            maxes_[c.rank] = size;
            uint32_t& g = groups_[c.rank / kGroup];
            g = std::max(g, size);
        }
        void Remax(Chunk& c) {
            const uint32_t old = c.max, m = MaxOf(c.size, c.n);
            c.max = m;
            maxes_[c.rank] = m;
            // The group's maximum can only fall when it was this chunk's.
            uint32_t& g = groups_[c.rank / kGroup];
            if (m < old && g == old) g = GroupMax(c.rank / kGroup);
        }
        uint32_t NewChunk() {
            if (!spare_.empty()) {
                const uint32_t ci = spare_.back();
                spare_.pop_back();
                return ci;
            }
            chunks_.emplace_back();
            return static_cast<uint32_t>(chunks_.size() - 1);
        }
        // Ranks, first blocks and maxima from rank r on after the order changed.
        void Reorder(uint32_t r) {
            // Four words to spare: the scans read whole groups of four.
            maxes_.resize(order_.size() + 4);
            firsts_.resize(order_.size());
            for (uint32_t i = r; i < order_.size(); ++i) {
                Chunk& c = chunks_[order_[i]];
                c.rank = i;
                maxes_[i] = c.max;
                firsts_[i] = c.off[0];
            }
            groups_.resize((order_.size() + kGroup - 1) / kGroup);
            for (uint32_t g = r / kGroup; g < groups_.size(); ++g) groups_[g] = GroupMax(g);
        }
        void Start(uint32_t block, uint32_t size) {
            const uint32_t ci = NewChunk();
            Chunk& c = chunks_[ci];
            c.n = 1;
            c.off[0] = block;
            c.size[0] = size;
            c.max = size;
            order_.assign(1, ci);
            Reorder(0);
            Note(block, ci);
            count_ = 1;
        }
        void InsertAt(uint32_t ci, uint32_t p, uint32_t block, uint32_t size) {
            if (chunks_[ci].n == kCap) {
                // Split: the upper half moves to a new chunk after this one.
                const uint32_t ni = NewChunk();
                Chunk& c = chunks_[ci];
                Chunk& d = chunks_[ni];
                const uint32_t half = kCap / 2;
                d.n = kCap - half;
                std::memcpy(d.off, c.off + half, d.n * 4);
                std::memcpy(d.size, c.size + half, d.n * 4);
                c.n = half;
                for (uint32_t i = 0; i < d.n; ++i) Note(d.off[i], ni);
                c.max = MaxOf(c.size, c.n);
                d.max = MaxOf(d.size, d.n);
                order_.insert(order_.begin() + c.rank + 1, ni);
                Reorder(c.rank);
                if (p > half) {
                    ci = ni;
                    p -= half;
                }
            }
            Chunk& c = chunks_[ci];
            ShiftUp(c.off, p, c.n);
            ShiftUp(c.size, p, c.n);
            c.off[p] = block;
            c.size[p] = size;
            ++c.n;
            ++count_;
            Note(block, ci);
            if (p == 0) firsts_[c.rank] = block;
            if (size > c.max) Raise(c, size);
        }
        // Takes the entry out; true when its chunk is left thin (or empty
        // and dropped).
        bool Take(Ref at) {
            Chunk& c = chunks_[at.ci];
            const uint32_t size = c.size[at.p];
            ShiftDown(c.off, at.p, c.n);
            ShiftDown(c.size, at.p, c.n);
            --c.n;
            --count_;
            if (c.n == 0) {
                DropChunk(at.ci);
                return true;
            }
            if (at.p == 0) firsts_[c.rank] = c.off[0];
            if (size == c.max) Remax(c);
            return c.n <= kCap / 4;
        }
        void DropChunk(uint32_t ci) {
            const uint32_t r = chunks_[ci].rank;
            order_.erase(order_.begin() + r);
            spare_.push_back(ci);
            Reorder(r);
        }
        // A thin chunk joins a neighbour when both fit in three quarters of one.
        void Coalesce(uint32_t ci) {
            if (chunks_[ci].n == 0 || chunks_[ci].n > kCap / 4) return;
            const uint32_t r = chunks_[ci].rank;
            uint32_t into, from;
            if (r + 1 < order_.size() && chunks_[order_[r + 1]].n + chunks_[ci].n <= kCap * 3 / 4) {
                into = ci;
                from = order_[r + 1];
            } else if (r > 0 && chunks_[order_[r - 1]].n + chunks_[ci].n <= kCap * 3 / 4) {
                into = order_[r - 1];
                from = ci;
            } else {
                return;
            }
            Chunk& a = chunks_[into];
            const Chunk& b = chunks_[from];
            std::memcpy(a.off + a.n, b.off, b.n * 4);
            std::memcpy(a.size + a.n, b.size, b.n * 4);
            for (uint32_t i = 0; i < b.n; ++i) Note(b.off[i], into);
            a.n += b.n;
            if (b.max > a.max) Raise(a, b.max);
            DropChunk(from);
        }

        uintptr_t origin_;
        bool noted_;
        uint32_t count_ = 0;
        std::vector<Chunk> chunks_;
        std::vector<uint32_t> spare_;
        std::vector<uint32_t> order_;   // chunks in list order
        std::vector<uint32_t> maxes_;   // their largest sizes, by rank
        std::vector<uint32_t> firsts_;  // their first blocks, by rank
        std::vector<uint32_t> groups_;  // the largest of every kGroup ranks
    };

    explicit Index(uintptr_t origin) : origin_(origin), bySize(origin, true), byAddress(origin, false) {}
    void Clear() {
        bySize = Seq(origin_, true);
        byAddress = Seq(origin_, false);
        on = false;
    }

    uintptr_t origin_;
    Seq bySize;     // the size list
    Seq byAddress;  // the free chain
    // A short list is walked faster than the index is kept: it is built once
    // the heap has more than onAbove free blocks and dropped below offBelow.
    bool on = false;
    uint32_t count = 0;  // free blocks
    uint32_t onAbove = 128;
    uint32_t offBelow = 48;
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

// b moves to the head of the size list (for the back and front placements,
// which finish through Malloc).
void MemHeap::SizeMoveToHead(MemBlock* b) {
    if (Off(b) == sizeHead_) return;
    Touch(At(b->sizePrev));
    Touch(At(b->sizeNext));
    Index::Seq& list = index_->bySize;
    if (index_->on) list.MoveBefore(list.Find(Off(b)), list.Front());
    SizeUnlink(b);
    SizePushHead(b);
}

// The largest-free statistic after a block of oldSpan gave up taken bytes:
// when it was the largest, rescan forward from walkFrom.
void MemHeap::UpdateLargestAfterTake(MemBlock*, uint32_t oldSpan, uint32_t taken, MemBlock* walkFrom) {
    if (static_cast<int64_t>(oldSpan) != static_cast<int64_t>(largest_) + H) return;
    largest_ -= static_cast<int32_t>(taken);
    // The largest size met walking the size list from walkFrom to its end.
    if (walkFrom && index_->on) {
        Index::Seq& list = index_->bySize;
        largest_ = std::max(largest_,
                            static_cast<int32_t>(list.SuffixMax(list.Find(Off(walkFrom)))) - static_cast<int32_t>(H));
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

    // The first block of the size list that holds c + H (the back and front
    // placements put their block at the head).
    Index::Seq& list = index_->bySize;
    const bool indexed = index_->on;
    Index::Ref at = indexed ? list.Front() : Index::Ref{};
    MemBlock* b = At(sizeHead_);
    if (!b || b->size < c + H) {
        if (indexed) {
            at = list.FirstFit(c + H);
            b = At(list.Block(at));
        } else {
            while (b && b->size < c + H) b = At(b->sizeNext);
        }
    }
    if (!b) {
        return nullptr;
    }

    Touch(At(b->next));
    Touch(At(b->sizePrev));
    Touch(At(b->sizeNext));
    Touch(At(b->freePrev));
    Touch(At(b->freeNext));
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
        if (indexed) {
            list.Rename(at, ro);
            list.SetSize(at, r->size);
            const Index::Ref chain = index_->byAddress.Find(Off(b));
            index_->byAddress.Rename(chain, ro);
            index_->byAddress.SetSize(chain, r->size);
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
        if (indexed) {
            list.Remove(at);
            index_->byAddress.Remove(index_->byAddress.Find(Off(b)));
        }
        --index_->count;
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
    Index::Seq& chain = index_->byAddress;
    const bool indexed = index_->on;
    Index::Ref at = indexed ? chain.Back() : Index::Ref{};
    MemBlock* b = At(At(freeBack_)->freePrev);
    if (!b || b->size < c + H) {
        if (indexed) {
            at = chain.LastFit(c + H);
            b = At(chain.Block(at));
        } else {
            while (b && b->size < c + H) b = At(b->freePrev);
        }
    }
    if (!b) {
        return nullptr;
    }

    Touch(At(b->next));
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
        if (indexed) {
            index_->bySize.SetSize(index_->bySize.Find(Off(b)), b->size);
            chain.SetSize(at, b->size);
        }
        freeTotal_ -= static_cast<int32_t>(u->size + H);
        UpdateLargestAfterTake(u, span, u->size + H, b->sizeNext ? At(b->sizeNext) : At(b->sizePrev));
        return reinterpret_cast<void*>(payload);
    }
    SizeMoveToHead(b);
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
            if (Off(b) == freeBack_ || b->size < c + H)
                b = At(index_->byAddress.Block(index_->byAddress.FirstFit(c + H)));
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
    SizeMoveToHead(found);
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
    Touch(At(b->prev));
    Touch(At(b->next));

    b->flags = 0;
    freeTotal_ += static_cast<int32_t>(b->size + H);
    b->size += H;
    b->freePrev = b->freeNext = 0;
    // The freed block enters the size index once, where it ends up.
    SizePushHead(b);
    Index::Seq& list = index_->bySize;
    Index::Seq& chain = index_->byAddress;
    const bool indexed = index_->on;
    ++index_->count;

    bool mergedPrev = false, mergedNext = false;
    MemBlock* pv = At(b->prev);
    if (pv && !IsUsed(pv)) {
        pv->size += b->size;
        pv->next = b->next;
        At(b->next)->prev = Off(pv);
        SizeUnlink(b);
        --index_->count;
        b = pv;
        mergedPrev = true;
    }
    MemBlock* nx = At(b->next);
    if (!IsUsed(nx)) {
        Touch(At(nx->freeNext));
        Touch(At(nx->freePrev));
        Touch(At(nx->sizePrev));
        Touch(At(nx->sizeNext));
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
        if (indexed) {
            list.Remove(list.Find(Off(nx)));
            const Index::Ref absorbed = chain.Find(Off(nx));
            if (mergedPrev) {
                chain.Remove(absorbed);
            } else {
                // b takes nx's place in the free chain.
                chain.Rename(absorbed, Off(b));
                chain.SetSize(absorbed, b->size);
            }
        }
        if (freeFront_ == Off(nx)) freeFront_ = Off(b);
        mergedNext = true;
    }
    if (mergedPrev && indexed) {
        list.SetSize(list.Find(Off(b)), b->size);
        chain.SetSize(chain.Find(Off(b)), b->size);
    }
    largest_ = std::max(largest_, static_cast<int32_t>(b->size - H));

    // Forward along the size list to its place by size.
    MemBlock* passedAbove = nullptr;  // the lowest free block above b passed on the way
    if (mergedPrev) {
        MoveForwardBySize(b);
    } else if (indexed) {
        // b heads the list: it goes before the first other block at least as large.
        Index::Ref before = list.Front();
        MemBlock* w = At(b->sizeNext);
        if (w && w->size < b->size) {
            before = list.FirstFit(b->size);
            w = At(list.Block(before));
        }
        if (w != At(b->sizeNext)) {
            MemBlock* last = w ? At(w->sizePrev) : At(list.Block(list.Back()));
            SizeUnlink(b);
            SizeInsertAfter(last, b);
        }
        list.InsertBefore(before, Off(b), b->size);
    } else {
        MemBlock* last = nullptr;
        for (MemBlock* w = At(b->sizeNext); w && w->size < b->size; w = At(w->sizeNext)) {
            if (Addr(w) > Addr(b) && (!passedAbove || Addr(w) < Addr(passedAbove))) passedAbove = w;
            last = w;
        }
        if (last) {
            SizeUnlink(b);
            SizeInsertAfter(last, b);
        }
    }

    if (!mergedPrev && !mergedNext) {
        // Into the free chain before the lowest free block above it.
        MemBlock* x;
        if (indexed) {
            const uint32_t above = chain.InsertByAddress(Off(b), b->size);
            x = above ? At(above) : At(freeBack_);
        } else {
            x = passedAbove ? passedAbove : At(freeBack_);
            while (x->freePrev && Addr(At(x->freePrev)) > Addr(b)) x = At(x->freePrev);
        }
        b->freeNext = Off(x);
        b->freePrev = x->freePrev;
        if (x->freePrev) At(x->freePrev)->freeNext = Off(b);
        x->freePrev = Off(b);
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
        for (MemBlock* b = At(sizeHead_); b; b = At(b->sizeNext)) x.bySize.InsertBefore({}, Off(b), b->size);
        for (MemBlock* b = At(freeFront_); b && Off(b) != freeBack_; b = At(b->freeNext))
            x.byAddress.InsertBefore({}, Off(b), b->size);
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
    if (!index_->on) return index_->bySize.Count() == 0 && index_->byAddress.Count() == 0;
    // The index holds every free block once, in both orders, with its size.
    std::vector<std::pair<uint32_t, uint32_t>> bySize, byAddress;
    if (!index_->bySize.Entries(bySize) || !index_->byAddress.Entries(byAddress)) return false;
    if (bySize.size() != freeCount || byAddress.size() != freeCount) return false;
    for (size_t i = 0; i < freeCount; ++i)
        if (bySize[i].first != sizeOrder[i] || bySize[i].second != At(sizeOrder[i])->size) return false;
    uint32_t f = freeFront_;
    for (size_t i = 0; i < freeCount; ++i, f = At(f)->freeNext)
        if (byAddress[i].first != f || byAddress[i].second != At(f)->size) return false;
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
    Index::Seq& list = index_->bySize;
    const Index::Ref at = list.Find(Off(b));
    const Index::Ref stop = list.FirstFitAfter(at, b->size);
    MemBlock* w = At(list.Block(stop));
    if (w == At(b->sizeNext)) return;
    MemBlock* last = w ? At(w->sizePrev) : At(list.Block(list.Back()));
    list.MoveBefore(at, stop);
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
            // The move overwrites f's body, where its size-list chunk is noted.
            Index::Seq& list = index_->bySize;
            Index::Seq& chain = index_->byAddress;
            const bool indexed = index_->on;
            const Index::Ref inList = indexed ? list.Find(Off(f)) : Index::Ref{};
            const Index::Ref inChain = indexed ? chain.Find(Off(f)) : Index::Ref{};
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
            if (indexed) {
                list.Rename(inList, Off(g));
                chain.Rename(inChain, Off(g));
            }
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
                if (indexed) {
                    list.Remove(list.Find(Off(n)));
                    chain.Remove(chain.Find(Off(n)));
                }
            }
            if (indexed) {
                list.SetSize(list.Find(Off(g)), g->size);
                chain.SetSize(chain.Find(Off(g)), g->size);
            }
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
