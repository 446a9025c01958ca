// Drawing through the device, read back from the target.
#include <array>
#include <cstring>

#include "gpu_test_fixture.h"

using namespace plat::gpu;
using gputest::ColorNear;
using gputest::kHeight;
using gputest::kWidth;

namespace {

using GpuDraw = gputest::GpuTest;

TEST_F(GpuDraw, ClearFillsTheViewportOnly) {
    ASSERT_EQ(dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF102030, 1.0f, 0), OK);
    Viewport vp{8, 4, 16, 8, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), OK);
    ASSERT_EQ(dev->Clear(0, nullptr, CLEAR_TARGET, 0xFFFF0000, 1.0f, 0), OK);
    auto px = Pixels();
    ASSERT_EQ(px.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(px[4 * kWidth + 8], 0xFFFF0000u);
    EXPECT_EQ(px[11 * kWidth + 23], 0xFFFF0000u);
    EXPECT_EQ(px[3 * kWidth + 8], 0xFF102030u);
    EXPECT_EQ(px[12 * kWidth + 23], 0xFF102030u);
    EXPECT_EQ(px[4 * kWidth + 24], 0xFF102030u);
}

// A pre-transformed quad from (2,3) to (10,7) covers pixels 2..9 x 3..6, as
// Direct3D's top-left rule on pixel centres gives.
TEST_F(GpuDraw, PretransformedQuadCoversTheDirect3DPixels) {
    dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    DrawQuad(2, 3, 10, 7, 0xFFFFFFFF);
    auto px = Pixels();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 7;
            EXPECT_EQ(px[y * kWidth + x], inside ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

// The classic half-pixel offset: a 4x4 texture on a quad from -0.5 to 3.5
// samples every texel at its centre, even with linear filtering.
TEST_F(GpuDraw, PretransformedQuadSamplesTexelCentres) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16u << 16) | ((255 - i * 16u) << 8) | (i * 5u);
    Texture* t = MakeTexture(4, 4, FMT_A8R8G8B8, texels);
    ASSERT_NE(t, nullptr);
    TextureOnly(t);
    for (uint32_t filter : {TEXF_POINT, TEXF_LINEAR}) {
        dev->SetSamplerState(0, SAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, SAMP_MINFILTER, filter);
        dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
        auto px = Pixels();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(px[y * kWidth + x], texels[y * 4 + x]) << x << "," << y;
        EXPECT_EQ(px[4], 0xFF000000u);
        EXPECT_EQ(px[4 * kWidth], 0xFF000000u);
    }
    dev->SetTexture(0, nullptr);
    t->Release();
}

// A 1:1 copy through linear filtering (as the frame-end letterbox blit
// draws) reproduces every texel exactly, neighbours of opposite colour
// included: through the fixed stages and through a pixel program, at a
// row offset like a letterbox band.
TEST_F(GpuDraw, OneToOneLinearCopyIsExact) {
    constexpr int kSize = 32, kTop = 8;
    std::vector<uint32_t> texels(kSize * kSize);
    uint32_t seed = 12345;
    for (auto& t : texels) {
        seed = seed * 1103515245u + 12345u;
        t = (seed >> 8) & 1 ? 0xFFFFFFFFu : 0xFF000000u | (seed & 0x00FFFFFFu);
    }
    Texture* t = MakeTexture(kSize, kSize, FMT_A8R8G8B8, texels.data());
    ASSERT_NE(t, nullptr);
    Shader* ps = nullptr;
    ASSERT_EQ(dev->CreateShaderFromAssembly("ps.1.1\ntex t0\nmov r0, t0\n", &ps), OK);
    for (Shader* program : {static_cast<Shader*>(nullptr), ps}) {
        TextureOnly(t);
        dev->SetPixelShader(program);
        dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        dev->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
        dev->SetSamplerState(0, SAMP_ADDRESSV, TADDRESS_CLAMP);
        ClearAll();
        DrawQuad(-0.5f, kTop - 0.5f, kSize - 0.5f, kTop + kSize - 0.5f, 0xFFFFFFFF);
        const auto px = Pixels();
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (px[(y + kTop) * kWidth + x] != texels[y * kSize + x] && wrong++ < 4)
                    ADD_FAILURE() << (program ? "program " : "fixed ") << x << "," << y << std::hex << " 0x"
                                  << px[(y + kTop) * kWidth + x] << " vs 0x" << texels[y * kSize + x];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(px[(kTop - 1) * kWidth], 0xFF000000u);
    }
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    t->Release();
}

