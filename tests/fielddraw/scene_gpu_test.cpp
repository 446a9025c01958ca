// The field's picture through the real device (headless, software GL): the
// render targets at their exact sizes and again after a lost device, and
// one frame of the sample village map drawn by the scene draw.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/pools.h"
#include "core/config.h"
#include "effect/notices.h"
#include "field/gamemain.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/file_layer.h"
#include "fixtures/sample_maps.h"
#include "gfx/kernel.h"
#include "platform/png_writer.h"
#include "gfx/rendertarget.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "support/sample_files.h"

namespace {

C3DKV2* g_kernel480 = nullptr;

class FieldPictureGpu : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
        if (!g_kernel480) g_kernel480 = fixtures::MakeWindowedKernel(480, 272);
    }
    void SetUp() override {
        kernel = g_kernel480;
        ASSERT_NE(kernel, nullptr);
        kernel->unscaledCoords = 0;
        kernel->forceScale = 0;
        TexMgr().Init(kernel);
        game.kernel = kernel;
    }
    void TearDown() override {
        game.ReleaseRenderTargets();
        game.ReleaseCaptureTarget();
        game.kernel = nullptr;
        TexMgr().ReleaseAll();
    }

    C3DKV2* kernel = nullptr;
    CGame game;
};

TEST_F(FieldPictureGpu, TargetsTakeTheirExactSizesAndComeBackAfterALostDevice) {
    const int w = kernel->renderWidth, h = kernel->renderHeight;
    const int sizes[8][2] = {{w, h}, {w, h}, {360, 204}, {180, 102}, {180, 102}, {64, 64}, {64, 64}, {64, 64}};
    auto check = [&] {
        for (int i = 0; i < 8; ++i) {
            ASSERT_NE(game.fieldTargets[i], nullptr) << i;
            EXPECT_EQ(game.fieldTargets[i]->width, sizes[i][0]) << i;
            EXPECT_EQ(game.fieldTargets[i]->height, sizes[i][1]) << i;
        }
        EXPECT_NE(game.fieldTargets[0]->depth, nullptr);
        EXPECT_EQ(game.fieldTargets[1]->depth, nullptr);
        ASSERT_NE(game.captureTarget, nullptr);
        EXPECT_EQ(game.captureTarget->width, 1024);
        EXPECT_EQ(game.captureTarget->height, 512);
        EXPECT_NE(game.captureTarget->depth, nullptr);
        // The switch is only held while the targets are made.
        EXPECT_EQ(kernel->unscaledCoords, 0);
    };
    EXPECT_EQ(game.CreateRenderTargets(), 0);
    EXPECT_EQ(game.CreateCaptureTarget(), game.captureTarget);
    check();
    EXPECT_EQ(game.targetScreenWidth, w);
    game.OnDeviceLost();
    for (RenderTarget* t : game.fieldTargets) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(game.captureTarget, nullptr);
    game.OnDeviceReset();
    check();
}

