/*
 * Turns the queued HUD notices into panels and banners on the screen. For a notice that has
 * started, DrawNotices builds the text, measures it and passes the size to LayoutNotice, which
 * works out a NoticeLook from the notice's state without drawing. A banner then gets its band, a
 * panel its frame and face, and the text goes on top. Nothing here advances a notice: timer, phase
 * and alpha are read as the update step left them.
 */
#include "effect/noticedraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "effect/fieldeffects.h"
#include "effect/fieldlists.h"
#include "field/gamemain.h"
#include "field/gametables.h"
#include "gfx/prim2d.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "menu/iconcells.h"

namespace {

// The layouts below count 12 units a line, so they depend on this size.
constexpr int kNoticeTextSize = 12;
// "system/minface.itp" and "system/if_win.itp" among the game's set-up pictures.
constexpr int kFaceSheet = 4, kWindowSheet = 6;
// The panel frame cell of the window atlas, in texels, and its border.
constexpr float kFrameU0 = 96, kFrameV0 = 16, kFrameU1 = 144, kFrameV1 = 64, kFrameBorder = 16;

// GBK: "升级到", "。", "　", "领悟了", "登峰造极".
constexpr const char kLevelUpText[] = "#1C%s#0C #4CLEVEL UP!#0C\n\xc9\xfd\xbc\xb6\xb5\xbd #4CLV %d#0C\xa1\xa3";
constexpr const char kSkillText[] = "\xa1\xa1 #1C%s#0C #4C%s#0C\n#4C%s#0C%s";
// The last %s and %d form the level: NoticeText passes " #4CLv " and the number, and the format
// adds the closing #0C.
constexpr const char kSkillLevelText[] = "\xa1\xa1 #1C%s#0C #4C%s#0C\n#4C%s#0C%s%d#0C";
constexpr const char kLearned[] = "#4C\xc1\xec\xce\xf2\xc1\xcb\xa1\xa3#0C";
constexpr const char kMastered[] = "#4C\xb5\xc7\xb7\xe5\xd4\xec\xbc\xab\xa1\xa3#0C";

// Rises fastest at the start: 0.5 gives about 0.59. The clamp also keeps a negative base out of
// pow, which would return NaN.
float Ease(float f) { return std::pow(std::clamp(f, 0.0f, 1.0f), 0.75f); }

// The level-up panel (types 0 and 2): it widens, opens, holds, closes and
// narrows over 78 steps around (240, 232).
NoticeLook LevelUpLook(const HudNotice& n, float level, int tw, int lines) {
    NoticeLook k;
    const int l = n.timer;
    if (l >= 78) return k;
    const float fullW = static_cast<float>(tw + 24 + (n.type == 0 ? 14 : 0));
    // t is h plus the 4 units of the thin bar, so an eased height of 4 + h meets the held height
    // without a jump: two lines give h = 31 and t = 35.
    const float h = static_cast<float>(12 * lines + 7), t = static_cast<float>(12 * lines + 11);
    float w = fullW, height = t, alpha = 1.0f, text = 1.0f;
    if (l < 4) {
        w = fullW * Ease(static_cast<float>(l) / 4.0f);
        height = 4.0f;
        alpha = static_cast<float>(l) / 4.0f;
        text = 0.0f;
    } else if (l < 10) {
        const float f = static_cast<float>(l - 4) / 6.0f;
        height = 4.0f + h * Ease(f);
        text = f * f;
    } else if (l < 65) {
        // A triangle over steps 10 to 19: 0 at step 10, full at 15, 0.2 at 19.
        if (l < 20) k.flash = 1.0f - 2.0f * std::fabs(static_cast<float>(l - 10) / 10.0f - 0.5f);
    } else if (l < 75) {
        const float f = static_cast<float>(75 - l) / 10.0f;
        height = 4.0f + h * Ease(f);
        text = f * f;
    } else {
        w = fullW * Ease(static_cast<float>(78 - l) / 3.0f);
        height = 4.0f;
        alpha = static_cast<float>(78 - l) / 3.0f;
        text = 0.0f;
    }
    k.shown = true;
    k.width = w;
    k.height = height;
    k.left = 240.0f - w / 2.0f;
    // A quarter of the height lies below 232, so the panel opens mostly upwards: height 4 spans
    // 229 to 233, height 35 spans 205.75 to 240.75.
    k.top = 232.0f - height / 4.0f - height / 2.0f;
    k.frameAlpha = alpha * level;
    k.textAlpha = text * level;
    k.face = n.type == 0;
    k.faceX = k.left + 12.0f;
    // Face and text are placed from the full height t, not the current one, so they stay still
    // while the panel opens and closes. The width changes only while the text alpha is 0, so no
    // sideways movement shows either.
    k.faceY = 232.0f - t / 2.0f + 5.0f;
    k.textX = k.left + (n.type == 0 ? 26.0f : 8.0f);
    k.textY = 232.0f - t / 2.0f + 6.0f;
    return k;
}

// The skill panel: in from the right edge over 10 steps, out over the last 10.
NoticeLook SkillLook(const HudNotice& n, float level, int tw, int lines) {
    NoticeLook k;
    const int l = n.timer;
    if (l >= 90) return k;
    // Steps in from 0 to 10, then back: timer 80 still gives 10, 85 gives 5 and 89 gives 1.
    const int slide = l < 10 ? l : l < 80 ? 10 : 90 - l;
    k.shown = true;
    k.width = static_cast<float>(tw + 30);
    k.height = static_cast<float>(12 * lines + 11);
    // At rest the panel reaches 8 units past the right edge, which hides its right border: a text
    // 100 wide gives left 358 and width 130.
    k.left = 480.0f - static_cast<float>(tw + 22) * static_cast<float>(slide) / 10.0f;
    k.top = 140.0f;
    k.frameAlpha = k.textAlpha = level;
    if (l >= 10 && l < 20) k.flash = 1.0f - 2.0f * std::fabs(static_cast<float>(l - 10) * 0.1f - 0.5f);
    k.face = true;
    k.faceX = k.left + 12.0f;
    k.faceY = 152.0f;
    // The same x as the face: the skill texts open with a full-width space that leaves the face
    // its place.
    k.textX = k.left + 12.0f;
    k.textY = 154.0f;
    return k;
}

// A banner row: it slides in from the right edge as it fades in and rests
// 16 units from it.
NoticeLook BannerLook(const HudNotice& n, int tw, int lines) {
    NoticeLook k;
    if (n.phase == 0) return k;
    const float a = n.alpha;
    // Quadratic ease-out: alpha 0.5 has already covered 0.75 of the way. With a text 84 wide that
    // is 75 of 100 units, so x is 405.
    const float reach = 1.0f - (1.0f - a) * (1.0f - a);
    const float x = 480.0f - std::trunc((480.0f - static_cast<float>(464 - tw)) * reach);
    // The lower banner sits one band height further down, taken from its own line count: 18 units
    // for one line.
    const float o = static_cast<float>((n.type - 3) * (12 * lines + 6));
    k.shown = true;
    k.left = x;
    k.width = static_cast<float>(tw + 12);
    k.top = 112.0f + o;
    k.height = static_cast<float>(6 + 12 * lines);
    k.bandOpacity = static_cast<int>(a * 175.0f);
    k.textX = x + 6.0f;
    k.textY = o + 115.0f;
    k.textAlpha = a;
    return k;
}

CFontMgr_V* NoticeFont() {
    CGame* g = CurrentGame();
    return g ? g->FontManager() : nullptr;
}

void DrawFrame(CTexMgr& t, int sheet, const NoticeLook& k) {
    if (k.frameAlpha <= 0.0f || sheet < 0) return;
    // Halving the border on a small panel keeps the inner edges from crossing. The 4-unit bar gets
    // 2 above and 2 below.
    const float bx = std::min(kFrameBorder, k.width / 2.0f), by = std::min(kFrameBorder, k.height / 2.0f);
    const float right = k.left + k.width, bottom = k.top + k.height;
    SliceRecord r;
    SetSpriteCell(&r, k.left, k.left + bx, right - bx, right, k.top, k.top + by, bottom - by, bottom, kFrameU0,
                  kFrameV0, kFrameU1, kFrameV1);
    t.DrawSpriteCell(sheet, r, 0, k.frameAlpha, 0xFFFFFF);
}

void DrawFace(CTexMgr& t, int sheet, int member, const NoticeLook& k) {
    if (!k.face || sheet < 0 || k.textAlpha <= 0.0f) return;
    const int w = std::max(t.GetWidth(sheet), 1), h = std::max(t.GetHeight(sheet), 1);
    const IconTexel c = GetSheetCell48x64(member);
    const float u0 = static_cast<float>(c.x) / static_cast<float>(w), v0 = static_cast<float>(c.y) / static_cast<float>(h);
    // 47 and 63 rather than 48 and 64 keep the far edge inside the cell, away from its neighbour's
    // texels.
    const float u1 = static_cast<float>(c.x + 47) / static_cast<float>(w),
                v1 = static_cast<float>(c.y + 63) / static_cast<float>(h);
    t.DrawRect(sheet, k.faceX, k.faceY, k.faceX + 12.0f, k.faceY + 16.0f, u0, v0, u1, v1, 0.0f, k.textAlpha);
    // The flash whitens the face's square.
    if (k.flash > 0.0f)
        t.FillRect(k.faceX, k.faceY, k.faceX + 12.0f, k.faceY + 16.0f, 0xFFFFFF, 0.0f, k.flash * k.textAlpha);
}

void DrawBand(CTexMgr& t, const NoticeLook& k) {
    NoticeBandVertex band[8];
    NoticeBand(k, band);
    // Each column bottom first, as the fade's strip: the other winding is
    // culled by the overlay's default culling and the band never showed.
    Vertex2D v[8];
    for (int i = 0; i < 8; ++i) {
        const NoticeBandVertex& b = band[i ^ 1];
        v[i] = {0, 0, 0, b.alpha, b.x, b.y, 0, 0};
    }
    t.DrawColoredPrim16(v, 6, 0, 1, 0xFFFFFFFFu);
}

}  // namespace

