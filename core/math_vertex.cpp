/*
 * Fills vertex records for 2D and 3D primitives and builds the vertices of a quadrilateral and a
 * sphere. Each initialiser writes into a record supplied by the caller and returns that pointer;
 * the larger shapes are made by calling the single-record ones repeatedly. Integer inputs are
 * narrowed to the width of their field without range checks. Only the sphere builder allocates
 * memory, and it passes ownership to the caller.
 */
#include "core/math_vertex.h"

#include <cmath>

#include "libmisc/libcpu.h"

namespace {

template <typename Record>
void StoreColour(Record* vtx, int c0, int c1, int c2, int c3) {
    // Each channel keeps its low 8 bits, so 256 is stored as 0 and -1 as 255.
    SetVertexColor(vtx, c0, c1, c2, c3);
}

// Going through int16_t wraps positions outside -32768..32767: 70000 becomes 4464.
inline float Short(int v) { return static_cast<float>(static_cast<int16_t>(v)); }
// A larger z gives a smaller depth: 0 is stored as 65535 and 65535 as 0. Outside that range the
// value wraps, so 65536 gives 65535 again. Unsigned arithmetic keeps the subtraction defined for
// every z.
inline uint16_t Depth(int32_t z) { return static_cast<uint16_t>(65535u - static_cast<uint32_t>(z)); }

}  // namespace

VertexUV3D* InitVertexUV3D(VertexUV3D* vtx, float x, float y, float z, int c0, int c1, int c2, int c3, float u,
                           float v) {
    vtx->u = u;
    vtx->v = v;
    StoreColour(vtx, c0, c1, c2, c3);
    vtx->x = x;
    vtx->y = y;
    vtx->z = z;
    return vtx;
}

VertexUV* InitVertexUV(VertexUV* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3, float u, float v) {
    vtx->u = u;
    vtx->v = v;
    StoreColour(vtx, c0, c1, c2, c3);
    vtx->x = Short(x);
    vtx->y = Short(y);
    vtx->depth = Depth(z);
    return vtx;
}

VertexColor* InitVertexColor(VertexColor* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3) {
    StoreColour(vtx, c0, c1, c2, c3);
    vtx->x = Short(x);
    vtx->y = Short(y);
    vtx->depth = Depth(z);
    return vtx;
}

SpriteCorner* InitSpriteCorner(SpriteCorner* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3, float u,
                               float v) {
    vtx->u = u;
    vtx->v = v;
    StoreColour(vtx, c0, c1, c2, c3);
    vtx->x = static_cast<int16_t>(x);
    vtx->y = static_cast<int16_t>(y);
    vtx->depth = Depth(z);
    return vtx;
}

// vtx must have room for two consecutive records.
SpriteCorner* InitVertexTex(SpriteCorner* vtx, int x0, int y0, int x1, int y1, int32_t z, int c0, int c1, int c2,
                            int c3, float u0, float v0, float u1, float v1) {
    InitSpriteCorner(&vtx[0], x0, y0, z, c0, c1, c2, c3, u0, v0);
    InitSpriteCorner(&vtx[1], x1, y1, z, c0, c1, c2, c3, u1, v1);
    return vtx;
}

ColorCorner* InitColorCorners(ColorCorner* vtx, int x0, int y0, int x1, int y1, int32_t z, int c0, int c1, int c2,
                              int c3) {
    // Pairing the coordinates lets one loop write both corners, so vtx must point to two records.
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (int i = 0; i < 2; ++i) {
        StoreColour(&vtx[i], c0, c1, c2, c3);
        vtx[i].x = static_cast<int16_t>(xs[i]);
        vtx[i].y = static_cast<int16_t>(ys[i]);
        vtx[i].depth = Depth(z);
    }
    return vtx;
}

