// Positional sounds requested by characters on worker threads wait in a
// queue for the main thread instead of reaching the sound client.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "combat_support.h"

using namespace actortest;

TEST(SoundQueueThreads, WorkerRequestsReachTheSinkOnlyAtTheMainThreadsFlush) {
    RecordingSound sink;
    SetSE3DSink(&sink);
    EXPECT_EQ(PlaySE3DAt(21, Vector4()), 1);  // the main thread plays at once
    EXPECT_EQ(sink.ids, std::vector<int>{21});
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 40; ++i) PlaySE3DAt(20, Vector4(1, 2, 3));
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(sink.Count(20), 0);
    EXPECT_EQ(FlushQueuedSE3D(), 120);
    EXPECT_EQ(sink.Count(20), 120);
    EXPECT_EQ(FlushQueuedSE3D(), 0);
    // A full queue drops requests rather than wait.
    std::thread([] {
        int accepted = 0;
        for (int i = 0; i < 300; ++i) accepted += PlaySE3DAt(22, Vector4());
        EXPECT_EQ(accepted, 256);
    }).join();
    EXPECT_EQ(FlushQueuedSE3D(), 256);
    SetSE3DSink(nullptr);
    EXPECT_EQ(PlaySE3DAt(20, Vector4()), 0);
}
