// The per-step actor passes: the splits (parents first and in the parent's
// list, the party's list, cycles and parents outside the pool), far-away
// objects, the update-count word, the once-per-frame preparation, and the
// passes on three workers with parents across families and pushes between
// characters, a worker that stalls holding back only a little, and workers
// that sleep at once when the calling thread shares its core.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "app/touchinput.h"
#include "field/actorpasses.h"
#include "field/gamemain.h"
#include "model/obj.h"

namespace {

using namespace actortest;
using namespace ActorPasses;

std::atomic<int> g_sequence{0};

// A character that only records what the passes asked of it.
class Piece : public CCharMgr {
public:
    explicit Piece(int kindValue = 4) { kind = kindValue; }
    int Update(int argument, int phase, int third) override {
        updateOrder.store(g_sequence.fetch_add(1));
        updates.fetch_add(1);
        lastPhase = phase;
        lastThird = third;
        lastArgument = argument;
        updatedOn = std::this_thread::get_id();
        if (pushTarget) pushTarget->AddExternalDisplacement(Vector4(1, 0, 0));
        return 1;
    }
    int PreCalc(int phase) override {
        preOrder.store(g_sequence.fetch_add(1));
        preCalcs.fetch_add(1);
        phases += phase;
        return 1;
    }
    int IsSubAtari() override { return subHit; }
    std::atomic<int> updates{0}, preCalcs{0}, updateOrder{-1}, preOrder{-1};
    int phases = 0, lastPhase = -1, lastThird = -1, lastArgument = -1;
    int subHit = 0;
    Piece* pushTarget = nullptr;
    std::thread::id updatedOn;
};

void Park(CCharMgr* c) { c->Position().x = -100000.0f; }

class ActorPassesTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_sequence = 0;
    }
    void TearDown() override {
        SetSerialActorPasses(false);
        DeleteAllArranges();
        gm.masterUlt.Destroy();
        gm.argCalcUlt.Destroy();
        ActorTest::TearDown();
    }
    // Pieces with parents by array index: -1 none, -2 a character outside the pool.
    std::vector<Piece*> Pieces(const std::vector<int>& parents) {
        std::vector<Piece*> all;
        for (size_t i = 0; i < parents.size(); ++i) all.push_back(new Piece);
        for (size_t i = 0; i < parents.size(); ++i) {
            if (parents[i] >= 0) all[i]->ownerChar = all[static_cast<size_t>(parents[i])];
            if (parents[i] == -2) all[i]->ownerChar = &outside;
        }
        return all;
    }
    static std::vector<CArrangeBase*> Objects(const std::vector<Piece*>& p) { return {p.begin(), p.end()}; }
    CCharMgr outside;  // not a pool item
};

struct ListPlace {
    int list = -1, at = -1, times = 0;
};

std::vector<ListPlace> Places(const ActorPassLists& lists, size_t n) {
    std::vector<ListPlace> out(n);
    for (int l = 0; l < kLists; ++l)
        for (int k = 0; k < lists.count[l]; ++k) {
            ListPlace& p = out[static_cast<size_t>(lists.items[l][k])];
            p.list = l, p.at = k, ++p.times;
        }
    return out;
}

struct ParentCase {
    const char* what;
    std::vector<int> parents;
    bool cycle;
};

const ParentCase kParentCases[] = {
    {"parent later in the array", {1, -1}, false},
    {"chain listed backwards", {1, 2, -1, -1, 0}, false},
    {"parents in a cycle", {1, 0, -1}, true},
    {"a child hanging off a cycle", {1, 2, 0, 1}, true},
    {"parent outside the pool", {-2, -1}, false},
    {"its own parent", {0}, false},
};

// The workers switch is read by its value, not by being there: "0" keeps
// small passes on the calling thread as unset does.
TEST(ActorPassesSwitch, HandsEveryPassToTheWorkersOnlyWhenOn) {
    const struct {
        const char* value;
        int inline_;
    } cases[] = {{nullptr, 64}, {"", 64}, {"0", 64}, {"1", 0}, {"2", 0}, {"off", 64}, {"1x", 64}};
    for (const auto& c : cases) EXPECT_EQ(InlineObjectsFor(c.value), c.inline_) << (c.value ? c.value : "unset");
}

