// The it3 readers on fixtures from the writer: every chunk and version,
// sharing, motion files, flat lists, collision triangles and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "fixtures/file_layer.h"
#include "fixtures/it3_writer.h"
#include "gfx/kernel.h"
#include "gfx/rendermesh.h"
#include "model/it3chunk.h"
#include "model/it3stream.h"
#include "model/material.h"
#include "model/obj.h"
#include "model/vpack.h"
#include "platform/alert.h"
#include "support/scoped.h"

using namespace fixtures;

namespace {

class It3Test : public filetest::FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        ClearModelRegistries();
        SetModelRoot(dir.c_str());
        ModelReadStats() = It3ReadStats{};
    }
    void TearDown() override {
        for (CObj* o : models) DeleteObj(o);
        models.clear();
        ClearModelRegistries();
        SetModelRoot("");
        FileLayerTest::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(Path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CObj* Load(const std::string& name, int flags = 0) {
        CObj* o = NewObj();
        models.push_back(o);
        EXPECT_EQ(o->Load(name.c_str(), 0, flags), 1) << name;
        return o;
    }
    CObj* NewObjFor() {
        models.push_back(NewObj());
        return models.back();
    }
    // Loads bytes from memory without the file layer.
    CObj* Read(const std::vector<uint8_t>& bytes, const char* name = "mem.it3") {
        CObj* o = NewObj();
        models.push_back(o);
        It3MemoryStream s(bytes.data(), bytes.size(), name);
        o->ReadIt3(s, 0, 0, 0, 0, 0, 0);
        o->FreeChildNames();
        return o;
    }
    static std::vector<It3Node> MeshModel(const std::string& tag, const std::vector<TestPack>& packs) {
        It3Node root("root"), mesh("mesh");
        root.children = {"mesh"};
        mesh.chunks.push_back({tag, MeshPayload(tag, packs)});
        return {root, mesh};
    }
    std::vector<CObj*> models;
};

TEST_F(It3Test, EveryMeshChunkVersionLoadsIntoTheTree) {
    for (const char* tag : {"VPA2", "VPAC", "VPA4", "VPA5", "VPA6", "VPA7", "VPA8", "VPA9"}) {
        ClearModelRegistries();
        CObj* root = Read(BuildIt3(MeshModel(tag, {GridPack(2, 4.0f), GridPack(1, 2.0f)})), "grid.it3");
        ASSERT_EQ(root->m_numchild, 1) << tag;
        CObj* mesh = root->m_child[0];
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->m_parent, root);
        EXPECT_STREQ(mesh->m_file, "grid.it3");
        ASSERT_NE(mesh->m_mesh, nullptr) << tag;
        ASSERT_EQ(mesh->m_mesh->partCount, 2) << tag;
        EXPECT_EQ(mesh->m_mesh->parts[0].vertexCount, 9) << tag;
        EXPECT_EQ(mesh->m_mesh->parts[0].indexCount, 24) << tag;
        EXPECT_EQ(mesh->m_nvpack, -1);  // the render mesh keeps the only copy
        EXPECT_FLOAT_EQ(mesh->m_bbox.min.x, -2.0f) << tag;
        EXPECT_FLOAT_EQ(mesh->m_bbox.max.y, 2.0f) << tag;
    }
}

// Positions near the float range make a bounding sphere of infinite radius:
// the part's merge flag, the radius's whole part, is then none.
TEST_F(It3Test, AnInfiniteBoundingSphereGivesNoMergeFlag) {
    for (const char* tag : {"VPA2", "VPAC", "VPA4", "VPA5", "VPA6", "VPA7", "VPA8", "VPA9"}) {
        ClearModelRegistries();
        CObj* root = Read(BuildIt3(MeshModel(tag, {GridPack(1, 3.0e38f)})), "huge.it3");
        ASSERT_EQ(root->m_numchild, 1) << tag;
        const CObj* mesh = root->m_child[0];
        ASSERT_NE(mesh->m_mesh, nullptr) << tag;
        EXPECT_EQ(mesh->m_mesh->parts[0].mergeFlag, 0) << tag;
    }
}

TEST_F(It3Test, CollisionMeshKeepsTrianglesAndDropsFlatOnes) {
    TestPack p = GridPack(1, 2.0f);
    p.indices.insert(p.indices.end(), {0, 1, 1});  // no area
    p.vertices[3].pos[0] = 40000;                  // beyond 16 bits
    It3Node root("root"), col("CA_floor");
    root.children = {"CA_floor"};
    col.chunks.push_back({"VPA8", MeshPayload("VPA8", {p})});
    CObj* r = Read(BuildIt3({root, col}));
    CObj* c = r->FindNode("CA_floor");
    ASSERT_NE(c->m_vpackindexsp, nullptr);
    EXPECT_EQ(c->m_vpackindexsp->triangleCount, 2);
    EXPECT_EQ(c->m_vpackindexsp->parts[0].triangleCount, 2);
    EXPECT_EQ(c->m_vpackindexsp->triangles[1].max[0], 40040);
    EXPECT_EQ(c->m_nvpack, -1);  // packs gone, triangles kept
}

// A damaged corner far past any map, or not a number, has no whole-unit
// bounds: its triangles collide with nothing, the others stay.
TEST_F(It3Test, CollisionCornersPastAnyMapDropTheirTriangles) {
    for (float bad : {3.0e19f, -3.0e19f, std::numeric_limits<float>::quiet_NaN()}) {
        ClearModelRegistries();
        TestPack p = GridPack(1, 2.0f);
        p.vertices[3].pos[1] = bad;
        int kept = 0;
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3)
            kept += p.indices[t] != 3 && p.indices[t + 1] != 3 && p.indices[t + 2] != 3;
        ASSERT_LT(kept, 2);
        It3Node root("root"), col("CA_floor");
        root.children = {"CA_floor"};
        col.chunks.push_back({"VPA8", MeshPayload("VPA8", {p})});
        CObj* c = Read(BuildIt3({root, col}))->FindNode("CA_floor");
        ASSERT_NE(c->m_vpackindexsp, nullptr) << bad;
        EXPECT_EQ(c->m_vpackindexsp->triangleCount, kept) << bad;
    }
}

TEST_F(It3Test, MaterialVersions) {
    TestMaterial m;
    m.name = "stone";
    m.textures[0] = "stone_diffuse";
    m.alphaRef = 80;
    m.legacyFlags = 0x2;
    struct Case {
        const char* tag;
        int alpha;
        const char* texture;
    } cases[] = {{"MAT2", 255, "stone_dif"}, {"MAT3", 80, "stone_dif"}, {"MAT4", 80, "stone_dif"},
                 {"MATE", 255, "stone_dif"}, {"MAT5", 80, "stone_diffuse"}};
    for (const Case& c : cases) {
        It3Node root("root");
        root.chunks.push_back({c.tag, MaterialPayload(c.tag, {m, m})});
        CObj* r = Read(BuildIt3({root}));
        ASSERT_EQ(r->m_nmaterial, 2) << c.tag;
        EXPECT_STREQ(r->m_material[1].name, "stone");
        EXPECT_EQ(r->m_material[0].material.alphaRef, c.alpha) << c.tag;
        EXPECT_STREQ(r->m_material[0].textureName[0], c.texture) << c.tag;
    }
}

