// Drawing of the menu windows: the per-window pass with its blend and
// transform, the six draw kinds, the text line, the glow ring, the flash
// pass, the scroll bar and the cursor frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menuwindows.h"

namespace {

// The cursor corners and the scroll thumb in "system/menucom.itp" (texels).
constexpr float kCursorCell = 48.0f;
// The four corners form a 2 x 2 block of 48-texel cells: u 384 to 480, v 0 to 96.
constexpr float kCursorU = 384.0f;
// The thumb is one column 16 texels wide, cut at v 976, 992, 1008 and 1024 into cap, middle and
// cap.
constexpr float kThumbU0 = 1008.0f, kThumbU1 = 1024.0f, kThumbV = 976.0f;

// Multiplies channel by channel, with 255 as one: 255 leaves the other value as it is, and 128
// with 128 gives 16384 / 255 = 64, rounded down.
uint32_t ModulateArgb(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= (((a >> s) & 255u) * ((b >> s) & 255u) / 255u) << s;
    return out;
}

int Nearest(float v) { return static_cast<int>(std::lround(v)); }

// Clamped first, as strengths such as a flash may exceed 1 and would wrap in the byte. The result
// is cut, not rounded: 0.5 gives 127.
uint8_t AlphaByte(float a) {
    const float c = std::clamp(a, 0.0f, 1.0f);
    return static_cast<uint8_t>(static_cast<int>(c * 255.0f));
}

// The top byte of rgb is ignored; opacity is passed separately as a.
Vertex2D Colour(float x, float y, uint32_t rgb, uint8_t a) {
    Vertex2D v{};
    v.r = static_cast<uint8_t>(rgb >> 16);
    v.g = static_cast<uint8_t>(rgb >> 8);
    v.b = static_cast<uint8_t>(rgb);
    v.a = a;
    v.x = x;
    v.y = y;
    return v;
}

// Edges blended with the take-over source: linearly, or by the square root
// of the step for images and the cursor.
void Blend(const CZumoWindowBase& w, bool root, float r[4], float* alpha) {
    // A count of -1 means no take-over is running, and the rectangle and alpha stay as they are.
    // Otherwise 0 gives the source's values and 7 the window's own.
    if (w.takeOverCount == -1) return;
    float t = static_cast<float>(w.takeOverCount) / 7.0f;
    // The root makes the move quick at first and slow at the end: at step 2 of 7, t is 0.53
    // instead of 0.29.
    if (root) t = std::sqrt(t);
    for (int e = 0; e < 4; ++e) r[e] = w.takeOverRect[e] * (1.0f - t) + r[e] * t;
    *alpha = w.takeOverAlpha * (1.0f - t) + *alpha * t;
}

bool Orphan(const CZumoWindowBase* p) { return !p || p == OrphanedParent(); }

}  // namespace

// Draws the window's own picture, then its text, its children and last the cursor, so each lies
// over the one before. The transform saved at the start must be restored on each way out, since
// children and cursor are still drawn under it.
void CZumoWindowBase::Draw(MenuCanvas& canvas) {
    // 1.
    const int token = canvas.SaveTransform();
    if (info.screenSpace) canvas.SetScreenTransform();
    // 2.
    if (!updated) {
        canvas.RestoreTransform(token);
        return;
    }
    // The flag is used up by drawing, so it has to be set again before the next draw. A window
    // without it, or with almost no alpha, also hides its children and cursor, and their flags
    // stay as they were.
    updated = 0;
    if (alpha <= 0.001f) {
        canvas.RestoreTransform(token);
        return;
    }
    // 3.
    const int mode = info.screenSpace == 1 ? 1 : info.screenSpace == 2 ? 2 : 0;
    // The screenSpace value picks the blend as well as the transform: 1 and 2 give the mode of the
    // same number, anything else mode 0.
    const int previous = canvas.GetBlend();
    if (previous != mode) canvas.SetBlend(mode);
    // 4.
    switch (info.drawKind) {
    // A window of another kind, such as 0, has no picture of its own but still shows text,
    // children and cursor.
    case 1: DrawImage(canvas); break;
    case 2: Draw3Slice(canvas, 0); break;
    case 3: Draw3Slice(canvas, 1); break;
    case 4: Draw9Slice(canvas); break;
    case 5: DrawFrame(canvas); break;
    case 6: DrawSlicedBar(canvas); break;
    default: break;
    }
    // 5.
    if (info.text[0]) {
        // The pitch is a lasting setting of the font manager, so it goes back to 0 at once;
        // otherwise later texts would be spaced at 16 too.
        if (info.fixedPitch) canvas.SetFixedPitch(16);
        DrawText(canvas);
        if (info.fixedPitch) canvas.SetFixedPitch(0);
    }
    // 6.
    if (previous != mode) canvas.SetBlend(previous);
    // 7. Focused children lie on top of their siblings.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < childCount; ++i)
            if (CZumoWindowBase* c = children[i]; c && (c->IsFocused() != 0) == (pass == 1)) c->Draw(canvas);
    // 8.
    DrawCursorIfShown(canvas);
    canvas.RestoreTransform(token);
}

