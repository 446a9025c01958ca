// Icons of the item, skill and large sheets, the small glyphs of the system
// sheet, and the overhead gauges of characters and monsters.
#include "field/icons.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "app/global.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/registry.h"
#include "field/map/fieldobj.h"
#include "gfx/kernel.h"
#include "gfx/prim3d.h"
#include "image/texmgr.h"
#include "model/obj.h"

namespace {

// System texture positions of the sheets.
constexpr int kItemSheet0 = 4, kItemSheet1 = 5, kSkillSheet = 7, kSystemSheet = 8;
constexpr int kBlendState = 0, kAlphaTestState = 2;
constexpr uint32_t kBlackIcons = 0x000000;

// Without a game or its global block the answer is -1, which DrawCell and DrawIconBillboard take
// as nothing to draw.
int SystemTexture(const GameMain& gm, int index) {
    const CGame* game = gm.owner;
    if (game && game->global) return game->global->systemTextures[index];
    return -1;
}

// The system sheet: the global one, else the field's own (tools, tests).
int SystemSheet(const GameMain& gm) {
    const int slot = SystemTexture(gm, kSystemSheet);
    return slot >= 0 ? slot : gm.picture.numberSheet;
}

// Draws a textured square with the icon's colour rules; blend 0 keeps the
// current blending.
void DrawCell(GameMain& gm, int slot, const IconCell& c, float x, float y, float w, float h, float alpha,
              uint32_t colour, int blend) {
    if (slot < 0 || c.sheet < 0) return;
    C3DKV2* k = gm.owner ? gm.owner->kernel : nullptr;
    // IconColour folds alpha into the top byte. DrawRect takes the two apart again: that byte as a
    // 0..1 float and the low 24 bits as the tint.
    const uint32_t argb = IconColour(colour, alpha);
    if (k && blend) k->SetDrawState(kBlendState, blend);
    TexMgr().DrawRect(slot, x, y, x + w, y + h, c.u0, c.v0, c.u1, c.v1, 0.0f,
                      static_cast<float>(argb >> 24) / 255.0f, 0.0f, argb & 0xFFFFFFu);
    // A non-zero blend ends at state 0, not at the blending that was set before the call.
    if (k && blend) k->SetDrawState(kBlendState, 0);
}

// Scales each channel by the overlay's channel over 255, rounding down: 0x7F under an overlay of
// 128 gives 127 * 128 / 255 = 63. The top byte of rgb is lost, so a caller that needs alpha must
// put it back.
uint32_t Modulate(uint32_t rgb, const uint8_t* overlay) {
    const uint32_t r = ((rgb >> 16) & 0xFF) * overlay[kColR] / 255, g = ((rgb >> 8) & 0xFF) * overlay[kColG] / 255,
                   b = (rgb & 0xFF) * overlay[kColB] / 255;
    return (r << 16) | (g << 8) | b;
}

int RoundI(float v) { return RoundToInt(v); }


void PushRect(std::vector<GaugeOp>& out, float x0, float y0, float x1, float y1, uint32_t rgb, int alpha) {
    GaugeOp op;
    op.kind = GaugeOp::kRect;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1;
    op.rgb = rgb;
    op.alpha = alpha;
    out.push_back(op);
}

// A system-sheet sprite: texel corners, drawn w x h from (x, y).
void PushSprite(std::vector<GaugeOp>& out, float u0, float v0, float u1, float v1, float x, float y, float w, float h,
                int alpha) {
    GaugeOp op;
    op.kind = GaugeOp::kSprite;
    op.x0 = x, op.y0 = y, op.x1 = x + w, op.y1 = y + h;
    op.u0 = u0, op.v0 = v0, op.u1 = u1, op.v1 = v1;
    op.alpha = alpha;
    out.push_back(op);
}

// The charge gauge's number: hundredths with two decimals, glyphs placed
// right to left from the lowest digit.
void PushChargeNumber(std::vector<GaugeOp>& out, int value, float x, float y) {
    // The value is scaled to hundredths and held to 0..9999, so at most five glyphs come out: 3
    // becomes 10 and reads "0.10", 300 becomes 1000 and reads "10.00".
    int n = std::min(RoundToInt(static_cast<float>(value) * 3.333333f), 9999);
    n = std::max(n, 0);
    int glyphs = 0;
    // The lowest digit starts at x + 142 and each further glyph 8 to the left, so five glyphs
    // reach down to x + 110, just right of the 108 wide gauge frame.
    float gx = x + 142.0f;
    auto glyph = [&](float u) {
        PushSprite(out, u, 56.0f, u + 4.0f, 64.0f, gx, y + 8.0f, 8.0f, 16.0f, 255);
        gx -= 8.0f;
        ++glyphs;
    };
    // Digit d sits at texel 4 * d and the point at 40. The point counts as a glyph, so the minimum
    // of four gives "0.00" for zero; a plain while on n would draw nothing there.
    do {
        glyph(4.0f * static_cast<float>(n % 10));
        n /= 10;
        if (glyphs == 2) glyph(40.0f);
    } while (n > 0 || glyphs < 4);
}

}  // namespace

