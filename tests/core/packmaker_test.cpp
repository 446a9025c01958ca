// The pack builder on odd folders: it stops loudly with the path named, and
// a failed run leaves the previous pack as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/pack.h"
#include "core/safefile.h"
#include "fixtures/file_layer.h"

using namespace filetest;

namespace {

class PackMakerTest : public FileLayerTest {
protected:
    void SetUp() override {
        FileLayerTest::SetUp();
        in = Path("in");
        out = Path("out");
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(out);
    }
    // Exit status and everything the program printed.
    int Run(const std::string& args, std::string* printed) {
        // Errors are merged into the output, so a test can look for a path in the message
        // whichever stream it went to.
        const std::string cmd = std::string(PACKMAKER_PATH) + " " + args + " 2>&1";
        std::FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        printed->clear();
        while (std::fgets(buf, sizeof buf, p)) *printed += buf;
        const int status = pclose(p);
        // A death by signal becomes 128 plus the signal number, such as 139 for 11, so a crash
        // can't pass for the exit status 1 that a refused folder gives.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Pack(std::string* printed) { return Run("'" + in + "' '" + out + "'", printed); }
    void Put(const std::string& relative, const std::string& text) {
        const std::string p = in + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the builder reads it.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string ReadAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string in, out;
};

TEST_F(PackMakerTest, OddFoldersFailLoudlyAndKeepThePreviousPack) {
    Put("system/font.itf", "font");
    std::string printed;
    ASSERT_EQ(Pack(&printed), 0) << printed;
    // The good pack's bytes are the reference: each refused run below must leave both files
    // identical.
    const std::string lst = ReadAll(out + "/data.lst"), psa = ReadAll(out + "/data.psa");

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* named;  // part of the path the message must name
    };
    const Case cases[] = {
        {"dangling link", [&] { std::filesystem::create_symlink("nowhere.txt", in + "/gone.txt"); }, "gone.txt"},
        {"link loop", [&] { std::filesystem::create_directory_symlink("..", in + "/system/up"); }, "up"},
        {"self link", [&] { std::filesystem::create_symlink("self.txt", in + "/self.txt"); }, "self.txt"},
        {"fifo", [&] { ::mkfifo((in + "/pipe.dat").c_str(), 0600); }, "pipe.dat"},
        {"title too long", [&] { Put("longtitle9.txt", "x"); }, "longtitle9.txt"},
        {"no extension", [&] { Put("README", "x"); }, "readme"},
        {"names alike but for case", [&] { Put("system/FONT.itf", "x"); }, "font.itf"},
        {"name with a control character", [&] { Put("a\tb.txt", "x"); }, "b.txt"},
        {"file past 4 GB",
         [&] {
             Put("big.bin", "");
             // Growing the file this way writes no data. Cut to 32 bits, the size would read as
             // 10, so a builder that dropped the high bits would take the file for a tiny one.
             std::filesystem::resize_file(in + "/big.bin", (uint64_t(1) << 32) + 10);
         },
         "big.bin"},
        {"sector past 24 bits",
         [&] {
             // Each file is the largest that 32 bits can describe, so none is refused for its own
             // size; it is their sum that goes too far, and s8.bin, the ninth, has to be the one
             // named.
             for (int i = 0; i < 9; ++i) {
                 const std::string name = "s" + std::to_string(i) + ".bin";
                 Put(name, "");
                 std::filesystem::resize_file(in + "/" + name, 0xFFFFFFFFull);
             }
         },
         "s8.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const int rc = Pack(&printed);
        EXPECT_EQ(rc, 1) << printed;
        EXPECT_NE(printed.find(c.named), std::string::npos) << printed;
        EXPECT_EQ(ReadAll(out + "/data.lst"), lst);
        EXPECT_EQ(ReadAll(out + "/data.psa"), psa);
        // remove_all deletes links without following them, so the row whose link points to the
        // parent is cleared like the rest.
        std::filesystem::remove_all(in);
        Put("system/font.itf", "font");
    }
    // Just data.lst and data.psa remain: a failed run leaves no partial file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 2);

    // Exit status 1 means the folder could not be packed, 2 that the arguments were wrong, here
    // one instead of two.
    EXPECT_EQ(Run("'" + Path("missing") + "' '" + out + "'", &printed), 1);
    EXPECT_NE(printed.find("missing"), std::string::npos);
    EXPECT_EQ(Run("--help", &printed), 0);
    EXPECT_NE(printed.find("usage"), std::string::npos);
    EXPECT_EQ(Run("one", &printed), 2);
}

// A link is stored under its own name, with the bytes it points to.
TEST_F(PackMakerTest, LinksAreStoredUnderTheirOwnNames) {
    Put("text/real.txt", "real bytes");
    std::filesystem::create_symlink("real.txt", in + "/text/alias.txt");
    // The folder link doubles both files under linked, hence the four names below.
    std::filesystem::create_directory_symlink("text", in + "/linked");
    std::string printed;
    ASSERT_EQ(Pack(&printed), 0) << printed;
    ASSERT_EQ(OpenPackArchive((out + "/data.lst").c_str(), (out + "/data.psa").c_str()), 1);
    for (const char* name : {"text/alias.txt", "text/real.txt", "linked/alias.txt", "linked/real.txt"}) {
        SCOPED_TRACE(name);
        CSafeFile f;
        // The output folder holds only the two pack files, so the bytes read here can only come
        // from the pack.
        ASSERT_EQ(f.Open((out + "/" + name).c_str(), "rb"), 1);
        char buf[16] = {};
        EXPECT_EQ(f.Read(buf, 1, 15), 10);
        EXPECT_STREQ(buf, "real bytes");
        f.Close();
    }
}

// A folder the game has played holds its window placement, its saves and a
// pack: packing it again, into itself, leaves those out.
TEST_F(PackMakerTest, APlayedFolderPacksAgainInPlace) {
    Put("system/font.itf", "font");
    Put("windowinfo.ini", std::string(16, '\0'));
    Put("savedata/vitasave/slot0000/SAVEDATA.DAT", "save");
    Put("savedata/_smemory.dat", "memory");
    std::string printed;
    ASSERT_EQ(Run("'" + in + "' '" + in + "'", &printed), 0) << printed;
    EXPECT_NE(printed.find("left out savedata, windowinfo.ini"), std::string::npos) << printed;
    const std::string firstPsa = ReadAll(in + "/data.psa");
    // Again: the pack just written is not packed into the next.
    ASSERT_EQ(Run("'" + in + "' '" + in + "'", &printed), 0) << printed;
    EXPECT_NE(printed.find("data.lst, data.psa"), std::string::npos) << printed;
    // An equal data file shows that the first pack was not swallowed by the second.
    EXPECT_EQ(ReadAll(in + "/data.psa"), firstPsa);
    ASSERT_EQ(OpenPackArchive((in + "/data.lst").c_str(), (in + "/data.psa").c_str()), 1);
    CSafeFile f;
    EXPECT_EQ(f.Open((in + "/system/font.itf").c_str(), "rb"), 1);
    f.Close();
    uint32_t sector = 0, size = 0;
    // font.itf also lies loose in the folder, so opening it does not prove that it is packed; this
    // asks the pack's own list, which must know the font and not windowinfo.ini.
    EXPECT_EQ(LookupPackEntryRaw((in + "/system/font.itf").c_str(), &sector, &size), 1);
    EXPECT_EQ(LookupPackEntryRaw((in + "/windowinfo.ini").c_str(), &sector, &size), 0);
    ClosePackArchive();
}

}  // namespace
