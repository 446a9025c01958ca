#pragma once
// Frozen copies of a linked model's pose (after-images): per mesh node the
// world matrix, colours and bone palette at the last copy, drawn with the
// node's shared render mesh while the live model moves on.
#include <cstdint>

#include "core/mathlib.h"

struct CObj;
struct RenderMesh;

struct ModelInstSub {
    Matrix4 world;
    Vector4 colour;
    Vector4 offset;
    CObj* node;
    Matrix4* bones;  // copy of the node's palette, may be null
    int32_t boneCount;
    RenderMesh* mesh;  // shared through the object registry, with a reference
    int32_t slot;      // registry slot, -1 without a mesh
    bool counted;      // the reference was raised (not for bones and shapes)

    int Draw(const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask, const Vector4* colour,
             const Vector4* offset, int arg1, int arg2, const Vector4* offsetOverride);
};

struct ModelInst {
    Matrix4 modelMatrix;
    ModelInstSub* subs = nullptr;
    CObj* model = nullptr;
    int32_t count = 0;

    ModelInst() { modelMatrix.Identity(); }
    ~ModelInst() { Release(); }
    ModelInst(const ModelInst&) = delete;
    ModelInst& operator=(const ModelInst&) = delete;

    int BuildSubMeshes(CObj* model, int temporaryMemory);
    int CopyMatrices();
    int Draw(const Matrix4& view, const Matrix4& projection, void* lights, uint32_t mask, const Vector4* colour,
             const Vector4* offset, int arg1, int arg2, const Vector4* offsetOverride);
    void Release();
};
