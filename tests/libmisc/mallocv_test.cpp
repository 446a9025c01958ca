/*
 * Tests three allocators that hand out pieces of one region. MallocVHeap only moves a cursor
 * forward and gives memory back all at once, through Reset() or Release(). MallocVMG tracks pieces
 * with a fixed number of descriptors, splitting them on allocation and merging free neighbours.
 * MallocRing advances a head and frees from the tail up to recorded marks. Regions without a
 * caller's buffer draw on the core heap, so CoreSystemInit() has to run before their Init().
 * Failures return null or 0 and raise an alert, which an AlertSink collects for counting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Gives each test a fresh 4096-byte region from the core heap and hands it back afterwards, so a
// test that fills the region does not affect the next.
class Region : public testing::Test {
protected:
    void SetUp() override {
        CoreSystemInit();
        ASSERT_TRUE(CoreIsSetUp());
        region.Init(kSize);
        ASSERT_NE(region.Base(), nullptr);
    }
    void TearDown() override { region.Release(); }
    static constexpr int kSize = 4096;
    MallocVHeap region;
};

TEST_F(Region, MemoryComesFromTheCoreHeapAligned) {
    EXPECT_EQ(Addr(region.Base()) % 16, 0u);
    MemBlock* h = CoreHeap().FindBlock(region.Base());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(MemHeap::IsUsed(h));
    EXPECT_EQ(region.Left(), kSize);
}

// Rounding happens before an allocation, not after it. The first byte leaves the cursor at 1, the
// second request rounds it to 16 and ends at 17, so 17 bytes are gone and not 32.
TEST_F(Region, SmallAllocationsAreAlignedAndGapsCountAsUsed) {
    char* a = static_cast<char*>(region.Alloc(1));
    char* b = static_cast<char*>(region.Alloc(1));
    EXPECT_EQ(a, reinterpret_cast<char*>(region.Base()));
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(region.Left(), kSize - 17);
}

TEST_F(Region, ExactRestFitsAndOneMoreByteFails) {
    plat::AlertSink sink;
    region.Alloc(96);
    region.Alloc(16);  // cursor on a 16-byte boundary
    // The cursor is at 112 here, so 3984 bytes remain and no rounding takes any of them. Off a
    // boundary, asking for all of Left() would fail.
    const int rest = region.Left();
    void* big = region.Alloc(rest);
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(region.Left(), 0);
    region.Reset();
    EXPECT_EQ(region.Alloc(1), region.Base());
    region.Reset();
    EXPECT_EQ(region.Alloc(kSize + 1), nullptr);
    EXPECT_EQ(sink.CountOf("tarin mem"), 1u);
    EXPECT_EQ(region.Alloc(0), nullptr);
    EXPECT_EQ(region.Alloc(-5), nullptr);
    EXPECT_EQ(sink.CountOf("mallocv size 0"), 2u);
    // None of the refused requests moved the cursor.
    EXPECT_EQ(region.Left(), kSize);
}

TEST_F(Region, AlignmentChangesAndBadValuesAlert) {
    plat::AlertSink sink;
    EXPECT_EQ(region.SetAlignSize(64), 16);
    region.Alloc(1);
    EXPECT_EQ(Addr(region.Alloc(1)) % 64, 0u);
    // 100 is no power of two, so the call alerts, keeps 64 and returns it.
    EXPECT_EQ(region.SetAlignSize(100), 64);
    EXPECT_EQ(sink.CountOf("libcpu.cpp(694) : SetAlignSize , size ga okasi."), 1u);
    EXPECT_EQ(region.GetAlignSize(), 64);
}

// A caller's buffer that is not 16-aligned loses its first bytes to the
// rounding; the region must not reach past the buffer's end.
TEST(RegionBuffer, UnalignedExternalBufferStaysInside) {
    alignas(16) static char buffer[256 + 16];
    char* start = buffer + 4;
    MallocVHeap region;
    // The region may use buffer + 4 up to buffer + 260. Its base rounds up to buffer + 16, which
    // leaves 244 bytes and room for 15 blocks of 16, ending at buffer + 256. If the rounding were
    // not taken off the size, a 16th would end at buffer + 272.
    region.Init(256, start);
    EXPECT_EQ(Addr(region.Base()), Addr(buffer + 16));
    plat::AlertSink sink;
    while (region.Alloc(16)) {
    }
    EXPECT_LE(Addr(region.Cursor()), Addr(start + 256));
    region.Release();
}

// A failed Init() alerts and leaves an object that can still be called: Alloc() then refuses and
// raises its own alert.
TEST(RegionBuffer, NoMemoryMeansEveryAllocationFails) {
    CoreSystemInit();
    plat::AlertSink sink;
    MallocVHeap region;
    region.Init(2000000000);
    EXPECT_EQ(sink.CountOf("tarin malv i"), 1u);
    EXPECT_EQ(region.Alloc(16), nullptr);
    EXPECT_EQ(sink.CountOf("tarin mem"), 1u);
}

TEST(RegionThreads, ConcurrentAllocationsNeverOverlap) {
    CoreSystemInit();
    MallocVHeap region;
    region.Init(64 * 1024);
    // One inner vector per thread, all created up front, so the threads share nothing but the
    // region itself.
    std::vector<std::vector<char*>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) got[t].push_back(static_cast<char*>(region.Alloc(40)));
        });
    for (auto& t : threads) t.join();
    std::vector<char*> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    // Null sorts before any other pointer, so a valid first entry proves that all 800 allocations
    // succeeded.
    ASSERT_NE(all.front(), nullptr);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i] - all[i - 1], 48);
    // Requests of 40 bytes start 48 apart, but the last is not followed by padding: the cursor
    // stops at 799 * 48 + 40 = 38392, which is why 8 is added back.
    EXPECT_EQ(region.Left(), 64 * 1024 - 800 * 48 + 8);
    region.Release();
}

}  // namespace

namespace {

struct VmgFixture : testing::Test {
    void SetUp() override { CoreSystemInit(); }
    alignas(16) uint8_t buffer[4096 + 16];
};

TEST_F(VmgFixture, PiecesSplitMergeAndStaySorted) {
    MallocVMG vmg;
    ASSERT_EQ(vmg.Init(16, 4096, buffer), 1);
    // 16 bytes of the region are never offered for allocation.
    EXPECT_EQ(vmg.FreeBytes(), 4096 - 16);
    uint8_t* a = static_cast<uint8_t*>(vmg.Alloc(100));
    uint8_t* b = static_cast<uint8_t*>(vmg.Alloc(200));
    uint8_t* c = static_cast<uint8_t*>(vmg.Alloc(300));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a, buffer);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_LT(a + 100, b + 1);
    // Three allocations and the free remainder. Freeing b alone merges nothing, since both
    // neighbours are in use; freeing a then joins the two, and freeing c joins the pieces on
    // either side of it.
    EXPECT_EQ(vmg.PieceCount(), 4);
    EXPECT_EQ(vmg.Free(b), 1);
    EXPECT_EQ(vmg.Free(a), 1);  // merges with b's piece
    EXPECT_EQ(vmg.PieceCount(), 3);
    EXPECT_TRUE(vmg.Check());
    EXPECT_EQ(vmg.Free(c), 1);  // everything merges back
    EXPECT_EQ(vmg.PieceCount(), 1);
    EXPECT_EQ(vmg.FreeBytes(), 4096 - 16);
    EXPECT_TRUE(vmg.Check());
}

TEST_F(VmgFixture, ErrorsAlertAndChangeNothing) {
    plat::AlertSink sink;
    MallocVMG vmg;
    // With two descriptors, the first allocation uses one for itself and one for the remainder.
    vmg.Init(2, 4096, buffer);
    void* a = vmg.Alloc(100);
    EXPECT_EQ(vmg.Alloc(0), nullptr);
    EXPECT_EQ(sink.CountOf("mallocv size 0"), 1u);
    EXPECT_EQ(vmg.Alloc(100000), nullptr);
    EXPECT_EQ(sink.CountOf("mallocv list err"), 1u);
    // Both descriptors are taken: the next piece cannot be split off.
    void* b = vmg.Alloc(100);
    // Failing to split raises an alert but does not fail the request.
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(sink.CountOf("mallocv list err2"), 1u);
    int local = 0;
    EXPECT_EQ(vmg.Free(&local), 0);
    EXPECT_EQ(sink.CountOf("vfree err 3"), 1u);
    EXPECT_EQ(vmg.Free(a), 1);
    // A repeated free is reported and returns 0, whereas MemHeap ends the program for the same
    // mistake.
    EXPECT_EQ(vmg.Free(a), 0);
    EXPECT_EQ(sink.CountOf("vfree mem damage"), 1u);
    EXPECT_TRUE(vmg.Check());
}

TEST_F(VmgFixture, RandomMixKeepsDescriptorsConsistent) {
    MallocVMG vmg;
    vmg.Init(64, 4096, buffer);
    plat::AlertSink sink;  // exhaustion is expected now and then
    std::vector<void*> live;
    for (int step = 0; step < 2000; ++step) {
        // At most 40 pieces are live. With free gaps between them they could need up to 81
        // descriptors, more than the 64 given, so descriptors can run out as well as bytes.
        if (live.empty() || (plat::Rand() % 3 != 0 && live.size() < 40)) {
            if (void* p = vmg.Alloc(1 + plat::Rand() % 200)) live.push_back(p);
        } else {
            size_t i = static_cast<size_t>(plat::Rand()) % live.size();
            ASSERT_EQ(vmg.Free(live[i]), 1);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(vmg.Check()) << step;
    }
    for (void* p : live) vmg.Free(p);
    EXPECT_EQ(vmg.PieceCount(), 1);
}

TEST(RingRegion, MarksGiveMemoryBackAndTheHeadWraps) {
    CoreSystemInit();
    plat::AlertSink sink;
    MallocRing ring;
    ASSERT_EQ(ring.Init(1024, 4), 1);
    EXPECT_NE(ring.Alloc(400), nullptr);  // 0..400
    // Mark() records the current head under an id and returns the number of marks held before it.
    EXPECT_EQ(ring.Mark(7), 0);
    uint8_t* b = static_cast<uint8_t*>(ring.Alloc(400));  // 400..800
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ring.Mark(8), 1);
    // The head is at 800, and 800 + 400 passes the end at 1024.
    EXPECT_EQ(ring.Alloc(400), nullptr);  // no room before the end, tail still at the start
    EXPECT_EQ(sink.CountOf("mallocr tarin mem"), 1u);
    EXPECT_EQ(ring.ReleaseToMark(7), 1);  // tail to 400: the start is free again
    EXPECT_EQ(ring.Tail(), 400);
    EXPECT_EQ(ring.MarkCount(), 1);
    uint8_t* c = static_cast<uint8_t*>(ring.Alloc(300));  // wraps
    ASSERT_NE(c, nullptr);
    EXPECT_LT(c, b);
    // The head is at 300 after the wrap, so 100 more bytes would end at 400, where the tail
    // stands.
    EXPECT_EQ(ring.Alloc(100), nullptr);  // would reach the tail
    EXPECT_EQ(ring.ReleaseToMark(-1), 1);  // oldest (8): tail to 800
    EXPECT_EQ(ring.Tail(), 800);
    // An id that was never marked releases nothing.
    EXPECT_EQ(ring.ReleaseToMark(99), 0);
    EXPECT_EQ(ring.Alloc(0), nullptr);
    EXPECT_EQ(sink.CountOf("mallocr size 0"), 1u);
    ring.Reset();
    EXPECT_EQ(ring.Head(), 0);
    EXPECT_EQ(ring.MarkCount(), 0);
    ring.Release();
}

}  // namespace
