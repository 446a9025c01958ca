#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fixtures/it3_writer.h"
#include "gfx/kernel.h"
#include "gfx/meshdraw.h"
#include "gfx/meshshader.h"
#include "gfx/prim3d.h"
#include "gfx/recording_device.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "libmisc/libcpu.h"
#include "model/vpack.h"
#include "platform/alert.h"
#include "platform/gpu_device.h"

using namespace plat::gpu;

namespace {

// Packs and index arrays owned by the test.
struct Packs {
    std::vector<CVPack> packs;
    std::vector<IndexArray> idx;
    void Add(const fixtures::TestPack& tp) {
        const std::vector<uint8_t> block = fixtures::VPackBlock(tp);
        packs.emplace_back();
        EXPECT_TRUE(CVPackLoadBuffer(packs.back(), block.data(), block.size(), true, 1));
        packs.back().materialIndex = tp.material;
        IndexArray a;
        a.Init();
        a.Alloc(static_cast<int>(tp.indices.size()), false);
        for (size_t i = 0; i < tp.indices.size(); ++i) static_cast<uint32_t*>(a.indices)[i] = tp.indices[i];
        idx.push_back(a);
    }
    ~Packs() {
        for (auto& p : packs) p.Release();
        for (auto& i : idx) i.Release();
    }
};

TEST(RenderMeshBuild, VerticesPartsAndMergeFlags) {
    Packs P;
    fixtures::TestPack a = fixtures::GridPack(2, 4);
    a.vertices[0].weights[0] = 1;
    a.vertices[0].weights[1] = 1;
    a.vertices[0].weights[2] = 0.2f;
    a.vertices[1].weights[0] = 0;
    a.vertices[1].weights[1] = 0;
    a.vertices[0].bones[1] = 5;
    P.Add(a);
    P.Add(fixtures::GridPack(1, 2, Vector4(10, 0, 0)));
    P.packs[0].sphere.w = 256.0f;  // truncated to a signed byte: 0
    P.packs[1].sphere.w = 3.7f;
    RenderMesh m;
    m.Clear();
    ASSERT_EQ(m.Build(P.packs.data(), P.idx.data(), 2, nullptr, 0, 8, 0), 1);
    EXPECT_EQ(m.partCount, 2);
    EXPECT_EQ(m.vertexCount, P.packs[0].vertexCount + P.packs[1].vertexCount);
    EXPECT_EQ(m.parts[1].vertexStart, P.packs[0].vertexCount);
    EXPECT_EQ(m.parts[1].indexStart, static_cast<int>(a.indices.size()));
    EXPECT_EQ(m.parts[0].mergeFlag, 0);
    EXPECT_EQ(m.parts[1].mergeFlag, 3);
    // Indices of part 1 point into its own vertex range.
    EXPECT_EQ(m.indices[m.parts[1].indexStart], P.idx[1].At(0) + m.parts[1].vertexStart);
    EXPECT_EQ(m.GetBufferBytes(), static_cast<uint32_t>(m.vertexCount) * 112u + static_cast<uint32_t>(m.indexCount) * 2u);
    const MeshVertex& v0 = m.vertices[0];
    EXPECT_NEAR(v0.weights.x, 0.5f, 1e-2f);
    EXPECT_NEAR(v0.weights.y, 0.5f, 1e-2f);
    EXPECT_FLOAT_EQ(v0.bones.y, 15.0f);  // bone 5, three registers a bone
    EXPECT_FLOAT_EQ(m.vertices[1].weights.x, 0.0f);
    EXPECT_FLOAT_EQ(v0.position.w, 1.0f);
    // Texture replacement from firstPart on; blend types.
    m.parts[0].mat.SetStageTexture(0, 4);
    m.parts[1].mat.SetStageTexture(0, 4);
    m.firstPart = 1;
    m.ReplaceTexture(-1, 9, 0);
    EXPECT_EQ(m.parts[0].mat.GetStageTexture(0), 4);
    EXPECT_EQ(m.parts[1].mat.GetStageTexture(0), 9);
    // Built already: a second build leaves it (and its textures) alone; force rebuilds.
    const RenderMeshPart* before = m.parts;
    EXPECT_EQ(m.Build(P.packs.data(), P.idx.data(), 1, nullptr, 0, 8, 0), 0);
    EXPECT_EQ(m.parts, before);
    EXPECT_EQ(m.partCount, 2);
    EXPECT_EQ(m.parts[1].mat.GetStageTexture(0), 9);
    struct Case {
        int type, mode, aux;
    } cases[] = {{1, 1, 0}, {2, 2, 0}, {3, 5, 0}, {4, 0, 1}, {5, 0, 0}, {14, 3, 0}, {15, 4, 0}};
    for (const Case& c : cases) {
        m.SetBlendType(c.type);
        EXPECT_EQ(m.parts[1].mat.blendMode, c.mode) << c.type;
        EXPECT_EQ(m.parts[1].mat.auxFlag, c.aux) << c.type;
    }
    EXPECT_EQ(m.Build(P.packs.data(), P.idx.data(), 1, nullptr, 0, 8, 0, 1), 1);
    EXPECT_EQ(m.partCount, 1);
    EXPECT_EQ(m.parts[0].mat.GetStageTexture(0), -1);
    m.Release();
    EXPECT_EQ(m.partCount, 0);
}

TEST(RenderMeshBuild, SkinnedBoneMatricesClampToThePalette) {
    Packs P;
    fixtures::TestPack a = fixtures::GridPack(1, 1);
    a.boneCount = 2;
    a.palette[0] = 1;
    P.Add(a);
    RenderMesh m;
    m.Clear();
    ASSERT_EQ(m.Build(P.packs.data(), P.idx.data(), 1, nullptr, 0, 0, 300), 1);
    ASSERT_TRUE(m.skinned);
    std::vector<Matrix4> bones(300);
    for (int i = 0; i < 300; ++i) bones[static_cast<size_t>(i)] = MatrixTranslation(static_cast<float>(i), 0, 0);
    EXPECT_EQ(m.SetBoneMatrices(bones.data(), 300, Matrix4().Identity()), kMeshBoneMatrices);
    EXPECT_FLOAT_EQ(m.boneMatrices[255][3], 255.0f);  // x translation in row 0's w
    m.Release();
}

// A large mesh's arrays live in the engine heap and go back to it, so the
// next model reuses those pages; every vertex is the pack's, converted once.
TEST(RenderMeshBuild, LargeArraysComeFromTheEngineHeap) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    Packs P;
    fixtures::TestPack a = fixtures::GridPack(30, 8);  // 961 vertices, 107,632 bytes
    for (size_t i = 0; i < a.vertices.size(); ++i) a.vertices[i].weights[0] = static_cast<float>(i % 7) / 7.0f;
    P.Add(a);
    P.Add(fixtures::GridPack(1, 1, Vector4(20, 0, 0)));
    const int32_t freeBefore = CoreHeap().FreeTotal();
    RenderMesh m;
    m.Clear();
    ASSERT_EQ(m.Build(P.packs.data(), P.idx.data(), 2, nullptr, 0, 0, 0), 1);
    EXPECT_TRUE(CoreHeap().Contains(m.vertices));
    EXPECT_LT(CoreHeap().FreeTotal(), freeBefore);
    ASSERT_EQ(m.vertexCount, 961 + 4);
    for (int p = 0; p < 2; ++p)
        for (int v = 0; v < P.packs[p].vertexCount; ++v) {
            const MeshVertex want = ConvertPackVertex(P.packs[p], v);
            ASSERT_EQ(std::memcmp(&m.vertices[m.parts[p].vertexStart + v], &want, sizeof want), 0) << p << " " << v;
        }
    for (int j = 0; j < P.idx[1].count; ++j)
        EXPECT_EQ(m.indices[m.parts[1].indexStart + j], P.idx[1].At(j) + 961);
    m.Release();
    EXPECT_EQ(CoreHeap().FreeTotal(), freeBefore);
}

class MeshDrawRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        k = std::make_unique<C3DKV2>();
        k->AttachRenderDevice(&dev);
        k->clipMatrix.Identity();
        k->SetDrawState(24);
    }
    void TearDown() override {
        k->SetDrawState(29);
        k->SetDrawState(33);
        CollectDeferredMeshReleases();
        k.reset();
    }
    const float* Reg(int r) const { return k->vsConstShadow[r]; }
    std::vector<RenderCommand> Commands(uint32_t type) const {
        std::vector<RenderCommand> out;
        const RenderCommandList& L = k->renderCommandList;
        for (uint32_t i = 0; i < L.Count(0); ++i)
            if (L.Commands(0)[i].Type() == type) out.push_back(L.Commands(0)[i]);
        return out;
    }
    MeshShaderChoice SetUpShader(int id, LightBlock* lights = nullptr, const Vector4* cm = nullptr,
                           const Vector4* ac = nullptr, int firstBlend = 0) {
        MeshShaderArgs a;
        a.shaderId = id;
        a.world = MatrixTranslation(1, 2, 3);
        a.view = Matrix4().Identity();
        a.viewProjection = Matrix4().Identity();
        a.lights = lights;
        a.colourMul = cm;
        a.addColour = ac;
        a.firstPartBlendMode = firstBlend;
        return SetupMeshShader(*k, a);
    }

    gfxtest::RecordingDevice dev;
    std::unique_ptr<C3DKV2> k;
};

