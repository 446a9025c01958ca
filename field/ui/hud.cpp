// The field HUD: the draw lists of PrepareHud and the minimap, marks and day
// clock of DrawHud.
#include "field/ui/hud.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/global.h"
#include "app/pools.h"
#include "core/bytes.h"
#include "field/fielddraw.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "field/sectorfan.h"
#include "field/ui/automap.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"

namespace hud_detail {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kWhite = 0xFFFFFF, kYellow = 0xFFFF3F, kRed = 0xFF0000, kOrange = 0xFFAF00, kGrey = 0x7F7F7F;
// Tested in the game's fieldFlags by DrawHudOn, where it suppresses the map layout only; the round
// minimap does not look at it.
constexpr uint32_t kHudHidden = 0x10;
// Kernel draw states.
enum : int { kBlend = 0, kAddressing = 1, kAlphaTest = 2, kDepthWrite = 5, kCulling = 6, kDepthTest = 7, kDepthFunc = 8 };
// System texture slots of the shell.
constexpr int kSkillSheetIndex = 7, kAtlasIndex = 8, kPlateIndex = 12, kMapIconIndex = 17;
// Game flags.
constexpr int kFlagSystemMenu1 = 521, kFlagSystemMenu2 = 522, kFlagPanelAnyway = 446, kFlagEx = 435;
constexpr int kFlagClock = 514, kFlagHourDisc = 410, kFlagClockOn = 537, kFlagShiftX = 532, kFlagShiftY = 533;
// Stored in place of an index in the explored header when there is nothing to navigate to.
constexpr int kNoTarget = -2;

uint8_t R(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
uint8_t G(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
uint8_t B(uint32_t c) { return static_cast<uint8_t>(c); }

// Builds a vertex from a 0xRRGGBB colour. Alpha is clamped before it is narrowed to a byte, so 300
// becomes 255 and not 44; fields not set here, such as depth, stay zero.
TexVertex2D Vertex(float x, float y, float u, float v, uint32_t rgb, int alpha) {
    TexVertex2D o{};
    o.u = u;
    o.v = v;
    o.r = R(rgb), o.g = G(rgb), o.b = B(rgb);
    o.a = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
    o.x = x;
    o.y = y;
    return o;
}

// Cuts toward zero, so 0.9 hit points count as 0 wherever the panel compares or prints them.
int Whole(float v) { return static_cast<int>(v); }

// Digits of value, right-aligned from the rightmost x to the left; at least
// one, at most `most`; the cell of digit d from u0 + d x cellW.
template <int N>
void Digits(HudList<N>& list, int value, int most, float rightX, float step, float y, float w, float h, float u0,
            float v0, float cellW, uint32_t rgb, int alpha) {
    // Negative values are shown as 0, because the remainder of a negative number would give a
    // negative digit cell.
    value = std::max(value, 0);
    float x = rightX;
    // 305 from x 332 with a step of 8 puts 5 at 332, 0 at 324 and 3 at 316. The stop test looks at
    // what is left of the number, so inner zeros are drawn and leading ones are not. Digits beyond
    // `most` are dropped from the high end.
    for (int i = 0; i < most; ++i) {
        const int d = value % 10;
        list.Rect(x, y, x + w, y + h, u0 + cellW * static_cast<float>(d), v0, u0 + cellW * static_cast<float>(d) + w,
                  v0 + h, rgb, alpha);
        value /= 10;
        if (value == 0) break;
        x -= step;
    }
}

}  // namespace hud_detail

using namespace hud_detail;

// ---- lists ----

template <int N>
bool HudList<N>::Point(float x, float y, float u, float v, uint32_t rgb, int alpha) {
    // A full list refuses the point and stays as it was, so overflow loses pictures but does not
    // write past the array.
    if (count >= N) return false;
    this->v[count++] = Vertex(x, y, u, v, rgb, alpha);
    return true;
}

template <int N>
bool HudList<N>::Rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t rgb,
                      int alpha) {
    // Both corners go in or neither does. A single stray corner would shift the pairing of every
    // later rectangle, since the drawing takes the vertices two by two.
    if (count + 2 > N) return false;
    Point(x0, y0, u0, v0, rgb, alpha);
    Point(x1, y1, u1, v1, rgb, alpha);
    return true;
}

// Only the counters are reset; old vertices stay in the arrays but lie beyond the counts. Clearing
// ready keeps DrawHudLists from drawing lists that are still being filled.
void HudLists::Clear() {
    plates.count = pulse.count = atlas.count = glow.count = spPie.count = spBlink.count = 0;
    skills.count = skillGlow.count = backdrops.count = costDigits.count = 0;
    batchCount = 0;
    ready = 0;
}

HudCanvas::~HudCanvas() = default;

// Read as one little-endian word, which gives the layout R, G and B expect, with the tint's alpha
// in the top byte.
uint32_t OverlayTint(const GameMain& gm) { return ReadU32LE(gm.screenFx.OverlayColor); }

// Modes outside 1..4 fall back to layout 1, so callers can compare the result without range
// checks.
int ViewLayout(const CGame& game) { return game.minimapMode >= 1 && game.minimapMode <= 4 ? game.minimapMode : 1; }

// An hour lasts 900 ticks and tick 0 shows 10. At 12600 ticks the sum is 24 and wraps to 0. One
// subtraction is enough for ticks from 0 to below 34200.
int ShownHour(int32_t ticks) {
    const int h = ticks / 900 + 8;
    const int shown = h + 2;
    return shown >= 24 ? shown - 24 : shown;
}

void MapShift(GameMain& gm, int* x, int* y) {
    *x = gm.GetFlag(kFlagShiftX);
    *y = gm.GetFlag(kFlagShiftY);
}

// Gathers the texture slots for both the prepared lists and the minimap drawing. Where the global
// or field object is missing, the members keep the defaults of HudTextures.
HudTextures HudTexturesOf(const CGame& game) {
    HudTextures t;
    if (const CGlobal* g = game.global) {
        t.atlas = g->systemTextures[kAtlasIndex];
        t.plates = g->systemTextures[kPlateIndex];
        t.skills = g->systemTextures[kSkillSheetIndex];
        t.mapIcons = g->systemTextures[kMapIconIndex];
    }
    if (const GameMain* gm = game.gameMain) {
        const MinimapImage& m = gm->minimap;
        // Clamped so that an out-of-range current index still picks one of the three textures.
        t.minimap = m.textures[std::clamp(m.current, 0, 2)];
        t.minimapWidth = t.minimapHeight = MinimapImage::kSide;
        t.usedWidth = t.usedHeight = m.count;
    }
    return t;
}

// ---- PrepareHud ----

namespace hud_detail {

// The arguments shared by the panel builders. It holds references, so it must not outlive the
// PrepareHudLists call that creates it.
struct Prep {
    CGame& game;
    GameMain& gm;
    HudLists& l;
    int a;           // the HUD alpha
    uint32_t frame;  // the kernel's frame counter
    HudTextures tex;
};

// |(frame mod period) - (period / 2 - 1)| x a / (period / 2): a blink of the period.
float Pulse(uint32_t frame, int period, int a) {
    // For period 16 the middle is 7: frame 7 gives 0, frame 0 gives 7/8 of a and frame 15 the full
    // a. The alpha falls and rises once per period without a jump.
    const int half = period / 2 - 1;
    return static_cast<float>(std::abs(static_cast<int>(frame % static_cast<uint32_t>(period)) - half)) *
           static_cast<float>(a) / static_cast<float>(period / 2);
}

// Builds one row per active member. Plates and attribute icons come from different textures but
// share one vertex list, so each rectangle is paired with a batch that names its texture and first
// vertex.
void PartyRows(Prep& p) {
    for (int i = 0; i < 3; ++i) {
        const int slot = p.gm.activeSlots[i];
        CCharMgr* actor = slot >= 0 ? p.gm.GetPartyActor(slot) : nullptr;
        if (!actor) continue;
        // The rows climb from the bottom at 505, 475 and 445; the lowest one is larger and the
        // others are narrowed below.
        const float y0 = static_cast<float>(505 - 30 * i);
        uint32_t colour = kWhite;
        float w = 128, h = 32, iconX0 = 115, iconX1 = 147;
        if (i > 0) {
            // The two upper rows are dimmed to grey, or to dark red when the member has less than
            // 1 hit point.
            colour = actor->GetStatus(2) < 1.0f ? 0x7F3F3F : kGrey;
            w = 112, h = 28, iconX0 = 100, iconX1 = 128;
        }
        const int n = actor->typeCode;
        // Must follow a successful Rect directly, since it takes the last two vertices as its own.
        // Three rows with two rectangles each need at most 6 of the 8 batches.
        auto batch = [&](int texture) {
            if (p.l.batchCount >= 8) return;
            p.l.batches[p.l.batchCount++] = HudBatch{texture, 2, p.l.plates.count - 2};
        };
        // The type code picks a strip 32 texels high: code 3 reads v 64 to 96. The range test
        // comes first, so another code adds neither a rectangle nor a batch.
        if (n >= 1 && n <= 8 &&
            p.l.plates.Rect(0, y0, w, y0 + h, 0, 32.0f * (n - 1), 128, 32.0f * n, colour, p.a))
            batch(p.tex.plates);
        // Codes 24 to 39 pick the column, so 27 reads u 96 to 128.
        const int t = actor->GetAttackAttribute();
        // A code without a cell of the atlas's attribute row shows no icon.
        if (t >= 24 && t < 40 &&
            p.l.plates.Rect(iconX0, y0, iconX1, y0 + h, 32.0f * (t - 24), 128, 32.0f * (t - 24) + 32, 160, colour, p.a))
            batch(p.tex.atlas);
    }
}

// Writes the fixed frame and the numbers to the atlas list, and the effects to lists of their own,
// because DrawHudLists draws those with other blend states or without a texture.
void LeaderPanel(Prep& p, CCharMgr& leader) {
    HudList<210>& s = p.l.atlas;
    s.Rect(137, 505, 361, 537, 0, 96, 224, 128, kWhite, p.a);
    s.Rect(260, 521, 276, 537, 64, 0, 80, 16, kWhite, p.a);
    // Gold: small digits, at most 8.
    const uint32_t gold = p.gm.fieldState.gold;
    // The modulo keeps the low eight digits and makes the unsigned amount fit an int.
    Digits(s, static_cast<int>(gold % 100000000u), 8, 332, 8, 521, 8, 16, 80, 0, 8, kWhite, p.a);
    // Level.
    s.Rect(155, 488, 179, 504, 0, 0, 24, 16, kWhite, p.a);
    Digits(s, std::max<int>(leader.level, 0), 2, 187, 10, 486, 16, 16, 0, 16, 16, kWhite, p.a);
    // HP.
    const int most = Whole(leader.GetStatus(1)), cur = Whole(leader.GetStatus(2));
    // The order of the tests matters for small maxima: 1 of 1 is yellow before the quarter test is
    // reached. With a maximum of 100, up to 25 is red, 26 to 50 orange, 51 to 99 white and 100
    // yellow.
    uint32_t colour;
    if (cur == most)
        colour = kYellow;
    else if (cur <= most / 4)
        colour = kRed;
    else
        colour = cur > most / 2 ? kWhite : kOrange;
    s.Rect(209, 488, 233, 504, 32, 0, 56, 16, kWhite, p.a);
    Digits(s, cur, 4, 261, 10, 486, 16, 16, 0, 16, 16, colour, p.a);
    // The bar divides by the maximum: none below a maximum of 1.
    if (most >= 1) {
        float w = static_cast<float>(cur) * 193.0f / static_cast<float>(most);
        // Any whole hit point leaves a visible sliver: 1 of 1000 would give 0.193, is raised to
        // 0.5 and rounds to 1 unit.
        if (cur >= 1) w = std::max(w, 0.5f);
        // Negative hit points would otherwise put the right edge left of the bar's start.
        w = std::max(w, 0.0f);
        const float x1 = 154.0f + std::round(w);
        s.Rect(154, 505, x1, 521, 240, 96, 254, 112, kWhite, p.a);
        if (cur == most)
            p.l.glow.Rect(154, 505, x1, 521, 240, 96, 254, 112, kWhite,
                          Whole(Pulse(p.frame, 64, p.a) * 0.75f));
        // Texture coordinates are zero because this list is drawn as flat colour.
        if (cur <= most / 4) p.l.pulse.Rect(154, 505, x1, 521, 0, 0, 0, 0, colour, Whole(Pulse(p.frame, 16, p.a)));
    }
    // Experience line below level 60.
    const int level = leader.level;
    // Shows progress between the previous level's threshold and the next one. With thresholds 100
    // and 300, 150 points give 50 x 206 / 200 = 51.5 units. Level 1 counts from 0.
    if (level < 60) {
        const int prev = level <= 1 ? 0 : p.gm.GetExpForLevel(level - 1, &leader);
        const int next = p.gm.GetExpForLevel(level, &leader);
        const int numerator = static_cast<int>(std::lround(leader.experience)) - prev;
        float width = 0.0f;
        // Equal or falling thresholds leave the width at 0 and avoid a division by zero.
        if (next - prev >= 1) {
            width = static_cast<float>(numerator) * 206.0f / static_cast<float>(next - prev);
            if (numerator != 0) width = std::max(width, 0.5f);
        }
        p.l.backdrops.Rect(150, 503, 150 + width, 505, 0, 0, 0, 0, kRed, p.a);
    }
}

void ActionBlock(Prep& p) {
    HudList<210>& s = p.l.atlas;
    s.Rect(894, 418, 958, 482, 80, 368, 144, 432, kWhite, p.a);
    s.Rect(711, 380, 927, 540, 296, 192, 512, 352, kWhite, p.a);
    // SP dial: a pie reveal of the dial picture.
    const int sp = std::clamp(p.gm.spPool.load(std::memory_order_relaxed), 0, 10000);
    // Both pies use the same centre, square and texture area, so the blinking one lies exactly
    // over the steady one. The fraction scales the sweep from 0.65973 toward 4.08058: one half
    // ends at about 2.370.
    auto pie = [&](auto& list, float fraction, int alpha) {
        TexVertex2D v[7];
        SectorFanRequest q;
        q.vertices = v;
        q.centreX = 805, q.centreY = 468;
        q.left = 722, q.top = 384, q.right = 866, q.bottom = 528;
        q.leftU = 256, q.topV = 352, q.rightU = 400, q.bottomV = 496;
        q.startAngle = 0.65973f;
        q.endAngle = 0.65973f + (4.08058f - 0.65973f) * fraction;
        q.alpha = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
        const int n = BuildSectorFan(q);
        for (int i = 0; i < n; ++i) list.Point(v[i].x, v[i].y, v[i].u, v[i].v, kWhite, alpha);
    };
    // The steady pie follows the exact pool while the blinking one covers only whole thousands:
    // 7650 shows 0.765 steady and 0.7 blinking.
    pie(p.l.spPie, static_cast<float>(sp) / 10000.0f, p.a);
    pie(p.l.spBlink, static_cast<float>(sp / 1000) / 10.0f,
        Whole(Pulse(p.frame, 32, p.a) * 0.5f));
    // EX gauge.
    const int ex = p.gm.GetFlag(kFlagEx);
    // 100000 is a full gauge. The height is cut to whole units and moves the top edge and its v
    // together, so the picture is uncovered from below and not stretched: 50000 gives 12, hence y
    // 446 and v 337. The full picture also adds the top rows that the partial one leaves out.
    const float r = static_cast<float>(ex) * 0.00001f;
    const float h = static_cast<float>(Whole(25.0f * r));
    if (r > 0.9999f)
        s.Rect(857, 429, 889, 461, 256, 320, 288, 352, kWhite, p.a);
    else
        s.Rect(857, 458 - h, 889, 461, 256, 349 - h, 288, 352, kWhite, p.a);
    if (ex >= 100000)
        p.l.glow.Rect(857, 429, 889, 461, 256, 320, 288, 352, kWhite, Whole(Pulse(p.frame, 16, p.a)));
}

// Draws the four shortcut buttons of the leader. Besides filling the lists it counts the flash
// timers down, so each preparation of the HUD moves the flash on by one step.
void SkillDiamond(Prep& p, CCharMgr& leader) {
    static const int kOffsets[4][2] = {{124, 96}, {94, 126}, {64, 96}, {94, 66}};  // right, bottom, left, top
    // Two different indices are needed: the leader's party index finds the shortcut assignments,
    // while the row from the type code finds the skill slots they refer to.
    const int member = p.gm.GetPartyIndexOfActor(&leader);
    const PartyRecord* record = p.gm.GetPartyRecord(member);
    const int row = PartyIndexFromType(leader.typeCode);  // 1..6 -> 0..5, 7 and 8 themselves
    auto* player = dynamic_cast<CPlayer*>(&leader);
    for (int k = 0; k < 4; ++k) {
        const float x0 = static_cast<float>(687 + kOffsets[k][0]), y0 = static_cast<float>(348 + kOffsets[k][1]);
        const int shortcut = record ? record->shortcuts[k] : -1;
        // The look of an empty button: cell 99 in grey and no cost, since a negative cost skips
        // the number further down.
        int icon = 99;
        uint32_t iconColour = kGrey, costColour = kWhite;
        int cost = -1;
        if (shortcut >= 0) {
            // Keeps both array indices in range. Leaving here skips the whole button, and its
            // flash counter is not counted down either.
            if (row < 0 || row > 5 || shortcut > 12) continue;
            const SkillSlotRecord& slot = p.gm.GetPartyRecord(row)->skillSlots[shortcut];
            const int form = p.gm.ResolveSkillForm(slot);
            const SkillRecord* r = form >= 0 ? p.gm.FindSkillRecord(form) : nullptr;
            if (!r || r->icon < 0) continue;
            icon = r->icon;
            cost = p.gm.GetPartySkillSpCost(row, shortcut);
            // A leader that is not a CPlayer cannot be asked for SP, so the skill is shown as
            // unaffordable: grey icon, red cost.
            const bool affordable = player && player->HasSpForSkill(r, 0);
            iconColour = affordable ? kWhite : kGrey;
            costColour = affordable ? kWhite : kRed;
        }
        // The sheet has ten cells of 48 texels per row: icon 23 lies at u 144, v 96.
        const float iu = 48.0f * static_cast<float>(icon % 10), iv = 48.0f * static_cast<float>(icon / 10);
        // The backing is 1.6 times the icon, 76.8 units wide, and shares its centre.
        const float half = 48.0f * 1.6f / 2.0f, cx = x0 + 24.0f, cy = y0 + 24.0f;
        p.l.skills.Rect(cx - half, cy - half, cx + half, cy + half, 448, 448, 512, 512, iconColour, p.a);
        p.l.skills.Rect(x0, y0, x0 + 48, y0 + 48, iu, iv, iu + 48, iv + 48, iconColour, p.a);
        // The flash the used shortcut armed: grown additive copies.
        int32_t& flash = p.gm.buttonFlash[k];
        if (flash > 0) {
            // Counting from 10, the first step has c = 9 and grows by a tenth of the size at nine
            // tenths alpha; the last has c = 0, full growth and no alpha. The reference writes the
            // new count back to the game.
            const int c = --flash;
            const float g = std::round(static_cast<float>(10 - c) * 0.1f * p.gm.buttonFlashSize[k]);
            const int alpha = static_cast<int>(std::lround(static_cast<float>(c) * 0.1f * static_cast<float>(p.a)));
            p.l.skillGlow.Rect(cx - half - g, cy - half - g, cx + half + g, cy + half + g, 448, 448, 512, 512, kWhite,
                               alpha);
            p.l.skillGlow.Rect(x0 - g, y0 - g, x0 + 48 + g, y0 + 48 + g, iu, iv, iu + 48, iv + 48, kWhite, alpha);
        }
        if (cost < 0) continue;
        const float y = y0 + 32.0f;
        // A third digit widens the box from 16 to 24 units around the same centre. The first
        // digit's x moves from 24 to 28 so that the number still ends at the box's right edge.
        const bool wide = cost >= 100;
        p.l.backdrops.Rect(x0 + (wide ? 12 : 16), y, x0 + (wide ? 36 : 32), y + 14, 0, 0, 0, 0, 0x000000, p.a / 2);
        Digits(p.l.costDigits, cost, wide ? 3 : 2, x0 + (wide ? 28 : 24), 8, y, 8, 16, 80, 0, 8, costColour, p.a);
    }
}

// Needs both a current boss and its entry in the tracked actors; the frame is drawn from these
// alone, the bar only while the entry's shown value and the hit points are above 0.
void BossGauge(Prep& p) {
    CCharMgr* boss = p.game.currentBoss;
    if (!boss) return;
    const TrackedEntry* entry = p.gm.trackedActors.FindNth(boss, 0, 1);
    if (!entry) return;
    HudList<210>& s = p.l.atlas;
    s.Rect(16, 16, 40, 48, 0, 64, 24, 96, kWhite, p.a);
    s.Rect(40, 16, 563, 48, 24, 64, 64, 96, kWhite, p.a);
    s.Rect(563, 16, 579, 48, 64, 64, 80, 96, kWhite, p.a);
    s.Rect(579, 16, 801, 48, 80, 64, 126, 96, kWhite, p.a);
    s.Rect(801, 16, 961, 48, 128, 288, 288, 320, kWhite, p.a);
    const float hp = boss->GetStatus(2), most = boss->GetStatus(1);
    if (entry->shown > 0.0f && hp > 0.0f && most > 0.0f) {
        // Each extra layer is one more full bar laid over the last. With 2 extra layers and 70 %
        // left, f is 2.1: two bars span 34 to 807 and the third, at 0.1, covers 77 units from x
        // 730. The loop stops after 16 layers.
        float f = hp / most * static_cast<float>(p.game.bossGaugeLayers + 1);
        for (int layer = 0; f > 0.0f && layer < 16; ++layer, f -= 1.0f) {
            const float x0 = f <= 1.0f ? 807.0f - std::max(1.0f, std::round(773.0f * f)) : 34.0f;
            // Every layer moves 32 texels left in the atlas, so neighbouring layers use different
            // pieces of it.
            const float u = 322.0f - 32.0f * static_cast<float>(layer);
            s.Rect(x0, 21, 807, 37, u, 496, u + 28, 512, kWhite, p.a);
        }
    }
    // Stun: the swoon while it runs, else the stun gathered; none below a maximum of 1.
    const bool swoon = boss->stunTime > 0.0f;
    // Both values are measured against the same maximum and drawn on the same 231 units; only the
    // texture tells them apart.
    const int v = swoon ? Whole(boss->stunTime) : boss->stunValue;
    const int most2 = boss->stunPiyoReg;
    if (v >= 1 && most2 >= 1) {
        const float width = std::max(1.0f, static_cast<float>(v) * 231.0f / static_cast<float>(most2));
        const float u = swoon ? 386.0f : 354.0f;
        s.Rect(807 - width, 32, 807, 48, u, 496, u + 24, 512, kWhite, p.a);
    }
}

}  // namespace hud_detail

// Rebuilds the lists from the current game state without drawing anything. Clear comes first and
// ready last, so DrawHudLists can take them as a complete set; textures are passed in because the
// plate batches store their slots.
void PrepareHudLists(CGame& game, GameMain& gm, const HudTextures& textures) {
    HudLists& l = gm.hud.lists;
    l.Clear();
    Prep p{game, gm, l, std::clamp(static_cast<int>(std::lround(gm.interfaceFade[0] * 255.0f)), 0, 255),
           game.kernel ? game.kernel->frameSerial : 0, textures};
    CCharMgr* leader = gm.GetLeader();
    // Either system menu flag hides the party panel unless the override flag is set. The boss
    // gauge is outside this test and is prepared even without a leader.
    const bool panel = (gm.GetFlag(kFlagSystemMenu1) == 0 && gm.GetFlag(kFlagSystemMenu2) == 0) ||
                       gm.GetFlag(kFlagPanelAnyway) != 0;
    if (panel && leader) {
        PartyRows(p);
        LeaderPanel(p, *leader);
        ActionBlock(p);
        SkillDiamond(p, *leader);
    }
    BossGauge(p);
    l.ready = 1;
}

void CGame::PrepareHud() {
    if (!gameMain) return;
    PrepareHudLists(*this, *gameMain, HudTexturesOf(*this));
    gameMain->hudReady = 1;
}

// ---- drawing the lists ----

namespace hud_detail {

// A copy of the list with every colour modulated by the tint.
template <int N>
const TexVertex2D* Tinted(const HudList<N>& list, uint32_t tint, TexVertex2D* out) {
    // Works on a copy so that drawing the same lists twice does not tint them twice. Each channel
    // is multiplied and divided by 255: 128 with 128 gives 64, and 255 leaves the other factor as
    // it is. The tint's alpha fades the vertices too; out must have room for list.count of them.
    const uint32_t tr = R(tint), tg = G(tint), tb = B(tint), ta = tint >> 24;
    for (int i = 0; i < list.count; ++i) {
        out[i] = list.v[i];
        out[i].r = static_cast<uint8_t>(out[i].r * tr / 255);
        out[i].g = static_cast<uint8_t>(out[i].g * tg / 255);
        out[i].b = static_cast<uint8_t>(out[i].b * tb / 255);
        out[i].a = static_cast<uint8_t>(out[i].a * ta / 255);
    }
    return out;
}

}  // namespace hud_detail

// The order of the calls is the stacking order: plates, pulse, atlas pictures, dial and glows,
// skills, then costs. Each block that changes a draw state puts it back, since the next one relies
// on it.
void DrawHudLists(const HudLists& l, HudCanvas& c, const HudTextures& t, uint32_t tint) {
    if (!l.ready) return;
    // One buffer serves every list in turn, so a canvas must be done with the vertices when
    // Sprites or Fan returns. It has to be as long as the longest list.
    TexVertex2D buffer[210];
    auto sprites = [&](const auto& list, int slot) {
        if (list.count > 1) c.Sprites(slot, Tinted(list, tint, buffer), list.count / 2);
    };
    auto fan = [&](const auto& list, int slot) {
        if (list.count > 2) c.Fan(slot, Tinted(list, tint, buffer), list.count);
    };
    // The list is tinted once and then drawn one rectangle at a time, because the texture changes
    // between a row's plate and its icon; keeping the batch order puts the icon over the plate.
    if (l.plates.count > 0) {
        Tinted(l.plates, tint, buffer);
        for (int b = 0; b < l.batchCount; ++b) c.Sprites(l.batches[b].texture, buffer + l.batches[b].first, 1);
    }
    // Drawn before the atlas list, so the frame and digits stay on top of the pulsing colour.
    if (l.pulse.count > 0) {
        c.State(kBlend, 1);
        c.State(kAlphaTest, 0);
        sprites(l.pulse, -1);
        c.State(kBlend, 0);
        c.State(kAlphaTest, 1, 15);
    }
    sprites(l.atlas, t.atlas);
    // The culling state stays 1 until both fans are drawn; the glow between them needs only the
    // blend change.
    c.State(kCulling, 1);
    fan(l.spPie, t.atlas);
    c.State(kBlend, 1);
    c.State(kAlphaTest, 0);
    sprites(l.glow, t.atlas);
    fan(l.spBlink, t.atlas);
    c.State(kBlend, 0);
    c.State(kAlphaTest, 1, 15);
    c.State(kCulling, 0);
    sprites(l.skills, t.skills);
    if (l.skillGlow.count > 0) {
        c.State(kBlend, 1);
        sprites(l.skillGlow, t.skills);
        c.State(kBlend, 0);
    }
    sprites(l.backdrops, -1);
    sprites(l.costDigits, t.atlas);
}

// ---- DrawHud ----

namespace hud_detail {

// A drawing window: its rectangle, the point where the view target falls, and the screen units per
// world unit. The same mark code serves the minimap and the map view by taking one of these.
struct Region {
    float x0, y0, w, h, cx, cy, scale;
    // The inset moves all four edges inward. The test is rectangular even for the round minimap.
    bool Inside(float x, float y, float inset) const {
        return x >= x0 + inset && x <= x0 + w - inset && y >= y0 + inset && y <= y0 + h - inset;
    }
};

// Full strength within 3 units of height, 0.5 at a difference of 5, and 0.2 from 6.2 on, so marks
// on other floors fade but stay visible.
float HeightFactor(float dz) { return std::clamp(1.0f - (std::fabs(dz) - 3.0f) / 4.0f, 0.2f, 1.0f); }

// Multiplies the colour channels only and leaves the tint's alpha out; the marks get their alpha
// separately.
uint32_t Tint(uint32_t rgb, uint32_t tint) {
    return (R(rgb) * R(tint) / 255u) << 16 | (G(rgb) * G(tint) / 255u) << 8 | (B(rgb) * B(tint) / 255u);
}

// lo and hi are the extents around the rounded centre: 2 and 2 make a square of 4 units, 1 and 2
// one of 3. Rounding first keeps the size constant while the mark moves, and a centre too near the
// edge drops the whole dot.
void Dot(HudCanvas& c, const Region& r, float px, float py, float lo, float hi, uint32_t rgb, int alpha) {
    const float x = std::round(px), y = std::round(py);
    if (!r.Inside(x, y, 1.0f)) return;
    const TexVertex2D v[2] = {Vertex(x - lo, y - lo, 0, 0, rgb, alpha), Vertex(x + hi, y + hi, 0, 0, rgb, alpha)};
    c.Sprites(-1, v, 1);
}

void Minimap(HudCanvas& c, const HudTextures& t, float A) {
    if (t.minimap < 0) return;
    // The extra half in the divisor keeps the range just short of the used size.
    const float su = static_cast<float>(t.minimapWidth) * static_cast<float>(t.usedWidth) /
                     (static_cast<float>(t.minimapWidth) + 0.5f);
    const float sv = static_cast<float>(t.minimapHeight) * static_cast<float>(t.usedHeight) /
                     (static_cast<float>(t.minimapHeight) + 0.5f);
    const int alpha = Whole(A * 0.75f * 255.0f);
    TexVertex2D v[18];
    // The raster's row 0 is the window's south edge: v grows toward the north.
    auto at = [&](float ox, float oy) {
        // The disc's centre reads the middle of the used range, and an offset of 72 of 144 units
        // reaches its edge.
        return Vertex(876.0f + ox, 83.0f + oy, su * (0.5f + ox / 144.0f), sv * (0.5f - oy / 144.0f), kWhite, alpha);
    };
    v[0] = at(0, 0);
    // Seventeen rim points at steps of a sixteenth turn, starting at the top and going right. The
    // last repeats the first to close the disc, which makes 18 with the centre.
    for (int i = 0; i <= 16; ++i) {
        const float angle = static_cast<float>(i) * kPi / 8.0f;
        v[i + 1] = at(72.0f * std::sin(angle), -72.0f * std::cos(angle));
    }
    c.State(kAddressing, 2);
    c.Fan(t.minimap, v, 18);
}

// Draws the map icons that belong to the current scene and lie near the view target. The tests run
// from cheap to costly: kind, area, map, then distance.
void Markers(HudCanvas& c, GameMain& gm, const HudTextures& t, const Region& r, bool map, const Vector4& view,
             int sx, int sy, float A) {
    const MapScene* scene = gm.mapScene;
    if (!scene) return;
    MapMarker markers[AutoMap::kMarkerCount];
    AutoMap::ReadMarkers(markers);
    const int half = map ? 16 : 8;
    // The HUD's frame is the explored grid's: a point of the map at point + shift.
    const float gx = view.x + static_cast<float>(sx), gy = view.y + static_cast<float>(sy);
    for (const MapMarker& m : markers) {
        int kind = m.kind;
        // Kinds above 42 are looked up first and then checked like the others; a result outside
        // 1..41, and 42 itself, draws nothing.
        if (kind > 42) kind = gm.GetMap3DConObject(kind);
        if (kind < 1 || kind > 41) continue;
        if (m.key != scene->worldMapArea) continue;
        // Two zero ids fit every map of the area; otherwise both must match the scene's name key.
        const bool anyMap = m.mapIdA == 0 && m.mapIdB == 0;
        if (!anyMap && (static_cast<uint32_t>(m.mapIdA) != scene->nameKey[0] ||
                        static_cast<uint32_t>(m.mapIdB) != scene->nameKey[1]))
            continue;
        float wx, wy;
        // Area 0 stores world coordinates, which need the shift to reach the grid's frame. In
        // other areas the converted map position is compared with the shifted view centre as it
        // is.
        if (m.key == 0) {
            wx = m.worldX + static_cast<float>(sx);
            wy = m.worldY + static_cast<float>(sy);
        } else {
            MinimapToWorld(static_cast<float>(m.mapX), static_cast<float>(m.mapY), &wx, &wy);
        }
        const float dx = wx - gx, dy = wy - gy;
        if (map) {
            // The minimap adds a round limit: 2300 is the square of about 48 world units, some 77
            // screen units at its scale of 1.6.
            if (std::fabs(dx) > 130.0f || std::fabs(dy) > 130.0f) continue;
        } else if (std::fabs(dx) > 50.0f || std::fabs(dy) > 50.0f || dx * dx + dy * dy > 2300.0f) {
            continue;
        }
        // Screen y grows downward while world y grows toward the north, hence the minus sign.
        const float x = r.cx + dx * r.scale, y = r.cy - dy * r.scale;
        if (!r.Inside(x, y, static_cast<float>(half / 4))) continue;
        c.SheetIcon(t.mapIcons, kind, x - static_cast<float>(half), y - static_cast<float>(half),
                    x + static_cast<float>(half), y + static_cast<float>(half), A);
    }
}

// Bit 2 of kind is required and bit 8 rules the object out. A showFlag of 0 ends the records, -1
// needs no flag, and one record that is shown and not hidden is enough.
bool ShownOnMinimap(GameMain& gm, CCharMgr& o) {
    if (!(o.kind & 2) || (o.kind & 8)) return false;
    for (const CharMarkRecord& m : o.markRecords) {
        if (m.showFlag == 0) break;
        const bool shown = m.showFlag == -1 || (m.showFlag > 0 && gm.GetFlag(m.showFlag) != 0);
        const bool hidden = m.hideFlag >= 0 && gm.GetFlag(m.hideFlag) != 0;
        if (shown && !hidden) return true;
    }
    return false;
}

void ObjectDots(HudCanvas& c, CGame& game, GameMain& gm, const Region& r, bool map, const Vector4& view, float A,
                uint32_t tint) {
    // Walks the whole arrange pool, passing over entries without a character, sub-hit objects and
    // objects with less than 1 hit point.
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CCharMgr* o = ToCharMgr(ArrangePool::At(i));
        if (!o || !ShownOnMinimap(gm, *o) || o->IsSubAtari() || o->GetStatus(2) < 1.0f || o == game.currentBoss)
            continue;
        const bool hostile = (o->kind & 4) != 0;
        const Vector4 p = o->Position();
        const int alpha = Whole(A * HeightFactor(p.z - view.z) * 255.0f);
        const float x = r.cx + (p.x - view.x) * r.scale, y = r.cy - (p.y - view.y) * r.scale;
        // Bit 4 of kind decides between red and blue; the tint is applied here because a dot's
        // vertices go straight to the canvas.
        const uint32_t rgb = Tint(hostile ? kRed : 0x007FFF, tint);
        if (map)
            Dot(c, r, x, y, 2, 2, rgb, alpha);
        else
            Dot(c, r, x, y, 1, hostile ? 1 : 2, rgb, alpha);
    }
}

// Shows the target as an icon while it lies inside the view, and otherwise as an arrow on the rim
// turned toward it. The header holds the target's x and y as floats at bytes 0 and 4 and the index
// at byte 8.
void NavigationMark(HudCanvas& c, GameMain& gm, const HudTextures& t, const Region& r, bool map, const Vector4& view,
                    int sx, int sy, float A, uint32_t tint) {
    const uint8_t* header = gm.interfaceBlocks.exploredHeader;
    const int32_t index = ReadI32LE(header + 8);
    if (index == kNoTarget || !gm.mapScene || gm.mapScene->worldMapArea != 0) return;
    const float tx = std::bit_cast<float>(ReadU32LE(header)), ty = std::bit_cast<float>(ReadU32LE(header + 4));
    // The stored target already includes the map shift, so the shift is taken off along with the
    // view position.
    const float ox = tx - view.x - static_cast<float>(sx), oy = ty - view.y - static_cast<float>(sy);
    const float qx = r.cx + ox * r.scale, qy = r.cy - oy * r.scale;
    const float px = qx - 4.0f, py = qy - 4.0f;
    const uint32_t rgb = tint & 0xFFFFFF;
    auto icon = [&](float x, float y) {
        c.Rect(t.atlas, x - 16, y - 16, x + 16, y + 16, 0.1875f, 0.9375f, 0.25f, 1.0f, A, 0.0f, rgb);
    };
    auto arrow = [&](float x, float y, float angle) {
        c.Rect(t.atlas, x - 16, y - 16, x + 16, y + 16, 0.125977f, 0.938477f, 0.186523f, 0.999023f, A, angle, rgb);
    };
    if (!map) {
        if (std::hypot(qx - 867.0f, qy - 81.0f) < 56.0f) {
            icon(qx, qy);
            return;
        }
        // The lower bound on the length prevents a division by zero when the point falls on the
        // centre.
        const float dx = px - 876.0f, dy = py - 83.0f, len = std::max(std::hypot(dx, dy), 0.0001f);
        arrow(876.0f + dx / len * 56.0f, 83.0f + dy / len * 56.0f, -AngleOf(876.0f + 4.0f - px, 83.0f - py));
        return;
    }
    if (std::fabs(qx - 231.0f) < 224.0f && std::fabs(qy - 134.0f) < 120.0f) {
        icon(qx, qy);
        return;
    }
    // The weights 9 and 16 even out the screen's proportions before the direction is normalised.
    // The arrow then lies on an ellipse with radii 224 and 120: a target straight to the right
    // puts it at x 464, y 136.
    float dx = (px - 240.0f) * 9.0f, dy = (py - 136.0f) * 16.0f;
    const float len = std::max(std::hypot(dx, dy), 0.0001f);
    dx /= len, dy /= len;
    arrow(240.0f + dx * 224.0f, 136.0f + dy * 120.0f, -AngleOf(240.0f + 4.0f - px, 136.0f - py));
}

// Marks each active member with at least 1 hit point, the leader as a turned triangle and the
// others as dots.
void PartyMarks(HudCanvas& c, CGame& game, GameMain& gm, const Region& r, bool map, const Vector4& view, float A,
                uint32_t tint) {
    CCharMgr* leader = gm.GetLeader();
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        const int slot = gm.activeSlots[s];
        CCharMgr* a = slot >= 0 ? gm.GetPartyActor(slot) : nullptr;
        if (!a || a->GetStatus(2) < 1.0f) continue;
        // Members with bit 1 in kind can be hidden by their party record; for others the record is
        // not asked.
        if ((a->kind & 1) && gm.GetPartyRecord(slot) && gm.GetPartyRecord(slot)->hideGauges) continue;
        const Vector4 p = a->Position();
        const float x = r.cx + (p.x - view.x) * r.scale, y = r.cy - (p.y - view.y) * r.scale;
        const float f = HeightFactor(p.z - view.z);
        if (a == leader) {
            if (x < r.x0 + 2 || y < r.y0 + 2 || x > r.x0 + r.w - 4 || y > r.y0 + r.h - 4) continue;
            // The tip starts at the top of the triangle, and the added half turn makes facing 0
            // point down the screen and facing pi point up.
            const float angle = a->facing + kPi, cs = std::cos(angle), sn = std::sin(angle);
            const float corners[3][2] = {{0, -4}, {4, 4}, {-4, 4}};
            const int alpha = Whole(255.0f * A * f);
            TexVertex2D v[3];
            for (int i = 0; i < 3; ++i) {
                const float cx = corners[i][0], cy = corners[i][1];
                v[i] = Vertex(x + cx * cs - cy * sn, y + cx * sn + cy * cs, 0, 0, Tint(0x00FF00, tint), alpha);
            }
            c.Fan(-1, v, 3);
        } else {
            Dot(c, r, x, y, 2, 2, Tint(0x00DF00, tint), Whole(A * f * 255.0f));
        }
    }
    (void)game;
    (void)map;
}

