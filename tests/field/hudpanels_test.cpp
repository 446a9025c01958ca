// The HUD panels around the HUD lists, recorded through a sink: the
// transformation button, the tactics display, the menu and map buttons with
// their touch regions, the zoom slider's fade, the lock-on panel's weak
// attributes and the memory-mode timers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../actor/actor_support.h"
#include "field/hudpanels.h"
#include "field/objects/subatari.h"
#include "field/ui/asciitext.h"

namespace {

using namespace actortest;

struct Recorded {
    std::string what;  // "fill", "atlas", "text", "message", "icon", "region"
    float a = 0, b = 0, c = 0, d = 0;
    float alpha = 0;
    std::string text;
    int value = 0;
};

class RecordingSink : public HudSink {
public:
    void Fill(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha) override {
        out.push_back({"fill", x0, y0, x1, y1, alpha, "", static_cast<int>(rgb)});
    }
    // a, b: the rectangle's centre; c, d: the atlas cell's corner.
    void Atlas(float x0, float y0, float x1, float y1, float u0, float v0, float, float, float alpha) override {
        out.push_back({"atlas", (x0 + x1) / 2, (y0 + y1) / 2, u0, v0, alpha, "", 0});
    }
    int Text(int x, int y, float scale, uint32_t, const char* text) override {
        out.push_back({"text", float(x), float(y), scale, 0, 1, text, 0});
        return 10;
    }
    void Message(int x, int y, float scale, uint32_t, float alpha, const char* text) override {
        out.push_back({"message", float(x), float(y), scale, 0, alpha, text, 0});
    }
    void Icon(int icon, float x, float y, float alpha, float scale) override {
        out.push_back({"icon", x, y, scale, 0, alpha, "", icon});
    }
    void Region(int id, float x0, float y0, float x1, float y1, int active) override {
        out.push_back({"region", x0, y0, x1, y1, float(active), "", id});
    }
    std::vector<Recorded> Of(const std::string& what) const {
        std::vector<Recorded> r;
        for (const Recorded& e : out)
            if (e.what == what) r.push_back(e);
        return r;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> r;
        for (const Recorded& e : out)
            if (e.what == "text" || e.what == "message") r.push_back(e.text);
        return r;
    }
    std::vector<Recorded> out;
};

class HudPanels : public ActorTest {
protected:
    RecordingSink sink;
};

TEST_F(HudPanels, WeakAttributesShowTheirCellsOrNothing) {
    CCharMgr c;
    const struct {
        std::vector<uint8_t> codes;  // attribute codes of the six pairs
        std::vector<float> us;       // HUD atlas u of each icon: the party rows' attribute cells
    } cases[] = {
        {{}, {}},
        {{3, 25}, {32}},
        {{26, 24, 26}, {0, 64}},  // code order, each once
        {{60}, {0, 32, 64}},      // every attribute
    };
    for (const auto& k : cases) {
        for (uint8_t& a : c.attributes) a = 0;
        for (size_t i = 0; i < k.codes.size(); ++i) c.attributes[2 * i] = k.codes[i], c.attributes[2 * i + 1] = 100;
        sink.out.clear();
        hud::DrawWeakAttributes(&c, sink);
        // "Weak" at (28, 90), followed a space further on by the icons or "nothing".
        const auto texts = sink.Of("text");
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0].text, "Weak");
        EXPECT_FLOAT_EQ(texts[0].a, 28.0f);
        EXPECT_FLOAT_EQ(texts[0].b, 90.0f);
        const float follow = 28.0f + float(GetAsciiTextWidth("Weak", 1.0f) + AsciiAdvance(' '));
        const auto icons = sink.Of("atlas");
        ASSERT_EQ(icons.size(), k.us.size());
        for (size_t i = 0; i < icons.size(); ++i) {
            EXPECT_FLOAT_EQ(icons[i].c, k.us[i]);
            EXPECT_FLOAT_EQ(icons[i].d, 128.0f);
            EXPECT_FLOAT_EQ(icons[i].a, follow + hud::kWeakIconStep * float(i) + hud::kWeakIconSize / 2);
        }
        if (k.us.empty()) {
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[1].text, "nothing");
            EXPECT_FLOAT_EQ(texts[1].a, follow);
        } else {
            EXPECT_EQ(texts.size(), 1u);
        }
    }
}

