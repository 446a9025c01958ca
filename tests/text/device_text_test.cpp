// Text drawn through the texture manager on the graphics device: the texture
// slots the fonts take and give back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/demo_kernel.h"
#include "fixtures/file_layer.h"
#include "fixtures/font_writer.h"
#include "gfx/kernel.h"
#include "image/font_cfm2.h"
#include "image/font_texsink.h"
#include "image/texmgr.h"

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

class TextDevice : public filetest::FileLayerTest {
protected:
    static void SetUpTestSuite() {
        filetest::StartFileLayer();
        if (!kernel) kernel = fixtures::MakeWindowedKernel(480, 272);
    }
    static void TearDownTestSuite() {
        if (!kernel) return;
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        delete kernel;
        kernel = nullptr;
    }
    void SetUp() override {
        filetest::FileLayerTest::SetUp();
        ASSERT_NE(kernel, nullptr);
        TexMgr().Init(kernel);
    }
    void TearDown() override {
        TexMgr().ReleaseAll();
        filetest::FileLayerTest::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static int UsedSlots() {
        int n = 0;
        for (int i = 0; i < CTexMgr::kSlots; ++i) n += TexMgr().IsUsed(i);
        return n;
    }
    static C3DKV2* kernel;
};

C3DKV2* TextDevice::kernel = nullptr;

TEST_F(TextDevice, MessageFontGivesItsCellTexturesBack) {
    Write("font.itf", fixtures::MakeBoxItf(24, 500, 12, 16));
    TexFontSink sink(TexMgr());
    const int before = UsedSlots();
    FontCfm2 font;
    ASSERT_TRUE(font.Load(&sink, 72, Path("font.itf").c_str(), nullptr, nullptr));
    EXPECT_EQ(UsedSlots(), before + 72);
    font.Release(false);
    EXPECT_EQ(UsedSlots(), before);
    // Loading again (also over a loaded font) takes the same number once.
    ASSERT_TRUE(font.Load(&sink, 72, Path("font.itf").c_str(), nullptr, nullptr));
    ASSERT_TRUE(font.Load(&sink, 72, Path("font.itf").c_str(), nullptr, nullptr));
    EXPECT_EQ(UsedSlots(), before + 72);
    font.Release(false);
    EXPECT_EQ(UsedSlots(), before);
}

}  // namespace
