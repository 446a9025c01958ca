/*
 * Keeps system-memory textures and mesh buffers as the lasting originals and builds device copies
 * of them on demand, under a byte budget. A slot is allocated first. Acquire then returns its copy
 * or makes one, evicting the oldest copies when the budget or the device refuses, and eviction
 * leaves the slot allocated so the next Acquire can rebuild. In both pools the byte total must
 * change together with the copies it counts. Methods ending in Locked, and MakeCopy's callers,
 * depend on a non-recursive mutex: the former expect it held, the latter must not hold it.
 */
#include "gfx/vramcache.h"

#include <cstdio>
#include <cstring>

#include "gfx/kernel.h"
#include "platform/alert.h"

using namespace plat::gpu;

namespace {

Device* KernelDevice(C3DKV2* kernel) { return kernel ? kernel->Device() : nullptr; }

// Texel sizes here must agree with CopyBytes, or the budget would count bytes the copies do not
// take: kinds 3 and 4 have four bytes, all others two.
Format CopyFormat(int kind) {
    switch (kind) {
        case 1: return FMT_R5G6B5;
        case 3: return FMT_X8R8G8B8;
        case 4: return FMT_A8R8G8B8;
        default: return FMT_A4R4G4B4;
    }
}

template <class T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Always goes to the next multiple of 256, even from an exact one: 0 gives 256, 256 gives 512 and
// 300 gives 512. No request therefore ends up as a zero-byte buffer.
uint32_t RoundBufferBytes(uint32_t size) { return (size / 256 + 1) * 256; }

// Copies a system buffer into its device copy; both are unlocked again
// whichever lock fails.
template <class B>
bool CopyBuffer(B* from, B* to, uint32_t bytes) {
    void* src = nullptr;
    void* dst = nullptr;
    if (Failed(from->Lock(0, 0, &src, LOCK_READONLY))) return false;
    // The old contents may be discarded because the whole buffer is overwritten. Both buffers were
    // created with the same rounded size, so the copy fits either side.
    if (Failed(to->Lock(0, 0, &dst, LOCK_DISCARD))) {
        from->Unlock();
        return false;
    }
    std::memcpy(dst, src, bytes);
    from->Unlock();
    to->Unlock();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- textures

VramTexturePool::~VramTexturePool() {
    if (g_kernel) ReleaseAll();
}

// ReleaseAll takes the lock itself, so it has to run before the lock is taken here. It also zeroes
// the totals, after which the kernel's off-screen charge becomes the starting value of the bytes
// in use.
void VramTexturePool::Init(C3DKV2* kernel, Device* device) {
    ReleaseAll();
    std::lock_guard<std::mutex> l(lock_);
    kernel_ = kernel;
    device_ = device ? device : KernelDevice(kernel);
    offscreen_ = kernel ? static_cast<int64_t>(kernel->vramCharged) : 0;
    inUse_ = offscreen_;
    uploads_ = 0;
}

void VramTexturePool::SetDevice(Device* device) {
    std::lock_guard<std::mutex> l(lock_);
    device_ = device;
}

// Widening before the multiplication keeps large sizes exact: 4096 x 4096 of kind 4 is 67,108,864
// bytes. A side of zero or less gives 0.
int64_t VramTexturePool::CopyBytes(int kind, int width, int height) {
    const int64_t texels = int64_t(width > 0 ? width : 0) * (height > 0 ? height : 0);
    return texels * ((kind == 3 || kind == 4) ? 4 : 2);
}

// The search and the claim share one lock, so two callers cannot get the same slot. The inner
// scope ends before the alert, so other pool calls do not wait while it runs.
int VramTexturePool::AllocSlot() {
    {
        std::lock_guard<std::mutex> l(lock_);
        for (int i = 0; i < kSlots; ++i)
            if (state_[i] == 0) {
                state_[i] = 1;
                age_[i] = 0;
                return i;
            }
    }
    plat::Alert("vramm err");
    return -1;
}

// Needs the lock held. Bytes are given back only when a copy existed, so repeated eviction cannot
// subtract twice. The slot's state is left alone: it stays allocated, and an upload still running
// on the copy holds its own reference.
void VramTexturePool::EvictLocked(int slot) {
    if (copy_[slot]) {
        copy_[slot]->Release();
        copy_[slot] = nullptr;
        inUse_ -= bytes_[slot];
    }
    bytes_[slot] = 0;
    age_[slot] = 0;
    changed_[slot] = false;
}

// MakeCopy sets the device only when the copy needs filling; an up-to-date copy returns at once.
// The returned pointer carries no reference for the caller, so it lasts only as long as the pool
// keeps the copy.
Texture* VramTexturePool::Acquire(int slot, Texture* system, int width, int height, int kind) {
    if (slot < 0 || slot >= kSlots || !system || width <= 0 || height <= 0) return nullptr;
    Device* device = nullptr;
    Texture* made = MakeCopy(slot, width, height, kind, &device);
    if (!made || !device) return made;
    // The upload is queued outside the pool's lock (the copy is referenced meanwhile).
    system->AddDirtyRect(nullptr);
    // A failed upload must not leave an unfilled copy to be found as a hit. The comparison with
    // the slot guards against another thread having replaced or dropped the copy meanwhile, and
    // the upload count is taken back.
    const bool uploaded = !Failed(device->UpdateTexture(system, made));
    if (!uploaded) {
        std::lock_guard<std::mutex> l(lock_);
        if (copy_[slot] == made) EvictLocked(slot);
        --uploads_;
    }
    made->Release();
    return uploaded ? made : nullptr;
}

Texture* VramTexturePool::MakeCopy(int slot, int width, int height, int kind, Device** device) {
    std::lock_guard<std::mutex> l(lock_);
    if (state_[slot] == 0 || !device_) return nullptr;
    // A changed copy of the same size and kind is reused as it is and only filled again. Clearing
    // the flag before the upload means a change marked during it is kept for the next use.
    if (copy_[slot] && changed_[slot] && copyWidth_[slot] == width && copyHeight_[slot] == height &&
        copyKind_[slot] == kind) {
        changed_[slot] = false;
        ++uploads_;
        copy_[slot]->AddRef();
        *device = device_;
        return copy_[slot];
    }
    if (copy_[slot] && changed_[slot]) EvictLocked(slot);
    // A hit does not reset the age, which therefore counts the copies made and AgeAll calls since
    // this copy was created, not since its last use.
    if (copy_[slot]) return copy_[slot];
    const int64_t need = CopyBytes(kind, width, height);
    Texture* made = nullptr;
    bool force = false;
    for (int attempt = 0;; ++attempt) {
        // With the default budget of 134,217,728 bytes and no off-screen charge, 32 copies of 1024
        // x 1024 in kind 3 (4,194,304 bytes each) fit exactly and the 33rd evicts one. Equal ages
        // give up the lowest slot. With nothing left to evict the loop ends and creation is tried
        // even over budget.
        while (budget_ < need + inUse_ || force) {
            int victim = -1;
            for (int i = 0; i < kSlots; ++i)
                if (copy_[i] && (victim < 0 || age_[i] > age_[victim])) victim = i;
            if (victim < 0) break;
            EvictLocked(victim);
            force = false;
        }
        if (!Failed(device_->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, CopyFormat(kind), POOL_DEFAULT,
                                           &made)))
            break;
        made = nullptr;
        // Each failed creation forces one more eviction, if there is a copy to evict, before the
        // next try; after nine tries the slot is left without a copy.
        if (attempt >= 8) return nullptr;
        force = true;
    }
    state_[slot] = 1;
    // Everyone ages by one and the new copy restarts at 0, so it is the last choice as a victim.
    for (int i = 0; i < kSlots; ++i) ++age_[i];
    age_[slot] = 0;
    bytes_[slot] = need;
    copy_[slot] = made;
    copyWidth_[slot] = width;
    copyHeight_[slot] = height;
    copyKind_[slot] = kind;
    inUse_ += need;
    ++uploads_;
    made->AddRef();  // the caller's, until its upload is done
    *device = device_;
    return made;
}

// The size arguments are ignored. The slot stays allocated, and its next Acquire makes a new copy.
void VramTexturePool::DropDeviceTexture(int slot, int, int) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> l(lock_);
    if (state_[slot] == 0) return;
    EvictLocked(slot);
}

