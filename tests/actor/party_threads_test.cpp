// A party in a lightning field walking through 64 dropped items on three
// workers: the strikes, the pick-ups and the ripples reach other objects and
// the inventory only after the update pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor/debris.h"
#include "actor/partyclasses.h"
#include "actor/surroundings.h"
#include "actor_support.h"
#include "app/atode.h"
#include "fakeworld.h"
#include "field/actorpasses.h"
#include "field/deferredtask.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"

using namespace actortest;

namespace {

// The party's action step as far as these tests need it: a walk round a
// circle and the surroundings.
template <class Base>
class Walker : public Base {
public:
    // The angle starts at phase and grows by 0.05 a step, so 200 steps sweep about 10 radians,
    // more than a full turn of 6.28. The position is written first because UpdateSurroundings runs
    // on this step's place.
    int Action() override {
        const float a = static_cast<float>(steps++) * 0.05f + phase;
        this->Position().x = std::cos(a) * radius;
        this->Position().y = std::sin(a) * radius;
        this->UpdateSurroundings(1);
        return 1;
    }
    // Moves nothing, so the place written by Action stands.
    int Move(int, int) override { return 1; }
    int steps = 0;
    float phase = 0.0f, radius = 3.0f;
};

class Field : public FakeWorld {
public:
    Field() {
        record.id = 5;
        record.name = nullptr;
        record.icon = 3;
        logSweeps = false;
    }
    // Code 5 alone has a record, which is why the test drops its items with that code.
    const void* GetItemData(int code) override { return code == 5 ? &record : nullptr; }
    int AddItem(int) override {
        added.fetch_add(1);
        return 1;
    }
    ItemData record{};
    std::atomic<int> added{0};
};

class PartyFieldThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        SetCurrentGameMain(&field);
        // A lightning field over the whole ground.
        EvBoxRecord box{};
        box.kind = 13;
        box.enabled = 1;
        box.pos[2] = -500.0f;
        box.size1 = box.size2 = 100.0f;
        box.height = 1000.0f;
        field.evBox.Assign(&box, 1);
        GameFlagsClear();
        // These queues live outside the fixture, so entries left by an earlier test could
        // otherwise leak into this one's counts.
        ClearQueuedPickups();
        ClearQueuedSurroundings();
        field.ground = 0.0f;
        field.AddFloor(0.0f);
        atode.Init(&game.stepCounter);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
    }
    void TearDown() override {
        field.argCalcUlt.Destroy();
        DeleteAllArranges();
        // Unset before Release, so the global pointer does not outlast a usable object.
        SetGlobalAtode(nullptr);
        atode.Release();
        field.evBox.Clear();
        ActorTest::TearDown();
    }
    template <class Base>
    Walker<Base>* Member(int slot) {
        auto* m = new Walker<Base>();
        m->kind = 1;
        m->maxHp = m->hp = 500.0f;
        m->alpha = 1.0f;
        m->inTimeWindow = 1;
        m->condFlags |= 0x40000u;  // strikes leave them at 1 HP
        m->phase = static_cast<float>(slot) * 1.5f;
        // Slots 0 to 3 walk circles of radius 1 to 4, the same radii the items are laid on: item 5
        // lies at radius 1 + 5 % 4 = 2, on the path of slot 1.
        m->radius = 1.0f + static_cast<float>(slot);
        m->modelRoot = NewObj("root");
        game.activeParty[slot] = m;
        return m;
    }

    Field field;
    Atode atode;
};

TEST_F(PartyFieldThreads, LeaderThreeCompanionsAndSixtyFourItems) {
    ASSERT_EQ(StartActorPasses(field, 3), 0);
    game.leader = Member<CTumo>(0);
    Member<CWurl>(1);
    Member<CVosk>(2);
    Member<CPelru>(3);
    for (int i = 0; i < 64; ++i) {
        const float a = static_cast<float>(i) * 0.7f;
        const float r = 1.0f + static_cast<float>(i % 4);
        ASSERT_EQ(QueueDebrisSpawn(5, Vector4(std::cos(a) * r, std::sin(a) * r, 1.0f), 0x10000, 1.0f), 1);
    }
    for (uint32_t step = 0; step < 200; ++step) {
        // Set before the pass, since atode was given this counter's address and its Calc below
        // runs on the same step.
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(field, 0), 1);
        atode.Calc(0, 1);
    }
    EXPECT_GT(field.added.load(), 0) << "items were collected";
    // The log prints numbers with %g, hence the exponent form. Twelve is a lower bound.
    EXPECT_GE(field.log.Count("SpawnEffect 9.611e+06"), 4u * 3u) << "three strikes on four members";
    int alive = 0;
    // Counts the items still in the pool, as a check on the field's own live counter.
    for (int i = 0; i < ArrangePool::Count(); ++i) alive += dynamic_cast<CDebris2D*>(ArrangePool::At(i)) != nullptr;
    EXPECT_EQ(field.liveDroppedItems.load(), alive);
    // An item handed over twice would make the sum 65, and one lost without a pick-up 63.
    EXPECT_EQ(alive + field.added.load(), 64) << "every item either lies or was collected once";
    // A word other than 0 would mean a pass lock outlived the last step. Entries are dereferenced
    // unchecked, so every active slot must be filled.
    for (CArrangeBase* a : game.activeParty) EXPECT_EQ(a->lockWord.load(), 0);
}

}  // namespace
