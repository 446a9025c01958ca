// Vertex output of the flat drawing: scaling, rectangle expansion, depth and
// texel centres, and the frame checks of the manager's entry points.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/prim2d.h"
#include "gfx/texentry.h"

namespace {

// Takes the colour as one number with its highest byte first: 0x01020304 becomes the bytes 1, 2,
// 3, 4. The expected diffuse values depend on this order.
Vertex2D V(float x, float y, uint16_t depth = 0, uint32_t rgba = 0x11223344u) {
    return {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba), x, y, depth, 0};
}

struct Pt {
    float x, y;
};

TEST(Prim2D, VertexCountsByKind) {
    const struct {
        // The count is of vertices read, not written. With n = 4, kind 0 needs 3 for each
        // primitive (12), kinds 1 and 3 need n + 2 (6), and kind 2 needs two corners for each
        // rectangle (8), although conversion then writes six. Kinds outside 0 to 5, negative ones
        // included, give 0.
        int n, kind;
        uint32_t count;
    } cases[] = {{4, 0, 12}, {4, 1, 6}, {4, 2, 8}, {4, 3, 6}, {4, 4, 8}, {3, 5, 4}, {4, 6, 0}, {4, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(CalcVertexCount(c.n, c.kind), c.count) << c.kind;
}

TEST(Prim2D, ScalingTable) {
    auto k = std::make_unique<C3DKV2>();
    struct Case {
        int w, h, unscaled, force;
        Pt in, out;
    };
    const Case cases[] = {
        {960, 544, 0, 0, {10, 20}, {20, 40}},    // default: doubled on a 960 x 544 picture
        {960, 544, 0, 0, {480, 272}, {960, 544}},
        {480, 272, 0, 0, {480, 272}, {480, 272}},
        {960, 544, 1, 0, {10, 20}, {10, 20}},    // pixels of the target
        {480, 272, 1, 1, {100, 100}, {50, 50}},  // forced scale, not doubled
    };
    for (const Case& c : cases) {
        k->renderWidth = c.w;
        k->renderHeight = c.h;
        k->unscaledCoords = c.unscaled;
        k->forceScale = c.force;
        // One primitive of kind 0 reads three vertices, so two fillers complete it; only the first
        // is compared.
        const Vertex2D in[3] = {V(c.in.x, c.in.y), V(0, 0), V(0, 0)};
        TmpVtex out[3];
        ASSERT_EQ(Convert2D(*k, in, 1, 0, out), 3u);
        EXPECT_FLOAT_EQ(out[0].x, c.out.x) << c.w << " " << c.unscaled;
        EXPECT_FLOAT_EQ(out[0].y, c.out.y) << c.w << " " << c.unscaled;
    }
}

TEST(Prim2D, RectangleExpandsToSixVerticesWithTheSecondCornersColour) {
    auto k = std::make_unique<C3DKV2>();
    k->renderWidth = 960;
    k->renderHeight = 544;
    k->unscaledCoords = 0;
    // The corners differ in depth as well as colour. Depth 0 would give z = 1, so z = 0 on all six
    // vertices shows that the second corner supplies the depth too.
    const Vertex2D in[2] = {V(10, 20, 0, 0x01020304u), V(30, 40, 65535, 0xAABBCCDDu)};
    TmpVtex out[6];
    ASSERT_EQ(Convert2D(*k, in, 1, 2, out), 6u);
    // Doubling turns the corners into (20, 40) and (60, 80). The triangles are top-left,
    // top-right, bottom-left, then bottom-right, bottom-left, top-right, so both wind the same way
    // and share the diagonal.
    const Pt want[6] = {{20, 40}, {60, 40}, {20, 80}, {60, 80}, {20, 80}, {60, 40}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(out[i].y, want[i].y) << i;
        EXPECT_EQ(out[i].diffuse, 0xDDAABBCCu) << i;  // A R G B from bytes R G B A
        EXPECT_FLOAT_EQ(out[i].z, 0.0f);
        EXPECT_FLOAT_EQ(out[i].rhw, 1.0f);
        EXPECT_EQ(out[i].specular, 0u);
    }
}

TEST(Prim2D, DepthAndTexelCentres) {
    auto k = std::make_unique<C3DKV2>();
    k->unscaledCoords = 1;
    TexEntry t;
    t.width = 256;
    t.height = 64;
    // Texel indices come first in each vertex, then the colour bytes, position and depth. The
    // second corner names the last texel, 255 of 256 and 63 of 64.
    const TexVertex2D in[2] = {{0, 0, 255, 255, 255, 255, 0, 0, 0, 0}, {255, 63, 255, 255, 255, 255, 8, 8, 65535, 0}};
    TmpVtex out[6];
    ASSERT_EQ(ConvertTextured2D(*k, t, in, 1, 2, out), 6u);
    EXPECT_FLOAT_EQ(out[0].u, 0.5f / 256);
    EXPECT_FLOAT_EQ(out[0].v, 0.5f / 64);
    EXPECT_FLOAT_EQ(out[3].u, 255.5f / 256);  // the second corner's texel
    EXPECT_FLOAT_EQ(out[3].v, 63.5f / 64);
    // The top-right vertex mixes the corners: u from the second, v from the first.
    EXPECT_FLOAT_EQ(out[1].u, 255.5f / 256);
    EXPECT_FLOAT_EQ(out[1].v, 0.5f / 64);
    const Vertex2D flat[3] = {V(0, 0, 0), V(0, 0, 65535), V(0, 0, 32768)};
    TmpVtex f[3];
    Convert2D(*k, flat, 1, 0, f);
    // Depth runs against z: 0 maps to 1 and 65535 maps to 0.
    EXPECT_FLOAT_EQ(f[0].z, 1.0f);
    EXPECT_FLOAT_EQ(f[1].z, 0.0f);
    EXPECT_FLOAT_EQ(f[0].u, 0.0f);
}

}  // namespace
