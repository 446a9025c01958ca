// The device: callers' threads validate, keep the state shadows that Get*
// answers from, and queue GL work; one device thread owns the GL context and
// replays the queue in order.
#include "platform/gpu_device.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>

#include "platform/gpu_internal.h"
#include "platform/window.h"

namespace plat::gpu {

// ---------------------------------------------------------------- queue

uint64_t CommandQueue::Push(std::function<void()> fn) {
    std::unique_lock<std::mutex> l(m_);
    space_.wait(l, [&] { return items_.size() < kMaxPending; });
    items_.push_back(std::move(fn));
    uint64_t seq = ++pushed_;
    l.unlock();
    work_.notify_one();
    return seq;
}

uint64_t CommandQueue::Pushed() {
    std::lock_guard<std::mutex> l(m_);
    return pushed_;
}

void CommandQueue::WaitDone(uint64_t sequence) {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [&] { return completed_ >= sequence; });
}

void CommandQueue::Stop() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    work_.notify_all();
}

void CommandQueue::Run() {
    std::vector<std::function<void()>> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_);
            work_.wait(l, [&] { return stop_ || !items_.empty(); });
            if (items_.empty()) return;
            batch.swap(items_);
        }
        space_.notify_all();
        for (auto& fn : batch) fn();
        const size_t n = batch.size();
        batch.clear();
        {
            std::lock_guard<std::mutex> l(m_);
            completed_ += n;
        }
        done_.notify_all();
    }
}

// ---------------------------------------------------------------- states

namespace {

float AsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

constexpr uint32_t kTssCount = 33;
constexpr uint32_t kSampCount = 14;
constexpr int kDrawStages = 4;

struct RsDefault {
    uint32_t state, value;
};
const RsDefault kRsDefaults[] = {
    {7, 1}, {8, 3}, {9, 2}, {14, 1}, {15, 0}, {16, 1}, {19, 2}, {20, 1}, {22, 3}, {23, 4}, {24, 0}, {25, 8},
    {26, 0}, {27, 0}, {28, 0}, {29, 0}, {34, 0}, {35, 0}, {36, 0x00000000}, {37, 0x3F800000}, {38, 0x3F800000},
    {48, 0}, {52, 0}, {53, 1}, {54, 1}, {55, 1}, {56, 8}, {57, 0}, {58, 0xFFFFFFFF}, {59, 0xFFFFFFFF},
    {60, 0xFFFFFFFF}, {128, 0}, {129, 0}, {130, 0}, {131, 0}, {132, 0}, {133, 0}, {134, 0}, {135, 0}, {136, 1},
    {137, 1}, {139, 0}, {140, 0}, {141, 1}, {142, 1}, {143, 0}, {145, 1}, {146, 2}, {147, 0}, {148, 0}, {151, 0},
    {152, 0}, {154, 0x3F800000}, {155, 0x3F800000}, {156, 0}, {157, 0}, {158, 0x3F800000}, {159, 0}, {160, 0},
    {161, 1}, {162, 0xFFFFFFFF}, {163, 0}, {165, 0}, {166, 0x42800000}, {167, 0}, {168, 0xF}, {170, 0}, {171, 1},
    {172, 3}, {173, 1}, {174, 0}, {175, 0}, {176, 0}, {178, 0x3F800000}, {179, 0x3F800000}, {180, 0}, {181, 0},
    {182, 0x3F800000}, {183, 0}, {184, 0}, {185, 0}, {186, 1}, {187, 1}, {188, 1}, {189, 8}, {190, 0xF},
    {191, 0xF}, {192, 0xF}, {193, 0xFFFFFFFF}, {194, 0}, {195, 0}, {198, 0}, {199, 0}, {200, 0}, {201, 0},
    {202, 0}, {203, 0}, {204, 0}, {205, 0}, {206, 0}, {207, 2}, {208, 1}, {209, 1},
};

bool ValidTss(uint32_t t) { return (t >= 1 && t <= 11) || (t >= 22 && t <= 24) || (t >= 26 && t <= 28) || t == 32; }

struct States {
    uint32_t rs[kRenderStateCount];
    bool rsValid[kRenderStateCount];
    uint32_t tss[kStageCount][kTssCount];
    uint32_t ss[kSamplerCount][kSampCount];
    Matrix world, view, proj;
    Viewport vp;
    Rect scissor;
    float vsC[kVertexConstantCount * 4];
    float psC[kPixelConstantCount * 4];