// Places a cursor on a vertical bar by the view target's height between the scene's limits.
// Halfway gives 0.5 x 204 + 32 = y 134.
void HeightGauge(HudCanvas& c, GameMain& gm, const Vector4& view, float A) {
    const TexVertex2D bar[2] = {Vertex(463, 32, 0, 0, 0, Whole(A * 0.5f * 255.0f)),
                                Vertex(465, 240, 0, 0, 0, Whole(A * 0.5f * 255.0f))};
    c.Sprites(-1, bar, 1);
    const MapScene* s = gm.mapScene;
    const float low = s ? static_cast<float>(s->viewHeightLow) : 0.0f;
    const float high = s ? static_cast<float>(s->viewHeightHigh) : 0.0f;
    // A flat map has no range: the cursor stands at the top.
    const float share = high > low ? (view.z - low) / (high - low) : 1.0f;
    // The travel is 204 because the cursor is 4 units high: at the low end it stands at 236 and
    // ends with the bar at 240.
    const float y = static_cast<float>(Whole((1.0f - share) * 204.0f + 32.0f));
    // A plain white bar: the texels named for the cursor hold the popups'
    // digits "0" and "1" in the one atlas the gauge could be cut from.
    const TexVertex2D cursor[2] = {Vertex(458, y, 0, 0, kWhite, Whole(A * 255.0f)),
                                   Vertex(474, y + 4, 0, 0, kWhite, Whole(A * 255.0f))};
    c.Sprites(-1, cursor, 1);
    const uint32_t white = static_cast<uint32_t>(std::clamp(Whole(A * 255.0f), 0, 255)) << 24 | kWhite;
    // Centres the label on a slot 15 units wide; text wider than that reaches out to the left.
    c.Text(456 + (15 - c.TextWidth("High", 0.75f)) / 2, 16, 0.75f, white, "High");
    c.Text(456 + (15 - c.TextWidth("Low", 0.75f)) / 2, 248, 0.75f, white, "Low");
}

