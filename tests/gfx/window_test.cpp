// The window procedure through injected window events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/touchpanels.h"
#include "core/bytes.h"
#include "core/config.h"
#include "gfx/kernel.h"
#include "gfx/window.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "support/scoped.h"

namespace {

using E = plat::WindowEvent;

class KernelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        g_config.WindowWidth = 320;
        g_config.WindowHeight = 200;
        g_config.WindowMode = 1;
        k = std::make_unique<C3DKV2>();
        ASSERT_EQ(k->CreateDevice(nullptr, 1), 1);
        win = k->MainWindow();
    }
    void TearDown() override { k.reset(); }
    void Send(E::Type type, int a = 0, int b = 0, int button = 0, int delta = 0, uint32_t time = 0) {
        E e;
        e.type = type;
        e.a = a;
        e.b = b;
        e.button = button;
        e.delta = delta;
        e.time = time;
        k->Window()->InjectEvent(e);
    }
    std::unique_ptr<C3DKV2> k;
    CWindow* win = nullptr;
};

TEST_F(KernelWindow, CloseAnsweredNoKeepsTheGameGoing) {
    plat::AlertSink sink;
    sink.SetBoxAnswer(false);
    Send(E::CloseRequested);
    ASSERT_EQ(k->BeginFrame(), 1);
    k->SetDrawState(24);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(k->EndFrame(), 1);
    auto boxes = sink.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "是否想退出游戏？");
    EXPECT_EQ(boxes[0].caption, "退出确认");
    EXPECT_TRUE(boxes[0].yesNo);
    EXPECT_EQ(k->endRequest, 0);
}

// The quit question belongs to the game's window, so that it opens on it
// and takes the keys; a box asked from another thread stands alone.
TEST_F(KernelWindow, TheCloseQuestionIsAChildOfTheGameWindow) {
    void* parent = nullptr;
    int asked = 0;
    plat::SetMessageBoxHandler([&](const std::string&, const std::string&, bool) {
        parent = plat::MessageBoxParent();
        ++asked;
        return plat::BoxAnswer::No;
    });
    testsupport::OnExit noHandler([] { plat::SetMessageBoxHandler(nullptr); });
    Send(E::CloseRequested);
    ASSERT_EQ(k->BeginFrame(), 1);
    k->SetDrawState(24);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(k->EndFrame(), 1);
    EXPECT_EQ(asked, 1);
    ASSERT_NE(k->Window()->NativeHandle(), nullptr);
    EXPECT_EQ(parent, k->Window()->NativeHandle());
    void* other = &parent;
    std::thread([&] { other = plat::MessageBoxParent(); }).join();
    EXPECT_EQ(other, nullptr);
    // Gone with its window.
    void* const handle = k->Window()->NativeHandle();
    k.reset();
    EXPECT_NE(plat::MessageBoxParent(), handle);
}

