// Dropped items: launch, flight and bounce on a floor, fading, the drift
// toward the nearest member and the collection, which reaches the inventory,
// the field log and the level-up task only on the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor/debris.h"
#include "actor/player.h"
#include "actor_support.h"
#include "app/atode.h"
#include "fakeworld.h"
#include "field/deferredtask.h"
#include "field/gametables.h"
#include "platform/random.h"

using namespace actortest;

namespace {

// Drives dropped items through launch, flight, rest, fading, drift, collection and drawing in a
// fake world that logs sounds, inventory calls and icons. Collection has two halves: CheckPickup
// marks the item and queues the pickup, and ApplyQueuedPickups later delivers it. Spawning and
// level-up amounts pass through the deferred task queue, whose tasks run when atode.Calc is
// called. Tests that need a given state write age, velocity and bounceState directly instead of
// waiting for the flight.
constexpr int kIconItem = 5, kIcon = 12, kNoRecordItem = 999;

// World whose item table knows code 5 and the codes 660 to 667, all answered with the same record
// and icon 12. Other codes get null, which is how item 999 ends up without an icon.
class ItemWorld : public FakeWorld {
public:
    ItemWorld() {
        record.id = kIconItem;
        record.name = nullptr;
        record.icon = kIcon;
    }
    const void* GetItemData(int code) override {
        if (code == kIconItem || (code >= 660 && code <= 667)) return &record;
        return nullptr;
    }
    int AddItem(int code) override {
        log.Add(Fmt("AddItem %g", code));
        return 1;
    }
    void PlaySE3DAt(int id, const Vector4&) override { log.Add(Fmt("PlaySE3DAt %g", id)); }
    void DrawIconBillboard(int icon, const Vector4&, float a, float b) override {
        log.Add(Fmt("DrawIconBillboard %g %g %g", icon, a, b));
    }
    ItemData record{};
};

class LogUi : public RecordingFieldUi {
public:
    // The text is appended after formatting, so characters in it are never read as format
    // specifiers.
    void FieldLogAddLine(int a, const char* text, int b) override { log.Add(Fmt("Log %g %g ", a, b) + text); }
};

// Global because the task handler is a plain function without access to the fixture; SetUp empties
// it for each test.
std::vector<std::pair<int32_t, uintptr_t>> g_tasks;
void RecordTask(int32_t kind, uintptr_t data) {
    g_tasks.push_back({kind, data});
    // Recording does not replace the work: the task still goes to the real handler, so spawns and
    // deletions take effect.
    HandleDeferredTask(kind, data);
}

class DebrisTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&world);
        SetFieldUiServices(&logUi);
        // Ground height and floor both lie at 0. Tests that want the floor alone to catch the item
        // lower the ground afterwards.
        world.ground = 0.0f;
        world.AddFloor(0.0f);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(RecordTask);
        SetGlobalAtode(&atode);
        g_tasks.clear();
        // The pickup queue lives outside the fixture, so it is emptied both before and after each
        // test; an entry left behind would be delivered in a later one.
        ClearQueuedPickups();
        // A fixed seed makes the random launch speeds the same on every run.
        plat::SeedRand(1);
    }
    void TearDown() override {
        ClearQueuedPickups();
        // The global pointer is withdrawn before the queue it refers to is released, and the base
        // fixture is torn down last.
        SetGlobalAtode(nullptr);
        atode.Release();
        ActorTest::TearDown();
    }
    CDebris2D* Item(int code, int kind, const Vector4& at) {
        auto* d = new CDebris2D();
        d->Launch(code, at, kind, 1.0f);
        return d;
    }
    CPlayer* Member(const Vector4& at, int slot) {
        auto* p = new CPlayer();
        p->kind = 1;
        p->Position() = at;
        game.activeParty[slot] = p;
        // The first member placed becomes the leader; later ones leave an existing leader as it
        // is.
        if (!game.leader) game.leader = p;
        return p;
    }
    // One step as the field passes run it, the main thread's share included.
    void Step(CDebris2D* d) {
        // Must come before CheckPickup; tests that call CheckPickup directly make this call first
        // as well.
        PrepareDebrisStep();
        d->CheckPickup();
        d->Update(0, 0, 0);
        // Delivers what CheckPickup queued, so a pickup takes effect within the same step.
        ApplyQueuedPickups();
        ++game.stepCounter;
    }
    bool RemovalQueued(CDebris2D* d) {
        for (int q = 0; q < Atode::kQueues; ++q)
            for (int i = 0; i < Atode::kEntries; ++i)
                if (atode.KindAt(q, i) == kTaskDeleteObject) return d->removePending != 0;
        return false;
    }

    ItemWorld world;
    LogUi logUi;
    Atode atode;
};

