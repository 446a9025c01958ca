// Pass workers request drops, search for targets and queue events and
// deferred tasks while the main thread does its share of a step: flag
// writes, the countdown flags, the trophy queue and its flush, taking event
// labels. Between rounds (where the frame's deferred tasks run) the main
// thread makes the requested items, as the field does after its passes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/debris.h"
#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "field/playrecords.h"
#include "field/registry.h"
#include "fixtures/character_model.h"
#include "model/obj.h"

namespace {

using namespace actortest;

class RegistryThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
        GameFlagsClear();
    }
    void TearDown() override {
        DeleteAllArranges();
        ClearQueuedPickups();
        SetGlobalAtode(nullptr);
        atode.Release();
        GameFlagsClear();
        ActorTest::TearDown();
    }
    GameMain field;
    Atode atode;
};

TEST_F(RegistryThreads, WorkersDropSearchAndQueueWhileTheMainThreadSteps) {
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
    std::atomic<int> accepted{0}, found{0};
    for (int round = 0; round < 4; ++round) {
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
            });
        // The main thread's share of the step while the workers run.
        EventLabel taken{};
        for (int step = 0; step < 50; ++step) {
            field.SetFlag(3500 + step, 0x300);
            field.TickTimedFlags();
            PlayRecords::CountFlashGuard();
            PlayRecords::FlushTrophies(game);
            while (game.TakeEventLabel(&taken)) {
            }
        }
        for (std::thread& t : workers) t.join();
        // The frame's deferred tasks: the requested items are made, then cleared.
        atode.Calc(0, 1);
        field.ClearDebris();
        atode.Calc(0, 1);
        EXPECT_EQ(ArrangePool::Count(), static_cast<int>(monsters.size()));
    }
    EXPECT_GT(found.load(), 0);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(field.liveDroppedItems.load(), 0);
    EXPECT_TRUE(PlayRecords::IsTrophyUnlocked(game, 20));
}

}  // namespace
