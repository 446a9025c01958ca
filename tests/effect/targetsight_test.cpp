// Target sights: keys cut at 63 characters, smoothing toward a moving point,
// fading with one removal task (cancelled when asked for again), the full
// list, and the quads the draw hands over: cells, colours, the ground pass
// and the overlay pass, the appear animation and the additive icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/atode.h"
#include "app/game.h"
#include "draw_fixture.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "fixtures/system_atlas.h"
#include "effect/fieldeffects.h"
#include "effect/fieldlists.h"
#include "field/deferredtask.h"
#include "platform/alert.h"

namespace {

class Sights : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        InitFieldEffectLists();
        atode.Init(nullptr);
        atode.SetTaskHandler(HandleDeferredTask);
        SetGlobalAtode(&atode);
    }
    void TearDown() override {
        SetGlobalAtode(nullptr);
        atode.Release();
        ReleaseFieldEffectLists();
    }
    static CTargetSight& At(int i) { return *g_targetSights.items[i]; }
    // One frame of the field: the owners' requests, the fade, both draws.
    int Frame(uint32_t frame, SightQuad* ground, SightQuad* overlay, int* overlayCount) {
        FadeTargetSights();
        const int n = BuildTargetSightQuads(0, view, frame, ground, 32);
        *overlayCount = BuildTargetSightQuads(-1, view, frame, overlay, 32);
        return n;
    }
    Atode atode;
    Matrix4 view = Matrix4().Identity();
};

TEST_F(Sights, KeysOfSixtyThreeCharacters) {
    const std::string base(63, 'k');
    const Vector4 p(1, 2, 3);
    EXPECT_EQ(SetTargetSight((base + "first tail").c_str(), &p, 0.0f, 2, 0), 1);
    EXPECT_EQ(SetTargetSight((base + "other").c_str(), nullptr, 0.0f, -1, 0), 1);
    ASSERT_EQ(g_targetSights.Count(), 1);
    EXPECT_EQ(std::string(At(0).name), base);
    EXPECT_EQ(At(0).icon, 2);  // -1 keeps the icon
    EXPECT_FLOAT_EQ(At(0).scale, 0.5f);
    EXPECT_NEAR(At(0).alpha, 0.2f, 1e-6f);
    SetTargetSight("kk", nullptr, 0.0f, -1, 0);
    EXPECT_EQ(g_targetSights.Count(), 2);
    EXPECT_EQ(SetTargetSight(nullptr, nullptr, 1.0f, 1, 0), 0);
}

TEST_F(Sights, AMovingPointIsFollowedFortyPercentPerCall) {
    Vector4 p(10, 0, 0);
    SetTargetSight("follow", &p, 1.5f, 4, 0);
    EXPECT_FLOAT_EQ(At(0).position.x, 10.0f);
    p = Vector4(20, -10, 5);
    SetTargetSight("follow", &p, 0.0f, -1, 0);
    EXPECT_FLOAT_EQ(At(0).position.x, 14.0f);
    EXPECT_FLOAT_EQ(At(0).position.y, -4.0f);
    EXPECT_FLOAT_EQ(At(0).position.z, 2.0f);
    SetTargetSight("follow", &p, 0.0f, -1, 0);
    EXPECT_FLOAT_EQ(At(0).position.x, 16.4f);
    EXPECT_FLOAT_EQ(At(0).scale, 1.5f);
    for (int i = 0; i < 20; ++i) SetTargetSight("follow", &p, 0.0f, -1, 0);
    EXPECT_FLOAT_EQ(At(0).alpha, 1.0f);
}

// Asked for once: alpha 0.1, drawn; faded to 0 on the next step and queued
// for removal once, however many steps pass before the task comes due.
TEST_F(Sights, RemovalQueuedOnceAndCancelledWhenAskedAgain) {
    const Vector4 p(0, 0, 0);
    SetTargetSight("once", &p, 1.0f, 1, 0);
    SightQuad g[32], o[32];
    int overlay = 0;
    Frame(1, g, o, &overlay);
    EXPECT_EQ(overlay, 1);
    EXPECT_EQ(o[0].rgba[3], 25);
    Frame(2, g, o, &overlay);  // not asked for: fades to 0, drawn once more
    EXPECT_EQ(overlay, 0);     // alpha 0: nothing to draw
    EXPECT_EQ(atode.Pending(), 1);
    for (int f = 3; f < 6; ++f) Frame(static_cast<uint32_t>(f), g, o, &overlay);
    EXPECT_EQ(atode.Pending(), 1);
    // Asked for again before the task came due: the task goes, the sight stays.
    SetTargetSight("once", &p, 1.0f, 1, 0);
    EXPECT_EQ(atode.Pending(), 0);
    EXPECT_EQ(At(0).removalQueued, 0);
    atode.Calc(0, 1);
    EXPECT_EQ(g_targetSights.Count(), 1);
    // Left alone it is removed when its task runs.
    for (int f = 6; f < 9; ++f) Frame(static_cast<uint32_t>(f), g, o, &overlay);
    EXPECT_EQ(atode.Pending(), 1);
    atode.Calc(0, 1);
    EXPECT_EQ(g_targetSights.Count(), 0);
}

