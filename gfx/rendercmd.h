#pragma once
// Render command lists and the render thread. The main thread records device
// work as fixed-size commands into one of two lists; the render thread
// replays a submitted list on the device while the main thread runs the
// frame's logic. Payloads the caller owns only for the moment are copied into
// the list's frame heap, which is emptied when the list is flushed.
//
// A command keeps the design's type numbers and argument order, but its
// words are 64 bits wide so that a pointer always fits.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "gfx/renderdevice.h"
#include "libmisc/libcpu.h"

class C3DKV2;

// Command types and their words (w1..w7).
enum RenderCommandType : uint32_t {
    // w1 primitive type, w2 minimum vertex index, w3 vertex count, w4 start
    // index, w5 primitive count; draws from the buffers fetched by the last
    // CMD_CACHE_BUFFERS of the same list (stride 112, stream offset 0).
    CMD_DRAW_INDEXED_CACHED = 1,
    // w1 VRAM buffer-pool slot, w2 the mesh (PendingUse*): its use count is
    // raised until the list is released. Replay: RenderHooks::acquireBuffers.
    CMD_CACHE_BUFFERS = 2,
    // w1..w5 passed to RenderHooks::acquireTexture (VRAM slot, texture,
    // width, height, system-memory kind), w6 the texture object (PendingUse*),
    // whose use count is raised until the list is released.
    CMD_CACHE_TEXTURE = 3,
    // w1 stage (0 or 1), w2 plat::gpu::Texture* or 0 = the fetched texture.
    CMD_BIND_TEXTURE = 5,
    CMD_SET_RENDER_STATE = 6,         // w1 state, w2 value (set only when the device differs)
    CMD_SET_SAMPLER_STATE = 7,        // w1 sampler, w2 state, w3 value
    CMD_SET_TEXTURE_STAGE_STATE = 8,  // w1 stage, w2 state, w3 value
    CMD_UNBIND_TEXTURE = 9,           // w1 stage (0 or 1); also unbinds stages 2 and 3
    CMD_SET_VS_CONSTANTS = 10,        // w1 first register, w2 const float*, w3 register count (copied)
    CMD_CLEAR_TARGET = 11,            // w1 flags, w2 ARGB, w3 depth in 16.16 fixed point
    // w1 primitive type, w2 vertex count, w3 primitive count, w4 const
    // uint16_t* (3 per primitive, copied), w5 index format, w6 vertex data
    // (w2 x w7 bytes, copied), w7 stride.
    CMD_DRAW_INDEXED_IMMEDIATE = 12,
    CMD_DRAW_IMMEDIATE = 13,          // w1 primitive type, w2 primitive count, w3 vertex data (copied), w4 stride
    CMD_SET_DECL_AND_SHADER = 14,     // w1 VertexDeclaration*, w2 Shader* (vertex)
    CMD_SET_FVF = 15,                 // w1 flexible vertex format; vertex shader none
    CMD_SET_VS_CONSTANT1 = 16,        // w1 register, w3 = 1, w4..w7 the float bits (made from type 10)
    CMD_SET_TRANSFORM = 18,           // w1 transform kind, w2 const plat::gpu::Matrix* (copied)
    CMD_SET_TARGET = 30,              // w1 kind (0 default, 4 user target), w2 UserRenderTarget*
    CMD_SET_VIEWPORT = 32,            // w1 left, w2 top, w3 right, w4 bottom
    CMD_STUB = 121,                   // does nothing
    CMD_SET_PS_CONSTANT1 = 122,       // w1 register, w3 = 1, w4..w7 the float bits (made from type 123)
    CMD_SET_PS_CONSTANTS = 123,       // w1 first register, w2 const float*, w3 register count (copied)
    CMD_SET_PIXEL_SHADER = 124,       // w1 Shader* (pixel) or 0
};

struct RenderCommand {
    uint64_t w[8];  // w[0] the type, w[1..7] the arguments (unused ones 0)
    uint32_t Type() const { return static_cast<uint32_t>(w[0]); }
};

// Objects that pending commands refer to (render meshes through type 2,
// texture objects through type 3) carry this count. An object whose count is
// not zero is used by a recorded list and must not be released. 32 bits: a
// list holds up to 131,071 commands, all of which may name one object.
struct PendingUse {
    std::atomic<uint32_t> pendingUses{0};
};