// Two triangles sharing an edge through pixel centres: every centre of the
// edge belongs to exactly one of them, the one for which it is a top or a
// left edge, whichever is drawn first. The reference is exact: integer edge
// functions on integer centres.
TEST_F(GpuDraw, SharedEdgesFollowTheTopLeftRule) {
    using V = gputest::TVertex;
    struct P {
        int x, y;
    };
    struct Case {
        const char* name;
        P from, to, sideA, sideB;  // the shared edge and one more corner on each side
    } cases[] = {
        {"shallow", {2, 2}, {10, 6}, {12, 1}, {1, 9}},
        {"long shallow", {2, 10}, {60, 39}, {60, 4}, {3, 50}},
        {"steep", {2, 2}, {6, 10}, {12, 6}, {1, 12}},
        {"long steep", {20, 2}, {34, 58}, {55, 30}, {4, 40}},
        {"falling", {4, 40}, {60, 12}, {58, 50}, {6, 6}},
        {"horizontal", {4, 20}, {50, 20}, {30, 4}, {20, 44}},
        {"vertical", {30, 4}, {30, 60}, {6, 30}, {58, 34}},
    };
    // Clockwise on screen (y down) for the edge functions below.
    auto clockwise = [](P a, P b, P c) {
        const int64_t area = int64_t(b.x - a.x) * (c.y - a.y) - int64_t(b.y - a.y) * (c.x - a.x);
        return area > 0 ? std::array<P, 3>{a, b, c} : std::array<P, 3>{a, c, b};
    };
    auto covers = [](const std::array<P, 3>& t, int x, int y) {
        for (int i = 0; i < 3; ++i) {
            const P a = t[i], b = t[(i + 1) % 3];
            const int64_t e = int64_t(b.x - a.x) * (y - a.y) - int64_t(b.y - a.y) * (x - a.x);
            // Going up is a left edge, going right along a row a top edge.
            const bool topLeft = b.y < a.y || (b.y == a.y && b.x > a.x);
            if (e < 0 || (e == 0 && !topLeft)) return false;
        }
        return true;
    };
    constexpr uint32_t kClear = 0xFF000000u, kA = 0xFFFF0000u, kB = 0xFF00FF00u;
    DiffuseOnly();
    dev->SetRenderState(RS_CULLMODE, CULL_NONE);
    dev->SetFVF(kFvfTmpVtex);
    for (const Case& c : cases) {
        const auto a = clockwise(c.from, c.to, c.sideA), b = clockwise(c.from, c.to, c.sideB);
        auto draw = [&](const std::array<P, 3>& t, uint32_t colour) {
            V v[3];
            for (int i = 0; i < 3; ++i) v[i] = V{float(t[i].x), float(t[i].y), 0.5f, 1, colour, 0, 0, 0};
            ASSERT_EQ(dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, v, sizeof(V)), OK);
        };
        for (bool aFirst : {true, false}) {
            ClearAll(kClear);
            if (aFirst) {
                draw(a, kA);
                draw(b, kB);
            } else {
                draw(b, kB);
                draw(a, kA);
            }
            const auto px = Pixels();
            int wrong = 0, onEdge = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool inA = covers(a, x, y), inB = covers(b, x, y);
                    ASSERT_FALSE(inA && inB) << c.name << " reference " << x << "," << y;
                    const int64_t e = int64_t(c.to.x - c.from.x) * (y - c.from.y) -
                                      int64_t(c.to.y - c.from.y) * (x - c.from.x);
                    if (e == 0 && (inA || inB)) ++onEdge;
                    const uint32_t want = inA ? kA : inB ? kB : kClear;
                    if (px[size_t(y) * kWidth + x] != want && wrong++ < 4)
                        ADD_FAILURE() << c.name << (aFirst ? " A first " : " B first ") << x << "," << y << std::hex
                                      << " 0x" << px[size_t(y) * kWidth + x] << " vs 0x" << want;
                }
            EXPECT_EQ(wrong, 0) << c.name;
            EXPECT_GE(onEdge, 3) << c.name;  // the case really puts centres on the edge
        }
    }
}

