#include "gfx/rendermesh.h"

#include <cstring>
#include <new>

#include "image/texmgr.h"
#include "model/vpack.h"

void RenderMesh::Clear() {
    partCount = 0;
    parts = nullptr;
    skinned = 0;
    registrySlot = -1;
}

int RenderMesh::Build(const CVPack* packs, const IndexArray* indices, int packCount, const FileMaterial* materials,
                      int materialCount, int renderType, int boneCount) {
    (void)renderType;
    (void)boneCount;
    delete[] parts;
    parts = nullptr;
    partCount = 0;
    skinned = 0;
    if (!packs || packCount <= 0) return 0;
    parts = new (std::nothrow) RenderMeshPart[static_cast<size_t>(packCount)];
    if (!parts) return 0;
    for (int i = 0; i < packCount; ++i) {
        RenderMeshPart& p = parts[i];
        const CVPack& v = packs[i];
        p.material = v.materialIndex;
        for (int j = 0; j < 8; ++j) p.bonePalette[j] = static_cast<int16_t>(v.boneCount ? v.bonePalette[j] : 0);
        p.vertexCount = v.vertexCount;
        p.indexCount = indices ? indices[i].count : 0;
        p.mat.Init();
        if (materials && v.materialIndex >= 0 && v.materialIndex < materialCount)
            p.mat = materials[v.materialIndex].material;
        if (v.FindAttribute(kAttrWeights) >= 0 && v.boneCount) skinned = 1;
    }
    partCount = packCount;
    return partCount;
}

void RenderMesh::LoadMaterialTextures(const FileMaterial* materials, int count, int) {
    if (!materials || !parts) return;
    for (int i = 0; i < partCount; ++i) {
        const int m = parts[i].material;
        if (m < 0 || m >= count) continue;
        for (int s = 0; s < 4; ++s) {
            const char* name = materials[m].textureName[s];
            if (!name[0]) continue;
            parts[i].mat.SetStageTexture(s, TexMgr().LoadTexture(name));
        }
    }
}

void RenderMesh::Release() {
    delete[] parts;
    parts = nullptr;
    partCount = 0;
}

void RenderMesh::ReplaceTexture(int oldSlot, int newSlot, int) {
    for (int i = 0; i < partCount; ++i)
        if (parts[i].mat.stage[0].texture == oldSlot) parts[i].mat.stage[0].texture = newSlot;
}

void RenderMesh::SetBlendType(int type) {
    for (int i = 0; i < partCount; ++i) {
        parts[i].mat.SetBlendMode(type);
        if (type == 4) parts[i].mat.SetAuxFlag(1);
    }
}

void RenderMesh::SetMaterialTexture(int part, int slot, int, int stage) {
    if (part < 0 || part >= partCount) return;
    parts[part].mat.SetStageTexture(stage, slot);
}

int RenderSkinningEnabled() { return 1; }