// Without a copy there is nothing to flag, since a new one is filled when it is made.
void VramTexturePool::MarkChanged(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> l(lock_);
    if (copy_[slot]) changed_[slot] = true;
}

void VramTexturePool::Free(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> l(lock_);
    if (state_[slot] == 0) return;  // a second free changes nothing
    EvictLocked(slot);
    state_[slot] = 0;
}

// Slots stay allocated and the off-screen charge stays in the bytes in use, unlike ReleaseAll,
// which clears both.
void VramTexturePool::ReleaseDeviceTextures() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) EvictLocked(i);
}

void VramTexturePool::ReleaseAll() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) {
        EvictLocked(i);
        state_[i] = 0;
    }
    inUse_ = 0;
    offscreen_ = 0;
}

void VramTexturePool::AgeAll() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) ++age_[i];
}

int VramTexturePool::DumpToFile(const char* path) {
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return 0;
    std::lock_guard<std::mutex> l(lock_);
    std::fprintf(f, "VRAM %d/%d\r\n", int(inUse_), int(budget_));
    for (int i = 0; i < kSlots; ++i) {
        std::fprintf(f, "%04d:", i);
        if (state_[i]) std::fprintf(f, "%d", age_[i]);
        std::fprintf(f, "\r\n");
    }
    std::fclose(f);
    return 1;
}

