/*
 * Exercises the LZ compressor and decompressor from both sides: the writer's output is compared
 * byte for byte with hand-built or reference streams, and the reader is given valid, malformed and
 * cut ones. Most tests go through two helpers: one decodes into a buffer of an exact, chosen size,
 * the other compresses, decodes and returns the result for comparison. Hand-built streams come
 * from a token writer that needs each block opened, filled and closed before the stream is taken
 * with a declared size. The remaining tests cover length-prefixed blocks, progress callbacks,
 * whose settings outlast a call and must be cleared afterwards, and calls made from several
 * threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/lz.h"
#include "fixtures/lz_reference.h"
#include "fixtures/lz_writer.h"

using fixtures::LzCompressed;
using fixtures::LzTokenWriter;
using fixtures::MixedCorpus;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Decodes with a destination exactly U bytes long (ASan sees any overrun).
uint32_t Decode(const Bytes& stream, Bytes& out, uint32_t capacity) {
    // Old contents are dropped and each byte becomes 0xCC, so a caller can tell whether a refused
    // stream wrote anything.
    out.assign(capacity, 0xCC);
    return LzDecompress(stream.data(), out.data(), static_cast<uint32_t>(stream.size()), capacity);
}

// The destination is exactly the input's size. The size check is an EXPECT because an ASSERT can't
// be used in a function that returns a value; after a failure the buffer is still returned, for
// the caller to compare.
Bytes RoundTrip(const Bytes& data) {
    const Bytes stream = LzCompressed(data);
    Bytes out;
    EXPECT_EQ(Decode(stream, out, static_cast<uint32_t>(data.size())), data.size());
    return out;
}

}  // namespace

TEST(Lz, AbcStreamIsByteExact) {
    // Header first: declared size 3 and block count 1, both low byte first. The block length that
    // follows, 0x000A, is the 19 bytes less the 8 of the header and the closing continuation byte.
    const Bytes expected = {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0A, 0x00,
                            0x00, 0x18, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(LzCompressed(FromText("abc")), expected);
    Bytes out;
    EXPECT_EQ(Decode(expected, out, 3), 3u);
    EXPECT_EQ(out, FromText("abc"));
}

// The compressor's choice of tokens, compared with a hand-built stream.
TEST(Lz, EncoderPicksTokens) {
    struct Case {
        const char* name;
        Bytes input;
        std::function<void(LzTokenWriter&)> tokens;
    };
    // The lengths sit on both sides of the shortest run: 14 equal bytes become a run, while 13
    // become one literal and a reference of 12 at distance 1, which copies the byte it has just
    // written.
    const Case cases[] = {
        {"100 equal bytes: one long run", Bytes(100, 'x'), [](LzTokenWriter& w) { w.Run(100, 'x'); }},
        {"14 equal bytes: short run", Bytes(14, 'x'), [](LzTokenWriter& w) { w.Run(14, 'x'); }},
        {"10 equal bytes: literal and reference", Bytes(10, 'x'),
         [](LzTokenWriter& w) {
             w.Literal('x');
             w.Match(1, 9);
         }},
        {"13 equal bytes: too short for a run", Bytes(13, 'x'),
         [](LzTokenWriter& w) {
             w.Literal('x');
             w.Match(1, 12);
         }},
        {"repeated word", FromText("abcdabcd"),
         [](LzTokenWriter& w) {
             for (char c : std::string("abcd")) w.Literal(uint8_t(c));
             w.Match(4, 4);
         }},
        {"nearer candidate wins a tie", FromText("abcXabcYabcZ"),
         [](LzTokenWriter& w) {
             for (char c : std::string("abcX")) w.Literal(uint8_t(c));
             // At the third "abc" the candidates at distances 4 and 8 both match 3 bytes, so the
             // expected distance of 4 shows that the nearer one is kept.
             w.Match(4, 3);
             w.Literal('Y');
             w.Match(4, 3);
             w.Literal('Z');
         }},
        {"match wins a tie against a run",
         [] {
             Bytes b(20, 'x');
             b.push_back('y');
             b.insert(b.end(), 20, 'x');
             return b;
         }(),
         [](LzTokenWriter& w) {
             w.Run(20, 'x');
             w.Literal('y');
             // At offset 21 a run of 20 and a reference to the first 20 bytes cover the same
             // length; the reference is expected.
             w.Match(21, 20);
         }},
        {"longest match is 269",
         [] {
             Bytes b;
             // The values climb by 1 up to 255, then by 2 from 0 to 86. No pair of neighbours
             // occurs twice in these 300 bytes, so the writer has nothing to refer to and must
             // emit literals.
             for (int i = 0; i < 300; ++i) b.push_back(uint8_t(i < 256 ? i : 2 * (i - 256)));
             // The copy is needed because a vector's insert must not be given iterators into that
             // same vector.
             const Bytes head(b.begin(), b.begin() + 280);
             b.insert(b.end(), head.begin(), head.end());
             return b;
         }(),
         [](LzTokenWriter& w) {
             for (int i = 0; i < 300; ++i) w.Literal(uint8_t(i < 256 ? i : 2 * (i - 256)));
             // The repeated 280 bytes exceed one reference, so they split into 269 and 11 at the
             // same distance.
             w.Match(300, 269);
             w.Match(300, 11);
         }},
    };
    for (const Case& c : cases) {
        LzTokenWriter w;
        w.BeginBlock();
        c.tokens(w);
        w.EndBlock(false);
        // Each input fits in one block, so one BeginBlock and EndBlock pair builds the whole
        // expected stream.
        EXPECT_EQ(LzCompressed(c.input), w.Stream(uint32_t(c.input.size()))) << c.name;
        EXPECT_EQ(RoundTrip(c.input), c.input) << c.name;
    }
}

// 32752 bytes still fit in one block, and one byte more opens a second.
TEST(Lz, BlockBoundary) {
    const Bytes one = MixedCorpus(32752, 7);
    const Bytes s1 = LzCompressed(one);
    EXPECT_EQ(s1[4], 1);  // N
    EXPECT_EQ(s1.back(), 0);

    Bytes two = one;
    two.push_back('q');
    const Bytes s2 = LzCompressed(two);
    EXPECT_EQ(s2[4], 2);
    // The second block holds the single byte as one literal.
    LzTokenWriter last;
    last.BeginBlock();
    last.Literal('q');
    last.EndBlock(false);
    // The declared size of 0 has no effect here: it lies in the 8 header bytes that the comparison
    // below skips.
    const Bytes tail = last.Stream(0);
    // Must stop the test on failure, since the iterator arithmetic below would otherwise step
    // before the start of s2.
    ASSERT_GT(s2.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin() + 8, tail.end(), s2.end() - (tail.size() - 8)));
    EXPECT_EQ(s2[s2.size() - tail.size() + 8 - 1], 1);  // continuation of the first block
    EXPECT_EQ(RoundTrip(two), two);
}

TEST(Lz, RoundTripsMixedData) {
    // Includes the sizes one below and one above a block of 32752, and 65504, which is exactly two
    // blocks.
    const size_t sizes[] = {1, 2, 3, 4, 5, 17, 4095, 32751, 32753, 65504, 200000};
    for (size_t size : sizes) {
        const Bytes data = MixedCorpus(size, uint32_t(size));
        EXPECT_EQ(RoundTrip(data), data) << size;
        EXPECT_LE(LzCompressed(data).size(), LzCompressBound(uint32_t(size))) << size;
    }
    // Incompressible bytes stay within the bound.
    Bytes noise(70000);
    uint32_t s = 99;
    // Takes bits 23 to 30 of the generator, as the low bits of such a sequence repeat after short
    // periods.
    for (auto& b : noise) b = uint8_t((s = s * 1103515245u + 12345u) >> 23);
    EXPECT_LE(LzCompressed(noise).size(), LzCompressBound(70000));
    EXPECT_EQ(RoundTrip(noise), noise);
}

TEST(Lz, DeclaredSizeLimit) {
    Bytes max(kLzMaxUnpacked, 0);
    // A mark every 4099 bytes breaks up the zeros. Since 4099 leaves 3 modulo 256, the marks run
    // 0, 3, 6 and so on, so neighbouring ones differ and a misplaced stretch shows.
    for (size_t i = 0; i < max.size(); i += 4099) max[i] = uint8_t(i);
    EXPECT_EQ(RoundTrip(max), max);

    max.push_back(1);
    const Bytes over = LzCompressed(max);
    Bytes out;
    // The destination has room for the whole input, so the refusal can't come from the capacity.
    EXPECT_EQ(Decode(over, out, uint32_t(max.size())), 0u);
    // Refused before anything is written.
    EXPECT_EQ(out[0], 0xCC);
}

TEST(Lz, DecodesEveryTokenForm) {
    LzTokenWriter w;
    w.BeginBlock();
    w.Literal('a');
    w.Literal('b');
    // Thirteen bytes are copied from only two, so the reader has to pick up bytes this same token
    // wrote. The output then ends in 'a', and the next token, at distance 3, yields "ab" and
    // breaks the alternation.
    w.Match(2, 13);                  // overlapping copy repeats "ab"
    w.Match(3, 2, true);             // 13-bit form with a small distance
    w.Run(4109, 'z');                // longest run
    w.Run(29, 'y');                  // longest short run
    w.Run(20, 'w', true);            // long form of a short count
    w.Match(4109 + 29 + 20, 269);    // longest reference, far back
    w.EndBlock(true);
    w.BeginBlock();                  // next block refers into the previous one
    w.Match(4400, 6);
    w.EndBlock(false);

    Bytes expect = FromText("ab");
    // Appending one byte at a time, with the source index taken from the growing size, gives the
    // overlap its meaning: the third byte reads offset 0, the fifth reads offset 2, itself a copy.
    for (int i = 0; i < 13; ++i) expect.push_back(expect[expect.size() - 2]);
    for (int i = 0; i < 2; ++i) expect.push_back(expect[expect.size() - 3]);
    expect.insert(expect.end(), 4109, 'z');
    expect.insert(expect.end(), 29, 'y');
    expect.insert(expect.end(), 20, 'w');
    // 4175 bytes stand before this reference, so distance 4158 starts at offset 17, the first 'z'.
    for (int i = 0; i < 269; ++i) expect.push_back(expect[expect.size() - (4109 + 29 + 20)]);
    // The first block ends at 4444 bytes; distance 4400 reaches back to offset 44, still among its
    // 'z' bytes.
    for (int i = 0; i < 6; ++i) expect.push_back(expect[expect.size() - 4400]);

    const Bytes stream = w.Stream(uint32_t(expect.size()));
    Bytes out;
    EXPECT_EQ(Decode(stream, out, uint32_t(expect.size())), expect.size());
    EXPECT_EQ(out, expect);
}

TEST(Lz, StopsAtDeclaredSize) {
    // Blocks after the declared size has been produced are never read.
    LzTokenWriter w;
    w.BeginBlock();
    w.Run(20, 'a');
    w.EndBlock(true);
    w.BeginBlock();
    // Only 20 bytes exist at this point, so a distance of 100 would reach before the output.
    w.Match(100, 5);  // would be invalid if decoded
    w.EndBlock(false);
    Bytes out;
    EXPECT_EQ(Decode(w.Stream(20), out, 20), 20u);
    EXPECT_EQ(out, Bytes(20, 'a'));
}

// Streams that must be refused (result 0) without reading or writing out of
// bounds: the destination is exactly the declared size.
TEST(Lz, RefusesMalformedStreams) {
    struct Case {
        const char* name;
        uint32_t declared;
        std::function<void(LzTokenWriter&)> tokens;
        uint32_t capacity = 0;  // 0: the declared size
    };
    // In the cases with a bad distance the token lengths add up to the declared size, for example
    // 40 + 260 = 300, so the distance alone is at fault. The overlong cases exceed the declared
    // size by a single byte, such as 21 against 20.
    const Case cases[] = {
        {"declared size 0", 0, [](LzTokenWriter& w) { w.Literal('a'); }},
        {"reference before the start", 3,
         [](LzTokenWriter& w) {
             w.Literal('a');
             w.Match(2, 2);
         }},
        {"far reference before the start", 300,
         [](LzTokenWriter& w) {
             w.Run(40, 'a');
             w.Match(4000, 260);
         }},
        {"distance 0", 4,
         [](LzTokenWriter& w) {
             w.Literal('a');
             w.Match(0, 3);
         }},
        {"reference longer than the declared size", 5,
         [](LzTokenWriter& w) {
             w.Literal('a');
             w.Match(1, 5);
         }},
        {"run longer than the declared size", 20, [](LzTokenWriter& w) { w.Run(21, 'a'); }},
        {"literal past the declared size", 2,
         [](LzTokenWriter& w) {
             for (int i = 0; i < 3; ++i) w.Literal('a');
         }},
        {"block output above 262,128", kLzMaxUnpacked,
         [](LzTokenWriter& w) {
             // 63 runs give 258,867 bytes and the 64th brings 262,976, so the last one crosses the
             // block limit. Declaring the largest allowed size keeps the output below the declared
             // size.
             for (int i = 0; i < 64; ++i) w.Run(4109, 'a');
         }},
        {"declared size above the capacity", 3,
         [](LzTokenWriter& w) {
             for (int i = 0; i < 3; ++i) w.Literal('a');
         },
         2},
        {"stops before the declared size", 10,
         [](LzTokenWriter& w) {
             for (int i = 0; i < 3; ++i) w.Literal('a');
         }},
    };
    for (const Case& c : cases) {
        LzTokenWriter w;
        w.BeginBlock();
        c.tokens(w);
        w.EndBlock(false);
        Bytes out;
        // A capacity left at 0 falls back to the declared size; only the case that tests a
        // destination too small sets its own.
        EXPECT_EQ(Decode(w.Stream(c.declared), out, c.capacity ? c.capacity : c.declared), 0u) << c.name;
    }

    // A continuation byte of 0 ends the stream early: short output is refused.
    LzTokenWriter early;
    early.BeginBlock();
    early.Run(14, 'a');
    early.EndBlock(false);
    early.BeginBlock();
    early.Run(14, 'b');
    early.EndBlock(false);
    Bytes out;
    // Decoding ends after 14 of the 28 declared bytes, and the result is 0, not the 14 bytes
    // produced.
    EXPECT_EQ(Decode(early.Stream(28), out, 28), 0u);

    // Declared size above the limit.
    Bytes big = LzCompressed(Bytes(64, 'a'));
    // Overwrites the three low bytes of the declared size. The fourth is already 0, since the
    // stream was made from 64 bytes. The capacity passed below equals the new size, so it isn't
    // the cause of the refusal.
    big[0] = 0x01;
    big[1] = 0xE1;
    big[2] = 0x3E;  // 4,120,833
    Bytes huge;
    EXPECT_EQ(Decode(big, huge, 4120833), 0u);
}

TEST(Lz, RefusesEveryTruncation) {
    const Bytes data = MixedCorpus(40000, 3);
    const Bytes stream = LzCompressed(data);
    for (size_t cut = 0; cut + 1 < stream.size(); cut += (cut < 64 || stream.size() - cut < 64) ? 1 : 97) {
        // An exact-size copy puts the end of the buffer at the cut, so a read beyond it leaves the
        // allocation.
        const Bytes part(stream.begin(), stream.begin() + cut);
        Bytes out(data.size());
        const uint32_t r = LzDecompress(part.data(), out.data(), uint32_t(part.size()), uint32_t(out.size()));
        // The data spans two blocks, so a cut in the second leaves the first one complete; even
        // then the result must be 0 and not a partial count.
        EXPECT_EQ(r, 0u) << "cut at " << cut;
    }
}

TEST(Lz, CompressedBlockHelpers) {
    const Bytes data = MixedCorpus(5000, 11);
    // Room for the 4-byte packed length in front of the stream, plus the largest size the stream
    // can take.
    Bytes block(4 + LzCompressBound(5000));
    const uint32_t written = LzWriteBlock(data.data(), 5000, block.data());
    block.resize(written);
    EXPECT_EQ(LzStreamUnpackedSize(block.data() + 4, block.size() - 4), 5000u);

    Bytes out(5000);
    size_t used = 0;
    EXPECT_EQ(LzReadBlock(block.data(), block.size(), out.data(), 5000, &used), 5000u);
    // The consumed count includes the 4-byte prefix, so it equals everything LzWriteBlock
    // reported.
    EXPECT_EQ(used, block.size());
    EXPECT_EQ(out, data);
    // A packed length running past the bytes there is refused.
    EXPECT_EQ(LzReadBlock(block.data(), block.size() - 1, out.data(), 5000), 0u);
    // Three bytes can't hold even the length prefix.
    EXPECT_EQ(LzReadBlock(block.data(), 3, out.data(), 5000), 0u);
}

TEST(Lz, ProgressAndAbort) {
    struct Log {
        std::vector<int> percents;
        int abortAt = -1;
    } log;
    // Captures nothing and reaches the log through the user pointer. It returns 1 on the call
    // whose number equals abortAt and 0 otherwise; -1 matches no count, so it turns aborting off.
    auto fn = [](void* user, uint32_t, int percent) {
        Log* l = static_cast<Log*>(user);
        l->percents.push_back(percent);
        return int(l->percents.size()) == l->abortAt ? 1 : 0;
    };
    const Bytes data = MixedCorpus(3 * 32752, 5);
    LzSetProgress(fn, fn, &log);
    const Bytes stream = LzCompressed(data);
    // One call for each of the three blocks, with the fraction rounded down: 1/3 gives 33 and 2/3
    // gives 66.
    EXPECT_EQ(log.percents, (std::vector<int>{33, 66, 100}));

    log.percents.clear();
    log.abortAt = 1;
    Bytes out(data.size());
    // An abort request doesn't cut the output short: the full size is still returned, LzAborted
    // reports the request, and the callback isn't called again for the later blocks.
    EXPECT_EQ(LzDecompress(stream.data(), out.data(), uint32_t(stream.size())), data.size());
    EXPECT_EQ(LzAborted(), 1);
    EXPECT_EQ(log.percents.size(), 1u);

    // Second of two parts: the percentage covers the whole job.
    log.percents.clear();
    log.abortAt = -1;
    LzSetProgressParts(1, 2);
    EXPECT_EQ(LzDecompress(stream.data(), out.data(), uint32_t(stream.size())), data.size());
    // The abort raised in the earlier call must not carry over into this one.
    EXPECT_EQ(LzAborted(), 0);
    EXPECT_EQ(log.percents, (std::vector<int>{49, 50, 52}));
    EXPECT_EQ(out, data);
    LzSetProgressParts(0, 0);
    // The log lives on this test's stack, so the callbacks must be removed before it goes out of
    // scope, or a later call could write through a dangling pointer.
    LzSetProgress(nullptr, nullptr, nullptr);
}

// Each call keeps its own state, so loaders on several threads may unpack at once.
TEST(LzThreads, ConcurrentCallsAreIndependent) {
    std::vector<std::thread> threads;
    // Holds int and not bool because vector<bool> packs its elements into shared words, and
    // threads writing neighbouring ones would race. With int, each thread writes its own element.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            const Bytes data = MixedCorpus(60000, uint32_t(t + 20));
            const Bytes stream = LzCompressed(data);
            Bytes out(data.size());
            ok[size_t(t)] = LzDecompress(stream.data(), out.data(), uint32_t(stream.size())) == data.size() &&
                            out == data;
        });
    }
    // Joining makes the results visible to this thread before they are read; destroying a thread
    // that is still joinable would end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

// However the writer finds its matches, its stream is the one the plain walk
// of every candidate makes: low-entropy data (long chains), runs, repeats.
TEST(Lz, WriterMatchesThePlainChainWalk) {
    struct Case {
        const char* name;
        std::function<uint8_t(size_t, uint32_t)> byte;
    };
    const Case cases[] = {
        {"two symbols", [](size_t, uint32_t r) { return uint8_t(r % 2); }},
        {"three symbols", [](size_t, uint32_t r) { return uint8_t('a' + r % 3); }},
        {"four symbols", [](size_t, uint32_t r) { return uint8_t(r % 4); }},
        {"four symbols in long repeats",
         [](size_t i, uint32_t r) { return uint8_t((i % 700) * 13 % 4 + (r % 97 == 0)); }},
        {"sixteen symbols", [](size_t, uint32_t r) { return uint8_t(r % 16); }},
        {"sparse ones", [](size_t, uint32_t r) { return uint8_t(r % 16 == 0); }},
        {"short runs between a long period", [](size_t i, uint32_t) { return uint8_t((i / 13) % 2 ? 0 : i * 7); }},
        {"repeated noisy record",
         [](size_t i, uint32_t r) { return uint8_t((i % 1000) * 31 % 7 + (r % 64 == 0 ? 1 : 0)); }},
        {"noise", [](size_t, uint32_t r) { return uint8_t(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarted for each case, so every pattern is fed the same sequence of draws.
        uint32_t x = 7;
        Bytes data(2 * kLzBlockSize + 1000);
        for (size_t i = 0; i < data.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // Passes the upper 16 bits. The lowest bit of x flips at each step, so "two symbols"
            // built from it would be a plain 0, 1, 0, 1 pattern and not low-entropy noise.
            data[i] = c.byte(i, x >> 16);
        }
        const Bytes mine = LzCompressed(data);
        EXPECT_TRUE(mine == fixtures::LzCompressReference(data));
        Bytes out;
        EXPECT_EQ(Decode(mine, out, uint32_t(data.size())), data.size());
        EXPECT_TRUE(out == data);
    }
    const Bytes mixed = MixedCorpus(200000, 5);
    EXPECT_TRUE(LzCompressed(mixed) == fixtures::LzCompressReference(mixed));
}
