// The whole-file cache: filling, eviction by age, entries in use, lending.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "core/lz.h"
#include "core/path.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/clock.h"

using namespace filetest;

namespace {

using CacheTest = FileLayerTest;

// Makes an image the cache can take over, hence CoreMalloc and not new. The extra byte holds the
// final zero and is not part of the size passed to AddLoadCC.
void* Block(const std::string& text) {
    void* b = CoreMalloc(static_cast<uint32_t>(text.size() + 1), "test");
    std::memcpy(b, text.c_str(), text.size() + 1);
    return b;
}

// Gives the name held by an entry, or an empty string when the entry is free.
std::string NameAt(int index) {
    char name[kLoadCCNameSize] = {};
    return GetLoadCCName(index, name) ? std::string(name) : std::string();
}

// Fills entries 1..127 with f1.bin .. f127.bin.
void FillAll() {
    // An add takes the first free entry, so after a reset f1.bin lands in entry 1, f2.bin in entry
    // 2 and so on; the tests below count on that. Each image holds its own file name as text. A
    // failed ASSERT leaves only this helper, not the test that called it.
    for (int i = 1; i < kLoadCCEntries; ++i) {
        std::string name = "f" + std::to_string(i) + ".bin";
        ASSERT_EQ(AddLoadCC(name.c_str(), Block(name), static_cast<uint32_t>(name.size())), 0);
    }
}

// Entries are found by the bare file name in lower case, so "a/Model.IT3" and "b/model.it3" are
// the same entry.
TEST_F(CacheTest, AddingACachedNameLeavesTheImageWithTheCaller) {
    ASSERT_EQ(AddLoadCC("a/Model.IT3", Block("one"), 3), 0);
    void* second = Block("two");
    // A result of 1 means the cache did not take the image, so the caller still owns it and must
    // free it. After a result of 0 the cache owns it.
    EXPECT_EQ(AddLoadCC("b/model.it3", second, 3), 1);
    CoreFree(second);
    EXPECT_EQ(NameAt(1), "model.it3");
    CSafeFile f;
    ASSERT_EQ(f.Open("model.it3", "rb"), 1);
    EXPECT_EQ(ReadAll(f), "one");
    f.Close();
    // Index 0 with a null buffer asks for the number of cached entries, not for a name.
    EXPECT_EQ(GetLoadCCName(0, nullptr), 1);
}

TEST_F(CacheTest, FullCacheGoesToEntryZeroThenToTheOldest) {
    FillAll();
    EXPECT_EQ(GetLoadCCName(0, nullptr), 127);
    // Entry 0 has aged with every fill, so it is older than any of 1..127.
    ASSERT_EQ(AddLoadCC("zero.bin", Block("zero"), 4), 0);
    // Entry 0 is left out of the ordinary fill and used only once 1 to 127 are taken.
    EXPECT_EQ(GetLoadCCEntry(0)->name, std::string("zero.bin"));
    // Then the oldest of all: entry 1 (f1.bin).
    ASSERT_EQ(AddLoadCC("next.bin", Block("next"), 4), 0);
    EXPECT_EQ(NameAt(1), "next.bin");
    // Hits age every other entry: two hits on f2 make f3 (one fill younger) the oldest.
    CSafeFile f;
    for (int hit = 0; hit < 2; ++hit) {
        ASSERT_EQ(f.Open("f2.bin", "rb"), 1);
        f.Close();
    }
    // Entry 1 was refilled a moment ago and f2 was just opened, so the choice falls on f3 in entry
    // 3.
    ASSERT_EQ(AddLoadCC("after.bin", Block("after"), 5), 0);
    EXPECT_EQ(NameAt(2), "f2.bin");
    EXPECT_EQ(NameAt(3), "after.bin");
}

TEST_F(CacheTest, EntriesInUseAreNeverEvictedOrDeleted) {
    FillAll();
    // Fill entry 0 first, so that the next add has no unused entry and must evict one.
    ASSERT_EQ(AddLoadCC("zero.bin", Block("zero"), 4), 0);
    CSafeFile held;
    ASSERT_EQ(held.Open("f1.bin", "rb"), 1);  // the oldest entry, now in use
    // Entry 1 is open and gets passed over; entry 2, the next oldest, gives way.
    ASSERT_EQ(AddLoadCC("new.bin", Block("new"), 3), 0);
    EXPECT_EQ(NameAt(1), "f1.bin");
    EXPECT_EQ(NameAt(2), "new.bin");
    // Deleting is refused while a handle is open, since that handle reads straight from the cached
    // image. The same call succeeds once the handle is closed.
    EXPECT_EQ(DeleteLoadCC("f1.bin"), 0);
    EXPECT_EQ(NameAt(1), "f1.bin");
    EXPECT_EQ(ReadAll(held), "f1.bin");
    held.Close();
    // Deleting also ignores folder and case, as adding and opening do.
    EXPECT_EQ(DeleteLoadCC("x/F1.BIN"), 1);
    EXPECT_EQ(NameAt(1), "");
}

TEST_F(CacheTest, LoadCCReadsTheWholeFileAligned) {
    ASSERT_TRUE(fixtures::WriteBytes(Path("table.tbb"), Pattern(1000)));
    // 0 means the file was not cached before this call and 1 means it already was. A missing file
    // gives 0 too, so the result alone does not prove a load; the checks on the entry do.
    EXPECT_EQ(LoadCC(Path("table.tbb").c_str()), 0);
    EXPECT_EQ(LoadCC(Path("table.tbb").c_str()), 1);
    EXPECT_EQ(LoadCC(Path("missing.tbb").c_str()), 0);
    const LoadCCEntry* e = GetLoadCCEntry(1);
    // The image must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e->data) % 64, 0u);
    EXPECT_EQ(e->size, 1000u);
    EXPECT_EQ(std::memcmp(e->data, Pattern(1000).data(), 1000), 0);
}

TEST_F(CacheTest, LendingTakesTheEntryFromAnIdleOwnedImage) {
    // AddLoadCC puts its image in entry 1, the first free one.
    ASSERT_EQ(AddLoadCC("owned.bin", Block("owned"), 5), 0);
    // Lent memory stays with the lender, so it has to outlive the entry; static storage guarantees
    // that. The sizeof(lent) - 1 leaves out the final zero.
    static const char lent[] = "lent image";
    EXPECT_EQ(SetLoadCCSlot("maps/lent.arg", sizeof(lent) - 1, lent, 1), 0);
    CSafeFile f;
    ASSERT_EQ(f.Open("LENT.arg", "rb"), 1);
    EXPECT_EQ(ReadAll(f), "lent image");
    f.Close();
    // The lent image took entry 1, and there is no such file on disk, so the name can no longer be
    // opened.
    EXPECT_EQ(f.Open("owned.bin", "rb"), 0);
    // A fill never takes a lent entry.
    ASSERT_EQ(AddLoadCC("other.bin", Block("other"), 5), 0);
    EXPECT_EQ(NameAt(1), "lent.arg");
    // Lent entries are given back explicitly, which frees the entry for later use.
    EXPECT_EQ(ClearLoadCCSlot(1), 0);
    EXPECT_EQ(NameAt(1), "");
}

TEST_F(CacheTest, LendingAnEntryInUseFailsInsteadOfWaitingForever) {
    ASSERT_EQ(AddLoadCC("owned.bin", Block("owned"), 5), 0);
    CSafeFile f;
    ASSERT_EQ(f.Open("owned.bin", "rb"), 1);
    static const char lent[] = "x";
    // The last argument bounds the wait. The handle is held by this same thread, so without a
    // bound the call could never return. On -1 the entry keeps its old image.
    EXPECT_EQ(SetLoadCCSlot("lent.arg", 1, lent, 1, 20), -1);
    EXPECT_EQ(NameAt(1), "owned.bin");
    f.Close();
}

// A plain TEST without the fixture, so the file layer is started and the cache emptied by hand, at
// the start and again at the end.
TEST(CacheThreads, LenderWaitsUntilTheHandleIsClosed) {
    StartFileLayer();
    ResetLoadCC();
    ASSERT_EQ(AddLoadCC("owned.bin", Block("owned"), 5), 0);
    CSafeFile f;
    ASSERT_EQ(f.Open("owned.bin", "rb"), 1);
    // 1 is a value the lending call does not give in these tests, where it returns 0 or -1, so it
    // can stand for "not finished yet".
    std::atomic<int> result{1};
    static const char lent[] = "lent";
    // The lender's bound only guards against a hang: the close below frees it.
    std::thread lender([&] { result = SetLoadCCSlot("lent.arg", 4, lent, 1, 120000); });
    plat::SleepMs(30);
    // If the thread has not even started by now the value is 1 as well, so a slow machine cannot
    // make this check fail wrongly.
    EXPECT_EQ(result.load(), 1);  // still waiting
    // Close before joining: the lender waits for this handle, and joining first would block until
    // its bound ran out.
    f.Close();
    lender.join();
    EXPECT_EQ(result.load(), 0);
    CSafeFile g;
    ASSERT_EQ(g.Open("lent.arg", "rb"), 1);
    g.Close();
    // Take the lent image out before the reset, so the cache no longer points at memory it does
    // not own.
    ClearLoadCCSlot(1);
    ResetLoadCC();
}

TEST(CacheThreads, ConcurrentOpensOfCachedAndModuleMembers) {
    StartFileLayer();
    ResetLoadCC();
    // The bytes are declared before the module and live until the end of the test, after the
    // module has been deleted.
    std::vector<uint8_t> bytes = fixtures::BuildModule({{"m.txt", Text("module")}, {"z.bin", Pattern(3000), true}});
    CCLmModule* m = MakeCCLmImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(SetCCLm(m, 9), 1);
    ASSERT_EQ(AddLoadCC("c.txt", Block("cached"), 6), 0);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    // Four threads make 200 opens each, cycling through two module members and one cached file: 67
    // times m.txt, 67 times c.txt and 66 times z.bin. The threads thus compete for the same use
    // counts all the time.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                CSafeFile f;
                const char* name = i % 3 == 0 ? "m.txt" : i % 3 == 1 ? "c.txt" : "z.bin";
                // Failures are counted, not asserted, because an ASSERT inside the lambda would
                // end only that thread's work.
                if (!f.Open(name, "rb")) {
                    ++bad;
                    continue;
                }
                std::vector<char> buf(static_cast<size_t>(f.GetSize()));
                if (f.Read(buf.data(), 1, static_cast<int>(buf.size())) != f.GetSize()) ++bad;
                f.Close();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    // Both counts must be back at 0. An update lost between two threads would leave one of them
    // off, and an entry that looks in use can be neither evicted nor deleted.
    EXPECT_EQ(GetCCLmUseCount(9), 0);
    EXPECT_EQ(GetLoadCCEntry(1)->useCount, 0);
    EXPECT_EQ(DeleteCCLm(m), 1);
    ResetLoadCC();
}

}  // namespace