// Works in a fixed order: shift for the parent's scale, take-over blend, own scale, then the quad.
// The glow ring uses the final rectangle and is drawn even when there is no texture.
void CZumoWindowBase::DrawImage(MenuCanvas& canvas) {
    float r[4] = {plainRect[0], plainRect[1], plainRect[2], plainRect[3]};
    if (!Orphan(parent) && parent->scale != 1.0f) {
        const float pcx = (parent->rect[0] + parent->rect[2]) * 0.5f, pcy = (parent->rect[1] + parent->rect[3]) * 0.5f;
        const float dx = (r[0] + r[2]) * 0.5f - pcx, dy = (r[1] + r[3]) * 0.5f - pcy;
        // A scaled parent moves the image away from or towards its centre without resizing it.
        // With a parent scale of 1.2, an image centred 50 units to the right moves 10 further.
        const float mx = parent->scale * dx - dx, my = parent->scale * dy - dy;
        r[0] += mx, r[2] += mx, r[1] += my, r[3] += my;
    }
    float a = alpha;
    Blend(*this, true, r, &a);
    if (scale != 1.0f) {
        // The centre is taken before any edge changes, so both edges scale about the same point:
        // 100..200 at 1.1 becomes 95..205.
        const float cx = (r[0] + r[2]) * 0.5f, cy = (r[1] + r[3]) * 0.5f;
        for (int e = 0; e < 4; e += 2) r[e] = cx + (r[e] - cx) * scale;
        for (int e = 1; e < 4; e += 2) r[e] = cy + (r[e] - cy) * scale;
    }
    uint32_t added = 0;
    if (flash > 0 && IsActive()) {
        // Images flash by adding a grey to the texels in the same quad, where the other kinds draw
        // a second additive pass. A flash of 0.5 adds 127 to each colour channel.
        const uint32_t g = static_cast<uint32_t>(static_cast<int>(std::min(flash, 1.0f) * 255.0f)) & 255u;
        added = 0xFF000000u | g << 16 | g << 8 | g;
    }
    // An empty slot reports -1, so the test below skips the quad and also keeps the divisions from
    // a zero size. The source edges are drawn in by half a texel so that filtering does not pick
    // up neighbouring pictures of the sheet.
    const float w = static_cast<float>(canvas.TextureWidth(texture)), h = static_cast<float>(canvas.TextureHeight(texture));
    if (w > 0 && h > 0)
        canvas.SpriteQuad(texture, r[0], r[1], r[2], r[3], (info.srcLeft + 0.5f) / w, (info.srcTop + 0.5f) / h,
                          (info.srcRight - 0.5f) / w, (info.srcBottom - 0.5f) / h, a, info.rotation, color, added);
    if (glow > 0) DrawOutline(canvas, r[0], r[1], r[2], r[3], glow, 0, info.glowColor, 2.0f);
}

namespace {

// The slice record of draw kinds 2..4 over a rectangle.
SliceRecord SliceOf(const MenuCreateInfo& in, int kind, const float r[4]) {
    // Both slice values count from the source's left edge, so the right margin has to be worked
    // out. With source 100..164 and slices 16 and 48 it is 164 - (48 + 100) = 16; over a rectangle
    // 0..300 the cuts fall at 0, 16, 284 and 300. The ends keep their texel size and the middle
    // stretches; ys follows the same rule.
    const float xs[4] = {r[0], r[0] + in.sliceLeft, r[2] - (in.srcRight - (in.sliceRight + in.srcLeft)), r[2]};
    const float ys[4] = {r[1], r[1] + in.sliceTop, r[3] - (in.srcBottom - (in.sliceBottom + in.srcTop)), r[3]};
    SliceRecord rec;
    if (kind == 3)
        InitThreeSliceH(&rec, xs[0], xs[1], xs[2], xs[3], r[1], r[3], in.srcLeft, in.srcTop, in.srcRight, in.srcBottom);
    else if (kind == 2)
        InitThreeSliceV(&rec, r[0], r[2], ys[0], ys[1], ys[2], ys[3], in.srcLeft, in.srcTop, in.srcRight, in.srcBottom);
    else
        SetSpriteCell(&rec, xs[0], xs[1], xs[2], xs[3], ys[0], ys[1], ys[2], ys[3], in.srcLeft, in.srcTop, in.srcRight,
                      in.srcBottom);
    return rec;
}

}  // namespace