TEST_F(DebrisTest, LaunchSetsLifetimeAndIconByRecordAndKind) {
    struct Case {
        int item, kind;
        float lifetime;
        // An item lives 1800 steps only with a known record and a kind other than flat; the flat
        // kind and the unknown item get 300. The missing record also gives icon -1.
        int icon;
    } cases[] = {
        {kIconItem, CDebris2D::kKindCollectable, 1800.0f, kIcon},
        {kIconItem, CDebris2D::kKindBurst, 1800.0f, kIcon},
        {kIconItem, CDebris2D::kKindFlat, 300.0f, kIcon},
        {kNoRecordItem, CDebris2D::kKindCollectable, 300.0f, -1},
    };
    for (const Case& c : cases) {
        CDebris2D* d = Item(c.item, c.kind, Vector4(0, 0, 2));
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_FLOAT_EQ(d->lifetime, c.lifetime) << c.item << " " << c.kind;
        EXPECT_EQ(d->iconId, c.icon);
        EXPECT_GE(d->verticalSpeed, 0.4f);
        EXPECT_LT(d->verticalSpeed, 0.6f);
        const float speed = std::sqrt(d->velocity.x * d->velocity.x + d->velocity.y * d->velocity.y);
        // The small allowance covers rounding in the square root at the lower end of the range.
        EXPECT_GE(speed, 0.075f - 1e-6f);
        EXPECT_LT(speed, 0.175f);
        EXPECT_STREQ(d->name, "deb2d");
    }
}

// The slab's top is a surface the flight meets while the ground below is
// far: the item bounces on it until it rests.
TEST_F(DebrisTest, FliesBouncesAndComesToRestOnASlab) {
    // With the ground five units down, only the slab at height 0 can stop the item near the height
    // checked below.
    world.ground = -5.0f;
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, 3));
    bool bounced = false;
    for (int i = 0; i < 400 && d->bounceState != 3; ++i) {
        d->Update(0, 0, 0);
        // State 2 is passed through on the way to rest, so it is remembered the moment it is seen.
        bounced |= d->bounceState == 2;
        ++game.stepCounter;
    }
    EXPECT_TRUE(bounced);
    EXPECT_EQ(d->bounceState, 3);
    EXPECT_NEAR(d->position.z, 0.0f, 0.3f);
    EXPECT_FLOAT_EQ(d->velocity.x, 0.0f);
    EXPECT_FALSE(std::isnan(d->position.x));
}

TEST_F(DebrisTest, SunkenRestingItemIsLiftedBySettling) {
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, -1.0f));
    // Put at rest one unit below the ground. A single Update must take it out of state 3 into
    // state 1, in which it rises.
    d->bounceState = 3;
    d->arrangeId = 0;
    game.stepCounter = 8;
    d->Update(0, 0, 0);
    ASSERT_EQ(d->bounceState, 1);
    float last = 0.0f;
    // The item has 0.7 to climb, about seven steps at the full 0.1, so 40 leaves room for the
    // slower start. Every step must gain height.
    for (int i = 0; i < 40 && d->position.z <= -0.3f; ++i) {
        const float z = d->position.z;
        d->Update(0, 0, 0);
        last = d->position.z - z;
        EXPECT_GT(last, 0.0f);
    }
    EXPECT_GT(d->position.z, -0.3f);
    EXPECT_NEAR(last, 0.1f, 0.03f) << "the upward speed approaches 0.1 per step";
}

TEST_F(DebrisTest, BurstPiecesVanishSoonAfterRestingWithSound) {
    world.ground = -5.0f;
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindBurst, Vector4(0, 0, 2));
    int restedAt = -1, removedAt = -1;
    for (int i = 0; i < 400 && removedAt < 0; ++i) {
        d->Update(0, 0, 0);
        if (restedAt < 0 && d->bounceState == 3) restedAt = i;
        if (d->removePending) removedAt = i;
    }
    ASSERT_GE(restedAt, 0);
    // Roughly eleven updates pass between rest and removal. If the piece were never removed,
    // removedAt would still be -1 and the difference negative, which fails here too.
    EXPECT_NEAR(removedAt - restedAt, 11, 1);
    EXPECT_EQ(world.log.Count("PlaySE3DAt 10"), 1u);
}

TEST_F(DebrisTest, CollectableFadesFrom1770AndGoesAfter1800) {
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
    // Set to rest so that only the age changes anything in the loops below.
    d->bounceState = 3;
    while (d->age < 1770.0f) d->Update(0, 0, 0);
    // Both limits are exclusive: at age 1770 the item is still fully opaque and fades from the
    // next update; at 1800 it still exists and is given up one update later.
    EXPECT_FLOAT_EQ(d->fadeAlpha, 1.0f);
    d->Update(0, 0, 0);
    EXPECT_LT(d->fadeAlpha, 1.0f);
    while (d->age < 1800.0f) d->Update(0, 0, 0);
    EXPECT_EQ(d->removePending, 0);
    d->Update(0, 0, 0);
    EXPECT_EQ(d->removePending, 1);
    EXPECT_TRUE(RemovalQueued(d));
}

