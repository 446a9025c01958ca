// Rectangles, glyph quads, strips and slice panels over the flat drawing,
// and the frame checks of the texture manager's drawing entry points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "platform/alert.h"

namespace {

// Truncates rather than rounds, so 0.5 gives 127; values outside 0..1 are limited to 0 or 255.
uint8_t AlphaByte(float alpha) {
    const int a = static_cast<int>(alpha * 255.0f);
    return uint8_t(a < 0 ? 0 : a > 255 ? 255 : a);
}

// Depth is reversed: 0 becomes 65535, 1 becomes 0, and 0.25 becomes 49151.
uint16_t DepthWord(float depth) {
    const float d = depth < 0 ? 0 : depth > 1 ? 1 : depth;
    return uint16_t(static_cast<int>(65535.0f * (1.0f - d)));
}

// Drops the fraction towards zero, so -3.7 gives -3 and 3.7 gives 3.
int16_t Trunc16(float v) { return int16_t(static_cast<int>(v)); }

// The four corners (x0,y0) (x1,y0) (x0,y1) (x1,y1), rotated about the centre.
void Corners(float x0, float y0, float x1, float y1, float angle, float cx[4], float cy[4]) {
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const float mx = (x0 + x1) * 0.5f, my = (y0 + y1) * 0.5f;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        // An unrotated rectangle keeps its exact coordinates instead of passing through the centre
        // arithmetic. The angle is in radians: a quarter turn of the square (0, 0)-(10, 10) takes
        // corner (0, 0) to (10, 0), up to rounding.
        if (angle == 0.0f) {
            cx[i] = xs[i];
            cy[i] = ys[i];
        } else {
            const float dx = xs[i] - mx, dy = ys[i] - my;
            cx[i] = mx + dx * c - dy * s;
            cy[i] = my + dx * s + dy * c;
        }
    }
}

// Two triangles over the corners: 0 1 2 and 1 3 2.
constexpr int kTri[6] = {0, 1, 2, 1, 3, 2};

// Tints vertices in place by an ARGB colour, one channel at a time: 200 tinted by 128 gives 200 *
// 128 / 255 = 100. White would change nothing, so it returns at once.
template <class V>
void Modulate(V* v, uint32_t n, uint32_t colour) {
    if (colour == 0xFFFFFFFFu) return;
    const uint32_t a = colour >> 24, r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
    for (uint32_t i = 0; i < n; ++i) {
        v[i].r = uint8_t(v[i].r * r / 255);
        v[i].g = uint8_t(v[i].g * g / 255);
        v[i].b = uint8_t(v[i].b * b / 255);
        v[i].a = uint8_t(v[i].a * a / 255);
    }
}

// Number of vertices that Modulate may touch, so the caller's array must hold that many. For a
// count of 4, kind 0 has 12 (three each), kinds 2 and 4 have 8 (two each), and the others share
// vertices and have 6.
uint32_t ColouredCount(int count, int kind) {
    if (count < 0) return 0;
    if (kind == 0) return 3u * count;
    if (kind == 2 || kind == 4) return 2u * count;
    return uint32_t(count) + 2;
}

TexVertex2D TV(float x, float y, uint16_t depth, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float u, float v) {
    TexVertex2D t{};
    t.u = u;
    t.v = v;
    t.r = r;
    t.g = g;
    t.b = b;
    t.a = a;
    t.x = x;
    t.y = y;
    t.depth = depth;
    return t;
}

}  // namespace

// Either of the two command lists being open is enough.
bool IsFrameRecording() {
    return g_kernel && (g_kernel->renderCommandList.IsOpen(0) || g_kernel->renderCommandList.IsOpen(1));
}

int GetRecordingList() {
    if (!IsFrameRecording()) return -1;
    return g_kernel->renderCommandList.Current();
}

// Gate for the drawing entry points that go through it. It returns 1 only with a kernel, an open
// command list, at least one of the two low bits of g_listState set, and the current list not
// marked busy. A missing kernel fails silently, while the other refusals raise an alert.
int CTexMgr::CheckFrame(bool textured, int slot, const char* slotMessage) {
    if (textured && slot < 0) {
        plat::Alert(slotMessage);
        return 0;
    }
    if (!kernel_) return 0;
    const RenderCommandList& L = kernel_->renderCommandList;
    if (!L.IsOpen(0) && !L.IsOpen(1)) {
        plat::Alert("lock shitenai\n");
        return 0;
    }
    if ((g_listState & 3) == 0) {
        plat::Alert("set shitenai\n");
        return 0;
    }
    const int cur = L.Current();
    // Each list has its own busy bit: 8 for list 0 and 0x10 for list 1. Only the current list's
    // bit matters.
    if ((cur == 0 && (g_listState & 8)) || (cur == 1 && (g_listState & 0x10))) {
        plat::Alert("now drawing\n");
        return 0;
    }
    return 1;
}