// Icon 300 is cell 44 of sheet 1: column 12, row 2, so u0 is 0.75 and v0 0.125. Outside 0..511 the
// cell keeps sheet -1.
IconCell ItemIconCell(int icon) {
    IconCell c;
    if (icon < 0 || icon > 511) return c;
    const int n = icon % 256;
    c.sheet = icon / 256;
    c.u0 = static_cast<float>(n % 16) / 16.0f;
    c.v0 = static_cast<float>(n / 16 % 16) / 16.0f;
    c.u1 = c.u0 + 1.0f / 16.0f;
    c.v1 = c.v0 + 1.0f / 16.0f;
    return c;
}

// Ten cells cover only 480 of the 512 texels, so the corners come from texels and not from tenths.
// Icon 23 is column 3, row 2: u0 = 144 / 512, v0 = 96 / 512.
IconCell SkillIconCell(int icon) {
    IconCell c;
    if (icon < 0) return c;
    c.sheet = 0;
    c.u0 = 48.0f * static_cast<float>(icon % 10) / 512.0f;
    c.v0 = 48.0f * static_cast<float>(icon / 10) / 512.0f;
    c.u1 = c.u0 + 48.0f / 512.0f;
    c.v1 = c.v0 + 48.0f / 512.0f;
    return c;
}

// Icon 21 is cell 5 of texture 1, with u0 and v0 both 0.25. The texture number has no upper limit
// here; DrawLargeIcon checks it before indexing its slots.
IconCell LargeIconCell(int icon) {
    IconCell c;
    if (icon < 0) return c;
    const int n = icon % 16;
    c.sheet = icon / 16;
    c.u0 = static_cast<float>(n % 4) / 4.0f;
    c.v0 = static_cast<float>(n / 4) / 4.0f;
    c.u1 = c.u0 + 0.25f;
    c.v1 = c.v0 + 0.25f;
    return c;
}

GlyphCell SmallGlyphCell(int type) {
    static constexpr float kCells[12][2] = {
        {0.8125f, 0.6875f}, {0.8125f, 0.875f}, {0.8125f, 0.8125f}, {0.8125f, 0.75f},
        {0.25f, 0.125f},    {0.3125f, 0.125f}, {0.875f, 0.8125f},  {0.875f, 0.875f},
        {0.875f, 0.6875f},  {0.875f, 0.75f},   {0.9375f, 0.6875f}, {0.9375f, 0.75f},
    };
    GlyphCell g;
    // An unknown type still gets a visible cell, unlike the icon functions, which return sheet -1.
    if (type >= 12 || type < 0) {
        g.u = 0.0f, g.v = 0.875f;
        return g;
    }
    g.u = kCells[type][0], g.v = kCells[type][1];
    g.cells = type == 6 || type == 7 ? 2 : 1;
    return g;
}

// The alpha bytes are combined with AND, not multiplied, so only a colour with top byte 0xFF
// passes alpha through unchanged. Alpha 0.5 gives 127: 0xFF becomes 0x7F, but 0x80 becomes 0.
uint32_t IconColour(uint32_t colour, float alpha) {
    const int a = std::clamp(static_cast<int>(alpha * 255.0f), 0, 255);
    return colour & ((static_cast<uint32_t>(a) << 24) | 0xFFFFFFu);
}

// The part's timer replaces the owner's even when the owner's is longer. Zeroing it afterwards
// makes the move happen once; otherwise every draw would restart the owner's condition.
void HandConditionsToOwner(float (&part)[15], float (&owner)[15]) {
    for (int k = 0; k < 15; ++k) {
        if (k == 2 || k == 3 || !(part[k] > 0.0f)) continue;
        owner[k] = part[k];
        part[k] = 0.0f;
    }
}

