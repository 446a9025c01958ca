// The console's message dialog and error dialog as message boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "fixtures/font_writer.h"
#include "image/font_cfm2.h"
#include "platform/alert.h"

namespace {

// Show works only after Arm, and each Show uses that up, so every row arms again and then finds
// pending back at 0. The result is 4 for an OK-only box or a yes, and 8 for a no.
TEST(ConsoleDialog, ModesTextsAndAnswers) {
    plat::AlertSink sink;
    SysMessageDialog d;
    EXPECT_EQ(d.Show(0, 0, 0), 0);  // not armed: nothing shown
    EXPECT_TRUE(sink.Boxes().empty());
    // The mode bits outrank the code: row one has code 3 as well as flag 0x10000 and still gets
    // the fixed-phrase text, while flags 0 with a nonzero code gives the error text. With neither,
    // the low bits choose the buttons and any note added after "Hi".
    struct Case {
        uint32_t flags, code;
        int value;
        bool answer;
        int result;
        const char* text;
        bool yesNo;
    } cases[] = {
        {0x10000, 3, 7, true, 4, "システム定型文モード\n本体専用デス\ntype(3), val(7)", false},
        {0x20000, 0, 0, true, 4, "プログレスモード\n本体専用デス", false},
        {0, 0x80010001u, 0, true, 4, "エラーが起きましたモード\nCode (0x80010001)", false},
        {0x00, 0, 0, true, 4, "Hi\n\n※ボタン無しフラグ指定", false},
        {0x10, 0, 0, false, 8, "Hi", true},
        {0x30, 0, 0, true, 4, "Hi", true},
        {0x40, 0, 0, true, 4, "Hi\n\n※キャンセルボタンフラグ指定", false},
        {0x20, 0, 0, true, 4, "Hi", false},
    };
    // Set once for the whole table: showing a box does not use up the text.
    d.SetText("Hi");
    for (const Case& c : cases) {
        sink.SetBoxAnswer(c.answer);
        EXPECT_EQ(d.Arm(), 1);
        EXPECT_EQ(d.Show(c.flags, c.code, c.value), c.result) << c.text;
        ASSERT_FALSE(sink.Boxes().empty());
        const auto box = sink.Boxes().back();
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "システムダイアログ");
        EXPECT_EQ(box.yesNo, c.yesNo) << c.text;
        EXPECT_EQ(d.pending, 0);
    }
    // This dialog needs no arming. The code is padded to eight hex digits, so 0xAB reads 000000ab.
    EXPECT_EQ(SysErrorDialog(0xAB, nullptr, -3), 0);
    EXPECT_EQ(sink.Boxes().back().text, "code 000000ab\r\nvalue -3");
    EXPECT_EQ(sink.Boxes().back().caption, "システムダイアログのかわり");
}

TEST(ConsoleDialog, Utf8TextsNeedTheDictionary) {
    plat::AlertSink sink;
    // The dictionary outlives a single test, so one loaded earlier would let the conversions
    // succeed.
    ReleaseTextDics();
    SysMessageDialog d;
    d.SetTextUtf8("\xE3\x81\x82");
    EXPECT_EQ(sink.CountOf("cannot convert character code UTF-8 to S-JIS"), 1u);
    // The return value is 0 whether or not a box appears, so the alert count and the box list tell
    // the cases apart.
    EXPECT_EQ(SysMessageBoxUtf8("x"), 0);
    EXPECT_EQ(sink.CountOf("cannot convert character code UTF-8 to S-JIS"), 2u);
    EXPECT_TRUE(sink.Boxes().empty());
}

// The dialogs convert through the converter the text engine registers with its
// dictionary; without a converter they raise the alert and show nothing.
TEST(ConsoleDialog, Utf8TextsGoThroughTheRegisteredConverter) {
    plat::AlertSink sink;
    // The previous converter is kept so the last line can put it back for later tests.
    const ConsoleTextConverter before = SetConsoleTextConverter(nullptr);
    SysMessageDialog d;
    d.SetText("old");
    d.SetTextUtf8("\xE3\x81\x82");
    // A failed conversion leaves the earlier text in place.
    EXPECT_STREQ(d.text, "old");
    EXPECT_EQ(SysMessageBoxUtf8("x"), 0);
    EXPECT_EQ(sink.CountOf("cannot convert character code UTF-8 to S-JIS"), 2u);
    EXPECT_TRUE(sink.Boxes().empty());

    const char* dic = std::getenv("TMPDIR");
    const std::string path = std::string(dic && *dic ? dic : "/tmp") + "/console_utf8sjis.dat";
    const std::vector<uint8_t> bytes = fixtures::WriteUtf8SjisDic();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Loading alone makes the conversions below work, though the converter was set to null above.
    ASSERT_TRUE(LoadUTF8toSJISDic(path.c_str()));
    std::remove(path.c_str());
    d.SetTextUtf8("\xE3\x81\x82");
    // The dialog stores S-JIS: the three UTF-8 bytes become two. The box further down reports
    // UTF-8 again.
    EXPECT_STREQ(d.text, "\x82\xA0");
    EXPECT_EQ(SysMessageBoxUtf8("\xE3\x81\x82"), 0);
    ASSERT_EQ(sink.Boxes().size(), 1u);
    EXPECT_EQ(sink.Boxes().back().text, "\xE3\x81\x82");
    // Still the two alerts from before the load.
    EXPECT_EQ(sink.CountOf("cannot convert character code UTF-8 to S-JIS"), 2u);
    ReleaseTextDics();
    SetConsoleTextConverter(before);
}

TEST(ConsoleDialog, LongTextsAreCut) {
    SysMessageDialog d;
    const std::string longText(700, 'x');
    d.SetText(longText.c_str());
    // 700 characters are cut to 511, leaving the last of 512 bytes for the terminator.
    EXPECT_EQ(std::strlen(d.text), 511u);
    EXPECT_EQ(PlatformTrophyInit(nullptr, nullptr), 0);
    EXPECT_EQ(PlatformUnlockTrophy(5), 0);
}

}  // namespace
