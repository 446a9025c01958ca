// Item use on another thread queues cues while the field frame plays them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/game.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "fixtures/scp_writer.h"
#include "libmisc/libcpu.h"
#include "scr/scrvm.h"

namespace {

// A worker thread pushes 600 item cues into the field's cue ring while the main thread steps them
// with UpdateItemCues, and the labels they run are counted at the end. The script engine must be
// up, the "item" script loaded and these services set before the first cue can play. Both threads
// share the cue ring and the done flag, while the label list belongs to the stepping side alone.
class CountingServices : public GameServices {
public:
    int RunEventByLabel(const char* label, CCharMgr*) override {
        labels.emplace_back(label);
        return 1;
    }
    std::vector<std::string> labels;  // main thread only: cues step there
};

TEST(ItemCueThreads, PushesFromAnotherThreadAllPlayOnce) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    fixtures::SetUpScriptEngine();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(fixtures::AssembleScp("function a\n EventCue \"a\"\n End\n"
                                      "function b\n Wait 1\n EventCue \"b\"\n End\n",
                                      file, error))
        << error;
    ASSERT_GT(LoadScriptFromMemory("item", file.data(), file.size()), 0);
    CountingServices services;
    SetGameServices(&services);
    {
        CGame game;
        GameMain gm;
        gm.owner = &game;
        gm.itemCues.Init();

        constexpr int kPushes = 600;
        std::atomic<bool> done{false};
        std::thread user([&] {
            for (int i = 0; i < kPushes; ++i)
                // A full ring refuses: item use tries again on a later frame.
                while (!gm.itemCues.Push(i % 3 ? "item:a" : "item:b", nullptr)) std::this_thread::yield();
            done = true;
        });
        int frames = 0;
        // done is read first: once it is true no further push can come, so an empty ring with
        // nothing running really is the end. Reading it last could miss a late push.
        while (!done || gm.itemCues.Waiting() > 0 || gm.itemCues.Running()) {
            UpdateItemCues(gm);
            ++frames;
        }
        user.join();
        EXPECT_EQ(services.labels.size(), static_cast<size_t>(kPushes));
        EXPECT_GT(frames, 0);
        ClearItemCues(gm);
    }
    SetGameServices(nullptr);
    fixtures::TearDownScriptEngine();
}

}  // namespace