namespace {

// Draw kinds 2 to 4: the slice record over the linearly blended rectangle,
// the flash pass and the glow ring.
void DrawSliced(CZumoWindowBase& w, MenuCanvas& canvas, int kind) {
    // A copy, because the blend changes it and plainRect must keep the laid-out place. Neither the
    // window's scale nor its parent's is applied here, unlike in DrawImage.
    float r[4] = {w.plainRect[0], w.plainRect[1], w.plainRect[2], w.plainRect[3]};
    float a = w.alpha;
    Blend(w, false, r, &a);
    const SliceRecord rec = SliceOf(w.info, kind, r);
    canvas.SpriteCell(w.texture, rec, a, w.color);
    if (w.flash > 0 && w.IsActive()) {
        // The same record is drawn again additively, with the flash as its alpha, so the
        // brightening covers exactly the same shape.
        canvas.SetBlend(1);
        canvas.SpriteCell(w.texture, rec, w.flash, w.color);
        canvas.SetBlend(0);
    }
    if (w.glow > 0) w.DrawOutline(canvas, r[0], r[1], r[2], r[3], w.glow, 0, w.info.glowColor, 2.0f);
}

}  // namespace

void CZumoWindowBase::Draw3Slice(MenuCanvas& canvas, int horizontal) { DrawSliced(*this, canvas, horizontal ? 3 : 2); }

void CZumoWindowBase::Draw9Slice(MenuCanvas& canvas) { DrawSliced(*this, canvas, 4); }

void CZumoWindowBase::DrawFrame(MenuCanvas& canvas) {
    const float* r = plainRect;
    DrawOutline(canvas, r[0], r[1], r[2], r[3], alpha, 0, info.fillColor, static_cast<float>(info.frameThickness));
    if (flash > 0 && IsActive()) {
        canvas.SetBlend(1);
        DrawOutline(canvas, r[0], r[1], r[2], r[3], flash, 0, info.fillColor, 2.0f);
        canvas.SetBlend(0);
    }
}

void CZumoWindowBase::DrawOutline(MenuCanvas& canvas, float left, float top, float right, float bottom,
                                  float strength, float, uint32_t ringColor, float d) {
    // The window's colour tints the ring. The alpha byte of the product is not used; opacity comes
    // from strength.
    const uint32_t c = ModulateArgb(ringColor, color);
    const uint8_t a = AlphaByte(strength);
    auto v = [&](float x, float y) { return Colour(std::trunc(x), std::trunc(y), c, a); };
    // Inner and outer points alternate round the four corners, and the first pair is repeated to
    // close the ring: 10 vertices, 8 triangles. For an edge at 100 and d = 2 the ring covers 98 to
    // 102.
    Vertex2D s[10] = {v(left + d, top + d),     v(left - d, top - d),     v(right - d, top + d),
                      v(right + d, top - d),    v(right - d, bottom - d), v(right + d, bottom + d),
                      v(left + d, bottom - d),  v(left - d, bottom + d),  v(left + d, top + d),
                      v(left - d, top - d)};
    canvas.ColourStrip(s, 8, 0xFFFFFFFFu);
}

