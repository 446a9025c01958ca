#pragma once
// The field's per-step work on its small effect lists: the updates, draws and
// clears the field frame calls, the weather particles and the target sights.
// The lists themselves are in effect/fieldlists.h; the damage popups,
// the gauge orbs, the continues, the notices and the weather have their own
// files.
#include <cstdint>

#include "core/mathlib.h"
#include "effect/continues.h"
#include "effect/damagepopup.h"
#include "effect/gaugeorb.h"
#include "effect/notices.h"
#include "effect/weather.h"

// The queued notices' panels and banners (the overlay pass, 2D set up;
// effect/noticedraw.cpp).
void DrawNotices();

// == Target sights ==
// Named markers over or under things in the field: an owner asks for its
// sight every logic step; one not asked for fades by 0.1 a step and is
// removed (deferred task 22, once). Icon 0 lies flat on the ground and is
// drawn by the scene pass, the others face the camera in the overlay pass,
// all from the system atlas "system/system01.itp" (256 x 256). Main thread
// only: workers queue their requests to run after the update pass.
struct CTargetSight {
    Vector4 position;  // world point (z up)
    float scale;       // half size of the quad
    float alpha;       // 0..1
    int32_t icon;      // 0..13; -1 not drawn
    int32_t refreshed;  // asked for since the last draw
    int32_t counter;    // steps since creation (or since the appear animation began)
    int32_t appear;     // the appear animation runs
    char name[64];      // key: up to 63 characters
    uint8_t removalQueued;  // a removal task waits for it
};

constexpr int kTargetSightIcons = 14;
constexpr int kTargetSightKey = 63;
// An icon's cell of the atlas, in texels.
struct SightCell {
    int x0, y0, x1, y1;
};
SightCell TargetSightCell(int icon);

// Finds (by the first 63 characters of the name) or makes the sight and
// refreshes it: a point moves an existing sight 40 % of the way there, a
// positive scale and an icon other than -1 replace the old, appear 1 starts
// the appear animation of a new sight. 1, or 0 when no record could be made.
int SetTargetSight(const char* name, const Vector4* point, float scale, int icon, int appear);
// Once per logic step, after the owners have asked for their sights.
void FadeTargetSights();
// The refreshed sights of that icon kind (-1: every kind), then refreshed no more.
void DrawTargetSights(int icon);

// One quad of the draw: its matrix, its four vertices and the glow given to
// each; the additive second pass draws again the first ten of icons 8-10.
struct SightQuad {
    Matrix4 world;
    Vector4 corners[4];  // (-s, s), (s, s), (-s, -s), (s, -s)
    float uv[4][2];
    uint8_t rgba[4];
    Vector4 glow;
    int32_t icon;
    bool again;  // drawn once more additively, without glow
};
// The quads of the draw of DrawTargetSights (filter, the camera's view, the
// game's frame counter), at most max; marks the drawn sights not refreshed.
int BuildTargetSightQuads(int icon, const Matrix4& view, uint32_t frame, SightQuad* out, int max);