// The operations are drawn in list order, so later ones cover earlier ones and each black backing
// must be pushed before its fill.
std::vector<GaugeOp> BuildActorGauges(const GaugeSource& s, float ax, float ay, uint32_t frame, bool hudOff) {
    std::vector<GaugeOp> out;
    if (s.hp < 1.0f) return out;
    // A plain part shows no condition icons and no HP bar, but can still show the stun, break or
    // charge display.
    const bool plainPart = s.subPart && s.partKind == 1;
    // Condition icons: conditions 0..11 have large icons 0..11.
    if (!plainPart) {
        int icons[12], count = 0;
        for (int k = 0; k < 12; ++k)
            if (s.conditions[k] > 0.0f) icons[count++] = k;
        // Half of each 16 wide icon goes left of the anchor: three icons at ax 480 run from 456 to
        // 504. The 5 below the anchor clears the HP bar and its border.
        const float x = static_cast<float>(RoundI(ax) - 8 * count), y = static_cast<float>(RoundI(ay) + 5);
        for (int i = 0; i < count; ++i) {
            GaugeOp op;
            op.kind = GaugeOp::kLargeIcon;
            op.icon = icons[i];
            op.x0 = x + 16.0f * static_cast<float>(i), op.y0 = y;
            op.x1 = op.x0 + 16.0f, op.y1 = y + 16.0f;
            out.push_back(op);
        }
    }
    // The countdown bar fills as the word runs down; full, it blinks red.
    if (s.party && s.countdown >= 1) {
        const float x = static_cast<float>(RoundI(ax - 24.0f)), y = static_cast<float>(RoundI(ay + 8.0f));
        const int g = s.countdown;
        if (g < 240) {
            // The bar is opaque from 30 up and fades over the last 30 counts: 10 gives alpha 85.
            // Its width grows as the word falls, so 120 fills 24 of the 48 units.
            const int a = static_cast<int>(static_cast<float>(std::min(g, 30)) * 8.5f);
            const float w = (1.0f - static_cast<float>(g) / 240.0f) * 48.0f;
            PushRect(out, x - 1, y - 1, x + 49, y + 4, kBlackIcons, a);
            PushRect(out, x, y, x + w, y + 3, 0x7F7FFF, a);
            PushRect(out, x, y + 1, x + w, y + 2, 0xCFCFFF, a);
        } else {
            // A triangle wave over 16 frames: n runs from -8 to 7, so the red's alpha climbs from
            // 0 to 127 at n = 0 and falls again. Frame 4 gives 4 * 127 / 8 = 63.
            const int n = static_cast<int>(frame % 16) - 8;
            PushRect(out, x - 1, y - 1, x + 49, y + 4, kBlackIcons, 255);
            PushRect(out, x - 1, y - 1, x + 49, y + 4, 0xFF0000, (8 - std::abs(n)) * 127 / 8);
        }
    }
    // The maximum is tested as an integer, which keeps zero and fractions below 1 out of the
    // division that sets the fill's width.
    if (!plainPart && s.hpBarCounter != 0 && !s.lockOnTarget && static_cast<int>(s.maxHp) > 0) {
        const float x = static_cast<float>(RoundI(ax - 24.0f)), y = static_cast<float>(RoundI(ay));
        // Kind 1 must match exactly, while bit 8 counts in any combination: kind 9 gets the red
        // bar.
        const uint32_t fill = s.kind == 1 ? 0x00FFB8u : (s.kind == 4 || (s.kind & 8)) ? 0xFF3F3Fu : 0xFFFF00u;
        PushRect(out, x - 1, y - 1, x + 49, y + 5, kBlackIcons, 255);
        // 250 HP of 1000 fill 12 of the 48 units.
        PushRect(out, x, y, x + 48.0f * s.hp / s.maxHp, y + 4, fill, 255);
    }
    // At most one of the stun, break and charge displays.
    const float sx = static_cast<float>(RoundI(ax) - 32), sy = static_cast<float>(RoundI(ay) - 16);
    if (s.stunned > 0) {
        // Opaque while the counter is 15 or more, then 17 less alpha per count: 5 gives 85.
        PushSprite(out, 176, 160, 209, 168, sx, sy, 66, 16, std::min<int>(s.stunned, 15) * 17);
    } else if (s.broken > 0) {
        // With the HUD off the break branch is still the one taken, so a charge running at the
        // same time stays hidden too.
        if (!hudOff) PushSprite(out, 176, 168, 209, 176, sx, sy, 66, 16, 255);
    } else if (s.charge > 0) {
        const float x = static_cast<float>(RoundI(ax) - 54), y = static_cast<float>(RoundI(ay) - 24);
        PushSprite(out, 48, 160, 102, 172, x, y, 108, 24, 255);
        // A gauge without a maximum has nothing to fill.
        if (s.stunMax != 0) {
            // The fill is cut from its sprite at twice the texel size. A gauge at 50 of 100 gives
            // r = 25: 27 texels wide, drawn 54 wide; a full one is drawn 104 wide.
            const float r = static_cast<float>(50 * s.stunValue) / static_cast<float>(s.stunMax);
            PushSprite(out, 112, 160, 114 + r, 172, x, y, 4 + 2 * r, 24, 255);
        }
        PushChargeNumber(out, s.breakValue, x, y);
    }
    return out;
}

