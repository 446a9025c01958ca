// The frame cycle: pacing on the replaceable clock, frame steps and fades
// over a recording device; a whole frame through the real device, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/math_view.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "gfx/recording_device.h"
#include "libmisc/frameinfo.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/window.h"

using namespace plat::gpu;

namespace {

// A clock that moves one millisecond per reading, so waits end by themselves.
class FakeClock {
public:
    explicit FakeClock(uint32_t start) : t_(start) {
        plat::SetClock([this] { return t_.fetch_add(1); });
    }
    ~FakeClock() { plat::SetClock(nullptr); }
    void Jump(uint32_t ms) { t_ += ms; }
    uint32_t Now() const { return t_.load(); }

private:
    std::atomic<uint32_t> t_;
};

class KernelPacing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        k = std::make_unique<C3DKV2>();
        k->AttachRenderDevice(&dev);
        k->pacingPeriods = 2;
    }
    void Frame() {
        ASSERT_EQ(k->BeginFrame(), 1);
        k->SetDrawState(24);
        k->SetDrawState(29);
        k->SetDrawState(33);
        ASSERT_EQ(k->EndFrame(), 1);
    }
    gfxtest::RecordingDevice dev;
    std::unique_ptr<C3DKV2> k;
};

TEST_F(KernelPacing, PeriodsRun16And17And17) {
    FakeClock clock(1000);
    k->RestartFrameTimer();
    k->lastFrameTime = clock.Now();
    std::vector<uint32_t> deadlines;
    for (int i = 0; i < 6; ++i) {
        Frame();
        deadlines.push_back(k->pacingDeadline);
    }
    // Periods of 16, 17, 17 ms, two per frame: frames of 33, 34, 33, 33, 34 ...
    std::vector<uint32_t> frames;
    for (size_t i = 1; i < deadlines.size(); ++i) frames.push_back(deadlines[i] - deadlines[i - 1]);
    EXPECT_EQ(frames, (std::vector<uint32_t>{33, 34, 33, 33, 34}));
    EXPECT_NEAR(k->frameTimeFactor, 1.0f, 0.05f);
    EXPECT_EQ(k->GetFrameSteps(), 1);
    EXPECT_EQ(k->fadeStepCounter, 6u);
    EXPECT_EQ(k->frameSerial, 16u);
}

TEST_F(KernelPacing, LateFrameRestartsTheScheduleAndRunsTwoSteps) {
    FakeClock clock(5000);
    k->RestartFrameTimer();
    k->lastFrameTime = clock.Now();
    Frame();
    ASSERT_EQ(k->BeginFrame(), 1);
    clock.Jump(100);
    k->SetDrawState(24);
    k->SetDrawState(29);
    k->SetDrawState(33);
    const uint32_t before = clock.Now();
    ASSERT_EQ(k->EndFrame(), 1);
    // No wait: the deadline restarts 16 ms after the late frame's end.
    EXPECT_GE(k->pacingDeadline, before + 16);
    EXPECT_LE(k->pacingDeadline, before + 20);
    EXPECT_EQ(k->frameTimeFactor, 2.0f);
    EXPECT_EQ(k->GetFrameSteps(), 2);
}

// One-step frames: the game clock moves by the paced frame time (two
// periods of 16/17/17 ms) however late the frame, while pacing reads the
// wall; the kernel's release gives the game clock back to the wall.
TEST_F(KernelPacing, OneStepFramesMoveTheGameClockByThePacedTime) {
    FakeClock clock(5000);
    k->SetOneStep(true);
    k->RestartFrameTimer();
    std::vector<uint32_t> times{plat::NowMs()};
    float lateFactor = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(k->BeginFrame(), 1);
        if (i == 1) clock.Jump(400);  // a frame that took far too long
        k->SetDrawState(24);
        k->SetDrawState(29);
        k->SetDrawState(33);
        ASSERT_EQ(k->EndFrame(), 1);
        times.push_back(plat::NowMs());
        if (i == 1) lateFactor = k->frameTimeFactor;
    }
    std::vector<uint32_t> frames;
    for (size_t i = 1; i < times.size(); ++i) frames.push_back(times[i] - times[i - 1]);
    EXPECT_EQ(frames, (std::vector<uint32_t>{33, 33, 34, 33}));
    EXPECT_EQ(lateFactor, 2.0f);  // the late frame, measured on the wall
    EXPECT_EQ(k->GetFrameSteps(), 1);
    EXPECT_GT(k->pacingDeadline, 5400u);  // the pacing schedule is the wall's
    k->Release();
    EXPECT_FALSE(plat::ClockIsStepped());
    const uint32_t now = plat::NowMs();  // the fake wall's again
    EXPECT_GE(now, 5400u);
    EXPECT_LT(now, 6000u);
}

