// The field HUD: the lists PrepareHud fills (party panel, gold, HP, skills,
// boss gauge), what DrawHud draws (fade, markers by layout and map shift,
// the clock's hour) through a recording canvas, and one frame on the device.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "field/gametables.h"
#include "field/tracked.h"
#include "hud_support.h"

using namespace hudtest;

namespace {

// A rectangle of a list: its two corners.
struct Quad {
    TexVertex2D a, b;
};

template <int N>
std::vector<Quad> Quads(const HudList<N>& l) {
    std::vector<Quad> out;
    for (int i = 0; i + 1 < l.count; i += 2) out.push_back({l.v[i], l.v[i + 1]});
    return out;
}

const Quad* At(const std::vector<Quad>& q, float x, float y) {
    for (const Quad& r : q)
        if (r.a.x == x && r.a.y == y) return &r;
    return nullptr;
}

uint32_t Rgb(const TexVertex2D& v) { return uint32_t(v.r) << 16 | uint32_t(v.g) << 8 | v.b; }

class RecordingCanvas : public HudCanvas {
public:
    struct Op {
        std::string what;
        int slot = -1, cell = 0, n = 0;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, alpha = 0;
        std::string text;
    };
    void State(int, int, int) override {}
    void Sprites(int slot, const TexVertex2D* v, int rects) override {
        for (int i = 0; i < rects; ++i)
            ops.push_back({"sprite", slot, 0, 2, v[2 * i].x, v[2 * i].y, v[2 * i + 1].x, v[2 * i + 1].y,
                           v[2 * i].a / 255.0f, ""});
    }
    void Fan(int slot, const TexVertex2D* v, int n) override {
        ops.push_back({"fan", slot, 0, n, v[0].x, v[0].y, 0, 0, v[0].a / 255.0f, ""});
    }
    void Rect(int slot, float x0, float y0, float x1, float y1, float, float, float, float, float alpha, float,
              uint32_t) override {
        ops.push_back({"rect", slot, 0, 0, x0, y0, x1, y1, alpha, ""});
    }
    void SheetIcon(int slot, int cell, float x0, float y0, float x1, float y1, float alpha) override {
        ops.push_back({"icon", slot, cell, 0, x0, y0, x1, y1, alpha, ""});
    }
    void Text(int x, int y, float, uint32_t, const char* text) override {
        ops.push_back({"text", -1, 0, 0, float(x), float(y), 0, 0, 1, text});
    }
    int TextWidth(const char* text, float) override { return 8 * static_cast<int>(std::string(text).size()); }
    std::vector<Op> Of(const std::string& what) const {
        std::vector<Op> r;
        for (const Op& o : ops)
            if (o.what == what) r.push_back(o);
        return r;
    }
    std::vector<Op> ops;
};

class HudTest : public FieldUiTest {
protected:
    void SetUp() override {
        FieldUiTest::SetUp();
        leader = Member(0, 0, 1, 100, 100);
        game.leader = leader;
    }
    const HudLists& Prepare() {
        PrepareHudLists(game, gm, textures);
        return gm.hud.lists;
    }
    CPlayer* leader = nullptr;
    HudTextures textures;
};

TEST_F(HudTest, HpColoursBarPulseAndGlow) {
    const struct {
        float hp, most;
        uint32_t colour;  // of the HP digits
        float barRight;   // 0: no bar
        int pulse, glow;  // rectangles in the additive lists
    } cases[] = {
        {25, 100, 0xFF0000, 154 + 48, 1, 0},    // a quarter: red, pulsing
        {26, 100, 0xFFAF00, 154 + 50, 0, 0},    // one more: orange
        {50, 100, 0xFFAF00, 154 + 97, 0, 0},    // half: still orange
        {51, 100, 0xFFFFFF, 154 + 98, 0, 0},
        {100, 100, 0xFFFF3F, 154 + 193, 0, 1},  // full: yellow and glowing
        {1, 900, 0xFF0000, 155, 1, 0},          // at least half a pixel, rounded up
        {0, 0, 0xFFFF3F, 0, 0, 0},              // a maximum of 0 draws no bar
    };
    for (const auto& c : cases) {
        leader->maxHp = c.most, leader->hp = c.hp;
        const HudLists& l = Prepare();
        const auto atlas = Quads(l.atlas);
        const Quad* digit = At(atlas, 261, 486);
        ASSERT_NE(digit, nullptr) << c.hp;
        EXPECT_EQ(Rgb(digit->a), c.colour) << c.hp;
        const Quad* bar = nullptr;
        for (const Quad& q : atlas)
            if (q.a.u == 240 && q.a.v == 96) bar = &q;
        if (c.barRight == 0) {
            EXPECT_EQ(bar, nullptr) << c.hp;
        } else {
            ASSERT_NE(bar, nullptr) << c.hp;
            EXPECT_FLOAT_EQ(bar->b.x, c.barRight) << c.hp;
        }
        EXPECT_EQ(l.pulse.count / 2, c.pulse) << c.hp;
        EXPECT_EQ(l.glow.count / 2, c.glow) << c.hp;
    }
}

TEST_F(HudTest, GoldShowsOneToEightDigits) {
    const struct {
        uint32_t gold;
        std::vector<int> digits;  // right to left
    } cases[] = {{0, {0}}, {907, {7, 0, 9}}, {123456789, {9, 8, 7, 6, 5, 4, 3, 2}}};
    for (const auto& c : cases) {
        gm.fieldState.gold = c.gold;
        std::vector<Quad> shown;
        for (const Quad& q : Quads(Prepare().atlas))
            if (q.a.y == 521 && q.a.u >= 80) shown.push_back(q);
        ASSERT_EQ(shown.size(), c.digits.size()) << c.gold;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_FLOAT_EQ(shown[i].a.x, 332.0f - 8.0f * static_cast<float>(i));
            EXPECT_FLOAT_EQ(shown[i].a.u, 80.0f + 8.0f * static_cast<float>(c.digits[i])) << c.gold;
        }
    }
}