int CTexMgr::DrawPrims2D(const Vertex2D* vertices, int count, int reserved, int kind) {
    // With textured false the slot argument is not examined, so 0 is just a filler.
    if (!CheckFrame(false, 0)) return 0;
    return DrawPrimitives2D(kernel_, vertices, count, reserved, kind);
}

int CTexMgr::DrawPackedPrims2D(const PackedVertex2D* vertices, int count, int reserved, int kind) {
    if (!CheckFrame(false, 0)) return 0;
    return DrawPrimitives2DConverted(kernel_, vertices, count, reserved, kind);
}

int CTexMgr::DrawTexturedPrims2D(int slot, const TexVertex2D* vertices, int count, int reserved, int kind) {
    if (!CheckFrame(true, slot)) return 0;
    // CheckFrame rejects only negative slots; this test has to come before slots_ is indexed.
    if (!IsUsed(slot)) return 0;
    return DrawTexturedPrimitives2D(kernel_, &slots_[slot], vertices, count, reserved, kind);
}

int CTexMgr::DrawPackedTexturedPrims2D(int slot, const PackedTexVertex2D* vertices, int count, int reserved,
                                       int kind) {
    if (!CheckFrame(true, slot)) return 0;
    if (!IsUsed(slot) || count < 1 || !vertices) return 0;
    const uint32_t n = CalcVertexCount(count, kind);
    // The packed vertices have integer positions, so they are widened to the float form and sent
    // down the ordinary textured path. The vector has at least one element, which gives data() an
    // element to point to even for n = 0.
    std::vector<TexVertex2D> wide(n ? n : 1);
    for (uint32_t i = 0; i < n; ++i) {
        const PackedTexVertex2D& p = vertices[i];
        wide[i] = {p.u, p.v, p.r, p.g, p.b, p.a, float(p.x), float(p.y), p.depth, p.pad};
    }
    return DrawTexturedPrims2D(slot, wide.data(), count, reserved, kind);
}

// The tint is written into the caller's vertices before the frame is checked. Passing the same
// array twice tints it twice, and it is changed even if nothing gets drawn.
int CTexMgr::DrawColoredPrim12(PackedVertex2D* v, int count, int reserved, int kind, uint32_t colour) {
    if (kind < 0 || kind > 4 || !v) return 0;
    Modulate(v, ColouredCount(count, kind), colour);
    return DrawPackedPrims2D(v, count, reserved, kind);
}

int CTexMgr::DrawColoredPrim16(Vertex2D* v, int count, int reserved, int kind, uint32_t colour) {
    if (kind < 0 || kind > 4 || !v) return 0;
    Modulate(v, ColouredCount(count, kind), colour);
    return DrawPrims2D(v, count, reserved, kind);
}

int CTexMgr::DrawColoredPrim20(int slot, PackedTexVertex2D* v, int count, int reserved, int kind, uint32_t colour) {
    // The textured variants accept kinds 0 to 3, while the untextured ones also take 4.
    if (kind < 0 || kind > 3 || !v) return 0;
    Modulate(v, ColouredCount(count, kind), colour);
    return DrawPackedTexturedPrims2D(slot, v, count, reserved, kind);
}

int CTexMgr::DrawColoredPrim24(int slot, TexVertex2D* v, int count, int reserved, int kind, uint32_t colour) {
    if (kind < 0 || kind > 3 || !v) return 0;
    Modulate(v, ColouredCount(count, kind), colour);
    return DrawTexturedPrims2D(slot, v, count, reserved, kind);
}

