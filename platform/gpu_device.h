#pragma once
// The graphics device: the Direct3D 9 model (states, resources, draws, lost
// device) carried out through OpenGL 3.3 core. Numbers that flow through the
// engine and its data (state numbers, formats, error codes, vertex formats)
// have the Direct3D 9 values.
//
// Threads: any thread may call the device. All GL work runs on one device
// thread in call order; calls that return data (reads, locks of device
// memory) wait for it. Resources are reference counted like COM objects.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu_program.h"

namespace plat {
class Window;
}

namespace plat::gpu {

using Result = int32_t;
constexpr Result OK = 0;
constexpr Result ERR_FAIL = static_cast<Result>(0x80004005u);
constexpr Result ERR_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
constexpr Result ERR_INVALIDCALL = static_cast<Result>(0x8876086Cu);
constexpr Result ERR_NOTAVAILABLE = static_cast<Result>(0x8876086Au);
constexpr Result ERR_DEVICELOST = static_cast<Result>(0x88760868u);
constexpr Result ERR_DEVICENOTRESET = static_cast<Result>(0x88760869u);
constexpr Result ERR_OUTOFVIDEOMEMORY = static_cast<Result>(0x8876017Cu);
inline bool Failed(Result r) { return r < 0; }

// ---- formats, pools, usages, lock flags ----
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_D16 = 80,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_DXT1 = 0x31545844u,  // 'D','X','T','1'
    FMT_DXT2 = 0x32545844u,
    FMT_DXT3 = 0x33545844u,
    FMT_DXT4 = 0x34545844u,
    FMT_DXT5 = 0x35545844u,
};
enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };
enum Usage : uint32_t {
    USAGE_RENDERTARGET = 0x1,
    USAGE_DEPTHSTENCIL = 0x2,
    USAGE_WRITEONLY = 0x8,
    USAGE_SOFTWAREPROCESSING = 0x10,
    USAGE_DYNAMIC = 0x200,
};
enum LockFlag : uint32_t {
    LOCK_READONLY = 0x10,
    LOCK_NOSYSLOCK = 0x800,
    LOCK_NOOVERWRITE = 0x1000,
    LOCK_DISCARD = 0x2000,
};

// ---- render states (values are Direct3D 9's) ----
enum RenderStateType : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_DEPTHBIAS = 195,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
constexpr uint32_t kRenderStateCount = 256;  // numbers 0..255; unknown ones are refused

enum FillMode : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Cmp : uint32_t {
    CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4,
    CMP_GREATER = 5, CMP_NOTEQUAL = 6, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8,
};
enum Blend : uint32_t {
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9, BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11,
};
enum BlendOp : uint32_t {
    BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4, BLENDOP_MAX = 5,
};
enum FogMode : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
enum ZBufferType : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1 };

// ---- texture-stage states ----
enum TextureStageStateType : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
    TSS_COLORARG0 = 26,
    TSS_ALPHAARG0 = 27,
    TSS_RESULTARG = 28,
    TSS_CONSTANT = 32,
};
constexpr uint32_t kStageCount = 8;  // stages 0..7 accept states; 0..3 are drawn
enum TextureOp : uint32_t {
    TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4,
    TOP_MODULATE2X = 5, TOP_MODULATE4X = 6, TOP_ADD = 7, TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9, TOP_SUBTRACT = 10, TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDCURRENTALPHA = 16,
};
enum TextureArg : uint32_t {
    TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_SPECULAR = 4,
    TA_TEMP = 5, TA_CONSTANT = 6, TA_COMPLEMENT = 0x10, TA_ALPHAREPLICATE = 0x20,
};

// ---- sampler states ----
enum SamplerStateType : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};
constexpr uint32_t kSamplerCount = 16;  // samplers 0..15 accept states; 0..3 are drawn
enum TextureAddress : uint32_t {
    TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4, TADDRESS_MIRRORONCE = 5,
};
enum TextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3 };

// ---- transforms, primitives, clears, vertex formats ----
enum TransformType : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256 };
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1, PT_LINELIST = 2, PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4, PT_TRIANGLESTRIP = 5, PT_TRIANGLEFAN = 6,
};
enum ClearFlag : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };
enum Fvf : uint32_t {
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004,
    FVF_POSITION_MASK = 0x00E,
    FVF_NORMAL = 0x010,
    FVF_PSIZE = 0x020,
    FVF_DIFFUSE = 0x040,
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_TEX1 = 0x100,
    FVF_TEX2 = 0x200,
};
// The 32-byte layout of 2D drawing: x, y, z, rhw, diffuse, specular, u, v.
constexpr uint32_t kFvfTmpVtex = FVF_XYZRHW | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEX1;  // 452

