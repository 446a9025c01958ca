// The field's own step on the main thread while three workers do what the
// actor passes do beside it: request drops, search for targets, queue events
// and deferred tasks and write flags. Between rounds the frame's deferred
// tasks run (the requested items are made, then cleared). The real passes
// beside the step: the main thread's work on the actors waits for them.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "field_threads_support.h"
#include "actor/crosschange.h"
#include "actor/player.h"
#include "effect/fieldlists.h"
#include "effect/gaugeorb.h"
#include "field/actorpasses.h"
#include "field/camera.h"
#include "field/fieldstep.h"
#include "gfx/kernel.h"
#include "model/obj.h"

namespace {

using namespace actortest;
using fieldthreads::FieldThreadsTest;

class FieldStepThreads : public FieldThreadsTest {
protected:
    void SetUp() override {
        FieldThreadsTest::SetUp();
        game.gameMain = &field;
        game.fieldFlags = 0;
    }
    void TearDown() override {
        game.gameMain = nullptr;
        game.leader = nullptr;
        FieldThreadsTest::TearDown();
    }
};

TEST_F(FieldStepThreads, MainThreadStepsTheFieldWhileWorkersDropSearchAndQueue) {
    auto* leader = new RecordingChar(nullptr, 1);
    leader->hp = leader->maxHp = 100.0f;
    game.tables.party[0].actor = leader;
    field.activeSlots[0] = 0;
    game.leader = leader;
    const std::vector<CCharMgr*> monsters = PlaceTargetRing();
    const int actors = ArrangePool::Count();
    std::atomic<int> accepted{0}, found{0};
    int stepped = 0;
    for (int round = 0; round < 4; ++round) {
        ++game.stepCounter;  // a frame's count moves between frames, never while the workers run
        std::atomic<int> running{3};
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                WorkerShare(monsters, w, accepted, found);
                running.fetch_sub(1);
            });
        // The field's step, the frame's first and later steps, while they run
        // (and at least a few steps each round, however fast they finish).
        for (int step = 0; step < 8 || running.load() > 0; ++step) {
            game.UpdateField(1, step % 2 == 0 ? 1 : 0);
            ++stepped;
        }
        for (std::thread& t : workers) t.join();
        atode.Calc(0, 1);
        field.ClearDebris();
        atode.Calc(0, 1);
        EXPECT_EQ(ArrangePool::Count(), actors);
    }
    EXPECT_GE(stepped, 32);
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(field.liveDroppedItems.load(), 0);
    EXPECT_EQ(field.GetFlag(600), 199);
}

// The last member goes down on its worker: the hand-over to the game over
// (the camera back to its saved target, the windows, the script threads)
// runs on the main thread after the pass, while another thread reads the
// camera under its lock.
TEST_F(FieldStepThreads, PartyDefeatHandsOverAfterThePass) {
    auto* p = new CPlayer();
    p->kind = 1;
    p->maxHp = 100.0f;
    p->hp = 0.0f;
    game.tables.party[0].actor = p;
    field.activeSlots[0] = 0;
    game.leader = p;
    field.SetFlag(434, 1);  // the map view was open: the camera goes back
    field.savedCameraTarget[0] = 12.0f;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            (void)field.camera->GetTarget();
        }
    });
    std::thread worker([&] {
        ArrangePassLock pass(*p);
        p->OnDefeat(0);
    });
    worker.join();
    EXPECT_EQ(field.gameOverPhase, 0) << "handed over on the worker";
    EXPECT_NE(p->downTimer, 0);
    ApplyQueuedCharChanges();
    stop.store(true);
    reader.join();
    EXPECT_EQ(field.gameOverPhase, 1);
    EXPECT_EQ(field.camera->GetTarget().x, 12.0f);
    EXPECT_EQ(field.GetFlag(434), 0);
    game.tables.party[0].actor = nullptr;
}

// The main thread steps a character of the passes (it takes their lists
// too) whose hit reward sends an orb to the gauge, projected through the
// camera, while a character's script on a worker rebuilds the camera's view
// under its lock: the orb reads the view under the lock as well.
TEST_F(FieldStepThreads, AnOrbSpawnedWhileTheMainThreadStepsACharacterReadsTheViewUnderTheLock) {
    C3DKV2 kernel;
    game.kernel = &kernel;
    InitFieldEffectLists();
    auto* c = new CCharMgr;
    c->kind = 4;
    std::atomic<bool> stop{false};
    std::thread script([&] {
        do {
            std::lock_guard<std::mutex> lock(GameCameraLock());
            field.camera->Rebuild();
        } while (!stop.load());
    });
    {
        ArrangePassLock pass(*c);
        for (int i = 0; i < 8; ++i) SpawnGaugeOrbAt(kOrbSP, Vector4(0.0f, 10.0f, 0.0f), 0.5f);
    }
    stop.store(true);
    script.join();
    EXPECT_EQ(g_gaugeOrbs.Count(), 8) << "each on its way to the gauge";
    ReleaseFieldEffectLists();
    game.kernel = nullptr;
}

std::atomic<int> g_inPass{0};