// Calls the primitive function directly, without CheckFrame, and returns 1 even when there is no
// kernel. The top byte of colour is ignored; opacity comes from alpha alone.
int CTexMgr::FillRect(float x0, float y0, float x1, float y1, uint32_t colour, float depth, float alpha, float angle) {
    if (!kernel_) return 1;
    float cx[4], cy[4];
    Corners(x0, y0, x1, y1, angle, cx, cy);
    Vertex2D v[6];
    for (int i = 0; i < 6; ++i) {
        const int c = kTri[i];
        v[i] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), AlphaByte(alpha), cx[c], cy[c],
                DepthWord(depth), 0};
    }
    // Kind 0 takes three vertices per triangle, so a count of 2 covers the six entries.
    DrawPrimitives2D(kernel_, v, 2, 0, 0);
    return 1;
}

int CTexMgr::FillRectInt(int x0, int y0, int x1, int y1, uint32_t colour, float depth, float alpha, float angle) {
    return FillRect(float(x0), float(y0), float(x1), float(y1), colour, depth, alpha, angle);
}

// Texture coordinates arrive as fractions and are turned into texels here: u1 = 0.5 on a 256-wide
// texture becomes 128. Only a negative slot returns 0; an unused slot draws nothing and still
// returns 1.
int CTexMgr::DrawRect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      float depth, float alpha, float angle, uint32_t colour) {
    if (slot < 0) {
        plat::Alert("tex id hen");
        return 0;
    }
    if (!kernel_ || !IsUsed(slot)) return 1;
    TexEntry& e = slots_[slot];
    // Corners are cut to whole units before any rotation, so a rotated rectangle turns about the
    // centre of the cut one.
    const float fx0 = Trunc16(x0), fy0 = Trunc16(y0), fx1 = Trunc16(x1), fy1 = Trunc16(y1);
    const float tu0 = u0 * float(e.width), tv0 = v0 * float(e.height), tu1 = u1 * float(e.width),
                tv1 = v1 * float(e.height);
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour), a = AlphaByte(alpha);
    const uint16_t d = DepthWord(depth);
    if (angle == 0.0f) {
        // Without rotation two opposite corners are enough: kind 2 takes two vertices per
        // rectangle. A rotated one can't be described that way and goes out as two triangles.
        const TexVertex2D v[2] = {TV(fx0, fy0, d, r, g, b, a, tu0, tv0), TV(fx1, fy1, d, r, g, b, a, tu1, tv1)};
        DrawTexturedPrimitives2D(kernel_, &e, v, 1, 0, 2);
        return 1;
    }
    float cx[4], cy[4];
    Corners(fx0, fy0, fx1, fy1, angle, cx, cy);
    // Same corner order as Corners produces, so index c picks a matching position and texel.
    const float us[4] = {tu0, tu1, tu0, tu1}, vs[4] = {tv0, tv0, tv1, tv1};
    TexVertex2D v[6];
    for (int i = 0; i < 6; ++i) {
        const int c = kTri[i];
        v[i] = TV(cx[c], cy[c], d, r, g, b, a, us[c], vs[c]);
    }
    DrawTexturedPrimitives2D(kernel_, &e, v, 2, 0, 0);
    return 1;
}

int CTexMgr::DrawGlyphQuad(int slot, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                           float depth, float alpha, uint32_t colour) {
    if (slot < 0) {
        plat::Alert("tex id hen");
        return 0;
    }
    if (!kernel_ || !IsUsed(slot)) return 1;
    TexEntry& e = slots_[slot];
    const int16_t ix0 = Trunc16(x0), iy0 = Trunc16(y0), ix1 = Trunc16(x1), iy1 = Trunc16(y1);
    const float w = float(e.width), h = float(e.height);
    // Axes exchanged: u follows t (top t0, bottom t1), v follows s (left s0, right s1).
    auto corner = [&](int16_t x, int16_t y, bool right, bool bottom) {
        PackedTexVertex2D p{};
        // The t values are fractions of the texture's width and the s values fractions of its
        // height. Moving right on screen therefore moves down the texture, which draws a glyph
        // stored on its side upright.
        p.u = (bottom ? t1 : t0) * w;
        p.v = (right ? s1 : s0) * h;
        p.r = uint8_t(colour >> 16);
        p.g = uint8_t(colour >> 8);
        p.b = uint8_t(colour);
        p.a = AlphaByte(alpha);
        p.x = x;
        p.y = y;
        p.depth = DepthWord(depth);
        return p;
    };
    const PackedTexVertex2D v[6] = {corner(ix0, iy0, false, false), corner(ix1, iy0, true, false),
                                    corner(ix0, iy1, false, true),  corner(ix1, iy0, true, false),
                                    corner(ix1, iy1, true, true),   corner(ix0, iy1, false, true)};
    DrawTexturedPrimitives2DConverted(kernel_, &e, v, 2, 0, 0);
    return 1;
}