// A notice whose timer is still 0 is waiting its turn and gets an empty look, as does an unknown
// type. The visibility level scales the panels and hides them at 0; banners ignore it, since their
// alpha is worked out in the update.
NoticeLook LayoutNotice(const HudNotice& n, int visibility, int textWidth, int lines) {
    if (n.timer <= 0) return {};
    lines = std::max(lines, 1);
    const float level = static_cast<float>(std::clamp(visibility, 0, 7)) / 7.0f;
    switch (n.type) {
    case 0:
    case 2:
        return visibility > 0 ? LevelUpLook(n, level, textWidth, lines) : NoticeLook{};
    case 1:
        return visibility > 0 ? SkillLook(n, level, textWidth, lines) : NoticeLook{};
    case 3:
    case 4:
        return BannerLook(n, textWidth, lines);
    default:
        return {};
    }
}

// Types 0 and 1 need the field and give an empty string without it. A member outside 0..9 gets an
// empty name instead of an index into the party table.
void NoticeText(const HudNotice& n, GameMain* gm, char* out, size_t capacity) {
    if (n.type >= 2 || !gm) {
        std::snprintf(out, capacity, "%s", n.type >= 2 ? n.text : "");
        return;
    }
    CGame* game = gm->owner ? gm->owner : CurrentGame();
    const char* name = game && n.member >= 0 && n.member < 10 ? game->tables.party[n.member].name : "";
    if (n.type == 0) {
        std::snprintf(out, capacity, kLevelUpText, name, static_cast<int>(gm->GetPartyStatus(n.member, 0)));
        return;
    }
    const char* skill = gm->GetPartySkillName(n.member, n.skillSlot);
    // Passing a null pointer to %s is undefined, so a skill without a name prints as empty.
    if (!skill) skill = "";
    if (n.detail == 2)
        std::snprintf(out, capacity, kSkillLevelText, name, "SKILL UP!", skill, " #4CLv ",
                      gm->GetPartySkillLevel(n.member, n.skillSlot));
    else
        std::snprintf(out, capacity, kSkillText, name, n.detail == 3 ? "SKILL UP!" : "SKILL GET!", skill,
                      n.detail == 3 ? kMastered : kLearned);
}

