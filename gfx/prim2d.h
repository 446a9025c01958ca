#pragma once
// Flat drawing: screen-space vertices turned into 32-byte pre-transformed
// vertices and recorded as one immediate draw. In the default state a
// coordinate of 480 reaches the full render width and 272 the full height;
// with the kernel's unscaled-coordinates flag coordinates are target pixels.
#include <cstdint>

class C3DKV2;
struct TexEntry;

// Primitive kinds: 0 triangles, 1 strip, 2 rectangles by two corners, 3 fan,
// 4 lines, 5 line strip.
uint32_t CalcVertexCount(int n, int kind);

#pragma pack(push, 1)
struct Vertex2D {  // 16 bytes
    uint8_t r, g, b, a;
    float x, y;
    uint16_t depth;
    uint16_t pad;
};
struct PackedVertex2D {  // 12 bytes
    uint8_t r, g, b, a;
    int16_t x, y;
    uint16_t depth;
    uint16_t pad;
};
struct TexVertex2D {  // 24 bytes, u and v in texels
    float u, v;
    uint8_t r, g, b, a;
    float x, y;
    uint16_t depth;
    uint16_t pad;
};
struct PackedTexVertex2D {  // 20 bytes
    float u, v;
    uint8_t r, g, b, a;
    int16_t x, y;
    uint16_t depth;
    uint16_t pad;
};
// The "TMPVTEX" output layout (flexible vertex format 452).
struct TmpVtex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
#pragma pack(pop)
static_assert(sizeof(Vertex2D) == 16 && sizeof(PackedVertex2D) == 12);
static_assert(sizeof(TexVertex2D) == 24 && sizeof(PackedTexVertex2D) == 20 && sizeof(TmpVtex) == 32);

// Converts count primitives of kind into output vertices (the number made is
// returned; out holds room for CalcVertexCount, six per rectangle). texture
// null: untextured (u = v = 0).
uint32_t Convert2D(const C3DKV2& k, const Vertex2D* in, int count, int kind, TmpVtex* out);
uint32_t ConvertTextured2D(const C3DKV2& k, const TexEntry& texture, const TexVertex2D* in, int count, int kind,
                           TmpVtex* out);

// 1, 0 when count < 1. An unknown kind records nothing and returns 1.
int DrawPrimitives2D(C3DKV2* k, const Vertex2D* vertices, int count, int reserved, int kind);
int DrawPrimitives2DConverted(C3DKV2* k, const PackedVertex2D* vertices, int count, int reserved, int kind);
int DrawTexturedPrimitives2D(C3DKV2* k, TexEntry* texture, const TexVertex2D* vertices, int count, int reserved,
                             int kind);
int DrawTexturedPrimitives2DConverted(C3DKV2* k, TexEntry* texture, const PackedTexVertex2D* vertices, int count,
                                      int reserved, int kind);
