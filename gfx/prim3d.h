#pragma once
// Small lists of textured, vertex-coloured 3D primitives drawn with the model
// vertex format and programs (5 plain, 26 fogged) from a caller's array.
#include <cstdint>

#include "core/mathlib.h"

class C3DKV2;
struct TexEntry;
struct MeshVertex;

// 24-byte input vertex.
struct PrimVertex3D {
    float u, v;
    uint8_t r, g, b, a;
    float x, y, z;
};
static_assert(sizeof(PrimVertex3D) == 24, "input vertex of 24 bytes");

// Kinds: 0 triangle list, 1 strip, 3 fan, 4 line list, 5 line strip; others draw nothing.
// Returns 0 for fewer than three vertices, else 1.
int DrawPrimitives3D(C3DKV2& k, TexEntry* texture, const Matrix4& world, const Matrix4& view,
                     const Matrix4& projection, const PrimVertex3D* vertices, int count, int kind,
                     const Vector4* colourMul, const float* extra3, const float* uvOffset2, int fog);

// The 112-byte vertex of the texture manager's 3D entry points (the layout
// of MeshVertex as plain floats).
struct MeshVertex3D {
    float position[4];
    float normal[4];
    float colour[4];
    float uv[4];
    float colour2[4];
    float bones[4];
    float weights[4];
};
static_assert(sizeof(MeshVertex3D) == 112);

// The same drawing from vertices already in the 112-byte layout (the texture
// manager's DrawPrims, DrawSpriteQuad and DrawSprite); the uv offset and the
// extra vector apply as to input vertices. Null matrices are the identity.
int DrawPrimitives3D(C3DKV2* kernel, TexEntry* texture, const Matrix4* world, const Matrix4* view,
                     const Matrix4* projection, const MeshVertex3D* vertices, int count, int kind,
                     const Vector4* colour, const float* extra, const float* uvOffset, int fog);

// White outline of a shape through the plain texture: kind 0 sphere (a =
// radii), 1 box (a min, b max), 2 capsule (a start with radius in w, b end),
// 3 cylinder (a, b its box), 4 bone (a joint, b tip with half-width in w).
// Returns the number of primitive draws recorded.
int DrawWireShape(C3DKV2& k, int kind, const Vector4& a, const Vector4& b, const Matrix4& node,
                  const Matrix4& view, const Matrix4& projection);

// The conversion of one input vertex (for tests and references).
MeshVertex PrimToMeshVertex(const PrimVertex3D& v, const float* extra3, const float* uvOffset2);
// Device primitive type and count of a kind (type 0: nothing drawn).
void PrimKindToDraw(int kind, int count, uint32_t* type, uint32_t* primitives);
