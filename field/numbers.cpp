// Number sprites, window frames and the small 2D helpers of the field.
#include "field/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"

namespace {

// The minus and plus cells count on from the digits in the same row. In styles 1 and 2 they start
// at 11, because cell 10 is the slash or colon that BuildNumberTextQuads picks: 80 + 8 * 10 = 160
// for style 1.
constexpr NumberStyle kStyles[3] = {
    {16.0f, 10.0f, 0.0f, 16.0f, 10, 11},
    {8.0f, 8.0f, 80.0f, 0.0f, 11, 12},
    {16.0f, 12.0f, 0.0f, 240.0f, 11, 12},
};

// Scales the colour's top byte and saturates, so a factor above 1 stops at 255 instead of
// wrapping; 0x80 by 0.5 gives 64.
uint8_t AlphaOf(uint32_t colour, float factor) {
    const int a = static_cast<int>(static_cast<float>(colour >> 24) * factor);
    return static_cast<uint8_t>(std::clamp(a, 0, 255));
}

template <class V>
void Corner(V& v, float x, float y, float u, float w, uint32_t colour, uint8_t alpha) {
    // Any member of V that is not set below stays zero.
    std::memset(&v, 0, sizeof v);
    v.u = u;
    v.v = w;
    v.r = uint8_t(colour >> 16);
    v.g = uint8_t(colour >> 8);
    v.b = uint8_t(colour);
    v.a = alpha;
    // The cast goes to V's own coordinate type, so one template fills both vertex layouts.
    v.x = static_cast<decltype(v.x)>(x);
    v.y = static_cast<decltype(v.y)>(y);
}

// The cell quad of one character at x (u0, v0 the sheet corner).
template <class V>
void PushCell(std::vector<V>& out, float x, float y, float u0, float v0, float w, uint32_t colour, uint8_t alpha) {
    V a, b;
    Corner(a, x, y, u0, v0, colour, alpha);
    Corner(b, x + w, y + 16.0f, u0 + w, v0 + 16.0f, colour, alpha);
    out.push_back(a);
    out.push_back(b);
}

}  // namespace

// Styles 4 to 6 reuse the rows of 0 to 2 (5 % 4 = 1) and differ only in BuildNumberQuads, which
// pads them with zeros. Style 3 has no row and gives null, as does anything outside 0 to 6.
const NumberStyle* GetNumberStyle(int style) {
    if (style < 0 || style == 3 || style > 6) return nullptr;
    return &kStyles[style % 4];
}

std::vector<TexVertex2D> BuildNumberQuads(int style, float x, float y, int32_t value, int width, float alpha,
                                          uint32_t colour) {
    std::vector<TexVertex2D> out;
    const NumberStyle* s = GetNumberStyle(style);
    if (!s) return out;
    // A width past the formatted text's room would only pad with blanks.
    width = std::clamp(width, 0, 32);
    char format[16], text[48];
    // Builds the format first: width 5 gives "%5d", or "%05d" from style 4 up.
    std::snprintf(format, sizeof format, "%%%s%dd", style >= 4 ? "0" : "", width);
    std::snprintf(text, sizeof text, format, value);
    const char* p = text;
    while (*p == ' ') ++p;
    const int n = static_cast<int>(std::strlen(p));
    // Keeps the last digit in place whatever the length. With width 5 and an advance of 10, 42
    // starts 30 to the right; 1234 in width 2 starts 20 to the left, so long values grow
    // leftwards.
    if (n != width) x += static_cast<float>(width - n) * s->advance;
    const uint8_t a = AlphaOf(colour, alpha);
    for (; *p; ++p) {
        const int cell = *p == '-' ? s->minusCell : std::clamp(*p - '0', 0, 9);
        PushCell(out, x, y, s->sheetX + s->cellWidth * static_cast<float>(cell), s->sheetY, s->cellWidth, colour, a);
        x += s->advance;
    }
    return out;
}

// Unlike BuildNumberQuads, the text starts at x and is neither aligned nor padded, so styles 4 to
// 6 look the same as 0 to 2.
std::vector<PackedTexVertex2D> BuildNumberTextQuads(int style, float x, float y, const char* text, float alpha,
                                                    uint32_t colour) {
    std::vector<PackedTexVertex2D> out;
    const NumberStyle* s = GetNumberStyle(style);
    if (!s || !text) return out;
    const uint8_t a = AlphaOf(colour, alpha);
    const int base = style % 4;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        // A negative u0 marks a character the style has no cell for.
        float u0 = -1.0f, v0 = s->sheetY, w = s->cellWidth;
        if (c >= '0' && c <= '9') u0 = s->sheetX + s->cellWidth * static_cast<float>(c - '0');
        else if (c == '-') u0 = s->sheetX + s->cellWidth * static_cast<float>(s->minusCell);
        else if (c == '+') u0 = s->sheetX + s->cellWidth * static_cast<float>(s->plusCell);
        else if (c == '/' && base == 1) u0 = 160.0f, v0 = 0.0f, w = 8.0f;
        else if (c == ':' && base == 2) u0 = 160.0f, v0 = 240.0f, w = 16.0f;
        if (u0 < 0.0f) {
            // Keeps its place in the text, shows nothing.
            PackedTexVertex2D none;
            std::memset(&none, 0, sizeof none);
            // Two zeroed vertices keep the count at one pair per character.
            out.push_back(none);
            out.push_back(none);
        } else {
            PushCell(out, x, y, u0, v0, w, colour, a);
        }
        x += s->advance;
    }
    return out;
}