// RS_LASTPIXEL (on by default) adds the last pixel of each line: the end of
// every segment of a list, the final vertex of a strip, through indices too.
TEST_F(GpuDraw, LastPixelOfLines) {
    using V = gputest::TVertex;
    auto vert = [](float x, float y) { return V{x, y, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}; };
    DiffuseOnly();
    dev->SetFVF(kFvfTmpVtex);
    uint32_t value = 0;
    dev->GetRenderState(RS_LASTPIXEL, &value);
    EXPECT_EQ(value, 1u);
    for (uint32_t lastPixel : {1u, 0u}) {
        dev->SetRenderState(RS_LASTPIXEL, lastPixel);
        ClearAll();
        const V list[] = {vert(2, 20), vert(12, 20), vert(2, 24), vert(8, 24)};
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_LINELIST, 2, list, sizeof(V)), OK);
        const V strip[] = {vert(30, 2), vert(30, 8), vert(30, 12)};
        ASSERT_EQ(dev->DrawPrimitiveUP(PT_LINESTRIP, 2, strip, sizeof(V)), OK);
        const V ends[] = {vert(2, 40), vert(12, 40)};
        const uint16_t backwards[] = {1, 0};
        ASSERT_EQ(dev->DrawIndexedPrimitiveUP(PT_LINELIST, 0, 2, 1, backwards, FMT_INDEX16, ends, sizeof(V)), OK);
        const auto px = Pixels();
        auto lit = [&](int x, int y) { return px[y * kWidth + x] == 0xFFFFFFFFu; };
        const bool on = lastPixel != 0;
        EXPECT_TRUE(lit(2, 20) && lit(11, 20) && lit(7, 24) && lit(30, 11) && lit(3, 40) && lit(12, 40)) << on;
        EXPECT_EQ(lit(12, 20), on);
        EXPECT_EQ(lit(8, 24), on);
        EXPECT_EQ(lit(30, 12), on);
        EXPECT_EQ(lit(2, 40), on);
        EXPECT_FALSE(lit(13, 20) || lit(9, 24) || lit(30, 13) || lit(1, 40)) << on;
    }
}

// Every primitive type, immediate and from a vertex buffer.
TEST_F(GpuDraw, PrimitiveTypes) {
    using V = gputest::TVertex;
    auto vert = [](float x, float y) { return V{x, y, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}; };
    struct Case {
        const char* name;
        uint32_t type, count;
        std::vector<V> v;
        int litX, litY, darkX, darkY;
    } cases[] = {
        {"points", PT_POINTLIST, 2, {vert(5, 5), vert(9, 5)}, 9, 5, 7, 5},
        {"line list", PT_LINELIST, 1, {vert(2, 10.5f), vert(12, 10.5f)}, 6, 10, 6, 12},
        {"line strip", PT_LINESTRIP, 2, {vert(2, 10.5f), vert(12, 10.5f), vert(12, 20)}, 12, 15, 6, 15},
        {"triangle strip", PT_TRIANGLESTRIP, 2, {vert(0, 0), vert(8, 0), vert(0, 8), vert(8, 8)}, 7, 7, 9, 7},
        {"triangle fan", PT_TRIANGLEFAN, 3, {vert(4, 4), vert(0, 0), vert(8, 0), vert(8, 8), vert(0, 8)}, 4, 7, 1, 4},
    };
    DiffuseOnly();
    dev->SetRenderState(RS_CULLMODE, CULL_NONE);
    dev->SetFVF(kFvfTmpVtex);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(V), USAGE_WRITEONLY | USAGE_DYNAMIC, kFvfTmpVtex, POOL_DEFAULT, &vb), OK);
    for (const Case& c : cases) {
        for (bool buffered : {false, true}) {
            ClearAll();
            if (buffered) {
                void* p = nullptr;
                ASSERT_EQ(vb->Lock(0, 0, &p, LOCK_DISCARD), OK);
                std::memcpy(p, c.v.data(), c.v.size() * sizeof(V));
                ASSERT_EQ(vb->Unlock(), OK);
                dev->SetStreamSource(0, vb, 0, sizeof(V));
                ASSERT_EQ(dev->DrawPrimitive(c.type, 0, c.count), OK) << c.name;
            } else {
                ASSERT_EQ(dev->DrawPrimitiveUP(c.type, c.count, c.v.data(), sizeof(V)), OK) << c.name;
            }
            auto px = Pixels();
            EXPECT_EQ(px[c.litY * kWidth + c.litX], 0xFFFFFFFFu) << c.name << (buffered ? " buffered" : "");
            EXPECT_EQ(px[c.darkY * kWidth + c.darkX], 0xFF000000u) << c.name << (buffered ? " buffered" : "");
        }
    }
    dev->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

}  // namespace

#if defined(ENGINE_ASAN)
// The software GL driver keeps a few allocations of its own past exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\n";
}
#endif

#if defined(ENGINE_TSAN)
// The software GL driver synchronises its own worker threads in ways the
// sanitizer cannot see (it is not instrumented).
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\ncalled_from_lib:libgallium\nrace:swrast_dri.so\n";
}
// The driver's shader compiler holds more locks at once than the lock-order
// checker can track (it aborts); data races are still reported.
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
#endif