TEST_F(Sights, ThirtyTwoAtMost) {
    plat::AlertSink alerts;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(SetTargetSight(("s" + std::to_string(i)).c_str(), nullptr, 0, 1, 0), 1);
    EXPECT_EQ(SetTargetSight("one more", nullptr, 0, 1, 0), 0);
    EXPECT_EQ(alerts.CountOf("yabeeeeeeeeee\n"), 1u);
    ReleaseFieldEffectLists();
    EXPECT_EQ(SetTargetSight("no list", nullptr, 0, 1, 0), 0);
    InitFieldEffectLists();
}

// Icon 0 lies on the ground in the scene pass and is not drawn again in the
// overlay pass of the frame; the others face the camera there.
TEST_F(Sights, TheDrawStream) {
    const Vector4 a(1, 2, 3), b(4, 5, 6);
    SetTargetSight("ground", &a, 2.0f, 0, 0);
    SetTargetSight("charge", &b, 1.0f, 4, 0);
    view = MatrixRotationZ(0.5f);
    SightQuad g[32], o[32];
    const int n = BuildTargetSightQuads(0, view, 16, g, 32);
    const int m = BuildTargetSightQuads(-1, view, 16, o, 32);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(m, 1);
    EXPECT_EQ(g[0].icon, 0);
    EXPECT_EQ(o[0].icon, 4);
    // The ground quad turns a sixty-fourth of the frame counter, 0.05 above the point.
    EXPECT_NEAR(g[0].world.m[0], std::cos(16 * 3.14159265f / 32.0f), 1e-5f);
    EXPECT_FLOAT_EQ(g[0].world.m[14], 3.05f);
    EXPECT_FLOAT_EQ(g[0].corners[3].x, 2.0f);
    EXPECT_FLOAT_EQ(g[0].corners[3].y, -2.0f);
    // The charge icon: its cell inset by a quarter texel, orange, facing the camera.
    EXPECT_FLOAT_EQ(o[0].uv[0][0], 208.0f / 256.0f + 1.0f / 1024.0f);
    EXPECT_FLOAT_EQ(o[0].uv[3][1], 1.0f - 1.0f / 1024.0f);
    EXPECT_EQ(o[0].rgba[0], 255);
    EXPECT_EQ(o[0].rgba[1], 150);
    EXPECT_EQ(o[0].rgba[2], 0);
    Matrix4 facing;
    facing.CopyRotationTransposed(view);
    EXPECT_NEAR(o[0].world.m[1], facing.m[1], 1e-6f);
    EXPECT_FLOAT_EQ(o[0].world.m[12], 4.0f);
    // Drawn sights wait for the next request.
    EXPECT_EQ(BuildTargetSightQuads(-1, view, 17, o, 32), 0);
}

// A new sight with the appear animation spins in from 2.5 times its size
// over ten steps; the pulse and the glow by icon.
TEST_F(Sights, AppearPulseAndAdditiveIcons) {
    const Vector4 p(0, 0, 0);
    SetTargetSight("appear", &p, 1.0f, 11, 1);
    SightQuad q[32];
    ASSERT_EQ(BuildTargetSightQuads(-1, view, 0, q, 32), 1);
    EXPECT_FLOAT_EQ(q[0].corners[1].x, 2.5f);
    for (int step = 1; step <= 10; ++step) {
        SetTargetSight("appear", &p, 0.0f, -1, 0);
        FadeTargetSights();
        BuildTargetSightQuads(-1, view, 0, q, 32);
    }
    EXPECT_FLOAT_EQ(q[0].corners[1].x, 1.0f);
    EXPECT_EQ(At(0).appear, 0);
    while (g_targetSights.Count() > 0) RemoveTargetSightRecord(g_targetSights.items[0]);
    // Icons 8 to 10: a quarter of the alpha, no glow, red for a name whose
    // text from its fourth character is 1, drawn again additively.
    SetTargetSight("pa_1", &p, 1.0f, 8, 0);
    SetTargetSight("pa_2", &p, 1.0f, 9, 0);
    SetTargetSight("pulse", &p, 1.0f, 3, 0);
    for (int i = 0; i < 9; ++i) SetTargetSight("pa_1", &p, 0.0f, -1, 0), SetTargetSight("pa_2", &p, 0.0f, -1, 0);
    for (int i = 0; i < 4; ++i) FadeTargetSights();  // counters at 4: pulse 4, glow 0.25
    ASSERT_EQ(BuildTargetSightQuads(-1, view, 0, q, 32), 3);
    EXPECT_EQ(q[0].rgba[3], 63);
    EXPECT_EQ(q[0].rgba[1], 63);  // red
    EXPECT_EQ(q[1].rgba[1], 255);
    EXPECT_FLOAT_EQ(q[0].glow.x, 0.0f);
    EXPECT_TRUE(q[0].again && q[1].again);
    EXPECT_FALSE(q[2].again);
    EXPECT_FLOAT_EQ(q[2].glow.x, 0.5f);             // doubled
    EXPECT_FLOAT_EQ(q[2].corners[1].x, 1.0f + 0.2f);  // grows with the pulse
}

}  // namespace