namespace {

using CacheImageTest = FileLayerTest;

std::string OpenText(const char* name) {
    CSafeFile f;
    if (!f.Open(name, "rb")) return "<none>";
    std::string s(static_cast<size_t>(f.GetSize()), '\0');
    f.Read(s.data(), 1, static_cast<int>(s.size()));
    f.Close();
    return s;
}

// After a reset a.txt lands in entry 1 and r.txt in entry 2. The 5000 equal characters compress
// well, which gives the tests an entry worth keeping packed.
void CacheTexts() {
    ASSERT_EQ(AddLoadCC("a.txt", Block("alpha"), 5), 0);
    std::string repeated(5000, 'r');
    ASSERT_EQ(AddLoadCC("r.txt", Block(repeated), 5000), 0);
}

TEST_F(CacheImageTest, SavedImagesLoadBackInEveryForm) {
    CacheTexts();
    ASSERT_EQ(SaveCCP(Path("c.ccp").c_str()), 1);
    ASSERT_EQ(SaveCCList(Path("c.lst").c_str()), 1);
    ASSERT_EQ(SaveCCIndex(Path("c.idx").c_str()), 1);
    const std::string repeated(5000, 'r');

    // Empty the cache, so that what is found next can only have come from the saved image.
    ResetLoadCC();
    EXPECT_EQ(LoadCCP(Path("c.ccp").c_str()), 2);
    EXPECT_EQ(GetLoadCCEntry(2)->packedSize != 0, true);  // kept compressed
    EXPECT_EQ(OpenText("x/R.TXT"), repeated);
    EXPECT_EQ(GetFileSizeByName("r.txt"), 5000u);
    EXPECT_EQ(OpenText("a.txt"), "alpha");
    // Reading a packed entry must also release it when the handle is closed.
    EXPECT_EQ(GetLoadCCEntry(2)->useCount, 0);

    ResetLoadCC();
    ASSERT_EQ(AddLoadCC("a.txt", Block("other"), 5), 0);
    char names[4][kLoadCCNameSize] = {};
    // Only newly cached names are counted and written to the array, so r.txt ends up in names[0]
    // although it is the second record.
    EXPECT_EQ(AddCCP(Path("c.lst").c_str(), 0, names, 4), 1);  // a.txt was cached already
    EXPECT_STREQ(names[0], "r.txt");
    EXPECT_EQ(OpenText("a.txt"), "other");
    EXPECT_EQ(OpenText("r.txt"), repeated);
    // Removal goes by name: it counts a.txt as well, although that image came from AddLoadCC and
    // not from the list.
    EXPECT_EQ(RemoveCCList(Path("c.lst").c_str()), 2);
    EXPECT_EQ(OpenText("r.txt"), "<none>");

    EXPECT_EQ(LoadCCIndex(Path("c.idx").c_str()), 2);
    EXPECT_EQ(OpenText("r.txt"), repeated);
    EXPECT_EQ(OpenText("a.txt"), "alpha");
    EXPECT_EQ(LoadVTCCm(Path("c.ccp").c_str(), "pre/", 1), 2);
}

// The sound client hears of every file the layer reads whole (each member of
// a cache image, a module image) through the notice the game registers; with
// no notice or no client the files load all the same.
TEST_F(CacheImageTest, FilesReadWholeReachTheSoundClientsNotice) {
    // Static, because the notice is a plain function pointer: its lambda can capture nothing, but
    // it may use static locals.
    static std::vector<std::pair<std::string, uint32_t>> heard;  // path, size
    static CSound* heardClient = nullptr;
    CacheTexts();
    ASSERT_EQ(SaveCCP(Path("c.ccp").c_str()), 1);
    ASSERT_TRUE(fixtures::WriteModuleFile(Path("m.dat"), {{"a.txt", Text("abc")}}));
    const uint32_t moduleSize = static_cast<uint32_t>(std::filesystem::file_size(Path("m.dat")));
    int clientObject = 0;  // the layer never looks into its client
    CSound* const client = reinterpret_cast<CSound*>(&clientObject);
    // Setting a notice returns the previous one, which is kept and put back at the end of the
    // test.
    const SoundFileNotice before = FileSysSetSoundFileNotice(nullptr);
    const struct {
        bool client, notice;
    } cases[] = {{true, true}, {false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client << ", notice " << c.notice);
        // The statics outlive an iteration, so each case starts by clearing them.
        heard.clear();
        heardClient = nullptr;
        FileSysSetSoundLink(c.client ? client : nullptr);
        FileSysSetSoundFileNotice(c.notice ? +[](CSound* to, const char* path, const void* data, uint32_t size) {
            heardClient = to;
            // A null data pointer is recorded as size 0, so the checks for a size above 0 also
            // prove that the bytes were passed along.
            heard.emplace_back(path, data ? size : 0);
            return 0;
        }
                                           : nullptr);
        EXPECT_EQ(LoadVTCCm(Path("c.ccp").c_str(), "pre/", 1), 2);
        CCLmModule* m = LoadCCLmImage(Path("m.dat").c_str());
        ASSERT_NE(m, nullptr);
        modules.push_back(m);
        if (c.client && c.notice) {
            // Two members of the cache image are reported one by one, in stored order and with the
            // prefix; the module is reported once, as a whole file under its own path.
            ASSERT_EQ(heard.size(), 3u);
            EXPECT_EQ(heard[0].first, "pre/a.txt");  // members as stored
            EXPECT_GT(heard[0].second, 0u);
            EXPECT_EQ(heard[1].first, "pre/r.txt");
            EXPECT_GT(heard[1].second, 0u);
            EXPECT_EQ(heard[2], std::make_pair(Path("m.dat"), moduleSize));
            EXPECT_EQ(heardClient, client);
        } else {
            EXPECT_TRUE(heard.empty());
        }
    }
    // Unlink the client, since clientObject is a local whose address would be invalid after this
    // test.
    FileSysSetSoundLink(nullptr);
    FileSysSetSoundFileNotice(before);
}

TEST_F(CacheImageTest, RecordsReadOneByOneFromAnOpenHandle) {
    CacheTexts();
    ASSERT_EQ(SaveCCList(Path("c.lst").c_str()), 1);
    ResetLoadCC();
    ASSERT_EQ(AddLoadCC("a.txt", Block("kept"), 4), 0);
    CSafeFile f;
    ASSERT_EQ(f.Open(Path("c.lst").c_str(), "rb"), 1);
    // Even when the record is not wanted, the handle must move past its data, or the next call
    // would start reading in the middle of it.
    EXPECT_EQ(LoadCCRecord(f), 1);  // cached: its bytes are skipped
    EXPECT_EQ(LoadCCRecord(f), 0);
    EXPECT_EQ(LoadCCRecord(f), -1);  // the end marker
    f.Close();
    EXPECT_EQ(OpenText("a.txt"), "kept");
    EXPECT_EQ(OpenText("r.txt"), std::string(5000, 'r'));

    ASSERT_TRUE(fixtures::WriteBytes(Path("r.txt"), Text("fresh")));
    // The result counts the entries replaced from the folder. A name without a file there keeps
    // its cached image.
    EXPECT_EQ(ReloadCC((dir + "/").c_str()), 1);  // a.txt has no file there and is kept
    EXPECT_EQ(OpenText("r.txt"), "fresh");
}

TEST_F(CacheImageTest, PackedFileIsCachedCompressed) {
    std::vector<uint8_t> data(4000, 'p');
    std::vector<uint8_t> block(4 + LzCompressBound(4000));
    // The buffer is sized for the worst case first, then cut to the length LzWriteBlock returns.
    block.resize(LzWriteBlock(data.data(), 4000, block.data()));
    ASSERT_TRUE(fixtures::WriteBytes(Path("tex.bin"), block));
    // The extension is swapped for the cached name, so tex.bin is found as tex.itp. The size
    // reported for it is the unpacked 4000, not the length of the stored block.
    EXPECT_EQ(LoadCCPacked(Path("tex.bin").c_str(), ".itp"), 0);
    EXPECT_EQ(LoadCCPacked(Path("tex.bin").c_str(), ".itp"), 1);
    EXPECT_EQ(GetFileSizeByName("tex.itp"), 4000u);
    EXPECT_EQ(OpenText("tex.itp"), std::string(4000, 'p'));
}

TEST_F(CacheImageTest, DamagedImagesAreRefused) {
    CacheTexts();
    ASSERT_EQ(SaveCCP(Path("c.ccp").c_str()), 1);
    ASSERT_EQ(SaveCCIndex(Path("c.idx").c_str()), 1);
    std::vector<uint8_t> ccp, idx;
    {
        // Read both saved images back as bytes, so each case can damage a copy of a valid one.
        CSafeFile f;
        ASSERT_EQ(f.Open(Path("c.ccp").c_str(), "rb"), 1);
        ccp.resize(static_cast<size_t>(f.GetSize()));
        f.Read(ccp.data(), 1, static_cast<int>(ccp.size()));
        f.Close();
        ASSERT_EQ(f.Open(Path("c.idx").c_str(), "rb"), 1);
        idx.resize(static_cast<size_t>(f.GetSize()));
        f.Read(idx.data(), 1, static_cast<int>(idx.size()));
        f.Close();
    }
    ResetLoadCC();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool index;
        int expected;
    };
    // Takes the bytes by value, so the original stays intact for the next case.
    auto damaged = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        fixtures::PutU32(b, at, v);
        return b;
    };
    std::vector<uint8_t> unterminated = ccp;
    // Fills the 32 bytes from offset 16, where the first record's name lies, so that no zero ends
    // it.
    std::memset(&unterminated[16], 'n', 32);
    // A cache image is refused with 0, an index with -1. In the index, offset 0 holds the count
    // and 16 + 4 = 20 an entry's file offset. Adding 16 or more to 0x7FFFFFF0 passes the largest
    // signed 32-bit number, so a bounds check made on such a sum could wrap.
    const Case cases[] = {
        {"stored size past the end", damaged(ccp, 12, 0x7FFFFFFF), false, 0},
        {"name without terminator", unterminated, false, 0},
        {"cut after the first record", std::vector<uint8_t>(ccp.begin(), ccp.begin() + 30), false, 0},
        {"index count too large", damaged(idx, 0, 1000), true, -1},
        {"index offset past the end", damaged(idx, 16 + 4, 0x7FFFFFF0), true, -1},
        {"index offset zero", damaged(idx, 16 + 4, 0), true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fixtures::WriteBytes(Path("bad"), c.bytes));
        EXPECT_EQ(c.index ? LoadCCIndex(Path("bad").c_str()) : LoadCCP(Path("bad").c_str()), c.expected);
        // Refusal must leave no entry behind, which is why the cache was emptied before the loop
        // and is reset after each case.
        EXPECT_EQ(GetLoadCCName(0, nullptr), 0);
        ResetLoadCC();
    }
}

}  // namespace
