/*
 * Creates, tracks and frees textures that can be drawn into, together with their depth surfaces,
 * and records the switch to them. CreateRenderTarget takes a texture from the texture manager,
 * makes or borrows a depth record and enters the target in the live list. The pair of device-loss
 * functions walks that list: the surfaces go, while the records keep their sizes for making them
 * again. ReleaseRenderTarget undoes all of it and also cleans up targets that were only partly
 * made.
 */
#include "gfx/rendertarget.h"

#include <cstdio>
#include <algorithm>
#include <new>
#include <vector>

#include "gfx/texslots.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

using namespace plat::gpu;

namespace {

void* Allocate(int allocation, uint32_t size, const char* tag) {
    switch (allocation) {
        case 0: return CoreMalloc(size, tag);
        case 1: return CoreMallocBack(size);
        case 2: return CoreMallocFront(size, tag);
        default: return nullptr;
    }
}

// Smallest power of two not below v: 640 gives 1024, 512 stays 512, and anything up to 1 gives 1.
// v must not exceed 2^30, or the shift overflows.
int NextPow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// Live targets, for the lost-device pair (main thread only).
std::vector<RenderTarget*>& LiveTargets() {
    static std::vector<RenderTarget*> targets;
    return targets;
}

// Shared depth records are left to their owners, but user.depth is cleared for each target, since
// the surface behind a shared record may go too.
void ReleaseTargetDepthSurfaces() {
    for (RenderTarget* rt : LiveTargets()) {
        if (rt->depth && rt->ownsDepth) ReleaseDepthSurface(rt->depth);
        rt->user.depth = nullptr;
    }
}

void RecreateTargetDepthSurfaces() {
    for (RenderTarget* rt : LiveTargets())
        if (rt->depth && rt->ownsDepth && !rt->depth->surface)
            CreateZBuffer(rt->depth, rt->depth->width, rt->depth->height);
    // A second pass is needed because a target may share the depth of one that stands later in the
    // list; its surface exists only after the first pass has finished.
    for (RenderTarget* rt : LiveTargets()) rt->user.depth = rt->depth ? rt->depth->surface : nullptr;
}

int& RenderTargetCounter() {
    static int counter = 0;
    return counter;
}

// Once the memory is taken, each failure goes through ReleaseRenderTarget. That works at any stage
// because the members start as slot -1 and no depth.
RenderTarget* CreateRenderTarget(int width, int height, int allocation, int withDepth, int is32, int, int, int,
                                 DepthRecord* sharedDepth, int) {
    if (allocation < 0 || allocation > 2) return nullptr;
    // The target draws into a texture of the manager's.
    TextureSlots* slots = GetTextureSlots();
    if (!slots) return nullptr;
    TextureSlots& m = *slots;
    C3DKV2* k = g_kernel;
    // The minimum comes before the doubling: 20 x 300 becomes 32 x 300, then 64 x 600 unless the
    // kernel uses unscaled coordinates.
    if (width < 32) width = 32;
    if (height < 32) height = 32;
    if (!k || !k->unscaledCoords) {
        width *= 2;
        height *= 2;
    }
    void* mem = Allocate(allocation, sizeof(RenderTarget), "rendtginfo");
    if (!mem) return nullptr;
    // Placement new on heap memory: the matching end is an explicit destructor call and CoreFree,
    // never delete.
    auto* rt = new (mem) RenderTarget();
    rt->allocation = allocation;
    rt->is32 = uint8_t(is32 ? 1 : 0);
    // At most one round over the thousand names: when every one is taken the
    // target cannot be made.
    char name[16] = {};
    bool found = false;
    for (int tries = 0; tries < 1000 && !found; ++tries) {
        int& c = RenderTargetCounter();
        std::snprintf(name, sizeof name, "urtg%03d", c);
        // The counter moves on before the name is tested, so a taken name is not tried again until
        // the round is over. After 999 it returns to 0.
        c = c >= 999 ? 0 : c + 1;
        found = m.FindByName(name) < 0;
    }
    if (!found) {
        plat::Alert("urtg names full");
        ReleaseRenderTarget(rt);
        return nullptr;
    }
    // Only the width is rounded up: 1280 x 960 gets a texture of 2048 x 960, and a depth surface
    // made here has that same size.
    const int texWidth = NextPow2(width);
    const int slot = m.CreateTexture(name, texWidth, height, nullptr, nullptr, is32 ? 6 : 5);
    if (slot < 0) {
        ReleaseRenderTarget(rt);
        return nullptr;
    }
    rt->slot = slot;
    rt->width = width;
    rt->height = height;
    // A shared record wins over withDepth and is never freed by this target, so it must live at
    // least as long.
    if (sharedDepth) {
        rt->depth = sharedDepth;
        rt->ownsDepth = 0;
    } else if (withDepth) {
        void* dm = Allocate(allocation, sizeof(DepthRecord), "czbuffer");
        if (!dm) {
            ReleaseRenderTarget(rt);
            return nullptr;
        }
        rt->depth = new (dm) DepthRecord();
        rt->ownsDepth = 1;
        // Must come before CreateZBuffer, which finds its device through the kernel stored here.
        InitDepthRecord(rt->depth, k);
        if (!CreateZBuffer(rt->depth, texWidth, height)) {
            ReleaseRenderTarget(rt);
            return nullptr;
        }
    }
    rt->user.slot = rt->slot;
    rt->user.width = width < texWidth ? width : texWidth;
    rt->user.height = height;
    rt->user.depth = rt->depth ? rt->depth->surface : nullptr;
    LiveTargets().push_back(rt);
    return rt;
}

void ReleaseRenderTarget(RenderTarget* rt) {
    if (!rt) return;
    auto& live = LiveTargets();
    live.erase(std::remove(live.begin(), live.end(), rt), live.end());
    if (rt->depth && rt->ownsDepth) {
        ReleaseDepthSurface(rt->depth);
        rt->depth->~DepthRecord();
        CoreFree(rt->depth);
    }
    rt->depth = nullptr;
    rt->ownsDepth = 0;
    if (rt->slot >= 0)
        if (TextureSlots* t = GetTextureSlots()) t->ReleaseTexture(rt->slot, 0);
    rt->~RenderTarget();
    CoreFree(rt);
}

// Drops the surface pointer without releasing it, so use it only on a record that holds no
// surface.
void InitDepthRecord(DepthRecord* d, C3DKV2* kernel) {
    if (!d) return;
    d->width = d->height = 0;
    d->surface = nullptr;
    d->kernel = kernel;
    d->made = 0;
}

// width and height stay as they were; RecreateTargetDepthSurfaces relies on them.
void ReleaseDepthSurface(DepthRecord* d) {
    if (d && d->surface) {
        d->surface->Release();
        d->surface = nullptr;
    }
}

// The old surface goes first, so after a failure the record has none. Sizes are stored in 16 bits
// and must stay below 32768.
int CreateZBuffer(DepthRecord* d, int width, int height) {
    if (!d) return 0;
    ReleaseDepthSurface(d);
    C3DKV2* k = d->kernel ? d->kernel : g_kernel;
    Device* dev = k ? k->Device() : nullptr;
    if (!dev || Failed(dev->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), FMT_D16, &d->surface))) {
        d->surface = nullptr;
        plat::Alert("can't create ZBuffer\n");
        return 0;
    }
    d->width = int16_t(width);
    d->height = int16_t(height);
    d->made = -1;
    return 1;
}

