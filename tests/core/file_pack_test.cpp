// The pack directory: the walk of a path, and directories whose sizes or
// counts leave the file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "core/filesystem.h"
#include "core/pack.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"

using namespace filetest;

namespace {

class PackTest : public FileLayerTest {
protected:
    bool Open(const std::vector<fixtures::PackFile>& files) {
        if (!fixtures::WritePack(dir, files)) return false;
        return OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()) == 1;
    }
};

TEST_F(PackTest, LookupWalksFoldersByNameAndExtensionSlot) {
    ASSERT_TRUE(Open({{"readme.txt", Text("r")},
                      {"system/font.itf", Pattern(3000)},
                      {"abcdefgh/x.dat", Text("eight")},
                      {"a.b.itp", Text("dots")},
                      {"sound/bgm/b01.wav", Text("wave")}}));
    struct Case {
        const char* relative;
        const char* content;  // nullptr: not found
    };
    // abcdefgh fills all 8 bytes of the name field and leaves no terminator, so the 9-letter
    // abcdefghi must not match on its first 8. a.b.itp and a.itp find the same member because the
    // title stops at the first dot and the extension starts at the last.
    const Case cases[] = {
        {"system/font.itf", nullptr},  // content checked below
        {"abcdefgh/x.dat", "eight"},
        {"abcdefghi/x.dat", nullptr},
        {"a.b.itp", "dots"},  // searched as title a with extension itp
        {"a.itp", "dots"},
        {"sound/bgm/b01.wav", "wave"},
        {"sound\\bgm\\b01.wav", "wave"},
        {"readme.txt", "r"},
        {"readme.jpeg", nullptr},
        {"readme", nullptr},
        {"README.TXT", nullptr},  // the directory compares bytes exactly
        {"system/none.itf", nullptr},
        {"sound/b01.wav", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        uint32_t sector = 0, size = 0;
        std::string path = Path(c.relative);
        int found = LookupPackEntry(path.c_str(), &sector, &size);
        // font.itf has no content in the table but does exist, so it is kept out of the not-found
        // branch by name.
        if (!c.content && std::strcmp(c.relative, "system/font.itf") != 0) {
            EXPECT_EQ(found, 0);
            continue;
        }
        ASSERT_EQ(found, 1);
        CSafeFile f;
        ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
        EXPECT_EQ(static_cast<uint32_t>(f.GetSize()), size);
        // Positions in the pack are counted in sectors of 2048 bytes.
        EXPECT_EQ(f.start, static_cast<int64_t>(sector) * 2048);
        if (c.content) {
            EXPECT_EQ(ReadAll(f), c.content);
        }
        f.Close();
    }
    // Members read through the shared handle, interleaved, stay separate.
    CSafeFile a, b;
    // Both handles stay open on one pack file, so each must keep a position of its own while the
    // reads alternate.
    ASSERT_EQ(a.Open(Path("system/font.itf").c_str(), "rb"), 1);
    ASSERT_EQ(b.Open(Path("abcdefgh/x.dat").c_str(), "rb"), 1);
    std::vector<uint8_t> font(3000);
    char x[5];
    EXPECT_EQ(a.Read(font.data(), 1, 100), 100);
    EXPECT_EQ(b.Read(x, 1, 5), 5);
    // Asking for 5000 with 3000 - 100 = 2900 left has to give a short read, not run on into the
    // next member, and set the end state.
    EXPECT_EQ(a.Read(font.data() + 100, 1, 5000), 2900);
    EXPECT_EQ(font, Pattern(3000));
    EXPECT_EQ(std::string(x, 5), "eight");
    EXPECT_EQ(a.Eof(), 1);
    // Origin 2 counts from the member's end, not the pack's: 3000 - 10 = 2990.
    a.Seek(-10, 2);
    EXPECT_EQ(a.Tell(), 2990);
    a.Close();
    b.Close();

    char disc[64];
    uint32_t size = 0;
    ASSERT_EQ(FormatPackDiscPath(Path("abcdefgh/x.dat").c_str(), disc, &size), 1);
    EXPECT_EQ(size, 5u);
    EXPECT_STRNE(disc, "");
}

TEST_F(PackTest, EmptyFolderIsSkippedAsOneEntry) {
    // Written by hand: root { empty {}, d { f.txt } }.
    std::vector<uint8_t> lst(1024 + 16 * 4, 0);
    std::memcpy(&lst[4], "txt", 3);
    // An entry is 16 bytes: 8 of name, padded by the zeros already there, then two words.
    auto entry = [&](int i, const char* name, uint32_t word8, uint32_t word12) {
        std::memcpy(&lst[fixtures::PackEntryOffset(i)], name, std::strlen(name));
        fixtures::PutU32(lst, fixtures::PackEntryOffset(i) + 8, word8);
        fixtures::PutU32(lst, fixtures::PackEntryOffset(i) + 12, word12);
    };
    // A folder's first word counts everything below it at any depth, so the root has 3: empty, d
    // and f. A zero count must still move the walk on by one entry; otherwise d would not be
    // reached.
    entry(0, "", 3, 0);
    entry(1, "empty", 0, 0);
    entry(2, "d", 1, 0);
    // For a file the first word is the size, 4. The second holds the extension number in its top
    // byte and the sector below it: extension 1 is the txt at byte 4 of the head, and sector 1 is
    // byte 2048 of the pack.
    entry(3, "f", 4, (1u << 24) | 1);
    fixtures::PutU32(lst, 0, static_cast<uint32_t>(lst.size()));
    // The member sits in sector 1.
    std::vector<uint8_t> psa(2048 + 4, 0);
    std::memcpy(psa.data() + 2048, "file", 4);
    ASSERT_TRUE(fixtures::WriteBytes(Path("data.lst"), lst));
    ASSERT_TRUE(fixtures::WriteBytes(Path("data.psa"), psa));
    ASSERT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);
    CSafeFile f;
    ASSERT_EQ(f.Open(Path("d/f.txt").c_str(), "rb"), 1);
    EXPECT_EQ(ReadAll(f), "file");
    f.Close();
}