// Draws the frame, the sliding day disc and the dial with its hour wipe. It also moves its own
// fade by 0.2 a call, so the fade rests while DrawHudOn returns early.
void DayClock(HudCanvas& c, GameMain& gm, const HudTextures& t, float A, uint32_t tint) {
    HudState& h = gm.hud;
    if (gm.GetFlag(kFlagClockOn))
        h.clockGlow = std::min(1.0f, h.clockGlow + 0.2f);
    else
        h.clockGlow = std::max(0.0f, h.clockGlow - 0.2f);
    const float C = A * h.clockGlow;
    const int alpha = Whole(C * 255.0f);
    auto rect = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float depth) {
        TexVertex2D v[2] = {Vertex(x0, y0, u0, v0, kWhite, alpha), Vertex(x1, y1, u1, v1, kWhite, alpha)};
        // Turns the 0..1 depth into the vertex's 16 bits: 0.1 becomes 6553.
        v[0].depth = v[1].depth = static_cast<uint16_t>(depth * 65535.0f);
        c.Sprites(t.atlas, v, 1);
    };
    rect(737, 0, 833, 96, 192, 0, 288, 96, 0.0f);
    const int32_t ticks = gm.GetFlag(kFlagClock);
    // The hour is worked out again only when the tick flag has changed.
    if (ticks != h.clockTicks) {
        h.clockTicks = ticks;
        h.clockHour = ShownHour(ticks);
    }
    const int H = h.clockHour;
    const bool disc = gm.GetFlag(kFlagHourDisc) != 0;
    // Picks the disc picture 56 texels apart: morning at 0, afternoon at 56, and a third one at
    // 112 when the hour disc is off.
    const float o = !disc ? 112.0f : H >= 12 ? 56.0f : 0.0f;
    c.State(kDepthTest, 1);
    c.State(kDepthWrite, 1);
    c.State(kDepthFunc, 4);
    c.State(kAlphaTest, 1, 31);
    // This disc goes first because it writes the depth that the second one is compared with; both
    // must use the same 0.1.
    rect(754, 18, 810, 74, 160, 320 + o, 216, 376 + o, 0.1f);
    if (disc) {
        const float od = H < 12 ? 56.0f : 0.0f;
        const int tt = H < 12 ? H : H - 12;
        // The other half-day's disc slides in diagonally from the upper right. At 18 hours tt is 6
        // and it stands 28 units off; at 0 and 12 it is a full 56 away.
        const float g = static_cast<float>(Whole((1.0f - static_cast<float>(tt) / 12.0f) * 56.0f));
        c.State(kDepthFunc, 3);
        rect(754 + g, 18 - g, 810 + g, 74 - g, 160, 320 + od, 216, 376 + od, 0.1f);
    }
    // Depth and alpha tests go back to 0 before the dial, which is drawn at depth 0.
    c.State(kAlphaTest, 0);
    c.State(kDepthFunc, 0);
    c.State(kDepthWrite, 0);
    c.State(kDepthTest, 0);
    const float p = H < 12 ? 80.0f : 0.0f;
    rect(740, 4, 820, 84, 208, 128 + p, 288, 208 + p, 0.0f);
    // The hand: a clockwise wipe of the square from twelve o'clock.
    const float q = H < 12 ? 0.0f : 80.0f;
    const float f = static_cast<float>(H < 12 ? H : H - 12) / 12.0f;
    const int handAlpha = Whole(C * 255.0f);
    // Texture and screen move one to one, so the wipe uncovers the dial without stretching it.
    auto point = [&](float x, float y) { return Vertex(x, y, 208 + (x - 740), 128 + q + (y - 4), tint, handAlpha); };
    static const float kPath[4][2] = {{820, 4}, {820, 84}, {740, 84}, {740, 4}};
    TexVertex2D v[8];
    int n = 0;
    v[n++] = point(780, 44);
    v[n++] = point(780, 4);
    // A corner joins the fan each time the hand passes an eighth, three, five or seven eighths of
    // a turn. At 6 hours f is 0.5, which gives two corners and an end point at 780, 84. The
    // longest fan has 7 of the 8 points.
    const int corners = std::min(4, Whole((f + 0.125f) / 0.25f));
    for (int i = 0; i < corners; ++i) v[n++] = point(kPath[i][0], kPath[i][1]);
    float lx, ly;
    // Walks the end point along the square's edges, starting and ending in the middle of the top
    // edge.
    if (f < 0.125f)
        lx = 780 + 40 * f / 0.125f, ly = 4;
    else if (f < 0.375f)
        lx = 820, ly = 4 + 80 * (f - 0.125f) / 0.25f;
    else if (f < 0.625f)
        lx = 820 - 80 * (f - 0.375f) / 0.25f, ly = 84;
    else if (f < 0.875f)
        lx = 740, ly = 84 - 80 * (f - 0.625f) / 0.25f;
    else
        lx = 740 + 40 * (f - 0.875f) / 0.125f, ly = 4;
    v[n++] = point(lx, ly);
    c.Fan(t.atlas, v, n);
}

}  // namespace hud_detail

