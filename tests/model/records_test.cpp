// Vertex packs, materials, registries, bone blocks and the node tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/it3_writer.h"
#include "gfx/rendermesh.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "model/material.h"
#include "model/obj.h"
#include "model/registry.h"
#include "model/vpack.h"
#include "platform/alert.h"
#include "support/scoped.h"

namespace {

// Checks the model layer against small hand-built inputs, comparing each result with constants
// worked out beforehand. Vertex packs and materials are built as byte blocks by fixtures, single
// fields are overwritten at fixed offsets, and the loader must accept or refuse the result. The
// registries are process-wide tables shared by the tests, so their fixture clears them before and
// after each one; lookups there also reserve slots, which makes the order of calls part of each
// expectation. Trees and packs are raw objects that the tests free themselves with DeleteObj and
// Release.
TEST(VPack, LayoutOfMasks) {
    CVPack p;
    ASSERT_TRUE(p.SetFormat(3, kVPackModelMask, 1));
    EXPECT_EQ(p.stride, 52);
    const int offsets[] = {0, 16, 20, 24, 28, 44, 48};
    ASSERT_EQ(p.attrCount, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p.attrOffset[i], offsets[i]);
    EXPECT_FALSE(p.GetAttribute(7, nullptr, nullptr, nullptr, nullptr));
    // Starting from 9 shows that a failed query writes zeros to the outputs it was given, rather
    // than leaving them alone. The call above shows that null outputs are accepted too.
    int type = 9, size = 9;
    EXPECT_FALSE(p.GetAttribute(7, &type, nullptr, &size, nullptr));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(p.SetFormat(1, 0x0001, 1));
    EXPECT_EQ(p.stride, 16);
    // A pack of no vertices is refused, and so is a mask with a bit above the low sixteen.
    EXPECT_FALSE(p.SetFormat(0, 0x0001, 1));
    EXPECT_FALSE(p.SetFormat(4, 0x10000, 1));
    p.Release();
}

TEST(VPack, Encodings) {
    const uint8_t m128[4] = {0x80, 0x80, 0x80, 0x80};
    // -128 reads as -127: a full negative normal keeps its sign.
    Vector4 v = DecodeSByte4(m128, true);
    EXPECT_FLOAT_EQ(v.x, -1.0f);
    // Signed bytes are divided by 127, not 128: 64 / 127 = 0.50394, and 127 gives exactly 1.
    const uint8_t mixed[4] = {64, 0, static_cast<uint8_t>(-64), 127};
    v = DecodeSByte4(mixed, true);
    EXPECT_NEAR(v.x, 0.50394f, 1e-5);
    EXPECT_NEAR(v.z, -0.50394f, 1e-5);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
    uint8_t out[4];
    // Values are clamped to 0..1 before scaling by 255, so 1.7 gives 255 and -0.2 gives 0. 0.5 *
    // 255 = 127.5 goes up to 128.
    EncodeUByte4(Vector4(0.5f, 1.7f, -0.2f, 1), true, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 0);
    // The signed form scales by 127 and drops the fraction: 0.5 * 127 = 63.5 is stored as 63,
    // unlike the unsigned form, which goes up. -1 becomes -127, so -128 is not produced here.
    EncodeSByte4(Vector4(-1, 1, 0.5f, 0), true, out);
    EXPECT_EQ(static_cast<int8_t>(out[0]), -127);
    EXPECT_EQ(static_cast<int8_t>(out[2]), 63);
}

TEST(VPack, BuildFromExportedVertices) {
    struct Case {
        float w[4];
        uint8_t expect[4];
    } cases[] = {{{0, 0.0005f, 0.7f, 0.3f}, {0, 0, 0, 0}},
                 {{-1, 0, 0, 0}, {255, 0, 0, 0}},
                 {{0.25f, 0.25f, 0, 0}, {128, 128, 0, 0}}};
    // Stored weights are divided by their sum: 0.25 and 0.25 become 0.5 each, stored as 128, and a
    // lone -1 becomes -1 / -1 = 1, stored as 255. In the first case the leading weight is 0, and
    // all four come out 0 although 0.7 and 0.3 follow.
    for (const Case& c : cases) {
        fixtures::TestPack tp;
        fixtures::TestVertex v;
        std::memcpy(v.weights, c.w, sizeof(c.w));
        v.bones[0] = 0;
        v.bones[1] = 1;
        v.bones[2] = 2;
        v.bones[3] = 3;
        tp.vertices = {v};
        tp.boneCount = 4;
        // An identity palette keeps the bone numbers unchanged, so the indices below can be
        // compared with 0..3 directly.
        for (int i = 0; i < 8; ++i) tp.palette[i] = i;
        const std::vector<uint8_t> block = fixtures::VPackBlock(tp);
        CVPack p;
        ASSERT_TRUE(CVPackLoadBuffer(p, block.data(), block.size(), true, 1));
        const uint8_t* wts = p.data + p.attrOffset[p.FindAttribute(kAttrWeights)];
        for (int i = 0; i < 4; ++i) EXPECT_EQ(wts[i], c.expect[i]);
        const uint8_t* idx = p.data + p.attrOffset[p.FindAttribute(kAttrBoneIndices)];
        // The indices are kept even where the weight is 0.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(idx[i], i);
        EXPECT_EQ(p.bonePalette[3], 3);
        EXPECT_EQ(p.sphere.w, 0.0f);  // no radius until bounds are computed
        p.Release();
    }
}

TEST(VPack, LoadBufferAlertsAndBounds) {
    fixtures::TestPack tp = fixtures::GridPack(2, 4.0f);
    std::vector<uint8_t> good = fixtures::VPackBlock(tp);
    struct Case {
        uint32_t version;
        const char* magic;
        const char* alert;
    } cases[] = {{0x00010001, "VPAC", "CVPackLoadBuffer : vtx version error."},
                 {0x00020000, "VPAC", "CVPackLoadBuffer : struct version error."},
                 {0x00010000, "VPAX", "CVPackLoadBuffer : unknown header code."}};
    // Each case starts from a fresh copy of the good block and its own sink, so only one header
    // field is wrong and just its own alert is counted.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data(), c.magic, 4);
        WriteU32LE(b.data() + 4, c.version);
        plat::AlertSink sink;
        CVPack p;
        EXPECT_FALSE(CVPackLoadBuffer(p, b.data(), b.size(), true, 1));
        // The alert may arrive with or without the question appended. Adding both counts accepts
        // either form but still demands exactly one message.
        EXPECT_EQ(sink.CountOf(std::string(c.alert) + "\n" + plat::AlertQuestion()) +
                      sink.CountOf(c.alert),
                  1u)
            << c.alert;
    }
    plat::AlertSink sink;
    CVPack p;
    std::vector<uint8_t> b = good;
    // Offset 56 holds the vertex count and offset 60 the stride. A count of zero is refused like
    // one that is too large.
    WriteI32LE(b.data() + 56, 0);
    EXPECT_FALSE(CVPackLoadBuffer(p, b.data(), b.size(), true, 1));
    // Counts and strides that reach past the block are refused.
    b = good;
    WriteI32LE(b.data() + 56, 1000);
    EXPECT_FALSE(CVPackLoadBuffer(p, b.data(), b.size(), true, 1));
    b = good;
    WriteI32LE(b.data() + 60, 64);
    EXPECT_FALSE(CVPackLoadBuffer(p, b.data(), b.size(), true, 1));
    // A block just one byte short must fail, so the size check has to be exact.
    EXPECT_FALSE(CVPackLoadBuffer(p, good.data(), good.size() - 1, true, 1));
    // Damaged sizes fail without a message; only the header errors above raise alerts.
    EXPECT_EQ(sink.Count(), 0u);
    ASSERT_TRUE(CVPackLoadBuffer(p, good.data(), good.size(), true, 1));
    // The box comes from the vertex positions, not from the two zero vectors passed in. The grid
    // is 4 wide and centred on the origin, so it spans -2..2 and the radius is the distance to a
    // corner, sqrt(4 + 4).
    EXPECT_TRUE(p.ComputeBounds(Vector4(), Vector4(), true));
    EXPECT_FLOAT_EQ(p.box.min.x, -2);
    EXPECT_FLOAT_EQ(p.box.max.y, 2);
    EXPECT_NEAR(p.sphere.w, std::sqrt(8.0f), 1e-5);
    CVPack q;
    // Copying with only the position bit drops the other attributes, leaving the 16-byte stride of
    // a position alone. Vertex 8 must still be found at its new offset.
    ASSERT_TRUE(q.CopyFrom(p, 0x0001, 1));
    EXPECT_EQ(q.stride, 16);
    EXPECT_FLOAT_EQ(q.Position(8).x, 2);
    p.Release();
    q.Release();
}

