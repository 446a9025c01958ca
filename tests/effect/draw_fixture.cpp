/*
 * Shares one 480 x 272 kernel among the suites that draw a frame and read its pixels back. Suite
 * set-up builds the kernel once; each test then initialises the texture manager on it and releases
 * the textures afterwards. A test makes its textures, opens a frame, draws, and closes the frame,
 * which returns the back buffer. A global environment deletes the kernel when the test program
 * ends.
 */
#include "draw_fixture.h"

#include "fixtures/demo_kernel.h"

C3DKV2* effecttest::DrawTest::kernel = nullptr;

namespace effecttest {

void DrawTest::SetUpTestSuite() {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    if (kernel) return;
    kernel = fixtures::MakeWindowedKernel(480, 272);
}

void DrawTest::SetUp() {
    ASSERT_NE(kernel, nullptr);
    kernel->unscaledCoords = 0;
    TexMgr().Init(kernel);
}

void DrawTest::TearDown() {
    if (kernel) TexMgr().ReleaseAll();
}

// Splits each texel into two three-byte images, colour with blue first and alpha repeated in all
// three bytes: 0xFF20E040 gives 40 E0 20 and FF FF FF. The vector must hold at least w * h texels.
int DrawTest::Make32(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t c = argb[i];
        rgb[i * 3] = uint8_t(c);
        rgb[i * 3 + 1] = uint8_t(c >> 8);
        rgb[i * 3 + 2] = uint8_t(c >> 16);
        alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(c >> 24);
    }
    return TexMgr().CreateTexture32(name, uint32_t(w), uint32_t(h), rgb.data(), alpha.data(), 0, nullptr);
}

void DrawTest::BeginFrame(uint32_t rgb) {
    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    kernel->SetDrawState(21, int(rgb & 0xFFFFFF));
    kernel->SetDrawState(7, 0);
    kernel->SetDrawState(5, 0);
    kernel->SetDrawState(6, 1);
    kernel->SetDrawState(3, 1);
    kernel->SetDrawState(0, 0);
    kernel->SetDrawState(2, 1, 15);
}

std::vector<uint32_t> DrawTest::EndFrame() {
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    EXPECT_EQ(kernel->EndFrame(), 1);
    std::vector<uint32_t> px;
    EXPECT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
    EXPECT_EQ(px.size(), size_t(kernel->windowWidth) * size_t(kernel->windowHeight));
    return px;
}

namespace {
// The kernel (and its render thread) goes before the process ends.
class KernelEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!DrawTest::kernel) return;
        TexMgr().ReleaseAll();
        // The texture manager is given a null kernel before the delete, so it is not left set up
        // on a kernel that is gone.
        TexMgr().Init(nullptr);
        delete DrawTest::kernel;
        DrawTest::kernel = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
}  // namespace

}  // namespace effecttest
