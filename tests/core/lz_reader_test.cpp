// The reader against the token-at-a-time reference reader: the same result
// and, when a stream is accepted, the same bytes, on streams the writer
// makes, on hand-made token streams and on damaged or cut ones.
// Destinations are exactly the declared size, so ASan sees any stray access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/lz.h"
#include "fixtures/lz_reference.h"
#include "fixtures/lz_writer.h"

using fixtures::LzCompressed;
using fixtures::LzTokenWriter;
using fixtures::MixedCorpus;

namespace {

using Bytes = std::vector<uint8_t>;

struct Rng {
    uint32_t s;
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Destination size for a stream: its declared size when plausible, else a
// small buffer that both readers must refuse to overrun.
uint32_t CapacityFor(const Bytes& stream) {
    const uint32_t u = LzStreamUnpackedSize(stream.data(), stream.size());
    return (u >= 1 && u <= (8u << 20)) ? u : 64;
}

::testing::AssertionResult SameAsReference(const Bytes& stream) {
    const uint32_t capacity = CapacityFor(stream);
    // Exact-size copies of the input too: an overread past L is caught.
    const Bytes in(stream);
    Bytes mine(capacity, 0xCC), ref(capacity, 0xCC);
    const uint32_t a = LzDecompress(in.data(), mine.data(), uint32_t(in.size()), capacity);
    const uint32_t b = fixtures::LzDecompressReference(in.data(), ref.data(), uint32_t(in.size()), capacity);
    if (a != b) return ::testing::AssertionFailure() << "result " << a << ", reference " << b;
    if (a != 0 && mine != ref) {
        const size_t at = size_t(std::mismatch(mine.begin(), mine.end(), ref.begin()).first - mine.begin());
        return ::testing::AssertionFailure() << "bytes differ from offset " << at;
    }
    return ::testing::AssertionSuccess();
}

Bytes Periodic(size_t size, size_t period, uint32_t seed) {
    Rng r{seed};
    Bytes head(period);
    for (auto& b : head) b = uint8_t(r.Next());
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = (r.Below(97) == 0) ? uint8_t(r.Next()) : head[i % period];
    return out;
}

// A random token stream of up to four blocks, most producing a full block
// of output as the writer's do, some a little more or less; references
// reach back across blocks. Mostly valid; one stream in six refers before
// the output, one in eight declares a size it does not produce.
Bytes RandomTokens(Rng& r) {
    LzTokenWriter w;
    const uint32_t blocks = 1 + r.Below(4);
    uint32_t badAt = r.Below(6) == 0 ? r.Below(blocks * kLzBlockSize) : ~0u;
    uint32_t produced = 0;
    for (uint32_t k = 0; k < blocks; ++k) {
        w.BeginBlock();
        const uint32_t shape = r.Below(6);
        const uint32_t target = shape < 4 ? kLzBlockSize : shape == 4 ? kLzBlockSize - 40 + r.Below(80) : 1 + r.Below(3000);
        uint32_t made = 0;
        while (made < target) {
            const uint32_t room = target - made;
            const uint32_t kind = r.Below(16);
            if (kind < 6 || produced + made == 0 || room < 2) {
                w.Literal(uint8_t(r.Next()));
                ++made;
            } else if (kind < 15 || room < 14) {
                const uint32_t before = produced + made;
                uint32_t d = r.Below(4) ? 1 + r.Below(std::min<uint32_t>(before, 24))
                                        : 1 + r.Below(std::min<uint32_t>(before, 8191));
                if (before >= badAt) {
                    d = std::min<uint32_t>(before + 1 + r.Below(3), 8191);
                    badAt = ~0u;
                }
                const uint32_t len = std::min(room, r.Below(8) ? 2 + r.Below(12) : 2 + r.Below(268));
                // The long form of distance 1 would read as a run.
                w.Match(d, len, d >= 2 && r.Below(10) == 0);
                made += len;
            } else {
                const uint32_t n = std::min(room, r.Below(3) ? 14 + r.Below(16) : 14 + r.Below(4096));
                w.Run(n, uint8_t(r.Next()), r.Below(4) == 0);
                made += n;
            }
        }
        produced += made;
        w.EndBlock(k + 1 < blocks);
    }
    const uint32_t declared = r.Below(8) ? produced : produced - std::min<uint32_t>(produced - 1, r.Below(40)) + r.Below(3);
    return w.Stream(declared);
}

}  // namespace

TEST(LzReader, SameAsReferenceOnWriterStreams) {
    std::vector<Bytes> inputs;
    for (size_t size : {size_t(1), size_t(15), size_t(300), size_t(kLzBlockSize), size_t(kLzBlockSize + 1),
                        size_t(3 * kLzBlockSize + 5), size_t(200000)})
        inputs.push_back(MixedCorpus(size, uint32_t(size)));
    for (size_t period : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 40}) inputs.push_back(Periodic(70000, period, uint32_t(period)));
    inputs.push_back(Bytes(100000, 0));
    Rng r{5};
    Bytes noise(90000);
    for (auto& b : noise) b = uint8_t(r.Next());
    inputs.push_back(noise);
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        const Bytes stream = LzCompressed(data);
        EXPECT_TRUE(SameAsReference(stream));
        Bytes out(data.size());
        EXPECT_EQ(LzDecompress(stream.data(), out.data(), uint32_t(stream.size()), uint32_t(out.size())), data.size());
        EXPECT_TRUE(out == data);
    }
}

