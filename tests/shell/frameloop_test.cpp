// The frame loop in the running shell (offscreen device, no data): the
// callbacks' order and arguments, the draw request, play time by the planned
// steps, the deferred releases after the post callback, and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/global.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "field/fieldmode.h"
#include "libmisc/libcpu.h"

namespace {

struct Log {
    std::vector<std::string> calls;
    int updates = 0, steps = 0, frames = 0;
    int stopOnUpdate = -1;  // update number that returns 0
    int atodeServed = 0;
};
Log* g_log = nullptr;

int TestUpdate(CGame&, int last, int first) {
    ++g_log->updates;
    g_log->calls.push_back(std::string("update") + (first ? "F" : "") + (last ? "L" : ""));
    return g_log->updates == g_log->stopOnUpdate ? 0 : 1;
}
int TestPost(CGame& game, int one, int) {
    g_log->calls.push_back(one == 1 ? "post" : "post?");
    ++g_log->frames;
    // Queued now: served by this frame's run (immediate) after the callback.
    SetAtode(40, 1, 0);
    (void)game;
    return 1;
}
int TestDraw(CGame&, int, int) {
    g_log->calls.push_back("draw");
    return 0;
}
void CountTask(int32_t kind, uintptr_t) {
    if (kind == 40) {
        ++g_log->atodeServed;
        g_log->calls.push_back("atode");
    }
}

TEST(FrameLoop, CallbacksDrawRequestPlayTimeAndDeferredWork) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    FileSystemInit();
    Log log;
    g_log = &log;
    g_config.WindowWidth = 640;
    g_config.WindowHeight = 360;
    const std::string empty = (std::filesystem::temp_directory_path() / "shell_frameloop_empty").string();
    std::filesystem::create_directories(empty);
    ShellOptions options;
    options.dataRoot = empty;
    options.frames = 12;
    options.noSound = true;
    void* block = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
    ASSERT_NE(block, nullptr);
    g_global = new (block) CGlobal;
    ASSERT_EQ(g_global->Init(options), 1);
    CGame& game = *g_global->game;
    game.SetFrameCallbacks(TestUpdate, TestPost, TestDraw, nullptr);
    g_global->atode.SetTaskHandler(CountTask);
    FieldState field;
    game.field = &field;
    log.stopOnUpdate = 3;
    EXPECT_EQ(g_global->Run(), 0);

    // 12 frames after the two warm-up frames; every frame ends with its post
    // callback and then the deferred run.
    EXPECT_EQ(log.frames, 12);
    EXPECT_EQ(log.atodeServed, 12);
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[0].rfind("update", 0), 0u);  // the first frame draws no scene
    int draws = 0, stoppedAt = -1;
    for (size_t i = 0; i < log.calls.size(); ++i) {
        if (log.calls[i] == "draw") ++draws;
        if (log.calls[i] == "post") {
            EXPECT_EQ(log.calls[i + 1], "atode");
        }
        if (log.calls[i].rfind("update", 0) == 0 && stoppedAt < 0) {
            int n = 0;
            for (size_t j = 0; j <= i; ++j) n += log.calls[j].rfind("update", 0) == 0;
            if (n == 3) stoppedAt = static_cast<int>(i);
        }
    }
    // Update 3 returned 0: its frame ran no further step and the next frame drew no scene.
    ASSERT_GE(stoppedAt, 0);
    EXPECT_EQ(log.calls[size_t(stoppedAt) + 1], "post");
    EXPECT_EQ(log.calls[size_t(stoppedAt) + 3].rfind("update", 0), 0u);
    EXPECT_EQ(draws, 12 - 2);
    // Play time counts the planned steps of every frame.
    EXPECT_GE(field.playTime, 12u);

    EXPECT_EQ(g_global->game, nullptr);  // released at shutdown
    g_global->~CGlobal();
    CoreFree(block);
    g_global = nullptr;
    FileSystemEnd();
    std::filesystem::remove_all(empty);
}

}  // namespace
