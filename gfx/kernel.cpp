/*
 * Sets up the kernel and its picture size, and carries state changes from drawing code to the
 * device. They take two routes: the cached setters compare with a shadow copy and queue a command,
 * while the Now setters write to the device at once and can update the shadow too. SetDrawState
 * turns small numbers into cached settings and also opens, submits and releases the two command
 * lists, whose stage g_listState records. The render target, capture buffers and root paths are
 * handled here as well.
 */
#include "gfx/kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "gfx/window.h"
#include "libmisc/frameinfo.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/window.h"

using namespace plat::gpu;

// Null while no kernel is in use, so the free functions here test it first.
C3DKV2* g_kernel = nullptr;
// Render size over the 960 x 544 logical screen. The inverses are kept in the kernel, and both
// must change together whenever the render size does.
float g_scaleX = 1.0f, g_scaleY = 1.0f;
int32_t g_widthBits = 0, g_heightBits = 0;
// Bits 1 and 2 mark lists 0 and 1 as opened for recording, bits 8 and 0x10 mark them as submitted.
// Releasing a list clears both of its bits and leaves bit 4 alone.
uint32_t g_listState = 0;

namespace {

// The values of the kernel in use; the defaults while there is none.
FrameInfo KernelFrameInfo() {
    FrameInfo f;
    const C3DKV2* k = g_kernel;
    if (!k) return f;
    f.renderWidth = k->renderWidth;
    f.renderHeight = k->renderHeight;
    f.invScaleX = k->invScaleX;
    f.invScaleY = k->invScaleY;
    f.fadeStepCounter = k->fadeStepCounter;
    // Tells the reader that fadeStepCounter really advances and may be used to notice a new frame.
    f.countsFrames = true;
    f.unscaledCoords = k->unscaledCoords;
    f.frameStateBits = g_listState;
    return f;
}

}  // namespace

