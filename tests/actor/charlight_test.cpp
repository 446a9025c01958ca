// Character lights (waves from the sine table, the day-clock dimming) and
// the four timed colour fades.
#include <memory>

#include "actor/charlight.h"
#include "actor/tintstate.h"
#include "actor_support.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

using namespace actortest;

class Lights : public ActorTest {
protected:
    static void SetUpTestSuite() {
        ActorTest::SetUpTestSuite();
        InitSinCosTables();
    }
    CharLight Light(float brightness, int alwaysLit = 0) {
        SLightSet def{};
        def.key = 3;
        def.brightness = brightness;
        def.radius = 2.0f;
        def.alwaysLit = alwaysLit;
        for (float& f : def.frequency) f = 1.0f;
        CharLight l{};
        l.Build(&node, def);
        return l;
    }
    float At(CharLight l, float hour) {
        gm.hour.store(hour);
        l.Update(1.0f, gm);
        return l.brightness;
    }
    CObj node{};
};

TEST_F(Lights, BuildingSwitchesTheCopyOnWithARandomPhase) {
    CharLight l = Light(1.0f);
    EXPECT_EQ(l.def.state, 1);
    EXPECT_EQ(l.node, &node);
    EXPECT_GE(l.phase, 0.0f);
    EXPECT_LT(l.phase, 6.2831855f);
    EXPECT_EQ(l.radius, 0.0f);
}

TEST_F(Lights, DayClockDimsLightsThatAreNotAlwaysLit) {
    const CharLight l = Light(0.8f);
    struct Case {
        float hour, brightness;
    };
    for (const Case c : {Case{19.0f, 0.4f}, Case{5.0f, 0.4f}, Case{12.0f, 0.0f}, Case{22.0f, 0.8f}, Case{2.0f, 0.8f},
                         Case{18.0f, 0.0f}, Case{6.0f, 0.0f}, Case{20.0f, 0.8f}, Case{4.0f, 0.8f}})
        EXPECT_NEAR(At(l, c.hour), c.brightness, 1e-6f) << c.hour;

    CharLight off = Light(0.8f, 1);
    off.SetState(0, 1);
    EXPECT_EQ(At(off, 22.0f), 0.0f) << "off whatever the hour";
    off.SetState(1, 1);
    EXPECT_NEAR(At(off, 12.0f), 0.8f, 1e-6f) << "always lit at noon";
    gm.secondColorSwitch = 1;
    EXPECT_NEAR(At(l, 12.0f), 0.8f, 1e-6f) << "the second colour switch keeps lights lit";
}

TEST_F(Lights, WavesReadTheSineTableByItsIndexRule) {
    CharLight l = Light(1.0f, 1);
    l.SetRadius(2.0f, 0.5f, 1.0f);
    l.SetAttenuate(1.0f, 0.25f, 2.0f);
    l.SetBrightness(1.0f, 0.5f, 1.0f);
    l.phase = 0.0f;
    l.Update(1.5707964f, gm);  // a quarter turn: entry 128
    EXPECT_FLOAT_EQ(l.radius, 2.5f);
    EXPECT_NEAR(l.attenuation, 1.0f, 1e-6f);  // a half turn: entry 256
    EXPECT_FLOAT_EQ(l.brightness, 1.5f);
    EXPECT_EQ(LightSine(-1.5707964f), SinTable[384]);
    EXPECT_EQ(LightSine(0.0061f), SinTable[0]);  // nearest entry
    EXPECT_EQ(LightSine(0.0062f), SinTable[1]);

    // Without a node the phase runs on and nothing is computed.
    CharLight lost = Light(1.0f);
    lost.node = nullptr;
    const float phase = lost.phase;
    lost.Update(2.0f, gm);
    EXPECT_FLOAT_EQ(lost.phase, phase + 2.0f);
    EXPECT_EQ(lost.brightness, 0.0f);
    EXPECT_EQ(lost.radius, 0.0f);
}

TEST_F(Lights, ColourKeepsBytesAndAHalfStrengthVector) {
    CharLight l = Light(1.0f);
    l.SetColor(255, 128, 0);
    EXPECT_EQ(l.def.color[0], 255);
    EXPECT_EQ(l.def.color[1], 128);
    EXPECT_EQ(l.def.color[2], 0);
    EXPECT_FLOAT_EQ(l.def.colorVec.x, 0.5f);
    EXPECT_NEAR(l.def.colorVec.y, 0.25098f, 1e-5f);
    EXPECT_EQ(l.def.colorVec.z, 0.0f);
    EXPECT_EQ(l.def.colorVec.w, 1.0f);
    l.SetColor(0x1FF, 0, 0);
    EXPECT_EQ(l.def.color[0], 255) << "the low 8 bits";
}

