/*
 * Checks the registry of pointer variables that refer into heap blocks, and the compaction that
 * moves blocks and rewrites those variables. The first group shares the core's global registry, so
 * its tests compare counts with a starting value and free what they register. The later groups
 * build a registry over a heap of their own, where exact counts and block positions can be
 * asserted. The last tests cover a heap that carries its own registry and, in a child process, the
 * state of the core after its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "libmisc/frameinfo.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "support/scoped.h"

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override {
        // Runs before each test in one process, so a repeated call has to leave a running core
        // usable; the state is tested, not the return value.
        CoreSystemInit();
        ASSERT_TRUE(CoreIsSetUp());
    }
    // Bound when the fixture is constructed, which is before SetUp runs, so the reference has to
    // be obtainable before the first CoreSystemInit.
    CMemCompaction& reg = CoreMemCompaction();
};

TEST_F(Registry, GlobalRegistryHas6144Entries) { EXPECT_EQ(reg.Num(), 6144); }

TEST_F(Registry, New2ThenFreeRegisteredLeavesTheCountUnchanged) {
    const int before = reg.Used();
    void* var = nullptr;
    void* p = New2(&var, 256, "test");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(var, p);
    EXPECT_EQ(reg.Used(), before + 1);
    EXPECT_TRUE(reg.IsRegistered(p, &var));
    // An address 100 bytes into the 256-byte block still finds an entry: lookup goes by block, not
    // by exact value. A hit is above 0.
    EXPECT_GT(reg.Find(static_cast<char*>(p) + 100), 0);
    FreeRegistered(p);
    EXPECT_EQ(reg.Used(), before);
    EXPECT_TRUE(reg.Check());
}

TEST_F(Registry, RegisteringTwiceKeepsOneEntry) {
    void* var = nullptr;
    void* p = New2(&var, 64);
    EXPECT_EQ(reg.Register(&var), 1);
    // The second call also reports success, so the return value does not tell a new entry from an
    // existing one.
    EXPECT_EQ(reg.Register(&var), 1);
    EXPECT_EQ(reg.CountFor(p), 1);
    FreeRegistered(p);
}

TEST_F(Registry, ConditionalRegistrationNeedsARegisteredBlock) {
    const int before = reg.Used();
    // Plain CoreMalloc registers nothing, unlike New2, which is why the count still equals the
    // starting value below.
    char* block = static_cast<char*>(CoreMalloc(128, "test"));
    void* var = nullptr;
    // Nobody registered the block: the value is stored (with its offset) but not registered.
    EXPECT_EQ(RegisterPtr(&var, block, 16, 0), block + 16);
    EXPECT_EQ(var, block + 16);
    EXPECT_EQ(reg.Used(), before);
    // Unconditionally it is.
    void* owner = nullptr;
    RegisterPtr(&owner, block, 0, 1);
    // The same call as before now registers var, because owner has made the block a registered
    // one. Both entries count for the block although var holds block + 16.
    EXPECT_EQ(RegisterPtr(&var, block, 16, 0), block + 16);
    EXPECT_EQ(reg.CountFor(block), 2);
    // Null variable or value: nothing.
    EXPECT_EQ(RegisterPtr(nullptr, block, 0, 1), nullptr);
    EXPECT_EQ(RegisterPtr(&var, nullptr, 0, 1), nullptr);
    // Drops both registrations together with the block; var and owner are locals and must not stay
    // registered after the test returns.
    FreeRegistered(block);
    EXPECT_EQ(reg.Used(), before);
}

TEST_F(Registry, MovingAPointerBetweenVariablesKeepsOneEntry) {
    void* from = nullptr;
    void* p = New2(&from, 64);
    void* to = nullptr;
    // The order matters: a conditional registration needs the block to have an entry already, so
    // unregistering from first would leave to without one.
    RegisterPtr(&to, from, 0, 0);
    UnregisterPtr(&from);
    EXPECT_EQ(reg.CountFor(p), 1);
    EXPECT_TRUE(reg.IsRegistered(p, &to));
    EXPECT_FALSE(reg.IsRegistered(p, &from));
    FreeRegistered(p);
}

// Blocks may not move while the render thread can read them: compaction asks
// the registered frame source, and without one no frame is being drawn.
TEST_F(Registry, CompactionWaitsForAFrameBeingDrawn) {
    // Static because the frame source is a plain function pointer, and a lambda converted to one
    // cannot capture.
    static uint32_t bits;
    const FrameInfoSource before = SetFrameInfoSource(nullptr);
    testsupport::OnExit restore([&] { SetFrameInfoSource(before); });
    // Bit 1 or bit 2 alone refuses compaction, but 1 | 4 does not: bit 4 lifts the refusal that
    // bit 1 causes.
    const struct {
        bool source;
        uint32_t bits;
        bool refused;
    } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 2, true}, {true, 1 | 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        bits = c.bits;
        SetFrameInfoSource(c.source ? +[] {
            FrameInfo f;
            f.frameStateBits = bits;
            return f;
        }
                                    : nullptr);
        plat::AlertSink alerts;
        EXPECT_EQ(CoreCompactMemory(1), c.refused ? 0 : 1);
        EXPECT_EQ(alerts.CountOf("\n\nNow Drawing!!!!!\n\n\n"), c.refused ? 1u : 0u);
    }
}

TEST_F(Registry, FreeBlockOrForeignAddressIsNotRegistered) {
    int local = 0;
    void* var = &local;
    EXPECT_EQ(reg.Register(&var), 0);
    EXPECT_EQ(reg.Unregister(&local), 0);
}

// A small private registry over a private heap: a full table alerts, and a
// random mix of registrations keeps the chain sorted and complete.
struct PrivateRegistry {
    explicit PrivateRegistry(int count)
        : mem(static_cast<uint8_t*>(std::aligned_alloc(64, 1 << 20))) {
        // The heap has to be set up over the region before the registry is initialised with it;
        // teardown goes in the reverse order and frees the region last.
        heap.MallocInit(1 << 20, mem);
        EXPECT_EQ(reg.Init(count, &heap, "test"), 1);
    }
    ~PrivateRegistry() {
        reg.Release();
        heap.ReleaseRegion();
        std::free(mem);
    }
    uint8_t* mem;
    MemHeap heap;
    CMemCompaction reg;
};

TEST(RegistryTable, FullTableAlertsTarinRegister) {
    PrivateRegistry r(4);
    plat::AlertSink sink;
    // Sized up front because the registry works with the addresses of the elements, which a
    // reallocation would change.
    std::vector<void*> vars(5);
    for (int i = 0; i < 4; ++i) {
        vars[i] = r.heap.Malloc(32);
        EXPECT_EQ(r.reg.Register(&vars[i]), 1);
    }
    vars[4] = r.heap.Malloc(32);
    // The fifth registration in a table of four returns 0, alerts once and leaves the four
    // existing entries in place.
    EXPECT_EQ(r.reg.Register(&vars[4]), 0);
    EXPECT_EQ(sink.CountOf("tarin register\n"), 1u);
    EXPECT_EQ(r.reg.Used(), 4);
}

TEST(RegistryTable, RandomRegistrationsStaySortedAndFindable) {
    PrivateRegistry r(256);
    plat::SeedRand(7);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(r.heap.Malloc(16 + plat::Rand() % 2000));
    // Several variables per block.
    std::vector<void*> vars(200);
    std::vector<bool> on(vars.size(), false);
    for (int step = 0; step < 3000; ++step) {
        const size_t v = static_cast<size_t>(plat::Rand()) % vars.size();
        if (!on[v]) {
            // Variables v, v + 40, v + 80 and so on share a block, five to each. The offset is 0
            // to 15, so it stays inside even the smallest block of 16 bytes.
            vars[v] = static_cast<char*>(blocks[v % blocks.size()]) + plat::Rand() % 16;
            ASSERT_EQ(r.reg.Register(&vars[v]), 1);
            on[v] = true;
        } else {
            // The value has not changed since registration, so it still identifies the block whose
            // entry is to go.
            ASSERT_EQ(r.reg.Unregister(vars[v], &vars[v]), 1);
            on[v] = false;
        }
        ASSERT_TRUE(r.reg.Check()) << step;
    }
    int expected = 0;
    for (size_t v = 0; v < vars.size(); ++v) {
        if (on[v]) ++expected;
        ASSERT_EQ(r.reg.IsRegistered(vars[v], &vars[v]), on[v]) << v;
    }
    EXPECT_EQ(r.reg.Used(), expected);
    // Dropping a block removes every registration of it.
    int ofBlock0 = r.reg.CountFor(blocks[0]);
    // Without a variable, Unregister removes all entries of the block and returns how many there
    // were.
    EXPECT_EQ(r.reg.Unregister(blocks[0]), ofBlock0);
    EXPECT_EQ(r.reg.Used(), expected - ofBlock0);
    EXPECT_TRUE(r.reg.Check());
}

}  // namespace

namespace {

TEST(RegistryCompaction, RegisteredBlocksMoveDownAndTheirVariablesFollow) {
    PrivateRegistry r(64);
    MemHeap& h = r.heap;
    void* hole = h.Malloc(500);
    struct Node {
        Node* next;
        char text[56];
    };
    Node* a = static_cast<Node*>(h.Malloc(sizeof(Node)));
    Node* b = static_cast<Node*>(h.Malloc(sizeof(Node)));
    void* pinned = h.Malloc(100);  // unregistered: stays where it is
    std::strcpy(a->text, "alpha");
    std::strcpy(b->text, "beta");
    a->next = b;  // a variable inside a block that moves too
    b->next = nullptr;
    Node* rootA = a;
    char* interior = b->text + 2;  // an interior pointer keeps its offset
    ASSERT_EQ(r.reg.Register(reinterpret_cast<void**>(&rootA)), 1);
    // This variable lies inside block a, so compaction has to rewrite its value and also follow
    // the variable itself to its new address.
    ASSERT_EQ(r.reg.Register(reinterpret_cast<void**>(&a->next)), 1);
    ASSERT_EQ(r.reg.Register(reinterpret_cast<void**>(&interior)), 1);
    // Freed only now, so that the nodes were placed while the hole was still occupied and have
    // room to move into.
    h.Free(hole);
    ASSERT_EQ(r.reg.Compact(), 1);
    // The local a was never registered and keeps the old address; it serves only for comparison
    // and must not be dereferenced after the move.
    EXPECT_LT(reinterpret_cast<uintptr_t>(rootA), reinterpret_cast<uintptr_t>(a));
    EXPECT_STREQ(rootA->text, "alpha");
    ASSERT_NE(rootA->next, nullptr);
    EXPECT_STREQ(rootA->next->text, "beta");
    EXPECT_EQ(interior, rootA->next->text + 2);
    EXPECT_TRUE(r.reg.IsRegistered(rootA, reinterpret_cast<void**>(&rootA)));
    EXPECT_TRUE(r.reg.IsRegistered(rootA->next, reinterpret_cast<void**>(&rootA->next)));
    EXPECT_TRUE(MemHeap::IsUsed(h.FindBlock(pinned)));
    EXPECT_TRUE(h.Check());
    EXPECT_TRUE(r.reg.Check());
    EXPECT_EQ(h.GetAlignSize(), 16);
}

TEST(RegistryCompaction, ABlockSlidesIntoASmallHoleDirectlyBelow) {
    PrivateRegistry r(16);
    MemHeap& h = r.heap;
    void* small = h.Malloc(32);  // span 64: too small for a new placement
    char* b = static_cast<char*>(h.Malloc(200));
    void* guard = h.Malloc(16);
    std::memset(b, 'x', 200);
    char* var = b;
    ASSERT_EQ(r.reg.Register(reinterpret_cast<void**>(&var)), 1);
    h.Free(small);
    ASSERT_EQ(r.reg.Compact(), 1);
    // The block moves down by exactly the freed span. 200 bytes shifted by 64 overlap their old
    // place, so the byte check below would expose a copy made in the wrong direction.
    EXPECT_EQ(var, b - 64);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(var[i], 'x');
    // The free span now lies above the moved block, as one block reaching up to the unregistered
    // guard, which did not move.
    MemBlock* free = h.NextBlock(h.FindBlock(var));
    EXPECT_FALSE(MemHeap::IsUsed(free));
    EXPECT_EQ(h.NextBlock(free), h.FindBlock(guard));
    EXPECT_TRUE(h.Check());
    EXPECT_TRUE(r.reg.Check());
}

}  // namespace

namespace {

TEST(PrivateHeapTest, OwnRegistryAndForeignPointersGoToTheCore) {
    CoreSystemInit();
    PrivateHeap ph;
    ASSERT_EQ(ph.Init(1 << 20, nullptr, 32), 1);
    void* var = nullptr;
    void* p = ph.New2(&var, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(ph.Heap().Contains(p));
    EXPECT_EQ(ph.Registry().Used(), 1);
    ph.FreeRegistered(p);
    EXPECT_EQ(ph.Registry().Used(), 0);
    void* core = CoreMalloc(64, "test");
    // Taken after the allocation, so that the foreign pointer handed to ph.Free shows up as growth
    // of the core heap.
    const int32_t coreFree = CoreHeap().FreeTotal();
    ph.Free(core);
    EXPECT_GT(CoreHeap().FreeTotal(), coreFree);
    EXPECT_TRUE(ph.Heap().Check());
}

TEST(CoreSystemLife, NothingIsAllocatedAfterTheEnd) {
    // The statement runs in a child process, so ending the core there does not affect other tests.
    // Exit code 0 needs a null allocation, a core that is not set up and an initialisation that
    // returns 0; the CoreFree after the end must also return normally.
    EXPECT_EXIT(
        {
            CoreSystemInit();
            void* p = CoreMalloc(64, "test");
            CoreSystemEnd();
            CoreFree(p);
            std::exit(CoreMalloc(16, "test") == nullptr && !CoreIsSetUp() && CoreSystemInit() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
