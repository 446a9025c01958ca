// Effect instances through recording hooks: the pool of 320 in round-robin
// order, children started during a pass, the child and event timings, the
// stops with and without abort, detaching an owner, the queries, the
// rotation order, hits and their children, handles, attachment and the
// ground hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/efxmgr.h"
#include "fixtures/ite_writer.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

using fixtures::IteRecord;

// One entry per hook call, in call order. The three arguments stay raw integers because their
// meaning depends on the hook: for the two hit hooks b is the address of a point to fill in, while
// for the event hooks it is a plain number. Compare them, but don't follow them after the call has
// returned.
struct HookCall {
    int slot;
    int32_t serial;
    intptr_t a, b, c;
};
// The hooks are plain functions with no context argument, so they report through globals. SetUp
// empties this list before each test, and tests that only care about later calls clear it again
// themselves.
std::vector<HookCall> g_calls;
// What the two hit hooks answer. It is 0 for no hit, and SetUp puts it back to 0 so that a hit
// staged in one test can't leak into the next.
int g_hitResult = 0;
// Read only while g_hitResult is nonzero, so a test must set both; SetUp leaves this one alone.
Vector4 g_hitPoint;

// The slot is a template parameter so that each registered function knows which hook it stands
// for; the call itself doesn't carry that number.
template <int Slot>
int Record(EfxInstance* n, intptr_t a, intptr_t b, intptr_t c) {
    // A call without an instance is recorded with serial -1.
    g_calls.push_back({Slot, n ? n->serial : -1, a, b, c});
    if (Slot == kEfxHookAttackHit || Slot == kEfxHookMapHit) {
        // The point is written only on a hit and only if the caller gave an address for it, as a
        // call may come with b at 0.
        if (g_hitResult && b) *reinterpret_cast<Vector4*>(b) = g_hitPoint;
        return g_hitResult;
    }
    // Leaves a visible mark on the instance, so that GroundHooksDecideTheDrawKey can tell whether
    // this hook ran at the start.
    if (Slot == kEfxHookWaterUndecided && n) n->groundByte = 1;
    return 0;
}

// Each test gets a new fixture object and with it a new manager, so definitions, slots and handles
// start from nothing. Slot numbers written out in the tests depend on that.
class EfxRun : public ::testing::Test {
protected:
    // The core may already have been set up by another suite in the same program, which counts as
    // success too.
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        // A fixed seed makes the random draws, and so the tests that depend on them, the same on
        // each run.
        plat::SeedRand(1);
        g_calls.clear();
        g_hitResult = 0;
        efx.Init(nullptr, 1);
        efx.SetHook(1, Record<1>);
        efx.SetHook(2, Record<2>);
        efx.SetHook(3, Record<3>);
        efx.SetHook(4, Record<4>);
        efx.SetHook(5, Record<5>);
        efx.SetHook(6, Record<6>);
        efx.SetHook(7, Record<7>);
        efx.SetHook(8, Record<8>);
        efx.SetHook(9, Record<9>);
        efx.SetHook(10, Record<10>);
        efx.SetHook(11, Record<11>);
    }
    // Defines a minimal effect and returns the manager's own definition, so a test can fill in
    // further child entries or flags before it starts an instance. A child entry reads kind, time,
    // effect id, count: {1, 2, 11, 1} starts one instance of effect 11 at time 2. The hook events,
    // kinds 6 to 9, use the last two numbers as hook arguments instead.
    EfxDef* Def(int id, int length, EfxChildEntry child = {}, uint32_t behaviour = 0) {
        EfxDefinition d;
        d.id = id;
        d.length = length;
        d.radius = 0.0f;
        d.collisionFlags = 0;
        d.children[0] = child;
        d.behaviourFlags = behaviour;
        return efx.DefineEffect(d);
    }
    // Goes through the file loader rather than DefineEffect, for tests that need tracks, ranges or
    // attach modes from a record. The ASSERT leaves only this helper when it fails; the calling
    // test runs on.
    void Load(const std::vector<IteRecord>& records) {
        const std::vector<uint8_t> bytes = fixtures::IteContainerOf(records);
        ASSERT_EQ(efx.LoadEfxImage(bytes.data(), bytes.size(), "test"), 1);
    }
    // Returns the slot, or -1 when the pool is full. The first -1 passed on means no parent, the
    // second asks for a fresh handle.
    int Start(int id, const Vector4& at = Vector4(), float delay = 0.0f, CCharMgr* owner = nullptr,
              const float* follow = nullptr) {
        return efx.StartInstance(id, &at, nullptr, nullptr, nullptr, delay, nullptr, 0, -1, 0, follow, owner, -1,
                                 1.0f);
    }
    // Has no null check: the slot must still hold an instance. Use InstanceAt where the instance
    // may already be gone.
    EfxInstance& At(int slot) { return *efx.SlotAt(slot)->instance; }
    size_t Calls(int slot) const {
        size_t n = 0;
        for (const HookCall& c : g_calls) n += c.slot == slot;
        return n;
    }

    CEfxMgr efx;
};

