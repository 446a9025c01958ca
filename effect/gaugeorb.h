#pragma once
// Gauge orbs: SP and EX gains from a point in the world burst out of it on
// the screen as glowing orbs, curve over to their HUD gauge and credit it on
// arrival (150 SP, 1,000 EX an orb), each leaving sparks. Sprites in the
// second "CPSprite" list, in the HUD's 480 x 272 screen space. Main thread.
#include <cstdint>

#include "core/mathlib.h"
#include "core/math_view.h"

struct OrbSprite {
    Vector4 pv;  // x, y on the screen; z, w the velocity per step
    int32_t kind;  // 0 SP orb, 1 SP spark, 2 EX orb, 3 EX spark, -1 dead
    float radius;
    float alpha;
    float rotation;
    int32_t value;  // -1
    int32_t age;
};

constexpr int kOrbSP = 0, kOrbEX = 2;
constexpr int kOrbSPValue = 150, kOrbEXValue = 1000;

// Where the orbs go and what they credit: the field's gauges.
class OrbGauges {
public:
    virtual ~OrbGauges() = default;
    // An orb of that kind (0 or 2) arrived or was credited at once.
    virtual void Credit(int kind) = 0;
    // The SP pool (0..10,000) and the EX gauge value, which move the targets.
    virtual int SPValue() = 0;
    virtual int EXValue() = 0;
};

// The screen point an orb of that kind homes on.
Vector4 GaugeOrbTarget(int kind, int spValue, int exValue);
// Orbs and sparks counted by the last update.
int GaugeOrbsInFlight();
int GaugeSparksInFlight();

// A gain of one orb from a world point: credited at once when many orbs fly
// already, else a sprite projected into the screen rectangle. Sparks (kinds
// 1, 3) are made the same way while fewer than 128 sprites exist.
void SpawnGaugeOrb(OrbGauges& gauges, const ViewportRect& screen, const Vector4& point, float angle,
                   const Matrix4& view, const Matrix4& projection, int kind);
// The running field's spawn: its camera, the kernel's render size.
void SpawnGaugeOrbAt(int kind, const Vector4& point, float angle);

void UpdateGaugeOrbs(OrbGauges& gauges);
// The running field's update, draw and clear.
void UpdateGaugeOrbs();
void DrawGaugeOrbs();
// Credits the orbs still in flight and empties the list (map change, field end).
void ClearGaugeOrbs(OrbGauges& gauges);
void ClearGaugeOrbs();

// One sprite of the orbs' draw.
struct OrbQuad {
    int x0, y0, x1, y1;
    float alpha, rotation;
    uint32_t colour;
};
// The live sprites' quads (at most max); the draw gives them twice, the
// second time additively.
int BuildGaugeOrbQuads(OrbQuad* out, int max);

// Removes the finished orb sprites and voids their own deferred entries
// (called with the deferred releases at the end of each frame).
void PurgeGaugeOrbs();
