#include "core/lz.h"
#include "core/bytes.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <algorithm>

namespace {

// Process-wide progress hooks. Plain atomics: a hook installed on one thread
// is seen by a job started afterwards on another.
std::atomic<LzProgressFn> gCompressProgress{nullptr};
std::atomic<LzProgressFn> gDecompressProgress{nullptr};
std::atomic<void*> gProgressUser{nullptr};
std::atomic<int> gProgressPart{0};
std::atomic<int> gProgressParts{0};
thread_local int tAborted = 0;

constexpr int kMaxMatch = 269;
constexpr int kMaxRun = 4095;
constexpr int kMinRun = 14;
constexpr int kWindow = 8191;
constexpr uint32_t kChainSize = 32768;
// Candidates walked for one position before its match is found through the
// block's suffix array instead.
constexpr int kChainVisits = 64;
constexpr int kLongChainsBeforeSuffixes = 16;
// Hashed chains of positions by their first k bytes, for k of each level:
// a match of at least k bytes lies on the level-k chain, which is much
// shorter than the two-byte one on low-entropy data.
constexpr int kLevels = 4;
constexpr int kLevelBytes[kLevels] = {4, 8, 16, 32};
constexpr int kLevelHashBits = 11;
// Candidates one level's walk may visit before the search falls back to
// the two-byte chain and the suffix array.
constexpr int kLevelVisits = 384;
// Walks given up before a block stops using the levels (data of long
// equal stretches, where the suffix array answers better).
constexpr int kLevelFailsPerBlock = 4;
// Two-byte chains up to this long are walked as they are.
constexpr int kShortChain = 64;

int ProgressPercent(uint32_t index, uint32_t blocks) {
    const int64_t part = gProgressPart.load(std::memory_order_relaxed);
    const int64_t parts = gProgressParts.load(std::memory_order_relaxed);
    const int64_t den = parts * 4096 + int64_t(blocks) * 127;
    if (den == 0) return 100;
    return int(100 * (part * 4096 + (int64_t(index) + 1) * 127) / den);
}

// ---------------------------------------------------------------- reader

// Reverses the low k bits: flag bits arrive lowest first, but a k-bit
// field is written most significant bit first.
constexpr uint8_t Reverse(uint32_t v, int k) {
    uint32_t r = 0;
    for (int i = 0; i < k; ++i) r |= ((v >> i) & 1u) << (k - 1 - i);
    return uint8_t(r);
}
struct ReverseTable {
    uint8_t r3[8], r4[16], r5[32];
    constexpr ReverseTable() : r3(), r4(), r5() {
        for (uint32_t i = 0; i < 8; ++i) r3[i] = Reverse(i, 3);
        for (uint32_t i = 0; i < 16; ++i) r4[i] = Reverse(i, 4);
        for (uint32_t i = 0; i < 32; ++i) r5[i] = Reverse(i, 5);
    }
};
constexpr ReverseTable kRev;

// Eight bytes as a little-endian word (one load on little-endian hosts).
inline uint64_t ReadU64(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
#else
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
#endif
}
inline void WriteU64(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, 8);
#else
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
#endif
}

// Length code read from the next 8 flag bits (lowest first): the length and
// the bits it takes in the low byte and the high byte; length 0 means a byte
// follows (lengths 14 and up).
struct LengthTable {
    uint16_t e[256];
    constexpr LengthTable() : e() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t z = 0;
            while (z < 5 && !((i >> z) & 1)) ++z;
            if (z < 4)
                e[i] = uint16_t((z + 2) | (z + 1) << 8);
            else if (z == 4)
                e[i] = uint16_t((6 + Reverse(i >> 5, 3)) | 8u << 8);
            else
                e[i] = uint16_t(5u << 8);
        }
    }
};
constexpr LengthTable kLength;

// A match token read from the 11 flag bits after its leading 1: the form,
// then for the short form its length code, for the long form five bits of
// distance and a length code of up to five bits. Low byte: the length (0: a
// byte follows); next: the bits taken, the leading 1 included; bits 16 .. 20:
// the distance's high bits; the top bit marks the long form's code 00001
// (three more bits), not known from these.
struct TokenTable {
    uint32_t e[2048];
    constexpr TokenTable() : e() {
        for (uint32_t i = 0; i < 2048; ++i) {
            if (!(i & 1)) {
                const uint32_t code = kLength.e[(i >> 1) & 0xFF];
                e[i] = (code & 0xFF) | ((code >> 8) + 2) << 8;
                continue;
            }
            const uint32_t high = Reverse((i >> 1) & 31, 5);
            uint32_t z = 0;
            while (z < 5 && !((i >> (6 + z)) & 1)) ++z;
            e[i] = high << 16 | (z < 4 ? (z + 2) | (7 + z + 1) << 8 : z == 5 ? 12u << 8 : 0x80000000u);
        }
    }
};
constexpr TokenTable kToken;

// The first 8 bytes of a match at distance k (1 .. 7; 8 for any distance
// from 8 on) from the 8 bytes that start k bytes back: the k bytes kept,
// then repeated.
struct PatternTable {
    uint64_t mask[9], spread[9];
    constexpr PatternTable() : mask(), spread() {
        for (uint32_t k = 1; k <= 8; ++k) {
            mask[k] = k == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * k)) - 1;
            for (uint32_t s = 0; s < 64; s += 8 * k) spread[k] |= uint64_t(1) << s;
        }
    }
};
constexpr PatternTable kPattern;

