#pragma once
// Ripples: short-lived rings and sprites in one list of at most 64 records.
// Kinds 0 and 1 are flat rings on the water (a wading character makes kind
// 0), 2 to 4 sparkles and glows, 5 and 6 rising bubbles, 7 and 8 the blue
// screen rings that answer a tap (7) or a drag (8) on the touch panel.
// Key 0 ripples belong to the field and are advanced by its step update; key
// 1 ripples (the touch rings) by the frame loop every logic step, in any
// mode. A finished ripple (kind -1) is removed at the end of the frame.
// Main thread only.
#include <cstdint>

#include "core/math_matrix.h"
#include "core/math_vector.h"

class TouchInput;

struct CRipple {
    Vector4 position;  // world x, y, z (kinds 0-6) or screen x, y (7, 8); w: height limit of 5, 6
    float size;
    float alpha;   // 0..1
    float angle;   // sprite rotation, random in [0, 2 pi) at creation
    float orbit;   // random in [0, 2 pi); kind 2: offset angle, 5 and 6: rise speed
    int32_t kind;  // 0..8; -1 finished
    int32_t shown;  // set by every update that keeps the ripple; only shown ones are drawn
    int32_t age;    // updates since creation
    int32_t key;    // 0 field, 1 touch
};

constexpr int kMaxRipples = 64;

// The two ring pictures: "system/ripple2.itp" (flat rings, kinds 0 and 1)
// and "system/ripple1.itp" (touch rings); -1 when not loaded.
extern int32_t g_rippleFlatTexture;
extern int32_t g_rippleTouchTexture;
// The sprites use the shell's system pictures "system/ef_00_18.itp" (kinds
// 2-4) and "efx/tex/awa001.itp" (kinds 5, 6).

// Loads the two ring pictures below the data root; a missing one stays -1.
void LoadRippleTextures();
void ReleaseRippleTextures();

// A new ripple at the point, or null when 64 exist or the list has no room.
CRipple* AddRipple(const Vector4& point, int kind, int key);
// Advances every ripple of the key by one update.
void UpdateRipples(int key);
// A kind 7 ring at a tap, kind 8 rings along a drag that moves.
void UpdateTouchRipples(const TouchInput& touch);
// Kinds 0 to 6 with the field camera (view, projection and its
// camera-facing billboard matrix).
void DrawRipples(const Matrix4& view, const Matrix4& projection, const Matrix4& billboard);
// Kinds 7 and 8, in screen units (480 x 272), over the whole picture.
void DrawTouchRipples();
// Removes the finished ripples; ClearRipples removes all.
void PurgeRipples();
void ClearRipples();
