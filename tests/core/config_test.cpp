/*
 * Writes small ini files to a temporary folder, runs the settings reader over them and checks the
 * global g_config it fills. A test usually hands its text to Load, which writes the file and calls
 * ReadConfig; the checks then look at g_config directly or through helpers such as
 * ConfigRenderWidth and ConfigVolumeLevel. The tests share that one global, so the fixture resets
 * it around each of them. The table-driven loops load case after case without a reset, so they
 * also depend on the reader overwriting what the previous case left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/config.h"
#include "platform/alert.h"
#include "support/scoped.h"

namespace {

// Owns the folder and the file path of one test. Because g_config is process-wide, two tests of
// this fixture cannot run on different threads of one process.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the folder name, so two tests started at the same
        // time as separate processes do not overwrite each other's config.ini.
        dir_ = std::filesystem::temp_directory_path() /
               ("config_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
        // Start from the initial values, so that whatever differs afterwards was put there by the
        // reader.
        g_config = ConfigSettings{};
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        // Reset again here, because other tests linked into the same program would otherwise see
        // the last settings loaded.
        g_config = ConfigSettings{};
    }
    void Load(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
        // the file closed before ReadConfig opens it. Opening truncates, which lets a loop call
        // Load repeatedly on one path. Binary mode keeps each "\r\n" as written.
        std::ofstream(path_, std::ios::binary) << text;
        ReadConfig(path_.c_str());
    }
    // Copies n bytes into a vector so that gtest compares contents, not addresses, and prints the
    // bytes on a mismatch. The caller must pass an n that fits the array.
    static std::vector<uint8_t> V(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(ConfigTest, MissingFileGivesReaderDefaults) {
    // The folder exists but this name does not, so the reader has no text at all and each field
    // checked below comes from its fallback: 6 for VoiceVolume, the kConfigDefault tables for the
    // keyboard and pad maps, 0 for the rest.
    ReadConfig((dir_ / "absent.ini").c_str());
    // The reader's defaults, not the initial values.
    EXPECT_EQ(g_config.WindowWidth, 0);
    EXPECT_EQ(g_config.WindowHeight, 0);
    EXPECT_EQ(g_config.VendorID, 0);
    EXPECT_EQ(g_config.WaitVSync, 0);
    EXPECT_EQ(g_config.FpsMode, 0);
    EXPECT_EQ(g_config.UseGamaPad, 0);
    EXPECT_EQ(g_config.PadDeviceNo, 0);
    EXPECT_EQ(g_config.VoiceVolume, 6);
    EXPECT_EQ(g_config.BgmVolume, 0);
    EXPECT_EQ(g_config.SeVolume, 0);
    EXPECT_EQ(V(g_config.KeyboardMap, 15), V(kConfigDefaultKeyboard, 15));
    EXPECT_EQ(V(g_config.GamePadMap, 11), V(kConfigDefaultGamePad, 11));
    EXPECT_EQ(V(g_config.MouseMap, 2), std::vector<uint8_t>(2, 0));
    EXPECT_EQ(V(g_config.DefaultKeyboardMap, 15), V(kConfigDefaultKeyboard, 15));
    EXPECT_EQ(g_config.KeyboardMap[0], 0x58);  // X
    EXPECT_EQ(g_config.KeyboardMap[10], 0x0D);  // Enter
    // The window still gets a usable size.
    EXPECT_EQ(ConfigRenderWidth(), 1280);
    EXPECT_EQ(ConfigRenderHeight(), 720);
}

TEST_F(ConfigTest, OnlyBgmVolume) {
    Load("[Sound]\r\nBgmVolume=9\r\n");
    EXPECT_EQ(g_config.BgmVolume, 9);
    EXPECT_EQ(g_config.SeVolume, 0);
    EXPECT_EQ(g_config.VoiceVolume, 6);
}

// The reader gives no message: a cut, emptied or flipped file reads what it
// can, the rest takes its defaults (a value's leading digits, 0 when none),
// and what it passes over is one line on the error stream naming the file.
// Missing keys and a last line without its break are nothing to say.
TEST_F(ConfigTest, DamagedFileIsReadWithoutAMessage) {
    // The key map has 30 digits, that is 15 bytes, the full length the keyboard map needs. The
    // cases below cut or alter this text, so their offsets depend on its exact layout.
    const std::string whole = "[Video]\r\nWindowWidth=1600\r\n[Sound]\r\nBgmVolume=7\r\nSeVolume=3\r\n"
                              "[Control]\r\nKeyboard=5843455A5146425657534144686269\r\n";
    // The expected volume shows how far the damage reaches: 7 means the [Sound] section was still
    // read, 0 means its value was lost.
    struct Case {
        const char* what;
        std::string text;
        const char* said;  // after the path on the error stream ("" nothing)
        int bgm;
    } const cases[] = {
        {"whole", whole, "", 7},
        {"only some keys", "[Sound]\r\nBgmVolume=9\r\n", "", 9},
        {"the last line without its break", whole.substr(0, whole.size() - 2), "", 7},
        {"a flipped digit", "[Sound]\r\nBgmVolume=\xb7\r\n", ": a value that is no number at BgmVolume", 0},
        {"cut after a key's '='", whole.substr(0, whole.find("SeVolume=") + 9), ": a value that is no number at SeVolume",
         7},
        {"cut inside a key map", whole.substr(0, whole.size() - 12), ": a key map that is no map at Keyboard", 7},
        {"emptied", "", ": empty", 0},
        {"its first bytes flipped", "\xa4\xa9\x96\x9a" + whole.substr(4), ": a line that is no section, key or comment", 7},
    };
    for (const Case& c : cases) {
        // Names the case in the output of any check that fails inside this iteration.
        SCOPED_TRACE(c.what);
        // The sink and the capture have to exist before Load, or what the reader says while
        // loading would go unseen.
        plat::AlertSink alerts;
        testsupport::Captured captured;
        Load(c.text);
        const std::string said = captured.Take();
        EXPECT_EQ(g_config.BgmVolume, c.bgm);
        EXPECT_EQ(alerts.Count(), 0u);
        // The whole captured text is compared, so a second line would fail the case as well. For
        // the emptied file the expected text is the path, ": empty" and "; the defaults stand in"
        // with a line break.
        EXPECT_EQ(said, *c.said ? path_ + c.said + "; the defaults stand in\n" : "");
    }
    plat::AlertSink alerts;
    testsupport::Captured absent;
    // An absent file is treated differently from an emptied one: the empty file earns a line on
    // the error stream, the absent one earns none.
    ReadConfig((dir_ / "absent.ini").c_str());
    EXPECT_EQ(absent.Take(), "");
    EXPECT_EQ(alerts.Count(), 0u);
}

// The options menu writes its volumes back into the file that was read.
TEST_F(ConfigTest, VolumeWriteBack) {
    Load("[Video]\r\nWindowWidth=1600\r\n[Sound]\r\nBgmVolume=2\r\n");
    // WriteConfigInt takes no path, so the reader must have remembered the one it was given.
    EXPECT_STREQ(ConfigPath(), path_.c_str());
    ASSERT_TRUE(WriteConfigInt("Sound", "BgmVolume", 9));
    // SeVolume is not in the loaded text, so this write has to add a key to [Sound], while the one
    // before replaces an existing value.
    ASSERT_TRUE(WriteConfigInt("Sound", "SeVolume", 4));
    // Read the file again, so the checks see what reached the disk. WindowWidth shows that the
    // writes left the other section intact.
    ReadConfig(path_.c_str());
    EXPECT_EQ(g_config.BgmVolume, 9);
    EXPECT_EQ(g_config.SeVolume, 4);
    EXPECT_EQ(g_config.WindowWidth, 1600);
}

// Every key lands in its own global (a misspelt key name would read its default).
TEST_F(ConfigTest, EveryKeyIsRead) {
    // The pointer to member ties a key's text to the field it must fill, so one loop can check
    // them all.
    struct Key {
        const char* section;
        const char* name;
        int32_t ConfigSettings::*field;
    };
    // Keep the rows of one section together. The loop below emits a header whenever the section
    // changes, and the reader uses only the first occurrence of a section, so a stray row would be
    // written under a second header and never read.
    const Key keys[] = {
        {"Video", "Adapter", &ConfigSettings::Adapter},
        {"Video", "Device", &ConfigSettings::Device},
        {"Video", "Mode", &ConfigSettings::Mode},
        {"Video", "WindowWidth", &ConfigSettings::WindowWidth},
        {"Video", "WindowHeight", &ConfigSettings::WindowHeight},
        {"Video", "VendorID", &ConfigSettings::VendorID},
        {"Video", "DeviceID", &ConfigSettings::DeviceID},
        {"Video", "WindowMode", &ConfigSettings::WindowMode},
        {"Video", "UseMipmap", &ConfigSettings::UseMipmap},
        {"Video", "WaitVSync", &ConfigSettings::WaitVSync},
        {"Video", "LowTexture", &ConfigSettings::LowTexture},
        {"Video", "TextureFilter", &ConfigSettings::TextureFilter},
        {"Video", "FpsMode", &ConfigSettings::FpsMode},
        {"Video", "FullAntiAlias", &ConfigSettings::FullAntiAlias},
        {"Video", "LowEffect", &ConfigSettings::LowEffect},
        {"Video", "ShadowQuality", &ConfigSettings::ShadowQuality},
        {"Sound", "BgmOff", &ConfigSettings::BgmOff},
        {"Sound", "SeOff", &ConfigSettings::SeOff},
        {"Sound", "VoiceVolume", &ConfigSettings::VoiceVolume},
        {"Sound", "BgmVolume", &ConfigSettings::BgmVolume},
        {"Sound", "SeVolume", &ConfigSettings::SeVolume},
        {"Sound", "NotUseDirectSound", &ConfigSettings::NotUseDirectSound},
        {"Control", "Camera45Deg", &ConfigSettings::Camera45Deg},
        {"Control", "UseGamaPad", &ConfigSettings::UseGamaPad},
        {"Control", "KeyboardUseDI", &ConfigSettings::KeyboardUseDI},
        {"Control", "MouseUseDI", &ConfigSettings::MouseUseDI},
        {"Control", "DefaultRun", &ConfigSettings::DefaultRun},
        {"Control", "ChrTrans", &ConfigSettings::ChrTrans},
        {"Control", "LastAccessFile", &ConfigSettings::LastAccessFile},
        {"Control", "PadDeviceNo", &ConfigSettings::PadDeviceNo},
        {"Control", "Mouse", &ConfigSettings::Mouse},
        {"Control", "UseWheel", &ConfigSettings::UseWheel},
        {"Control", "WheelReverse", &ConfigSettings::WheelReverse},
    };
    // Distinct values inside every key's range.
    auto valueOf = [](int i, const Key& k) {
        // The value follows from the row number: WindowWidth in row 3 gets 1003, VoiceVolume in
        // row 18 gets 18 % 10 = 8, and Adapter in row 0 gets 100. Inserting a row shifts the
        // values after it, which is harmless because the check computes them again.
        const std::string name(k.name);
        if (name.find("Volume") != std::string::npos) return i % 10;
        if (name == "WindowWidth" || name == "WindowHeight") return 1000 + i;
        return 100 + i;
    };
    std::string text, section;
    int i = 0;
    for (const Key& k : keys) {
        // The assignment inside the expression both remembers the new section and yields its name
        // for the header.
        if (section != k.section) text += std::string("[") + (section = k.section) + "]\r\n";
        text += std::string(k.name) + "=" + std::to_string(valueOf(i++, k)) + "\r\n";
    }
    Load(text);
    // Restart the count, so the second pass computes the same value for each row as the first one
    // wrote.
    i = 0;
    for (const Key& k : keys) EXPECT_EQ(g_config.*k.field, valueOf(i++, k)) << k.name;
}

// Each case sets one key, so the two other maps must come back as their defaults, even where the
// case before had changed them. A map is accepted only at its exact length: 30 digits for the
// keyboard, 22 for the pad, 4 for the mouse. In the non-digit case the pair "0g" becomes 0 * 16 +
// 0 = 0, and the map is still accepted.
TEST_F(ConfigTest, HexMaps) {
    const std::vector<uint8_t> kb(kConfigDefaultKeyboard, kConfigDefaultKeyboard + 15);
    const std::vector<uint8_t> pad(kConfigDefaultGamePad, kConfigDefaultGamePad + 11);
    struct Case {
        const char* name;
        const char* lines;
        std::vector<uint8_t> keyboard, gamepad, mouse;
    };
    const Case cases[] = {
        {"ten keyboard bytes rejected", "Keyboard=0102030405060708090A\r\n", kb, pad, {0, 0}},
        {"sixteen keyboard bytes cut and rejected", "Keyboard=0102030405060708090A0B0C0D0E0F10\r\n", kb, pad,
         {0, 0}},
        {"fifteen keyboard bytes", "Keyboard=0102030405060708090a0B0c0D0e0F\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, pad, {0, 0}},
        {"non-digit counts as 0", "GamePad=0102030405060708090g0B\r\n", kb,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11}, {0, 0}},
        {"case of digits", "GamePad=AaBbCcDdEeFfaAbBcCdDeE\r\n", kb,
         {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {0, 0}},
        {"mouse map", "Mouse=80fF\r\n", kb, pad, {0x80, 0xFF}},
        {"odd length rejected", "Mouse=123\r\n", kb, pad, {0, 0}},
    };
    for (const Case& c : cases) {
        Load(std::string("[Control]\r\n") + c.lines);
        EXPECT_EQ(V(g_config.KeyboardMap, 15), c.keyboard) << c.name;
        EXPECT_EQ(V(g_config.GamePadMap, 11), c.gamepad) << c.name;
        EXPECT_EQ(V(g_config.MouseMap, 2), c.mouse) << c.name;
    }

    // A failed read leaves the destination alone.
    uint8_t dest[2] = {7, 7};
    // This relies on the last case above having left "Mouse=123" in the file: three digits where
    // two bytes need four. Adding a case after it would change what is read here.
    EXPECT_FALSE(ReadHexBytes("Control", "Mouse", dest, 2, path_.c_str()));
    EXPECT_EQ(dest[0], 7);
    // The first digit is the high half: 1 * 16 + 15 = 31, and with the digits swapped 15 * 16 + 1
    // = 241.
    EXPECT_EQ(ParseHexPair("1f"), 31);
    EXPECT_EQ(ParseHexPair("F1"), 241);
}

TEST_F(ConfigTest, DecimalByteList) {
    Load("[Control]\r\nList=1,2,3,\r\nShort=1,2\r\n");
    uint8_t dest[3] = {9, 9, 9};
    // The count asked for is 3, and a list may end in a comma. "Short" has only two numbers, so
    // that read reports failure.
    EXPECT_TRUE(ReadDecimalBytes("Control", "List", dest, 3, path_.c_str()));
    EXPECT_EQ(V(dest, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(ReadDecimalBytes("Control", "Short", dest, 3, path_.c_str()));
}

TEST_F(ConfigTest, RenderSize) {
    struct Case {
        const char* video;
        int width, height;
    };
    // A missing height follows the width at 16:9, so 1600 gives 1600 * 9 / 16 = 900. The reverse
    // does not hold: a height of 600 alone leaves the width at 1280. Values that are not positive
    // count as missing.
    const Case cases[] = {
        {"WindowWidth=1920\r\nWindowHeight=1080\r\n", 1920, 1080},
        {"WindowWidth=1600\r\n", 1600, 900},
        {"WindowHeight=600\r\n", 1280, 600},
        {"WindowWidth=-4\r\nWindowHeight=0\r\n", 1280, 720},
        {"", 1280, 720},
    };
    for (const Case& c : cases) {
        Load(std::string("[Video]\r\n") + c.video);
        EXPECT_EQ(ConfigRenderWidth(), c.width) << c.video;
        EXPECT_EQ(ConfigRenderHeight(), c.height) << c.video;
    }
}

}  // namespace

namespace {

// Every value is stored as the file says, a small window and a volume
// outside its levels included; the window and the device bound only a size
// no window can take (not positive, or past 16,384), and the sound players
// take a level within 0 .. 9.
TEST_F(ConfigTest, ValuesAreStoredAsTheFileSays) {
    struct Case {
        const char* text;
        int width, height, voice, bgm, renderWidth, renderHeight, voiceLevel, bgmLevel;
    };
    // The first four numbers are what g_config must hold, the last four what the helpers make of
    // it. A width of 1 gives a height of 1 * 9 / 16 = 0, which is raised to 1. 300000000 is past
    // the limit, so the width becomes 1280 and the height follows from that, 720, not from the
    // stored number. Volumes 10 and -1 become levels 9 and 0.
    const Case cases[] = {
        {"[Video]\r\nWindowWidth=200\r\nWindowHeight=150\r\n", 200, 150, 6, 0, 200, 150, 6, 0},
        {"[Video]\r\nWindowWidth=1\r\n", 1, 0, 6, 0, 1, 1, 6, 0},
        {"[Video]\r\nWindowWidth=300000000\r\n", 300000000, 0, 6, 0, 1280, 720, 6, 0},
        {"[Video]\r\nWindowWidth=1024\r\nWindowHeight=-5\r\n", 1024, -5, 6, 0, 1024, 576, 6, 0},
        {"[Video]\r\nWindowWidth=0\r\nWindowHeight=0\r\n", 0, 0, 6, 0, 1280, 720, 6, 0},
        {"[Sound]\r\nVoiceVolume=10\r\nBgmVolume=-1\r\n", 0, 0, 10, -1, 1280, 720, 9, 0},
        {"[Sound]\r\nVoiceVolume=0\r\nBgmVolume=9\r\n", 0, 0, 0, 9, 1280, 720, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Load(c.text);
        EXPECT_EQ(g_config.WindowWidth, c.width);
        EXPECT_EQ(g_config.WindowHeight, c.height);
        EXPECT_EQ(g_config.VoiceVolume, c.voice);
        EXPECT_EQ(g_config.BgmVolume, c.bgm);
        EXPECT_EQ(ConfigRenderWidth(), c.renderWidth);
        EXPECT_EQ(ConfigRenderHeight(), c.renderHeight);
        EXPECT_EQ(ConfigVolumeLevel(g_config.VoiceVolume), c.voiceLevel);
        EXPECT_EQ(ConfigVolumeLevel(g_config.BgmVolume), c.bgmLevel);
    }
}

// Only the first occurrence of a section is read, as the private-profile functions do.
TEST_F(ConfigTest, DuplicateSectionReadsFirstOnly) {
    // SeVolume stands only in the second [Sound], so its 0 shows that the later section is not
    // merged in. The [Video] between the two is still read.
    Load("[Sound]\r\nBgmVolume=3\r\n[Video]\r\nWindowWidth=800\r\n[Sound]\r\nBgmVolume=7\r\nSeVolume=5\r\n");
    EXPECT_EQ(g_config.BgmVolume, 3);
    EXPECT_EQ(g_config.SeVolume, 0);
    EXPECT_EQ(g_config.WindowWidth, 800);
}

// A FIFO, a device or a huge file is no settings file: start-up neither hangs
// nor runs out of memory, and the defaults apply.
TEST_F(ConfigTest, SpecialAndHugeFilesGiveDefaults) {
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    ReadConfig(path_.c_str());  // would block for ever waiting for a writer
    EXPECT_EQ(g_config.VoiceVolume, 6);
    // Free the name, since creating the link below fails when something already exists at that
    // path.
    std::filesystem::remove(path_);

    // The path is now a symbolic link, so it is the target's kind that has to be recognised, not
    // the link's.
    std::filesystem::create_symlink("/dev/zero", path_);
    ReadConfig(path_.c_str());  // would read without end
    EXPECT_EQ(g_config.VoiceVolume, 6);
    std::filesystem::remove(path_);

    {
        std::ofstream out(path_, std::ios::binary);
        out << "[Sound]\r\nVoiceVolume=2\r\n";
        // 2u << 20 is 2,097,152 bytes of ';'. The valid VoiceVolume=2 in front of them must not be
        // used either: getting 6 shows the file was refused whole, not read up to a limit. The
        // block closes the stream before the read.
        out << std::string(2u << 20, ';');
    }
    ReadConfig(path_.c_str());
    EXPECT_EQ(g_config.VoiceVolume, 6);
}

}  // namespace
