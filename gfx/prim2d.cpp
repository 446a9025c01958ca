/*
 * Scales screen-space vertices to the render target, converts them to the pre-transformed layout
 * and records them as one immediate draw. Each draw sets its states first, then sizes a per-thread
 * buffer, converts into it and pushes the command. The packed forms widen their integer
 * coordinates to floats and go through the same path. Counts are in primitives throughout, and
 * rectangles need separate input and output sizes because they are split into triangles.
 */
#include "gfx/prim2d.h"

#include <vector>

#include "gfx/kernel.h"
#include "gfx/texentry.h"

using namespace plat::gpu;

namespace {

uint32_t PrimitiveType(int kind) {
    switch (kind) {
        case 0:
        case 2: return PT_TRIANGLELIST;
        case 1: return PT_TRIANGLESTRIP;
        case 3: return PT_TRIANGLEFAN;
        case 4: return PT_LINELIST;
        case 5: return PT_LINESTRIP;
        default: return 0;
    }
}

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// At a render width of 1920 the x factor is 4 by default, 2 with unscaledCoords and forceScale
// together, and 1 with unscaledCoords alone. For textured draws a fieldTexturedFlag of 1 overrides
// forceScale.
void Scale(const C3DKV2& k, bool textured, float* sx, float* sy) {
    bool unit = k.unscaledCoords && !k.forceScale;
    if (textured && k.fieldTexturedFlag == 1 && k.unscaledCoords) unit = true;
    *sx = unit ? 1.0f : float(k.renderWidth) / 960.0f;
    *sy = unit ? 1.0f : float(k.renderHeight) / 544.0f;
    if (!k.unscaledCoords) {
        *sx *= 2.0f;
        *sy *= 2.0f;
    }
}

// Shared shape of both forms: V has x, y, r, g, b, a, depth; uv gives u, v.
template <class V, class UV>
uint32_t ConvertAll(const C3DKV2& k, bool textured, const V* in, int count, int kind, TmpVtex* out, UV uv) {
    const uint32_t n = CalcVertexCount(count, kind);
    if (!n) return 0;
    float sx, sy;
    Scale(k, textured, &sx, &sy);
    auto one = [&](const V& v, float x, float y, float u, float w, TmpVtex& o) {
        o.x = x * sx;
        o.y = y * sy;
        // Depth is reversed: 0 becomes z = 1 and 65535 becomes z = 0.
        o.z = 1.0f - float(v.depth) / 65535.0f;
        o.rhw = 1.0f;
        o.diffuse = Argb(v.r, v.g, v.b, v.a);
        o.specular = 0;
        o.u = u;
        o.v = w;
    };
    if (kind != 2) {
        for (uint32_t i = 0; i < n; ++i) {
            float u, w;
            uv(in[i], &u, &w);
            one(in[i], float(in[i].x), float(in[i].y), u, w, out[i]);
        }
        return n;
    }
    // Two corners become six vertices. Corners (0,0) and (10,5) give (0,0) (10,0) (0,5), then
    // (10,5) (0,5) (10,0), both wound the same way. Colour and depth come from the second corner
    // for all six; the first adds just its position and texture coordinates.
    uint32_t o = 0;
    for (int r = 0; r < count; ++r) {
        const V& a = in[2 * r];
        const V& b = in[2 * r + 1];
        float u0, v0, u1, v1;
        uv(a, &u0, &v0);
        uv(b, &u1, &v1);
        const float x0 = float(a.x), y0 = float(a.y), x1 = float(b.x), y1 = float(b.y);
        one(b, x0, y0, u0, v0, out[o++]);
        one(b, x1, y0, u1, v0, out[o++]);
        one(b, x0, y1, u0, v1, out[o++]);
        one(b, x1, y1, u1, v1, out[o++]);
        one(b, x0, y1, u0, v1, out[o++]);
        one(b, x1, y0, u1, v0, out[o++]);
    }
    return o;
}

// Output vertices live only until the list copies them: one buffer per thread.
std::vector<TmpVtex>& Scratch(size_t n) {
    // The buffer grows but does not shrink, so it can hold stale vertices past the current draw.
    // The primitive count in the command, not the buffer size, limits what is drawn.
    thread_local std::vector<TmpVtex> buffer;
    if (buffer.size() < n) buffer.resize(n);
    return buffer;
}

void Record(C3DKV2* k, int kind, int count, const std::vector<TmpVtex>& out) {
    // A rectangle is recorded as two list triangles; for the other kinds the caller's count is
    // already the device's primitive count.
    const uint32_t prims = kind == 2 ? uint32_t(count) * 2 : uint32_t(count);
    k->renderCommandList.Push(CMD_DRAW_IMMEDIATE, PrimitiveType(kind), prims, CmdPtr(out.data()), sizeof(TmpVtex));
}

void CommonStates(C3DKV2* k) {
    k->SetRenderStateCached(RS_COLORVERTEX, 1);
    // This format must describe TmpVtex, whose size Record passes as the stride.
    k->renderCommandList.Push(CMD_SET_FVF, kFvfTmpVtex);
    k->SetRenderStateCached(RS_DIFFUSEMATERIALSOURCE, 1);
}

// Clears what earlier draws may have left in stages 1 to 3, so the result is that of stage 0.
void DisableUpperStages(C3DKV2* k) {
    for (uint32_t s = 1; s < 4; ++s) {
        k->SetTextureStageStateCached(s, TSS_COLOROP, TOP_DISABLE);
        k->SetTextureStageStateCached(s, TSS_ALPHAOP, TOP_DISABLE);
    }
}

}  // namespace

