// Device creation, the set-up of every device resource, lost-device recovery
// and release.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/config.h"
#include "gfx/kernel.h"
#include "gfx/shaders.h"
#include "gfx/texentry.h"
#include "gfx/vramcache.h"
#include "gfx/window.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "platform/window.h"

using namespace plat::gpu;

namespace {

template <class T>
void ReleaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

void C3DKV2::AttachRenderDevice(gfx::RenderDevice* device) {
    renderDevice_ = device;
    g_kernel = this;
    if (!renderCommandList.Started()) renderCommandList.StartRenderThread(this, device);
    else renderCommandList.SetDevice(device);
    renderCommandList.Hooks().setTarget = [this](uint32_t kind, uint64_t target) {
        if (kind == 0) SetDefaultTarget();
        else if (kind == 4) SetUserRenderTarget(CmdAs<UserRenderTarget>(target));
        clipMatrix.Identity();
    };
}

int C3DKV2::CreateDevice(void* texMgr, int savePlace) {
    frameOpen = 0;
    renderCommandList.stageEmpty[0].store(0);
    renderCommandList.stageEmpty[1].store(0);
    color32 = 1;
    savePlacement = savePlace;

    offscreenSize = 1 << BitLength(static_cast<uint32_t>(g_scaleX * 960.0f));
    offscreenSizeF = static_cast<float>(offscreenSize);
    hardwareVertexPermitted = 1;

    const int ww = ConfigRenderWidth(), wh = ConfigRenderHeight();
    SetRenderSize(ww, wh);

    InitSinCosTables();
    g_kernel = this;
    textureManager = texMgr;
    plat::SeedRandFromClock();
    for (int i = 0; i < 2; ++i) fades[i] = FadeChannel();
    SetFadeColor({0, 0, 1, 1, 1, 1});
    SetFadeColor({1, 0, 0, 0, 0, 0});
    endRequest = 0;
    for (int i = 0; i < 4; ++i) roots.SetPathSubstitution(i, "", "");
    defaultAlphaRef = 15;
    nodeAlphaRef = 240;
    loadingCallback = nullptr;
    pacingDeadline = 0;
    fadeStepCounter = 0;

    fullScreen = g_config.WindowMode ? 0 : 1;
    window_ = std::make_unique<plat::Window>();
    std::string error;
    if (!window_->Create("Varnok", ww, wh, fullScreen != 0, true, &error)) {
        std::fprintf(stderr, "window: %s\n", error.c_str());
        window_.reset();
        return 0;
    }
    cwindow_ = std::make_unique<CWindow>(this, window_.get());
    cwindow_->AddSizeMenu();

    // Windowed, the back buffer takes the desktop's format; one that is not
    // 32-bit clears the 32-bit colour flag.
    DisplayMode desktop;
    if (Failed(Device::GetAdapterDisplayMode(&desktop))) desktop.format = FMT_X8R8G8B8;
    if (!fullScreen && desktop.format != FMT_X8R8G8B8 && desktop.format != FMT_R8G8B8) color32 = 0;

    presentParams = PresentParams();
    presentParams.backBufferWidth = static_cast<uint32_t>(ww);
    presentParams.backBufferHeight = static_cast<uint32_t>(wh);
    presentParams.backBufferFormat =
        fullScreen ? (color32 ? FMT_X8R8G8B8 : FMT_R5G6B5) : (desktop.format == FMT_R5G6B5 ? FMT_R5G6B5 : FMT_X8R8G8B8);
    presentParams.windowed = !fullScreen;
    presentParams.autoDepthStencil = true;
    presentParams.autoDepthFormat = FMT_D16;
    presentParams.immediate = immediatePresent != 0;
    softwareVertexProcessing = 1;
    vertexProcessingMode = 2;
    ps20 = 0;

    renderCommandList.StartRenderThread(this, nullptr);
    renderCommandList.Flush(0);
    renderCommandList.Flush(1);

    device_ = Device::Create(*window_, presentParams, &error);
    if (!device_) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        renderCommandList.Destroy();
        cwindow_.reset();
        window_.reset();
        return 0;
    }
    CopyText(adapterDescription, device_->GetRendererName().c_str(), sizeof adapterDescription);
    if (strncasecmp(adapterDescription, "Trident Video Accelerator Cyber-XP4", 35) == 0) hardwareVertexPermitted = 0;
    const Caps caps = device_->GetCaps();
    // The one device there is does both kinds of processing; what it reports
    // decides which the kernel records.
    if (hardwareVertexPermitted && caps.maxVertexShaderConst >= 96) {
        vertexProcessingMode = 0;
        softwareVertexProcessing = 0;
    }
    if ((caps.pixelShaderVersion & 0xFFFF) >= 0x0200) ps20 = 1;