TEST_F(It3Test, AnimationChunks) {
    TestKeys k;
    k.track[0] = {{0, {0, 0, 0, 0}}, {10, {5, 0, 0, 0}, 0x20}};
    k.track[1] = {{0, {0, 0, 0, 1}}, {10, {0, 0.7071f, 0, 0.7071f}}};
    k.track[2] = {{0, {1, 1, 1, 0}}};
    for (const char* tag : {"KAN4", "KAN5", "KAN6", "KAN7"}) {
        ClearModelRegistries();
        It3Node root("root");
        root.flags = 0x100000;
        root.chunks.push_back({tag, KeyAnimPayload(tag, k)});
        CObj* r = Read(BuildIt3({root}));
        ASSERT_NE(r->m_keymat, nullptr) << tag;
        EXPECT_EQ(r->m_keymat->track[0].count, 2) << tag;
        EXPECT_EQ(r->m_keymat->track[1].kind, 7) << tag;
        EXPECT_NE(r->m_keymat->constFlags & kConstScale, 0) << tag;  // a lone scale key folds
        // KAN5 keys carry no code words: a TCB key gets tension, continuity and bias 0.
        EXPECT_FLOAT_EQ(r->m_keymat->track[0].keys[1].tension, 0.0f) << tag;
        Matrix4 m;
        r->m_keymat->Evaluate(m, 10);
        EXPECT_NEAR(m.m[12], 5.0f, 1e-4) << tag;
    }
    // Matrix animation, both forms, with the memory alert.
    Matrix4 a, b;
    MatrixTranslation(a, 1, 0, 0);
    MatrixTranslation(b, 2, 0, 0);
    for (const char* tag : {"MAN2", "MANI"}) {
        ClearModelRegistries();
        plat::AlertSink sink;
        It3Node root("root");
        root.chunks.push_back({tag, MatrixAnimPayload(tag, {a, b})});
        CObj* r = Read(BuildIt3({root}));
        EXPECT_EQ(r->m_numframe, 2) << tag;
        ASSERT_NE(r->m_animat, nullptr);
        EXPECT_FLOAT_EQ(r->m_animat[1].m[12], 2.0f);
        EXPECT_EQ(sink.Count(), 1u);
    }
    plat::AlertSink sink;
    It3Node old("root");
    old.chunks.push_back({"KAN3", {1, 2, 3}});
    Read(BuildIt3({old}));
    EXPECT_EQ(sink.Count(), 1u);
    // A required track that is missing is reported.
    TestKeys onlyPos;
    onlyPos.track[0] = {{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}};
    It3Node keyed("root");
    keyed.flags = 0x100000;
    keyed.chunks.push_back({"KAN5", KeyAnimPayload("KAN5", onlyPos)});
    sink.Clear();
    Read(BuildIt3({keyed}));
    EXPECT_EQ(sink.Count(), 2u);  // rotation and scale
}

TEST_F(It3Test, NodeChunks) {
    It3Node root("root");
    root.children = {"lamp", "cam"};
    const float cone[4] = {1, 2, 3, 4};
    It3Node lamp("lamp"), cam("cam");
    It3Bytes rtyp, rty2, zf, alt, infz, came, ik;
    rtyp.U32(0x105).U32(0x207).Zero(8);
    rty2.U32(9).U8(0).U32(3).Zero(8);
    zf.U32(3);
    alt.U32(300);
    infz.U32(1).U32(2).U32(3).U32(0x44);
    came.U8(1).U8(5).U8(6).U8(7).U8(8);
    ik.Zero(20);
    lamp.chunks = {{"RTYP", rtyp.b},
                   {"ZFNK", zf.b},
                   {"ALTT", alt.b},
                   {"INFZ", infz.b},
                   {"LIG3", LightPayload("LIG3", Vector4(1, 0.5f, 0.25f, 9), 7, 2.0f, cone)},
                   {"BBOX", BboxPayload(Vector4(-1, -1, -1, 1), Vector4(1, 1, 1, 1), Vector4(0, 0, 0, 2))},
                   {"CDLO", std::vector<uint8_t>(6144, 5)},
                   {"ATRE", AtrePayload(2, 3, 4)},
                   {"IKPW", ik.b},
                   {"UNKN", {1, 2, 3, 4}}};
    cam.chunks = {{"RTY2", rty2.b}, {"CAME", came.b}, {"LIGT", LightPayload("LIGT", Vector4(1, 1, 1, 3), 1, 0, cone)}};
    CObj* r = Read(BuildIt3({root, lamp, cam}));
    CObj* l = r->FindNode("lamp");
    CObj* c = r->FindNode("cam");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(l->m_rtype, 5);
    EXPECT_EQ(l->m_renderbyte, 7);
    EXPECT_EQ(l->m_zfnk, 3u);
    EXPECT_EQ(l->m_alpha, 0u);  // 300 is stored as 0
    EXPECT_EQ(l->m_flags2, 0x4Cu);  // identity local matrix: NF2_IDENTITY_LOCAL from the mesh build
    EXPECT_FLOAT_EQ(l->m_lightintensity, 2.0f);
    EXPECT_FLOAT_EQ(l->m_lightcone[3], 4.0f);
    EXPECT_EQ(l->m_lightbyte, 7);
    EXPECT_FLOAT_EQ(l->m_bsphere.w, 2.0f);
    ASSERT_NE(l->m_cdl, nullptr);
    EXPECT_EQ(l->m_cdl[6143], 5);
    ASSERT_NE(l->m_vptree, nullptr);
    EXPECT_EQ(l->m_vptree->nodeCount, 2u);
    EXPECT_EQ(l->m_vptree->indices[3], 0x0303);
    EXPECT_NE(l->m_ik, nullptr);
    EXPECT_EQ(c->m_rtype, 9);
    EXPECT_EQ(c->m_renderbyte, 3);
    EXPECT_EQ(c->m_iscamera, 1);
    EXPECT_EQ(c->m_camera[3], 8);
    EXPECT_TRUE(c->IsCamera());
    EXPECT_FLOAT_EQ(c->m_lightcone[3], 3.0f);
    EXPECT_FLOAT_EQ(c->m_lightcone[1], 45.0f);
}