// 0 gives 0 and 960 gives 10. Shifting 1 by the result gives a power of two above v, not equal to
// it: 960 leads to 1024, but 1024 leads to 2048.
int BitLength(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

C3DKV2::C3DKV2() {
    // Registered before the sizes are set: until g_kernel points to a kernel, the source answers
    // with the defaults.
    SetFrameInfoSource(&KernelFrameInfo);
    InitMembers();
    clipMatrix.Identity();
    std::memset(vsConstShadow, 0, sizeof vsConstShadow);
    // Fills the shadows with 0xFFFFFFFF, so the first cached setting of any other value counts as
    // a change and gets queued.
    std::memset(rsShadow, 0xFF, sizeof rsShadow);
    std::memset(tssShadow, 0xFF, sizeof tssShadow);
    std::memset(sampShadow, 0xFF, sizeof sampShadow);
    ResetState();
    renderWidth = ConfigRenderWidth();
    renderHeight = ConfigRenderHeight();
    windowWidth = renderWidth;
    windowHeight = renderHeight;
    offscreenSizeF = 1024.0f;
    hardwareVertexPermitted = 0;
    color32 = 1;
    g_scaleX = renderWidth / 960.0f;
    g_scaleY = renderHeight / 544.0f;
    g_widthBits = BitLength(static_cast<uint32_t>(renderWidth));
    g_heightBits = BitLength(static_cast<uint32_t>(renderHeight));
    invScaleX = 960.0f / renderWidth;
    invScaleY = 544.0f / renderHeight;
}

C3DKV2::~C3DKV2() {
    // Runs while g_kernel still points here, so code called during the release can reach the
    // kernel.
    Release();
    if (g_kernel == this) g_kernel = nullptr;
}

void C3DKV2::InitMembers() {
    cameraEye = Vector4();
    cameraTarget = Vector4();
    for (Vector4& v : kernelLights) v = Vector4();
    for (FadeChannel& f : fades) f = FadeChannel();
    ResetState();
}

void C3DKV2::ResetState() {
    // The settings are replaced as a whole, so this one is carried across by hand; another setting
    // that should survive a reset needs the same treatment.
    const int32_t heightCut = settings.heightCutMode;  // not touched by the reset
    settings = RendererSettings();
    settings.heightCutMode = heightCut;
    frameSerial = 10;
    // One period per frame, 16 or 17 ms, which makes 60 frames a second.
    pacingPeriods = 1;
    roots.ResetPathRing();
}

// The picture keeps the window's width and takes its height from it. The letterbox rows say where
// it lands in the window, and EndFrame scales it if their number differs from renderHeight.
void C3DKV2::SetRenderSize(int ww, int wh) {
    windowWidth = ww;
    windowHeight = wh;
    renderWidth = ww;
    forced169 = 1;
    letterboxTop = 0;
    letterboxBottom = wh;
    // The picture is 16:9 of the width; a width below 2 still draws one row.
    const int x = std::max(1, ww * 9 / 16);
    // Bars appear only when at least 16 rows are left over: 1920 x 1200 gives a height of 1080
    // with bars of 60 rows, the picture on rows 60 to 1140. Otherwise the picture fills the
    // window's height, slightly stretched or squeezed.
    if (x <= wh && wh - x >= 16) {
        letterboxTop = (wh - x) / 2;
        letterboxBottom = letterboxTop + x;
    }
    renderHeight = x;
    invScaleX = 960.0f / renderWidth;
    invScaleY = 544.0f / renderHeight;
    g_scaleX = renderWidth / 960.0f;
    g_scaleY = renderHeight / 544.0f;
    g_widthBits = BitLength(static_cast<uint32_t>(renderWidth));
    g_heightBits = BitLength(static_cast<uint32_t>(renderHeight));
}

// ---- services ----

void* C3DKV2::FrameAlloc(uint32_t size) { return renderCommandList.HeapAlloc(0, size); }

int C3DKV2::SetLoadingCallback(int mode, LoadingCallback callback, int freeze) {
    // Mode 0 changes nothing, so an earlier callback stays installed.
    if (mode == 0) return 0;
    // With a freeze already running, the next EndFrame takes a newer picture for it.
    if (freeze && freezeCount != 0) freezeCaptureRequest = 1;
    loadingMode = static_cast<uint8_t>(mode);
    // The fade starts over, and the first loading frame moves to the other off-screen picture and
    // keeps the last one as background.
    loadingFadeCounter = 0;
    offscreenAdvance = 1;
    loadingCallback = std::move(callback);
    return 1;
}

void C3DKV2::SetDefaultTarget() {
    renderToTexture = 0;
    gfx::RenderDevice* d = renderDevice_;
    if (!d) return;
    // The off-screen picture may still be bound as a texture from a blit. It has to leave the
    // stages before it becomes the target, as a surface must not be read and drawn to at once.
    for (uint32_t s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
    renderCommandList.stageEmpty[0].store(1);
    renderCommandList.stageEmpty[1].store(1);
    d->SetRenderTarget(offscreenSurf[offscreenIndex & 1]);
    d->SetDepthStencilSurface(offscreenDepth);
    Viewport vp;
    vp.width = static_cast<uint32_t>(renderWidth);
    vp.height = static_cast<uint32_t>(renderHeight);
    d->SetViewport(vp);
    viewport = vp;
    clipMatrix.Identity();
}

void C3DKV2::ResetRenderTarget() {
    // Queued drawing belongs to the old target and has to go out before the target changes.
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);
    SetDefaultTarget();
}

void C3DKV2::FlushAndResetTarget() {
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);
    ResetRenderTarget();
}

int C3DKV2::BeginScene() {
    if (!renderDevice_) return 0;
    // An open scene is closed first, so that scenes do not nest.
    if (renderCommandList.inScene.load()) renderDevice_->EndScene();
    renderDevice_->BeginScene();
    renderCommandList.inScene.store(1);
    return 0;
}

int C3DKV2::EndScene() {
    if (renderDevice_ && renderCommandList.inScene.load()) {
        renderDevice_->EndScene();
        renderCommandList.inScene.store(0);
    }
    return 0;
}