    void Defaults(uint32_t w, uint32_t h) {
        std::memset(rs, 0, sizeof rs);
        std::memset(rsValid, 0, sizeof rsValid);
        for (const auto& d : kRsDefaults) {
            rs[d.state] = d.value;
            rsValid[d.state] = true;
        }
        for (uint32_t s = 0; s < kStageCount; ++s) {
            std::memset(tss[s], 0, sizeof tss[s]);
            tss[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
            tss[s][TSS_COLORARG1] = TA_TEXTURE;
            tss[s][TSS_COLORARG2] = TA_CURRENT;
            tss[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
            tss[s][TSS_ALPHAARG1] = TA_TEXTURE;
            tss[s][TSS_ALPHAARG2] = TA_CURRENT;
            tss[s][TSS_TEXCOORDINDEX] = s;
            tss[s][TSS_COLORARG0] = TA_CURRENT;
            tss[s][TSS_ALPHAARG0] = TA_CURRENT;
            tss[s][TSS_RESULTARG] = TA_CURRENT;
        }
        for (uint32_t s = 0; s < kSamplerCount; ++s) {
            std::memset(ss[s], 0, sizeof ss[s]);
            ss[s][SAMP_ADDRESSU] = ss[s][SAMP_ADDRESSV] = ss[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
            ss[s][SAMP_MAGFILTER] = ss[s][SAMP_MINFILTER] = TEXF_POINT;
            ss[s][SAMP_MIPFILTER] = TEXF_NONE;
            ss[s][SAMP_MAXANISOTROPY] = 1;
        }
        world = view = proj = Matrix{};
        vp = Viewport{0, 0, w, h, 0.0f, 1.0f};
        scissor = Rect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        std::memset(vsC, 0, sizeof vsC);
        std::memset(psC, 0, sizeof psC);
    }
};

void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    out = r;
}

GLenum GlBlend(uint32_t b) {
    switch (b) {
        case BLEND_ZERO: return GL_ZERO;
        case BLEND_ONE: return GL_ONE;
        case BLEND_SRCCOLOR: return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA: return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA: return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR: return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
        default: return GL_ONE;
    }
}
GLenum GlBlendOp(uint32_t op) {
    switch (op) {
        case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case BLENDOP_MIN: return GL_MIN;
        case BLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}
GLenum GlCmp(uint32_t c) {
    switch (c) {
        case CMP_NEVER: return GL_NEVER;
        case CMP_LESS: return GL_LESS;
        case CMP_EQUAL: return GL_EQUAL;
        case CMP_LESSEQUAL: return GL_LEQUAL;
        case CMP_GREATER: return GL_GREATER;
        case CMP_NOTEQUAL: return GL_NOTEQUAL;
        case CMP_GREATEREQUAL: return GL_GEQUAL;
        default: return GL_ALWAYS;
    }
}
GLenum GlAddress(uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case TADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}
GLenum GlPrim(uint32_t t) {
    switch (t) {
        case PT_POINTLIST: return GL_POINTS;
        case PT_LINELIST: return GL_LINES;
        case PT_LINESTRIP: return GL_LINE_STRIP;
        case PT_TRIANGLELIST: return GL_TRIANGLES;
        case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLE_FAN;
    }
}

bool KnownTextureFormat(Format f) {
    switch (f) {
        case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5:
        case FMT_A4R4G4B4: case FMT_R8G8B8: case FMT_DXT1: case FMT_DXT2: case FMT_DXT3: case FMT_DXT4:
        case FMT_DXT5: return true;
        default: return false;
    }
}
bool RenderTargetFormat(Format f) {
    return f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8 || f == FMT_R5G6B5 || f == FMT_X1R5G5B5 || f == FMT_A1R5G5B5 ||
           f == FMT_A4R4G4B4;
}

// Storage of a render target: what is drawn reads back as the format would
// hold it (5-6-5 precision; no alpha channel, so destination alpha is one).
GLenum TargetInternalFormat(Format f) {
    switch (f) {
        case FMT_R5G6B5: return GL_RGB565;
        case FMT_X8R8G8B8: return GL_RGB8;
        default: return GL_RGBA8;
    }
}

// Upload layout of a texel format (internal format is always RGBA8).
struct GlPixel {
    GLenum format, type;
    bool opaque;
};
GlPixel GlPixelOf(Format f) {
    switch (f) {
        case FMT_X8R8G8B8: return {GL_BGRA, GL_UNSIGNED_BYTE, true};
        case FMT_R8G8B8: return {GL_BGR, GL_UNSIGNED_BYTE, true};
        case FMT_R5G6B5: return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
        case FMT_X1R5G5B5: return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
        case FMT_A1R5G5B5: return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
        case FMT_A4R4G4B4: return {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
        default: return {GL_BGRA, GL_UNSIGNED_BYTE, false};
    }
}
GLenum GlCompressed(Format f) {
    if (f == FMT_DXT1) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (f == FMT_DXT2 || f == FMT_DXT3) return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// A8R8G8B8 to another texel format (render-target reads into 16-bit surfaces).
void StoreTexel(Format f, uint32_t argb, uint8_t* out) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint16_t v = 0;
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
            out[0] = static_cast<uint8_t>(b);
            out[1] = static_cast<uint8_t>(g);
            out[2] = static_cast<uint8_t>(r);
            out[3] = static_cast<uint8_t>(f == FMT_X8R8G8B8 ? 0xFF : a);
            return;
        case FMT_R5G6B5: v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
            v = static_cast<uint16_t>(((f == FMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0) | ((r >> 3) << 10) |
                                      ((g >> 3) << 5) | (b >> 3));
            break;
        case FMT_A4R4G4B4:
            v = static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
            break;
        default: return;
    }
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// ---------------------------------------------------------------- device internals

struct Program {
    GLuint id = 0;
    GLint posFix, screen, wvp, wv, fogParams, vsC, psC, tFactor, alphaTest, fogColor;
    uint64_t verVsC = ~0ull, verPsC = ~0ull, verXform = ~0ull, verMisc = ~0ull, verVp = ~0ull;
};

// Device-thread state: the states as the GL last received them.
struct Backend {
    States st;
    Texture::Impl* tex[kDrawStages] = {};
    Surface::Impl* rt = nullptr;
    Surface::Impl* ds = nullptr;
    uint32_t fvf = 0;
    VertexDeclaration::Impl* decl = nullptr;
    bool useDecl = false;
    Shader::Impl* vs = nullptr;
    Shader::Impl* ps = nullptr;
    VertexBuffer::Impl* vb = nullptr;
    uint32_t vbOffset = 0, vbStride = 0;
    IndexBuffer::Impl* ib = nullptr;

    bool blendDirty = true;
    uint64_t attribKey[4] = {};  // layout, buffer, offset, stride of the last vertex set-up
    Surface::Impl* readAttached = nullptr;
    bool rasterDirty = true, targetDirty = true, samplerDirty[kDrawStages] = {true, true, true, true},
         texDirty = true, ffPixelDirty = true, vertexDirty = true, vpDirty = true;
    uint64_t verVsC = 0, verPsC = 0, verXform = 0, verMisc = 0, verVp = 0;

    GLuint fbo = 0, readFbo = 0, vao = 0, upVbo = 0, upIbo = 0;
    GLuint samplers[kDrawStages] = {};
    GLuint ffPixel = 0;  // current fixed-function pixel shader object
    unsigned ffVariant = 0;
    GLuint boundFbo = 0;
    GLuint boundTex[kDrawStages] = {};
    std::map<std::string, GLuint> ffPixelCache;
    std::map<uint32_t, GLuint> ffVertexCache;
    std::unordered_map<uint64_t, Program> programs;
    Program* current = nullptr;
    uint32_t enabledAttribs = 0;
    bool s3tc = false;
};

struct DeviceImpl {
    Device* self = nullptr;
    Window* window = nullptr;
    SDL_GLContext context = nullptr;
    CommandQueue queue;
    std::thread thread;
    PresentParams params;
    Caps caps;
    std::string renderer;

    mutable std::recursive_mutex m;  // front state
    States st;
    Texture* tex[kSamplerCount] = {};
    Surface* rt = nullptr;
    Surface* ds = nullptr;
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    uint32_t fvf = 0;
    VertexDeclaration* decl = nullptr;
    bool useDecl = false;
    Shader* vs = nullptr;
    Shader* ps = nullptr;
    VertexBuffer* vb = nullptr;
    uint32_t vbOffset = 0, vbStride = 0;
    IndexBuffer* ib = nullptr;
    bool inScene = false;
    bool lost = false;
    int lostCountdown = 0;
    int liveDefault = 0;
    uint64_t lastPresent = 0;
    size_t programCount = 0;
    bool glReady = false;
    bool softwareVp = false;
    CreateFailureHook failHook;

    // The failure hook's answer for a creation (OK without a hook).
    Result AskHook(CreateKind kind, Format format, uint32_t usage) {
        CreateFailureHook hook;
        {
            std::lock_guard<std::recursive_mutex> l(m);
            hook = failHook;
        }
        if (!hook) return OK;
        const Result r = hook(kind, format, usage);
        return Failed(r) ? r : OK;
    }
    bool MakeOwnTargets(const PresentParams& p);

    Backend bk;  // device thread only

    uint64_t Push(std::function<void()> fn) { return queue.Push(std::move(fn)); }
    void Call(std::function<void()> fn) { queue.WaitDone(queue.Push(std::move(fn))); }

    template <class T>
    void Bind(T*& slot, T* value) {
        if (slot == value) return;
        if (value) value->AddRef();
        if (slot) slot->Release();
        slot = value;
    }
    void ReleaseBindings();
    static Result MakeSurface(Device* dev, DeviceImpl* d, uint32_t w, uint32_t h, Format f, Pool pool, uint32_t usage,
                              Surface** out);
    static Result MakeShader(Device* dev, DeviceImpl* d, const TranslatedProgram& program, ProgramKind kind,
                             Shader** shader, std::string* error);
    void DestroyResource(Resource* r);
    void SetDefaults();

    // device thread
    void BkInit();
    void BkShutdown();
    void BkCreateTexture(Texture::Impl* t);
    void BkUpload(Texture::Impl* t, uint32_t level, Rect r, const std::vector<uint8_t>& bytes);
    void BkCreateSurface(Surface::Impl* s);
    void BkBindTarget();
    void BkForgetTexture(GLuint gl) {
        for (GLuint& b : bk.boundTex)
            if (b == gl) b = 0;
        bk.texDirty = true;
    }
    void BkApply();
    bool BkPrepareDraw();
    void BkSetupAttribs(GLuint buffer, size_t offset, uint32_t stride);
    GLuint BkCompile(GLenum type, const std::string& src, std::string* log);
    Program* BkProgram(GLuint vs, GLuint fs);
    void BkReadTarget(Surface::Impl* s, std::vector<uint32_t>* out);
};

// ---------------------------------------------------------------- resources

Resource::Resource(Device* device, Pool pool) : device_(device), pool_(pool) {}
Resource::~Resource() = default;
uint32_t Resource::AddRef() { return ++refs_; }
uint32_t Resource::Release() {
    uint32_t n = --refs_;
    if (n == 0) device_->impl()->DestroyResource(this);
    return n;
}

Surface::Surface(Device* d, Pool p, Impl* impl, Texture* texture) : Resource(d, p), impl_(impl), texture_(texture) {}
Surface::~Surface() = default;
uint32_t Surface::AddRef() { return texture_ ? texture_->AddRef() : Resource::AddRef(); }
uint32_t Surface::Release() { return texture_ ? texture_->Release() : Resource::Release(); }

Result Surface::GetDesc(SurfaceDesc* desc) const {
    if (!desc) return ERR_INVALIDCALL;
    *desc = SurfaceDesc{impl_->format, impl_->usage, impl_->pool, impl_->width, impl_->height};
    return OK;
}

Result Surface::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (texture_) return texture_->LockRect(impl_->level, locked, rect, flags);
    if (!locked) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    // Only system-memory off-screen surfaces keep their texels here.
    if (impl_->data.empty() || impl_->locked) return ERR_INVALIDCALL;
    Rect r = rect ? *rect : Rect{0, 0, static_cast<int32_t>(impl_->width), static_cast<int32_t>(impl_->height)};
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
        r.right > static_cast<int32_t>(impl_->width) || r.bottom > static_cast<int32_t>(impl_->height))
        return ERR_INVALIDCALL;
    const uint32_t pitch = RowPitchOf(impl_->format, impl_->width);
    locked->pitch = static_cast<int32_t>(pitch);
    locked->bits = impl_->data.data() + static_cast<size_t>(r.top) * pitch + r.left * BytesPerPixelOf(impl_->format);
    impl_->locked = true;
    return OK;
}

Result Surface::UnlockRect() {
    if (texture_) return texture_->UnlockRect(impl_->level);
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    if (!impl_->locked) return ERR_INVALIDCALL;
    impl_->locked = false;
    return OK;
}

Texture::Texture(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
Texture::~Texture() = default;
uint32_t Texture::GetLevelCount() const { return impl_->levels; }

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
    if (!desc || level >= impl_->levels) return ERR_INVALIDCALL;
    *desc = SurfaceDesc{impl_->format, impl_->usage, impl_->pool, impl_->LevelWidth(level), impl_->LevelHeight(level)};
    return OK;
}

Result Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (!surface || level >= impl_->levels) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    if (!impl_->surfaces[level]) {
        auto* si = new Surface::Impl;
        si->format = impl_->format;
        si->usage = impl_->usage;
        si->pool = impl_->pool;
        si->width = impl_->LevelWidth(level);
        si->height = impl_->LevelHeight(level);
        si->tex = impl_;
        si->level = level;
        impl_->surfaces[level] = new Surface(device_, pool_, si, this);
    }
    AddRef();
    *surface = impl_->surfaces[level];
    return OK;
}

Result Texture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    if (!locked || level >= impl_->levels) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(device_->impl()->m);
    if (impl_->data.empty() || impl_->locked[level]) return ERR_INVALIDCALL;
    const int32_t w = static_cast<int32_t>(impl_->LevelWidth(level)), h = static_cast<int32_t>(impl_->LevelHeight(level));
    Rect r = rect ? *rect : Rect{0, 0, w, h};
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > w || r.bottom > h)
        return ERR_INVALIDCALL;
    const uint32_t pitch = RowPitchOf(impl_->format, static_cast<uint32_t>(w));
    uint8_t* base = impl_->data[level].data();
    if (IsBlockFormat(impl_->format)) {
        if ((r.left & 3) || (r.top & 3) || ((r.right & 3) && r.right != w) || ((r.bottom & 3) && r.bottom != h))
            return ERR_INVALIDCALL;
        locked->bits = base + static_cast<size_t>(r.top / 4) * pitch + (r.left / 4) * (impl_->format == FMT_DXT1 ? 8 : 16);
    } else {
        locked->bits = base + static_cast<size_t>(r.top) * pitch + r.left * BytesPerPixelOf(impl_->format);
    }
    locked->pitch = static_cast<int32_t>(pitch);
    impl_->locked[level] = 1;
    impl_->lockRects[level] = r;
    impl_->lockFlags[level] = flags;
    return OK;
}

Result Texture::UnlockRect(uint32_t level) {
    if (level >= impl_->levels) return ERR_INVALIDCALL;
    DeviceImpl* d = device_->impl();
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (impl_->data.empty() || !impl_->locked[level]) return ERR_INVALIDCALL;
    impl_->locked[level] = 0;
    if (!impl_->hasGl || (impl_->lockFlags[level] & LOCK_READONLY)) return OK;
    // Send the changed rows (whole block rows for BC formats) to the GL copy.
    Rect r = impl_->lockRects[level];
    const uint32_t w = impl_->LevelWidth(level);
    const uint32_t pitch = RowPitchOf(impl_->format, w);
    const bool bc = IsBlockFormat(impl_->format);
    const uint32_t unit = bc ? (impl_->format == FMT_DXT1 ? 8 : 16) : BytesPerPixelOf(impl_->format);
    const uint32_t x0 = bc ? r.left / 4 : r.left, x1 = bc ? (r.right + 3) / 4 : r.right;
    const uint32_t y0 = bc ? r.top / 4 : r.top, y1 = bc ? (r.bottom + 3) / 4 : r.bottom;
    std::vector<uint8_t> bytes(static_cast<size_t>(x1 - x0) * unit * (y1 - y0));
    for (uint32_t y = y0; y < y1; ++y)
        std::memcpy(bytes.data() + static_cast<size_t>(y - y0) * (x1 - x0) * unit,
                    impl_->data[level].data() + static_cast<size_t>(y) * pitch + x0 * unit, (x1 - x0) * unit);
    Texture::Impl* t = impl_;
    d->Push([d, t, level, r, bytes = std::move(bytes)] { d->BkUpload(t, level, r, bytes); });
    return OK;
}

VertexBuffer::VertexBuffer(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
VertexBuffer::~VertexBuffer() = default;
uint32_t VertexBuffer::GetSize() const { return impl_->size; }

namespace {
template <class B>
Result LockBuffer(DeviceImpl* d, B* impl, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (impl->locked) return ERR_INVALIDCALL;
    if (offset == 0 && size == 0) size = impl->size;
    if (offset > impl->size || size > impl->size - offset || size == 0) return ERR_INVALIDCALL;
    impl->locked = true;
    impl->lockOffset = offset;
    impl->lockSize = size;
    impl->lockFlags = flags;
    *data = impl->data.data() + offset;
    return OK;
}
template <class B>
Result UnlockBuffer(DeviceImpl* d, B* impl, GLenum target) {
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!impl->locked) return ERR_INVALIDCALL;
    impl->locked = false;
    if (impl->lockFlags & LOCK_READONLY) return OK;
    const bool whole = (impl->lockFlags & LOCK_DISCARD) || impl->lockSize == impl->size;
    const uint32_t off = whole ? 0 : impl->lockOffset, len = whole ? impl->size : impl->lockSize;
    std::vector<uint8_t> bytes(impl->data.begin() + off, impl->data.begin() + off + len);
    // Index data goes through a neutral binding point: the element binding belongs to the VAO.
    const GLenum t = target == GL_ELEMENT_ARRAY_BUFFER ? GL_COPY_WRITE_BUFFER : target;
    d->Push([impl, t, off, whole, bytes = std::move(bytes)] {
        glBindBuffer(t, impl->gl);
        if (whole) glBufferData(t, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_DYNAMIC_DRAW);
        else glBufferSubData(t, off, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    });
    return OK;
}
}  // namespace

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return LockBuffer(device_->impl(), impl_, offset, size, data, flags);
}
Result VertexBuffer::Unlock() { return UnlockBuffer(device_->impl(), impl_, GL_ARRAY_BUFFER); }

IndexBuffer::IndexBuffer(Device* d, Pool p, Impl* impl) : Resource(d, p), impl_(impl) {}
IndexBuffer::~IndexBuffer() = default;
uint32_t IndexBuffer::GetSize() const { return impl_->size; }
Format IndexBuffer::GetFormat() const { return impl_->format; }
Result IndexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return LockBuffer(device_->impl(), impl_, offset, size, data, flags);
}
Result IndexBuffer::Unlock() { return UnlockBuffer(device_->impl(), impl_, GL_ELEMENT_ARRAY_BUFFER); }