// Vertex declaration elements.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0, DECLTYPE_FLOAT2 = 1, DECLTYPE_FLOAT3 = 2, DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4, DECLTYPE_UBYTE4 = 5, DECLTYPE_SHORT2 = 6, DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8, DECLTYPE_UNUSED = 17,
};
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0, DECLUSAGE_BLENDWEIGHT = 1, DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3, DECLUSAGE_PSIZE = 4, DECLUSAGE_TEXCOORD = 5, DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7, DECLUSAGE_TESSFACTOR = 8, DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10, DECLUSAGE_FOG = 11, DECLUSAGE_DEPTH = 12, DECLUSAGE_SAMPLE = 13,
};
struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = DECLTYPE_FLOAT4;
    uint8_t method = 0;
    uint8_t usage = DECLUSAGE_POSITION;
    uint8_t usageIndex = 0;
};
// The element list ends at the first element with type DECLTYPE_UNUSED (or at count).

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};
struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major, row vectors
};
struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};
struct SurfaceDesc {
    Format format = FMT_UNKNOWN;
    uint32_t usage = 0;
    Pool pool = POOL_DEFAULT;
    uint32_t width = 0, height = 0;
};
struct DisplayMode {
    uint32_t width = 0, height = 0;
    uint32_t refreshRate = 0;  // Hz, 0 when unknown
    Format format = FMT_UNKNOWN;  // FMT_X8R8G8B8 or FMT_R5G6B5
};
struct PresentParams {
    uint32_t backBufferWidth = 0, backBufferHeight = 0;  // 0: the window's client size
    // X8R8G8B8, A8R8G8B8 or R5G6B5; FMT_UNKNOWN takes the desktop's format.
    Format backBufferFormat = FMT_X8R8G8B8;
    bool windowed = true;
    bool autoDepthStencil = true;
    Format autoDepthFormat = FMT_D16;
    bool immediate = true;  // presentation interval immediate (swap interval 0)
};
struct Caps {
    uint32_t maxVertexShaderConst = 96;
    uint32_t vertexShaderVersion = 0xFFFE0101;  // vs.1.1
    uint32_t pixelShaderVersion = 0xFFFF0101;   // ps.1.1
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t maxSimultaneousTextures = 4;
    bool s3tcNative = false;  // BC blocks uploaded as is (else decoded on upload)
};

class Device;

// Reference-counted device object (AddRef/Release like COM). The last
// Release frees it; GL objects go after every earlier queued command.
class Resource {
public:
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    Pool GetPool() const { return pool_; }
    Device* GetDevice() const { return device_; }

protected:
    Resource(Device* device, Pool pool);
    uint32_t RefCount() const { return refs_.load(); }
    virtual ~Resource();
    friend class Device;
    friend struct DeviceImpl;
    Device* device_;
    Pool pool_;

private:
    std::atomic<uint32_t> refs_{1};
};

class Texture;

// A 2D image: a level of a texture, a depth surface, the back buffer or an
// off-screen plain surface.
class Surface : public Resource {
public:
    Result GetDesc(SurfaceDesc* desc) const;
    // rect null = whole surface. BC rectangles must be 4-aligned.
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
    Result UnlockRect();
    Texture* GetContainer() const { return texture_; }  // no reference added
    uint32_t AddRef() override;  // a texture level lives as long as its texture
    uint32_t Release() override;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend class Texture;
    friend struct DeviceImpl;
    Surface(Device* device, Pool pool, Impl* impl, Texture* texture);
    ~Surface() override;
    Impl* impl_;
    Texture* texture_;  // owner for texture levels (they share its life)
};

class Texture : public Resource {
public:
    uint32_t GetLevelCount() const;
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
    // Adds a reference to the returned surface, as Direct3D does.
    Result GetSurfaceLevel(uint32_t level, Surface** surface);
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
    // Marks a region of level 0 (null = all) for the next UpdateTexture from
    // this texture. Every level is sent whole anyway, so this only checks it.
    Result AddDirtyRect(const Rect* rect);

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend struct DeviceImpl;
    Texture(Device* device, Pool pool, Impl* impl);
    ~Texture() override;
    Impl* impl_;
};

class VertexBuffer : public Resource {
public:
    // offset 0 and size 0 lock the whole buffer.
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();
    uint32_t GetSize() const;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend struct DeviceImpl;
    VertexBuffer(Device* device, Pool pool, Impl* impl);
    ~VertexBuffer() override;
    Impl* impl_;
};

class IndexBuffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();
    uint32_t GetSize() const;
    Format GetFormat() const;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend struct DeviceImpl;
    IndexBuffer(Device* device, Pool pool, Impl* impl);
    ~IndexBuffer() override;
    Impl* impl_;
};

class VertexDeclaration : public Resource {
public:
    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend struct DeviceImpl;
    VertexDeclaration(Device* device, Impl* impl);
    ~VertexDeclaration() override;
    Impl* impl_;
};

// A translated vs.1.1 / ps.1.1 program (see gpu_program.h).
class Shader : public Resource {
public:
    ProgramKind Kind() const;
    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class Device;
    friend struct DeviceImpl;
    Shader(Device* device, Impl* impl);
    ~Shader() override;
    Impl* impl_;
};
using VertexShader = Shader;
using PixelShader = Shader;

struct DeviceImpl;

// What a creation makes, for the failure hook. Surface: a render-target
// surface (CreateRenderTarget).
enum class CreateKind { Texture, RenderTargetTexture, Surface, DepthSurface, VertexBuffer, IndexBuffer };
// Test hook asked before each creation of a device resource (default or
// managed pool) that passed its checks: OK lets it go on, any failure code
// (ERR_INVALIDCALL, ERR_OUTOFVIDEOMEMORY, ERR_OUTOFMEMORY, ERR_NOTAVAILABLE
// for an unsupported format) is returned by the creation instead. Resources
// in system memory never ask, so their copies in device memory can be made
// to fail alone. Vertex buffers pass FMT_UNKNOWN. The device's own back
// buffer and depth surface never ask.
using CreateFailureHook = std::function<Result(CreateKind kind, Format format, uint32_t usage)>;
// Test hook asked before each lock of a vertex or index buffer in device
// memory (default pool; kind VertexBuffer or IndexBuffer): a failure code is
// returned by the lock instead. Buffers in system memory never ask.
using LockFailureHook = std::function<Result(CreateKind kind)>;

class Device {
public:
    // Makes a GL 3.3 core context for the window and starts the device thread.
    // Returns null (and a reason in error) when no context can be made.
    static std::unique_ptr<Device> Create(Window& window, const PresentParams& params,
                                          std::string* error = nullptr);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Caps GetCaps() const;
    std::string GetRendererName() const;  // the GL renderer string

    // The desktop's mode (display 0), available before any device exists.
    static Result GetAdapterDisplayMode(DisplayMode* mode);
    // The mode the device presents in: the desktop's when windowed, else the
    // back buffer's size and format.
    Result GetDisplayMode(DisplayMode* mode) const;

    // Vertex processing in software or hardware: both run the same way here;
    // the setting is kept and answered.
    Result SetSoftwareVertexProcessing(bool software);
    bool GetSoftwareVertexProcessing() const;

    // Test hook for failing creations (see CreateFailureHook); null removes it.
    void SetCreateFailureHook(CreateFailureHook hook);
    // Test hook for failing buffer locks (see LockFailureHook); null removes it.
    void SetLockFailureHook(LockFailureHook hook);

    // ---- lost device ----
    // OK, ERR_DEVICELOST (still lost) or ERR_DEVICENOTRESET (reset now).
    Result TestCooperativeLevel();
    // Fails with ERR_INVALIDCALL while default-pool resources are still alive,
    // or while the caller holds a reference to the back buffer or the
    // automatic depth surface (from GetBackBuffer, GetRenderTarget,
    // GetDepthStencilSurface). The device's own bindings do not count.
    Result Reset(const PresentParams& params);
    // Test hook: the device becomes lost; after `framesLost` further
    // TestCooperativeLevel calls it reports ERR_DEVICENOTRESET.
    void SimulateDeviceLost(int framesLost = 0);

    // ---- frames ----
    Result BeginScene();
    Result EndScene();
    Result Present();
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    // Waits until every queued command has run on the GL thread.
    void Flush();

    // ---- states ----
    Result SetRenderState(uint32_t state, uint32_t value);
    Result GetRenderState(uint32_t state, uint32_t* value) const;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    Result GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    Result GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const;
    Result SetTransform(uint32_t type, const Matrix* m);
    Result GetTransform(uint32_t type, Matrix* m) const;
    Result SetViewport(const Viewport* vp);
    Result GetViewport(Viewport* vp) const;
    Result SetScissorRect(const Rect* rect);