// Large model blocks come from the engine heap while it has room, and from
// the system otherwise, without the heap's alert; small ones always from the
// system. Each goes back where it came from.
TEST(VPack, ModelBlocksComeFromTheEngineHeapWhenTheyFit) {
    // Another test may have set the core up already, so a failed init is accepted when the core is
    // up.
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    MemHeap& heap = CoreHeap();
    plat::AlertSink sink;
    const int32_t freeBefore = heap.FreeTotal();
    // One byte below the threshold and exactly on it: the threshold itself already belongs to the
    // heap.
    void* small = AllocModelBlock(kModelHeapBlockMin - 1);
    void* large = AllocModelBlock(kModelHeapBlockMin);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(heap.Contains(small));
    EXPECT_TRUE(heap.Contains(large));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 16, 0u);
    // Writes the whole block, so that all the bytes asked for are used before it is freed.
    std::memset(large, 0x5A, kModelHeapBlockMin);
    FreeModelBlock(large);
    FreeModelBlock(small);
    EXPECT_EQ(heap.FreeTotal(), freeBefore);
    // The heap nearly full: the block comes from the system.
    void* filler = CoreMalloc(static_cast<uint32_t>(heap.LargestFree()) - 2 * kModelHeapBlockMin, "filler");
    ASSERT_NE(filler, nullptr);
    // The filler leaves about two minimum blocks of the largest free run, so a request for four
    // cannot fit there.
    void* outside = AllocModelBlock(4 * kModelHeapBlockMin);
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(heap.Contains(outside));
    FreeModelBlock(outside);
    CoreFree(filler);
    // Freeing null must be harmless and leave the heap total as it was.
    FreeModelBlock(nullptr);
    EXPECT_EQ(heap.FreeTotal(), freeBefore);
    EXPECT_EQ(sink.Count(), 0u);
}