VertexDeclaration::VertexDeclaration(Device* d, Impl* impl) : Resource(d, POOL_MANAGED), impl_(impl) {}
VertexDeclaration::~VertexDeclaration() = default;

Shader::Shader(Device* d, Impl* impl) : Resource(d, POOL_MANAGED), impl_(impl) {}
Shader::~Shader() = default;
ProgramKind Shader::Kind() const { return impl_->kind; }

void DeviceImpl::DestroyResource(Resource* r) {
    std::lock_guard<std::recursive_mutex> l(m);
    if (r->pool_ == POOL_DEFAULT && r != backBuffer && r != autoDepth) --liveDefault;
    if (auto* t = dynamic_cast<Texture*>(r)) {
        Texture::Impl* ti = t->impl_;
        std::vector<Surface::Impl*> levels;
        for (Surface* s : ti->surfaces)
            if (s) {
                levels.push_back(s->impl_);
                delete s;
            }
        DeviceImpl* d = this;
        Push([d, ti, levels] {
            d->BkForgetTexture(ti->gl);
            if (ti->gl) glDeleteTextures(1, &ti->gl);
            for (auto* s : levels) {
                if (d->bk.readAttached == s) d->bk.readAttached = nullptr;
                delete s;
            }
            delete ti;
        });
    } else if (auto* s = dynamic_cast<Surface*>(r)) {
        Surface::Impl* si = s->impl_;
        DeviceImpl* d = this;
        Push([d, si] {
            if (d->bk.readAttached == si) d->bk.readAttached = nullptr;
            d->BkForgetTexture(si->gl);
            if (si->gl) glDeleteTextures(1, &si->gl);
            if (si->glRb) glDeleteRenderbuffers(1, &si->glRb);
            delete si;
        });
    } else if (auto* vbo = dynamic_cast<VertexBuffer*>(r)) {
        VertexBuffer::Impl* vi = vbo->impl_;
        DeviceImpl* d = this;
        Push([d, vi] {
            std::fill(d->bk.attribKey, d->bk.attribKey + 4, 0);
            if (vi->gl) glDeleteBuffers(1, &vi->gl);
            delete vi;
        });
    } else if (auto* ibo = dynamic_cast<IndexBuffer*>(r)) {
        IndexBuffer::Impl* ii = ibo->impl_;
        Push([ii] {
            if (ii->gl) glDeleteBuffers(1, &ii->gl);
            delete ii;
        });
    } else if (auto* dc = dynamic_cast<VertexDeclaration*>(r)) {
        VertexDeclaration::Impl* di = dc->impl_;
        DeviceImpl* d = this;
        Push([d, di] {
            std::fill(d->bk.attribKey, d->bk.attribKey + 4, 0);
            delete di;
        });
    } else if (auto* sh = dynamic_cast<Shader*>(r)) {
        Shader::Impl* si = sh->impl_;
        DeviceImpl* d = this;
        Push([d, si] {
            // Programs linked with this shader go too.
            auto linked = [si](GLuint obj) {
                if (!obj) return false;
                if (obj == si->gl) return true;
                for (GLuint v : si->variants)
                    if (v == obj) return true;
                return false;
            };
            for (auto it = d->bk.programs.begin(); it != d->bk.programs.end();) {
                if (linked(static_cast<GLuint>(it->first >> 32)) || linked(static_cast<GLuint>(it->first & 0xFFFFFFFFu))) {
                    if (d->bk.current == &it->second) d->bk.current = nullptr;
                    glDeleteProgram(it->second.id);
                    it = d->bk.programs.erase(it);
                } else {
                    ++it;
                }
            }
            for (GLuint v : si->variants)
                if (v && v != si->gl) glDeleteShader(v);
            if (si->gl) glDeleteShader(si->gl);
            delete si;
        });
    }
    delete r;
}

// ---------------------------------------------------------------- device thread

GLuint DeviceImpl::BkCompile(GLenum type, const std::string& src, std::string* log) {
    GLuint sh = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(sh, 1, &p, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetShaderInfoLog(sh, sizeof buf - 1, nullptr, buf);
        if (log) *log = buf;
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

Program* DeviceImpl::BkProgram(GLuint vs, GLuint fs) {
    const uint64_t key = (static_cast<uint64_t>(vs) << 32) | fs;
    auto it = bk.programs.find(key);
    if (it != bk.programs.end()) return it->second.id ? &it->second : nullptr;
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048] = {};
        glGetProgramInfoLog(p.id, sizeof buf - 1, nullptr, buf);
        fprintf(stderr, "gpu: program link failed: %s\n", buf);
        glDeleteProgram(p.id);
        p.id = 0;
        bk.programs[key] = p;
        return nullptr;
    }
    glUseProgram(p.id);
    p.posFix = glGetUniformLocation(p.id, "uPosFix");
    p.screen = glGetUniformLocation(p.id, "uScreen");
    p.wvp = glGetUniformLocation(p.id, "uWVP");
    p.wv = glGetUniformLocation(p.id, "uWV");
    p.fogParams = glGetUniformLocation(p.id, "uFogParams");
    p.vsC = glGetUniformLocation(p.id, "uVsC");
    p.psC = glGetUniformLocation(p.id, "uPsC");
    p.tFactor = glGetUniformLocation(p.id, "uTFactor");
    p.alphaTest = glGetUniformLocation(p.id, "uAlphaTest");
    p.fogColor = glGetUniformLocation(p.id, "uFogColor");
    for (int i = 0; i < kDrawStages; ++i) {
        std::string n = "uTex" + std::to_string(i);
        GLint loc = glGetUniformLocation(p.id, n.c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    bk.current = nullptr;  // the map may move; re-select below
    auto& slot = bk.programs[key];
    slot = p;
    ++programCount;
    return &slot;
}

void DeviceImpl::BkInit() {
    bk.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    glGenFramebuffers(1, &bk.fbo);
    glGenFramebuffers(1, &bk.readFbo);
    glGenVertexArrays(1, &bk.vao);
    glBindVertexArray(bk.vao);
    glGenBuffers(1, &bk.upVbo);
    glGenBuffers(1, &bk.upIbo);
    glGenSamplers(kDrawStages, bk.samplers);
    for (int i = 0; i < kDrawStages; ++i) glBindSampler(i, bk.samplers[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
}

void DeviceImpl::BkShutdown() {
    for (auto& p : bk.programs)
        if (p.second.id) glDeleteProgram(p.second.id);
    for (auto& s : bk.ffPixelCache) glDeleteShader(s.second);
    for (auto& s : bk.ffVertexCache) glDeleteShader(s.second);
    glDeleteSamplers(kDrawStages, bk.samplers);
    glDeleteBuffers(1, &bk.upVbo);
    glDeleteBuffers(1, &bk.upIbo);
    glDeleteVertexArrays(1, &bk.vao);
    glDeleteFramebuffers(1, &bk.fbo);
    glDeleteFramebuffers(1, &bk.readFbo);
}

void DeviceImpl::BkCreateTexture(Texture::Impl* t) {
    glGenTextures(1, &t->gl);
    glBindTexture(GL_TEXTURE_2D, t->gl);
    bk.boundTex[0] = t->gl;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels - 1));
    const bool bc = IsBlockFormat(t->format);
    if (!bc && GlPixelOf(t->format).opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    for (uint32_t l = 0; l < t->levels; ++l) {
        const GLsizei w = static_cast<GLsizei>(t->LevelWidth(l)), h = static_cast<GLsizei>(t->LevelHeight(l));
        if (bc && bk.s3tc) {
            std::vector<uint8_t> zero(RowPitchOf(t->format, w) * ((h + 3) / 4));
            glCompressedTexImage2D(GL_TEXTURE_2D, l, GlCompressed(t->format), w, h, 0,
                                   static_cast<GLsizei>(zero.size()), zero.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, l, t->IsRenderTarget() ? TargetInternalFormat(t->format) : GL_RGBA8, w, h, 0,
                         GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    bk.texDirty = true;
}

void DeviceImpl::BkUpload(Texture::Impl* t, uint32_t level, Rect r, const std::vector<uint8_t>& bytes) {
    if (!t->gl) return;
    glBindTexture(GL_TEXTURE_2D, t->gl);
    bk.boundTex[0] = t->gl;
    bk.texDirty = true;
    const uint32_t lw = t->LevelWidth(level), lh = t->LevelHeight(level);
    if (IsBlockFormat(t->format)) {
        const uint32_t bx0 = r.left / 4, bx1 = (r.right + 3) / 4, by0 = r.top / 4, by1 = (r.bottom + 3) / 4;
        const GLsizei w = static_cast<GLsizei>(std::min(bx1 * 4, lw) - bx0 * 4);
        const GLsizei h = static_cast<GLsizei>(std::min(by1 * 4, lh) - by0 * 4);
        if (bk.s3tc) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, level, bx0 * 4, by0 * 4, w, h, GlCompressed(t->format),
                                      static_cast<GLsizei>(bytes.size()), bytes.data());
        } else {
            const uint32_t unit = t->format == FMT_DXT1 ? 8 : 16, bw = bx1 - bx0;
            std::vector<uint32_t> px(static_cast<size_t>(w) * h);
            uint32_t block[16];
            for (uint32_t by = 0; by < by1 - by0; ++by)
                for (uint32_t bx = 0; bx < bw; ++bx) {
                    DecodeBlock(t->format, bytes.data() + (static_cast<size_t>(by) * bw + bx) * unit, block);
                    for (uint32_t i = 0; i < 16; ++i) {
                        uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                        if (x < static_cast<uint32_t>(w) && y < static_cast<uint32_t>(h))
                            px[static_cast<size_t>(y) * w + x] = block[i];
                    }
                }
            glTexSubImage2D(GL_TEXTURE_2D, level, bx0 * 4, by0 * 4, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        }
        return;
    }
    GlPixel gp = GlPixelOf(t->format);
    glTexSubImage2D(GL_TEXTURE_2D, level, r.left, r.top, r.right - r.left, r.bottom - r.top, gp.format, gp.type,
                    bytes.data());
}

void DeviceImpl::BkCreateSurface(Surface::Impl* s) {
    if (s->IsDepth()) {
        glGenRenderbuffers(1, &s->glRb);
        glBindRenderbuffer(GL_RENDERBUFFER, s->glRb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, s->width, s->height);
    } else {
        glGenTextures(1, &s->gl);
        glBindTexture(GL_TEXTURE_2D, s->gl);
        bk.boundTex[0] = s->gl;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, TargetInternalFormat(s->format), s->width, s->height, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        bk.texDirty = true;
    }
}

namespace {
void Attach(Surface::Impl* rt, Surface::Impl* ds) {
    if (rt) {
        GLuint tex = rt->tex ? rt->tex->gl : rt->gl;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex,
                               rt->tex ? static_cast<GLint>(rt->level) : 0);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ds ? ds->glRb : 0);
}
}  // namespace

void DeviceImpl::BkBindTarget() {
    if (bk.boundFbo != bk.fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, bk.fbo);
        bk.boundFbo = bk.fbo;
    }
    if (!bk.targetDirty) return;
    Attach(bk.rt, bk.ds);
    bk.targetDirty = false;
    bk.rasterDirty = true;  // depth test depends on the depth surface
}

void DeviceImpl::BkApply() {
    States& s = bk.st;
    if (bk.vpDirty) {
        glViewport(s.vp.x, s.vp.y, s.vp.width, s.vp.height);
        glDepthRangef(s.vp.minZ, s.vp.maxZ);
        bk.vpDirty = false;
    }
    if (bk.blendDirty) {
        if (s.rs[RS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            const bool sep = s.rs[RS_SEPARATEALPHABLENDENABLE] != 0;
            glBlendFuncSeparate(GlBlend(s.rs[RS_SRCBLEND]), GlBlend(s.rs[RS_DESTBLEND]),
                                GlBlend(sep ? s.rs[RS_SRCBLENDALPHA] : s.rs[RS_SRCBLEND]),
                                GlBlend(sep ? s.rs[RS_DESTBLENDALPHA] : s.rs[RS_DESTBLEND]));
            glBlendEquationSeparate(GlBlendOp(s.rs[RS_BLENDOP]),
                                    GlBlendOp(sep ? s.rs[RS_BLENDOPALPHA] : s.rs[RS_BLENDOP]));
        } else {
            glDisable(GL_BLEND);
        }
        bk.blendDirty = false;
    }
    if (bk.rasterDirty) {
        if (s.rs[RS_ZENABLE] && bk.ds) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GlCmp(s.rs[RS_ZFUNC]));
            glDepthMask(s.rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // Rows are stored top first, so Direct3D's clockwise on screen is
        // counter-clockwise to GL: CCW culling removes GL back faces.
        switch (s.rs[RS_CULLMODE]) {
            case CULL_CCW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
            case CULL_CW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
            default: glDisable(GL_CULL_FACE); break;
        }
        const uint32_t fill = s.rs[RS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, fill == FILL_POINT ? GL_POINT : fill == FILL_WIREFRAME ? GL_LINE : GL_FILL);
        const uint32_t cw = s.rs[RS_COLORWRITEENABLE];
        glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
        if (s.rs[RS_SCISSORTESTENABLE]) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(s.scissor.left, s.scissor.top, std::max(0, s.scissor.right - s.scissor.left),
                      std::max(0, s.scissor.bottom - s.scissor.top));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        bk.rasterDirty = false;
    }
    for (int i = 0; i < kDrawStages; ++i) {
        if (!bk.samplerDirty[i]) continue;
        const uint32_t* ss = s.ss[i];
        GLuint smp = bk.samplers[i];
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GlAddress(ss[SAMP_ADDRESSU]));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GlAddress(ss[SAMP_ADDRESSV]));
        const bool magLinear = ss[SAMP_MAGFILTER] >= TEXF_LINEAR, minLinear = ss[SAMP_MINFILTER] >= TEXF_LINEAR;
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        GLenum minf;
        switch (ss[SAMP_MIPFILTER]) {
            case TEXF_POINT: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
            case TEXF_LINEAR:
            case TEXF_ANISOTROPIC: minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
            default: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minf);
        const uint32_t bc = ss[SAMP_BORDERCOLOR];
        const float border[4] = {((bc >> 16) & 0xFF) / 255.0f, ((bc >> 8) & 0xFF) / 255.0f, (bc & 0xFF) / 255.0f,
                                 (bc >> 24) / 255.0f};
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, AsFloat(ss[SAMP_MIPMAPLODBIAS]));
        bk.samplerDirty[i] = false;
    }
    if (bk.texDirty) {
        for (int i = 0; i < kDrawStages; ++i) {
            const GLuint want = bk.tex[i] ? bk.tex[i]->gl : 0;
            if (want == bk.boundTex[i]) continue;
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, want);
            bk.boundTex[i] = want;
        }
        glActiveTexture(GL_TEXTURE0);
        bk.texDirty = false;
    }
}

