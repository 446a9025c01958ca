// The field's own step on the main thread while three workers do what the
// actor passes do beside it: request drops, search for targets, queue events
// and deferred tasks and write flags. Between rounds the frame's deferred
// tasks run (the requested items are made, then cleared).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/debris.h"
#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/fieldstep.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"
#include "model/obj.h"

namespace {

using namespace actortest;

class FieldStepThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        game.gameMain = &field;
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
        game.fieldFlags = 0;
    }
    void TearDown() override {
        DeleteAllArranges();
        ClearQueuedPickups();
        SetGlobalAtode(nullptr);
        atode.Release();
        GameFlagsClear();
        game.gameMain = nullptr;
        game.leader = nullptr;
        ActorTest::TearDown();
    }
    GameMain field;
    Atode atode;
};

TEST_F(FieldStepThreads, MainThreadStepsTheFieldWhileWorkersDropSearchAndQueue) {
    auto* leader = new RecordingChar(nullptr, 1);
    leader->hp = leader->maxHp = 100.0f;
    game.tables.party[0].actor = leader;
    field.activeSlots[0] = 0;
    game.leader = leader;
    std::vector<CCharMgr*> monsters;
    for (int i = 0; i < 24; ++i) {
        auto* c = new CCharMgr;
        c->kind = i % 3 == 0 ? 1 : 4;
        c->hp = c->maxHp = 10.0f;
        c->facing = 0.1f * static_cast<float>(i);
        const float a = 0.7f * static_cast<float>(i);
        c->SetPosVec(Vector4(std::cos(a) * 4.0f, std::sin(a) * 4.0f, 0.0f));
        c->modelRoot = fixtures::SphereTargetModel();
        c->BuildHitList(0x11);
        monsters.push_back(c);
    }
    const int actors = ArrangePool::Count();
    std::atomic<int> accepted{0}, found{0};
    int stepped = 0;
    for (int round = 0; round < 4; ++round) {
        ++game.stepCounter;  // a frame's count moves between frames, never while the workers run
        std::atomic<int> running{3};
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back([&, w] {
                for (int k = 0; k < 200; ++k) {
                    CCharMgr* self = monsters[static_cast<size_t>((w * 7 + k) % monsters.size())];
                    if (field.RequestSpawn(660 + k % 8, self->Position(), 0x10000, 1.0f)) ++accepted;
                    if (field.FindNearestActor(self, 9.0f, 0x05, k % 2, 1)) ++found;
                    if (field.FindTargetInCone(self, 9.0f, 0.7f, 0.2f, 0x04, 0, 1 + k % 3)) ++found;
                    if (k % 10 == w) {
                        game.RunEventByLabel("test:tick", nullptr);
                        SetAtode(kAtodeNothing, static_cast<uintptr_t>(k), 0);
                    }
                    field.SetFlag(600 + w, k);
                    (void)field.GetFlag(3500 + k % 290);
                }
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

}  // namespace
