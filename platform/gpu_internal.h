#pragma once
// Internal pieces of the device shared by its source files.
#include <epoxy/gl.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu_device.h"

namespace plat::gpu {

// Runs every GL call on one thread, in the order the callers queued them.
// Commands are built in place in blocks that are used again, so that queuing
// one allocates nothing (a draw's vertices travel in the same block).
class CommandQueue {
public:
    CommandQueue() = default;
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;
    ~CommandQueue();

    // Returns the sequence number of the command.
    template <class F>
    uint64_t Push(F&& fn) {
        using C = Command<std::decay_t<F>, false>;
        std::unique_lock<std::mutex> l(m_);
        void* at = Reserve(l, sizeof(C));
        if (!at) return pushed_;
        new (at) C(std::forward<F>(fn));
        return Commit(l, at);
    }
    // The same with bytes copied after the command (size bytes of first, then
    // secondSize bytes of second), which is called with them as
    // fn(const uint8_t* bytes).
    template <class F>
    uint64_t PushWithBytes(const void* first, size_t size, const void* second, size_t secondSize, F&& fn) {
        using C = Command<std::decay_t<F>, true>;
        std::unique_lock<std::mutex> l(m_);
        void* at = Reserve(l, sizeof(C) + size + secondSize);
        if (!at) return pushed_;
        C* c = new (at) C(std::forward<F>(fn));
        auto* bytes = reinterpret_cast<unsigned char*>(c + 1);
        if (size) std::memcpy(bytes, first, size);
        if (secondSize) std::memcpy(bytes + size, second, secondSize);
        return Commit(l, at);
    }
    void WaitDone(uint64_t sequence);
    void WaitIdle() { WaitDone(Pushed()); }
    uint64_t Pushed();
    void Run();  // the device thread's loop; returns after Stop
    void Stop();

private:
    static constexpr size_t kMaxPending = 1 << 16;
    static constexpr size_t kAlign = 16;
    static constexpr size_t kBlockBytes = 64 * 1024;  // a command larger than this gets a block of its own
    static constexpr size_t kSpareBlocks = 32;
    // A command in a block: run runs it (when execute is set) and destroys
    // it; size is its bytes, payload included, rounded up to kAlign.
    struct Node {
        void (*run)(Node*, bool execute);
        size_t size;
    };
    // With bytes, fn is called with the bytes queued after the command.
    template <class F, bool kWithBytes>
    struct alignas(kAlign) Command : Node {
        F fn;
        explicit Command(F&& f) : Node{&Run, 0}, fn(std::move(f)) {}
        explicit Command(const F& f) : Node{&Run, 0}, fn(f) {}
        static void Run(Node* n, bool execute) {
            auto* c = static_cast<Command*>(n);
            if (execute) {
                if constexpr (kWithBytes)
                    c->fn(reinterpret_cast<const uint8_t*>(c + 1));
                else
                    c->fn();
            }
            c->~Command();
        }
    };
    struct Block {
        Block* next = nullptr;
        size_t capacity = 0, used = 0;
        unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this) + kHeader; }
    };
    static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

    // Room for a command of size bytes at the end of the queue, waiting while
    // it is full; nullptr once the thread is gone. The command is queued by
    // Commit, once it is built there.
    void* Reserve(std::unique_lock<std::mutex>& l, size_t size);
    uint64_t Commit(std::unique_lock<std::mutex>& l, void* at);
    Block* NewBlock(size_t capacity);
    static void FreeBlocks(Block* b);

    std::mutex m_;
    std::condition_variable work_, space_, done_;
    Block* head_ = nullptr;  // queued commands, oldest first
    Block* tail_ = nullptr;
    Block* spare_ = nullptr;  // emptied blocks kept for use again
    size_t spareCount_ = 0;
    size_t reserved_ = 0;  // bytes of the command being built, between Reserve and Commit
    size_t pending_ = 0;        // commands queued and not yet taken by the thread
    uint64_t pushed_ = 0, completed_ = 0;
    bool stop_ = false;
    bool finished_ = false;  // Run returned: waits end at once, pushes are dropped
};