TEST(Materials, StoredBlocks) {
    fixtures::TestMaterial m;
    m.name = "abc";
    m.textures[0] = "tex0";
    // More stages than the four a material holds; the load must still succeed.
    m.stageCount = 7;
    std::vector<uint8_t> b = fixtures::StoredMaterial(m);
    FileMaterial f;
    ASSERT_TRUE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    EXPECT_STREQ(f.name, "abc");
    EXPECT_STREQ(f.textureName[0], "tex0");
    struct Case {
        int32_t length;
        const char* name;
        bool ok;
    } names[] = {{4, "abc", true}, {3, "ab", true}, {0, "", false}, {-5, "", false}};
    for (const Case& c : names) {
        WriteI32LE(b.data() + 204, c.length);
        EXPECT_EQ(CMaterialLoadBuffer::Load(f, b.data(), b.size()), c.ok) << c.length;
        EXPECT_STREQ(f.name, c.name);
    }
    // Puts a usable name length back first, so that the following results depend on the texture
    // name size at offset 272 alone.
    WriteI32LE(b.data() + 204, 64);
    WriteI32LE(b.data() + 272, 8);
    ASSERT_TRUE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    EXPECT_EQ(std::strlen(f.textureName[0]), 4u);
    WriteI32LE(b.data() + 272, 0);
    EXPECT_FALSE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    WriteI32LE(b.data() + 272, 1000);  // names beyond the record
    EXPECT_FALSE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    WriteI32LE(b.data() + 272, 32);
    // With no stages the load succeeds, the texture name is cleared and the stage keeps its
    // default filter of 1, so nothing stays over from the earlier loads into the same object.
    WriteI32LE(b.data() + 108, 0);
    ASSERT_TRUE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    EXPECT_STREQ(f.textureName[0], "");
    EXPECT_EQ(f.material.stage[0].filter, 1);
    // The sink is created only now, so it counts the version failure and not the earlier ones.
    plat::AlertSink sink;
    WriteU32LE(b.data() + 4, 0x00010002);
    EXPECT_FALSE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    EXPECT_EQ(sink.Count(), 1u);
    EXPECT_NE(sink.Messages()[0].find("texinfo version error"), std::string::npos);
    WriteU32LE(b.data() + 4, 0x00010000);
    // The version is valid again; a wrong value in the word at offset 8 fails without a second
    // alert.
    WriteU32LE(b.data() + 8, 193);
    EXPECT_FALSE(CMaterialLoadBuffer::Load(f, b.data(), b.size()));
    EXPECT_EQ(sink.Count(), 1u);
}