void CZumoWindowBase::DrawSlicedBar(MenuCanvas& canvas) {
    float r[4] = {plainRect[0], plainRect[1], plainRect[2], plainRect[3]};
    float al = alpha;
    Blend(*this, false, r, &al);
    const float left = r[0], top = r[1], right = r[2], bottom = r[3];
    // The fill's alpha byte counts here, multiplied by the window's blended alpha.
    const float strength = static_cast<float>(info.fillColor >> 24) / 255.0f * al;
    float a = left + info.sliceLeft, b = left + info.sliceRight;
    // The four clamps keep left <= a <= b <= right, so the strip cannot fold over. In a bar 0..100
    // with slices 120 and 150, b is cut to 100 and then a follows it to 100.
    a = std::max(a, left);
    b = std::max(b, a);
    b = std::min(b, right);
    a = std::min(a, b);
    const uint32_t rgb = info.fillColor & 0xFFFFFFu;
    const uint8_t full = AlphaByte(strength);
    // Four columns of two vertices make three bands: from the edge alpha to the middle alpha, an
    // even middle, and back to the edge alpha.
    auto strip = [&](uint8_t edge, uint8_t middle) {
        Vertex2D s[8] = {Colour(left, bottom, rgb, edge), Colour(left, top, rgb, edge),   Colour(a, bottom, rgb, middle),
                         Colour(a, top, rgb, middle),     Colour(b, bottom, rgb, middle), Colour(b, top, rgb, middle),
                         Colour(right, bottom, rgb, edge), Colour(right, top, rgb, edge)};
        canvas.ColourStrip(s, 6, 0xFFFFFFFFu);
    };
    // The returned value tells both whether the test was on and its reference, as 0 stands for
    // off; the call after the strips rebuilds the old state from it.
    const int test = canvas.SetAlphaTest(1, 1);
    strip(0, full);
    if (flash > 0 && IsActive()) {
        const uint8_t f = AlphaByte(flash);
        canvas.SetBlend(1);
        // The flash has the same strength at the edges as in the middle, so it also lights the
        // ends that the normal pass fades to nothing.
        strip(f, f);
        canvas.SetBlend(0);
    }
    canvas.SetAlphaTest(test != 0, test);
    if (glow > 0) DrawOutline(canvas, left, top, right, bottom, glow, 0, info.glowColor, 2.0f);
}

// Places the line by its alignment, narrows it if it is wider than allowed, then draws it with its
// flash and glow. The position comes from the rectangle after the linear take-over blend.
void CZumoWindowBase::DrawText(MenuCanvas& canvas) {
    const uint32_t colour = ModulateArgb(info.textColor, color);
    float r[4] = {plainRect[0], plainRect[1], plainRect[2], plainRect[3]};
    float a = alpha;
    Blend(*this, false, r, &a);
    float x = r[0] + info.textX, y = r[1] + info.textY;
    const int size = Nearest(info.fontSize);
    int measured = 0;
    if (info.textAlign == 1 || info.textAlign == 2) {
        int w = 0;
        canvas.MeasureText(info.text, size, info.textScaleX, &w, nullptr);
        measured = w;
        // In a box of 200, a text 120 wide moves 40 to the right when centred (1) and 80 when
        // right-aligned (2).
        if (info.textAlign == 1) x += (info.textBoxWidth - static_cast<float>(w)) * 0.5f;
        else x = x + info.textBoxWidth - static_cast<float>(w);
    }
    float s = info.textScaleX;
    if (info.textMaxWidth > 1.0f) {
        int n = 0;
        // Measured at scale 1 so that the limit divided by the width is itself the scale that
        // fits: 300 wide with a limit of 240 gives 0.8. The smaller of that and textScaleX wins,
        // so a text already set at 0.7 stays at 0.7.
        canvas.MeasureText(info.text, size, 1.0f, &n, nullptr);
        if (n > 1 && static_cast<float>(n) > info.textMaxWidth) s = std::min(s, info.textMaxWidth / static_cast<float>(n));
    }
    const int ix = static_cast<int>(x + 0.5f), iy = static_cast<int>(y + 0.5f);
    canvas.Text(ix, iy, info.text, size, a, s, colour, info.textStyle);
    if (flash > 0 && IsActive()) {
        canvas.SetBlend(1);
        canvas.Text(ix, iy, info.text, size, flash, s, colour, info.textStyle);
        canvas.SetBlend(0);
    }
    if (glow > 0) {
        // A left-aligned text has not been measured yet, and the ring needs its width at the scale
        // it was drawn with.
        if (!measured) canvas.MeasureText(info.text, size, s, &measured, nullptr);
        DrawOutline(canvas, x, y, x + static_cast<float>(measured), y + static_cast<float>(size), glow, 0,
                    info.glowColor, 2.0f);
    }
}

// The leading :: reaches the free function; without it the name would find this method again and
// recurse.
void CZumoWindowBase::DrawScrollBar(MenuCanvas& canvas, float x, float y, float height, float a, float start,
                                    float end) {
    ::DrawScrollBar(canvas, x, y, height, a, start, end);
}