// A list of steps (--frame-steps 1,2,2): the frames take its entries' steps
// in turn, from its first, over and over, and the game clock moves by as
// many frames' paced time.
TEST_F(KernelPacing, AStepListGivesTheFramesTheirStepsInTurn) {
    FakeClock clock(5000);
    k->SetOneStep(true);
    k->SetStepPattern({1, 2, 2});
    std::vector<int> steps;
    std::vector<uint32_t> moved;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(k->BeginFrame(), 1);
        steps.push_back(k->GetFrameSteps());
        const uint32_t before = plat::NowMs();
        k->SetDrawState(24);
        k->SetDrawState(29);
        k->SetDrawState(33);
        ASSERT_EQ(k->EndFrame(), 1);
        moved.push_back(plat::NowMs() - before);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(moved, (std::vector<uint32_t>{33, 67, 66, 34}));
    k->Release();
}

TEST_F(KernelPacing, FrameStepsFromTheFactor) {
    struct Case {
        float f;
        uint32_t fadeCounter;
        int steps;
    } cases[] = {{0.5f, 0, 1}, {1.24f, 1, 1}, {1.25f, 0, 1}, {1.25f, 1, 2}, {1.75f, 0, 2}, {2.0f, 0, 2}};
    for (const Case& c : cases) {
        k->frameTimeFactor = c.f;
        k->fadeStepCounter = c.fadeCounter;
        EXPECT_EQ(k->GetFrameSteps(), c.steps) << c.f << " " << c.fadeCounter;
    }
}

TEST_F(KernelPacing, FadeReachesItsTargetAfterFourSteps) {
    k->SetFadeColor({0, 0, 1, 1, 1, 1});
    k->SetFadeColor({0, 4, 0.0f, 0.5f, 0.25f, 0.0f});
    for (int i = 0; i < 3; ++i) k->StepFades();
    EXPECT_NE(k->fades[0].color.x, 0.25f);
    k->StepFades();
    EXPECT_EQ(k->fades[0].color.x, 0.25f);
    EXPECT_EQ(k->fades[0].color.y, 0.5f);
    EXPECT_EQ(k->fades[0].color.z, 0.0f);
    EXPECT_EQ(k->fades[0].color.w, 0.0f);
    EXPECT_EQ(k->fades[0].framesLeft, 0);
    // Through the frame end: every second pacing period steps once.
    FakeClock clock(100);
    k->RestartFrameTimer();
    k->SetFadeColor({1, 4, 1, 1, 1, 1});
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(k->fades[1].color.w, 1.0f);
    EXPECT_EQ(k->fades[1].framesLeft, 0);
}

TEST_F(KernelPacing, PairingErrorsAlert) {
    plat::AlertSink alerts;
    ASSERT_EQ(k->BeginFrame(), 1);
    EXPECT_EQ(k->BeginFrame(), 1);
    EXPECT_EQ(alerts.CountOf("Warning: Lock shisugi!!"), 1u);
    k->EndFrame();
    k->EndFrame();
    EXPECT_EQ(alerts.CountOf("lock nasi"), 1u);
    k->endRequest = 1;
    EXPECT_EQ(k->BeginFrame(), 0);
    EXPECT_EQ(k->EndFrame(), 0);
}

