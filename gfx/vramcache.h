#pragma once
// Device copies of system-memory textures and mesh buffers, made when the
// render thread first draws with them and evicted by age when the byte budget
// or device memory runs out. The render thread acquires; the main thread
// allocates, drops and frees: every piece of bookkeeping is taken under the
// pool's lock.
#include <cstdint>
#include <mutex>

#include "platform/gpu_device.h"

class C3DKV2;

class VramTexturePool {
public:
    static constexpr int kSlots = 2048;
    static constexpr int64_t kDefaultBudget = 0x8000000;

    VramTexturePool() = default;
    VramTexturePool(const VramTexturePool&) = delete;
    VramTexturePool& operator=(const VramTexturePool&) = delete;
    // Copies left at process end go only while a kernel (and its device) exists.
    ~VramTexturePool();

    // Kernel and device (the kernel's device when device is null); clears every slot.
    void Init(C3DKV2* kernel, plat::gpu::Device* device = nullptr);
    void SetDevice(plat::gpu::Device* device);
    // Lowest free slot, or -1 after the alert "vramm err".
    int AllocSlot();
    // Render thread: the device copy of a system texture (made or evicted for
    // as needed); null when it cannot be made. The pool keeps the reference.
    plat::gpu::Texture* Acquire(int slot, plat::gpu::Texture* system, int width, int height, int kind);
    void DropDeviceTexture(int slot, int width = 0, int height = 0);
    // The system texture's pixels changed: its copy is kept and filled again
    // on its next use (a texture rewritten every frame is not made anew).
    void MarkChanged(int slot);
    void Free(int slot);
    void ReleaseDeviceTextures();
    void ReleaseAll();
    void AgeAll();
    int DumpToFile(const char* path);

    // Bytes a copy of the system-memory kind really takes (1, 2: 16-bit; 3, 4: 32-bit).
    static int64_t CopyBytes(int kind, int width, int height);

    void SetBudget(int64_t bytes);
    int64_t Budget() const;
    // Bytes in use include the kernel's off-screen targets (C3DKV2::vramCharged),
    // taken at Init and replaced by each device set-up through ChargeOffscreen.
    int64_t BytesInUse() const;
    void ChargeOffscreen(int64_t bytes);
    int64_t OffscreenCharge() const;
    C3DKV2* Kernel() const;
    int State(int slot) const;
    int Age(int slot) const;
    bool HasCopy(int slot) const;
    uint64_t Uploads() const;

private:
    void EvictLocked(int slot);
    // The slot's copy, made (not yet filled) when missing or kept from
    // before its pixels changed, with a reference for the caller and the
    // device to fill it with; or the copy there is (no reference, no
    // device); null when none can be made.
    plat::gpu::Texture* MakeCopy(int slot, int width, int height, int kind, plat::gpu::Device** device);
    mutable std::mutex lock_;
    C3DKV2* kernel_ = nullptr;
    plat::gpu::Device* device_ = nullptr;
    int64_t budget_ = kDefaultBudget;
    int64_t inUse_ = 0;
    int64_t offscreen_ = 0;
    uint64_t uploads_ = 0;
    int32_t state_[kSlots] = {};
    int32_t age_[kSlots] = {};
    int64_t bytes_[kSlots] = {};
    plat::gpu::Texture* copy_[kSlots] = {};
    bool changed_[kSlots] = {};
    int32_t copyWidth_[kSlots] = {}, copyHeight_[kSlots] = {}, copyKind_[kSlots] = {};
};

class VramBufferPool {
public:
    static constexpr int kSlots = 2048;
    VramBufferPool() = default;
    VramBufferPool(const VramBufferPool&) = delete;
    VramBufferPool& operator=(const VramBufferPool&) = delete;
    ~VramBufferPool();

    void Init(C3DKV2* kernel, plat::gpu::Device* device = nullptr);
    void SetDevice(plat::gpu::Device* device);
    // Slot with system buffers of the rounded sizes, or -1 ("vramm2 err" when all are used).
    int Create(uint32_t vertexBytes, uint32_t indexBytes, plat::gpu::VertexBuffer** vb, plat::gpu::IndexBuffer** ib);
    // Render thread: the buffers to draw from (device copies when they can be made).
    int Acquire(int slot, plat::gpu::VertexBuffer** vb, plat::gpu::IndexBuffer** ib);
    int Free(int slot);
    void ReleaseAll();
    void Destroy();
    void AgeAll();
    int DumpToFile(const char* path);

    void SetBudget(int64_t bytes);
    int64_t BytesInUse() const;
    void SetKeepInSystem(int slot, bool keep);
    void EnableDeviceCopies(bool on);
    bool HasDeviceCopy(int slot) const;
    uint32_t VertexBytes(int slot) const;

private:
    void DropLocked(int slot);
    int VictimLocked(int except, bool positiveAgeOnly, bool highestOnTie) const;
    mutable std::mutex lock_;
    C3DKV2* kernel_ = nullptr;
    plat::gpu::Device* device_ = nullptr;
    int64_t budget_ = 0x8000000;
    int64_t inUse_ = 0;
    int32_t deviceCopies_ = 0;
    plat::gpu::VertexBuffer* sysVb_[kSlots] = {};
    plat::gpu::IndexBuffer* sysIb_[kSlots] = {};
    plat::gpu::VertexBuffer* devVb_[kSlots] = {};
    plat::gpu::IndexBuffer* devIb_[kSlots] = {};
    uint32_t vbBytes_[kSlots] = {};
    uint32_t ibBytes_[kSlots] = {};
    int32_t age_[kSlots] = {};
    uint8_t keep_[kSlots] = {};
};
