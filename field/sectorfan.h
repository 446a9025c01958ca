#pragma once
// The vertices of a pie-shaped part of a textured rectangle (the HUD's round
// gauges), drawn by the caller as a triangle fan.
#include <cstdint>

#include "gfx/prim2d.h"

struct SectorFanRequest {
    TexVertex2D* vertices = nullptr;  // room for 7
    int16_t centreX = 0, centreY = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    float leftU = 0, topV = 0, rightU = 1, bottomV = 1;
    // Radians; 0 points down (+y) and angles turn as Vector4::RotateZ does.
    float startAngle = 0, endAngle = 0;
    // Below 0 unmirrored; 0 or above mirrored (left and right swap, angles
    // turn the other way).
    float direction = -1;
    uint8_t alpha = 255, red = 255, green = 255, blue = 255;
};

// The number of vertices written (3 to 7): the centre, the start point, the
// corners passed, the end point. 0 when a ray misses the rectangle (a centre
// outside it) or there is nowhere to write.
int BuildSectorFan(const SectorFanRequest& request);
