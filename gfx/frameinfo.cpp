#include "gfx/frameinfo.h"

#include "gfx/kernel.h"

// Before the kernel exists: the 960 x 544 logical screen at scale 1, with no
// frame counting (so per-frame caches are never trusted).
FrameInfo GetFrameInfo() {
    FrameInfo f;
    const C3DKV2* k = g_kernel;
    if (!k) return f;
    f.renderWidth = k->renderWidth;
    f.renderHeight = k->renderHeight;
    f.invScaleX = k->invScaleX;
    f.invScaleY = k->invScaleY;
    f.fadeStepCounter = k->fadeStepCounter;
    f.countsFrames = true;
    f.unscaledCoords = k->unscaledCoords;
    f.frameStateBits = g_listState;
    return f;
}
