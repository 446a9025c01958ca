#pragma once
// The render mesh of a model node: what the model loaders and the node tree
// need of it. Until the drawable mesh is built here, Build keeps only the
// part table (materials, bone palettes and sizes) and draws nothing.
#include <cstdint>

#include "model/material.h"

struct CVPack;
struct IndexArray;

struct RenderMeshPart {
    int16_t material;        // file-material index
    int16_t bonePalette[8];  // bone indices of a skinned part
    int32_t vertexCount;
    int32_t indexCount;
    MeshMaterial mat;
};

struct RenderMesh {
    int32_t partCount;
    RenderMeshPart* parts;
    uint8_t skinned;
    int32_t registrySlot;  // object-registry slot, -1 none

    void Clear();
    // packCount -1: the pack array is absent. Returns the number of parts.
    int Build(const CVPack* packs, const IndexArray* indices, int packCount, const FileMaterial* materials,
              int materialCount, int renderType, int boneCount);
    void LoadMaterialTextures(const FileMaterial* materials, int count, int unused);
    void Release();
    void ReplaceTexture(int oldSlot, int newSlot, int unused);
    void SetBlendType(int type);
    void SetMaterialTexture(int part, int slot, int unused, int stage);
};

// The graphics kernel's skinning switch (non-zero while skin palettes are computed).
int RenderSkinningEnabled();
