// Motion scripts: the text and compiled forms build the same sets, the
// choice between them, sections and their keywords, portraits, damaged
// compiled twins, and the motion-script pool of the game.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/pools.h"
#include "core/bytes.h"
#include "fixtures/image_writer.h"
#include "model/obj.h"
#include "motion_support.h"
#include "support/scoped.h"

namespace motiontest {
namespace {

namespace fs = std::filesystem;
using fixtures::MtbSection;

// Adds to the motion fixture a second set library, other, so that a script's text form and its
// compiled twin can each build their sets side by side and be compared. Helpers write the sample,
// compile twins and set file times.
class ScriptTest : public MotionTest {
protected:
    // The base fixture comes first, since dir and the text pool handed to other are taken from it.
    // The second library gets no game, only the text pool.
    void SetUp() override {
        MotionTest::SetUp();
        SetModelRoot(dir.c_str());
        other.Init(nullptr, &ScrText());
    }
    // Goes in the reverse order of SetUp: other lets go of its sets before the base fixture is
    // torn down. The model root is set through a free function and would outlast the fixture, so
    // it is put back to empty.
    void TearDown() override {
        other.ReleaseAll();
        SetModelRoot("");
        MotionTest::TearDown();
    }
    void WriteSample() {
        for (const auto& [name, bytes] : fixtures::SampleCharacterFiles()) File(name, bytes);
    }
    // The compiled twin of a script text (the stamp of major version 2).
    std::vector<uint8_t> Twin(const std::string& text) {
        // Reads the text from memory, compiles what was read and stamps the result with a value
        // computed from the same bytes and length. A twin made from any other text would therefore
        // carry the wrong stamp. The compile check is an EXPECT because an ASSERT cannot be used
        // in a function that returns a value.
        CMotionScr& s = Script();
        s.ReadScriptText("twin.mtd", text.data(), text.size());
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(fixtures::CompileMotionScript(
            s, MakeMtbTextStamp(reinterpret_cast<const uint8_t*>(text.data()), text.size()), out, error))
            << error;
        s.ReleaseSource();
        return out;
    }
    // Call it after the file is written, as writing sets the time anew. Each call reads the clock
    // for itself, so with equal ages the file set last is level with the other or a hair newer.
    void SetTime(const std::string& relative, int secondsAgo) {
        fs::last_write_time(Path(relative), fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    }
    ObjSetLibrary other;
};

// The smallest script the tests need: one set "x" with one clip "a" and one animation ANI_A, so
// index 0 is the right answer for both lookups.
const char* const kSmallScript =
    "[MOTIONSET]\r\nNAME \"x\"\r\nSET(\"a\", 1, 2)\r\nANIMATION(ANI_A, 3) { Wait(4) }\r\n[MOTIONSET_END]\r\n";

// A text that holds no motion set, or whose sets do not open at its start
// and close in pairs (a cut or damaged text), is read as the format reads
// it: no alert, one line on the error stream naming the file, once; a set
// asked for and not there is then the "Miss!! not set name" alert, naming
// the file, at every request.
TEST_F(ScriptTest, AnEmptyCutOrDamagedTextIsReadAsTheFormatSays) {
    // An include line and two whole sets, so that damage to one end of the text leaves the markers
    // at the other end intact.
    const std::string two = std::string("#include \"inc/mtddef.h\"\r\n") + kSmallScript +
                            "[MOTIONSET]\r\nNAME \"y\"\r\nANIMATION(ANI_A, 3) { Wait(4) }\r\n[MOTIONSET_END]\r\n";
    // Flips every bit of the first four bytes at most; the size check lets it take shorter texts.
    // On the whole of two it spoils the include line, on a text that begins with a set it spoils
    // the opening marker.
    auto inverted = [](std::string t) {
        for (size_t i = 0; i < 4 && i < t.size(); ++i) t[i] = char(~t[i]);
        return t;
    };
    const std::string none = "motion file without motion sets";
    const std::string unpaired = "motion file whose sets do not alternate with their end markers (cut short?)";
    struct Case {
        std::string text;
        std::string said;  // on the error stream after the path ("" nothing)
        bool x;            // set "x" is there
    };
    // The cut takes 20 characters: the last end marker with its line end is 17, and the closing
    // brace with its line end is 3. Set "y" is left open while "x" stays whole. With the first
    // marker spoiled, "x" is still expected as long as a later set opens; with the only marker
    // spoiled, the text counts as having no sets.
    const Case cases[] = {
        {"", none, false},
        {"NAME \"x\"\r\n", none, false},
        {kSmallScript, "", true},
        {two, "", true},
        {two.substr(0, two.size() - 20), unpaired, true},
        {inverted(two), unpaired, true},
        {inverted(two.substr(two.find('['))), unpaired, true},
        {inverted(kSmallScript), none, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case gets a file name of its own, so the line said once per file is due again for
        // each.
        const std::string name = "motion/m0" + std::to_string(++n) + ".mtd";
        File(name, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        alerts.Clear();
        CMotionScr& s = Script();
        // The source is released before each read because a title already loaded is not read
        // again. The second read thus goes through the file once more, and must be silent. The
        // capture lives inside the loop, so each read is judged by its own output.
        for (int read = 0; read < 2; ++read) {
            s.ReleaseSource();
            testsupport::Captured captured;
            s.ReadScript(Path(name).c_str());
            const std::string said = captured.Take();
            EXPECT_EQ(said, c.said.empty() || read > 0 ? "" : Path(name) + ": " + c.said + "\n") << "said once";
        }
        // The first message is fetched only when the check fails, so the index is not used on an
        // empty list.
        EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];
        if (c.x) continue;
        // At every request.
        EXPECT_LT(s.CreateSets("x"), 0);
        EXPECT_LT(s.CreateSets("x"), 0);
        ASSERT_EQ(alerts.Count(), 2u);
        EXPECT_EQ(alerts.Messages(), std::vector<std::string>(2, "Miss!! not set name [x]"));
        EXPECT_EQ(alerts.Files(), std::vector<std::string>(2, Path(name)));
    }
}

TEST_F(ScriptTest, TextAndTwinBuildTheSameSets) {
    WriteSample();
    CMotionScr& text = Script();
    ASSERT_GT(text.ReadScript(Path("motion/pc01.mtd").c_str()), 0);
    EXPECT_FALSE(text.IsBinary());
    const int a = text.CreateSets("pc01");
    ASSERT_GE(a, 0);

    // The twin is written only now, after the text form was read, so the first read had nothing
    // but the text to choose. The second asks for the same .mtd path, and only its return value
    // tells that the twin was taken.
    File("motion/pc01.mtb", Twin(fixtures::SampleCharacterScript()));
    CMotionScr& twin = Script();
    // Points this script at the second library. A repeated request for a set is answered by
    // sharing the one already built, which would leave nothing to compare.
    twin.objSets = &other;
    EXPECT_EQ(twin.ReadScript(Path("motion/pc01.mtd").c_str()), kMotionScrBinary);
    const int b = twin.CreateSets("pc01");
    ASSERT_GE(b, 0);
    EXPECT_EQ(alerts.Count(), 0u) << alerts.Messages()[0];

    const ObjectSet& x = *library.GetSet(a);
    const ObjectSet& y = *other.GetSet(b);
    // What the sample holds.
    ASSERT_EQ(x.motions.size(), 4u);
    ASSERT_EQ(x.animes.size(), 16u) << "waiting, walking, running, waving and the twelve party motions";
    // The lookups return positions in the order of the script, so these numbers change if an
    // animation is put in before them.
    EXPECT_EQ(library.FindAnime(a, "ANI_RUN"), 2);
    EXPECT_EQ(library.FindAnime(a, "ANI_STEP_B"), 6);
    EXPECT_EQ(library.GetAnime(a, 1)->priority, 1);
    ASSERT_NE(x.model, nullptr);
    // Layer 0 is the root of the model itself; layer 1 hangs on a node found by name inside it.
    EXPECT_EQ(x.layerNode[0], x.model);
    ASSERT_NE(x.layerNode[1], nullptr);
    EXPECT_STREQ(x.layerNode[1]->m_name, "Bone_spine");
    ASSERT_EQ(x.timers.size(), 1u);
    ASSERT_NE(x.timers[0], nullptr);
    EXPECT_STREQ(x.timers[0]->m_name, "_RBB");
    ASSERT_EQ(x.faces.size(), 1u);
    EXPECT_GE(x.faces[0].texture, 0);
    ASSERT_EQ(x.subAtari.size(), 1u);
    EXPECT_EQ(x.subAtari[0].hp, 120);
    EXPECT_EQ(x.subAtari[0].attributes[3], 50);
    ASSERT_EQ(x.lights.size(), 1u);
    EXPECT_FLOAT_EQ(x.lights[0].amplitude[0], 0.25f);
    EXPECT_EQ(x.portraitTexture, -1);

    // Table for table, byte for byte.
    ASSERT_EQ(y.motions.size(), x.motions.size());
    // Compares the raw entries, so bytes left unset in either form, such as the tail of a short
    // name, would fail here too.
    EXPECT_EQ(std::memcmp(x.motions.data(), y.motions.data(), x.motions.size() * sizeof(SMotionSet)), 0);
    ASSERT_EQ(y.animes.size(), x.animes.size());
    for (size_t i = 0; i < x.animes.size(); ++i) {
        EXPECT_STREQ(x.animes[i].name, y.animes[i].name);
        EXPECT_EQ(x.animes[i].nameSum, y.animes[i].nameSum);
        EXPECT_EQ(x.animes[i].priority, y.animes[i].priority);
        // Must hold before the next line, which reads both order lists to the length of the first.
        ASSERT_EQ(x.animes[i].ordersSize, y.animes[i].ordersSize);
        EXPECT_EQ(std::memcmp(x.animes[i].orders, y.animes[i].orders, size_t(x.animes[i].ordersSize)), 0) << i;
    }
    EXPECT_EQ(x.orderBlock, y.orderBlock);
    ASSERT_EQ(y.faces.size(), 1u);
    EXPECT_EQ(y.faces[0].key, x.faces[0].key);
    // Equal numbers mean that both builds were given the same texture for the same picture, not a
    // second copy.
    EXPECT_EQ(y.faces[0].texture, x.faces[0].texture);
    ASSERT_EQ(y.timers.size(), 1u);
    ASSERT_NE(y.timers[0], nullptr);
    EXPECT_STREQ(y.timers[0]->m_name, "_RBB");
    ASSERT_EQ(y.subAtari.size(), 1u);
    EXPECT_EQ(std::memcmp(&x.subAtari[0], &y.subAtari[0], sizeof(SSubAtariSet)), 0);
    ASSERT_EQ(y.lights.size(), 1u);
    // The lights are compared in spans of bytes: 12 from radius on and 24 from amplitude on. These
    // lengths rest on the layout of SLightSet and have to be looked at again when its fields
    // change.
    const SLightSet &l = x.lights[0], &m = y.lights[0];
    EXPECT_EQ(l.key, m.key);
    EXPECT_STREQ(l.nodeName, m.nodeName);
    EXPECT_EQ(std::memcmp(l.color, m.color, 3), 0);
    EXPECT_EQ(std::memcmp(&l.radius, &m.radius, 12), 0);
    EXPECT_EQ(std::memcmp(&l.colorVec, &m.colorVec, sizeof l.colorVec), 0);
    EXPECT_EQ(std::memcmp(l.amplitude, m.amplitude, 24), 0);
    EXPECT_EQ(l.alwaysLit, m.alwaysLit);
    ASSERT_NE(y.model, nullptr);
    // Each library holds its own model, so the addresses differ and the node counts are compared
    // instead.
    EXPECT_EQ(y.model->CountNodes(), x.model->CountNodes());
    ASSERT_NE(y.layerNode[1], nullptr);
    EXPECT_STREQ(y.layerNode[1]->m_name, "Bone_spine");
}

TEST_F(ScriptTest, TheCurrentFormIsChosen) {
    const std::string text = kSmallScript;
    const std::vector<uint8_t> v2 = Twin(text);
    std::vector<uint8_t> v1 = v2;  // the same records, major version 1, no stamp
    // In version 2 the version stands at byte 8, the stamp at 12 to 19, the section count at 20
    // and the directory at 24. Dropping the 8 stamp bytes moves the directory to 16, so the offset
    // field, 16 bytes into its entry, is now at 32. The offset it holds must fall by 8 as well, or
    // it would point past the start of the records.
    WriteU32LE(v1.data() + 8, 0x01000000);
    v1.erase(v1.begin() + 12, v1.begin() + 20);
    WriteU32LE(v1.data() + 32, ReadU32LE(v1.data() + 32) - 8);  // the section's offset
    std::vector<uint8_t> noMagic = v1;
    noMagic[0] = 'X';
    const std::vector<uint8_t> empty;
    std::vector<uint8_t> staleStamp = v2;
    // Changes one bit in the second half of the stamp; the records stay good, so only the stamp
    // can turn this twin down.
    WriteU32LE(staleStamp.data() + 16, ReadU32LE(v2.data() + 16) ^ 1);
    struct Case {
        const char* name;  // file names t<n>.mtd / t<n>.mtb
        const std::vector<uint8_t>* twin;
        int textAge, twinAge;  // seconds ago
        bool binary;
        const char* alert;
    };
    // Without a stamp the times decide: the twin is taken when it is as new as the text or newer.
    // With a stamp they do not count: "stamp" is taken though it is 100 seconds older than its
    // text, and "stale" is refused though it is 100 seconds newer. "magic" and "magic2" hold the
    // same bad bytes, but only the second is new enough to be tried, so only it alerts.
    const Case cases[] = {
        {"equal", &v1, 100, 100, true, nullptr},
        {"older", &v1, 200, 100, true, nullptr},
        {"newer", &v1, 100, 200, false, nullptr},
        {"none", nullptr, 100, 100, false, nullptr},
        {"magic", &noMagic, 100, 200, false, nullptr},
        {"empty", &empty, 100, 200, false, nullptr},
        {"magic2", &noMagic, 100, 100, false, "CMotionScr::ReadScript mtb hen"},
        {"stamp", &v2, 100, 200, true, nullptr},
        {"stale", &staleStamp, 200, 100, false, nullptr},
    };
    for (const Case& c : cases) {
        alerts.Clear();
        const std::string base = std::string("motion/") + c.name;
        Text(base + ".mtd", text);
        SetTime(base + ".mtd", c.textAge);
        if (c.twin) {
            File(base + ".mtb", *c.twin);
            SetTime(base + ".mtb", c.twinAge);
        }
        CMotionScr& s = Script();
        testsupport::Captured captured;
        const int32_t source = s.ReadScript(Path(base + ".mtd").c_str());
        const std::string said = captured.Take();
        if (c.alert) {
            // A twin taken that does not read is said; its text serves in its place.
            ASSERT_EQ(alerts.Count(), 1u) << c.name;
            // Searching backwards from position 0 can match only at the start, so this checks how
            // the message begins. The alerts are then cleared so that the count at the end of the
            // case covers the set building alone.
            EXPECT_EQ(alerts.Messages()[0].rfind(c.alert, 0), 0u) << alerts.Messages()[0];
            alerts.Clear();
        }
        EXPECT_EQ(s.IsBinary(), c.binary) << c.name;
        EXPECT_EQ(source == kMotionScrBinary, c.binary) << c.name;
        EXPECT_NE(source, -1) << c.name;
        EXPECT_STREQ(s.name, c.name);
        const int id = s.CreateSets("x");
        ASSERT_GE(id, 0) << c.name;
        EXPECT_EQ(library.FindMotion(id, "a"), 0) << c.name;
        EXPECT_EQ(library.FindAnime(id, "ANI_A"), 0) << c.name;
        // A twin that is no compiled script (cut, emptied) is judged by the
        // times as any twin; when the text serves, one line names it, no alert.
        const bool damagedTwin = !c.alert && c.twin && (c.twin->size() < 12 || (*c.twin)[0] != v2[0]);
        EXPECT_EQ(said, damagedTwin ? Path(base + ".mtb") + ": no compiled motion script; the text serves\n" : "")
            << c.name;
        EXPECT_EQ(alerts.Count(), 0u) << c.name;
        // Gives the set back so that each case builds its "x" afresh and none takes up room for
        // the next.
        library.ReleaseSet(id);
    }
    // The twin's name replaces the last letter, whatever it is.
    Text("motion/odd.txt", text);
    File("motion/odd.txb", v1);
    SetTime("motion/odd.txt", 100);
    SetTime("motion/odd.txb", 100);
    EXPECT_EQ(Script().ReadScript(Path("motion/odd.txt").c_str()), kMotionScrBinary);
}

TEST_F(ScriptTest, TheSameTitleIsNotReadAgain) {
    Text("motion/a.mtd", kSmallScript);
    CMotionScr& s = Script();
    const int32_t first = s.ReadScript(Path("motion/a.mtd").c_str());
    ASSERT_GT(first, 0);
    // With the file gone and no such file under the other directory, the same number can come back
    // only if nothing is read. The title is thus the bare file name, without directory, in any
    // case.
    fs::remove(Path("motion/a.mtd"));
    EXPECT_EQ(s.ReadScript(Path("other/A.MTD").c_str()), first);
    // Another file replaces what was loaded.
    Text("motion/b.mtd", kSmallScript);
    const int32_t second = s.ReadScript(Path("motion/b.mtd").c_str());
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    // The slot of the first text is empty again: loading another file gives up the old source.
    EXPECT_EQ(ScrText().SlotText(first), nullptr);
}

TEST_F(ScriptTest, SectionsAreFoundByName) {
    // The first section has no NAME and must be missing from the list. The second mixes a
    // quoteless name, entry numbers at and past both limits, and a layer that does not exist. The
    // third uses PRI_MOVE and DEF_A, names this text does not define itself.
    Text("motion/s.mtd",
         "#include \"inc/mtddef.h\"\r\n"
         "[MOTIONSET]\r\nSET(\"no name\", 0, 1)\r\n[MOTIONSET_END]\r\n"
         "[MOTIONSET]\r\nNAME first\r\nSUBATARI(5) { SUBATARI_HP(1, 2) }\r\nMOTION(3, \"\", \"m.it3\")\r\n"
         "SUBATARI(-1) { SUBATARI_HP(9, 9) }\r\nSUBATARI(256) { SUBATARI_HP(9, 9) }\r\n[MOTIONSET_END]\r\n"
         "[MOTIONSET]\r\nNAME \"second\"\r\nANIMATION(ANI_WAIT, PRI_MOVE)\r\n{\r\n  Wait(DEF_A)\r\n}\r\n"
         "LIGHT_SET(LIGHT_HEAD, \"Bone_head\", 1.0, 2.0, 3.0, 10, 20, 30, 1)\r\n[MOTIONSET_END]\r\n");
    CMotionScr& s = Script();
    ASSERT_GT(s.ReadScript(Path("motion/s.mtd").c_str()), 0);
    EXPECT_EQ(s.ListSets(), (std::vector<std::string>{"first", "second"}));
    const int first = s.CreateSets("first");
    ASSERT_GE(first, 0);
    // Entry 5 alone makes six entries; numbers outside 0..255 are refused.
    const ObjectSet& f = *library.GetSet(first);
    ASSERT_EQ(f.subAtari.size(), 6u);
    EXPECT_EQ(f.subAtari[5].hp, 2);
    EXPECT_EQ(f.subAtari[0].hp, 0);
    EXPECT_TRUE(f.animes.empty());
    EXPECT_TRUE(f.orderBlock.empty());
    EXPECT_EQ(alerts.CountOf("SUBATARI no hen [-1]"), 1u);
    EXPECT_EQ(alerts.CountOf("SUBATARI no hen [256]"), 1u);
    EXPECT_EQ(alerts.CountOf("LoadLayerMotion layer hen 3"), 1u);

    const int second = s.CreateSets("second");
    ASSERT_GE(second, 0);
    // Ten bytes for one Wait: two for the order, six for its argument and two for the end tag. The
    // argument's value sits in its last four bytes, at offset 4, where DEF_A has become 42.
    ASSERT_EQ(library.GetAnime(second, 0)->ordersSize, 10);
    EXPECT_EQ(library.GetAnime(second, 0)->priority, 1);
    EXPECT_EQ(ReadI32LE(library.GetAnime(second, 0)->orders + 4), 42);
    EXPECT_EQ(library.GetSet(second)->lights[0].color[2], 30);
    // A second request shares the set.
    EXPECT_EQ(s.CreateSets("second"), second);
    EXPECT_EQ(library.GetSet(second)->references, 2);
    alerts.Clear();
    EXPECT_EQ(s.CreateSets("third"), -1);
    EXPECT_EQ(alerts.CountOf("Miss!! not set name [third]"), 1u);
    EXPECT_EQ(alerts.Files(), std::vector<std::string>{Path("motion/s.mtd")});  // the motion file, whole
    EXPECT_EQ(CMotionScr::GetKeyword("{x}"), kMtdBracket);
    EXPECT_EQ(CMotionScr::GetKeyword("LIGHT_SHAKE"), kMtdLightShake);
    // Keywords are matched with their case; 0 means the word is none of them.
    EXPECT_EQ(CMotionScr::GetKeyword("set"), 0);
}

TEST_F(ScriptTest, NoFreeSetIsReported) {
    // Takes every slot of the library. The numbered names keep the fillers apart, as equal ones
    // could share a slot and leave room for "x".
    for (int i = 0; i < kObjectSetCount; ++i) library.CreateObjectSet("filler", std::to_string(i).c_str());
    Text("motion/f.mtd", kSmallScript);
    CMotionScr& s = Script();
    s.ReadScript(Path("motion/f.mtd").c_str());
    EXPECT_EQ(s.CreateSets("x"), -1);
    EXPECT_EQ(alerts.CountOf("Miss!! CreateObjectSet [x]"), 1u);
}

TEST_F(ScriptTest, EnemyPortraits) {
    fixtures::ItpDesc d;
    d.width = d.height = 8;
    d.base = 5;
    d.bitFormat = 5;
    d.levels = {std::vector<uint8_t>(8 * 8 * 4, 0x40)};
    File("chr/enemy/e001/f_e001.itp", fixtures::WriteItp(d));
    // The folder is the first four characters of the script's name, while the picture carries the
    // whole name: "b0123" is looked for in b012 as f_b0123.
    File("chr/enemy/b012/f_b0123.itp", fixtures::WriteItp(d));
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case& c : {Case{"e001", true}, Case{"b0123", true}, Case{"e999", false}, Case{"pc01", false}}) {
        Text(std::string("motion/") + c.name + ".mtd", kSmallScript);
        CMotionScr& s = Script();
        s.ReadScript(Path(std::string("motion/") + c.name + ".mtd").c_str());
        const int id = s.CreateSets("x");
        ASSERT_GE(id, 0) << c.name;
        EXPECT_EQ(library.GetSet(id)->portraitTexture >= 0, c.found) << c.name;
        if (library.GetSet(id)->portraitTexture >= 0) TexMgr().ReleaseTexture(library.GetSet(id)->portraitTexture);
    }
}

// ---------------------------------------------------------------------------
// Damaged compiled twins

TEST_F(ScriptTest, DamagedTwinsAreRefused) {
    fixtures::OrderBytes wait;
    wait.Op(0xC001).Int(1).End();
    // Wraps records in an image with a single section "x", the start for both the directory damage
    // and the mixed file at the end.
    const auto good = [&](std::vector<fixtures::MtbRecord> records) {
        return fixtures::WriteMtb({MtbSection{"x", std::move(records)}});
    };
    // Directory damage: the image is refused as a whole.
    std::vector<uint8_t> image = good({fixtures::MtbFaceName()});
    std::vector<uint8_t> bigCount = image, outside = image, longSize = image;
    // The count is at byte 20; in the entry at 24 the offset is at 16 and the size at 20. Each
    // value points far outside the small image. The false count, times 24 bytes an entry, does not
    // even fit in 32 bits, so a check that multiplies in 32 bits would see a wrong product.
    WriteU32LE(bigCount.data() + 20, 0x10000000);
    WriteU32LE(outside.data() + 24 + 16, 5000);
    WriteU32LE(longSize.data() + 24 + 20, 5000);
    for (const auto* bytes : {&bigCount, &outside, &longSize})
        EXPECT_EQ(Script().ReadScriptImage("x", bytes->data(), bytes->size()), -1);
    // Tries every length short of the 24-byte header, from nothing at all up to one byte missing.
    for (size_t n = 0; n < 24; ++n) EXPECT_EQ(Script().ReadScriptImage("x", image.data(), n), -1) << n;

    // Record damage: the build stops, the set is freed.
    auto recordBytes = [](const fixtures::MtbRecord& r) { return fixtures::MtbRecordBytes(r); };
    std::vector<uint8_t> cutAnime = recordBytes(fixtures::MtbAnimation({{"A", 0, wait.bytes}}));
    // A record starts with a two-byte tag and, in the list kinds, a four-byte count, so this lands
    // 37 bytes into the first entry and claims 5000 bytes that are not there.
    WriteU32LE(cutAnime.data() + 2 + 4 + 37, 5000);
    std::vector<uint8_t> noEndTag = recordBytes(fixtures::MtbAnimation({{"A", 0, {0x01, 0xC0}}}));
    std::vector<uint8_t> longFace = recordBytes(fixtures::MtbFaceSet({{0, std::string(400, 'f')}}));
    std::vector<uint8_t> hugeSet = recordBytes(fixtures::MtbSet({fixtures::MotionEntry("a", 0, 1)}));
    WriteU32LE(hugeSet.data() + 2, 0x7FFFFFFF);
    std::vector<uint8_t> hugeLights = recordBytes(fixtures::MtbLightSet({}));
    WriteU32LE(hugeLights.data() + 2, 1000);
    std::vector<uint8_t> shortObject = recordBytes(fixtures::MtbObject("a.it3"));
    shortObject.resize(10);
    std::vector<uint8_t> negativeAnime = recordBytes(fixtures::MtbAnimation({}));
    // As a signed number this count is -1, which a check against an upper limit alone would let
    // pass.
    WriteU32LE(negativeAnime.data() + 2, 0xFFFFFFFF);
    for (const auto* record : {&cutAnime, &noEndTag, &longFace, &hugeSet, &hugeLights, &shortObject, &negativeAnime}) {
        alerts.Clear();
        // The section is written empty and the damaged record put behind it, then the directory's
        // size is set to the record's. The directory is thus in order and the image is accepted;
        // the damage shows only when the set is built.
        std::vector<uint8_t> file = fixtures::WriteMtb({MtbSection{"x", {}}});
        file.insert(file.end(), record->begin(), record->end());
        WriteU32LE(file.data() + 24 + 20, static_cast<uint32_t>(record->size()));
        CMotionScr& s = Script();
        ASSERT_EQ(s.ReadScriptImage("x", file.data(), file.size()), kMotionScrBinary);
        EXPECT_EQ(s.CreateSets("x"), -1);
        EXPECT_EQ(alerts.CountOf("CMotionScr::GetObjectSetIDBin size hen"), 1u);
        // Slot 0 is the one the failed build used, and its empty name shows that it is free for
        // the next record.
        EXPECT_STREQ(library.GetSet(0)->setName, "");
    }

    // Wrong entry sizes and unknown tags are reported; the build goes on.
    alerts.Clear();
    const std::vector<SMotionSet> clips = {fixtures::MotionEntry("a", 1, 2), fixtures::MotionEntry("b", 3, 4)};
    // Three records the build must step over, each with its own alert: a set whose entries claim
    // 40 bytes, a tag nobody knows and a motion for layer 5. The good set comes last, so finding
    // its clips shows that reading went on to the end.
    std::vector<uint8_t> file = good({fixtures::MtbSet(clips, 40), {0x0777, {}}, fixtures::MtbMotion(5, "", "m.it3"),
                                      fixtures::MtbSet(clips)});
    CMotionScr& s = Script();
    ASSERT_EQ(s.ReadScriptImage("x", file.data(), file.size()), kMotionScrBinary);
    const int id = s.CreateSets("x");
    ASSERT_GE(id, 0);
    EXPECT_EQ(alerts.CountOf("SMotionSet Struct Size not equal .mtb"), 1u);
    EXPECT_EQ(alerts.CountOf("CMotionScr::GetObjectSetIDBin hen"), 1u);
    EXPECT_EQ(alerts.CountOf("LoadLayerMotion layer hen 5"), 1u);
    EXPECT_EQ(library.FindMotion(id, "b"), 1);
}

// ---------------------------------------------------------------------------
// The game's pool

TEST_F(ScriptTest, PartyScriptsStayAcrossMapChanges) {
    WriteSample();
    File("motion/pc01.mtb", Twin(fixtures::SampleCharacterScript()));
    // The same script twice, differing only in case; the pool must end up with one entry for both.
    File("text/pc.tbb", fixtures::PartyTableBytes({"motion/pc01.mtd", "motion/PC01.mtd"}, {}));
    ASSERT_EQ(g_motScrMgr.Init(128, "CMotScrMgr", 2), 1);
    CGame game;
    game.objSets.Init(&game, &ScrText(), &g_motScrMgr);
    // The table loads its scripts through the game, so the pool, the set library and this pointer
    // have to be ready before the call below.
    game.tables.game = &game;
    ASSERT_EQ(game.tables.LoadPartyTable(), 1);
    ASSERT_EQ(g_motScrMgr.count, 1);
    EXPECT_TRUE(g_motScrMgr.items[0]->IsBinary());
    EXPECT_EQ(SystemMotionNames(), (std::vector<std::string>{"pc01"}));
    const int set = game.GetObjectSetId(game.FindMotionScr("pc01"), "pc01");
    ASSERT_GE(set, 0);
    EXPECT_EQ(game.objSets.FindAnime(set, "ANI_WALK"), 1);

    // Scripts of a map go when the field ends; a system name matches in any case.
    Text("motion/map1.mtd", kSmallScript);
    EXPECT_EQ(LoadMotionScript(&game, "motion/map1.mtd"), 1);
    // Reports success without adding anything: the count of 3 below is pc01, map1 and the one
    // added by hand next.
    EXPECT_EQ(LoadMotionScript(&game, "motion/MAP1.mtd"), 1);
    CMotionScr* upper = AddMotionScript(&game);
    // Gives a script that did not come from the party table a system name in capitals. Of the
    // three only map1 is dropped, so the names are compared without regard to case.
    std::strcpy(upper->name, "PC01");
    ASSERT_EQ(g_motScrMgr.count, 3);
    ReleaseMapMotionScripts();
    ASSERT_EQ(g_motScrMgr.count, 2);
    EXPECT_STREQ(g_motScrMgr.items[0]->name, "pc01");
    EXPECT_STREQ(g_motScrMgr.items[1]->name, "PC01");
    // Sets built from a script are their holders' to release.
    EXPECT_EQ(game.ReleaseObjectSet(0, set), 2);
    EXPECT_EQ(game.ReleaseObjectSet(5, set), -1);
    // The pool is global and outlives this test and its local game, so it is emptied and released
    // by hand. The fixture's TearDown knows only its own library, hence the last call.
    ReleaseAllMotionScripts();
    g_motScrMgr.Release();
    game.objSets.ReleaseAll();
}

}  // namespace
}  // namespace motiontest