TEST_F(KernelPacing, FreezeFadesTheCapturedPictureOut) {
    FakeClock clock(100);
    k->RestartFrameTimer();
    k->FreezeScreen(10);
    for (int i = 0; i < 10; ++i) {
        dev.ClearCalls();
        Frame();
        // Two blits a frame: the picture, then the freeze capture (first frame)
        // or the frozen picture fading out with alpha 229, 204, ..., 25.
        EXPECT_EQ(dev.CountPrefix("DPUP"), 2u) << i;
        if (i == 0) continue;
        const auto v = dev.LastVertices();
        ASSERT_GE(v.size(), 20u);
        EXPECT_EQ(v[19], (10 - i) * 255 / 10) << i;  // alpha byte of the first vertex's diffuse
    }
    EXPECT_EQ(k->freezeCount, 0);
}

// ---- real device ----

struct TVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

class KernelFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        kernel = fixtures::MakeWindowedKernel(320, 200);
    }
    static void TearDownTestSuite() {
        delete kernel;
        kernel = nullptr;
    }
    void SetUp() override { ASSERT_NE(kernel, nullptr); }

    // A quad in render pixels with the vertex colour only.
    static void Quad(C3DKV2* k, float x0, float y0, float x1, float y1, uint32_t argb) {
        TVertex v[4] = {{x0, y0, 0.5f, 1, argb, 0, 0, 0},
                        {x1, y0, 0.5f, 1, argb, 0, 1, 0},
                        {x0, y1, 0.5f, 1, argb, 0, 0, 1},
                        {x1, y1, 0.5f, 1, argb, 0, 1, 1}};
        k->renderCommandList.Push(CMD_SET_FVF, kFvfTmpVtex);
        k->renderCommandList.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(v), sizeof(TVertex));
    }
    static void DrawFrame(C3DKV2* k) {
        ASSERT_EQ(k->BeginFrame(), 1);
        k->SetDrawState(24);
        k->SetDrawState(6, 1);
        k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
        k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
        k->UnbindTextures();
        k->SetDrawState(21, 0xCC2000);
        Quad(k, 0, 0, 160, 180, 0xFF0000FFu);
        Quad(k, 200, 0, 201, 180, 0xFF00FF00u);
        Quad(k, 0, 179, 320, 180, 0xFFFFFFFFu);
        k->SetDrawState(29);
        k->SetDrawState(33);
        ASSERT_EQ(k->EndFrame(), 1);
    }
    // The back buffer as the frame end left it.
    static std::vector<uint32_t> BackBuffer(C3DKV2* k) {
        std::vector<uint32_t> px;
        EXPECT_EQ(k->Device()->ReadRenderTarget(k->backBuffer, &px), OK);
        return px;
    }
    static void ExpectPicture(const std::vector<uint32_t>& px) {
        ASSERT_EQ(px.size(), 320u * 200u);
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 320 + x]; };
        int bad = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                uint32_t want;
                if (y < 10 || y >= 190)
                    want = 0xFF000000u;  // letterbox bars
                else if (y == 189)
                    want = 0xFFFFFFFFu;  // the picture's last row
                else if (x == 200)
                    want = 0xFF00FF00u;
                else if (x < 160)
                    want = 0xFF0000FFu;
                else
                    want = 0xFFCC2000u;
                if ((at(x, y) | 0xFF000000u) != want && ++bad <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << at(x, y) << " want " << want;
            }
        EXPECT_EQ(bad, 0);
    }

    static C3DKV2* kernel;
};
C3DKV2* KernelFrame::kernel = nullptr;