// Draws the minimap or the map view around the camera's target and returns 1 only if it did, which
// tells the caller whether the minipops follow. It also advances the minimap's fade, so the number
// of calls sets the speed.
int DrawHudOn(CGame& game, GameMain& gm, HudCanvas& c, const HudTextures& t) {
    HudState& h = gm.hud;
    c.State(kDepthWrite, 0);
    c.State(kDepthTest, 0);
    const int layout = ViewLayout(game);
    const bool map = layout == 2;
    if (!gm.currentMap.minimapFlag || gm.timeMode != 0 || game.currentBoss || layout == 4 ||
        (layout == 1 && gm.minimapSuppressed)) {
        // The fade keeps falling while the view is not allowed, so the minimap later returns
        // gradually.
        h.minimapFade -= 0.1f;
        if (h.minimapFade <= 0.0f) h.minimapFade = 0.0f;
        return 0;
    }
    if ((game.fieldFlags & kHudHidden) && map) return 0;
    const float level = gm.interfaceFade[0];
    // Below 0.05 the fade gains only 0.01 a call, which delays the start; after that it takes
    // steps of 0.1.
    if (level > 0.9f)
        h.minimapFade = std::min(1.0f, h.minimapFade + (h.minimapFade < 0.05f ? 0.01f : 0.1f));
    else
        h.minimapFade = std::max(0.0f, h.minimapFade - 0.1f);
    // The map view follows the interface level alone; the minimap's own fade does not touch it.
    const float A = map ? level : level * h.minimapFade;
    // The map view fits 135 world units into its height of 272, about 2.01 screen units each; the
    // minimap fits 90 into 144, which is 1.6.
    const Region r = map ? Region{0, 0, 480, 272, 240, 136, 272.0f / 135.0f}
                         : Region{804, 11, 144, 144, 876, 83, 144.0f / 90.0f};
    const Vector4 view = gm.camera ? gm.camera->GetViewTarget() : Vector4();
    const uint32_t tint = OverlayTint(gm);
    int sx, sy;
    MapShift(gm, &sx, &sy);
    c.State(kCulling, 1);
    // The ground comes first so that the marks lie on top of it, and the members are drawn last of
    // the marks.
    if (!map) Minimap(c, t, A);
    Markers(c, gm, t, r, map, view, sx, sy, A);
    ObjectDots(c, game, gm, r, map, view, A, tint);
    NavigationMark(c, gm, t, r, map, view, sx, sy, A, tint);
    PartyMarks(c, game, gm, r, map, view, A, tint);
    if (map) {
        HeightGauge(c, gm, view, A);
    } else {
        // Drawn after the marks, so the ring covers whatever reaches its rim.
        TexVertex2D frame[2] = {Vertex(793, 0, 288, 0, kWhite, Whole(A * 255.0f)),
                                Vertex(969, 176, 464, 176, kWhite, Whole(A * 255.0f))};
        c.Sprites(t.atlas, frame, 1);
        DayClock(c, gm, t, A, tint);
    }
    c.State(kCulling, 0);
    return 1;
}

