// The heap's indexed searches against the plain walks of its lists, over long
// random sequences of every operation: the same addresses, statistics and
// block headers at every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/heap_reference.h"
#include "platform/alert.h"

namespace {

std::vector<uint8_t> RandomOps(size_t count, uint32_t seed, uint8_t freeBias, bool smallOnly = false) {
    std::vector<uint8_t> ops(count * 4);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < ops.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        ops[i] = uint8_t(x >> 24);
    }
    // Shape the mix: more frees keep the heap from filling up for good.
    for (size_t i = 0; i < ops.size(); i += 4)
        if (ops[i + 1] < freeBias) ops[i] = uint8_t(5 + (ops[i] & 1));
    // Small blocks only: thousands of free blocks, so the index has many chunks.
    if (smallOnly)
        for (size_t i = 0; i < ops.size(); i += 4) ops[i + 1] &= 63;
    return ops;
}

TEST(HeapDifferential, SameAddressesAsTheListWalks) {
    plat::AlertSink alerts;  // exhaustion and size-0 alerts are part of the run
    struct Case {
        uint32_t heapSize;
        size_t ops;
        uint8_t freeBias;
        bool smallOnly;
    };
    const Case cases[] = {
        {1u << 16, 20000, 40, false},   // a small heap that fills and fails often
        {1u << 20, 60000, 90, false},   // many small free blocks
        {16u << 20, 60000, 60, false},  // large blocks, back and front placement
        {16u << 20, 60000, 50, true},   // thousands of free blocks at once
    };
    // Index always kept, switched on and off as the free blocks come and go, never kept.
    const uint32_t thresholds[][2] = {{0, 0}, {16, 8}, {UINT32_MAX, 0}};
    for (const Case& c : cases)
        for (const auto& t : thresholds)
            for (uint32_t seed = 1; seed <= 2; ++seed) {
                std::string why;
                EXPECT_TRUE(fixtures::HeapDifferential(RandomOps(c.ops, seed, c.freeBias, c.smallOnly).data(),
                                                       c.ops * 4, c.heapSize, &why, t[0], t[1]))
                    << "heap " << c.heapSize << " index " << t[0] << "/" << t[1] << " seed " << seed << ": " << why;
            }
}

// The benchmark's own traces (about 128 and 2,000 blocks live), replayed
// address by address against the list walks.
TEST(HeapDifferential, BenchmarkTracesPlaceEveryBlockAsTheListWalks) {
    // Index always kept, and as the heap keeps it by default.
    for (const int slots : {256, 4096})
        for (const uint32_t on : {0u, 64u}) {
            std::string why;
            EXPECT_TRUE(fixtures::HeapTraceDifferential(fixtures::HeapMixTrace(slots, 200000), slots, 64u << 20, &why,
                                                        on, on / 3))
                << slots << " slots, index above " << on << ": " << why;
        }
}

}  // namespace