TEST_F(PackTest, DirectoriesThatLeaveTheFileAreRefused) {
    fixtures::PackImage good;
    ASSERT_TRUE(fixtures::BuildPack({{"a/b/c.txt", Text("c")}, {"a/d.txt", Text("d")}, {"e.txt", Text("e")}}, &good));
    // Entries: 0 root, then e.txt, a {d.txt, b {c.txt}} in the writer's order.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Entry 2 is folder a. Its true count is 3 (d.txt, b and c.txt), and the root's is 5. A count
    // of 0xFFFFFFFF is tried besides 50 because adding it to an index in 32 bits wraps round to a
    // small number, which a plain end check would let through.
    const Case cases[] = {
        {"size below the head", [](auto& l) { fixtures::PutU32(l, 0, 1000); }},
        {"size past the file", [](auto& l) { fixtures::PutU32(l, 0, static_cast<uint32_t>(l.size()) + 16); }},
        {"huge size", [](auto& l) { fixtures::PutU32(l, 0, 0xFFFFFFFFu); }},
        {"root count past the end", [](auto& l) { fixtures::PutU32(l, fixtures::PackEntryOffset(0) + 8, 99); }},
        {"folder count past its parent", [](auto& l) { fixtures::PutU32(l, fixtures::PackEntryOffset(2) + 8, 50); }},
        {"folder count wraps", [](auto& l) { fixtures::PutU32(l, fixtures::PackEntryOffset(2) + 8, 0xFFFFFFFFu); }},
        {"extension word no name", [](auto& l) { fixtures::PutU32(l, 4, 0x7FFFFFF0u); }},
        {"extension with a gap", [](auto& l) { fixtures::PutU32(l, 4, 0x00740074u); }},
        {"cut file", [](auto& l) { l.resize(l.size() - 8); }},
        {"head only", [](auto& l) { l.resize(8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lst = good.lst;
        c.damage(lst);
        ASSERT_TRUE(fixtures::WriteBytes(Path("data.lst"), lst));
        ASSERT_TRUE(fixtures::WriteBytes(Path("data.psa"), good.psa));
        EXPECT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 0);
        // A refused directory must not leave pack mode switched on, or loose files would stop
        // opening.
        EXPECT_FALSE(IsPackMode());
    }
    // The undamaged directory opens; a missing pack file or a path without a folder does not.
    ASSERT_TRUE(fixtures::WriteBytes(Path("data.lst"), good.lst));
    EXPECT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("nothing.psa").c_str()), 0);
    EXPECT_EQ(OpenPackArchive("data.lst", Path("data.psa").c_str()), 0);
    // The failed attempts must leave nothing behind that blocks a good open.
    EXPECT_EQ(OpenPackArchive(Path("data.lst").c_str(), Path("data.psa").c_str()), 1);
    uint32_t sector = 0, size = 0;
    EXPECT_EQ(LookupPackEntry(Path("a/b/c.txt").c_str(), &sector, &size), 1);
}

