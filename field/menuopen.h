#pragma once
// The arithmetic of the field's small drawing services, apart from the
// texture manager so that it can be checked alone.
#include <cstdint>
#include <vector>

#include "gfx/prim3d.h"

// Cell n of an 8 x 8 icon sheet of width x height texels: cells 1..8 are
// row 1, -7..0 row 0; the rectangle is half a texel inside the cell.
void SheetIconUV(int width, int height, int n, float* u0, float* v0, float* u1, float* v1);

struct WaveGridParams {
    int columns = 5;
    int rows = 5;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;  // column sway x, column sway y, row sway
    float stretch = 0.0f;
    float speed = 0.0f;
    uint32_t frame = 0;     // the game's frame counter
    int32_t strength = 0;   // wave strength 0..100
};

// The triangle strip of the wave grid over the 480 x 272 layout area:
// (rows + 1) x columns x 2 - 2 vertices, none for fewer than 1 column or 2 rows.
void BuildWaveGrid(const WaveGridParams& p, std::vector<MeshVertex3D>& out);
