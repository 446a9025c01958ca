// Icon cells, small glyphs and the overhead gauges as their list of draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "field/icons.h"

namespace {

// Item sheets hold 16 x 16 cells, so 300 is 256 + 44: second sheet, row 2, column 12, giving u0
// 12/16 and v0 2/16. Skill cells are 48 texels wide on a 512 sheet, ten to a row, so 23 lands in
// column 3, row 2 (144, 96). Large icons stand four to a row and sixteen to a texture, so 18 is
// the third cell of the second.
TEST(FieldIcons, CellsOfTheSheets) {
    struct Case {
        const char* what;
        IconCell cell;
        int sheet;
        float u0, v0, u1;
    };
    const Case cases[] = {
        {"item 0", ItemIconCell(0), 0, 0.0f, 0.0f, 0.0625f},
        {"item 300: second sheet, cell (12, 2)", ItemIconCell(300), 1, 0.75f, 0.125f, 0.8125f},
        {"item 511", ItemIconCell(511), 1, 0.9375f, 0.9375f, 1.0f},
        {"item 512 draws nothing", ItemIconCell(512), -1, 0, 0, 0},
        {"item -1 draws nothing", ItemIconCell(-1), -1, 0, 0, 0},
        {"skill 23: cell (144, 96)", SkillIconCell(23), 0, 144.0f / 512.0f, 96.0f / 512.0f, 192.0f / 512.0f},
        {"large 5: first texture, cell (1, 1)", LargeIconCell(5), 0, 0.25f, 0.25f, 0.5f},
        {"large 18: second texture, cell (2, 0)", LargeIconCell(18), 1, 0.5f, 0.0f, 0.75f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cell.sheet, c.sheet) << c.what;
        // For an icon that draws nothing only sheet -1 is checked, so the zero coordinates in
        // those rows are fillers.
        if (c.sheet < 0) continue;
        EXPECT_FLOAT_EQ(c.cell.u0, c.u0) << c.what;
        EXPECT_FLOAT_EQ(c.cell.v0, c.v0) << c.what;
        EXPECT_FLOAT_EQ(c.cell.u1, c.u1) << c.what;
    }
}

TEST(FieldIcons, SmallGlyphsAndColour) {
    struct Case {
        int type;
        float u, v;
        int cells;
    };
    const Case cases[] = {{0, 0.8125f, 0.6875f, 1}, {5, 0.3125f, 0.125f, 1}, {6, 0.875f, 0.8125f, 2},
                          {7, 0.875f, 0.875f, 2},   {11, 0.9375f, 0.75f, 1}, {12, 0.0f, 0.875f, 1},
                          {40, 0.0f, 0.875f, 1}};
    for (const Case& c : cases) {
        const GlyphCell g = SmallGlyphCell(c.type);
        EXPECT_FLOAT_EQ(g.u, c.u) << c.type;
        EXPECT_FLOAT_EQ(g.v, c.v) << c.type;
        EXPECT_EQ(g.cells, c.cells) << c.type;
    }
    // The call's alpha masks the colour's own alpha byte; out-of-range alphas clamp.
    EXPECT_EQ(IconColour(0xFF123456u, 0.5f), 0x7F123456u);
    // An opaque call leaves the colour's own alpha of 0x40 as it is. The 0.5 above becomes 127.5,
    // cut to 0x7F.
    EXPECT_EQ(IconColour(0x40FFFFFFu, 1.0f), 0x40FFFFFFu);
    EXPECT_EQ(IconColour(0xFFFFFFFFu, 2.0f), 0xFFFFFFFFu);
    // An alpha of -1 is held at 0, which clears the alpha byte and leaves the colour bits alone.
    EXPECT_EQ(IconColour(0xFFFFFFFFu, -1.0f), 0x00FFFFFFu);
}

// A monster at (480, 272) with full HP and nothing running.
GaugeSource Monster() {
    GaugeSource s;
    s.hp = s.maxHp = 100.0f;
    // Kind 4 gets the red fill 0xFF3F3F. The bar counter keeps its default, which shows no bar, so
    // a test that wants one must set hpBarCounter.
    s.kind = 4;
    return s;
}

// Keeps the ops in their draw order, which lets the tests use an index as the place in the
// drawing: rects[0] is the background and rects[1] the fill on top of it.
std::vector<GaugeOp> Of(const std::vector<GaugeOp>& ops, GaugeOp::Kind kind) {
    std::vector<GaugeOp> out;
    for (const GaugeOp& op : ops)
        if (op.kind == kind) out.push_back(op);
    return out;
}

TEST(OverheadGauges, ConditionIconsAndHpBar) {
    GaugeSource s = Monster();
    s.conditions[3] = 10.0f;
    // Condition 12 is running but adds neither an icon nor any width to the row.
    s.conditions[12] = 10.0f;  // no icon
    s.hpBarCounter = 1;
    s.hp = 50.0f;
    const auto ops = BuildActorGauges(s, 480.4f, 272.0f, 0, false);
    const auto icons = Of(ops, GaugeOp::kLargeIcon);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].icon, 3);
    // A single 16-wide icon starts 8 left of the anchor, whose fraction is dropped (480.4 gives
    // 472), and 5 below it (272 gives 277).
    EXPECT_FLOAT_EQ(icons[0].x0, 480.0f - 8.0f);
    EXPECT_FLOAT_EQ(icons[0].y0, 277.0f);
    const auto rects = Of(ops, GaugeOp::kRect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_FLOAT_EQ(rects[0].x0, 455.0f);  // round(480.4 - 24) - 1
    // The bar proper is 48 wide from 456 to 504, and the black background reaches one further on
    // each side: 455 to 505.
    EXPECT_FLOAT_EQ(rects[0].x1, 505.0f);
    EXPECT_EQ(rects[0].rgb, 0u);
    // 48 x 50 / 100 = 24.
    EXPECT_FLOAT_EQ(rects[1].x1 - rects[1].x0, 24.0f);  // half the HP
    EXPECT_EQ(rects[1].rgb, 0xFF3F3Fu);

    // Several icons centre their row on the anchor, 16 apart.
    s.conditions[0] = 1.0f;
    s.conditions[11] = 1.0f;
    // Conditions 0, 3 and 11 make a row 48 wide, so it starts at 100 - 24 = 76 and the third icon
    // stands at 76 + 2 x 16 = 108. The icons come in condition order, whatever order the timers
    // were set in.
    const auto three = Of(BuildActorGauges(s, 100.0f, 50.0f, 0, false), GaugeOp::kLargeIcon);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].icon, 0);
    EXPECT_EQ(three[2].icon, 11);
    EXPECT_FLOAT_EQ(three[0].x0, 76.0f);
    EXPECT_FLOAT_EQ(three[2].x0, 108.0f);
}