TEST_F(It3Test, PlugChunksAndClipListValidation) {
    const std::vector<uint8_t> clips = ClipListBlock({{"A", 0, 30, 0}}, {0}, 0);
    std::vector<uint8_t> badClips = clips;
    WriteI32LE(badClips.data() + 12, 500);  // queue longer than 127
    for (const char* tag : {"PLUG", "PLU2", "PLU3", "PLG2"}) {
        It3Node root("root");
        std::vector<uint8_t> data = {8, 0, 0, 0, 1, 2, 3, 4};
        root.chunks.push_back({tag, PlugPayload(tag, {{2, data, 77}, {6, clips, 323123}, {7, badClips, 323123}})});
        CObj* r = Read(BuildIt3({root}));
        ASSERT_NE(r->m_plugdata[2], nullptr) << tag;
        EXPECT_EQ(r->m_plugvalue[2], 77u);
        EXPECT_EQ(r->m_plugvalue[6], 323123u) << tag;
        EXPECT_EQ(r->m_plugvalue[7], 0u) << tag;  // not a usable clip list
        EXPECT_EQ(r->m_plugdata[3], nullptr);
    }
    // A block that claims a larger size than it holds keeps its real size.
    It3Node root("root");
    std::vector<uint8_t> liar = {0xFF, 0xFF, 0, 0, 1, 2};
    root.chunks.push_back({"PLUG", PlugPayload("PLUG", {{0, liar, 1}})});
    CObj* r = Read(BuildIt3({root}));
    ASSERT_NE(r->m_plugdata[0], nullptr);
    EXPECT_EQ(ReadU32LE(r->m_plugdata[0]), 6u);
    CObj* copy = NewObj();
    models.push_back(copy);
    copy->Dup(r, 0, 0);
    EXPECT_EQ(ReadU32LE(copy->m_plugdata[0]), 6u);
}

TEST_F(It3Test, BoneChunksKeepWithinTheirLists) {
    std::vector<std::string> names, second;
    for (int i = 0; i < 100; ++i) names.push_back("Bip" + std::to_string(i));
    second = {"Bip0"};
    struct Case {
        const char* tag;
        int declared;
        int boneCount;
    } cases[] = {{"BONE", 100, 68}, {"BON2", 100, 68}, {"BON3", 10, 10}};
    for (const Case& c : cases) {
        It3Node root("root");
        std::vector<std::string> ns(names.begin(), names.begin() + c.declared);
        root.chunks.push_back({c.tag, BonePayload(c.tag, "Bip0", ns, second)});
        CObj* r = Read(BuildIt3({root}));
        ASSERT_NE(r->m_bone, nullptr) << c.tag;
        EXPECT_EQ(r->m_bone->boneCount, c.boneCount) << c.tag;
        EXPECT_STREQ(r->m_bone->names1[c.boneCount - 1], ns[static_cast<size_t>(c.boneCount - 1)].c_str());
        EXPECT_STREQ(r->m_bone->names2[0], "Bip0");
        EXPECT_STREQ(r->m_bone->rootName, "Bip0");
    }
}

TEST_F(It3Test, LinkingRules) {
    It3Node root("root"), a("twin"), b("twin"), orphan("Twin"), loopA("la"), loopB("lb");
    root.children = {"twin", "twin", "twin"};
    loopA.children = {"lb"};
    loopB.children = {"la"};
    CObj* r = Read(BuildIt3({root, a, b, orphan, loopA, loopB}));
    ASSERT_EQ(r->m_numchild, 3);
    EXPECT_NE(r->m_child[0], nullptr);
    EXPECT_NE(r->m_child[1], nullptr);
    EXPECT_NE(r->m_child[0], r->m_child[1]);
    EXPECT_EQ(r->m_child[2], nullptr);  // the case-different node does not link
    EXPECT_EQ(r->FindNode("la"), nullptr);
    EXPECT_EQ(r->CountNodes(), 3);
    // The root never becomes a child, even when a node names it.
    It3Node top("root"), x("x");
    top.children = {"x"};
    x.children = {"root"};
    CObj* r2 = Read(BuildIt3({top, x}));
    EXPECT_EQ(r2->CountNodes(), 2);
    EXPECT_EQ(r2->m_child[0]->m_child[0], nullptr);
}

TEST_F(It3Test, NamesAreCutToTheirFields) {
    It3Node root(std::string(63, 'r'));
    CObj* r = Read(BuildIt3({root}), "a_very_long_file_name.it3");
    EXPECT_EQ(std::strlen(r->m_name), 43u);
    EXPECT_EQ(std::strlen(r->m_file), 15u);
    EXPECT_EQ(std::strlen(r->m_motfile), 15u);
}

TEST_F(It3Test, SecondLoadSharesMeshesAndMotionsAndReadsNoVertexData) {
    Write("body.it3", BuildIt3(SkinnedModel(2000, 8, true)));
    CObj* first = Load("body.it3");
    const It3ReadStats cold = ModelReadStats();
    EXPECT_GT(cold.vertexBytes, 0u);
    CObj* second = Load("body.it3");
    const It3ReadStats warm = ModelReadStats();
    EXPECT_EQ(warm.vertexBytes, cold.vertexBytes);
    EXPECT_EQ(warm.meshesShared, 1u);
    EXPECT_EQ(warm.motionsShared, 8u);
    CObj* b1 = first->FindNode("body");
    CObj* b2 = second->FindNode("body");
    EXPECT_EQ(b1->m_mesh, b2->m_mesh);
    EXPECT_EQ(first->FindNode("Bip03")->m_keymat, second->FindNode("Bip03")->m_keymat);
    const int slot = b1->m_mesh->registrySlot;
    EXPECT_EQ(ObjRegistry().slots[slot].refs, 2);
    DeleteObj(first);
    models.erase(models.begin());
    EXPECT_EQ(ObjRegistry().slots[slot].refs, 1);
    EXPECT_EQ(b2->m_mesh->partCount, 4);  // still drawable
    EXPECT_NE(second->FindNode("Bip03")->m_keymat->track[0].keys, nullptr);
}

// Once the first owner let its packs go, a later load of the file shares the
// built mesh without packs of its own: it must still draw.
TEST_F(It3Test, LaterLoadAfterThePacksWentStillDraws) {
    Write("body.it3", BuildIt3(SkinnedModel(200, 4, true)));
    CObj* first = Load("body.it3");
    first->SetupBones();
    first->BuildMeshes(1, 0, 0);
    CObj* b1 = first->FindNode("body");
    ASSERT_TRUE(b1->m_mesh && b1->m_mesh->built);
    b1->BuildCollisionTriangles(0);
    ASSERT_EQ(b1->m_nvpack, -1);
    CObj* second = Load("body.it3");
    second->SetupBones();
    second->BuildMeshes(1, 0, 0);
    CObj* b2 = second->FindNode("body");
    EXPECT_EQ(b2->m_mesh, b1->m_mesh);
    EXPECT_EQ(b2->m_drawbyte, 1);
}

TEST_F(It3Test, MissingFileLeavesAnEmptyRoot) {
    CObj* o = NewObj();
    models.push_back(o);
    o->AddChild("x", -1);
    EXPECT_EQ(o->Load("missing.it3"), 0);
    EXPECT_STREQ(o->m_name, "root");
    EXPECT_EQ(o->m_numchild, 0);
    EXPECT_EQ(o->LoadMotion("missing.it3"), 0);
}