// Zeroed texels of a lockable texture or surface. A large block is a page
// reservation of its own, so its pages are touched only where texels are
// written: a sparse image (a glyph page) costs the memory of what it holds.
class TexelBlock {
public:
    TexelBlock() = default;
    explicit TexelBlock(size_t size);
    TexelBlock(const TexelBlock& other);
    TexelBlock& operator=(const TexelBlock& other);
    TexelBlock(TexelBlock&& other) noexcept;
    TexelBlock& operator=(TexelBlock&& other) noexcept;
    ~TexelBlock();
    uint8_t* data() { return p_; }
    const uint8_t* data() const { return p_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    static uint8_t* Allocate(size_t size);
    static void Free(uint8_t* p, size_t size);
    uint8_t* p_ = nullptr;
    size_t size_ = 0;
};

struct Texture::Impl {
    Format format = FMT_UNKNOWN;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t width = 0, height = 0, levels = 1;
    std::vector<TexelBlock> data;  // lockable textures: every level, rows top first
    std::vector<Surface*> surfaces;          // level surfaces made on demand
    std::vector<uint8_t> locked;
    std::vector<Rect> lockRects;
    std::vector<uint32_t> lockFlags;
    bool hasGl = false;
    // device thread only
    GLuint gl = 0;
    // Levels whose GL storage exists, one bit each: storage is made by the
    // first upload (with its texels) or the first use, so a texture that is
    // never drawn with or into costs no memory.
    uint32_t storedLevels = 0;
    // Updates from a system texture so far, and from the second on a digest
    // of the texels each level last received (one per row segment of
    // kUpdateSegmentBytes), so that a texture refilled every frame gets only
    // the rectangle that changed without a second copy of its texels (front
    // state, under the device lock).
    static constexpr size_t kUpdateSegmentBytes = 256;
    uint32_t updates = 0;
    std::vector<std::vector<uint64_t>> lastUpdate;
    // The last queued upload that reads this system texture's texels in
    // place: a lock that writes them waits for it (front state, under the
    // device lock).
    uint64_t pendingRead = 0;
    uint32_t LevelWidth(uint32_t l) const { return width >> l ? width >> l : 1; }
    uint32_t LevelHeight(uint32_t l) const { return height >> l ? height >> l : 1; }
    bool IsRenderTarget() const { return usage & USAGE_RENDERTARGET; }
};

struct Surface::Impl {
    Format format = FMT_UNKNOWN;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t width = 0, height = 0;
    Texture::Impl* tex = nullptr;  // texture level
    uint32_t level = 0;
    TexelBlock data;  // off-screen system-memory surfaces
    bool locked = false;
    // device thread only
    GLuint gl = 0;        // texture of a standalone render target or depth surface
    bool stored = false;  // its storage exists (made at the first use)
    bool IsDepth() const { return format == FMT_D16; }
};

struct VertexBuffer::Impl {
    uint32_t size = 0, usage = 0, fvf = 0;
    std::vector<uint8_t> data;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    GLuint gl = 0;  // device thread only
};

struct IndexBuffer::Impl {
    uint32_t size = 0, usage = 0;
    Format format = FMT_INDEX16;
    std::vector<uint8_t> data;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    GLuint gl = 0;  // device thread only
};

struct VertexDeclaration::Impl {
    std::vector<VertexElement> elements;
};

struct Shader::Impl {
    ProgramKind kind = ProgramKind::Vertex;
    std::string glsl;
    unsigned inputMask = 0;
    // device thread only
    GLuint gl = 0;            // compiled shader object (made at the first draw when deferred)
    bool failed = false;      // a deferred compile failed: draws with it are skipped
    GLuint variants[8] = {};  // pixel programs per alpha-test / fog variant
};

// GLSL text generation.
std::string VertexPrologue();
std::string VertexEpilogue();
std::string PixelPrologue();
enum PixelVariant : unsigned { kPixelSpecularAdd = 1, kPixelAlphaTest = 2, kPixelFog = 4, kPixelVariantCount = 8 };
std::string PixelEpilogue(unsigned variant);
std::string FixedVertexProgram(uint32_t fvf);
struct StageKey {
    uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, texCoord, hasTexture;
};
std::string FixedPixelProgram(const StageKey* stages, int count);

}  // namespace plat::gpu
