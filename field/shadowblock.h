#pragma once
// The matrices the map and actor draws read while the shadow map renders:
// one shadow cascade at a time, published by the game camera.
#include "core/mathlib.h"

struct ShadowViewBlock {
    Matrix4 view;  // the light's view
    Matrix4 proj;  // the light's projection cropped to the cascade
    Matrix4 tex;   // world to shadow-texture coordinates
};
