// The field stepper: the three passes in order, owners before the objects
// attached to them, parked characters with a model skipped; with one worker
// in a fixed order, with three workers on many characters at once.
#include <atomic>
#include <thread>
#include <vector>

#include "actor/motion/objset.h"
#include "actor_support.h"
#include "fixtures/mtd_writer.h"
#include "field/actorpasses.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

using namespace actortest;

std::atomic<int> g_sequence{0};

// A character that checks, in its own passes, that its owner went first.
class StepMember : public CCharMgr {
public:
    int Update(int argument, int phase, int fieldObject) override {
        if (auto* owner = dynamic_cast<StepMember*>(ownerChar))
            if (owner->updates.load() != updates.load() + 1) misordered.fetch_add(1);
        seenWord = phase;
        externalSeen = externalVec.x;
        order = g_sequence.fetch_add(1);
        updates.fetch_add(1);
        return CCharMgr::Update(argument, phase, fieldObject);
    }
    // The movement step would spend the displacement these tests count.
    int Move(int, int) override { return 1; }
    int PreCalc(int phase) override {
        if (updates.load() != preCalcs.load() + 1) misordered.fetch_add(1);  // after this step's update
        if (auto* owner = dynamic_cast<StepMember*>(ownerChar))
            if (owner->preCalcs.load() != preCalcs.load() + 1) misordered.fetch_add(1);
        phases += phase;
        preCalcs.fetch_add(1);
        return CCharMgr::PreCalc(phase);
    }
    std::atomic<int> updates{0}, preCalcs{0}, misordered{0};
    int phases = 0;
    int seenWord = -1;
    int order = -1;
    float externalSeen = 0.0f;
};

class StepperTest : public ActorTest {
protected:
    void TearDown() override {
        gm.argCalcUlt.Destroy();
        ActorTest::TearDown();
    }
    // count families of an owner and two attached members, in the pool
    // children first so that only the stepper puts the owners in front.
    std::vector<StepMember*> Families(int count) {
        std::vector<StepMember*> all;
        for (int f = 0; f < count; ++f) {
            auto* a = new StepMember;
            auto* b = new StepMember;
            auto* owner = new StepMember;
            for (StepMember* m : {a, b, owner}) {
                m->kind = 4;
                m->inTimeWindow = 1;
                m->modelRoot = NewObj("root");
                m->Position() = Vector4(float(f % 7), float(f % 5), 0.0f);
                all.push_back(m);
            }
            a->ownerChar = owner;
            a->ownerNode = owner->modelRoot;
            b->ownerChar = a;  // two levels deep
            b->ownerNode = a->modelRoot;
        }
        return all;
    }
};

using FieldStepper = StepperTest;
using FieldStepperThreads = StepperTest;

TEST_F(FieldStepper, OneWorkerRunsOwnersFirstAndSkipsParkedObjects) {
    ASSERT_EQ(StartActorPasses(gm, 1), 0);
    EXPECT_EQ(gm.argCalcUlt.Workers(), 1);
    std::vector<StepMember*> all = Families(4);
    auto* parked = new StepMember;
    parked->kind = 4;
    parked->modelRoot = NewObj("root");
    parked->Position().x = -100000.0f;
    all[0]->AddExternalDisplacement(Vector4(0.5f, 0, 0));
    for (uint32_t step = 0; step < 4; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 7), 1);
    }
    for (StepMember* m : all) {
        EXPECT_EQ(m->updates.load(), 4);
        EXPECT_EQ(m->preCalcs.load(), 4);
        EXPECT_EQ(m->misordered.load(), 0);
        EXPECT_EQ(m->seenWord, 7);
        EXPECT_EQ(m->phases, 1) << "one step in four, staggered by the pool position";
    }
    EXPECT_FLOAT_EQ(all[0]->externalSeen, 0.5f) << "displacement before the update";
    EXPECT_FLOAT_EQ(all[0]->externalPending.x, 0.0f);
    EXPECT_EQ(parked->updates.load(), 0);
    EXPECT_EQ(parked->preCalcs.load(), 0);
    // One worker: the same order every step.
    std::vector<int> first;
    for (StepMember* m : all) first.push_back(m->order);
    ASSERT_EQ(StepFieldActors(gm, 7), 1);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->order - first[i], static_cast<int>(all.size()));
}

