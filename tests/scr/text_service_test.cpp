// The text-data service: tokenizer, compaction, slots, line reading,
// punctuation files and #include symbol tables.
#include <filesystem>
#include <fstream>

#include "core/math_util.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"
#include "scr_support.h"
#include "support/scoped.h"

namespace scrtest {
namespace {

// Every field of a text, read one at a time.
std::vector<std::string> Fields(int set, const std::string& text, int strip = 1, int keepEscapes = 0,
                                int fieldSize = 256, int lineBreakField = 0) {
    std::vector<std::string> out;
    const char* p = text.c_str();
    const char* end = p + text.size();
    std::vector<char> buf(static_cast<size_t>(fieldSize));
    char* fields[1] = {buf.data()};
    while (p) {
        const char* start = nullptr;
        const char* next = ScrText().Tokenize(set, p, static_cast<int>(end - p), strip, fields, fieldSize, 1,
                                              lineBreakField, 0, 1, keepEscapes, &start);
        if (start) out.emplace_back(buf.data());
        if (!next || next == p) break;
        p = next;
    }
    return out;
}

using V = std::vector<std::string>;

TEST_F(ScrTest, TokenizerCases) {
    struct Case {
        const char* text;
        V fields;
        int strip;
        int keep;
    };
    const Case cases[] = {
        {"a=b", {"a", "=", "b"}, 1, 0},
        {"a==b", {"a", "=", "=", "b"}, 1, 0},
        {"a, \"b c\" ,d", {"a", ",", "b c", ",", "d"}, 1, 0},
        {"a, \"b c\" ,d", {"a", ",", "\"b c\"", ",", "d"}, 0, 0},
        {"\"\" x", {"", "x"}, 1, 0},
        {"\"q\\\"x\\\\y\\n\"", {"q\"x\\y\\n"}, 1, 0},
        {"\"q\\\"x\\n\"", {"q\\\"x\\n"}, 1, 1},
        {"a // note\r\nb /* c\r\n d */ e", {"a", "b", "e"}, 1, 0},
        {"\xB0, \xB0\" \xB0\\ x", {"\xB0,", "\xB0\"", "\xB0\\", "x"}, 1, 0},  // trail bytes never delimit
        {"a\r\nb", {"a", "b"}, 1, 0},
        {"\"open", {"open"}, 1, 0},  // an unclosed bracket runs to the end
    };
    for (const auto& c : cases) EXPECT_EQ(Fields(Normal(), c.text, c.strip, c.keep), c.fields) << c.text;
    // Separators two in a row give no field (":" separates in the script set).
    EXPECT_EQ(Fields(ScrSet(), "a::b"), (V{"a", "b"}));
    // Brace blocks nest and stay one field; "else if" is a word.
    EXPECT_EQ(Fields(ScrSet(), "if (x) { a { b } c } else if"), (V{"if", "x", "{ a { b } c }", "else if"}));
    // A field longer than its buffer keeps fieldSize - 1 bytes.
    EXPECT_EQ(Fields(Normal(), "abcdef", 1, 0, 4), (V{"abc"}));
    // Line breaks as fields.
    EXPECT_EQ(Fields(Normal(), "a\r\nb", 1, 0, 256, 1), (V{"a", "\r\n", "b"}));
}

TEST_F(ScrTest, TokenizerStopPositionAndDeepNesting) {
    const std::string t = "ab cd";
    char f[2][16];
    char* fields[2] = {f[0], f[1]};
    const char* next = ops().Tokenize(Normal(), t.c_str(), 5, 1, fields, 16, 1, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(next, t.c_str() + 2);  // the blank that ended the field, not consumed
    // Bracket nesting beyond the fixed stack is plain text, not a stack overrun.
    std::string deep = std::string(200, '{') + "x" + std::string(200, '}');
    V got = Fields(ScrSet(), deep);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].substr(0, 3), "{{{");
}

TEST_F(ScrTest, CompactionAtLoad) {
    const std::string src = "line1\r\n\r\n// only a comment\r\n   a   b  \"k  \\\" //x\"\r\nlast";
    int32_t id = ops().LoadSourceFromMemory("x/comp.txt", src.data(), src.size(), Normal());
    ASSERT_GT(id, 0);
    int len = 0;
    const char* text = ops().SlotText(id, &len);
    EXPECT_EQ(std::string(text), "line1\r\na b \"k  \\\" //x\"\r\nlast");
    EXPECT_EQ(len, static_cast<int>(std::strlen(text)) + 1);
    // A file of an empty line and a comment line keeps one line.
    const std::string one = "x\r\n\r\n// c";
    int32_t id2 = ops().LoadSourceFromMemory("one.txt", one.data(), one.size(), Normal());
    EXPECT_STREQ(ops().SlotText(id2), "x\r\n");
}

TEST_F(ScrTest, SlotsShareByFileNameAndRelease) {
    const std::string t = "a\r\n";
    int32_t a = ops().LoadSourceFromMemory("a/shop.tbl", t.data(), t.size(), Normal());
    int32_t b = ops().LoadSourceFromMemory("B\\SHOP.TBL", t.data(), t.size(), 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ops().SlotReferences(a), 2);
    EXPECT_EQ(ops().Release(a, 0), 1);
    EXPECT_EQ(ops().Release(a, 0), 2);
    EXPECT_EQ(ops().Release(a, 0), 0);
    // Names without room in the 16-byte key are refused.
    EXPECT_EQ(ops().LoadSourceFromMemory("a_very_long_name.tbl", t.data(), t.size(), Normal()), -1);
    // Ids only grow.
    int32_t c = ops().LoadSourceFromMemory("shop.tbl", t.data(), t.size(), Normal());
    EXPECT_GT(c, a);
    EXPECT_EQ(ops().Release(c, 1), 2);
}

TEST_F(ScrTest, SetScriptFullTableAlerts) {
    static const char text[] = "x";
    std::vector<int32_t> ids;
    while (ops().LiveSlotCount() < kScrSlotCount) ids.push_back(ops().SetScript(text, 2, Normal()));
    EXPECT_EQ(ops().SetScript(text, 2, Normal()), 0);
    EXPECT_EQ(alerts.CountOf("ScrOperatorBase::SetScript akinasi\n"), 1u);
    EXPECT_EQ(ops().LoadSourceFromMemory("more.txt", text, 1, Normal()), -1);  // silent
    EXPECT_EQ(ops().Release(ids.front(), 0), 3);
}

TEST_F(ScrTest, ReadLineFieldsAndLastLine) {
    const std::string src = "a b c d e\r\nsecond line\r\nlast one";
    int32_t id = ops().LoadSourceFromMemory("lines.txt", src.data(), src.size(), Normal());
    char line[64], f[6][16];
    EXPECT_EQ(ops().ReadLineV(id, line, 0, 64, 1, 16, f[0], f[1], f[2]), -1);
    EXPECT_EQ(ops().ReadLineV(id, line, 0, 64, 1, 16, f[0], f[1], f[2], f[3], f[4], f[5]), 5);
    EXPECT_STREQ(f[5], "\r\n");
    EXPECT_STREQ(line, "a b c d e");
    EXPECT_EQ(ops().ReadLine(id, line, 1, 64, 1, 0, nullptr, 0), 1);
    EXPECT_STREQ(line, "second line");
    // The last line has no line break after it and is still readable.
    EXPECT_EQ(ops().ReadLineV(id, line, 2, 64, 1, 16, f[0], f[1], f[2]), 2);
    EXPECT_STREQ(line, "last one");
    EXPECT_STREQ(f[1], "one");
    EXPECT_EQ(ops().ReadLine(id, line, 3, 64, 1, 0, nullptr, 0), 0);
    EXPECT_STREQ(line, "");
    // A short line text buffer is cut, not overrun.
    char small[5];
    EXPECT_EQ(ops().ReadLine(id, small, 1, 5, 1, 0, nullptr, 0), 1);
    EXPECT_STREQ(small, "seco");
    // Seeking backwards and forwards uses the line ring consistently.
    EXPECT_EQ(ops().SeekLine(id, 1), ops().FindTokenFromLine(id, "second", 1, 0));
    EXPECT_EQ(ops().SeekLine(id, 9), nullptr);
    EXPECT_EQ(ops().FindToken(id, "lin", nullptr, 3), ops().SeekLine(id, 1) + 7);
}

TEST_F(ScrTest, PunctuationFiles) {
    const char* file =
        "[IGNORE]\r\n\" \"\r\n\"\xA1\xA1\"\r\n[IGNORE_END]\r\n"
        "[SEPARATOR]\r\n\",\"\r\n\",,\"\r\n[SEPARATOR_END]\r\n"
        "[BRACKET]\r\n\"(\" \")\"\r\n\"<\" , \">\"\r\n\"\\\"\" \"\\\"\"\r\n[BRACKET_END]\r\n"
        "[BRACKET_N]\r\n\"[\" \"]\"\r\n[BRACKET_N_END]\r\n"
        "[WORD_END]\r\n\"never\"\r\n[WORD]\r\n";  // end marker before its start: ignored
    int set = ops().LoadPunctuationFromMemory("p1.txt", file, std::strlen(file), "TESTP");
    ASSERT_GE(set, 0);
    const ScrPunctSet* ps = ops().PunctSet(set);
    EXPECT_EQ(ps->ignores, (std::vector<std::string>{" ", "\xA1\xA1"}));
    EXPECT_EQ(ps->separators, (std::vector<std::string>{",", ",,"}));
    EXPECT_EQ(ps->openers, (std::vector<std::string>{"(", "<", "\"", "["}));
    EXPECT_EQ(ps->closers, (std::vector<std::string>{")", "", "\"", "]"}));
    EXPECT_EQ(ps->strippedCount, 3);
    EXPECT_TRUE(ps->words.empty());
    // Longest match: two commas are one separator; [BRACKET_N] pairs stay in the field.
    EXPECT_EQ(Fields(set, "a,,b (c) [d]"), (V{"a", "b", "c", "[d]"}));
    // The same name again: same index, one more reference, the file is not read.
    EXPECT_EQ(ops().LoadPunctuationFromMemory("other.txt", "", 0, "TESTP"), set);
    EXPECT_EQ(ps->references.load(), 2);
    // A file without entries, and a section whose end marker never follows
    // (a file cut in half), contribute nothing as the format reads them: no
    // alert, one line on the error stream naming the file; the whole
    // sections before it still count.
    plat::AlertSink sink;
    const char* bare = "[IGNORE]\r\n[IGNORE_END]\r\n";
    testsupport::Captured captured;
    const int empty = ops().LoadPunctuationFromMemory("inc/empty.txt", bare, std::strlen(bare), "EMPTYP");
    EXPECT_EQ(captured.Take(), "inc/empty.txt: punctuation file without entries\n");
    EXPECT_GE(empty, 0);
    const char* cut = "[SEPARATOR]\r\n\",\"\r\n[SEPARATOR_END]\r\n[IGNORE]\r\n\" \"\r\n";
    captured.Start();
    const int half = ops().LoadPunctuationFromMemory("inc/argpunc.txt", cut, std::strlen(cut), "CUTP");
    EXPECT_EQ(captured.Take(),
              "inc/argpunc.txt: punctuation section [IGNORE] without its end marker contributes nothing\n");
    ASSERT_GE(half, 0);
    EXPECT_EQ(ops().PunctSet(half)->separators, std::vector<std::string>{","});
    EXPECT_TRUE(ops().PunctSet(half)->ignores.empty());
    EXPECT_EQ(sink.Count(), 0u);
    // A full set table gives -1 instead of an index it never got.
    for (int k = 0; k < kScrSetCount; ++k) {
        std::string name = "FILL" + std::to_string(k);
        ops().LoadPunctuationFromMemory(("f" + std::to_string(k) + ".txt").c_str(), "", 0, name.c_str());
    }
    EXPECT_EQ(ops().LoadPunctuationFromMemory("g.txt", "", 0, "NOROOM"), -1);
}

class ScrSymbolTest : public ScrTest {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        ScrTest::SetUp();
        dir = filetest::MakeTempFolder();
        game.SetDataRoot(dir.c_str());
        Write("base.scp", "#define BASE 40\r\n");
        Write("defs.scp",
              "#include \"base.scp\"\r\n"
              "#define A 3\r\n#define B A\r\n#define C 1.5\r\n#define D 0x10\r\n#define FROMBASE BASE\r\n"
              "#define BIG 123456789012.5\r\n#define NAME_THAT_IS_MUCH_TOO_LONG_TO_KEEP_HERE 1\r\n"
              "enum { E0 = 5, E1, E2 = E0, E3, } trailing text\r\n"
              "enum Kind { K0, K1 }\r\n");
    }
    void TearDown() override {
        ScrTest::TearDown();
        filetest::RemoveFolder(dir);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    int32_t LoadTable(const char* key) {
        const std::string t = "#include \"defs.scp\"\r\nrow 1\r\n";
        return ops().LoadSourceFromMemory(key, t.data(), t.size(), Normal());
    }
    std::string dir;
};

TEST_F(ScrSymbolTest, DefinesEnumsAndLookups) {
    int32_t id = LoadTable("t1.tbl");
    ASSERT_GT(id, 0);
    struct Case {
        const char* text;
        int32_t value;
        int32_t flag;
    };
    const Case cases[] = {{"A", 3, 0},       {"B", 3, 0},   {"D", 16, 0},  {"FROMBASE", 40, 0}, {"E0", 5, 0},
                          {"E1", 6, 0},      {"E2", 5, 0},  {"E3", 6, 0},  {"K1", 1, 0},        {"BIG", 0, 0},
                          {"-12", -12, 0},   {"0x1F", 31, 0}, {"abc", 0, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ops().GetInt(id, c.text, nullptr), c.value) << c.text;
        EXPECT_EQ(ParseErrorFlag, c.flag) << c.text;
    }
    EXPECT_FLOAT_EQ(ops().GetFloat(id, "C", nullptr), 1.5f);
    EXPECT_FLOAT_EQ(ops().GetFloat(id, "D", nullptr), 16.0f);
    EXPECT_FLOAT_EQ(ops().GetFloat(id, ".5", nullptr), 0.5f);
    EXPECT_FLOAT_EQ(ops().GetFloat(id, "zz", nullptr), 0.0f);
    EXPECT_EQ(ParseErrorFlag, -1);
    EXPECT_EQ(ops().GetInt(id, "NAME_THAT_IS_MUCH_TOO_LONG_TO_KEEP_HERE", nullptr), 0);
    // Character work variables by name, and through a symbol index.
    game.hero.vars[3] = ScrValue::Float(2.5f);
    EXPECT_EQ(ops().GetInt(id, "Hero.CHRWORK[ A]", nullptr), 3);
    EXPECT_FLOAT_EQ(ops().GetFloat(id, "Hero.CHRWORK[3]", nullptr), 2.5f);
    EXPECT_EQ(ops().GetInt(id, "Nobody.CHRWORK[3]", nullptr), 0);
}

// A symbol file cut inside a statement is said once, naming it (not through
// the files that use its names); the names before the cut still count. One
// whose last line lacks its break may be cut there too (a value or a keyword
// cut short leaves a whole statement), but editors write such files whole: it
// is only noted, for the first reader that misses a name to say.
TEST_F(ScrSymbolTest, CutSymbolFileIsSaidOnceByItsOwnName) {
    struct Case {
        const char* text;
        bool cut;      // said when read
        bool unended;  // noted for the readers
    };
    const Case cases[] = {
        {"#define A 3\r\nenum { E0 = 5, E1", true, false}, {"#define A 3\r\n#define B", true, false},
        {"#define A 3\r\n#define B 12", false, true},        {"#define A 3\r\n#defi", false, true},
        {"#define A 3\r\nenum { E0 = 5 } ", false, true},
    };
    for (int k = 0; k < 5; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.text);
        const std::string file = "cut" + std::to_string(k) + ".scp";
        Write(file, c.text);
        plat::AlertSink alerts;
        const std::string t = "#include \"" + file + "\"\r\nrow 1\r\n";
        for (const char* key : {"t3.tbl", "t4.tbl"}) {  // read again: not said again
            const int32_t id = ops().LoadSourceFromMemory(key, t.data(), t.size(), Normal());
            ASSERT_GT(id, 0);
            EXPECT_EQ(ops().GetInt(id, "A", nullptr), 3);
            EXPECT_EQ(ops().CutDefinition(id), c.cut);
            EXPECT_EQ(ops().UnendedDefinition(id), c.unended ? file : std::string());
            ops().Release(id, 0);
        }
        if (c.cut) {
            ASSERT_EQ(alerts.Count(), 1u);
            EXPECT_EQ(alerts.Messages()[0], "damaged symbol file\n");
            EXPECT_EQ(alerts.Files()[0], dir + "/" + file);
        } else {
            EXPECT_EQ(alerts.Count(), 0u);
        }
    }
    // Whole: every line ends with its break (a comment after the last one aside).
    plat::AlertSink alerts;
    const int32_t whole = LoadTable("t5.tbl");
    EXPECT_FALSE(ops().CutDefinition(whole));
    EXPECT_EQ(ops().UnendedDefinition(whole), "");
    ops().Release(whole, 0);
    Write("noted.scp", "#define A 3\r\n// the end");
    const std::string t = "#include \"noted.scp\"\r\nrow 1\r\n";
    const int32_t noted = ops().LoadSourceFromMemory("t6.tbl", t.data(), t.size(), Normal());
    EXPECT_FALSE(ops().CutDefinition(noted));
    EXPECT_EQ(ops().GetInt(noted, "A", nullptr), 3);
    ops().Release(noted, 0);
    EXPECT_EQ(alerts.Count(), 0u);
}

