#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"

namespace {

struct PassLog {
    std::mutex m;
    std::vector<int> finished;  // ids of the pass jobs, in the order they ended
};

struct PassJob {
    PassLog* log;
    int id;
    uint32_t ms;
};

int32_t SlowPass(void* p) {
    auto* job = static_cast<PassJob*>(p);
    plat::SleepMs(job->ms);
    std::lock_guard<std::mutex> g(job->log->m);
    job->log->finished.push_back(job->id);
    return 0;
}

int32_t Marker(void* p) {
    auto* job = static_cast<PassJob*>(p);
    std::lock_guard<std::mutex> g(job->log->m);
    job->log->finished.push_back(job->id);
    return 0;
}

// A master job returns only when every job of "ArgCalcULT" has ended, so the
// master pool's next job starts after the pass before it.
TEST(MasterJobThreads, EachPassEndsBeforeTheNextMasterJobStarts) {
    CoreSystemInit();
    GameMain game;
    ASSERT_EQ(game.masterUlt.Create("MasterULT", 64, 1, 131072, 1), 0);
    ASSERT_EQ(game.argCalcUlt.Create("ArgCalcULT", 1024, 3, 131072, 1), 0);

    PassLog log;
    PassJob slow[3] = {{&log, 1, 30}, {&log, 2, 20}, {&log, 3, 10}};
    for (PassJob& j : slow) ASSERT_GE(game.argCalcUlt.Submit("ArgBaseVecCalc", SlowPass, &j), 0);

    MasterJobRecord vec{&game, 0, 0}, calc{&game, 7, 0}, pre{&game, 0, 0};
    PassJob marker{&log, 99, 0};
    const int a = game.masterUlt.Submit("MArgBaseVecCalc", MasterJobArgBaseVecCalc, &vec);
    const int b = game.masterUlt.Submit("MArgBaseCalc", MasterJobArgBaseCalc, &calc);
    const int c = game.masterUlt.Submit("MArgBasePreCalc", MasterJobArgBasePreCalc, &pre);
    const int d = game.masterUlt.Submit("marker", Marker, &marker);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && d >= 0);

    int32_t result = -1;
    EXPECT_EQ(game.masterUlt.Wait(a, &result), 0);
    EXPECT_EQ(result, 0);
    game.masterUlt.Wait(-1, nullptr);
    {
        std::lock_guard<std::mutex> g(log.m);
        ASSERT_EQ(log.finished.size(), 4u);
        EXPECT_EQ(log.finished.back(), 99);  // after all three pass jobs
    }
    game.masterUlt.Destroy();
    game.argCalcUlt.Destroy();
}

}  // namespace
