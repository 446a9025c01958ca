#pragma once
// The device's own parts shared by its source files: the state shadows, the
// device-thread mirror of them and the device record. Device files only.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/gpu_internal.h"

namespace plat {
class Window;
}

namespace plat::gpu {

// ---------------------------------------------------------------- states

inline float AsFloat(uint32_t v) {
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
inline constexpr RsDefault kRsDefaults[] = {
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

inline bool ValidTss(uint32_t t) { return (t >= 1 && t <= 11) || (t >= 22 && t <= 24) || (t >= 26 && t <= 28) || t == 32; }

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

inline void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    out = r;
}

inline GLenum GlBlend(uint32_t b) {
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
inline GLenum GlBlendOp(uint32_t op) {
    switch (op) {
        case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
        case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
        case BLENDOP_MIN: return GL_MIN;
        case BLENDOP_MAX: return GL_MAX;
        default: return GL_FUNC_ADD;
    }
}
inline GLenum GlCmp(uint32_t c) {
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
inline GLenum GlAddress(uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
        case TADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
        default: return GL_REPEAT;
    }
}
inline GLenum GlPrim(uint32_t t) {
    switch (t) {
        case PT_POINTLIST: return GL_POINTS;
        case PT_LINELIST: return GL_LINES;
        case PT_LINESTRIP: return GL_LINE_STRIP;
        case PT_TRIANGLELIST: return GL_TRIANGLES;
        case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLE_FAN;
    }
}

inline bool KnownTextureFormat(Format f) {
    switch (f) {
        case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5:
        case FMT_A4R4G4B4: case FMT_R8G8B8: case FMT_DXT1: case FMT_DXT2: case FMT_DXT3: case FMT_DXT4:
        case FMT_DXT5: return true;
        default: return false;
    }
}
inline bool RenderTargetFormat(Format f) {
    return f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8 || f == FMT_R5G6B5 || f == FMT_X1R5G5B5 || f == FMT_A1R5G5B5 ||
           f == FMT_A4R4G4B4;
}

// Storage of a render target: what is drawn reads back as the format would
// hold it (5-6-5 precision; no alpha channel, so destination alpha is one).
inline GLenum TargetInternalFormat(Format f) {
    switch (f) {
        case FMT_R5G6B5: return GL_RGB565;
        case FMT_X8R8G8B8: return GL_RGB8;
        default: return GL_RGBA8;
    }
}

// Storage of a texture that is drawn with: 16-bit formats keep their 16 bits
// (they sample to the same 8-bit values as an 8-bit copy would), the others
// take RGBA8.
inline GLenum SampledInternalFormat(Format f) {
    switch (f) {
        case FMT_R5G6B5: return GL_RGB565;
        case FMT_A4R4G4B4: return GL_RGBA4;
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5: return GL_RGB5_A1;
        default: return GL_RGBA8;
    }
}

// Upload layout of a texel format.
struct GlPixel {
    GLenum format, type;
    bool opaque;
};
inline GlPixel GlPixelOf(Format f) {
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
inline GLenum GlCompressed(Format f) {
    if (f == FMT_DXT1) return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    if (f == FMT_DXT2 || f == FMT_DXT3) return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// A8R8G8B8 to another texel format (render-target reads into 16-bit surfaces).
inline void StoreTexel(Format f, uint32_t argb, uint8_t* out) {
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

    GLuint fbo = 0, readFbo = 0, copyFbo = 0, vao = 0, upVbo = 0, upIbo = 0;
    // Draws from client memory write their vertices and indices one after
    // another into these two buffers, which keep their storage and are
    // orphaned only when full: the driver is not asked for new storage each
    // call. Bytes each holds and the next free offset.
    size_t upVboSize = 0, upVboAt = 0, upIboSize = 0, upIboAt = 0;
    GLuint samplers[kDrawStages] = {};
    // What the GL last received of the blend and the sampler states, so that
    // a changed state sends only the values that differ (a sampler's filter
    // alone, not its six values). Not known after the context was used
    // behind the device's back.
    struct SentBlend {
        bool known = false, on = false;
        GLenum func[4] = {}, op[2] = {};
    } sentBlend;
    struct SentSampler {
        bool known = false;
        GLenum wrapS = 0, wrapT = 0, mag = 0, min = 0;
        uint32_t border = 0, lodBias = 0;
    } sentSampler[kDrawStages];
    GLuint ffPixel = 0;  // current fixed-function pixel shader object
    unsigned ffVariant = 0;
    GLuint boundFbo = 0;
    GLuint boundTex[kDrawStages] = {};
    std::map<std::string, GLuint> ffPixelCache;
    std::map<uint32_t, GLuint> ffVertexCache;
    const std::pair<const uint32_t, GLuint>* ffVertexLast = nullptr;  // the entry of the last draw's format
    std::unordered_map<uint64_t, Program> programs;
    Program* current = nullptr;  // in use, made of these two shader objects
    GLuint currentVs = 0, currentFs = 0;
    uint32_t enabledAttribs = 0;
    bool s3tc = false;
    bool clearTexture = false;  // glClearTexSubImage is there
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
    LockFailureHook lockFailHook;
    std::atomic<bool> driverWork{false};  // the driver compiled since the last exit-handler registration
    void NoteDriverWork();

    // The failure hook's answer for a creation (OK without a hook, and for
    // resources in system memory).
    Result AskHook(CreateKind kind, Format format, uint32_t usage, Pool pool) {
        if (pool == POOL_SYSTEMMEM || pool == POOL_SCRATCH) return OK;
        CreateFailureHook hook;
        {
            std::lock_guard<std::recursive_mutex> l(m);
            hook = failHook;
        }
        if (!hook) return OK;
        const Result r = hook(kind, format, usage);
        return Failed(r) ? r : OK;
    }
    // The lock hook's answer for a buffer lock (OK without a hook, and for
    // buffers in system memory).
    Result AskLockHook(CreateKind kind, Pool pool) {
        if (pool != POOL_DEFAULT) return OK;
        LockFailureHook hook;
        {
            std::lock_guard<std::recursive_mutex> l(m);
            hook = lockFailHook;
        }
        if (!hook) return OK;
        const Result r = hook(kind);
        return Failed(r) ? r : OK;
    }
    bool MakeOwnTargets(const PresentParams& p);

    // Unattended runs that keep only some frames skip the draws, clears and
    // copies of the others (Device::SkipDraws). What each colour target holds
    // that skipped work left wrong is kept as boxes, with the latest frame
    // that left it so; work that reads such a part passes it on (front state).
    struct Stale {
        std::vector<Rect> boxes;
        uint32_t frame = 0;
    };
    bool skipDraws = false;
    uint32_t skipFrame = 0;
    std::unordered_map<const void*, Stale> stale;
    uint32_t blindFrame = 0;  // the latest frame a read of a target met, 0 none
    std::vector<const void*> redrawPending;  // Device::Redraws, until their first work
    void TakeRedraw(const Surface::Impl* s);
    static const void* StaleKey(const Surface::Impl* s) {
        return s->tex ? static_cast<const void*>(s->tex) : static_cast<const void*>(s);
    }
    const Stale* StaleOf(const void* key) const;
    // The frame that left part of rectangle r of s wrong, 0 when none did.
    uint32_t StaleFrameOver(const Surface::Impl* s, const Rect& r) const;
    void MarkStale(const Surface::Impl* s, const Rect& r, uint32_t frame);
    // A draw into the bound target's viewport; true when it is skipped.
    bool StaleDraw();
    // Work that writes rectangle r of s whole, from texels that skipped work
    // of frame `from` left wrong (0: from sound ones); true when skipped.
    bool StaleWrite(const Surface::Impl* s, const Rect& r, uint32_t from);
    // A read of s: notes the frame that left part of it wrong.
    void StaleRead(const Surface::Impl* s);

    Backend bk;  // device thread only

    template <class F>
    uint64_t Push(F&& fn) {
        return queue.Push(std::forward<F>(fn));
    }
    template <class F>
    void Call(F&& fn) {
        queue.WaitDone(queue.Push(std::forward<F>(fn)));
    }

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
                             Shader** shader, std::string* error, Device::Compile when = Device::Compile::Now);
    void DestroyResource(Resource* r);
    void SetDefaults();

    // device thread
    void BkInit();
    void BkShutdown();
    void BkCreateTexture(Texture::Impl* t);
    // GL storage of one level, with texels (whole level, upload layout) or empty.
    void BkStoreLevel(Texture::Impl* t, uint32_t level, const void* texels);
    // The texture's name with storage for every level (made empty where missing).
    GLuint BkTexture(Texture::Impl* t);
    // The texture a render-target or depth surface lives in, with its storage.
    GLuint BkSurfaceTexture(Surface::Impl* s);
    void BkAttach(Surface::Impl* rt, Surface::Impl* ds);
    // Texels of a rectangle (rows of its width, whole blocks for BC formats).
    void BkUpload(Texture::Impl* t, uint32_t level, Rect r, const uint8_t* bytes, size_t size);
    void BkCreateSurface(Surface::Impl* s);
    // Clears rectangles of the bound target by filling its texels directly
    // (no draw); false when the target or the values do not allow it.
    bool BkFillClear(const std::vector<Rect>& rects, uint32_t flags, uint32_t argb, float z);
    // A shader's GL object, compiled now if its compile was deferred; 0 when it fails.
    GLuint BkShaderObject(Shader::Impl* s);
    void BkBindTarget();
    void BkForgetTexture(GLuint gl) {
        for (GLuint& b : bk.boundTex)
            if (b == gl) b = 0;
        bk.texDirty = true;
    }
    void BkApply();
    // The GL state was changed outside the device: every state is sent again.
    void BkForgetGlState();
    bool BkPrepareDraw();
    void BkSetupAttribs(GLuint buffer, size_t offset, uint32_t stride);
    void BkDrawLastPixels(const std::vector<uint32_t>& ends, int32_t baseVertex);
    // Copies size bytes into the bound stream buffer of target at a multiple
    // of align; returns that offset.
    size_t BkStream(GLenum target, const void* data, size_t size, size_t align);
    GLuint BkCompile(GLenum type, const std::string& src, std::string* log);
    Program* BkProgram(GLuint vs, GLuint fs);
    void BkReadTarget(Surface::Impl* s, std::vector<uint32_t>* out);
};

}  // namespace plat::gpu
