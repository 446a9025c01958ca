// Reading, seeking and writing through CSafeFile: the read windows of disk
// files, every kind's positions, and compressed blocks.
#include <cstring>

#include "core/lz.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"
#include "platform/fs.h"

using namespace filetest;

namespace {

using SafeFileTest = FileLayerTest;

// A little over six read windows of 0x8000 bytes, which leaves room for full windows far from
// either end.
constexpr int kFileBytes = 200000;

// One optional seek followed by one read, with the window state expected after the read. As -1
// stands for no seek, a step cannot seek by a negative distance.
struct Step {
    int64_t seek;  // -1: none
    int whence;
    int read;
    int expectRead;
    int64_t expectWindowStart;  // -2: not checked
    int expectWindowLength;     // -1: not checked
};

struct WindowCase {
    const char* what;
    std::vector<Step> steps;
};

// The test keeps its own file position and checks the bytes of each read and Tell against it, so a
// wrong window shows up as wrong data too.
TEST_F(SafeFileTest, BufferedWindowCases) {
    const std::vector<uint8_t> data = Pattern(kFileBytes, 9);
    ASSERT_TRUE(fixtures::WriteBytes(Path("w.bin"), data));
    // A window starts exactly where a read needed it, not on a multiple of 0x8000: after 10 bytes,
    // a relative seek of 0x10000 refills at 0x1000A. A read first takes what the window still has.
    // In the first case 0x8000 bytes from position 100 take 32668 from the window and 100 from the
    // next one, at 0x8000. With nothing usable in the window, reads of 0x8000 and 0x9000 bytes
    // bypass it and leave it empty.
    const std::vector<WindowCase> cases = {
        {"small read fills the window, a window's worth crosses into the next",
         {{-1, 0, 100, 100, 0, 0x8000}, {-1, 0, 0x8000, 0x8000, 0x8000, 0x8000}}},
        {"reading backwards refills at the new position",
         {{50000, 0, 10, 10, 50000, 0x8000}, {10, 0, 10, 10, 10, 0x8000}}},
        {"a big read on an empty window goes straight to the file",
         {{-1, 0, 0x9000, 0x9000, -2, 0}, {-1, 0, 10, 10, 0x9000, 0x8000}}},
        {"a relative seek far ahead refills at the position",
         {{-1, 0, 10, 10, 0, 0x8000}, {0x10000, 1, 10, 10, 0x1000A, 0x8000}}},
        {"a relative seek inside the window keeps it",
         {{-1, 0, 10, 10, 0, 0x8000}, {0x100, 1, 10, 10, 0, 0x8000}}},
        {"a read just past the window continues with the next one",
         {{-1, 0, 0x7FF0, 0x7FF0, 0, 0x8000}, {-1, 0, 0x20, 0x20, 0x8000, 0x8000}}},
        {"a big read after the window is direct",
         {{-1, 0, 0x10, 0x10, 0, 0x8000}, {0x8000, 0, 0x8000, 0x8000, -2, 0}}},
        {"the end of the file gives short reads",
         {{kFileBytes - 5, 0, 10, 5, kFileBytes, 0}, {-1, 0, 10, 0, -2, -1}}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        CSafeFile f;
        ASSERT_EQ(f.Open(Path("w.bin").c_str(), "rb"), 1);
        ASSERT_EQ(f.buffered, 1);
        int64_t expected = 0;
        for (const Step& s : c.steps) {
            if (s.seek >= 0) {
                f.Seek(s.seek, s.whence);
                expected = s.whence == 1 ? expected + s.seek : s.seek;
            }
            std::vector<uint8_t> got(static_cast<size_t>(s.read));
            ASSERT_EQ(f.Read(got.data(), 1, s.read), s.expectRead);
            EXPECT_EQ(0, std::memcmp(got.data(), data.data() + expected, static_cast<size_t>(s.expectRead)));
            expected += s.expectRead;
            // Tell reports the position of the caller, not that of the file underneath, which the
            // window has read ahead.
            EXPECT_EQ(f.Tell(), expected);
            if (s.expectWindowStart != -2) {
                EXPECT_EQ(f.windowStart, s.expectWindowStart);
            }
            if (s.expectWindowLength != -1) {
                EXPECT_EQ(f.windowLength, s.expectWindowLength);
            }
        }
        f.Close();
    }
}

TEST_F(SafeFileTest, NinthBufferedOpenRaisesTheOverflowAlertAndStillReads) {
    const std::vector<uint8_t> data = Pattern(50000, 4);
    ASSERT_TRUE(fixtures::WriteBytes(Path("n.bin"), data));
    // Windows belong to handles, not files: eight opens of one file use them all up.
    CSafeFile files[9];
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(files[i].Open(Path("n.bin").c_str(), "rb"), 1);
        EXPECT_EQ(files[i].buffered, 1);
    }
    plat::AlertSink alerts;
    ASSERT_EQ(files[8].Open(Path("n.bin").c_str(), "rb"), 1);
    EXPECT_EQ(alerts.CountOf("fopen over ----- CSafeFileBase Spec OverFlow\n"), 1u);
    // The ninth handle works without a window, so its Seek and Read must go to the file itself.
    EXPECT_EQ(files[8].buffered, 0);
    EXPECT_EQ(files[8].GetSize(), 50000);
    std::vector<uint8_t> got(50000);
    files[8].Seek(100, 0);
    EXPECT_EQ(files[8].Read(got.data(), 1, 10), 10);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 100, 10));
    // A window given back serves the next open.
    files[3].Close();
    CSafeFile again;
    ASSERT_EQ(again.Open(Path("n.bin").c_str(), "rb"), 1);
    EXPECT_EQ(again.buffered, 1);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(SafeFileTest, EveryKindSeeksTellsAndEndsAlike) {
    const std::vector<uint8_t> data = Pattern(777, 5);
    ASSERT_TRUE(fixtures::WriteBytes(Path("d.bin"), data));
    // Both members live in one module; the true in o.bin's entry makes it open as kSafeFileOwned
    // rather than kSafeFileModule.
    std::vector<uint8_t> module =
        fixtures::BuildModule({{"m.bin", data}, {"o.bin", data, true}});
    Mount(MakeCCLmImage(module.data(), static_cast<uint32_t>(module.size())), 0);
    void* block = CoreMalloc(777, "test");
    std::memcpy(block, data.data(), 777);
    // AddLoadCC reports success with 0, while Open and SetCCLm use 1. The block is not freed here;
    // the cache is reset in TearDown.
    ASSERT_EQ(AddLoadCC("c.bin", block, 777), 0);

    struct Kind {
        std::string path;
        uint32_t kind;
        bool pack;
    };
    const Kind kinds[] = {{Path("d.bin"), kSafeFileDisk, false},
                          {"c.bin", kSafeFileCache, false},
                          {"m.bin", kSafeFileModule, false},
                          {"o.bin", kSafeFileOwned, false},
                          {Path("p/p.bin"), kSafeFilePack, true}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.path);
        if (k.pack) {
            // p/a.bin is listed ahead of the tested member, so positions have to count from the
            // member's start and not from the archive's.
            ASSERT_TRUE(fixtures::WritePack(dir, {{"p/a.bin", Pattern(3000)}, {"p/p.bin", data}}));
            ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);
        }
        CSafeFile f;
        ASSERT_EQ(f.Open(k.path.c_str(), "rb"), 1);
        EXPECT_EQ(f.kind, k.kind);
        EXPECT_EQ(f.GetSize(), 777);
        f.Seek(0, 2);
        EXPECT_EQ(f.Tell(), 777);
        // Eof is already 1 on reaching the end, without the failed read that C's feof would need
        // first.
        EXPECT_EQ(f.Eof(), 1);
        f.Seek(-7, 2);
        uint8_t tail[10];
        EXPECT_EQ(f.Read(tail, 1, 10), 7);
        EXPECT_EQ(0, std::memcmp(tail, data.data() + 770, 7));
        f.Seek(3, 0);
        f.Seek(4, 1);
        EXPECT_EQ(f.Tell(), 7);
        EXPECT_EQ(f.Eof(), 0);
        uint8_t one = 0;
        EXPECT_EQ(f.Read(&one, 1, 1), 1);
        EXPECT_EQ(one, data[7]);
        f.Seek(5000, 0);
        EXPECT_EQ(f.Read(tail, 1, 4), 0);
        EXPECT_EQ(f.Eof(), 1);
        f.Seek(-50, 0);  // before the start: nothing is read
        EXPECT_EQ(f.Read(tail, 1, 4), 0);
        if (f.IsMemoryResident()) {
            f.Seek(0, 0);
            // For kinds held in memory a null destination skips: the position moves on by the
            // count and nothing is copied.
            EXPECT_EQ(f.Read(nullptr, 1, 100), 100);
            EXPECT_EQ(f.Tell(), 100);
        }
        f.Close();
        EXPECT_EQ(f.GetSize(), 0);
        EXPECT_EQ(f.Read(tail, 1, 4), 0);
    }
}