// The sample village loaded into a field mode with a camera over the green.
class SampleMapPicture : public FieldPictureGpu {
protected:
    void SetUp() override {
        FieldPictureGpu::SetUp();
        InitGamePools();
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        ASSERT_FALSE(dir.empty());
        std::vector<fixtures::PackFile> files;
        std::string error;
        ASSERT_TRUE(supporttest::WriteSampleMapFiles(dir, &files, &error)) << error;
        SetModelRoot(dir.c_str());
        // Textures are found under the data root, as the game sets it.
        kernel->roots.SetRoot1(dir.c_str());
        kernel->roots.SetRoot2(dir.c_str());
        kernel->SetRootPath(dir.c_str());
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        field.owner = &game;
        game.gameMain = &field;
        game.leader = &leader;
        // The passes render into the scene target and come back as the scene image.
        game.CreateRenderTargets();
        ASSERT_NE(game.fieldTargets[0], nullptr);
        ASSERT_EQ(field.LoadMapScene(Vector4(), "map/smp01/smp01.it3", "map/smp01/smp01b.it3"), 1);
        field.ApplyMapFogSet();
        PlaceCamera();
    }
    // The camera over the green.
    void PlaceCamera() {
        GameCamera& c = *field.camera;
        c.viewTarget = Vector4(0, 0, 0, 0);
        c.cur.distance = 30.0f;
        c.cur.pitch = 0.6f;
        c.cur.perspective = 0.8f;
        c.cur.nearClip = 0.5f;
        c.cur.farClip = 1000.0f;
        c.aspect = 480.0f / 272.0f;
        c.Rebuild();
    }
    void TearDown() override {
        game.gameMain = nullptr;
        game.leader = nullptr;
        field.ReleaseMapScene();
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        SetModelRoot("");
        filetest::RemoveFolder(dir);
        ReleaseGamePools();
        FieldPictureGpu::TearDown();
    }
    // One frame of the scene draw, read back.
    std::vector<uint32_t> Frame(bool overlay = false) {
        EXPECT_EQ(kernel->BeginFrame(), 1);
        kernel->SetDrawState(24);
        game.DrawFieldScene();
        if (overlay) game.DrawFieldOverlay();
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        EXPECT_EQ(kernel->EndFrame(), 1);
        std::vector<uint32_t> px;
        EXPECT_EQ(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &px), plat::gpu::OK);
        return px;
    }
    // Mean red, green and blue of a rectangle of the 480 x 272 picture.
    static void Mean(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, double rgb[3]) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = px[size_t(y) * 480 + size_t(x)];
                rgb[0] += (c >> 16) & 255;
                rgb[1] += (c >> 8) & 255;
                rgb[2] += c & 255;
            }
        for (int i = 0; i < 3; ++i) rgb[i] /= double((x1 - x0) * (y1 - y0));
    }

    std::string dir;
    GameMain field;
    CCharMgr leader;  // not placed: only makes the field drawable
};

TEST_F(SampleMapPicture, TheGreenFillsTheViewAndAHeldScreenIsBlack) {
    std::vector<uint32_t> px = Frame();
    ASSERT_EQ(px.size(), size_t(480 * 272));
    if (const char* out = std::getenv("FIELD_PICTURE_PNG")) plat::WritePng(out, 480, 272, px.data(), false);
    double ground[3];
    Mean(px, 180, 180, 300, 260, ground);
    // The village green under the camera: green above red and blue, not the clear colour.
    EXPECT_GT(ground[1], 30.0);
    EXPECT_GT(ground[1], ground[0]);
    EXPECT_GT(ground[1], ground[2]);
    // The pond in the near right corner.
    double pond[3];
    Mean(px, 420, 230, 470, 265, pond);
    EXPECT_GT(pond[2], pond[0]);

    game.fieldFlags |= 0x1000;
    px = Frame();
    Mean(px, 0, 0, 480, 272, ground);
    EXPECT_LT(ground[0] + ground[1] + ground[2], 1.0);
    game.fieldFlags &= ~0x1000u;

    // Without a leader the field draws nothing of its own.
    game.leader = nullptr;
    EXPECT_EQ(game.DrawFieldScene(), 0);
}

// Without their target (none could be made) the twin views record nothing
// while the map's own draw still does.
TEST_F(SampleMapPicture, TheTwinViewsDrawNothingWithoutTheirTarget) {
    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    const RenderCommandList& list = kernel->renderCommandList;
    const uint32_t before = list.Count(0);
    field.DrawTwinViews();
    EXPECT_EQ(list.Count(0), before);
    EXPECT_EQ(field.twinViewActive, 0);
    field.DrawMapScene(-1);
    EXPECT_GT(list.Count(0), before);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    EXPECT_EQ(kernel->EndFrame(), 1);
}

