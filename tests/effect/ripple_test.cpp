// Ripples: what a new one holds, how long each kind lives and how it grows,
// the two keys, purging with the deferred tasks voided, touch rings from a
// tap and along a drag (driven through the emulated touch panel), and a touch
// ring and a half fade drawn headless and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/atode.h"
#include "app/fake_input.h"
#include "app/padstate.h"
#include "app/touchinput.h"
#include "app/touchpanels.h"
#include "draw_fixture.h"
#include "effect/fieldlists.h"
#include "effect/ripple.h"
#include "effect/screenfade.h"
#include "effect/weather.h"
#include "fixtures/effect_pictures.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

class Ripples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        plat::SeedRand(7);
        InitFieldEffectLists();
    }
    void TearDown() override { ReleaseFieldEffectLists(); }
    static CRipple& At(int i) { return *g_ripples.items[i]; }
};

TEST_F(Ripples, NewRippleHoldsThePointKeyAndKind) {
    CRipple* r = AddRipple(Vector4(1, 2, 3, 4), 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->position.w, 4);
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(r->shown, 0);
    EXPECT_EQ(r->age, 0);
    EXPECT_EQ(r->size, 0);
    for (float a : {r->angle, r->orbit}) {
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 6.2832f);
    }
    EXPECT_FLOAT_EQ(AddRipple(Vector4(), 2, 0)->size, 0.4f);
    // Bubbles: sizes by kind, moved a little, and their height limit from the ground (none here).
    CRipple* small = AddRipple(Vector4(10, 10, 10), 5, 0);
    CRipple* large = AddRipple(Vector4(10, 10, 10), 6, 0);
    EXPECT_GE(small->size, 0.15f);
    EXPECT_LT(small->size, 0.25f);
    EXPECT_GE(large->size, 0.8f);
    EXPECT_LT(large->size, 1.0f);
    EXPECT_LT(small->orbit, 0.05f);
    EXPECT_NEAR(small->position.x, 10, 0.25f);
    EXPECT_LT(small->position.w, -50000.0f);
}

TEST_F(Ripples, SixtyFourAtMostAndNoneBeforeSetUp) {
    plat::AlertSink alerts;
    for (int i = 0; i < kMaxRipples; ++i) ASSERT_NE(AddRipple(Vector4(), 0, 0), nullptr);
    EXPECT_EQ(AddRipple(Vector4(), 0, 0), nullptr);
    EXPECT_EQ(g_ripples.count, kMaxRipples);
    ReleaseFieldEffectLists();
    EXPECT_EQ(AddRipple(Vector4(), 7, 1), nullptr);
    EXPECT_EQ(alerts.Count(), 0u);  // silently, also without the list
    InitFieldEffectLists();
}