// A compressed block whose packed length is exactly length (the stream padded with zeros).
std::vector<uint8_t> BlockOfLength(const std::vector<uint8_t>& data, uint32_t length) {
    std::vector<uint8_t> block(4 + LzCompressBound(static_cast<uint32_t>(data.size())));
    block.resize(LzWriteBlock(data.data(), static_cast<uint32_t>(data.size()), block.data()));
    // A stream already longer than length would lose its end in the resize below.
    EXPECT_LE(block.size(), 4u + length);
    block.resize(4 + length, 0);
    // The stored length leaves out its own four bytes and counts the zero padding, so a reader
    // moves past the padding too.
    fixtures::PutU32(block, 0, length);
    return block;
}

TEST_F(SafeFileTest, CompressedReadBoundaryOfTheSharedInputBuffer) {
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i / 7) % 13);
    // A packed length of 0x80000 still fits the shared input buffer; one byte more needs a
    // temporary block.
    for (uint32_t length : {0x80000u, 0x80001u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> file = BlockOfLength(data, length);
        file.insert(file.end(), {'e', 'n', 'd'});
        ASSERT_TRUE(fixtures::WriteBytes(Path("z.bin"), file));
        CSafeFile f;
        ASSERT_EQ(f.Open(Path("z.bin").c_str(), "rb"), 1);
        // The peek returns the unpacked size, 300000, and leaves the position at the start of the
        // block.
        EXPECT_EQ(f.PeekBlockHeader(), data.size());
        EXPECT_EQ(f.Tell(), 0);
        uint32_t before = SafeFileTempBlockCount();
        std::vector<uint8_t> out(data.size());
        ASSERT_EQ(f.ReadCompressed(out.data(), static_cast<int>(out.size())), static_cast<int>(data.size()));
        EXPECT_EQ(out, data);
        EXPECT_EQ(SafeFileTempBlockCount() - before, length > 0x80000 ? 1u : 0u);
        char tail[3];
        // Reading "end" proves that the position is at 4 + length, behind the padding, and not
        // where the packed stream itself ended.
        EXPECT_EQ(f.Read(tail, 1, 3), 3);
        EXPECT_EQ(std::string(tail, 3), "end");
        f.Close();
    }
}

