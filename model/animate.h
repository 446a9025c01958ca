#pragma once
// Posing model trees: pose rules, the two passes, clip queues, pose blends,
// and the IK block the solvers keep on a node.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

struct CObj;

constexpr int kPoseHistory = 16;      // transition matrices of a node
constexpr int kKeyBlendSteps = 31;    // longest key transition (five bits of m_blendsteps)
constexpr int kSpringListSize = 32;   // spring links stepped by one flat pass
constexpr int kIkColliders = 8;

// The 240-byte IK block (m_ik).
struct IkBlock {
    Matrix4 saved;      // local matrix captured at set-up
    Vector4 a;          // two-bone target / spring velocity / look-at speeds (y)
    Vector4 b;          // spring point / look-at start position
    float value[4];     // value 1..3 and the spare float of that vector
    float lower[4];
    float upper[4];
    float follow, push, damping, step, spare;
    int32_t state;      // 0 not set up, 1 active, 2 look-at returns to rest
    CObj* chainTop;
    CObj* colliders[kIkColliders];
    int32_t colliderCount;
};
// 240 bytes with 32-bit pointers; here the block takes sizeof(IkBlock).
constexpr size_t kIkBlockBytes = sizeof(IkBlock);

void InitIkBlock(IkBlock& b);

// Intersection of two circles: -1 none, 1 one point (out[0..1]), 2 points.
int IntersectCircles2D(float x1, float y1, float r1, float x2, float y2, float r2, float out[4]);

// Fills steps (at most 16) transition matrices from a to b; 1.
int BuildPoseTransition(Matrix4* dst, const Matrix4& a, const Matrix4& b, int steps, int move);

// Bone stretch factor of rest length r and target length t.
float BoneStretchFactor(float rest, float target);

// The kernel's skinning switch, read while palettes are computed (on by default).
void SetModelSkinning(int on);
int ModelSkinning();