// A damaged model file is named by the whole path it was opened by, however
// long (the node's file name field holds 63 bytes).
TEST_F(It3Test, ADamagedFileIsNamedByItsWholePath) {
    const std::string folder = "models_kept_in_a_folder_whose_name_alone_runs_past_sixty_four_bytes/obj";
    std::filesystem::create_directories(Path(folder));
    std::vector<uint8_t> bytes = BuildIt3({It3Node("ring")});
    bytes.resize(bytes.size() - 3);  // the last chunk cut
    Write(folder + "/ring.it3", bytes);
    plat::AlertSink alerts;
    NewObjFor()->Load((folder + "/ring.it3").c_str());
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Messages()[0], "damaged model file\n");
    EXPECT_EQ(alerts.Files()[0], Path(folder + "/ring.it3"));
}

// A damaged motion file is said naming the motion file (not the model whose
// nodes it moves) by its whole path; a cut one is damaged too. An empty one
// opened is read (it names no node) and the load succeeds, with no alert.
TEST_F(It3Test, DamagedMotionFilesAreNamedByTheirOwnPath) {
    It3Node root("root"), a("Bone_spine");
    root.children = {"Bone_spine"};
    Write("pc01.it3", BuildIt3({root, a}));
    CObj* r = Load("pc01.it3");
    std::filesystem::create_directories(Path("chr/pc01"));
    const std::string motion = "chr/pc01/pc01_m0.it3";
    TestKeys k;
    k.track[0] = {{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}};
    It3Node mroot("root"), ma("Bone_spine");
    ma.flags = 0x100000;
    std::vector<uint8_t> keys = KeyAnimPayload("KAN7", k);
    keys.resize(keys.size() - 8);  // the chunk holds fewer key bytes than its counts say
    ma.chunks.push_back({"KAN7", keys});
    const std::vector<uint8_t> damaged = BuildIt3({mroot, ma});
    It3Node good("Bone_spine");
    good.flags = 0x100000;
    good.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    std::vector<uint8_t> cut = BuildIt3({mroot, good});
    cut.insert(cut.end(), {'I', 'N', 'F', 'O', 0});  // the next chunk's head cut off
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
        bool file;  // the alert names the file through the alert path
        int result;
    } const cases[] = {
        {"a chunk that does not hold together", damaged, "it3 chunk damaged: " + Path(motion) + " [Bone_spine] KAN7",
         false, 1},
        {"cut inside a chunk head", cut, "damaged motion file\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(motion, c.bytes);
        plat::AlertSink alerts;
        EXPECT_EQ(r->LoadMotion(motion.c_str()), c.result);
        ASSERT_EQ(alerts.Count(), 1u);
        EXPECT_EQ(alerts.Messages()[0], c.message);
        if (c.file) {
            EXPECT_EQ(alerts.Files()[0], Path(motion));
        }
    }
    // A whole file whose chunks come with no node, or an empty one, names
    // none: stepped over, no damage; one line names it.
    const struct {
        std::vector<uint8_t> bytes;
        std::string line;
    } unnamed[] = {
        {fixtures::ChunkBytes("KAN7", KeyAnimPayload("KAN7", k)), ": motion file that names no node (its chunks stepped over)\n"},
        {{}, ": empty motion file (no node named)\n"},
    };
    for (const auto& u : unnamed) {
        SCOPED_TRACE(u.line);
        Write(motion, u.bytes);
        plat::AlertSink alerts;
        testsupport::Captured captured;
        EXPECT_EQ(r->LoadMotion(motion.c_str()), 1);
        EXPECT_EQ(captured.Take(), Path(motion) + u.line);
        EXPECT_EQ(alerts.Count(), 0u);
    }
}

// An empty model file is a root with nothing in it: the load succeeds with
// no alert, and one line names the file.
TEST_F(It3Test, EmptyModelFileLoadsAnEmptyRoot) {
    Write("empty.it3", {});
    plat::AlertSink alerts;
    testsupport::Captured captured;
    CObj* r = NewObjFor();
    EXPECT_EQ(r->Load("empty.it3"), 1);
    const std::string err = captured.Take();
    EXPECT_NE(err.find("empty.it3: empty model file"), std::string::npos) << err;
    EXPECT_EQ(r->CountNodes(), 1);
    EXPECT_EQ(alerts.Count(), 0u);
}

// While a kernel runs, the loaders open names below its root 2, which the
// shell and the effect loaders move; SetModelRoot moves that same root.
TEST_F(It3Test, LoadersOpenBelowTheKernelsModelRoot) {
    std::filesystem::create_directories(Path("efx/obj"));
    Write("efx/obj/ring.it3", BuildIt3({It3Node("ring")}));
    C3DKV2 kernel;
    C3DKV2* const before = g_kernel;
    g_kernel = &kernel;
    kernel.SetRoot2(Path("efx/obj/").c_str());
    Load("ring.it3");
    // Back at the data root the same name is not found.
    kernel.SetRoot2(dir.c_str());
    EXPECT_EQ(NewObjFor()->Load("ring.it3"), 0);
    SetModelRoot(Path("efx/obj").c_str());
    EXPECT_STREQ(kernel.roots.root2, Path("efx/obj").c_str());
    EXPECT_EQ(NewObjFor()->Load("ring.it3"), 1);
    g_kernel = before;
    // Without the kernel the loaders' own root (the data folder) is back.
    EXPECT_EQ(NewObjFor()->Load("ring.it3"), 0);
    EXPECT_EQ(NewObjFor()->Load("efx/obj/ring.it3"), 1);
}

TEST_F(It3Test, MotionFileNamingHalfTheNodes) {
    // Four nodes: a and b with key motion, c and d with matrix motion.
    It3Node root("root"), a("a"), b("b"), c("c"), d("d");
    root.children = {"a", "b", "c", "d"};
    TestKeys k;
    k.track[0] = {{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}};
    a.flags = b.flags = 0x100000;
    a.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    b.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    Matrix4 m0, m1;
    MatrixTranslation(m0, 0, 0, 0);
    MatrixTranslation(m1, 0, 1, 0);
    c.chunks.push_back({"MAN2", MatrixAnimPayload("MAN2", {m0, m1})});
    d.chunks.push_back({"MAN2", MatrixAnimPayload("MAN2", {m0, m1})});
    plat::AlertSink sink;
    Write("four.it3", BuildIt3({root, a, b, c, d}));
    CObj* r = Load("four.it3");
    // The motion names a and c only.
    It3Node mroot("root"), ma("a"), mc("c");
    TestKeys k2;
    k2.track[0] = {{0, {0, 0, 0, 0}}, {20, {7, 0, 0, 0}}};
    ma.flags = 0x100000;
    ma.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k2)});
    mc.chunks.push_back({"MANI", MatrixAnimPayload("MANI", {m1, m0, m1})});
    Write("walk.it3", BuildIt3({mroot, ma, mc}));
    ASSERT_EQ(r->LoadMotion("walk.it3"), 1);
    EXPECT_EQ(r->FindNode("a")->m_keymat->track[0].keys[1].frame, 20);
    EXPECT_STREQ(r->FindNode("a")->m_motfile, "walk.it3");
    EXPECT_NE(r->FindNode("a")->m_flags & 0x100000, 0u);
    EXPECT_NE(r->FindNode("b")->m_keymat, nullptr);  // key animation kept
    EXPECT_EQ(r->FindNode("c")->m_numframe, 3);
    EXPECT_EQ(r->FindNode("d")->m_animat, nullptr);  // not named: matrix animation dropped
    EXPECT_EQ(r->FindNode("d")->m_numframe, 0);
}