// Draws the rectangle as a strip with a pair of vertices every 64 units. Unlike in DrawRect, the
// texture coordinates go into the vertices unscaled, so they must already be in texels.
int CTexMgr::DrawStripH(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                        float depth, float alpha, uint32_t colour) {
    if (slot < 0 || x0 >= x1) return 0;
    const float w = x1 - x0;
    // For a width of 150 there are 2 whole pieces, with pairs at 0, 64 and 128 and a last pair at
    // 150. For 128 the third pair already lies on the right edge, so rest is false and no
    // duplicate is added.
    const int pieces = static_cast<int>(w / 64.0f);
    const bool rest = std::fmod(w, 64.0f) != 0.0f;
    // The colour's top byte and alpha multiply: 0x80 with alpha 0.5 gives 64.
    int a = static_cast<int>(float(colour >> 24) * alpha);
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
    const uint16_t d = DepthWord(depth);
    std::vector<TexVertex2D> v;
    for (int i = 0; i <= pieces; ++i) {
        const float x = x0 + 64.0f * float(i);
        const float u = u0 + (u1 - u0) * 64.0f / w * float(i);
        v.push_back(TV(x, y0, d, r, g, b, uint8_t(a), u, v0));
        v.push_back(TV(x, y1, d, r, g, b, uint8_t(a), u, v1));
    }
    if (rest) {
        v.push_back(TV(x1, y0, d, r, g, b, uint8_t(a), u1, v0));
        v.push_back(TV(x1, y1, d, r, g, b, uint8_t(a), u1, v1));
    }
    // A strip of n vertices holds n - 2 triangles, so the 8 vertices of a 150-wide strip give a
    // count of 6. The tint is white because the vertices already carry the colour.
    return DrawColoredPrim24(slot, v.data(), int(v.size()) - 2, 0, 1, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- slice panels

void InitThreeSliceH(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float u0, float v0,
                     float u3, float v1) {
    *r = SliceRecord();
    r->kind = 0;
    r->orientation = 0;
    // The outer slices take as many texels as they have screen units, and the middle stretches
    // over what is left. With x at 0, 8, 92, 100 and u from 0 to 32, the columns fall at 0, 8, 24,
    // 32, so 16 texels cover 84 units.
    const float xs[4] = {x0, x1, x2, x3}, us[4] = {u0, u0 + (x1 - x0), u3 - (x3 - x2), u3};
    for (int i = 0; i < 4; ++i) {
        r->x[i] = xs[i];
        r->u[i] = us[i];
    }
    r->y[0] = y0;
    r->y[1] = y1;
    r->v[0] = v0;
    r->v[1] = v1;
}

void InitThreeSliceV(SliceRecord* r, float x0, float x1, float y0, float y1, float y2, float y3, float u0, float v0,
                     float u1, float v3) {
    *r = SliceRecord();
    r->kind = 0;
    r->orientation = 1;
    // The same rule down the y axis: the top and bottom slices keep their scale and the middle
    // absorbs the difference.
    const float ys[4] = {y0, y1, y2, y3}, vs[4] = {v0, v0 + (y1 - y0), v3 - (y3 - y2), v3};
    for (int i = 0; i < 4; ++i) {
        r->y[i] = ys[i];
        r->v[i] = vs[i];
    }
    r->x[0] = x0;
    r->x[1] = x1;
    r->u[0] = u0;
    r->u[1] = u1;
}

void SetSpriteCell(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float y2, float y3,
                   float u0, float v0, float u3, float v3) {
    *r = SliceRecord();
    // Nine pieces with the three-slice rule applied on both axes. Corners keep their scale, edges
    // stretch along one axis, and the centre stretches along both.
    r->kind = 1;
    const float xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    const float us[4] = {u0, u0 + (x1 - x0), u3 - (x3 - x2), u3}, vs[4] = {v0, v0 + (y1 - y0), v3 - (y3 - y2), v3};
    for (int i = 0; i < 4; ++i) {
        r->x[i] = xs[i];
        r->y[i] = ys[i];
        r->u[i] = us[i];
        r->v[i] = vs[i];
    }
}

void InitTwelvePieceFrame(SliceRecord* r, float x0, float x1, float x2, float x3, float y0, float y1, float y2,
                          float y3, float y4, float u0, float v0, float u3, float v2, float v4) {
    *r = SliceRecord();
    r->kind = 2;
    const float xs[4] = {x0, x1, x2, x3}, us[4] = {u0, u0 + (x1 - x0), u3 - (x3 - x2), u3};
    for (int i = 0; i < 4; ++i) {
        r->x[i] = xs[i];
        r->u[i] = us[i];
    }
    const float ys[5] = {y0, y1, y2, y3, y4};
    // When the frame is taller than its texture, row three keeps its scale and the last row
    // stretches; otherwise the last row keeps its scale. Take y = 0, 10, 40, 50, 100 and v2 = 20:
    // a texture height of 60 gives v3 = 20 + 10 = 30, while a height of 120 gives v3 = 120 - 50 =
    // 70.
    const float v3 = (y4 - y0 > v4 - v0) ? v2 + (y3 - y2) : v4 - (y4 - y3);
    const float vs[5] = {v0, v0 + (y1 - y0), v2, v3, v4};
    for (int i = 0; i < 5; ++i) {
        r->y[i] = ys[i];
        r->v[i] = vs[i];
    }
}

// Turns a record from any of the slice initialisers into one batch of rectangles. The unnamed int
// parameter has no effect. Each piece carries depth word 0, the value DepthWord gives for a depth
// of 1.
int CTexMgr::DrawSpriteCell(int slot, const SliceRecord& rec, int, float alpha, uint32_t colour) {
    const float a = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    const uint8_t ab = uint8_t(static_cast<int>(float(colour >> 24) * a));
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour);
    std::vector<TexVertex2D> v;
    // Each piece is two opposite corners, the form kind 2 expects; the final count is therefore
    // half the number of vertices, for example 9 for 18.
    auto piece = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        v.push_back(TV(x0, y0, 0, r, g, b, ab, u0, v0));
        v.push_back(TV(x1, y1, 0, r, g, b, ab, u1, v1));
    };
    if (rec.kind == 0 && rec.orientation == 0) {
        for (int i = 0; i < 3; ++i)
            piece(rec.x[i], rec.y[0], rec.x[i + 1], rec.y[1], rec.u[i], rec.v[0], rec.u[i + 1], rec.v[1]);
    } else if (rec.kind == 0) {
        for (int i = 0; i < 3; ++i)
            piece(rec.x[0], rec.y[i], rec.x[1], rec.y[i + 1], rec.u[0], rec.v[i], rec.u[1], rec.v[i + 1]);
    } else {
        // Kind 2 has five y values and so four rows; kind 1 has three.
        const int rows = rec.kind == 2 ? 4 : 3;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < 3; ++i)
                piece(rec.x[i], rec.y[j], rec.x[i + 1], rec.y[j + 1], rec.u[i], rec.v[j], rec.u[i + 1], rec.v[j + 1]);
    }
    return DrawColoredPrim24(slot, v.data(), int(v.size() / 2), 0, 2, 0xFFFFFFFFu);
}