TEST_F(EfxRun, ThePoolHands320SlotsRoundRobin) {
    Def(1, 1000);
    std::vector<int> slots;
    // The search begins after the slot last handed out, so the first start gets 1, the following
    // ones 2 to 319, and the last wraps round to 0.
    for (int i = 0; i < CEfxMgr::kMaxInstances; ++i) slots.push_back(Start(1));
    EXPECT_EQ(slots.front(), 1);
    EXPECT_EQ(slots.back(), 0);
    EXPECT_EQ(efx.CountLiveInstances(), 320);
    EXPECT_EQ(Start(1), -1) << "the 321st";
    // Freed out of ascending order on purpose: getting 3, 5, 8 back shows that the search goes by
    // position and not by the order of freeing.
    for (int s : {8, 3, 5}) efx.StopByHandle(At(s).handle, 1);
    efx.UpdateAll();
    EXPECT_EQ(efx.CountLiveInstances(), 317);
    // From the last allocation (slot 0) on: 3, then 5, then 8.
    EXPECT_EQ(Start(1), 3);
    EXPECT_EQ(Start(1), 5);
    EXPECT_EQ(Start(1), 8);
    EXPECT_EQ(Start(1), -1);
}

TEST_F(EfxRun, AChildStartedInAPassRunsLaterInIt) {
    Def(10, 100, {1, 2, 11, 1});
    Def(11, 100);
    const int parent = Start(10);
    efx.UpdateAll();
    // The parent is at time 1 here, one short of the entry's time 2.
    EXPECT_EQ(efx.CountInstancesOf(11, 0), 0);
    efx.UpdateAll();
    ASSERT_EQ(efx.CountInstancesOf(11, 0), 1);
    // The child is the first start after the parent, so round-robin puts it in the next slot.
    const EfxInstance& child = *efx.SlotAt(At(parent).slot + 1)->instance;
    EXPECT_EQ(child.def->Id(), 11);
    EXPECT_FLOAT_EQ(child.time, 1.0f) << "placed at its start, then stepped in the same pass";
    EXPECT_EQ(child.parentSlot, parent);
}

