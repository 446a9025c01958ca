// The screen tint, the zap layers and ramp, the scene passes' rectangles,
// the tone block, the screen blur and the sector fan.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/game.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/screentint.h"
#include "field/sectorfan.h"

namespace {

// Drives the screen effect code one step at a time and compares colours, strengths and vertices
// with values worked out by hand. Some tests pass TintInputs straight to UpdateScreenTintFrom;
// others go through GameMain, whose ScreenTintInputs gathers the same inputs from CGame and whose
// screenFx and screenBlur carry the state from step to step. Zap and blur follow one pattern: a
// start call sets up the effect, update calls move it on, and DrawZapScene tells whether the zap
// still shows. The expected numbers therefore depend on how many updates lie between the calls.
constexpr float kTintPi = 3.14159265f;

struct Rgb {
    int r, g, b;
};

Rgb SceneRgb(const ScreenEffects& fx) {
    return {fx.SceneColor[kColR], fx.SceneColor[kColG], fx.SceneColor[kColB]};
}

TEST(ScreenTint, LowHpPulseAndSkillColourTargets) {
    struct Case {
        const char* what;
        uint32_t tick;
        float hp, maxHp;
        bool allowed;
        int32_t skill;
        float flash;
        Rgb expect;
    };
    // The pulse needs HP strictly below a quarter of the maximum, so 25 of 100 leaves the scene
    // white. A maximum of 103.9 is first cut to 103 and then shifted right by two, giving 25, and
    // 25 HP is not below that; plain division would give 25.975 and start the pulse. Tick 32
    // matches tick 0 and tick 47 matches tick 15, which pins the period. A flash in progress
    // suppresses the skill colour.
    const Case cases[] = {
        {"pulse trough", 15, 10, 100, true, 0, 0, {252, 249, 249}},
        {"pulse peak", 0, 10, 100, true, 0, 0, {242, 230, 230}},
        {"period of 32", 32, 10, 100, true, 0, 0, {242, 230, 230}},
        {"period of 32, trough", 47, 10, 100, true, 0, 0, {252, 249, 249}},
        {"a quarter exactly", 0, 25, 100, true, 0, 0, {255, 255, 255}},
        {"maximum truncated then shifted", 0, 25, 103.9f, true, 0, 0, {255, 255, 255}},
        {"held field", 0, 10, 100, false, 0, 0, {255, 255, 255}},
        {"skill moment", 0, 100, 100, true, 2, 0, {63, 63, 127}},
        {"skill during a flash", 0, 100, 100, true, 2, 0.5f, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        ScreenEffects fx;
        fx.flashLevel = c.flash;
        TintInputs in;
        in.tick = c.tick;
        in.leaderHp = c.hp;
        in.leaderMaxHp = c.maxHp;
        in.pulseAllowed = c.allowed;
        in.skillHighlight = c.skill;
        // Colours approach their target by at most 10 a step, so one call would show only part of
        // the change. The longest way here is from 255 down to 63, 192 in all or 20 steps, and 25
        // calls cover it. The tick stays fixed meanwhile, so the pulse target does not move.
        for (int i = 0; i < 25; ++i) UpdateScreenTintFrom(fx, in);
        const Rgb got = SceneRgb(fx);
        EXPECT_EQ(got.r, c.expect.r) << c.what;
        EXPECT_EQ(got.g, c.expect.g) << c.what;
        EXPECT_EQ(got.b, c.expect.b) << c.what;
    }
}

// The first row is the baseline and each later row sets one input, so a failure points at one
// condition. The 0x010 row shows that particular bits of fieldFlags hold the pulse back, not just
// a nonzero word.
TEST(ScreenTint, PulseStopsWhileTheFieldIsHeld) {
    struct Case {
        const char* what;
        uint32_t fieldFlags, pauseBits;
        int32_t menuWord, screenKind;
        bool allowed;
    };
    const Case cases[] = {
        {"free field", 0, 0, 0, 0, true},
        {"talk window", 0x008, 0, 0, 0, false},
        {"yes/no box", 0x200, 0, 0, 0, false},
        {"event hold", 0x001, 0, 0, 0, false},
        {"paused", 0, 0x8, 0, 0, false},
        {"menu", 0, 0, 2, 0, false},
        {"menu windows", 0, 0, 0, 2, false},
        {"other field flags", 0x010, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        CGame game;
        // An arbitrary count that must arrive unchanged as the tick, also in the rows where the
        // pulse is held.
        game.stepCounter = 77;
        game.fieldFlags = c.fieldFlags;
        auto gm = std::make_unique<GameMain>();
        gm->owner = &game;
        gm->pauseBits = c.pauseBits;
        gm->menuWord = c.menuWord;
        gm->screenKind = c.screenKind;
        const TintInputs in = gm->ScreenTintInputs();
        EXPECT_EQ(in.pulseAllowed, c.allowed) << c.what;
        EXPECT_EQ(in.tick, 77u) << c.what;
    }
}

TEST(ScreenTint, LeaderOutsideTheArrangePoolIsNotRead) {
    // A map change loading its scene steps the tint while the leader word
    // still names an object already gone from the pool (zeroed here: any
    // call through it would crash).
    alignas(64) static unsigned char gone[8192] = {};
    CGame game;
    game.leader = reinterpret_cast<CCharMgr*>(gone);
    auto gm = std::make_unique<GameMain>();
    gm->owner = &game;
    const TintInputs in = gm->ScreenTintInputs();
    EXPECT_EQ(in.leaderMaxHp, 0.0f);
    // The whole step must cope with the stale leader as well, not just the gathering of inputs.
    // With the maximum read as 0 no pulse starts and red stays at 255.
    gm->UpdateScreenTint();
    EXPECT_EQ(gm->screenFx.SceneColor[kColR], 255);
}

TEST(ScreenTint, ColoursMoveTenPerStep) {
    ScreenEffects fx;
    TintInputs in;
    // Half red and zero alpha lie at different distances below 255, yet both channels read 245
    // after one step: the step has a fixed size and is not a share of the distance.
    in.ambient = Vector4(0.5f, 1.0f, 1.0f, 0.0f);
    UpdateScreenTintFrom(fx, in);
    EXPECT_EQ(fx.SceneColor[kColR], 245);
    EXPECT_EQ(fx.SceneColor[kColA], 245);
    // The overlay's alpha only rises.
    fx.OverlayColor[kColA] = 100;
    // The overlay's red was still at 255 after the first call, so 245 below is a single step of
    // dimming. In the same call alpha goes the other way, from 100 to 110.
    in.menuWindows = true;
    UpdateScreenTintFrom(fx, in);
    EXPECT_EQ(fx.OverlayColor[kColA], 110);
    EXPECT_EQ(fx.OverlayColor[kColR], 245);
}

TEST(ScreenTint, MenuWindowsDimTheOverlayOverTwentySteps) {
    auto gm = std::make_unique<GameMain>();
    gm->screenKind = 2;
    // 19 steps of 10 take 255 down to 65. The 20th would give 55 but stops at the target 0x3F,
    // which is 63, so the last step is a short one of 2.
    for (int i = 0; i < 19; ++i) gm->UpdateScreenTint();
    EXPECT_EQ(gm->screenFx.OverlayColor[kColR], 65);
    gm->UpdateScreenTint();
    for (int c : {kColB, kColG, kColR}) EXPECT_EQ(gm->screenFx.OverlayColor[c], 0x3F);
    EXPECT_EQ(gm->screenFx.OverlayColor[kColA], 0xFF);
    gm->screenKind = 0;
    // The way back is just as long: 19 steps raise 63 to 253 and the 20th stops at 255 instead of
    // passing it.
    for (int i = 0; i < 20; ++i) gm->UpdateScreenTint();
    EXPECT_EQ(gm->screenFx.OverlayColor[kColG], 0xFF);
    // Character drawing follows the scene colour.
    EXPECT_FLOAT_EQ(gm->globalCharColor.x, 1.0f);
}

// Follows one zap through its ramp. Layer 2 rises linearly over the 30 steps and then holds, while
// layer 1 has the square of that strength, for example 0.25 when layer 2 is at 0.5.
TEST(Zapping, RampUpHoldAndDownThenLayerOneRunsOut) {
    auto gm = std::make_unique<GameMain>();
    EXPECT_EQ(gm->DrawZapScene(0), 0);
    gm->StartZapping(30, 1.0f);
    EXPECT_TRUE(gm->IsZapping());
    EXPECT_EQ(gm->DrawZapScene(0), 0);  // from the next step
    struct Up {
        int steps;
        float layer2;
    };
    int step = 0;
    for (const Up& u : {Up{1, 1.0f / 30}, Up{15, 0.5f}, Up{30, 1.0f}, Up{45, 1.0f}}) {
        // The step count carries over from row to row, so each row gives the total number of
        // updates since the start and not an extra amount.
        for (; step < u.steps; ++step) gm->UpdateZapping();
        EXPECT_NEAR(gm->screenFx.zap.layer2.strength, u.layer2, 1e-6f) << u.steps;
        EXPECT_NEAR(gm->screenFx.zap.layer1.strength, u.layer2 * u.layer2, 1e-6f) << u.steps;
        EXPECT_EQ(gm->screenFx.zap.layer2.flashImage, -1);
        EXPECT_EQ(gm->DrawZapScene(0), 1) << u.steps;
    }
    gm->StopZapping(30);
    // IsZapping turns false as soon as the stop is requested, although the scene is still drawn as
    // zapped for another 37 steps. It tells whether a zap is wanted, not whether one is visible.
    EXPECT_FALSE(gm->IsZapping());
    struct Down {
        int steps;
        int position;
        int zap;
    };
    step = 0;
    // The ramp reaches position 0 at step 30, but layer 1 still has lifetime left and keeps
    // DrawZapScene at 1 through step 37. Only step 38 ends the effect, so a ramp position of 0
    // must not be taken for the end.
    for (const Down& d : {Down{1, 29, 1}, Down{29, 1, 1}, Down{30, 0, 1}, Down{37, 0, 1}, Down{38, 0, 0}}) {
        for (; step < d.steps; ++step) gm->UpdateZapping();
        EXPECT_EQ(gm->screenFx.zap.rampPosition, d.position) << d.steps;
        EXPECT_EQ(gm->DrawZapScene(0), d.zap) << d.steps;
    }
    EXPECT_EQ(gm->screenFx.zap.rampLength, 0);
    EXPECT_EQ(gm->screenFx.zap.layer1.lifetime, 0);
}

TEST(Zapping, EndlessLayerRunsUntilTheMapChangeClearsIt) {
    auto gm = std::make_unique<GameMain>();
    // A lifetime of -1 never runs out, which the 1000 steps below bear out, so something else has
    // to remove the layer.
    gm->StartZapLayer2(0.5f, -1, 7);
    for (int i = 0; i < 1000; ++i) gm->UpdateZapping();
    EXPECT_EQ(gm->DrawZapScene(0), 1);
    EXPECT_EQ(gm->screenFx.zap.layer2.flashImage, 7);
    // A ramp and a blur are added to the endless layer so that ClearScreenEffects has all three to
    // undo at once.
    gm->StartZapping(10, 1.0f);
    ScreenBlur::Start(gm->screenBlur, 6, 0.5f, 4);
    gm->ClearScreenEffects();
    EXPECT_EQ(gm->DrawZapScene(0), 0);
    EXPECT_FALSE(gm->IsZapping());
    EXPECT_EQ(gm->screenBlur.target, 0.0f);
    EXPECT_EQ(gm->screenBlur.kind, 0);
}

TEST(Zapping, MemoryPointLayerEndsAndDropsItsImage) {
    auto gm = std::make_unique<GameMain>();
    gm->StartZapLayer2(1.0f, 10, 3);
    gm->StartZapLayer1(1.0f, 10);
    // With a lifetime of 10 the layers still draw after nine updates and end on the tenth. Both
    // were started with the same length because DrawZapScene would stay at 1 while either was
    // alive.
    for (int i = 0; i < 9; ++i) gm->UpdateZapping();
    EXPECT_EQ(gm->DrawZapScene(0), 1);
    gm->UpdateZapping();
    EXPECT_EQ(gm->DrawZapScene(0), 0);
    EXPECT_EQ(gm->screenFx.zap.layer2.flashImage, -1);
    EXPECT_EQ(gm->screenFx.zap.layer2.strength, 0.0f);
}

TEST(ScenePasses, SceneImageAndFlashRectangles) {
    const uint8_t overlay[4] = {0x10, 0x20, 0x30, 0xFF};
    // The picture fills only part of its texture, so the far texture coordinates are 960 / 1024 =
    // 0.9375 and 544 / 1024 = 0.53125. The overlay bytes pack with the first one lowest, giving
    // 0x302010.
    const ScenePassQuad q = SceneImageQuad(4, 1024, 1024, 960, 544, 1.0f, 1.0f, overlay);
    EXPECT_FLOAT_EQ(q.x1, 960.0f);
    EXPECT_FLOAT_EQ(q.y1, 544.0f);
    EXPECT_FLOAT_EQ(q.u1, 0.9375f);
    EXPECT_FLOAT_EQ(q.v1, 0.53125f);
    EXPECT_EQ(q.rgb, 0x302010u);
    EXPECT_FLOAT_EQ(q.alpha, 1.0f);
    // A texture smaller than the screen would give coordinates above 1, such as 960 / 512; they
    // are limited to 1.
    const ScenePassQuad small = SceneImageQuad(4, 512, 256, 960, 544, 1.0f, 1.0f, overlay);
    EXPECT_FLOAT_EQ(small.u1, 1.0f);
    EXPECT_FLOAT_EQ(small.v1, 1.0f);

    struct Case {
        int counter, lifetime, image;
        bool drawn;
        float strength, x0, y0, alpha;
    };
    // Flash strength s is 0.75 times the share of lifetime left: at 5 of 10 it is 0.375, and alpha
    // is half of that, 0.1875. The rectangle reaches beyond the screen by 1 - (1 - s)² of half its
    // size: for 0.75 that is 0.9375, and 480 * 0.9375 = 450. An endless layer keeps 0.75
    // throughout.
    const Case cases[] = {
        {0, 10, 5, true, 0.75f, -450.0f, -255.0f, 0.375f},
        {5, 10, 5, true, 0.375f, -480.0f * 0.609375f, -272.0f * 0.609375f, 0.1875f},
        {3, -1, 5, false, 0.75f, 0, 0, 0},  // endless: no flash image
        {0, 10, -1, false, 0.75f, 0, 0, 0},
        {0, 0, 5, false, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ZapLayer l;
        l.strength = 1.0f;
        l.counter = c.counter;
        l.lifetime = c.lifetime;
        l.flashImage = c.image;
        EXPECT_FLOAT_EQ(ZapFlashStrength(l), c.strength) << c.counter << "/" << c.lifetime;
        ScenePassQuad f;
        ASSERT_EQ(ZapFlashQuad(l, 960.0f, 544.0f, f), c.drawn) << c.counter << "/" << c.lifetime;
        // When ZapFlashQuad answers false there is no rectangle to compare.
        if (!c.drawn) continue;
        EXPECT_FLOAT_EQ(f.x0, c.x0);
        EXPECT_FLOAT_EQ(f.y0, c.y0);
        // The far corner moves out as much as the near one, which keeps the flash centred on the
        // screen.
        EXPECT_FLOAT_EQ(f.x1, 960.0f - c.x0);
        EXPECT_FLOAT_EQ(f.y1, 544.0f - c.y0);
        EXPECT_FLOAT_EQ(f.alpha, c.alpha);
        EXPECT_EQ(f.slot, c.image);
    }
}

TEST(ToneParams, FullAndPartialReset) {
    auto gm = std::make_unique<GameMain>();
    ToneParams& t = gm->screenFx.tone;
    // 9 differs from every default checked below, so a value still at 9 was left alone and any
    // other was reset.
    t.valueH = t.valueA = t.valueC = t.fogExponent = 9.0f;
    // A transition of 0 steps is stored as one of 1 step, and it remembers the value it starts
    // from.
    gm->StartToneTransition(1, 2, 0.6f, 0);
    EXPECT_EQ(t.transitions[1].stepsLeft, 1);
    EXPECT_FLOAT_EQ(t.transitions[1].start, 0.1f);
    // With 0 the reset spares valueH and fogExponent but still cancels the running transition;
    // with 1 it covers those two as well.
    gm->ResetToneParams(0);
    EXPECT_FLOAT_EQ(t.valueH, 9.0f);
    EXPECT_FLOAT_EQ(t.fogExponent, 9.0f);
    EXPECT_FLOAT_EQ(t.valueA, 0.3f);
    EXPECT_FLOAT_EQ(t.valueC, 15.0f);
    EXPECT_EQ(t.transitions[1].stepsLeft, 0);
    gm->ResetToneParams(1);
    EXPECT_FLOAT_EQ(t.valueH, 0.2f);
    EXPECT_FLOAT_EQ(t.fogExponent, 1.0f);
    EXPECT_FLOAT_EQ(t.valueF, 0.35f);
}

TEST(ScreenBlur, StepsHoldAndEase) {
    ScreenBlurRecord b;
    ScreenBlur::Start(b, 0, 0.5f, 0);  // steps 0: held for one step
    EXPECT_EQ(b.stepsLeft, 1);
    ScreenBlur::Update(b);
    // A rising blur covers a quarter of the gap to its target per step: from 0 towards 0.5 gives
    // 0.125. The single held step is then used up, and the target falls back to 0.
    EXPECT_FLOAT_EQ(b.current, 0.125f);
    EXPECT_EQ(b.target, 0.0f);
    ScreenBlur::Start(b, 0, 0.5f, -3);
    EXPECT_EQ(b.stepsLeft, 0);

    ScreenBlur::Start(b, 6, 0.5f, 3);
    // Far more updates than the 3 steps asked for, yet the target stays at 0.5 and stepsLeft rests
    // at -1, so this blur lasts until Clear. The tolerance is needed because easing only
    // approaches the target.
    for (int i = 0; i < 200; ++i) ScreenBlur::Update(b);
    EXPECT_EQ(b.stepsLeft, -1);
    EXPECT_FLOAT_EQ(b.target, 0.5f);
    EXPECT_NEAR(b.current, 0.5f, 1e-4f);
    ScreenBlur::Clear(b);
    EXPECT_EQ(b.current, 0.0f);
    EXPECT_EQ(b.stepsLeft, 0);
}

// Each falling step keeps 85 percent: 0.02 becomes 0.017, then 0.01445. After 0.010440125 the next
// product is about 0.0089, below 0.01, so it becomes exactly 0 instead of fading on without end.
TEST(ScreenBlur, FallingStrengthDropsToZeroBelowOneHundredth) {
    struct Case {
        float start;
        std::vector<float> after;
    };
    const Case cases[] = {
        {0.02f, {0.017f, 0.01445f, 0.0122825f, 0.010440125f, 0.0f}},
        {0.011f, {0.0f}},
    };
    for (const Case& c : cases) {
        ScreenBlurRecord b;
        b.current = c.start;
        for (float v : c.after) {
            ScreenBlur::Update(b);
            EXPECT_NEAR(b.current, v, 1e-7f) << c.start;
        }
    }
}

TEST(SectorFan, VerticesOfTable) {
    struct P {
        float x, y;
    };
    struct Case {
        const char* what;
        int16_t centre;
        float start, end, direction;
        std::vector<P> expect;
    };
    const float nearFull = 2.0f * kTintPi - 0.01f;
    // Angle 0 points towards larger y, and direction -1 turns towards larger x while 0 mirrors
    // that. A fan holds the centre, the start point on the edge, the corners passed and the end
    // point. A start on a corner adds that corner once, and equal angles still give three
    // vertices. Nearly a full turn ends at 100 - 20 * tan(0.01), about 99.8.
    const Case cases[] = {
        {"equal angles", 100, 0.0f, 0.0f, -1, {{100, 100}, {100, 120}, {100, 120}}},
        {"quarter", 100, 0.0f, kTintPi / 2, -1, {{100, 100}, {100, 120}, {120, 120}, {120, 100}}},
        {"quarter mirrored", 100, 0.0f, kTintPi / 2, 0, {{100, 100}, {100, 120}, {80, 120}, {80, 100}}},
        {"start on a corner", 100, kTintPi / 4, kTintPi / 2, -1, {{100, 100}, {120, 120}, {120, 100}}},
        {"nearly a full turn",
         100,
         0.0f,
         nearFull,
         -1,
         {{100, 100}, {100, 120}, {120, 120}, {120, 80}, {80, 80}, {80, 120}, {99.8f, 120}}},
        {"centre outside", 200, 0.0f, 1.0f, -1, {}},
    };
    for (const Case& c : cases) {
        // Room for the largest fan: centre, start point, four corners and end point.
        TexVertex2D v[7];
        SectorFanRequest q;
        q.vertices = v;
        q.centreX = q.centreY = c.centre;
        q.left = q.top = 80;
        q.right = q.bottom = 120;
        q.startAngle = c.start;
        q.endAngle = c.end;
        q.direction = c.direction;
        q.red = 1, q.green = 2, q.blue = 3, q.alpha = 4;
        const int n = BuildSectorFan(q);
        ASSERT_EQ(n, static_cast<int>(c.expect.size())) << c.what;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(v[i].x, c.expect[i].x, 0.05f) << c.what << " " << i;
            EXPECT_NEAR(v[i].y, c.expect[i].y, 0.05f) << c.what << " " << i;
            // u and v follow the position over the rectangle, mirrored or not.
            EXPECT_NEAR(v[i].u, (v[i].x - 80.0f) / 40.0f, 1e-4f) << c.what << " " << i;
            EXPECT_NEAR(v[i].v, (v[i].y - 80.0f) / 40.0f, 1e-4f) << c.what << " " << i;
            EXPECT_EQ(v[i].r, 1);
            EXPECT_EQ(v[i].a, 4);
        }
    }
}

TEST(ScreenEffectsThreads, WorkersStartBlurAndZapWhileTheMainThreadSteps) {
    auto gm = std::make_unique<GameMain>();
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&gm, w] {
            for (int i = 0; i < 300; ++i) {
                ScreenBlur::Start(gm->screenBlur, w, 0.5f, 1 + i % 7);
                // Short lifetimes make layers run out while other workers start them again, so
                // starting and ending overlap often.
                gm->StartZapLayer2(0.5f, 2, -1);
                gm->StartZapLayer1(0.25f, 10);
                EXPECT_GE(gm->IsZapping(), 0);
            }
        });
    for (int i = 0; i < 300; ++i) {
        ScreenBlur::Update(gm->screenBlur);
        gm->UpdateZapping();
        gm->DrawZapScene(0);
    }
    // The workers hold a reference to gm, so they must finish before it is destroyed, and no new
    // layer may start during the final count.
    for (std::thread& t : workers) t.join();
    // The longest lifetime given out is 10 steps, so 20 updates end whatever layer the workers
    // left behind.
    for (int i = 0; i < 20; ++i) gm->UpdateZapping();
    EXPECT_EQ(gm->DrawZapScene(0), 0);
}

}  // namespace
