// A crowd on three workers: every character walks into the middle, so body
// pushes, static shoves, gravity on a floor and the dive drift counter run
// together while another thread reads the hit list.
#include <atomic>
#include <thread>

#include "actor/bodyshapes.h"
#include "actor/charatari.h"
#include "actor/player.h"
#include "fakeworld.h"
#include "field/actorpasses.h"
#include "fixtures/character_model.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

using namespace actortest;

// Steers toward the origin before each base update. The move vector is the negated position, so it
// points at the middle from wherever the pushes have left the character, and z stays 0 so that
// height is left to gravity and the floor.
template <class Base>
class Crowder : public Base {
public:
    int Update(int argument, int phase, int fieldObject) override {
        const Vector4& p = this->Position();
        this->SetMoveVec(-p.x, -p.y, 0.0f);
        return Base::Update(argument, phase, fieldObject);
    }
};

class BodyCrowdThreads : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        FillShapeContactTable();
        world.logSweeps = false;
        world.AddFloor(0.0f);
        world.mapNo = 738;
        SetCurrentGameMain(&world);
    }
    void TearDown() override {
        world.argCalcUlt.Destroy();
        ActorTest::TearDown();
    }
    // Builds one walker of the given class, placed by its index i. The model and position are set
    // before BuildHitList, which makes the hit entries from them.
    template <class C>
    C* Crowd(int i, bool isStatic) {
        auto* c = new C;
        c->kind = std::is_base_of_v<CPlayer, C> ? 1 : 4;
        c->inTimeWindow = 1;
        c->hp = c->maxHp = 100.0f;
        // Weights cycle through 1, 2 and 3, so neighbours share a push unequally.
        c->weight = 1.0f + static_cast<float>(i % 3);
        c->collR = 0.5f;
        c->activeCount = 10;  // fully active from the first step
        c->maxSpeed = c->speed = 1.0f;
        c->accel = c->decel = 0.1f;
        c->walkMul = c->runMul = 1.0f;
        c->rSpd = 0.2f, c->turnFactor = 1.0f;
        for (LayerRecord& l : c->layers) l.speedMul = 1.0f, l.speedGainLimit = 100.0f;
        // Odd indices get shape 0x400 and even ones 0x200, which mixes the contact pairs; 0x100 is
        // the node's static bit.
        c->modelRoot = fixtures::BodyNodeModel(
            {.half = 0.4f, .shapeFlags = i % 2 ? 0x400u : 0x200u, .flags2 = 0x1u | (isStatic ? 0x100u : 0u)});
        // An 8 by 8 grid with spacing 1, from -3.5 to 3.5 on both axes: i = 10 starts at x = -1.5,
        // y = -2.5. Nobody starts at the origin, where the move vector would be zero.
        const float x = static_cast<float>(i % 8) - 3.5f, y = static_cast<float>(i / 8) - 3.5f;
        c->SetPos(x, y, 0.035f);
        c->BuildHitList(0x11);
        return c;
    }
    FakeWorld world;
};

TEST_F(BodyCrowdThreads, SixtyFourCharactersPushOnThreeWorkers) {
    ASSERT_EQ(StartActorPasses(world, 3), 0);
    std::vector<CCharMgr*> all;
    for (int i = 0; i < 64; ++i) {
        // Indices divisible by 4 give 16 players. Of the rest, those divisible by 9 are static: 9,
        // 18, 27, 45, 54 and 63.
        if (i % 4 == 0) {
            auto* p = Crowd<Crowder<CPlayer>>(i, false);
            p->condFlags |= 0x2000000 | 0x80000;  // swimmers count the dive drift
            p->surfaceHeight = 100.0f;
            all.push_back(p);
        } else {
            all.push_back(Crowd<Crowder<CCharMgr>>(i, i % 9 == 0));
            all.back()->condFlags |= 0x400;  // active wherever the camera is
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // One read lock spans the count and the lookups, so a writer cannot change the list
            // between them.
            HitListLock().ReadLock();
            for (int i = 0; i < HitEntryCount(); ++i)
                reads += TestHitNodeVolume(HitEntryAt(i), Vector4(0, 0, 0.5f), 1.0f, 0, 0, 0);
            HitListLock().ReadUnlock();
            std::this_thread::yield();
        }
    });
    for (uint32_t step = 0; step < 40; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(world, 0), 1);
    }
    stop = true;
    reader.join();
    // The sum holds test results, not passes, so it stays 0 if the reader never met a body near
    // the middle.
    EXPECT_GT(reads.load(), 0);
    // Without the pushes every walker would end in the middle.
    float spread = 0.0f;
    for (CCharMgr* c : all) spread = std::max(spread, c->Position().Length2());
    EXPECT_GT(spread, 1.5f);
    for (CCharMgr* c : all) {
        const Vector4& p = c->Position();
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
        // After the last step both lock words must be back at 0; anything else means an update
        // kept a lock.
        EXPECT_EQ(c->lockWord.load(), 0);
        EXPECT_EQ(c->dispLock.load(), 0);
    }
    EXPECT_LE(world.diveDriftCounter.load(), 60);
}

}  // namespace