// The twin views: the village seen along the sun by shadow cascade 0 in the
// target's left half and by cascade 1 in its right half, drawn by the field's
// own scene draw and still there after the passes' clear; the screen's
// picture is the same as without them.
TEST_F(SampleMapPicture, TheTwinViewsShowTheMapFromBothCascadesInTheirHalves) {
    const std::vector<uint32_t> without = Frame();
    ASSERT_NE(game.CreateCaptureTarget(), nullptr);
    // The field's camera set-up links the camera to its field; its first
    // look is a long jump, shown behind a short frozen picture that runs out
    // first. Then the day step places the cascades along the sun, as every
    // field step does.
    field.InitCamera();
    PlaceCamera();
    for (int i = 0; i < 10 && kernel->freezeCount > 0; ++i) Frame();
    ASSERT_EQ(kernel->freezeCount, 0);
    field.AdvanceClock(0);
    const std::vector<uint32_t> screen = Frame();
    RenderTarget* twin = game.captureTarget;
    TexEntry* e = TexMgr().Entry(twin->slot);
    ASSERT_NE(e, nullptr);
    std::vector<uint32_t> px;
    ASSERT_EQ(kernel->Device()->ReadRenderTarget(e->surface, &px), plat::gpu::OK);
    ASSERT_EQ(px.size(), size_t(1024 * 512));
    if (const char* out = std::getenv("TWIN_VIEWS_PNG")) plat::WritePng(out, 1024, 512, px.data(), false);
    struct Half {
        double rgb[3] = {};
        double drawn = 0;  // share of pixels not left at the black clear
    } halves[2];
    for (int v = 0; v < 2; ++v) {
        Half& h = halves[v];
        for (int y = 0; y < 512; ++y)
            for (int x = 512 * v; x < 512 * (v + 1); ++x) {
                const uint32_t c = px[size_t(y) * 1024 + size_t(x)];
                h.rgb[0] += (c >> 16) & 255;
                h.rgb[1] += (c >> 8) & 255;
                h.rgb[2] += c & 255;
                if (c & 0xFFFFFF) h.drawn += 1;
            }
        for (double& c : h.rgb) c /= 512.0 * 512.0;
        h.drawn /= 512.0 * 512.0;
        // Each half holds its own view of the green ground.
        EXPECT_GT(h.drawn, 0.05) << v;
        EXPECT_GT(h.rgb[1], h.rgb[0]) << v;
        EXPECT_GT(h.rgb[1], h.rgb[2]) << v;
    }
    // Cascade 0 holds the near slice of the view, cascade 1 three times as
    // deep a one: the same village fills more of the left half.
    EXPECT_GT(halves[0].drawn, 2.0 * halves[1].drawn);
    // The screen shows the game camera's picture whatever the views drew.
    ASSERT_EQ(screen.size(), without.size());
    double a[3], b[3];
    Mean(without, 0, 0, 480, 272, a);
    Mean(screen, 0, 0, 480, 272, b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1.0) << i;
    // The views hand the game camera back: its flag, view volume and matrices.
    EXPECT_EQ(field.twinViewActive, 0);
    EXPECT_EQ(game.frustum.viewRef, &field.camera->view);
    EXPECT_EQ(&field.GetViewBlockA(), &field.camera->view);
}

// The map takes the screen tint's scene colour (the skill darkening: green
// 63 of 255 on the green's grass) as the characters do, and comes back with it.
TEST_F(SampleMapPicture, TheScreenTintColoursTheMap) {
    double plain[3], m[3];
    Mean(Frame(), 120, 110, 360, 250, plain);
    ASSERT_GT(plain[1], 30.0);
    field.skillHighlight = 2;
    for (int i = 0; i < 30; ++i) field.UpdateScreenTint();
    Mean(Frame(), 120, 110, 360, 250, m);
    EXPECT_NEAR(m[1] / plain[1], 63.0 / 255.0, 0.06);
    field.skillHighlight = 0;
    for (int i = 0; i < 30; ++i) field.UpdateScreenTint();
    Mean(Frame(), 120, 110, 360, 250, m);
    EXPECT_NEAR(m[1] / plain[1], 1.0, 0.03);
}