TEST_F(SafeFileTest, CompressedReadRefusesMoreThanItsDestinationHolds) {
    std::vector<uint8_t> data(5000, 'q');
    std::vector<uint8_t> block = BlockOfLength(data, 200);
    std::vector<uint8_t> cut(block.begin(), block.begin() + 50);  // packed length past the end
    ASSERT_TRUE(fixtures::WriteBytes(Path("b.bin"), block));
    ASSERT_TRUE(fixtures::WriteBytes(Path("cut.bin"), cut));
    void* cached = CoreMalloc(static_cast<uint32_t>(block.size()), "test");
    std::memcpy(cached, block.data(), block.size());
    ASSERT_EQ(AddLoadCC("b2.bin", cached, static_cast<uint32_t>(block.size())), 0);
    void* cachedCut = CoreMalloc(static_cast<uint32_t>(cut.size()), "test");
    std::memcpy(cachedCut, cut.data(), cut.size());
    ASSERT_EQ(AddLoadCC("cut2.bin", cachedCut, static_cast<uint32_t>(cut.size())), 0);

    for (const std::string& path : {Path("b.bin"), std::string("b2.bin")}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> out(5000);
        CSafeFile f;
        ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
        plat::AlertSink alerts;
        // One byte too little is enough for a refusal: 5000 bytes do not go into 4999, and the
        // result is 0 rather than a partial count.
        EXPECT_EQ(f.ReadCompressed(out.data(), 4999), 0);
        EXPECT_EQ(alerts.CountOf("解凍失敗"), 1u);
        // The second try has to start at the header again, wherever the failed read left the
        // position.
        f.Seek(0, 0);
        EXPECT_EQ(f.ReadCompressed(out.data(), 5000), 5000);
        EXPECT_EQ(out, data);
        f.Close();
    }
    for (const std::string& path : {Path("cut.bin"), std::string("cut2.bin")}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> out(5000);
        CSafeFile f;
        ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
        plat::AlertSink alerts;
        // The destination is large enough here; the missing input alone makes the read fail.
        EXPECT_EQ(f.ReadCompressed(out.data(), 5000), 0);
        EXPECT_EQ(alerts.CountOf("解凍失敗"), 1u);
        f.Close();
    }
}

