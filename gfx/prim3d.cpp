/*
 * Draws arrays of 3D vertices, and wire shapes built from them, through the vertex programs used
 * for meshes. Both public vertex forms are first brought to the mesh layout in a temporary array;
 * one shared routine then sets matrices, constants and stage states and records the draw. Wire
 * shapes generate white points and take the same route. Counts here are in vertices, unlike in the
 * 2D drawing, where they are in primitives.
 */
#include "gfx/prim3d.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/meshdraw.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "gfx/texentry.h"
#include "gfx/texslots.h"
#include "platform/gpu_device.h"

using namespace plat::gpu;

// The pointer form of DrawPrimitives3D copies its array with memcpy, so the two types must also
// keep their fields in the same order, which this size check cannot see.
static_assert(sizeof(MeshVertex3D) == sizeof(MeshVertex), "one vertex layout");

// Colour bytes are mapped to 0..1, so 255 becomes 1. Without extra, color2 keeps the value
// MeshVertex gives it.
MeshVertex PrimToMeshVertex(const PrimVertex3D& v, const float* extra, const float* uv) {
    MeshVertex o;
    o.position = Vector4(v.x, v.y, v.z, 1);
    o.normal = Vector4(0, 0, 0, 1);
    o.color = Vector4(v.r / 255.0f, v.g / 255.0f, v.b / 255.0f, v.a / 255.0f);
    o.uv = Vector4(v.u + (uv ? uv[0] : 0.0f), v.v + (uv ? uv[1] : 0.0f), 0, 0);
    if (extra) o.color2 = Vector4(extra[0], extra[1], extra[2], 0);
    o.weights = Vector4(1, 0, 0, 0);
    return o;
}

// Seven vertices make 2 triangles in a list (one vertex left over), 5 in a strip or fan, 3
// separate lines or 6 joined ones. Kind 2 and unknown kinds leave type 0. Strips and fans need at
// least 2 vertices, or the subtraction wraps to a huge unsigned count; both DrawPrimitives3D forms
// refuse fewer than 3.
void PrimKindToDraw(int kind, int count, uint32_t* type, uint32_t* primitives) {
    *type = 0;
    *primitives = 0;
    switch (kind) {
        case 0: *type = PT_TRIANGLELIST; *primitives = static_cast<uint32_t>(count / 3); break;
        case 1: *type = PT_TRIANGLESTRIP; *primitives = static_cast<uint32_t>(count - 2); break;
        case 3: *type = PT_TRIANGLEFAN; *primitives = static_cast<uint32_t>(count - 2); break;
        case 4: *type = PT_LINELIST; *primitives = static_cast<uint32_t>(count / 2); break;
        case 5: *type = PT_LINESTRIP; *primitives = static_cast<uint32_t>(count - 1); break;
        default: break;
    }
}

namespace {

int RecordPrimitives(C3DKV2& k, TexEntry* texture, const Matrix4& world, const Matrix4& view,
                     const Matrix4& projection, const std::vector<MeshVertex>& tmp, int count, int kind,
                     const Vector4* colourMul, int fog) {
    // Depth range as model drawing; the projection is kept only when m33 is exactly 0 or 1.
    Matrix4 proj = projection;
    // An identity projection, which the pointer form substitutes for null, has 1 here and passes
    // unchanged.
    if (proj.m[10] != 0.0f && proj.m[10] != 1.0f) proj = RemapModelDepth(projection);
    const Matrix4 VP = MatrixMultiply(view, MatrixMultiply(proj, k.clipMatrix));
    if (texture) texture->BindStage0();
    else k.UnbindTexture0();
    k.UnbindTexture1();
    k.SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    k.SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    // Without a multiplier, ones are still written, since the register would otherwise keep an
    // earlier draw's colour.
    const Vector4 cm = colourMul ? *colourMul : Vector4(1, 1, 1, 1);
    const Vector4 K(0, 0.1f, 0.5f, 0.8f);
    float rows[16];
    int program;
    k.SetVertexShaderConstants(4, &K.x, 1);
    if (fog) {
        if (k.settings.fogEnabled) {
            const Vector4& f = k.settings.fogColor;
            // Caps a channel at 1 and truncates: fog colour (1, 0.5, 0) packs to 0xFFFF7F00.
            auto c = [](float v) { return static_cast<uint32_t>(std::fmin(v, 1.0f) * 255.0f) & 0xFF; };
            k.SetDrawState(23, 1, static_cast<int>(0xFF000000u | c(f.x) << 16 | c(f.y) << 8 | c(f.z)));
        }
        // With fog, world and view-projection stay in separate registers beside the eye position
        // and fog parameters.
        MatrixTransposedRows(world, 4, rows);
        k.SetVertexShaderConstants(8, rows, 4);
        MatrixTransposedRows(VP, 4, rows);
        k.SetVertexShaderConstants(0, rows, 4);
        k.SetVertexShaderConstants(80, &k.settings.eyePosition.x, 1);
        k.SetVertexShaderConstants(81, &k.settings.fogParams.x, 1);
        k.SetVertexShaderConstants(95, &cm.x, 1);
        const Vector4 c94(0.001f, cm.y, cm.z, cm.w);
        k.SetVertexShaderConstants(94, &c94.x, 1);
        program = 26;
    } else {
        // Without fog the world matrix is folded into registers 0 to 3 and an identity takes its
        // usual place at 8, so no earlier world matrix remains there.
        MatrixTransposedRows(Matrix4().Identity(), 4, rows);
        k.SetVertexShaderConstants(8, rows, 4);
        MatrixTransposedRows(MatrixMultiply(world, VP), 4, rows);
        k.SetVertexShaderConstants(0, rows, 4);
        k.SetVertexShaderConstants(95, &cm.x, 1);
        program = 5;
    }
    k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    k.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    k.SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    k.renderCommandList.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k.vertexDecl), CmdPtr(k.VertexShader(program)));
    k.SetRenderStateCached(RS_COLORVERTEX, 1);
    k.SetRenderStateCached(RS_DIFFUSEMATERIALSOURCE, 1);
    uint32_t type, prims;
    PrimKindToDraw(kind, count, &type, &prims);
    // A kind without a device type records no draw, yet the states above are set and the result is
    // still 1. The vertices belong to the caller's temporary array, so the list must have copied
    // them before that caller returns.
    if (type != 0 && prims > 0)
        k.renderCommandList.Push(CMD_DRAW_IMMEDIATE, type, prims, CmdPtr(tmp.data()), sizeof(MeshVertex));
    // Switched off again so that later draws do not inherit the fog.
    if (fog) k.SetDrawState(23, 0);
    return 1;
}

}  // namespace