// Counts input vertices: two triangles need 6, a strip of two needs 4, three rectangles need 6
// although they produce 18. Negative counts return 0 before the unsigned arithmetic could wrap; an
// unknown kind also gives 0.
uint32_t CalcVertexCount(int n, int kind) {
    if (n < 0) return 0;
    switch (kind) {
        case 0: return 3u * n;
        case 1:
        case 3: return uint32_t(n) + 2;
        case 2:
        case 4: return 2u * n;
        case 5: return uint32_t(n) + 1;
        default: return 0;
    }
}

uint32_t Convert2D(const C3DKV2& k, const Vertex2D* in, int count, int kind, TmpVtex* out) {
    return ConvertAll(k, false, in, count, kind, out, [](const Vertex2D&, float* u, float* v) { *u = *v = 0; });
}

uint32_t ConvertTextured2D(const C3DKV2& k, const TexEntry& t, const TexVertex2D* in, int count, int kind,
                           TmpVtex* out) {
    // A size of zero or less is replaced by 1 to keep the division defined.
    const float w = t.width > 0 ? float(t.width) : 1.0f, h = t.height > 0 ? float(t.height) : 1.0f;
    return ConvertAll(k, true, in, count, kind, out, [w, h](const TexVertex2D& v, float* u, float* vv) {
        *u = (v.u + 0.5f) / w;
        *vv = (v.v + 0.5f) / h;
    });
}

// The states are set and both textures unbound before the kind is examined, so an unknown kind
// still changes the pipeline although it draws nothing. SELECTARG2 takes colour and alpha from the
// vertices alone.
int DrawPrimitives2D(C3DKV2* k, const Vertex2D* vertices, int count, int, int kind) {
    if (count < 1) return 0;
    if (!k || !vertices) return 0;
    CommonStates(k);
    k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG2);
    k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG2);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    k->UnbindTexture0();
    k->UnbindTexture1();
    DisableUpperStages(k);
    const uint32_t n = CalcVertexCount(count, kind);
    if (!n) return 1;
    // For rectangles n is the input count: ten of them read 20 vertices but write 60.
    std::vector<TmpVtex>& out = Scratch(kind == 2 ? size_t(count) * 6 : n);
    Convert2D(*k, vertices, count, kind, out.data());
    Record(k, kind, count, out);
    return 1;
}

int DrawPrimitives2DConverted(C3DKV2* k, const PackedVertex2D* vertices, int count, int reserved, int kind) {
    if (count < 1 || !vertices) return 0;
    const uint32_t n = CalcVertexCount(count, kind);
    // One element is allocated even for an unknown kind, so that data() is not null and the call
    // below still returns 1 instead of failing its null check.
    std::vector<Vertex2D> wide(n ? n : 1);
    for (uint32_t i = 0; i < n; ++i) {
        const PackedVertex2D& p = vertices[i];
        wide[i] = {p.r, p.g, p.b, p.a, float(p.x), float(p.y), p.depth, p.pad};
    }
    return DrawPrimitives2D(k, wide.data(), count, reserved, kind);
}

int DrawTexturedPrimitives2D(C3DKV2* k, TexEntry* texture, const TexVertex2D* vertices, int count, int, int kind) {
    if (count < 1) return 0;
    if (!k || !texture || !vertices) return 0;
    texture->BindStage0();
    CommonStates(k);
    // Texture and vertex colour are multiplied, and alpha likewise, so white opaque vertices show
    // the texture unchanged.
    k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    k->SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    k->SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    k->SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    k->UnbindTexture1();
    DisableUpperStages(k);
    const uint32_t n = CalcVertexCount(count, kind);
    if (!n) return 1;
    std::vector<TmpVtex>& out = Scratch(kind == 2 ? size_t(count) * 6 : n);
    ConvertTextured2D(*k, *texture, vertices, count, kind, out.data());
    Record(k, kind, count, out);
    return 1;
}

int DrawTexturedPrimitives2DConverted(C3DKV2* k, TexEntry* texture, const PackedTexVertex2D* vertices, int count,
                                      int reserved, int kind) {
    if (count < 1 || !vertices) return 0;
    const uint32_t n = CalcVertexCount(count, kind);
    // At least one element here too, for the null check in the call below.
    std::vector<TexVertex2D> wide(n ? n : 1);
    for (uint32_t i = 0; i < n; ++i) {
        const PackedTexVertex2D& p = vertices[i];
        wide[i] = {p.u, p.v, p.r, p.g, p.b, p.a, float(p.x), float(p.y), p.depth, p.pad};
    }
    return DrawTexturedPrimitives2D(k, texture, wide.data(), count, reserved, kind);
}
