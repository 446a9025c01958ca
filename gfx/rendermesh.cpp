/*
 * Handles the life of a mesh's buffers and the edits made to its parts and bones after building.
 * MakeBuffers uploads the system copy into one slot of the buffer pool and creates the use count
 * that tells whether recorded commands still name the mesh. Release frees everything at once,
 * unless that count is non-zero while a command list is busy; then slot and count move to a locked
 * list. CollectDeferredMeshReleases frees those entries when their count reaches zero, so it has
 * to be called repeatedly.
 */
#include "gfx/rendermesh.h"

#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/modelblock.h"
#include "gfx/rendercmd.h"
#include "gfx/texslots.h"
#include "gfx/vramcache.h"
#include "platform/alert.h"

// The arrays are raw model blocks: nothing runs when they are freed.
static_assert(std::is_trivially_destructible_v<MeshVertex> && std::is_trivially_copyable_v<MeshVertex>);

namespace {

// Takes over ownership of the use count and the buffer slot from a released mesh. The other arrays
// of the mesh are never deferred.
struct DeferredMesh {
    PendingUse* use;
    int slot;
};
std::mutex g_deferredLock;
std::vector<DeferredMesh> g_deferred;

// A list is busy while it holds commands or is marked submitted, and both lists must be clear.
// Without a kernel there are no lists to wait for.
bool ListsIdle() {
    if (!g_kernel) return true;
    const RenderCommandList& L = g_kernel->renderCommandList;
    return L.Count(0) == 0 && L.Count(1) == 0 && !L.IsSubmitted(0) && !L.IsSubmitted(1);
}

VramBufferPool* BufferPool() {
    TextureSlots* t = GetTextureSlots();
    return g_kernel && t ? &t->BufferPool() : nullptr;
}

// A negative slot means the mesh never got buffers. Without a pool there is nothing to give the
// slot back to, so the call does nothing.
void FreeSlot(int slot) {
    if (slot < 0) return;
    if (VramBufferPool* p = BufferPool()) p->Free(slot);
}

}  // namespace

void CollectDeferredMeshReleases() {
    // Finished entries are moved here under the lock and freed after it is dropped, so the pool is
    // not called with the lock held.
    std::vector<DeferredMesh> ready;
    {
        std::lock_guard<std::mutex> l(g_deferredLock);
        for (size_t i = 0; i < g_deferred.size();) {
            if (g_deferred[i].use->pendingUses.load(std::memory_order_acquire) == 0) {
                ready.push_back(g_deferred[i]);
                // The last entry fills the gap and i stays, so the moved entry is tested next.
                // With A and C done in A, B, C: A goes, C moves to the front and goes, then B is
                // kept. Order is not preserved.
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

// Overwrites the fields without freeing anything. It suits a mesh whose memory is still raw; one
// that holds buffers must go through Release first, or they leak.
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

// Deferral needs both a non-zero count and a busy list; with idle lists a leftover count is
// ignored. Pointers and slot are reset, so a second call has nothing more to free.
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
    // The two allocators must not be mixed: parts and bones come from new[], vertices and indices
    // from model blocks.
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

int RenderMesh::MakeBuffers() {
    // Replaces the pointer without deleting an old one, so the mesh must arrive cleared or
    // released.
    use = new PendingUse;
    // Device buffers when the kernel has a device; without one the mesh keeps
    // its system copy and draws nothing.
    if (VramBufferPool* pool = BufferPool(); pool && g_kernel->Device() && vertexCount > 0 && indexCount > 0) {
        plat::gpu::VertexBuffer* vb = nullptr;
        plat::gpu::IndexBuffer* ib = nullptr;
        vramSlot = pool->Create(static_cast<uint32_t>(vertexCount) * 112u, static_cast<uint32_t>(indexCount) * 2u, &vb,
                                &ib);
        if (vramSlot < 0 || !vb || !ib) {
            vramSlot = -1;
            Release();
            return 0;
        }
        if (g_kernel->settings.keepMeshBuffers) pool->SetKeepInSystem(vramSlot, true);
        void* data = nullptr;
        if (ib->Lock(0, 0, &data, 0) == plat::gpu::OK && data) {
            std::memcpy(data, indices, static_cast<size_t>(indexCount) * 2);
            ib->Unlock();
        }
        data = nullptr;
        if (vb->Lock(0, 0, &data, 0) == plat::gpu::OK && data) {
            std::memcpy(data, vertices, static_cast<size_t>(vertexCount) * 112);
            vb->Unlock();
        }
    }
    return 1;
}

// For example, 1000 vertices and 3000 indices give 112000 + 6000 = 118000 bytes.
uint32_t RenderMesh::GetBufferBytes() const {
    return static_cast<uint32_t>(vertexCount) * 112u + static_cast<uint32_t>(indexCount) * 2u;
}

void RenderMesh::ReplaceTexture(int oldSlot, int newSlot, int) {
    // Covers the parts from firstPart up to the smaller of partCount and partLimit: 2, 5 and 4
    // parts give parts 2 and 3. An oldSlot of -1 matches each of them.
    for (int i = firstPart < 0 ? 0 : firstPart; i < partCount && i < partLimit; ++i)
        if (oldSlot == -1 || parts[i].mat.stage[0].texture == oldSlot) parts[i].mat.stage[0].texture = newSlot;
}

// Type 4 keeps mode 0 and sets only the aux flag; unlisted types reset both. Both values are
// written to all parts, so nothing of an earlier type remains.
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
    // The value is cut to a signed byte first: 255 is stored as -1 and still counts as set, while
    // 256 becomes 0.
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
    // 24 bones of three registers fill 72 constants, 11 to 82; two bones fill 11 to 16.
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
