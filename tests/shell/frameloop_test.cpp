// The frame loop in the running shell (offscreen device, no data): the
// callbacks' order and arguments, the draw request, play time by the planned
// steps, the deferred releases after the post callback, and shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/global.h"
#include "app/padstate.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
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

// The shell on an empty data folder for a test's frames (offscreen, no
// sound, one logic step a frame as in the repeatable runs, so that a loaded
// machine's slow frames take no extra steps), released and its folder
// removed at the end.
class EmptyShell {
public:
    EmptyShell(const char* folder, int frames, const std::string& script = "") {
        EXPECT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        FileSystemInit();
        g_config.WindowWidth = 640;
        g_config.WindowHeight = 360;
        empty_ = (std::filesystem::temp_directory_path() / folder).string();
        std::filesystem::create_directories(empty_);
        options.dataRoot = empty_;
        options.frames = frames;
        options.noSound = true;
        options.oneStep = true;
        options.script = script;
        block_ = CoreMalloc(sizeof(CGlobal), "CGLOBAL");
        if (!block_) return;
        g_global = new (block_) CGlobal;
        ready = g_global->Init(options) == 1;
    }
    ~EmptyShell() {
        if (block_) {
            g_global->~CGlobal();
            CoreFree(block_);
            g_global = nullptr;
        }
        FileSystemEnd();
        std::filesystem::remove_all(empty_);
    }
    // The mode's update and post callbacks (no scene) over a field object of
    // the test's own; the post callback clears the game's pointer to it on
    // the last frame.
    GameMain& Field(FrameOp update, FrameOp post) {
        CGame& game = *g_global->game;
        game.SetFrameCallbacks(update, post, [](CGame&, int, int) { return 0; }, nullptr);
        game.field = &state_;
        field_ = std::make_unique<GameMain>();
        game.gameMain = field_.get();
        return *field_;
    }
    ShellOptions options;
    bool ready = false;

private:
    std::string empty_;
    void* block_ = nullptr;
    FieldState state_;
    std::unique_ptr<GameMain> field_;
};

TEST(FrameLoop, CallbacksDrawRequestPlayTimeAndDeferredWork) {
    Log log;
    g_log = &log;
    EmptyShell shell("shell_frameloop_empty", 12);
    ASSERT_TRUE(shell.ready);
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
    // Play time counts the planned steps of every frame: one each.
    EXPECT_EQ(field.playTime, 12u);

    EXPECT_EQ(g_global->game, nullptr);  // released at shutdown
}


// The field's fast-forward counter (held at 90 by the field as while its
// button is held) runs four steps a frame with field flags 0x31; while the
// field has its map or a menu screen open the frame starts it over.
struct FastLog {
    GameMain* field = nullptr;
    std::vector<int> stepsPerFrame;
    int steps = 0, frames = 0, openAt = 0, lastFrame = 0;
};
FastLog* g_fast = nullptr;

int FastUpdate(CGame&, int, int) {
    ++g_fast->steps;
    g_fast->field->fastForward = 90;
    return 1;
}
int FastPost(CGame& game, int, int) {
    g_fast->stepsPerFrame.push_back(g_fast->steps);
    g_fast->steps = 0;
    ++g_fast->frames;
    static int menu = 0;
    g_fast->field->screenObject = g_fast->frames >= g_fast->openAt ? &menu : nullptr;
    if (g_fast->frames >= g_fast->lastFrame) game.gameMain = nullptr;  // the test's own field
    return 1;
}

TEST(FrameLoop, AnOpenScreenStartsTheFastForwardOver) {
    EmptyShell shell("shell_frameloop_fast", 10);
    ASSERT_TRUE(shell.ready);
    GameMain& field = shell.Field(FastUpdate, FastPost);
    FastLog log;
    log.field = &field;
    log.openAt = 6;  // from the frame after the sixth post the menu is open
    log.lastFrame = shell.options.frames;
    g_fast = &log;
    g_global->game->fieldFlags = 0x31;
    EXPECT_EQ(g_global->Run(), 0);
    g_fast = nullptr;

    ASSERT_GE(log.stepsPerFrame.size(), 9u);
    // Frames 3..6 run with the counter at 90: four steps; frames 7.. with
    // the menu open: one.
    for (size_t f = 2; f < 6; ++f) EXPECT_EQ(log.stepsPerFrame[f], 4) << f;
    for (size_t f = 6; f < log.stepsPerFrame.size(); ++f) EXPECT_EQ(log.stepsPerFrame[f], 1) << f;
    EXPECT_EQ(field.fastForward, 90) << "the field's step holds it again; only the frame starts it over";
}

// While the field's exit request is set, every step's input is cleared
// before the mode sees it: confirm and right, held on from before the
// request (their repeats due), read neither pressed, held nor repeating,
// and the raw mask is empty.
struct ExitLog {
    GameMain* field = nullptr;
    int steps = 0, frames = 0, requestAt = 0, lastFrame = 0;
    int pressedBefore = 0, heldBefore = 0;
    std::vector<std::string> leaks;
};
ExitLog* g_exit = nullptr;

int ExitUpdate(CGame& game, int, int) {
    ExitLog& log = *g_exit;
    ++log.steps;
    const ButtonMap& map = game.buttonMap;
    const PadState& pad = *map.padState;
    if (log.field->exitRequest) {
        std::string seen;
        if (map.IsPressed(kBtnConfirm, 0)) seen += " confirm pressed";
        if (map.IsHeld(kBtnConfirm, 0)) seen += " confirm held";
        if (map.IsPressedWithStick(kBtnRight)) seen += " right pressed";
        if (map.IsHeldWithStick(kBtnRight)) seen += " right held";
        for (int i = 0; i < 18; ++i)
            if (pad.pressed[i] || (i < 17 && pad.held[i])) seen += " bit " + std::to_string(i);
        if (g_global->rawPadMask) seen += " raw mask";
        if (!seen.empty()) log.leaks.push_back("step " + std::to_string(log.steps) + ":" + seen);
    } else {
        log.pressedBefore += map.IsPressed(kBtnConfirm, 0) != 0;
        log.heldBefore += map.IsHeld(kBtnConfirm, 0) != 0;
    }
    // The title button's yes, as the system menu sets it in its step.
    if (log.steps == log.requestAt) log.field->exitRequest = 1;
    return 1;
}
int ExitPost(CGame& game, int, int) {
    if (++g_exit->frames >= g_exit->lastFrame) game.gameMain = nullptr;  // the test's own field
    return 1;
}

TEST(FrameLoop, AnExitRequestLeavesTheModeNoInput) {
    EmptyShell shell("shell_frameloop_exit", 40, "0-40:12,0-40:9");
    ASSERT_TRUE(shell.ready);
    ExitLog log;
    log.field = &shell.Field(ExitUpdate, ExitPost);
    log.requestAt = 4;
    log.lastFrame = shell.options.frames;
    g_exit = &log;
    EXPECT_EQ(g_global->Run(), 0);
    g_exit = nullptr;

    EXPECT_EQ(log.pressedBefore, 1) << "confirm went down once before the request";
    EXPECT_EQ(log.heldBefore, log.requestAt);
    EXPECT_EQ(log.steps, shell.options.frames);
    EXPECT_EQ(log.leaks, std::vector<std::string>{});
}

}  // namespace
