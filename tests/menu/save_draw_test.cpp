// The slot screen drawn through a real headless device and read back: the
// rows show the slot's own picture and the empty-slot picture, and nothing is
// drawn outside the list (no backdrop).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "app/fake_input.h"
#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/file_layer.h"
#include "fixtures/save_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/savemenu.h"
#include "menu/saveutil.h"
#include "platform/png_writer.h"

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
    std::vector<uint32_t> px(size_t(w) * h, argb);
    return plat::EncodePng(w, h, px.data(), false);
}

class SaveDrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        filetest::StartFileLayer();
        kernel = fixtures::MakeWindowedKernel(960, 544);
    }
    static void TearDownTestSuite() {
        delete kernel;  // g_kernel goes with it
        kernel = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(kernel, nullptr);
        TexMgr().Init(kernel);
        root = filetest::MakeTempFolder();
        std::memcpy(g_config.KeyboardMap, kConfigDefaultKeyboard, sizeof g_config.KeyboardMap);
        std::memcpy(g_config.GamePadMap, kConfigDefaultGamePad, sizeof g_config.GamePadMap);
        SaveUtil_Setup(kernel, nullptr, "", 0, "");
        SaveUtil_SetRoot(root.c_str());
    }
    void TearDown() override {
        for (int i = 0; i < 64 && SaveUtil_Mode() != 0; ++i) Frame(0x2E), Frame(0);
        SysUtilInit(nullptr, nullptr);
        FlushTextureReleases();
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        filetest::RemoveFolder(root);
    }
    // A frame of the game: the scene cleared (to black), then the poll that draws the screen.
    int Frame(int key, uint32_t clear = 0x000000) {
        kernel->BeginFrame();
        kernel->SetDrawState(24);
        kernel->SetDrawState(35, clear);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        input.ClearKeys();
        if (key) input.Key(key, true);
        const int r = SaveUtil_Update(1);
        kernel->EndFrame();
        return r;
    }
    uint32_t Pixel(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 960 + size_t(x)]; }

    static C3DKV2* kernel;
    inputtest::FakeInput input;
    std::string root;
};

C3DKV2* SaveDrawTest::kernel = nullptr;

TEST_F(SaveDrawTest, RowsShowTheirPicturesAndNothingOutsideTheList) {
    fixtures::WriteSlot(root, 1, {.title = "red", .picture = SolidPng(160, 90, 0xFFFF0000u)});
    std::filesystem::create_directories(root + "/savefile");
    const std::vector<uint8_t> green = SolidPng(160, 90, 0xFF00FF00u);
    std::ofstream(root + "/savefile/icon_new.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(green.data()), std::streamsize(green.size()));
    const int32_t slots[] = {1, 2};
    SaveUtil_SetSlotList(slots, 2);
    std::vector<uint8_t> buffer(96);
    SaveUtil_StartLoad(0, buffer.data(), 96, 0, 0, 2, -1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(0), 0);
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
    ASSERT_EQ(px.size(), 960u * 544u);
    // Row 0: the slot's picture (x 150..310, y 67..157); row 1: the empty-slot picture.
    EXPECT_EQ(Pixel(px, 230, 112) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(px, 230, 202) & 0xFFFFFF, 0x00FF00u);
    // The band lies under the texts; left of it nothing is drawn.
    EXPECT_NE(Pixel(px, 600, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 100, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(px, 600, 400) & 0xFFFFFF, 0u);  // below the two rows
    // The rows stand opaque over whatever is under them (the menu the screen
    // was opened from): over a white scene they look as they did over black.
    ASSERT_EQ(Frame(0, 0xFFFFFF), 0);
    std::vector<uint32_t> overWhite;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &overWhite), plat::gpu::OK);
    const std::pair<int, int> band[] = {{700, 75}, {800, 150}, {700, 240}, {140, 200}};
    for (const auto& [x, y] : band)
        EXPECT_EQ(Pixel(overWhite, x, y) & 0xFFFFFF, Pixel(px, x, y) & 0xFFFFFF) << x << ", " << y;
    EXPECT_EQ(Pixel(overWhite, 600, 400) & 0xFFFFFF, 0xFFFFFFu);  // no backdrop
}

}  // namespace
