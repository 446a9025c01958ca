#pragma once
// 3D primitives from a caller's vertex array (the kernel's small-list 3D
// drawing), as the texture manager's 3D entry points call it.
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"

class C3DKV2;
struct TexEntry;

// The 112-byte vertex of every 3D draw: position, normal, colour, uv,
// second colour, bone indices x 3, bone weights.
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

// 1 after recording, 0 when count < 3. Placeholder until the kernel's 3D
// primitive drawing exists: records nothing.
int DrawPrimitives3D(C3DKV2* kernel, TexEntry* texture, const Matrix4* world, const Matrix4* view,
                     const Matrix4* projection, const MeshVertex3D* vertices, int count, int kind,
                     const Vector4* colour, const float* extra, const float* uvOffset, int fog);