void DeviceImpl::BkSetupAttribs(GLuint buffer, size_t offset, uint32_t stride) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The same layout over the same buffer needs no new pointers (an orphaned
    // buffer keeps its name).
    const uint64_t layout = bk.useDecl ? reinterpret_cast<uintptr_t>(bk.decl) : (1ull << 63) | bk.fvf;
    const uint64_t key[4] = {layout, buffer, offset, stride};
    if (std::equal(key, key + 4, bk.attribKey)) return;
    std::copy(key, key + 4, bk.attribKey);
    uint32_t enabled = 0;
    auto attr = [&](GLuint loc, GLint size, GLenum type, GLboolean norm, size_t off, bool integer = false) {
        enabled |= 1u << loc;
        const void* p = reinterpret_cast<const void*>(offset + off);
        if (integer) glVertexAttribIPointer(loc, size, type, static_cast<GLsizei>(stride), p);
        else glVertexAttribPointer(loc, size, type, norm, static_cast<GLsizei>(stride), p);
    };
    if (!bk.useDecl) {
        const uint32_t fvf = bk.fvf;
        size_t off = 0;
        const bool rhw = (fvf & FVF_POSITION_MASK) == FVF_XYZRHW;
        attr(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, 0);
        off = rhw ? 16 : 12;
        if (fvf & FVF_NORMAL) {
            attr(1, 3, GL_FLOAT, GL_FALSE, off);
            off += 12;
        }
        if (fvf & FVF_PSIZE) off += 4;
        if (fvf & FVF_DIFFUSE) {
            attr(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off);
            off += 4;
        }
        if (fvf & FVF_SPECULAR) {
            attr(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, off);
            off += 4;
        }
        const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
        for (uint32_t t = 0; t < texCount; ++t) {
            attr(t == 0 ? 3 : 4 + t, 2, GL_FLOAT, GL_FALSE, off);
            off += 8;
        }
    } else if (bk.decl) {
        for (const VertexElement& e : bk.decl->elements) {
            if (e.stream != 0) continue;
            GLuint loc;
            switch (e.usage) {
                case DECLUSAGE_POSITION: loc = e.usageIndex; break;
                case DECLUSAGE_NORMAL: loc = 1; break;
                case DECLUSAGE_COLOR: loc = e.usageIndex == 0 ? 2 : 4; break;
                case DECLUSAGE_TEXCOORD: loc = e.usageIndex == 0 ? 3 : 5; break;
                case DECLUSAGE_BLENDINDICES: loc = 5; break;
                case DECLUSAGE_BLENDWEIGHT: loc = 6; break;
                default: continue;
            }
            if (loc >= static_cast<GLuint>(kVertexInputCount)) continue;
            switch (e.type) {
                case DECLTYPE_FLOAT1: attr(loc, 1, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT2: attr(loc, 2, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT3: attr(loc, 3, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_FLOAT4: attr(loc, 4, GL_FLOAT, GL_FALSE, e.offset); break;
                case DECLTYPE_D3DCOLOR: attr(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
                case DECLTYPE_UBYTE4: attr(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, e.offset); break;
                case DECLTYPE_UBYTE4N: attr(loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
                case DECLTYPE_SHORT2: attr(loc, 2, GL_SHORT, GL_FALSE, e.offset); break;
                case DECLTYPE_SHORT4: attr(loc, 4, GL_SHORT, GL_FALSE, e.offset); break;
                default: break;
            }
        }
    }
    for (GLuint i = 0; i < 8; ++i) {
        const bool want = enabled & (1u << i), have = bk.enabledAttribs & (1u << i);
        if (want && !have) glEnableVertexAttribArray(i);
        if (!want && have) glDisableVertexAttribArray(i);
    }
    // Missing inputs read as Direct3D defaults: colours white, others (0,0,0,1).
    if (!(enabled & 4)) glVertexAttrib4f(2, 1, 1, 1, 1);
    if (!(enabled & 16)) glVertexAttrib4f(4, 0, 0, 0, 0);
    bk.enabledAttribs = enabled;
}

bool DeviceImpl::BkPrepareDraw() {
    BkBindTarget();
    if (!bk.rt) return false;
    BkApply();
    // Vertex program: the shader, or the fixed-function one for the FVF.
    GLuint vsObj = 0;
    if (bk.vs) {
        vsObj = bk.vs->gl;
    } else {
        if (bk.useDecl) return false;  // declarations are drawn with vertex shaders only
        auto it = bk.ffVertexCache.find(bk.fvf);
        if (it == bk.ffVertexCache.end()) {
            std::string log;
            GLuint sh = BkCompile(GL_VERTEX_SHADER, VertexPrologue() + FixedVertexProgram(bk.fvf) + VertexEpilogue(), &log);
            if (!sh) fprintf(stderr, "gpu: fixed vertex program: %s\n", log.c_str());
            it = bk.ffVertexCache.emplace(bk.fvf, sh).first;
        }
        vsObj = it->second;
    }
    const States& rs = bk.st;
    unsigned variant = 0;
    if (!bk.ps && rs.rs[RS_SPECULARENABLE]) variant |= kPixelSpecularAdd;
    if (rs.rs[RS_ALPHATESTENABLE] && rs.rs[RS_ALPHAFUNC] != CMP_ALWAYS) variant |= kPixelAlphaTest;
    if (rs.rs[RS_FOGENABLE]) variant |= kPixelFog;
    GLuint fsObj = 0;
    if (bk.ps) {
        GLuint& v = bk.ps->variants[variant];
        if (!v) {
            std::string log;
            v = BkCompile(GL_FRAGMENT_SHADER, PixelPrologue() + bk.ps->glsl + PixelEpilogue(variant), &log);
            if (!v) fprintf(stderr, "gpu: pixel program variant: %s\n", log.c_str());
        }
        fsObj = v;
    } else {
        if (bk.ffPixelDirty || variant != bk.ffVariant) {
            StageKey keys[kDrawStages];
            std::string key;
            int n = 0;
            for (; n < kDrawStages; ++n) {
                const uint32_t* t = bk.st.tss[n];
                if (t[TSS_COLOROP] == TOP_DISABLE) break;
                keys[n] = StageKey{static_cast<uint8_t>(t[TSS_COLOROP]), static_cast<uint8_t>(t[TSS_COLORARG1]),
                                   static_cast<uint8_t>(t[TSS_COLORARG2]), static_cast<uint8_t>(t[TSS_ALPHAOP]),
                                   static_cast<uint8_t>(t[TSS_ALPHAARG1]), static_cast<uint8_t>(t[TSS_ALPHAARG2]),
                                   static_cast<uint8_t>(t[TSS_TEXCOORDINDEX] & 3),
                                   static_cast<uint8_t>(bk.tex[n] != nullptr)};
                // Arguments an operation does not read do not split the cache.
                StageKey& k = keys[n];
                if (k.colorOp == TOP_SELECTARG1) k.colorArg2 = 0;
                if (k.colorOp == TOP_SELECTARG2) k.colorArg1 = 0;
                if (k.alphaOp == TOP_SELECTARG1 || k.alphaOp == TOP_DISABLE) k.alphaArg2 = 0;
                if (k.alphaOp == TOP_SELECTARG2 || k.alphaOp == TOP_DISABLE) k.alphaArg1 = 0;
                const bool readsTexture = (k.colorOp != TOP_SELECTARG2 && (k.colorArg1 & 0xF) == TA_TEXTURE) ||
                                          (k.colorOp != TOP_SELECTARG1 && (k.colorArg2 & 0xF) == TA_TEXTURE) ||
                                          (k.alphaOp != TOP_SELECTARG2 && k.alphaOp != TOP_DISABLE && (k.alphaArg1 & 0xF) == TA_TEXTURE) ||
                                          (k.alphaOp != TOP_SELECTARG1 && k.alphaOp != TOP_DISABLE && (k.alphaArg2 & 0xF) == TA_TEXTURE) ||
                                          k.colorOp == TOP_BLENDTEXTUREALPHA || k.alphaOp == TOP_BLENDTEXTUREALPHA;
                if (!readsTexture) k.hasTexture = 0;
                key.append(reinterpret_cast<const char*>(&keys[n]), sizeof(StageKey));
            }
            key.push_back(static_cast<char>(variant));
            auto it = bk.ffPixelCache.find(key);
            if (it == bk.ffPixelCache.end()) {
                std::string log;
                GLuint sh = BkCompile(GL_FRAGMENT_SHADER, PixelPrologue() + FixedPixelProgram(keys, n) + PixelEpilogue(variant), &log);
                if (!sh) fprintf(stderr, "gpu: fixed pixel program: %s\n", log.c_str());
                it = bk.ffPixelCache.emplace(key, sh).first;
            }
            bk.ffPixel = it->second;
            bk.ffPixelDirty = false;
            bk.ffVariant = variant;
        }
        fsObj = bk.ffPixel;
    }
    if (!vsObj || !fsObj) return false;
    Program* p = BkProgram(vsObj, fsObj);
    if (!p) return false;
    if (bk.current != p) {
        glUseProgram(p->id);
        bk.current = p;
    }
    const States& s = bk.st;
    if (p->verVp != bk.verVp) {
        const float w = static_cast<float>(std::max(1u, s.vp.width)), h = static_cast<float>(std::max(1u, s.vp.height));
        // Just under half a pixel: Direct3D's centres at integers land strictly
        // inside GL pixels, so edges on pixel centres never depend on the fill rule.
        const float shift = 1.0f - 2.0f / 256.0f;
        glUniform4f(p->posFix, shift / w, -shift / h, -1.0f, 0.0f);
        glUniform4f(p->screen, static_cast<float>(s.vp.x), static_cast<float>(s.vp.y), w, h);
        p->verVp = bk.verVp;
    }
    if (p->verXform != bk.verXform) {
        Matrix wv, wvp;
        Multiply(s.world, s.view, wv);
        Multiply(wv, s.proj, wvp);
        glUniformMatrix4fv(p->wvp, 1, GL_FALSE, wvp.m);
        glUniformMatrix4fv(p->wv, 1, GL_FALSE, wv.m);
        p->verXform = bk.verXform;
    }
    if (p->verVsC != bk.verVsC) {
        if (p->vsC >= 0) glUniform4fv(p->vsC, kVertexConstantCount, s.vsC);
        p->verVsC = bk.verVsC;
    }
    if (p->verPsC != bk.verPsC) {
        if (p->psC >= 0) glUniform4fv(p->psC, kPixelConstantCount, s.psC);
        p->verPsC = bk.verPsC;
    }
    if (p->verMisc != bk.verMisc) {
        const uint32_t tf = s.rs[RS_TEXTUREFACTOR], fc = s.rs[RS_FOGCOLOR];
        glUniform4f(p->tFactor, ((tf >> 16) & 0xFF) / 255.0f, ((tf >> 8) & 0xFF) / 255.0f, (tf & 0xFF) / 255.0f,
                    (tf >> 24) / 255.0f);
        glUniform4f(p->fogColor, ((fc >> 16) & 0xFF) / 255.0f, ((fc >> 8) & 0xFF) / 255.0f, (fc & 0xFF) / 255.0f, 1.0f);
        glUniform4i(p->alphaTest, s.rs[RS_ALPHATESTENABLE] ? 1 : 0, static_cast<GLint>(s.rs[RS_ALPHAFUNC]),
                    static_cast<GLint>(s.rs[RS_ALPHAREF] & 0xFF), (!bk.ps && s.rs[RS_SPECULARENABLE]) ? 1 : 0);
        glUniform4f(p->fogParams, AsFloat(s.rs[RS_FOGSTART]), AsFloat(s.rs[RS_FOGEND]), AsFloat(s.rs[RS_FOGDENSITY]),
                    static_cast<float>(s.rs[RS_FOGVERTEXMODE] & 3));
        p->verMisc = bk.verMisc;
    }
    return true;
}

void DeviceImpl::BkReadTarget(Surface::Impl* s, std::vector<uint32_t>* out) {
    out->resize(static_cast<size_t>(s->width) * s->height);
    glBindFramebuffer(GL_FRAMEBUFFER, bk.readFbo);
    if (bk.readAttached != s) {
        Attach(s, nullptr);
        bk.readAttached = s;
    }
    glReadPixels(0, 0, s->width, s->height, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
    if (GlPixelOf(s->format).opaque)
        for (auto& v : *out) v |= 0xFF000000u;
    bk.boundFbo = bk.readFbo;
}

// ---------------------------------------------------------------- device

Device::Device() : impl_(new DeviceImpl) { impl_->self = this; }

Device::~Device() {
    DeviceImpl* d = impl_;
    {
        std::lock_guard<std::recursive_mutex> l(d->m);
        d->ReleaseBindings();
        if (d->backBuffer) {
            d->backBuffer->pool_ = POOL_SYSTEMMEM;  // not counted as a default-pool resource any more
            d->backBuffer->Release();
        }
        if (d->autoDepth) {
            d->autoDepth->pool_ = POOL_SYSTEMMEM;
            d->autoDepth->Release();
        }
    }
    if (d->thread.joinable()) {
        d->Push([d] {
            if (!d->glReady) return;
            d->BkShutdown();
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(d->window->NativeHandle()), nullptr);
        });
        d->queue.Stop();
        d->thread.join();
    }
    if (d->context) SDL_GL_DeleteContext(d->context);
    delete d;
}

namespace {
bool BackBufferFormat(Format f) { return f == FMT_X8R8G8B8 || f == FMT_A8R8G8B8 || f == FMT_R5G6B5; }

// The desktop's format when the caller leaves it open.
PresentParams Resolved(PresentParams p) {
    if (p.backBufferFormat == FMT_UNKNOWN) {
        DisplayMode mode;
        p.backBufferFormat = Failed(Device::GetAdapterDisplayMode(&mode)) ? FMT_X8R8G8B8 : mode.format;
    }
    return p;
}
}  // namespace

// The back buffer and its depth surface: the device's own targets, not
// counted among the caller's default-pool resources.
bool DeviceImpl::MakeOwnTargets(const PresentParams& p) {
    Surface* bb = nullptr;
    Surface* dsf = nullptr;
    MakeSurface(self, this, p.backBufferWidth, p.backBufferHeight, p.backBufferFormat, POOL_DEFAULT,
                USAGE_RENDERTARGET, &bb);
    if (p.autoDepthStencil)
        MakeSurface(self, this, p.backBufferWidth, p.backBufferHeight, FMT_D16, POOL_DEFAULT, USAGE_DEPTHSTENCIL, &dsf);
    std::lock_guard<std::recursive_mutex> l(m);
    backBuffer = bb;
    autoDepth = dsf;
    liveDefault -= (bb ? 1 : 0) + (dsf ? 1 : 0);
    return bb != nullptr;
}

Result Device::GetAdapterDisplayMode(DisplayMode* mode) {
    if (!mode) return ERR_INVALIDCALL;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return ERR_NOTAVAILABLE;
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return ERR_NOTAVAILABLE;
    mode->width = static_cast<uint32_t>(m.w);
    mode->height = static_cast<uint32_t>(m.h);
    mode->refreshRate = m.refresh_rate > 0 ? static_cast<uint32_t>(m.refresh_rate) : 0;
    mode->format = SDL_BITSPERPIXEL(m.format) == 16 ? FMT_R5G6B5 : FMT_X8R8G8B8;
    return OK;
}

Result Device::GetDisplayMode(DisplayMode* mode) const {
    if (!mode) return ERR_INVALIDCALL;
    PresentParams p;
    {
        std::lock_guard<std::recursive_mutex> l(impl_->m);
        p = impl_->params;
    }
    if (p.windowed) return GetAdapterDisplayMode(mode);
    DisplayMode desk;
    if (Failed(GetAdapterDisplayMode(&desk))) desk = DisplayMode{};
    mode->width = p.backBufferWidth;
    mode->height = p.backBufferHeight;
    mode->refreshRate = desk.refreshRate;
    mode->format = p.backBufferFormat == FMT_R5G6B5 ? FMT_R5G6B5 : FMT_X8R8G8B8;
    return OK;
}

Result Device::SetSoftwareVertexProcessing(bool software) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->softwareVp = software;
    return OK;
}

bool Device::GetSoftwareVertexProcessing() const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return impl_->softwareVp;
}

void Device::SetCreateFailureHook(CreateFailureHook hook) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->failHook = std::move(hook);
}

Result Texture::AddDirtyRect(const Rect* rect) {
    if (impl_->pool != POOL_MANAGED && impl_->pool != POOL_SYSTEMMEM) return ERR_INVALIDCALL;
    if (!rect) return OK;
    const int32_t w = static_cast<int32_t>(impl_->width), h = static_cast<int32_t>(impl_->height);
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top || rect->right > w ||
        rect->bottom > h)
        return ERR_INVALIDCALL;
    return OK;
}

std::unique_ptr<Device> Device::Create(Window& window, const PresentParams& params, std::string* error) {
    if (!window.IsOpen()) {
        if (error) *error = "no window";
        return nullptr;
    }
    if (!BackBufferFormat(Resolved(params).backBufferFormat)) {
        if (error) *error = "unsupported back-buffer format";
        return nullptr;
    }
    std::unique_ptr<Device> dev(new Device());
    DeviceImpl* d = dev->impl_;
    d->window = &window;
    d->params = Resolved(params);
    if (!d->params.backBufferWidth || !d->params.backBufferHeight) {
        int w, h;
        window.GetClientSize(&w, &h);
        d->params.backBufferWidth = static_cast<uint32_t>(w);
        d->params.backBufferHeight = static_cast<uint32_t>(h);
    }
    auto* sdlWin = static_cast<SDL_Window*>(window.NativeHandle());
    d->context = SDL_GL_CreateContext(sdlWin);
    if (!d->context) {
        if (error) *error = std::string("no GL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(sdlWin, nullptr);
    bool ok = false;
    std::string why;
    d->thread = std::thread([d] {
        d->queue.Run();
        SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not make
    });
    d->Call([&] {
        if (SDL_GL_MakeCurrent(sdlWin, d->context) != 0) {
            why = SDL_GetError();
            return;
        }
        if (epoxy_gl_version() < 33) {
            why = "GL version below 3.3";
            return;
        }
        SDL_GL_SetSwapInterval(d->params.immediate ? 0 : 1);
        d->BkInit();
        d->glReady = true;
        GLint maxTex = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
        d->caps.maxTextureWidth = d->caps.maxTextureHeight = static_cast<uint32_t>(maxTex);
        d->caps.s3tcNative = d->bk.s3tc;
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        d->renderer = r ? r : "";
        ok = true;
    });
    if (!ok) {
        if (error) *error = why;
        return nullptr;  // the destructor stops the thread
    }
    if (!d->MakeOwnTargets(d->params)) {
        if (error) *error = "no back buffer";
        return nullptr;
    }
    dev->RestoreDefaultStates();
    d->queue.WaitIdle();
    return dev;
}

Caps Device::GetCaps() const { return impl_->caps; }
std::string Device::GetRendererName() const { return impl_->renderer; }
size_t Device::ProgramCacheSize() const {
    impl_->queue.WaitIdle();
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return impl_->programCount;
}

void DeviceImpl::ReleaseBindings() {
    for (auto& t : tex) Bind<Texture>(t, nullptr);
    Bind<VertexBuffer>(vb, nullptr);
    Bind<IndexBuffer>(ib, nullptr);
    Bind<VertexDeclaration>(decl, nullptr);
    Bind<Shader>(vs, nullptr);
    Bind<Shader>(ps, nullptr);
    Bind<Surface>(rt, nullptr);
    Bind<Surface>(ds, nullptr);
}

void Device::RestoreDefaultStates() {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->ReleaseBindings();
    d->Bind<Surface>(d->rt, d->backBuffer);
    d->Bind<Surface>(d->ds, d->autoDepth);
    d->fvf = 0;
    d->useDecl = false;
    d->vbOffset = d->vbStride = 0;
    d->st.Defaults(d->params.backBufferWidth, d->params.backBufferHeight);
    if (!d->autoDepth) d->st.rs[RS_ZENABLE] = 0;
    Surface::Impl* rt = d->backBuffer ? d->backBuffer->impl() : nullptr;
    Surface::Impl* ds = d->autoDepth ? d->autoDepth->impl() : nullptr;
    States copy = d->st;
    d->Push([d, copy, rt, ds] {
        Backend& b = d->bk;
        b.st = copy;
        for (auto& t : b.tex) t = nullptr;
        b.rt = rt;
        b.ds = ds;
        b.fvf = 0;
        b.decl = nullptr;
        b.useDecl = false;
        b.vs = b.ps = nullptr;
        b.vb = nullptr;
        b.ib = nullptr;
        b.rasterDirty = b.blendDirty = b.targetDirty = b.texDirty = b.ffPixelDirty = b.vertexDirty = b.vpDirty = true;
        std::fill(b.attribKey, b.attribKey + 4, 0);
        for (auto& s : b.samplerDirty) s = true;
        ++b.verVsC;
        ++b.verPsC;
        ++b.verXform;
        ++b.verMisc;
        ++b.verVp;
    });
}

// ---- lost device

Result Device::TestCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!impl_->lost) return OK;
    if (impl_->lostCountdown > 0) {
        --impl_->lostCountdown;
        return ERR_DEVICELOST;
    }
    return ERR_DEVICENOTRESET;
}

void Device::SimulateDeviceLost(int framesLost) {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    impl_->lost = true;
    impl_->lostCountdown = std::max(0, framesLost);
}

Result Device::Reset(const PresentParams& params) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (d->lost && d->lostCountdown > 0) return ERR_DEVICELOST;
    PresentParams p = Resolved(params);
    if (!BackBufferFormat(p.backBufferFormat)) return ERR_INVALIDCALL;
    d->ReleaseBindings();
    const bool ownTargetsHeld = (d->backBuffer && d->backBuffer->RefCount() > 1) ||
                                (d->autoDepth && d->autoDepth->RefCount() > 1);
    if (d->liveDefault > 0 || ownTargetsHeld) {
        // Default-pool resources still alive, or the caller still holds the
        // device's own targets: Reset refuses, the device stays lost.
        d->lost = true;
        d->lostCountdown = 0;
        return ERR_INVALIDCALL;
    }
    if (!p.backBufferWidth || !p.backBufferHeight) {
        p.backBufferWidth = d->params.backBufferWidth;
        p.backBufferHeight = d->params.backBufferHeight;
    }
    // The device's own targets are remade, losing their contents.
    Surface* oldBb = d->backBuffer;
    Surface* oldDs = d->autoDepth;
    d->backBuffer = d->autoDepth = nullptr;
    for (Surface* s : {oldBb, oldDs})
        if (s) {
            s->pool_ = POOL_SYSTEMMEM;
            s->Release();
        }
    d->params = p;
    const bool made = d->MakeOwnTargets(p);
    d->Push([immediate = p.immediate] { SDL_GL_SetSwapInterval(immediate ? 0 : 1); });
    d->lost = false;
    d->inScene = false;
    RestoreDefaultStates();
    return made ? OK : ERR_FAIL;
}