TEST_F(MeshDrawRecording, ProgramsAndConstantsPerShaderId) {
    const Vector4 cm(0.5f, 0.25f, 0.125f, 0.75f), ac(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(SetUpShader(0, nullptr, &cm).program, 0);
    EXPECT_FLOAT_EQ(Reg(95)[1], 0.25f);
    EXPECT_FLOAT_EQ(Reg(8)[3], 1.0f);  // W3 at c8: first row of the transposed world (x translation in w)
    EXPECT_FLOAT_EQ(Reg(4)[1], 0.1f);  // K
    // Id 8: program 5, c95 white when the first part multiplies; height cut: 31 with the world in c4..c7.
    EXPECT_EQ(SetUpShader(8, nullptr, &cm, nullptr, 2).program, 5);
    EXPECT_FLOAT_EQ(Reg(95)[0], 1.0f);
    k->settings.heightCutMode = 1;
    k->settings.cutHeight = 120;
    EXPECT_EQ(SetUpShader(8, nullptr, &cm).program, 31);
    EXPECT_FLOAT_EQ(Reg(8)[2], 100.0f);  // H: cut height - 20 in the second register
    EXPECT_FLOAT_EQ(Reg(4)[3], 1.0f);    // transposed world row 0, w = x translation 1
    EXPECT_FLOAT_EQ(Reg(95)[0], 0.5f);
    EXPECT_EQ(SetUpShader(30).program, 37);
    k->settings.heightCutMode = 0;
    // Id 9 keeps its additive colour in c93.
    EXPECT_EQ(SetUpShader(9, nullptr, &cm, &ac).program, 9);
    EXPECT_FLOAT_EQ(Reg(93)[2], 0.3f);
    EXPECT_FLOAT_EQ(Reg(94)[2], -0.8f);
    // Id 54 (the additive colour went to the pixel constant): c89 = 0.
    EXPECT_EQ(SetUpShader(54, nullptr, &cm, nullptr).program, 51);
    EXPECT_FLOAT_EQ(Reg(89)[0], 0.0f);
    // Lit rows without lights fall back; id 33 has its own program.
    EXPECT_EQ(SetUpShader(33).program, 74);
    EXPECT_EQ(SetUpShader(2).program, 0);
    LightBlock lights{};
    EXPECT_EQ(SetUpShader(2, &lights).program, 14);
    EXPECT_FLOAT_EQ(lights.v[0].w, 1.0f);
    k->settings.shader2PointLights = 0;
    EXPECT_EQ(SetUpShader(2, &lights).program, 29);
    k->settings.shader2PointLights = 1;
    // Depth pass: flat ids take 23, others 22; set-up B stays 38.
    k->settings.depthPass = 1;
    EXPECT_EQ(SetUpShader(5).program, 23);
    EXPECT_EQ(SetUpShader(0).program, 22);
    const MeshShaderChoice b = SetUpShader(43);
    EXPECT_EQ(b.program, 38);
    EXPECT_TRUE(b.alwaysSingle);
    k->settings.depthPass = 0;
    EXPECT_EQ(SetUpShader(4).program, 4);
    EXPECT_FLOAT_EQ(Reg(6)[0], 3.0f);
    EXPECT_EQ(SetUpShader(51, nullptr, &cm, &ac, 2).program, 45);
    EXPECT_FLOAT_EQ(Reg(95)[3], 1.0f);
    EXPECT_FLOAT_EQ(Reg(93)[0], 0.1f);
    struct Row {
        int id, program;
    } rows[] = {{35, 59}, {61, 62}, {12, 39}, {42, 36}, {46, 42}, {58, 60}, {10, 10}, {11, 11}, {18, 17}, {23, 19},
                {24, 55}, {31, 28}, {44, 40}, {45, 41}, {52, 47}, {55, 53}, {56, 56}, {15, 8}, {3, 16}, {7, 0}};
    for (const Row& r : rows) EXPECT_EQ(SetUpShader(r.id, nullptr, &cm).program, r.program) << "id " << r.id;
}

TEST_F(MeshDrawRecording, SurfaceAndAuxiliaryLightSetUps) {
    const Vector4 cm(0.5f, 0.25f, 0.125f, 0.75f);
    k->settings.surfaceVectorA = Vector4(1, 2, 3, 4);
    k->settings.surfaceVectorB = Vector4(5, 6, 7, 8);
    k->settings.surfaceScalar = 9;
    k->settings.fogEnabled = 0;
    // 22 and 53 (53 adds fog and c93 = CM0); the world in four registers from c8.
    struct Row {
        int id, program;
        float c93x;
    } rows[] = {{22, 18, -1}, {53, 49, 0.5f}};
    for (const Row& r : rows) {
        k->settings.fogParams = Vector4(10, 20, 0, 0);
        EXPECT_EQ(SetUpShader(r.id, nullptr, &cm).program, r.program) << r.id;
        EXPECT_EQ(Reg(5)[0], 1.0f);
        EXPECT_EQ(Reg(5)[2], 300.0f);
        EXPECT_EQ(Reg(5)[3], 4.0f);
        EXPECT_EQ(Reg(95)[1], 6.0f);
        EXPECT_EQ(Reg(95)[2], 300.0f);
        EXPECT_FLOAT_EQ(Reg(6)[0], 0.0000015f);
        EXPECT_EQ(Reg(6)[3], 9.0f);
        EXPECT_FLOAT_EQ(Reg(7)[1], 15.01f);
        EXPECT_EQ(Reg(7)[2], -5.0f);
        EXPECT_FLOAT_EQ(Reg(94)[0], 0.08f);
        EXPECT_EQ(Reg(11)[3], 1.0f);  // fourth world row
        EXPECT_FLOAT_EQ(Reg(4)[1], 0.1f);
        if (r.c93x >= 0) {
            EXPECT_EQ(Reg(93)[0], r.c93x);
            EXPECT_EQ(Reg(81)[1], 20.0f);
        }
    }
    // 26 and 29 need lights (else the default row); the last two point lights become the
    // auxiliary light before c84..c95 are loaded.
    EXPECT_EQ(SetUpShader(26, nullptr, &cm).program, 0);
    EXPECT_EQ(SetUpShader(29, nullptr, &cm).program, 0);
    k->settings.auxLightPosition = Vector4(7, 8, 9, 0);
    struct LitRow {
        int id, heightCut, program;
    } lit[] = {{26, 0, 21}, {29, 0, 27}, {29, 1, 50}, {26, 1, 21}};
    for (const LitRow& r : lit) {
        LightBlock lights{};
        for (int i = 0; i < 20; ++i) lights.v[i] = Vector4(static_cast<float>(i), 0, 0, 0.5f);
        k->settings.heightCutMode = r.heightCut;
        k->settings.cutHeight = 50;
        EXPECT_EQ(SetUpShader(r.id, &lights, &cm).program, r.program) << r.id << " " << r.heightCut;
        EXPECT_EQ(Reg(84)[0], 8.0f);
        EXPECT_EQ(Reg(93)[0], 17.0f);
        EXPECT_EQ(Reg(94)[0], 7.0f);
        EXPECT_EQ(Reg(94)[3], 100.0f);
        EXPECT_EQ(Reg(95)[1], 1.0f);
        EXPECT_EQ(Reg(95)[3], 0.5f);  // w of vector 19 kept
        EXPECT_EQ(lights.v[18].y, 8.0f);
        EXPECT_EQ(Reg(83)[1], 0.25f);
        EXPECT_EQ(Reg(11)[3], 1.0f);
        if (r.program == 50) {
            EXPECT_EQ(Reg(16)[2], 30.0f);
        }
    }
    k->settings.heightCutMode = 0;
    // Set-up A tints with the kernel's auxiliary colour.
    k->settings.auxColor = Vector4(0.2f, 0.3f, 0.4f, 0);
    EXPECT_EQ(SetUpShader(500).program, 24);
    EXPECT_FLOAT_EQ(Reg(94)[1], 0.3f);
    EXPECT_EQ(Reg(94)[3], 1.0f);
}

TEST(MeshDraw, DepthRangeMovesToTheFarHalf) {
    const float n = 20, f = 10000;
    Matrix4 p = Matrix4().Identity();
    p.m[10] = f / (f - n);
    p.m[14] = -n * f / (f - n);
    p.m[11] = 1;
    p.m[15] = 0;
    const Matrix4 r = RemapModelDepth(p);
    EXPECT_NEAR(-r.m[14] / r.m[10], 10.01f, 0.01f);
    // Depth d of the old projection becomes (d + 1) / 2 at the old near and far planes.
    auto depth = [](const Matrix4& m, float z) { return (z * m.m[10] + m.m[14]) / z; };
    EXPECT_NEAR(depth(r, n), 0.5f, 1e-3f);
    EXPECT_NEAR(depth(r, f), 1.0f, 1e-3f);
    Matrix4 ortho = Matrix4().Identity();
    const Matrix4 same = RemapModelDepth(ortho);
    EXPECT_EQ(std::memcmp(&same, &ortho, sizeof ortho), 0);
}

// Four parts: 0 and 1 mergeable with equal state, 2 differs in cull mode, 3 blended.
struct FourParts {
    Packs P;
    RenderMesh m;
    FourParts() {
        for (int i = 0; i < 4; ++i) P.Add(fixtures::GridPack(1, 1, Vector4(3.0f * i, 0, 0)));
        m.Clear();
        EXPECT_EQ(m.Build(P.packs.data(), P.idx.data(), 4, nullptr, 0, 8, 0), 1);
        for (int i = 0; i < 4; ++i) m.parts[i].mergeFlag = 1;
        m.parts[2].mat.cullMode = 2;
        m.parts[3].mat.blendFlag = 1;
        m.parts[3].mat.blendMode = 1;
        m.vramSlot = 7;  // as if the buffer cache held it
    }
    ~FourParts() {
        plat::AlertSink quiet;  // the list that names the mesh is still open
        m.vramSlot = -1;
        m.Release();
    }
};

TEST_F(MeshDrawRecording, RunsMergeEqualPartsAndTheOpaquePassSkipsBlended) {
    FourParts f;
    const Matrix4 I = Matrix4().Identity();
    DrawModel(f.m, I, I, I, 0, 0, nullptr, nullptr, nullptr, -1, -1);
    auto draws = Commands(CMD_DRAW_INDEXED_CACHED);
    ASSERT_EQ(draws.size(), 2u);  // parts 0 + 1 as one run, part 2 alone, part 3 skipped
    EXPECT_EQ(draws[0].w[2], 0u);
    EXPECT_EQ(draws[0].w[5], static_cast<uint64_t>((f.m.parts[1].indexEnd - f.m.parts[0].indexStart) / 3));
    EXPECT_EQ(draws[1].w[4], static_cast<uint64_t>(f.m.parts[2].indexStart));
    EXPECT_EQ(Commands(CMD_CACHE_BUFFERS).size(), 1u);
    // A blend override draws the blended part as well.
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->SetDrawState(24);
    DrawModel(f.m, I, I, I, 0, 0, nullptr, nullptr, nullptr, 1, -1);
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 3u);  // 0+1, 2, 3: the cull modes of 2 and 3 differ
}