TEST_F(SafeFileTest, WrittenBlocksReadBack) {
    std::vector<uint8_t> data = Pattern(40000, 8);
    for (size_t i = 0; i < data.size(); i += 2) data[i] = 0;
    CSafeFile w;
    ASSERT_EQ(w.Open(Path("o.bin").c_str(), "wb"), 1);
    EXPECT_EQ(w.GetSize(), 0);
    // A sized block is a little-endian length, here 4, then that many bytes, eight in all.
    uint8_t sized[8] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    EXPECT_EQ(w.Write(sized, 1, 8), 8);
    int packed = w.WriteCompressed(data.data(), 1, static_cast<int>(data.size()));
    EXPECT_GT(packed, 4);
    EXPECT_EQ(w.Write("!", 1, 1), 1);
    w.Close();

    CSafeFile r;
    ASSERT_EQ(r.Open(Path("o.bin").c_str(), "rb"), 1);
    EXPECT_EQ(r.Write("x", 1, 1), 0);  // not a write handle
    // Skipping goes by the length stored in the file and ends at 8; the argument just comes back
    // as the result.
    EXPECT_EQ(r.SkipSizedBlock(42), 42);
    EXPECT_EQ(r.Tell(), 8);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(r.ReadCompressed(out.data(), static_cast<int>(out.size())), static_cast<int>(data.size()));
    EXPECT_EQ(out, data);
    char bang = 0;
    EXPECT_EQ(r.Read(&bang, 1, 1), 1);
    EXPECT_EQ(bang, '!');
    EXPECT_EQ(r.Eof(), 1);
    r.Close();
}

TEST_F(SafeFileTest, MixedCaseAndBackslashPathsReachTheDisk) {
    ASSERT_TRUE(plat::CreateDirectories(Path("Data/System")));
    ASSERT_TRUE(fixtures::WriteBytes(Path("Data/System/Font.ITF"), Text("font")));
    CSafeFile f;
    // Neither the case nor the separators match the names on disk, so the lookup has to find each
    // folder regardless of both.
    ASSERT_EQ(f.Open((dir + "\\data\\SYSTEM/font.itf").c_str(), "rb"), 1);
    EXPECT_EQ(ReadAll(f), "font");
    EXPECT_STREQ(f.name, "font");
    f.Close();
    EXPECT_EQ(GetFileSizeByName((dir + "/DATA/system/FONT.ITF").c_str()), 4u);
    // A created file takes a lower-case name in the existing folder.
    ASSERT_EQ(f.Open((dir + "/DATA\\system\\Save.DAT").c_str(), "wb"), 1);
    f.Close();
    // The listing gives the name as stored on disk and shows that the file landed in the existing
    // folder despite the different spelling of the path.
    std::vector<plat::DirEntry> listed = plat::ListDirectory(Path("Data/System"), "save*");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "save.dat");
}

}  // namespace

namespace {

TEST_F(SafeFileTest, WholeFileReads) {
    const std::vector<uint8_t> data = Pattern(kFileBytes, 3);
    ASSERT_TRUE(fixtures::WriteBytes(Path("whole.bin"), data));
    ASSERT_TRUE(fixtures::WriteBytes(Path("empty.bin"), {}));
    std::vector<uint8_t> out{1, 2, 3};
    // Old contents must be replaced, not added to; a failed read empties the vector as well.
    EXPECT_TRUE(ReadWholeFile(Path("whole.bin").c_str(), &out));
    EXPECT_EQ(out, data);
    // An empty file and a missing one both give an empty vector, and just the result tells them
    // apart.
    EXPECT_TRUE(ReadWholeFile(Path("empty.bin").c_str(), &out));
    EXPECT_TRUE(out.empty());
    out = {1};
    EXPECT_FALSE(ReadWholeFile(Path("missing.bin").c_str(), &out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadWholeFile("", &out));
    EXPECT_FALSE(ReadWholeFile(nullptr, &out));
}

}  // namespace