// Room one step of the unchecked loop needs. Input: a word and 16 literal
// bytes, then 8 bytes holding the token's word and data bytes.
// Output: 16 literals and a match of up to 269 bytes copied in chunks of up
// to 16 (the last chunk may spill scratch bytes a later token overwrites).
constexpr ptrdiff_t kFastInput = 32;
constexpr ptrdiff_t kFastOutput = 320;
// Most one step moves the input (a word, 16 literals, a word and two bytes)
// and the output (16 literals and a match).
constexpr ptrdiff_t kStepInput = 24;
constexpr ptrdiff_t kStepOutput = 288;

// Copies len bytes from dist bytes back, as one byte at a time would (a
// distance shorter than the length repeats the pattern), in whole chunks
// that may write up to 15 bytes past op + len.
inline void CopyMatch(uint8_t* op, uint32_t dist, uint32_t len) {
    const uint8_t* src = op - dist;
    uint8_t* const end = op + len;
    if (dist >= 16) {
        do {
            std::memcpy(op, src, 16);
            op += 16;
            src += 16;
        } while (op < end);
        return;
    }
    if (dist >= 8) {
        std::memcpy(op, src, 8);
        src += 8;
    } else {
        // Spread the first 8 bytes so that the source then lies a multiple
        // of the distance of at least 8 bytes back.
        static constexpr uint8_t kAhead[8] = {0, 1, 2, 1, 0, 4, 4, 4};
        static constexpr int8_t kBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};
        op[0] = src[0];
        op[1] = src[1];
        op[2] = src[2];
        op[3] = src[3];
        src += kAhead[dist];
        std::memcpy(op + 4, src, 4);
        src -= kBack[dist];
    }
    op += 8;
    while (op < end) {
        std::memcpy(op, src, 8);
        op += 8;
        src += 8;
    }
}

// Where the unchecked loop stands in a block. Only the low nbits of f count:
// the bits above are left dirty and masked where it is off the critical path.
struct FastCursor {
    const uint8_t* in;
    uint8_t* out;
    uint32_t f, nbits;
};
enum FastStepResult { kStepNext, kStepEnd, kStepRun, kStepBad };

// A row of literals and the token after it, with no bound checks but the
// distance's: the caller keeps kFastInput and kFastOutput of room. A run
// token is left for the checked reader just after its distance byte.
[[gnu::always_inline]] inline int FastStep(FastCursor& c, const uint8_t* base) {
    // An empty word is replaced by the next: a token's first bit follows.
    // A branch, not a select: the select kept the word's load on the chain
    // of every step, where the branch is mostly foreseen.
    uint32_t f = c.f;
    uint32_t nbits = c.nbits;
    const uint8_t* in = c.in;
    if (nbits == 0) {
        f = ReadU16LE(in);
        nbits = 16;
        in += 2;
    }
    // The row of literals up to the next 1 bit or the word's end.
    const uint32_t n = uint32_t(__builtin_ctz(f | (1u << nbits)));
    std::memcpy(c.out, in, 16);
    c.out += n;
    in += n;
    f >>= n;
    nbits -= n;
    if (nbits == 0) {
        c.in = in;
        c.f = f;
        c.nbits = 0;
        return kStepNext;
    }
    // A token: bit 1, the distance form (0: a byte; 1: five bits and a
    // byte), then a length code. Its bits fit in what is left and one more
    // word, opened before the distance byte when the form bits do not fit,
    // else after it; all of it lies in x. Both length codes are looked up
    // and the form picks one, without branches: the form is unpredictable.
    // Bit 1 of f is the form when it is there; with one bit left the word
    // opens before the distance byte whatever the form.
    const uint32_t before = nbits < 2 + 5 * ((f >> 1) & 1);
    const uint32_t first = uint32_t(0) - before;
    const uint64_t x = ReadU64(in);
    const uint32_t word = ((uint32_t(x) & first) | (uint32_t(x >> 8) & ~first)) & 0xFFFF;
    const uint64_t comb = (f & ((1u << nbits) - 1)) | uint64_t(word) << nbits;
    const uint32_t longForm = uint32_t(comb >> 1) & 1;
    const uint32_t t = kToken.e[(comb >> 1) & 0x7FF];
    const uint32_t low = ((uint32_t(x >> 16) & first) | (uint32_t(x) & ~first)) & 0xFF;
    const uint32_t dist = ((t >> 8) & 0x1F00) | low;
    if (dist < 1 + longForm) {
        const uint32_t p = 2 + 5 * longForm;
        c.in = in + 2 * before + 1;
        c.nbits = nbits + 16 * before - p;
        c.f = uint32_t(comb >> p);
        if (!longForm) return kStepBad;
        return dist == 0 ? kStepEnd : kStepRun;
    }
    uint32_t taken = (t >> 8) & 0x1F;
    uint32_t len = t & 0xFF;
    if (t >> 31) {
        // The long form's code 00001 and its three bits.
        const uint32_t e = kLength.e[(comb >> 7) & 0xFF];
        taken = 7 + (e >> 8);
        len = e & 0xFF;
    }
    const uint32_t opened = taken > nbits;
    const uint32_t extra = len == 0;
    if (extra) len = 14 + ((opened ? uint32_t(x >> 24) : uint32_t(x >> 8)) & 0xFF);
    c.in = in + 1 + 2 * opened + extra;
    c.nbits = nbits + 16 * opened - taken;
    c.f = uint32_t(comb >> taken);
    if (dist > uint32_t(c.out - base)) return kStepBad;
    if (len <= 8) {
        // One 8-byte store whatever the distance: below 8 the bytes before
        // the output are repeated to fill it.
        const uint32_t k = dist < 8 ? dist : 8;
        const uint64_t v = (ReadU64(c.out - dist) & kPattern.mask[k]) * kPattern.spread[k];
        WriteU64(c.out, v);
    } else {
        CopyMatch(c.out, dist, len);
    }
    c.out += len;
    return kStepNext;
}