    gpuRender_ = std::make_unique<gfx::GpuRenderDevice>(device_.get());
    AttachRenderDevice(gpuRender_.get());
    DxInit(this);
    renderTargetKind = 0;
    clipMatrix.Identity();
    return 1;
}

int C3DKV2::ReleaseDeviceResources() {
    for (auto& bank : vertexShaders)
        for (Shader*& s : bank) ReleaseRef(s);
    for (Shader*& s : pixelShaders) ReleaseRef(s);
    for (int i = 0; i < 2; ++i) {
        ReleaseRef(offscreenSurf[i]);
        ReleaseRef(offscreenTex[i]);
    }
    ReleaseRef(freezeSurf);
    ReleaseRef(freezeTex);
    ReleaseRef(vertexDecl);
    if (hooks_.releaseVramPools) hooks_.releaseVramPools();
    ReleaseRef(backBuffer);
    ReleaseRef(autoDepth);
    ReleaseRef(offscreenDepth);
    return 1;
}

int C3DKV2::Release() {
    if (ownsSteppedClock) SetOneStep(false);
    // The render thread goes first: it may hold the device until it has ended.
    if (device_) device_->Flush();
    renderCommandList.Destroy();
    if (renderDevice_) {
        // Unbind what the device still points at before the objects go.
        for (uint32_t s = 0; s < 4; ++s) renderDevice_->SetTexture(s, nullptr);
    }
    ReleaseDeviceResources();
    gpuRender_.reset();
    renderDevice_ = nullptr;
    device_.reset();
    // The window outlives the device: the GL context is made for it.
    cwindow_.reset();
    if (window_) window_->Destroy();
    window_.reset();
    return 1;
}

bool C3DKV2::RecoverDevice(bool withGameHooks) {
    if (!device_) return true;
    const Result r = device_->TestCooperativeLevel();
    if (r == ERR_DEVICELOST) return false;
    if (r != ERR_DEVICENOTRESET) return true;
    ReleaseDeviceResources();
    if (withGameHooks && hooks_.onDeviceLost) hooks_.onDeviceLost();
    if (hooks_.releaseDeviceTextures) hooks_.releaseDeviceTextures();
    lastResetFailed = 0;
    if (Failed(device_->Reset(presentParams))) {
        lastResetFailed = 1;
        ShowResetFailure();
    }
    DxInit(this);
    if (hooks_.recreateDeviceTextures) hooks_.recreateDeviceTextures();
    if (withGameHooks && hooks_.onDeviceReset) hooks_.onDeviceReset();
    return true;
}

int C3DKV2::SetRenderTarget(int kind, UserRenderTarget* target) {
    renderCommandList.Push(CMD_SET_TARGET, static_cast<uint32_t>(kind), CmdPtr(target));
    renderTargetKind = kind;
    stageTexture[0] = stageTexture[1] = nullptr;  // the switch empties the stages
    if (kind == 4 && target) {
        userTargetWidth = target->width;
        userTargetHeight = target->height;
    }
    renderCommandList.stageEmpty[0].store(1);
    renderCommandList.stageEmpty[1].store(1);
    return 1;
}

void C3DKV2::SetUserRenderTarget(UserRenderTarget* target) {
    if (!target || target->slot < 0 || !renderDevice_) return;
    renderToTexture = 0;
    for (uint32_t s = 0; s < 4; ++s) renderDevice_->SetTexture(s, nullptr);
    renderCommandList.stageEmpty[0].store(1);
    renderCommandList.stageEmpty[1].store(1);
    Surface* surface = hooks_.slotSurface ? hooks_.slotSurface(target->slot) : nullptr;
    if (!surface) {
        plat::Alert("Miss! SetUserRenderTarget\n");
        return;
    }
    renderDevice_->SetRenderTarget(surface);
    surface->Release();
    renderDevice_->SetDepthStencilSurface(target->depth ? target->depth : offscreenDepth);
    Viewport vp;
    vp.width = static_cast<uint32_t>(target->width);
    vp.height = static_cast<uint32_t>(target->height);
    renderDevice_->SetViewport(vp);
}