// Draws a half-transparent black track 6 units wide and the thumb over it. The start and end are
// fractions of the height, limited to the track after rounding.
void DrawScrollBar(MenuCanvas& canvas, float x, float y, float height, float alpha, float start, float end) {
    canvas.FillRectInt(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + 6.0f),
                       static_cast<int>(y + height), 0xFF000000u, alpha * 0.5f);
    const int h = Nearest(height);
    int t = Nearest(height * start), u = Nearest(height * end);
    t = std::max(t, 0);
    u = std::min(u, h);
    // A thumb shorter than 48 grows about its middle: 150..156 becomes 129..177. If that passes an
    // end of the track it is pushed back inside, so 0..6 ends as 0..48. The track itself needs at
    // least 48 units to hold it.
    if (u - t < 48) {
        u = u + ((t - u + 48) >> 1);
        t = u - 48;
        if (t < 0) {
            t = 0;
            u = 48;
        } else if (u > h) {
            u = h;
            t = h - 48;
        }
    }
    // The caps stay 16 units high and the middle takes the rest. The minimum of 48 leaves that
    // middle at least 16, so the caps cannot overlap.
    const float rows[4] = {y + static_cast<float>(t), y + static_cast<float>(t + 16), y + static_cast<float>(u - 16),
                           y + static_cast<float>(u)};
    const uint8_t a = AlphaByte(alpha);
    TexVertex2D v[8] = {};
    for (int i = 0; i < 4; ++i)
        for (int side = 0; side < 2; ++side) {
            TexVertex2D& o = v[i * 2 + side];
            o.u = side ? kThumbU1 : kThumbU0;
            o.v = kThumbV + 16.0f * static_cast<float>(i);
            o.r = o.g = o.b = 255;
            o.a = a;
            // The thumb is 16 units wide, from x - 5 to x + 11, which centres it on the track at x
            // + 3.
            o.x = side ? x + 11.0f : x - 5.0f;
            o.y = rows[i];
        }
    canvas.TexturedStrip(canvas.MenuComTexture(), v, 6, 0xFFFFFFFFu);
}

void CZumoWindowBase::DrawCursorIfShown(MenuCanvas& canvas) {
    if (!hasCursor) return;
    // The selected child draws the frame, but from here, after all children, so that no sibling
    // covers it. In pointer mode there is none.
    if (cursorShown && !MenuPointerMode() && selectedChild) selectedChild->DrawCursor(canvas);
    // Cleared even when nothing was drawn, so the cursor must be asked for again before the next
    // draw.
    cursorShown = 0;
}

void CZumoWindowBase::DrawCursor(MenuCanvas& canvas) {
    float r[4] = {plainRect[0], plainRect[1], plainRect[2], plainRect[3]};
    float a = alpha;
    // Takes the same root blend as DrawImage, so the frame stays with an image during a take-over.
    Blend(*this, true, r, &a);
    // The four offsets are signed and added as they are: a negative left or top and a positive
    // right or bottom widen the frame.
    r[0] += info.cursorLeft, r[1] += info.cursorTop, r[2] += info.cursorRight, r[3] += info.cursorBottom;
    const float cx = (r[0] + r[2]) * 0.5f, cy = (r[1] + r[3]) * 0.5f;
    // Scaled about the centre of the widened frame, then rounded to whole units.
    const float left = static_cast<float>(Nearest(cx + (r[0] - cx) * scale));
    const float top = static_cast<float>(Nearest(cy + (r[1] - cy) * scale));
    const float right = static_cast<float>(Nearest(cx + (r[2] - cx) * scale));
    const float bottom = static_cast<float>(Nearest(cy + (r[3] - cy) * scale));
    const int tex = canvas.MenuComTexture();
    const float w = static_cast<float>(canvas.TextureWidth(tex)), h = static_cast<float>(canvas.TextureHeight(tex));
    if (w <= 0 || h <= 0) return;
    const float c = kCursorCell;
    // Each corner keeps its 48 units whatever the scale; only its place changes. On a frame
    // narrower or lower than 96 the corners overlap.
    auto corner = [&](float x, float y, float u, float v) {
        canvas.SpriteQuad(tex, x, y, x + c, y + c, u / w, v / h, (u + c) / w, (v + c) / h, a, 0.0f, 0xFFFFFFFFu, 0);
    };
    corner(left, top, kCursorU, 0);
    corner(right - c, top, kCursorU + c, 0);
    corner(left, bottom - c, kCursorU, c);
    corner(right - c, bottom - c, kCursorU + c, c);
}