// Token reader over one stream. Every read is bounded by the stream end and
// every write by the declared size; a failure anywhere makes the call return 0.
// Away from both ends a block is decoded without those checks, a literal row
// and the token after it per step; near them, one checked token at a time.
struct Reader {
    const uint8_t* ip;
    const uint8_t* iend;
    uint8_t* base;  // start of the whole output
    uint8_t* op;
    uint8_t* oend;  // base + declared size
    // Flag bits not taken yet, lowest first; only the low `bits` may be set.
    uint32_t flags = 0;
    uint32_t bits = 0;

    bool Byte(uint32_t& v) {
        if (ip >= iend) return false;
        v = *ip++;
        return true;
    }
    bool Refill() {
        if (iend - ip < 2) return false;
        flags = ReadU16LE(ip);
        ip += 2;
        bits = 16;
        return true;
    }
    bool Bit(uint32_t& v) {
        if (bits == 0 && !Refill()) return false;
        v = flags & 1;
        flags >>= 1;
        --bits;
        return true;
    }
    // k flag bits, the first read being the most significant.
    bool Bits(uint32_t k, const uint8_t* rev, uint32_t& v) {
        if (bits >= k) {
            v = rev[flags & ((1u << k) - 1)];
            flags >>= k;
            bits -= k;
            return true;
        }
        v = 0;
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t b;
            if (!Bit(b)) return false;
            v = v << 1 | b;
        }
        return true;
    }
    bool LengthCode(uint32_t& len) {
        if (bits >= 4) {
            const uint32_t z = uint32_t(__builtin_ctz(flags | 16u));
            if (z < 4) {  // 1, 01, 001, 0001
                flags >>= z + 1;
                bits -= z + 1;
                len = z + 2;
                return true;
            }
            flags >>= 4;
            bits -= 4;
        } else {
            uint32_t b;
            for (uint32_t n = 2; n <= 5; ++n) {
                if (!Bit(b)) return false;
                if (b) {
                    len = n;
                    return true;
                }
            }
        }
        uint32_t b, v;
        if (!Bit(b)) return false;
        if (b) {
            if (!Bits(3, kRev.r3, v)) return false;
            len = 6 + v;
        } else {
            if (!Byte(v)) return false;
            len = 14 + v;
        }
        return true;
    }
    // The run token after its distance 1: count and value, then the copies.
    bool Run() {
        uint32_t longForm, n, v;
        if (!Bit(longForm) || !Bits(4, kRev.r4, n)) return false;
        if (longForm) {
            uint32_t nl;
            if (!Byte(nl)) return false;
            n = n << 8 | nl;
        }
        n += 14;
        if (!Byte(v)) return false;
        if (uint32_t(oblock - op) < n) return false;
        std::memset(op, int(v), n);
        op += n;
        return true;
    }

    uint8_t* start = nullptr;    // output of the current block
    uint8_t* oblock = nullptr;   // output limit of the current block
    uint8_t* fastEnd = nullptr;  // the unchecked loop writes nothing from here
    bool ended = false;          // the block's end token is read
    bool bad = false;            // a malformed token was met

    FastCursor Cursor() const { return FastCursor{ip, op, flags, bits}; }
    void Load(const FastCursor& c) {
        ip = c.in;
        op = c.out;
        flags = c.f & ((1u << c.nbits) - 1);
        bits = c.nbits;
    }
    // Steps the unchecked loop may take from c before looking at the ends
    // again (negative: none).
    ptrdiff_t FastSteps(const FastCursor& c) const {
        const ptrdiff_t in = iend - c.in - kFastInput, out = fastEnd - c.out - kFastOutput;
        if (in < 0 || out < 0) return -1;
        return std::min(in / kStepInput, out / kStepOutput);
    }
    // Acts on what a step stopped for (state loaded); true when the block
    // is over, by its end or a malformed token.
    bool After(int step) {
        if (step == kStepRun) {
            bad = !Run();
            return bad;
        }
        ended = step == kStepEnd;
        bad = step == kStepBad;
        return ended || bad;
    }

    // Opens a block: the first flag word. false = truncated.
    bool Begin() {
        if (iend - ip < 2) return false;
        flags = ip[1];  // the first word gives only its high byte
        ip += 2;
        bits = 8;
        start = op;
        oblock = (oend - op > ptrdiff_t(kLzMaxBlockOutput)) ? op + kLzMaxBlockOutput : oend;
        fastEnd = oblock;
        ended = bad = false;
        return true;
    }

    // Decodes the block's tokens up to its end token. false = malformed.
    bool Finish(uint32_t& produced) {
        while (!ended && !bad) {
            FastCursor c = Cursor();
            ptrdiff_t n = FastSteps(c);
            if (n < 0) {
                if (!Slow()) return false;
                continue;
            }
            int step = kStepNext;
            for (++n; n > 0 && step == kStepNext; --n) step = FastStep(c, base);
            Load(c);
            if (step != kStepNext) After(step);
        }
        produced = uint32_t(op - start);
        return !bad;
    }

    // One token with every read and write checked. false = malformed.
    bool Slow() {
        if (bits == 0 && !Refill()) return false;
        if (!(flags & 1)) {
            // A row of literals: their bytes follow each other in the
            // input until the flag word runs out.
            const uint32_t n = uint32_t(__builtin_ctz(flags | (1u << bits)));
            if (uint32_t(iend - ip) < n || uint32_t(oblock - op) < n) return false;
            std::memcpy(op, ip, n);
            op += n;
            ip += n;
            flags >>= n;
            bits -= n;
            return true;
        }
        flags >>= 1;
        --bits;
        uint32_t b, dist;
        if (!Bit(b)) return false;
        if (!b) {
            if (!Byte(dist)) return false;
        } else {
            uint32_t h, l;
            if (!Bits(5, kRev.r5, h) || !Byte(l)) return false;
            dist = h << 8 | l;
            if (dist == 0) {
                ended = true;
                return true;
            }
            if (dist == 1) return Run();
        }
        uint32_t len;
        if (!LengthCode(len)) return false;
        // Never before the output, never past the block limit or U.
        if (dist == 0 || dist > uint32_t(op - base)) return false;
        if (uint32_t(oblock - op) < len) return false;
        const uint8_t* src = op - dist;
        for (uint32_t i = 0; i < len; ++i) op[i] = src[i];
        op += len;
        return true;
    }
};