TEST_F(FieldStepperThreads, ManyCharactersOnThreeWorkers) {
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    EXPECT_EQ(gm.argCalcUlt.Workers(), 3);
    std::vector<StepMember*> all = Families(60);
    for (uint32_t step = 0; step < 12; ++step) {
        game.stepCounter = step;
        for (size_t i = 0; i < all.size(); i += 7) all[i]->AddExternalDisplacement(Vector4(1, 0, 0));
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    for (StepMember* m : all) {
        EXPECT_EQ(m->updates.load(), 12);
        EXPECT_EQ(m->preCalcs.load(), 12);
        EXPECT_EQ(m->misordered.load(), 0);
        EXPECT_EQ(m->lockWord.load(), 0);
    }
    EXPECT_FLOAT_EQ(all[7]->externalVec.x, 12.0f);
}

// Each thread draws from its own generator: a worker seeded like the main
// thread draws the same numbers and leaves the main thread's sequence alone.
int32_t DrawOnWorker(void* argument) {
    plat::SeedRand(5);
    static_cast<float*>(argument)[0] = RandomFloat();
    static_cast<float*>(argument)[1] = RandomFloat();
    return 0;
}

TEST_F(FieldStepperThreads, RandomNumbersArePerThread) {
    ASSERT_EQ(StartActorPasses(gm, 1), 0);
    plat::SeedRand(5);
    const float first = RandomFloat();
    float worker[2] = {};
    ASSERT_GE(gm.argCalcUlt.Submit("draw", DrawOnWorker, worker), 0);
    gm.argCalcUlt.Wait(-1, nullptr);
    const float second = RandomFloat();
    EXPECT_EQ(worker[0], first);
    EXPECT_EQ(worker[1], second);
}

}  // namespace

// The real animation set, counted; the orders are left out: each run of them
// (on the pass's thread, under the pass's lock) arms the trigger again and
// checks that no set from the other thread is half done.
class Animated : public CCharMgr {
public:
    int SetAnime(int anime, int layer, int replaceBase) override {
        const int result = CCharMgr::SetAnime(anime, layer, replaceBase);
        if (result == 1 && !t_setter) passSets.fetch_add(1);
        return result;
    }
    int RunOrders(float, float, int layer) override {
        // As the orders of an animation would: every set clears the triggers.
        layers[0].eventChangeKinds[0] = 12;
        layers[0].eventChangeAnimes[0] = 5;
        for (int l = 0; l < 2; ++l) {
            if (layer >= 0 && layer != l) continue;
            LayerRecord& r = layers[l];
            if (r.curAnime != r.lastSetAnime || r.orderPtr != r.orderStream) torn.fetch_add(1);
            r.layerFlags &= ~0x800u;
        }
        return 1;
    }
    std::atomic<int> passSets{0}, torn{0};
    static thread_local bool t_setter;
};

thread_local bool Animated::t_setter = false;

TEST_F(FieldStepperThreads, AnimationsSetFromAnotherThreadWhileThreeWorkersStep) {
    ASSERT_EQ(StartActorPasses(gm, 3), 0);
    // A set of eight animations, each waiting long.
    game.objSets.Init(&game, nullptr);
    const int set = game.objSets.CreateObjectSet("test", "eight");
    ASSERT_GE(set, 0);
    game.objSets.CreateAnimationSet(set, 8);
    fixtures::OrderBytes wait;
    wait.Op(0xC001).Int(1000).End();
    for (int i = 0; i < 8; ++i) {
        const std::string name = "A" + std::to_string(i);
        game.objSets.SetAnimeCompiled(set, i, name.c_str(), MotionNameSum(name.c_str()), 0, wait.bytes.data(),
                                      static_cast<int>(wait.Size()));
    }
    game.objSets.PackAnimeOrders(set);
    std::vector<Animated*> all;
    for (int i = 0; i < 200; ++i) {
        auto* c = new Animated;
        c->kind = 4;
        c->inTimeWindow = 1;
        c->condFlags = 0x400 | 0x2000000;  // always active; trigger 12 fires every step
        c->objSetId = set;
        c->hp = 100.0f;  // alive: its orders run
        c->modelRoot = NewObj("root");
        c->Position() = Vector4(float(i % 13), float(i % 11), 0.0f);
        for (LayerRecord& l : c->layers) l.curAnime = l.lastSetAnime = -1;
        c->layers[0].eventChangeKinds[0] = 12;
        c->layers[0].eventChangeAnimes[0] = 5;
        all.push_back(c);
    }
    constexpr int kSteps = 16;
    std::atomic<bool> done{false};
    std::atomic<int> outside{0};
    std::thread setter([&] {
        Animated::t_setter = true;
        for (int round = 0; !done.load(); ++round)
            for (Animated* c : all) {
                c->SetAnime(1 + round % 7, round % 3 - 1, 1);
                outside.fetch_add(1);
            }
    });
    // The steps meet the sets only once the setter runs: a loaded machine may
    // start it late.
    while (outside.load() == 0) std::this_thread::yield();
    for (uint32_t step = 0; step < kSteps; ++step) {
        game.stepCounter = step;
        ASSERT_EQ(StepFieldActors(gm, 0), 1);
    }
    done.store(true);
    setter.join();
    for (Animated* c : all) {
        EXPECT_EQ(c->torn.load(), 0);
        EXPECT_EQ(c->lockWord.load(), 0);
        EXPECT_EQ(c->lockOwner.load(), -1);
        // The orders re-arm the trigger on some steps only, and the other
        // thread's sets clear it at times: at least once in the run.
        EXPECT_GE(c->passSets.load(), 1) << "the trigger set on the pass's own thread, without waiting";
    }
    DeleteAllArranges();
    game.objSets.ReleaseAll();
}