// The panel names its target as a player reads it: the display name (the
// status table's NAME), not the type name the arrangement and the spawn
// groups give it; a part without a name of its own is its owner's.
TEST_F(HudPanels, TheLockOnPanelNamesTheTargetByItsDisplayName) {
    CCharMgr bat, owner;
    CSubAtari part;
    bat.SetName("CHR_BAT");
    std::snprintf(bat.displayName, sizeof bat.displayName, "Cave Bat");
    EXPECT_STREQ(hud::LockOnName(&bat), "Cave Bat");
    std::snprintf(owner.displayName, sizeof owner.displayName, "Furnace Walker");
    part.SetName("b002");
    part.ownerChar = &owner;
    EXPECT_STREQ(hud::LockOnName(&part), "Furnace Walker");
    part.ownerChar = nullptr;
    EXPECT_STREQ(hud::LockOnName(&part), "b002");
}

TEST_F(HudPanels, MenuButtonsPlaceTheirRegionsAndShowTheMenuButtonPressed) {
    gm.menuTouchDown[1] = 1;
    hud::DrawMenuButtons(gm, sink, 0.5f);
    const auto regions = sink.Of("region");
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].value, 6501);
    EXPECT_EQ(regions[1].value, 6502);
    EXPECT_EQ(regions[2].value, 6504);
    // Touch units are half the layout's.
    EXPECT_FLOAT_EQ(regions[1].a, hud::kMenuButton.x0 / 2);
    EXPECT_FLOAT_EQ(regions[1].d, hud::kMenuButton.y1 / 2);
    for (const Recorded& r : regions) EXPECT_EQ(r.alpha, 1.0f);
    int pressed = 0;
    const auto cells = sink.Of("atlas");
    ASSERT_EQ(cells.size(), 3u);
    for (const Recorded& f : cells) {
        EXPECT_FLOAT_EQ(f.alpha, 0.5f);
        pressed += f.c == hud::kButtonPressedCell.u0 && f.d == hud::kButtonPressedCell.v0;
    }
    EXPECT_EQ(pressed, 1);
    EXPECT_FLOAT_EQ(cells[1].c, hud::kButtonPressedCell.u0);  // the menu button
    EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"ITEM", "MENU", "MAP"}));
    sink.out.clear();
    hud::DrawMenuButtons(gm, sink, 0.0f);  // faded out: untouchable
    for (const Recorded& r : sink.Of("region")) EXPECT_EQ(r.alpha, 0.0f);
}

TEST_F(HudPanels, ZoomSliderFadesOverItsLastHalfSecond) {
    const struct {
        uint32_t ms;
        float alpha;  // 0: not drawn
    } cases[] = {{0, 1.0f}, {2500, 1.0f}, {2750, 0.5f}, {3000, 0.0f}, {0xFFFFFFFFu, 0.0f}};
    for (const auto& k : cases) {
        sink.out.clear();
        hud::DrawZoomSlider(gm, sink, k.ms);
        const auto regions = sink.Of("region");
        ASSERT_EQ(regions.size(), 2u);
        for (const Recorded& r : regions) EXPECT_EQ(r.alpha, k.alpha > 0.0f ? 1.0f : 0.0f) << k.ms;
        if (k.alpha == 0.0f) {
            EXPECT_TRUE(sink.Of("fill").empty() && sink.Of("atlas").empty()) << k.ms;
            continue;
        }
        for (const char* what : {"fill", "atlas"})
            for (const Recorded& f : sink.Of(what)) EXPECT_NEAR(f.alpha, k.alpha, 1e-4) << k.ms;
        EXPECT_EQ(sink.Texts(), std::vector<std::string>{"RESET"});
    }
    // The knob stands where the slider would set the camera's zoom.
    const struct {
        float zoom, x;
    } knobs[] = {{0.0f, 368}, {0.5f, 480}, {1.0f, 592}, {2.0f, 672}};
    for (const auto& k : knobs) {
        gm.camera->SetZoomLever(k.zoom);
        sink.out.clear();
        hud::DrawZoomSlider(gm, sink, 0);
        const auto cells = sink.Of("atlas");
        ASSERT_GE(cells.size(), 2u);
        EXPECT_FLOAT_EQ(cells[1].c, hud::kKnobCell.u0);
        EXPECT_NEAR(cells[1].a, k.x, 0.01f) << k.zoom;
    }
}