TEST_F(MeshDrawRecording, WireOverlayDrawsEveryPartAndLeavesFillSolid) {
    FourParts f;
    const Matrix4 I = Matrix4().Identity();
    k->SetDrawState(0, 1);
    EXPECT_EQ(f.m.DrawWireOverlay(MatrixTranslation(2, 0, 0), I, I), 1);
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 4u);  // blended parts too, one draw each
    EXPECT_FLOAT_EQ(Reg(4)[0], 0.4f);
    EXPECT_FLOAT_EQ(Reg(5)[3], 1.0f);
    EXPECT_FLOAT_EQ(Reg(8)[3], 2.0f);
    std::vector<uint64_t> fill;
    for (const RenderCommand& c : Commands(CMD_SET_RENDER_STATE))
        if (c.w[1] == RS_FILLMODE) fill.push_back(c.w[2]);
    EXPECT_EQ(fill, (std::vector<uint64_t>{FILL_WIREFRAME, FILL_SOLID}));
    EXPECT_EQ(k->blendMode, 1);
    // Without buffers nothing is recorded past the states.
    f.m.vramSlot = -1;
    EXPECT_EQ(f.m.DrawWireOverlay(I, I, I), 0);
    f.m.vramSlot = 7;
    EXPECT_EQ(Commands(CMD_CACHE_BUFFERS).size(), 1u);
}