// Steps two open blocks in turn while both are away from their ends: each
// one's tokens form a chain of dependent reads, and two chains keep the
// processor busier than one.
void Pair(Reader& a, Reader& b) {
    for (;;) {
        FastCursor ca = a.Cursor(), cb = b.Cursor();
        const ptrdiff_t n = std::min(a.FastSteps(ca), b.FastSteps(cb));
        if (n < 0) return;
        int x = kStepNext, y = kStepNext;
        for (ptrdiff_t k = n + 1; k > 0; --k) {
            x = FastStep(ca, a.base);
            y = FastStep(cb, b.base);
            if ((x | y) != kStepNext) break;
        }
        a.Load(ca);
        b.Load(cb);
        // Both act on their stop, whichever stopped first.
        const bool aOver = x != kStepNext && a.After(x);
        const bool bOver = y != kStepNext && b.After(y);
        if (aOver || bOver) return;
    }
}

// ---------------------------------------------------------------- writer

// How far a and b agree from m on, up to limit (m itself when m >= limit);
// limit bytes from both may be read. Eight bytes a step, then one.
inline int MatchLength(const uint8_t* a, const uint8_t* b, int m, int limit) {
    while (m + 8 <= limit) {
        const uint64_t x = ReadU64(a + m) ^ ReadU64(b + m);
        if (x) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            return m + __builtin_ctzll(x) / 8;
#else
            break;
#endif
        }
        m += 8;
    }
    while (m < limit && a[m] == b[m]) ++m;
    return m;
}

// Exact longest-match search over one block through its suffix array, for
// blocks where the candidate chains grow long (low-entropy data, where
// walking every candidate takes seconds per megabyte). It answers what the
// chain walk answers: the longest match within the window, capped at the
// limit, and among those the nearest.
struct SuffixSearch {
    int n = 0;
    const uint8_t* src = nullptr;
    std::vector<int32_t> sa, rank;
    std::vector<uint16_t> lcp;  // lcp[i] = LCP(sa[i-1], sa[i]), capped above the longest match

    SuffixSearch() : sa(kLzBlockSize + 1), rank(kLzBlockSize + 1), lcp(kLzBlockSize + 1) {}

    // count[c]: occurrences of symbol c in text.
    static void Induce(const std::vector<int32_t>& text, int range, std::vector<int32_t>& order,
                       const std::vector<uint8_t>& largerThanNext, const std::vector<int32_t>& lms,
                       const std::vector<int32_t>& count) {
        std::vector<int32_t> head(static_cast<size_t>(range)), tail(static_cast<size_t>(range));
        int32_t sum = 0;
        for (int c = 0; c < range; ++c) {
            head[size_t(c)] = sum;
            sum += count[size_t(c)];
            tail[size_t(c)] = sum;
        }
        std::fill(order.begin(), order.end(), -1);
        for (size_t i = lms.size(); i-- > 0;) order[size_t(--tail[size_t(text[size_t(lms[i])])])] = lms[i];
        for (size_t k = 0; k < order.size(); ++k) {
            const int32_t i = order[k];
            if (i >= 1 && largerThanNext[size_t(i) - 1]) order[size_t(head[size_t(text[size_t(i) - 1])]++)] = i - 1;
        }
        sum = 0;
        for (int c = 0; c < range; ++c) tail[size_t(c)] = (sum += count[size_t(c)]);
        for (size_t k = order.size(); k-- > 1;) {
            const int32_t i = order[k];
            if (i >= 1 && !largerThanNext[size_t(i) - 1]) order[size_t(--tail[size_t(text[size_t(i) - 1])])] = i - 1;
        }
    }

    // Suffix array of text, whose last symbol is a unique smallest 0 and
    // whose symbols lie below range.
    static std::vector<int32_t> InducedSort(const std::vector<int32_t>& text, int range) {
        const size_t n = text.size();
        std::vector<int32_t> order(n), lms;
        std::vector<uint8_t> larger(n, 0);  // the suffix at i is greater than the one at i + 1
        for (size_t i = n - 1; i-- > 0;) {
            larger[i] = text[i] > text[i + 1] || (text[i] == text[i + 1] && larger[i + 1]);
            if (larger[i] && !larger[i + 1]) lms.push_back(int32_t(i + 1));
        }
        std::reverse(lms.begin(), lms.end());
        std::vector<int32_t> count(size_t(range), 0);
        for (int32_t c : text) ++count[size_t(c)];
        Induce(text, range, order, larger, lms, count);
        auto isLms = [&](int32_t i) { return i >= 1 && !larger[size_t(i)] && larger[size_t(i) - 1]; };
        std::vector<int32_t> sorted(lms.size()), reduced(lms.size());
        size_t k = 0;
        for (size_t i = 0; i < n; ++i)
            if (isLms(order[i])) sorted[k++] = order[i];
        // Name the LMS substrings in their sorted order (names kept in order[]).
        int32_t name = 0;
        order[n - 1] = 0;
        for (size_t j = 1; j < sorted.size(); ++j) {
            const int32_t a = sorted[j - 1], b = sorted[j];
            bool differ = false;
            if (text[size_t(a)] != text[size_t(b)]) {
                differ = true;
            } else {
                for (size_t x = size_t(a) + 1, y = size_t(b) + 1;; ++x, ++y) {
                    if (text[x] != text[y]) {
                        differ = true;
                        break;
                    }
                    const bool ex = isLms(int32_t(x)), ey = isLms(int32_t(y));
                    if (ex || ey) {
                        differ = !(ex && ey);
                        break;
                    }
                }
            }
            order[size_t(b)] = differ ? ++name : name;
        }
        for (size_t i = 0; i < lms.size(); ++i) reduced[i] = order[size_t(lms[i])];
        if (size_t(name) + 1 < lms.size()) {
            const std::vector<int32_t> sub = InducedSort(reduced, name + 1);
            for (size_t i = 0; i < lms.size(); ++i) sorted[i] = lms[size_t(sub[i])];
        }
        Induce(text, range, order, larger, sorted, count);
        return order;
    }

