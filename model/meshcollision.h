#pragma once
// Collision queries against the triangle blocks and ATRE trees of a model's
// collision nodes. Queries only read model data and keep their state on the
// stack (or a heap block for large trees), so they may run concurrently.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

struct CObj;
struct VPackTree;

struct CollisionHit {
    Vector4 normal;
    Vector4 point;
    const CObj* node;
    float distance;
};

constexpr int kTreeWalkDepth = 64;  // walk stack: the root and 63 levels below it

// Tree records inside the "CVPTree" block (little-endian, unaligned).
struct TreeNodeView {
    float min[3], max[3];
    uint16_t childA, childB;
    int16_t triangleCount;
    uint16_t firstIndex;
};
TreeNodeView ReadTreeNode(const VPackTree& t, uint32_t i);
uint32_t TreeNodeCount(const VPackTree& t);
uint32_t TreeTriangleCount(const VPackTree& t);

// True when every child link and index run lies inside the tree and no path
// is deeper than the walk stack; the reader refuses other trees.
bool ValidateCollisionTree(const VPackTree& t);
