// The object-set library: sets by reference, the name-sum lookups, the
// tables and their builders, the sub-hit block lines, and the deferred
// release of face pictures.
#include <cstring>
#include <string>
#include <vector>

#include "app/atode.h"
#include "fixtures/image_writer.h"
#include "motion_support.h"

namespace motiontest {
namespace {

// Fills and reads an ObjSetLibrary the way a loader would: open a set, size one of its tables, add
// entries, then look them up by name, key or index. Table sizes are fixed by the Create call, so
// that call comes before the adds, and an add to a full table answers 0. Alerts are counted beside
// the results, because some refusals are silent and others are reported. The face case also ties
// the library to the texture manager and to the frame-driven Atode, which carries out the delayed
// release.
class ObjSetTest : public MotionTest {};

// ReleaseSet answers 1 while references remain, 2 when the last one goes and 0 for a set that is
// already free. Set 0 was created twice, so its three releases give 1, 2, 0.
TEST_F(ObjSetTest, SetsAreSharedByReference) {
    EXPECT_EQ(library.CreateObjectSet("pc01", "a"), 0);
    EXPECT_EQ(library.CreateObjectSet("pc01", "b"), 1);
    EXPECT_EQ(library.CreateObjectSet("pc01", "a"), 0);
    EXPECT_EQ(library.FindSet("pc02", "a"), -1);
    EXPECT_EQ(library.GetSet(0)->references, 2);
    EXPECT_EQ(library.ReleaseSet(0), 1);
    EXPECT_EQ(library.ReleaseSet(0), 2);
    EXPECT_EQ(library.ReleaseSet(0), 0);
    EXPECT_STREQ(library.GetSet(0)->setName, "");
    // The lowest free set is taken again; names are cut as stored.
    const std::string longName(40, 'n');
    EXPECT_EQ(library.CreateObjectSet("a_very_long_script_name", longName.c_str()), 0);
    EXPECT_EQ(library.FindSet("a_very_long_script_name", longName.c_str()), 0);
    // A successful FindSet takes a reference as well: the create made it 1 and the lookup 2. A
    // caller that finds a set must therefore release it too.
    EXPECT_EQ(library.GetSet(0)->references, 2);
    // Sets 0 and 1 are still taken, so the loop fills the remaining ones and the next create has
    // nowhere to go. That answers -1 without an alert, unlike GetSet with a bad id.
    for (int i = 2; i < kObjectSetCount; ++i) EXPECT_EQ(library.CreateObjectSet("s", std::to_string(i).c_str()), i);
    EXPECT_EQ(library.CreateObjectSet("s", "full"), -1);
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(library.GetSet(kObjectSetCount), nullptr);
    EXPECT_EQ(library.GetSet(-1), nullptr);
    EXPECT_EQ(alerts.CountOf("GetObjSet id hen"), 2u);
}

TEST_F(ObjSetTest, NameSumsOnlyNarrowTheScan) {
    const int id = library.CreateObjectSet("pc01", "a");
    // The lookups below prove something only if the two names collide, so the equal sums are
    // asserted first. A search that stopped at the first equal sum would return 0 for "ba" instead
    // of 1.
    ASSERT_EQ(MotionNameSum("ab"), MotionNameSum("ba"));
    library.CreateMotionSet(id, 3);
    EXPECT_EQ(library.AddMotion(id, "ab", 1, 2), 1);
    EXPECT_EQ(library.AddMotion(id, "ba", -5, 300), 1);
    EXPECT_EQ(library.AddMotion(id, "wait", 0, 30), 1);
    // The table was made for three motions, so the fourth is refused and the stored ones stay as
    // they are.
    EXPECT_EQ(library.AddMotion(id, "more", 0, 1), 0);
    EXPECT_EQ(library.FindMotion(id, "ba"), 1);
    EXPECT_EQ(library.FindMotion(id, "wait"), 2);
    EXPECT_EQ(library.FindMotion(id, "tiaw"), -1);
    int start = 0, end = 0;
    EXPECT_EQ(library.GetMotionRange(id, 1, &start, &end), 1);
    EXPECT_EQ(start, -5);
    EXPECT_EQ(end, 300);
    // An index past the table is refused like a negative one.
    start = end = 77;
    EXPECT_EQ(library.GetMotionRange(id, 3, &start, &end), 0);
    EXPECT_EQ(library.GetMotionRange(id, -1, &start, &end), 0);
    // A refused range leaves the outputs untouched, so a caller must check the result before using
    // them.
    EXPECT_EQ(start, 77);

    library.CreateAnimationSet(id, 3);
    CMotionScr& script = Script();
    EXPECT_EQ(library.AddAnime(&script, punct, id, "ab", 1, "Wait(1)", 8), 1);
    EXPECT_EQ(library.AddAnime(&script, punct, id, "ba", 2, "Wait(2)", 8), 1);
    // Packing comes after the last add and before the streams are read: the checks below rely on
    // the second stream starting 10 bytes after the first.
    library.PackAnimeOrders(id);
    EXPECT_EQ(library.FindAnime(id, "ba"), 1);
    EXPECT_EQ(library.FindAnime(-1, "ba"), -1);
    EXPECT_EQ(library.FindAnime(id, "zz"), -1);
    const SAnimeSet* a = library.GetAnime(id, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->priority, 2);
    ASSERT_EQ(a->ordersSize, 10);
    // Both streams lie back to back in the set's block.
    EXPECT_EQ(a->orders, library.GetAnime(id, 0)->orders + 10);
    EXPECT_EQ(a->orders[2], 0xFE);
    EXPECT_EQ(a->orders[4], 2);
    EXPECT_EQ(library.GetAnime(id, 3), nullptr);
    EXPECT_EQ(library.GetAnime(id, -1), nullptr);
}

TEST_F(ObjSetTest, LightsAreFoundByKey) {
    const int id = library.CreateObjectSet("pc01", "a");
    library.CreateLightSet(id, 2);
    const std::string longNode(50, 'x');
    EXPECT_EQ(library.AddLight(id, 4, longNode.c_str(), 1, 2, 3, 255, 0, 128, 1), 1);
    // The six numbers are amplitude and frequency pairs, one pair per axis: 0.5/2, 0.25/3,
    // 0.125/4. So amplitude[1] is 0.25 and frequency[2] is 4. The light must exist first, which is
    // why key 9 is refused.
    EXPECT_EQ(library.SetLightShake(id, 4, 0.5f, 2, 0.25f, 3, 0.125f, 4), 1);
    EXPECT_EQ(library.SetLightShake(id, 9, 1, 1, 1, 1, 1, 1), 0);
    const SLightSet& l = library.GetSet(id)->lights[0];
    // A name of 50 characters is cut to 39.
    EXPECT_EQ(std::strlen(l.nodeName), 39u);
    // Colour bytes are scaled to about 0..1 and then halved: 255 gives about 0.5 and 128 about
    // 0.25.
    EXPECT_FLOAT_EQ(l.colorVec.x, 255 * 0.0039215698f * 0.5f);
    EXPECT_FLOAT_EQ(l.colorVec.z, 128 * 0.0039215698f * 0.5f);
    EXPECT_FLOAT_EQ(l.colorVec.w, 1.0f);
    EXPECT_FLOAT_EQ(l.amplitude[1], 0.25f);
    EXPECT_FLOAT_EQ(l.frequency[2], 4.0f);
    // The same key again overwrites its entry and its shake.
    EXPECT_EQ(library.AddLight(id, 4, "head", 9, 9, 9, 1, 1, 1, 0), 1);
    EXPECT_STREQ(l.nodeName, "head");
    // Adding a key again puts the shake back to amplitude 0 and frequency 1, so SetLightShake has
    // to follow AddLight.
    EXPECT_FLOAT_EQ(l.amplitude[1], 0.0f);
    EXPECT_FLOAT_EQ(l.frequency[2], 1.0f);
    EXPECT_EQ(library.AddLight(id, 5, "b", 1, 1, 1, 1, 1, 1, 0), 1);
    // Overwriting key 4 used no new entry; keys 4 and 5 fill the table of two, and key 6 finds no
    // room.
    EXPECT_EQ(library.AddLight(id, 6, "c", 1, 1, 1, 1, 1, 1, 0), 0);
}

TEST_F(ObjSetTest, SubHitBlockLines) {
    const std::string head = "#include \"inc/mtddef.h\"\r\n";
    // The block's symbols are resolved through this source's include of mtddef.h, so HEAD becomes
    // 7 and DEF_A becomes 42.
    const int32_t source = ScrText().LoadSourceFromMemory("sub.mtd", head.data(), head.size(), punct);
    const int id = library.CreateObjectSet("e001", "a");
    library.CreateSubAtariSet(id, 2);
    // The block mixes line ends, calls with and without brackets, a blank line, a comment and bad
    // lines, to show that a bad line does not stop the lines after it.
    const std::string block =
        "  SUBATARI_TYPE(1, 2, 3, 1.5, 2.5, 3.5)\r\n"
        "  SUBATARI_POS(\"Bone_head\", 1, 2, 3)\r\n"
        "\r\n"
        "  // a comment line\r\n"
        "  SUBATARI_HP HEAD, DEF_A\n"
        "  SUBATARI_ZOKU(3, 200)\r\n"
        "  SUBATARI_ZOKU(68, 1)\r\n"
        "  SUBATARI_ZOKU(-1, 1)\r\n"
        "  SUBATARI_PARAM(6, 7, 8)\r\n"
        "  SUBATARI_PARAM(7, 9, 9)\r\n"
        "  SUBATARI_PARAM(-1, 9, 9)\r\n"
        "  SUBATARI_FACENAME anything\r\n"
        "  SUBATARI_BOGUS(1)\r\n"
        "  NOPE 1\r\n";
    EXPECT_EQ(library.SetSubAtariSet(punct, source, id, 1, block.c_str(), static_cast<int>(block.size()) + 1), 1);
    // Index 2 is past a table of two. The block is refused before its lines are read, which is why
    // each ZOKU alert below counts 1 although the block was passed twice.
    EXPECT_EQ(library.SetSubAtariSet(punct, source, id, 2, block.c_str(), static_cast<int>(block.size())), 0);
    const SSubAtariSet* e = nullptr;
    ASSERT_EQ(library.GetSubAtari(id, 1, &e), 2);
    EXPECT_EQ(e->kind, 1);
    EXPECT_EQ(e->option, 2);
    EXPECT_EQ(e->flags, 3);
    EXPECT_FLOAT_EQ(e->size[2], 3.5f);
    EXPECT_STREQ(e->nodeName, "Bone_head");
    EXPECT_FLOAT_EQ(e->position[1], 2.0f);
    EXPECT_EQ(e->hpMode, 7);
    EXPECT_EQ(e->hp, 42);
    EXPECT_EQ(e->attributes[3], 200);
    // The first number of SUBATARI_PARAM is the index; the other two go to paramA and paramB at
    // that index.
    EXPECT_EQ(e->paramA[6], 7);
    EXPECT_EQ(e->paramB[6], 8);
    uint8_t zeroAttr[kSubAtariAttributes] = {};
    zeroAttr[3] = 200;
    // Comparing the whole array shows that the refused indexes 68 and -1 wrote nothing into it.
    EXPECT_EQ(std::memcmp(e->attributes, zeroAttr, sizeof zeroAttr), 0);
    EXPECT_EQ(alerts.CountOf("---- SetSubAtariSet hen"), 2u);
    EXPECT_EQ(alerts.CountOf("---- SetSubAtariSet ZOKU hen 68"), 1u);
    EXPECT_EQ(alerts.CountOf("---- SetSubAtariSet ZOKU hen -1"), 1u);
    // -1 asks for the count; out of range clears the output.
    e = reinterpret_cast<const SSubAtariSet*>(&zeroAttr);
    EXPECT_EQ(library.GetSubAtari(id, -1, &e), 2);
    EXPECT_EQ(e, reinterpret_cast<const SSubAtariSet*>(&zeroAttr));
    EXPECT_EQ(library.GetSubAtari(id, 2, &e), 0);
    EXPECT_EQ(e, nullptr);
    ScrText().Release(source, 1);
}

TEST_F(ObjSetTest, BuildersWithoutAModel) {
    const int id = library.CreateObjectSet("pc01", "a");
    library.CreateGlobalTimerSet(id, 2);
    EXPECT_EQ(library.AddGlobalTimer(id, "_RBB"), 0);
    // The variable's own address serves as the marker here, for the same reason.
    CObj* node = reinterpret_cast<CObj*>(&node);
    EXPECT_EQ(library.GetGlobalTimer(id, -1, &node), 2);
    EXPECT_EQ(node, reinterpret_cast<CObj*>(&node));
    // The slot exists but stays null, because the add was refused without a model. A non-zero
    // result therefore does not promise a node.
    EXPECT_EQ(library.GetGlobalTimer(id, 0, &node), 2);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(library.GetGlobalTimer(id, 2, &node), 0);
    EXPECT_EQ(library.AddObject(id, "Bone_head", "x.it3"), 0);
    EXPECT_EQ(library.LoadLayerMotion(id, 0, "", "m.it3"), 0);
    EXPECT_EQ(library.LoadObject(id, "missing.it3"), 0);
    EXPECT_EQ(library.GetSet(id)->model, nullptr);
    EXPECT_EQ(alerts.Count(), 0u);
    // Only layers 0 and 1 exist.
    EXPECT_EQ(library.LoadLayerMotion(id, 2, "", "m.it3"), 0);
    EXPECT_EQ(library.LoadLayerMotion(id, -1, "", "m.it3"), 0);
    EXPECT_EQ(alerts.CountOf("LoadLayerMotion layer hen 2"), 1u);
    EXPECT_EQ(alerts.CountOf("LoadLayerMotion layer hen -1"), 1u);
}

class FaceReleaseTest : public ObjSetTest {
protected:
    void SetUp() override {
        ObjSetTest::SetUp();
        AtodeHooks hooks;
        // The hook records the id and also frees the texture, so the test can check both the
        // moment and the effect.
        hooks.releaseTexture = [this](int32_t id) {
            released.push_back(id);
            TexMgr().ReleaseTexture(id, 0);
        };
        atode.Init(&frame, hooks);
        SetGlobalAtode(&atode);
        fixtures::ItpDesc d;
        d.width = d.height = 8;
        d.base = 5;
        d.bitFormat = 5;
        d.levels = {std::vector<uint8_t>(8 * 8 * 4, 0x80)};
        File("chr/face.itp", fixtures::WriteItp(d));
    }
    // The global pointer is cleared before the Atode is released, and the base teardown, which
    // releases the library, runs last with no global Atode set.
    void TearDown() override {
        SetGlobalAtode(nullptr);
        atode.Release();
        ObjSetTest::TearDown();
    }
    uint32_t frame = 10;
    Atode atode;
    std::vector<int32_t> released;
};

TEST_F(FaceReleaseTest, FacePicturesAreReleasedThreeFramesLaterById) {
    const int id = library.CreateObjectSet("pc01", "a");
    library.CreateFaceSet(id, 2);
    EXPECT_EQ(library.AddFace(id, 3, "chr/face.itp"), 1);
    const int texture = library.FindFace(id, 3);
    ASSERT_GE(texture, 0);
    EXPECT_EQ(library.FindFace(id, 4), -1);
    EXPECT_EQ(TexMgr().KeepLevel(texture), 2);
    EXPECT_EQ(library.ReleaseSet(id), 2);
    // The keep level falls from 2 to 0 as soon as the last reference goes, while the texture
    // itself waits for the Atode.
    EXPECT_EQ(TexMgr().KeepLevel(texture), 0);
    EXPECT_TRUE(released.empty());
    // The frame's temporaries are used again before the release runs.
    for (int i = 0; i < 8; ++i)
        if (void* t = AtodeTempAlloc(64, 1)) std::memset(t, 0xFF, 64);
    // The frame starts at 10. Calc at 11 and 12 releases nothing; the third call, at 13, runs the
    // hook.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(released.empty()) << i;
        ++frame;
        atode.Calc(0, 0);
    }
    EXPECT_EQ(released, std::vector<int32_t>{texture});
    EXPECT_FALSE(TexMgr().IsUsed(texture));
    // The library's release frees its pictures at once.
    const int again = library.CreateObjectSet("pc01", "a");
    library.CreateFaceSet(again, 1);
    library.AddFace(again, 0, "chr/face.itp");
    const int second = library.FindFace(again, 0);
    ASSERT_GE(second, 0);
    library.ReleaseAll();
    EXPECT_FALSE(TexMgr().IsUsed(second));
    // The count stays at 1: ReleaseAll freed the second picture without going through the hook.
    EXPECT_EQ(released.size(), 1u);
}

}  // namespace
}  // namespace motiontest