TEST_F(HudTest, SkillSlotsShowTheirIconCostAndAffordability) {
    SkillRecord r{};
    r.id = 1, r.spCost = 30, r.icon = 12, r.level2Form = r.level3Form = -1;
    game.tables.skills = {r};
    PartyRecord& rec = gm.charData[0].Record();
    rec.skillSlots[3].key = 1, rec.skillSlots[3].level = 1;
    rec.shortcuts[0] = 3;   // right: the skill
    rec.shortcuts[1] = -1;  // bottom: unassigned
    auto slot = [&](int type, int sp) {
        leader->typeCode = type;
        gm.spPool.store(sp);
        return Quads(Prepare().skills);
    };
    // Affordable: white icon 12 at the right slot, "30" in white.
    std::vector<Quad> q = slot(1, 5000);
    const Quad* icon = At(q, 811, 444);
    ASSERT_NE(icon, nullptr);
    EXPECT_FLOAT_EQ(icon->a.u, 96);  // icon 12: column 2, row 1
    EXPECT_FLOAT_EQ(icon->a.v, 48);
    EXPECT_EQ(Rgb(icon->a), 0xFFFFFFu);
    const Quad* empty = At(q, 781, 474);
    ASSERT_NE(empty, nullptr);
    EXPECT_FLOAT_EQ(empty->a.u, 432);  // icon 99, greyed
    EXPECT_EQ(Rgb(empty->a), 0x7F7F7Fu);
    const auto digits = Quads(gm.hud.lists.costDigits);
    ASSERT_EQ(digits.size(), 2u);
    EXPECT_FLOAT_EQ(digits[0].a.x, 811 + 24);
    EXPECT_EQ(Rgb(digits[0].a), 0xFFFFFFu);
    // Unaffordable: a grey icon and a red cost.
    q = slot(1, 100);
    EXPECT_EQ(Rgb(At(q, 811, 444)->a), 0x7F7F7Fu);
    EXPECT_EQ(Rgb(Quads(gm.hud.lists.costDigits)[0].a), 0xFF0000u);
    // Characters 7 and 8 show only their unassigned slots.
    q = slot(7, 5000);
    EXPECT_EQ(At(q, 811, 444), nullptr);
    EXPECT_NE(At(q, 781, 474), nullptr);
    EXPECT_EQ(gm.hud.lists.costDigits.count, 0);
}

TEST_F(HudTest, SkillFlashGrowsAdditiveCopiesWhileItCountsDown) {
    gm.buttonFlash[1] = 10, gm.buttonFlashSize[1] = 20.0f;  // the bottom slot (unassigned, still shown)
    const auto glow = Quads(Prepare().skillGlow);
    ASSERT_EQ(glow.size(), 2u);
    EXPECT_EQ(gm.buttonFlash[1], 9);
    // c = 9: grown by round(0.1 x 20) = 2 on each side, alpha 9 x 0.1 x 255.
    EXPECT_FLOAT_EQ(glow[1].a.x, 781 - 2);
    EXPECT_EQ(glow[1].a.a, 230);
}

TEST_F(HudTest, BossGaugeLayersAndStun) {
    auto* boss = new CCharMgr;
    boss->kind = 4, boss->maxHp = 100, boss->hp = 40;
    game.currentBoss = boss;
    game.bossGaugeLayers = 2;  // three bars
    gm.trackedActors.entries[0].actor = boss;
    gm.trackedActors.entries[0].state = 1;
    gm.trackedActors.entries[0].shown = 0.4f;
    const struct {
        int stun, most;
        float swoon;
        float left;  // of the stun bar; 0: none
        float u;
    } stuns[] = {
        {50, 100, 0, 807 - 115.5f, 354},  // half of 231
        {0, 100, 0, 0, 0},
        {1, 1000, 0, 806, 354},            // at least a pixel
        {50, 100, 20.7f, 807 - 46.2f, 386},  // the swoon's whole part, 32 texels on
        {50, 0, 0, 0, 0},                  // a maximum of 0 shows none
    };
    for (const auto& s : stuns) {
        boss->stunValue = s.stun, boss->stunPiyoReg = s.most, boss->stunTime = s.swoon;
        std::vector<Quad> layers, stun;
        for (const Quad& q : Quads(Prepare().atlas)) {
            if (q.a.y == 21) layers.push_back(q);
            if (q.a.y == 32) stun.push_back(q);
        }
        // 40 % of three bars: one full layer and one of 0.2 x 773 pixels.
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_FLOAT_EQ(layers[0].a.x, 34);
        EXPECT_FLOAT_EQ(layers[0].a.u, 322);
        EXPECT_FLOAT_EQ(layers[1].a.x, 807 - 155);
        EXPECT_FLOAT_EQ(layers[1].a.u, 290);
        if (s.left == 0) {
            EXPECT_TRUE(stun.empty()) << s.stun << " " << s.most;
        } else {
            ASSERT_EQ(stun.size(), 1u);
            EXPECT_NEAR(stun[0].a.x, s.left, 0.01f);
            EXPECT_FLOAT_EQ(stun[0].a.u, s.u);
        }
    }
    game.currentBoss = nullptr;
}