// The three extra values keep their low 8 bits, like the colours.
VertexUV3DEx* InitVertexUV3DEx(VertexUV3DEx* vtx, float x, float y, float z, int c0, int c1, int c2, int c3, int e0,
                               int e1, int e2, float u, float v) {
    vtx->u = u;
    vtx->v = v;
    StoreColour(vtx, c0, c1, c2, c3);
    vtx->extra[0] = static_cast<uint8_t>(e0);
    vtx->extra[1] = static_cast<uint8_t>(e1);
    vtx->extra[2] = static_cast<uint8_t>(e2);
    vtx->x = x;
    vtx->y = y;
    vtx->z = z;
    return vtx;
}

int InitQuadUV3D(VertexUV3D* vtx, const Vector4 corners[4], const float uv[8], int c0, int c1, int c2, int c3) {
    // Corners 0 and 2 lie on the shared diagonal and are written twice, so vtx must hold six
    // records.
    static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) {
        int k = kOrder[i];
        // Texture coordinates are stored in pairs: the fifth vertex (i = 4) uses corner 2 and
        // therefore uv[4] and uv[5].
        InitVertexUV3D(&vtx[i], corners[k].x, corners[k].y, corners[k].z, c0, c1, c2, c3, uv[2 * k], uv[2 * k + 1]);
    }
    return 65535;
}

int BuildSphereStrip(VertexUV3D*& out, int slices, int stacks, const Vector4& centre, float radius) {
    // 8 slices and 4 stacks need 2 * 4 * 9 = 72 vertices, the extra column closing each ring. The
    // product is formed in 64 bits because it can exceed an int.
    int64_t count = 2 * static_cast<int64_t>(stacks) * (static_cast<int64_t>(slices) + 1);
    if (stacks < 1 || count <= 0) return static_cast<int>(count < INT32_MIN ? INT32_MIN : count);
    // Larger than the heap can ever give: refuse instead of wrapping the size.
    if (count * static_cast<int64_t>(sizeof(VertexUV3D)) > static_cast<int64_t>(kCoreMallocMax)) return 0;
    auto* buffer = static_cast<VertexUV3D*>(
        CoreMalloc(static_cast<uint32_t>(count * static_cast<int64_t>(sizeof(VertexUV3D))), "tmpspvtx", kMallocBack));
    if (!buffer) return 0;
    // out is set only once the allocation has succeeded; on the earlier returns it keeps its old
    // value.
    out = buffer;

    // Zero slices would divide by zero; the loop below then writes a single pair per stack.
    const float around = slices > 0 ? (2.0f * 3.141593f) / static_cast<float>(slices) : 0.0f;
    const float down = 3.141593f / static_cast<float>(stacks);
    VertexUV3D* v = buffer;
    for (int d = 0; d < stacks; ++d) {
        // The lower ring of one stack and the upper ring of the next use the same expressions, so
        // their vertices coincide and no gap opens between strips.
        float zTop = std::cos(static_cast<float>(d) * down) * radius + centre.z;
        float zBottom = std::cos(static_cast<float>(d + 1) * down) * radius + centre.z;
        float rTop = radius * std::sin(static_cast<float>(d) * down);
        // The sine of the rounded pi is not exactly 0, so the last radius is set to 0 to close the
        // sphere in one point.
        float rBottom = d == stacks - 1 ? 0.0f : radius * std::sin(static_cast<float>(d + 1) * down);
        for (int i = 0; i <= slices; ++i) {
            float ca = 1.0f, sa = 0.0f;
            // The last column takes the exact values of angle 0, so it coincides with the first
            // and leaves no seam.
            if (i != slices) {
                ca = std::cos(static_cast<float>(i) * around);
                sa = std::sin(static_cast<float>(i) * around);
            }
            // Upper and lower vertices alternate, which is the order a triangle strip needs.
            InitVertexUV3D(v++, centre.x + rTop * ca, centre.y + rTop * sa, zTop, 255, 255, 255, 255, 0.0f, 0.0f);
            InitVertexUV3D(v++, centre.x + rBottom * ca, centre.y + rBottom * sa, zBottom, 255, 255, 255, 255, 0.0f,
                           0.0f);
        }
    }
    return static_cast<int>(count);
}
