// Render command lists, the render thread and the state caches, over a
// recording device.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gfx/kernel.h"
#include "gfx/recording_device.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

using gfxtest::RecordingDevice;
using namespace plat::gpu;

namespace {

// Records commands into list 0 of a kernel, has them replayed on the render thread, and compares
// the calls the device got. Draw state 24 opens the list, 29 submits it and 33 waits for the
// replay and releases it; expectations on the device come after a wait or a flush, while list
// counts, heap space and shadow values can be checked during recording. The shadows follow the
// recorded states and drop repeats before they reach the list. The closing tests use a kernel
// without a device for sizes, coordinates and root paths, and then return to the shadows.
class RenderListThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp()); }
    void SetUp() override {
        k = std::make_unique<C3DKV2>();
        k->AttachRenderDevice(&dev);
    }
    // The kernel holds a pointer to dev, so it is destroyed here while the device still exists.
    void TearDown() override { k.reset(); }
    // Records through list 0, submits, waits and releases.
    template <class F>
    void Frame(F&& record) {
        k->SetDrawState(24);
        record();
        k->SetDrawState(29);
        k->SetDrawState(33);
    }
    RenderCommandList& L() { return k->renderCommandList; }
    static Texture* FakeTexture(uintptr_t v) { return reinterpret_cast<Texture*>(v); }

    RecordingDevice dev;
    std::unique_ptr<C3DKV2> k;
};