TEST_F(HudPanels, TacticsDisplayRunsSixtyNineDrawsWithOneMarkerPerMember) {
    gm.activeSlots[0] = 0, gm.activeSlots[1] = -1, gm.activeSlots[2] = 4;
    hud::DrawTacticsDisplay(gm, sink, 0);
    EXPECT_TRUE(sink.out.empty());  // not started
    gm.tacticsDisplay = 1;
    hud::DrawTacticsDisplay(gm, sink, 1);
    EXPECT_EQ(sink.Of("fill").size(), 2u);
    ASSERT_EQ(sink.Texts().size(), 1u);
    EXPECT_EQ(sink.Texts()[0], "\xBB\xD8\xB1\xDC\xD3\xC5\xCF\xC8");  // evasion first
    for (int i = 2; i <= 69; ++i) hud::DrawTacticsDisplay(gm, sink, 0);
    EXPECT_EQ(gm.tacticsDisplay, 0);
    EXPECT_EQ(sink.Texts().back(), "\xB9\xA5\xBB\xF7\xD3\xC5\xCF\xC8");  // attack first
    EXPECT_EQ(sink.Texts().size(), 69u);
}

TEST_F(HudPanels, TransformButtonShowsTheSeenItemAtThreeTimesSize) {
    gm.fieldState.transformCode = 5;
    hud::DrawTransformButton(gm, sink, 1.0f);
    EXPECT_TRUE(sink.Of("icon").empty());  // not seen yet
    gm.itemSeen[5 / 4] |= 1 << ((5 % 4) * 2);
    sink.out.clear();
    hud::DrawTransformButton(gm, sink, 1.0f);
    const auto icons = sink.Of("icon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].value, 5);
    EXPECT_FLOAT_EQ(icons[0].a, 375.0f);
    EXPECT_FLOAT_EQ(icons[0].b, 491.0f);
    EXPECT_FLOAT_EQ(icons[0].c, 3.0f);
    gm.fieldState.transformCode = -1;
    sink.out.clear();
    hud::DrawTransformButton(gm, sink, 1.0f);
    EXPECT_TRUE(sink.Of("icon").empty());
    EXPECT_FALSE(sink.Of("atlas").empty());  // the button itself stays
}

TEST_F(HudPanels, MemoryTimersShowTheBestTimesAndTheRunningOnes) {
    gm.SetFlag(448, 3);
    gm.SetFlag(4953, 900);  // 30 s
    gm.SetFlag(447, 0);     // not running: empty
    hud::DrawMemoryTimers(gm, sink);
    auto texts = sink.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].b, 32.0f);
    EXPECT_FLOAT_EQ(texts[0].c, 0.75f);
    gm.SetFlag(447, 30);
    gm.SetFlag(544, 1);
    gm.SetFlag(4971, 60);
    gm.SetFlag(545, 45);
    sink.out.clear();
    hud::DrawMemoryTimers(gm, sink);
    texts = sink.Of("text");
    ASSERT_EQ(texts.size(), 4u);
    const float ys[] = {32, 24, 52, 48}, scales[] = {0.75f, 0.8f, 0.75f, 0.9f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(texts[i].b, ys[i]);
        EXPECT_FLOAT_EQ(texts[i].c, scales[i]);
    }
    EXPECT_LT(texts[1].a, texts[0].a);  // the running time stands left of the best
    gm.SetFlag(448, 80);                // no such entry: no best time
    gm.SetFlag(544, 0);
    sink.out.clear();
    hud::DrawMemoryTimers(gm, sink);
    EXPECT_EQ(sink.Of("text").size(), 1u);
}

}  // namespace