// A definition file that includes itself, directly or through another file,
// is read once: the cycle ends without an alert, the include that closes it
// is left out with one line on the error stream naming the file, and the
// table is freed once, at its last holder. An include back to the table that
// included the file is no such cycle: it reads that table's live text, whose
// names the file then sees, and nothing is said.
TEST_F(ScrSymbolTest, IncludeCyclesEndReadOnceWithoutAnAlert) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // the first is included by the tables
        std::string table;  // the tables' text after that include
        int32_t a;          // A as both tables read it
        const char* named;  // the file the error stream names ("" nothing said)
    };
    const Case cases[] = {
        {"itself", {{"self.scp", "#include \"self.scp\"\r\n#define A 3\r\n"}}, "row 1\r\n", 3, "self.scp"},
        {"through another",
         {{"one.scp", "#include \"two.scp\"\r\n#define A TWO\r\n"}, {"two.scp", "#include \"one.scp\"\r\n#define TWO 3\r\n"}},
         "row 1\r\n", 3, "one.scp"},
        {"back to the table that includes it", {{"three.scp", "#include \"t7.tbl\"\r\n#define A BASE\r\n"}},
         "#define BASE 7\r\nrow 1\r\n", 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, text] : c.files) Write(name, text);
        plat::AlertSink alerts;
        const int slots = ops().LiveSlotCount();
        const std::string t = "#include \"" + c.files[0].first + "\"\r\n" + c.table;
        testsupport::Captured captured;
        const int32_t a = ops().LoadSourceFromMemory("t7.tbl", t.data(), t.size(), Normal());
        const int32_t b = ops().LoadSourceFromMemory("t8.tbl", t.data(), t.size(), Normal());
        const std::string said = captured.Take();
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        EXPECT_EQ(ops().GetInt(a, "A", nullptr), c.a);
        EXPECT_EQ(ops().GetInt(b, "A", nullptr), c.a);
        // The first file's table, shared; one it includes lived only while it was read.
        EXPECT_EQ(ops().SymbolTableCount(), 1);
        EXPECT_EQ(alerts.Count(), 0u);
        if (c.named[0])
            EXPECT_EQ(said, dir + "/" + c.named + ": definition file includes itself; that include is left out\n");
        else
            EXPECT_EQ(said, "");
        ops().Release(a, 0);
        EXPECT_EQ(ops().GetInt(b, "A", nullptr), c.a);
        ops().Release(b, 0);
        EXPECT_EQ(ops().SymbolTableCount(), 0);
        EXPECT_EQ(ops().SymbolSetCount(), 0);
        EXPECT_EQ(ops().LiveSlotCount(), slots);
    }
}