    // Sorts the suffixes of data[0..len) by induced sorting (SA-IS) of data
    // followed by a smallest sentinel, then the LCP array (Kasai).
    void Build(const uint8_t* data, int len) {
        src = data;
        n = len;
        std::vector<int32_t> text(size_t(n) + 1);
        for (int i = 0; i < n; ++i) text[size_t(i)] = int32_t(src[i]) + 1;
        text[size_t(n)] = 0;
        std::vector<int32_t> order = InducedSort(text, 257);
        for (int i = 0; i < n; ++i) {
            sa[i] = order[size_t(i) + 1];  // the sentinel sorts first
            rank[sa[i]] = i;
        }
        lcp[0] = 0;
        int h = 0;
        for (int i = 0; i < n; ++i) {
            const int r = rank[i];
            if (r == 0) {
                h = 0;
                continue;
            }
            const int j = sa[r - 1];
            h = MatchLength(src + i, src + j, h, n - std::max(i, j));
            lcp[r] = uint16_t(h < kMaxMatch + 1 ? h : kMaxMatch + 1);
            if (h > 0) --h;
        }
    }

    // The longest match for p among the positions oldest .. p-1, capped at
    // limit, and the nearest of those: the candidates sharing the most bytes
    // with p are p's neighbours in suffix order. kNone when none shares two
    // bytes; kLengthOnly when the length is known but finding the nearest
    // would mean a long scan; kGiveUp when even the length would.
    enum Answer { kNone, kFound, kLengthOnly, kGiveUp };
    Answer Longest(int p, int oldest, int limit, int* length, int* at) const {
        const int r = rank[p];
        int budget = 256;
        auto valid = [&](int q) { return q >= oldest && q < p; };
        int best = 0;
        int mn = kMaxMatch + 1;
        for (int k = r - 1; k >= 0; --k) {
            mn = std::min<int>(mn, lcp[k + 1]);
            if (mn < 2) break;
            if (--budget < 0) return kGiveUp;
            if (valid(sa[k])) {
                best = mn;
                break;
            }
        }
        mn = kMaxMatch + 1;
        for (int k = r + 1; k < n; ++k) {
            mn = std::min<int>(mn, lcp[k]);
            if (mn < 2 || mn <= best) break;
            if (--budget < 0) return kGiveUp;
            if (valid(sa[k])) {
                best = mn;
                break;
            }
        }
        if (best > limit) best = limit;
        if (best < 2) return kNone;
        *length = best;
        // The newest position among all that share best bytes with p.
        int newest = -1;
        budget = 256;
        for (int k = r - 1; k >= 0 && lcp[k + 1] >= best; --k) {
            if (--budget < 0) return kLengthOnly;
            if (valid(sa[k]) && sa[k] > newest) newest = sa[k];
        }
        for (int k = r + 1; k < n && lcp[k] >= best; ++k) {
            if (--budget < 0) return kLengthOnly;
            if (valid(sa[k]) && sa[k] > newest) newest = sa[k];
        }
        *at = newest;
        return kFound;
    }
};

struct Writer {
    // Newest position of every two-byte key and, per position, the previous
    // one with the same key. Walking newest to oldest lets the search stop at
    // the first candidate of the longest possible length, which is also the
    // one the oldest-to-newest rule (ties go to the nearer) would pick.
    // last[] holds positions in the whole input (base + s), so that a new
    // block needs no reset: an older block's entries read as negative.
    int32_t last[65536];
    int32_t prev[kChainSize];
    int32_t base = 0;
    // The same for the hashed first bytes of each level.
    int32_t levelLast[kLevels][1 << kLevelHashBits];
    // Positions of every key within the window of the next position (the
    // two-byte chain's length there).
    uint16_t inWindow[65536];
    int32_t levelPrev[kLevels][kChainSize];

    const uint8_t* src = nullptr;
    int n = 0;
    // The block's suffix array is built (on the first long chain).
    bool searching = false;
    // The last suffix-array answer was usable: ask it first again.
    bool suffixFirst = false;
    // Positions of this block whose chain proved long: the suffix array is
    // built only once there have been enough of them to pay for it.
    int longChains = 0;
    int searched = 0;  // positions whose candidates were looked for
    std::unique_ptr<SuffixSearch> search;
    uint8_t* out = nullptr;
    uint8_t* op = nullptr;
    uint8_t* flagWord = nullptr;
    int flagBit = 0;

    int Key(int s) const { return src[s] | (s + 1 < n ? src[s + 1] << 8 : 0); }