TEST(OverheadGauges, WhatEachActorShows) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer. A setter that needs a capture would not compile here.
        void (*set)(GaugeSource&);
        size_t icons, rects;
        uint32_t hpColour;  // of the fill when rects show the HP bar
    };
    // The row with a maximum of 0.9 sets HP to 1.0 so that it passes the check on HP below 1; the
    // bar is then withheld only because 0.9 is 0 as an integer.
    const Case cases[] = {
        {"below 1 HP nothing", [](GaugeSource& s) { s.hp = 0.5f, s.hpBarCounter = 5, s.conditions[0] = 1; }, 0, 0, 0},
        {"no counter, no bar", [](GaugeSource& s) { s.hpBarCounter = 0; }, 0, 0, 0},
        {"the lock-on target's bar is the HUD's", [](GaugeSource& s) { s.hpBarCounter = 3, s.lockOnTarget = true; },
         0, 0, 0},
        {"max HP below 1 as an integer", [](GaugeSource& s) { s.hpBarCounter = 3, s.maxHp = 0.9f, s.hp = 1.0f; }, 0, 0,
         0},
        {"party colour", [](GaugeSource& s) { s.hpBarCounter = 3, s.kind = 1; }, 0, 2, 0x00FFB8u},
        {"kind bit 8 as a monster", [](GaugeSource& s) { s.hpBarCounter = 3, s.kind = 8; }, 0, 2, 0xFF3F3Fu},
        {"others yellow", [](GaugeSource& s) { s.hpBarCounter = 3, s.kind = 2; }, 0, 2, 0xFFFF00u},
        {"a plain part shows neither icons nor bar",
         [](GaugeSource& s) { s.subPart = true, s.partKind = 1, s.hpBarCounter = 3, s.conditions[2] = 1; }, 0, 0, 0},
        {"another part shows both",
         [](GaugeSource& s) { s.subPart = true, s.partKind = 0, s.hpBarCounter = 3, s.conditions[2] = 1; }, 1, 2,
         0xFF3F3Fu},
        {"a countdown only for party characters", [](GaugeSource& s) { s.countdown = 100; }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh monster, so a setter names just what differs and nothing
        // carries over to the next row.
        GaugeSource s = Monster();
        c.set(s);
        const auto ops = BuildActorGauges(s, 200.0f, 100.0f, 0, false);
        EXPECT_EQ(Of(ops, GaugeOp::kLargeIcon).size(), c.icons) << c.what;
        const auto rects = Of(ops, GaugeOp::kRect);
        ASSERT_EQ(rects.size(), c.rects) << c.what;
        if (c.rects == 2) {
            EXPECT_EQ(rects[1].rgb, c.hpColour) << c.what;
        }
    }
}

