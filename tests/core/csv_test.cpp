/*
 * Checks the table class that holds a CSV text or a .tbb file as one block of zero-terminated cell
 * texts with a pointer for each cell. Tables are loaded from memory or from a temporary folder,
 * turned into a plain grid of strings by GridOf and compared with the expected grid. Round trips
 * save a table in both forms and load it back, and a set of malformed binary files must be refused
 * without leaving memory allocated. The core and file systems have to be started before any of
 * this, which the fixture does once for the suite.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/csvbuffer.h"
#include "core/filesystem.h"
#include "fixtures/tbb_writer.h"
#include "libmisc/libcpu.h"

namespace {

using Grid = std::vector<std::vector<std::string>>;

// Starts the core and the file layer once for the suite and gives each test a folder that is
// deleted afterwards. The process id in its name keeps parallel runs apart.
class CsvTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoreSystemInit();
        FileSystemInit();
    }
    void SetUp() override {
        // The disk layer lower-cases paths: keep the folder name lower case.
        dir_ = std::filesystem::temp_directory_path() / ("csv_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    // The unnamed stream closes at the end of the statement, so a load that follows sees all the
    // bytes. An existing file of that name is replaced.
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(PathOf(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Reads in binary mode, so the exact line ends that SaveText wrote can be compared. A file
    // that cannot be opened gives an empty string.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Copies the cells row by row. GetCell takes the column first, while the grid is indexed by
    // row first. Each cell inside the table must have a text, because a string cannot be built
    // from a null pointer.
    static Grid GridOf(const CSVBuffer& t) {
        Grid g(size_t(t.rows), std::vector<std::string>(size_t(t.columns)));
        for (int r = 0; r < t.rows; ++r)
            for (int c = 0; c < t.columns; ++c) g[size_t(r)][size_t(c)] = t.GetCell(c, r);
        return g;
    }

    std::filesystem::path dir_;
};

TEST_F(CsvTest, ParsesText) {
    struct Case {
        const char* name;
        std::string text;
        Grid grid;
        int textSize;
    };
    // The last number is the size of the text block: the characters kept plus one zero for each
    // stored cell. "x,y" and z need 4 + 2 = 6. Padding cells add nothing, so the short row needs 5
    // * 2 = 10. Characters dropped after a closing quote still take room: ab, cd and e with two
    // zeros make 7.
    const Case cases[] = {
        {"short row padded", "a,b,c\r\nd,e\r\n", {{"a", "b", "c"}, {"d", "e", ""}}, 10},
        {"trailing comma makes no cell", "1,2,\r\n3\r\n", {{"1", "2"}, {"3", ""}}, 6},
        {"quoted comma kept", "\"x,y\",z\r\n", {{"x,y", "z"}}, 6},
        {"text after closing quote dropped", "\"ab\"cd,e\n", {{"ab", "e"}}, 7},
        {"doubled quote is no escape", "\"a\"\"b\",c", {{"a", "c"}}, 7},
        {"empty lines vanish", "a\r\n\r\n\n\r\nb\r\n", {{"a"}, {"b"}}, 4},
        {"line end at the start", "\r\n\r\na,b\r\n", {{"", ""}, {"a", "b"}}, 4},
        {"empty cells stored", ",,x\n", {{"", "", "x"}}, 4},
        {"no final line end", "a,b", {{"a", "b"}}, 4},
        {"text ends in a comma", "a,", {{"a"}}, 2},
        {"unclosed quote keeps its text", "a,\"bc\r\nd", {{"a", "bc\r\nd"}}, 8},
        {"quoted line ends kept", "\"1\n2\"\n", {{"1\n2"}}, 4},
        {"double-byte characters are never separators", "\x81,\x82\"\x83\n,x\n",
         {{"\x81,\x82\"\x83\n", "x"}}, 9},
    };
    for (const Case& c : cases) {
        CSVBuffer t;
        // The length is passed along, so the parser must not count on a zero after the text.
        ASSERT_EQ(t.LoadTextFromMemory(c.text.data(), c.text.size()), 1) << c.name;
        EXPECT_EQ(GridOf(t), c.grid) << c.name;
        EXPECT_EQ(t.textSize, c.textSize) << c.name;
        EXPECT_EQ(t.text[t.textSize - 1], 0) << c.name;
        t.Release();
    }
}

TEST_F(CsvTest, PaddingSharesTheLastByte) {
    CSVBuffer t;
    const std::string text = "a,b,c\r\nd\r\n";
    ASSERT_EQ(t.LoadTextFromMemory(text.data(), text.size()), 1);
    // The block holds a, b, c and d with a zero after each, 8 bytes. Both missing cells of row 1
    // point at text[7], the zero that ends "d", so they read as empty without storage of their
    // own.
    EXPECT_EQ(t.GetCell(1, 1), t.text + t.textSize - 1);
    EXPECT_EQ(t.GetCell(2, 1), t.text + t.textSize - 1);
    t.Release();
}

TEST_F(CsvTest, GettersAndNeutralValues) {
    CSVBuffer t;
    // A hex number may come with or without the 0x prefix; "0y5" stops after its leading 0. GetInt
    // likewise stops at the first character that is no digit.
    const std::string text = "0x1F,1f,0y5,-12abc,2.5,hello\r\n";
    ASSERT_EQ(t.LoadTextFromMemory(text.data(), text.size()), 1);
    EXPECT_EQ(t.GetHex(0, 0), 31);
    EXPECT_EQ(t.GetHex(1, 0), 31);
    EXPECT_EQ(t.GetHex(2, 0), 0);
    EXPECT_EQ(t.GetInt(3, 0), -12);
    EXPECT_FLOAT_EQ(t.GetFloat(4, 0), 2.5f);
    char buf[32] = "junk";
    EXPECT_EQ(t.CopyCell(buf, 5, 0), 1);
    EXPECT_STREQ(buf, "hello");
    // The 4 is the size of the destination, including the final zero, so three characters of
    // "hello" fit.
    EXPECT_EQ(t.CopyCell(buf, 4, 5, 0), 1);
    EXPECT_STREQ(buf, "hel");

    // Outside the grid (and on an empty record) every getter is neutral.
    CSVBuffer empty;
    struct At {
        const CSVBuffer* table;
        int column, row;
    };
    // The table has columns 0 to 5 and the single row 0, so 6 and 1 are the first indices past
    // each end.
    const At outside[] = {{&t, 6, 0}, {&t, 0, 1}, {&t, -1, 0}, {&t, 0, -1}, {&empty, 0, 0}};
    for (const At& a : outside) {
        EXPECT_EQ(a.table->GetCell(a.column, a.row), nullptr);
        EXPECT_EQ(a.table->GetInt(a.column, a.row), 0);
        EXPECT_EQ(a.table->GetFloat(a.column, a.row), 0.0f);
        EXPECT_EQ(a.table->GetHex(a.column, a.row), 0);
        // Refill the buffer each time, so that an empty result proves CopyCell wrote to it even
        // though it returned 0.
        std::strcpy(buf, "junk");
        EXPECT_EQ(a.table->CopyCell(buf, a.column, a.row), 0);
        EXPECT_STREQ(buf, "");
    }
    int c = -1, r = -1;
    empty.GetSize(c, r);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 0);
    t.GetSize(c, r);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(r, 1);
    t.Release();
    EXPECT_FALSE(t.IsLoaded());
}

TEST_F(CsvTest, BinaryAndTextRoundTrip) {
    CSVBuffer t;
    const std::string text = "id,name,price\r\n1,\"Potion, small\",30\r\n2,Ether\r\n\r\n//note\r\n";
    ASSERT_EQ(t.LoadTextFromMemory(text.data(), text.size()), 1);

    ASSERT_EQ(t.SaveBinary(PathOf("items.tbb").c_str()), 1);
    CSVBuffer b;
    ASSERT_EQ(b.LoadBinary(PathOf("items.tbb").c_str()), 1);
    EXPECT_EQ(GridOf(b), GridOf(t));
    EXPECT_EQ(b.textSize, t.textSize);
    EXPECT_FALSE(b.IsDifferent(t));
    EXPECT_EQ(b.GetCell(2, 2), b.text + b.textSize - 1);  // padding stays shared

    ASSERT_EQ(t.SaveText(PathOf("items.csv").c_str()), 1);
    // Numbers are written bare and other cells in quotes, with padding written out as "". Each
    // cell is followed by a comma, also the last one, which loads back correctly because a
    // trailing comma makes no cell.
    EXPECT_EQ(ReadFile("items.csv"),
              "\"id\",\"name\",\"price\",\r\n1,\"Potion, small\",30,\r\n2,\"Ether\",\"\",\r\n"
              "\"//note\",\"\",\"\",\r\n");
    CSVBuffer again;
    ASSERT_EQ(again.LoadText(PathOf("items.csv").c_str()), 1);
    EXPECT_EQ(GridOf(again), GridOf(t));

    // A changed cell is noticed.
    b.text[0] = 'I';
    EXPECT_TRUE(b.IsDifferent(t));

    // Tables written by the fixture writer load the same way.
    WriteFile("grid.tbb", fixtures::TbbTable({{"a", "b"}, {"c"}}));
    CSVBuffer g;
    ASSERT_EQ(g.LoadBinary(PathOf("grid.tbb").c_str()), 1);
    EXPECT_EQ(GridOf(g), (Grid{{"a", "b"}, {"c", ""}}));

    CSVBuffer missing;
    EXPECT_EQ(missing.LoadBinary(PathOf("absent.tbb").c_str()), 0);
    EXPECT_EQ(missing.LoadText(PathOf("absent.csv").c_str()), 0);
    EXPECT_FALSE(missing.IsLoaded());

    t.Release();
    b.Release();
    again.Release();
    g.Release();
}

// Bad .tbb files are refused whole: result 0, empty record, nothing left allocated.
TEST_F(CsvTest, RefusesMalformedBinary) {
    using fixtures::TbbRaw;
    // The explicit length 4 is needed, since the constructor would otherwise stop at the first
    // zero. The cells start at offsets 0 and 2.
    const std::string ab("a\0b\0", 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Most rows break one field of a valid table. 65536 * 65536 is 2 to the power 32, which wraps
    // to 0 in 32 bits and would then agree with the empty offset list. Offset 4 is one past the
    // last byte, 3. In the unterminated text the cell at offset 2 would run off the end.
    std::vector<Case> cases = {
        {"empty file", {}},
        {"short header", {1, 0, 0, 0, 1, 0, 0, 0}},
        {"negative columns", TbbRaw(-1, 1, 4, ab, {0})},
        {"negative rows", TbbRaw(1, -2, 4, ab, {0, 2})},
        {"negative text size", TbbRaw(1, 1, -4, ab, {0})},
        {"count overflows 32 bits", TbbRaw(65536, 65536, 4, ab, {})},
        {"text size past the end", TbbRaw(2, 1, 40, ab, {0, 2})},
        {"missing offset", TbbRaw(2, 1, 4, ab, {0})},
        {"offset at the text size", TbbRaw(2, 1, 4, ab, {0, 4})},
        {"negative offset", TbbRaw(2, 1, 4, ab, {-1, 2})},
        {"text not terminated", TbbRaw(2, 1, 4, std::string("a\0bc", 4), {0, 2})},
        {"cells without text", TbbRaw(1, 1, 0, "", {0})},
    };
    // Nothing is released in the loop, so memory kept by a refused load would show up as a smaller
    // total afterwards.
    const int32_t freeBefore = CoreHeap().FreeTotal();
    for (const Case& c : cases) {
        WriteFile("bad.tbb", c.bytes);
        CSVBuffer t;
        // The pointer is deliberately invalid: a load that tried to free or read the old text
        // would crash here.
        t.text = reinterpret_cast<char*>(1);  // a load starts from an empty record
        EXPECT_EQ(t.LoadBinary(PathOf("bad.tbb").c_str()), 0) << c.name;
        EXPECT_FALSE(t.IsLoaded()) << c.name;
        EXPECT_EQ(t.cells, nullptr) << c.name;
        EXPECT_EQ(t.GetCell(0, 0), nullptr) << c.name;
        EXPECT_EQ(t.LoadBinaryFromMemory(c.bytes.data(), c.bytes.size()), 0) << c.name;
    }
    EXPECT_EQ(CoreHeap().FreeTotal(), freeBefore);

    // The same shapes made well-formed do load.
    CSVBuffer ok;
    const std::vector<uint8_t> good = TbbRaw(2, 1, 4, ab, {0, 2});
    EXPECT_EQ(ok.LoadBinaryFromMemory(good.data(), good.size()), 1);
    EXPECT_STREQ(ok.GetCell(1, 0), "b");
    ok.Release();

    // Rows without a column are empty rows, however many the header states.
    const std::vector<uint8_t> noColumns = TbbRaw(0, 0x7FFFFFFF, 0, "", {});
    // The load succeeds but sets rows to 0, so a loop over the rows does not run 0x7FFFFFFF times.
    ASSERT_EQ(ok.LoadBinaryFromMemory(noColumns.data(), noColumns.size()), 1);
    EXPECT_EQ(ok.rows, 0);
    EXPECT_EQ(ok.GetCell(0, 0), nullptr);
    ok.Release();

    // Stored files may carry padding after the offsets.
    std::vector<uint8_t> padded = TbbRaw(2, 1, 4, ab, {0, 2, 0});
    padded.insert(padded.end(), 9, 0xCD);
    WriteFile("padded.tbb", padded);
    EXPECT_EQ(ok.LoadBinary(PathOf("padded.tbb").c_str()), 1);
    EXPECT_STREQ(ok.GetCell(0, 0), "a");
    EXPECT_STREQ(ok.GetCell(1, 0), "b");
    ok.Release();
}

}  // namespace
