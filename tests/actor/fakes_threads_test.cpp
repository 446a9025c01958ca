// The recording field mode and camera driven from several threads at once,
// as the characters' worker passes drive them (run under ThreadSanitizer).
#include <thread>
#include <vector>

#include "actor/monster/monster.h"
#include "actor_support.h"

namespace {

using namespace actortest;

using FieldFakesThreads = ActorTest;

// Drives the recording field mode, its camera and the monsters' updates from three threads at once
// and checks that the logs lose no entry. Inputs are set before the threads start, and the logs
// are read after every thread has joined, so the calls under test are what overlaps. Expected
// counts are threads times loops, such as 3 x 500 = 1500 projections.
TEST_F(FieldFakesThreads, CallsFromThreeThreadsAreAllRecorded) {
    constexpr int kCalls = 500;
    gm.cam.SetTargetPoint(Vector4(1, 2, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            GameMain* field = ArrangeGameMain();
            for (int i = 0; i < kCalls; ++i) {
                Vector4 clip;
                field->camera->ProjectPoint(clip, Vector4(1, 2, 0));
                field->SpawnEffect(100 + t, Vector4(float(i), 0, 0), Vector4(), nullptr, nullptr, nullptr, 0);
                field->PlayPartyVoice(t, 3);
                field->camera->SetMoveBlend(0.1f * t);
                EXPECT_EQ(field->GetGroundHeight(Vector4()), -100000.0f);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(gm.cam.log.Count("ProjectPoint"), 3u * kCalls);
    EXPECT_EQ(gm.cam.log.Count("SetMoveBlend"), 3u * kCalls);
    // The space after the number ends it, so an effect number that merely begins with 100 would
    // not be counted.
    EXPECT_EQ(gm.log.Count("SpawnEffect 100 "), size_t{kCalls});
    EXPECT_EQ(gm.log.Count("SpawnEffect 102 "), size_t{kCalls});
    EXPECT_EQ(gm.log.Count("PlayPartyVoice 1 3"), size_t{kCalls});
    EXPECT_EQ(gm.log.Count("GetGroundHeight"), 3u * kCalls);
}

TEST_F(FieldFakesThreads, MonstersOfThreeThreadsReadTheClock) {
    std::vector<CMonster*> monsters;
    for (int i = 0; i < 3; ++i) {
        auto* m = new CMonster;
        m->acStartTime = 6.0f;
        m->acEndTime = 18.0f;
        monsters.push_back(m);
    }
    // Noon lies inside the window from 6 to 18, so each monster must end with inTimeWindow at 1.
    gm.hour = 12.0f;
    std::vector<std::thread> threads;
    for (CMonster* m : monsters)
        threads.emplace_back([m] {
            // Update takes the monster's pass lock itself.
            for (int i = 0; i < 200; ++i) m->Update(0, 0, 0);
        });
    for (std::thread& t : threads) t.join();
    for (CMonster* m : monsters) EXPECT_EQ(m->inTimeWindow, 1);
    // Each update asks the clock once: 3 monsters x 200 updates = 600.
    EXPECT_EQ(gm.log.Count("GetClockHour"), 600u);
}

}  // namespace