TEST_F(MeshDrawRecording, CulledTintedSkipsSmallFarAndOffAxisParts) {
    FourParts f;
    auto box = [&](int i, Vector4 c, int merge) {
        f.m.parts[i].mergeFlag = merge;
        f.m.parts[i].sphere.w = 1;
        f.m.parts[i].box.min = Vector4(c.x - 1, c.y - 1, c.z - 1);
        f.m.parts[i].box.max = Vector4(c.x + 1, c.y + 1, c.z + 1);
    };
    box(0, Vector4(10, 0, 0), 1);   // ahead: drawn
    box(1, Vector4(0, 10, 0), 1);   // to the side: culled
    box(2, Vector4(500, 0, 0), 1);  // ahead but small for its distance: culled
    box(3, Vector4(0, 10, 0), 0);   // no merge flag: never tested
    CulledTintedDraw d;
    d.world = d.view = d.projection = d.extra = Matrix4().Identity();
    d.tint = 0.25f;
    d.distance = 400;
    d.scale = 0.1f;
    d.direction = Vector4(1, 0, 0);
    d.position = Vector4(0, 0, 0);
    EXPECT_EQ(f.m.DrawCulledTinted(d), 2);
    const auto draws = Commands(CMD_DRAW_INDEXED_CACHED);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].w[4], static_cast<uint64_t>(f.m.parts[3].indexStart));
    EXPECT_FLOAT_EQ(Reg(91)[0], 0.75f);
    EXPECT_FLOAT_EQ(Reg(91)[3], 0.0f);
    EXPECT_FLOAT_EQ(Reg(5)[0], 0.63f);
    EXPECT_FLOAT_EQ(Reg(5)[1], 0.0000004f);
    EXPECT_FLOAT_EQ(Reg(6)[2], 50.0f);
    EXPECT_FLOAT_EQ(Reg(7)[3], 1.0f);
    EXPECT_FLOAT_EQ(Reg(15)[3], 1.0f);
    // Turned to the side: the side part is drawn, the two ahead are culled; a short
    // distance keeps the band at its minimum.
    d.distance = 10;
    d.direction = Vector4(0, 1, 0);
    EXPECT_EQ(f.m.DrawCulledTinted(d), 2);
    EXPECT_FLOAT_EQ(Reg(5)[0], 0.53f);
    // Without buffers the constants are set but nothing is drawn.
    f.m.vramSlot = -1;
    EXPECT_EQ(f.m.DrawCulledTinted(d), 0);
    f.m.vramSlot = 7;
}

TEST_F(MeshDrawRecording, AllBlendedPartsRecordOnlyBindingAndProgram) {
    FourParts f;
    for (int i = 0; i < 4; ++i) f.m.parts[i].mat.blendFlag = 1;
    const Matrix4 I = Matrix4().Identity();
    DrawModel(f.m, I, I, I, 0, 0, nullptr, nullptr, nullptr, -1, -1);
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 0u);
    EXPECT_EQ(Commands(CMD_CACHE_BUFFERS).size(), 1u);
    EXPECT_EQ(Commands(CMD_SET_DECL_AND_SHADER).size(), 1u);
}

