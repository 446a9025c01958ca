// The front ends from several threads at once: one request's slots, name and
// command are never split by another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "frontend_fixture.h"
#include "sound/bgmplayer.h"
#include "sound/seplayer.h"
#include "sound/sequeue.h"

using namespace soundtest;
using namespace sndproto;

namespace {

class SoundThreads : public FrontEndTest {};

TEST_F(SoundThreads, WorkerPlaysMainThreadStepsAndMusicNeverInterleave) {
    Write("text/setbl.tbb", fixtures::SeTableBytes({{"a", 0, 100, 0, 0, 3, 0}, {"b"}, {"c", 0, 100, 0, 0, 0, 4}}));
    Write("text/bgmtbl.tbb", fixtures::BgmTableBytes({{0, "m1", 1, 0, 0}, {0, "m2", 2, 0, 0}}));
    auto se = std::make_unique<SEPlayer>();
    se->InitSoundTables(&host, &sound, 10.0f);
    BGMPlayer bgm;
    bgm.InitBGM(&host, &sound);
    server.Take();

    constexpr int kWorkers = 4, kPlays = 60;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kPlays; ++i) {
                se->PlaySE(i % 3, 100, i & 1, w * 1000 + i + 1, 0);
                se->PlaySE3D(1, 1, 2, 3, 100, 0, 0, 1, 1.0f, 0);
                se->SetSELabelVolume(w + 1, 0.5f);
                se->LockSE();
                se->CheckPlaySE(2);
                se->UnlockSE();
            }
        });
    for (int i = 0; i < 100; ++i) {
        se->FadeSELabel(0, 500 + i % 40, 0, 100, 5);
        se->UpdateSE();
        if (i % 10 == 0) bgm.PlayBGM(1 + (i / 10) % 2, 0, 0, 0);
        bgm.UpdateBGM();
    }
    for (std::thread& t : workers) t.join();

    // Every command is preceded by exactly its own slots and name.
    std::vector<Rec> got = server.Take();
    size_t i = 0, plays = 0;
    std::vector<Rec> pending;
    for (const Rec& r : got) {
        if (r.msg == kMsgUser && r.w >= 512) {
            size_t slots = 0, names = 0;
            for (const Rec& p : pending) (p.msg == kMsgCopyData ? names : slots)++;
            switch (r.w) {
            case 515:
            case 516: EXPECT_EQ(slots, 10u) << i; EXPECT_EQ(names, 1u) << i; ++plays; break;
            case 519: EXPECT_EQ(slots, 5u) << i; EXPECT_EQ(names, 1u) << i; break;
            case 620:
            case 525: EXPECT_EQ(slots, 0u) << i; EXPECT_EQ(names, 1u) << i; break;
            case 651: EXPECT_EQ(slots, 1u) << i; break;
            case 530: EXPECT_EQ(slots, 2u) << i; break;
            default: EXPECT_EQ(slots + names, 0u) << r.w; break;
            }
            pending.clear();
        } else {
            pending.push_back(r);
        }
        ++i;
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_GT(plays, static_cast<size_t>(kWorkers * kPlays));
    EXPECT_EQ(se->lockWord.load(), 0);
}

}  // namespace

namespace {

// A character's positional sound requested on a worker reaches the sound
// front end only at the main thread's flush, as a positional play.
class SoundSinkThreads : public FrontEndTest {};

TEST_F(SoundSinkThreads, WorkerRequestReachesTheFrontEndAtTheFlush) {
    Write("text/setbl.tbb", fixtures::SeTableBytes({{"a"}, {"b"}}));
    SEPlayer se;
    se.InitSoundTables(&host, &sound, 10.0f);
    server.Take();
    SEPlayerSink sink(&se);
    SetSE3DSink(&sink);
    int queued = 0;
    std::thread([&] { queued = PlaySE3DAt(1, Vector4(3, 4, 0), 100, 0, 0, 0, 1.0f, 0); }).join();
    EXPECT_EQ(queued, 1);
    EXPECT_TRUE(server.Take().empty());  // the worker never reached the client
    EXPECT_EQ(FlushQueuedSE3D(), 1);
    const std::vector<Rec> got = server.Take();
    SetSE3DSink(nullptr);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Cmd(515));
    // Positioned (mode 2) toward the request: 1000 units out along (3, 4, 0) from the listener.
    EXPECT_NE(std::find(got.begin(), got.end(), Slot(4, 2)), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), SlotF(1, 600.0f)), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), SlotF(2, 800.0f)), got.end());
    EXPECT_EQ(FlushQueuedSE3D(), 0);
}

}  // namespace
