// The save slot screen on a save root made here: six slots (pictures, texts,
// one without a picture, one with a damaged data file, empty ones), driven
// with scripted keys and drawn headless through the texture manager and the
// font manager. Writes the list, the detail view, the confirm dialog and the
// damaged-file notice as PNGs.
//   slotview [--out DIR] [--keep-root]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/fake_input.h"  // the scripted keyboard of the input tests
#include "core/config.h"
#include "core/filesystem.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/font_writer.h"
#include "fixtures/save_writer.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/glyph_renderer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/savemenu.h"
#include "menu/saveutil.h"
#include "platform/png_writer.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// The codes go to the scripted keyboard as they are and get their meaning from the default
// keyboard map that main copies into g_config, so a change to that map needs the same change here.
constexpr int kDecide = 0x2D, kCancel = 0x2E, kDetail = 0x1F, kDown = 0xD0;
constexpr int kImageLength = 4096;

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: slotview [--out DIR] [--keep-root]\n"
                 "  Makes a save root with six slots, opens the load screen on it and writes\n"
                 "  DIR/slotview_list.png, _detail.png, _confirm.png and _damaged.png (960 x 544).\n"
                 "  --keep-root leaves the save root (DIR/slotview_root) in place.\n");
}

// The literals in this source are UTF-8, while the slot fixtures are given code page 936 bytes.
// Slot 5 skips the conversion because plain ASCII has the same bytes in both.
std::string Ansi(const char* utf8) {
    std::string out;
    plat::ConvertText(utf8, plat::CodePage::Utf8, plat::CodePage::Cp936, out);
    return out;
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The empty-slot picture: a dashed frame with a plus.
std::vector<uint8_t> EmptySlotPng() {
    std::vector<uint32_t> px(160 * 90, 0xFF202830u);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x) {
            // The frame is two pixels wide. x + y is cut into runs of four and every other run is
            // painted: in row 0, x 0 to 3 is painted and 4 to 7 is not. Because y counts too, the
            // pattern moves one pixel to the left with each row, which slants the dashes.
            const bool frame = (x < 2 || x > 157 || y < 2 || y > 87) && ((x + y) / 4) % 2 == 0;
            const bool plus = (x >= 74 && x < 86 && y >= 25 && y < 65) || (x >= 60 && x < 100 && y >= 39 && y < 51);
            if (frame || plus) px[size_t(y) * 160 + x] = 0xFF8090A0u;
        }
    return plat::EncodePng(160, 90, px.data(), false);
}

// Fills slots 1, 2, 3 and 5 and makes nothing for 4 and 6, which main still lists, so those two
// are the empty rows. Expects main to have deleted an older root first, since leftovers in it
// would mix with these slots.
void MakeRoot(const std::string& root) {
    using fixtures::SlotFixture;
    WriteBytes(fs::path(root) / "savefile/icon_new.png", EmptySlotPng());
    std::vector<uint8_t> damaged = fixtures::MakeSaveImage(kImageLength, 3);
    // XOR with a non-zero value is sure to change the byte, and the length stays at 4096, so slot
    // 3 is wrong in content and not in size.
    damaged[100] ^= 0x55;
    fixtures::WriteSlot(root, 1,
                        SlotFixture{Ansi("第三章 雾之森"), Ansi("Lv 24  游戏时间 12:34"),
                                    Ansi("队伍:\r\n  艾琳  Lv 24\r\n  卡尔  Lv 22\r\n  米娅  Lv 21\r\n地点: 雾之森 北部"),
                                    "2026/12/12 21:40", fixtures::MakeSaveImage(kImageLength, 1),
                                    fixtures::MakeSlotPicture(160, 90, 1)});
    fixtures::WriteSlot(root, 2,
                        SlotFixture{Ansi("第二章 港口城镇"), Ansi("Lv 15  游戏时间 07:02"), Ansi("没有图片的存档"),
                                    "2026/12/10 18:05", fixtures::MakeSaveImage(kImageLength, 2), {}});
    fixtures::WriteSlot(root, 3,
                        SlotFixture{Ansi("第一章 (损坏)"), Ansi("Lv 3  游戏时间 00:41"), Ansi("数据被改动过"),
                                    "2026/12/01 09:12", damaged, fixtures::MakeSlotPicture(160, 90, 3)});
    fixtures::WriteSlot(root, 5,
                        SlotFixture{"A very long title that the row squeezes to fit its width", "subtitle",
                                    "detail", "2026/11/30 23:59", fixtures::MakeSaveImage(kImageLength, 5),
                                    fixtures::MakeSlotPicture(160, 90, 5)});
    // Slot 1 is the newest: the cursor starts there.
    const auto now = fs::file_time_type::clock::now();
    // Ages in hours, indexed by slot number minus one; the entry for slot 4 is a filler, as the
    // loop skips that slot. One hour is added to each, so slots 1, 2, 3 and 5 become 1, 6, 11 and
    // 21 hours old. Without set times the files, written moments apart, would have no dependable
    // order.
    const int ages[] = {0, 5, 10, 0, 20};
    for (int n : {1, 2, 3, 5}) {
        char name[20];
        std::snprintf(name, sizeof name, "slot%04d", n);
        fs::last_write_time(fs::path(root) / "savedata/vitasave" / name / "info.txt",
                            now - std::chrono::hours(ages[n - 1] + 1));
    }
}

struct Viewer {
    C3DKV2* kernel = nullptr;
    inputtest::FakeInput& input;

