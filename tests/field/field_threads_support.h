#pragma once
// What the field's thread tests share: a field mode with the deferred tasks
// installed, a ring of targetable monsters, and the share of a pass worker
// (drop requests, both searches, events and deferred tasks, flag traffic).
#include <atomic>
#include <cmath>
#include <vector>

#include "../actor/actor_support.h"
#include "actor/debris.h"
#include "app/atode.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "fixtures/character_model.h"

namespace fieldthreads {

class FieldThreadsTest : public actortest::ActorTest {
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
    // 24 hit-ready characters in a ring of radius 4, every third a party one.
    static std::vector<CCharMgr*> PlaceTargetRing() {
        std::vector<CCharMgr*> ring;
        for (int i = 0; i < 24; ++i) {
            auto* c = new CCharMgr;
            c->kind = i % 3 == 0 ? 1 : 4;
            c->hp = c->maxHp = 10.0f;
            c->facing = 0.1f * static_cast<float>(i);
            const float a = 0.7f * static_cast<float>(i);
            c->SetPosVec(Vector4(std::cos(a) * 4.0f, std::sin(a) * 4.0f, 0.0f));
            c->modelRoot = fixtures::SphereTargetModel();
            c->BuildHitList(0x11);
            ring.push_back(c);
        }
        return ring;
    }
    // One pass worker's share of a step.
    void WorkerShare(const std::vector<CCharMgr*>& ring, int w, std::atomic<int>& accepted,
                     std::atomic<int>& found) {
        for (int k = 0; k < 200; ++k) {
            CCharMgr* self = ring[static_cast<size_t>((w * 7 + k) % ring.size())];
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
    }
    GameMain field;
    Atode atode;
};

}  // namespace fieldthreads