TEST_F(It3Test, MotionFileRootAndAltPrefixes) {
    It3Node root("root"), arm("Bone_arm");
    root.children = {"Bone_arm"};
    Write("body.it3", BuildIt3({root, arm}));
    CObj* r = Load("body.it3");
    It3Node mroot("root"), marm("Mesh_arm");
    TestKeys k;
    k.track[0] = {{0, {0, 0, 0, 0}}, {10, {3, 0, 0, 0}}};
    marm.flags = mroot.flags = 0x100000;
    mroot.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    marm.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    Write("wave.it3", BuildIt3({mroot, marm}));
    r->LoadMotion("wave.it3", 0, 0);
    EXPECT_EQ(r->m_keymat, nullptr);  // "root" selects no node
    EXPECT_EQ(r->FindNode("Bone_arm")->m_keymat, nullptr);
    r->LoadMotion("wave.it3", 0, 1);
    EXPECT_NE(r->FindNode("Bone_arm")->m_keymat, nullptr);
}

// Names match whatever their case, the first node in pre-order taking a name
// two nodes share; a short INFO and an INFO that ends the file are read as
// before; a second tree shares both key sets and reads nothing.
TEST_F(It3Test, MotionReaderNamesAndChunkBoundaries) {
    It3Node root("root"), upper("Arm"), leg("leg"), lower("arm");
    root.children = {"Arm", "leg"};
    leg.children = {"arm"};
    Write("limbs.it3", BuildIt3({root, upper, leg, lower}));
    TestKeys k;
    k.track[0] = {{0, {0, 0, 0, 0}}, {20, {7, 0, 0, 0}}};
    const std::vector<uint8_t> keys = ChunkBytes("KAN7", KeyAnimPayload("KAN7", k));
    std::vector<uint8_t> shortInfo(64, 0);
    std::memcpy(shortInfo.data(), "LEG", 3);
    std::vector<uint8_t> file;
    for (const std::vector<uint8_t>& v :
         {ChunkBytes("INFO", InfoPayload("root", Matrix4().Identity(), 0)),
          ChunkBytes("INFO", InfoPayload("ARM", Matrix4().Identity(), 0x100000)), keys, ChunkBytes("INFO", shortInfo),
          keys, ChunkBytes("INFO", InfoPayload("nobody", Matrix4().Identity(), 0))})
        file.insert(file.end(), v.begin(), v.end());
    Write("reach.it3", file);
    CObj* trees[2] = {Load("limbs.it3"), Load("limbs.it3")};
    for (int t = 0; t < 2; ++t) {
        CObj* r = trees[t];
        const uint64_t before = ModelReadStats().bytesRead;
        ASSERT_EQ(r->LoadMotion("reach.it3"), 1);
        EXPECT_EQ(ModelReadStats().bytesRead - before, t == 0 ? file.size() : 0u) << t;
        CObj* first = r->m_child[0];
        CObj* second = r->m_child[1]->m_child[0];
        ASSERT_STREQ(first->m_name, "Arm");
        ASSERT_NE(first->m_keymat, nullptr);
        EXPECT_EQ(first->m_keymat->track[0].keys[1].frame, 20);
        EXPECT_NE(first->m_flags & 0x100000, 0u);
        EXPECT_EQ(second->m_keymat, nullptr);
        ASSERT_NE(r->m_child[1]->m_keymat, nullptr);
        EXPECT_EQ(r->m_child[1]->m_flags & 0x100000, 0u);  // the short INFO carries no flags
        EXPECT_STREQ(r->m_child[1]->m_motfile, "reach.it3");
        if (t == 1) {
            EXPECT_EQ(first->m_keymat, trees[0]->m_child[0]->m_keymat);
        }
    }
}

// A motion file read before is replayed from the reader's notes while its
// entries stay registered: the tree comes out as a cold read makes it, and
// the file is read only for chunks the registry cannot share.
class MotionNoteTest : public It3Test {
protected:
    void SetUp() override {
        It3Test::SetUp();
        It3Node root("root"), a("a"), b("b"), c("c");
        root.children = {"a", "b", "c"};
        a.flags = 0x100000;
        TestKeys k;
        k.track[0] = {{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}};
        a.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
        Matrix4 m0;
        MatrixTranslation(m0, 0, 0, 0);
        b.chunks.push_back({"MAN2", MatrixAnimPayload("MAN2", {m0, m0})});
        c.chunks.push_back({"MAN2", MatrixAnimPayload("MAN2", {m0, m0})});
        Write("body.it3", BuildIt3({root, a, b, c}));
    }
    // Keys on a (with a plug block), a pose for b (whose matrix animation is
    // dropped for it), plain frames for c; shift moves b's pose and c's frames
    // and keeps the file's size.
    void WriteMotion(float shift) {
        It3Node root("root"), a("a"), b("b"), c("c");
        a.flags = 0x100000;
        TestKeys k;
        k.track[0] = {{0, {0, 0, 0, 0}}, {20, {7, 1, 0, 0}}};
        a.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
        a.chunks.push_back({"PLU3", PlugPayload("PLU3", {{2, std::vector<uint8_t>(24, 5), 9}})});
        plugBytes = a.chunks.back().payload.size();
        MatrixTranslation(b.matrix, shift, 2, 3);
        Matrix4 m0, m1;
        MatrixTranslation(m0, shift, 1, 0);
        MatrixTranslation(m1, 0, shift, 1);
        c.chunks.push_back({"MANI", MatrixAnimPayload("MANI", {m0, m1, m0})});
        Write("walk.it3", BuildIt3({root, a, b, c}));
    }
    // Every field the motion reader sets, node by node.
    static void ExpectSameMotion(CObj* x, CObj* y, bool sharedData, const char* what) {
        for (const char* name : {"a", "b", "c"}) {
            CObj* p = x->FindNode(name);
            CObj* q = y->FindNode(name);
            ASSERT_TRUE(p && q) << what;
            EXPECT_EQ(std::memcmp(&p->m_matrix, &q->m_matrix, sizeof(Matrix4)), 0) << what << " " << name;
            EXPECT_EQ(p->m_flags, q->m_flags) << what << " " << name;
            EXPECT_STREQ(p->m_motfile, q->m_motfile) << what << " " << name;
            EXPECT_EQ(p->m_numframe, q->m_numframe) << what << " " << name;
            EXPECT_EQ(!p->m_keymat, !q->m_keymat) << what << " " << name;
            if (sharedData) {
                EXPECT_EQ(p->m_keymat, q->m_keymat) << what << " " << name;
                EXPECT_EQ(p->m_animat, q->m_animat) << what << " " << name;
            }
            if (p->m_keymat && q->m_keymat)
                for (float f : {0.0f, 5.0f, 20.0f}) {
                    Matrix4 mp, mq;
                    p->m_keymat->Evaluate(mp, f);
                    q->m_keymat->Evaluate(mq, f);
                    EXPECT_EQ(std::memcmp(&mp, &mq, sizeof(Matrix4)), 0) << what << " " << name << " " << f;
                }
            if (p->m_animat && q->m_animat) {
                EXPECT_EQ(std::memcmp(p->m_animat, q->m_animat, sizeof(Matrix4) * p->m_numframe), 0) << what;
            }
            for (int g = 0; g < kPlugSlots; ++g) {
                ASSERT_EQ(!p->m_plugdata[g], !q->m_plugdata[g]) << what << " " << name << " " << g;
                EXPECT_EQ(p->m_plugvalue[g], q->m_plugvalue[g]) << what << " " << name << " " << g;
                if (p->m_plugdata[g]) {
                    EXPECT_EQ(std::memcmp(p->m_plugdata[g], q->m_plugdata[g], ReadU32LE(p->m_plugdata[g])), 0) << what;
                }
            }
        }
    }
    // motionBytes: what the motion file's load read.
    CObj* LoadWithMotion(int newMotionSlots = 0, uint64_t* motionBytes = nullptr) {
        CObj* r = Load("body.it3");
        const uint64_t before = ModelReadStats().bytesRead;
        EXPECT_EQ(r->LoadMotion("walk.it3", newMotionSlots), 1);
        if (motionBytes) *motionBytes = ModelReadStats().bytesRead - before;
        return r;
    }
    size_t plugBytes = 0;
    plat::AlertSink sink;  // matrix animations are reported
};