// ---- frames

Result Device::BeginScene() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (impl_->inScene) return ERR_INVALIDCALL;
    impl_->inScene = true;
    return OK;
}

Result Device::EndScene() {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!impl_->inScene) return ERR_INVALIDCALL;
    impl_->inScene = false;
    return OK;
}

Result Device::Present() {
    DeviceImpl* d = impl_;
    uint64_t previous;
    {
        std::lock_guard<std::recursive_mutex> l(d->m);
        if (d->lost) return ERR_DEVICELOST;
        Surface::Impl* bb = d->backBuffer->impl();
        previous = d->lastPresent;
        d->lastPresent = d->Push([d, bb] {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d->bk.readFbo);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bb->gl, 0);
            d->bk.readAttached = bb;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(d->window->NativeHandle()), &w, &h);
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // Rows are stored top first; the window's are bottom first.
            glBlitFramebuffer(0, 0, bb->width, bb->height, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            SDL_GL_SwapWindow(static_cast<SDL_Window*>(d->window->NativeHandle()));
            d->bk.boundFbo = 0;
            d->bk.rasterDirty = true;
        });
    }
    // One frame in flight at most.
    d->queue.WaitDone(previous);
    return OK;
}

Result Device::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (flags & ~(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL)) return ERR_INVALIDCALL;
    if (rectCount && !rects) return ERR_INVALIDCALL;
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !d->ds) return ERR_INVALIDCALL;
    if (d->lost) return OK;
    const Viewport vp = d->st.vp;
    std::vector<Rect> list;
    if (rectCount == 0) {
        list.push_back(Rect{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                            static_cast<int32_t>(vp.y + vp.height)});
    } else {
        for (uint32_t i = 0; i < rectCount; ++i) {
            Rect r = rects[i];
            r.left = std::max<int32_t>(r.left, vp.x);
            r.top = std::max<int32_t>(r.top, vp.y);
            r.right = std::min<int32_t>(r.right, vp.x + vp.width);
            r.bottom = std::min<int32_t>(r.bottom, vp.y + vp.height);
            if (r.right > r.left && r.bottom > r.top) list.push_back(r);
        }
    }
    d->Push([d, list = std::move(list), flags, argb, z] {
        d->BkBindTarget();
        if (!d->bk.rt) return;
        glEnable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                     (argb >> 24) / 255.0f);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        GLbitfield mask = 0;
        if (flags & CLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
        if ((flags & CLEAR_ZBUFFER) && d->bk.ds) mask |= GL_DEPTH_BUFFER_BIT;
        for (const Rect& r : list) {
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (mask) glClear(mask);
        }
        d->bk.rasterDirty = true;
    });
    return OK;
}