// Expects coordinates already divided by w, from -1 to 1, and turns y over because screen rows
// count downwards. At 960 x 544 the point (0.5, 0.5) lands on (720, 136).
int C3DKV2::ProjectionToScreen(Vector4& p) const {
    const float hw = static_cast<float>(renderWidth / 2), hh = static_cast<float>(renderHeight / 2);
    p.x = hw + hw * p.x;
    p.y = hh - hh * p.y;
    return 0;
}

int C3DKV2::GetCursorInClient(float out[2]) {
    int x = 0, y = 0;
    if (cwindow_ && cwindow_->CursorInClient(&x, &y)) {
        // The system cursor is hidden while it is inside the client area and shown again outside
        // it. In the second case out is left as it was.
        cwindow_->SetCursorVisible(false);
        out[0] = static_cast<float>(x);
        out[1] = static_cast<float>(y);
        return 1;
    }
    if (cwindow_) cwindow_->SetCursorVisible(true);
    return 0;
}

uint16_t* C3DKV2::AllocCaptureBuffer(int width, int height, int* outWidth, int* outHeight) {
    // The same defaults as in CaptureScreen16, so a buffer made with -1 holds a capture made with
    // -1.
    if (width == -1) width = 1 << BitLength(static_cast<uint32_t>(renderWidth));
    if (height == -1) height = static_cast<int>(g_scaleY * 544.0f);
    uint16_t* p = nullptr;
    if (width > 0 && height > 0)
        p = static_cast<uint16_t*>(CoreMalloc(static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 2u));
    // The capture skips pixels outside its source, and these stay black. On failure the result is
    // null and both reported sizes are 0. The buffer goes back through FreeCaptureBuffer.
    if (p) std::memset(p, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 2u);
    if (outWidth) *outWidth = p ? width : 0;
    if (outHeight) *outHeight = p ? height : 0;
    return p;
}

int C3DKV2::CreateCaptureTexture(const uint16_t* pixels, const char* name, int width, int height) {
    if (width == -1) width = 1 << BitLength(static_cast<uint32_t>(renderWidth));
    if (height == -1) height = static_cast<int>(g_scaleY * 544.0f);
    // Without a hook the result is -1, no texture slot.
    return hooks_.createTexture ? hooks_.createTexture(name, width, height, pixels, 7) : -1;
}

int C3DKV2::ReadTexturePixels16(int slot, uint16_t* destination, int width, int height) {
    if (width == -1) width = 1 << BitLength(static_cast<uint32_t>(renderWidth));
    if (height == -1) height = static_cast<int>(g_scaleY * 544.0f);
    return hooks_.readTexture16 ? hooks_.readTexture16(slot, destination, width, height) : 0;
}

void C3DKV2::FreeCaptureBuffer(uint16_t* buffer) {
    if (buffer) CoreFree(buffer);
}

void C3DKV2::ReleaseCaptureTexture(int slot) {
    if (hooks_.releaseTexture) hooks_.releaseTexture(slot);
}

int C3DKV2::ShowMainWindow() {
    if (cwindow_) cwindow_->Show();
    // Time spent before the window was shown must not count against the pacing of the first frame.
    pacingDeadline = plat::WallMs();
    return 1;
}

int C3DKV2::RestartFrameTimer() {
    // Gives the next frame a full period, for use after work that took place outside the frames.
    pacingDeadline = plat::WallMs() + 16;
    return 1;
}

int C3DKV2::SetRootPath(const char* directory) {
    CopyText(dataRoot, directory ? directory : "", sizeof dataRoot);
    return static_cast<int>(std::strlen(dataRoot));
}

const char* C3DKV2::MakeRootPath(const char* name) {
    // The text stays valid until 32 further calls reuse the slot, so callers must copy what they
    // want to keep. The atomic counter hands threads different slots.
    char* out = rootPathRing[rootPathCounter.fetch_add(1, std::memory_order_relaxed) & 31];
    char clamped[kPathMax];
    ClampRelativePath(name ? name : "", clamped, sizeof clamped);
    // Cut at 259 characters like every path of the ring.
    size_t n = 0;
    for (const char* part : {static_cast<const char*>(dataRoot), "/", static_cast<const char*>(clamped)})
        for (; *part && n + 1 < static_cast<size_t>(kPathMax); ++part) out[n++] = *part;
    out[n] = 0;
    return out;
}