TEST_F(MotionNoteTest, SharedLoadReplaysTheFileAsAColdReadMakesIt) {
    WriteMotion(0.5f);
    CObj* cold = LoadWithMotion();
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 0u);
    ASSERT_NE(cold->FindNode("a")->m_plugdata[2], nullptr);
    EXPECT_EQ(cold->FindNode("b")->m_matrix.m[12], 0.5f);
    EXPECT_EQ(cold->FindNode("c")->m_numframe, 3);
    // Shared: the keys and frames come from the registry, the plug block
    // (never shared) from its chunk.
    uint64_t read = 0;
    CObj* shared = LoadWithMotion(0, &read);
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 1u);
    EXPECT_EQ(read, plugBytes);
    ExpectSameMotion(cold, shared, true, "shared");
    // New slots: every chunk's data is read from the file at its place.
    CObj* fresh = LoadWithMotion(1, &read);
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 2u);
    EXPECT_GT(read, plugBytes);
    EXPECT_NE(fresh->FindNode("a")->m_keymat, cold->FindNode("a")->m_keymat);
    ExpectSameMotion(cold, fresh, false, "new slots");
}

// A replay remembers where each key chunk's set was found, but only while
// no key name changes: once a lower slot takes the same name, the replay
// shares that slot's set, as a look-up does.
TEST_F(MotionNoteTest, RememberedKeySlotsFollowNameChanges) {
    WriteMotion(0.5f);
    CObj* run = Load("body.it3");  // holds the body's key set below the walk's
    CObj* first = LoadWithMotion();
    LoadWithMotion();
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 1u);
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i] == run) models.erase(models.begin() + static_cast<long>(i));
    DeleteObj(run);
    CObj* fresh = LoadWithMotion(1);
    const KeyMatrix* lower = fresh->FindNode("a")->m_keymat;
    ASSERT_TRUE(lower && first->FindNode("a")->m_keymat);
    ASSERT_LT(lower->slot, first->FindNode("a")->m_keymat->slot);
    CObj* later = LoadWithMotion();
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 3u);
    EXPECT_EQ(later->FindNode("a")->m_keymat, lower);
}

// Once the last entry of the file goes, what was noted goes with it: a file
// rewritten in between (same size, other values) is read afresh.
TEST_F(MotionNoteTest, NotesEndWithTheFilesLastEntry) {
    WriteMotion(0.5f);
    LoadWithMotion();
    for (CObj* o : models) DeleteObj(o);
    models.clear();
    EXPECT_EQ(MotionRegistry().FileEra("walk.it3"), 0u);
    const uint64_t size = std::filesystem::file_size(Path("walk.it3"));
    WriteMotion(4.0f);
    ASSERT_EQ(std::filesystem::file_size(Path("walk.it3")), size);
    CObj* r = LoadWithMotion();
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 0u);
    EXPECT_EQ(r->FindNode("b")->m_matrix.m[12], 4.0f);
    EXPECT_EQ(r->FindNode("c")->m_animat[0].m[12], 4.0f);
    // A file cut inside a chunk is not noted: the next load reads it again.
    for (CObj* o : models) DeleteObj(o);
    models.clear();
    std::filesystem::resize_file(Path("walk.it3"), size - 3);
    CObj* cut = Load("body.it3");
    cut->LoadMotion("walk.it3", 1);
    cut->LoadMotion("walk.it3", 1);
    EXPECT_EQ(ModelReadStats().motionFilesReplayed, 0u);
}

TEST_F(It3Test, BindMotionTreeSharesRegisteredBlocks) {
    Write("body.it3", BuildIt3(SkinnedModel(200, 4, true)));
    CObj* src = Load("body.it3");
    CObj* dst = NewObj();
    models.push_back(dst);
    dst->AddChild("Bip01", -1);
    dst->AddChild("Bip02", -1);
    const int before = MotionRegistry().keys[src->FindNode("Bip01")->m_keymat->slot].refs;
    dst->BindMotionTree(src, 0, 1);
    dst->BindMotionTree(src, 0, 1);
    CObj* b1 = dst->FindNode("Bip01");
    EXPECT_EQ(b1->m_keymat, src->FindNode("Bip01")->m_keymat);
    EXPECT_EQ(MotionRegistry().keys[b1->m_keymat->slot].refs, before + 1);
    EXPECT_NE(b1->m_flags & 0x100000, 0u);
}

TEST_F(It3Test, SkinnedFlatListsAndBones) {
    Write("body.it3", BuildIt3(SkinnedModel(200, 8, true)));
    CObj* r = Load("body.it3");
    CObj* unused = r->FindNode("Bip07");
    r->SetupBones();
    r->BuildMeshes(1, 0, 0);
    ModelSetupStub(nullptr);
    r->BuildFlatLists();
    ASSERT_TRUE(r->m_linked);
    CObj* body = r->FindNode("body");
    int bodyAt = -1;
    std::vector<int> seen(8, 0);
    for (int i = 0; i < r->m_nupdate; ++i) {
        CObj* n = r->m_updatenodes[i];
        if (n == body) bodyAt = i;
        for (int b = 0; b < 8; ++b)
            if (n == r->FindNode(("Bip0" + std::to_string(b)).c_str())) {
                ++seen[static_cast<size_t>(b)];
                EXPECT_EQ(bodyAt, -1) << "bone after the skinned mesh";
            }
    }
    EXPECT_GE(bodyAt, 0);
    for (int b = 0; b < 8; ++b) EXPECT_LE(seen[static_cast<size_t>(b)], 1) << b;
    EXPECT_EQ(body->m_bone->bones[2], r->FindNode("Bip02"));
    EXPECT_TRUE(unused->m_isbone);
    EXPECT_EQ(r->m_nmeshnode, 1);
    std::vector<CObj*> first(r->m_updatenodes, r->m_updatenodes + r->m_nupdate);
    r->BuildFlatLists();
    EXPECT_EQ(std::vector<CObj*>(r->m_updatenodes, r->m_updatenodes + r->m_nupdate), first);
    EXPECT_GT(r->CalcMemorySize(true), r->CalcMemorySize(false));
    r->RaiseTextureKeepLevel(2);
    r->LowerTextureKeepLevel(2);
}