// Cuts the frame into a 3 x 3 grid with four stops per axis. Corners map one texel to one unit,
// and only the middle bands stretch. Reversed corners are put in order first, and the flip moves
// to the sheet coordinates.
SliceRecord BuildWindowFrameCell(int style, float x0, float y0, float x1, float y1) {
    bool mirrorX = false, mirrorY = false;
    if (x1 < x0) std::swap(x0, x1), mirrorX = true;
    if (y1 < y0) std::swap(y0, y1), mirrorY = true;
    float u0, u1, v0, v1, limit;
    if (style == 1) u0 = 96.0f, u1 = 144.0f, v0 = 16.0f, v1 = 64.0f, limit = 16.0f;
    else u0 = 0.0f, u1 = 96.0f, v0 = 0.0f, v1 = 96.0f, limit = 32.0f;
    // Corners shrink to half the frame when it is too small for both. A 50 wide frame of style 0
    // gets cx = 25, so x stops are 0, 25, 25, 50 and u stops 0, 25, 71, 96; mirrored, u runs 96,
    // 71, 25, 0.
    const float cx = std::min(limit, std::floor((x1 - x0) / 2.0f));
    const float cy = std::min(limit, std::floor((y1 - y0) / 2.0f));
    if (mirrorX) std::swap(u0, u1);
    if (mirrorY) std::swap(v0, v1);
    // The inner stops step in from each sheet edge towards the other, so a
    // swapped rectangle reads its corners from the far side.
    const float du = u1 >= u0 ? cx : -cx, dv = v1 >= v0 ? cy : -cy;
    SliceRecord r;
    r.kind = 1;
    const float xs[4] = {x0, x0 + cx, x1 - cx, x1}, ys[4] = {y0, y0 + cy, y1 - cy, y1};
    const float us[4] = {u0, u0 + du, u1 - du, u1}, vs[4] = {v0, v0 + dv, v1 - dv, v1};
    for (int i = 0; i < 4; ++i) {
        r.x[i] = xs[i];
        r.y[i] = ys[i];
        r.u[i] = us[i];
        r.v[i] = vs[i];
    }
    return r;
}

DrawParams2D* InitDrawParams(DrawParams2D* record) {
    if (!record) return record;
    // Clearing has to come before the scales, which are the only members that start at 1.
    std::memset(record, 0, sizeof *record);
    record->scaleX = record->scaleY = 1.0f;
    return record;
}

float CeilF(float v) { return std::ceil(v); }

// Multiplies channel by channel, alpha included, rounding down: 0x80 by 0x80 gives 0x40, and a
// factor byte of 0xFF leaves its channel unchanged.
void ModulateColor(uint32_t* colour, uint32_t factor) {
    if (!colour) return;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = (*colour >> shift) & 0xFF, f = (factor >> shift) & 0xFF;
        out |= (c * f / 255) << shift;
    }
    *colour = out;
}

// == GameMain's draws ==

int GameMain::NumberSheet() const {
    // The global's slot wins whenever a global exists, even if it is negative; WindowSkin falls
    // back on a negative slot instead.
    if (owner && owner->global) return owner->global->systemTextures[8];
    return picture.numberSheet;
}

int GameMain::WindowSkin() const {
    if (owner && owner->setupTextures[6] >= 0) return owner->setupTextures[6];
    return picture.windowSkin;
}

void GameMain::DrawNumber(int style, float x, float y, int32_t value, int width, float alpha, uint32_t colour) {
    // As the window frames: without the field's number sheet (a tool's menus) nothing is drawn.
    if (NumberSheet() < 0) return;
    std::vector<TexVertex2D> quads = BuildNumberQuads(style, x, y, value, width, alpha, colour);
    if (quads.empty()) return;
    // Each cell is two vertices, hence the halved size. The vertex type and the call go together:
    // TexVertex2D with this one, PackedTexVertex2D with DrawColoredPrim20.
    TexMgr().DrawColoredPrim24(NumberSheet(), quads.data(), static_cast<int>(quads.size() / 2), 0, 2, 0xFFFFFFFFu);
}

void GameMain::DrawNumberText(int style, float x, float y, const char* text, float alpha, uint32_t colour) {
    if (NumberSheet() < 0) return;
    std::vector<PackedTexVertex2D> quads = BuildNumberTextQuads(style, x, y, text, alpha, colour);
    if (quads.empty()) return;
    TexMgr().DrawColoredPrim20(NumberSheet(), quads.data(), static_cast<int>(quads.size() / 2), 0, 2, 0xFFFFFFFFu);
}

void GameMain::DrawWindowFrame(int style, float x0, float y0, float x1, float y1, float alpha, uint32_t colour) {
    const int skin = WindowSkin();
    if (skin < 0) return;
    TexMgr().DrawSpriteCell(skin, BuildWindowFrameCell(style, x0, y0, x1, y1), 0, alpha, colour);
}

// Icons count from 1 on the sheet's second row: n = 1 is column 0 of row 1, n = 9 column 0 of row
// 2, and n = 0 the last cell of row 0.
void CGame::DrawSheetIcon(int slot, int n, float x0, float y0, float x1, float y1, float alpha) {
    if (slot < 0) return;
    float u0, v0, u1, v1;
    GetSheetIconUV(slot, n, &u0, &v0, &u1, &v1);
    TexMgr().DrawRect(slot, x0, y0, x1, y1, u0, v0, u1, v1, 0.0f, alpha, 0.0f, 0xFFFFFF);
}
