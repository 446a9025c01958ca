#pragma once
// Shader set-ups of model drawing: a node's shader id and the kernel's render
// settings give the vertex program and the constants and stage states it reads.
#include "core/mathlib.h"

class C3DKV2;

// Scene lights read by the lit set-ups: three directional lights (0..5),
// vector 6, six point lights (8..19), ambient in 16.
struct LightBlock {
    Vector4 v[20];
};

struct MeshShaderArgs {
    int shaderId = 0;
    Matrix4 world;
    Matrix4 view;
    Matrix4 viewProjection;  // view x (projection x clip matrix)
    LightBlock* lights = nullptr;
    const Vector4* colourMul = nullptr;
    const Vector4* addColour = nullptr;  // null once it went to the pixel constant
    int firstPartBlendMode = 0;
};

struct MeshShaderChoice {
    int program = 0;
    bool alwaysSingle = false;  // set-ups 500 and 43: every part alone, both sides
};

// Writes the constants and stage states of the shader id and returns the program.
MeshShaderChoice SetupMeshShader(C3DKV2& k, const MeshShaderArgs& a);

// True for the shader ids whose additive colour stays a vertex constant.
bool KeepsAdditiveColour(int shaderId);