// Lowering the budget evicts nothing by itself; it takes effect when the next copy is made.
void VramTexturePool::SetBudget(int64_t bytes) {
    std::lock_guard<std::mutex> l(lock_);
    budget_ = bytes;
}
int64_t VramTexturePool::Budget() const {
    std::lock_guard<std::mutex> l(lock_);
    return budget_;
}
int64_t VramTexturePool::BytesInUse() const {
    std::lock_guard<std::mutex> l(lock_);
    return inUse_;
}
// With 50 bytes in use, 20 of them off-screen, a new charge of 30 gives 60. Copies are not evicted
// here even if that exceeds the budget.
void VramTexturePool::ChargeOffscreen(int64_t bytes) {
    std::lock_guard<std::mutex> l(lock_);
    // Replaces the previous set-up's charge; copies keep their own bytes.
    inUse_ += bytes - offscreen_;
    offscreen_ = bytes;
}
int64_t VramTexturePool::OffscreenCharge() const {
    std::lock_guard<std::mutex> l(lock_);
    return offscreen_;
}
C3DKV2* VramTexturePool::Kernel() const {
    std::lock_guard<std::mutex> l(lock_);
    return kernel_;
}
// An index out of range reads as 0, the same as a free slot.
int VramTexturePool::State(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard<std::mutex> l(lock_);
    return state_[slot];
}
int VramTexturePool::Age(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard<std::mutex> l(lock_);
    return age_[slot];
}
bool VramTexturePool::HasCopy(int slot) const {
    if (slot < 0 || slot >= kSlots) return false;
    std::lock_guard<std::mutex> l(lock_);
    return copy_[slot] != nullptr;
}
uint64_t VramTexturePool::Uploads() const {
    std::lock_guard<std::mutex> l(lock_);
    return uploads_;
}

// ---------------------------------------------------------------- buffers

VramBufferPool::~VramBufferPool() {
    if (g_kernel) Destroy();
}

void VramBufferPool::Init(C3DKV2* kernel, Device* device) {
    Destroy();
    std::lock_guard<std::mutex> l(lock_);
    kernel_ = kernel;
    device_ = device ? device : KernelDevice(kernel);
    inUse_ = 0;
}

void VramBufferPool::SetDevice(Device* device) {
    std::lock_guard<std::mutex> l(lock_);
    device_ = device;
}