TEST(HudClock, ShownHourIsTwoOnAndWraps) {
    const struct {
        int32_t ticks;
        int hour;
    } cases[] = {{0, 10}, {899, 10}, {900 * 13, 23}, {900 * 14, 0}, {900 * 15, 1}};
    for (const auto& c : cases) EXPECT_EQ(ShownHour(c.ticks), c.hour) << c.ticks;
}

TEST_F(HudTest, MinimapFadesInAndOutByLayout) {
    RecordingCanvas canvas;
    game.minimapMode = 1;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(DrawHudOn(game, gm, canvas, textures), 1);
    EXPECT_FLOAT_EQ(gm.hud.minimapFade, 1.0f);
    // The map view's height gauge is not shown in the small layout.
    EXPECT_TRUE(canvas.Of("text").empty());
    game.minimapMode = 4;
    int frames = 0;
    while (gm.hud.minimapFade > 0.0f && frames < 20) {
        EXPECT_EQ(DrawHudOn(game, gm, canvas, textures), 0);
        ++frames;
    }
    EXPECT_LE(frames, 10);
    game.minimapMode = 2;
    canvas.ops.clear();
    EXPECT_EQ(DrawHudOn(game, gm, canvas, textures), 1);
    ASSERT_EQ(canvas.Of("text").size(), 2u);  // "High" and "Low"
}

TEST_F(HudTest, MarkersByLayoutRangeAndTheMapShift) {
    RecordingCanvas canvas;
    gm.camera->viewTarget = Vector4(0, 0, 0, 1);
    gm.hud.minimapFade = 1.0f;
    // 49 units east: outside the small disc (49^2 > 2300), inside the map view.
    float mx, my;
    ASSERT_TRUE(WorldToMinimap(49, 0, &mx, &my, 1));
    ASSERT_EQ(AutoMap::AddMarker(1, 0, -1, int(mx), int(my), 49, 0, -1, 0), 1);
    for (int layout : {1, 2}) {
        game.minimapMode = layout;
        canvas.ops.clear();
        DrawHudOn(game, gm, canvas, textures);
        EXPECT_EQ(canvas.Of("icon").size(), layout == 2 ? 1u : 0u) << layout;
    }
    // On a shifted map a chest's marker stands where the chest is: the
    // shift counts once for markers, the minimap window and the view.
    std::memset(gm.interfaceBlocks.markers, 0, sizeof gm.interfaceBlocks.markers);
    gm.SetFlag(532, 30), gm.SetFlag(533, -20);
    const Vector4 chest(10, 5, 0, 0);
    ASSERT_TRUE(WorldToMinimap(chest.x, chest.y, &mx, &my, 1));
    ASSERT_EQ(AutoMap::AddMarker(1, 0, -1, int(mx), int(my), chest.x, chest.y, -1, 0), 1);  // key 0: world place
    scene.worldMapArea = 0;
    gm.camera->viewTarget = Vector4(chest.x, chest.y, 0, 1);
    game.minimapMode = 1;
    canvas.ops.clear();
    DrawHudOn(game, gm, canvas, textures);
    auto icons = canvas.Of("icon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_FLOAT_EQ((icons[0].x0 + icons[0].x1) / 2, 876);
    EXPECT_FLOAT_EQ((icons[0].y0 + icons[0].y1) / 2, 83);
    // A marker kept by its minimap pixel (key 1) lands within the pixel's rounding.
    std::memset(gm.interfaceBlocks.markers, 0, sizeof gm.interfaceBlocks.markers);
    scene.worldMapArea = 1;
    ASSERT_EQ(AutoMap::AddMarker(1, 1, -1, int(mx), int(my), chest.x, chest.y, -1, 0), 1);
    canvas.ops.clear();
    DrawHudOn(game, gm, canvas, textures);
    icons = canvas.Of("icon");
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_NEAR((icons[0].x0 + icons[0].x1) / 2, 876, 144.0f / 90.0f * 4.0f);
    EXPECT_NEAR((icons[0].y0 + icons[0].y1) / 2, 83, 144.0f / 90.0f * 4.0f);
}

}  // namespace