int DrawPrimitives3D(C3DKV2& k, TexEntry* texture, const Matrix4& world, const Matrix4& view,
                     const Matrix4& projection, const PrimVertex3D* vertices, int count, int kind,
                     const Vector4* colourMul, const float* extra, const float* uvOffset, int fog) {
    // The minimum of 3 holds for line kinds too: a single two-point segment is refused.
    if (!vertices || count < 3) return 0;
    std::vector<MeshVertex> tmp(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) tmp[static_cast<size_t>(i)] = PrimToMeshVertex(vertices[i], extra, uvOffset);
    return RecordPrimitives(k, texture, world, view, projection, tmp, count, kind, colourMul, fog);
}

int DrawPrimitives3D(C3DKV2* kernel, TexEntry* texture, const Matrix4* world, const Matrix4* view,
                     const Matrix4* projection, const MeshVertex3D* vertices, int count, int kind,
                     const Vector4* colour, const float* extra, const float* uvOffset, int fog) {
    if (!kernel || !vertices || count < 3) return 0;
    std::vector<MeshVertex> tmp(static_cast<size_t>(count));
    // Normals, colours and weights arrive as the caller gave them; the loop below shifts the
    // texture coordinates and replaces color2 when asked.
    std::memcpy(static_cast<void*>(tmp.data()), vertices, sizeof(MeshVertex) * static_cast<size_t>(count));
    for (MeshVertex& v : tmp) {
        if (uvOffset) {
            v.uv.x += uvOffset[0];
            v.uv.y += uvOffset[1];
        }
        if (extra) v.color2 = Vector4(extra[0], extra[1], extra[2], 0);
    }
    const Matrix4 I = Matrix4().Identity();
    return RecordPrimitives(*kernel, texture, world ? *world : I, view ? *view : I, projection ? *projection : I, tmp,
                            count, kind, colour, fog);
}