TEST_F(MeshDrawRecording, SkinnedMeshesNeverMergeAndLoadTheirPalette) {
    Packs P;
    for (int i = 0; i < 2; ++i) {
        fixtures::TestPack a = fixtures::GridPack(1, 1);
        a.boneCount = 2;
        a.palette[0] = 0;
        a.palette[1] = 2;
        P.Add(a);
    }
    RenderMesh m;
    m.Clear();
    ASSERT_EQ(m.Build(P.packs.data(), P.idx.data(), 2, nullptr, 0, 0, 4), 1);
    m.parts[0].mergeFlag = m.parts[1].mergeFlag = 1;
    m.vramSlot = 3;
    std::vector<Matrix4> bones = {MatrixTranslation(1, 0, 0), MatrixTranslation(0, 7, 0)};
    m.SetBoneMatrices(bones.data(), 2, Matrix4().Identity());
    const Matrix4 I = Matrix4().Identity();
    const Matrix4 W = MatrixTranslation(0, 0, 9);
    DrawModel(m, W, I, I, 0, 0, nullptr, nullptr, nullptr, -1, -1);
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 2u);
    EXPECT_FLOAT_EQ(Reg(11)[3], 0.0f);   // entry 0: the world matrix (x translation 0)
    EXPECT_FLOAT_EQ(Reg(13)[3], 9.0f);   // its third row: z translation
    EXPECT_FLOAT_EQ(Reg(15)[3], 7.0f);   // entry 1 names bone 2: y translation 7 in its second row
    m.vramSlot = -1;
    plat::AlertSink quiet;
    m.Release();
}

TEST_F(MeshDrawRecording, ReleaseWhileAListNamesTheMeshWaits) {
    FourParts f;
    PendingUse* use = f.m.use;
    const Matrix4 I = Matrix4().Identity();
    DrawModel(f.m, I, I, I, 0, 0, nullptr, nullptr, nullptr, -1, -1);
    EXPECT_EQ(use->pendingUses.load(), 1u);
    plat::AlertSink alerts;
    f.m.vramSlot = -1;  // no real cache slot behind it
    f.m.Release();
    EXPECT_EQ(alerts.CountOf("arien"), 1u);
    EXPECT_EQ(f.m.use, nullptr);
    // The use count lives on until the list is done, then the slot goes.
    k->SetDrawState(29);
    k->SetDrawState(33);
    CollectDeferredMeshReleases();
    k->SetDrawState(24);
}

}  // namespace

namespace {

TEST_F(MeshDrawRecording, PrimitiveKindsCountsAndPrograms) {
    PrimVertex3D v[5];
    for (int i = 0; i < 5; ++i) v[i] = PrimVertex3D{0.5f, 0.25f, 255, 0, 51, 255, float(i), 0, 0};
    const Matrix4 I = Matrix4().Identity();
    struct Case {
        int kind, count;
        uint32_t type, prims;
    } cases[] = {{1, 4, PT_TRIANGLESTRIP, 2}, {0, 4, PT_TRIANGLELIST, 1}, {4, 5, PT_LINELIST, 2},
                 {5, 5, PT_LINESTRIP, 4}, {3, 5, PT_TRIANGLEFAN, 3}, {2, 5, 0, 0}};
    for (const Case& c : cases) {
        uint32_t type, prims;
        PrimKindToDraw(c.kind, c.count, &type, &prims);
        EXPECT_EQ(type, c.type) << c.kind;
        EXPECT_EQ(prims, c.prims) << c.kind;
    }
    EXPECT_EQ(DrawPrimitives3D(*k, nullptr, I, I, I, v, 2, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(DrawPrimitives3D(*k, nullptr, I, I, I, v, 4, 1, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(DrawPrimitives3D(*k, nullptr, I, I, I, v, 5, 2, nullptr, nullptr, nullptr, 1), 1);  // records no draw
    auto draws = Commands(CMD_DRAW_IMMEDIATE);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].w[1], uint64_t(PT_TRIANGLESTRIP));
    EXPECT_EQ(draws[0].w[2], 2u);
    EXPECT_EQ(draws[0].w[4], sizeof(MeshVertex));
    // The fogged call loads the eye and fog parameters.
    EXPECT_FLOAT_EQ(Reg(94)[0], 0.001f);
    // Conversion: colour / 255, uv offset, second colour from the extra vector or zero.
    const float extra[3] = {0.1f, 0.2f, 0.3f}, uvOff[2] = {1, 2};
    const MeshVertex a = PrimToMeshVertex(v[1], nullptr, nullptr), b = PrimToMeshVertex(v[1], extra, uvOff);
    EXPECT_FLOAT_EQ(a.color.z, 0.2f);
    EXPECT_FLOAT_EQ(a.uv.x, 0.5f);
    EXPECT_FLOAT_EQ(a.color2.x, 0);
    EXPECT_FLOAT_EQ(b.uv.y, 2.25f);
    EXPECT_FLOAT_EQ(b.color2.z, 0.3f);
    EXPECT_FLOAT_EQ(a.position.w, 1);
    EXPECT_FLOAT_EQ(a.weights.x, 1);
    // The texture manager's form: vertices already in the 112-byte layout, null matrices.
    MeshVertex3D mv[3] = {};
    for (auto& m : mv) m.position[3] = 1;
    EXPECT_EQ(DrawPrimitives3D(k.get(), nullptr, nullptr, nullptr, nullptr, mv, 3, 0, nullptr, extra, uvOff, 0), 1);
    draws = Commands(CMD_DRAW_IMMEDIATE);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].w[2], 1u);
    const auto* copied = reinterpret_cast<const MeshVertex*>(draws[1].w[3]);
    EXPECT_FLOAT_EQ(copied[0].uv.y, 2.0f);
    EXPECT_FLOAT_EQ(copied[0].color2.y, 0.2f);
}

}  // namespace

