#pragma once
// The graphics kernel's per-frame values that code below the kernel reads
// (screen projection, the heap's compaction). The kernel registers their
// source when it is made; without one the defaults below hold.
#include <cstdint>

struct FrameInfo {
    int32_t renderWidth = 960;
    int32_t renderHeight = 544;
    float invScaleX = 1.0f;  // 960 / render width
    float invScaleY = 1.0f;  // 544 / render height
    // Advanced once per displayed frame while countsFrames is set.
    uint32_t fadeStepCounter = 0;
    bool countsFrames = false;
    // Set while 2D drawing works in pixels of the current target.
    int32_t unscaledCoords = 0;
    // The renderer's frame-state bits: a frame is being drawn while bit 0 or 1
    // is set and bit 2 is clear.
    uint32_t frameStateBits = 0;
};

// The current values: the registered source's, else the defaults (the 960 x
// 544 logical screen at scale 1, no frame counting, so per-frame caches are
// never trusted, and no frame being drawn).
FrameInfo GetFrameInfo();

using FrameInfoSource = FrameInfo (*)();
// Any thread may read the values while the source is set; null removes it.
// Returns the source it replaces.
FrameInfoSource SetFrameInfoSource(FrameInfoSource source);
