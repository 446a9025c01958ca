// Effect drawing on a recording sink: the pass's state cache (sent on
// change, restored at the end, sent again after a model), grid, ring and
// dome geometry, the ground key, instances started during a pass, effects
// without a texture; trails: fading, smoothing, the ring's wrap and its
// end with the instance; and one sprite drawn headless and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "effect/efxmgr.h"
#include "effect/locus.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/random.h"

namespace {

// Stands in for the device: it keeps the states, primitives and models a pass sends, in order, so
// a test can check them without a kernel. The fog flag is real storage, since the pass reads it
// back, and full makes frame memory run out.
class RecordingSink : public EfxDrawSink {
public:
    struct Prims {
        int slot, count, kind, fog;
        std::vector<EfxVertex> v;
        Matrix4 world;
    };
    void SetDrawState(int type, int value, int extra) override { states.push_back({type, value, extra}); }
    int AlphaRef() override { return 15; }
    int FogFlag() override { return fog; }
    void SetFogFlag(int value) override { fog = value; }
    void* FrameAlloc(uint32_t bytes) override {
        if (full) return nullptr;
        // Each allocation has its own inner vector, so earlier pointers stay valid when the outer
        // one grows. The extra element covers a byte count that is not a whole number of vertices.
        heap.emplace_back(bytes / sizeof(EfxVertex) + 1);
        return heap.back().data();
    }
    void DrawPrims(int slot, const Matrix4& world, const Matrix4&, const Matrix4&, const EfxVertex* vertices,
                   int count, int kind, const Vector4&, const Vector4&, int f) override {
        // The vertices are copied because the checks run after the pass has returned.
        prims.push_back({slot, count, kind, f, std::vector<EfxVertex>(vertices, vertices + count), world});
        if (onDraw) onDraw();
    }
    void DrawModel(CObj* node, const Matrix4&, const Matrix4&, const Matrix4&, const Vector4&, const Vector4&,
                   int blend, int cull) override {
        models.push_back({node, blend, cull});
    }
    // Width and height differ so that a half-texel inset taken from the wrong side shows up.
    int TextureWidth(int) override { return 64; }
    int TextureHeight(int) override { return 32; }
    // The states sent of one type, in order.
    std::vector<int> Sent(int type) const {
        std::vector<int> out;
        for (const auto& s : states)
            if (s[0] == type) out.push_back(s[1]);
        return out;
    }

    std::vector<std::array<int, 3>> states;
    std::vector<Prims> prims;
    struct Model {
        CObj* node;
        int blend, cull;
    };
    std::vector<Model> models;
    std::vector<std::vector<EfxVertex>> heap;
    std::function<void()> onDraw;
    int fog = 0;
    bool full = false;
};

// Runs the manager with no kernel and the recording sink in its place. The random seed is fixed
// before Init so that every test starts from the same sequence.
class EfxDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        plat::SeedRand(3);
        efx.Init(nullptr, 1);
        efx.SetDrawSink(&sink);
        view.Identity();
    }
    // Defines an effect directly, without a file. The texture slot is written after DefineEffect
    // because nothing is loaded here, and an effect with slot -1 draws nothing. Tests use the
    // returned pointer to change further fields before they start an instance.
    EfxDef* Def(int id, uint8_t kind, uint8_t layer = 0, uint32_t drawFlags = 0, uint8_t columns = 1,
                uint8_t rows = 1) {
        EfxDefinition d;
        d.id = id;
        d.kind = kind;
        d.layer = layer;
        d.length = 100;
        d.radius = 0.0f;
        d.drawFlags = drawFlags;
        EfxDef* def = efx.DefineEffect(d);
        def->texSlot = 3;  // a loaded texture
        def->columns = columns;
        def->rows = rows;
        return def;
    }
    int Start(int id, const Vector4& at = Vector4()) { return efx.StartAt(id, at, nullptr)->slot; }
    int Draw(int layer, int key = 0) { return efx.Draw(layer, &view, &view, key); }

    CEfxMgr efx;
    RecordingSink sink;
    Matrix4 view;
};