    void Bit(int b) {
        if (flagBit == 16) {
            flagWord = op;
            op[0] = op[1] = 0;
            op += 2;
            flagBit = 0;
        }
        if (b) flagWord[flagBit >> 3] |= uint8_t(1u << (flagBit & 7));
        ++flagBit;
    }
    void Bits(int k, uint32_t v) {
        for (int i = k - 1; i >= 0; --i) Bit((v >> i) & 1);
    }
    void Byte(uint32_t v) { *op++ = uint8_t(v); }

    void LengthCode(int len) {
        if (len <= 5) {
            for (int i = 2; i < len; ++i) Bit(0);
            Bit(1);
        } else if (len <= 13) {
            Bits(5, 1);  // 0 0 0 0 1
            Bits(3, uint32_t(len - 6));
        } else {
            Bits(5, 0);
            Byte(uint32_t(len - 14));
        }
    }

    // The newest earlier position of this block with p's key, negative when none.
    int Newest(int p) const { return last[Key(p)] - base; }

    static uint32_t LevelHash(const uint8_t* at, int level) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
        uint64_t h;
        switch (kLevelBytes[level]) {
        case 4: h = uint64_t(uint32_t(at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24)) * kMul; break;
        default: {
            h = 0;
            for (int i = 0; i < kLevelBytes[level]; i += 8) h = (h ^ ReadU64(at + i)) * kMul;
            break;
        }
        }
        return uint32_t(h >> (64 - kLevelHashBits));
    }

    void Insert(int s) {
        const int k = Key(s);
        prev[s % kChainSize] = last[k] - base;
        last[k] = base + s;
        ++inWindow[k];
        if (s >= kWindow) --inWindow[Key(s - kWindow)];
    }

    // The levels' chains are filled only when a search needs them: from the
    // first position not entered yet, or the window's oldest, up to p - 1.
    int levelNext = 0;
    int levelFails = 0;
    void EnterLevelsBelow(int p) {
        for (int s = std::max(levelNext, p - kWindow); s < p; ++s)
            for (int l = 0; l < kLevels && s + kLevelBytes[l] <= n; ++l) {
                int32_t& head = levelLast[l][LevelHash(src + s, l)];
                levelPrev[l][s % kChainSize] = head - base;
                head = base + s;
            }
        levelNext = std::max(levelNext, p);
    }

    // The newest candidate on level l's chain (the two-byte chain for -1)
    // that shares at least k bytes with p, and how many it shares; visits
    // counts down the walking allowed. -1 when none does.
    int FirstSharing(int l, int p, int oldest, int limit, int k, int* length, int* visits) const {
        for (int q = l < 0 ? Newest(p) : levelLast[l][LevelHash(src + p, l)] - base; q >= 0 && q >= oldest;
             q = l < 0 ? prev[q % kChainSize] : levelPrev[l][q % kChainSize]) {
            if (--*visits < 0) return -1;
            const int m = MatchLength(src + q, src + p, 0, limit);
            if (m >= k) {
                *length = m;
                return q;
            }
        }
        return -1;
    }

    // The longest match for p among the positions oldest .. p-1 (limit >=
    // 4), and the newest of that length: false when a chain proved too long
    // to walk. Climbs the levels while one holds a candidate of at least its
    // length: every candidate as long as the last such level lies on its
    // chain, and none reaches the next level's length.
    bool LevelSearch(int p, int oldest, int limit, int* found, int* at) {
        EnterLevelsBelow(p);
        int visits = kLevelVisits;
        int top = -1, length = 0, q = -1;
        // A walk too long to finish counts against the levels in this block.
        struct Failed {
            int& fails;
            const int& visits;
            ~Failed() { fails += visits < 0; }
        } failed{levelFails, visits};
        for (int l = 0; l < kLevels && kLevelBytes[l] <= limit; ++l) {
            // A candidate already met may reach this level too.
            if (length >= kLevelBytes[l]) {
                top = l;
                continue;
            }
            int m = 0;
            const int c = FirstSharing(l, p, oldest, limit, kLevelBytes[l], &m, &visits);
            if (visits < 0) return false;
            if (c < 0) break;
            top = l;
            length = m;
            q = c;
        }
        if (top < 0) {
            // Nothing shares four bytes: the newest sharing three, else two.
            int m = 0;
            q = FirstSharing(-1, p, oldest, limit, 3, &m, &visits);
            if (visits < 0) return false;
            if (q >= 0) {
                *found = m;
                *at = q;
                return true;
            }
            q = Newest(p);
            if (q >= 0 && q >= oldest) {
                *found = 2;
                *at = q;
            } else {
                *found = 0;
                *at = -1;
            }
            return true;
        }
        // The longest on the top level's chain, the newest among equals.
        const int cap = (top + 1 < kLevels && kLevelBytes[top + 1] <= limit) ? kLevelBytes[top + 1] - 1 : limit;
        int best = 0, newest = -1;
        for (int c = levelLast[top][LevelHash(src + p, top)] - base; c >= 0 && c >= oldest;
             c = levelPrev[top][c % kChainSize]) {
            if (--visits < 0) return false;
            if (best > 0 && src[c + best] != src[p + best]) continue;
            const int m = MatchLength(src + c, src + p, 0, limit);
            if (m > best) {
                best = m;
                newest = c;
                if (m >= cap) break;
            }
        }
        *found = best;
        *at = newest;
        return true;
    }

    // Encodes src[0..n) after the two-byte hole at out; returns B.
    uint32_t Block(const uint8_t* data, int len, uint8_t* dst) {
        src = data;
        n = len;
        out = dst;
        searching = false;
        suffixFirst = false;
        longChains = 0;
        levelNext = 0;
        levelFails = 0;
        std::fill(std::begin(inWindow), std::end(inWindow), uint16_t(0));
        searched = 0;
        op = out + 2;
        flagWord = op;
        op[0] = op[1] = 0;
        op += 2;
        flagBit = 8;

        int p = 0;
        while (p < n) {
            const int runMax = (n - p < kMaxRun) ? n - p : kMaxRun;
            int r = 1;
            while (r < runMax && src[p + r] == src[p]) ++r;
            if (r < kMinRun) r = 0;
            int best = r, match = -1;
            if (r < 64 && p <= n - 4) {
                // Candidates lie within the window of 8,191 positions.
                const int oldest = p - kWindow;
                const int limit = (n - p < kMaxMatch) ? n - p : kMaxMatch;
                int found = 0;
                int q = Newest(p);
                int levelFound = 0, levelAt = -1;
                // Long chains go to the levels first (unless the suffix array
                // is answering, or the levels keep giving up in this block).
                if (inWindow[Key(p)] > kShortChain && levelFails < kLevelFailsPerBlock &&
                    !(searching && suffixFirst) && LevelSearch(p, oldest, limit, &levelFound, &levelAt)) {
                    found = levelFound;
                    match = levelFound >= best ? levelAt : -1;
                    q = -1;  // answered: no chain walk
                } else {
                    ++searched;  // positions left to the chain walk and the suffix array
                }
                // The chain is walked newest first; a long one is handed to the
                // block's suffix array (built once walking has shown long chains).
                for (int visits = 0;; ++visits) {
                    if ((searching && suffixFirst && visits == 0) || visits == kChainVisits) {
                        // Built when long chains are the rule in this block, not the exception.
                        if (!searching && q >= 0 && q >= oldest && ++longChains > kLongChainsBeforeSuffixes &&
                            longChains * 4 >= searched) {
                            if (!search) search.reset(new SuffixSearch);
                            search->Build(src, n);
                            searching = true;
                        }
                        if (searching) {
                            int length = 0, at = -1;
                            const SuffixSearch::Answer a =
                                search->Longest(p, oldest < 0 ? 0 : oldest, limit, &length, &at);
                            suffixFirst = a != SuffixSearch::kGiveUp;
                            if (a == SuffixSearch::kNone) {
                                found = 0;
                                match = -1;
                                break;
                            }
                            if (a == SuffixSearch::kFound) {
                                found = length;
                                match = length >= best ? at : -1;
                                break;
                            }
                            if (a == SuffixSearch::kLengthOnly) {
                                // The longest length is known: the nearest candidate
                                // that reaches it is the answer.
                                found = length;
                                match = -1;
                                if (length >= best) {
                                    for (int c = Newest(p); c >= 0 && c >= oldest; c = prev[c % kChainSize])
                                        if (std::memcmp(src + c + 2, src + p + 2, size_t(length - 2)) == 0) {
                                            match = c;
                                            break;
                                        }
                                }
                                break;
                            }
                        }
                    }
                    if (q < 0 || q < oldest) break;
                    // A candidate that differs at the length already found cannot be longer.
                    if (!(found >= 2 && src[q + found] != src[p + found])) {
                        const int m = MatchLength(src + q, src + p, 2, limit);
                        if (m > found) {
                            found = m;
                            if (m >= best) match = q;
                            if (m == limit) break;
                        }
                    }
                    q = prev[q % kChainSize];
                }
                if (match >= 0) best = found;
            }
            int adv;
            if (best == 0) {
                Bit(0);
                Byte(src[p]);
                adv = 1;
            } else if (match >= 0) {
                const int d = p - match;
                Bit(1);
                if (d > 255) {
                    Bit(1);
                    Bits(5, uint32_t(d >> 8));
                } else {
                    Bit(0);
                }
                Byte(uint32_t(d & 255));
                LengthCode(best);
                adv = best;
            } else {
                Bit(1);
                Bit(1);
                Bits(5, 0);
                Byte(1);
                const int k = best - kMinRun;
                if (k > 15) {
                    Bit(1);
                    Bits(4, uint32_t(k >> 8));
                    Byte(uint32_t(k & 255));
                } else {
                    Bit(0);
                    Bits(4, uint32_t(k));
                }
                Byte(src[p]);
                adv = best;
            }
            for (int s = p; s < p + adv; ++s) Insert(s);
            p += adv;
        }
        Bit(1);
        Bit(1);
        Bits(5, 0);
        Byte(0);
        const uint32_t B = uint32_t(op - out);
        out[0] = uint8_t(B);
        out[1] = uint8_t(B >> 8);
        return B;
    }
};

