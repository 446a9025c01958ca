// The arrange pool as allocator and list of placed objects, and what a
// placed object does with its touch region when it is made and goes.
#include <stdexcept>

#include "actor_support.h"
#include "field/deferredtask.h"
#include "platform/alert.h"

namespace {

using namespace actortest;

using ArrangePoolTest = ActorTest;

// Shared by all Counted objects, so a test must reset it before counting.
int g_constructed = 0;

class Counted : public CArrangeBase {
public:
    Counted() { ++g_constructed; }
};

// The base part is already built when this throws, so both the base destructor and the class's
// operator delete have to run.
class Throwing : public CArrangeBase {
public:
    Throwing() { throw std::runtime_error("no"); }
};

// Fills all 512 places, then asks for one more. The refused new must give null, raise one alert
// and leave the constructor count at 512, which shows that no constructor ran on missing memory.
TEST_F(ArrangePoolTest, TheObjectPastTheCapacityIsRefusedWithoutConstruction) {
    plat::AlertSink alerts;
    g_constructed = 0;
    // The pointers are not kept; the fixture's TearDown deletes whatever is still in the pool.
    for (int i = 0; i < 512; ++i) ASSERT_NE(new Counted, nullptr) << i;
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(new Counted, nullptr);
    EXPECT_EQ(g_constructed, 512);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    EXPECT_EQ(ArrangePool::Count(), 512);
    // Room again once one goes.
    ArrangePool::At(100)->DeletingDtor(1);
    EXPECT_NE(new Counted, nullptr);
}

// The list stays dense and in creation order: with a gone, b moves from index 1 to 0 and c from 2
// to 1.
TEST_F(ArrangePoolTest, RemovalClosesTheGapAndAStrangerChangesNothing) {
    CArrangeBase* a = new CArrangeBase;
    CArrangeBase* b = new CArrangeBase;
    CArrangeBase* c = new CArrangeBase;
    a->DeletingDtor(1);
    ASSERT_EQ(ArrangePool::Count(), 2);
    EXPECT_EQ(ArrangePool::At(0), b);
    EXPECT_EQ(ArrangePool::At(1), c);

    // Lives on the stack, so its address matches no pool item and Remove must answer 0.
    CArrangeBase stranger;  // not made by the pool
    EXPECT_EQ(ArrangePool::Remove(&stranger), 0);
    EXPECT_EQ(ArrangePool::Remove(nullptr), 0);
    EXPECT_EQ(ArrangePool::Count(), 2);
    EXPECT_EQ(ArrangePool::At(0), b);

    delete c;  // the class allocator gives the memory back to the pool
    EXPECT_EQ(ArrangePool::Count(), 1);
    EXPECT_EQ(ArrangePool::IndexOf(b), 0);
}

// The language calls the matching operator delete when a constructor throws; that call must take
// the item off the list again, leaving the one object made before.
TEST_F(ArrangePoolTest, AThrowingConstructorLeavesNoItemBehind) {
    new CArrangeBase;
    EXPECT_THROW(new Throwing, std::runtime_error);
    EXPECT_EQ(ArrangePool::Count(), 1);
}

TEST_F(ArrangePoolTest, DeletionWithoutFreeingKeepsThePoolItem) {
    CArrangeBase* a = new CArrangeBase;
    a->DeletingDtor(0);  // destroyed in place: the memory stays the pool's
    EXPECT_EQ(ArrangePool::Count(), 1);
    // The object is already destroyed, so Remove may go by its address alone. Without this call
    // TearDown would find a dead object in the pool.
    EXPECT_EQ(ArrangePool::Remove(a), 1);
    EXPECT_EQ(ArrangePool::Count(), 0);
}

// Region keys are the id plus 2000, so id 5 owns 2005. Of the cases, only kind 4 with a real id
// may lose its region, once at Init and again at destruction.
TEST_F(ArrangePoolTest, OnlyCharactersWithAnIdOwnATouchRegion) {
    struct Case {
        int32_t id, kind;
        bool removed;
    } cases[] = {
        {5, 4, true}, {5, 0, false}, {5, 0x100, false}, {CArrangeBase::kNoArrangeId, 4, false},
    };
    for (const Case& c : cases) {
        touch.RemoveAllRegions();
        touch.AddRegion(c.id + 2000);
        RecordingChar* o = new RecordingChar(nullptr, c.kind);
        EXPECT_NE(touch.FindRegion(c.id + 2000), nullptr);  // a fresh object has no id yet
        o->arrangeId = c.id;
        o->Init();
        EXPECT_EQ(touch.FindRegion(c.id + 2000) == nullptr, c.removed) << c.id << " " << c.kind;
        // Put back because Init may have taken it; the last check then sees the destructor's work
        // alone. It also needs Init to leave arrangeId as it was set.
        touch.AddRegion(c.id + 2000);
        o->DeletingDtor(1);
        EXPECT_EQ(touch.FindRegion(c.id + 2000) == nullptr, c.removed) << c.id << " " << c.kind;
    }
}

// Dirties one field of each sort, an array element included, so that a default missing from Init
// shows up.
TEST_F(ArrangePoolTest, InitRestoresTheDefaultsOfAPlacedObject) {
    CArrangeBase* o = new CArrangeBase;
    EXPECT_EQ(o->arrangeId, CArrangeBase::kNoArrangeId);
    EXPECT_EQ(o->kind, 0);
    EXPECT_EQ(o->name[0], 0);
    o->timeStep = 0.25f;
    o->holdCount = 3;
    o->reserved88 = 9;
    o->passFlags[2] = 1;
    o->arrangePos = Vector4(1, 2, 3, 4);
    o->touchPoints[3] = Vector4(1, 1, 1, 1);
    o->lockOwner = 17;
    o->Init();
    EXPECT_EQ(o->timeStep, 1.0f);
    EXPECT_EQ(o->holdCount, 0);
    EXPECT_EQ(o->reserved88, 0);
    EXPECT_EQ(o->passFlags[2], 0);
    EXPECT_EQ(o->arrangePos.x, 0.0f);
    for (const Vector4& p : o->touchPoints) EXPECT_EQ(p.x, -100000.0f);
    EXPECT_EQ(o->lockWord.load(), 0);
    // A lock left held by owner 17 must come back free, with -1 as the owner.
    EXPECT_EQ(o->lockOwner.load(), -1);
    // Compares addresses: GetPos must point at the member itself, not at a copy.
    EXPECT_EQ(o->GetPos(), &o->arrangePos);
    EXPECT_EQ(ArrangeGameMain(), &gm);
    EXPECT_EQ(ArrangeGame(), &game);
}

// The second object is there to show that a stale request does not delete a neighbour.
TEST_F(ArrangePoolTest, AQueuedDeletionActsOnceAndOnlyOnPoolObjects) {
    CArrangeBase* a = new CArrangeBase;
    new CArrangeBase;
    HandleDeferredTask(kTaskDeleteObject, reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(ArrangePool::Count(), 1);
    // A second request for the freed object finds nothing to delete.
    HandleDeferredTask(kTaskDeleteObject, reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(ArrangePool::Count(), 1);
    CArrangeBase stranger;
    HandleDeferredTask(kTaskDeleteObject, reinterpret_cast<uintptr_t>(&stranger));
    EXPECT_EQ(ArrangePool::Count(), 1);
}

}  // namespace
