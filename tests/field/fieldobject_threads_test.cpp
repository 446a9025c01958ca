#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "actor/bodyshapes.h"
#include "field/objects/objdoor.h"
#include "fixtures/character_model.h"
#include "model/obj.h"
#include "field/objects/objtbox.h"
#include "fieldobjects_support.h"

namespace {

using fieldobjtest::FieldObjectTest;

// The leader's body collision opens doors from its pass worker while the
// door's own step runs on another: the door's state changes only under its
// lock, so every state either thread sees is one the table allows.
TEST_F(FieldObjectTest, DoorThreadsOperationsAgainstTheDoorsStep) {
    auto* d = Make<CObjDoor>(Vector4(0, 0, 0, 1));
    CObjDoor::Setup(d, 0, -1, 30, 0, -1);
    leader->SetPosVec(Vector4(20, 0, 0, 1));  // far: an open door closes itself
    std::atomic<bool> done{false};
    std::atomic<int> badStates{0}, ops{0};
    auto legal = [](int s) { return s == 0 || s == 1 || s == 2 || s == 3 || s == 4 || s == 6; };
    std::thread step([&] {
        for (int i = 0; i < 4000 || ops.load() < 400; ++i) {
            ArrangePassLock lock(*d);
            d->Action();
            if (!legal(d->state)) badStates.fetch_add(1);
        }
        done = true;
    });
    std::thread other([&] {
        for (int i = 0; !done.load(); ++i) {
            switch (i % 4) {
            case 0: UseKeyOnDoor(d, 1); break;
            case 1: CObjDoor::Open(d, 1); break;
            case 2: CObjDoor::Close(d, 1); break;
            default: CObjDoor::IsClosed(d); break;
            }
            ops.fetch_add(1);
        }
    });
    step.join();
    other.join();
    EXPECT_EQ(badStates.load(), 0);
    // Opened once more and left alone, the far door closes itself and records it.
    CObjDoor::Open(d, 1);
    for (int i = 0; i < 2; ++i) d->Action();
    EXPECT_EQ(d->state, 1);
    EXPECT_EQ(GameFlagRead(30) & 3, 2);
}

}  // namespace

namespace {

// The leader's talk step investigates a chest from its pass worker while the
// chest steps on another.
TEST_F(FieldObjectTest, ChestThreadsOpenedWhileItSteps) {
    auto* b = Make<CObjTBox>(Vector4(1, 0, 0, 1));
    CObjTBox::Setup(b, 663, 2, 31, 0, -1);
    std::atomic<bool> done{false}, asked{false};
    std::thread step([&] {
        for (int i = 0; i < 4000 || !asked.load(); ++i) {
            ArrangePassLock lock(*b);
            b->Action();
        }
        done = true;
    });
    std::thread leaderStep([&] {
        while (!done.load()) {
            if (!CObjTBox::IsEmpty(b) && CObjTBox::GetContent(b) == -1) OpenTreasureChest(b);
            if (field.fieldState.gold > 0) asked = true;
        }
    });
    step.join();
    leaderStep.join();
    EXPECT_EQ(field.fieldState.gold, 100u);  // opened exactly once: 2 x 50
    b->Action();  // an opening still under way ends open
    EXPECT_EQ(b->state, 3);
}

// The leader's worker shows the empty chest's message (the talk bit of the
// field flags) again and again while the main thread sets and clears a bit
// of its own: neither change is lost.
TEST_F(FieldObjectTest, ChestThreadsMessageKeepsTheFieldsOwnFlags) {
    auto* b = Make<CObjTBox>(Vector4(1, 0, 0, 1));
    CObjTBox::Setup(b, 663, 2, 31, 0, -1);
    b->state = 3;  // empty: every investigation shows its message
    game.fieldFlags = 0;
    std::atomic<bool> done{false};
    std::thread leaderStep([&] {
        for (int i = 0; i < 3000; ++i) {
            ArrangePassLock lock(*leader);
            OpenTreasureChest(b);
        }
        done = true;
    });
    int lost = 0, rounds = 0;
    while (!done.load() || rounds < 1000) {
        game.fieldFlags |= 0x400u;
        lost += (game.fieldFlags & 0x400u) ? 0 : 1;
        game.fieldFlags &= ~0x400u;
        lost += (game.fieldFlags & 0x400u) ? 1 : 0;
        ++rounds;
    }
    leaderStep.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(game.fieldFlags.load(), 0x8u);
}

}  // namespace

namespace {

// One unit body box at the character's position.
void GiveDoorTestBody(CCharMgr* c, const Vector4& at) {
    c->modelRoot = fixtures::BodyNodeModel({}, at);
    c->SetPosVec(at);
    c->prevPos = at;
    c->activeCount = 1;
    c->timeStep = 1.0f;
    c->collR = 0.5f;
    c->BuildHitList(0x11);
}

// The leader runs into a closed door on one worker while the door steps on
// another: the leader's collision holds the hit list, the door's step holds
// its object lock and asks for the hit list. The door is tried after the
// list is released, so both go on.
TEST_F(FieldObjectTest, DoorThreadsBumpedWhileItsStepTakesTheHitList) {
    FillShapeContactTable();
    auto* d = Make<CObjDoor>(Vector4(0, 0, 0, 1));
    CObjDoor::Setup(d, 0, -1, 30, 0, -1);
    GiveDoorTestBody(d, Vector4(0, 0, 0, 1));
    leader->hp = leader->maxHp = 100.0f;
    leader->weight = 1.0f;
    GiveDoorTestBody(leader, Vector4(0.8f, 0, 0, 1));
    std::atomic<int> bumps{0};
    std::thread step([&] {
        for (int i = 0; i < 2000; ++i) {
            ArrangePassLock lock(*d);
            d->CollideBodies(0x30, 1, nullptr, 15, 0, 0, 0);
        }
    });
    std::thread bump([&] {
        for (int i = 0; i < 2000; ++i) {
            ArrangePassLock lock(*leader);
            bumps.fetch_add(leader->CollideBodies(0x30, 1, nullptr, 15, 0, 0, 0));
        }
    });
    step.join();
    bump.join();
    EXPECT_GT(bumps.load(), 0);
    EXPECT_EQ(GameFlagRead(30) & 1, 1) << "the bump opened the door";
}

}  // namespace