// Each thread's writer work area, kept between calls.
thread_local std::unique_ptr<Writer> tWriter;

}  // namespace

void LzSetProgress(LzProgressFn compressProgress, LzProgressFn decompressProgress, void* user) {
    gCompressProgress.store(compressProgress);
    gDecompressProgress.store(decompressProgress);
    gProgressUser.store(user);
}

void LzSetProgressParts(int part, int parts) {
    gProgressPart.store(part);
    gProgressParts.store(parts);
}

int LzAborted() { return tAborted; }

uint32_t LzDecompress(const void* stream, void* destination, uint32_t L, uint32_t capacity) {
    tAborted = 0;
    if (!stream || !destination || L < kLzStreamHeader) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(stream);
    const uint32_t U = ReadU32LE(in);
    if (U == 0 || U > kLzMaxUnpacked || U > capacity) return 0;
    const uint32_t N = ReadU32LE(in + 4);

    Reader rd;
    rd.ip = in + kLzStreamHeader;
    rd.iend = in + L;
    rd.base = static_cast<uint8_t*>(destination);
    rd.op = rd.base;
    rd.oend = rd.base + U;

    const LzProgressFn progress = gDecompressProgress.load();
    // The block after the current one, decoded alongside it on the guess
    // that the current one ends where its length says and produces a full
    // block of output, as the writer's do. It is kept only when the guess
    // proves right: its references may not reach before its own start, so
    // its bytes are what decoding it afterwards would give.
    Reader next;
    const uint8_t* nextAt = nullptr;  // its tokens' start
    bool nextDone = false;
    uint64_t consumed = 0;
    uint32_t expected = U;
    for (uint32_t i = 0;; ++i) {
        if (rd.iend - rd.ip < 2) break;  // no further block: the stream is short
        const uint8_t* const at = rd.ip;
        const uint32_t B = ReadU16LE(at);
        rd.ip += 2;
        consumed += B;
        if (consumed >= L) break;
        uint32_t produced = 0;
        if (nextDone && rd.op == next.start && rd.ip == nextAt) {
            rd.ip = next.ip;
            rd.op = next.op;
            produced = uint32_t(next.op - next.start);
            nextDone = false;
        } else {
            nextDone = false;
            // The next block's length, where this one's puts it.
            const bool room = !progress && B >= 4 && rd.iend - at > ptrdiff_t(B) + 5;
            const uint8_t* const follow = room ? at + B + 1 : nullptr;
            const bool pair = room && at[B] != 0 && consumed + 1 + ReadU16LE(follow) < L &&
                              rd.oend - rd.op > ptrdiff_t(kLzBlockSize + kFastOutput);
            if (!rd.Begin()) return 0;
            if (pair) {
                next = Reader();
                next.ip = follow + 2;
                next.iend = rd.iend;
                next.base = next.op = rd.op + kLzBlockSize;
                next.oend = rd.oend;
                nextAt = next.ip;
                next.Begin();
                // The current block's unchecked writes stay below the guessed one.
                rd.fastEnd = std::min(rd.oblock, next.start);
                Pair(rd, next);
            }
            if (!rd.Finish(produced)) return 0;
            uint32_t unused;
            nextDone = pair && rd.op == next.start && rd.ip == at + B && next.Finish(unused);
        }
        if (progress) {
            tAborted = progress(gProgressUser.load(), produced, ProgressPercent(i, N));
            if (tAborted) return U;
        }
        expected -= (produced < expected) ? produced : expected;
        consumed += 1;
        if (expected == 0) break;
        if (rd.ip >= rd.iend || *rd.ip++ == 0) break;
        if (consumed >= L) break;
    }
    // A stream that stops before producing its declared size is refused rather
    // than reported as complete with a partly filled destination.
    return expected == 0 ? U : 0;
}

