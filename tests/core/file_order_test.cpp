// Where CSafeFile::Open finds a name that several sources hold, and what the
// size query answers for it.
#include <cstring>

#include "core/path.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"
#include "platform/fs.h"

using namespace filetest;

namespace {

// Bits, so one case can name several sources at once.
enum Source : unsigned { kImage = 1, kCache = 2, kFileModule = 4, kDisk = 8, kPack = 16 };

// kind is compared only when the open is expected to succeed.
struct OrderCase {
    unsigned sources;
    const char* expected;  // content served, or nullptr when the open fails
    uint32_t kind;
};

class OpenOrderTest : public FileLayerTest, public ::testing::WithParamInterface<OrderCase> {};

// Sets up the chosen sources, then opens one full path. The texts are 1 to 5 bytes long, no two of
// equal length, so the size query alone also tells which source answered.
TEST_P(OpenOrderTest, FirstSourceInOrderWins) {
    const OrderCase& c = GetParam();
    plat::AlertSink alerts;
    ASSERT_TRUE(plat::CreateDirectories(Path("sub")));
    // Each source holds a different text of a different length.
    if (c.sources & kDisk) {
        ASSERT_TRUE(fixtures::WriteBytes(Path("sub/same.txt"), Text("DDDD")));
    }
    // The file-backed module has to be opened before the pack: fm.dat is a loose file, and loose
    // files cannot be read once the pack is open.
    if (c.sources & kFileModule) {
        std::vector<fixtures::ModuleMember> members{{"same.txt", Text("FFF")}};
        ASSERT_TRUE(fixtures::WriteModuleFile(Path("fm.dat"), members));
        Mount(OpenCCLmFile(Path("fm.dat").c_str()), 5);
        ASSERT_EQ(modules.size(), 1u);
    }
    if (c.sources & kPack) {
        ASSERT_TRUE(fixtures::WritePack(dir, {{"sub/same.txt", Text("PPPPP")}, {"sub/other.txt", Text("o")}}));
        ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);
    }
    if (c.sources & kImage) {
        std::vector<uint8_t> bytes = fixtures::BuildModule({{"x.bin", Text("x")}, {"Same.TXT", Text("I")}});
        Mount(MakeCCLmImage(bytes.data(), static_cast<uint32_t>(bytes.size())), 2);
    }
    if (c.sources & kCache) {
        // The cache entry lies under another folder, so it can answer only by file name. AddLoadCC
        // gives 0 here on success, unlike the 1 of the mounting calls.
        void* block = CoreMalloc(2, "test");
        std::memcpy(block, "CC", 2);
        ASSERT_EQ(AddLoadCC("elsewhere/same.txt", block, 2), 0);
    }

    const std::string path = Path("sub/same.txt");
    CSafeFile f;
    int opened = f.Open(path.c_str(), "rb");
    if (!c.expected) {
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(GetFileSizeByName(path.c_str()), 0u);
    } else {
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(ReadAll(f), c.expected);
        EXPECT_STREQ(f.name, "same");
        // The size query names the same source as the open.
        EXPECT_EQ(GetFileSizeByName(path.c_str()), std::strlen(c.expected));
        f.Close();
    }
    // A missing file is no alert, so the case without sources is held to zero as well.
    EXPECT_EQ(alerts.Count(), 0u);
}

// Going down the list, the leading source is taken away in turn. An image comes before the cache
// and a file-backed module after it, so the two kinds of module do not share one place in the
// order. Disk and pack come last, and an open pack shuts out the disk.
INSTANTIATE_TEST_SUITE_P(
    Sources, OpenOrderTest,
    ::testing::Values(OrderCase{kImage | kCache | kFileModule | kDisk, "I", kSafeFileModule},
                      OrderCase{kImage | kCache | kFileModule | kPack, "I", kSafeFileModule},
                      OrderCase{kCache | kFileModule | kDisk, "CC", kSafeFileCache},
                      OrderCase{kCache | kPack, "CC", kSafeFileCache},
                      OrderCase{kFileModule | kDisk, "FFF", kSafeFileOwned},
                      OrderCase{kFileModule | kPack, "FFF", kSafeFileOwned},
                      OrderCase{kDisk, "DDDD", kSafeFileDisk},
                      OrderCase{kPack, "PPPPP", kSafeFilePack},
                      // Pack mode: a loose file is never read, even when the pack lacks the name.
                      OrderCase{kDisk | kPack, "PPPPP", kSafeFilePack},
                      OrderCase{0, nullptr, 0}));

