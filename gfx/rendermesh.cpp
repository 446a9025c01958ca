#include "gfx/rendermesh.h"

#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/rendercmd.h"
#include "gfx/vramcache.h"
#include "image/texmgr.h"
#include "model/vpack.h"
#include "platform/alert.h"

// The arrays are raw model blocks: nothing runs when they are freed.
static_assert(std::is_trivially_destructible_v<MeshVertex> && std::is_trivially_copyable_v<MeshVertex>);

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

// Byte offsets of the attributes a mesh vertex takes from a pack (-1 absent),
// looked up once per pack.
struct PackLayout {
    int position, normal, color, texCoord, color2, bones, weights;
    explicit PackLayout(const CVPack& p) {
        auto at = [&](uint32_t bit) {
            const int a = p.data ? p.FindAttribute(bit) : -1;
            return a < 0 ? -1 : p.attrOffset[a];
        };
        position = at(kAttrPosition);
        normal = at(kAttrNormal);
        color = at(kAttrColor);
        texCoord = at(kAttrTexCoord);
        color2 = at(kAttrColor2);
        bones = at(kAttrBoneIndices);
        weights = at(kAttrWeights);
    }
};

MeshVertex Convert(const CVPack& p, const PackLayout& l, int v) {
    MeshVertex o;
    if (!p.data) return o;
    const uint8_t* base = p.data + static_cast<size_t>(v) * static_cast<size_t>(p.stride);
    if (l.position >= 0) std::memcpy(&o.position, base + l.position, 16);
    if (l.normal >= 0) o.normal = DecodeSByte4(base + l.normal, true);
    if (l.color >= 0) o.color = DecodeUByte4(base + l.color, true);
    if (l.texCoord >= 0) {
        float uv[2];
        std::memcpy(uv, base + l.texCoord, 8);
        o.uv = Vector4(uv[0], uv[1], 0, 0);
    }
    if (l.color2 >= 0) o.color2 = DecodeUByte4(base + l.color2, true);
    if (l.bones >= 0) o.bones = DecodeUByte4(base + l.bones, false).Scale(3.0f);
    if (l.weights >= 0) {
        o.weights = DecodeUByte4(base + l.weights, true);
        const float s = o.weights.x + o.weights.y;
        if (s > 0.0f) {
            o.weights.x /= s;
            o.weights.y /= s;
        }
    }
    return o;
}


}  // namespace

MeshVertex ConvertPackVertex(const CVPack& p, int v) { return Convert(p, PackLayout(p), v); }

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
    FreeModelBlock(vertices);
    FreeModelBlock(indices);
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
    // Every vertex and index is written once below: the arrays are not
    // cleared first.
    vertices = static_cast<MeshVertex*>(AllocModelBlock(sizeof(MeshVertex) * static_cast<size_t>(V ? V : 1)));
    indices = static_cast<uint16_t*>(AllocModelBlock(sizeof(uint16_t) * static_cast<size_t>(I ? I : 1)));
    if (!vertices || !indices) {
        Release();
        return 0;
    }
    if (V == 0) new (vertices) MeshVertex();
    if (I == 0) indices[0] = 0;
    for (int i = 0; i < count; ++i) {
        const RenderMeshPart& p = parts[i];
        if (p.vertexCount <= 0) continue;
        for (int j = 0; j < p.indexCount; ++j)
            indices[p.indexStart + j] = static_cast<uint16_t>((idx[i].At(j) & 0xFFFF) + p.vertexStart);
        const PackLayout layout(packs[i]);
        for (int v = 0; v < p.vertexCount; ++v)
            new (&vertices[p.vertexStart + v]) MeshVertex(Convert(packs[i], layout, v));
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