TEST_F(KernelWindow, CloseAnsweredYesSavesThePlacementAndEnds) {
    const auto dir = std::filesystem::temp_directory_path() / ("kernel_window_" + std::to_string(plat::NowUs()));
    std::filesystem::create_directories(dir);
    k->roots.SetRoot4(dir.string().c_str());
    plat::AlertSink sink;
    int saved = 0;
    k->Hooks().saveSystemMemory = [&] { ++saved; };
    Send(E::CloseRequested);
    EXPECT_EQ(k->BeginFrame(), 0);
    EXPECT_EQ(k->endRequest, 1);
    EXPECT_EQ(k->EndFrame(), 0);
    EXPECT_EQ(saved, 1);
    plat::WindowRect r;
    ASSERT_TRUE(k->Window()->GetPlacement(&r));
    FILE* f = std::fopen((dir / "windowinfo.ini").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[32];
    const size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    ASSERT_EQ(n, 16u);
    EXPECT_EQ(ReadI32LE(bytes), r.x);
    EXPECT_EQ(ReadI32LE(bytes + 4), r.y);
    EXPECT_EQ(ReadI32LE(bytes + 8), r.x + r.width);
    EXPECT_EQ(ReadI32LE(bytes + 12), r.y + r.height);
    std::filesystem::remove_all(dir);
}

TEST_F(KernelWindow, CloseThatCannotWriteThePlacementSaysWhich) {
    const auto dir = std::filesystem::temp_directory_path() / ("kernel_window_ro_" + std::to_string(plat::NowUs()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "windowinfo.ini";
    std::fclose(std::fopen(file.string().c_str(), "wb"));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);  // refused even to root
    k->roots.SetRoot4(dir.string().c_str());
    plat::AlertSink sink;
    int saved = 0;
    std::vector<std::string> failed;
    k->Hooks().saveSystemMemory = [&] { ++saved; };
    k->Hooks().closeWriteFailed = [&](const char* path) { failed.push_back(path); };
    Send(E::CloseRequested);
    EXPECT_EQ(k->BeginFrame(), 0);
    EXPECT_EQ(k->EndFrame(), 0);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::filesystem::path(failed[0]), file);
    EXPECT_EQ(saved, 1);  // the system memory is still written
    std::filesystem::remove_all(dir);
}

// A full disk shows only when the buffered bytes are flushed at close.
TEST_F(KernelWindow, CloseOnAFullDiskSaysThePlacementWasNotWritten) {
    const auto dir = std::filesystem::temp_directory_path() / ("kernel_window_full_" + std::to_string(plat::NowUs()));
    std::filesystem::create_directories(dir);
    k->roots.SetRoot4(dir.string().c_str());
    plat::AlertSink sink;
    std::vector<std::string> failed;
    k->Hooks().closeWriteFailed = [&](const char* path) { failed.push_back(path); };
    plat::SetWriteFailureHook([](int64_t, size_t size) { return size != 0; });
    Send(E::CloseRequested);
    EXPECT_EQ(k->BeginFrame(), 0);
    plat::SetWriteFailureHook(nullptr);
    EXPECT_EQ(k->EndFrame(), 0);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(std::filesystem::path(failed[0]), dir / "windowinfo.ini");
    EXPECT_FALSE(std::filesystem::exists(dir / "windowinfo.ini"));
    std::filesystem::remove_all(dir);
}

TEST_F(KernelWindow, ASignalClosesWithoutAskingAndSaves) {
    plat::AlertSink sink;
    sink.SetBoxAnswer(false);
    int saved = 0;
    k->Hooks().saveSystemMemory = [&] { ++saved; };
    Send(E::Terminate);
    EXPECT_EQ(k->BeginFrame(), 0);
    EXPECT_EQ(k->endRequest, 1);
    EXPECT_TRUE(sink.Boxes().empty());
    EXPECT_EQ(saved, 1);
}

// The second close counts within 5 s of the game's clock (stepped here, so
// that a loaded machine's pauses between the pumps do not count).
TEST_F(KernelWindow, WithoutTheBoxASecondCloseConfirms) {
    plat::AlertSink sink;
    sink.SetBoxNotShown(true);
    plat::SetSteppedClock(true);
    testsupport::OnExit wallClock([] { plat::SetSteppedClock(false); });
    int saved = 0;
    k->Hooks().saveSystemMemory = [&] { ++saved; };
    const std::string title = k->Window()->GetTitle();
    // Past the 5 s the title is restored and a close asks again.
    Send(E::CloseRequested);
    win->Pump();
    EXPECT_NE(k->Window()->GetTitle().find("close again to quit"), std::string::npos);
    plat::StepClock(5001);
    win->Pump();
    EXPECT_EQ(k->Window()->GetTitle(), title);
    Send(E::CloseRequested);
    win->Pump();
    EXPECT_EQ(k->endRequest, 0);
    EXPECT_FALSE(k->Window()->QuitRequested());
    EXPECT_EQ(sink.Boxes().size(), 2u);
    EXPECT_NE(k->Window()->GetTitle().find("close again to quit"), std::string::npos);
    plat::StepClock(5000);
    Send(E::CloseRequested);
    win->Pump();
    plat::SetSteppedClock(false);
    EXPECT_TRUE(k->Window()->QuitRequested());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(sink.Boxes().size(), 2u);  // the second close asks nothing more
}

// With no window manager the window keeps the keyboard while the quit box is
// open on it: the keys pressed on the window answer the box as its buttons
// do, and the game does not see them. A signal still ends the game at once.
TEST_F(KernelWindow, KeysOnTheWindowAnswerTheQuitBox) {
    struct Case {
        const char* name;
        std::vector<E::Type> events;
        std::vector<int> keys;  // scancodes of the KeyDown events, in order
        bool ends;
    };
    const auto dir = std::filesystem::temp_directory_path() / ("kernel_window_keys_" + std::to_string(plat::NowUs()));
    std::filesystem::create_directories(dir);
    const Case cases[] = {
        {"Return is Yes", {E::KeyDown}, {SDL_SCANCODE_RETURN}, true},
        {"keypad Enter is Yes", {E::KeyDown}, {SDL_SCANCODE_KP_ENTER}, true},
        {"Escape is No", {E::KeyDown}, {SDL_SCANCODE_ESCAPE}, false},
        {"other keys answer nothing", {E::KeyDown, E::KeyDown}, {SDL_SCANCODE_A, SDL_SCANCODE_RETURN}, true},
        {"a signal ends the game", {E::Terminate}, {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();  // a fresh game window for each case
        SetUp();
        int saved = 0, shownTimes = 0;
        bool takenDown = false;
        k->roots.SetRoot4(dir.string().c_str());  // the placement written on a Yes
        k->Hooks().saveSystemMemory = [&] { ++saved; };
        std::vector<int> gameKeys;
        k->Window()->SetRawEventHook([&](const void* raw) {
            const auto& e = *static_cast<const SDL_Event*>(raw);
            if (e.type == SDL_KEYDOWN) gameKeys.push_back(e.key.keysym.scancode);
        });
        // The box as the player meets it: shown, then keys pressed on the game's window.
        plat::SetSystemBox([&](const std::string& text, const std::string&, bool, const std::atomic<bool>& down) {
            if (text != "是否想退出游戏？") return plat::BoxAnswer::Yes;
            ++shownTimes;
            for (size_t i = 0; i < c.events.size(); ++i) Send(c.events[i], c.keys[i]);
            // Only a hang-guard: the keys are answered in a frame or two.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            while (!down && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            takenDown = down;
            return plat::BoxAnswer::No;  // a box taken down answers nothing
        });
        Send(E::CloseRequested);
        win->Pump();
        win->Pump();  // the next frame: a signal sent meanwhile is seen there
        plat::SetSystemBox(nullptr);
        EXPECT_EQ(shownTimes, 1);
        EXPECT_TRUE(takenDown);
        EXPECT_EQ(k->Window()->QuitRequested(), c.ends);
        EXPECT_EQ(saved, c.ends ? 1 : 0);
        EXPECT_TRUE(gameKeys.empty());
    }
    std::filesystem::remove_all(dir);
}

TEST_F(KernelWindow, TheWindowsPictureRectFollowsTheLetterboxAndTheSize) {
    // 320 x 200: the picture is rows 10..189 of the client area.
    std::vector<std::vector<int>> seen;
    win->SetPictureRectHandler([&](int x, int y, int w, int h) { seen.push_back({x, y, w, h}); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.back(), (std::vector<int>{0, 10, 320, 180}));
    win->ApplySizeCommand(1007);  // 960 x 544: bars scale with the window
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), (std::vector<int>{0, 27, 960, 489}));
    // The touch panels then land clicks on the picture, not on the bars.
    int px = 0, py = 0;
    TouchPanels::SetPictureRect(seen.back()[0], seen.back()[1], seen.back()[2], seen.back()[3]);
    TouchPanels::ClientToPicture(959, 27, 960, 544, &px, &py);
    EXPECT_EQ(px, 959);
    EXPECT_EQ(py, 0);
    TouchPanels::ClientToPicture(480, 27 + 489, 960, 544, &px, &py);  // the bar below
    EXPECT_GE(py, 544);
    TouchPanels::ClientToPicture(480, 26, 960, 544, &px, &py);  // the bar above
    EXPECT_LT(py, 0);
    TouchPanels::SetPictureRect(0, 0, 0, 0);
}

TEST_F(KernelWindow, MousePositionsLeaveTheLetterboxOut) {
    // 320 x 200 window: picture rows 10..189, render size 320 x 180.
    struct Case {
        int x, y, mx, my;
    } cases[] = {{0, 10, 0, 0}, {160, 100, 160, 90}, {319, 190, 319, 180}, {0, 0, 0, -10}};
    for (const Case& c : cases) {
        Send(E::MouseMove, c.x, c.y);
        win->Pump();
        EXPECT_EQ(g_mouseX, c.mx) << c.x << "," << c.y;
        EXPECT_EQ(g_mouseY, c.my) << c.x << "," << c.y;
    }
    // At 960 x 544 the picture is 489 rows from row 27: its bottom is still reachable.
    win->ApplySizeCommand(1007);
    int cw = 0, ch = 0;
    k->Window()->GetClientSize(&cw, &ch);
    ASSERT_EQ(cw, 960);
    ASSERT_EQ(ch, 544);
    Send(E::MouseMove, 959, 27 + 489);
    win->Pump();
    EXPECT_EQ(g_mouseX, 319);
    EXPECT_EQ(g_mouseY, 180);
}

TEST_F(KernelWindow, ActivatingClickIsNoTouchAndCaptureFollowsTheButtons) {
    // Times on SDL's clock, set: the click within 16 ms of the focus
    // activates, the later ones touch, however the machine's load spaces them.
    Send(E::FocusGained, 0, 0, 0, 0, 2000000000);
    Send(E::MouseDown, 5, 50, E::ButtonLeft, 0, 2000000010);
    win->Pump();
    EXPECT_EQ(g_leftDown, 0);
    EXPECT_EQ(win->captureButtons, 0);
    Send(E::MouseDown, 5, 50, E::ButtonLeft, 0, 2000000030);
    Send(E::MouseDown, 5, 50, E::ButtonRight, 0, 2000000030);
    win->Pump();
    EXPECT_EQ(g_leftDown, 1);
    EXPECT_EQ(g_rightDown, 1);
    EXPECT_EQ(win->captureButtons, 3);
    Send(E::MouseUp, 5, 50, E::ButtonLeft);
    win->Pump();
    EXPECT_EQ(g_leftDown, 0);
    EXPECT_EQ(win->captureButtons, 2);  // the right button still holds the capture
    Send(E::MouseUp, 5, 50, E::ButtonRight);
    win->Pump();
    EXPECT_EQ(win->captureButtons, 0);
    EXPECT_EQ(g_rightDown, 0);
}

TEST_F(KernelWindow, CursorOnTheRightEdgeIsInTheClientArea) {
    float pos[2] = {-1, -1};
    Send(E::MouseMove, 320, 50);
    win->Pump();
    EXPECT_EQ(k->GetCursorInClient(pos), 1);
    plat::WindowRect r;
    ASSERT_TRUE(k->Window()->GetPlacement(&r));
    EXPECT_EQ(pos[0], static_cast<float>(r.x + 320));
    EXPECT_EQ(pos[1], static_cast<float>(r.y + 50));
    Send(E::MouseMove, 321, 50);
    win->Pump();
    EXPECT_EQ(k->GetCursorInClient(pos), 0);
}

TEST_F(KernelWindow, WheelAddsUpInUnitsOf120) {
    Send(E::MouseWheel, 0, 0, 0, 120);
    Send(E::MouseWheel, 0, 0, 0, -360);
    win->Pump();
    EXPECT_EQ(win->GetWheelTotal(), -240);
}

TEST_F(KernelWindow, FocusDecidesActivity) {
    Send(E::FocusLost);
    win->Pump();
    EXPECT_EQ(IsAppActive(), 0);
    Send(E::FocusGained);
    win->Pump();
    EXPECT_EQ(IsAppActive(), 1);
}

TEST(KernelWindowSizes, SizeCommandTable) {
    struct Case {
        int id, w, h;
    } cases[] = {{1000, 640, 400}, {1001, 1280, 800}, {1002, 2560, 1600}, {1004, 5120, 3200},
                 {1005, 480, 272}, {1007, 960, 544},  {1008, 1200, 680},  {1011, 1920, 1088}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        CWindow::SizeOfCommand(c.id, 1280, 800, &w, &h);
        EXPECT_EQ(w, c.w) << c.id;
        EXPECT_EQ(h, c.h) << c.id;
    }
}

// The window opens at the size the settings file gives, a small one as it
// is, and the picture is 16:9 of its width (at least one row); a size no
// window can take (0 x 0) opens the fallback 1280 x 720.
TEST(KernelWindowSizes, TheSettingsFilesSizeOpensTheWindow) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    struct Restore {
        ConfigSettings saved = g_config;
        ~Restore() { g_config = saved; }
    } restore;
    const std::filesystem::path ini =
        std::filesystem::temp_directory_path() / ("window_size_" + std::to_string(::getpid()) + ".ini");
    const struct {
        const char* video;
        int w, h, pictureHeight;
    } cases[] = {{"WindowWidth=200\r\nWindowHeight=150\r\n", 200, 150, 112},
                 {"WindowWidth=1\r\nWindowHeight=1\r\n", 1, 1, 1},
                 {"WindowWidth=0\r\nWindowHeight=0\r\n", 1280, 720, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        {
            std::FILE* f = std::fopen(ini.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "[Video]\r\n%sWindowMode=1\r\n", c.video);
            std::fclose(f);
        }
        ReadConfig(ini.c_str());
        auto k = std::make_unique<C3DKV2>();
        ASSERT_EQ(k->CreateDevice(nullptr, 1), 1);
        int w = 0, h = 0;
        k->Window()->GetClientSize(&w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(k->windowWidth, c.w);
        EXPECT_EQ(k->windowHeight, c.h);
        EXPECT_EQ(k->renderWidth, c.w);
        EXPECT_EQ(k->renderHeight, c.pictureHeight);
        ASSERT_EQ(k->BeginFrame(), 1);
        EXPECT_EQ(k->EndFrame(), 1);
    }
    std::filesystem::remove(ini);
}

}  // namespace