// The frames (0: the start) at which each child entry starts its children.
TEST_F(EfxRun, ChildEntriesFireAtTheirTimes) {
    // The frames hold one number per child started, so a count of 2 at time 0 gives {0, 0}. Times
    // of kind 2 count from the end: length 5 and time 3 give frame 8. For kind 11 the last number
    // acts as a chance, with 100 firing each time and 0 not at all. The huge count yields 319
    // children, as the parent holds one of the 320 slots.
    const struct Case {
        const char* what;
        int length;
        EfxChildEntry entry;
        std::vector<int> frames;
    } cases[] = {
        {"kind 1 at 0", 30, {1, 0, 99, 2}, {0, 0}},
        {"kind 1 at the length", 30, {1, 30, 99, 1}, {30}},
        {"kind 3 every 10", 30, {3, 10, 99, 1}, {10, 20, 30}},
        {"kind 2 at the end", 5, {2, 0, 99, 1}, {5}},
        {"kind 2 three after the end", 5, {2, 3, 99, 1}, {8}},
        {"kind 10 twice", 30, {10, 5, 99, 2}, {5, 10}},
        {"kind 11 always", 30, {11, 10, 99, 100}, {10, 20, 30}},
        {"kind 11 never", 30, {11, 10, 99, 0}, {}},
        {"length 0", 0, {1, 0, 99, 1}, {0}},
        // A count far beyond the pool fills it and returns (a damaged file).
        {"kind 1 with a huge count", 30, {1, 5, 99, 0x40000000}, std::vector<int>(CEfxMgr::kMaxInstances - 1, 5)},
    };
    for (const Case& c : cases) {
        efx.ClearInstances();
        Def(98, c.length, c.entry);
        // The children must outlive the 40 frames. Their number then only grows, and each increase
        // is a start in that frame.
        Def(99, 10000);
        std::vector<int> frames;
        int before = 0;
        Start(98);
        // Frame 0 looks before the first update, to catch children that the start itself placed.
        // Running to 40 leaves room for the longest case, length 30, to end and be removed.
        for (int frame = 0; frame <= 40; ++frame) {
            if (frame > 0) efx.UpdateAll();
            const int now = efx.CountInstancesOf(99, 0);
            for (int k = before; k < now; ++k) frames.push_back(frame);
            before = now;
        }
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(efx.CountInstancesOf(98, 0), 0) << c.what << ": ended and removed";
    }
    // Kind 12: once, somewhere from its time to its count.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        plat::SeedRand(seed);
        efx.ClearInstances();
        // Here the last number is the latest time and not a count: one child, somewhere from 10 to
        // 20.
        Def(98, 30, {12, 10, 99, 20});
        Start(98);
        int frame = -1;
        for (int f = 1; f <= 30; ++f) {
            efx.UpdateAll();
            if (frame < 0 && efx.CountInstancesOf(99, 0) > 0) frame = f;
        }
        EXPECT_EQ(efx.CountInstancesOf(99, 0), 1) << seed;
        EXPECT_GE(frame, 10) << seed;
        EXPECT_LE(frame, 20) << seed;
    }
}

TEST_F(EfxRun, EventsCallTheirHooksWithTheEntryArguments) {
    // Kinds 6, 7, 8 and 9 reach hook slots 3, 4, 5 and 6. Kind 6 fires once at its time and kind 7
    // once at the end.
    EfxDef* d = Def(20, 4, {6, 2, 1, 17});
    d->children[1] = {7, 0, 2, 18};
    d->children[2] = {8, 3, 40, 50};
    d->children[3] = {9, 5, 60, 70};
    const int s = Start(20);
    const int32_t serial = At(s).serial;
    // Runs well past the length of 4, so that the end event fires and the per-step hooks are seen
    // to stop. They count 5: the start and four updates.
    for (int i = 0; i < 8; ++i) efx.UpdateAll();
    EXPECT_EQ(Calls(3), 1u);
    EXPECT_EQ(Calls(4), 1u);
    EXPECT_EQ(Calls(5), 5u) << "every running step, the start's too";
    EXPECT_EQ(Calls(6), 5u);
    using Args = std::vector<intptr_t>;
    for (const HookCall& c : g_calls) {
        if (c.slot == 3) {
            EXPECT_EQ((Args{c.serial, c.a, c.b, c.c}), (Args{serial, 0, 1, 17}));
        } else if (c.slot == 4) {
            EXPECT_EQ((Args{c.a, c.b, c.c}), (Args{0, 2, 18}));
        } else if (c.slot == 5) {
            // For kind 8 the entry's time field is handed to the hook as its first argument. It
            // doesn't delay the calls, which begin at the start.
            EXPECT_EQ((Args{c.a, c.b, c.c}), (Args{3, 40, 50}));
        }
    }
}

TEST_F(EfxRun, AStartDelayHidesTheInstanceAfterItsFirstUpdate) {
    Def(30, 100, {1, 0, 31, 1});
    Def(31, 100);
    const int s = Start(30, Vector4(1, 2, 3), 10.0f);
    EXPECT_EQ(At(s).shown, 1);
    EXPECT_EQ(efx.CountInstancesOf(31, 0), 1) << "time-0 children at the start";
    EXPECT_FLOAT_EQ(At(s).worldPosition.z, 3.0f);
    // An instance waiting out its delay is not found as running, although it holds its slot.
    EXPECT_EQ(efx.FindRunningInstance(At(s).serial), nullptr);
    // Ten updates use up the delay of 10 while the time stands at 0; the eleventh is the first
    // real step.
    for (int i = 0; i < 10; ++i) {
        efx.UpdateAll();
        EXPECT_EQ(At(s).shown, 0) << i;
        EXPECT_FLOAT_EQ(At(s).time, 0.0f);
    }
    efx.UpdateAll();
    EXPECT_EQ(At(s).shown, 1);
    EXPECT_FLOAT_EQ(At(s).time, 1.0f);
    EXPECT_EQ(efx.FindRunningInstance(At(s).serial), efx.SlotAt(s));
}

