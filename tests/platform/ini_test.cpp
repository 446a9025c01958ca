/*
 * Checks reading and writing of INI settings against real files in a folder made for each test.
 * Most tests write a raw text, call the plat::Ini functions on its path, then compare either the
 * value returned or the exact bytes left on disk. The write tests also look at what must survive a
 * refusal: the old content, the kind of file at the path and the number of entries in the folder.
 * One test installs a process-wide write hook and has to clear it again before later writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs.h"
#include "platform/ini.h"

#include <sys/stat.h>

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder name, so tests of one run do not share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("ini_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "settings.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Write(const std::string& text) {
        // Binary mode here and in Read keeps line ends as given, since the tests compare them. The
        // stream is a temporary that closes at the end of the statement, so the text is on disk
        // before the next call.
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string Read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The size passed on may be smaller than buf, to test cutting, but must not exceed its 256
    // bytes. The default "DEF" marks a key that was not found.
    std::string Get(const char* section, const char* key, const char* def = "DEF", size_t size = 64) {
        char buf[256];
        plat::IniGetString(section, key, def, buf, size, path_.c_str());
        return buf;
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(IniTest, LookupRules) {
    Write("; comment=1\r\n"
          "[Video]\r\n"
          "  Width = 1920  \r\n"
          "Title=\"quoted text\"\r\n"
          "Width=111\r\n"
          "[ sound ]\n"
          "Volume=7\n"
          "[Other]\r\n"
          "Volume=3\r\n");
    EXPECT_EQ(Get("video", "WIDTH"), "1920");         // case-insensitive, trimmed, first wins
    EXPECT_EQ(Get("Video", "Title"), "quoted text");  // enclosing quotes dropped
    EXPECT_EQ(Get("SOUND", "volume"), "7");           // LF-only lines, blanks inside brackets
    EXPECT_EQ(Get("Video", "Volume"), "DEF");         // key of another section
    EXPECT_EQ(Get("Missing", "Width"), "DEF");
    EXPECT_EQ(Get("Video", "comment"), "DEF");
    // A size of 3 leaves room for two characters and the terminating null, so "1920" becomes "19".
    EXPECT_EQ(Get("Video", "Width", "", 3), "19");    // cut to the buffer
    char buf[8];
    // The result is the length of the text copied, here 1 for the default "x". A missing file acts
    // like a missing key.
    EXPECT_EQ(plat::IniGetString("Video", "Width", "x", buf, sizeof buf, (dir_ / "none.ini").c_str()), 1u);
    EXPECT_STREQ(buf, "x");
}

TEST_F(IniTest, IntegerValues) {
    struct Case {
        const char* value;
        int expected;
    };
    // Parsing stops at the first character that is not a digit, so "0x10" gives 0 and "  12abc"
    // gives 12. 4294967297 is 2^32 + 1 and wraps to 1. An empty value yields the default 42,
    // whereas "abc" counts as a value and yields 0.
    const Case cases[] = {
        {"9", 9},   {"  12abc", 12}, {"abc", 0},  {"-5", -5},        {"+7", 7},
        {"0x10", 0}, {"007", 7},     {"- 3", 0},  {"4294967297", 1}, {"", 42},
    };
    for (const Case& c : cases) {
        Write(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(plat::IniGetInt("s", "k", 42, path_.c_str()), c.expected) << "'" << c.value << "'";
    }
    EXPECT_EQ(plat::IniGetInt("S", "Other", 42, path_.c_str()), 42);
    EXPECT_EQ(plat::IniGetInt("S", "K", 42, (dir_ / "none.ini").c_str()), 42);
}

TEST_F(IniTest, WriteCreatesAndReplaces) {
    ASSERT_TRUE(plat::IniWriteString("Sound", "BgmVolume", "5", path_.c_str()));
    EXPECT_EQ(Read(), "[Sound]\r\nBgmVolume=5\r\n");

    // The three writes below take different paths. BgmVolume exists, so only its value changes and
    // the file's own spelling stays. VoiceVolume is new and goes after SeVolume, ahead of the
    // blank line that ends the section. Extra has no section yet, so one is appended after a blank
    // line.
    Write("; keep me\r\n[Video]\r\nWidth=1280\r\n\r\n[sound]\r\nbgmvolume=2\r\nSeVolume=4\r\n\r\n[Control]\r\nX=1\r\n");
    ASSERT_TRUE(plat::IniWriteString("Sound", "BgmVolume", "9", path_.c_str()));
    ASSERT_TRUE(plat::IniWriteString("Sound", "VoiceVolume", "3", path_.c_str()));
    ASSERT_TRUE(plat::IniWriteString("Extra", "Key", "v", path_.c_str()));
    EXPECT_EQ(Read(),
              "; keep me\r\n[Video]\r\nWidth=1280\r\n\r\n[sound]\r\nbgmvolume=9\r\nSeVolume=4\r\n"
              "VoiceVolume=3\r\n\r\n[Control]\r\nX=1\r\n\r\n[Extra]\r\nKey=v\r\n");
    EXPECT_EQ(Get("Sound", "BgmVolume"), "9");

    // A null value deletes one key; a null key, as two lines further down, deletes the whole
    // section.
    ASSERT_TRUE(plat::IniWriteString("Sound", "SeVolume", nullptr, path_.c_str()));
    EXPECT_EQ(Get("Sound", "SeVolume"), "DEF");
    ASSERT_TRUE(plat::IniWriteString("Video", nullptr, nullptr, path_.c_str()));
    EXPECT_EQ(Get("Video", "Width"), "DEF");
    EXPECT_EQ(Get("Control", "X"), "1");

    EXPECT_FALSE(plat::IniWriteString("S", "K", "v", (dir_ / "no/such/dir.ini").c_str()));
}

// Settings copied from Windows keep their own spelling of the file name.
TEST_F(IniTest, FindsFileWhateverItsCase) {
    const std::string onDisk = (dir_ / "Config.INI").string();
    std::ofstream(onDisk, std::ios::binary) << "[Sound]\r\nBgmVolume=4\r\n";
    const std::string asked = (dir_ / "config.ini").string();
    EXPECT_EQ(plat::IniGetInt("Sound", "BgmVolume", 0, asked.c_str()), 4);
    ASSERT_TRUE(plat::IniWriteString("Sound", "BgmVolume", "8", asked.c_str()));
    // A second file under the requested spelling would mean the write had missed Config.INI.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "config.ini"));
    EXPECT_EQ(plat::IniGetInt("Sound", "BgmVolume", 0, onDisk.c_str()), 8);
}

}  // namespace

namespace {

// A settings file that is there but cannot be read is never replaced by the one new key.
TEST_F(IniTest, WriteRefusesFilesItCannotRead) {
    // Larger than any settings file: read as unreadable.
    const std::string big = "[Sound]\r\nVolume=1\r\n" + std::string(plat::kIniMaxFileSize, ';');
    // The padding alone is kIniMaxFileSize long, and the 19 bytes of settings before it push the
    // file over the limit.
    Write(big);
    EXPECT_FALSE(plat::IniWriteString("Sound", "Volume", "9", path_.c_str()));
    EXPECT_EQ(Read(), big);

    std::filesystem::remove(path_);
    // An ordinary open of a FIFO for reading waits for a writer. There is none here, so code that
    // opened it that way would hang.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_FALSE(plat::IniWriteString("Sound", "Volume", "9", path_.c_str()));
    EXPECT_TRUE(std::filesystem::is_fifo(path_));

    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    EXPECT_FALSE(plat::IniWriteString("Sound", "Volume", "9", path_.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(path_));
}

// Writing through a symbolic link updates the file it points to; a
// read-only file is left alone.
TEST_F(IniTest, WriteFollowsLinksAndKeepsReadOnlyFiles) {
    const std::string real = (dir_ / "real.ini").string();
    std::ofstream(real, std::ios::binary) << "[Sound]\r\nVolume=1\r\n";
    // The target is relative, so it is resolved from the link's own folder.
    std::filesystem::create_symlink("real.ini", path_);
    ASSERT_TRUE(plat::IniWriteString("Sound", "Volume", "5", path_.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(plat::IniGetInt("Sound", "Volume", 0, real.c_str()), 5);
    EXPECT_EQ(Get("Sound", "Volume"), "5");

    std::filesystem::remove(path_);
    Write("[Sound]\r\nVolume=1\r\n");
    // The folder stays writable, so renaming a new file over this one would still work. The
    // refusal has to come from the file's own permissions.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_FALSE(plat::IniWriteString("Sound", "Volume", "5", path_.c_str()));
    EXPECT_EQ(Read(), "[Sound]\r\nVolume=1\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2);
}

// A full disk is a failure, and the file keeps its previous content.
TEST_F(IniTest, FailedWriteKeepsThePreviousFile) {
    Write("[Sound]\r\nVolume=1\r\n");
    // The hook stays installed until it is cleared. The check that follows is an EXPECT, so a
    // failure there still reaches the reset.
    plat::SetWriteFailureHook([](int64_t, size_t) { return false; });
    EXPECT_FALSE(plat::IniWriteString("Sound", "Volume", "5", path_.c_str()));
    plat::SetWriteFailureHook(nullptr);
    EXPECT_EQ(Read(), "[Sound]\r\nVolume=1\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

// Only the first occurrence of a repeated section is read.
TEST_F(IniTest, RepeatedSectionReadsFirstOnly) {
    // The key z stands only in the second [A], so finding it would show that the two sections had
    // been merged. The same rule is checked through the free functions and through IniFile.
    Write("[A]\r\nx=1\r\n[B]\r\ny=2\r\n[A]\r\nx=3\r\nz=4\r\n");
    EXPECT_EQ(Get("A", "x"), "1");
    EXPECT_EQ(Get("A", "z"), "DEF");
    plat::IniFile ini;
    ASSERT_TRUE(ini.Load(path_.c_str()));
    EXPECT_EQ(ini.GetInt("A", "z", -1), -1);
    EXPECT_EQ(ini.GetInt("B", "y", -1), 2);
}

}  // namespace
