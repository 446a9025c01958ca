#include "gfx/rendermesh.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/rendercmd.h"
#include "gfx/vramcache.h"
#include "image/texmgr.h"
#include "model/vpack.h"
#include "platform/alert.h"

namespace {

struct DeferredMesh {
    PendingUse* use;
    int slot;
};
std::mutex g_deferredLock;
std::vector<DeferredMesh> g_deferred;

bool ListsIdle() {
    if (!g_kernel) return true;
    const RenderCommandList& L = g_kernel->renderCommandList;
    return L.Count(0) == 0 && L.Count(1) == 0 && !L.IsSubmitted(0) && !L.IsSubmitted(1);
}

VramBufferPool* BufferPool() { return g_kernel ? &TexMgr().BufferPool() : nullptr; }

void FreeSlot(int slot) {
    if (slot < 0) return;
    if (VramBufferPool* p = BufferPool()) p->Free(slot);
}

const uint8_t* Attr(const CVPack& p, uint32_t bit, int v) {
    const int a = p.FindAttribute(bit);
    if (a < 0 || !p.data) return nullptr;
    return p.data + static_cast<size_t>(v) * static_cast<size_t>(p.stride) + static_cast<size_t>(p.attrOffset[a]);
}


}  // namespace

MeshVertex ConvertPackVertex(const CVPack& p, int v) {
    MeshVertex o;
    if (const uint8_t* a = Attr(p, kAttrPosition, v)) std::memcpy(&o.position, a, 16);
    if (const uint8_t* a = Attr(p, kAttrNormal, v)) o.normal = DecodeSByte4(a, true);
    if (const uint8_t* a = Attr(p, kAttrColor, v)) o.color = DecodeUByte4(a, true);
    if (const uint8_t* a = Attr(p, kAttrTexCoord, v)) {
        float uv[2];
        std::memcpy(uv, a, 8);
        o.uv = Vector4(uv[0], uv[1], 0, 0);
    }
    if (const uint8_t* a = Attr(p, kAttrColor2, v)) o.color2 = DecodeUByte4(a, true);
    if (const uint8_t* a = Attr(p, kAttrBoneIndices, v)) o.bones = DecodeUByte4(a, false).Scale(3.0f);
    if (const uint8_t* a = Attr(p, kAttrWeights, v)) {
        o.weights = DecodeUByte4(a, true);
        const float s = o.weights.x + o.weights.y;
        if (s > 0.0f) {
            o.weights.x /= s;
            o.weights.y /= s;
        }
    }
    return o;
}

void CollectDeferredMeshReleases() {
    std::vector<DeferredMesh> ready;
    {
        std::lock_guard<std::mutex> l(g_deferredLock);
        for (size_t i = 0; i < g_deferred.size();) {
            if (g_deferred[i].use->pendingUses.load(std::memory_order_acquire) == 0) {
                ready.push_back(g_deferred[i]);
                g_deferred[i] = g_deferred.back();
                g_deferred.pop_back();
            } else {
                ++i;
            }
        }
    }
    for (const DeferredMesh& d : ready) {
        FreeSlot(d.slot);
        delete d.use;
    }
}

void RenderMesh::Clear() {
    partCount = 0;
    parts = nullptr;
    skinned = 0;
    built = 0;
    registrySlot = -1;
    vramSlot = -1;
    use = nullptr;
    vertexCount = indexCount = 0;
    firstPart = 0;
    partLimit = 0;
    boneCount = 0;
    boneMatrices = nullptr;
    vertices = nullptr;
    indices = nullptr;
}

void RenderMesh::Release() {
    CollectDeferredMeshReleases();
    if (use && use->pendingUses.load(std::memory_order_acquire) != 0 && !ListsIdle()) {
        // A recorded list still binds these buffers: the slot and the use
        // count live on until the render thread is done with that list.
        plat::Alert("arien");
        std::lock_guard<std::mutex> l(g_deferredLock);
        g_deferred.push_back({use, vramSlot});
    } else {
        FreeSlot(vramSlot);
        delete use;
    }
    use = nullptr;
    vramSlot = -1;
    delete[] parts;
    delete[] boneMatrices;
    delete[] vertices;
    delete[] indices;
    parts = nullptr;
    boneMatrices = nullptr;
    vertices = nullptr;
    indices = nullptr;
    partCount = 0;
    firstPart = partLimit = 0;
    vertexCount = indexCount = 0;
}