// Points are row vectors, so view comes first in the product and the translation sits in elements
// 12..14. On false, ax and ay are left unwritten.
bool ProjectGaugeAnchor(const Vector4& p, const Matrix4& view, const Matrix4& projection, float* ax, float* ay) {
    Matrix4 m;
    MatrixMultiply(m, view, projection);
    const float* c = m.m;
    float x = p.x * c[0] + p.y * c[4] + p.z * c[8] + c[12];
    float y = p.x * c[1] + p.y * c[5] + p.z * c[9] + c[13];
    const float z = p.x * c[2] + p.y * c[6] + p.z * c[10] + c[14];
    const float w = p.x * c[3] + p.y * c[7] + p.z * c[11] + c[15];
    if (z < 0.0f) return false;
    // The divided coordinates run from -1 to 1 with y up, hence the flip: x 0.5 lands at 720 and y
    // 0.5 at 136. A zero w skips the division.
    if (w != 0.0f) x /= w, y /= w;
    *ax = (x + 1.0f) * 480.0f;
    *ay = (1.0f - y) * 272.0f;
    return true;
}

// == GameMain's draws ==

void GameMain::DrawIcon(int icon, float x, float y, float alpha, float scale, uint32_t colour, int blend) {
    const IconCell c = ItemIconCell(icon);
    if (c.sheet < 0) return;
    const float size = 16.0f * scale;
    DrawCell(*this, SystemTexture(*this, c.sheet ? kItemSheet1 : kItemSheet0), c, x, y, size, size, alpha, colour,
             blend);
}

void GameMain::DrawIconTile(int icon, float x, float y, float alpha, float scale, uint32_t colour, int blend) {
    const float size = 20.0f * scale;
    // With blend 0 the caller's colour is ignored and the tile is drawn in white; only alpha still
    // counts.
    DrawCell(*this, SystemTexture(*this, kSkillSheet), SkillIconCell(icon), x, y, size, size, alpha,
             blend ? colour : 0xFFFFFFFFu, blend);
}

void GameMain::DrawLargeIcon(int icon, float x, float y, float alpha, float scale, uint32_t colour, int blend) {
    const IconCell c = LargeIconCell(icon);
    // Icon 32 would be texture 2, past the end of the two slots. A slot that is not loaded holds
    // -1 and is turned away by DrawCell.
    if (c.sheet < 0 || c.sheet >= FieldIconTextures::kLarge) return;
    const float size = 16.0f * scale;
    DrawCell(*this, iconTextures.large[c.sheet], c, x, y, size, size, alpha, colour, blend);
}

void GameMain::DrawSmallGlyph(int type, float x, float y, float alpha, float scale, uint32_t colour, int blend) {
    const GlyphCell g = SmallGlyphCell(type);
    IconCell c;
    // Any sheet from 0 up will do: it only gets the cell past DrawCell's check, as the texture
    // comes from SystemSheet.
    c.sheet = 0;
    c.u0 = g.u, c.v0 = g.v;
    c.u1 = g.u + static_cast<float>(g.cells) / 16.0f, c.v1 = g.v + 1.0f / 16.0f;
    const float h = 16.0f * scale, w = h * static_cast<float>(g.cells);
    // Half a cell to the left keeps a wide glyph centred where a narrow one would be: x 100 gives
    // 92..124 instead of 100..116, both around 108.
    if (g.cells == 2) x -= 8.0f * scale;
    DrawCell(*this, SystemSheet(*this), c, x, y, w, h, alpha, colour, blend);
}

