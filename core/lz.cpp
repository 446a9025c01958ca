#include "core/lz.h"
#include "core/bytes.h"

#include <atomic>
#include <cstring>
#include <memory>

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

// Token reader over one stream. Every read is bounded by the stream end and
// every write by the declared size; a failure anywhere makes the call return 0.
struct Reader {
    const uint8_t* ip;
    const uint8_t* iend;
    uint8_t* base;  // start of the whole output
    uint8_t* op;
    uint8_t* oend;  // base + declared size
    uint32_t flags = 0;
    int bits = 0;

    bool Byte(uint32_t& v) {
        if (ip >= iend) return false;
        v = *ip++;
        return true;
    }
    bool Refill() {
        if (iend - ip < 2) return false;
        flags = uint32_t(ip[0]) | uint32_t(ip[1]) << 8;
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
    bool Bits(int k, const uint8_t* rev, uint32_t& v) {
        if (bits >= k) {
            v = rev[flags & ((1u << k) - 1)];
            flags >>= k;
            bits -= k;
            return true;
        }
        v = 0;
        for (int i = 0; i < k; ++i) {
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
                bits -= int(z) + 1;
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

    // Decodes one block's tokens up to its end token. false = malformed.
    bool Block(uint32_t& produced) {
        if (iend - ip < 2) return false;
        flags = uint32_t(ip[1]);  // the first word gives only its high byte
        ip += 2;
        bits = 8;
        uint8_t* const start = op;
        uint8_t* const blockEnd =
            (oend - op > ptrdiff_t(kLzMaxBlockOutput)) ? op + kLzMaxBlockOutput : oend;
        for (;;) {
            if (bits == 0 && !Refill()) return false;
            if (!(flags & 1)) {
                // A row of literals: their bytes follow each other in the
                // input until the flag word runs out.
                const uint32_t n = uint32_t(__builtin_ctz(flags | (1u << bits)));
                if (uint32_t(iend - ip) < n || uint32_t(blockEnd - op) < n) return false;
                if (iend - ip >= 16 && blockEnd - op >= 16)
                    std::memcpy(op, ip, 16);
                else
                    std::memcpy(op, ip, n);
                op += n;
                ip += n;
                flags >>= n;
                bits -= int(n);
                continue;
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
                if (dist == 0) break;  // end of block
                if (dist == 1) {
                    uint32_t longForm, n, v;
                    if (!Bit(longForm) || !Bits(4, kRev.r4, n)) return false;
                    if (longForm) {
                        uint32_t nl;
                        if (!Byte(nl)) return false;
                        n = n << 8 | nl;
                    }
                    n += 14;
                    if (!Byte(v)) return false;
                    if (uint32_t(blockEnd - op) < n) return false;
                    std::memset(op, int(v), n);
                    op += n;
                    continue;
                }
            }
            uint32_t len;
            if (!LengthCode(len)) return false;
            // Never before the output, never past the block limit or U.
            if (dist == 0 || dist > uint32_t(op - base)) return false;
            if (uint32_t(blockEnd - op) < len) return false;
            const uint8_t* src = op - dist;
            if (dist >= 16 && blockEnd - op >= 16 + ptrdiff_t(len)) {
                // Chunks of 16 never overlap their own source; the last may
                // write scratch bytes that later tokens overwrite.
                uint8_t* d = op;
                do {
                    std::memcpy(d, src, 16);
                    d += 16;
                    src += 16;
                } while (d < op + len);
            } else if (dist >= 8 && blockEnd - op >= 8 + ptrdiff_t(len)) {
                uint8_t* d = op;
                do {
                    std::memcpy(d, src, 8);
                    d += 8;
                    src += 8;
                } while (d < op + len);
            } else {
                for (uint32_t i = 0; i < len; ++i) op[i] = src[i];
            }
            op += len;
        }
        produced = uint32_t(op - start);
        return true;
    }
};

// ---------------------------------------------------------------- writer

struct Writer {
    // Newest position of every two-byte key and, per position, the previous
    // one with the same key. Walking newest to oldest lets the search stop at
    // the first candidate of the longest possible length, which is also the
    // one the oldest-to-newest rule (ties go to the nearer) would pick.
    int32_t last[65536];
    int32_t prev[kChainSize];

    const uint8_t* src = nullptr;
    int n = 0;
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

    void Insert(int s) {
        const int k = Key(s);
        prev[s % kChainSize] = last[k];
        last[k] = s;
    }

    // Encodes src[0..n) after the two-byte hole at out; returns B.
    uint32_t Block(const uint8_t* data, int len, uint8_t* dst) {
        src = data;
        n = len;
        out = dst;
        std::memset(last, 0xFF, sizeof last);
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
                for (int q = last[Key(p)]; q >= 0 && q >= oldest; q = prev[q % kChainSize]) {
                    int m = 2;
                    while (m < limit && src[q + m] == src[p + m]) ++m;
                    if (m > found) {
                        found = m;
                        if (m >= best) match = q;
                        if (m == limit) break;
                    }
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
    uint64_t consumed = 0;
    uint32_t expected = U;
    for (uint32_t i = 0;; ++i) {
        if (rd.iend - rd.ip < 2) break;  // no further block: the stream is short
        const uint32_t B = uint32_t(rd.ip[0]) | uint32_t(rd.ip[1]) << 8;
        rd.ip += 2;
        consumed += B;
        if (consumed >= L) break;
        uint32_t produced = 0;
        if (!rd.Block(produced)) return 0;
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

    std::unique_ptr<Writer> work(new Writer);  // tables are reset per block
    const LzProgressFn progress = gCompressProgress.load();
    uint32_t total = kLzStreamHeader;
    uint32_t done = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const uint32_t len = (U - done < kLzBlockSize) ? U - done : kLzBlockSize;
        const uint32_t B = work->Block(src + done, int(len), dst + total);
        done += len;
        dst[total + B] = (i + 1 < N) ? 1 : 0;
        total += B + 1;
        if (progress) {
            tAborted = progress(gProgressUser.load(), B, ProgressPercent(i, N));
            if (tAborted) break;
        }
    }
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