TEST(LzReader, SameAsReferenceOnRandomTokens) {
    Rng r{77};
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameAsReference(RandomTokens(r)));
    }
}

// Damage of every kind: a flipped bit, a byte set at random, a cut, bytes
// appended; the readers must agree on all of them.
TEST(LzReader, SameAsReferenceOnDamagedStreams) {
    Rng r{1234};
    std::vector<Bytes> sources = {LzCompressed(MixedCorpus(3 * kLzBlockSize, 9)),
                                  LzCompressed(Periodic(40000, 3, 4)), RandomTokens(r), RandomTokens(r)};
    for (int i = 0; i < 600; ++i) {
        Bytes s = sources[size_t(i) % sources.size()];
        switch (r.Below(4)) {
            case 0:
                s[8 + r.Below(uint32_t(s.size() - 8))] ^= uint8_t(1u << r.Below(8));
                break;
            case 1:
                s[8 + r.Below(uint32_t(s.size() - 8))] = uint8_t(r.Next());
                break;
            case 2:
                s.resize(r.Below(uint32_t(s.size())));
                break;
            default:
                for (int k = 0; k < 3; ++k) s[8 + r.Below(uint32_t(s.size() - 8))] = uint8_t(r.Next());
                s.resize(s.size() - r.Below(40));
                break;
        }
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameAsReference(s));
    }
}

// Every cut of a stream, near its start, its block joins and its end, where
// the reader leaves its unchecked path.
TEST(LzReader, SameAsReferenceOnEveryCut) {
    const Bytes stream = LzCompressed(MixedCorpus(2 * kLzBlockSize + 500, 6));
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        const bool nearEdge = cut < 400 || stream.size() - cut < 400 || cut % 61 == 0;
        if (!nearEdge) continue;
        EXPECT_TRUE(SameAsReference(Bytes(stream.begin(), stream.begin() + long(cut)))) << "cut at " << cut;
    }
}