// ---- state caches ----

int C3DKV2::SetRenderStateCached(uint32_t state, uint32_t value) {
    // A result of 0 means that nothing was queued, either because the value is already set or
    // because the state is out of range.
    if (state >= 256 || rsShadow[state] == value) return 0;
    renderCommandList.Push(CMD_SET_RENDER_STATE, state, value);
    // The shadow changes when the command is queued, so it describes the state after the list has
    // run and not what the device holds now.
    rsShadow[state] = value;
    return 1;
}

int C3DKV2::SetTextureStageStateCached(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage >= 16 || state >= 256 || tssShadow[stage][state] == value) return 0;
    renderCommandList.Push(CMD_SET_TEXTURE_STAGE_STATE, stage, state, value);
    tssShadow[stage][state] = value;
    return 1;
}

int C3DKV2::SetSamplerStateCached(uint32_t sampler, uint32_t state, uint32_t value) {
    if (sampler >= 16 || state >= 256 || sampShadow[sampler][state] == value) return 0;
    renderCommandList.Push(CMD_SET_SAMPLER_STATE, sampler, state, value);
    sampShadow[sampler][state] = value;
    return 1;
}

// Each register is four floats, 16 bytes. The command covers the whole range, but the shadow
// mirrors only registers below 96, and null data leaves it unchanged.
int C3DKV2::SetVertexShaderConstants(uint32_t first, const float* data, uint32_t count) {
    renderCommandList.Push(CMD_SET_VS_CONSTANTS, first, CmdPtr(data), count);
    if (data)
        for (uint32_t r = 0; r < count && first + r < 96; ++r) std::memcpy(vsConstShadow[first + r], data + 4 * r, 16);
    return 0;
}

int C3DKV2::SetPixelShaderConstants(uint32_t first, const float* data, uint32_t count) {
    renderCommandList.Push(CMD_SET_PS_CONSTANTS, first, CmdPtr(data), count);
    return 0;
}

void C3DKV2::UnbindTexture0() {
    renderCommandList.Push(CMD_UNBIND_TEXTURE, 0);
    renderCommandList.stageEmpty[0].store(0);
    // Forgets the bound texture, so that the next binding is not mistaken for one already in
    // place.
    stageTexture[0] = nullptr;
}
void C3DKV2::UnbindTexture1() {
    renderCommandList.Push(CMD_UNBIND_TEXTURE, 1);
    renderCommandList.stageEmpty[1].store(0);
    stageTexture[1] = nullptr;
}
void C3DKV2::UnbindTextures() {
    UnbindTexture0();
    UnbindTexture1();
}

// For use when the device's states no longer match the shadows: the next cached setting of each
// state is queued again, whatever was set before.
void C3DKV2::InvalidateShadows() {
    std::memset(rsShadow, 0xFF, sizeof rsShadow);
    std::memset(tssShadow, 0xFF, sizeof tssShadow);
    std::memset(sampShadow, 0xFF, sizeof sampShadow);
    std::memset(vsConstShadow, 0xFF, sizeof vsConstShadow);
}