TEST(OverheadGauges, CountdownBarFillsThenBlinks) {
    GaugeSource s = Monster();
    s.kind = 1;
    s.party = true;
    s.countdown = 120;
    auto rects = Of(BuildActorGauges(s, 100.0f, 100.0f, 0, false), GaugeOp::kRect);
    ASSERT_EQ(rects.size(), 3u);
    // The countdown is full at 240, so 120 fills 48 x 120 / 240 = 24.
    EXPECT_FLOAT_EQ(rects[1].x1 - rects[1].x0, 24.0f);  // half filled
    EXPECT_FLOAT_EQ(rects[1].y0, 108.0f);
    EXPECT_EQ(rects[1].rgb, 0x7F7FFFu);
    EXPECT_EQ(rects[2].rgb, 0xCFCFFFu);
    for (const GaugeOp& r : rects) EXPECT_EQ(r.alpha, 255) << "min(120, 30) x 8.5";
    s.countdown = 4;
    rects = Of(BuildActorGauges(s, 100.0f, 100.0f, 0, false), GaugeOp::kRect);
    // The bar fades out over its last 30 counts at 8.5 alpha each: 4 x 8.5 = 34.
    EXPECT_EQ(rects[0].alpha, 34);

    // Full: black, and red over it pulsing with the frame counter.
    s.countdown = 240;
    struct Blink {
        uint32_t frame;
        int alpha;
    };
    // The values fit a triangle wave of 16 frames: up from 0 at frame 0 to 127 at frame 8, and
    // down again. Frame 12 is halfway down and frame 20, being 4 into the next round, halfway up,
    // so both give 63.
    for (const Blink b : {Blink{8, 127}, Blink{0, 0}, Blink{12, 63}, Blink{20, 63}}) {
        rects = Of(BuildActorGauges(s, 100.0f, 100.0f, b.frame, false), GaugeOp::kRect);
        // A full bar has two rectangles where a filling one has three, so rects[1] now means the
        // red pulse and no longer the fill.
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0].alpha, 255);
        EXPECT_EQ(rects[1].rgb, 0xFF0000u);
        EXPECT_EQ(rects[1].alpha, b.alpha) << b.frame;
    }
}