TEST_F(KernelFrame, DeviceSetUpFillsTheTables) {
    C3DKV2* k = kernel;
    EXPECT_EQ(k->renderWidth, 320);
    EXPECT_EQ(k->renderHeight, 180);
    EXPECT_EQ(k->letterboxTop, 10);
    EXPECT_EQ(k->offscreenSize, 512);
    // Off-screen memory charged at its real size: two 32-bit targets and a 16-bit depth surface.
    EXPECT_EQ(k->vramCharged, 2ull * 512 * 512 * 4 + 512ull * 512 * 2);
    int filled = 0;
    for (int b = 0; b < kVertexShaderBanks; ++b)
        for (int s = 0; s < kVertexShaderSlots; ++s) filled += k->vertexShaders[b][s] != nullptr;
    EXPECT_EQ(filled, 66);
    for (int s : {11, 64, 73, 77, 80}) EXPECT_EQ(k->VertexShader(s), nullptr);
    for (int p = 0; p < kPixelShaderSlots; ++p) EXPECT_NE(k->PixelShader(p), nullptr) << p;
    EXPECT_NE(k->vertexDecl, nullptr);
    EXPECT_EQ(k->defaultAlphaRef, 15);
    EXPECT_EQ(k->nodeAlphaRef, 240);
    EXPECT_EQ(g_kernel, k);
}

TEST_F(KernelFrame, RecordedFrameReachesTheBackBufferPixelExact) {
    DrawFrame(kernel);
    ExpectPicture(BackBuffer(kernel));
}

TEST_F(KernelFrame, LostDeviceIsResetAndDrawsAgain) {
    plat::AlertSink sink;
    int lost = 0, reset = 0;
    kernel->Hooks().onDeviceLost = [&] { ++lost; };
    kernel->Hooks().onDeviceReset = [&] { ++reset; };
    kernel->Device()->SimulateDeviceLost(2);
    DrawFrame(kernel);
    kernel->Hooks().onDeviceLost = nullptr;
    kernel->Hooks().onDeviceReset = nullptr;
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(kernel->lastResetFailed, 0);
    EXPECT_EQ(sink.Boxes().size(), 0u);
    EXPECT_EQ(kernel->Device()->TestCooperativeLevel(), OK);
    ExpectPicture(BackBuffer(kernel));
}

TEST_F(KernelFrame, FailedResetShowsTheBoxAndTheNextFrameBeginResets) {
    plat::AlertSink sink;
    Surface* held = nullptr;  // a back-buffer reference makes the reset fail
    ASSERT_EQ(kernel->Device()->GetBackBuffer(&held), OK);
    kernel->Device()->SimulateDeviceLost(0);
    ASSERT_EQ(kernel->BeginFrame(), 1);
    EXPECT_EQ(kernel->lastResetFailed, 1);
    auto boxes = sink.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "リストア失敗");
    EXPECT_EQ(boxes[0].caption, "err");
    EXPECT_FALSE(boxes[0].yesNo);
    kernel->SetDrawState(24);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    kernel->EndFrame();
    held->Release();
    DrawFrame(kernel);
    EXPECT_EQ(kernel->lastResetFailed, 0);
    EXPECT_EQ(kernel->Device()->TestCooperativeLevel(), OK);
    ExpectPicture(BackBuffer(kernel));
}

TEST_F(KernelFrame, UserRenderTargetTakesTheDrawingUntilTheDefaultComesBack) {
    C3DKV2* k = kernel;
    Texture* rt = nullptr;
    ASSERT_EQ(k->Device()->CreateTexture(64, 32, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &rt), OK);
    k->Hooks().slotSurface = [&](int32_t slot) -> Surface* {
        Surface* s = nullptr;
        if (slot == 7) rt->GetSurfaceLevel(0, &s);
        return s;
    };
    UserRenderTarget target{7, 64, 32, nullptr}, none{-1, 64, 32, nullptr}, missing{8, 64, 32, nullptr};
    plat::AlertSink alerts;
    ASSERT_EQ(k->BeginFrame(), 1);
    k->SetDrawState(24);
    k->SetDrawState(21, 0xCC2000);  // the picture
    k->SetRenderTarget(4, &none);   // no slot: the target stays
    k->SetRenderTarget(4, &target);
    EXPECT_EQ(k->userTargetWidth, 64);
    k->SetDrawState(21, 0x00FF00);  // the user target
    k->SetRenderTarget(4, &missing);
    k->SetRenderTarget(0, nullptr);
    k->SetDrawState(29);
    k->SetDrawState(33);
    ASSERT_EQ(k->EndFrame(), 1);
    EXPECT_EQ(alerts.CountOf("Miss! SetUserRenderTarget\n"), 1u);
    Surface* s = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &s), OK);
    std::vector<uint32_t> px;
    ASSERT_EQ(k->Device()->ReadRenderTarget(s, &px), OK);
    s->Release();
    ASSERT_EQ(px.size(), 64u * 32u);
    EXPECT_EQ(px[5 * 64 + 5] | 0xFF000000u, 0xFF00FF00u);
    auto bb = BackBuffer(k);
    EXPECT_EQ(bb[100 * 320 + 100] | 0xFF000000u, 0xFFCC2000u);
    k->Hooks().slotSurface = nullptr;
    rt->Release();
}