int DxInit(C3DKV2* k) {
    k->freezeCount = 0;
    k->freezeLength = 0;
    k->frameLock = 0;
    k->renderCommandList.Flush(0);
    k->renderCommandList.Flush(1);
    Device* dev = k->Device();

    // Off-screen size S.
    int S = k->offscreenSize;
    if (S < 256) {
        const int base = k->renderWidth <= 640 ? 512 : k->renderWidth <= 1024 ? 1024 : 2048;
        S = base / (S ? S : 1);
    }
    k->offscreenSize = S;
    k->offscreenSizeF = static_cast<float>(S);
    // Charged at the real size: two X8R8G8B8 targets of S x S.
    k->vramCharged = 2ull * static_cast<uint64_t>(S) * static_cast<uint64_t>(S) * 4ull;

    // Three random directions of length 50 (z drawn first, then y, then x).
    for (int v : {1, 3, 5}) {
        const float z = static_cast<float>(plat::Rand() % 100 - 50);
        const float y = static_cast<float>(plat::Rand() % 100 - 50);
        const float x = static_cast<float>(plat::Rand() % 100 - 50);
        const float len = std::sqrt(x * x + y * y + z * z);
        const float s = len > 0 ? 50.0f / len : 0.0f;
        k->kernelLights[v] = Vector4(x * s, y * s, z * s, 0.0f);
    }

    k->InvalidateShadows();
    if (dev) {
        dev->GetRenderTarget(0, &k->backBuffer);
        dev->GetDepthStencilSurface(&k->autoDepth);
    }
    k->rsShadow[RS_FOGCOLOR] = 0xFF000000u;

    k->SetDrawState(24);
    k->SetSamplerStateCached(0, SAMP_MIPFILTER, TEXF_LINEAR);
    k->SetRenderStateCached(RS_MULTISAMPLEANTIALIAS, 1);
    k->SetDrawState(3, 1);
    k->SetDrawState(0, 0);

    if (dev) {
        for (int i = 0; i < 2; ++i) {
            if (!Failed(dev->CreateTexture(S, S, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT,
                                           &k->offscreenTex[i])))
                k->offscreenTex[i]->GetSurfaceLevel(0, &k->offscreenSurf[i]);
        }
        if (!Failed(dev->CreateTexture(S, S, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &k->freezeTex)))
            k->freezeTex->GetSurfaceLevel(0, &k->freezeSurf);
    }

    if (dev) dev->SetSoftwareVertexProcessing(k->vertexProcessingMode == 2);
    k->SetRenderStateCached(RS_SPECULARENABLE, 1);
    Viewport vp;
    vp.width = static_cast<uint32_t>(k->renderWidth);
    vp.height = static_cast<uint32_t>(k->renderHeight);
    k->viewport = vp;
    if (k->RenderDev()) k->RenderDev()->SetViewport(vp);

    k->SetDrawState(29);
    k->SetDrawState(27);

    if (dev && !Failed(dev->CreateDepthStencilSurface(S, S, FMT_D16, &k->offscreenDepth)))
        k->vramCharged += static_cast<uint64_t>(S) * static_cast<uint64_t>(S) * 2ull;
    // The texture pool counts the off-screen memory against its budget (a
    // pool bound later takes the charge at its own Init).
    if (g_vramTexturePool && g_vramTexturePool->Kernel() == k)
        g_vramTexturePool->ChargeOffscreen(static_cast<int64_t>(k->vramCharged));

    for (auto& bank : k->vertexShaders)
        for (Shader*& s : bank) s = nullptr;
    if (dev) {
        VertexElement el[7];
        for (int i = 0; i < 7; ++i) {
            el[i].offset = static_cast<uint16_t>(16 * i);
            el[i].type = DECLTYPE_FLOAT4;
            el[i].usage = DECLUSAGE_POSITION;
            el[i].usageIndex = static_cast<uint8_t>(i);
        }
        dev->CreateVertexDeclaration(el, 7, &k->vertexDecl);
        // Compiled when first drawn with: most are not used for a long time.
        constexpr Device::Compile kLater = Device::Compile::AtFirstDraw;
        for (int p = 0; p < kPixelProgramCount; ++p) {
            k->pixelShaders[p] = nullptr;
            if (const char* text = PixelProgramText(p))
                dev->CreateShaderFromAssembly(text, &k->pixelShaders[p], nullptr, kLater);
        }
        for (int slot : kVertexProgramSlots)
            if (const char* text = VertexProgramText(slot))
                dev->CreateShaderFromAssembly(text, &k->vertexShaders[0][slot], nullptr, kLater);
    }
    // The next frame draws into the off-screen picture, also the first one
    // after a reset (the device is back on its back buffer then).
    k->SetDefaultTarget();
    return 0;
}