TEST(Materials, LegacyFlagWords) {
    struct Case {
        uint32_t flags;
        int blend, addressU, cull;
    } cases[] = {{0x406, 1, 0, 0}, {0xC00, 3, 0, 0}, {0xC0, 0, 1, 0}, {0x81, 0, 2, 2}, {0x2000, 5, 0, 0}};
    // The blend results follow the high bits: 0x400 gives 1, 0xC00 gives 3 and 0x2000 gives 5. The
    // address result applies to all four stages alike. Only 0x81 has bit 0 set, and only it
    // expects a cull mode of 2.
    for (const Case& c : cases) {
        uint8_t r[kLegacyMaterialSize];
        const char* tex[4] = {"abcdefghijkl", "", "", ""};
        WriteLegacyMaterial(r, "legacy", tex, 100, c.flags);
        FileMaterial f;
        f.FromLegacy(r);
        EXPECT_EQ(f.material.blendMode, c.blend) << std::hex << c.flags;
        for (int s = 0; s < 4; ++s) EXPECT_EQ(f.material.stage[s].addressU, c.addressU);
        EXPECT_EQ(f.material.cullMode, c.cull);
        EXPECT_EQ(f.material.alphaRef, 100);
        // The twelve-character texture name comes back as its first nine characters.
        EXPECT_STREQ(f.textureName[0], "abcdefghi");
        // Reads the same record again, but the stored alpha reference of 100 gives way to 255.
        f.FromLegacyDefaultAlpha(r);
        EXPECT_EQ(f.material.alphaRef, 255);
    }
    MeshMaterial a, b;
    a.Init();
    b.Init();
    // Texture and parameter differences do not count as a change of state, whereas an address mode
    // on any stage compared here does.
    b.stage[2].texture = 7;
    b.params[1][1] = 3;
    EXPECT_TRUE(a.SameState(b));
    b.stage[1].addressV = 2;
    EXPECT_FALSE(a.SameState(b));
}

// Both registries outlive a single test. Names left in them would take the low slots and shift the
// slot numbers that the tests expect.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ClearModelRegistries(); }
    void TearDown() override { ClearModelRegistries(); }
};

TEST_F(RegistryTest, SharingCountsAndSlotReuse) {
    ObjNameRegistry& r = ObjRegistry();
    int free = -2;
    // A miss returns -1 but still has an effect: it files the name in the lowest empty slot and
    // reports that slot through the pointer.
    EXPECT_EQ(r.FindOrReserve("a.it3", "body", &free, 0), -1);
    EXPECT_EQ(free, 0);
    RenderMesh m0;
    m0.Clear();
    m0.registrySlot = 0;
    r.Register(0, &m0, nullptr, nullptr, 0);
    EXPECT_EQ(r.AddRef(&m0, false), 1);
    EXPECT_EQ(r.FindOrReserve("a.it3", "body", &free, 0), 0);
    EXPECT_EQ(r.AddRef(&m0, false), 2);
    // With true the count is returned unchanged. The two releases further down prove it, going
    // from 2 to 1 and then 0.
    EXPECT_EQ(r.AddRef(&m0, true), 2);
    // A private lookup reserves a new slot; an ordinary lookup finds the lower one.
    EXPECT_EQ(r.FindOrReserve("a.it3", "body", &free, 1), -1);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(r.FindOrReserve("a.it3", "body", &free, 0), 0);
    EXPECT_EQ(r.Release(&m0), 1);
    // The last release empties slot 0, while the private entry still holds slot 1.
    EXPECT_EQ(r.Release(&m0), 0);
    EXPECT_EQ(r.FindOrReserve("b.it3", "x", &free, 0), -1);
    EXPECT_EQ(free, 0);  // lowest slot first
    RenderMesh none;
    none.Clear();
    EXPECT_EQ(r.Release(&none), 0);
}