// A dropped item's icon facing the camera: alpha a, scale b.
void GameMain::DrawIconBillboard(int icon, const Vector4& position, float a, float b) {
    const IconCell c = ItemIconCell(icon);
    const int slot = c.sheet < 0 ? -1 : SystemTexture(*this, c.sheet ? kItemSheet1 : kItemSheet0);
    if (slot < 0) return;
    MeshVertex3D quad[4] = {};
    // Bit 0 of the index picks the right side and bit 1 the larger y, which gives a unit square
    // around the origin.
    for (int i = 0; i < 4; ++i) {
        const float x = (i & 1) ? 0.5f : -0.5f, y = (i & 2) ? 0.5f : -0.5f;
        quad[i].position[0] = x;
        quad[i].position[1] = y;
        quad[i].position[3] = 1.0f;
        quad[i].uv[0] = (i & 1) ? c.u1 : c.u0;
        quad[i].uv[1] = (i & 2) ? c.v1 : c.v0;
        for (float& k : quad[i].colour) k = 1.0f;
    }
    Matrix4 world = billboard;
    if (b != 1.0f) world = MatrixMultiply(world, MatrixScaling(b, b, b));
    // The position is written after the scaling, so b changes the size alone and any translation
    // in the billboard matrix is dropped.
    world.m[12] = position.x, world.m[13] = position.y, world.m[14] = position.z, world.m[15] = 1.0f;
    const Vector4 multiply(1.0f, 1.0f, 1.0f, std::clamp(a, 0.0f, 1.0f)), add(0.0f, 0.0f, 0.0f, 0.0f);
    C3DKV2* k = owner ? owner->kernel : nullptr;
    // The returned value is kept as the earlier reference and put back after the draw; zero is
    // taken to mean that the test was off.
    const int oldRef = k ? k->SetDrawState(kAlphaTestState, 1, 127) : 0;
    TexMgr().DrawPrims(slot, &world, &GetViewBlockA(), &GetViewBlockB(), quad, 4, 1, &multiply, &add);
    if (k) k->SetDrawState(kAlphaTestState, oldRef ? 1 : 0, oldRef);
}

// Drawing a part also changes state: its conditions move to the owner, even when the anchor then
// turns out to be behind the eye. With HP below 1 nothing moves.
void GameMain::DrawActorGauges(CCharMgr* actor, const Matrix4& view, const Matrix4& projection) {
    if (!actor || actor->GetStatus(2) < 1.0f) return;
    GaugeSource s;
    s.hp = actor->GetStatus(2);
    s.maxHp = actor->GetStatus(1);
    s.kind = actor->kind;
    s.party = actor->kind == 1;
    s.lockOnTarget = actor == lockOnTarget;
    auto* part = actor->IsSubAtari() ? static_cast<CSubAtari*>(actor) : nullptr;
    if (part) {
        s.subPart = true;
        s.partKind = part->hpMode;
        if (part->ownerChar) HandConditionsToOwner(part->conditionTimers, part->ownerChar->conditionTimers);
    }
    // Copied after the hand-over, so a condition that has just moved no longer shows over a part
    // that has an owner.
    std::copy(std::begin(actor->conditionTimers), std::end(actor->conditionTimers), s.conditions);
    s.countdown = actor->countdownWord;
    s.hpBarCounter = actor->hpBarCounter;
    // The death-attack displays: break (A), charge (B) and fired (C).
    s.stunned = static_cast<uint8_t>(std::max<int>(actor->partTimerA, 0));
    s.charge = static_cast<uint8_t>(std::max<int>(actor->partTimerB, 0));
    s.broken = static_cast<uint8_t>(std::max<int>(actor->partTimerC, 0));
    // The names cross here: gaugeValue over gaugeMax sets the fill of the charge gauge, and
    // gaugeCount is the number beside it.
    s.stunValue = actor->gaugeValue;
    s.stunMax = actor->gaugeMax;
    s.breakValue = actor->gaugeCount;

    Vector4 anchor = *actor->GetPos();
    // The condition node's world translation, when there is one, takes the place of the actor's
    // position.
    if (actor->nodeCondition) {
        const float* m = actor->nodeCondition->m_world.m;
        anchor = Vector4{m[12], m[13], m[14], 1.0f};
    }
    if (part) {
        // Held while the hit list and its node are read, and released before the drawing starts.
        HitListReadGuard guard;
        if (actor->ataList && actor->ataList[0] && actor->ataList[0]->node) {
            const CObj* box = actor->ataList[0]->node;
            // With flag 0x400 the anchor drops by 0.578 of the sphere's w. Otherwise it rises by
            // the box's max z, which is what height plus min z comes to.
            if (box->m_flags & 0x400)
                anchor.z -= box->m_bsphere.w * 0.578f;
            else
                anchor.z += (box->m_bbox.max.z - box->m_bbox.min.z) + box->m_bbox.min.z;
        }
    }
    float ax = 0, ay = 0;
    if (!ProjectGaugeAnchor(anchor, view, projection, &ax, &ay)) return;
    // Without an owner the frame stays 0, where the blink's alpha is 0, so a full countdown shows
    // only its black box.
    const uint32_t frame = owner ? owner->stepCounter : 0;
    const std::vector<GaugeOp> ops = BuildActorGauges(s, ax, ay, frame, false);
    const uint8_t* oc = screenFx.OverlayColor;
    CTexMgr& t = TexMgr();
    const int sheet = SystemSheet(*this);
    // At least 1, so the texel division below is defined even when the sheet has no size.
    const float sheetW = static_cast<float>(std::max(1, t.GetWidth(sheet)));
    const float sheetH = static_cast<float>(std::max(1, t.GetHeight(sheet)));
    for (const GaugeOp& op : ops) {
        // The screen overlay's alpha scales each gauge's own, so the gauges fade and tint along
        // with the screen.
        const float a = static_cast<float>(op.alpha * oc[kColA] / 255) / 255.0f;
        switch (op.kind) {
        case GaugeOp::kRect: t.FillRect(op.x0, op.y0, op.x1, op.y1, Modulate(op.rgb, oc), 0.0f, a); break;
        case GaugeOp::kSprite:
            if (sheet >= 0)
                t.DrawRect(sheet, op.x0, op.y0, op.x1, op.y1, op.u0 / sheetW, op.v0 / sheetH, op.u1 / sheetW,
                           op.v1 / sheetH, 0.0f, a, 0.0f, Modulate(0xFFFFFF, oc));
            break;
        case GaugeOp::kLargeIcon:
            // Modulate leaves the top byte 0, and IconColour would AND the alpha away with it, so
            // 0xFF is put back. The alpha is the overlay's alone.
            DrawLargeIcon(op.icon, op.x0, op.y0, static_cast<float>(oc[kColA]) / 255.0f, 1.0f,
                          0xFF000000u | Modulate(0xFFFFFF, oc), 0);
            break;
        }
    }
}