TEST_F(KernelFrame, CaptureScreen16PacksTheLastPicture) {
    DrawFrame(kernel);
    int w = 0, h = 0;
    uint16_t* buf = kernel->AllocCaptureBuffer(-1, -1, &w, &h);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 180);
    ASSERT_EQ(kernel->CaptureScreen16(buf, -1, -1, -1, -1, 0), 1);
    EXPECT_EQ(buf[10 * 512 + 10], 0x001F);   // blue
    EXPECT_EQ(buf[10 * 512 + 200], 0x07E0);  // green
    EXPECT_EQ(buf[10 * 512 + 250], ((0xCC >> 3) << 11) | ((0x20 >> 2) << 5));
    // Scaled down by nearest sampling.
    std::vector<uint16_t> small(32 * 18);
    ASSERT_EQ(kernel->CaptureScreen16(small.data(), 320, 180, 32, 18, 0), 1);
    EXPECT_EQ(small[5 * 32 + 2], 0x001F);
    EXPECT_EQ(small[5 * 32 + 20], 0x07E0);
    kernel->FreeCaptureBuffer(buf);
    EXPECT_EQ(g_listState, 0u);
}

TEST_F(KernelFrame, CaptureInsideAFrameDrawsWhatWasRecordedAndKeepsRecording) {
    C3DKV2* k = kernel;
    ASSERT_EQ(k->BeginFrame(), 1);
    k->SetDrawState(24);
    k->SetDrawState(6, 1);
    k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
    k->UnbindTextures();
    k->SetDrawState(21, 0x00FF00);
    std::vector<uint16_t> buf(512 * 180);
    ASSERT_EQ(k->CaptureScreen16(buf.data(), -1, -1, -1, -1, 1), 1);
    EXPECT_EQ(buf[100 * 512 + 100], 0x07E0);  // the clear recorded so far was drawn
    EXPECT_EQ(g_listState, 1u);               // list 0 records again
    EXPECT_TRUE(k->renderCommandList.IsOpen(0));
    EXPECT_EQ(k->renderCommandList.Count(0), 0u);
    k->SetDrawState(21, 0x0000FF);
    k->SetDrawState(29);
    k->SetDrawState(33);
    ASSERT_EQ(k->EndFrame(), 1);
    auto px = BackBuffer(k);
    EXPECT_EQ(px[100 * 320 + 100] | 0xFF000000u, 0xFF0000FFu);
}

TEST_F(KernelFrame, LoadingFramesShowTheLastPicture) {
    // Both off-screen pictures hold the frame, whichever the loading quad reads.
    DrawFrame(kernel);
    DrawFrame(kernel);
    kernel->SetLoadingCallback(
        3, [] { return 0; }, 0);
    kernel->pacingDeadline = plat::NowMs() - 1;
    ASSERT_EQ(kernel->BeginLoadingFrame(), 1);
    ASSERT_EQ(kernel->EndLoadingFrame(), 1);
    // Mode 3 keeps the picture; its quad samples between texels, so only
    // the insides of the areas are compared.
    auto px = BackBuffer(kernel);
    ASSERT_EQ(px.size(), 320u * 200u);
    EXPECT_EQ(px[5 * 320 + 100] | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(px[100 * 320 + 80] | 0xFF000000u, 0xFF0000FFu);
    EXPECT_EQ(px[100 * 320 + 280] | 0xFF000000u, 0xFFCC2000u);
}

// A window 4 rows taller than the 16:9 picture: no bars, the picture is
// stretched over every row.
class KernelStretchedFrame : public KernelFrame {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        kernel = fixtures::MakeWindowedKernel(320, 184);
    }
};

