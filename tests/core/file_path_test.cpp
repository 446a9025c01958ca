// Roots, the path ring, the name functions and the file layer's start-up.
#include <cstring>
#include <set>
#include <string>

#include "core/config.h"
#include "core/filesystem.h"
#include "core/path.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"
#include "platform/alert.h"
#include "platform/fs.h"

using namespace filetest;

namespace {

// The setters store a root without its last separator and the path builders add a slash of their
// own, so "/r1/" and "/r1" give the same paths.
TEST(RootPaths, SetRootRemovesOneTrailingSeparator) {
    struct Case {
        const char* given;
        const char* stored;
    };
    // Either kind of separator is removed, but just one: "data//" keeps a slash and is stored as
    // "data/".
    const Case cases[] = {{"data/", "data"}, {"data\\", "data"}, {"data//", "data/"}, {"data", "data"}, {"", ""}};
    RootPaths roots;
    for (const Case& c : cases) {
        EXPECT_EQ(roots.SetRoot4(c.given), static_cast<int>(std::strlen(c.given)));
        EXPECT_STREQ(roots.root4, c.stored) << c.given;
    }
    roots.SetRoot1("/r1/");
    roots.SetRoot2("r2");
    roots.SetRoot3("r3");
    roots.SetRoot4("r4");
    EXPECT_STREQ(roots.MakePathRoot1("a.txt"), "/r1/a.txt");
    EXPECT_STREQ(roots.MakePathRoot2("b\\c.txt"), "r2/b\\c.txt");
    EXPECT_STREQ(roots.MakePathRoot3("c"), "r3/c");
    EXPECT_STREQ(roots.MakePath("data.lst"), "r4/data.lst");
    // An over-long root is cut, never overflowing the field.
    std::string longRoot(400, 'x');
    // The full 400 is returned although 259 characters are kept, so a caller can tell from the
    // result that the root was cut.
    EXPECT_EQ(roots.SetRoot1(longRoot.c_str()), 400);
    EXPECT_EQ(std::strlen(roots.root1), 259u);
    // The built path has the same limit. A root of 259 characters leaves no room for the slash and
    // the name, so the result is cut as well.
    EXPECT_EQ(std::strlen(roots.MakePathRoot1("name.txt")), 259u);
}

// Each build takes the next of sixteen buffers. A returned pointer holds its text for fifteen
// further builds and the one after that overwrites it, so a path needed for longer must be copied.
TEST(RootPaths, RingReturnsTheSameBufferEverySixteenBuilds) {
    RootPaths roots;
    roots.SetRoot4("root");
    const char* first = roots.MakePath("first.txt");
    std::set<const char*> seen{first};
    for (int i = 1; i < 16; ++i) seen.insert(roots.MakePath("x"));
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_STREQ(first, "root/first.txt");  // still intact after 15 further builds
    EXPECT_EQ(roots.MakePath("seventeenth"), first);
}

TEST(RootPaths, NamesCannotClimbAboveTheirRoot) {
    struct Case {
        const char* name;
        const char* built;
    };
    // A ".." takes away the folder before it, or nothing once the root is reached: in
    // "a/b/../../../c" the first two remove b and a, the third has nothing left, and c lands in
    // the root. Dots inside a longer name, as in "file..name.txt", are ordinary characters.
    const Case cases[] = {
        {"../../etc/passwd", "root/etc/passwd"},
        {"a/../b.txt", "root/b.txt"},
        {"a\\..\\..\\b.txt", "root/b.txt"},
        {"./a/../b.txt", "root/b.txt"},
        {"a/b/../../../c", "root/c"},
        {"..", "root/"},
        {"file..name.txt", "root/file..name.txt"},
        {"plain/name.txt", "root/plain/name.txt"},
    };
    RootPaths roots;
    roots.SetRoot4("root");
    for (const Case& c : cases) EXPECT_STREQ(roots.MakePath(c.name), c.built) << c.name;
}

TEST(RootPaths, SubstitutionsReplaceTheEarliestPattern) {
    RootPaths roots;
    roots.SetPathSubstitution(0, "bb", "X");
    roots.SetPathSubstitution(1, "ab", "Y");
    roots.SetPathSubstitution(2, "ab", "Z");  // same position: the lower index wins
    char out[kPathMax];
    // Scanning from the left, "ab" at position 1 comes before "bb" at 2, so Y takes both letters
    // and that "bb" is gone. The next "ab" at 4 becomes Y and the final "bb" becomes X. Three
    // replacements return 1, so the result is not a count.
    EXPECT_EQ(roots.ApplyPathSubstitutions(out, "aabbab-bb"), 1);
    EXPECT_STREQ(out, "aYbY-X");
    EXPECT_EQ(roots.SetPathSubstitution(4, "a", "b"), 0);
}

TEST(FileNames, TitleAndNameAreLowerCasedWithoutFolder) {
    struct Case {
        const char* path;
        const char* title;
        const char* name;
    };
    // The title ends at the last dot of the name, "b.c.d" giving "b.c". A dot that opens the name
    // starts no extension, and dots in the folder part are ignored.
    const Case cases[] = {
        {"System\\Tex/Face.ITP", "face", "face.itp"},
        {"readme", "readme", "readme"},
        {".hidden", ".hidden", ".hidden"},
        {"dir/.hidden", ".hidden", ".hidden"},
        {"my.dir/readme", "readme", "readme"},
        {"a/b.c.d", "b.c", "b.c.d"},
        {"trailing/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char title[kPathMax], name[kPathMax];
        GetFileTitle(title, c.path);
        GetFileName(name, c.path);
        EXPECT_STREQ(title, c.title) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    // However long the folder part, the name is the name.
    std::string deep = std::string(300, 'd') + "/Face.ITP";
    char fromDeep[kPathMax];
    GetFileName(fromDeep, deep.c_str());
    EXPECT_STREQ(fromDeep, "face.itp");
    char small[5];
    GetFileName(small, "dir/LONGNAME.TXT", sizeof(small));
    EXPECT_STREQ(small, "long");

    char path[] = "Dir\\Sub/File.Ext";
    int ext = -1, pos = -1;
    // The text is lower-cased in place with its separators kept. ext receives the index of the
    // dot, 12, and pos the index where the name starts, 8.
    NormalizePath(path, &ext, &pos);
    EXPECT_STREQ(path, "dir\\sub/file.ext");
    EXPECT_EQ(ext, 12);
    EXPECT_EQ(pos, 8);
}

TEST(FileNames, ExecutableFolder) {
    struct Case {
        const char* full;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/game/bin/game", "/opt/game/bin"},
        // A multi-byte character before the last separator does not confuse the cut.
        {"/opt/\xe8\xa1\xa8\xe7\xa4\xba/game", "/opt/\xe8\xa1\xa8\xe7\xa4\xba"},
        {"C:\\Games\\game.exe", "C:\\Games"},
        {"game", "."},
        {"", "."},
    };
    for (const Case& c : cases) {
        char out[kPathMax];
        DirectoryOfPath(c.full, out, sizeof(out));
        EXPECT_STREQ(out, c.folder) << c.full;
    }
    char tiny[4];
    // The result is the full length, 7 for "/abcdef", while three characters and a terminator are
    // stored. A result not below the buffer size therefore means a cut folder.
    EXPECT_EQ(DirectoryOfPath("/abcdef/x", tiny, sizeof(tiny)), 7);
    EXPECT_STREQ(tiny, "/ab");
    char exe[kPathMax];
    EXPECT_GT(GetExeDirectory(exe, sizeof(exe)), 0);
    EXPECT_EQ(GetMs0Directory(exe, sizeof(exe)), 4);
    EXPECT_STREQ(exe, "ms0:");
    GetDataRootForMode(2, exe, sizeof(exe));
    EXPECT_STREQ(exe, "ms0:");
}

using FileSystemTest = FileLayerTest;

// A folder path too long for the path buffer is refused, not cut to the name
// of another folder whose config.ini would be read.
TEST_F(FileSystemTest, OverlongExecutableFolderIsRefused) {
    // Two names of 200 characters keep each within the usual 255-byte limit for one name, while
    // the whole path is too long for the buffer.
    const std::string longDir = dir + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    std::filesystem::create_directories(longDir);
    std::filesystem::create_directories(longDir.substr(0, kPathMax - 1));
    // This folder has the name that a cut path would produce. Were its config.ini read,
    // VoiceVolume would be 1 instead of the 6 expected below.
    fixtures::WriteBytes(longDir.substr(0, kPathMax - 1) + "/config.ini", Text("[Sound]\r\nVoiceVolume=1\r\n"));
    plat::OverrideExecutablePath(longDir + "/game");
    plat::AlertSink alerts;
    char exe[kPathMax] = "x";
    EXPECT_EQ(GetExeDirectory(exe, sizeof(exe)), 0);
    EXPECT_STREQ(exe, "");
    EXPECT_EQ(alerts.CountOf("exe directory path too long\n"), 1u);
    FileSystemInit();
    plat::OverrideExecutablePath("");
    EXPECT_EQ(g_config.VoiceVolume, 6);
    EXPECT_STREQ(ConfigPath(), "");
    EXPECT_GT(GetExeDirectory(exe, sizeof(exe)), 0);
}

TEST_F(FileSystemTest, TitleIdNoticesAndRestart) {
    char id[10] = "xxxxxxxxx";
    EXPECT_EQ(ReadTitleId(id, Path("missing.txt").c_str()), 0);
    {
        // Any length, any bytes: the first nine, terminated; nothing is said.
        const std::pair<std::string, std::string> reads[] = {{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHI"},
                                                             {"SAMPLE001", "SAMPLE001"},
                                                             {"", ""},
                                                             {"ABCD", "ABCD"},
                                                             {std::string("ABC\xc4" "EFGHIJ"), std::string("ABC\xc4" "EFGHI")}};
        for (const auto& [bytes, id9] : reads) {
            SCOPED_TRACE(bytes);
            ASSERT_TRUE(fixtures::WriteBytes(Path("titleid.txt"), Text(bytes)));
            // All ten bytes are set, the last one too, so a terminator found later must have been
            // written by ReadTitleId.
            std::memset(id, 'x', sizeof id);
            plat::AlertSink said;
            EXPECT_EQ(ReadTitleId(id, Path("titleid.txt").c_str()), 1);
            EXPECT_EQ(std::string(id), id9);
            EXPECT_EQ(said.Count(), 0u);
        }
    }

    plat::AlertSink alerts;
    EXPECT_EQ(FileSysNotifyExt("%s", "itp"), 0);
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(FileSysNotifyExt("%s", "jpeg"), 0);
    EXPECT_EQ(alerts.CountOf("DA----------------------------!!!!!! jpeg wa 3moji ika ja nai YO!!!!!!\n"), 1u);

    // Shutdown twice frees nothing the second time; disk access in between alerts.
    FileSystemEnd();
    EXPECT_FALSE(FileSystemStarted());
    EXPECT_EQ(FileSysPackInputBuffer(), nullptr);
    FileSystemEnd();
    alerts.Clear();
    CSafeFile f;
    // The open still succeeds while the layer is stopped, so the alert is what gives the early
    // access away.
    EXPECT_EQ(f.Open(Path("titleid.txt").c_str(), "rb"), 1);
    f.Close();
    EXPECT_GE(alerts.CountOf("arienfile"), 1u);
    // Only the buffers are set up again, without a second FileSystemInit, and that is enough to
    // count as started.
    FileSysBuffersInit();
    EXPECT_TRUE(FileSystemStarted());
    EXPECT_NE(FileSysLzWorkBuffer(), nullptr);
}

}  // namespace