int CTexMgr::DrawTiledRect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float tileW,
                           float tileH, float depth, float alpha, uint32_t colour) {
    // A tile size of zero or less would keep the loops below from ever reaching the far edge.
    if (slot < 0 || tileW <= 0 || tileH <= 0 || x1 <= x0 || y1 <= y0) return 0;
    const uint8_t r = uint8_t(colour >> 16), g = uint8_t(colour >> 8), b = uint8_t(colour), a = AlphaByte(alpha);
    const uint16_t d = DepthWord(depth);
    std::vector<TexVertex2D> v;
    for (float y = y0; y < y1; y += tileH)
        for (float x = x0; x < x1; x += tileW) {
            // Tiles at the right and bottom are cut, not squeezed. A width of 100 with 64-wide
            // tiles gives pieces of 64 and 36, and the second reads only 36 texels. This relies on
            // texture coordinates being in texels, one per unit.
            const float w = (x + tileW > x1) ? x1 - x : tileW, h = (y + tileH > y1) ? y1 - y : tileH;
            v.push_back(TV(x, y, d, r, g, b, a, u0, v0));
            v.push_back(TV(x + w, y + h, d, r, g, b, a, u0 + w, v0 + h));
        }
    return DrawColoredPrim24(slot, v.data(), int(v.size() / 2), 0, 2, 0xFFFFFFFFu);
}