// What the replay asks of the VRAM caches (texture and mesh work builds
// them). Empty hooks fetch nothing: the draws that need them then draw
// without buffers or texture.
struct RenderHooks {
    // Type 2: the device buffers kept for VRAM buffer-pool slot `slot`.
    std::function<void(uint64_t slot, PendingUse* mesh, plat::gpu::VertexBuffer** vb, plat::gpu::IndexBuffer** ib)>
        acquireBuffers;
    // Type 3: the device texture for (VRAM slot, texture, width, height, kind).
    std::function<plat::gpu::Texture*(uint64_t w1, uint64_t w2, uint64_t w3, uint64_t w4, uint64_t w5)> acquireTexture;
    // Type 30: switch the render target (the kernel installs this).
    std::function<void(uint32_t kind, uint64_t target)> setTarget;
};

inline uint64_t CmdPtr(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint64_t CmdFloat(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
template <class T>
inline T* CmdAs(uint64_t w) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(w));
}

class RenderCommandList {
public:
    static constexpr uint32_t kMaxCommands = 0x1FFFF;       // 131,071 used of 131,072
    static constexpr int kFrameHeapSize = 16 * 1024 * 1024;  // per list

    RenderCommandList() = default;
    ~RenderCommandList() { Destroy(); }
    RenderCommandList(const RenderCommandList&) = delete;
    RenderCommandList& operator=(const RenderCommandList&) = delete;

    // Allocates both lists and frame heaps, starts the render thread. The
    // device may be null until it exists (nothing is submitted before).
    void StartRenderThread(C3DKV2* kernel, gfx::RenderDevice* device);
    void SetDevice(gfx::RenderDevice* device) { device_.store(device); }
    gfx::RenderDevice* Device() const { return device_.load(); }
    RenderHooks& Hooks() { return hooks_; }
    bool Started() const { return commands_[0] != nullptr; }

    void BeginRecording(int i);
    // Appends one command to the current list (see the type table). A payload
    // that does not fit the frame heap raises "naiyo" and drops the command.
    void Push(uint32_t type, uint64_t w1 = 0, uint64_t w2 = 0, uint64_t w3 = 0, uint64_t w4 = 0, uint64_t w5 = 0,
              uint64_t w6 = 0, uint64_t w7 = 0);
    void Submit(int i);
    void WaitAndRelease(int i);
    void Flush(int i);
    int IsTextureReferenced(uint64_t key) const;
    // Stops and joins the render thread, frees the lists and heaps.
    void Destroy();

    // The frame heap of list i (payload copies; FrameAlloc uses list 0's).
    void* HeapAlloc(int i, uint32_t size);

    int Current() const { return current_; }
    uint32_t Count(int i) const { return counts_[i]; }
    bool IsOpen(int i) const { return open_[i] != 0; }
    bool IsSubmitted(int i) const { return submitted_[i].load(std::memory_order_acquire) != 0; }
    bool NeedsRelease(int i) const { return needsRelease_[i] != 0; }
    const RenderCommand* Commands(int i) const { return commands_[i]; }
    uint32_t ReplayPosition(int i) const { return replayPos_[i].load(); }
    int32_t HeapLeft(int i) const { return heaps_[i].Left(); }

    // Pause word: 0 idle, 1 replaying; a controller stores 2 to pause the
    // render thread, which answers 3 and waits until the word changes.
    std::atomic<uint32_t> pause{0};

    // Render-thread state the kernel shares: a scene is open; stages 0 and 1
    // are known to be empty.
    std::atomic<int> inScene{0};
    std::atomic<int> stageEmpty[2] = {0, 0};
    uint32_t streamIndex = 0;

private:
    void Execute();
    void Replay(int i);
    void ReleaseUses(int i);

    C3DKV2* kernel_ = nullptr;
    std::atomic<gfx::RenderDevice*> device_{nullptr};
    RenderHooks hooks_;
    MallocVHeap heaps_[2];
    int current_ = 0;
    RenderCommand* commands_[2] = {nullptr, nullptr};
    uint32_t counts_[2] = {0, 0};
    std::atomic<uint32_t> stop_{2};
    int releasing_[2] = {0, 0};
    std::atomic<uint32_t> submitted_[2] = {0, 0};
    int needsRelease_[2] = {0, 0};
    std::atomic<uint32_t> replayPos_[2] = {0, 0};
    int open_[2] = {0, 0};
    std::thread thread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;  // the render thread: a list was submitted
    std::condition_variable done_;  // the main thread: a list was replayed
};

// Vertex count of n primitives (0 for an unknown type).
uint32_t PrimitiveVertexCount(uint32_t type, uint32_t n);
