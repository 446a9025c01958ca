// The puzzle table: the magic decides, any version is accepted, look-ups by
// id, piece index and name offset, and areas that do not lie inside the file.
#include <cstring>

#include "core/bytes.h"
#include "field/puzzletable.h"
#include "table_support.h"
#include "support/scoped.h"

namespace tabletest {
namespace {

// Info and piece rows are raw words in file order, so the expectations below can be checked
// against them. In the first info row the 2 is the piece count, the 0 after it the first piece and
// the next 1 startAtTarget. Both pieces share one name offset. The last row repeats id 4 with
// another flag, 702, so a look-up that took the last match would show.
std::vector<uint8_t> TwoPuzzles(int32_t version = 257) {
    fixtures::PuzzleFileBuilder b;
    const int32_t board = b.Name("board01"), piece = b.Name("leaf"), empty = b.Name("empty_board");
    b.Piece({-1, piece, 8, 9, -8, -9, 8, 9, 20, 30, 100, 110});
    b.Piece({650, piece, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    b.Info({4, board, 700, kPuzzleRotate | kPuzzleTwist, 2, 0, 1, 0, 1, 0});
    b.Info({9, empty, 701, 0, 0, 0, 0, 1, 0, 1});  // no pieces
    b.Info({4, empty, 702, 0, 0, 0, 0, 0, 0, 0});  // same id as the first
    return b.Bytes(version);
}

class PuzzleTableTest : public TableTest {
protected:
    // Runs even when an ASSERT ends a test early, so a loaded block does not outlive its test. A
    // test that has already released its table passes through here again, so releasing an empty
    // table must do no harm.
    void TearDown() override {
        ReleasePuzzleTable(table);
        TableTest::TearDown();
    }
    PuzzleTable table;
};

TEST_F(PuzzleTableTest, LoadsAndFindsPuzzles) {
    File("text/puzzle.dat", TwoPuzzles());
    ASSERT_EQ(InitPuzzleTable(table, (dir + "/text/puzzle.dat").c_str()), 1);
    ASSERT_NE(table.block, nullptr);
    // The header is read in place at the start of the block, so its pointer is good only until the
    // release.
    EXPECT_EQ(static_cast<const void*>(table.header), table.block);
    EXPECT_EQ(table.header->version, 257);
    EXPECT_EQ(table.infoCount, 3);
    // The file header gives the number of puzzles but none for the pieces, so this count has to
    // follow from the room between the piece area and the infos: 96 bytes at 48 each make 2.
    EXPECT_EQ(table.pieceCount, 2);
    // Duplicate ids: the first in file order.
    const PuzzleInfo* first = FindPuzzleInfo(table, 4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->resultFlag, 700);
    EXPECT_EQ(first->options, kPuzzleRotate | kPuzzleTwist);
    EXPECT_EQ(first->startAtTarget, 1);
    EXPECT_STREQ(GetPuzzleName(table, first->nameOffset), "board01");
    // firstPiece indexes the one array that all puzzles share, so the second piece of this puzzle
    // is 0 + 1.
    const PuzzlePieceDef* p = GetPuzzlePiece(table, first->firstPiece + 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->availableFlag, 650);
    EXPECT_EQ(p->targetY, 10);
    EXPECT_STREQ(GetPuzzleName(table, GetPuzzlePiece(table, 0)->nameOffset), "leaf");
    EXPECT_EQ(GetPuzzlePiece(table, 0)->hitTop, -9);
    // A puzzle without pieces is found all the same.
    const PuzzleInfo* none = FindPuzzleInfo(table, 9);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->pieceCount, 0);
    EXPECT_EQ(none->ownMusic, 1);
    EXPECT_EQ(FindPuzzleInfo(table, 5), nullptr);
    // Two pieces make 0 and 1 the valid indices; 2 is the first one past the end.
    EXPECT_EQ(GetPuzzlePiece(table, 2), nullptr);
    EXPECT_EQ(GetPuzzlePiece(table, -1), nullptr);
    EXPECT_EQ(GetPuzzleName(table, 1000), nullptr);

    // After the release even arguments that worked above, id 4 and piece 0, must give null and not
    // a pointer into the old block.
    ReleasePuzzleTable(table);
    EXPECT_EQ(table.block, nullptr);
    EXPECT_EQ(table.infos, nullptr);
    EXPECT_EQ(FindPuzzleInfo(table, 4), nullptr);
    EXPECT_EQ(GetPuzzlePiece(table, 0), nullptr);
    EXPECT_EQ(GetPuzzleName(table, 0), nullptr);
}

TEST_F(PuzzleTableTest, AnyVersionIsAccepted) {
    for (int32_t version : {0, 1, 256, -5}) {
        const std::vector<uint8_t> bytes = TwoPuzzles(version);
        ASSERT_EQ(LoadPuzzleTableFromMemory(table, bytes.data(), bytes.size()), 1) << version;
        EXPECT_NE(FindPuzzleInfo(table, 9), nullptr);
        // Each round starts from an empty holder, so a puzzle left over from the previous version
        // cannot satisfy the look-up.
        ReleasePuzzleTable(table);
    }
}

TEST_F(PuzzleTableTest, RefusedFilesLeaveTheHolderEmpty) {
    const std::vector<uint8_t> good = TwoPuzzles();
    // Copies the good file and overwrites the four bytes at one offset, low byte first, so each
    // case has a single damaged word. Offset 16 is the info count, 20 the start of the names, 24
    // that of the pieces and 28 that of the infos.
    auto with = [&](size_t at, int32_t value) {
        std::vector<uint8_t> b = good;
        b[at] = uint8_t(value);
        b[at + 1] = uint8_t(value >> 8);
        b[at + 2] = uint8_t(value >> 16);
        b[at + 3] = uint8_t(uint32_t(value) >> 24);
        return b;
    };
    std::vector<uint8_t> foreign = good;
    // Only the last of the eight magic bytes differs, so a comparison of a shorter prefix would
    // let this file through.
    foreign[7] = 'X';
    std::vector<uint8_t> cut = good;
    // The infos are the last area, so losing one byte leaves the last info incomplete while all
    // header words still look right.
    cut.resize(cut.size() - 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"foreign magic", foreign},
        {"magic only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"infos cut short", cut},
        {"info count past the end", with(16, 4)},
        {"negative info count", with(16, -1)},
        {"name area inside the header", with(20, 8)},
        {"pieces before the names", with(24, 16)},
        {"pieces past the infos", with(24, 400)},
        {"infos past the end", with(28, 100000)},
        {"misaligned pieces", with(24, 53)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadPuzzleTableFromMemory(table, c.bytes.data(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(table.block, nullptr) << c.what;
        EXPECT_EQ(table.names, nullptr) << c.what;
        EXPECT_EQ(FindPuzzleInfo(table, 4), nullptr) << c.what;
    }
    // Loading from memory reports failure by its result alone; the alerts checked further down
    // come from InitPuzzleTable, which knows the path.
    EXPECT_EQ(alerts.Count(), 0u);
    // From a file: one without the magic (foreign or empty) leaves the table
    // empty without a message (one line on the error stream); one with the
    // magic whose areas do not hold is damaged, said naming it; a file that
    // is not there is not said.
    const std::string path = dir + "/text/puzzle.dat";
    for (const std::vector<uint8_t>& bytes : {foreign, std::vector<uint8_t>()}) {
        File("text/puzzle.dat", bytes);
        testsupport::Captured captured;
        EXPECT_EQ(InitPuzzleTable(table, path.c_str()), 0);
        EXPECT_EQ(captured.Take(), path + ": no puzzle table (no magic); no puzzles\n");
        EXPECT_EQ(table.block, nullptr);
        EXPECT_EQ(alerts.Count(), 0u);
    }
    File("text/puzzle.dat", cut);
    EXPECT_EQ(InitPuzzleTable(table, path.c_str()), 0);
    EXPECT_EQ(table.block, nullptr);
    EXPECT_EQ(alerts.Files(), std::vector<std::string>{path});
    // The count stays at 1 from the damaged file before, which shows that the missing file added
    // no alert.
    EXPECT_EQ(InitPuzzleTable(table, (dir + "/text/none.dat").c_str()), 0);
    EXPECT_EQ(table.header, nullptr);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(PuzzleTableTest, RunsAndNamesMustLieInsideTheirAreas) {
    // One puzzle whose words are changed one at a time.
    auto file = [](int32_t name, int32_t count, int32_t first, int32_t pieceName, bool terminated = true) {
        std::vector<uint8_t> b;
        for (char c : std::string("ZUMPUZZH")) b.push_back(uint8_t(c));
        // After the magic come six words: 0, the version, one info, then the area offsets. Names
        // start at 32, right behind the header, pieces at 40 and infos at 40 + 2 * 48 = 136.
        for (int32_t w : {0, 257, 1, 32, 40, 40 + 48 * 2}) AppendU32LE(b, uint32_t(w));
        for (char c : std::string("abc")) b.push_back(uint8_t(c));
        b.push_back(0);
        for (char c : std::string("de")) b.push_back(uint8_t(c));
        b.push_back(0);
        b.push_back(0);
        // Bytes 38 and 39 are the last two of the name area. Overwriting both zeros turns "de" at
        // name offset 4 into "defg", which runs up to the pieces without an end, while "abc" at
        // offset 0 stays sound.
        if (!terminated) b[38] = 'f', b[39] = 'g';
        for (int p = 0; p < 2; ++p)
            for (int32_t w : {-1, pieceName, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) AppendU32LE(b, uint32_t(w));
        for (int32_t w : {1, name, 700, 0, count, first, 0, 0, 1, 0}) AppendU32LE(b, uint32_t(w));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int loads;
    };
    // The name area is 8 bytes long, so offset 8 is the first one outside. With two pieces, first
    // 1 and count 2 would end at 3. First -1 with count 1 ends at 0, so checking only the end of
    // the run would miss it. A count of 0 makes the first piece irrelevant, so 99 is accepted.
    const Case cases[] = {
        {"sound", file(0, 2, 0, 0), 1},
        {"no pieces anywhere", file(4, 0, 99, 4), 1},
        {"pieces past the array", file(0, 2, 1, 0), 0},
        {"negative first piece", file(0, 1, -1, 0), 0},
        {"negative piece count", file(0, -1, 0, 0), 0},
        {"info name past the area", file(8, 1, 0, 0), 0},
        {"negative name offset", file(-4, 1, 0, 0), 0},
        {"piece name past the area", file(0, 1, 0, 9), 0},
        {"name without its end", file(4, 1, 0, 0, false), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadPuzzleTableFromMemory(table, c.bytes.data(), c.bytes.size()), c.loads) << c.what;
        EXPECT_EQ(table.block != nullptr, c.loads == 1) << c.what;
        ReleasePuzzleTable(table);
    }
}

}  // namespace
}  // namespace tabletest