TEST_F(ScrSymbolTest, TablesSharedAndFreedAtLastRelease) {
    int32_t a = LoadTable("t1.tbl");
    int32_t b = LoadTable("t2.tbl");
    // defs.scp once; base.scp lived only while defs.scp was read.
    EXPECT_EQ(ops().SymbolTableCount(), 1);
    EXPECT_EQ(ops().Release(a, 0), 2);
    EXPECT_EQ(ops().GetInt(b, "A", nullptr), 3);
    EXPECT_EQ(ops().SymbolTableCount(), 1);
    EXPECT_EQ(ops().Release(b, 0), 2);
    EXPECT_EQ(ops().SymbolTableCount(), 0);
    EXPECT_EQ(ops().SymbolSetCount(), 0);
    // An unknown include loads the slot without those symbols.
    const std::string t = "#include \"missing.scp\"\r\nx\r\n";
    int32_t c = ops().LoadSourceFromMemory("t3.tbl", t.data(), t.size(), Normal());
    EXPECT_GT(c, 0);
    EXPECT_EQ(ops().GetInt(c, "A", nullptr), 0);
}

TEST_F(ScrSymbolTest, EnumGrammarErrorsAlert) {
    Write("bad.scp", "enum One Two { A, B C }\r\n");
    const std::string t = "#include \"bad.scp\"\r\n";
    int32_t id = ops().LoadSourceFromMemory("t4.tbl", t.data(), t.size(), Normal());
    EXPECT_EQ(alerts.CountOf("enum hen\n"), 1u);
    EXPECT_EQ(alerts.CountOf("enum hen - phase5\n"), 1u);
    // Said by the file at fault.
    for (const std::string& file : alerts.Files()) EXPECT_EQ(file, dir + "/bad.scp");
    EXPECT_EQ(ops().GetInt(id, "B", nullptr), 1);
}

}  // namespace
}  // namespace scrtest