TEST_F(EfxRun, StopsFinishWithOrWithoutEndEvents) {
    for (int abort : {0, 1}) {
        efx.ClearInstances();
        g_calls.clear();
        // One end child and one end hook event, so that both sorts of end event are checked for
        // each way of stopping.
        EfxDef* d = Def(40, 1000, {2, 0, 41, 1});
        d->children[1] = {7, 0, 1, 1};
        Def(41, 1000);
        const int s = Start(40);
        efx.UpdateAll();
        // The result is the number of instances stopped. The last argument is the number of steps
        // to force at once, here none.
        EXPECT_EQ(efx.StopById(40, abort, 0), 1);
        EXPECT_EQ(efx.StopById(4000, abort, 0), 0) << "unknown id";
        if (!abort) {
            EXPECT_EQ(efx.FindRunningInstance(At(s).serial), efx.SlotAt(s)) << "told, not ended yet";
        }
        efx.UpdateAll();
        EXPECT_EQ(efx.CountInstancesOf(41, 0), abort ? 0 : 1) << abort;
        EXPECT_EQ(Calls(4), abort ? 0u : 1u) << abort;
        EXPECT_EQ(efx.FindRunningInstance(At(s).serial), nullptr) << "ending";
        for (int i = 0; i < 3; ++i) efx.UpdateAll();
        EXPECT_EQ(efx.CountInstancesOf(40, 0), 0) << abort;
    }
}

// Forced steps remove an instance at once only when it has not run in this
// frame (here: waiting out its delay); otherwise a later update removes it.
TEST_F(EfxRun, ForcedStepsRemoveWhatDidNotRunThisFrame) {
    Def(50, 1000);
    const int waiting = Start(50, Vector4(), 30.0f);
    efx.UpdateAll();
    EXPECT_EQ(efx.StopById(50, 1, 5), 1);
    EXPECT_EQ(efx.InstanceAt(waiting), nullptr);

    const int running = Start(50);
    efx.UpdateAll();
    EXPECT_EQ(efx.StopById(50, 1, 5), 1);
    EXPECT_NE(efx.InstanceAt(running), nullptr) << "it ran in this frame";
    efx.UpdateAll();
    EXPECT_EQ(efx.InstanceAt(running), nullptr);
}

TEST_F(EfxRun, DetachingAnOwnerEndsOwnerBoundInstancesOnly) {
    // Not a real object, only an address to match against. Nothing on this path may read through
    // it.
    CCharMgr* owner = reinterpret_cast<CCharMgr*>(0x1000);
    Def(60, 1000, {2, 1, 62, 1}, kEfxOwnerBound);
    Def(61, 1000);
    Def(62, 1000);
    // The follower points at the second element, so only a detach that covers the range of the
    // whole array finds it. The value 0.5 paces its time: half a unit per update.
    float pace[2] = {0.5f, 0.5f};
    const int bound = Start(60, Vector4(), 0.0f, owner);
    const int follower = Start(61, Vector4(), 0.0f, nullptr, &pace[1]);
    efx.UpdateAll();
    EXPECT_FLOAT_EQ(At(follower).time, 0.5f);
    // Size 0 matches the owner pointer itself, whereas the next call matches a follow pointer
    // anywhere in the given bytes.
    EXPECT_EQ(efx.DetachOwner(owner, 0), 1);
    EXPECT_EQ(efx.DetachOwner(pace, sizeof pace), 1);  // the follow points into it
    EXPECT_EQ(At(bound).owner, nullptr);
    EXPECT_GT(At(bound).endCountdown, 0.0f);
    EXPECT_EQ(At(follower).follow, nullptr);
    // Two instances times two detaches. The end child isn't there yet, as it starts one step after
    // the end.
    EXPECT_EQ(Calls(11), 4u) << "every instance, each detach";
    efx.UpdateAll();
    EXPECT_FLOAT_EQ(At(follower).time, 1.5f) << "no longer paced";
    EXPECT_EQ(efx.CountInstancesOf(62, 0), 1) << "the owner-bound one ends with its end children";
    // Detaching again does not restart its end.
    const float countdown = At(bound).endCountdown;
    // The owner is put back by hand so that the second detach matches the instance again while it
    // is already ending.
    At(bound).owner = owner;
    efx.DetachOwner(owner, 0);
    EXPECT_FLOAT_EQ(At(bound).endCountdown, countdown);
}

