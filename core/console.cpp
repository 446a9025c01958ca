/*
 * Shows the console's dialogs as plain message boxes. A caller fills the one shared
 * SysMessageDialog, arms it and then calls Show, which uses up the arming. Texts are held as
 * S-JIS: UTF-8 input goes through the registered converter, and Shown turns the text back into
 * UTF-8 for the box.
 */
#include "core/console.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/alert.h"
#include "platform/text.h"

namespace {

const char* const kCaption = "システムダイアログ";
const char* const kErrorCaption = "システムダイアログのかわり";
const char* const kNoDictionary = "cannot convert character code UTF-8 to S-JIS";

// Null until a converter is registered. The acquire and release ordering lets a thread that loads
// the pointer also see what was written before it was set.
std::atomic<ConsoleTextConverter> g_converter{nullptr};

bool ToSjis(char* out, const char* utf8, int outSize) {
    const ConsoleTextConverter convert = g_converter.load(std::memory_order_acquire);
    if (convert && convert(out, utf8, outSize)) return true;
    plat::Alert(kNoDictionary);
    return false;
}

// The dialog texts are S-JIS; the platform shows UTF-8.
std::string Shown(const char* sjis) {
    std::string out;
    plat::ConvertText(sjis, plat::CodePage::Cp932, plat::CodePage::Utf8, out);
    return out;
}

}  // namespace

ConsoleTextConverter SetConsoleTextConverter(ConsoleTextConverter converter) {
    return g_converter.exchange(converter, std::memory_order_acq_rel);
}

SysMessageDialog& SystemMessageDialog() {
    static SysMessageDialog dialog;
    return dialog;
}

void SysMessageDialog::SetText(const char* sjis) {
    std::snprintf(text, sizeof text, "%s", sjis ? sjis : "");
}

void SysMessageDialog::SetTextUtf8(const char* utf8) { ToSjis(text, utf8, int(sizeof text)); }

int SysMessageDialog::Arm() {
    pending = 1;
    return 1;
}

int SysMessageDialog::Show(uint32_t flags, uint32_t code, int32_t value) {
    if (!pending) return 0;
    // Cleared before the box opens, so one Arm gives one Show.
    pending = 0;
    char buffer[128];
    std::string message;
    enum { Ok, YesNo, OkCancel } buttons = Ok;
    // The mode bits win over code, and code wins over text: flags 0x10000 with code 5 shows type
    // and value, not the error message.
    if (flags & 0x10000) {
        std::snprintf(buffer, sizeof buffer, "システム定型文モード\n本体専用デス\ntype(%d), val(%d)", int(code), int(value));
        message = buffer;
    } else if (flags & 0x20000) {
        message = "プログレスモード\n本体専用デス";
    } else if (code != 0) {
        std::snprintf(buffer, sizeof buffer, "エラーが起きましたモード\nCode (0x%08X)", unsigned(code));
        message = buffer;
    } else {
        // Converted before the notes are appended, as those are already UTF-8.
        message = Shown(text);
        // Bits 4 to 6 select the buttons: flags 0x12 masks to 0x10 and asks Yes/No.
        switch (flags & 0x70) {
            case 0x00: message += "\n\n※ボタン無しフラグ指定"; break;
            case 0x10: buttons = YesNo; break;
            case 0x30: buttons = OkCancel; break;
            case 0x40: message += "\n\n※キャンセルボタンフラグ指定"; break;
            default: break;
        }
    }
    if (buttons == Ok) {
        plat::MessageBoxOk(message, kCaption);
        return 4;
    }
    // OK/Cancel is asked as a two-answer box like Yes/No.
    return plat::MessageBoxYesNo(message, kCaption) ? 4 : 8;
}

int SysErrorDialog(uint32_t code, const char* text, int32_t value) {
    if (text) {
        plat::MessageBoxOk(Shown(text), kErrorCaption);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "code %08x\r\nvalue %d", unsigned(code), int(value));
        plat::MessageBoxOk(buffer, kErrorCaption);
    }
    return 0;
}

int SysMessageBoxUtf8(const char* utf8) {
    char sjis[256];
    // ToSjis has already shown the alert on failure, so no second box follows.
    if (!ToSjis(sjis, utf8, int(sizeof sjis))) return 0;
    return SysErrorDialog(0, sjis, 0);
}

int PlatformTrophyInit(void*, void*) { return 0; }
int PlatformUnlockTrophy(int) { return 0; }