// A glow is drawn for each lit light node that the field camera sees on the
// screen: not for a light switched off, nor one off the screen or behind.
TEST_F(Lights, GlowSpritesOnlyForLitNodesTheCameraSees) {
    gm.cam.viewProj.Identity();  // the clip space is the world
    CObj nodes[4] = {};
    const Vector4 at[4] = {{0.5f, -0.5f, 0.5f, 1.0f}, {1.5f, 0.0f, 0.5f, 1.0f}, {0.0f, 0.2f, -0.5f, 1.0f},
                           {-0.2f, 0.1f, 0.4f, 1.0f}};
    CCharMgr chr;
    chr.lights = static_cast<CharLight*>(CoreMalloc(4 * sizeof(CharLight), "lights"));
    chr.lightCount = 4;
    for (int i = 0; i < 4; ++i) {
        nodes[i].m_world.Identity();
        nodes[i].m_world.SetTranslation(at[i]);
        chr.lights[i] = Light(1.0f);
        chr.lights[i].node = &nodes[i];
    }
    chr.lights[3].SetState(0, 1);  // switched off
    // A manager of its own takes over the texture slots while it lives: the
    // one the other tests draw with gets them back afterwards.
    auto* const slots = GetTextureSlots();
    auto tex = std::make_unique<CTexMgr>();
    EXPECT_EQ(chr.DrawNodeSprites(tex.get(), nullptr, 0), 1) << "only the first: on screen and lit";
    chr.lights[1].node->m_world.SetTranslation(Vector4(-0.9f, 0.9f, 0.9f, 1.0f));
    EXPECT_EQ(chr.DrawNodeSprites(tex.get(), nullptr, 0), 2);
    chr.lightCount = 0;
    EXPECT_EQ(chr.DrawNodeSprites(tex.get(), nullptr, 0), 0);
    chr.lightCount = 4;
    tex.reset();
    SetTextureSlots(slots);
}

TEST(TintStates, AdditiveFlashFadesInHoldsAndOut) {
    TintState t;
    t.Reset(0);
    t.Start(0, 0, 0, 1, 1, 1, 2, 3, 4);
    std::vector<float> seen;
    for (int i = 1; i <= 10; ++i) {
        t.Update(1.0f);
        EXPECT_EQ(t.current.w, 0.0f);
        seen.push_back(t.current.x);
    }
    const float expect[10] = {0.375f, 0.75f, 0.75f, 0.75f, 0.75f, 0.5625f, 0.375f, 0.1875f, 0.0f, 0.0f};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(seen[size_t(i)], expect[i], 1e-6f) << "update " << i + 1;
}

TEST(TintStates, MultiplyingRecordKeepsItsColoursAndEndsNeutral) {
    TintState t;
    t.Reset(1);
    EXPECT_EQ(t.current.x, 1.0f);
    t.Start(1, 1, 1, 0.4f, 0.4f, 0.4f, 20, 20, 20);
    for (int i = 0; i < 20; ++i) t.Update(1.0f);
    EXPECT_NEAR(t.current.x, 0.4f, 1e-6f);
    EXPECT_EQ(t.current.w, 1.0f);
    for (int i = 0; i < 40; ++i) t.Update(1.0f);
    EXPECT_EQ(t.current.x, 1.0f);
    EXPECT_EQ(t.current.w, 1.0f);

    // A flash without fade-in shows the colour at once, 7/8 of it after one update.
    TintState f;
    f.Reset(0);
    f.Start(0, 0, 0, 1, 0, 0, 0, 0, 8);
    f.Update(1.0f);
    EXPECT_NEAR(f.current.x, 0.75f * 7.0f / 8.0f, 1e-6f);
    // All lengths 0: the first update ends it.
    f.Start(0, 0, 0, 1, 0, 0, 0, 0, 0);
    f.Update(1.0f);
    EXPECT_EQ(f.current.x, 0.0f);
}

TEST(TintStates, RestartDuringTheHoldFadesFromTheNewBase) {
    TintState t;
    t.Reset(1);
    t.StartRGBA(1, 1, 1, 1, 0.2f, 0.2f, 0.2f, 0.5f, 2, 10, 2);
    for (int i = 0; i < 4; ++i) t.Update(1.0f);
    EXPECT_NEAR(t.current.x, 0.2f, 1e-6f);
    t.StartRGBA(0.6f, 0.6f, 0.6f, 1, 1, 1, 1, 1, 4, 0, 0);
    t.Update(1.0f);
    EXPECT_NEAR(t.current.x, 0.7f, 1e-6f);
    EXPECT_EQ(t.mode, 1);
    // Under mode 0 the colours but not the alphas are scaled.
    TintState a;
    a.Reset(0);
    a.StartRGBA(0, 0, 0, 0.5f, 1, 1, 1, 0.5f, 0, 5, 0);
    EXPECT_FLOAT_EQ(a.target.x, 0.75f);
    EXPECT_FLOAT_EQ(a.target.w, 0.5f);
}

}  // namespace