TEST_F(ActorPassesTest, SplitsListEveryObjectOnceWithChildrenBehindTheirParents) {
    for (const ParentCase& c : kParentCases) {
        std::vector<Piece*> p = Pieces(c.parents);
        std::vector<CArrangeBase*> objects = Objects(p);
        for (int pass = 0; pass < 2; ++pass) {
            for (Piece* x : p) x->ClearDrawFlags();
            ActorPassLists lists;
            if (pass == 0)
                SplitCalc(objects.data(), static_cast<int>(objects.size()), nullptr, &gm, lists);
            else
                SplitPreCalc(objects.data(), static_cast<int>(objects.size()), lists);
            const std::vector<ListPlace> at = Places(lists, p.size());
            const std::string where = std::string(c.what) + (pass == 0 ? " (update)" : " (pre-draw)");
            for (size_t i = 0; i < p.size(); ++i) {
                EXPECT_EQ(at[i].times, 1) << where << " object " << i;
                EXPECT_EQ(p[i]->passFlags[pass == 0 ? kCalcList : kPreCalcList], at[i].list + 1) << where;
                const int parent = c.parents[i];
                if (parent < 0 || parent == static_cast<int>(i)) continue;
                const ListPlace& pp = at[static_cast<size_t>(parent)];
                EXPECT_EQ(at[i].list, pp.list) << where << ": a child shares its parent's list";
                if (!c.cycle) {
                    EXPECT_LT(pp.at, at[i].at) << where << ": the parent goes first";
                }
            }
            if (c.cycle) {  // the objects left waiting on the cycle: in array order
                int last = -1;
                for (size_t i = 0; i < p.size(); ++i) {
                    if (c.parents[i] < 0) continue;
                    EXPECT_LT(last, at[i].at) << where;
                    last = at[i].at;
                }
            }
        }
        DeleteAllArranges();
    }
}

TEST_F(ActorPassesTest, UpdateSplitKeepsThePartyInList0AndGivesList1TheOverflow) {
    auto* leader = new Piece(1);
    auto* member = new Piece(1);
    auto* guest = new Piece(1);
    game.tables.party[0].actor = leader;
    game.tables.party[1].actor = member;
    game.tables.party[3].actor = guest;
    gm.activeSlots[0] = 0, gm.activeSlots[1] = 1, gm.activeSlots[3] = 3;
    gm.partyState[0] = kPartyLeader, gm.partyState[1] = kPartyMember, gm.partyState[3] = kPartyGuest;
    std::vector<CArrangeBase*> objects = {leader, member};
    for (int i = 0; i < 5; ++i) objects.push_back(new Piece(4));
    objects.push_back(guest);
    objects.push_back(new Piece(4));
    objects.push_back(new Piece(4));
    // Cursor 0 -> list 1 while list 0 is the longer; the guest takes the
    // cursor's list without moving it; list 0 again once it is not longer.
    const int expected[] = {0, 0, 1, 1, 2, 3, 4, 5, 5, 0};
    ActorPassLists lists;
    SplitCalc(objects.data(), static_cast<int>(objects.size()), leader, &gm, lists);
    const std::vector<ListPlace> at = Places(lists, objects.size());
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(at[i].list, expected[i]) << "object " << i;
    for (int c : {0, 1, 3}) game.tables.party[c].actor = nullptr;
}

struct FarCase {
    const char* what;
    bool model, subHit, parked, parentParked;
    bool updated;
};

const FarCase kFarCases[] = {
    {"parked with a model", true, false, true, false, false},
    {"parked without a model", false, false, true, false, true},
    {"parked sub-hit part", true, true, true, false, true},
    {"parked child of a parked parent", false, false, true, true, false},
    {"standing child of a parked parent", true, false, false, true, true},
};