TEST_F(It3Test, CollisionGroupsAndListLimits) {
    CObj* r = NewObj();
    models.push_back(r);
    CObj* g = r->AddChild("CDL07_walls", -1);
    CObj* inner = g->AddChild("inner", -1);
    // 5 x 60 collision shapes: more than the list holds.
    for (int i = 0; i < 5; ++i) {
        CObj* group = r->AddChild("group", -1);
        for (int j = 0; j < 60; ++j) group->AddChild("shape", -1)->m_flags = 0x200;
    }
    plat::AlertSink sink;
    r->BuildFlatLists();
    EXPECT_EQ(inner->m_cdlgroup, 7);
    EXPECT_EQ(r->m_ncolnode, 254);
    EXPECT_EQ(sink.CountOf("oosugi"), 46u);
}

TEST_F(It3Test, DamagedFilesAreReportedAndRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        const char* tag;
    };
    std::vector<Case> cases;
    {  // compressed materials that unpack to less than the count needs
        TestMaterial m;
        std::vector<uint8_t> p = MaterialPayload("MAT2", {m});
        WriteU32LE(p.data(), 2);
        cases.push_back({"MAT2 short block", p, "MAT2"});
    }
    {  // vertex bytes smaller than the packs need
        std::vector<uint8_t> p = MeshPayload("VPA5", {GridPack(2, 4.0f)});
        WriteU32LE(p.data() + 4, 40);
        cases.push_back({"VPA5 vertex total", p, "VPA5"});
    }
    {  // an index past the pack's vertices
        TestPack g = GridPack(1, 2.0f);
        g.indices[2] = 99;
        cases.push_back({"VPA8 index range", MeshPayload("VPA8", {g}), "VPA8"});
    }
    {  // pack count far beyond the chunk
        std::vector<uint8_t> p = MeshPayload("VPA2", {GridPack(1, 2.0f)});
        WriteU32LE(p.data(), 4000);
        cases.push_back({"VPA2 pack count", p, "VPA2"});
    }
    {  // vertex count beyond the chunk
        std::vector<uint8_t> p = MeshPayload("VPAC", {GridPack(1, 2.0f)});
        WriteU32LE(p.data() + 4, 60000);
        cases.push_back({"VPAC vertex count", p, "VPAC"});
    }
    {  // a float bone index far beyond the palette, and one that is no number
        std::vector<uint8_t> p = MeshPayload("VPAC", {GridPack(1, 2.0f)});
        WriteU32LE(p.data() + 4 + 4 + 112 + 80, 0x7149F2CAu);  // 1e30
        cases.push_back({"VPAC bone index", p, "VPAC"});
        p = MeshPayload("VPA2", {GridPack(1, 2.0f)});
        WriteU32LE(p.data() + 4 + 4 + 112 + 112 + 84, 0x7FC00000u);  // NaN, second vertex
        cases.push_back({"VPA2 bone index", p, "VPA2"});
    }
    {  // a VPAC block run shorter than it claims
        std::vector<uint8_t> p = MeshPayload("VPA9", {GridPack(1, 2.0f)});
        WriteU32LE(p.data() + 4, ReadU32LE(p.data() + 4) + 100);
        cases.push_back({"VPA9 block size", p, "VPA9"});
    }
    {  // KAN7 with a KA3_ block whose key count passes its size
        TestKeys k;
        k.track[0] = {{0, {0, 0, 0, 0}}, {10, {1, 0, 0, 0}}};
        std::vector<uint8_t> block = Ka3Block(k.track[0], 0, 0);
        WriteU32LE(block.data() + 12, 1000);
        It3Bytes p;
        p.U32(2).U32(0).U32(0).U32(0).U32(0).Zero(20).U32(static_cast<uint32_t>(block.size()));
        p.Compressed(block.data(), block.size());
        cases.push_back({"KAN7 key count", p.b, "KAN7"});
    }
    for (const Case& c : cases) {
        ClearModelRegistries();
        plat::AlertSink sink;
        It3Node root("root"), mesh("mesh");
        root.children = {"mesh"};
        mesh.chunks.push_back({c.tag, c.payload});
        CObj* r = Read(BuildIt3({root, mesh}));
        CObj* n = r->FindNode("mesh");
        ASSERT_NE(n, nullptr) << c.what;
        EXPECT_EQ(n->m_mesh, nullptr) << c.what;
        EXPECT_EQ(n->m_material, nullptr) << c.what;
        EXPECT_EQ(n->m_keymat, nullptr) << c.what;
        EXPECT_EQ(sink.Count(), 1u) << c.what;
        EXPECT_EQ(ObjRegistry().UsedCount(), 0) << c.what;  // no reserved slot left behind
    }
    {  // CHID count above the entries present, and a negative low byte
        plat::AlertSink sink;
        std::vector<uint8_t> file = ChunkBytes("INFO", InfoPayload("root", Matrix4().Identity(), 0));
        std::vector<uint8_t> chid = ChidPayload({"a", "b"}, 100);
        for (auto v : {ChunkBytes("CHID", chid), ChunkBytes("INFO", InfoPayload("a", Matrix4().Identity(), 0)),
                       ChunkBytes("INFO", InfoPayload("b", Matrix4().Identity(), 0))})
            file.insert(file.end(), v.begin(), v.end());
        CObj* r = Read(file);
        EXPECT_EQ(r->m_numchild, 2);
        EXPECT_EQ(r->CountNodes(), 3);
        std::vector<uint8_t> neg = ChunkBytes("INFO", InfoPayload("root", Matrix4().Identity(), 0));
        const std::vector<uint8_t> c2 = ChunkBytes("CHID", ChidPayload({"a"}, 0x80));
        neg.insert(neg.end(), c2.begin(), c2.end());
        EXPECT_EQ(Read(neg)->m_numchild, 0);
    }
}

