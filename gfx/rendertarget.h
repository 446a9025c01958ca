#pragma once
// Pictures drawn into textures: a render-target texture of the texture
// manager ("urtg%03d") with an optional 16-bit depth surface, and the
// kernel's viewport and clip-transform setters used while drawing into them.
#include <cstdint>

#include "gfx/kernel.h"

struct DepthRecord {
    int16_t width = 0, height = 0;
    plat::gpu::Surface* surface = nullptr;
    C3DKV2* kernel = nullptr;
    int32_t made = 0;  // -1 once the surface is made
};

struct RenderTarget {
    int32_t slot = -1;
    int32_t width = 0, height = 0;  // after the minimum and the doubling
    DepthRecord* depth = nullptr;
    int32_t ownsDepth = 0;
    uint8_t is32 = 0;
    int32_t allocation = 0;
    // What the kernel's target switch (command 30, kind 4) reads.
    UserRenderTarget user;
};

// allocation 0 core heap, 1 back of the heap, 2 front; anything else null.
// Fails (null, alert "urtg names full") when all 1,000 names are taken.
RenderTarget* CreateRenderTarget(int width, int height, int allocation, int withDepth, int is32, int = 0, int = 0,
                                 int flags = 0, DepthRecord* sharedDepth = nullptr, int = 0);
void ReleaseRenderTarget(RenderTarget* target);
int CreateZBuffer(DepthRecord* record, int width, int height);
void InitDepthRecord(DepthRecord* record, C3DKV2* kernel);
void ReleaseDepthSurface(DepthRecord* record);
void* LockDepthSurface(DepthRecord* record);
void UnlockDepthSurface(DepthRecord* record);
inline int NoTextureId() { return -1; }
// Records the switch to the target (kind 4) or back to the frame picture (null).
int UseRenderTarget(C3DKV2* kernel, RenderTarget* target);
// Lost device: the depth surfaces of every live target go before the reset
// and are made again after it (the texture manager calls these).
void ReleaseTargetDepthSurfaces();
void RecreateTargetDepthSurfaces();
// The counter that numbers target textures (0..999), for tests.
int& RenderTargetCounter();

void SetClipTransform(C3DKV2* kernel, float sx, float sy, float sz, float tx, float ty, float tz);
int SetViewport(C3DKV2* kernel, float x0, float y0, float x1, float y1);