void GameMain::DrawFieldGauges() {
    const Matrix4& view = GetViewBlockA();
    const Matrix4& projection = GetViewBlockB();
    CCharMgr* shown[64];  // the tracked table holds 32
    int count = 0;
    const int n = TrackedActors::Count();
    for (int i = 0; i < n; ++i) {
        CCharMgr* c = TrackedActors::At(i);
        if (!c) continue;
        DrawActorGauges(c, view, projection);
        if (count < 64) shown[count++] = c;
        // Parts follow their owner, so a condition handed over here appears above the owner from
        // its next draw on.
        for (int p = 0; p < c->partCount; ++p) {
            CSubAtari* part = c->GetPart(p);
            if (part && part->hpMode == 1) DrawActorGauges(part, view, projection);
        }
    }
    // A target outside the tracked table still gets its gauges, while a tracked one is not drawn a
    // second time.
    if (lockOnTarget && std::find(shown, shown + count, lockOnTarget) == shown + count)
        DrawActorGauges(lockOnTarget, view, projection);
    // Flag 521 or 522 without 446 hides the party's gauges only; the tracked actors and the target
    // are already drawn.
    if ((GetFlag(521) || GetFlag(522)) && !GetFlag(446)) return;
    for (int i = 0; i < kPartySlots; ++i) {
        CCharMgr* a = GetPartyActor(i);
        if (!a || a->GetPos()->x < -20000.0f || charData[i].Record().hideGauges) continue;
        DrawActorGauges(a, view, projection);
    }
}

// == Large icon textures ==

int LoadFieldTexture(const char* relative) {
    char path[600];
    const char* p = Game().MakeRootPath(relative, path, sizeof path);
    return p ? TexMgr().LoadTexture(p) : -1;
}

// Only empty slots are loaded, so a repeated call keeps the loaded textures and tries the failed
// ones again.
void FieldIconTextures::Load() {
    static const char* const kNames[kLarge] = {"system/lgicon0.itp", "system/lgicon1.itp"};
    for (int i = 0; i < kLarge; ++i)
        if (large[i] < 0) large[i] = LoadFieldTexture(kNames[i]);
}

// Resetting each slot to -1 makes a second call harmless and lets Load fill it again.
void FieldIconTextures::Release() {
    for (int32_t& slot : large) {
        if (slot >= 0) TexMgr().ReleaseTexture(slot);
        slot = -1;
    }
}