void Device::Flush() { impl_->queue.WaitIdle(); }

// ---- states

Result Device::SetRenderState(uint32_t state, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (state >= kRenderStateCount || !d->st.rsValid[state]) return ERR_INVALIDCALL;
    d->st.rs[state] = value;
    d->Push([d, state, value] {
        Backend& b = d->bk;
        b.st.rs[state] = value;
        switch (state) {
            case RS_TEXTUREFACTOR: case RS_FOGCOLOR: case RS_FOGENABLE: case RS_ALPHATESTENABLE: case RS_ALPHAFUNC:
            case RS_ALPHAREF: case RS_SPECULARENABLE: case RS_FOGSTART: case RS_FOGEND: case RS_FOGDENSITY:
            case RS_FOGVERTEXMODE:
                ++b.verMisc;
                break;
            case RS_ALPHABLENDENABLE: case RS_SRCBLEND: case RS_DESTBLEND: case RS_BLENDOP:
            case RS_SEPARATEALPHABLENDENABLE: case RS_SRCBLENDALPHA: case RS_DESTBLENDALPHA: case RS_BLENDOPALPHA:
                b.blendDirty = true;
                break;
            default: b.rasterDirty = true; break;
        }
    });
    return OK;
}

Result Device::GetRenderState(uint32_t state, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || state >= kRenderStateCount || !impl_->st.rsValid[state]) return ERR_INVALIDCALL;
    *value = impl_->st.rs[state];
    return OK;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stage >= kStageCount || !ValidTss(type)) return ERR_INVALIDCALL;
    d->st.tss[stage][type] = value;
    d->Push([d, stage, type, value] {
        d->bk.st.tss[stage][type] = value;
        d->bk.ffPixelDirty = true;
    });
    return OK;
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || stage >= kStageCount || !ValidTss(type)) return ERR_INVALIDCALL;
    *value = impl_->st.tss[stage][type];
    return OK;
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (sampler >= kSamplerCount || type < 1 || type >= kSampCount) return ERR_INVALIDCALL;
    d->st.ss[sampler][type] = value;
    d->Push([d, sampler, type, value] {
        d->bk.st.ss[sampler][type] = value;
        if (sampler < static_cast<uint32_t>(kDrawStages)) d->bk.samplerDirty[sampler] = true;
    });
    return OK;
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!value || sampler >= kSamplerCount || type < 1 || type >= kSampCount) return ERR_INVALIDCALL;
    *value = impl_->st.ss[sampler][type];
    return OK;
}

Result Device::SetTransform(uint32_t type, const Matrix* m) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!m) return ERR_INVALIDCALL;
    Matrix* slot = type == TS_WORLD ? &d->st.world : type == TS_VIEW ? &d->st.view : type == TS_PROJECTION ? &d->st.proj : nullptr;
    if (!slot) return ERR_INVALIDCALL;
    *slot = *m;
    Matrix copy = *m;
    d->Push([d, type, copy] {
        Backend& b = d->bk;
        (type == TS_WORLD ? b.st.world : type == TS_VIEW ? b.st.view : b.st.proj) = copy;
        ++b.verXform;
    });
    return OK;
}

Result Device::GetTransform(uint32_t type, Matrix* m) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!m) return ERR_INVALIDCALL;
    const States& s = impl_->st;
    if (type == TS_WORLD) *m = s.world;
    else if (type == TS_VIEW) *m = s.view;
    else if (type == TS_PROJECTION) *m = s.proj;
    else return ERR_INVALIDCALL;
    return OK;
}

Result Device::SetViewport(const Viewport* vp) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!vp || !d->rt || vp->width == 0 || vp->height == 0) return ERR_INVALIDCALL;
    SurfaceDesc desc;
    d->rt->GetDesc(&desc);
    if (vp->x + vp->width > desc.width || vp->y + vp->height > desc.height || vp->minZ < 0 || vp->maxZ > 1 ||
        vp->minZ > vp->maxZ)
        return ERR_INVALIDCALL;
    d->st.vp = *vp;
    Viewport copy = *vp;
    d->Push([d, copy] {
        d->bk.st.vp = copy;
        d->bk.vpDirty = true;
        ++d->bk.verVp;
    });
    return OK;
}