// The second sprite has the same flags and blend as the first, so it adds nothing to any list. For
// type 0 the set-up sends 0, the first sprite 1, the third 0, and the end sends 0 once more
// although the value has not changed.
TEST_F(EfxDrawing, StatesAreSentOnChangeAndRestoredAtTheEnd) {
    Def(1, kEfxKindSprite, 0, kEfxDrawDepthOn | kEfxDrawCull1)->blend = 1;
    Def(2, kEfxKindSprite, 0, kEfxDrawDepthOn | kEfxDrawCull1)->blend = 1;
    Def(3, kEfxKindSprite, 0, kEfxDrawPoint | kEfxDrawFog);
    Start(1), Start(2), Start(3);
    ASSERT_EQ(Draw(0), 1);
    ASSERT_EQ(sink.prims.size(), 3u);
    // Set-up, the first definition's changes, the third's, and the end.
    EXPECT_EQ(sink.Sent(0), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(sink.Sent(6), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(sink.Sent(5), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(sink.Sent(9), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(sink.Sent(8), (std::vector<int>{0, 4, 0})) << "depth test off again: the function becomes 4";
    EXPECT_EQ(sink.Sent(3), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(sink.Sent(23), (std::vector<int>{0})) << "the fog flag was set by the pass: off at its end";
    EXPECT_EQ(sink.prims[2].fog, 1);
    EXPECT_EQ(sink.fog, 0);
    EXPECT_TRUE(sink.Sent(2).empty()) << "no instance asked for its own alpha reference";
    EXPECT_EQ(Draw(3), 0) << "an empty layer";
    EXPECT_EQ(Draw(5), 0);
}

TEST_F(EfxDrawing, AModelSendsEveryStateAgainAndKeepsItsOwn) {
    EfxDef* model = Def(1, kEfxKindModel, 0, kEfxDrawCull2);
    model->blend = 2;
    Def(2, kEfxKindSprite, 0, kEfxDrawCull2);
    CObj* node = NewObj("node");
    const int s = Start(1);
    // Set by hand, since this test draws without running an update first.
    efx.SlotAt(s)->instance->nodeModel = node;  // the per-frame pose gave it one
    Start(2);
    ASSERT_EQ(Draw(0), 1);
    ASSERT_EQ(sink.models.size(), 1u);
    EXPECT_EQ(sink.models[0].blend, 2);
    EXPECT_EQ(sink.models[0].cull, 2);
    // Both definitions carry kEfxDrawCull2. If the cache still held after the model, the sprite
    // would send nothing and the list would be 0, 2, 0; the second 2 shows that the cached values
    // were dropped once the model was drawn.
    EXPECT_EQ(sink.Sent(6), (std::vector<int>{0, 2, 2, 0}));
    EXPECT_EQ(sink.prims.size(), 1u);
    // The manager is a fixture member and outlives this body, so the instance must let go of the
    // node before it is deleted.
    efx.SlotAt(s)->instance->nodeModel = nullptr;
    DeleteObj(node);
}

// The grid and ring counts are those of one strip with two joining vertices between rows: rows * 2
// * (columns + 1) + 2 * (rows - 1). The 3 x 2 plane gives 16 + 2 = 18, the 4 x 3 half ring 30 + 4
// = 34, and the smallest ring, raised to 3 x 2, 18 again.
TEST_F(EfxDrawing, GridsRingsAndDomesTakeTheirVertexCounts) {
    const struct Case {
        uint8_t kind, columns, rows;
        uint32_t flags;
        int vertices;
    } cases[] = {
        {kEfxKindSprite, 1, 1, 0, 4},
        {kEfxKindSprite, 1, 1, kEfxDrawSoftEdge, 21},  // 2 x 2 cells and 7 to close the strip
        {kEfxKindPlane, 3, 2, 0, 18},
        {kEfxKindRing, 1, 1, 0, 18},       // at least 3 segments and 2 bands
        {kEfxKindHalfRing, 4, 3, 0, 34},
        {kEfxKindDome, 2, 1, 0, 16},       // 3 segments, 2 rings
        {kEfxKindShallowDome, 6, 1, 0, 14},
    };
    for (const Case& c : cases) {
        // The cases reuse id 1, and an instance left from the case before would add a second
        // primitive.
        efx.ClearInstances();
        sink.prims.clear();
        Def(1, c.kind, 0, c.flags, c.columns, c.rows);
        Start(1);
        Draw(0);
        ASSERT_EQ(sink.prims.size(), 1u) << int(c.kind);
        EXPECT_EQ(sink.prims[0].count, c.vertices) << int(c.kind);
        EXPECT_EQ(sink.prims[0].kind, 1);
    }
    // The soft edge: the border is clear, the inside opaque; the unit grid spans size 1.
    efx.ClearInstances();
    sink.prims.clear();
    Def(1, kEfxKindSprite, 0, kEfxDrawSoftEdge);
    Start(1);
    Draw(0);
    ASSERT_EQ(sink.prims.size(), 1u);
    int clear = 0, opaque = 0;
    // Fourteen vertices are the 2 x 2 grid itself, two rows of six and two to join them; the seven
    // that close the strip are left out. Of the nine grid points only the middle one lies off the
    // border, so it alone is opaque.
    for (int i = 0; i < 14; ++i) {
        const EfxVertex& v = sink.prims[0].v[static_cast<size_t>(i)];
        const bool border = std::fabs(std::fabs(v.x) - 0.5f) < 1e-5f || std::fabs(std::fabs(v.y) - 0.5f) < 1e-5f;
        EXPECT_EQ(v.a, border ? 0 : 255) << i;
        (border ? clear : opaque)++;
        EXPECT_LE(std::fabs(v.x), 0.5f);
    }
    EXPECT_GT(opaque, 0);
    // The texture rectangle is inset by half a texel.
    const EfxInstance& n = *efx.SlotAt(efx.AllHead())->instance;
    // With the sink's 64 x 32 texture the left edge is 0.5 / 64 = 0.0078125 and the bottom edge 1
    // - 0.5 / 32 = 0.984375.
    EXPECT_FLOAT_EQ(n.texRect.x, 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(n.texRect.w, 1.0f - 0.5f / 32.0f);
}

// In layer 0 an instance is drawn only when its groundByte equals the key passed to Draw: with 1
// it is skipped for key 0 and drawn for key 1.
TEST_F(EfxDrawing, LayerZeroDrawsByGroundKeyAndNewInstancesWait) {
    Def(1, kEfxKindSprite);
    const int s = Start(1);
    efx.SlotAt(s)->instance->groundByte = 1;
    Draw(0, 0);
    EXPECT_TRUE(sink.prims.empty());
    Draw(0, 1);
    EXPECT_EQ(sink.prims.size(), 1u);
    // A start from inside the pass joins the list but is not drawn in it.
    efx.SlotAt(s)->instance->groundByte = 0;
    sink.prims.clear();
    sink.onDraw = [&] {
        // The count check allows one start only. Without it, a pass that did draw new instances
        // would start another at each draw and never end.
        if (efx.CountLiveInstances() < 2) Start(1);
    };
    Draw(0, 0);
    EXPECT_EQ(sink.prims.size(), 1u);
    EXPECT_EQ(efx.CountLiveInstances(), 2);
}

TEST_F(EfxDrawing, NoTextureOrNoFrameMemoryDrawsNothingWithoutAlerts) {
    for (uint8_t kind : {kEfxKindSprite, kEfxKindRing, kEfxKindDome, kEfxKindMotionTrail}) {
        efx.ClearInstances();
        Def(1, kind)->texSlot = -1;
        Start(1);
        // Three updates give the motion trail time to collect pairs, so that an empty result comes
        // from the missing texture and not from an empty trail.
        for (int i = 0; i < 3; ++i) efx.UpdateAll(1.0f, &view, &view);
        plat::AlertSink alerts;
        Draw(0);
        EXPECT_TRUE(sink.prims.empty()) << int(kind);
        EXPECT_EQ(alerts.Count(), 0u) << int(kind);
    }
    efx.ClearInstances();
    Def(1, kEfxKindSprite);
    Start(1);
    // The texture slot is valid this time; it is FrameAlloc returning null that must stop the
    // draw.
    sink.full = true;
    Draw(0);
    EXPECT_TRUE(sink.prims.empty());
}

// == Trails ==

TEST(LocusTrails, EntriesFadeFromTheirFadeStartAndDieAtTheirLife) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    const struct Case {
        float fade;
        std::vector<int> alphas;  // after ages 1 .. 11
    } cases[] = {
        {5, {255, 255, 255, 255, 255, 204, 153, 101, 50, 0, 0}},  // truncated
        {10, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
    };
    // With life 10 and fade start 5, alpha is 255 * (10 - age) / 5: age 6 gives 204 and age 7
    // gives 153. At ages 8 and 9 the exact 102 and 51 become 101 and 50 through float rounding and
    // truncation. A fade start equal to the life leaves no span to fade over, so the entry stays
    // opaque through age 10 and is clear at 11.
    for (const Case& c : cases) {
        LocusTrail* t = nullptr;
        ASSERT_EQ(LocusTrail::Create(t, 52, 10, c.fade, 1), 1);
        t->AddSegment(Vector4(0, 0, 0), Vector4(1, 0, 0), false);
        std::vector<int> got;
        for (int age = 1; age <= 11; ++age) {
            t->Advance(1.0f, false);
            got.push_back(t->vertices[0].a);
        }
        EXPECT_EQ(got, c.alphas) << c.fade;
        EXPECT_TRUE(t->Empty()) << "dead entries leave the ring";
        // Advance returns 0 only for a trail that is both empty and finished, so a running effect
        // may leave its trail empty for a while without losing it.
        EXPECT_EQ(t->Advance(1.0f, false), 1) << "empty but not finished";
        t->finished = 1;
        EXPECT_EQ(t->Advance(1.0f, false), 0);
        LocusTrail::Destroy(t);
    }
}

// With four subdivisions the second pair brings three interpolated pairs before its own, so the
// ring holds 2 + 4 * 2 = 10 entries. Even entries are the A rail and odd ones the B rail; pair j
// lies at x = 4 * j / 4 = j.
TEST(LocusTrails, SubdivisionAddsSmoothedPairsOnTheCurve) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    LocusTrail* t = nullptr;
    ASSERT_EQ(LocusTrail::Create(t, 64, 10, 5, 4), 1);
    t->AddSegment(Vector4(0, 0, 0), Vector4(0, 0, 1), false);
    t->AddSegment(Vector4(4, 0, 0), Vector4(4, 0, 1), false);
    EXPECT_EQ(t->LiveEntries(), 10) << "three smoothed pairs and the new one";
    for (int j = 1; j <= 3; ++j) {
        const EfxVertex& a = t->vertices[2 * j];
        const EfxVertex& b = t->vertices[2 * j + 1];
        EXPECT_NEAR(a.x, static_cast<float>(j), 1e-4f) << j;  // a straight rail stays straight and even
        EXPECT_NEAR(b.z, 1.0f, 1e-4f);
        EXPECT_EQ(a.a, 255);
    }
    LocusTrail::Destroy(t);
}

// Drawn across the end of the array: the run to the end, a joining strip
// of four vertices and the run from the start.
TEST(LocusTrails, DrawingAcrossTheWrap) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    LocusTrail* t = nullptr;
    ASSERT_EQ(LocusTrail::Create(t, 12, 100, 100, 1), 1);
    RecordingSink sink;
    Matrix4 m;
    m.Identity();
    for (int i = 0; i < 5; ++i) t->AddSegment(Vector4(float(i), 0, 0), Vector4(float(i), 0, 1), false);
    for (int i = 0; i < 3; ++i) t->Advance(200.0f, false);  // the first pairs die
    // Head and tail are placed by hand so that the live run crosses the end of the 12-entry array:
    // 8 to 11, then 0 and 1. Two more pairs move the tail from 2 to 6 and leave the head alone.
    t->head = 8;
    t->tail = 2;
    for (int i = 5; i < 7; ++i) {
        plat::AlertSink none;
        t->AddSegment(Vector4(float(i), 0, 0), Vector4(float(i), 0, 1), false);
        EXPECT_EQ(none.Count(), 0u);
    }
    ASSERT_EQ(t->head, 8);
    ASSERT_EQ(t->tail, 6);
    t->Draw(3, sink, m, m, Vector4(1, 1, 1, 1), Vector4());
    ASSERT_EQ(sink.prims.size(), 3u);
    EXPECT_EQ(sink.prims[0].count, 4);  // entries 8 .. 11
    EXPECT_EQ(sink.prims[1].count, 4);  // 10, 11, 0, 1
    // Entry 0 is third in the joining strip and first in the last run, so the pieces meet without
    // a gap.
    EXPECT_FLOAT_EQ(sink.prims[1].v[2].x, sink.prims[2].v[0].x);
    EXPECT_EQ(sink.prims[2].count, 6);  // entries 0 .. 5
    // A full ring starts over from the new pair.
    plat::AlertSink alerts;
    // Ten of the twelve entries are in use, and one more pair would bring the tail onto the head.
    // The first addition therefore raises the alert and empties the ring before storing its pair;
    // the second is an ordinary one, which makes four entries.
    for (int i = 0; i < 2; ++i) t->AddSegment(Vector4(), Vector4(), false);
    EXPECT_EQ(alerts.CountOf("locus time tarin\n"), 1u);
    EXPECT_EQ(t->LiveEntries(), 4);
    LocusTrail::Destroy(t);
}

// A trail effect adds a pair each whole frame, marks its trail finished when
// it ends and stays until the trail has faded.
TEST_F(EfxDrawing, ATrailEffectStaysUntilItsTrailHasFaded) {
    EfxDef* def = Def(1, kEfxKindLinkTrail);
    def->trailLength = 6;
    def->trailFadeStart = 3;
    def->length = 10;
    Matrix4 a, b;
    a.Identity();
    b.Identity();
    // Link B stands 2 along z from link A, which tells the two rails apart in the drawn vertices.
    b.m[14] = 2.0f;
    const int s = efx.StartInstance(1, nullptr, &a, &b, nullptr, 0, nullptr, 0, -1, 0, nullptr, nullptr, -1, 1.0f);
    EfxInstance& n = *efx.SlotAt(s)->instance;
    ASSERT_GE(n.trailSlot, 0);
    const int trail = n.trailSlot;
    for (int i = 0; i < 5; ++i) {
        a.m[12] = b.m[12] = static_cast<float>(i);
        efx.UpdateAll(1.0f, &view, &view);
    }
    EXPECT_EQ(efx.TrailAt(trail)->LiveEntries(), 10) << "one pair a frame from frame 1";
    Draw(0);
    ASSERT_EQ(sink.prims.size(), 1u);
    EXPECT_EQ(sink.prims[0].count, 10);
    EXPECT_FLOAT_EQ(sink.prims[0].v[1].z, 2.0f) << "the B rail on link B";
    int updates = 0;
    // Five of the effect's ten frames have passed, so without its trail the instance would be gone
    // after about five more. The limit of 40 keeps the test from hanging if it never ends.
    while (efx.InstanceAt(s) && updates < 40) {
        efx.UpdateAll(1.0f, &view, &view);
        ++updates;
    }
    EXPECT_EQ(efx.InstanceAt(s), nullptr);
    EXPECT_GT(updates, 6) << "it outlived its length while the trail faded";
    EXPECT_EQ(efx.CountLiveTrails(), 0);
}

// == A headless frame ==

class EfxFrame : public effecttest::DrawTest {};

// Runs the whole path on a real kernel: texture, definition, camera, update, draw and read-back.
// The texel has red 0x20, green 0xE0 and blue 0x40, and the camera looks at the origin where the
// sprite stands, so the middle pixel (240, 136) must be strongly green with little red. The corner
// pixel must keep the black clear colour.
TEST_F(EfxFrame, ASpriteIsDrawnWhereItsInstanceStands) {
    const int slot = Make32("efxdot", 8, 8, std::vector<uint32_t>(64, 0xFF20E040u));
    ASSERT_GE(slot, 0);
    CEfxMgr efx;
    efx.Init(kernel, 1);
    EfxDefinition d;
    d.id = 1;
    d.kind = kEfxKindSprite;
    d.length = 100;
    d.radius = 0.0f;
    EfxDef* def = efx.DefineEffect(d);
    ASSERT_NE(def, nullptr);
    def->texSlot = static_cast<int16_t>(slot);
    Matrix4 view, proj;
    kernel->SetupCamera(Vector4(0, -10, 0), Vector4(0, 0, 0), view, proj, 0.0f, 0.1f, 100.0f);
    efx.StartAt(1, Vector4(0, 0, 0), nullptr);
    efx.UpdateAll(1.0f, &view, &proj);
    BeginFrame(0x000000);
    ASSERT_EQ(efx.Draw(0, &view, &proj, 0), 1);
    const std::vector<uint32_t> px = EndFrame();
    const uint32_t centre = At(px, 240, 136);
    EXPECT_GT((centre >> 8) & 0xFF, 0xC0u) << std::hex << centre;
    EXPECT_LT((centre >> 16) & 0xFF, 0x40u) << std::hex << centre;
    EXPECT_EQ(At(px, 10, 10) & 0xFFFFFF, 0u) << "nothing far from it";
    efx.Release();
}

}  // namespace