TEST_F(RegistryTest, LongKeysStayDistinct) {
    ObjNameRegistry& r = ObjRegistry();
    // 40 file characters plus "node_one_" make the first 49 characters of both keys equal. The
    // motion keys below share 31 and differ in the 32nd, so cutting either key short would merge
    // two entries.
    const std::string longFile(40, 'f');
    int free;
    r.FindOrReserve(longFile.c_str(), "node_one_extra", &free, 0);
    EXPECT_EQ(r.FindOrReserve(longFile.c_str(), "node_one_other", &free, 0), -1);
    EXPECT_EQ(free, 1);
    MotionNameRegistry& m = MotionRegistry();
    m.FindOrReserveKey("walk_motion_long.it3", "Bip01_Spine1", &free, nullptr);
    EXPECT_EQ(m.FindOrReserveKey("walk_motion_long.it3", "Bip01_Spine2", &free, nullptr), -1);
    EXPECT_EQ(free, 1);
}

// The texture manager's set-up empties the registries through the hook they
// register once made; with no hook it leaves them as they are.
TEST_F(RegistryTest, TextureManagerSetUpEmptiesThem) {
    int free;
    const auto fill = [&] {
        ObjRegistry().SetName(0, "a.it3", "body");
        MotionRegistry().SetMotionName(0, "a.it3", "walk");
        MotionRegistry().SetKeyName(0, "a.it3", "arm");
    };
    // A lookup that misses reserves the name, so this helper is a plain check only while the names
    // are present.
    const auto named = [&] {
        return ObjRegistry().FindOrReserve("a.it3", "body", &free, 0) == 0 &&
               MotionRegistry().FindOrReserveMotion("a.it3", "walk", &free, nullptr) == 0 &&
               MotionRegistry().FindOrReserveKey("a.it3", "arm", &free, nullptr) == 0;
    };
    fill();
    ASSERT_TRUE(named());
    ASSERT_EQ(TexMgr().Init(nullptr), 1);
    EXPECT_EQ(ObjRegistry().FindOrReserve("a.it3", "body", &free, 0), -1);
    EXPECT_EQ(MotionRegistry().FindOrReserveMotion("a.it3", "walk", &free, nullptr), -1);
    EXPECT_EQ(MotionRegistry().FindOrReserveKey("a.it3", "arm", &free, nullptr), -1);

    const TexMgrInitHook before = SetTexMgrInitHook(nullptr);
    // Puts the hook back when the test ends, even if an assertion returns early; otherwise later
    // set-ups would no longer empty the registries.
    testsupport::OnExit restore([&] { SetTexMgrInitHook(before); });
    fill();
    ASSERT_EQ(TexMgr().Init(nullptr), 1);
    EXPECT_TRUE(named());
}

TEST_F(RegistryTest, AlternativeMotionKeys) {
    MotionNameRegistry& m = MotionRegistry();
    int free;
    m.FindOrReserveKey("walk.it3", "Mesh_arm", &free, nullptr);
    CObj* model = NewObj();
    // Given a model, a lookup for "Bone_arm" also accepts the entry filed as "Mesh_arm", in slot
    // 0.
    EXPECT_EQ(m.FindOrReserveKey("walk.it3", "Bone_arm", &free, model), 0);
    EXPECT_EQ(m.FindOrReserveKey("walk.it3", "Bone_leg", &free, nullptr), -1);
    m.ForgetKey(free);
    // Without a model only the exact name counts. The miss also shows that the earlier match did
    // not file "Bone_arm" under its own name.
    EXPECT_EQ(m.FindOrReserveKey("walk.it3", "Bone_arm", &free, nullptr), -1);
    DeleteObj(model);
}