Result Device::GetViewport(Viewport* vp) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!vp) return ERR_INVALIDCALL;
    *vp = impl_->st.vp;
    return OK;
}

Result Device::SetScissorRect(const Rect* rect) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!rect || rect->right < rect->left || rect->bottom < rect->top) return ERR_INVALIDCALL;
    d->st.scissor = *rect;
    Rect copy = *rect;
    d->Push([d, copy] {
        d->bk.st.scissor = copy;
        d->bk.rasterDirty = true;
    });
    return OK;
}

// ---- resources

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** texture) {
    DeviceImpl* d = impl_;
    if (!texture) return ERR_INVALIDCALL;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !KnownTextureFormat(format) || pool > POOL_SCRATCH)
        return ERR_INVALIDCALL;
    const bool rtTex = usage & USAGE_RENDERTARGET;
    if (usage & ~(USAGE_RENDERTARGET | USAGE_DYNAMIC | USAGE_WRITEONLY)) return ERR_INVALIDCALL;
    if (rtTex && (pool != POOL_DEFAULT || !RenderTargetFormat(format))) return ERR_INVALIDCALL;
    if (const Result hooked = d->AskHook(rtTex ? CreateKind::RenderTargetTexture : CreateKind::Texture, format, usage);
        Failed(hooked))
        return hooked;
    uint32_t full = 1;
    while ((width >> full) || (height >> full)) ++full;
    if (levels == 0 || levels > full) levels = full;
    if (rtTex) levels = 1;
    auto* t = new Texture::Impl;
    t->format = format;
    t->usage = usage;
    t->pool = pool;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->surfaces.assign(levels, nullptr);
    t->locked.assign(levels, 0);
    t->lockRects.assign(levels, Rect{});
    t->lockFlags.assign(levels, 0);
    t->hasGl = pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH;
    if (!rtTex) {
        t->data.resize(levels);
        for (uint32_t l = 0; l < levels; ++l) {
            const uint32_t lh = t->LevelHeight(l);
            const uint32_t rows = IsBlockFormat(format) ? (lh + 3) / 4 : lh;
            t->data[l].assign(static_cast<size_t>(RowPitchOf(format, t->LevelWidth(l))) * rows, 0);
        }
    }
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (t->hasGl) d->Push([d, t] { d->BkCreateTexture(t); });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *texture = new Texture(this, pool, t);
    return OK;
}

Result DeviceImpl::MakeSurface(Device* dev, DeviceImpl* d, uint32_t w, uint32_t h, Format f, Pool pool, uint32_t usage,
                   Surface** out) {
    auto* s = new Surface::Impl;
    s->format = f;
    s->pool = pool;
    s->usage = usage;
    s->width = w;
    s->height = h;
    const bool gl = usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL);
    if (!gl) s->data.assign(static_cast<size_t>(RowPitchOf(f, w)) * (IsBlockFormat(f) ? (h + 3) / 4 : h), 0);
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (gl) d->Push([d, s] { d->BkCreateSurface(s); });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *out = new Surface(dev, pool, s, nullptr);
    return OK;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || format != FMT_D16) return ERR_INVALIDCALL;
    if (const Result hooked = impl_->AskHook(CreateKind::DepthSurface, format, USAGE_DEPTHSTENCIL); Failed(hooked))
        return hooked;
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, POOL_DEFAULT, USAGE_DEPTHSTENCIL, surface);
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !RenderTargetFormat(format)) return ERR_INVALIDCALL;
    if (const Result hooked = impl_->AskHook(CreateKind::Surface, format, USAGE_RENDERTARGET); Failed(hooked))
        return hooked;
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, POOL_DEFAULT, USAGE_RENDERTARGET, surface);
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !KnownTextureFormat(format) ||
        (pool != POOL_SYSTEMMEM && pool != POOL_SCRATCH))
        return ERR_INVALIDCALL;
    if (const Result hooked = impl_->AskHook(CreateKind::Surface, format, 0); Failed(hooked)) return hooked;
    return DeviceImpl::MakeSurface(this, impl_, width, height, format, pool, 0, surface);
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb) {
    DeviceImpl* d = impl_;
    if (!vb) return ERR_INVALIDCALL;
    *vb = nullptr;
    if (length == 0 || length > (256u << 20) || pool > POOL_SYSTEMMEM) return ERR_INVALIDCALL;
    if (const Result hooked = d->AskHook(CreateKind::VertexBuffer, FMT_UNKNOWN, usage); Failed(hooked)) return hooked;
    auto* v = new VertexBuffer::Impl;
    v->size = length;
    v->usage = usage;
    v->fvf = fvf;
    v->data.assign(length, 0);
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->Push([v] {
        glGenBuffers(1, &v->gl);
        glBindBuffer(GL_ARRAY_BUFFER, v->gl);
        glBufferData(GL_ARRAY_BUFFER, v->size, nullptr, GL_DYNAMIC_DRAW);  // the front copy belongs to the callers
    });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *vb = new VertexBuffer(this, pool, v);
    return OK;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib) {
    DeviceImpl* d = impl_;
    if (!ib) return ERR_INVALIDCALL;
    *ib = nullptr;
    if (length == 0 || length > (256u << 20) || pool > POOL_SYSTEMMEM ||
        (format != FMT_INDEX16 && format != FMT_INDEX32))
        return ERR_INVALIDCALL;
    if (const Result hooked = d->AskHook(CreateKind::IndexBuffer, format, usage); Failed(hooked)) return hooked;
    auto* v = new IndexBuffer::Impl;
    v->size = length;
    v->usage = usage;
    v->format = format;
    v->data.assign(length, 0);
    std::lock_guard<std::recursive_mutex> l(d->m);
    // Index data is sent through a neutral binding point: GL_ELEMENT_ARRAY_BUFFER belongs to the VAO.
    d->Push([v] {
        glGenBuffers(1, &v->gl);
        glBindBuffer(GL_COPY_WRITE_BUFFER, v->gl);
        glBufferData(GL_COPY_WRITE_BUFFER, v->size, nullptr, GL_DYNAMIC_DRAW);
    });
    if (pool == POOL_DEFAULT) ++d->liveDefault;
    *ib = new IndexBuffer(this, pool, v);
    return OK;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** decl) {
    if (!elements || !decl) return ERR_INVALIDCALL;
    *decl = nullptr;
    auto* di = new VertexDeclaration::Impl;
    for (uint32_t i = 0; i < count && elements[i].type != DECLTYPE_UNUSED; ++i) {
        const VertexElement& e = elements[i];
        if (e.type > DECLTYPE_UBYTE4N || e.usage > DECLUSAGE_SAMPLE || e.stream > 15) {
            delete di;
            return ERR_INVALIDCALL;
        }
        di->elements.push_back(e);
    }
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *decl = new VertexDeclaration(this, di);
    return OK;
}

Result DeviceImpl::MakeShader(Device* dev, DeviceImpl* d, const TranslatedProgram& program, ProgramKind kind, Shader** shader,
                  std::string* error) {
    if (!shader) return ERR_INVALIDCALL;
    *shader = nullptr;
    if (program.kind != kind) return ERR_INVALIDCALL;
    auto* si = new Shader::Impl;
    si->kind = kind;
    si->glsl = program.glsl;
    si->inputMask = program.inputMask;
    std::string log;
    const std::string src = kind == ProgramKind::Vertex ? VertexPrologue() + program.glsl + VertexEpilogue()
                                                        : PixelPrologue() + program.glsl + PixelEpilogue(0);
    d->Call([&] {
        si->gl = d->BkCompile(kind == ProgramKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, src, &log);
        si->variants[0] = si->gl;
    });
    if (!si->gl) {
        if (error) *error = log;
        delete si;
        return ERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> l(d->m);
    *shader = new Shader(dev, si);
    return OK;
}

Result Device::CreateVertexShader(const TranslatedProgram& program, Shader** shader) {
    return DeviceImpl::MakeShader(this, impl_, program, ProgramKind::Vertex, shader, nullptr);
}
Result Device::CreatePixelShader(const TranslatedProgram& program, Shader** shader) {
    return DeviceImpl::MakeShader(this, impl_, program, ProgramKind::Pixel, shader, nullptr);
}
Result Device::CreateShaderFromAssembly(std::string_view text, Shader** shader, std::string* error) {
    if (!shader) return ERR_INVALIDCALL;
    *shader = nullptr;
    TranslatedProgram program;
    std::string err;
    if (!TranslateShaderAssembly(text, program, err)) {
        if (error) *error = err;
        return ERR_INVALIDCALL;
    }
    return DeviceImpl::MakeShader(this, impl_, program, program.kind, shader, error);
}

Result Device::UpdateTexture(Texture* source, Texture* destination) {
    DeviceImpl* d = impl_;
    if (!source || !destination) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    Texture::Impl* s = source->impl();
    Texture::Impl* t = destination->impl();
    if (s->pool != POOL_SYSTEMMEM || t->pool != POOL_DEFAULT || s->format != t->format || s->width != t->width ||
        s->height != t->height || s->levels < t->levels || t->IsRenderTarget())
        return ERR_INVALIDCALL;
    for (uint32_t lv = 0; lv < t->levels; ++lv) {
        t->data[lv] = s->data[lv];
        const Rect r{0, 0, static_cast<int32_t>(t->LevelWidth(lv)), static_cast<int32_t>(t->LevelHeight(lv))};
        std::vector<uint8_t> bytes = s->data[lv];
        d->Push([d, t, lv, r, bytes = std::move(bytes)] { d->BkUpload(t, lv, r, bytes); });
    }
    return OK;
}

Result Device::ReadRenderTarget(Surface* renderTarget, std::vector<uint32_t>* argb) {
    DeviceImpl* d = impl_;
    if (!renderTarget || !argb) return ERR_INVALIDCALL;
    Surface::Impl* s = renderTarget->impl();
    const bool isRt = s->tex ? s->tex->IsRenderTarget() : (s->usage & USAGE_RENDERTARGET) != 0;
    if (!isRt) return ERR_INVALIDCALL;
    d->Call([d, s, argb] { d->BkReadTarget(s, argb); });
    return OK;
}

Result Device::GetRenderTargetData(Surface* renderTarget, Surface* destination) {
    if (!renderTarget || !destination) return ERR_INVALIDCALL;
    Surface::Impl* src = renderTarget->impl();
    Surface::Impl* dst = destination->impl();
    std::vector<uint32_t> px;
    {
        std::lock_guard<std::recursive_mutex> l(impl_->m);
        if (src->width != dst->width || src->height != dst->height || dst->pool != POOL_SYSTEMMEM ||
            IsBlockFormat(dst->format) || dst->IsDepth())
            return ERR_INVALIDCALL;
    }
    Result r = ReadRenderTarget(renderTarget, &px);
    if (Failed(r)) return r;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    std::vector<uint8_t>& out = dst->tex ? dst->tex->data[dst->level] : dst->data;
    if (out.empty()) return ERR_INVALIDCALL;
    const uint32_t bpp = BytesPerPixelOf(dst->format), pitch = RowPitchOf(dst->format, dst->width);
    for (uint32_t y = 0; y < dst->height; ++y)
        for (uint32_t x = 0; x < dst->width; ++x)
            StoreTexel(dst->format, px[static_cast<size_t>(y) * dst->width + x],
                       out.data() + static_cast<size_t>(y) * pitch + x * bpp);
    return OK;
}

Result Device::GetRenderTarget(uint32_t index, Surface** surface) {
    if (!surface || index != 0) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->rt;
    if (!impl_->rt) return ERR_NOTAVAILABLE;
    impl_->rt->AddRef();
    return OK;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    DeviceImpl* d = impl_;
    if (index != 0) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (!surface) surface = d->backBuffer;
    Surface::Impl* s = surface->impl();
    const bool isRt = s->tex ? s->tex->IsRenderTarget() : (s->usage & USAGE_RENDERTARGET) != 0;
    if (!isRt) return ERR_INVALIDCALL;
    d->Bind<Surface>(d->rt, surface);
    // Like Direct3D, a new target resets the viewport to its full size.
    d->st.vp = Viewport{0, 0, s->width, s->height, 0.0f, 1.0f};
    Viewport vp = d->st.vp;
    d->Push([d, s, vp] {
        d->bk.rt = s;
        d->bk.targetDirty = true;
        d->bk.st.vp = vp;
        d->bk.vpDirty = true;
        ++d->bk.verVp;
    });
    return OK;
}

Result Device::GetDepthStencilSurface(Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->ds;
    if (!impl_->ds) return ERR_NOTAVAILABLE;
    impl_->ds->AddRef();
    return OK;
}

Result Device::SetDepthStencilSurface(Surface* surface) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (surface && !surface->impl()->IsDepth()) return ERR_INVALIDCALL;
    d->Bind<Surface>(d->ds, surface);
    Surface::Impl* s = surface ? surface->impl() : nullptr;
    d->Push([d, s] {
        d->bk.ds = s;
        d->bk.targetDirty = true;
    });
    return OK;
}