TEST_F(It3Test, NodeOverAndManyInfoChunks) {
    std::vector<It3Node> nodes(1025, It3Node("n"));
    nodes[0].name = "root";
    plat::AlertSink sink;
    CObj* o = NewObj();
    models.push_back(o);
    const std::vector<uint8_t> bytes = BuildIt3(nodes);
    It3MemoryStream s(bytes.data(), bytes.size());
    EXPECT_EQ(o->ReadIt3(s, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(sink.CountOf("node over"), 1u);
    // A motion file of more INFO chunks than the named list of the design holds.
    std::vector<It3Node> mot(1500, It3Node("x"));
    const std::vector<uint8_t> mb = BuildIt3(mot);
    It3MemoryStream ms(mb.data(), mb.size());
    EXPECT_EQ(Read(BuildIt3({It3Node("root")}))->ReadMotion(ms, 0, 0, 0), 1);
}

// A run is unpacked over whatever the buffer held (loading threads keep
// theirs): the result is the run's bytes only, larger or smaller than before.
TEST_F(It3Test, RunsReuseTheirBuffer) {
    const std::vector<uint8_t> big = filetest::Pattern(0x40000 + 5000, 3), small = filetest::Pattern(777, 9);
    It3Bytes w;
    w.Run(big.data(), big.size()).Run(small.data(), small.size()).Run(big.data(), 3000);
    It3MemoryStream s(w.b.data(), w.b.size());
    It3Cursor c(s, w.b.size());
    std::vector<uint8_t> buffer(0x50000, 0xEE);
    ASSERT_TRUE(c.Run(buffer, big.size()));
    EXPECT_EQ(buffer, big);
    ASSERT_TRUE(c.Run(buffer, small.size()));
    EXPECT_EQ(buffer, small);
    // A run claiming more than its blocks hold stops at the first missing one.
    EXPECT_FALSE(c.Run(buffer, 0x40000 + 3000));
    EXPECT_FALSE(c.Run(buffer, kIt3MaxRun + 1));
}

TEST_F(It3Test, TruncatedFilesNeverCrash) {
    std::vector<It3Node> model = SkinnedModel(100, 4, true);
    model[1].chunks.push_back({"PLU3", PlugPayload("PLU3", {{6, ClipListBlock({{"A", 0, 9, 0}}, {0}, 0), 323123}})});
    const std::vector<uint8_t> bytes = BuildIt3(model);
    plat::AlertSink sink;
    for (size_t cut = 0; cut < bytes.size(); cut += 97) {
        ClearModelRegistries();
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        CObj* o = NewObj();
        It3MemoryStream s(part.data(), part.size());
        o->ReadIt3(s, 0, 0, 0, 0, 0, 0);
        o->FreeChildNames();
        DeleteObj(o);
    }
}

}  // namespace

namespace {

TEST_F(It3Test, MeshChunksOnlyForNodesThatHoldMeshes) {
    It3Node root("root"), bip("Bip01"), hidden("hidden"), shown("CA_hidden");
    root.children = {"Bip01", "hidden", "CA_hidden"};
    hidden.flags = shown.flags = 0x20;
    for (It3Node* n : {&bip, &hidden, &shown}) {
        n->chunks.push_back({"TEXI", TexiPayload("tex01", std::vector<uint8_t>(100, 7))});
        n->chunks.push_back({"VPA9", MeshPayload("VPA9", {GridPack(1, 2.0f)})});
        n->chunks.push_back({"MAT3", MaterialPayload("MAT3", {TestMaterial()})});
    }
    CObj* r = Read(BuildIt3({root, bip, hidden, shown}));
    EXPECT_EQ(r->FindNode("Bip01")->m_mesh, nullptr);
    EXPECT_EQ(r->FindNode("hidden")->m_mesh, nullptr);
    CObj* s = r->FindNode("CA_hidden");
    EXPECT_NE(s->m_mesh, nullptr);  // collision names hold meshes while hidden
    EXPECT_EQ(s->m_nmaterial, 1);   // read after the embedded texture
}

TEST_F(It3Test, DuplicateSharesMeshAndSurvivesTheSource) {
    Write("body.it3", BuildIt3(SkinnedModel(300, 4, true)));
    CObj* src = Load("body.it3");
    CObj* copy = NewObj();
    copy->Dup(src, 0, 0);
    EXPECT_EQ(copy->CountNodes(), src->CountNodes());
    EXPECT_EQ(copy->FindNode("body")->m_mesh, src->FindNode("body")->m_mesh);
    EXPECT_EQ(copy->FindNode("Bip02")->m_keymat, src->FindNode("Bip02")->m_keymat);
    EXPECT_EQ(copy->FindNode("body")->m_nmaterial, 2);
    EXPECT_EQ(copy->FindNode("body")->m_bone->boneCount, 4);
    DeleteObj(src);
    models.clear();
    EXPECT_EQ(copy->FindNode("body")->m_mesh->partCount, 4);
    DeleteObj(copy);
    EXPECT_EQ(ObjRegistry().UsedCount(), 0);
}

TEST_F(It3Test, MemoryEstimateParts) {
    CObj* o = NewObj();
    models.push_back(o);
    o->EnsureKeySet();
    EXPECT_EQ(o->CalcMemorySize(false), 688u);
    EXPECT_EQ(o->CalcMemorySize(true), 688u + 272u);
    o->m_bone = new BoneBlock;
    o->m_bone->Clear();
    o->m_bone->InitBonePart();
    EXPECT_EQ(o->CalcMemorySize(false), 688u + 88u);
    o->ReserveChildren(3, false);
    EXPECT_EQ(o->CalcMemorySize(false), 688u + 88u + 3u * 44u);
}

TEST_F(It3Test, FullObjectRegistryKeepsMeshesUnshared) {
    ObjNameRegistry& r = ObjRegistry();
    int free;
    for (int i = 0; i < ObjNameRegistry::kSlots; ++i) r.FindOrReserve("f", std::to_string(i).c_str(), &free, 0);
    plat::AlertSink sink;
    CObj* m = Read(BuildIt3(MeshModel("VPA8", {GridPack(1, 2.0f)})));
    EXPECT_EQ(sink.CountOf("Obj aki nasi"), 1u);
    ASSERT_NE(m->m_child[0]->m_mesh, nullptr);
    EXPECT_EQ(m->m_child[0]->m_mesh->registrySlot, -1);
}

}  // namespace

namespace {

TEST_F(It3Test, RetargetScalesNewMotionToTheBody) {
    It3Node root("root"), a("a");
    root.children = {"a"};
    MatrixTranslation(a.matrix, 0, 2, 0);
    CObj* r = Read(BuildIt3({root, a}), "body.it3");
    It3Node mroot("root"), ma("a");
    ma.flags = 0x100000;
    TestKeys k;
    k.track[0] = {{0, {0, 4, 0, 0}}, {10, {0, 8, 0, 0}}};
    ma.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", k)});
    const std::vector<uint8_t> bytes = BuildIt3({mroot, ma});
    struct Case {
        int retarget;
        float first, second;
    } cases[] = {{0, 4, 8}, {1, 2, 4}, {0x8, 4, 8}};
    for (const Case& c : cases) {
        r->FindNode("a")->ReleaseKeyAnimation();
        MatrixTranslation(r->FindNode("a")->m_matrix, 0, 2, 0);
        It3MemoryStream s(bytes.data(), bytes.size(), "run.it3");
        r->ReadMotion(s, 1, 0, c.retarget);
        const AnimTrack& t = r->FindNode("a")->m_keymat->track[0];
        ASSERT_EQ(t.count, 2);
        EXPECT_FLOAT_EQ(t.keys[0].value[1], c.first) << c.retarget;
        EXPECT_FLOAT_EQ(t.keys[1].value[1], c.second) << c.retarget;
    }
}

}  // namespace