uint32_t LzDecompress(const void* stream, void* destination, uint32_t L) {
    return LzDecompress(stream, destination, L, kLzMaxUnpacked);
}

uint32_t LzCompressBound(uint32_t U) {
    // 9 bits per literal, per block: B, first flag word, end token, one spare
    // flag word and the continuation byte.
    const uint64_t blocks = (uint64_t(U) + kLzBlockSize - 1) / kLzBlockSize;
    const uint64_t bound = kLzStreamHeader + uint64_t(U) + (uint64_t(U) + 7) / 8 + blocks * 12 + 8;
    return bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bound);
}

uint32_t LzCompress(const void* source, void* destination, uint32_t U) {
    tAborted = 0;
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint32_t N = (U + kLzBlockSize - 1) / kLzBlockSize;
    WriteU32LE(dst, U);
    WriteU32LE(dst + 4, N);
    if (N == 0) return kLzStreamHeader;

    // The thread's work area, taken out of its slot for the call (a progress
    // function that compresses gets a fresh one) and put back after: a new
    // one per call maps and faults in over a megabyte of tables each time.
    std::unique_ptr<Writer> work = std::move(tWriter);
    if (!work) work.reset(new Writer);
    // Far below any block's base: every key starts with no position.
    std::fill(std::begin(work->last), std::end(work->last), INT32_MIN / 2);
    for (auto& level : work->levelLast) std::fill(std::begin(level), std::end(level), INT32_MIN / 2);
    const LzProgressFn progress = gCompressProgress.load();
    uint32_t total = kLzStreamHeader;
    uint32_t done = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const uint32_t len = (U - done < kLzBlockSize) ? U - done : kLzBlockSize;
        work->base = int32_t(done);
        const uint32_t B = work->Block(src + done, int(len), dst + total);
        done += len;
        dst[total + B] = (i + 1 < N) ? 1 : 0;
        total += B + 1;
        if (progress) {
            tAborted = progress(gProgressUser.load(), B, ProgressPercent(i, N));
            if (tAborted) break;
        }
    }
    tWriter = std::move(work);
    return total;
}

uint32_t LzStreamUnpackedSize(const void* stream, size_t available) {
    if (!stream || available < kLzStreamHeader) return 0;
    return ReadU32LE(static_cast<const uint8_t*>(stream));
}

uint32_t LzWriteBlock(const void* source, uint32_t U, void* destination) {
    uint8_t* dst = static_cast<uint8_t*>(destination);
    const uint32_t L = LzCompress(source, dst + 4, U);
    WriteU32LE(dst, L);
    return 4 + L;
}

uint32_t LzReadBlock(const void* block, size_t available, void* destination, uint32_t capacity,
                     size_t* consumed) {
    if (consumed) *consumed = 0;
    if (!block || available < 4) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(block);
    const uint32_t L = ReadU32LE(in);
    if (L > available - 4) return 0;
    if (consumed) *consumed = size_t(4) + L;
    return LzDecompress(in + 4, destination, L, capacity);
}