TEST_F(ActorPassesTest, FarAwayCharactersAreNeitherUpdatedNorPreparedAndLeaveTheScreen) {
    ASSERT_EQ(StartActorPasses(gm, 1), 0);
    for (const FarCase& c : kFarCases) {
        auto* parent = new Piece;
        auto* p = new Piece;
        p->ownerChar = parent;
        p->arrangeId = 7;
        touch.AddRegion(2007);
        touch.SetRegionArea(2007, 1, 2, 3, 4);
        touch.SetRegionFlag(2007, 1, 0);
        p->subHit = c.subHit;
        if (c.model) {
            p->modelRoot = NewObj("root");
            p->modelRoot->m_flags2 |= NF2_MATRIX_DONE;
            p->modelRoot->AddChild("arm", -1)->m_flags2 |= NF2_MATRIX_DONE;
        }
        if (c.parked) Park(p);
        if (c.parentParked) Park(parent);
        RunActorPasses(gm, 1);
        EXPECT_EQ(p->updates.load(), c.updated ? 1 : 0) << c.what;
        EXPECT_EQ(p->passFlags[kCalcDone], 1) << c.what;
        EXPECT_EQ(p->preCalcs.load(), c.updated ? 1 : 0) << c.what;
        const TouchRegion* r = touch.FindRegion(2007);
        ASSERT_NE(r, nullptr);
        if (!c.updated) {
            EXPECT_EQ(p->passFlags[kPreCalcList], kFarAway) << c.what;
            EXPECT_EQ(r->geometry[0], -100.0f) << c.what;
            EXPECT_EQ(r->geometry[3], -100.0f) << c.what;
            EXPECT_EQ(r->active, 0) << c.what;
            if (c.model) {
                EXPECT_EQ(p->modelRoot->m_flags2 & NF2_MATRIX_DONE, 0u) << c.what;
                EXPECT_EQ(p->modelRoot->m_child[0]->m_flags2 & NF2_MATRIX_DONE, 0u) << c.what;
            }
        }
        DeleteAllArranges();
        touch.RemoveAllRegions();
    }
}

TEST_F(ActorPassesTest, TwoStepsOfAFramePrepareOnceAndUpdateTwice) {
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    std::vector<Piece*> p = Pieces({1, -1, 1, -1, -1});
    RunActorPasses(gm, 0);
    RunActorPasses(gm, 1);
    for (Piece* x : p) {
        EXPECT_EQ(x->updates.load(), 2);
        EXPECT_EQ(x->preCalcs.load(), 1);
        EXPECT_EQ(x->lastPhase, 1) << "the last-step flag";
        EXPECT_EQ(x->lastArgument, 0);
    }
    EXPECT_EQ(gm.passes.listJobs[kPrePass].load(), 0) << "the second step submits no pre-draw job";
    for (Piece* x : p) x->ClearDrawFlags();  // the end of the scene draw
    RunActorPasses(gm, 1);
    for (Piece* x : p) EXPECT_EQ(x->preCalcs.load(), 2);
}

TEST_F(ActorPassesTest, EmptyPoolSubmitsNoListJobsAndTheMasterJobsReturn) {
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    EXPECT_EQ(RunActorPasses(gm, 1), 1);
    for (int pass : {kVecPass, kCalcPass, kPrePass}) EXPECT_EQ(gm.passes.listJobs[pass].load(), 0);
    new Piece;
    EXPECT_EQ(RunActorPasses(gm, 1), 1);
    for (int pass : {kVecPass, kCalcPass, kPrePass}) EXPECT_EQ(gm.passes.listJobs[pass].load(), 1);
}

TEST_F(ActorPassesTest, FieldObjectsCountTheirFirstTwoUpdates) {
    ASSERT_EQ(StartActorPasses(gm, 1), 0);
    auto* lever = new Piece(0x08);
    auto* monster = new Piece(0x04);
    const int32_t words[] = {0x2, 0x6, 0x6};
    for (int32_t w : words) {
        StepFieldActors(gm, 1);
        EXPECT_EQ(lever->aiState, w);
        EXPECT_EQ(lever->lastThird, 1);
    }
    EXPECT_EQ(monster->aiState, 0);
    EXPECT_EQ(monster->lastThird, 0);
}

TEST_F(ActorPassesTest, PhaseFlagIsSetOnOneFrameInFourStaggeredByIndex) {
    ASSERT_EQ(StartActorPasses(gm, 1), 0);
    std::vector<Piece*> p = Pieces({-1, -1, -1, -1, -1});
    std::vector<int> firstFrame(p.size(), -1);
    for (uint32_t frame = 0; frame < 8; ++frame) {
        game.stepCounter = frame;
        std::vector<int> before;
        for (Piece* x : p) before.push_back(x->phases);
        StepFieldActors(gm, 1);
        for (size_t i = 0; i < p.size(); ++i)
            if (p[i]->phases != before[i] && firstFrame[i] < 0) firstFrame[i] = static_cast<int>(frame);
    }
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i]->phases, 2);
        EXPECT_EQ(firstFrame[i], static_cast<int>(i & 3));
    }
}