// A slot counts as free while its system vertex buffer is null. The pointers handed out are the
// pool's own references, valid until Free or Destroy, and are null after any failure.
int VramBufferPool::Create(uint32_t vertexBytes, uint32_t indexBytes, VertexBuffer** vb, IndexBuffer** ib) {
    if (vb) *vb = nullptr;
    if (ib) *ib = nullptr;
    std::lock_guard<std::mutex> l(lock_);
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!sysVb_[i]) slot = i;
    if (slot < 0) {
        plat::Alert("vramm2 err");
        return -1;
    }
    if (!device_) return -1;
    const uint32_t vbn = RoundBufferBytes(vertexBytes), ibn = RoundBufferBytes(indexBytes);
    VertexBuffer* v = nullptr;
    IndexBuffer* x = nullptr;
    if (Failed(device_->CreateVertexBuffer(vbn, 0, 0, POOL_SYSTEMMEM, &v))) return -1;
    if (Failed(device_->CreateIndexBuffer(ibn, 0, FMT_INDEX16, POOL_SYSTEMMEM, &x))) {
        v->Release();
        return -1;
    }
    // The slot is claimed only now that both buffers exist, so a failure above leaves it free.
    sysVb_[slot] = v;
    sysIb_[slot] = x;
    keep_[slot] = 0;
    vbBytes_[slot] = vbn;
    ibBytes_[slot] = ibn;
    age_[slot] = 0;
    if (vb) *vb = v;
    if (ib) *ib = x;
    return slot;
}

// Needs the lock held. The vertex and index copies are charged as one pair, so the vertex copy
// alone decides whether bytes are given back. The recorded sizes must still be those the pair was
// charged with.
void VramBufferPool::DropLocked(int slot) {
    if (devVb_[slot]) inUse_ -= int64_t(vbBytes_[slot]) + ibBytes_[slot];
    Drop(devVb_[slot]);
    Drop(devIb_[slot]);
    age_[slot] = 0;
}

// Picks the oldest device copy other than the excepted slot, or -1. With ages 3, 5, 5 in slots 0
// to 2 the result is 1, or 2 when ties go to the highest slot. Asking for positive ages spares
// copies acquired since the last ageing.
int VramBufferPool::VictimLocked(int except, bool positiveAgeOnly, bool highestOnTie) const {
    int victim = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (i == except || !devVb_[i] || (positiveAgeOnly && age_[i] <= 0)) continue;
        if (victim < 0 || age_[i] > age_[victim] || (highestOnTie && age_[i] == age_[victim])) victim = i;
    }
    return victim;
}

// Both output pointers must be valid. The result 1 covers the system buffers too, which are the
// fallback whenever device copies are switched off, unwanted for the slot or cannot be made.
int VramBufferPool::Acquire(int slot, VertexBuffer** vb, IndexBuffer** ib) {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard<std::mutex> l(lock_);
    age_[slot] = 0;
    auto system = [&] {
        *vb = sysVb_[slot];
        *ib = sysIb_[slot];
        return 1;
    };
    if (!deviceCopies_ || keep_[slot] || !device_ || !sysVb_[slot]) return system();
    if (devVb_[slot]) {
        *vb = devVb_[slot];
        *ib = devIb_[slot];
        return 1;
    }
    const int64_t need = int64_t(vbBytes_[slot]) + ibBytes_[slot];
    // If nothing is left to evict, a pair over budget is drawn from system memory, whereas the
    // texture pool would still try to create its copy. Vertex data of 300 bytes and indices of 100
    // are charged as 512 + 256 = 768.
    while (budget_ < need + inUse_) {
        const int v = VictimLocked(slot, false, true);
        if (v < 0) return system();
        DropLocked(v);
    }
    VertexBuffer* nv = nullptr;
    // Device memory can run out before the budget does. Each failure drops one copy and tries
    // again, so the loop ends at the latest when no copy with a positive age remains.
    while (Failed(device_->CreateVertexBuffer(vbBytes_[slot], USAGE_WRITEONLY | USAGE_DYNAMIC, 0, POOL_DEFAULT, &nv))) {
        nv = nullptr;
        const int v = VictimLocked(slot, true, false);
        if (v < 0) return system();
        DropLocked(v);
    }
    IndexBuffer* ni = nullptr;
    while (Failed(device_->CreateIndexBuffer(ibBytes_[slot], USAGE_WRITEONLY | USAGE_DYNAMIC, FMT_INDEX16,
                                             POOL_DEFAULT, &ni))) {
        ni = nullptr;
        const int v = VictimLocked(slot, true, false);
        if (v < 0) {
            // The vertex buffer is not in the slot yet, so it must be released here or it would
            // leak.
            nv->Release();
            return system();
        }
        DropLocked(v);
    }
    devVb_[slot] = nv;
    devIb_[slot] = ni;
    inUse_ += need;
    if (!CopyBuffer(sysVb_[slot], nv, vbBytes_[slot]) || !CopyBuffer(sysIb_[slot], ni, ibBytes_[slot])) return 0;
    for (int i = 0; i < kSlots; ++i) ++age_[i];
    age_[slot] = 0;
    *vb = nv;
    *ib = ni;
    return 1;
}