TEST_F(RenderListThreads, SingleRegisterConstantsTravelInsideTheCommand) {
    plat::AlertSink alerts;
    k->SetDrawState(24);
    // One register of four floats fits in the command itself and leaves the heap alone; two
    // registers are copied to the list's frame heap.
    const int32_t before = L().HeapLeft(0);
    float one[4] = {1, 2, 3, 4};
    k->SetVertexShaderConstants(90, one, 1);
    k->SetPixelShaderConstants(0, one, 1);
    EXPECT_EQ(L().HeapLeft(0), before);
    EXPECT_EQ(L().Commands(0)[0].Type(), uint32_t(CMD_SET_VS_CONSTANT1));
    EXPECT_EQ(L().Commands(0)[1].Type(), uint32_t(CMD_SET_PS_CONSTANT1));
    float two[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    k->SetVertexShaderConstants(0, two, 2);
    EXPECT_LT(L().HeapLeft(0), before);
    one[0] = 99;  // the caller's buffers may change once recorded
    two[0] = 99;
    k->SetDrawState(29);
    k->SetDrawState(33);
    auto calls = dev.Calls();
    std::vector<std::string> want = {"BeginScene", "VSC 90 1 1 2 3 4", "PSC 0 1 1 2 3 4", "VSC 0 2 5 6 7 8 9 10 11 12",
                                     "EndScene"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(RenderListThreads, ImmediateDrawsCopyTheVerticesTheirTypeNeeds) {
    // The vertex count follows from the primitive type: a strip or fan of n triangles has n + 2
    // vertices (3 give 5), a line strip n + 1, a line list 2n, a triangle list 3n and points n.
    struct Case {
        uint32_t type, prims, vertices;
    } cases[] = {{PT_TRIANGLESTRIP, 3, 5}, {PT_LINELIST, 4, 8}, {PT_TRIANGLELIST, 2, 6},
                 {PT_LINESTRIP, 2, 3},     {PT_POINTLIST, 7, 7}, {PT_TRIANGLEFAN, 4, 6}};
    for (const Case& c : cases) {
        std::vector<uint8_t> v(c.vertices * 32);
        // The pattern depends on the type, so data left from the case before cannot pass for this
        // one's.
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 7 + c.type);
        const std::vector<uint8_t> want = v;
        Frame([&] {
            const int32_t before = L().HeapLeft(0);
            L().Push(CMD_DRAW_IMMEDIATE, c.type, c.prims, CmdPtr(v.data()), 32);
            EXPECT_GE(before - L().HeapLeft(0), int32_t(c.vertices * 32));
            EXPECT_LT(before - L().HeapLeft(0), int32_t(c.vertices * 32 + 16));
            // The source is wiped before the list is submitted, so the device can match only if
            // the push made a copy.
            std::fill(v.begin(), v.end(), 0);
        });
        EXPECT_EQ(dev.LastVertices(), want) << "type " << c.type;
    }
}

TEST_F(RenderListThreads, ListHoldsAtMost131071Commands) {
    plat::AlertSink alerts;
    k->SetDrawState(24);
    // These stubs carry no payload, so the command count is the limit that is reached. Filling up
    // to it raises nothing; the one push beyond it is dropped with an alert.
    for (uint32_t i = 0; i < RenderCommandList::kMaxCommands; ++i) L().Push(CMD_STUB);
    EXPECT_EQ(L().Count(0), RenderCommandList::kMaxCommands);
    EXPECT_EQ(alerts.Count(), 0u);
    L().Push(CMD_STUB);
    EXPECT_EQ(L().Count(0), RenderCommandList::kMaxCommands);
    EXPECT_EQ(alerts.CountOf("over-"), 1u);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(L().Count(0), 0u);
}

TEST_F(RenderListThreads, PayloadThatDoesNotFitIsDroppedAfterTheAlert) {
    plat::AlertSink alerts;
    k->SetDrawState(24);
    L().Push(CMD_STUB);
    // 20 MB of vertices cannot fit the 16 MB frame heap.
    std::vector<uint8_t> big(20u << 20);
    // 20 MB at 32 bytes a vertex is 655,360 points. The count stays at 1, the stub, so the failed
    // draw leaves no command behind.
    L().Push(CMD_DRAW_IMMEDIATE, PT_POINTLIST, (20u << 20) / 32, CmdPtr(big.data()), 32);
    EXPECT_EQ(alerts.CountOf("naiyo"), 1u);
    EXPECT_EQ(L().Count(0), 1u);
    // An indexed draw whose vertices do not fit is dropped as a whole.
    uint16_t idx[3] = {0, 1, 2};
    L().Push(CMD_DRAW_INDEXED_IMMEDIATE, PT_TRIANGLELIST, (20u << 20) / 32, 1, CmdPtr(idx), FMT_INDEX16,
             CmdPtr(big.data()), 32);
    EXPECT_EQ(alerts.CountOf("naiyo"), 2u);
    EXPECT_EQ(L().Count(0), 1u);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(dev.CountPrefix("DPUP"), 0u);
    EXPECT_EQ(dev.CountPrefix("DIPUP"), 0u);
}

TEST_F(RenderListThreads, UseCountsAreWideAndReturnAfterRelease) {
    // The commands carry the addresses of these counters, so they must stay alive until the list
    // is released or flushed.
    PendingUse texture, mesh;
    k->SetDrawState(24);
    for (int i = 0; i < 300; ++i) {
        L().Push(CMD_CACHE_TEXTURE, 1, 0x1234, 32, 32, 0, CmdPtr(&texture));
        L().Push(CMD_CACHE_BUFFERS, 7, CmdPtr(&mesh));
    }
    // Counts go up when a command is recorded, not when it is replayed, which keeps a resource
    // from looking idle while a list still waits to use it.
    EXPECT_EQ(texture.pendingUses.load(), 300u);  // an 8-bit count would read 44 and look idle soon
    EXPECT_EQ(mesh.pendingUses.load(), 300u);
    EXPECT_EQ(L().IsTextureReferenced(0x1234), 1);  // recorded, not yet submitted
    EXPECT_EQ(L().IsTextureReferenced(0x4321), 0);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(texture.pendingUses.load(), 0u);
    EXPECT_EQ(mesh.pendingUses.load(), 0u);
    EXPECT_EQ(L().IsTextureReferenced(0x1234), 0);

    // A list discarded without replay gives its counts back too.
    plat::AlertSink alerts;
    k->SetDrawState(24);
    L().Push(CMD_CACHE_TEXTURE, 1, 0x1234, 32, 32, 0, CmdPtr(&texture));
    // The list was never submitted, so Flush throws its commands away with an alert; without the
    // give-back the texture would look in use for good.
    L().Flush(0);
    EXPECT_EQ(texture.pendingUses.load(), 0u);
    EXPECT_EQ(alerts.CountOf("hakisareta"), 1u);
}

TEST_F(RenderListThreads, EmptyListIsNotSubmittedAndOpensNoScene) {
    k->SetDrawState(24);
    k->SetDrawState(29);
    EXPECT_FALSE(L().IsSubmitted(0));
    EXPECT_FALSE(L().NeedsRelease(0));
    k->SetDrawState(33);
    EXPECT_EQ(dev.CountPrefix("BeginScene"), 0u);
    EXPECT_EQ(g_listState, 0u);
}

TEST_F(RenderListThreads, BindWithoutTextureUsesTheFetchedOne) {
    Texture* fetched = FakeTexture(0x5000);
    L().Hooks().acquireTexture = [&](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) { return fetched; };
    Frame([&] {
        L().Push(CMD_BIND_TEXTURE, 0, 0);  // nothing fetched yet in this list
        L().Push(CMD_CACHE_TEXTURE, 3, 0x77, 16, 16, 0, 0);
        // Pointer 0 means the texture that the last CMD_CACHE_TEXTURE of this list fetched: null
        // for the first bind, 0x5000 here. A given pointer is bound as it is.
        L().Push(CMD_BIND_TEXTURE, 1, 0);
        L().Push(CMD_BIND_TEXTURE, 0, CmdPtr(FakeTexture(0x6000)));
        L().Push(CMD_BIND_TEXTURE, 2, 0);  // other stages do nothing
    });
    std::vector<std::string> want = {"BeginScene", "Tex 0 null", "Tex 1 " + RecordingDevice::Ptr(fetched),
                                     "Tex 0 " + RecordingDevice::Ptr(FakeTexture(0x6000)), "EndScene"};
    EXPECT_EQ(dev.Calls(), want);
}

TEST_F(RenderListThreads, ReplayCarriesEveryStateAndDrawCommand) {
    plat::gpu::Matrix m;
    m.m[0] = 2;
    uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    uint8_t verts[4 * 16] = {};
    auto* decl = reinterpret_cast<VertexDeclaration*>(0x100);
    auto* vs = reinterpret_cast<Shader*>(0x200);
    auto* ps = reinterpret_cast<Shader*>(0x300);
    // Gives the buffers that the cached draw binds; the addresses turn up again in the Indices and
    // Stream entries.
    L().Hooks().acquireBuffers = [](uint64_t, PendingUse*, VertexBuffer** vb, IndexBuffer** ib) {
        *vb = reinterpret_cast<VertexBuffer*>(0x400);
        *ib = reinterpret_cast<IndexBuffer*>(0x500);
    };
    PendingUse mesh;
    Frame([&] {
        L().Push(CMD_SET_RENDER_STATE, RS_ZENABLE, 0);
        L().Push(CMD_SET_SAMPLER_STATE, 1, SAMP_MAGFILTER, TEXF_POINT);
        L().Push(CMD_SET_TEXTURE_STAGE_STATE, 0, TSS_COLOROP, TOP_MODULATE);
        L().Push(CMD_SET_RENDER_STATE, RS_ZENABLE, 0);  // the device already holds it
        L().Push(CMD_CLEAR_TARGET, CLEAR_ZBUFFER, 0, 0x8000);
        L().Push(CMD_SET_TRANSFORM, TS_VIEW, CmdPtr(&m));
        L().Push(CMD_SET_DECL_AND_SHADER, CmdPtr(decl), CmdPtr(vs));
        L().Push(CMD_SET_PIXEL_SHADER, CmdPtr(ps));
        L().Push(CMD_CACHE_BUFFERS, 9, CmdPtr(&mesh));
        // The draw binds the index buffer and stream of the CMD_CACHE_BUFFERS before it, then
        // issues the call, so one command becomes three device entries.
        L().Push(CMD_DRAW_INDEXED_CACHED, PT_TRIANGLELIST, 0, 4, 0, 2);
        L().Push(CMD_DRAW_INDEXED_IMMEDIATE, PT_TRIANGLELIST, 4, 2, CmdPtr(idx), FMT_INDEX16, CmdPtr(verts), 16);
        L().Push(CMD_SET_FVF, kFvfTmpVtex);
        // The command takes corners and the device a size: 110 - 10 = 100 wide and 70 - 20 = 50
        // high.
        L().Push(CMD_SET_VIEWPORT, 10, 20, 110, 70);
        L().Push(CMD_UNBIND_TEXTURE, 0);
        // Stage 0 is already empty the second time, so it is left out, while stages 2 and 3 are
        // cleared again.
        L().Push(CMD_UNBIND_TEXTURE, 0);
        L().Push(CMD_STUB, 1, 2, 3);
        L().Push(77);  // unknown types are carried and ignored
    });
    std::vector<std::string> want = {
        "BeginScene",
        "RS 7 0",
        "SS 1 5 1",
        "TSS 0 1 4",
        "Clear 2 00000000 0.5",
        "Transform 2 2 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1",
        "Decl " + RecordingDevice::Ptr(decl),
        "VS " + RecordingDevice::Ptr(vs),
        "PS " + RecordingDevice::Ptr(ps),
        "Indices " + RecordingDevice::Ptr(reinterpret_cast<void*>(0x500)),
        "Stream 0 " + RecordingDevice::Ptr(reinterpret_cast<void*>(0x400)) + " 112",
        "DIP 4 0 4 0 2",
        "DIPUP 4 4 2",
        "FVF 452",
        "VS null",
        "Viewport 10 20 100 50",
        "Tex 0 null",
        "Tex 2 null",
        "Tex 3 null",
        "Tex 2 null",
        "Tex 3 null",
        "EndScene",
    };
    EXPECT_EQ(dev.Calls(), want);
}

// Recording has already moved the shadows to mode 9, and they would filter out the same states
// later. Flush therefore sends the five states of the mode to the device and leaves out the draw
// and the scene.
TEST_F(RenderListThreads, FlushAppliesTheStatesOfAnUnplayedList) {
    plat::AlertSink alerts;
    k->SetDrawState(24);
    k->SetDrawState(0, 9);
    L().Push(CMD_DRAW_IMMEDIATE, PT_POINTLIST, 0, 0, 16);
    L().Flush(0);
    EXPECT_EQ(alerts.CountOf("hakisareta"), 1u);
    auto calls = dev.Calls();
    EXPECT_EQ(dev.CountPrefix("RS "), 5u);
    EXPECT_EQ(dev.CountPrefix("DPUP"), 0u);
    EXPECT_EQ(dev.CountPrefix("BeginScene"), 0u);
    EXPECT_EQ(dev.GetRenderState(RS_SRCBLEND), uint32_t(BLEND_ONE));
}

TEST_F(RenderListThreads, RecordingIntoAClosedListAlerts) {
    plat::AlertSink alerts;
    L().Push(CMD_STUB);
    EXPECT_EQ(alerts.CountOf("syokikanasi"), 1u);
    EXPECT_EQ(L().Count(0), 1u);  // recording goes on after the alert
    k->SetDrawState(24);          // opened while it holds a command: emptied
    EXPECT_EQ(alerts.CountOf("naiyo"), 1u);
    EXPECT_EQ(L().Count(0), 0u);
}

TEST_F(RenderListThreads, WaitDrawIdleWaitsForTheReplayAndCountsAFrame) {
    k->SetDrawState(24);
    // The value alternates between 0 and 1, so no command repeats the one before it and all 1000
    // must reach the device.
    for (int i = 0; i < 1000; ++i) L().Push(CMD_SET_RENDER_STATE, RS_ZENABLE, i & 1);
    k->SetDrawState(29);
    const uint32_t serial = k->frameSerial;
    WaitDrawIdle();
    EXPECT_FALSE(L().IsSubmitted(0));
    EXPECT_EQ(dev.CountPrefix("RS 7"), 1000u);
    EXPECT_EQ(k->frameSerial, serial + 1);
    k->SetDrawState(33);
}

// The memory comes from list 0's frame heap: the whole space is free again after state 33, so the
// pointer must not be used past that.
TEST_F(RenderListThreads, FrameAllocLivesUntilListZeroIsFlushed) {
    k->SetDrawState(24);
    const int32_t full = L().HeapLeft(0);
    void* p = k->FrameAlloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(L().HeapLeft(0), full);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(L().HeapLeft(0), full);
}

// ---- state caches and the draw-state table ----

TEST_F(RenderListThreads, BlendModesRecordOnlyChanges) {
    k->SetDrawState(24);
    EXPECT_EQ(k->SetDrawState(0, 1), 0);
    // A mode sets five render states: the operation, both factors, and the blending and specular
    // switches.
    EXPECT_EQ(L().Count(0), 5u);
    EXPECT_EQ(k->SetDrawState(0, 1), 1);
    EXPECT_EQ(L().Count(0), 5u);
    // Mode 7 has no row: it is ordinary transparency, and reports mode 1 before it.
    EXPECT_EQ(k->SetDrawState(0, 7), 1);
    EXPECT_EQ(k->GetDrawState(0), 7);
    EXPECT_EQ(k->rsShadow[RS_DESTBLEND], uint32_t(BLEND_INVSRCALPHA));
    const uint32_t n = L().Count(0);
    // Mode 0 needs the same states as mode 7, so nothing is recorded although the mode number
    // changes; the return value is the mode replaced.
    EXPECT_EQ(k->SetDrawState(0, 0), 7);
    EXPECT_EQ(L().Count(0), n);
    k->SetDrawState(29);
    k->SetDrawState(33);
}

TEST_F(RenderListThreads, BlendTable) {
    struct Row {
        int mode;
        uint32_t op, src, dst;
    } rows[] = {{1, BLENDOP_ADD, BLEND_SRCALPHA, BLEND_ONE},       {2, BLENDOP_ADD, BLEND_ZERO, BLEND_SRCCOLOR},
                {3, BLENDOP_ADD, BLEND_ZERO, BLEND_ONE},           {9, BLENDOP_ADD, BLEND_ONE, BLEND_ONE},
                {14, BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE}, {15, BLENDOP_SUBTRACT, BLEND_SRCALPHA, BLEND_ONE},
                {0, BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA}, {42, BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA}};
    k->SetDrawState(24);
    // 42 has no row and ends up with the states of mode 0. It stands last, so its factors are what
    // the device holds after the replay.
    for (const Row& r : rows) {
        k->SetDrawState(0, r.mode);
        EXPECT_EQ(k->rsShadow[RS_BLENDOP], r.op) << r.mode;
        EXPECT_EQ(k->rsShadow[RS_SRCBLEND], r.src) << r.mode;
        EXPECT_EQ(k->rsShadow[RS_DESTBLEND], r.dst) << r.mode;
        EXPECT_EQ(k->rsShadow[RS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(k->rsShadow[RS_SPECULARENABLE], 1u);
    }
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(dev.GetRenderState(RS_DESTBLEND), uint32_t(BLEND_INVSRCALPHA));
}

// Reads the shadows, which change at recording time, so a wrong value shows before the replay.
// Type 34 is inverted: 1 turns the alpha test off and 0 turns it on.
TEST_F(RenderListThreads, DrawStateTable) {
    struct Row {
        int type, a, b;
        uint32_t state;  // render state, or 1000 + sampler state of sampler 0
        uint32_t value;
    } rows[] = {
        {1, 1, 0, 1000 + SAMP_ADDRESSU, TADDRESS_CLAMP}, {1, 2, 0, 1000 + SAMP_ADDRESSV, TADDRESS_MIRROR},
        {1, 5, 0, 1000 + SAMP_ADDRESSU, TADDRESS_WRAP},  {3, 1, 0, 1000 + SAMP_MINFILTER, TEXF_LINEAR},
        {3, 0, 0, 1000 + SAMP_MAGFILTER, TEXF_POINT},    {5, 7, 0, RS_ZWRITEENABLE, 1},
        {5, 0, 0, RS_ZWRITEENABLE, 0},                   {6, 1, 0, RS_CULLMODE, CULL_NONE},
        {6, 0, 0, RS_CULLMODE, CULL_CCW},                {6, 2, 0, RS_CULLMODE, CULL_CW},
        {7, 1, 0, RS_ZENABLE, 1},                        {9, 0, 0, RS_ZENABLE, 0},
        {8, 2, 0, RS_ZFUNC, CMP_GREATEREQUAL},           {8, 3, 0, RS_ZFUNC, CMP_EQUAL},
        {8, 4, 0, RS_ZFUNC, CMP_ALWAYS},                 {8, 5, 0, RS_ZFUNC, CMP_LESS},
        {8, 9, 0, RS_ZFUNC, CMP_LESSEQUAL},              {2, 1, 15, RS_ALPHAREF, 15},
        {2, 1, 15, RS_ALPHAFUNC, CMP_GREATER},           {34, 1, 0, RS_ALPHATESTENABLE, 0},
        {34, 0, 0, RS_ALPHATESTENABLE, 1},               {23, 1, 0x123456, RS_FOGCOLOR, 0x123456},
        {23, 1, 0x123456, RS_FOGTABLEMODE, 0},
    };
    k->SetDrawState(24);
    for (const Row& r : rows) {
        // Type 2 answers the reference it replaces.
        const int expected = r.type == 2 ? k->GetDrawState(2) : 1;
        EXPECT_EQ(k->SetDrawState(r.type, r.a, r.b), expected);
        const uint32_t got = r.state >= 1000 ? k->sampShadow[0][r.state - 1000] : k->rsShadow[r.state];
        EXPECT_EQ(got, r.value) << "type " << r.type << " a " << r.a;
    }
    // The winding flag swaps the culling directions.
    k->windingFlag = 1;
    k->SetDrawState(6, 0);
    EXPECT_EQ(k->rsShadow[RS_CULLMODE], uint32_t(CULL_CW));
    k->SetDrawState(6, 3);  // other values do nothing
    EXPECT_EQ(k->rsShadow[RS_CULLMODE], uint32_t(CULL_CW));
    EXPECT_EQ(k->SetDrawState(4), 1);
    EXPECT_EQ(k->SetDrawState(36), 1);
    EXPECT_EQ(k->GetDrawState(1), -1);
    k->SetDrawState(29);
    k->SetDrawState(33);
}

TEST_F(RenderListThreads, AlphaTestOffKeepsReferenceAndFunction) {
    k->SetDrawState(24);
    k->SetDrawState(2, 1, 15);
    // Switching off ignores the new reference of 99 and returns the old one, 15. GetDrawState(2)
    // then reads 0 although the shadow keeps 15, because the recorded reference was left as it
    // was.
    EXPECT_EQ(k->SetDrawState(2, 0, 99), 15);
    EXPECT_EQ(k->rsShadow[RS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(k->rsShadow[RS_ALPHAREF], 15u);
    EXPECT_EQ(k->rsShadow[RS_ALPHAFUNC], uint32_t(CMP_GREATER));
    EXPECT_EQ(k->GetDrawState(2), 0);
    k->SetDrawState(29);
    k->SetDrawState(33);
}

TEST_F(RenderListThreads, ClearsForceOpaqueColourAndConvertDepth) {
    // State 21 clears colour and depth, 22 depth and 35 colour. The alpha passed, 00 and 7F here,
    // becomes FF.
    Frame([&] {
        k->SetDrawState(21, 0x00112233);
        k->SetDrawState(22, 0x8000);
        k->SetDrawState(35, 0x7F445566);
    });
    std::vector<std::string> want = {"BeginScene", "Clear 3 FF112233 1", "Clear 2 00000000 0.5", "Clear 1 FF445566 1",
                                     "EndScene"};
    EXPECT_EQ(dev.Calls(), want);
}

// The word is a set of bits: 24 sets 1, 25 adds 2, 26 adds 0x10, 30 takes the last two off again,
// 29 adds 8 and 33 clears the rest. The stubs keep the lists from being empty, as an empty one is
// not submitted.
TEST_F(RenderListThreads, ListStateWordFollowsTheHandOver) {
    k->SetDrawState(24);
    EXPECT_EQ(g_listState, 1u);
    L().Push(CMD_STUB);
    k->SetDrawState(25);
    EXPECT_EQ(g_listState, 3u);
    L().Push(CMD_STUB);
    k->SetDrawState(26);
    EXPECT_EQ(g_listState, 0x13u);
    k->SetDrawState(30);
    EXPECT_EQ(g_listState, 1u);
    k->SetDrawState(29);
    EXPECT_EQ(g_listState, 9u);
    k->SetDrawState(33);
    EXPECT_EQ(g_listState, 0u);
}

TEST_F(RenderListThreads, InvalidatedShadowsRecordTheSameValueAgain) {
    k->SetDrawState(24);
    k->SetDrawState(0, 1);
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->InvalidateShadows();
    // This marks the value as unknown. It equals none of the five states of mode 1, so all five
    // are recorded again although the mode itself has not changed.
    EXPECT_EQ(k->rsShadow[RS_SRCBLEND], 0xFFFFFFFFu);
    k->SetDrawState(24);
    k->SetDrawState(0, 1);
    EXPECT_EQ(L().Count(0), 5u);
    k->SetDrawState(29);
    k->SetDrawState(33);
}

TEST(KernelWithoutDevice, DrawStatesReturnZero) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    auto k = std::make_unique<C3DKV2>();
    EXPECT_EQ(k->SetDrawState(0, 1), 0);
    EXPECT_EQ(k->GetDrawState(0), 0);
    EXPECT_EQ(k->frameSerial, 10u);
}

TEST(KernelServices, RenderSizeAndLetterbox) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    struct Case {
        int w, h, rh, top, bottom;
    } cases[] = {{1280, 800, 720, 40, 760}, {1280, 730, 720, 0, 730}, {1280, 600, 720, 0, 600}, {960, 544, 540, 0, 544}};
    auto k = std::make_unique<C3DKV2>();
    // The render height is 9/16 of the width: 720 for 1280 and 540 for 960. At 1280x800 the 80
    // spare rows split into bars of 40; the 10 and 4 spare rows of two other cases give no bars,
    // and neither does a window lower than the picture.
    for (const Case& c : cases) {
        k->SetRenderSize(c.w, c.h);
        EXPECT_EQ(k->renderHeight, c.rh) << c.w << "x" << c.h;
        EXPECT_EQ(k->letterboxTop, c.top);
        EXPECT_EQ(k->letterboxBottom, c.bottom);
    }
    k->SetRenderSize(1280, 800);
    EXPECT_EQ(1 << BitLength(static_cast<uint32_t>(k->renderWidth)), 2048);
    int w = 0, h = 0;
    // -1 asks for the render size, with the width raised to 2048; the height stays 720.
    uint16_t* buf = k->AllocCaptureBuffer(-1, -1, &w, &h);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 720);
    k->FreeCaptureBuffer(buf);
    // Opposite corners of the projection: y is turned over, and the 720 rows of the picture count,
    // not the 800 of the window. The points are changed in place.
    Vector4 p(-1, 1, 0, 1), q(1, -1, 0, 1);
    k->ProjectionToScreen(p);
    k->ProjectionToScreen(q);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(q.x, 1280);
    EXPECT_EQ(q.y, 720);
}

// Workers build root paths at once: in every round the 32 paths made
// together land in 32 different buffers, so none is overwritten before its
// maker has read it.
TEST(KernelPathThreads, RootPathRingGivesEachCallItsOwnBuffer) {
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    auto k = std::make_unique<C3DKV2>();
    k->SetRootPath("data");
    constexpr int kThreads = 8, kPerThread = 4, kRounds = 300;
    std::barrier sync(kThreads);
    std::vector<int> clobbered(kThreads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            char name[kPerThread][32];
            const char* got[kPerThread];
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerThread; ++i) {
                    // Thread, round and index make the name unique, so a path written over by
                    // another call cannot look right.
                    std::snprintf(name[i], sizeof name[i], "t%d/r%d/%d", t, round, i);
                    // The pointer into the kernel's buffers is kept without a copy; a copy would
                    // hide an overwrite.
                    got[i] = k->MakeRootPath(name[i]);
                }
                sync.arrive_and_wait();  // all 32 paths of the round are made
                for (int i = 0; i < kPerThread; ++i)
                    if (std::strncmp(got[i], "data/", 5) != 0 || std::strcmp(got[i] + 5, name[i]) != 0)
                        ++clobbered[t];
                sync.arrive_and_wait();  // all are read before the ring goes round again
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(clobbered[t], 0) << "thread " << t;
    // 8 x 4 x 300 = 9600 calls: a lost increment, and with it a shared buffer, would show here.
    EXPECT_EQ(k->rootPathCounter.load(), uint32_t(kThreads * kPerThread * kRounds));
}

}  // namespace

namespace {

TEST_F(RenderListThreads, DirectSettersKeepTheShadowsTrue) {
    // The frame end puts sampler 0 back to linear directly; a later cached
    // request for point filtering must still be recorded.
    k->SetDrawState(24);
    k->SetDrawState(3, 0);
    k->SetDrawState(29);
    k->SetDrawState(33);
    // Sent after state 33, when no list is being replayed. The setter must update the shadow too:
    // if that still held point from the state 3 call, the request below would be taken for a
    // repeat and dropped, leaving the device on linear.
    k->SetSamplerStateNow(0, SAMP_MAGFILTER, TEXF_LINEAR);
    k->SetTextureStageStateNow(0, TSS_COLOROP, TOP_MODULATE);
    k->SetDrawState(24);
    EXPECT_EQ(k->SetSamplerStateCached(0, SAMP_MAGFILTER, TEXF_POINT), 1);
    EXPECT_EQ(k->SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1), 1);
    k->SetDrawState(29);
    k->SetDrawState(33);
    EXPECT_EQ(dev.GetSamplerState(0, SAMP_MAGFILTER), uint32_t(TEXF_POINT));
}

}  // namespace
