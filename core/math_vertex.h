#pragma once
// Vertex records of 2D and 3D primitives. These are byte layouts handed to
// the renderer: field order, widths and sizes are fixed. The initialisers
// write field by field and leave the spare bytes as they were.
#include <cstddef>
#include <cstdint>

#include "core/math_vector.h"

// 3D textured vertex, 24 bytes.
struct VertexUV3D {
    float u, v;
    uint8_t c[4];
    float x, y, z;
};
static_assert(sizeof(VertexUV3D) == 24);
static_assert(offsetof(VertexUV3D, c) == 8 && offsetof(VertexUV3D, x) == 12 && offsetof(VertexUV3D, z) == 20);

// 2D textured vertex, 24 bytes.
struct VertexUV {
    float u, v;
    uint8_t c[4];
    float x, y;
    uint16_t depth;
    uint8_t spare[2];
};
static_assert(sizeof(VertexUV) == 24);
static_assert(offsetof(VertexUV, c) == 8 && offsetof(VertexUV, x) == 12 && offsetof(VertexUV, y) == 16 &&
              offsetof(VertexUV, depth) == 20 && offsetof(VertexUV, spare) == 22);

// 2D coloured vertex, 16 bytes.
struct VertexColor {
    uint8_t c[4];
    float x, y;
    uint16_t depth;
    uint8_t spare[2];
};
static_assert(sizeof(VertexColor) == 16);
static_assert(offsetof(VertexColor, x) == 4 && offsetof(VertexColor, y) == 8 && offsetof(VertexColor, depth) == 12 &&
              offsetof(VertexColor, spare) == 14);

// Sprite corner, 20 bytes; sprites are two in a row (upper-left, lower-right).
struct SpriteCorner {
    float u, v;
    uint8_t c[4];
    int16_t x, y;
    uint16_t depth;
    uint8_t spare[2];
};
static_assert(sizeof(SpriteCorner) == 20);
static_assert(offsetof(SpriteCorner, c) == 8 && offsetof(SpriteCorner, x) == 12 && offsetof(SpriteCorner, y) == 14 &&
              offsetof(SpriteCorner, depth) == 16 && offsetof(SpriteCorner, spare) == 18);

// Coloured sprite corner, 12 bytes.
struct ColorCorner {
    uint8_t c[4];
    int16_t x, y;
    uint16_t depth;
    uint8_t spare[2];
};
static_assert(sizeof(ColorCorner) == 12);
static_assert(offsetof(ColorCorner, x) == 4 && offsetof(ColorCorner, y) == 6 && offsetof(ColorCorner, depth) == 8 &&
              offsetof(ColorCorner, spare) == 10);

// 3D vertex with three extra bytes, 28 bytes.
struct VertexUV3DEx {
    float u, v;
    uint8_t c[4];
    uint8_t extra[3];
    uint8_t spare;
    float x, y, z;
};
static_assert(sizeof(VertexUV3DEx) == 28);
static_assert(offsetof(VertexUV3DEx, extra) == 12 && offsetof(VertexUV3DEx, spare) == 15 &&
              offsetof(VertexUV3DEx, x) == 16 && offsetof(VertexUV3DEx, z) == 24);

// Colour bytes are stored in argument order. 2D positions are read as their
// low 16 bits; depth is 65535 - z kept to 16 bits.
VertexUV3D* InitVertexUV3D(VertexUV3D* vtx, float x, float y, float z, int c0, int c1, int c2, int c3, float u,
                           float v);
VertexUV* InitVertexUV(VertexUV* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3, float u, float v);
VertexColor* InitVertexColor(VertexColor* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3);
// Two corners: (x0, y0, u0, v0) and (x1, y1, u1, v1), same colour and depth.
SpriteCorner* InitVertexTex(SpriteCorner* vtx, int x0, int y0, int x1, int y1, int32_t z, int c0, int c1, int c2,
                            int c3, float u0, float v0, float u1, float v1);
SpriteCorner* InitSpriteCorner(SpriteCorner* vtx, int x, int y, int32_t z, int c0, int c1, int c2, int c3, float u,
                               float v);
// Two coloured corners (x0, y0) and (x1, y1).
ColorCorner* InitColorCorners(ColorCorner* vtx, int x0, int y0, int x1, int y1, int32_t z, int c0, int c1, int c2,
                              int c3);
VertexUV3DEx* InitVertexUV3DEx(VertexUV3DEx* vtx, float x, float y, float z, int c0, int c1, int c2, int c3, int e0,
                               int e1, int e2, float u, float v);
// The colour bytes alone of an existing record.
template <typename Record>
Record* SetVertexColor(Record* vtx, int c0, int c1, int c2, int c3) {
    vtx->c[0] = static_cast<uint8_t>(c0);
    vtx->c[1] = static_cast<uint8_t>(c1);
    vtx->c[2] = static_cast<uint8_t>(c2);
    vtx->c[3] = static_cast<uint8_t>(c3);
    return vtx;
}
// Six corners of the quadrilateral p0 p1 p2 p3 (with texture corners uv0..uv3)
// as the triangles (p0, p1, p2) and (p0, p2, p3). Returns 65535.
int InitQuadUV3D(VertexUV3D* vtx, const Vector4 corners[4], const float uv[8], int c0, int c1, int c2, int c3);

// Triangle-strip rings of a sphere from the top pole down: one strip of
// 2 * (slices + 1) vertices per stack. The buffer comes from the back of the
// core heap (tag "tmpspvtx") and is stored in out; the caller frees it.
// Returns the vertex count; 0 or less writes nothing.
int BuildSphereStrip(VertexUV3D*& out, int slices, int stacks, const Vector4& centre, float radius);
