#pragma once
// The graphics kernel: window size and 960 x 544 scale factors, frame pacing
// and frame-time factor, the device and its resources, the render command
// lists and the render thread, the shadow copies of device state, the shader
// tables, the off-screen picture every frame is drawn into, fades, loading
// frames and the four root directories of the file layer.
//
// One kernel exists while the game runs (g_kernel); drawing code reaches it
// through that pointer. Main thread only, except what the render thread
// writes (see rendercmd.h).
//
// Hooks for the texture and model work built on top:
//   - RenderCommandList::Hooks(): VRAM buffer/texture acquisition for command
//     types 2 and 3, the user render-target switch of type 30.
//   - KernelHooks below: device loss and reset of the texture manager and the
//     game, the user render-target surface, capture textures.
//   - PendingUse (rendercmd.h): the 32-bit use count that render meshes and
//     texture objects carry while a list names them.
//   - TextureSlots (texslots.h): the texture manager's slots, registered by
//     the manager when it is made.
// The kernel registers its per-frame values (libmisc/frameinfo.h) when made.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/math_matrix.h"
#include "core/math_vector.h"
#include "core/path.h"
#include "gfx/renderdevice.h"
#include "gfx/rendercmd.h"

namespace plat {
class Window;
}
class CWindow;

struct CObj;

// Model-drawing words of the kernel: passes, CDL culling and fades, group
// visibility, render-type tables, shading and fog, debug displays.
struct ModelDrawWords {
    uint8_t passByte = 0;
    uint8_t instantFade = 0;
    uint8_t cdlCulling = 0;
    uint8_t modelDrawn = 0;
    int32_t cdlSwitchOff = 0;
    int32_t hideModels = 0;
    int32_t drawDepth = 0;
    uint8_t groupVisible[64] = {};
    uint8_t offsetOverride[256] = {};
    uint8_t modelDrawnClear[256] = {};  // render types after whose draw the model-drawn byte is 0
    Vector4 shading;
    float shadingScalar = 0;
    Vector4 passPoint;  // the point CDL visibility tests while the pass byte is set
    Vector4 fogColor;
    float fogStart = 0, fogScale = 0;
    // Debug displays: bones as outlines (size = tip sphere radius, half of it the
    // outline width), and the collision shapes of nodes that have a mesh but are
    // not drawn.
    uint8_t boneDisplay = 0;
    uint8_t shapeDisplay = 0;
    float boneDisplaySize = 1.0f;
    // Skinning switch: skin palettes are computed only while it is non-zero.
    // The animation workers only read it; change it between frames.
    int32_t skinning = 1;
    // Culling by bounding sphere (world centre, radius in w); 0 skips the node.
    int (*visibility)(const Vector4& sphere, CObj* node, const Matrix4& world, const Matrix4& view,
                      const Matrix4& projection, void* arg) = nullptr;
    void* visibilityArg = nullptr;
};

// Vertex-shader table: 16 banks of 81 slots (bank 0 is filled); 8 pixel shaders.
constexpr int kVertexShaderBanks = 16;
constexpr int kVertexShaderSlots = 81;
constexpr int kPixelShaderSlots = 8;

// Budget of each VRAM cache (textures, mesh buffers), set at device creation.
constexpr uint32_t kVramBudget = 0x8000000;

// Render-target record of a user target (made by the render-target code).
struct UserRenderTarget {
    int32_t slot = -1;  // texture-manager slot; negative = none
    int32_t width = 0, height = 0;
    plat::gpu::Surface* depth = nullptr;  // optional own depth surface
};