int CTexMgr::RecordStubCommand() {
    if (kernel_) kernel_->renderCommandList.Push(CMD_STUB);
    return 1;
}

// ---------------------------------------------------------------- 3D path

int CTexMgr::DrawPrims(int slot, const Matrix4* world, const Matrix4* view, const Matrix4* projection,
                       const MeshVertex3D* vertices, int count, int kind, const Vector4* colour, const Vector4* colour2) {
    if (!CheckFrame(true, slot, "TexID 変")) return 0;
    if (!IsUsed(slot)) return 0;
    // The second colour is passed as a pointer to its first float, or null if the caller gave
    // none.
    const float* extra = colour2 ? &colour2->x : nullptr;
    return DrawPrimitives3D(kernel_, &slots_[slot], world, view, projection, vertices, count, kind, colour, extra,
                            nullptr, 0);
}

namespace {

// Splits an ARGB word into red, green, blue, alpha from 0 to 1.
Vector4 ColourVector(uint32_t c) {
    Vector4 r;
    r.x = float((c >> 16) & 255) / 255.0f;
    r.y = float((c >> 8) & 255) / 255.0f;
    r.z = float(c & 255) / 255.0f;
    r.w = float(c >> 24) / 255.0f;
    return r;
}

}  // namespace

// The quad in clip space around the half-size (hx, hy) of the reference
// screen, through the 3D primitives; corner colours multiply the vertices.
int CTexMgr::SpriteQuad3D(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          float depth, float alpha, float angle, float hx, float hy, const uint32_t* corners,
                          uint32_t colour, uint32_t colour2) {
    const TexEntry& e = slots_[slot];
    // Shifts the coordinates by half a texel; for a width of 256 that is 0.5 / 256. Here u and v
    // are fractions of the texture, and a zero size gives no shift instead of a division by zero.
    const float du = e.width > 0 ? 0.5f / float(e.width) : 0, dv = e.height > 0 ? 0.5f / float(e.height) : 0;
    u0 += du;
    u1 += du;
    v0 += dv;
    v1 += dv;
    // Both half sizes are divisors in the position mapping below.
    if (hx == 0 || hy == 0) return 0;
    float cx[4], cy[4];
    Corners(x0, y0, x1, y1, angle, cx, cy);
    auto* v = static_cast<MeshVertex3D*>(kernel_->FrameAlloc(sizeof(MeshVertex3D) * 4));
    MeshVertex3D local[4];
    if (!v) v = local;
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        v[i] = MeshVertex3D{};
        // Maps 0 to -1, hx to 0 and 2 * hx to 1: with hx = 240, x = 480 lands on the right edge.
        v[i].position[0] = (cx[i] - hx) / hx;
        v[i].position[1] = (cy[i] - hy) / hy;
        // Depth is expected in 0..65535 and is not reversed, unlike the 0..1 depth that DepthWord
        // takes.
        v[i].position[2] = depth / 65535.0f;
        v[i].position[3] = 1.0f;
        const Vector4 c = corners ? ColourVector(corners[i]) : Vector4{1, 1, 1, 1};
        v[i].colour[0] = c.x;
        v[i].colour[1] = c.y;
        v[i].colour[2] = c.z;
        v[i].colour[3] = c.w * float(AlphaByte(alpha)) / 255.0f;
        v[i].uv[0] = us[i];
        v[i].uv[1] = vs[i];
    }
    const Vector4 c1 = ColourVector(colour), c2 = ColourVector(colour2);
    Matrix4 identity, flip;
    identity.Identity();
    flip.Identity();
    // Screen y grows downwards and clip y upwards, so the projection negates y. Positions can then
    // be computed the same way on both axes.
    flip.m[5] = -1.0f;
    // The result is dropped and 0 returned, so callers can't tell from it whether the quad was
    // drawn.
    DrawPrims(slot, &identity, &identity, &flip, v, 4, 1, &c1, &c2);
    return 0;
}