// The vertices come top then bottom for each of four columns. The outer columns have alpha 0 and
// the inner ones lie 6 units in, which makes the soft ends.
void NoticeBand(const NoticeLook& k, NoticeBandVertex (&out)[8]) {
    const float xs[4] = {k.left, k.left + 6.0f, k.left + k.width - 6.0f, k.left + k.width};
    const uint8_t inner = static_cast<uint8_t>(std::clamp(k.bandOpacity, 0, 255));
    for (int i = 0; i < 4; ++i) {
        const uint8_t a = (i == 0 || i == 3) ? 0 : inner;
        out[i * 2] = {xs[i], k.top, a};
        out[i * 2 + 1] = {xs[i], k.top + k.height, a};
    }
}

void DrawNotices() {
    CGame* game = CurrentGame();
    GameMain* gm = FindCurrentGameMain();
    if (!game || !gm || !g_hudNotices.items) return;
    CTexMgr& t = TexMgr();
    CFontMgr_V* font = NoticeFont();
    const int visibility = NoticeVisibility();
    for (int i = 0; i < g_hudNotices.Count(); ++i) {
        const HudNotice& n = *g_hudNotices.items[i];
        if (n.timer <= 0 || n.removalQueued) continue;
        const bool banner = n.type == 3 || n.type == 4;
        // LayoutNotice would hide these panels as well; leaving here saves building and measuring
        // the text.
        if (!banner && visibility == 0) continue;
        char text[384];
        NoticeText(n, gm, text, sizeof text);
        int width = 0, lines = 1;
        // Without a font the size stays 0 by 1 line, and panels are still drawn, just without
        // text.
        if (font) MeasureMessage(*font, text, kNoticeTextSize, 1.0f, &width, &lines, nullptr);
        const NoticeLook k = LayoutNotice(n, visibility, width, lines);
        if (!k.shown) continue;
        if (banner) {
            DrawBand(t, k);
        } else {
            DrawFrame(t, game->setupTextures[kWindowSheet], k);
            DrawFace(t, game->setupTextures[kFaceSheet], n.member, k);
        }
        if (font && k.textAlpha > 0.0f)
            DrawMessage(*font, static_cast<int>(k.textX), static_cast<int>(k.textY), text, kNoticeTextSize,
                        k.textAlpha, 1.0f, static_cast<int>(std::strlen(text)), 0, 0xFFFFFFFFu, 0);
    }
}
