#pragma once
// The render mesh of a model node: one vertex buffer of 112-byte MeshVertex
// records and one 16-bit index buffer in the VRAM buffer cache, with a table
// of parts (material, ranges, bounds, bone palette). A system copy of the
// vertices and indices stays with the mesh for tools and CPU references.
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/meshmaterial.h"

struct CVPack;
struct FileMaterial;
struct IndexArray;
struct PendingUse;

// Seven float4 registers: position, normal, colour, uv, second colour,
// bone indices (times 3), weights.
struct MeshVertex {
    Vector4 position;
    Vector4 normal;
    Vector4 color;
    Vector4 uv;
    Vector4 color2;
    Vector4 bones;
    Vector4 weights;
};
static_assert(sizeof(MeshVertex) == 112, "MeshVertex is seven registers");

constexpr int kMeshBoneMatrices = 256;
constexpr int kUnskinnedBoneLimit = 24;

struct RenderMeshPart {
    int16_t material;        // file-material index
    int16_t bonePalette[8];  // 0 = the node's world matrix, n = bone matrix n - 1
    int32_t vertexCount;
    int32_t indexCount;
    MeshMaterial mat;
    uint16_t vertexStart, vertexEnd;
    int32_t indexStart, indexEnd;
    int32_t mergeFlag;  // non-zero: may be drawn with the following parts
    Vector4 sphere;     // radius -1: never culled
    BoundingBox box;
};

struct RenderMesh {
    int32_t partCount;
    RenderMeshPart* parts;
    uint8_t skinned;
    uint8_t built;
    int32_t registrySlot;  // object-registry slot, -1 none
    int32_t vramSlot;      // VRAM buffer-cache slot, -1 none
    PendingUse* use;       // recorded commands naming the mesh
    int32_t vertexCount;
    int32_t indexCount;
    int16_t firstPart;
    int16_t partLimit;
    int32_t boneCount;
    float (*boneMatrices)[12];  // skinned meshes: 256 entries, three rows of the transposed matrix
    MeshVertex* vertices;       // system copy
    uint16_t* indices;

    void Clear();
    // Build and LoadMaterialTextures read the models' packs, index lists and
    // file materials: they are defined with them (model/meshbuild.cpp).
    // packCount -1: the pack array is absent. Returns 1 when built; a mesh
    // built already stays as it is (0) unless forced, so a node sharing it
    // never pulls its buffers from under another model's draw.
    int Build(const CVPack* packs, const IndexArray* indices, int packCount, const FileMaterial* materials,
              int materialCount, int renderType, int boneCount, int force = 0);
    void LoadMaterialTextures(const FileMaterial* materials, int count, int unused);
    // Build's last step: the device buffers from the system copy when the
    // kernel has a device (without one the mesh keeps its copy and draws
    // nothing). 0, with the mesh released, when they cannot be made.
    int MakeBuffers();
    // Frees the buffers and the part table; while a recorded list still
    // names the mesh, its buffer slot is kept until that list is done.
    void Release();
    void ReplaceTexture(int oldSlot, int newSlot, int unused);
    void SetBlendType(int type);
    void SetMaterialTexture(int part, int slot, int unused, int stage);
    void SetMergeFlags(int value);
    // Skinned: up to 256 bone matrices kept in the mesh (more are clamped);
    // others: up to 24 recorded as vertex constants from register 11.
    int SetBoneMatrices(const Matrix4* bones, int count, const Matrix4& world);
    uint32_t GetBufferBytes() const;
    // Reddish wireframe of every part over what is drawn (program 20). 0 without buffers.
    int DrawWireOverlay(const Matrix4& world, const Matrix4& view, const Matrix4& projection);
    // Textured parts tinted towards black and culled by distance and view cone
    // (program 7). Returns the number of parts drawn.
    int DrawCulledTinted(const struct CulledTintedDraw& d);
};

// One culled, tinted draw of a mesh.
struct CulledTintedDraw {
    Matrix4 world, view, projection, extra;
    int textureSlot = -1;
    float tint = 0;      // 1: black
    float distance = 0;  // widens the fade band from 200 on
    float scale = 1;     // parts whose box is small against scale x distance are skipped
    Vector4 direction;   // view direction (unit)
    Vector4 position;    // viewer
};

// Converts one vertex of a pack (missing attributes are zero; model/meshbuild.cpp).
MeshVertex ConvertPackVertex(const CVPack& pack, int v);

// Frees buffer slots of released meshes whose lists are done; called by
// Build and Release and once a frame by drawing.
void CollectDeferredMeshReleases();

// The graphics kernel's skinning switch (non-zero while skin palettes are computed).
int RenderSkinningEnabled();