// The glyph texel columns of the charge number, left to right.
std::string ChargeText(const std::vector<GaugeOp>& ops) {
    // Only glyph sprites start at texel row 56, which separates them from the frame and the fill
    // in the same list.
    std::vector<GaugeOp> glyphs;
    for (const GaugeOp& op : Of(ops, GaugeOp::kSprite))
        if (op.v0 == 56.0f) glyphs.push_back(op);
    std::string text;
    // The number is drawn from its last digit leftwards, so the list is read backwards. Glyphs are
    // 4 texels wide: column 28 is the digit 7, and column 40, just past the 9, is the point.
    for (auto it = glyphs.rbegin(); it != glyphs.rend(); ++it)
        text += it->u0 == 40.0f ? '.' : static_cast<char>('0' + static_cast<int>(it->u0) / 4);
    return text;
}

TEST(OverheadGauges, StunBreakAndChargeDisplays) {
    GaugeSource s = Monster();
    s.stunned = 40;
    s.broken = 90;
    auto sprites = Of(BuildActorGauges(s, 100.0f, 100.0f, 0, false), GaugeOp::kSprite);
    ASSERT_EQ(sprites.size(), 1u) << "stunned wins";
    // Alpha stops at 255 for a count of 40; with 3 left, below, it is 3 x 17 = 51.
    EXPECT_EQ(sprites[0].alpha, 255);
    EXPECT_FLOAT_EQ(sprites[0].v0, 160.0f);
    // The label is 33 texels wide on the sheet and drawn at twice that size.
    EXPECT_FLOAT_EQ(sprites[0].x1 - sprites[0].x0, 66.0f);
    s.stunned = 3;
    EXPECT_EQ(Of(BuildActorGauges(s, 100.0f, 100.0f, 0, false), GaugeOp::kSprite)[0].alpha, 51);

    s.stunned = 0;
    sprites = Of(BuildActorGauges(s, 100.0f, 100.0f, 0, false), GaugeOp::kSprite);
    ASSERT_EQ(sprites.size(), 1u);
    // Row 168 holds the broken label, row 160 the stunned one; the broken label shows once the
    // stun count is 0.
    EXPECT_FLOAT_EQ(sprites[0].v0, 168.0f);
    EXPECT_TRUE(Of(BuildActorGauges(s, 100.0f, 100.0f, 0, true), GaugeOp::kSprite).empty()) << "HUD off";

    s.broken = 0;
    s.charge = 90;
    s.stunValue = 30;
    s.stunMax = 60;
    // The number is breakValue x 10 / 3 in hundredths, rounded: 2 gives 0.07 and 37 gives 1.23.
    // 3000 would give 100.00 and is held at 99.99, which keeps the number to five glyphs.
    s.breakValue = 2;  // 6.67 -> 7 hundredths
    const auto ops = BuildActorGauges(s, 100.0f, 100.0f, 0, false);
    sprites = Of(ops, GaugeOp::kSprite);
    // The frame is 54 texels drawn double, 108 wide, and centred on the anchor: 100 - 54 = 46.
    EXPECT_FLOAT_EQ(sprites[0].x0, 46.0f);
    EXPECT_FLOAT_EQ(sprites[0].x1 - sprites[0].x0, 108.0f);
    // The fill is 50 x 30 / 60 = 25 texels plus 2, so it ends at column 112 + 27 = 139 and is
    // drawn 54 wide. A full gauge would take 52 texels.
    EXPECT_FLOAT_EQ(sprites[1].u1, 139.0f) << "r = 25";
    EXPECT_FLOAT_EQ(sprites[1].x1 - sprites[1].x0, 54.0f);
    EXPECT_EQ(ChargeText(ops), "0.07");
    // Glyphs step 8 to the left, so the fourth one drawn, the leading 0 of "0.07", stands 24 left
    // of the first.
    EXPECT_FLOAT_EQ(sprites.back().x0, 46.0f + 142.0f - 24.0f) << "fourth glyph";

    // A maximum of 0 draws the frame and the number, no fill.
    s.stunMax = 0;
    s.breakValue = 3000;
    const auto empty = BuildActorGauges(s, 100.0f, 100.0f, 0, false);
    // The fill is the sprite that starts at column 112, so its absence is checked by that column.
    for (const GaugeOp& op : Of(empty, GaugeOp::kSprite)) EXPECT_NE(op.u0, 112.0f);
    EXPECT_EQ(ChargeText(empty), "99.99");
    s.breakValue = 37;  // 123
    EXPECT_EQ(ChargeText(BuildActorGauges(s, 0, 0, 0, false)), "1.23");
}