    // One frame of the game with these keys held: the scene cleared, then the
    // save utility's poll, which draws the screen over it.
    int Frame(std::initializer_list<int> keys) {
        kernel->BeginFrame();
        kernel->SetDrawState(24);
        kernel->SetDrawState(35, 0x283848);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        input.ClearKeys();
        for (int k : keys) input.Key(k, true);
        const int r = SaveUtil_Update(1);
        kernel->EndFrame();
        return r;
    }
    // One frame with the key down and one with it up. Without the second, two presses of the same
    // key in a row, such as kDown twice, would look like one long hold. The release frame is also
    // the one that a following Capture saves.
    void Press(int key) {
        Frame({key});
        Frame({});
    }
    bool Capture(const std::string& path) {
        std::string error;
        if (!fixtures::WriteBackBufferPng(kernel, path, &error)) {
            std::fprintf(stderr, "slotview: could not write %s %s\n", path.c_str(), error.c_str());
            return false;
        }
        std::printf("slotview: wrote %s (state %d, cursor %d)\n", path.c_str(), SaveMenu_State(), SaveMenu_Cursor());
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string out = ".";
    bool keepRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--keep-root") {
            keepRoot = true;
        } else {
            BadArgument("slotview", a);
            Usage(stderr);
            return 2;
        }
    }
    // Only the folder asked for is made, never its parents.
    std::error_code ec;
    if (!fs::is_directory(out, ec)) fs::create_directory(out, ec);
    // Two different failures: ec is set when the folder could not be created, while the second
    // test catches a path that exists but is something else, such as a plain file.
    if (ec || !fs::is_directory(out)) {
        std::fprintf(stderr, "slotview: cannot make the folder %s: %s\n", out.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    const std::string root = (fs::path(out) / "slotview_root").string();
    fs::remove_all(root, ec);
    MakeRoot(root);

    C3DKV2* kernel = fixtures::StartDemoKernel("slotview");
    if (!kernel) return 1;
    std::memcpy(g_config.KeyboardMap, kConfigDefaultKeyboard, sizeof g_config.KeyboardMap);
    std::memcpy(g_config.GamePadMap, kConfigDefaultGamePad, sizeof g_config.GamePadMap);
    CTexMgr& m = TexMgr();

    // Text: character widths from a small metrics file, glyphs from the TrueType font.
    const std::string metrics = (fs::path(root) / "pspfont.dat").string();
    {
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        WriteBytes(metrics, fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {}));
    }
    TexFontSink sink(m);
    CFontMgr_V font;
    bool fontOk = false;
    if (GlyphRenderer::Instance().Init("user.ft", 16)) {
        fontOk = font.Init(&sink, metrics.c_str(), -1, -1, -1, -1, nullptr) != 0;
        font.SetFixedPitch(16);
    }
    if (!fontOk) std::fprintf(stderr, "slotview: no TrueType font, drawing without text\n");

    int status = 0;
    // Installed for the rest of the run: the screen's pad keeps reading it.
    inputtest::FakeInput keyboard;
    {
        Viewer v{kernel, keyboard};
        SaveUtil_Setup(kernel, fontOk ? &font : nullptr, "新的存档", 0, "");
        SaveUtil_SetRoot(root.c_str());
        const int32_t slots[] = {1, 2, 3, 4, 5, 6};
        SaveUtil_SetSlotList(slots, 6);
        // The load is only started below and goes on through later frames, so the buffer has to
        // stay alive until the screen has closed and is released at the end of this block.
        std::vector<uint8_t> buffer(kImageLength);
        SaveUtil_StartLoad(0, buffer.data(), kImageLength, 0, 0, 2, -1);
        for (int i = 0; i < 12; ++i) v.Frame({});
        bool ok = v.Capture((fs::path(out) / "slotview_list.png").string());
        v.Press(kDetail);
        // The &= runs Capture even after an earlier failure, where && would skip it, so one
        // unwritable picture does not cost the others.
        ok &= v.Capture((fs::path(out) / "slotview_detail.png").string());
        v.Press(kCancel);
        v.Press(kDecide);
        ok &= v.Capture((fs::path(out) / "slotview_confirm.png").string());
        v.Press(kCancel);
        // From slot 1 two steps down reach slot 3, the damaged one. The first kDecide opens the
        // confirm dialog, and the second accepts it and sets off the load that brings up the
        // notice.
        v.Press(kDown);
        v.Press(kDown);
        v.Press(kDecide);
        v.Press(kDecide);
        ok &= v.Capture((fs::path(out) / "slotview_damaged.png").string());
        v.Press(kCancel);
        v.Press(kCancel);
        int result = 0;
        // The two cancels dismiss the notice and leave the list; idle frames then follow until the
        // poll returns something other than 0. The limit of ten keeps a screen that stays open
        // from hanging the run, and the result is printed without changing the exit status.
        for (int i = 0; i < 10 && result == 0; ++i) result = v.Frame({});
        std::printf("slotview: the screen closed with result %d (1 = cancelled)\n", result);
        if (!ok) status = 1;
        // What the screen holds is given up first and the waiting texture releases are carried out
        // next, both while the kernel still exists.
        SaveMenu_ReleaseAll();
        FlushTextureReleases();
    }
    font.Release();
    GlyphRenderer::Instance().Release();
    fixtures::EndDemoKernel(kernel);
    if (!keepRoot) fs::remove_all(root, ec);
    return status;
}