// What the kernel asks of the subsystems built on it. Empty members do nothing.
struct KernelHooks {
    std::function<void()> releaseDeviceTextures;   // CTexMgr::ReleaseDeviceTextures
    std::function<void()> recreateDeviceTextures;  // CTexMgr::RecreateDeviceTextures
    std::function<void()> onDeviceLost;            // CGame::OnDeviceLost
    std::function<void()> onDeviceReset;           // CGame::OnDeviceReset
    std::function<void()> releaseVramPools;        // VramBufferPool::ReleaseAll and the texture pool's copies
    // The level-0 surface of a texture-manager slot (a reference is added), or null.
    std::function<plat::gpu::Surface*(int32_t slot)> slotSurface;
    // Texture-manager services of the capture helpers.
    std::function<int(const char* name, int w, int h, const uint16_t* pixels, int kind)> createTexture;
    std::function<int(int slot, uint16_t* destination, int w, int h)> readTexture16;  // 1 when copied
    std::function<void(int slot)> releaseTexture;
    std::function<void()> saveSystemMemory;  // SaveSystemMemory on a confirmed close
    // A confirmed close could not write the placement file (its path).
    std::function<void(const char* path)> closeWriteFailed;
};

// One fade channel: colour, per-frame step and target (x red, y green, z blue, w alpha).
struct FadeChannel {
    Vector4 color, step, target;
    int32_t framesLeft = 0;
};
struct FadeRequest {
    int32_t channel, frames;
    float blue, green, red, alpha;
};

// The renderer settings read by model drawing and the effects.
struct RendererSettings {
    int32_t heightCutMode = 0;
    int32_t fogEnabled = 1;
    int32_t shader2PointLights = 1;
    int32_t glowPasses = 0;
    int32_t specialTextureOn = 1, specialTextureBusy = 0, specialTextureA = 0, specialTextureB = 0;
    int32_t forcedTexture = 0;
    int32_t keepMeshBuffers = 0;
    float cutHeight = 0, cutHeight2 = 0;
    int32_t depthPass = 0;
    int32_t wireframe = 0;
    Vector4 depthReferencePoint, auxLightPosition, fogParams, fogColor, eyePosition;
    Vector4 pointLightPositions[4];
    float pointLightRadii[4] = {0, 0, 0, 0};
    int32_t envTexture = 0, envTexture2 = 0;
    Vector4 pushCenter;
    float pushStrength = 0, depthOffsetScale = 1.0f;
    // Surface waves of shader ids 22 and 53; the tint of set-up 500.
    Vector4 surfaceVectorA, surfaceVectorB, auxColor;
    float surfaceScalar = 0;
};

// The process-wide values beside the kernel.
extern C3DKV2* g_kernel;
extern float g_scaleX;  // render width / 960
extern float g_scaleY;  // render height / 544
extern int32_t g_widthBits, g_heightBits;
// List-state word: 1 list 0 recording, 2 list 1 recording, 8 list 0
// submitted, 0x10 list 1 submitted.
extern uint32_t g_listState;

// Bit length of v (0 -> 0, 1 -> 1, 1280 -> 11).
int BitLength(uint32_t v);

using LoadingCallback = std::function<int()>;

class C3DKV2 {
public:
    C3DKV2();
    ~C3DKV2();
    C3DKV2(const C3DKV2&) = delete;
    C3DKV2& operator=(const C3DKV2&) = delete;

    // ---- construction, reset, release ----
    void InitMembers();
    // Start values of the renderer settings; frame serial 10; pacing periods 1; path ring 0/15.
    void ResetState();
    // Shutdown in the fixed order; the caller has waited with WaitDrawIdle.
    int Release();
    // Everything a device reset destroys.
    int ReleaseDeviceResources();
    // Render size and scale factors from a window size (the 16:9 rule and letterbox).
    void SetRenderSize(int windowWidth, int windowHeight);