#include "model/draw.h"
#include "model/obj.h"

namespace {

TEST(ModelDrawing, FogParamsAndRenderTypes) {
    SetFogParams(Vector4(1, 0, 0, 1), 100, 200, 1);
    EXPECT_FLOAT_EQ(ModelDraw().fogScale, 1.0f / 100);
    SetFogParams(Vector4(1, 0, 0, 1), 100, 200, 0.5f);
    EXPECT_FLOAT_EQ(ModelDraw().fogScale, 1.0f / 300);
    for (int t : {0, 8, 9, 23, 24, 30, 31, 44, 45, 51, 52, 54, 55, 56}) EXPECT_TRUE(IsPcRenderType(t)) << t;
    for (int t : {1, 2, 4, 7, 57}) EXPECT_FALSE(IsPcRenderType(t)) << t;
}

TEST(ModelDrawing, OutsideAFrameNothingIsDrawn) {
    CObj* n = NewObj("m");
    plat::AlertSink alerts;
    const Matrix4 I = Matrix4().Identity();
    EXPECT_EQ(n->Draw(nullptr, I, I, nullptr, ~0u, nullptr, nullptr, -1, -1, nullptr), 0);
    EXPECT_EQ(DrawQueuedModels(I, I, nullptr, 0), 0);
    EXPECT_EQ(alerts.CountOf("lock shitenai\n"), 2u);
    DeleteObj(n);
}

TEST_F(MeshDrawRecording, QueueGrowsPastTheOldLimitAndDrawsByGroup) {
    FourParts f;
    CObj* a = NewObj("glass");
    a->m_rtype = 8;
    CObj* b = NewObj("halo");
    b->m_rtype = 2;
    b->m_world = MatrixTranslation(5, 0, 0);
    for (CObj* n : {a, b}) {
        n->m_mesh = &f.m;
        n->m_drawbyte = 1;
    }
    ResetModelDrawQueue();
    const Vector4 one(1, 1, 1, 1), zero;
    for (int i = 0; i < 300; ++i) QueueModelDraw(a, nullptr, nullptr, nullptr, one, zero, i == 299 ? 4 : 0);
    QueueModelDraw(b, nullptr, nullptr, nullptr, one, zero, 3);
    EXPECT_EQ(ModelDrawQueueLength(), 301);  // nothing overwritten
    const Matrix4 I = Matrix4().Identity();
    const Matrix4 view = MatrixTranslation(0, 0, 3);
    DrawQueuedModels(I, I, nullptr, 4);
    // Parts 0+1 and 2 (the blended part 3 waits for the blended pass): two draws for the one group-4 entry.
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 2u);
    // Render type 2 without its own matrices draws (as shader id 4) with the
    // scene's view matrix: transposed view-projection in c0..c3, world in c8..c10.
    DrawQueuedModels(view, I, nullptr, 3);
    EXPECT_FLOAT_EQ(Reg(2)[3], 3.0f);
    EXPECT_FLOAT_EQ(Reg(8)[3], 5.0f);
    EXPECT_FLOAT_EQ(Reg(6)[0], 3.0f);  // shader id 4's c6
    ResetModelDrawQueue();
    EXPECT_EQ(ModelDrawQueueLength(), 0);
    a->m_mesh = b->m_mesh = nullptr;
    DeleteObj(a);
    DeleteObj(b);
}

}  // namespace

#include "model/instance.h"