// The block after a full one is decoded alongside it on a guess of where it
// starts; every way the guess can be wrong must give the plain result.
TEST(LzReader, NextBlockGuessedWrong) {
    // A block of n bytes: literals, then references within the block.
    auto block = [](LzTokenWriter& w, uint32_t n, uint8_t seed, bool more) {
        w.BeginBlock();
        uint32_t made = 0;
        for (; made < 16 && made < n; ++made) w.Literal(uint8_t(seed + made * 7));
        while (made < n) {
            const uint32_t len = std::min<uint32_t>(n - made, 2 + made % 11);
            if (len < 2) {
                w.Literal(seed);
                ++made;
                continue;
            }
            w.Match(1 + made % 13, len);
            made += len;
        }
        w.EndBlock(more);
    };
    struct Case {
        const char* name;
        uint32_t accepted;  // expected result; 0 = refused
        std::function<Bytes()> make;
    };
    const uint32_t full = kLzBlockSize;
    const Case cases[] = {
        {"plain full blocks", 3 * full,
         [&] {
             LzTokenWriter w;
             block(w, full, 1, true);
             block(w, full, 2, true);
             block(w, full, 3, false);
             return w.Stream(3 * full);
         }},
        {"second block refers into the first", 2 * full,
         [&] {
             LzTokenWriter w;
             block(w, full, 1, true);
             w.BeginBlock();
             w.Match(5000, 200);
             w.Match(1, 269);
             w.Literal('x');
             for (uint32_t made = 470; made < full; made += 2) w.Match(300, 2);
             w.EndBlock(false);
             return w.Stream(2 * full);
         }},
        {"first block one byte short", 2 * full - 1,
         [&] {
             LzTokenWriter w;
             block(w, full - 1, 1, true);
             block(w, full, 2, false);
             return w.Stream(2 * full - 1);
         }},
        {"first block one byte long", 2 * full + 1,
         [&] {
             LzTokenWriter w;
             block(w, full + 1, 1, true);
             block(w, full, 2, false);
             return w.Stream(2 * full + 1);
         }},
        {"first block ends early by its continuation byte", 0,
         [&] {
             LzTokenWriter w;
             block(w, full, 1, false);
             block(w, full, 2, false);
             return w.Stream(2 * full);
         }},
        {"second block malformed, never needed", full,
         [&] {
             LzTokenWriter w;
             block(w, full, 1, true);
             w.BeginBlock();
             w.Match(0, 5);
             w.EndBlock(false);
             return w.Stream(full);
         }},
        {"second block malformed", 0,
         [&] {
             LzTokenWriter w;
             block(w, full, 1, true);
             w.BeginBlock();
             for (int i = 0; i < 2000; ++i) w.Literal('a');
             w.Match(0, 5);
             w.EndBlock(false);
             return w.Stream(full + 2005);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = c.make();
        EXPECT_TRUE(SameAsReference(stream));
        Bytes out(CapacityFor(stream));
        EXPECT_EQ(LzDecompress(stream.data(), out.data(), uint32_t(stream.size()), uint32_t(out.size())), c.accepted);
        // A first block length that lies moves the guess but not the tokens.
        for (int delta : {-1, 1, 7}) {
            Bytes lying = stream;
            const uint32_t B = uint32_t(lying[8] | lying[9] << 8) + uint32_t(delta);
            lying[8] = uint8_t(B);
            lying[9] = uint8_t(B >> 8);
            EXPECT_TRUE(SameAsReference(lying)) << "length off by " << delta;
        }
    }
}

namespace {

// Token streams built beside the bytes they stand for, so what the reader
// gives is checked against the input itself, not only against the reference.
struct Script {
    LzTokenWriter w;
    Bytes data;
    size_t blockStart = 0;

    void Begin() {
        w.BeginBlock();
        blockStart = data.size();
    }
    void Literals(uint32_t n, uint8_t seed) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t b = uint8_t(seed + i * 37 + (i >> 3));
            w.Literal(b);
            data.push_back(b);
        }
    }
    void Match(uint32_t distance, uint32_t length, bool forceLong = false) {
        w.Match(distance, length, forceLong);
        for (uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
    }
    void Run(uint32_t count, uint8_t value) {
        w.Run(count, value);
        data.insert(data.end(), count, value);
    }
    // Literal rows and references within the block, of mixed length and
    // distance, up to n bytes in all: both distance forms, rows across flag
    // words.
    void Filler(uint32_t n) {
        uint32_t k = 0;
        while (data.size() < n) {
            const uint32_t room = n - uint32_t(data.size());
            const uint32_t inBlock = uint32_t(data.size() - blockStart);
            if (inBlock < 20 || room < 2 || k % 3 == 0) {
                Literals(std::min<uint32_t>(room, 1 + k % 19), uint8_t(k));
            } else {
                const uint32_t d = std::min<uint32_t>(inBlock, k % 4 ? 1 + k % 40 : 250 + k * 13 % 900);
                Match(d, std::min(room, 2 + k * 7 % 30), k % 5 == 0);
            }
            ++k;
        }
    }
};

// A token of each kind ending at each of the last few hundred bytes of a
// block: where the reader leaves its unchecked path for the checked one.
using EdgeToken = std::function<void(Script&)>;

}  // namespace

TEST(LzReader, FastPathEdgesGiveTheInput) {
    struct Case {
        const char* name;
        EdgeToken token;
    };
    const Case tokens[] = {
        {"longest reference", [](Script& s) { s.Match(300, 269); }},
        // The most one step of literals and a token can write.
        {"15 literals and the longest reference",
         [](Script& s) {
             s.Literals(15, 1);
             s.Match(300, 269);
         }},
        {"overlapping reference at distance 1", [](Script& s) { s.Match(1, 200); }},
        {"overlapping reference at distance 3", [](Script& s) { s.Match(3, 61); }},
        {"reference of 9 at distance 7", [](Script& s) { s.Match(7, 9); }},
        {"reference to the first byte or the farthest",
         [](Script& s) { s.Match(uint32_t(std::min<size_t>(s.data.size(), 8191)), 40, true); }},
        {"literal row across a flag word", [](Script& s) { s.Literals(21, 5); }},
        {"run", [](Script& s) { s.Run(40, 'r'); }},
    };
    // The token ends `tail` bytes (of literals) before the end of a lone
    // block, or of a full first block with a second decoded beside it;
    // literals before it fill the bytes the tail leaves.
    constexpr uint32_t kSweep = 400;
    for (const Case& c : tokens) {
        for (const bool twoBlocks : {false, true}) {
            const uint32_t size = twoBlocks ? kLzBlockSize : 2000;
            Script probe;
            probe.Filler(1000);
            c.token(probe);
            const uint32_t tokenLength = uint32_t(probe.data.size()) - 1000;
            Script head;
            head.Begin();
            head.Filler(size - kSweep - tokenLength);
            for (uint32_t tail = 0; tail <= kSweep; ++tail) {
                Script s = head;
                s.Literals(kSweep - tail, 3);
                c.token(s);
                s.Literals(tail, 9);
                ASSERT_EQ(s.data.size(), size) << c.name;
                s.w.EndBlock(twoBlocks);
                if (twoBlocks) {
                    s.Begin();
                    s.Filler(size + 3000);
                    s.w.EndBlock(false);
                }
                const Bytes stream = s.w.Stream(uint32_t(s.data.size()));
                Bytes out(s.data.size());
                ASSERT_EQ(LzDecompress(stream.data(), out.data(), uint32_t(stream.size()), uint32_t(out.size())),
                          s.data.size())
                    << c.name << ", tail " << tail << (twoBlocks ? ", two blocks" : "");
                ASSERT_TRUE(out == s.data) << c.name << ", tail " << tail << (twoBlocks ? ", two blocks" : "");
            }
        }
    }
}

// References that reach exactly the first byte of the output are read, one
// byte further is refused, wherever the reference stands.
TEST(LzReader, ReferenceToTheFirstByte) {
    for (uint32_t at : {2u, 17u, 255u, 256u, 1000u, 8191u}) {
        for (const bool pastStart : {false, true}) {
            const uint32_t d = at + (pastStart ? 1 : 0);
            if (d > 8191) continue;  // no such distance
            Script s;
            s.Begin();
            s.Filler(at);
            if (pastStart) {
                s.w.Match(d, 30);
                s.data.insert(s.data.end(), 30, 0);
            } else {
                s.Match(d, 30);
            }
            s.Filler(at + 30 + 2000);
            s.w.EndBlock(false);
            const Bytes stream = s.w.Stream(uint32_t(s.data.size()));
            SCOPED_TRACE(at);
            EXPECT_TRUE(SameAsReference(stream));
            Bytes out(s.data.size());
            const uint32_t r =
                LzDecompress(stream.data(), out.data(), uint32_t(stream.size()), uint32_t(out.size()));
            if (pastStart) {
                EXPECT_EQ(r, 0u);
            } else {
                EXPECT_EQ(r, s.data.size());
                EXPECT_TRUE(out == s.data);
            }
        }
    }
}
