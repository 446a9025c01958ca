// The wave distortion grid: the captured scene drawn again through a swaying
// grid, reddened at the bottom as the wave strength grows.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/game.h"
#include "core/math_matrix.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/menuopen.h"
#include "gfx/rendertarget.h"
#include "image/texmgr.h"

namespace {

// Draws the captured scene through a swaying grid whose lower part reddens with the wave strength.
// DrawWaveGrid gathers the parameters from the field state and step counter, BuildWaveGrid turns
// them into one triangle strip in 480 x 272 layout units, and the strip is drawn with the captured
// target as its texture. Positions sway while texture coordinates stay on the regular grid, and
// that difference makes the distortion.
constexpr float kWidth = 480.0f;
constexpr float kHeight = 272.0f;
constexpr float kPiWavegrid = 3.14159265f;

float TableSin(float angle) { return SinTable[SinCosIndex(angle)]; }

struct Rgb {
    float r, g, b;
};

void PutVertex(MeshVertex3D& v, float x, float y, float u, float texV, const Rgb& c, float alpha) {
    v = MeshVertex3D{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[3] = 1.0f;
    v.colour[0] = c.r / 255.0f;
    v.colour[1] = c.g / 255.0f;
    v.colour[2] = c.b / 255.0f;
    v.colour[3] = alpha / 255.0f;
    v.uv[0] = u;
    v.uv[1] = texV;
}

// Clamps to the layout before scaling. At x = 480 the result is about 0.704, so the grid samples
// only the left part of the texture's width.
float TexU(float x) { return (std::clamp(x, 0.0f, kWidth) + 0.5f) * 0.00146484375f; }
float TexV(float y) { return (std::clamp(y, 0.0f, kHeight) + 0.5f) / kHeight; }

}  // namespace

// Leaves out empty when there is no column or fewer than two rows; the row height divides by rows
// - 1.
void BuildWaveGrid(const WaveGridParams& p, std::vector<MeshVertex3D>& out) {
    out.clear();
    const int b = p.columns, c = p.rows;
    if (b < 1 || c < 2) return;
    const float rowHeight = kHeight / static_cast<float>(c - 1);

    // The phase repeats every 90 units of frame * speed: 100 gives 400 % 360 = 40 degrees.
    const int degrees = (RoundToInt(static_cast<float>(p.frame) * p.speed) % 360) * 4 % 360;
    const float ph = static_cast<float>(degrees) * kPiWavegrid / 180.0f;

    const int v = p.strength;
    // The red pulses with the phase, and strength above 50 adds a constant part. Strength 80 gives
    // a pulse of 0..40 plus 30, so q runs from 30 to 70; at 70, w is 105 and the bottom green and
    // blue drop to 150.
    int q = RoundToInt((TableSin(ph) + 1.0f) * static_cast<float>(v / 2) * 0.5f);
    if (v > 50) q += v - 50;
    q = static_cast<uint8_t>(q);
    const int w = std::clamp(q + q / 2, 0, 255);
    const Rgb top{255.0f, 255.0f, 255.0f};
    const Rgb bottom{255.0f, static_cast<float>(255 - w), static_cast<float>(255 - w)};
    // Opacity grows up to strength 50 and then stays at 215; strength 25 gives 107.
    const float alpha = static_cast<float>(static_cast<int>(static_cast<float>(std::min(v, 50)) / 50.0f * 215.0f));

    std::vector<Rgb> rowColour(static_cast<size_t>(c));
    for (int r = 0; r < c; ++r) {
        // The weight of the top colour falls with the square of the height: with 4 rows it is 1,
        // 0.5625, 0.25 and 0.0625. The last row is thus close to the bottom colour but never quite
        // it.
        const float t = 1.0f - static_cast<float>(r) / static_cast<float>(c);
        const float k = t * t;
        auto blend = [k](float lo, float hi) {
            // lo (1 - k) + hi k, in the form that keeps equal ends exact
            return static_cast<float>(static_cast<int>(std::min(lo + (hi - lo) * k, 255.0f)));
        };
        rowColour[static_cast<size_t>(r)] = {blend(bottom.r, top.r), blend(bottom.g, top.g), blend(bottom.b, top.b)};
    }

    // Each column writes 2 * rows vertices and each gap between columns two more: 2 columns of 3
    // rows make 12 + 2 = 14. The loops below index without checks, so this size must match them.
    out.resize(static_cast<size_t>((c + 1) * b * 2 - 2));
    size_t n = 0;
    for (int j = 0; j < b; ++j) {
        const float x0 = static_cast<float>(j) * kWidth / static_cast<float>(b);
        const float x1 = static_cast<float>(j + 1) * kWidth / static_cast<float>(b);
        // The sway makes two full waves across the grid. The right edge uses the same expression
        // as the next column's left edge, so neighbouring columns meet without a gap.
        const float sA = TableSin(static_cast<float>(j) * 4.0f * kPiWavegrid / static_cast<float>(b) + ph);
        const float sB = TableSin(static_cast<float>(j + 1) * 4.0f * kPiWavegrid / static_cast<float>(b) + ph);
        // The outer edges do not sway, so the grid keeps covering the full width; the first and
        // last rows are pinned below for the same reason.
        const float leftX = j == 0 ? 0.0f : x0 + p.a1 * sA;
        const float rightX = j == b - 1 ? kWidth : x1 + p.a1 * sB;
        for (int r = 0; r < c; ++r) {
            const float plainY = static_cast<float>(r) * rowHeight;
            // Rows move away from the middle row, in proportion to their distance from it.
            const float baseY = plainY + (static_cast<float>(r) - static_cast<float>(c) / 2.0f) * p.stretch;
            float s = p.a3 * TableSin(static_cast<float>(r) * 6.5f * kPiWavegrid / static_cast<float>(b) + ph);
            // Neighbouring rows ripple in opposite directions.
            if (r % 2 == 0) s = -s;
            float leftY = baseY + p.a2 * sA + s, rightY = baseY + p.a2 * sB + s;
            if (r == 0) leftY = rightY = 0.0f;
            if (r == c - 1) leftY = rightY = kHeight;
            const Rgb& col = rowColour[static_cast<size_t>(r)];
            PutVertex(out[n++], leftX, leftY, TexU(x0), TexV(plainY), col, alpha);
            PutVertex(out[n++], rightX, rightY, TexU(x1), TexV(plainY), col, alpha);
        }
        // The strip jumps to the next column through two vertices on this
        // column's right edge, placed as the grid has always placed them.
        if (j < b - 1) {
            PutVertex(out[n++], rightX, 0.0f, TexU(x1), 0.0f, top, alpha);
            PutVertex(out[n++], rightX, 544.0f, TexU(x1), 272.0f, bottom, alpha);
        }
    }
}

void GameMain::DrawWaveGrid(int kind, int columns, int rows, float a1, float a2, float a3, float stretch,
                            float speed) {
    if (kind == 3 || kind == 4) return;  // their rules are reached by no caller
    if (!owner || !owner->fieldTargets[0]) return;
    WaveGridParams p;
    p.columns = columns;
    p.rows = rows;
    p.a1 = a1;
    p.a2 = a2;
    p.a3 = a3;
    p.stretch = stretch;
    p.speed = speed;
    p.frame = owner->stepCounter;
    p.strength = fieldState.waveStrength;
    std::vector<MeshVertex3D> vertices;
    BuildWaveGrid(p, vertices);
    // Also catches the empty result of unusable column or row counts.
    if (vertices.size() < 3) return;
    // Layout coordinates to clip space: x / 240 - 1, 1 - y / 136.
    Matrix4 world, identity, flip;
    world.Identity();
    world.m[0] = 1.0f / 240.0f;
    world.m[5] = 1.0f / 136.0f;
    world.m[12] = -1.0f;
    world.m[13] = -1.0f;
    identity.Identity();
    // The world matrix takes y = 272 to 1, and this flip turns it into -1, the bottom of clip
    // space.
    flip.Identity();
    flip.m[5] = -1.0f;
    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    TexMgr().DrawPrims(owner->fieldTargets[0]->slot, &world, &identity, &flip, vertices.data(),
                       static_cast<int>(vertices.size()), 1, &white, nullptr);
}