namespace {

TEST_F(MeshDrawRecording, InstancesDrawTheCopiedPose) {
    FourParts f;
    CObj* root = NewObj("actor");
    CObj* part = root->AddChild("body", -1);
    part->m_mesh = &f.m;
    part->m_nvpack = 1;
    part->m_drawbyte = 1;
    part->m_rtype = 0;
    CObj* glass = root->AddChild("glass", -1);
    glass->m_mesh = &f.m;
    glass->m_nvpack = 1;
    glass->m_drawbyte = 1;
    glass->m_flags |= 0x2;  // translucent: not part of an after-image
    delete[] root->m_colnodes;
    root->m_colnodes = new CObj*[2]{part, glass};
    root->m_meshnodes = root->m_updatenodes = root->m_colnodes;
    root->m_nmeshnode = 2;
    root->m_linked = 1;
    ModelInst inst;
    ModelInst empty;
    EXPECT_EQ(empty.BuildSubMeshes(part, 0), 0);  // not linked: empty
    EXPECT_EQ(empty.count, 0);
    empty.Release();
    ASSERT_EQ(inst.BuildSubMeshes(root, 0), 1);
    EXPECT_EQ(inst.count, 2);
    part->m_world = MatrixTranslation(4, 0, 0);
    part->m_flags2 |= NF2_MATRIX_DONE;
    glass->m_flags2 |= NF2_MATRIX_DONE;
    inst.CopyMatrices();
    part->m_world = MatrixTranslation(9, 0, 0);  // the live model moves on
    const Matrix4 I = Matrix4().Identity();
    inst.Draw(I, I, nullptr, ~0u, nullptr, nullptr, -1, -1, nullptr);
    EXPECT_FLOAT_EQ(Reg(8)[3], 4.0f);  // W3 of the copied world
    EXPECT_EQ(Commands(CMD_DRAW_INDEXED_CACHED).size(), 2u);  // only the opaque part's two draws
    inst.Release();
    part->m_mesh = glass->m_mesh = nullptr;
    DeleteObj(root);
}

}  // namespace

namespace {

TEST_F(MeshDrawRecording, SecondPassesFollowTheirShaderIds) {
    FourParts f;
    const Matrix4 I = Matrix4().Identity();
    LightBlock lights{};
    DrawModel(f.m, I, I, I, 5, 0, &lights, nullptr, nullptr, -1, -1);
    EXPECT_EQ(Commands(CMD_SET_DECL_AND_SHADER).size(), 2u);  // id 5, then id 6 over it
    DrawModel(f.m, I, I, I, 5, 0, nullptr, nullptr, nullptr, -1, -1);
    EXPECT_EQ(Commands(CMD_SET_DECL_AND_SHADER).size(), 3u);  // no lights: no second pass
    k->settings.glowPasses = 1;
    const Vector4 cm(1, 1, 1, 0.5f);
    DrawModel(f.m, I, I, I, 34, 0, &lights, &cm, nullptr, -1, -1);
    EXPECT_EQ(Commands(CMD_SET_DECL_AND_SHADER).size(), 5u);
    k->settings.glowPasses = 0;
}

}  // namespace

namespace {

TEST(ModelDrawing, CdlVisibilityFromTheCameraPoint) {
    CObj* map = NewObj("map");
    map->m_cdl = new uint8_t[6144]();
    // Group 3: box around the origin, its list names groups 3 and 7; group 5: elsewhere.
    map->m_cdl[64 * 3] = 2;
    map->m_cdl[64 * 3 + 1] = 3;
    map->m_cdl[64 * 3 + 2] = 7;
    map->m_cdl[64 * 5] = 1;
    map->m_cdl[64 * 5 + 1] = 5;
    const float box3[8] = {-10, -10, -10, 0, 10, 10, 10, 0}, box5[8] = {100, 100, 100, 0, 110, 110, 110, 0};
    std::memcpy(map->m_cdl + 4096 + 32 * 3, box3, 32);
    std::memcpy(map->m_cdl + 4096 + 32 * 5, box5, 32);
    ModelDraw().passByte = 1;
    ModelDraw().passPoint = Vector4(1, 2, 3);
    EXPECT_EQ(map->UpdateCdlVisibility(), 1);
    EXPECT_EQ(ModelDraw().groupVisible[3], 1);
    EXPECT_EQ(ModelDraw().groupVisible[7], 1);
    EXPECT_EQ(ModelDraw().groupVisible[5], 0);
    ModelDraw().passPoint = Vector4(105, 105, 105);
    map->UpdateCdlVisibility();
    EXPECT_EQ(ModelDraw().groupVisible[3], 0);
    EXPECT_EQ(ModelDraw().groupVisible[5], 1);
    ModelDraw().passByte = 0;
    CObj* plain = NewObj("plain");
    EXPECT_EQ(plain->UpdateCdlVisibility(), 0);
    DeleteObj(plain);
    DeleteObj(map);
}

}  // namespace

namespace {

TEST_F(MeshDrawRecording, WireShapesRecordTheirOutlines) {
    const Matrix4 I = Matrix4().Identity();
    struct Case {
        int kind, draws;
        std::vector<uint64_t> prims;  // primitive counts in order
    } cases[] = {{0, 3, {16, 16, 16}}, {1, 2, {9, 3}}, {2, 1, {24}}, {3, 4, {16, 16, 16, 8}}, {4, 1, {24}}};
    for (const Case& c : cases) {
        k->SetDrawState(29);
        k->SetDrawState(33);
        k->SetDrawState(24);
        EXPECT_EQ(DrawWireShape(*k, c.kind, Vector4(-1, -1, -1, 0.5f), Vector4(1, 1, 1, 0.5f), I, I, I), c.draws);
        const auto draws = Commands(CMD_DRAW_IMMEDIATE);
        ASSERT_EQ(draws.size(), c.prims.size()) << c.kind;
        for (size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i].w[2], c.prims[i]) << c.kind << " " << i;
    }
}

}  // namespace