// Drawn headless and read back: the charge icon of the sample's atlas, facing
// the camera, shows orange where its mark is inked, and nothing else; each
// mark shows one picture of its own.
namespace effecttest {
namespace {

class SightDraw : public DrawTest {
protected:
    // The field's sight list with the sample's atlas, seen through an
    // identity camera: a sight of scale s spans -s .. s of the frame's
    // clip space about its point.
    void SetUp() override {
        DrawTest::SetUp();
        InitFieldEffectLists();
        camera.view.Identity();
        camera.proj.Identity();
        gm->camera = &camera;
        game.gameMain = gm.get();
        SetCurrentGame(&game);
        const fixtures::SamplePicture atlas = fixtures::SystemAtlasPicture();
        game.setupTextures[0] = Make32("system/system01.itp", atlas.width, atlas.height, atlas.argb);
        ASSERT_GE(game.setupTextures[0], 0);
    }
    void TearDown() override {
        SetCurrentGame(nullptr);
        ReleaseFieldEffectLists();
        DrawTest::TearDown();
    }
    CGame game;
    std::unique_ptr<GameMain> gm = std::make_unique<GameMain>();
    GameCamera camera;
};

TEST_F(SightDraw, TheChargeIconShowsOrange) {
    const Vector4 at(0.0f, 0.0f, 0.5f);
    // Eight steps: the pulse, and with it the glow, is at 0.
    for (int i = 0; i < 8; ++i) {
        SetTargetSight("beathatk", &at, 0.5f, 4, 0);
        FadeTargetSights();
    }
    BeginFrame(0x000000);
    DrawTargetSights(-1);
    const std::vector<uint32_t> px = EndFrame();
    int orange = 0, other = 0;
    for (uint32_t p : px) {
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        orange += r > 200 && g > 100 && g < 200 && b < 60;
        other += b > 40 || g > r;  // white, grey or another hue
    }
    EXPECT_GT(orange, 500);
    EXPECT_EQ(other, 0);
}

// Each mark the field asks for, drawn alone through the sight draw. The
// atlas cells of the marks overlap (the lock-on's straddles the chosen
// prompt's and the other prompts', the charge's lies in the other
// prompts'), so a picture inked in one shows in the other: each mark must
// still be one picture. Read in the sight's own units (its half size 1,
// y up): the chosen prompt's mark (icon 11, drawn four units wide at its
// scale of 2) keeps close about its point, clear of a leader standing
// beside the thing, with nothing of the lock-on in its corner; the other
// prompts' marks (12 white, 13 red) and the charge (4) are whole pictures,
// the same mirrored; the lock-on (2) shows beside its target, its left half
// (the chosen prompt's cell) clear.
TEST_F(SightDraw, EachMarkIsOnePictureOfItsOwn) {
    enum Shape { kCloseAbout, kMirrored, kMirroredBothWays, kRightOfPoint };
    const struct {
        const char* name;
        int icon;
        Shape shape;
    } marks[] = {
        {"PA_Signpost", 11, kCloseAbout}, {"PA_board", 12, kMirrored},     {"PA_party", 13, kMirrored},
        {"beathatk", 4, kMirroredBothWays}, {"ifm00001", 2, kRightOfPoint},
    };
    const int w = kernel->windowWidth, h = kernel->windowHeight;
    for (const auto& m : marks) {
        SCOPED_TRACE(m.name);
        const Vector4 at(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 10; ++i) {
            SetTargetSight(m.name, &at, 0.5f, m.icon, 0);
            FadeTargetSights();
        }
        BeginFrame(0x000000);
        DrawTargetSights(-1);
        const std::vector<uint32_t> px = EndFrame();
        while (g_targetSights.Count() > 0) RemoveTargetSightRecord(g_targetSights.items[0]);
        auto lit = [&](int x, int y) {
            const uint32_t p = At(px, x, y);
            return std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255}) >= 96;
        };
        // The mirrored pixel or one beside it (the raster's half-pixel offset).
        auto litAbout = [&](int x, int y) {
            for (int d = -1; d <= 1; ++d)
                if (lit(std::clamp(x + d, 0, w - 1), y) || lit(x, std::clamp(y + d, 0, h - 1))) return true;
            return false;
        };
        int shown = 0, stray = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!lit(x, y)) continue;
                ++shown;
                const float u = ((x + 0.5f) / w * 2.0f - 1.0f) / 0.5f, v = ((y + 0.5f) / h * 2.0f - 1.0f) / 0.5f;
                switch (m.shape) {
                    case kCloseAbout: stray += std::hypot(u, v) > 0.34f; break;
                    case kMirrored: stray += !litAbout(w - 1 - x, y); break;
                    case kMirroredBothWays: stray += !litAbout(w - 1 - x, y) || !litAbout(x, h - 1 - y); break;
                    case kRightOfPoint: stray += u < -0.05f; break;
                }
            }
        EXPECT_GT(shown, 100) << "the mark shows";
        EXPECT_LE(stray, shown / 50) << "lit where its own picture has nothing";
    }
}

}  // namespace
}  // namespace effecttest