TEST_F(DebrisTest, NoPickupInTheFirstTenStepsThenCollectedOnTheMainThread) {
    Member(Vector4(0, 0, 0), 0);
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
    // Kept still and at rest on the member's own position, so distance never delays the pickup and
    // only the age can.
    d->velocity = Vector4();
    d->bounceState = 3;
    int collectedAtAge = -1;
    for (int i = 0; i < 20 && collectedAtAge < 0; ++i) {
        // Read before the step, because the Update inside it raises the age after the pickup test
        // has run.
        const float age = d->age;
        Step(d);
        // Being collected only marks the item and queues its deletion. No atode.Calc runs in this
        // test, so the object can still be read and stepped afterwards.
        if (d->removePending) collectedAtAge = static_cast<int>(age);
    }
    EXPECT_GT(collectedAtAge, 10);
    // The worker's share alone touches neither the inventory nor the log.
    {
        CDebris2D* e = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
        e->age = 11.0f;
        PrepareDebrisStep();
        e->CheckPickup();
        EXPECT_EQ(e->removePending, 1);
        // Still the one entry of the first item: the second is marked as taken but has not been
        // delivered.
        EXPECT_EQ(world.log.Count("AddItem 5"), 1u);
        // Drops that waiting pickup, or the next Step would deliver it and spoil the final count.
        ClearQueuedPickups();
    }
    EXPECT_EQ(world.log.Count("AddItem 5"), 1u);
    EXPECT_EQ(logUi.log.Count("Log 0 -1 Get!#12I"), 1u);
    EXPECT_EQ(world.log.Count("PlaySE3DAt 10"), 1u);
    // Collected once only, however often the item is tested again.
    Step(d);
    EXPECT_EQ(world.log.Count("AddItem 5"), 1u);
}