// Dropping nulls the pointers, so freeing an empty slot changes nothing and still returns 1.
int VramBufferPool::Free(int slot) {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard<std::mutex> l(lock_);
    DropLocked(slot);
    Drop(sysVb_[slot]);
    Drop(sysIb_[slot]);
    return 1;
}

// The system buffers survive, so later Acquire calls can rebuild the device copies. Destroy drops
// both and thereby frees every slot.
void VramBufferPool::ReleaseAll() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) DropLocked(i);
    inUse_ = 0;
}

void VramBufferPool::Destroy() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) {
        DropLocked(i);
        Drop(sysVb_[i]);
        Drop(sysIb_[i]);
    }
    inUse_ = 0;
}

void VramBufferPool::AgeAll() {
    std::lock_guard<std::mutex> l(lock_);
    for (int i = 0; i < kSlots; ++i) ++age_[i];
}

int VramBufferPool::DumpToFile(const char* path) {
    FILE* f = path ? std::fopen(path, "wt") : nullptr;
    if (!f) return 0;
    std::lock_guard<std::mutex> l(lock_);
    std::fprintf(f, "VRAM %d/%d\n", int(inUse_), int(budget_));
    for (int i = 0; i < kSlots; ++i) {
        std::fprintf(f, "%04d:", i);
        if (sysVb_[i]) std::fprintf(f, "vb=%d index=%d", int(vbBytes_[i]), int(ibBytes_[i]));
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    return 1;
}

void VramBufferPool::SetBudget(int64_t bytes) {
    std::lock_guard<std::mutex> l(lock_);
    budget_ = bytes;
}
int64_t VramBufferPool::BytesInUse() const {
    std::lock_guard<std::mutex> l(lock_);
    return inUse_;
}
// An existing device copy is not dropped: Acquire passes it over while the flag is set, and it
// stays charged until evicted. Create clears the flag for a reused slot.
void VramBufferPool::SetKeepInSystem(int slot, bool keep) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> l(lock_);
    keep_[slot] = keep ? 1 : 0;
}
// Off until called, so Acquire hands out system buffers by default.
void VramBufferPool::EnableDeviceCopies(bool on) {
    std::lock_guard<std::mutex> l(lock_);
    deviceCopies_ = on ? 1 : 0;
}
bool VramBufferPool::HasDeviceCopy(int slot) const {
    if (slot < 0 || slot >= kSlots) return false;
    std::lock_guard<std::mutex> l(lock_);
    return devVb_[slot] != nullptr;
}
uint32_t VramBufferPool::VertexBytes(int slot) const {
    if (slot < 0 || slot >= kSlots) return 0;
    std::lock_guard<std::mutex> l(lock_);
    return vbBytes_[slot];
}
