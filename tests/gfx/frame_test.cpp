// The frame cycle: pacing on the replaceable clock, frame steps and fades
// over a recording device; a whole frame through the real device, read back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "gfx/kernel.h"
#include "gfx/recording_device.h"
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
        plat::SetClock([this] { return t_.fetch_add(1) ; });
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
    std::vector<std::string> alphas;
    for (int i = 0; i < 10; ++i) {
        dev.ClearCalls();
        Frame();
        // The frozen picture's draw is the second blit of the frame.
        alphas.push_back(std::to_string(dev.CountPrefix("DPUP")));
    }
    EXPECT_EQ(alphas[0], "2");  // the capture frame: picture and freeze capture
    for (int i = 1; i < 10; ++i) EXPECT_EQ(alphas[i], "2") << i;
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
        g_config.WindowWidth = 320;
        g_config.WindowHeight = 200;
        g_config.WindowMode = 1;
        kernel = new C3DKV2();
        kernel->immediatePresent = 1;
        if (!kernel->CreateDevice(nullptr, 0)) {
            delete kernel;
            kernel = nullptr;
        }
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
                if (y < 10 || y >= 190) want = 0xFF000000u;  // letterbox bars
                else if (y == 189) want = 0xFFFFFFFFu;       // the picture's last row
                else if (x == 200) want = 0xFF00FF00u;
                else if (x < 160) want = 0xFF0000FFu;
                else want = 0xFFCC2000u;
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

TEST_F(KernelFrame, LoadingFramesShowTheLastPicture) {
    DrawFrame(kernel);
    kernel->SetLoadingCallback(3, [] { return 0; }, 0);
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

}  // namespace