// A character whose passes write what the step's main-thread work reads (its
// position: the trigger check) and read what it writes (its time scale: the
// field timers).
class Walker : public CCharMgr {
public:
    explicit Walker(int kindValue) { kind = kindValue; }
    int Update(int, int, int) override {
        g_inPass.fetch_add(1);
        Position().x += 0.001f * timeStep;
        updates.fetch_add(1);
        g_inPass.fetch_sub(1);
        return 1;
    }
    int PreCalc(int) override {
        g_inPass.fetch_add(1);
        seen = timeStep + Position().x;
        g_inPass.fetch_sub(1);
        return 1;
    }
    std::atomic<int> updates{0};
    float seen = 0.0f;
};

// The per-actor time scales the field timers write.
class TimerField : public GameMain {
public:
    void UpdateFieldTimers() override {
        if (g_inPass.load() != 0) overlapped.fetch_add(1);
        for (int i = 0; i < ArrangePool::Count(); ++i)
            if (CArrangeBase* o = ArrangePool::At(i)) o->timeStep = 1.0f;
        ++runs;
    }
    std::atomic<int> overlapped{0};
    int runs = 0;
};

class FieldPassesThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        atode.Init(&game.stepCounter);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        game.gameMain = &field;
        game.fieldFlags = 0;
    }
    void TearDown() override {
        WaitActorPasses(field);
        field.masterUlt.Destroy();
        field.argCalcUlt.Destroy();
        DeleteAllArranges();
        game.gameMain = nullptr;
        game.leader = nullptr;
        game.tables.party[0].actor = nullptr;
        SetGlobalAtode(nullptr);
        atode.Release();
        GameFlagsClear();
        ActorTest::TearDown();
    }
    // A walking leader in the first party slot.
    Walker* PlaceLeader() {
        auto* leader = new Walker(1);
        leader->hp = leader->maxHp = 100.0f;
        game.tables.party[0].actor = leader;
        field.activeSlots[0] = 0;
        game.leader = leader;
        return leader;
    }
    TimerField field;
    Atode atode;
};

// The step hands passes 1 and 2 to the pools, waits for them before the
// lock-on marker, the trigger check and the tracked actors, and for the
// pre-draw pass before the field timers.
TEST_F(FieldPassesThreads, MainThreadWorkOnActorsWaitsForThePasses) {
    ASSERT_EQ(StartActorPasses(field, 3), 0);
    Walker* leader = PlaceLeader();
    std::vector<Walker*> crowd;
    for (int i = 0; i < 60; ++i) {
        auto* w = new Walker(4);
        w->Position() = Vector4(static_cast<float>(i % 8), static_cast<float>(i / 8), 0.0f);
        if (i % 3 == 1) w->ownerChar = crowd.back();
        crowd.push_back(w);
    }
    constexpr int kSteps = 24;
    for (int step = 0; step < kSteps; ++step) {
        ++game.stepCounter;
        EXPECT_EQ(game.UpdateField(1, step % 2 == 0 ? 1 : 0), 1);
    }
    EXPECT_EQ(field.overlapped.load(), 0);
    EXPECT_EQ(field.runs, kSteps);
    EXPECT_EQ(leader->updates.load(), kSteps);
    for (Walker* w : crowd) EXPECT_EQ(w->updates.load(), kSteps);
}

// A walker whose pre-draw pass poses its model: the root node follows it.
class PosedWalker : public Walker {
public:
    PosedWalker() : Walker(4) { modelRoot = fixtures::SphereTargetModel(); }
    int PreCalc(int phase) override {
        Walker::PreCalc(phase);
        SpinGuard pose(poseLock);
        modelRoot->m_world.SetTranslation(Position());
        return 1;
    }
};

// A light made on a character's node takes the node's place at the end of
// the step, once the pre-draw pass has posed the model of this step.
TEST_F(FieldPassesThreads, LightOnACharactersNodeFollowsThePosedNode) {
    ASSERT_EQ(StartActorPasses(field, 3), 0);
    PlaceLeader();
    std::vector<PosedWalker*> lit;
    field.timeLights.Init(Vector4());
    for (int i = 0; i < 8; ++i) {
        auto* w = new PosedWalker;
        w->Position() = Vector4(static_cast<float>(i), 2.0f, 0.0f);
        field.timeLights.SetNode(field.timeLights.Add(("lamp" + std::to_string(i)).c_str()), w->modelRoot);
        lit.push_back(w);
    }
    int behind = 0;
    for (int step = 0; step < 24; ++step) {
        ++game.stepCounter;
        // The scene draw's end clears the pass bytes: every step poses anew.
        for (int i = 0; i < ArrangePool::Count(); ++i) ArrangePool::At(i)->ClearDrawFlags();
        EXPECT_EQ(game.UpdateField(1, 1), 1);
        for (size_t i = 0; i < lit.size(); ++i)
            if (field.timeLights.lights[i].position.x != lit[i]->modelRoot->m_world.CopyTranslation().x) ++behind;
    }
    EXPECT_EQ(behind, 0);
    for (PosedWalker* w : lit) EXPECT_EQ(w->updates.load(), 24);
}

}  // namespace