// A file's era lasts while any entry named after it stays: a key and a
// motion of the same file, released in turn; a new era when it comes back.
TEST_F(RegistryTest, FileEraLastsWhileTheFilesEntriesStay) {
    MotionNameRegistry& m = MotionRegistry();
    EXPECT_EQ(m.FileEra("walk.it3"), 0u);
    int key, motion, other;
    m.FindOrReserveKey("walk.it3", "arm", &key, nullptr);
    m.FindOrReserveMotion("walk.it3", "leg", &motion, nullptr);
    m.FindOrReserveKey("run.it3", "arm", &other, nullptr);
    const uint64_t era = m.FileEra("walk.it3");
    EXPECT_NE(era, 0u);
    EXPECT_NE(m.FileEra("run.it3"), era);
    // The block refers to the motion by its slot. Two references less one release leave one, so
    // the motion's name stays when the key is forgotten.
    MotionBlock block{motion};
    m.AddRefMotion(&block);
    m.AddRefMotion(&block);
    m.ReleaseMotion(&block);
    m.ForgetKey(key);
    EXPECT_EQ(m.FileEra("walk.it3"), era);  // the motion still holds one
    m.ReleaseMotion(&block);
    EXPECT_EQ(m.FileEra("walk.it3"), 0u);
    EXPECT_NE(m.FileEra("run.it3"), 0u);
    // Naming a slot directly starts an era just as a reserve does, and the number must differ from
    // the old one so that stale holders can tell the file was dropped in between.
    m.SetKeyName(m.FreeKeySlot(), "walk.it3", "arm");
    EXPECT_NE(m.FileEra("walk.it3"), 0u);
    EXPECT_NE(m.FileEra("walk.it3"), era);
    m.Clear();
    EXPECT_EQ(m.FileEra("run.it3"), 0u);
}

// Random reserves, duplicate names and forgotten slots against a scan of the
// table: a look-up always gives the lowest slot holding the key, and the
// files' eras follow the names held.
TEST_F(RegistryTest, LookupsMatchAScanOfTheTable) {
    MotionNameRegistry& m = MotionRegistry();
    plat::AlertSink sink;
    auto lowest = [&](const std::string& key) {
        for (int i = 0; i < MotionNameRegistry::kSlots; ++i)
            if (m.keys[i].name == key) return i;
        return -1;
    };
    // A fixed seed repeats the same sequence on every run, so a failing step number can be
    // reproduced. The shift discards the low bits, which repeat soonest in this kind of generator.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 20000; ++step) {
        const std::string file = "m" + std::to_string(next(3)) + ".it3";
        const std::string node = "Bone_" + std::to_string(next(400));
        switch (next(4)) {
        case 0:
        case 1: {
            // The scan has to run before the lookup, because a miss adds the key and would change
            // the answer.
            const int expected = lowest(file + node);
            int free = -2;
            ASSERT_EQ(m.FindOrReserveKey(file.c_str(), node.c_str(), &free, nullptr), expected) << step;
            // A miss may find the table full; then there is no slot to inspect.
            if (expected < 0 && free >= 0) {
                ASSERT_EQ(m.keys[free].name, file + node);
            }
            break;
        }
        case 2:  // a second slot under a name already held
            if (const int s = m.FreeKeySlot(); s >= 0) m.SetKeyName(s, file.c_str(), node.c_str());
            break;
        default:
            // Picks slots at random and gives up after eight empty ones, so a step may forget
            // nothing. Forgetting the lowest of several duplicates makes the next one the right
            // answer.
            for (int tries = 0; tries < 8; ++tries) {
                const int s = static_cast<int>(next(MotionNameRegistry::kSlots));
                if (!m.keys[s].name.empty()) {
                    m.ForgetKey(s);
                    break;
                }
            }
        }
        // A file has an era exactly while some slot is named after it.
        if (step % 500 == 0)
            for (const char* f : {"m0.it3", "m1.it3", "m2.it3"}) {
                bool held = false;
                // Keys are the file name followed directly by the node name, so a match at
                // position 0 tells which file a slot belongs to.
                for (const auto& e : m.keys) held = held || e.name.rfind(f, 0) == 0;
                ASSERT_EQ(m.FileEra(f) != 0, held) << step << " " << f;
            }
    }
}

TEST(BoneBlocks, CreateLayout) {
    BoneBlock b;
    b.Clear();
    // Four slots more than asked for are created: 64 + 4 = 68, so index 67 is the last valid one.
    EXPECT_EQ(b.BoneCreate(64), 68);
    EXPECT_EQ(b.Capacity(), 68);
    std::strcpy(b.names2[67], "last");
    std::strcpy(b.names1[0], "first");
    EXPECT_STREQ(b.names2[67], "last");
    // The second name table begins right after the 68 names of the first, so a write past the end
    // of one would land in the other.
    EXPECT_EQ(b.names2[0] - b.names1[0], 68 * BoneBlock::kNameSize);
    EXPECT_EQ(b.Palette()[67].m[0], 0.0f);
    b.FreeBones();
    EXPECT_EQ(b.slotCount, 0);
}

// ---------------------------------------------------------------------------
// Node tree

