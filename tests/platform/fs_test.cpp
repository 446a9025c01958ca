// Platform file functions: names found whatever their case or slash.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace {

// Each test works in a fresh folder, dir, which SetUp creates and TearDown deletes with its
// contents. Write uses plain fopen, so it needs the exact name on disk and stands in for another
// program. Read goes through plat::OpenFile, so its lookup rules are what the tests measure.
class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/fsTest_XXXXXX";
        // mkdtemp overwrites the six X characters in place, so the template needs a writable,
        // null-terminated copy. The final name exists only in that buffer, and dir is taken from
        // it afterwards.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
    }
    void TearDown() override {
        // The quotes keep a folder name with blanks as one shell argument.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    void Write(const std::string& rel, const std::string& text) {
        std::FILE* f = std::fopen((dir + "/" + rel).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string Read(const std::string& path) {
        std::FILE* f = plat::OpenFile(path.c_str(), "rb");
        if (!f) return "<none>";
        char buf[64] = {};
        size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
        std::fclose(f);
        return std::string(buf, n);
    }
    std::string dir;
};

TEST_F(FsTest, FindsDataWhateverTheCaseAndSlash) {
    ASSERT_TRUE(plat::CreateDirectories(dir + "/Data/System"));
    Write("Data/System/Font.ITF", "font");
    struct Case {
        std::string path;
        std::string content;
    };
    // The first four rows reach the same file. The last two must fail: one has the right folder
    // but another extension, the other a folder that is missing in the middle of the path.
    const Case cases[] = {
        {dir + "/Data/System/Font.ITF", "font"},
        {dir + "/data/system/font.itf", "font"},
        {dir + "\\DATA\\SYSTEM\\FONT.itf", "font"},
        {dir + "/data\\System/fONT.Itf", "font"},
        {dir + "/data/system/font.itp", "<none>"},
        {dir + "/data/other/font.itf", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.path), c.content) << c.path;
    EXPECT_EQ(plat::FileSize(dir + "/DATA/system/FONT.ITF"), 4);
    EXPECT_EQ(plat::FileSize(dir + "/data/system/none"), -1);
    EXPECT_TRUE(plat::DirectoryExists(dir + "/data/SYSTEM"));
    EXPECT_EQ(Read(dir + "/data/SYSTEM"), "<none>");  // a folder does not open as a file
    EXPECT_FALSE(plat::FileExists(dir + "/data/SYSTEM"));
}

// A program the game starts (the sound server) must not inherit the game's
// open files, the data pack among them.
TEST_F(FsTest, OpenedFilesAreClosedOnExec) {
    Write("pack.dat", "pack");
    // The file exists beforehand because "rb" and "r+b" do not create one. "wb" empties it, which
    // does no harm as its content is not checked.
    for (const char* mode : {"rb", "r+b", "wb"}) {
        std::FILE* f = plat::OpenFile((dir + "/pack.dat").c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0) << mode;
        std::fclose(f);
    }
}

TEST_F(FsTest, ListingFollowsFilesCreatedLater) {
    ASSERT_TRUE(plat::CreateDirectories(dir + "/Save"));
    EXPECT_EQ(Read(dir + "/save/slot1.dat"), "<none>");  // caches the folder's listing
    // Created by the engine: written into the existing folder, found at once.
    std::FILE* f = plat::OpenFile((dir + "/SAVE/Slot1.DAT").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("one", f);
    std::fclose(f);
    EXPECT_EQ(Read(dir + "/save/slot1.dat"), "one");
    // Created by someone else: still found.
    Write("Save/Slot2.DAT", "two");
    EXPECT_EQ(Read(dir + "/save/SLOT2.dat"), "two");
    // The name on disk is Slot2.DAT, so removal has to resolve case too.
    EXPECT_TRUE(plat::RemoveFile(dir + "/save/slot2.dat"));
    EXPECT_EQ(Read(dir + "/save/slot2.dat"), "<none>");
    // The exact name wins over another case of it.
    Write("Save/slot1.dat", "exact");
    // Slot1.DAT ("one") and slot1.dat ("exact") now lie side by side, which takes a file system
    // that tells case apart.
    EXPECT_EQ(Read(dir + "/Save/slot1.dat"), "exact");
    EXPECT_EQ(Read(dir + "/Save/Slot1.DAT"), "one");
}

TEST_F(FsTest, DirectorySearchMatchesWildcardsWithoutCase) {
    ASSERT_TRUE(plat::CreateDirectories(dir + "/a/B/c"));
    Write("a/one.SAV", "1");
    Write("a/two.sav", "22");
    Write("a/three.txt", "3");
    std::vector<plat::DirEntry> found = plat::FindFilesMatching(dir + "\\A\\*.sav");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "one.SAV");
    EXPECT_EQ(found[1].name, "two.sav");
    EXPECT_EQ(found[1].size, 2);
    std::vector<plat::DirEntry> all = plat::ListDirectory(dir + "/a");
    // Folder B and the three files make four entries. The nested c is not counted, so the listing
    // stays at one level.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "B");
    EXPECT_TRUE(all[0].isDirectory);
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {{"*", "", true},          {"*.*", "a.b", true},    {"?.TXT", "a.txt", true},
                          {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {"??", "a", false},
                          {"*x", "xxx", true},      {"", "a", false}};
    for (const Case& c : cases) EXPECT_EQ(plat::WildcardMatch(c.pattern, c.text), c.match) << c.pattern;
}

TEST(FsPaths, ExecutableFolder) {
    std::string exe = plat::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    std::string folder = plat::ExecutableDirectory();
    // Comparing only the leading part works whether or not the folder ends in a slash.
    EXPECT_EQ(exe.substr(0, folder.size()), folder);
    EXPECT_TRUE(plat::DirectoryExists(folder));
}

}  // namespace