TEST_F(ActorPassesTest, SerialUpdateStepsChestsAndEventNodesOnly) {
    struct Chest : Piece {
        Chest() : Piece(0x18) {}
        int IsTreasureBox() override { return 1; }
    };
    auto* chest = new Chest;
    chest->modelRoot = NewObj("chest");
    auto* parkedChest = new Chest;
    parkedChest->modelRoot = NewObj("chest");
    Park(parkedChest);
    auto* bareChest = new Chest;
    auto* node = new Piece(0x8000 | 0x04);
    auto* monster = new Piece(0x04);
    gm.UpdateSerialActors();
    EXPECT_EQ(chest->updates.load(), 1);
    EXPECT_EQ(chest->lastPhase, 1);
    EXPECT_EQ(node->updates.load(), 1);
    for (Piece* x : std::vector<Piece*>{parkedChest, bareChest, monster}) EXPECT_EQ(x->updates.load(), 0);
}

// Serial passes make no workers: a step over more objects than run inline
// steps every one on the calling thread, in the same order every time.
TEST_F(ActorPassesTest, SerialPassesStepEveryObjectOnTheCallingThreadInAFixedOrder) {
    SetSerialActorPasses(true);
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    EXPECT_GT(gm.masterUlt.Capacity(), 0);
    EXPECT_EQ(gm.argCalcUlt.Capacity(), 0);
    std::vector<Piece*> all;
    for (int i = 0; i < 150; ++i) all.push_back(new Piece);
    for (int i = 0; i < 150; i += 3) all[static_cast<size_t>(i)]->ownerChar = all[static_cast<size_t>(i + 1)];
    std::vector<int> first;
    for (int step = 0; step < 2; ++step) {
        g_sequence = 0;
        EXPECT_EQ(StepFieldActors(gm, 1), 1);
        std::vector<int> order;
        for (Piece* x : all) {
            EXPECT_EQ(x->updatedOn, std::this_thread::get_id());
            order.push_back(x->updateOrder.load());
        }
        if (step == 0) first = order;
        else EXPECT_EQ(order, first);
    }
    EXPECT_EQ(gm.argCalcUlt.Capacity(), 0) << "no workers made on the way";
}

using ActorPassesThreads = ActorPassesTest;

// Families of three whose children stand before their parents in the pool,
// spread over every list, each member pushing a character of another family
// while the workers step them: parents go first and no push is lost.
TEST_F(ActorPassesThreads, ParentsGoFirstAndPushesFromOtherWorkersAllArrive) {
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    std::vector<Piece*> all;
    for (int f = 0; f < 40; ++f) {
        auto* grandchild = new Piece;
        auto* child = new Piece;
        auto* parent = new Piece;
        child->ownerChar = parent;
        grandchild->ownerChar = child;
        for (Piece* x : {grandchild, child, parent}) all.push_back(x);
    }
    for (size_t i = 0; i < all.size(); ++i) all[i]->pushTarget = all[(i + 7) % all.size()];
    constexpr int kSteps = 10;
    for (int step = 0; step < kSteps; ++step) {
        game.stepCounter = static_cast<uint32_t>(step);
        ASSERT_EQ(StepFieldActors(gm, 1), 1);
        for (Piece* x : all)
            if (auto* parent = static_cast<Piece*>(x->ownerChar)) {
                EXPECT_LT(parent->updateOrder.load(), x->updateOrder.load());
                EXPECT_LT(parent->preOrder.load(), x->preOrder.load());
            }
    }
    EXPECT_GT(gm.passes.listJobs[kCalcPass].load(), 1);
    for (Piece* x : all) {
        EXPECT_EQ(x->updates.load(), kSteps);
        // Each receives one push a step; the last step's waits for the next.
        EXPECT_FLOAT_EQ(x->externalVec.x, static_cast<float>(kSteps - 1));
        EXPECT_FLOAT_EQ(x->externalPending.x, 1.0f);
        EXPECT_EQ(x->dispLock.load(), 0);
    }
}