// Updates until each kind is finished; it is shown on every update before.
TEST_F(Ripples, LifetimeOfEachKind) {
    struct Case {
        int kind, updates;
    };
    const Case cases[] = {{0, 30}, {1, 30}, {2, 15}, {3, 30}, {4, 30}, {5, 25}, {6, 25}, {7, 15}, {8, 15}, {9, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ClearRipples();
        CRipple* r = AddRipple(Vector4(0, 0, 0), c.kind, 0);
        ASSERT_NE(r, nullptr);
        r->position.w = 1000;  // bubbles rise all their life
        for (int k = 1; k < c.updates; ++k) {
            UpdateRipples(0);
            ASSERT_EQ(r->kind, c.kind) << k;
            EXPECT_EQ(r->shown, 1);
        }
        UpdateRipples(0);
        EXPECT_EQ(r->kind, -1);
    }
}

TEST_F(Ripples, RingsGrowAndFade) {
    CRipple* ring = AddRipple(Vector4(), 0, 0);
    CRipple* touch = AddRipple(Vector4(), 7, 0);
    std::vector<float> alphas;
    for (int k = 1; k <= 15; ++k) {
        UpdateRipples(0);
        alphas.push_back(ring->alpha);
    }
    EXPECT_NEAR(ring->size, 2.5f * std::pow(0.5f, 0.3f), 0.002f);  // about 2.03 at age 15
    EXPECT_EQ(touch->age, 30);  // touch rings age twice as fast
    EXPECT_NEAR(touch->size, 2.5f, 0.001f);
    EXPECT_FLOAT_EQ(alphas[0], 0.5f);
    for (int k = 16; k <= 29; ++k) UpdateRipples(0);
    EXPECT_NEAR(ring->alpha, 0.05f, 1e-6f);  // (30 - 29) x 0.05
    EXPECT_NEAR(ring->size, 2.5 * std::pow(29 * 0.03333, 0.3), 1e-4);
}

TEST_F(Ripples, TouchRingsFadeAndTurnWithinHalfATurn) {
    CRipple* r = AddRipple(Vector4(), 7, 1);
    r->angle = 3.1f;
    UpdateRipples(1);
    EXPECT_NEAR(r->angle, 3.1f + 0.08727f - 6.2831853f, 1e-5f);
    std::vector<float> alpha;
    for (int k = 2; k <= 14; ++k) {
        UpdateRipples(1);
        alpha.push_back(r->alpha);
    }
    EXPECT_FLOAT_EQ(alpha[5], 1.0f);                  // age 14
    EXPECT_NEAR(alpha[6], 14.0f / 15.0f, 1e-6f);      // age 16
    EXPECT_NEAR(alpha.back(), 2.0f / 15.0f, 1e-6f);   // age 28
}

TEST_F(Ripples, BubbleAboveItsLimitEndsWithinThreeUpdates) {
    CRipple* r = AddRipple(Vector4(0, 0, 5), 5, 0);  // no ground: the limit is far below
    const float z = r->position.z;
    UpdateRipples(0);
    EXPECT_EQ(r->age, 22);
    EXPECT_NEAR(r->alpha, 0.2f, 1e-6f);
    EXPECT_NEAR(r->position.z, z + r->orbit + 0.025f, 1e-5f);
    UpdateRipples(0);
    UpdateRipples(0);
    EXPECT_NEAR(r->alpha, 0.0f, 1e-6f);
    UpdateRipples(0);
    EXPECT_EQ(r->kind, -1);
}

TEST_F(Ripples, EachKeyAdvancesOnlyItsOwn) {
    CRipple* field = AddRipple(Vector4(), 0, 0);
    CRipple* touch = AddRipple(Vector4(), 7, 1);
    UpdateRipples(0);
    EXPECT_EQ(field->age, 1);
    EXPECT_EQ(touch->age, 0);
    EXPECT_EQ(touch->shown, 0);
    UpdateRipples(1);
    EXPECT_EQ(field->age, 1);
    EXPECT_EQ(touch->age, 2);
}

int g_handled = 0;
void CountRippleTasks(int32_t kind, uintptr_t) {
    if (kind == kAtodeRipple) ++g_handled;
}

TEST_F(Ripples, PurgeRemovesFinishedOnesAndVoidsTheirTasks) {
    Atode atode;
    atode.Init(nullptr);
    atode.SetTaskHandler(CountRippleTasks);
    SetGlobalAtode(&atode);
    CRipple* a = AddRipple(Vector4(1, 0, 0), 0, 0);
    CRipple* b = AddRipple(Vector4(2, 0, 0), 2, 0);
    CRipple* c = AddRipple(Vector4(3, 0, 0), 0, 0);
    SetAtode(kAtodeRipple, reinterpret_cast<uintptr_t>(b), 0);
    SetAtode(kAtodeRipple, reinterpret_cast<uintptr_t>(c), 0);
    for (int k = 0; k < 15; ++k) UpdateRipples(0);  // the sparkle is finished, the rings are not
    PurgeRipples();
    ASSERT_EQ(g_ripples.count, 2);
    EXPECT_EQ(g_ripples.items[0], a);
    EXPECT_EQ(g_ripples.items[1], c);
    g_handled = 0;
    atode.Calc(0, 0);
    EXPECT_EQ(g_handled, 1);  // only the live ring's task remains
    ClearRipples();
    EXPECT_EQ(g_ripples.count, 0);
    SetGlobalAtode(nullptr);
}

// The touch input driven through the emulated panel: mouse positions are
// twice the touch units.
class TouchRipples : public Ripples {
protected:
    void SetUp() override {
        Ripples::SetUp();
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        SetupTouchPanels(panels);
        touch.Init(&panels);
    }
    void Step(uint32_t ms, bool down, float x, float y) {
        clock.Advance(ms);
        fake.pointer.x = static_cast<int>(x * 2);
        fake.pointer.y = static_cast<int>(y * 2);
        fake.pointer.left = down;
        touch.Update(pad);
        UpdateTouchRipples(touch);
    }
    inputtest::FakeInput fake;
    inputtest::FakeClock clock;
    TouchPanels panels;
    TouchInput touch;
    PadState pad;
};

TEST_F(TouchRipples, TapMakesOneRingWhereItWasTapped) {
    Step(33, false, 100, 50);
    Step(33, true, 100, 50);
    Step(60, false, 100, 50);
    ASSERT_EQ(touch.IsTapped(), 1);
    ASSERT_EQ(g_ripples.count, 1);
    EXPECT_EQ(At(0).kind, 7);
    EXPECT_EQ(At(0).key, 1);
    EXPECT_FLOAT_EQ(At(0).position.x, 100);
    EXPECT_FLOAT_EQ(At(0).position.y, 50);
    Step(33, false, 100, 50);
    EXPECT_EQ(g_ripples.count, 1);
}

TEST_F(TouchRipples, DragMakesRingsOnlyWhileItMoves) {
    Step(33, false, 200, 100);
    Step(33, true, 200, 100);
    for (int k = 0; k < 5; ++k) Step(33, true, 200, 100);  // held still
    ASSERT_EQ(touch.GetDragState(), 2);
    const int still = g_ripples.count;
    EXPECT_LE(still, 1);  // at most the first held step, where the drag is first seen
    for (int k = 1; k <= 6; ++k) {
        Step(33, true, 200 + 3.0f * float(k), 100);
        ASSERT_EQ(g_ripples.count, still + k) << k;
        EXPECT_EQ(At(g_ripples.count - 1).kind, 8);
        EXPECT_FLOAT_EQ(At(g_ripples.count - 1).position.x, 200 + 3.0f * float(k));
    }
    Step(33, true, 219, 101);  // one unit: too little
    EXPECT_EQ(g_ripples.count, still + 6);
}

}  // namespace