// Types 0 and 2 return the previous blend mode and alpha reference, so a caller can put them back;
// the others return 1. Without a device nothing happens and the result is 0.
int C3DKV2::SetDrawState(int type, int a, int b) {
    if (!renderDevice_) return 0;
    RenderCommandList& L = renderCommandList;
    switch (type) {
        case 0: {
            const int prev = blendMode;
            blendMode = a;
            // Starts from ordinary alpha blending, and each mode changes only what differs. Mode 1
            // adds the source weighted by alpha, mode 2 multiplies the target by the source
            // colour, mode 3 leaves the target as it is, and mode 14 subtracts the weighted source
            // from the target.
            uint32_t op = BLENDOP_ADD, src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
            switch (a) {
                case 1: dst = BLEND_ONE; break;
                case 2: src = BLEND_ZERO; dst = BLEND_SRCCOLOR; break;
                case 3: src = BLEND_ZERO; dst = BLEND_ONE; break;
                case 9: src = BLEND_ONE; dst = BLEND_ONE; break;
                case 14: op = BLENDOP_REVSUBTRACT; dst = BLEND_ONE; break;
                case 15: op = BLENDOP_SUBTRACT; dst = BLEND_ONE; break;
                default: break;
            }
            SetRenderStateCached(RS_BLENDOP, op);
            SetRenderStateCached(RS_SPECULARENABLE, 1);
            SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
            SetRenderStateCached(RS_SRCBLEND, src);
            SetRenderStateCached(RS_DESTBLEND, dst);
            return prev;
        }
        case 1: {
            const uint32_t m = a == 1 ? TADDRESS_CLAMP : a == 2 ? TADDRESS_MIRROR : TADDRESS_WRAP;
            SetSamplerStateCached(0, SAMP_ADDRESSU, m);
            SetSamplerStateCached(0, SAMP_ADDRESSV, m);
            return 1;
        }
        case 2: {
            const int prev = alphaRef;
            if (a) {
                SetRenderStateCached(RS_ALPHATESTENABLE, 1);
                SetRenderStateCached(RS_ALPHAREF, static_cast<uint32_t>(b));
                // Only pixels with an alpha strictly above the reference are drawn.
                SetRenderStateCached(RS_ALPHAFUNC, CMP_GREATER);
                alphaRef = b;
            } else {
                SetRenderStateCached(RS_ALPHATESTENABLE, 0);
                alphaRef = 0;
            }
            return prev;
        }
        case 3: {
            const uint32_t f = a ? TEXF_LINEAR : TEXF_POINT;
            for (uint32_t s = 0; s < 2; ++s) {
                SetSamplerStateCached(s, SAMP_MAGFILTER, f);
                SetSamplerStateCached(s, SAMP_MINFILTER, f);
            }
            return 1;
        }
        case 5: SetRenderStateCached(RS_ZWRITEENABLE, a ? 1 : 0); return 1;
        // Modes 0 and 2 cull opposite sides, and windingFlag swaps the two for geometry wound the
        // other way round.
        case 6:
            if (a == 1) SetRenderStateCached(RS_CULLMODE, CULL_NONE);
            else if (a == 0) SetRenderStateCached(RS_CULLMODE, windingFlag ? CULL_CW : CULL_CCW);
            else if (a == 2) SetRenderStateCached(RS_CULLMODE, windingFlag ? CULL_CCW : CULL_CW);
            return 1;
        case 7:
        case 9: SetRenderStateCached(RS_ZENABLE, a ? 1 : 0); return 1;
        case 8: {
            const uint32_t f = a == 2 ? CMP_GREATEREQUAL : a == 3 ? CMP_EQUAL : a == 4 ? CMP_ALWAYS
                               : a == 5 ? CMP_LESS : CMP_LESSEQUAL;
            SetRenderStateCached(RS_ZFUNC, f);
            depthFuncMode = a;
            return 1;
        }
        // The alpha of the clear colour is forced to opaque. Types 22 and 35 clear only the depth
        // or only the colour.
        case 21: L.Push(CMD_CLEAR_TARGET, CLEAR_TARGET | CLEAR_ZBUFFER, static_cast<uint32_t>(a) | 0xFF000000u, 0x10000); return 1;
        case 22: L.Push(CMD_CLEAR_TARGET, CLEAR_ZBUFFER, 0, static_cast<uint32_t>(a)); return 1;
        case 23:
            SetRenderStateCached(RS_FOGENABLE, static_cast<uint32_t>(a));
            if (a) SetRenderStateCached(RS_FOGCOLOR, static_cast<uint32_t>(b));
            SetRenderStateCached(RS_FOGVERTEXMODE, 0);
            SetRenderStateCached(RS_FOGTABLEMODE, 0);
            return 1;
        // List 0 goes through types 24, 29 and 27: record, submit, release. List 1 does the same
        // with 25, 26 and 28. Submitting keeps the recording bit, so g_listState shows both until
        // the release.
        case 24: L.BeginRecording(0); g_listState |= 1; return 1;
        case 25: L.BeginRecording(1); g_listState |= 2; return 1;
        case 26: L.Submit(1); g_listState |= 0x10; return 1;
        case 27:
        case 31:
        case 33:
            // The wait comes before the flush, so a submitted list has been dealt with before its
            // bits 1 and 8 are cleared.
            L.WaitAndRelease(0);
            L.Flush(0);
            g_listState &= 2 | 4 | 0x10;
            return 1;
        case 28:
        case 30:
        case 32:
            L.WaitAndRelease(1);
            L.Flush(1);
            g_listState &= 1 | 4 | 8;
            return 1;
        case 29: L.Submit(0); g_listState |= 8; return 1;
        // Works the other way round from type 2: a nonzero value turns the test off. The
        // remembered reference is not changed.
        case 34: SetRenderStateCached(RS_ALPHATESTENABLE, a ? 0 : 1); return 1;
        case 35: L.Push(CMD_CLEAR_TARGET, CLEAR_TARGET, static_cast<uint32_t>(a) | 0xFF000000u, 0x10000); return 1;
        default: return 1;
    }
}