Result Device::GetBackBuffer(Surface** surface) {
    if (!surface) return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    *surface = impl_->backBuffer;
    impl_->backBuffer->AddRef();
    return OK;
}

// ---- bindings

Result Device::SetTexture(uint32_t stage, Texture* texture) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stage >= kSamplerCount) return ERR_INVALIDCALL;
    if (texture && !texture->impl()->hasGl) return ERR_INVALIDCALL;  // system-memory textures are not drawn
    if (d->tex[stage] == texture) return OK;
    d->Bind<Texture>(d->tex[stage], texture);
    if (stage >= static_cast<uint32_t>(kDrawStages)) return OK;
    Texture::Impl* t = texture ? texture->impl() : nullptr;
    d->Push([d, stage, t] {
        if ((d->bk.tex[stage] == nullptr) != (t == nullptr)) d->bk.ffPixelDirty = true;
        d->bk.tex[stage] = t;
        d->bk.texDirty = true;
    });
    return OK;
}

Texture* Device::GetTexture(uint32_t stage) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    return stage < kSamplerCount ? impl_->tex[stage] : nullptr;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (stream != 0) return stream < 16 && !vb ? OK : ERR_INVALIDCALL;
    if (vb && (offset > vb->GetSize() || stride == 0 || stride > 512)) return ERR_INVALIDCALL;
    d->Bind<VertexBuffer>(d->vb, vb);
    d->vbOffset = offset;
    d->vbStride = stride;
    VertexBuffer::Impl* v = vb ? vb->impl() : nullptr;
    d->Push([d, v, offset, stride] {
        d->bk.vb = v;
        d->bk.vbOffset = offset;
        d->bk.vbStride = stride;
    });
    return OK;
}

Result Device::SetIndices(IndexBuffer* ib) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->Bind<IndexBuffer>(d->ib, ib);
    IndexBuffer::Impl* v = ib ? ib->impl() : nullptr;
    d->Push([d, v] { d->bk.ib = v; });
    return OK;
}

Result Device::SetFVF(uint32_t fvf) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (fvf != 0 && FvfStride(fvf) == 0) return ERR_INVALIDCALL;
    d->fvf = fvf;
    d->useDecl = false;
    d->Push([d, fvf] {
        d->bk.fvf = fvf;
        d->bk.useDecl = false;
    });
    return OK;
}

Result Device::GetFVF(uint32_t* fvf) const {
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    if (!fvf) return ERR_INVALIDCALL;
    *fvf = impl_->useDecl ? 0 : impl_->fvf;
    return OK;
}

Result Device::SetVertexDeclaration(VertexDeclaration* decl) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    d->Bind<VertexDeclaration>(d->decl, decl);
    d->useDecl = decl != nullptr;
    VertexDeclaration::Impl* di = decl ? decl->impl() : nullptr;
    d->Push([d, di] {
        d->bk.decl = di;
        d->bk.useDecl = di != nullptr;
    });
    return OK;
}

Result Device::SetVertexShader(Shader* shader) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (shader && shader->Kind() != ProgramKind::Vertex) return ERR_INVALIDCALL;
    d->Bind<Shader>(d->vs, shader);
    Shader::Impl* si = shader ? shader->impl() : nullptr;
    d->Push([d, si] { d->bk.vs = si; });
    return OK;
}

Result Device::SetPixelShader(Shader* shader) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    if (shader && shader->Kind() != ProgramKind::Pixel) return ERR_INVALIDCALL;
    d->Bind<Shader>(d->ps, shader);
    Shader::Impl* si = shader ? shader->impl() : nullptr;
    d->Push([d, si] {
        d->bk.ps = si;
        ++d->bk.verMisc;  // the specular add belongs to the fixed stages only
    });
    return OK;
}

Result Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    DeviceImpl* d = impl_;
    if (!data || start >= static_cast<uint32_t>(kVertexConstantCount) ||
        count > static_cast<uint32_t>(kVertexConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    std::memcpy(d->st.vsC + start * 4, data, count * 16);
    std::vector<float> copy(data, data + count * 4);
    d->Push([d, start, copy = std::move(copy)] {
        std::memcpy(d->bk.st.vsC + start * 4, copy.data(), copy.size() * 4);
        ++d->bk.verVsC;
    });
    return OK;
}

Result Device::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const {
    if (!data || start >= static_cast<uint32_t>(kVertexConstantCount) ||
        count > static_cast<uint32_t>(kVertexConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(impl_->m);
    std::memcpy(data, impl_->st.vsC + start * 4, count * 16);
    return OK;
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
    DeviceImpl* d = impl_;
    if (!data || start >= static_cast<uint32_t>(kPixelConstantCount) ||
        count > static_cast<uint32_t>(kPixelConstantCount) - start)
        return ERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> l(d->m);
    std::memcpy(d->st.psC + start * 4, data, count * 16);
    std::vector<float> copy(data, data + count * 4);
    d->Push([d, start, copy = std::move(copy)] {
        std::memcpy(d->bk.st.psC + start * 4, copy.data(), copy.size() * 4);
        ++d->bk.verPsC;
    });
    return OK;
}

// ---- draws

Result Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !d->vb || d->vbStride == 0) return ERR_INVALIDCALL;
    const uint64_t avail = (d->vb->GetSize() - d->vbOffset) / d->vbStride;
    if (static_cast<uint64_t>(startVertex) + n > avail) return ERR_INVALIDCALL;
    if (d->lost) return OK;
    d->Push([d, type, startVertex, n] {
        Backend& b = d->bk;
        if (!b.vb || !d->BkPrepareDraw()) return;
        d->BkSetupAttribs(b.vb->gl, b.vbOffset, b.vbStride);
        glDrawArrays(GlPrim(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(n));
    });
    return OK;
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    (void)minIndex;
    (void)numVertices;
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !d->vb || !d->ib || d->vbStride == 0) return ERR_INVALIDCALL;
    const uint32_t isize = d->ib->GetFormat() == FMT_INDEX16 ? 2 : 4;
    if (static_cast<uint64_t>(startIndex) + n > d->ib->GetSize() / isize) return ERR_INVALIDCALL;
    // Every index must address a vertex inside the stream.
    {
        const uint64_t avail = (d->vb->GetSize() - d->vbOffset) / d->vbStride;
        const uint8_t* idx = d->ib->impl()->data.data() + static_cast<size_t>(startIndex) * isize;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, idx + static_cast<size_t>(i) * isize, isize);
            const int64_t vert = static_cast<int64_t>(v) + baseVertex;
            if (vert < 0 || static_cast<uint64_t>(vert) >= avail) return ERR_INVALIDCALL;
        }
    }
    if (d->lost) return OK;
    d->Push([d, type, baseVertex, startIndex, n, isize] {
        Backend& b = d->bk;
        if (!b.vb || !b.ib || !d->BkPrepareDraw()) return;
        d->BkSetupAttribs(b.vb->gl, b.vbOffset, b.vbStride);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ib->gl);
        glDrawElementsBaseVertex(GlPrim(type), static_cast<GLsizei>(n), isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * isize), baseVertex);
    });
    return OK;
}

Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !vertices || stride == 0 || stride > 512) return ERR_INVALIDCALL;
    // Direct3D leaves stream 0 unset after an immediate draw.
    d->Bind<VertexBuffer>(d->vb, nullptr);
    d->vbOffset = d->vbStride = 0;
    if (d->lost) return OK;
    const auto* p = static_cast<const uint8_t*>(vertices);
    std::vector<uint8_t> bytes(p, p + static_cast<size_t>(n) * stride);
    d->Push([d, type, n, stride, bytes = std::move(bytes)] {
        Backend& b = d->bk;
        b.vb = nullptr;
        if (!d->BkPrepareDraw()) return;
        glBindBuffer(GL_ARRAY_BUFFER, b.upVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
        d->BkSetupAttribs(b.upVbo, 0, stride);
        glDrawArrays(GlPrim(type), 0, static_cast<GLsizei>(n));
    });
    return OK;
}

Result Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                      const void* indices, Format indexFormat, const void* vertices, uint32_t stride) {
    DeviceImpl* d = impl_;
    std::lock_guard<std::recursive_mutex> l(d->m);
    const uint32_t n = VertexCountOf(type, primitiveCount);
    if (n == 0 || !vertices || !indices || stride == 0 || stride > 512 || numVertices == 0 ||
        (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32))
        return ERR_INVALIDCALL;
    const uint32_t isize = indexFormat == FMT_INDEX16 ? 2 : 4;
    const uint64_t vertexCount = static_cast<uint64_t>(minIndex) + numVertices;
    std::vector<uint8_t> idx(static_cast<const uint8_t*>(indices), static_cast<const uint8_t*>(indices) + n * isize);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, idx.data() + static_cast<size_t>(i) * isize, isize);
        if (v >= vertexCount) return ERR_INVALIDCALL;
    }
    d->Bind<VertexBuffer>(d->vb, nullptr);
    d->Bind<IndexBuffer>(d->ib, nullptr);
    d->vbOffset = d->vbStride = 0;
    if (d->lost) return OK;
    const auto* p = static_cast<const uint8_t*>(vertices);
    std::vector<uint8_t> bytes(p, p + vertexCount * stride);
    d->Push([d, type, n, stride, isize, bytes = std::move(bytes), idx = std::move(idx)] {
        Backend& b = d->bk;
        b.vb = nullptr;
        b.ib = nullptr;
        if (!d->BkPrepareDraw()) return;
        glBindBuffer(GL_ARRAY_BUFFER, b.upVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
        d->BkSetupAttribs(b.upVbo, 0, stride);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.upIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size()), idx.data(), GL_STREAM_DRAW);
        glDrawElements(GlPrim(type), static_cast<GLsizei>(n), isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, nullptr);
    });
    return OK;
}

}  // namespace plat::gpu
