// Text drawn through the texture manager on the graphics device: the texture
// slots the fonts take and give back, and a frame with more new lines than the
// line cache has pages, read back from a render target.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/file_layer.h"
#include "fixtures/font_writer.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/glyph_renderer.h"
#include "image/texmgr.h"

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// The texture manager's sink, counting row uploads into a page that a
// recorded list still draws from.
class CheckingSink : public FontDrawSink {
public:
    explicit CheckingSink(CTexMgr& m) : inner(m) {}
    int CreatePage(const char* name, int w, int h, const uint8_t* c, const uint8_t* a) override {
        return inner.CreatePage(name, w, h, c, a);
    }
    void ReleasePage(int slot, const char* name) override { inner.ReleasePage(slot, name); }
    bool PageInFlight(int slot) const override { return inner.PageInFlight(slot); }
    void UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) override {
        overwrites += inner.PageInFlight(slot);
        inner.UploadRows16(slot, texels, rows, pitch);
    }
    void DrawQuad(int slot, const FontQuad& q, uint32_t rgb, int alpha, float depth) override {
        inner.DrawQuad(slot, q, rgb, alpha, depth);
    }
    uint32_t FrameSerial() const override { return inner.FrameSerial(); }
    TexFontSink inner;
    int overwrites = 0;
};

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
    // A frame recording list 0 into rt (pixels as units), cleared to black.
    void BeginTargetFrame(RenderTarget* rt) {
        ASSERT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        UseRenderTarget(kernel, rt);
        kernel->unscaledCoords = 1;
        kernel->SetDrawState(35, 0);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(3, 0);
        kernel->SetDrawState(1, 1);
        kernel->SetDrawState(0, 0);
        kernel->SetDrawState(34, 1);
    }
    void EndTargetFrame() {
        UseRenderTarget(kernel, nullptr);
        kernel->unscaledCoords = 0;
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        ASSERT_EQ(kernel->EndFrame(), 1);
    }
    std::vector<uint32_t> ReadTarget(RenderTarget* rt) {
        std::vector<uint32_t> px;
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(TexMgr().Entry(rt->slot)->surface, &px), plat::gpu::OK);
        return px;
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

TEST_F(TextDevice, HundredNewLinesInOneFrameAreAllDrawn) {
    const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
    Write("pspfont.dat", fixtures::WritePspFont(a, b, std::vector<uint32_t>(256, 0x10000000u), {}));
    ASSERT_TRUE(GlyphRenderer::Instance().IsReady() || GlyphRenderer::Instance().Init("", 16));
    CheckingSink sink(TexMgr());
    CFontMgr_V font;
    ASSERT_EQ(font.Load(&sink, Path("pspfont.dat").c_str()), 1);
    TexMgr().KeepAllLoaded(0);  // as the field does when it starts
    kernel->unscaledCoords = 1;
    RenderTarget* rt = CreateRenderTarget(320, 160, 0, 1, 1);
    kernel->unscaledCoords = 0;
    ASSERT_NE(rt, nullptr);
    const int width = TexMgr().GetWidth(rt->slot);

    // Line i ("000" .. "099") in a 10 x 10 grid of 32 x 16 cells.
    auto drawLines = [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "%03d", i);
            EXPECT_EQ(font.DrawText(i % 10 * 32, i / 10 * 16, text, 0, 0, 256, 256, 0xFFFFFF, 0.5f, 1.0f, 1.0f, 1.0f, 0), 24) << i;
        }
    };
    auto lit = [&](const std::vector<uint32_t>& px, int i) {
        int n = 0;
        for (int y = i / 10 * 16; y < i / 10 * 16 + 16; ++y)
            for (int x = i % 10 * 32; x < i % 10 * 32 + 32; ++x) n += (px[size_t(y) * size_t(width) + size_t(x)] & 0xFF) > 128;
        return n;
    };

    auto frame = [&](int first, int last) {
        BeginTargetFrame(rt);
        drawLines(first, last);
        EndTargetFrame();
        return ReadTarget(rt);
    };

    const auto all = frame(0, 100);
    ASSERT_EQ(all.size(), size_t(width) * size_t(TexMgr().GetHeight(rt->slot)));
    EXPECT_EQ(sink.overwrites, 0);
    for (int i = 0; i < 100; ++i) EXPECT_GT(lit(all, i), 20) << i;
    // The same lines in two frames of fifty (within the cache) draw the same picture.
    const auto top = frame(0, 50), bottom = frame(50, 100);
    int differ = 0;
    for (size_t k = 0; k < all.size(); ++k) differ += all[k] != (k < size_t(width) * 80 ? top[k] : bottom[k]);
    EXPECT_EQ(differ, 0);

    // The frame grows 28 pages; a screen of the hundred lines every frame keeps them warm.
    frame(0, 100);
    ASSERT_EQ(font.PageCount(), 100);
    const int extra = font.PageSlot(CFontMgr_V::kPages);
    EXPECT_EQ(TexMgr().FindByName("font(72)"), extra);
    TexMgr().ReleaseByKeepLevel(0);  // a purge of the field's images leaves them alone
    EXPECT_EQ(TexMgr().FindByName("font(72)"), extra);
    const uint32_t rasterised = font.Rasterised();
    EXPECT_TRUE(frame(0, 100) == all);
    EXPECT_EQ(font.Rasterised(), rasterised);

    // Once two frames go by without them the grown pages are given back.
    frame(0, 1);
    frame(0, 1);
    EXPECT_EQ(font.PageCount(), CFontMgr_V::kPages);
    EXPECT_FALSE(TexMgr().IsUsed(extra));
    EXPECT_LT(TexMgr().FindByName("font(72)"), 0);
    EXPECT_EQ(sink.overwrites, 0);
    ReleaseRenderTarget(rt);
}

}  // namespace