CObj* Tree() {
    // Depth-first order is root, Arm, ArmTip, arm2, leg; the numbered searches below depend on it.
    // The caller must free the root.
    CObj* root = NewObj();
    CObj* a = root->AddChild("Arm", -1);
    a->AddChild("ArmTip", -1);
    root->AddChild("arm2", -1);
    root->AddChild("leg", -1);
    return root;
}

TEST(NodeTree, ResetDefaults) {
    CObj* o = NewObj();
    EXPECT_STREQ(o->m_name, "root");
    EXPECT_TRUE(o->m_matrix.IsIdentity());
    EXPECT_FLOAT_EQ(o->m_world.m[12], 10000.0f);
    EXPECT_EQ(o->m_cdlgroup, 255);
    EXPECT_EQ(o->CalcMemorySize(true), 688u);
    // Names are cut to 43 characters instead of overflowing the field.
    o->SetName(std::string(60, 'n').c_str());
    EXPECT_EQ(std::strlen(o->m_name), 43u);
    DeleteObj(o);
}

TEST(NodeTree, FindNodeForms) {
    CObj* root = Tree();
    struct Case {
        const char* name;
        int n;
        const char* found;
    } cases[] = {{"@arm", 0, "Arm"}, {"@ARM", 1, "ArmTip"}, {"@arm", 2, "arm2"}, {"@arm", 3, nullptr},
                 {"ARM", 0, "Arm"},  {"Ar", 0, nullptr},    {"leg", 0, "leg"}};
    // A leading "@" matches the start of a name, otherwise the whole name must match; both ignore
    // case. The number skips that many matches in depth-first order: "@arm" with 1 passes Arm and
    // gives ArmTip, a child of Arm, before arm2.
    for (const Case& c : cases) {
        CObj* f = root->FindNode(c.name, c.n);
        if (c.found) {
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_STREQ(f->m_name, c.found);
        } else {
            EXPECT_EQ(f, nullptr) << c.name;
        }
    }
    DeleteObj(root);
}

TEST(NodeTree, AddChildPositionsAndLimit) {
    CObj* root = Tree();
    CObj* first = root->AddChild(nullptr, 0);
    EXPECT_EQ(root->m_child[0], first);
    EXPECT_STREQ(first->m_name, "none");
    EXPECT_EQ(first->m_rtype, 8);
    EXPECT_EQ(first->m_flags, 0x40u);
    // Position 7 lies past the four children present, so the node goes at the end.
    CObj* last = root->AddChild("end", 7);
    EXPECT_EQ(root->m_child[root->m_numchild - 1], last);
    while (root->m_numchild < 64) ASSERT_NE(root->AddChild("x", -1), nullptr);
    // A node holds at most 64 children; the next one is refused with null and the count stays put.
    EXPECT_EQ(root->AddChild("x", -1), nullptr);
    EXPECT_EQ(root->m_numchild, 64);
    // 64 children, the root and ArmTip make 66.
    EXPECT_EQ(root->CountNodes(), 66);
    DeleteObj(root);
}

TEST(NodeTree, RenameUpdatesSkinNames) {
    CObj* root = Tree();
    CObj* skin = root->AddChild("body", -1);
    skin->m_bone = new BoneBlock;
    skin->m_bone->Clear();
    skin->m_bone->BoneCreate(4);
    // Two bones are in use, so the names set at indices 0 and 1 both lie within the range to be
    // updated.
    skin->m_bone->boneCount = 2;
    std::strcpy(skin->m_bone->rootName, "arm");
    std::strcpy(skin->m_bone->names1[1], "ARM");
    std::strcpy(skin->m_bone->names2[0], "Arm");
    // The bone block hangs on a sibling of the renamed node, so the rename must reach the whole
    // tree and not just its own branch. Stored names match regardless of case, as "arm", "ARM" and
    // "Arm" all change.
    root->FindNode("Arm")->RenameNode("Shoulder", nullptr);
    EXPECT_STREQ(skin->m_bone->rootName, "Shoulder");
    EXPECT_STREQ(skin->m_bone->names1[1], "Shoulder");
    EXPECT_STREQ(skin->m_bone->names2[0], "Shoulder");
    EXPECT_NE(root->FindNode("Shoulder"), nullptr);
    DeleteObj(root);
}

}  // namespace