TEST_F(SampleMapPicture, GameOverDarkensTheFieldByPhaseAndTimer) {
    double plain[3];
    std::vector<uint32_t> px = Frame(true);
    Mean(px, 0, 0, 480, 272, plain);
    const double bright = plain[0] + plain[1] + plain[2];
    ASSERT_GT(bright, 100.0);
    struct Case {
        int phase, timer;
        double left;  // share of the picture's brightness left
    };
    const Case cases[] = {{1, 0, 1.0}, {1, 15, 80.0 / 255.0}, {5, 8, 43.0 / 255.0}, {5, 0, 0.0}};
    for (const Case& c : cases) {
        field.gameOverPhase = static_cast<int8_t>(c.phase);
        field.gameOverTimer = static_cast<int8_t>(c.timer);
        px = Frame(true);
        double m[3];
        Mean(px, 0, 0, 480, 272, m);
        EXPECT_NEAR((m[0] + m[1] + m[2]) / bright, c.left, 0.03) << "phase " << c.phase << " timer " << c.timer;
    }
    field.gameOverPhase = 0;
}

// A banner notice darkens its band of the field, and a fade covers it with
// the rest: the fade is the overlay's last layer (a white one shows a dark
// band drawn after it).
TEST_F(SampleMapPicture, TheFadeCoversTheNotices) {
    game.screenFade.Init(&game);
    // Around the band's middle, where it is most opaque (black at 175).
    double before[3], shown[3], faded[3];
    std::vector<uint32_t> px = Frame(true);
    Mean(px, 466, 114, 474, 128, before);
    for (int i = 0; i < 10; ++i) {
        QueueTextNotice(3, "hint");  // pushed every step: it stays
        UpdateNotices();
    }
    ASSERT_GT(NoticeOpacity(), 0.9f);
    px = Frame(true);
    Mean(px, 466, 114, 474, 128, shown);
    EXPECT_LT(shown[0] + shown[1] + shown[2], before[0] + before[1] + before[2] - 60.0);
    game.screenFade.FadeOut(1, 0);  // to the fade colour, white, at once
    px = Frame(true);
    Mean(px, 464, 112, 476, 130, faded);
    EXPECT_GT(faded[0] + faded[1] + faded[2], 764.0);
    game.screenFade.Clear();
    ClearNotices();
}

TEST_F(SampleMapPicture, AMenuScreenShowsTheCapturedFieldDimmed) {
    // A white capture stands for the field behind the menu.
    std::vector<uint8_t> rgb(64 * 64 * 3, 255), alpha(64 * 64 * 3, 255);
    game.capturedScreen = TexMgr().CreateTexture32("capture", 64, 64, rgb.data(), alpha.data(), 0, nullptr);
    ASSERT_GE(game.capturedScreen, 0);
    int menu = 0;
    field.screenKind = 2;
    field.screenObject = &menu;
    // The overlay colour the capture is drawn in fades to the menu's dark grey.
    for (int i = 0; i < 20; ++i) field.UpdateScreenTint();
    std::vector<uint32_t> px = Frame();
    double m[3];
    Mean(px, 100, 100, 200, 200, m);
    for (double c : m) EXPECT_NEAR(c, 63.0, 4.0);
    // Without a window on top only black stands behind the menu.
    field.screenObject = nullptr;
    px = Frame();
    Mean(px, 0, 0, 480, 272, m);
    EXPECT_LT(m[0] + m[1] + m[2], 1.0);
    field.screenKind = 0;
    TexMgr().ReleaseTexture(game.capturedScreen, 1);
    game.capturedScreen = -1;
}

// The kernel (and its render thread) goes before the process ends.
class KernelEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!g_kernel480) return;
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        delete g_kernel480;
        g_kernel480 = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

}  // namespace