    // ---- services ----
    void* FrameAlloc(uint32_t size);
    int SetLoadingCallback(int mode, LoadingCallback callback, int freeze);
    void SetDefaultTarget();
    void ResetRenderTarget();
    void FlushAndResetTarget();
    int BeginScene();
    int EndScene();
    int ProjectionToScreen(Vector4& point) const;
    // 1 and the cursor position when it lies in the client area (cursor hidden there).
    int GetCursorInClient(float out[2]);
    uint16_t* AllocCaptureBuffer(int width, int height, int* outWidth, int* outHeight);
    int CreateCaptureTexture(const uint16_t* pixels, const char* name, int width = -1, int height = -1);
    int ReadTexturePixels16(int slot, uint16_t* destination, int width = -1, int height = -1);
    void FreeCaptureBuffer(uint16_t* buffer);
    void ReleaseCaptureTexture(int slot);
    int ShowMainWindow();
    int RestartFrameTimer();
    int NoOpStartHook() { return 0; }

    // ---- device (creation and recovery) ----
    // Creates the window, the device, the render thread and every device
    // resource from the settings. 1, or 0 when no device could be made.
    int CreateDevice(void* textureManager, int savePlacement);
    // For protocol tests: a kernel over a device of the caller's (no window).
    void AttachRenderDevice(gfx::RenderDevice* device);
    // Runs the reset sequence when the device asks for it; false while lost.
    bool RecoverDevice(bool withGameHooks);
    plat::gpu::Device* Device() const { return device_.get(); }
    gfx::RenderDevice* RenderDev() const { return renderDevice_; }
    plat::Window* Window() const { return window_.get(); }
    CWindow* MainWindow() const { return cwindow_.get(); }
    KernelHooks& Hooks() { return hooks_; }

    // ---- frame cycle ----
    int BeginFrame();
    int EndFrame(int ignored = 0);
    int BeginLoadingFrame(int = 0, int = 0);
    int EndLoadingFrame();
    int GetFrameSteps() const;
    void SetFadeColor(const FadeRequest& request);
    void StepFades();
    int FreezeScreen(int frames);
    int CaptureScreen16(uint16_t* destination, int sourceWidth, int sourceHeight, int width, int height, int current,
                        int ignored = 0);
    int SetupCamera(const Vector4& eye, const Vector4& target, Matrix4& view, Matrix4& projection, float roll,
                    float nearZ, float farZ);
    // Pumps window events; false once the end is requested.
    bool PumpMessages();

    // ---- state caches and draw states ----
    int SetRenderStateCached(uint32_t state, uint32_t value);
    int SetTextureStageStateCached(uint32_t stage, uint32_t state, uint32_t value);
    int SetSamplerStateCached(uint32_t sampler, uint32_t state, uint32_t value);
    int SetVertexShaderConstants(uint32_t first, const float* data, uint32_t count);
    int SetPixelShaderConstants(uint32_t first, const float* data, uint32_t count);
    void UnbindTexture0();
    void UnbindTexture1();
    void UnbindTextures();
    int SetDrawState(int type, int a = 0, int b = 0);
    int GetDrawState(int type) const;
    int SetRenderStateNow(uint32_t state, uint32_t value, int keep);
    int SetTextureStageStateNow(uint32_t stage, uint32_t state, uint32_t value);
    int SetSamplerStateNow(uint32_t sampler, uint32_t state, uint32_t value);
    // Fills every shadow with 0xFF bytes (the device set-up).
    void InvalidateShadows();

    // ---- device set-up and targets ----
    int SetRenderTarget(int kind, UserRenderTarget* target);
    void SetUserRenderTarget(UserRenderTarget* target);  // render thread (command 30, kind 4)
    plat::gpu::Shader* VertexShader(int slot, int bank = 0) const {
        return (slot >= 0 && slot < kVertexShaderSlots) ? vertexShaders[bank][slot] : nullptr;
    }
    plat::gpu::Shader* PixelShader(int slot) const {
        return (slot >= 0 && slot < kPixelShaderSlots) ? pixelShaders[slot] : nullptr;
    }

    // ---- window ----
    int SaveWindowInfo();

