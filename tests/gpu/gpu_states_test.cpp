// Fixed-function states drawn through GL: blending, alpha test, depth,
// culling, fog and the texture-stage operations.
#include <algorithm>
#include <cmath>

#include "gpu_test_fixture.h"

using namespace plat::gpu;
using gputest::ColorNear;
using gputest::kWidth;

namespace {

using GpuStates = gputest::GpuTest;

int Ch(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }
uint32_t Pack(const double ch[3]) {
    uint32_t out = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        long v = std::lround(std::clamp(ch[i], 0.0, 255.0));
        out |= static_cast<uint32_t>(v) << (16 - 8 * i);
    }
    return out;
}

TEST_F(GpuStates, BlendModesCombineSourceAndTarget) {
    const uint32_t dst = 0xFF4080C0u, src = 0x80804020u;  // source alpha 0x80
    const double a = 0x80 / 255.0;
    struct Case {
        uint32_t op, srcBlend, dstBlend;
        double (*f)(double s, double d, double a);
    } cases[] = {
        {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, [](double s, double d, double a) { return s * a + d * (1 - a); }},
        {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_ONE, [](double s, double d, double a) { return s * a + d; }},
        {BLENDOP_ADD, BLEND_ZERO, BLEND_SRCCOLOR, [](double s, double d, double) { return d * s / 255.0; }},
        {BLENDOP_ADD, BLEND_ZERO, BLEND_ONE, [](double, double d, double) { return d; }},
        {BLENDOP_ADD, BLEND_ONE, BLEND_ONE, [](double s, double d, double) { return s + d; }},
        {BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE, [](double s, double d, double a) { return d - s * a; }},
        {BLENDOP_SUBTRACT, BLEND_SRCALPHA, BLEND_ONE, [](double s, double d, double a) { return s * a - d; }},
    };
    DiffuseOnly();
    dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
    for (const Case& c : cases) {
        ClearAll(dst);
        dev->SetRenderState(RS_BLENDOP, c.op);
        dev->SetRenderState(RS_SRCBLEND, c.srcBlend);
        dev->SetRenderState(RS_DESTBLEND, c.dstBlend);
        DrawQuad(0, 0, 8, 8, src);
        double ch[3];
        for (int i = 0; i < 3; ++i) ch[i] = c.f(Ch(src, 16 - 8 * i), Ch(dst, 16 - 8 * i), a);
        EXPECT_TRUE(ColorNear(Pixel(4, 4) | 0xFF000000u, Pack(ch), 2)) << "op " << c.op << " " << c.srcBlend << "/" << c.dstBlend;
    }
}