// Wraps DrawHudOn in the layout its view needs and then adds the minipops.
int CGame::DrawHud() {
    GameMain* gm = gameMain;
    if (!gm || !kernel) return 0;
    DeviceHudCanvas canvas(*this);
    int drawn;
    {
        // The map view's layout (2) spans the screen in its 480 x 272 units.
        FullLayoutScope layout(kernel, ViewLayout(*this) != 2);
        // The inner block ends the first layout scope before the minipops open theirs.
        drawn = DrawHudOn(*this, *gm, canvas, HudTexturesOf(*this));
    }
    if (drawn) {
        // The minipops in the half units of the map view.
        FullLayoutScope half(kernel, false);
        const int layout = ViewLayout(*this);
        WorldPopups::ProjectMinipops(layout, gm->minimapSuppressed);
        WorldPopups::DrawMinipops(layout, gm->minimapSuppressed, gm->interfaceFade[0], 1);
    }
    return drawn;
}

// ---- the device canvas ----

void DeviceHudCanvas::State(int type, int a, int b) {
    if (game_.kernel) game_.kernel->SetDrawState(type, a, b);
}

// A slot of 0 or more draws textured. A negative slot means flat colour, so the vertices are
// copied into the plain format without texture coordinates; rectangles past 210 are left out to
// stay within the local array.
void DeviceHudCanvas::Sprites(int slot, const TexVertex2D* v, int rects) {
    if (rects < 1) return;
    CTexMgr& t = TexMgr();
    if (slot >= 0) {
        t.DrawTexturedPrims2D(slot, v, rects, 0, 2);
        return;
    }
    Vertex2D flat[2 * 210];
    const int n = std::min(rects, 210);
    for (int i = 0; i < 2 * n; ++i) flat[i] = {v[i].r, v[i].g, v[i].b, v[i].a, v[i].x, v[i].y, v[i].depth, 0};
    t.DrawPrims2D(flat, n, 0, 2);
}