int RenderMesh::Build(const CVPack* packs, const IndexArray* idx, int count, const FileMaterial* materials,
                      int materialCount, int, int bones, int force) {
    if (built && !force) return 0;
    Release();
    built = 0;
    skinned = 0;
    if (!packs || count < 1) return 0;
    skinned = packs[0].IsSkinned() ? 1 : 0;
    boneCount = bones;
    parts = new (std::nothrow) RenderMeshPart[static_cast<size_t>(count)]();
    if (!parts) return 0;
    if (skinned) {
        boneMatrices = new (std::nothrow) float[kMeshBoneMatrices][12]();
        if (!boneMatrices) {
            Release();
            return 0;
        }
    }
    int V = 0, I = 0;
    for (int i = 0; i < count; ++i) {
        RenderMeshPart& p = parts[i];
        const CVPack& pk = packs[i];
        p.mat.Init();
        p.material = pk.materialIndex;
        p.vertexStart = static_cast<uint16_t>(V);
        p.indexStart = I;
        if (skinned)
            for (int j = 0; j < 8; ++j) p.bonePalette[j] = static_cast<int16_t>(pk.bonePalette[j]);
        const int icount = idx ? idx[i].count : 0;
        p.vertexCount = pk.vertexCount;
        p.indexCount = icount;
        // 16-bit indices and part starts: a mesh holds at most 65,536 vertices.
        if (pk.vertexCount > 0 && V + pk.vertexCount <= 65536) {
            V += pk.vertexCount;
            I += icount;
            p.mergeFlag = 0;
            const Vector4& s = pk.GetBoundingSphere();
            if (s.w != 0.0f) {
                p.mergeFlag = static_cast<int8_t>(static_cast<int>(s.w));
                p.sphere = s;
                if (pk.sphereFlag) p.sphere.w = -1.0f;
            }
            p.box = pk.GetBoundingBox();
            if (materials && pk.materialIndex >= 0 && pk.materialIndex < materialCount)
                p.mat.CopyFrom(materials[pk.materialIndex].material);
        } else {
            p.vertexCount = 0;
            p.indexCount = 0;
        }
        p.vertexEnd = static_cast<uint16_t>(V > 65535 ? 65535 : V);
        p.indexEnd = I;
    }
    firstPart = 0;
    partCount = count;
    partLimit = static_cast<int16_t>(count > 0x7FFF ? 0x7FFF : count);
    vertices = new (std::nothrow) MeshVertex[V ? V : 1];
    indices = new (std::nothrow) uint16_t[I ? I : 1];
    if (!vertices || !indices) {
        Release();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const RenderMeshPart& p = parts[i];
        if (p.vertexCount <= 0) continue;
        for (int j = 0; j < p.indexCount; ++j)
            indices[p.indexStart + j] = static_cast<uint16_t>((idx[i].At(j) & 0xFFFF) + p.vertexStart);
        for (int v = 0; v < p.vertexCount; ++v) vertices[p.vertexStart + v] = ConvertPackVertex(packs[i], v);
    }
    vertexCount = V;
    indexCount = I;
    use = new PendingUse;
    // Device buffers when the kernel has a device; without one the mesh keeps
    // its system copy and draws nothing.
    if (VramBufferPool* pool = BufferPool(); pool && g_kernel->Device() && V > 0 && I > 0) {
        plat::gpu::VertexBuffer* vb = nullptr;
        plat::gpu::IndexBuffer* ib = nullptr;
        vramSlot = pool->Create(static_cast<uint32_t>(V) * 112u, static_cast<uint32_t>(I) * 2u, &vb, &ib);
        if (vramSlot < 0 || !vb || !ib) {
            vramSlot = -1;
            Release();
            return 0;
        }
        if (g_kernel->settings.keepMeshBuffers) pool->SetKeepInSystem(vramSlot, true);
        void* data = nullptr;
        if (ib->Lock(0, 0, &data, 0) == plat::gpu::OK && data) {
            std::memcpy(data, indices, static_cast<size_t>(I) * 2);
            ib->Unlock();
        }
        data = nullptr;
        if (vb->Lock(0, 0, &data, 0) == plat::gpu::OK && data) {
            std::memcpy(data, vertices, static_cast<size_t>(V) * 112);
            vb->Unlock();
        }
    }
    built = 1;
    return 1;
}

uint32_t RenderMesh::GetBufferBytes() const {
    return static_cast<uint32_t>(vertexCount) * 112u + static_cast<uint32_t>(indexCount) * 2u;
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

void RenderMesh::ReplaceTexture(int oldSlot, int newSlot, int) {
    for (int i = firstPart < 0 ? 0 : firstPart; i < partCount && i < partLimit; ++i)
        if (oldSlot == -1 || parts[i].mat.stage[0].texture == oldSlot) parts[i].mat.stage[0].texture = newSlot;
}

void RenderMesh::SetBlendType(int type) {
    int mode = 0, aux = 0;
    switch (type) {
        case 1: mode = 1; break;
        case 2: mode = 2; break;
        case 3: mode = 5; break;
        case 4: aux = 1; break;
        case 14: mode = 3; break;
        case 15: mode = 4; break;
        default: break;
    }
    for (int i = 0; i < partCount; ++i) {
        parts[i].mat.SetBlendMode(mode);
        parts[i].mat.SetAuxFlag(aux);
    }
}

void RenderMesh::SetMaterialTexture(int part, int slot, int, int stage) {
    if (part < 0 || part >= partCount || part >= partLimit) return;
    parts[part].mat.SetStageTexture(stage, slot);
}

void RenderMesh::SetMergeFlags(int value) {
    for (int i = 0; i < partCount; ++i) parts[i].mergeFlag = static_cast<int8_t>(value);
}

int RenderMesh::SetBoneMatrices(const Matrix4* bones, int count, const Matrix4& world) {
    if (!bones || count <= 0) return 0;
    if (skinned) {
        if (!boneMatrices) return 0;
        // The palette holds 256 bones: a larger skin keeps its first 256.
        if (count > kMeshBoneMatrices) count = kMeshBoneMatrices;
        for (int i = 0; i < count; ++i) MatrixTransposedRows(MatrixMultiply(bones[i], world), 3, boneMatrices[i]);
        return count;
    }
    if (count > kUnskinnedBoneLimit) count = kUnskinnedBoneLimit;
    float rows[kUnskinnedBoneLimit * 3][4] = {};
    for (int i = 0; i < count; ++i) MatrixTransposedRows(MatrixMultiply(bones[i], world), 3, &rows[3 * i][0]);
    if (g_kernel) g_kernel->SetVertexShaderConstants(11, &rows[0][0], static_cast<uint32_t>(3 * count));
    return count;
}

int RenderSkinningEnabled() {
    // Without a kernel (tools, tests) palettes are always computed.
    return g_kernel ? g_kernel->modelDraw.skinning : 1;
}