TEST_F(GpuStates, AlphaTestComparesWithTheReference) {
    struct Case {
        uint32_t func, ref, alpha;
        bool drawn;
    } cases[] = {
        {CMP_GREATER, 15, 15, false}, {CMP_GREATER, 15, 16, true}, {CMP_GREATEREQUAL, 15, 15, true},
        {CMP_LESS, 0x80, 0x7F, true}, {CMP_LESS, 0x80, 0x80, false}, {CMP_EQUAL, 0x40, 0x40, true},
        {CMP_NOTEQUAL, 0x40, 0x40, false}, {CMP_NEVER, 0, 0xFF, false}, {CMP_ALWAYS, 0xFF, 0, true},
    };
    DiffuseOnly();
    dev->SetRenderState(RS_ALPHATESTENABLE, 1);
    for (const Case& c : cases) {
        ClearAll();
        dev->SetRenderState(RS_ALPHAFUNC, c.func);
        dev->SetRenderState(RS_ALPHAREF, c.ref);
        DrawQuad(0, 0, 8, 8, (c.alpha << 24) | 0x00FFFFFFu);
        EXPECT_EQ(Pixel(4, 4) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u) << c.func << " " << c.ref << " " << c.alpha;
    }
    // Disabled: everything passes.
    dev->SetRenderState(RS_ALPHATESTENABLE, 0);
    dev->SetRenderState(RS_ALPHAFUNC, CMP_NEVER);
    ClearAll();
    DrawQuad(0, 0, 8, 8, 0x00FFFFFFu);
    EXPECT_EQ(Pixel(4, 4) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(GpuStates, DepthTestWriteAndFunction) {
    DiffuseOnly();
    struct Case {
        uint32_t zenable, zwrite, zfunc;
        uint32_t expected;  // after red at z 0.3, then green at z 0.6
    } cases[] = {
        {1, 1, CMP_LESSEQUAL, 0xFFFF0000u}, {1, 1, CMP_GREATER, 0xFF00FF00u}, {1, 0, CMP_LESSEQUAL, 0xFF00FF00u},
        {0, 1, CMP_LESSEQUAL, 0xFF00FF00u}, {1, 1, CMP_ALWAYS, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        ClearAll();
        dev->SetRenderState(RS_ZENABLE, c.zenable);
        dev->SetRenderState(RS_ZWRITEENABLE, c.zwrite);
        dev->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
        DrawQuad(0, 0, 8, 8, 0xFFFF0000u, 0.3f);
        dev->SetRenderState(RS_ZFUNC, c.zfunc);
        DrawQuad(0, 0, 8, 8, 0xFF00FF00u, 0.6f);
        EXPECT_EQ(Pixel(4, 4), c.expected) << c.zenable << c.zwrite << " func " << c.zfunc;
    }
    // The cleared depth value itself is compared.
    dev->SetRenderState(RS_ZENABLE, 1);
    dev->SetRenderState(RS_ZWRITEENABLE, 1);
    dev->SetRenderState(RS_ZFUNC, CMP_LESS);
    dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 0.5f, 0);
    DrawQuad(0, 0, 4, 8, 0xFFFFFFFFu, 0.4f);
    DrawQuad(4, 0, 8, 8, 0xFFFFFFFFu, 0.6f);
    EXPECT_EQ(Pixel(2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(6, 4), 0xFF000000u);
}

TEST_F(GpuStates, CullingFollowsScreenWinding) {
    DiffuseOnly();
    // Clockwise on screen (y down) is Direct3D's front face.
    const gputest::TVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                                    {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                                    {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0}};
    const gputest::TVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        uint32_t mode;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{CULL_NONE, true, true}, {CULL_CCW, true, false}, {CULL_CW, false, true}};
    dev->SetFVF(kFvfTmpVtex);
    for (const Case& c : cases) {
        dev->SetRenderState(RS_CULLMODE, c.mode);
        ClearAll();
        dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, cw, sizeof(gputest::TVertex));
        EXPECT_EQ(Pixel(3, 3) == 0xFFFFFFFFu, c.cwDrawn) << "mode " << c.mode;
        ClearAll();
        dev->DrawPrimitiveUP(PT_TRIANGLELIST, 1, ccw, sizeof(gputest::TVertex));
        EXPECT_EQ(Pixel(3, 3) == 0xFFFFFFFFu, c.ccwDrawn) << "mode " << c.mode;
    }
}

TEST_F(GpuStates, VertexFogBlendsTowardsTheFogColour) {
    DiffuseOnly();
    dev->SetRenderState(RS_FOGENABLE, 1);
    dev->SetRenderState(RS_FOGCOLOR, 0xFFFF0000u);
    ClearAll();
    // Pre-transformed vertices carry the fog factor in the specular alpha.
    DrawQuad(0, 0, 8, 8, 0xFF0000FFu, 0.5f, 0x40000000u);
    const double f = 0x40 / 255.0;
    const double expected[3] = {255 * (1 - f), 0, 255 * f};
    EXPECT_TRUE(ColorNear(Pixel(4, 4), Pack(expected), 2));
    dev->SetRenderState(RS_FOGENABLE, 0);
    DrawQuad(0, 0, 8, 8, 0xFF0000FFu, 0.5f, 0x40000000u);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
}

TEST_F(GpuStates, TextureStageOperations) {
    const uint32_t texel = 0xC0806040u, diffuse = 0x80402080u, specular = 0xFF102030u;
    Texture* t = MakeTexture(1, 1, FMT_A8R8G8B8, &texel);
    ASSERT_NE(t, nullptr);
    dev->SetTexture(0, t);
    auto at = [](uint32_t c, int i) { return static_cast<double>(Ch(c, 16 - 8 * i)); };
    struct Case {
        uint32_t op, arg1, arg2;
        bool specularAdd;
        double (*f)(double t, double d);
    } cases[] = {
        {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, false, [](double t, double) { return t; }},
        {TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, false, [](double, double d) { return d; }},
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, false, [](double t, double d) { return t * d / 255; }},
        {TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, false, [](double t, double d) { return 2 * t * d / 255; }},
        {TOP_MODULATE4X, TA_TEXTURE, TA_DIFFUSE, false, [](double t, double d) { return 4 * t * d / 255; }},
        {TOP_ADD, TA_TEXTURE, TA_DIFFUSE, false, [](double t, double d) { return t + d; }},
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, true, [](double t, double d) { return t * d / 255; }},
        {TOP_SELECTARG1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, false, [](double t, double) { return 255 - t; }},
    };
    for (const Case& c : cases) {
        dev->SetTextureStageState(0, TSS_COLOROP, c.op);
        dev->SetTextureStageState(0, TSS_COLORARG1, c.arg1);
        dev->SetTextureStageState(0, TSS_COLORARG2, c.arg2);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        dev->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        dev->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        dev->SetRenderState(RS_SPECULARENABLE, c.specularAdd);
        ClearAll();
        DrawQuad(0, 0, 8, 8, diffuse, 0.5f, specular);
        double ch[3];
        for (int i = 0; i < 3; ++i) ch[i] = c.f(at(texel, i), at(diffuse, i)) + (c.specularAdd ? at(specular, i) : 0);
        const uint32_t px = Pixel(4, 4);
        EXPECT_TRUE(ColorNear(px | 0xFF000000u, Pack(ch), 2)) << "op " << c.op << " specular add " << c.specularAdd;
        EXPECT_NEAR((px >> 24), 0xC0 * 0x80 / 255.0, 2) << "op " << c.op;
    }
    // A second stage modulates the first stage's result with the diffuse colour.
    dev->SetRenderState(RS_SPECULARENABLE, 0);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    dev->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    dev->SetTextureStageState(1, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
    dev->SetTextureStageState(1, TSS_COLORARG2, TA_DIFFUSE);
    dev->SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
    dev->SetTextureStageState(1, TSS_ALPHAARG1, TA_CURRENT);
    ClearAll();
    DrawQuad(0, 0, 8, 8, diffuse, 0.5f, specular);
    double ch[3];
    for (int i = 0; i < 3; ++i) ch[i] = at(texel, i) * at(diffuse, i) / 255;
    EXPECT_TRUE(ColorNear(Pixel(4, 4) | 0xFF000000u, Pack(ch), 2));
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(GpuStates, TextureAddressingAndFiltering) {
    // 2x1 texture: black, white. A quad 8 pixels wide with u from 0 to 2.
    const uint32_t texels[2] = {0xFF000000u, 0xFFFFFFFFu};
    Texture* t = MakeTexture(2, 1, FMT_A8R8G8B8, texels);
    ASSERT_NE(t, nullptr);
    TextureOnly(t);
    auto draw = [&] {
        ClearAll(0xFF808080u);
        gputest::TVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                                 {7.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 2, 0},
                                 {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1},
                                 {7.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0, 2, 1}};
        dev->SetFVF(kFvfTmpVtex);
        dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, v, sizeof v[0]);
        std::vector<uint32_t> row;
        auto px = Pixels();
        for (int x = 0; x < 8; ++x) row.push_back(px[kWidth + x] & 0xFF);
        return row;
    };
    struct Case {
        uint32_t address;
        std::vector<uint32_t> expected;
    } cases[] = {
        {TADDRESS_WRAP, {0, 0, 255, 255, 0, 0, 255, 255}},
        {TADDRESS_MIRROR, {0, 0, 255, 255, 255, 255, 0, 0}},
        {TADDRESS_CLAMP, {0, 0, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        dev->SetSamplerState(0, SAMP_ADDRESSU, c.address);
        EXPECT_EQ(draw(), c.expected) << "address " << c.address;
    }
    // Linear filtering blends neighbours: between the texel centres values lie strictly inside.
    dev->SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    auto row = draw();
    EXPECT_GT(row[2], 0u);
    EXPECT_LT(row[2], 255u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(GpuStates, WireframeDrawsEdgesOnly) {
    DiffuseOnly();
    dev->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
    ClearAll();
    DrawQuad(4, 4, 20, 20, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(12, 8), 0xFF000000u);  // away from both triangles' edges
    int lit = 0;
    auto px = Pixels();
    for (int x = 4; x < 20; ++x) lit += px[4 * kWidth + x] == 0xFFFFFFFFu;
    EXPECT_GT(lit, 10);
}

TEST_F(GpuStates, ShadowsAnswerGetsAndRefuseUnknownNumbers) {
    uint32_t v = 0;
    EXPECT_EQ(dev->GetRenderState(RS_CULLMODE, &v), OK);
    EXPECT_EQ(v, static_cast<uint32_t>(CULL_CCW));
    EXPECT_EQ(dev->SetRenderState(RS_ALPHAREF, 0x55), OK);
    EXPECT_EQ(dev->GetRenderState(RS_ALPHAREF, &v), OK);
    EXPECT_EQ(v, 0x55u);
    EXPECT_EQ(dev->GetTextureStageState(1, TSS_COLOROP, &v), OK);
    EXPECT_EQ(v, static_cast<uint32_t>(TOP_DISABLE));
    EXPECT_EQ(dev->GetSamplerState(3, SAMP_ADDRESSV, &v), OK);
    EXPECT_EQ(v, static_cast<uint32_t>(TADDRESS_WRAP));

    EXPECT_EQ(dev->SetRenderState(0, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderState(300, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderState(0xFFFFFFFFu, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->GetRenderState(1000, &v), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(8, TSS_COLOROP, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(0, 12, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetSamplerState(16, SAMP_MAGFILTER, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetSamplerState(0, 0, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetSamplerState(0, 14, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTransform(17, nullptr), ERR_INVALIDCALL);
    Matrix m;
    EXPECT_EQ(dev->SetTransform(1, &m), ERR_INVALIDCALL);
    float c[8] = {};
    EXPECT_EQ(dev->SetVertexShaderConstantF(95, c, 2), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShaderConstantF(96, c, 1), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetVertexShaderConstantF(94, c, 2), OK);
    EXPECT_EQ(dev->SetPixelShaderConstantF(7, c, 2), ERR_INVALIDCALL);
    EXPECT_EQ(dev->SetPixelShaderConstantF(0xFFFFFFFFu, c, 2), ERR_INVALIDCALL);
    // A refused call changes nothing that is drawn afterwards.
    DiffuseOnly();
    ClearAll();
    DrawQuad(0, 0, 8, 8, 0xFF00FF00u);
    EXPECT_EQ(Pixel(4, 4), 0xFF00FF00u);
}

TEST_F(GpuStates, GeneratedProgramsAreCachedByState) {
    DiffuseOnly();
    ClearAll();
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
    const size_t before = dev->ProgramCacheSize();
    for (int i = 0; i < 3; ++i) DrawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(dev->ProgramCacheSize(), before);
    // A new stage set-up makes one program, and switching back reuses the first.
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_ADD);
    dev->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    DrawQuad(0, 0, 8, 8, 0xFF101010u);
    const size_t after = dev->ProgramCacheSize();
    EXPECT_LE(after, before + 1);
    EXPECT_EQ(Pixel(4, 4), 0xFF202020u);
    DiffuseOnly();
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(dev->ProgramCacheSize(), after);
}

}  // namespace