int CTexMgr::DrawSpriteQuad(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                            float depth, float alpha, float angle, uint32_t colour, uint32_t colour2) {
    if (slot < 0) return -1;
    if (!kernel_ || !IsUsed(slot)) return 0;
    // Half the screen size in the caller's units. At scale 1 this is 480 x 272, halved to 240 x
    // 136 unless unscaledCoords is set. Target kind 4 scales it further: a user target 256 wide
    // gives 240 * 256 / 480 = 128.
    float hx = float(static_cast<int>(g_scaleX * 960.0f) / 2), hy = float(static_cast<int>(g_scaleY * 544.0f) / 2);
    if (!kernel_->unscaledCoords) {
        hx *= 0.5f;
        hy *= 0.5f;
    }
    if (kernel_->renderTargetKind == 4) {
        hx *= float(kernel_->userTargetWidth) / 480.0f;
        hy *= float(kernel_->userTargetHeight) / 272.0f;
    }
    return SpriteQuad3D(slot, x0, y0, x1, y1, u0, v0, u1, v1, depth, alpha, angle, hx, hy, nullptr, colour, colour2);
}

int CTexMgr::DrawSpriteQuad4(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                             float v1, float depth, float alpha, float angle, const uint32_t colours[4]) {
    if (slot < 0) return -1;
    if (!kernel_ || !IsUsed(slot)) return 0;
    // Positions are always taken on a 480 x 272 screen, whatever the scale or target. The colours
    // follow the corner order of Corners: top left, top right, bottom left, bottom right.
    return SpriteQuad3D(slot, x0, y0, x1, y1, u0, v0, u1, v1, depth, alpha, angle, 240.0f, 136.0f, colours,
                        0xFFFFFFFFu, 0);
}

// ---------------------------------------------------------------- uncalled helpers

void InitScrollBarTrack(ScrollBarRecord* r, int vertical, float x, float y, float length, float thickness,
                        float endSize) {
    // The three scroll bar initialisers fill separate fields of one record. ScrollBarPieces reads
    // from all three groups, so each must have run before it.
    r->vertical = vertical;
    r->x = x;
    r->y = y;
    r->length = length;
    r->thickness = thickness;
    r->endSize = endSize;
}

void InitScrollBarPieces(ScrollBarRecord* r, const float trackEnd[4], const float track[4], const float thumbEnd[4],
                         const float thumb[4], const float arrow[4]) {
    for (int i = 0; i < 4; ++i) {
        // Each group of four is left, top, width and height in the texture, as AlongBar adds the
        // last two to the first two.
        r->trackEnd[i] = trackEnd[i];
        r->track[i] = track[i];
        r->thumbEnd[i] = thumbEnd[i];
        r->thumb[i] = thumb[i];
        r->arrow[i] = arrow[i];
    }
}

void InitScrollBarRange(ScrollBarRecord* r, float first, float last, float total) {
    r->first = first;
    r->last = last;
    r->total = total;
}

namespace {

// A piece from a to b along the bar (and across its thickness), with its
// texture piece; mirrored runs the texture backwards along the bar.
PieceRect AlongBar(const ScrollBarRecord& r, float a, float b, const float uv[4], bool mirrored) {
    // a and b are measured from the start of the bar, and may lie outside it, as they do for the
    // arrows. Mirroring swaps the coordinates along the bar only, so one end image serves both
    // ends.
    const float u0 = uv[0], v0 = uv[1], u1 = uv[0] + uv[2], v1 = uv[1] + uv[3];
    if (r.vertical)
        return PieceRect{r.x, r.y + a, r.x + r.thickness, r.y + b, u0, mirrored ? v1 : v0, u1, mirrored ? v0 : v1};
    return PieceRect{r.x + a, r.y, r.x + b, r.y + r.thickness, mirrored ? u1 : u0, v0, mirrored ? u0 : u1, v1};
}

}  // namespace

std::vector<PieceRect> ScrollBarPieces(const ScrollBarRecord& r) {
    std::vector<PieceRect> out;
    // On a short bar the ends shrink to meet in the middle: endSize 16 on a length of 20 gives 10
    // each and an empty track.
    const float e = std::min(r.endSize, r.length / 2);
    out.push_back(AlongBar(r, 0, e, r.trackEnd, false));
    out.push_back(AlongBar(r, e, r.length - e, r.track, false));
    out.push_back(AlongBar(r, r.length - e, r.length, r.trackEnd, true));
    if (r.total > 0 && r.last > r.first) {
        const float inner = r.length - 2 * e;
        // The thumb moves in the part between the ends. For length 200, ends of 10 and a range of
        // 25 to 50 out of 100, inner is 180 and the thumb runs from 55 to 100.
        const float a = e + inner * std::clamp(r.first / r.total, 0.0f, 1.0f);
        const float b = e + inner * std::clamp(r.last / r.total, 0.0f, 1.0f);
        // The thumb's ends shrink just as the track's do when it is shorter than two of them. In
        // the example above they stay 10 long, leaving 65 to 90 for its middle.
        const float te = std::min(e, (b - a) / 2);
        out.push_back(AlongBar(r, a, a + te, r.thumbEnd, false));
        out.push_back(AlongBar(r, a + te, b - te, r.thumb, false));
        out.push_back(AlongBar(r, b - te, b, r.thumbEnd, true));
    }
    // Arrows just outside the track where more lies beyond it.
    if (r.first > 0) out.push_back(AlongBar(r, -r.thickness, 0, r.arrow, false));
    if (r.last < r.total) out.push_back(AlongBar(r, r.length, r.length + r.thickness, r.arrow, true));
    return out;
}