// Members read one after another make refills that double along the run,
// up to the pack window; a read elsewhere starts again at one window. What is
// read is the members' bytes whatever the refill.
TEST_F(PackTest, SequentialMembersGrowThePackRefills) {
    std::vector<fixtures::PackFile> files;
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m/f%02d.bin", i);  // in name order, so in data.psa order
        files.push_back({name, Pattern(30000 + 500 * i, i + 1)});
    }
    ASSERT_TRUE(Open(files));
    const CSafeFileBase& pack = SharedPackHandle();
    EXPECT_EQ(pack.window, FileSysPackWindow());
    auto readMember = [&](const fixtures::PackFile& pf) {
        CSafeFile f;
        EXPECT_EQ(f.Open(Path(pf.path).c_str(), "rb"), 1);
        std::vector<uint8_t> got(pf.bytes.size());
        // Small pieces: every byte comes through the window.
        for (size_t at = 0; at < got.size(); at += 700) {
            const int n = static_cast<int>(std::min<size_t>(700, got.size() - at));
            EXPECT_EQ(f.Read(got.data() + at, 1, n), n);
        }
        EXPECT_EQ(got, pf.bytes) << pf.path;
        f.Close();
    };
    // The refill size in force after each member: it starts at one window, may stay or grow but
    // not shrink, and has reached the cap by the twelfth.
    std::vector<int32_t> refills;
    for (const fixtures::PackFile& pf : files) {
        readMember(pf);
        refills.push_back(pack.refillSize);
    }
    EXPECT_EQ(refills.front(), kSafeFileWindowSize);
    EXPECT_EQ(refills.back(), static_cast<int32_t>(kPackWindowSize));
    EXPECT_TRUE(std::is_sorted(refills.begin(), refills.end()));
    readMember(files[1]);  // back to the start: one window again
    EXPECT_EQ(pack.refillSize, kSafeFileWindowSize);
    EXPECT_EQ(pack.windowLength, kSafeFileWindowSize);
}

}  // namespace

namespace {

// No fixture here, so the test starts the file layer, closes the pack and removes its folder
// itself.
TEST(PackThreads, MembersReadConcurrentlyThroughTheSharedHandle) {
    StartFileLayer();
    std::string dir = MakeTempFolder();
    std::vector<fixtures::PackFile> files;
    // Each file gets its own seed and length, so bytes taken from another member show up in the
    // compare.
    for (int i = 0; i < 8; ++i) files.push_back({"m/f" + std::to_string(i) + ".bin", Pattern(40000 + 1000 * i, i)});
    ASSERT_TRUE(fixtures::WritePack(dir, files));
    ASSERT_EQ(OpenPackArchive((dir + "/data.lst").c_str(), (dir + "/data.psa").c_str()), 1);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while earlier threads already run;
        // the rest is shared.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // In a given round number the four threads take four neighbouring files, and over
                // 20 rounds each thread reads all 8.
                const fixtures::PackFile& pf = files[static_cast<size_t>((t + round) % 8)];
                CSafeFile f;
                if (!f.Open((dir + "/" + pf.path).c_str(), "rb")) {
                    ++bad;
                    continue;
                }
                std::vector<uint8_t> got(pf.bytes.size());
                // Small and large pieces, so the shared window and direct reads interleave.
                size_t at = 0;
                for (int piece = 0; at < got.size(); ++piece) {
                    // Pieces alternate between 100 and 0x9000 = 36864 bytes. A 40000-byte file
                    // goes as 100, 36864, 100 and the last 2936.
                    int n = static_cast<int>(std::min<size_t>(piece % 2 ? 0x9000 : 100, got.size() - at));
                    // A short read ends the loop and leaves the rest of the buffer unfilled for
                    // the compare to catch.
                    if (f.Read(got.data() + at, 1, n) != n) break;
                    at += static_cast<size_t>(n);
                }
                if (got != pf.bytes) ++bad;
                f.Close();
            }
        });
    }
    // The threads must be done before bad is read and before the pack they share is closed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    ClosePackArchive();
    RemoveFolder(dir);
}

}  // namespace
