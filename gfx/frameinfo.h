#pragma once
// The graphics kernel's per-frame values that code outside the kernel reads
// (screen projection among others).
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

// The current values of the graphics kernel.
FrameInfo GetFrameInfo();