TEST_F(KernelStretchedFrame, PictureCoversTheWindowAndKeepsItsColumnsExact) {
    ASSERT_EQ(kernel->renderHeight, 180);
    ASSERT_EQ(kernel->letterboxBottom - kernel->letterboxTop, 184);
    // Twice, so that the second frame's picture lands over an earlier one.
    DrawFrame(kernel);
    DrawFrame(kernel);
    const auto px = BackBuffer(kernel);
    ASSERT_EQ(px.size(), 320u * 184u);
    // Rows are blended only with their vertical neighbours: up to the rows
    // that reach the picture's white last row, every column is exact.
    int bad = 0;
    for (int y = 0; y < 182; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t want = x == 200 ? 0xFF00FF00u : x < 160 ? 0xFF0000FFu : 0xFFCC2000u;
            const uint32_t got = px[static_cast<size_t>(y) * 320 + x] | 0xFF000000u;
            if (got != want && ++bad <= 5) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got;
        }
    EXPECT_EQ(bad, 0);
}

}  // namespace

// ---- vertex programs against the same computation on the CPU ----

namespace {

struct MeshVertex {
    float r[7][4];  // position, normal, colour, uv, second colour, bone indices, weights
};

class KernelPrograms3D : public KernelFrame {
protected:
    // Draws two triangles of mesh vertices with vertex program `vs` and pixel
    // program 3 (diffuse plus second colour), after `setup` recorded its
    // constants; returns the back buffer.
    template <class F>
    std::vector<uint32_t> Draw(int vs, const std::vector<MeshVertex>& quad, F&& setup, int ps = 3) {
        C3DKV2* k = kernel;
        EXPECT_EQ(k->BeginFrame(), 1);
        k->SetDrawState(24);
        k->SetDrawState(21, 0x000000);
        k->SetDrawState(6, 1);
        k->UnbindTextures();
        setup(k);
        k->renderCommandList.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k->vertexDecl), CmdPtr(k->VertexShader(vs)));
        k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
        k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
        k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
        k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
        k->renderCommandList.Push(CMD_SET_PIXEL_SHADER, ps >= 0 ? CmdPtr(k->PixelShader(ps)) : 0);
        k->renderCommandList.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLELIST, 2, CmdPtr(quad.data()), sizeof(MeshVertex));
        k->renderCommandList.Push(CMD_SET_PIXEL_SHADER, 0);
        k->renderCommandList.Push(CMD_SET_FVF, kFvfTmpVtex);
        k->SetDrawState(23, 0);
        k->SetDrawState(29);
        k->SetDrawState(33);
        EXPECT_EQ(k->EndFrame(), 1);
        return BackBuffer(k);
    }
    // Two triangles over [x0, x1] x [y0, y1] at depth z, with per-vertex registers from `base`.
    static std::vector<MeshVertex> Quad(const MeshVertex& base, float x0, float y0, float x1, float y1, float z) {
        const float xy[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        std::vector<MeshVertex> q(6, base);
        for (int i = 0; i < 6; ++i) {
            q[i].r[0][0] = xy[i][0];
            q[i].r[0][1] = xy[i][1];
            q[i].r[0][2] = z;
            q[i].r[0][3] = 1;
        }
        return q;
    }
    // Back-buffer pixel of a clip-space point (picture rows start at the letterbox top).
    static uint32_t At(const std::vector<uint32_t>& px, float cx, float cy) {
        const int x = static_cast<int>((cx + 1) * 0.5f * 320);
        const int y = static_cast<int>((1 - cy) * 0.5f * 180) + 10;
        return px[static_cast<size_t>(y) * 320 + x] | 0xFF000000u;
    }
    static void Identity4(C3DKV2* k, int first) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        k->SetVertexShaderConstants(static_cast<uint32_t>(first), m, 4);
    }
};

