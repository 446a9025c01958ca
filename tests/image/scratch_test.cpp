// The picture readers' kept buffers: what comes back is served again,
// always zeroed, and only within the kept total.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "image/scratch.h"

namespace {

constexpr size_t kMb = 1u << 20;

bool AllZero(const std::vector<uint8_t>& v) {
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
}

class Scratch : public ::testing::Test {
protected:
    void SetUp() override { ReleaseScratchBytes(); }
    void TearDown() override { ReleaseScratchBytes(); }
};

TEST_F(Scratch, GivenBackBufferServesTheNextPictureZeroed) {
    std::vector<uint8_t> first = TakeScratchBytes(3 * kMb);
    ASSERT_EQ(first.size(), 3 * kMb);
    ASSERT_TRUE(AllZero(first));
    std::fill(first.begin(), first.end(), uint8_t{0xA5});
    const uint8_t* where = first.data();
    GiveScratchBytes(first);
    EXPECT_TRUE(first.empty());
    EXPECT_GE(KeptScratchBytes(), 3 * kMb);
    // A larger request cannot use it; a smaller one gets it, zeroed (a level
    // below one tile is never written and must read as zero).
    std::vector<uint8_t> larger = TakeScratchBytes(4 * kMb);
    EXPECT_NE(larger.data(), where);
    EXPECT_GE(KeptScratchBytes(), 3 * kMb);
    std::vector<uint8_t> smaller = TakeScratchBytes(2 * kMb + 7);
    EXPECT_EQ(smaller.data(), where);
    EXPECT_EQ(smaller.size(), 2 * kMb + 7);
    EXPECT_TRUE(AllZero(smaller));
    EXPECT_EQ(KeptScratchBytes(), 0u);
    // Small buffers are not kept; the total stays bounded; release frees all.
    std::vector<uint8_t> tiny = TakeScratchBytes(1000);
    GiveScratchBytes(tiny);
    EXPECT_EQ(KeptScratchBytes(), 0u);
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> v = TakeScratchBytes(8 * kMb + size_t(i));
        GiveScratchBytes(v);
    }
    EXPECT_LE(KeptScratchBytes(), 24 * kMb);
    EXPECT_GT(KeptScratchBytes(), 0u);
    ReleaseScratchBytes();
    EXPECT_EQ(KeptScratchBytes(), 0u);
}

// Loader threads take and give back at once: every buffer served is whole
// and zeroed, and no two threads ever get the same one.
TEST_F(Scratch, BuffersSharedBetweenLoaderThreads) {
    std::vector<std::thread> threads;
    std::vector<int> faults(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &faults] {
            for (int i = 0; i < 40; ++i) {
                const size_t n = kMb / 2 + size_t((i * 7 + t * 13) % 9) * (kMb / 4);
                std::vector<uint8_t> v = TakeScratchBytes(n);
                if (v.size() != n || !AllZero(v)) ++faults[size_t(t)];
                std::fill(v.begin(), v.end(), uint8_t(t + 1));
                std::this_thread::yield();
                if (std::any_of(v.begin(), v.end(), [t](uint8_t b) { return b != uint8_t(t + 1); })) ++faults[size_t(t)];
                GiveScratchBytes(v);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(faults[size_t(t)], 0) << "thread " << t;
    EXPECT_LE(KeptScratchBytes(), 24 * kMb);
}

}  // namespace