namespace {

class EffectDraw : public effecttest::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        InitFieldEffectLists();
    }
    void TearDown() override {
        ReleaseFieldEffectLists();
        g_rippleTouchTexture = -1;
        DrawTest::TearDown();
    }
};

TEST_F(EffectDraw, TouchRingIsABlueRingAroundTheTap) {
    const fixtures::EffectPicture ring = fixtures::RingPicture(64);
    g_rippleTouchTexture = Make32("ripple1", ring.width, ring.height, ring.texels);
    ASSERT_GE(g_rippleTouchTexture, 0);
    CRipple* r = AddRipple(Vector4(240, 136, 0, 0), 7, 1);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 5; ++k) UpdateRipples(1);
    // Half size 25.6 x size / 2; the ring lies at 0.4 of the quad's width from its centre.
    const float radius = r->size * 25.6f * 0.4f;
    const Matrix4 clip = kernel->clipMatrix;
    BeginFrame(0x000000);
    DrawTouchRipples();
    const auto px = EndFrame();
    EXPECT_EQ(std::memcmp(&clip, &kernel->clipMatrix, sizeof clip), 0);  // restored
    const float sx = float(kernel->windowWidth) / 480.0f, sy = float(kernel->renderHeight) / 272.0f;
    const int cx = int(240 * sx), cy = int(136 * sy) + kernel->letterboxTop;
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    EXPECT_EQ(At(px, cx, cy) & 0xFFFFFF, 0u);  // hollow middle
    // Along each axis: brightest at the ring's radius, and blue over red
    // (the ring's core adds up to white, its soft edges stay blue).
    for (int dir = 0; dir < 4; ++dir) {
        SCOPED_TRACE(dir);
        const int dx = dir == 0 ? 1 : dir == 1 ? -1 : 0, dy = dir == 2 ? 1 : dir == 3 ? -1 : 0;
        int best = 0, bestBlue = -1, bluer = 0;
        for (int t = 0; t <= int(2 * radius); ++t) {
            const uint32_t c = At(px, cx + dx * t, cy + dy * t);
            bluer = std::max(bluer, channel(c, 0) - channel(c, 16));
            if (channel(c, 0) > bestBlue) bestBlue = channel(c, 0), best = t;
        }
        EXPECT_NEAR(best, radius * (dx ? sx : sy), 3.0f);
        EXPECT_GT(bestBlue, 200);
        EXPECT_GT(bluer, 60);
    }
    EXPECT_EQ(At(px, 10, cy) & 0xFFFFFF, 0u);
}

