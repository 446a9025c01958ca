// Node walks of model drawing: debug displays, draw callbacks, visibility
// callback, fades and the node alpha word, recorded on the recording device.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures/it3_writer.h"
#include "gfx/kernel.h"
#include "gfx/recording_device.h"
#include "gfx/rendercmd.h"
#include "gfx/rendermesh.h"
#include "libmisc/libcpu.h"
#include "model/draw.h"
#include "model/instance.h"
#include "model/obj.h"
#include "model/vpack.h"
#include "platform/alert.h"
#include "platform/gpu_device.h"

using namespace plat::gpu;

namespace {

struct Mesh {
    std::vector<CVPack> packs;
    std::vector<IndexArray> idx;
    RenderMesh m;
    explicit Mesh(bool alphaTested = false) {
        for (int i = 0; i < 2; ++i) {
            const fixtures::TestPack tp = fixtures::GridPack(1, 1, Vector4(3.0f * i, 0, 0));
            const std::vector<uint8_t> block = fixtures::VPackBlock(tp);
            packs.emplace_back();
            EXPECT_TRUE(CVPackLoadBuffer(packs.back(), block.data(), block.size(), true, 1));
            IndexArray a;
            a.Init();
            a.Alloc(static_cast<int>(tp.indices.size()), false);
            for (size_t k = 0; k < tp.indices.size(); ++k) static_cast<uint32_t*>(a.indices)[k] = tp.indices[k];
            idx.push_back(a);
        }
        m.Clear();
        EXPECT_EQ(m.Build(packs.data(), idx.data(), 2, nullptr, 0, 8, 0), 1);
        if (alphaTested) m.parts[0].mat.alphaTest = 1;
        m.vramSlot = 7;
    }
    ~Mesh() {
        plat::AlertSink quiet;
        m.vramSlot = -1;
        m.Release();
        for (auto& p : packs) p.Release();
        for (auto& i : idx) i.Release();
    }
};

struct Call {
    const Matrix4* world;
    Vector4 colour, offset;
};
std::vector<Call> g_calls;
void Record(const Matrix4* world, const Matrix4&, const Matrix4&, void*, uint32_t, const Vector4& c, const Vector4& o) {
    g_calls.push_back({world, c, o});
}
std::vector<CObj*> g_seen;
int HideFar(const Vector4& sphere, CObj* node, const Matrix4&, const Matrix4&, const Matrix4&, void* arg) {
    g_seen.push_back(node);
    return sphere.x < *static_cast<float*>(arg);
}

class ModelWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        k = std::make_unique<C3DKV2>();
        k->AttachRenderDevice(&dev);
        k->clipMatrix.Identity();
        k->SetDrawState(24);
        ModelDraw() = ModelDrawWords();
        g_calls.clear();
        g_seen.clear();
        ResetModelDrawQueue();
    }
    void TearDown() override {
        ModelDraw() = ModelDrawWords();
        ResetModelDrawQueue();
        k->SetDrawState(29);
        k->SetDrawState(33);
        CollectDeferredMeshReleases();
        k.reset();
    }
    void Restart() {
        k->SetDrawState(29);
        k->SetDrawState(33);
        k->SetDrawState(24);
    }
    size_t Count(uint32_t type) const {
        size_t n = 0;
        const RenderCommandList& L = k->renderCommandList;
        for (uint32_t i = 0; i < L.Count(0); ++i) n += L.Commands(0)[i].Type() == type;
        return n;
    }
    std::vector<uint64_t> AlphaRefs() const {
        std::vector<uint64_t> out;
        const RenderCommandList& L = k->renderCommandList;
        for (uint32_t i = 0; i < L.Count(0); ++i) {
            const RenderCommand& c = L.Commands(0)[i];
            if (c.Type() == CMD_SET_RENDER_STATE && c.w[1] == RS_ALPHAREF) out.push_back(c.w[2]);
        }
        return out;
    }
    static CObj* MeshNode(CObj* parent, const char* name, RenderMesh& m) {
        CObj* n = parent->AddChild(name, -1);
        n->m_mesh = &m;
        n->m_nvpack = 2;
        n->m_drawbyte = 1;
        n->m_rtype = 0;
        n->m_flags2 |= NF2_MATRIX_DONE;
        return n;
    }
    static void Unmesh(CObj* n) {
        n->m_mesh = nullptr;
        for (int i = 0; i < n->m_numchild; ++i) Unmesh(n->m_child[i]);
    }

    gfxtest::RecordingDevice dev;
    std::unique_ptr<C3DKV2> k;
    const Matrix4 I = Matrix4().Identity();
};