TEST_F(EfxRun, ClearingCallsNoHookAndFiresNoEnd) {
    Def(70, 10, {2, 0, 71, 1});
    Def(71, 10);
    Start(70);
    Start(70);
    // Starting has already called hooks, so the list must be emptied to show that clearing adds
    // none.
    g_calls.clear();
    efx.ClearInstances();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(efx.CountLiveInstances(), 0);
    // A head of -1 marks an empty list. Slot 0 is a real slot, so 0 can't serve for that.
    EXPECT_EQ(efx.AllHead(), -1);
    for (int l = 0; l < CEfxMgr::kLayers; ++l) EXPECT_EQ(efx.LayerHead(l), -1);
}

// Rotation angles build the local matrix as Y, then X, then Z rotations
// applied to row vectors; the revolution turns the placed position.
TEST_F(EfxRun, RotationIsYThenXThenZ) {
    const float a = 0.3f, b = 0.5f, c = 0.7f, deg = 57.29578f;
    IteRecord r;
    r.id = 80;
    r.length = 100;
    // The angles are given in degrees, with 57.29578 of them to a radian, and a zero spread keeps
    // them exact.
    r.SetRange(fixtures::kIteRot, {a * deg, b * deg, c * deg, 0}, {0, 0, 0, 0});
    IteRecord single = r;
    single.id = 81;
    single.SetRange(fixtures::kIteRot, {a * deg, 0, 0, 0}, {0, 0, 0, 0});
    Load({r, single});
    const int s = Start(80), x = Start(81);
    // Exactly one update: the rotation track adds its angle at each step, so a second one would
    // double the angles.
    efx.UpdateAll();
    Matrix4 ry, rx, rz, yx, want, onlyX;
    MatrixRotationY(ry, b);
    MatrixRotationX(rx, a);
    MatrixRotationZ(rz, c);
    MatrixMultiply(yx, ry, rx);
    MatrixMultiply(want, yx, rz);
    MatrixRotationX(onlyX, a);
    // The first 12 elements are the three rows that hold the rotation; the translation row is left
    // out.
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(At(s).world.m[i], want.m[i], 1e-4f) << i;
        EXPECT_NEAR(At(x).world.m[i], onlyX.m[i], 1e-4f) << i;
    }
}

// A hit of the actor hook starts the hit children at the hit point (with
// the world matrix), and an instance that ends on a hit ends in that update.
TEST_F(EfxRun, HitsStartHitChildrenAndEndTheInstance) {
    IteRecord r;
    r.id = 90;
    r.length = 100;
    r.behaviourFlags = kEfxEndOnAttackHit | kEfxHitMatrix;
    // Kind 4 starts its children on a hit: two of effect 91.
    r.children[0] = {4, 0, 91, 2};
    r.collisionFlags = kEfxCollideActors;
    r.SetTrack(fixtures::kIteCollision, fixtures::IteConstant(2.0f, 0.5f, 0.25f));
    IteRecord child;
    child.id = 91;
    child.length = 100;
    child.attachMode = 7;  // follows nothing: stays where it started
    Load({r, child});
    const int s = Start(90, Vector4(1, 1, 1));
    EXPECT_EQ(Calls(1), 0u) << "no hit test in the first update";
    efx.UpdateAll();
    ASSERT_EQ(Calls(1), 1u);
    EXPECT_FLOAT_EQ(At(s).collision[0], 2.0f);
    EXPECT_FLOAT_EQ(At(s).collision[1], 0.5f);
    // Set only after a pass without a hit, so that the end and the children can be put down to
    // this one update.
    g_hitResult = 1;
    g_hitPoint = Vector4(5, 6, 7);
    efx.UpdateAll();
    EXPECT_GT(At(s).endCountdown, 0.0f) << "ended by the hit";
    ASSERT_EQ(efx.CountInstancesOf(91, 0), 2);
    // Follows the manager's own list, so the test needn't know which slots the children got. The
    // parent is still in it and is skipped by id.
    for (int i = efx.AllHead(); i >= 0; i = efx.SlotAt(i)->allNext) {
        const EfxInstance& n = *efx.SlotAt(i)->instance;
        if (n.def->Id() != 91) continue;
        EXPECT_FLOAT_EQ(n.worldPosition.x, 5.0f);
        EXPECT_FLOAT_EQ(n.worldPosition.z, 7.0f);
        EXPECT_EQ(n.ownMatrix, 1);
    }
    // Children the game's hit resolution started are not started again.
    g_hitResult = 0;
    efx.ClearInstances();
    const int again = Start(90);
    EXPECT_EQ(efx.SpawnHitChildren(&At(again), Vector4(0, 0, 3)), 2);
    // It is 1 although two children started: a mark that they were started, not their number.
    EXPECT_EQ(At(again).hitChildren, 1);
}