// A worker that loses its core in the middle of an update holds back only
// the few objects handed to it with that one: the calling thread and the
// other workers step all the rest meanwhile. The party, spread over the
// pool, is still stepped on one thread.
TEST_F(ActorPassesThreads, AStalledWorkerHoldsBackAFewObjectsOnlyAndThePartyStaysTogether) {
    constexpr int kObjects = 300, kHeldBackAtMost = 16;
    struct Staller : Piece {
        using Piece::Piece;
        int Update(int argument, int phase, int third) override {
            Piece::Update(argument, phase, third);
            // Work enough that the workers' help pays.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (std::this_thread::get_id() == *caller) {
                // The workers have cores: the calling thread's first object
                // waits until one has taken an object (an event; the bound
                // is against a hang only), however loaded the machine.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
                while (!stalled->load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                if (!stalled->load()) timedOut->store(true);
            } else if (!stalled->exchange(true)) {
                // A bound against a hang only: the others step the rest in far less.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
                while (g_sequence.load() < kObjects - kHeldBackAtMost) {
                    if (std::chrono::steady_clock::now() > until) {
                        timedOut->store(true);
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                stalls->fetch_add(1);
            }
            return 1;
        }
        const std::thread::id* caller = nullptr;
        std::atomic<bool>*stalled = nullptr, *timedOut = nullptr;
        std::atomic<int>* stalls = nullptr;
    };
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    // The passes' weighing sees no pass take any time: it keeps every pass
    // on the workers, whatever a loaded machine makes of the stalls.
    gm.passes.measures.nowUs = [] { return 0.0; };
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> stalled{false}, timedOut{false};
    std::atomic<int> stalls{0};
    std::vector<Staller*> all;
    for (int i = 0; i < kObjects; ++i) {
        auto* x = new Staller(i == 0 || i == 150 || i == 299 ? 1 : 4);
        x->caller = &caller, x->stalled = &stalled, x->timedOut = &timedOut, x->stalls = &stalls;
        all.push_back(x);
    }
    Staller* party[] = {all[0], all[150], all[299]};
    game.leader = party[0];
    for (int c = 0; c < 3; ++c) {
        game.tables.party[c].actor = party[c];
        gm.activeSlots[c] = c;
        gm.partyState[c] = c == 0 ? kPartyLeader : kPartyMember;
    }
    // A worker stalls once a pass: three passes.
    int steps = 0;
    for (; steps < 200 && stalls.load() < 3; ++steps) {
        g_sequence = 0;
        stalled = false;
        ASSERT_EQ(StepFieldActors(gm, 1), 1);
        ASSERT_FALSE(timedOut.load()) << "the stalled worker held back more than " << kHeldBackAtMost
                                      << " objects, or no worker took one";
        EXPECT_EQ(party[1]->updatedOn, party[0]->updatedOn);
        EXPECT_EQ(party[2]->updatedOn, party[0]->updatedOn);
    }
    EXPECT_EQ(stalls.load(), 3);
    EXPECT_EQ(steps, 3) << "a worker stalls in every pass";
    for (Staller* x : all) EXPECT_EQ(x->updates.load(), steps);
    gm.passes.measures = {};
    game.leader = nullptr;
    for (int c = 0; c < 3; ++c) game.tables.party[c].actor = nullptr;
}

// The machine the passes' weighing sees, as a test sets it. The passes'
// clock moves only by what the objects take: 100 us for each object the
// calling thread steps (a worker's objects take the time beside it), and
// while stalling is on, 30 ms for a pass a worker holds up (the first object
// a worker takes in it). The calling thread loses its core when the test
// raises its count. And the workers have cores: when a pass is handed to
// them, the calling thread's first object waits until they have stepped
// half the objects (an event, with a bound against a hang only).
struct StagedMachine {
    StagedMachine(GameMain& field, int objectCount) : gm(field), objects(objectCount) {
        gm.passes.measures.nowUs = [this] { return static_cast<double>(clockUs.load()); };
        gm.passes.measures.preemptions = [this] { return preemptions.load(); };
    }
    ~StagedMachine() { gm.passes.measures = {}; }
    // On the thread that steps an object, once it is stepped.
    void Stepped() {
        if (std::this_thread::get_id() != caller) {
            if (workerSteps.fetch_add(1) == 0 && stalling.load()) clockUs.fetch_add(30000);
            return;
        }
        clockUs.fetch_add(100);
        if (waited || gm.passes.alone[kCalcPass]) return;  // the way the passes chose for this one
        waited = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (workerSteps.load() < objects / 2) {
            if (std::chrono::steady_clock::now() > until) {
                timedOut = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    int Step() {
        workerSteps = 0;
        waited = false;
        return StepFieldActors(gm, 1);
    }
    GameMain& gm;
    const int objects;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<uint64_t> clockUs{1000000}, preemptions{0};
    std::atomic<bool> stalling{false}, timedOut{false};
    std::atomic<int> workerSteps{0};
    bool waited = false;  // the calling thread's only
};

class Sharer : public Piece {
public:
    explicit Sharer(StagedMachine& machine) : m_(machine) {}
    int Update(int argument, int phase, int third) override {
        Piece::Update(argument, phase, third);
        m_.Stepped();
        return 1;
    }

private:
    StagedMachine& m_;
};

// A field of 80 such objects on three workers, stepped on that machine.
struct StagedField {
    static constexpr int kObjects = 80;
    explicit StagedField(GameMain& gm) : machine(gm, kObjects) {
        EXPECT_EQ(StartActorPasses(gm, 3), 0);
        for (int i = 0; i < kObjects; ++i) all.push_back(new Sharer(machine));
    }
    // Whether a worker stepped an object in the last step.
    bool OnWorkers() const {
        return std::any_of(all.begin(), all.end(), [&](const Sharer* x) { return x->updatedOn != machine.caller; });
    }
    // Steps n times; how many of the steps met on the workers.
    int StepsOnWorkers(int n) {
        int on = 0;
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(machine.Step(), 1);
            ++steps;
            on += OnWorkers() ? 1 : 0;
        }
        EXPECT_FALSE(machine.timedOut.load()) << "the workers never took the pass handed to them";
        return on;
    }
    StagedMachine machine;
    std::vector<Sharer*> all;
    int steps = 0;
};

// While workers keep holding up the passes they take, the passes move to the
// calling thread alone; the workers are still asked now and then, and once
// they help again the passes go back to them.
TEST_F(ActorPassesThreads, PassesThatWorkersKeepHoldingUpMoveToTheCallerThenComeBack) {
    StagedField f(gm);
    EXPECT_GT(f.StepsOnWorkers(40), 20) << "workers that share the work out get most passes";
    f.machine.stalling = true;
    f.StepsOnWorkers(100);
    EXPECT_LT(f.StepsOnWorkers(40), 20) << "the passes stayed on workers that held up every pass";
    f.machine.stalling = false;
    f.StepsOnWorkers(300);
    EXPECT_GT(f.StepsOnWorkers(40), 20) << "the passes did not go back to the workers once they helped again";
    for (Sharer* x : f.all) EXPECT_EQ(x->updates.load(), f.steps);
}

// Workers that watch for the next pass take a core; once the calling thread
// loses its core to another thread, they sleep as soon as they are idle,
// and the passes still wake them and step every object once a pass.
TEST_F(ActorPassesThreads, WorkersStopWatchingForPassesOnceTheCallingThreadLosesItsCore) {
    StagedField f(gm);
    f.StepsOnWorkers(1);
    while (f.steps < 200 && !gm.argCalcUlt.IdleWatch()) f.StepsOnWorkers(1);
    ASSERT_TRUE(gm.argCalcUlt.IdleWatch()) << "the workers never watched while the calling thread kept its core";
    for (int k = 0; k < 10; ++k) {
        f.StepsOnWorkers(1);
        EXPECT_TRUE(gm.argCalcUlt.IdleWatch()) << "they stopped watching while the calling thread kept its core";
    }
    f.machine.preemptions += 1;
    f.StepsOnWorkers(1);
    EXPECT_FALSE(gm.argCalcUlt.IdleWatch()) << "the workers still watch while the calling thread shares its core";
    int woken = 0;
    for (int k = 0; k < 20; ++k) {
        f.machine.preemptions += 1;
        woken += f.StepsOnWorkers(1);
        EXPECT_FALSE(gm.argCalcUlt.IdleWatch());
    }
    EXPECT_GT(woken, 0) << "no pass met on the sleeping workers";
    for (Sharer* x : f.all) EXPECT_EQ(x->updates.load(), f.steps);
}

}  // namespace