TEST_F(ModelWalk, RecursiveWalkShowsBonesAndShapesAndCallsBackAfterChildren) {
    Mesh mesh;
    CObj* root = NewObj("top");
    CObj* b0 = root->AddChild("b0", -1);
    CObj* b1 = b0->AddChild("b1", -1);
    b0->m_isbone = b1->m_isbone = 1;
    b1->m_world = MatrixTranslation(0, 2, 0);
    CObj* body = MeshNode(root, "body", mesh.m);
    CObj* box = MeshNode(root, "box", mesh.m);
    box->m_flags |= 0x200;
    root->m_drawfunc = Record;
    body->m_drawfunc = Record;
    const Vector4 red(1, 0, 0, 1), off(0.1f, 0, 0, 0);

    // Displays off: only the body is drawn (two parts), no outlines.
    EXPECT_EQ(root->Draw(nullptr, I, I, nullptr, ~0u, &red, &off, -1, -1, nullptr), 1);
    EXPECT_EQ(Count(CMD_DRAW_IMMEDIATE), 0u);
    EXPECT_EQ(Count(CMD_DRAW_INDEXED_CACHED), 2u);  // its two parts
    // The body's callback runs first (children before their parent), both with the caller's colour
    // (no key set animates and inherits a colour).
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].world, &body->m_world);
    EXPECT_EQ(g_calls[1].world, &root->m_world);
    EXPECT_FLOAT_EQ(g_calls[1].colour.y, 0.0f);
    EXPECT_FLOAT_EQ(g_calls[1].offset.x, 0.1f);
    // A node that ignores the caller's colour hands white and no offset to its callback.
    root->m_flags2 |= 0x800;
    g_calls.clear();
    Restart();
    root->Draw(nullptr, I, I, nullptr, ~0u, &red, &off, -1, -1, nullptr);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_FLOAT_EQ(g_calls[1].colour.y, 1.0f);
    EXPECT_FLOAT_EQ(g_calls[1].offset.x, 0.0f);

    // Bone display: b0 -> b1 outline (one strip), b1 a sphere (three rings); shape display: the box (two).
    ModelDraw().boneDisplay = 1;
    ModelDraw().shapeDisplay = 1;
    Restart();
    root->Draw(nullptr, I, I, nullptr, ~0u, nullptr, nullptr, -1, -1, nullptr);
    EXPECT_EQ(Count(CMD_DRAW_IMMEDIATE), 1u + 3u + 2u);
    // Bones are never drawn as meshes, even with one.
    b0->m_mesh = &mesh.m;
    b0->m_nvpack = 2;
    b0->m_drawbyte = 1;
    ModelDraw().boneDisplay = 0;
    ModelDraw().shapeDisplay = 0;
    Restart();
    root->Draw(nullptr, I, I, nullptr, ~0u, nullptr, nullptr, -1, -1, nullptr);
    EXPECT_EQ(Count(CMD_DRAW_INDEXED_CACHED), 2u);
    Unmesh(root);
    DeleteObj(root);
}

TEST_F(ModelWalk, FadeScalesOpaqueAlphaButNotQueuedTranslucentInTheRecursiveWalk) {
    Mesh mesh;
    CObj* root = NewObj("top");
    CObj* body = MeshNode(root, "body", mesh.m);
    CObj* glass = MeshNode(root, "glass", mesh.m);
    glass->m_flags |= 0x2;
    body->m_fade = glass->m_fade = 15;
    const Vector4 c(1, 1, 1, 0.8f);
    root->Draw(nullptr, I, I, nullptr, ~0u, &c, nullptr, -1, -1, nullptr);
    EXPECT_FLOAT_EQ(k->vsConstShadow[95][3], 0.4f);  // 0.8 x 15/30
    EXPECT_EQ(body->m_fade, 15);                     // no fade steps outside the flat walk
    ASSERT_EQ(ModelDrawQueueLength(), 1);
    Restart();
    DrawQueuedModels(I, I, nullptr, 0);
    EXPECT_FLOAT_EQ(k->vsConstShadow[95][3], 0.8f);
    EXPECT_FLOAT_EQ(NodeFadeFactor(body), 0.5f);
    // The words are the kernel's; a render type listed in its second table clears the drawn byte.
    EXPECT_EQ(&ModelDraw(), &k->modelDraw);
    EXPECT_EQ(k->modelDraw.modelDrawn, 1);
    k->modelDraw.modelDrawnClear[0] = 1;
    Restart();
    root->Draw(nullptr, I, I, nullptr, ~0u, &c, nullptr, -1, -1, nullptr);
    EXPECT_EQ(k->modelDraw.modelDrawn, 0);
    Unmesh(root);
    DeleteObj(root);
}