// Conditions 2 and 3 stay with the part; the others move, which clears them on the part. The
// owner's running 1.0 in slot 4 becomes 7.0, not the sum of 8.0.
TEST(OverheadGauges, PartsHandConditionsToTheirOwner) {
    float part[15] = {}, owner[15] = {};
    part[2] = 5.0f;
    part[3] = 6.0f;
    part[4] = 7.0f;
    part[13] = 8.0f;
    owner[4] = 1.0f;
    HandConditionsToOwner(part, owner);
    EXPECT_EQ(part[2], 5.0f);
    EXPECT_EQ(part[3], 6.0f);
    EXPECT_EQ(part[4], 0.0f);
    EXPECT_EQ(part[13], 0.0f);
    EXPECT_EQ(owner[4], 7.0f);
    EXPECT_EQ(owner[13], 8.0f);
    EXPECT_EQ(owner[2], 0.0f);
}

// With identity matrices the point is already in clip space, which shows the mapping to a 960 x
// 544 screen with y downwards: 480 + 0.5 x 480 = 720 and 272 - 0.5 x 272 = 136. The second point
// is at the screen's centre, so only its negative depth can reject it.
TEST(OverheadGauges, AnchorProjection) {
    Matrix4 view, projection;
    view.Identity();
    projection.Identity();
    float ax = 0, ay = 0;
    ASSERT_TRUE(ProjectGaugeAnchor(Vector4{0.5f, 0.5f, 0.2f, 1.0f}, view, projection, &ax, &ay));
    EXPECT_FLOAT_EQ(ax, 720.0f);
    EXPECT_FLOAT_EQ(ay, 136.0f);
    EXPECT_FALSE(ProjectGaugeAnchor(Vector4{0.0f, 0.0f, -0.2f, 1.0f}, view, projection, &ax, &ay));
}

}  // namespace

#include "fixtures/sample_gauges.h"

namespace {

// The sample's system sheet keeps the number rows and inks every cell the
// gauges and glyphs draw from.
TEST(SampleGaugePictures, SystemSheetCells) {
    const fixtures::SamplePicture sheet = fixtures::SystemSheetPicture(), numbers = fixtures::NumberSheetPicture();
    for (int y : {0, 16, 240})
        for (int dy = 0; dy < 16; ++dy)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(sheet.At(x, y + dy), numbers.At(x, y + dy)) << x << "," << y + dy;
    // True as soon as one texel in the rectangle has a non-zero alpha byte. The right and bottom
    // edges are exclusive, so neighbouring cells do not count for each other.
    auto inked = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (sheet.At(x, y) >> 24) return true;
        return false;
    };
    // These four are the cells the gauge tests expect: the stunned and broken labels, then the
    // charge frame (54 wide) and its fill at the full 52. Moving a cell in the gauge code means
    // moving it here and in the sample sheet too.
    EXPECT_TRUE(inked(176, 160, 209, 168));
    EXPECT_TRUE(inked(176, 168, 209, 176));
    EXPECT_TRUE(inked(48, 160, 102, 172));
    EXPECT_TRUE(inked(112, 160, 164, 172));
    // d = 10 is the decimal point, at column 40.
    for (int d = 0; d <= 10; ++d) EXPECT_TRUE(inked(4 * d, 56, 4 * d + 4, 64)) << d;
    for (int type = 0; type <= 12; ++type) {
        const GlyphCell g = SmallGlyphCell(type);
        const int x = static_cast<int>(g.u * 256.0f), y = static_cast<int>(g.v * 256.0f);
        EXPECT_TRUE(inked(x, y, x + 16 * g.cells, y + 16)) << type;
    }
}

}  // namespace