    // ---- resources ----
    // levels 0 = full mip chain. Render targets: POOL_DEFAULT, one level.
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** texture);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** surface);
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, Surface** surface);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib);
    Result CreateVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** decl);
    Result CreateVertexShader(const TranslatedProgram& program, Shader** shader);
    Result CreatePixelShader(const TranslatedProgram& program, Shader** shader);
    // When a program's GL compile runs: at creation (a failure refuses it) or
    // at the first draw that uses it (a failure then skips those draws), so
    // that programs never drawn with cost nothing.
    enum class Compile { Now, AtFirstDraw };
    // Translates the assembly text and creates the shader (ERR_INVALIDCALL and
    // the translator's or compiler's message in error on failure).
    Result CreateShaderFromAssembly(std::string_view text, Shader** shader, std::string* error = nullptr,
                                    Compile when = Compile::Now);

    // Copies a system-memory texture into a default-pool texture of the same
    // format and size (all levels the destination has). The texels are taken
    // at the call (the source may change after it) and reach the destination
    // in order with the draws; from the second update on, only the rectangle
    // that changed since the last one is sent.
    Result UpdateTexture(Texture* source, Texture* destination);
    // Reads a render-target surface into a system-memory surface of the same size and format.
    Result GetRenderTargetData(Surface* renderTarget, Surface* destination);
    // Copies a rectangle of one render target into a rectangle of another
    // (null = the whole surface), scaled with point or linear filtering when
    // the sizes differ. No state, viewport or scissor applies.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destinationRect,
                       TextureFilter filter);
    // Convenience for tests and screenshots: the target's pixels as A8R8G8B8
    // values, rows top first.
    Result ReadRenderTarget(Surface* renderTarget, std::vector<uint32_t>* argb);

    // Adds a reference. Index 0 only.
    Result GetRenderTarget(uint32_t index, Surface** surface);
    Result SetRenderTarget(uint32_t index, Surface* surface);  // null = back buffer
    Result GetDepthStencilSurface(Surface** surface);
    Result SetDepthStencilSurface(Surface* surface);  // null = none
    Result GetBackBuffer(Surface** surface);

    // ---- bindings ----
    Result SetTexture(uint32_t stage, Texture* texture);  // no reference kept beyond the binding
    Texture* GetTexture(uint32_t stage) const;           // no reference added
    Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride);
    Result SetIndices(IndexBuffer* ib);
    Result SetFVF(uint32_t fvf);
    Result GetFVF(uint32_t* fvf) const;
    Result SetVertexDeclaration(VertexDeclaration* decl);
    Result SetVertexShader(Shader* shader);  // null = fixed function
    Result SetPixelShader(Shader* shader);   // null = fixed function
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);

    // ---- draws ----
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                  const void* indices, Format indexFormat, const void* vertices, uint32_t stride);

    // ---- skipped frames ----
    // While skip is set, draws, clears and copies between targets do nothing
    // but note the parts of their targets they leave wrong, as left by frame
    // `frame`; uploads, states and bindings go on as ever. Draws that read a
    // wrong part pass it on to their own target, and work that covers a part
    // again from sound texels makes it sound.
    void SkipDraws(bool skip, uint32_t frame);
    // The work that comes next draws every texel of the surface (null: the
    // back buffer) that is read again, as a frame draws its picture: what
    // skipped work left in it is forgotten at that work's first draw.
    void Redraws(Surface* surface);
    // The latest frame whose skipped work the reads of targets met since the
    // last call (0: none), then none.
    uint32_t TakeBlindRead();
    // The latest frame whose skipped work left part of the surface (null: the
    // back buffer) wrong; 0 when all of it is sound.
    uint32_t StaleFrame(Surface* surface) const;

    // Restores every state, transform, binding and the default target to
    // their values at creation (a shared test device starts each test clean).
    void RestoreDefaultStates();

    // Number of distinct GL programs made so far (fixed-function and shader pairs).
    size_t ProgramCacheSize() const;

    DeviceImpl* impl() const { return impl_; }

private:
    Device();
    DeviceImpl* impl_;
};

// Vertex count of primitiveCount primitives of a type (0 for an unknown type).
uint32_t VertexCountOf(uint32_t type, uint32_t primitiveCount);
// Bytes of one row of texels (or of 4x4 blocks for BC formats); 0 for unknown formats.
uint32_t RowPitchOf(Format format, uint32_t width);
// Bytes per texel (0 for BC and unknown formats).
uint32_t BytesPerPixelOf(Format format);
bool IsBlockFormat(Format format);
// Vertex stride of a flexible vertex format (0 when the format is not supported).
uint32_t FvfStride(uint32_t fvf);

// Decodes one 4x4 BC1/BC2/BC3 block (Direct3D byte order) into 16 A8R8G8B8 texels.
void DecodeBlock(Format format, const uint8_t* block, uint32_t out[16]);

}  // namespace plat::gpu