// Locks the whole surface and returns only its address, not the row stride. A successful lock has
// to be paired with UnlockDepthSurface.
void* LockDepthSurface(DepthRecord* d) {
    if (!d || !d->surface) return nullptr;
    LockedRect lr;
    return Failed(d->surface->LockRect(&lr, nullptr, 0)) ? nullptr : lr.bits;
}

void UnlockDepthSurface(DepthRecord* d) {
    if (d && d->surface) d->surface->UnlockRect();
}

int UseRenderTarget(C3DKV2* k, RenderTarget* rt) {
    if (!k) return 0;
    if (!rt) return k->SetRenderTarget(0, nullptr);
    return k->SetRenderTarget(4, &rt->user);
}

// Changes only the scale and translation entries of the matrix; the others keep their values.
void SetClipTransform(C3DKV2* k, float sx, float sy, float sz, float tx, float ty, float tz) {
    if (!k) return;
    k->clipMatrix.m[0] = sx;
    k->clipMatrix.m[5] = sy;
    k->clipMatrix.m[10] = sz;
    k->clipMatrix.m[12] = tx;
    k->clipMatrix.m[13] = ty;
    k->clipMatrix.m[14] = tz;
}

int SetViewport(C3DKV2* k, float x0, float y0, float x1, float y1) {
    if (!k) return 0;
    const float fx = k->unscaledCoords ? 1.0f : 2.0f * k->invScaleX;
    const float fy = k->unscaledCoords ? 1.0f : 2.0f * k->invScaleY;
    // Adding 0.5 before the cut rounds to the nearest pixel: with a factor of 1, 319.6 becomes
    // 320.
    const int l = static_cast<int>(x0 * fx + 0.5f), t = static_cast<int>(y0 * fy + 0.5f);
    const int r = static_cast<int>(x1 * fx + 0.5f), b = static_cast<int>(y1 * fy + 0.5f);
    k->renderCommandList.Push(CMD_SET_VIEWPORT, uint64_t(l), uint64_t(t), uint64_t(r), uint64_t(b));
    // The command carries the edges, while the kernel keeps the size. Reversed edges give size 0
    // here, but the command still holds them as computed.
    k->viewport.width = uint32_t(r - l > 0 ? r - l : 0);
    k->viewport.height = uint32_t(b - t > 0 ? b - t : 0);
    return 1;
}