TEST_F(EfxRun, HandlesSerialsAndSharedHandles) {
    Def(100, 1000, {1, 0, 101, 1});
    EfxDef* child = Def(101, 1000);
    // Set after Def, which writes 0 to these flags, and before the start, where the handle is
    // given out.
    child->collisionFlags = kEfxShareHandle;
    const int a = Start(100), b = Start(100);
    EXPECT_NE(At(a).serial, At(b).serial);
    EXPECT_NE(At(a).handle, At(b).handle);
    EXPECT_EQ(efx.IsHandleLive(At(a).handle), 1);
    // The time-0 child already exists here and carries its parent's handle. The second pair has a
    // handle of its own and isn't counted.
    EXPECT_EQ(efx.StopByHandle(At(a).handle, 1), 2) << "the parent and its child";
    const int given = efx.StartInstance(100, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, -1, 0, nullptr,
                                        nullptr, 777, 1.0f);
    EXPECT_EQ(At(given).handle, 777);
}

// A caller's parameter block longer than the instance's is cut to its size.
TEST_F(EfxRun, ParametersAreCopiedUpToTheBlock) {
    Def(115, 10);
    // Four times the block's size, in a byte value that is easy to spot. The fields checked
    // outside the block would show it if the copy ran over.
    std::vector<uint8_t> params(4 * kEfxParamBytes, 0xAB);
    const int s = efx.StartInstance(115, nullptr, nullptr, nullptr, nullptr, 0, params.data(),
                                    static_cast<uint32_t>(params.size()), -1, 0, nullptr, nullptr, -1, 1.0f);
    ASSERT_GE(s, 0);
    EXPECT_EQ(At(s).block.targetMask, 0xAB);
    EXPECT_EQ(At(s).block.spare1, 0xAB);
    EXPECT_EQ(At(s).ownMatrix, 0);
    EXPECT_EQ(At(s).shown, 1);
    EXPECT_EQ(At(s).def->Id(), 115);
}

// Replacing a definition ends its running instances, trails included:
// nothing is left pointing at the freed definition.
TEST_F(EfxRun, RedefiningAnEffectEndsItsInstancesAndTheirTrails) {
    EfxDefinition d;
    d.id = 116;
    d.kind = kEfxKindMotionTrail;
    d.length = 50;
    d.radius = 0.0f;
    EfxDef* def = efx.DefineEffect(d);
    ASSERT_NE(def, nullptr);
    def->trailLength = 8;
    def->trailFadeStart = 3;
    Def(117, 50);
    const int trail = Start(116), other = Start(117);
    ASSERT_GE(trail, 0);
    ASSERT_GE(At(trail).trailSlot, 0);
    EXPECT_EQ(efx.CountLiveTrails(), 1);
    d.kind = kEfxKindSprite;
    // The same id replaces the definition, so the pointer def must not be used from here on.
    ASSERT_NE(efx.DefineEffect(d), nullptr);
    EXPECT_EQ(efx.CountInstancesOf(116, 0), 0);
    EXPECT_EQ(efx.CountLiveTrails(), 0);
    EXPECT_EQ(efx.CountLiveInstances(), 1);
    EXPECT_EQ(At(other).def->Id(), 117);
    // Steps the survivor once, to show that the lists still hold together after the removal.
    efx.UpdateAll(1.0f);
    EXPECT_GE(Start(116), 0);
}