void DeviceHudCanvas::Fan(int slot, const TexVertex2D* v, int n) {
    if (n < 3) return;
    CTexMgr& t = TexMgr();
    if (slot >= 0) {
        // A fan of n points has n - 2 triangles: the minimap's 18 points make 16.
        t.DrawTexturedPrims2D(slot, v, n - 2, 0, 3);
        return;
    }
    Vertex2D flat[32];
    // Flat fans are cut to the local array's 32 points.
    n = std::min(n, 32);
    for (int i = 0; i < n; ++i) flat[i] = {v[i].r, v[i].g, v[i].b, v[i].a, v[i].x, v[i].y, v[i].depth, 0};
    t.DrawPrims2D(flat, n - 2, 0, 3);
}

void DeviceHudCanvas::Rect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                           float alpha, float angle, uint32_t rgb) {
    // Unlike in Sprites and Fan, a negative slot here draws nothing.
    if (slot < 0) return;
    TexMgr().DrawRect(slot, x0, y0, x1, y1, u0, v0, u1, v1, 0.0f, alpha, angle, rgb);
}

void DeviceHudCanvas::SheetIcon(int slot, int cell, float x0, float y0, float x1, float y1, float alpha) {
    if (slot < 0) return;
    game_.DrawSheetIcon(slot, cell, x0, y0, x1, y1, alpha);
}

void DeviceHudCanvas::Text(int x, int y, float scale, uint32_t argb, const char* text) {
    // The alpha byte is handed over as its own factor from 0 to 1, so the colour itself is made
    // opaque. Without a font nothing is printed.
    if (CFontMgr_V* font = game_.FontManager())
        font->PrintShadow(x, y, text, 0, 0, 256, 256, argb | 0xFF000000u, 0.0f,
                          static_cast<float>(argb >> 24) / 255.0f, scale, 1.0f, 0);
}

int DeviceHudCanvas::TextWidth(const char* text, float scale) {
    CFontMgr_V* font = game_.FontManager();
    // Reports 0 without a font, so the centring in HeightGauge still gets a usable number.
    if (!font) return 0;
    int w = 0;
    font->GetTextWidthOrZero(text, scale, &w, nullptr, 1.0f);
    return w;
}