float PlaceSliderKnobs(float value, float minimum, float maximum) {
    const float range = maximum - minimum;
    // A range too small to divide by puts the knob in the middle. Written as a negated comparison,
    // the test also catches a NaN range.
    if (!(std::fabs(range) >= 0.001f)) return 0.5f;
    // A reversed range works too: from 10 down to 0, a value of 2.5 gives -7.5 / -10 = 0.75.
    return std::clamp((value - minimum) / range, 0.0f, 1.0f);
}

std::vector<PieceRect> SliderPieces(const SliderRecord& r, float value0, float value1, float minimum, float maximum) {
    std::vector<PieceRect> out;
    const float* b = r.bar;
    out.push_back(PieceRect{r.x, r.y, r.x + r.length, r.y + r.height, b[0], b[1], b[0] + b[2], b[1] + b[3]});
    const float cy = r.y + r.height / 2;
    for (float value : {value0, value1}) {
        // Knobs are centred on their value, so at either end half a knob hangs over the bar. A bar
        // at 100 of length 200 puts a quarter value at 150.
        const float cx = r.x + r.length * PlaceSliderKnobs(value, minimum, maximum);
        const float* k = r.knob;
        out.push_back(PieceRect{cx - r.knobWidth / 2, cy - r.knobHeight / 2, cx + r.knobWidth / 2, cy + r.knobHeight / 2,
                                k[0], k[1], k[0] + k[2], k[1] + k[3]});
    }
    return out;
}

std::vector<PieceRect> ScreenImagePieces(float x, float y) {
    std::vector<PieceRect> out;
    // The top 512 rows come from the left 480/512 of the texture. The bottom 32 rows are cut into
    // 15 blocks stacked in the column to its right; block 1 covers x + 64 to x + 128 and reads v
    // from 16/256 to 32/256.
    out.push_back(PieceRect{x, y, x + 960, y + 512, 0, 0, 480.0f / 512, 1});
    for (int k = 0; k < 15; ++k)
        out.push_back(PieceRect{x + 64.0f * float(k), y + 512, x + 64.0f * float(k + 1), y + 544, 480.0f / 512,
                                16.0f * float(k) / 256, 1, 16.0f * float(k + 1) / 256});
    return out;
}

int CTexMgr::DrawScrollBarParts(int slot, const ScrollBarRecord& record, float depth, float alpha, uint32_t colour) {
    // Pieces are drawn in list order, so the thumb comes after the track it lies on. DrawRect's
    // results are ignored, and it cuts the positions to whole units.
    for (const PieceRect& p : ScrollBarPieces(record))
        DrawRect(slot, p.x0, p.y0, p.x1, p.y1, p.u0, p.v0, p.u1, p.v1, depth, alpha, 0, colour);
    return 1;
}

int CTexMgr::DrawSliderParts(int slot, const SliderRecord& record, float value0, float value1, float minimum,
                             float maximum, float depth, float alpha, uint32_t colour) {
    for (const PieceRect& p : SliderPieces(record, value0, value1, minimum, maximum))
        DrawRect(slot, p.x0, p.y0, p.x1, p.y1, p.u0, p.v0, p.u1, p.v1, depth, alpha, 0, colour);
    return 1;
}

int CTexMgr::DrawScreenImage(int slot, float x, float y, float depth, float alpha) {
    // The colour needs no top byte, since DrawRect takes opacity from alpha only.
    for (const PieceRect& p : ScreenImagePieces(x, y))
        DrawRect(slot, p.x0, p.y0, p.x1, p.y1, p.u0, p.v0, p.u1, p.v1, depth, alpha, 0, 0xFFFFFF);
    return 1;
}