TEST_F(ModelWalk, AlphaWordOfTheNodeIsTheAlphaTestReferenceForItsDrawOnly) {
    Mesh mesh(true);
    CObj* root = NewObj("top");
    CObj* a = MeshNode(root, "a", mesh.m);
    MeshNode(root, "b", mesh.m);
    CObj* q = MeshNode(root, "q", mesh.m);
    q->m_flags |= 0x2;
    a->m_alpha = 200;
    q->m_alpha = 90;
    k->nodeAlphaRef = 240;
    k->defaultAlphaRef = 15;
    root->Draw(nullptr, I, I, nullptr, ~0u, nullptr, nullptr, -1, -1, nullptr);
    // a with its own word, back to the default, b with the node reference.
    EXPECT_EQ(AlphaRefs(), (std::vector<uint64_t>{15, 200, 15, 240, 15}));
    EXPECT_EQ(k->alphaWord, 0);
    Restart();
    DrawQueuedModels(I, I, nullptr, 0);
    EXPECT_EQ(AlphaRefs(), (std::vector<uint64_t>{90, 15}));
    EXPECT_EQ(k->alphaWord, 0);
    Unmesh(root);
    DeleteObj(root);
}

TEST_F(ModelWalk, FlatWalkVisibilityCallbackAndDrawCallbacks) {
    Mesh mesh;
    CObj* root = NewObj("map");
    CObj* nearPart = MeshNode(root, "near", mesh.m);
    CObj* farPart = MeshNode(root, "far", mesh.m);
    CObj* stale = MeshNode(root, "stale", mesh.m);
    CObj* hidden = MeshNode(root, "hidden", mesh.m);
    stale->m_flags2 &= ~NF2_MATRIX_DONE;
    hidden->m_flags |= NF_HIDDEN;
    nearPart->m_world = Matrix4().Identity();
    farPart->m_world = MatrixTranslation(50, 0, 0);
    nearPart->m_bsphere = farPart->m_bsphere = Vector4(1, 0, 0, 2);
    for (CObj* n : {nearPart, farPart, stale, hidden}) n->m_drawfunc = Record;
    delete[] root->m_colnodes;
    root->m_colnodes = new CObj*[4]{nearPart, farPart, stale, hidden};
    root->m_meshnodes = root->m_updatenodes = root->m_colnodes;
    root->m_nmeshnode = 4;
    root->m_linked = 1;
    float limit = 10;
    ModelDraw().visibility = HideFar;
    ModelDraw().visibilityArg = &limit;
    nearPart->m_fade = 15;
    const Vector4 c(1, 1, 1, 0.5f);
    root->Draw(nullptr, I, I, nullptr, ~0u, &c, nullptr, -1, -1, nullptr);
    // The callback saw the drawable nodes only, with world centres (near at x 1, far at x 51).
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(Count(CMD_DRAW_INDEXED_CACHED), 2u);  // near's two parts
    // Callbacks: near (drawn, colour without fade) and hidden (not drawable); not far (culled)
    // nor stale (no current matrix).
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].world, &nearPart->m_world);
    EXPECT_FLOAT_EQ(g_calls[0].colour.w, 0.5f);
    EXPECT_EQ(g_calls[1].world, &hidden->m_world);
    EXPECT_EQ(nearPart->m_fade, 30);  // no CDL group: full fade
    Unmesh(root);
    DeleteObj(root);
}

}  // namespace
