#pragma once
// The game's culling hook: model drawing asks it, through the kernel's
// visibility hook, whether a node's bounding sphere can be seen.
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"
#include "field/camera.h"

class C3DKV2;
struct CObj;

// The hook tests against the field camera's ViewVolume. Its draw mode 1
// passes what a mode-0 camera draws, 2 what a mode-1 camera draws, 3
// everything; other modes test every sphere. A volume without a view passes
// everything.

// The camera record of a draw as the test reads it: its mode and the flag
// byte of the object it follows (null: none).
struct CullCamera {
    int32_t mode = 0;
    const uint8_t* linkedFlag = nullptr;
};

// 1 visible, 0 culled. sphere: world centre in x, y, z and the radius in w.
// A null camera is the scene camera (mode 0, nothing linked).
int CullSphere(const Vector4& sphere, const CullCamera* camera, const ViewVolume& volume);

// The kernel's visibility hook (arg: the ViewVolume). Model drawing passes
// no camera record, so the scene camera is assumed.
using VisibilityHook = int (*)(const Vector4& sphere, CObj* node, const Matrix4& world, const Matrix4& view,
                               const Matrix4& projection, void* arg);
int CullSphereHook(const Vector4& sphere, CObj* node, const Matrix4& world, const Matrix4& view,
                   const Matrix4& projection, void* arg);

// Sets the kernel's culling hook and its argument (null hook: no culling).
void SetCullingHook(C3DKV2& kernel, VisibilityHook hook, void* arg);