#include "../actor/actor_support.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "field/tracked.h"
#include "libmisc/libcpu.h"

using namespace actortest;

namespace {

// A field that records the large icons and item icons drawn.
class IconWatch : public GameMain {
public:
    // Stands in for the real draw and notes the call, so the tests see which icon was asked for
    // and where. The colour and the last argument are dropped.
    void DrawIcon(int icon, float x, float y, float alpha, float scale, uint32_t, int) override {
        calls.push_back({0, icon, x, y, alpha, scale});
    }
    void DrawLargeIcon(int icon, float x, float y, float alpha, float scale, uint32_t, int) override {
        calls.push_back({1, icon, x, y, alpha, scale});
    }
    // The overrides fill this by position, so the order of the fields must match their braces;
    // large is 0 for item icons and 1 for large ones.
    struct Call {
        int large, icon;
        float x, y, alpha, scale;
    };
    std::vector<Call> calls;
};

class FieldIconDraws : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // The link is needed both ways: the field knows its game through owner, and DrawFieldIcon
        // gets from the game to the field through gameMain.
        field.owner = &game;
        game.gameMain = &field;
        view.Identity();
        projection.Identity();
    }
    void TearDown() override {
        // The field is a member of this fixture and is destroyed before the base class, so the
        // game must let go of its address first.
        game.gameMain = nullptr;
        ActorTest::TearDown();
    }
    IconWatch field;
    Matrix4 view, projection;
};

// Codes from 10000 up mean large icons, so 10005 is large icon 5, while 300 stays an item icon.
// The size is given in pixels and becomes a scale on 16: 32 gives 2.0.
TEST_F(FieldIconDraws, TextDrawerCodesReachTheIconDraws) {
    DrawFieldIcon(game, 300, 10, 20, 0.5f, 32);
    DrawFieldIcon(game, 10005, 30, 40, 1.0f, 16);
    ASSERT_EQ(field.calls.size(), 2u);
    EXPECT_EQ(field.calls[0].large, 0);
    EXPECT_EQ(field.calls[0].icon, 300);
    EXPECT_FLOAT_EQ(field.calls[0].scale, 2.0f);
    EXPECT_FLOAT_EQ(field.calls[0].alpha, 0.5f);
    EXPECT_EQ(field.calls[1].large, 1);
    EXPECT_EQ(field.calls[1].icon, 5);
    EXPECT_FLOAT_EQ(field.calls[1].x, 30.0f);
    game.gameMain = nullptr;
    DrawFieldIcon(game, 1, 0, 0, 1.0f, 16);
    EXPECT_EQ(field.calls.size(), 2u) << "outside the field nothing";
}

TEST_F(FieldIconDraws, ActorConditionsAboveItsHead) {
    RecordingChar monster(nullptr, 4);
    monster.maxHp = 100.0f;
    monster.hp = 100.0f;
    // Under the identity matrices x 0.5 lands at 720 and y 0 at 272; the icon then sits 8 left and
    // 5 down, as in the gauge tests. Depth 0.25 puts the monster in front of the eye.
    monster.worldMatrix.SetTranslation(Vector4(0.5f, 0.0f, 0.25f, 0.0f));
    monster.conditionTimers[3] = 30.0f;
    monster.conditionTimers[12] = 30.0f;
    field.DrawActorGauges(&monster, view, projection);
    ASSERT_EQ(field.calls.size(), 1u);
    EXPECT_EQ(field.calls[0].icon, 3);
    EXPECT_FLOAT_EQ(field.calls[0].x, 720.0f - 8.0f);
    EXPECT_FLOAT_EQ(field.calls[0].y, 272.0f + 5.0f);

    // Behind the eye, or below 1 HP: nothing.
    field.calls.clear();
    monster.worldMatrix.SetTranslation(Vector4(0.5f, 0.0f, -0.25f, 0.0f));
    field.DrawActorGauges(&monster, view, projection);
    // Back in front of the eye before the HP drops, so that the next call draws nothing because of
    // the HP alone.
    monster.worldMatrix.SetTranslation(Vector4(0.5f, 0.0f, 0.25f, 0.0f));
    monster.hp = 0.5f;
    field.DrawActorGauges(&monster, view, projection);
    field.DrawActorGauges(nullptr, view, projection);
    EXPECT_TRUE(field.calls.empty());
}