int C3DKV2::GetDrawState(int type) const {
    if (!renderDevice_) return 0;
    if (type == 0) return blendMode;
    if (type == 2) return alphaRef;
    // Only the blend mode and the alpha reference are remembered; other types give -1.
    return -1;
}

// Compares with the device itself, because the shadow may already describe commands still in the
// list. With keep at 0 the shadow retains its value, and a later cached setting is judged against
// that.
int C3DKV2::SetRenderStateNow(uint32_t state, uint32_t value, int keep) {
    if (renderDevice_ && renderDevice_->GetRenderState(state) != value) renderDevice_->SetRenderState(state, value);
    if (keep && state < 256) rsShadow[state] = value;
    return 1;
}

int C3DKV2::SetTextureStageStateNow(uint32_t stage, uint32_t state, uint32_t value) {
    if (renderDevice_ && renderDevice_->GetTextureStageState(stage, state) != value)
        renderDevice_->SetTextureStageState(stage, state, value);
    // The shadow follows: a later cached setting of the old value must not be dropped.
    if (stage < 16 && state < 256) tssShadow[stage][state] = value;
    return 1;
}

int C3DKV2::SetSamplerStateNow(uint32_t sampler, uint32_t state, uint32_t value) {
    if (renderDevice_ && renderDevice_->GetSamplerState(sampler, state) != value)
        renderDevice_->SetSamplerState(sampler, state, value);
    if (sampler < 16 && state < 256) sampShadow[sampler][state] = value;
    return 1;
}

// ---- small hooks ----

int OpenShaderPair(const char*, const char*, const char*) { return 1; }
int CloseShaderPair(const char*) { return 1; }
int NullDrawHook1() { return 0; }
int NullDrawHook2() { return 0; }
int NoOpShutdownHook() { return 1; }
int IsAppActive() {
    // Without a kernel or window the answer is active, so the loops that wait for activation do
    // not hang.
    if (!g_kernel || !g_kernel->MainWindow()) return 1;
    return g_kernel->MainWindow()->active != 0;
}

// The loop only sleeps, so the submitted lists must be finished by another thread. Calling it from
// the thread that has to finish them would block for good.
void WaitDrawIdle() {
    C3DKV2* k = g_kernel;
    if (!k) return;
    while (k->renderCommandList.IsSubmitted(0) || k->renderCommandList.IsSubmitted(1)) plat::SleepMs(1);
    // Counts as a frame of its own, which also moves a step pattern on by one entry.
    ++k->frameSerial;
}
