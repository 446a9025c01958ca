#pragma once
// Recording one render mesh of a model node into the kernel's command list:
// depth remap, shader set-up, per-part textures and states, merged runs,
// skinning palettes and the second passes.
#include "core/mathlib.h"
#include "gfx/meshshader.h"

struct RenderMesh;

// blendOverride -1: the opaque pass (parts with the blend flag are skipped);
// otherwise that blend mode for every part. cullOverride -1: none. 0.
int DrawModel(RenderMesh& mesh, const Matrix4& world, const Matrix4& view, const Matrix4& projection, int shaderId,
              int renderFlags, LightBlock* lights, const Vector4* colourMul, const Vector4* addColour,
              int blendOverride, int cullOverride);

// The projection with its depth range moved to the far half (d -> (d + 1) / 2),
// unchanged when m33 is about 0 or 1.
Matrix4 RemapModelDepth(const Matrix4& projection);