TEST_F(KernelPrograms3D, TwoBoneSkinningMovesLikeTheWeightedMatrices) {
    MeshVertex base{};
    base.r[2][0] = 1;  // red
    base.r[2][3] = 1;
    base.r[5][0] = 0;  // bone 0: registers c8..c10
    base.r[5][1] = 3;  // bone 1: c11..c13
    base.r[6][0] = 0.25f;
    base.r[6][1] = 0.75f;
    const float bone0[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
    const float bone1[12] = {1, 0, 0, -0.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0};
    const float white[4] = {1, 1, 1, 1};
    auto px = Draw(0, Quad(base, -0.05f, -0.05f, 0.05f, 0.05f, 0.5f), [&](C3DKV2* k) {
        Identity4(k, 0);
        k->SetVertexShaderConstants(8, bone0, 3);
        k->SetVertexShaderConstants(11, bone1, 3);
        k->SetVertexShaderConstants(95, white, 1);
    });
    // CPU: 0.25 x (+0.5, 0) + 0.75 x (-0.5, +0.5) = (-0.25, +0.375).
    EXPECT_EQ(At(px, -0.25f, 0.375f), 0xFFFF0000u);
    EXPECT_EQ(At(px, 0.0f, 0.0f), 0xFF000000u);
    EXPECT_EQ(At(px, -0.25f + 0.08f, 0.375f), 0xFF000000u);
}

TEST_F(KernelPrograms3D, FogFactorMatchesTheDistanceFormula) {
    MeshVertex base{};
    for (int c = 0; c < 4; ++c) base.r[2][c] = 1;  // white
    const float eye[4] = {0, 0, -10, 0};
    const float fog[4] = {5, 0.1f, 0, 0};  // start, scale, lower limit, minimum factor
    const float white[4] = {1, 1, 1, 1};
    auto px = Draw(26, Quad(base, -0.02f, -0.02f, 0.02f, 0.02f, 0.5f), [&](C3DKV2* k) {
        Identity4(k, 0);
        const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        k->SetVertexShaderConstants(8, world, 3);
        k->SetVertexShaderConstants(80, eye, 1);
        k->SetVertexShaderConstants(81, fog, 1);
        k->SetVertexShaderConstants(95, white, 1);
        k->SetDrawState(23, 1, 0x0000FF);
    });
    const float d = 10.5f;
    const float f = std::max(1.0f - std::max((d - fog[0]) * fog[1], fog[2]), fog[3]);  // 0.45
    const uint32_t p = At(px, 0, 0);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    EXPECT_NEAR(r, f * 255, 2);
    EXPECT_NEAR(g, f * 255, 2);
    EXPECT_EQ(b, 255);
}

TEST_F(KernelPrograms3D, ScreenPathCoversExactlyItsPixels) {
    MeshVertex base{};
    base.r[2][1] = 1;  // green
    base.r[2][3] = 1;
    const float half[4] = {1, 1, 1, 1};
    // Pixel coordinates to clip space through c0..c3 (program 5 reads world positions).
    const float ortho[16] = {2.0f / 320, 0, 0, -1, 0, -2.0f / 180, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    auto px = Draw(5, Quad(base, 39.5f, 29.5f, 79.5f, 59.5f, 0.5f), [&](C3DKV2* k) {
        k->SetVertexShaderConstants(0, ortho, 4);
        k->SetVertexShaderConstants(95, half, 1);
    });
    auto pix = [&](int x, int y) { return px[static_cast<size_t>(y + 10) * 320 + x] | 0xFF000000u; };
    EXPECT_EQ(pix(40, 30), 0xFF00FF00u);
    EXPECT_EQ(pix(79, 59), 0xFF00FF00u);
    EXPECT_EQ(pix(39, 30), 0xFF000000u);
    EXPECT_EQ(pix(40, 29), 0xFF000000u);
    EXPECT_EQ(pix(80, 59), 0xFF000000u);
    EXPECT_EQ(pix(79, 60), 0xFF000000u);
}

TEST_F(KernelPrograms3D, OneLightProgramClampsByTheVertexColour) {
    MeshVertex base{};
    base.r[1][2] = -2;  // normal, normalised by the program
    base.r[2][0] = 1;
    base.r[2][1] = 0.5f;
    base.r[2][2] = 0.2f;
    base.r[2][3] = 1;
    base.r[6][0] = 1;
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float light[4] = {0, 0, -0.5f, 0};
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 0};  // w: lower bound of the light term
    auto px = Draw(3, Quad(base, -0.1f, -0.1f, 0.1f, 0.1f, 0.5f), [&](C3DKV2* k) {
        Identity4(k, 0);
        k->SetVertexShaderConstants(8, world, 3);
        k->SetVertexShaderConstants(6, light, 1);
        k->SetVertexShaderConstants(7, ambient, 1);
    });
    // min(v2 x min(max(n . c6, c7.w), 1) + c7.xyz, v2) = min((0.6, 0.35, 0.2), (1, 0.5, 0.2)).
    const float want[3] = {0.6f, 0.35f, 0.2f};
    const uint32_t p = At(px, 0, 0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(static_cast<int>((p >> (16 - 8 * c)) & 0xFF), want[c] * 255, 1.5) << c;
}

TEST_F(KernelPrograms3D, DepthProgramWritesOneGreyLevel) {
    MeshVertex base{};
    base.r[2][3] = 1;
    base.r[6][0] = 1;  // all weight on bone 0 (the world rows)
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float depth[4] = {0.5f, 0.25f, 0, 0};
    const float white[4] = {1, 1, 1, 1};
    auto px = Draw(
        75, Quad(base, -0.1f, -0.1f, 0.1f, 0.1f, 0.5f),
        [&](C3DKV2* k) {
            Identity4(k, 0);
            k->SetVertexShaderConstants(8, world, 3);
            k->SetVertexShaderConstants(4, depth, 1);
            k->SetVertexShaderConstants(95, white, 1);
            k->SetRenderStateCached(RS_SPECULARENABLE, 0);  // the program leaves the second colour unwritten
        },
        -1);
    kernel->SetDrawState(24);
    kernel->SetRenderStateCached(RS_SPECULARENABLE, 1);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    // (z' x c4.x + c4.y) / w' = (0.5 x 0.5 + 0.25) / 1 = 0.5 in red, green and blue.
    const uint32_t p = At(px, 0, 0);
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    EXPECT_NEAR(r, 128, 1);
    EXPECT_EQ(r, g);
    EXPECT_EQ(g, b);
}

}  // namespace

TEST(KernelServices, FrameInfoAndCameraFollowTheKernel) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    EXPECT_FALSE(GetFrameInfo().countsFrames);
    auto k = std::make_unique<C3DKV2>();
    gfxtest::RecordingDevice dev;
    k->AttachRenderDevice(&dev);
    k->SetRenderSize(1280, 800);
    k->SetDrawState(24);
    FrameInfo f = GetFrameInfo();
    EXPECT_TRUE(f.countsFrames);
    EXPECT_EQ(f.renderWidth, 1280);
    EXPECT_EQ(f.renderHeight, 720);
    EXPECT_FLOAT_EQ(f.invScaleX, 0.75f);
    EXPECT_EQ(f.frameStateBits, 1u);
    k->SetDrawState(33);
    Matrix4 view, proj;
    Vector4 eye(0, -100, 50, 1), target(0, 0, 0, 1);
    k->SetupCamera(eye, target, view, proj, 0, 0, 0);
    Matrix4 plain;
    MatrixPerspective(plain, 20.0f, 10000.0f, 0.785398f);
    EXPECT_FLOAT_EQ(proj.m[0], plain.m[0]);
    EXPECT_FLOAT_EQ(proj.m[5], plain.m[5] * 1280.0f / 720.0f);
    EXPECT_EQ(k->cameraEye.y, -100.0f);
    EXPECT_EQ(k->settings.eyePosition.z, 50.0f);
    k.reset();
    EXPECT_EQ(g_kernel, nullptr);
}