namespace {

TexEntry* PlainTexture(C3DKV2& k) {
    TextureSlots* t = GetTextureSlots();
    // The slots must belong to this kernel, or the index would pick an entry from another one's
    // textures. On null the shapes are drawn with stage 0 unbound.
    return (t && t->Kernel() == &k && k.whiteTexture >= 0) ? t->Entry(k.whiteTexture) : nullptr;
}

PrimVertex3D White(const Vector4& p) { return PrimVertex3D{0, 0, 255, 255, 255, 255, p.x, p.y, p.z}; }

// Four outlines about the axis a -> b at quarter-pi steps: 25 points.
std::vector<PrimVertex3D> Spindle(const Vector4& a, const Vector4& b, float r) {
    Vector4 axis = b.Sub(a);
    axis.w = 0;
    // The helper direction must not be nearly parallel to the axis, or the cross product would
    // shrink towards zero. An axis of (0, 0, 2) fails the test, since 2 is not below 1.8, and gets
    // the x direction.
    Vector4 u = std::fabs(axis.z) < 0.9f * axis.Length3() ? Vector4(0, 0, 1) : Vector4(1, 0, 0);
    Vector4 side;
    Cross3(side, axis, u);
    side.Normalize3();
    Vector4 up;
    Cross3(up, side, axis);
    up.Normalize3();
    std::vector<PrimVertex3D> v;
    const Vector4 mid = a.Add(axis.Scale(0.5f));
    // Each pass runs a, one side of the middle, b, the opposite side and back to a, so four passes
    // over half a turn cover eight directions. The repeated a adds a segment of no length. Four
    // passes give 24 points, and the resize appends one more a.
    for (int q = 0; q < 4; ++q) {
        const float ang = 0.7853982f * static_cast<float>(q);
        const Vector4 off = side.Scale(std::cos(ang) * r).Add(up.Scale(std::sin(ang) * r));
        v.push_back(White(a));
        v.push_back(White(mid.Add(off)));
        v.push_back(White(b));
        v.push_back(White(mid.Sub(off)));
        v.push_back(White(a));
        v.push_back(White(a));
    }
    v.resize(25, White(a));
    return v;
}

}  // namespace

// Returns the number of draws accepted: 3 for kind 0, 2 for kind 1, 4 for kind 3, 1 for kinds 2
// and 4 and 0 for others. Shape coordinates are local to node.
int DrawWireShape(C3DKV2& k, int kind, const Vector4& a, const Vector4& b, const Matrix4& node, const Matrix4& view,
                  const Matrix4& projection) {
    TexEntry* t = PlainTexture(k);
    int draws = 0;
    auto draw = [&](const std::vector<PrimVertex3D>& v, int primKind) {
        if (DrawPrimitives3D(k, t, node, view, projection, v.data(), static_cast<int>(v.size()), primKind, nullptr,
                             nullptr, nullptr, 0))
            ++draws;
    };
    // plane picks xy, xz or yz for 0, 1 or 2, and zc is the offset along the remaining axis.
    // Seventeen points make 16 segments; the last point returns to the first to close the ring.
    auto ring = [&](int plane, float rx, float ry, float zc, const Vector4& centre) {
        std::vector<PrimVertex3D> v;
        for (int i = 0; i <= 16; ++i) {
            const float ang = 6.2831853f * static_cast<float>(i) / 16.0f;
            const float c = std::cos(ang) * rx, s = std::sin(ang) * ry;
            Vector4 p = plane == 0 ? Vector4(c, s, zc) : plane == 1 ? Vector4(c, zc, s) : Vector4(zc, c, s);
            v.push_back(White(p.Add(centre)));
        }
        draw(v, 5);
    };
    switch (kind) {
        // Three ellipses about the local origin, with a holding the radii; b is not read.
        case 0:
            ring(0, a.x, a.y, 0, Vector4());
            ring(1, a.x, a.z, 0, Vector4());
            ring(2, a.y, a.z, 0, Vector4());
            break;
        case 1: {
            const Vector4 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                  {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
            // Corners 0 to 3 lie at a.z and 4 to 7 at b.z. The strip covers both faces and the
            // edge 0-4, nine edges in all; the list adds 1-5, 2-6 and 3-7 to complete the twelve.
            const int strip[10] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4};
            const int list[6] = {1, 5, 2, 6, 3, 7};
            std::vector<PrimVertex3D> s1, s2;
            for (int i : strip) s1.push_back(White(c[i]));
            for (int i : list) s2.push_back(White(c[i]));
            draw(s1, 5);
            draw(s2, 4);
            break;
        }
        case 2:
            // The radius travels in a.w here, but in b.w for kind 4.
            draw(Spindle(a, b, a.w), 5);
            break;
        case 3: {
            // Half the xy diagonal divided by the square root of 2: corners (0,0) and (2,2) give
            // 2.828 / 2 / 1.414 = 1, the circle that just fits the square.
            const float r = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)) * 0.5f / 1.4142135f;
            const Vector4 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0);
            const float h = b.z - a.z;
            // Rings at a.z, halfway and b.z; the eight lines below join the two ends.
            for (int i = 0; i < 3; ++i) ring(0, r, r, a.z + h * 0.5f * static_cast<float>(i), centre);
            std::vector<PrimVertex3D> lines;
            for (int i = 0; i < 8; ++i) {
                const float ang = 0.7853982f * static_cast<float>(i);
                const Vector4 p(centre.x + std::cos(ang) * r, centre.y + std::sin(ang) * r, 0);
                lines.push_back(White(Vector4(p.x, p.y, a.z)));
                lines.push_back(White(Vector4(p.x, p.y, b.z)));
            }
            draw(lines, 4);
            break;
        }
        case 4:
            draw(Spindle(a, b, b.w), 5);
            break;
        default:
            break;
    }
    return draws;
}
