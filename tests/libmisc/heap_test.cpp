/*
 * Checks the MemHeap allocator first on private buffers, where addresses and sizes can be
 * predicted to the byte, then through the core functions on the shared core heap, and last from
 * four threads at once. The expected numbers rest on a 32-byte header before each block and
 * payloads rounded up to 16. A free block's size counts its own header, while a used block's size
 * is its payload alone. Core tests run CoreSystemInit() first and share one heap, so usage and
 * status flags are compared with values read beforehand, not with fixed ones.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "support/scoped.h"

namespace {

// A private heap over its own buffer, so the global core heap is not disturbed.
struct TestHeap {
    // std::aligned_alloc expects size to be a multiple of align, as 4096, 64 * 1024 and 1 << 20
    // are of 64. Inside the initialisers size names the parameter, so mem does not read the member
    // size, which is initialised after it.
    explicit TestHeap(uint32_t size, size_t align = 64)
        : mem(static_cast<uint8_t*>(std::aligned_alloc(align, size))), size(size) {
        heap.MallocInit(size, mem);
    }
    ~TestHeap() {
        // The block headers live inside the buffer, so the heap has to let go of it before the
        // memory is freed.
        heap.ReleaseRegion();
        std::free(mem);
    }
    // Worked out by hand so that heap.Sentinel() can be checked against it: the end marker is a
    // bare header in the last 32 bytes, at offset 4064 of a 4096-byte buffer.
    uint8_t* Sentinel() const { return mem + size - MemHeap::kHeader; }

    uint8_t* mem;
    uint32_t size;
    MemHeap heap;
};

uint8_t* U8(void* p) { return static_cast<uint8_t*>(p); }

TEST(MemHeap, FreshHeapIsOneFreeBlockBelowTheSentinel) {
    TestHeap t(4096);
    MemBlock* first = t.heap.FirstBlock();
    EXPECT_EQ(U8(first), t.mem);
    EXPECT_EQ(U8(t.heap.Sentinel()), t.Sentinel());
    // Bit 0 says the block is in use, and the top byte holds the alignment as a power of two: 4
    // for 16.
    EXPECT_EQ(t.heap.Sentinel()->flags, 0x04000001u);
    EXPECT_EQ(first->size, 4096u - 32u);
    EXPECT_EQ(t.heap.FreeTotal(), 4096 - 32);
    // Two headers come off here, the sentinel's and the free block's own, leaving 4032 bytes a
    // caller could receive.
    EXPECT_EQ(t.heap.LargestFree(), 4096 - 64);
    EXPECT_TRUE(t.heap.Check());
}

// Freeing a and c leaves two holes that both fit 100 bytes: a low one of span 4032 and a tighter
// one of 336 (300 rounds to 304, plus 32). The blocks b and d stay allocated so that the holes
// cannot merge with each other or with the free tail.
TEST(MemHeap, NormalPlacementTakesLowestFreeBlockNotBestFit) {
    TestHeap t(64 * 1024);
    void* a = t.heap.Malloc(4000);
    void* b = t.heap.Malloc(100);
    void* c = t.heap.Malloc(300);
    void* d = t.heap.Malloc(100);
    ASSERT_TRUE(a && b && c && d);
    t.heap.Free(a);
    t.heap.Free(c);
    // Without the front-first step the size-ordered walk finds the best fit...
    EXPECT_EQ(t.heap.Malloc(100, 0), c);
    t.heap.Free(c);
    // ...but normal placement prefers the lowest block.
    EXPECT_EQ(t.heap.Malloc(100), a);
    EXPECT_TRUE(t.heap.Check());
}

// The only free block spans 4064. Asking for 4000 uses 4032 with the header, and the 32 bytes left
// would hold a header and no payload, so the block could only be taken whole, which is refused for
// the last one. Asking for 3984 leaves 48 bytes, enough to split off a free block.
TEST(MemHeap, LastFreeBlockIsNeverUsedUpWhole) {
    TestHeap t(4096);
    const uint32_t span = 4096 - 32;
    testsupport::Captured captured{testsupport::Captured::Out};
    EXPECT_EQ(t.heap.Malloc(span - 64), nullptr);
    EXPECT_EQ(captured.Take(), "Warning-- Last FreeMem");
    EXPECT_NE(t.heap.Malloc(span - 80), nullptr);
    EXPECT_TRUE(t.heap.Check());
}

TEST(MemHeap, CoreMallocOfLastFreeBlockRaisesMemTarine) {
    ASSERT_TRUE(CoreSystemInit() == 0 || CoreIsSetUp());
    plat::AlertSink sink;
    testsupport::Captured captured{testsupport::Captured::Out};
    // LargestFree() is already the span less one header, so taking off another 32 asks for span -
    // 64, the same refused boundary as in the test above.
    EXPECT_EQ(CoreMalloc(static_cast<uint32_t>(CoreHeap().LargestFree()) - 32), nullptr);
    captured.Take();
    EXPECT_EQ(sink.CountOf("mem tarine"), 1u);
}

// A split needs room for a header and at least 16 bytes of payload after it. With slack 64 the
// request is 480, its span 512, and the 32 bytes left of 544 are too few, so the caller gets all
// 512. With slack 80 the request is 464, its span 496, and 48 bytes become a free block.
TEST(MemHeap, BlockWithSpanNeedPlus64IsTakenWholeAndNeedPlus80IsSplit) {
    struct Case {
        uint32_t slack;
        bool split;
    };
    for (const Case& k : {Case{64, false}, Case{80, true}}) {
        SCOPED_TRACE(k.slack);
        TestHeap t(64 * 1024);
        void* a = t.heap.Malloc(512);
        // Without this block the freed hole would merge with the large tail and its span would no
        // longer be 544.
        void* guard = t.heap.Malloc(16);
        ASSERT_TRUE(a && guard);
        t.heap.Free(a);  // a hole of span 544 at the bottom
        const uint32_t need = 544 - k.slack;
        void* p = t.heap.Malloc(need);
        ASSERT_EQ(p, a);
        MemBlock* h = t.heap.FindBlock(p);
        ASSERT_NE(h, nullptr);
        if (k.split) {
            EXPECT_EQ(h->size, need);
            MemBlock* rest = t.heap.NextBlock(h);
            EXPECT_FALSE(MemHeap::IsUsed(rest));
            EXPECT_EQ(rest->size, k.slack - 32);
        } else {
            EXPECT_EQ(h->size, 512u);
            EXPECT_EQ(t.heap.NextBlock(h), t.heap.FindBlock(guard));
        }
        EXPECT_TRUE(t.heap.Check());
    }
}

// Each 100-byte request rounds to 112. The first payload ends exactly at the sentinel, and the
// second ends where the first one's header begins, hence the extra 32 in its expected address.
TEST(MemHeap, BackPlacementStacksDownwardFromTheTop) {
    TestHeap t(64 * 1024);
    uint8_t* b1 = U8(t.heap.MallocBack(100));
    uint8_t* b2 = U8(t.heap.MallocBack(100));
    EXPECT_EQ(b1, t.Sentinel() - 112);
    EXPECT_EQ(b2, b1 - 32 - 112);
    EXPECT_EQ(t.heap.NextBlock(t.heap.FindBlock(b2)), t.heap.FindBlock(b1));
    // A normal allocation still comes from the bottom.
    EXPECT_EQ(U8(t.heap.Malloc(100)), t.mem + 32);
    t.heap.Free(b1);
    t.heap.Free(b2);
    EXPECT_TRUE(t.heap.Check());
}

// The freed hole starts at offset 480, after two blocks of 208 + 32 bytes, and mid's header is at
// 240. A limit at mid therefore excludes the hole, while one at top, which starts right behind it,
// lets it in.
TEST(MemHeap, FrontPlacementHonoursTheLimit) {
    TestHeap t(64 * 1024);
    void* low = t.heap.Malloc(200);
    void* mid = t.heap.Malloc(200);
    void* high = t.heap.Malloc(2000);
    void* top = t.heap.Malloc(100);
    t.heap.Free(high);
    // The only hole big enough lies above mid: a limit at mid refuses it.
    EXPECT_EQ(t.heap.MallocFront(1000, t.heap.FindBlock(mid)), nullptr);
    EXPECT_EQ(t.heap.MallocFront(1000, t.heap.FindBlock(top)), high);
    (void)low;
    EXPECT_TRUE(t.heap.Check());
}

// The buffer starts on a 64-byte boundary, so a payload right after the first header would sit at
// offset 32. It moves up to 64, leaving a gap of 32 bytes. The heap writes that distance into the
// four bytes before the payload, from which the header can be found again.
TEST(MemHeap, Alignment64KeepsTheGapWordBeforeThePayload) {
    TestHeap t(64 * 1024, 64);
    const int32_t initialFree = t.heap.FreeTotal();
    EXPECT_EQ(t.heap.SetAlignSize(64), 16);
    uint8_t* p = U8(t.heap.Malloc(100));
    uint8_t* q = U8(t.heap.MallocBack(100));
    ASSERT_TRUE(p && q);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    MemBlock* h = t.heap.FindBlock(p);
    const uint32_t gap = static_cast<uint32_t>(p - U8(h) - 32);
    EXPECT_GT(gap, 0u);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(p)[-1], gap);
    EXPECT_EQ(h->flags, 1u | (6u << 24));
    // SetAlignSize returns the previous value. Going back to 16 before the frees shows that blocks
    // are released by what was stored with them, not by the current setting.
    EXPECT_EQ(t.heap.SetAlignSize(16), 64);
    t.heap.Free(p);
    t.heap.Free(q);
    EXPECT_EQ(t.heap.FreeTotal(), initialFree);
    EXPECT_TRUE(t.heap.Check());
}

TEST(MemHeap, BadAlignmentAlertsAndKeepsTheOldOne) {
    TestHeap t(4096);
    plat::AlertSink sink;
    const char* msg = "libcpu.cpp(2573) : SetAlignSize , size ga okasi.";
    struct Case {
        int value;
        int after;
        bool alert;
    };
    // The cases run in order on one heap, so each starts from the alignment the last one left. 48
    // is no power of two and is refused; 8 is below the minimum and quietly leaves 16; 256 is
    // accepted; 1 << 21 is refused as too large, so 256 remains.
    for (const Case& k : {Case{48, 16, true}, Case{8, 16, false}, Case{256, 256, false},
                          Case{1 << 21, 256, true}}) {
        SCOPED_TRACE(k.value);
        sink.Clear();
        t.heap.SetAlignSize(k.value);
        EXPECT_EQ(t.heap.GetAlignSize(), k.after);
        EXPECT_EQ(sink.CountOf(msg), k.alert ? 1u : 0u);
    }
}

// Freeing b last makes it join a neighbour on both sides in one call. Each block spans 208 + 32 =
// 240, giving 720 in all, and guard keeps the tail out of the sum. FindBlock resolves old
// addresses inside b and c to the merged block because it looks for the block that contains an
// address.
TEST(MemHeap, FreeBetweenTwoFreeBlocksMergesAllThree) {
    TestHeap t(64 * 1024);
    void* a = t.heap.Malloc(200);
    void* b = t.heap.Malloc(200);
    void* c = t.heap.Malloc(200);
    void* guard = t.heap.Malloc(200);
    ASSERT_TRUE(a && b && c && guard);
    t.heap.Free(a);
    t.heap.Free(c);
    t.heap.Free(b);
    MemBlock* merged = t.heap.FindBlock(a);
    EXPECT_FALSE(MemHeap::IsUsed(merged));
    EXPECT_EQ(merged->size, 3u * (208 + 32));
    EXPECT_EQ(t.heap.FindBlock(b), merged);
    EXPECT_EQ(t.heap.FindBlock(c), merged);
    EXPECT_TRUE(t.heap.Check());
}

TEST(MemHeap, DamagedOrRepeatedFreeEndsTheProgram) {
    TestHeap t(64 * 1024);
    void* p = t.heap.Malloc(100);
    void* q = t.heap.Malloc(100);
    int outside = 0;
    // EXPECT_DEATH runs its statement in a child process, so p and q are still allocated here when
    // the later cases begin. Those cover an address inside a live payload and one outside the
    // region.
    EXPECT_DEATH(
        {
            t.heap.Free(p);
            t.heap.Free(p);
        },
        "mem damage");
    EXPECT_DEATH(t.heap.Free(U8(q) + 48), "mem damage");
    EXPECT_DEATH(t.heap.Free(&outside), "mem damage");
}

// A long random mix of the three placements, frees and alignment changes: the
// chains stay consistent, no two live blocks overlap and everything merges back.
TEST(MemHeap, RandomMixKeepsEveryChainConsistent) {
    TestHeap t(1 << 20);
    const int32_t initialFree = t.heap.FreeTotal();
    plat::SeedRand(12345);
    struct Live {
        uint8_t* p;
        uint32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    testsupport::Captured captured{testsupport::Captured::Out};
    for (int step = 0; step < 4000; ++step) {
        const int op = plat::Rand() % 10;
        if (op < 6 || live.empty()) {
            uint32_t size = 1 + static_cast<uint32_t>(plat::Rand() % 3000);
            // About one request in twenty grows to as much as 60000 bytes, so the 1 MiB heap can
            // run short and null results are part of the mix.
            if (plat::Rand() % 20 == 0) size *= 20;
            // Picks 16, 32, 64 or 128. Live blocks keep the alignment they were made with, so
            // later frees meet a mixture.
            if (plat::Rand() % 50 == 0) t.heap.SetAlignSize(16 << (plat::Rand() % 4));
            const int placement = plat::Rand() % 3;
            void* p = placement == 0   ? t.heap.Malloc(size)
                      : placement == 1 ? t.heap.MallocBack(size)
                                       : t.heap.MallocFront(size);
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % t.heap.GetAlignSize(), 0u);
                const uint8_t fill = static_cast<uint8_t>(step);
                std::memset(p, fill, size);
                live.push_back({U8(p), size, fill});
            }
        } else {
            const size_t i = static_cast<size_t>(plat::Rand()) % live.size();
            t.heap.Free(live[i].p);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(t.heap.Check()) << "step " << step;
        if (step % 100 == 0) {
            for (const Live& l : live) {
                // The first and last byte of an allocation must resolve to the same used block; a
                // wrong size or a broken chain would separate them.
                MemBlock* h = t.heap.FindBlock(l.p + l.size - 1);
                ASSERT_EQ(h, t.heap.FindBlock(l.p));
                ASSERT_TRUE(MemHeap::IsUsed(h));
            }
        }
    }
    captured.Take();
    for (const Live& l : live) {
        // Each survivor must still hold its own fill byte, which a neighbour's memset running over
        // it would have changed.
        for (uint32_t k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.fill);
        t.heap.Free(l.p);
    }
    EXPECT_TRUE(t.heap.Check());
    EXPECT_EQ(t.heap.FreeTotal(), initialFree);
    EXPECT_EQ(t.heap.FirstBlock()->size, static_cast<uint32_t>(initialFree));
}

TEST(CoreMalloc, SizeLimitsAndPlacements) {
    ASSERT_TRUE(CoreSystemInit() == 0 || CoreIsSetUp());
    ASSERT_TRUE(CoreIsSetUp());
    plat::AlertSink sink;
    struct Case {
        uint32_t size;
        int placement;
        bool tarine;
    };
    // A size of 0 and sizes above 1000000000 return null without an alert. Exactly 1000000000
    // passes that limit and fails for lack of memory, which raises one. Placement 3 fails with the
    // same alert although 64 bytes would fit.
    for (const Case& k : {Case{0, 0, false}, Case{1000000001u, 0, false}, Case{1000000000u, 0, true},
                          Case{1000000000u, 1, true}, Case{64, 3, true}}) {
        SCOPED_TRACE(k.size);
        sink.Clear();
        EXPECT_EQ(CoreMalloc(k.size, "test", k.placement), nullptr);
        EXPECT_EQ(sink.CountOf("mem tarine"), k.tarine ? 1u : 0u);
        EXPECT_EQ(sink.Count(), k.tarine ? 1u : 0u);
    }
}

TEST(CoreMalloc, BackAndFrontPlacementsComeFromOppositeEnds) {
    ASSERT_TRUE(CoreSystemInit() == 0 || CoreIsSetUp());
    void* back = CoreMallocBack(1000);
    void* front = CoreMallocFront(1000);
    void* normal = CoreMalloc(1000, "test");
    ASSERT_TRUE(back && front && normal);
    EXPECT_GT(back, front);
    EXPECT_GT(back, normal);
    // The margin of 1 MiB below the sentinel allows for blocks that already sit at the top of the
    // shared heap.
    EXPECT_GT(reinterpret_cast<uintptr_t>(back),
              reinterpret_cast<uintptr_t>(CoreHeap().Sentinel()) - 1024 * 1024);
    CoreFree(back);
    CoreFree(front);
    CoreFree(normal);
    CoreFree(nullptr);
    EXPECT_TRUE(CoreHeap().Check());
}

TEST(CoreSystem, SecondInitReturnsZeroAndStatusFlagsFollowTheirBits) {
    CoreSystemInit();
    EXPECT_EQ(CoreSystemInit(), 0);
    EXPECT_EQ(GetSystemFlags() & 1, 0);
    struct Case {
        int bit;
        int on;
        uint8_t expect;
    };
    uint8_t before = GetSystemFlags();
    // Bit numbers wrap at 32 and the result is kept in eight bits: 35 acts as 3 and 39 as 7, while
    // 8 and 40 both land on bit 8 and change nothing. The flags carry over from case to case, so
    // the order matters, and bits 3 and 7 must be clear at the start.
    for (const Case& k : {Case{3, 1, uint8_t(before | 8)}, Case{35, 1, uint8_t(before | 8)},
                          Case{3, 0, before}, Case{8, 1, before}, Case{40, 1, before}, Case{39, 1, uint8_t(before | 0x80)},
                          Case{7, 0, before}}) {
        SetSystemFlag(k.bit, k.on);
        EXPECT_EQ(GetSystemFlags(), k.expect) << k.bit;
    }
}

}  // namespace

namespace {

// Many threads allocating and freeing through the core at once.
TEST(CoreHeapThreads, ConcurrentAllocationsStayConsistent) {
    CoreSystemInit();
    const int32_t usedBefore = CoreMemCompaction().Used();
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &bad] {
            plat::SeedRand(100 + static_cast<uint32_t>(t));
            std::vector<std::pair<uint8_t*, uint32_t>> mine;
            std::vector<void*> registered;
            for (int i = 0; i < 3000; ++i) {
                const int op = plat::Rand() % 8;
                if (op == 0) {
                    void* var = nullptr;
                    if (New2(&var, 64)) registered.push_back(var);
                } else if (op == 1 && !registered.empty()) {
                    FreeRegistered(registered.back());
                    registered.pop_back();
                } else if (op < 6 || mine.empty()) {
                    const uint32_t size = 1 + static_cast<uint32_t>(plat::Rand() % 5000);
                    auto* p = static_cast<uint8_t*>(op == 5 ? CoreMallocBack(size) : CoreMalloc(size, "t"));
                    if (!p) continue;
                    // The fill is the thread's own index, so a block handed to two threads at once
                    // shows up as foreign bytes when its owner checks it before freeing.
                    std::memset(p, t, size);
                    mine.emplace_back(p, size);
                } else {
                    auto [p, size] = mine.back();
                    mine.pop_back();
                    for (uint32_t k = 0; k < size; ++k)
                        if (p[k] != t) ++bad;
                    CoreFree(p);
                }
            }
            for (auto& m : mine) CoreFree(m.first);
            for (void* r : registered) FreeRegistered(r);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    // Each thread gives back its registered blocks before it ends, so the count of used entries
    // has to return to its starting value.
    EXPECT_EQ(CoreMemCompaction().Used(), usedBefore);
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    EXPECT_TRUE(CoreHeap().Check());
}

}  // namespace
