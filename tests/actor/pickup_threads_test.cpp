// A boss sets its arena camera on one worker while a companion's step on
// another looks for dropped items and field objects and walks to what it
// found: how far it may stray from the leader follows the camera's
// distance, which the boss's preset camera changes.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "arena_camera_turner.h"
#include "party_support.h"

using namespace actortest;

namespace {

// A field object a companion strikes for what it holds.
class Bush : public CCharMgr {
public:
    Bush() { kind = 8; }
    int IsTargetableObject() override { return 1; }
};

class PickupThreads : public PartyTest {};

TEST_F(PickupThreads, ACompanionSearchesAndWalksWhileABossSetsTheCamera) {
    Member* m = Place(new Member, Vector4(0, 0, 0));  // pool index 1
    Seat(m, 1, 1);
    // A search from slot 1 on step 16 looks at pool indices 2, 7, 12, ...
    auto* item = new CCharMgr;  // 2
    item->kind = 0x10000;
    item->Position() = Vector4(3, 1, 0, 1);
    for (int i = 3; i < 7; ++i) new CCharMgr;  // nothing to find
    auto* bush = new Bush;  // 7
    bush->Position() = Vector4(-3, 1, 0, 1);
    game.stepCounter = 16;

    int items = 0, objects = 0;
    {
        ArenaCameraTurner boss;
        for (int round = 0; round < 300; ++round) {
            m->aiMode = 0, m->pickupTarget = nullptr, m->lockTarget = nullptr;
            m->FindPickupTarget();
            if (m->aiMode == 11 && m->pickupTarget == item) {
                m->ApproachPickup();
                items += m->pickupTarget == item;
            }
            m->aiMode = 0, m->pickupTarget = nullptr, m->lockTarget = nullptr;
            m->FindObjectTarget();
            if (m->aiMode == 12 && m->lockTarget == bush) {
                m->ApproachObjectTarget();
                objects += m->lockTarget == bush;
            }
        }
    }
    EXPECT_EQ(items, 300);
    EXPECT_EQ(objects, 300);
}

// A companion walks to a field object while the object's own step moves it
// a little on another worker: the companion heads for where the object stood
// as the pass began.
TEST_F(PickupThreads, ACompanionWalksToAnObjectWhileTheObjectsStepMovesIt) {
    Member* m = Place(new Member, Vector4(0, 0, 0));  // pool index 1
    Seat(m, 1, 1);
    m->rSpd = 10.0f, m->turnFactor = 1.0f;  // turns to its aim within a step
    for (int i = 2; i < 7; ++i) new CCharMgr;  // nothing to find
    auto* bush = new Bush;  // 7, looked at from slot 1 on step 16
    bush->Position() = Vector4(-3, 1, 0, 1);
    game.stepCounter = 16;
    int headed = 0;
    for (int round = 0; round < 100; ++round) {
        bush->PublishPosition();  // as the pass that moves the pushes publishes it
        const Vector4 at = bush->Position();
        m->aiMode = 0, m->pickupTarget = nullptr, m->lockTarget = nullptr;
        m->FindObjectTarget();
        ASSERT_EQ(m->lockTarget, bush);
        std::thread settle([&] {
            ArrangePassLock pass(*bush);
            bush->Position().y += 0.01f;  // as its movement moves it
        });
        {
            ArrangePassLock pass(*m);
            m->ApproachObjectTarget();
        }
        settle.join();
        const Vector4 P = m->Position();
        const float dx = at.x - P.x, dy = at.y - P.y, len = std::sqrt(dx * dx + dy * dy);
        headed += std::fabs(m->walkVec.x - dx / len) < 1e-4f && std::fabs(m->walkVec.y - dy / len) < 1e-4f;
    }
    EXPECT_EQ(headed, 100);
}

}  // namespace
