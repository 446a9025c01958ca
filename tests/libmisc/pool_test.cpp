/*
 * Tests PtrArray, a fixed-capacity list of pointers that also allocates and frees its elements on
 * the core heap. The mode given to Init() decides where element memory comes from and whether each
 * slot is registered with the core's compaction table. Add() fills the next slot, removal closes
 * the gap by moving later pointers down, and Release() returns everything. The table's Used()
 * count is read before and after to show that no registration is left behind.
 */
#include <gtest/gtest.h>

#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

struct Elem {
    int value;
};

class Pool : public testing::Test {
protected:
    void SetUp() override {
        CoreSystemInit();
        ASSERT_TRUE(CoreIsSetUp());
    }
    static uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // Address halfway through the core heap, used to tell top placement from bottom placement. It
    // assumes other blocks do not fill the heap past its middle.
    static uintptr_t Middle() {
        return (Addr(CoreHeap().FirstBlock()) + Addr(CoreHeap().Sentinel())) / 2;
    }
};

TEST_F(Pool, EachModeTakesElementMemoryItsOwnWay) {
    struct Case {
        int mode;
        bool high;        // from the top of the heap
        bool registered;  // the slot is a registered variable
    };
    for (const Case& k : {Case{0, false, false}, Case{1, true, false}, Case{2, false, false}, Case{3, false, true}}) {
        SCOPED_TRACE(k.mode);
        const int usedBefore = CoreMemCompaction().Used();
        PtrArray<Elem> pool;
        pool.Init(4, "TestPool", k.mode);
        Elem* e = pool.Add(sizeof(Elem));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(pool.count, 1);
        EXPECT_EQ(pool.items[0], e);
        EXPECT_EQ(Addr(e) > Middle(), k.high);
        // Registration ties an element to the address of the slot that points to it, so the slot
        // itself is passed here, not a copy of the pointer.
        EXPECT_EQ(CoreMemCompaction().IsRegistered(e, reinterpret_cast<void**>(&pool.items[0])), k.registered);
        pool.Release();
        EXPECT_EQ(pool.items, nullptr);
        EXPECT_EQ(CoreMemCompaction().Used(), usedBefore);
    }
    EXPECT_TRUE(CoreHeap().Check());
}

TEST_F(Pool, FullPoolAlertsAndRemovalKeepsOrder) {
    plat::AlertSink sink;
    PtrArray<Elem> pool;
    pool.Init(3, "TestPool", 1);
    Elem* e[3];
    for (int i = 0; i < 3; ++i) e[i] = pool.Add(sizeof(Elem));
    EXPECT_EQ(pool.Add(sizeof(Elem)), nullptr);
    EXPECT_EQ(sink.CountOf("yabeeeeeeeeee\n"), 1u);
    EXPECT_EQ(pool.count, 3);
    EXPECT_EQ(pool.RemoveAt(0), 1);
    ASSERT_EQ(pool.count, 2);
    EXPECT_EQ(pool.items[0], e[1]);
    EXPECT_EQ(pool.items[1], e[2]);
    // The slot vacated by the shift is cleared, so no stale copy of e[2] stays behind the count.
    EXPECT_EQ(pool.items[2], nullptr);
    // e[0] has been freed and serves only as a value to search for.
    EXPECT_EQ(pool.Remove(e[0]), 0);  // already gone
    EXPECT_EQ(pool.Remove(e[2]), 1);
    EXPECT_EQ(pool.count, 1);
    EXPECT_NE(pool.Add(sizeof(Elem)), nullptr);
}

TEST_F(Pool, InitTwiceAlertsAndStartsEmpty) {
    plat::AlertSink sink;
    PtrArray<Elem> pool;
    pool.Init(4, "TestPool", 2);
    pool.Add(sizeof(Elem));
    // The second Init() raises an alert but still takes effect, with the new capacity and no
    // elements.
    pool.Init(8, "TestPool", 2);
    EXPECT_EQ(sink.CountOf("OKASHI\n"), 1u);
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.capacity, 8);
}

TEST_F(Pool, RegisteredModeFollowsElementsAsTheyMoveDown) {
    const int usedBefore = CoreMemCompaction().Used();
    PtrArray<Elem> pool;
    pool.Init(4, "TestPool", 3);
    Elem* e[3];
    for (int i = 0; i < 3; ++i) e[i] = pool.Add(sizeof(Elem));
    EXPECT_EQ(CoreMemCompaction().Used(), usedBefore + 3);
    pool.RemoveAt(0);
    EXPECT_EQ(CoreMemCompaction().Used(), usedBefore + 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pool.items[i], e[i + 1]);
        // Exactly one registration per survivor means the old slot's entry went away when the
        // pointer moved down. A leftover would name a slot that now holds another element or none.
        EXPECT_EQ(CoreMemCompaction().CountFor(e[i + 1]), 1);
        EXPECT_TRUE(CoreMemCompaction().IsRegistered(e[i + 1], reinterpret_cast<void**>(&pool.items[i])));
    }
    pool.Release();
    EXPECT_EQ(CoreMemCompaction().Used(), usedBefore);
}

// A failed element allocation must not leave a null element counted as live.
TEST_F(Pool, FailedElementAllocationTakesNoSlot) {
    plat::AlertSink sink;
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        sink.Clear();
        PtrArray<Elem> pool;
        pool.Init(2, "TestPool", mode);
        // The largest size CoreMalloc does not turn away silently, so the failure comes with its
        // alert in all four modes.
        EXPECT_EQ(pool.Add(1000000000u), nullptr);
        EXPECT_EQ(sink.CountOf("mem tarine"), 1u);
        EXPECT_EQ(pool.count, 0);
        EXPECT_EQ(pool.items[0], nullptr);
        Elem* e = pool.Add(sizeof(Elem));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(pool.count, 1);
        // The next element lands in slot 0, so the failed attempt did not use up a place.
        EXPECT_EQ(pool.items[0], e);
    }
}

}  // namespace