TEST_F(DebrisTest, YoungCollectableWithoutIconIsRemovedAtOnce) {
    // Fifty units away, far out of reach, so the removal cannot come from a collection.
    Member(Vector4(50, 0, 0), 0);
    CDebris2D* d = Item(kNoRecordItem, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
    Step(d);
    EXPECT_EQ(d->removePending, 1);
    EXPECT_EQ(world.log.Count("AddItem"), 0u);
}

// The amount is the cube of the code minus 659: 660 gives 1, 661 gives 2 x 2 x 2 = 8 and 667 gives
// 8 x 8 x 8 = 512. The byte is only a gate: 3 does not change the 8, and 0 or -2 means no task at
// all.
TEST_F(DebrisTest, LevelUpItemsQueueTheirCubedAmountWhileTheByteIsPositive) {
    struct Case {
        int item;
        int8_t byte;
        long amount;  // -1 none
    } cases[] = {{660, 1, 1}, {661, 3, 8}, {667, 1, 512}, {663, 0, -1}, {664, -2, -1}};
    CPlayer* m = Member(Vector4(0, 0, 0), 0);
    // Ties the member to party index 0, whose character data holds the byte set in the loop.
    game.tables.party[0].actor = m;  // party index 0: its data record
    for (const Case& c : cases) {
        g_tasks.clear();
        world.log.Clear();
        world.charData[0].levelItemByte = c.byte;
        CDebris2D* d = Item(c.item, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
        d->velocity = Vector4();
        d->bounceState = 3;
        d->age = 11.0f;
        PrepareDebrisStep();
        d->CheckPickup();
        ASSERT_EQ(d->removePending, 1);
        EXPECT_EQ(world.log.Count("PlaySE3DAt"), 0u) << "the worker's test only queues the collection";
        ApplyQueuedPickups();
        atode.Calc(0, 1);
        atode.Calc(0, 1);
        // Stays -1 when no level-up task was recorded, which is what the rows with a byte of 0 or
        // less expect.
        long amount = -1;
        for (auto& t : g_tasks)
            if (t.first == kTaskLevelUpItem) amount = static_cast<long>(t.second);
        EXPECT_EQ(amount, c.amount) << c.item;
        EXPECT_EQ(world.log.Count("AddItem"), 0u) << "level-up items never reach the inventory";
        // The pickup sound is expected in every row, even where the byte suppresses the task.
        EXPECT_EQ(world.log.Count("PlaySE3DAt 10"), 1u);
    }
}

TEST_F(DebrisTest, DriftGoesToTheNearestFirstSlotOnTiesAndSlowlyInTheAir) {
    // Members at the same horizontal distance: the first slot wins.
    CPlayer* a = Member(Vector4(2.0f, 0, 0), 0);
    Member(Vector4(-2.0f, 0, 0), 1);
    // A reach of 2.2 puts the item, 2.0 away, just inside the range of slot 0.
    a->pickupReach = 2.2f;
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(0, 0, 0));
    d->velocity = Vector4();
    // Past the first ten steps, in which an item cannot be picked up.
    d->age = 20.0f;
    d->bounceState = 3;
    PrepareDebrisStep();
    d->CheckPickup();
    const float ground = d->position.x;
    EXPECT_GT(ground, 0.0f) << "toward slot 0";

    // Back to the start, so the drift in the air covers the same distance to the member and can be
    // compared with the one at rest: a tenth of it.
    d->position = Vector4(0, 0, 0, 1);
    d->bounceState = 0;  // in the air
    d->CheckPickup();
    EXPECT_NEAR(d->position.x, ground * 0.1f, 1e-5f);
}

// Of 130 requests 128 are accepted. The counter already reads 128 before any item exists, so it is
// the request that takes a place, and deleting the items gives the places back.
TEST_F(DebrisTest, LiveCounterCapsRequestsAndNeverGoesBelowZero) {
    int accepted = 0;
    for (int i = 0; i < 130; ++i) accepted += QueueDebrisSpawn(kIconItem, Vector4(0, 0, 1), 0x10000, 1.0f);
    EXPECT_EQ(accepted, GameMain::kMaxDroppedItems);
    EXPECT_EQ(world.liveDroppedItems.load(), 128);
    atode.Calc(0, 1);  // task 39 makes them
    int made = 0;
    // The pool can hold other kinds of object, so only those that really are dropped items are
    // counted.
    for (int i = 0; i < ArrangePool::Count(); ++i) made += dynamic_cast<CDebris2D*>(ArrangePool::At(i)) != nullptr;
    EXPECT_EQ(made, 128);
    DeleteAllArranges();
    EXPECT_EQ(world.liveDroppedItems.load(), 0);
    // An item made outside the counter does not take it below 0.
    delete Item(kIconItem, CDebris2D::kKindCollectable, Vector4());
    EXPECT_EQ(world.liveDroppedItems.load(), 0);
    // The field's spawn request raises the point by 0.1.
    ASSERT_EQ(world.GameMain::RequestSpawn(kIconItem, Vector4(1, 2, 3), 0x10000, 1.0f), 1);
    // The request only queues the spawn; the item exists once the tasks have run, and is then
    // looked up as the last entry of the pool.
    atode.Calc(0, 1);
    auto* d = dynamic_cast<CDebris2D*>(ArrangePool::At(ArrangePool::Count() - 1));
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->position.z, 3.1f);
    EXPECT_EQ(d->kind, 0x10000);
}

TEST_F(DebrisTest, DrawsIconAndShadowNearTheCameraAndLeavesWhenFar) {
    world.cam.viewTarget = Vector4(0, 0, 0);
    CDebris2D* d = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(1, 1, 0.5f));
    d->PreCalc(0);
    ASSERT_EQ(d->drawable, 1);
    // The shadow lies 0.05 above the floor at 0, not at the item's own height of 0.5.
    EXPECT_NEAR(d->shadowPoint.z, 0.05f, 1e-5f);
    d->Draw(nullptr, nullptr, 0);
    EXPECT_EQ(world.log.Count("DrawIconBillboard 12 1 1"), 1u);
    d->DrawShadow(nullptr, nullptr, nullptr, 1.0f);
    ASSERT_EQ(gfx.prims.size(), 1u);
    EXPECT_EQ(gfx.prims[0].texture, 77);
    EXPECT_NEAR(gfx.prims[0].vertices[3].x - gfx.prims[0].vertices[0].x, 0.65f, 1e-5f);
    EXPECT_EQ(gfx.prims[0].drawState5, 0) << "the quad is drawn with draw state 5 off";
    EXPECT_EQ(gfx.drawState5, 1) << "and it is on again after it";
    // The flag lasts for one frame: PreCalc sets it and it is gone after the shadow is drawn.
    EXPECT_EQ(d->drawable, 0);

    // About 22.6 units from the view target, against 1.4 for the first item. At this distance
    // PreCalc not only leaves the item undrawn but also marks it for removal.
    CDebris2D* far = Item(kIconItem, CDebris2D::kKindCollectable, Vector4(20, 10.5f, 0));
    far->PreCalc(0);
    EXPECT_EQ(far->drawable, 0);
    EXPECT_EQ(far->removePending, 1);
}

}  // namespace