    // ---- paths ----
    int SetRoot1(const char* directory) { return roots.SetRoot1(directory); }
    int SetRoot2(const char* directory) { return roots.SetRoot2(directory); }
    int SetRoot3(const char* directory) { return roots.SetRoot3(directory); }
    int SetRoot4(const char* directory) { return roots.SetRoot4(directory); }
    const char* MakePath(const char* name) { return roots.MakePath(name); }
    const char* MakePathRoot1(const char* name) { return roots.MakePathRoot1(name); }
    const char* MakePathRoot2(const char* name) { return roots.MakePathRoot2(name); }
    const char* MakePathRoot3(const char* name) { return roots.MakePathRoot3(name); }
    int SetRootPath(const char* directory);
    const char* MakeRootPath(const char* name);  // "%s/%s" of the data root, 32-buffer ring

    // ======== members (the design's order and roles) ========
    int32_t windingFlag = 0;
    int32_t immediatePresent = 0;
    int32_t pacingPeriods = 1;
    uint32_t frameSerial = 10;
    int32_t softwareVertexProcessing = 1;
    RendererSettings settings;
    Vector4 cameraEye, cameraTarget;
    Vector4 kernelLights[11];
    int32_t noCopySwitch = 0;
    RootPaths roots;
    int32_t endRequest = 0;
    LoadingCallback loadingCallback;
    float framesPerSecond = 0;
    int32_t renderWidth = 960, renderHeight = 544;
    int32_t windowWidth = 960, windowHeight = 544;
    int32_t whiteTexture = -1;
    int32_t forced169 = 0;
    int32_t letterboxTop = 0, letterboxBottom = 544;
    int32_t savePlacement = 0;
    float invScaleX = 1, invScaleY = 1;
    int32_t unscaledCoords = 0, forceScale = 0;
    uint8_t fieldTexturedFlag = 0;
    // Set to 1 by the field once a newly loaded map scene has been posed;
    // nothing reads it.
    int32_t scenePosedWord = 0;
    uint32_t fadeStepCounter = 0, pacingPeriodCounter = 0;
    int32_t defaultAlphaRef = 0, nodeAlphaRef = 0;
    // Alpha word of the node being drawn (its ALTT value); 0: the node reference.
    int32_t alphaWord = 0;
    ModelDrawWords modelDraw;
    int32_t renderTargetKind = 0, userTargetWidth = 0, userTargetHeight = 0;
    Matrix4 clipMatrix;
    uint32_t lastFrameTime = 0;
    float frameTimeFactor = 1.0f;
    int32_t fullScreen = 0;
    int32_t offscreenSize = 1024;
    int32_t color32 = 1;
    int32_t gammaRequest = 0, gammaContrast = 0, gammaBrightness = 0;
    int32_t hardwareVertexPermitted = 0;
    int32_t renderToTexture = 0;
    void* textureManager = nullptr;
    // Texture object last bound to stages 0 and 1 (null after an unbind).
    const void* stageTexture[2] = {nullptr, nullptr};
    RenderCommandList renderCommandList;
    int32_t freezeCount = 0, freezeLength = 0;
    uint8_t freezeCaptureRequest = 0;
    plat::gpu::Shader* vertexShaders[kVertexShaderBanks][kVertexShaderSlots] = {};
    plat::gpu::Shader* pixelShaders[kPixelShaderSlots] = {};
    plat::gpu::Viewport viewport;
    plat::gpu::Surface* backBuffer = nullptr;
    plat::gpu::Surface* autoDepth = nullptr;
    plat::gpu::Surface* offscreenDepth = nullptr;
    plat::gpu::Texture* offscreenTex[2] = {nullptr, nullptr};
    plat::gpu::Surface* offscreenSurf[2] = {nullptr, nullptr};
    plat::gpu::Texture* freezeTex = nullptr;
    plat::gpu::Surface* freezeSurf = nullptr;
    uint8_t offscreenAdvance = 0, loadingMode = 0, offscreenIndex = 0, loadingFadeCounter = 0;
    // Shadows: 96 vertex constants, render states, 16 x 256 stage and sampler states.
    float vsConstShadow[96][4];
    uint32_t rsShadow[256];
    uint32_t tssShadow[16][256];
    uint32_t sampShadow[16][256];
    plat::gpu::VertexDeclaration* vertexDecl = nullptr;
    FadeChannel fades[2];
    float offscreenSizeF = 1024.0f;
    uint32_t pacingDeadline = 0;
    int32_t fpsCount = 0;
    uint32_t fpsStart = 0;
    int32_t depthFuncMode = 0, blendMode = 0, alphaRef = 0;
    int32_t ps20 = 0, vertexProcessingMode = 2;
    char adapterDescription[512] = {};
    uint8_t frameOpen = 0;
    plat::gpu::PresentParams presentParams;
    uint8_t frameLock = 0;
    char rootPathRing[32][kPathMax] = {};
    char dataRoot[kPathMax] = {};
    // Paths are made on worker threads too: each call takes its own buffer.
    std::atomic<uint32_t> rootPathCounter{0};
    // Off-screen memory charged to the VRAM texture pool's total at set-up.
    uint64_t vramCharged = 0;
    // Last failed reset (tests read it).
    int32_t lastResetFailed = 0;
    // Set: the frame end never waits for its deadline (timing runs).
    int32_t pacingOff = 0;
    // Set: every frame is one logic step, whatever its time (headless runs
    // that must play the same way each time), or `steps` of them, as on a
    // machine whose every frame takes that many frames' time. SetOneStep
    // sets it with the stepped game clock, which each frame end then moves
    // by the frame's paced time (times the steps); pacing itself keeps the
    // wall clock.
    int32_t oneStepFrames = 0;
    void SetOneStep(bool on, int steps = 1);
    // With oneStepFrames: the steps of each frame in turn (1 or 2 each), over
    // and over, as a loaded machine's frames vary (test runs); empty: every
    // frame oneStepFrames.
    void SetStepPattern(const std::vector<int>& steps);
    std::vector<int> stepPattern;
    uint32_t stepPatternStart = 0;  // the frame serial of the list's first entry
    // One-step runs: the logic steps of the frame with this serial.
    int OneStepsOfFrame(uint32_t serial) const;
    // Microseconds the last frame end spent waiting for its deadline.
    uint64_t pacingWaitUs = 0;
    // Pacing periods the stepped clock has been moved by (its 16/17/17 ms).
    uint32_t steppedPeriods = 0;
    // Set: this kernel turned the stepped clock on and turns it off again.
    bool ownsSteppedClock = false;

private:
    void ApplyFrameStartStates();
    void DrawBlitQuad(float y0, float y1, float u0, float u1, float v0, float v1, uint32_t diffuse,
                      uint32_t specular, float z);
    void SetBlitStates(bool linear);
    // The quad of an off-screen picture (white, black specular) under the blit states.
    void DrawPictureQuad(float y0, float y1, float u0, float u1, float v0, float v1);
    // Clears colour and depth of the bound target outside a rectangle of the window.
    void ClearOutside(const plat::gpu::Rect& inside, uint32_t argb);
    void MeasureFrame(uint32_t now);
    void ShowResetFailure();

    std::unique_ptr<plat::Window> window_;
    std::unique_ptr<CWindow> cwindow_;
    std::unique_ptr<plat::gpu::Device> device_;
    std::unique_ptr<gfx::GpuRenderDevice> gpuRender_;
    gfx::RenderDevice* renderDevice_ = nullptr;
    KernelHooks hooks_;
};

// Builds every device resource the kernel owns (off-screen targets, depth,
// declaration, the 74 programs, shadows, start states). 0.
int DxInit(C3DKV2* kernel);

// The set-up's shader-pair hooks: the programs are the kernel's own, so no
// file is read.
int OpenShaderPair(const char* file, const char* vertexPath, const char* pixelPath);
int CloseShaderPair(const char* file);
int NullDrawHook1();
int NullDrawHook2();
int NoOpShutdownHook();
int IsAppActive();
// Waits until neither list is submitted, then advances the kernel's frame
// serial number (the deferred releases count with it).
void WaitDrawIdle();