TEST_F(EfxRun, RandomScaleIsUniformWithItsFlag) {
    IteRecord r;
    r.id = 110;
    r.length = 10;
    r.scaleRange[0] = 1.0f, r.scaleRange[1] = 2.0f, r.scaleRange[2] = 3.0f;
    IteRecord u = r;
    u.id = 111;
    u.behaviourFlags = kEfxUniformScale;
    Load({r, u});
    // The reference is held across the next start, so instances must not move in memory when
    // another one starts.
    const EfxInstance& apart = At(Start(110));
    const EfxInstance& same = At(Start(111));
    // Relies on the fixed seed from SetUp: the two separate draws differ, and do so on each run.
    EXPECT_NE(apart.randomScale[0], apart.randomScale[1]);
    EXPECT_EQ(same.randomScale[0], same.randomScale[1]);
    EXPECT_EQ(same.randomScale[0], same.randomScale[2]);
    EXPECT_GE(same.randomScale[0], 1.0f);
    EXPECT_LT(same.randomScale[0], 2.0f);
}

// Attach modes of a child that did not get its own matrix: 2 rides on the
// parent's world matrix, 4 on its translation only; a screen effect at mode
// 0 loses its position.
TEST_F(EfxRun, ChildrenFollowTheirParentByAttachMode) {
    IteRecord parent;
    parent.id = 120;
    parent.length = 100;
    // Moves the parent by 1 along x per update; the next line turns it by 90 degrees about z per
    // update.
    parent.SetRange(fixtures::kIteFvec, {1, 0, 0, 0}, {0, 0, 0, 0});
    parent.SetRange(fixtures::kIteRot, {0, 0, 90, 0}, {0, 0, 0, 0});
    IteRecord two;
    two.id = 121;
    two.length = 100;
    two.attachMode = 2;
    IteRecord four = two;
    four.id = 122;
    four.attachMode = 4;
    IteRecord screen = two;
    screen.id = 123;
    screen.attachMode = 0;
    screen.drawFlags = kEfxDrawScreen;
    Load({parent, two, four, screen});
    const int p = Start(120);
    EfxInstance& P = At(p);
    const Vector4 offset(0, 2, 0);
    // Started before the parent moves, each with the same offset and with the parent's slot, so
    // that only the attach mode tells them apart.
    auto child = [&](int id) {
        return efx.StartInstance(id, &offset, nullptr, nullptr, nullptr, 0, nullptr, 0, p, 0, nullptr, nullptr, -1,
                                 1.0f);
    };
    const int c2 = child(121), c4 = child(122), cs = child(123);
    for (int i = 0; i < 3; ++i) efx.UpdateAll();
    // The parent moved 3 along x and turned 270 degrees about z.
    EXPECT_NEAR(P.worldPosition.x, 3.0f, 1e-4f);
    Vector4 turned;
    // With w at 1 the translation counts too. The child is compared with the parent's matrix of
    // the same update, so the parent must be stepped before its children in a pass.
    TransformCoord(turned, Vector4(0, 2, 0, 1), P.world);
    EXPECT_NEAR(At(c2).worldPosition.x, turned.x, 1e-4f);
    EXPECT_NEAR(At(c2).worldPosition.y, turned.y, 1e-4f);
    // Only the parent's movement is added to the offset (0, 2, 0), which gives (3, 2) whatever the
    // rotation.
    EXPECT_NEAR(At(c4).worldPosition.x, 3.0f, 1e-4f);
    EXPECT_NEAR(At(c4).worldPosition.y, 2.0f, 1e-4f);
    EXPECT_TRUE(At(cs).base.IsIdentity()) << "the position is lost";
}

TEST_F(EfxRun, GroundHooksDecideTheDrawKey) {
    Def(130, 100);
    const int s = Start(130);
    EXPECT_EQ(Calls(10), 1u);
    EXPECT_EQ(At(s).groundByte, 1);
    efx.UpdateAll();
    EXPECT_EQ(Calls(9), 1u);
    // Looks at the last call of whatever slot, so a hook called later in the pass would change
    // what is checked here.
    EXPECT_EQ(g_calls.back().a, 1);
    // A null hook must simply be skipped. The byte then keeps its starting value of 0, as no other
    // recorder sets it.
    efx.SetHook(kEfxHookWaterUndecided, nullptr);
    EXPECT_EQ(At(Start(130)).groundByte, 0) << "without the first check's hook";
}

}  // namespace