using PackModeTest = FileLayerTest;

TEST_F(PackModeTest, LooseFilesAreRefusedForReadingButWritable) {
    ASSERT_TRUE(fixtures::WritePack(dir, {{"a/in.txt", Text("packed")}}));
    ASSERT_TRUE(fixtures::WriteBytes(Path("loose.txt"), Text("loose")));
    ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);

    CSafeFile f;
    EXPECT_EQ(f.Open(Path("loose.txt").c_str(), "rb"), 0);
    EXPECT_FALSE(f.IsOpen());
    // Writing goes to the disk in every mode, except on the disc.
    ASSERT_EQ(f.Open(Path("loose.txt").c_str(), "wb"), 1);
    // Opening with wb empties the file first, which the later read of "new" instead of "newse"
    // shows.
    EXPECT_EQ(f.Write("new", 1, 3), 3);
    f.Close();
    // The device name is matched without case, so both spellings are refused.
    EXPECT_EQ(f.Open("disc0:/x.txt", "wb"), 0);
    EXPECT_EQ(f.Open("DISC0:/x.txt", "wb"), 0);

    ASSERT_EQ(f.Open(Path("a/in.txt").c_str(), "rb"), 1);
    EXPECT_EQ(f.GetSize(), 6);
    EXPECT_EQ(ReadAll(f), "packed");
    f.Close();

    // Closing the pack ends pack mode, and the same loose path that was refused above opens again.
    ClosePackArchive();
    ASSERT_EQ(f.Open(Path("loose.txt").c_str(), "rb"), 1);
    EXPECT_EQ(ReadAll(f), "new");
    f.Close();
}

TEST_F(PackModeTest, PackAndModuleMadeByTheWritersOpenThroughSafeFile) {
    // A module inside the pack, mounted as a file-backed module and as an image.
    std::vector<uint8_t> big = Pattern(5000);
    std::vector<uint8_t> module =
        fixtures::BuildModule({{"face.itp", big, true}, {"note.txt", Text("stored member")}});
    ASSERT_TRUE(fixtures::WritePack(dir, {{"pack/map/m01.1mp", module}, {"text/menu.txt", Text("menu")}}));
    ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);

    // The module's path is looked up in the pack, so its bytes are reached through two layers,
    // pack and then module, with face.itp unpacked on top of that.
    CCLmModule* fileBacked = Mount(OpenCCLmFile(Path("pack/map/m01.1mp").c_str()), 1);
    ASSERT_NE(fileBacked, nullptr);
    CSafeFile f;
    ASSERT_EQ(f.Open("anything/FACE.itp", "rb"), 1);
    EXPECT_EQ(f.kind, kSafeFileOwned);
    ASSERT_EQ(f.GetSize(), 5000);
    std::vector<uint8_t> got(5000);
    EXPECT_EQ(f.Read(got.data(), 1, 5000), 5000);
    EXPECT_EQ(got, big);
    f.Close();

    ASSERT_EQ(DeleteCCLm(fileBacked), 1);
    // The pointer just deleted must leave the list; slot 1 is free again for the image.
    modules.clear();
    CCLmModule* image = Mount(LoadCCLmImage(Path("pack/map/m01.1mp").c_str()), 1);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(f.Open("note.txt", "rb"), 1);
    EXPECT_EQ(f.kind, kSafeFileModule);
    // A stored member of an image is served from memory. The pack member below is read from
    // data.psa, so it is not resident.
    EXPECT_TRUE(f.IsMemoryResident());
    EXPECT_EQ(ReadAll(f), "stored member");
    f.Close();
    ASSERT_EQ(f.Open(Path("text/menu.txt").c_str(), "rb"), 1);
    EXPECT_EQ(f.kind, kSafeFilePack);
    EXPECT_FALSE(f.IsMemoryResident());
    f.Close();
}

}  // namespace