// A tracked monster's gauges come with those of its parts of kind 1, the
// kind being the HP mode word a part keeps from its set entry (1: HP of its
// own), whatever the entry's shape. A part that is drawn hands its running
// conditions (but 2 and 3) to its owner; one that is not keeps them.
TEST_F(FieldIconDraws, TheFieldDrawsThePartsWhoseHpModeIsOne) {
    game.objSets.Init(&game, nullptr);
    RecordingChar monster(nullptr, 4);
    monster.maxHp = monster.hp = 400.0f;
    monster.objSetId = game.objSets.CreateObjectSet("mon", "horn");
    ASSERT_GE(monster.objSetId, 0);
    monster.worldMatrix.SetTranslation(Vector4(0.5f, 0.0f, 0.25f, 0.0f));
    // Part 0 a box sharing the owner's HP (mode 0), part 1 a sphere with 80
    // of its own (mode 1).
    SSubAtariSet entries[2] = {};
    entries[0].kind = 1, entries[0].hpMode = 0, entries[0].hp = 500;
    entries[1].kind = 2, entries[1].hpMode = 1, entries[1].hp = 80;
    monster.partCount = 2;
    // The list comes from CoreMalloc and the parts from new, so the clean-up below has to pair
    // CoreFree with the one and delete with the other.
    monster.partList = static_cast<CSubAtari**>(CoreMalloc(2 * sizeof(CSubAtari*), "salist"));
    for (int i = 0; i < 2; ++i) {
        monster.partList[i] = new CSubAtari;
        monster.InitSubAtari(monster.partList[i], &entries[i], 1);
        // Both parts stand where the monster does, so position cannot be what tells them apart;
        // only their HP mode can.
        monster.partList[i]->worldMatrix.SetTranslation(Vector4(0.5f, 0.0f, 0.25f, 0.0f));
    }
    // Each part runs a different condition, and neither is 2 or 3, so a timer found on the monster
    // shows which part handed it over.
    monster.partList[0]->conditionTimers[5] = 30.0f;
    monster.partList[1]->conditionTimers[6] = 40.0f;
    ASSERT_EQ(field.trackedActors.Add(&monster, 1.0f, nullptr), 0);
    // The recording field is the current one only while the gauges are drawn; the fixture's own is
    // put back before any check can fail.
    SetCurrentGameMain(&field);
    field.DrawFieldGauges();
    SetCurrentGameMain(&gm);
    EXPECT_FLOAT_EQ(monster.conditionTimers[6], 40.0f) << "part 1 is drawn";
    EXPECT_FLOAT_EQ(monster.partList[1]->conditionTimers[6], 0.0f);
    EXPECT_FLOAT_EQ(monster.conditionTimers[5], 0.0f) << "part 0 is not";
    EXPECT_FLOAT_EQ(monster.partList[0]->conditionTimers[5], 30.0f);
    // The tracker lets go of the monster before its parts are deleted. Clearing the list pointer
    // and the count afterwards leaves the monster with no reference to freed memory when it is
    // destroyed at the end of the test.
    field.trackedActors.Reset();
    for (int i = 0; i < 2; ++i) delete monster.partList[i], monster.partList[i] = nullptr;
    CoreFree(monster.partList);
    monster.partList = nullptr;
    monster.partCount = 0;
    game.objSets.ReleaseAll();
}

}  // namespace