TEST_F(EffectDraw, HalfFadeDimsThePicture) {
    const int white = Make32("white", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu));
    struct Case {
        int mode;       // fade-out mode
        bool coloured;  // red fade colour
        uint32_t want;  // centre pixel over white
    };
    const Case cases[] = {{5, false, 0x808080}, {6, false, 0x010101}, {1, true, 0xFF0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ScreenFade fade;
        fade.Init(nullptr);
        fade.kernel = kernel;
        fade.textureSlot = white;
        fade.colour[1] = fade.colour[2] = 0;
        fade.FadeOut(c.mode, 10);
        for (int k = 0; k < 10; ++k) fade.Step();
        BeginFrame(0xFFFFFF);
        fade.Draw();
        const auto px = EndFrame();
        const uint32_t got = At(px, kernel->windowWidth / 2, kernel->windowHeight / 2) & 0xFFFFFF;
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.want >> shift) & 0xFF), 2) << std::hex << got;
        EXPECT_EQ(got, At(px, 1, kernel->letterboxTop + 1) & 0xFFFFFF);  // the whole picture
    }
}

}  // namespace

namespace {

// The start-up loads below the data root: a missing picture leaves its slot at -1.
TEST_F(EffectDraw, StartUpPicturesLoadByNameAndMissingOnesStayUnset) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "effect_pictures_root";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "system");
    auto write = [&](const char* name, const fixtures::EffectPicture& p) {
        const auto bytes = fixtures::EffectPictureItp(p);
        std::ofstream(root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("system/ripple1.itp", fixtures::RingPicture(32));
    write("system/sy_snow.itp", fixtures::WeatherPicture(2));
    const std::string saved = kernel->dataRoot;
    kernel->SetRootPath(root.string().c_str());
    plat::AlertSink alerts;
    LoadRippleTextures();
    LoadWeatherTextures();
    kernel->SetRootPath(saved.c_str());
    EXPECT_GE(g_rippleTouchTexture, 0);
    EXPECT_EQ(TexMgr().GetWidth(g_rippleTouchTexture), 32);
    EXPECT_EQ(g_rippleFlatTexture, -1);
    EXPECT_EQ(g_weatherTextures[0], -1);
    EXPECT_EQ(TexMgr().GetWidth(g_weatherTextures[1]), 16);
    EXPECT_EQ(g_weatherTextures[2], -1);
    const int touch = g_rippleTouchTexture;
    ReleaseRippleTextures();
    EXPECT_EQ(g_rippleTouchTexture, -1);
    EXPECT_FALSE(TexMgr().IsUsed(touch));
    for (int32_t& t : g_weatherTextures) t = -1;
    std::filesystem::remove_all(root);
}

}  // namespace

namespace {

// A water ring seen from straight above: a flat ring of the splash picture
// at 0.4 of its size from the point, half as bright as the picture.
TEST_F(EffectDraw, WaterRingLiesFlatAroundItsPoint) {
    const fixtures::EffectPicture ring = fixtures::RingPicture(64);
    g_rippleFlatTexture = Make32("ripple2", ring.width, ring.height, ring.texels);
    CRipple* r = AddRipple(Vector4(0, 0, 0, 0), 0, 0);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 15; ++k) UpdateRipples(0);
    const Matrix4 view = Matrix4().Identity(), projection = MatrixScaling(0.2f, 0.2f, 0.2f);
    BeginFrame(0x000000);
    DrawRipples(view, projection, Matrix4().Identity());
    const auto px = EndFrame();
    g_rippleFlatTexture = -1;
    const int cx = kernel->windowWidth / 2, cy = kernel->windowHeight / 2;
    EXPECT_LT(At(px, cx, cy) & 0xFF, 8u);  // nothing in the middle
    const float ndc = r->size * 0.4f * 0.2f;  // the ring's radius after the projection
    const int rx = int(ndc * float(kernel->windowWidth) / 2), ry = int(ndc * float(kernel->windowHeight) / 2);
    for (const auto& [x, y] : {std::pair{cx + rx, cy}, std::pair{cx - rx, cy}, std::pair{cx, cy + ry}, std::pair{cx, cy - ry}}) {
        int best = 0;
        for (int d = -3; d <= 3; ++d)
            best = std::max(best, int(At(px, x + (y == cy ? d : 0), y + (y == cy ? 0 : d)) & 0xFF));
        EXPECT_NEAR(best, 128, 12) << x << "," << y;  // alpha 0.5, added to black
    }
}

}  // namespace
