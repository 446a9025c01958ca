/*
 * Runs the save-slot screen for saving, loading and deleting: it turns pad input into a small
 * state machine, keeps a window of slot rows read from disk, and draws them in logical 960 x 544
 * coordinates. SysUtilInit supplies the kernel, font and key maps, SaveMenu_Open resets the
 * screen, and SaveMenu_Frame then runs Input for the steps, flushes pending texture releases and
 * draws. These parts share g_menu, whose cursor is a slot index until a choice is made and a
 * visible row, or -1 for a cancel, from then on. The caller repeats SaveMenu_Frame until it
 * returns 1 and then gets the choice from SaveMenu_SelectedName.
 */
#include "menu/savemenu.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/pad.h"
#include "app/padstate.h"
#include "app/texdraw.h"
#include "core/config.h"
#include "field/fieldframe.h"
#include "gfx/kernel.h"
#include "gfx/prim2d.h"
#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "menu/saveutil.h"
#include "platform/fs.h"
#include "platform/png_reader.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Everything here is drawn at this one depth, so what is drawn later covers what came earlier;
// SaveMenu_Frame sets the draw states for such an overlay.
constexpr float kDepth = 0.5f;
// Buttons of the screen's own map.
constexpr uint32_t kDecide = 0x8, kCancel = 0x2, kDetail = 0x1;
constexpr uint32_t kPadUp = 0x1000, kPadDown = 0x800;
// A slot picture is a small PNG; larger files or pictures are not shown.
constexpr size_t kMaxPictureFile = 1u << 20;
// Bounds the buffers in LoadPicture: at the limit each holds 1024 x 1024 x 3 bytes, about 3 MB. It
// also keeps Pow2 far from overflowing.
constexpr uint32_t kMaxPictureSide = 1024;

struct SaveMenu {
    C3DKV2* kernel = nullptr;
    CFontMgr_V* font = nullptr;
    int textSystem = 0;
    bool open = false;
    int mode = 0;
    int state = 0;
    // A slot index while the screen is in use. On a confirmed choice Input subtracts scroll and
    // leaves a row index, and on a cancel it stores -1.
    int cursor = 0;
    int scroll = 0;
    int count = 0;
    // Steps left, after opening, in which Input leaves the buttons unread and repeats the last
    // mask.
    int holdOff = 0;
    int closeCounter = 0;
    int upRepeat = 0, downRepeat = 0;
    int newIcon = -1;
    // Row r shows slot scroll + r; LoadSlotInfos keeps this true as the list scrolls.
    SlotInfo rows[kSaveMenuRows];
    // Texture ids waiting to be released once they are idle; -1 marks a free place.
    int releases[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // ARGB colour laid under the screen. A top byte of 0 means no backdrop is drawn.
    uint32_t backdrop = 0;
    CPad pad;
    PadState padState;
    bool padReady = false;
    // Set by SaveMenu_KeepPressesFromNow and used up by the next SaveMenu_Open.
    bool keepPresses = false;
};

SaveMenu g_menu;
// Says that the slot screen owns the input. SaveMenu_Frame lowers it while its own pad is read,
// then raises it again unless the screen is closing.
bool g_slotScreenActive = false;
SaveMenuInputOverride g_inputOverride = nullptr;

// Takes a screen row, not a slot index. A flag of 1 only means that info.txt could be read; the
// save data itself is checked by SaveData_Verify.
bool HasSave(int row) { return row >= 0 && row < kSaveMenuRows && g_menu.rows[row].flag == 1; }

// Smallest power of two not below v: 90 gives 128, 160 gives 256, 128 stays 128, and 0 gives 1.
int Pow2(uint32_t v) {
    int p = 1;
    while (uint32_t(p) < v) p <<= 1;
    return p;
}

// The slot picture as a texture named after its folder, straight from the
// disk (the slots are never in the game's archive).
int LoadPicture(const std::string& path, const char* name, float* u, float* v) {
    std::string bytes;
    // A missing, oversized or undecodable picture ends in -1, and RowPicture then shows the
    // placeholder. u and v are written only after a good decode, so the caller's defaults survive
    // a failure.
    if (!plat::ReadRegularFile(path, kMaxPictureFile, bytes)) return -1;
    plat::PngReader reader;
    if (!reader.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return -1;
    const uint32_t w = reader.Width(), h = reader.Height();
    if (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide) return -1;
    // The picture sits in the top left of a power-of-two texture and the rest stays zero. A 160 x
    // 90 picture goes into 256 x 128, so u = 160/256 = 0.625 and v = 90/128 = 0.703125.
    const int tw = Pow2(w), th = Pow2(h);
    std::vector<uint8_t> rgb(size_t(tw) * th * 3, 0), alpha(size_t(tw) * th * 3, 0);
    const bool ok = reader.Decode([&](uint32_t y, const uint32_t* argb) {
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are spaced by the texture width tw, not the picture width w. The lowest byte of
            // the pixel goes first, so the colour order is blue, green, red, and alpha is repeated
            // over three bytes to match that layout.
            const size_t i = (size_t(y) * tw + x) * 3;
            rgb[i] = uint8_t(argb[x]);
            rgb[i + 1] = uint8_t(argb[x] >> 8);
            rgb[i + 2] = uint8_t(argb[x] >> 16);
            alpha[i] = alpha[i + 1] = alpha[i + 2] = uint8_t(argb[x] >> 24);
        }
    });
    reader.Close();
    if (!ok) return -1;
    *u = float(w) / float(tw);
    *v = float(h) / float(th);
    return TexMgr().CreateTexture32(name, uint32_t(tw), uint32_t(th), rgb.data(), alpha.data(), 0, nullptr);
}

// Fills a row from its slot folder. r.name must already be set, since both the folder and the
// texture name come from it.
void ReadSlot(SlotInfo& r) {
    const std::string dir = SaveDirPath(r.name);
    std::string bytes;
    r.picture = -1;
    // Defaults for a 160 x 90 picture in a 256 x 128 texture; LoadPicture replaces them when it
    // succeeds.
    r.pictureU = 0.625f;
    r.pictureV = 0.703125f;
    // Without a readable info.txt the slot counts as empty. The texts are cleared but the name
    // stays, so LoadSlotInfos can still recognise the row and need not read the disk again.
    if (!SaveFile_ReadHead(SaveSlotFilePath(dir, "info.txt"), kInfoTextReadSize, bytes)) {
        r.flag = 0;
        r.title[0] = r.subtitle[0] = r.detail[0] = r.date[0] = 0;
        return;
    }
    SlotInfoText text;
    ParseInfoText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text);
    // The copies take the size of the row's fields, so the fields of SlotInfoText must be at least
    // as large as those of SlotInfo.
    std::memcpy(r.title, text.title, sizeof r.title);
    std::memcpy(r.subtitle, text.subtitle, sizeof r.subtitle);
    std::memcpy(r.detail, text.detail, sizeof r.detail);
    std::memcpy(r.date, text.date, sizeof r.date);
    r.flag = 1;
    r.picture = LoadPicture(SaveSlotFilePath(dir, "icon0.png"), r.name, &r.pictureU, &r.pictureV);
}

// Matches the rows to the current scroll. It runs on nearly every step, so rows already loaded are
// moved by name instead of being read again; after a scroll by one, only the row that came into
// view touches the disk. A file changed meanwhile is not noticed while its row stays visible.
void LoadSlotInfos() {
    SlotInfo old[kSaveMenuRows];
    for (int i = 0; i < kSaveMenuRows; ++i) old[i] = g_menu.rows[i];
    bool taken[kSaveMenuRows] = {};
    for (int r = 0; r < kSaveMenuRows; ++r) {
        const int index = g_menu.scroll + r;
        SlotInfo& row = g_menu.rows[r];
        if (index < 0 || index >= g_menu.count) {
            row = SlotInfo{};
            continue;
        }
        const std::string name = SaveSlotName(index);
        int reuse = -1;
        // Works on the copy in old because rows is overwritten as the loop goes. The taken mark
        // lets an old row be claimed only once, so its picture has one owner.
        for (int j = 0; j < kSaveMenuRows && reuse < 0; ++j)
            if (!taken[j] && old[j].name[0] && name == old[j].name) reuse = j;
        if (reuse >= 0) {
            taken[reuse] = true;
            row = old[reuse];
            continue;
        }
        row = SlotInfo{};
        std::snprintf(row.name, sizeof row.name, "%s", name.c_str());
        ReadSlot(row);
    }
    // Pictures of rows that left the screen go once nothing draws them.
    for (int j = 0; j < kSaveMenuRows; ++j)
        if (!taken[j] && old[j].picture >= 0) QueueTextureRelease(old[j].picture);
}

// Drops the textures but leaves the row names and the cursor, which SaveMenu_SelectedName needs
// after the close.
void Close() {
    SaveMenu_ReleaseAll();
    g_menu.open = false;
    g_slotScreenActive = false;
}

// Stick repeat: a move at once, the next 30 steps later, then every 8.
bool Repeat(bool held, int& counter) {
    if (!held) {
        counter = 0;
        return false;
    }
    bool move = counter == 0;
    // A move falls on calls 1, 31, 39, 47 and so on: at 31 the counter goes back to 23 and needs
    // eight more calls to pass 30 again.
    if (++counter > 30) {
        move = true;
        counter -= 8;
    }
    return move;
}

// One step; true when the screen has closed.
bool Input(bool firstStep) {
    SaveMenu& m = g_menu;
    uint32_t mask = 0;
    int vertical = 0;
    // Until Init has succeeded once, its result is tried again on each step; later calls keep
    // padReady as it is.
    if (!m.padReady) m.padReady = m.pad.Init(m.kernel) != 0;
    else m.pad.Init(m.kernel);
    if (m.holdOff > 0) {
        // The screen does not read yet: keys typed meanwhile (the player
        // went on from the choice that opened it) wait for it, unread; the
        // buttons held as it opened stay held.
        --m.holdOff;
        // Feeding the same mask back makes no new press edge, so the decision that opened the
        // screen cannot also choose a slot. The state machine below still runs, which lets Start
        // become List during the hold-off.
        mask = m.padState.mask;
    } else if (m.state != kSaveMenuClosing) {
        // One keyboard snapshot a step: a key tapped between two steps reads
        // down once, in this screen's own latches (the game's pad keeps others).
        m.pad.BeginStep();
        // An override that returns true replaces the buttons and leaves vertical at 0. If it
        // returns false, the pad is read and anything it put in mask is overwritten.
        if (!g_inputOverride || !g_inputOverride(&mask)) {
            mask = uint32_t(m.pad.Read(0));
            vertical = m.pad.Read(2);
            // The arrow keys drive the second stick on a keyboard.
            if (vertical == 0) vertical = m.pad.Read(4);
        }
    }
    m.padState.SetButtonBits(mask);
    m.padState.SetAxis(m.pad.Read(1), 0);
    m.padState.SetAxis(vertical, 1);
    m.pad.EndStep();
    const auto pressed = [&](uint32_t bit) { return m.padState.pressed[PadState::BitIndex(bit)] != 0; };
    int moves = 0;
    // The thresholds are symmetric: the stick counts from -65 upwards and from 65 downwards. Stick
    // and buttons add up, so both in one step move by two, and opposite directions cancel out.
    if (Repeat(vertical < -64, m.upRepeat)) --moves;
    if (Repeat(vertical >= 65, m.downRepeat)) ++moves;
    if (pressed(kPadUp)) --moves;
    if (pressed(kPadDown)) ++moves;
    const bool decide = pressed(kDecide), cancel = pressed(kCancel), detail = pressed(kDetail);
    const int cursorBefore = m.cursor, stateBefore = m.state;

    switch (m.state) {
        case kSaveMenuStart: m.state = kSaveMenuList; break;
        case kSaveMenuList: {
            if (m.count > 0) {
                m.cursor += moves;
                // The cursor stops at either end of the list; it does not wrap.
                if (m.cursor < 0) m.cursor = 0;
                if (m.cursor > m.count - 1) m.cursor = m.count - 1;
                // Scrolls just far enough to keep the cursor visible. If kSaveMenuRows were 5,
                // moving to slot 5 with scroll 0 would give scroll 5 - 4 = 1. This also brings the
                // slot chosen by SaveMenu_Open into view.
                if (m.cursor < m.scroll) m.scroll = m.cursor;
                if (m.cursor > m.scroll + kSaveMenuRows - 1) m.scroll = m.cursor - (kSaveMenuRows - 1);
                // The rows must show the cursor's slot before its state is read.
                LoadSlotInfos();
            }
            // A list without slots closes by itself as a cancel. The -1 makes
            // SaveMenu_SelectedName return an empty string.
            if (cancel || m.count == 0) {
                m.cursor = -1;
                m.state = kSaveMenuClosing;
                break;
            }
            // Details win when both buttons are pressed in one step. Saving may pick an empty
            // slot, while loading and deleting need an existing save.
            const bool save = HasSave(m.cursor - m.scroll);
            if (detail && save) m.state = kSaveMenuDetail;
            else if (decide && (m.mode == 0 || save)) m.state = kSaveMenuConfirm;
            break;
        }
        case kSaveMenuDetail:
            if (cancel) m.state = kSaveMenuList;
            break;
        case kSaveMenuConfirm:
            if (cancel) {
                m.state = kSaveMenuList;
            } else if (decide) {
                // A damaged slot can be saved over, but neither loaded nor deleted.
                if (m.mode == 0 || SaveData_Verify(m.cursor)) {
                    // The row has to be looked up before the cursor changes meaning on the next
                    // lines. With cursor 7 and scroll 4 the choice becomes row 3, which
                    // SaveMenu_SelectedName uses directly.
                    SlotInfo& row = m.rows[m.cursor - m.scroll];
                    std::snprintf(row.name, sizeof row.name, "%s", SaveSlotName(m.cursor).c_str());
                    m.cursor -= m.scroll;
                    m.state = kSaveMenuClosing;
                } else {
                    m.state = kSaveMenuDamaged;
                }
            }
            break;
        case kSaveMenuDamaged:
            if (decide || cancel) m.state = kSaveMenuList;
            break;
        case kSaveMenuClosing:
            // Counts frames, not steps: only the first step of a SaveMenu_Frame call adds one. If
            // the choice falls in frame 10, the screen closes in frame 13, however many steps each
            // frame runs.
            if (firstStep && ++m.closeCounter >= 3) {
                Close();
                return true;
            }
            return false;
        default: break;
    }
    if (m.state != kSaveMenuClosing && (m.cursor != cursorBefore || m.state != stateBefore))
        FieldTracef("slot screen", "slot %d%s", m.cursor + 1,
                    m.state == kSaveMenuConfirm ? ", asks" : m.state == kSaveMenuDetail ? ", details" : "");
    else if (m.state == kSaveMenuClosing && stateBefore != kSaveMenuClosing)
        FieldTracef("slot screen", "%s", m.cursor >= 0 ? "chosen" : "cancelled");
    // After a choice the cursor is a row: the rows stay as they are.
    if (m.state != kSaveMenuClosing) LoadSlotInfos();
    return false;
}

// ---- drawing ----

float Unit() { return ManagerUnitsPerLogical(g_menu.kernel, false); }

// Takes logical coordinates and scales them to manager units. Only the low 24 bits of the colour
// are used; opacity comes from alpha alone.
void Fill(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha) {
    const float f = Unit();
    TexMgr().FillRect(x0 * f, y0 * f, x1 * f, y1 * f, rgb & 0xFFFFFFu, kDepth, alpha);
}

// Draws nothing for a negative or unused slot. u and v cut off the unused part of the power-of-two
// texture.
void Picture(int slot, float x0, float y0, float x1, float y1, float u, float v) {
    if (slot < 0 || !TexMgr().IsUsed(slot)) return;
    const float f = Unit();
    TexMgr().DrawRect(slot, x0 * f, y0 * f, x1 * f, y1 * f, 0, 0, u, v, kDepth, 1.0f);
}

// A row's picture: its own, a white placeholder when a save has none, the
// empty-slot picture for an empty slot.
void RowPicture(const SlotInfo& r, float x0, float y0, float x1, float y1) {
    if (r.flag == 1) {
        if (r.picture >= 0) Picture(r.picture, x0, y0, x1, y1, r.pictureU, r.pictureV);
        else Fill(x0, y0, x1, y1, 0xFFFFFF, 0.5f);
    } else {
        Picture(g_menu.newIcon, x0, y0, x1, y1, 0.625f, 0.703125f);
    }
}

// The row band, darker at the edges than in the middle. Opaque: the screen
// draws no backdrop, and the menu it stands over must not show through a row.
void Band(float x0, float y0, float x1, float y1, bool bright) {
    const float f = Unit();
    const uint8_t edge = bright ? 0x50 : 0x18, middle = bright ? 0x90 : 0x40;
    const uint8_t alphaEdge = 0xFF, alphaMiddle = 0xFF;
    const float xm = (x0 + x1) * 0.5f;
    const uint16_t depth = uint16_t(65535.0f * (1.0f - kDepth));
    auto vtx = [&](float x, float y, bool mid) {
        const uint8_t c = mid ? middle : edge;
        return Vertex2D{uint8_t(c / 2), uint8_t(c), uint8_t(c), mid ? alphaMiddle : alphaEdge, x * f, y * f, depth, 0};
    };
    // Three pairs of top and bottom vertices form a strip of four triangles, so the colour blends
    // from the edge to the middle and back.
    Vertex2D v[6] = {vtx(x0, y0, false), vtx(x0, y1, false), vtx(xm, y0, true),
                     vtx(xm, y1, true),  vtx(x1, y0, false), vtx(x1, y1, false)};
    TexMgr().DrawPrims2D(v, 4, 0, 1);
}

void Centred(float cx, float y, const char* utf8, float size) {
    // The width is measured on converted text because SaveMenu_TextWidth expects the ANSI form,
    // while the drawing keeps the UTF-8 original.
    std::string ansi(std::strlen(utf8) * 2 + 4, '\0');
    Utf8ToAnsi(ansi.data(), int(ansi.size()), utf8);
    const float w = SaveMenu_TextWidth(ansi.c_str(), size);
    SaveMenu_DrawTextUtf8(cx - w * 0.5f, y, utf8, kWhite, kDepth, 1.0f, size, 1.0f, 0);
}

void DrawList() {
    SaveMenu& m = g_menu;
    for (int n = 0; n < kSaveMenuRows; ++n) {
        if (m.scroll + n >= m.count) break;
        const SlotInfo& r = m.rows[n];
        // Rows are 90 high and touch: row 0 covers 67 to 157, row 1 covers 157 to 247.
        const float y0 = 67.0f + 90.0f * float(n), y1 = 157.0f + 90.0f * float(n);
        Band(128, y0, 832, y1, m.cursor == m.scroll + n);
        Fill(128, y0, 832, y0 + 3, 0xFFFFFF, 0.5f);
        RowPicture(r, 150, y0, 310, y1);
        if (r.flag == 1) {
            SaveMenu_DrawTextFit(330, 70.0f + 90.0f * float(n), r.title, kWhite, 1.0f, 32, 420);
            SaveMenu_DrawTextFit(330, 105.0f + 90.0f * float(n), r.date, kWhite, 1.0f, 22, 420);
            SaveMenu_DrawTextFit(330, 130.0f + 90.0f * float(n), r.subtitle, kWhite, 1.0f, 22, 420);
            Fill(760, 100.0f + 90.0f * float(n), 800, 140.0f + 90.0f * float(n), 0x000000, 0.5f);
            Centred(780, 104.0f + 90.0f * float(n), "ｉ", 32);
        } else {
            SaveMenu_DrawTextFitUtf8(330, 96.0f + 90.0f * float(n), SaveUtil_ScreenTitle(), kWhite, 1.0f, 32, 420);
        }
    }
    char position[32];
    std::snprintf(position, sizeof position, "%d/%d", m.cursor + 1, m.count);
    // Subtracting the text width puts the right edge at x = 940, whatever the number of digits.
    SaveMenu_DrawText(940 - SaveMenu_TextWidth(position, 24), 490, position, kWhite, kDepth, 1.0f, 24, 1.0f, 0);
    Centred(480, 16, m.mode == 1 ? "读取" : m.mode == 2 ? "删除" : "保存", 32);
    Fill(16, 16, 64, 64, 0x000000, 0.5f);
    Centred(40, 24, "×", 32);
}

void DrawDetail(const SlotInfo& r) {
    Fill(0, 0, 960, 544, 0x000000, 0.8f);
    RowPicture(r, 150, 64, 310, 154);
    SaveMenu_DrawTextFit(330, 93, r.title, kWhite, 1.0f, 32, 500);
    SaveMenu_DrawTextFit(330, 180, r.subtitle, kWhite, 1.0f, 24, 500);
    SaveMenu_DrawTextFitUtf8(150, 230, "更新日期", kWhite, 1.0f, 24, 500);
    SaveMenu_DrawTextFit(330, 230, r.date, kWhite, 1.0f, 24, 500);
    SaveMenu_DrawTextFitUtf8(150, 270, "详细", kWhite, 1.0f, 24, 500);
    // One line per CR/LF-separated line, each at most 255 bytes.
    const char* p = r.detail;
    float y = 270;
    while (*p) {
        // Lines start at 270 and are 28 apart, so eight fit, the last at 466. If text is left
        // after them, the dots go at 494.
        if (y > 493) {
            SaveMenu_DrawTextFit(330, y, "...", kWhite, 1.0f, 24, 500);
            break;
        }
        const size_t n = std::strcspn(p, "\r\n");
        // At most 255 bytes, never half of a double-byte character.
        size_t cut = 0;
        // A byte from 0x81 up is taken as the first half of a pair. With 254 bytes kept and a pair
        // next, the cut stays at 254, since 256 would pass the limit.
        while (cut < n) {
            const size_t step = uint8_t(p[cut]) >= 0x81 && cut + 1 < n ? 2 : 1;
            if (cut + step > 255) break;
            cut += step;
        }
        std::string line(p, cut);
        SaveMenu_DrawTextFit(330, y, line.c_str(), kWhite, 1.0f, 24, 500);
        // Skips the whole source line, so whatever was cut off is dropped rather than wrapped. CR
        // LF counts as one break, and an empty line still moves y down.
        p += n;
        if (*p == '\r' && p[1] == '\n') p += 2;
        else if (*p) ++p;
        y += 28;
    }
    Fill(16, 480, 64, 528, 0x000000, 0.5f);
    Centred(40, 488, "＜", 32);
}

// Serves both the question and the damaged notice; which of them appears depends on the state.
void DrawDialog(const SlotInfo& r) {
    SaveMenu& m = g_menu;
    Fill(64, 64, 896, 488, 0x000000, 0.5f);
    RowPicture(r, 100, 80, 260, 170);
    if (r.flag == 1) {
        SaveMenu_DrawTextFit(280, 80, r.title, kWhite, 1.0f, 32, 600);
        SaveMenu_DrawTextFit(280, 116, r.date, kWhite, 1.0f, 22, 600);
        SaveMenu_DrawTextFit(280, 142, r.subtitle, kWhite, 1.0f, 22, 600);
    } else {
        SaveMenu_DrawTextFitUtf8(280, 109, SaveUtil_ScreenTitle(), kWhite, 1.0f, 32, 600);
    }
    Fill(100, 180, 860, 182, 0xFFFFFF, 1.0f);
    if (m.state == kSaveMenuConfirm) {
        const char* question = m.mode == 1   ? "要读取这个存档吗？"
                               : m.mode == 2 ? (r.flag == 1 ? "要删除游戏进度吗？" : "")
                                             : "要保存游戏进度吗？";
        Centred(480, 270, question, 28);
        Fill(100, 420, 420, 470, 0xFFFFFF, 0.2f);
        Fill(520, 420, 860, 470, 0xFFFFFF, 0.2f);
        Centred(100 + 160, 429, "× 否", 32);
        Centred(520 + 160, 429, "○ 是", 32);
    } else {
        Centred(480, 270, "文件损坏了。", 28);
        Fill(300, 420, 640, 470, 0xFFFFFF, 0.2f);
        Centred(460, 429, "OK", 32);
    }
}

// Only meaningful while the cursor is a slot index. Outside the visible rows it yields an empty
// row, so callers need no check.
const SlotInfo& CursorRow() {
    static const SlotInfo kEmpty;
    const int row = g_menu.cursor - g_menu.scroll;
    return row >= 0 && row < kSaveMenuRows ? g_menu.rows[row] : kEmpty;
}

}  // namespace

// ---------------------------------------------------------------------------

void SysUtilInit(C3DKV2* kernel, void* font) {
    SaveMenu_ReleaseAll();
    g_menu.kernel = kernel;
    g_menu.font = static_cast<CFontMgr_V*>(font);
    g_menu.open = false;
    g_menu.cursor = g_menu.scroll = 0;
    g_menu.state = kSaveMenuStart;
    for (int& id : g_menu.releases) id = -1;
    // The game's configured keys and buttons, with a dead zone of its own.
    g_menu.pad.Release();
    // The pad is released first, and the maps and the dead zone are in place before Init is
    // called.
    g_menu.pad.SetupMaps(g_config.KeyboardMap, g_config.GamePadMap);
    g_menu.pad.deadZone = 32;
    g_menu.pad.useForceFeedback = 0;
    g_menu.padState = PadState{};
    g_menu.padReady = g_menu.pad.Init(kernel) != 0;
}

void SaveMenu_SetTextSystem(int kind) { g_menu.textSystem = kind; }

// Call this at the choice that leads to the screen: older presses are dropped now, and the next
// SaveMenu_Open keeps those made since.
void SaveMenu_KeepPressesFromNow() {
    g_menu.pad.ForgetPresses();
    g_menu.keepPresses = true;
}

// Resets the screen for mode 0 (save), 1 (load) or 2 (delete). The rows are filled later by Input,
// not here.
void SaveMenu_Open(int mode) {
    SaveMenu& m = g_menu;
    SaveMenu_ReleaseAll();
    m.holdOff = 10;
    m.cursor = 0;
    m.scroll = 0;
    m.closeCounter = 0;
    m.upRepeat = m.downRepeat = 0;
    m.state = kSaveMenuStart;
    m.mode = mode;
    m.padState = PadState{};
    // Presses made while the screen was closed are not its own, unless they
    // came after the choice that leads here (SaveMenu_KeepPressesFromNow).
    // The buttons held as it opens (the decision that opened it, held on)
    // are no press of its own: they read held, not pressed, until let go.
    if (!m.keepPresses) {
        m.pad.ForgetPresses();
        if (m.padReady) m.padState.mask = uint32_t(m.pad.Read(0));
    }
    m.keepPresses = false;
    const std::string newIcon = std::string(SaveUtil_Root()) + "savefile/icon_new.png";
    // The texture goes under a fixed name so that this lookup finds it on the next opening.
    // SaveMenu_ReleaseAll only queued its release, so it may still exist.
    if (TexMgr().FindByName("newicon0") >= 0) {
        // Still held (a release pending): one more reference to it.
        m.newIcon = TexMgr().CreateTexture32("newicon0", 1, 1, nullptr, nullptr, 0, nullptr);
    } else if (plat::FileExists(newIcon)) {
        m.newIcon = TexMgr().LoadTexture(newIcon.c_str());
        if (m.newIcon >= 0) TexMgr().RenameSlot(m.newIcon, "newicon0");
    }
    m.count = SaveUtil_SlotCount();
    // The cursor starts on the slot saved last.
    std::filesystem::file_time_type newest{};
    bool any = false;
    for (int i = 0; i < m.count; ++i) {
        std::error_code ec;
        const auto t = std::filesystem::last_write_time(
            plat::ResolvePath(SaveSlotFilePath(SaveSlotDirPath(i), "info.txt")), ec);
        // Slots without a readable info.txt are passed over. On equal times the lower index wins,
        // and with no save at all the cursor stays at 0.
        if (ec) continue;
        if (!any || t > newest) {
            newest = t;
            m.cursor = i;
            any = true;
        }
    }
    // Clearing the names stops LoadSlotInfos from reusing rows of the last opening, so the slots
    // are read from disk afresh.
    for (SlotInfo& r : m.rows) r = SlotInfo{};
    m.open = true;
    g_slotScreenActive = true;
    FieldTracef("slot screen", "open to %s", mode == 0 ? "save" : mode == 1 ? "load" : "delete");
}

// Returns 1 when the screen is closed or closes in this call, otherwise 0. A step count below 1 is
// treated as 1.
int SaveMenu_Frame(int steps) {
    SaveMenu& m = g_menu;
    if (!m.open) return 1;
    if (steps < 1) steps = 1;
    // The screen reads the pad the rest of the game is kept from.
    const bool active = g_slotScreenActive;
    g_slotScreenActive = false;
    bool closed = false;
    for (int i = 0; i < steps && !closed; ++i) closed = Input(i == 0);
    FlushTextureReleases();
    if (closed) return 1;
    // Once it has decided to close, the keys typed are for what comes after
    // it: the game's pad reads them again.
    g_slotScreenActive = active && m.state != kSaveMenuClosing;
    C3DKV2* k = m.kernel;
    // Input has already run by now, so the screen keeps reacting even when no frame is open for
    // drawing.
    if (k && k->RenderDev() && k->frameOpen) {
        k->SetDrawState(24);
        // A flat overlay: plain blending, no depth, no culling.
        k->SetDrawState(0, 0);
        k->SetDrawState(5, 0);
        k->SetDrawState(7, 0);
        k->SetDrawState(6, 1);
        k->SetDrawState(2, 1, 15);
        SaveMenu_Draw();
        k->SetDrawState(29);
        k->SetDrawState(33);
    }
    return 0;
}

void SaveMenu_Draw() {
    SaveMenu& m = g_menu;
    if (!m.open) return;
    // The top byte gives the opacity: 0x80000000 is black at 128/255, about one half.
    if ((m.backdrop >> 24) != 0) Fill(0, 0, 960, 544, m.backdrop, float(m.backdrop >> 24) / 255.0f);
    switch (m.state) {
        case kSaveMenuList: DrawList(); break;
        case kSaveMenuDetail:
            // The list is drawn first and shows through the dark layer of the details. The dialog
            // below stands alone, and the Start and Closing states draw nothing but the backdrop.
            DrawList();
            DrawDetail(CursorRow());
            break;
        case kSaveMenuConfirm:
        case kSaveMenuDamaged: DrawDialog(CursorRow()); break;
        default: break;
    }
}

void SaveMenu_SetBackdrop(uint32_t argb) { g_menu.backdrop = argb; }

void SaveMenu_SelectedName(char* destination, int capacity) {
    if (!destination || capacity <= 0) return;
    destination[0] = 0;
    // Uses the cursor as a row, which holds only after a choice has been confirmed. A cancel
    // leaves -1 and so an empty string.
    const int row = g_menu.cursor;
    if (row < 0 || row >= kSaveMenuRows) return;
    std::snprintf(destination, size_t(capacity), "%s", g_menu.rows[row].name);
}

// Takes a slot index, not a row. Returns 1 only if the file has exactly the expected length and
// its trailer passes the check.
int SaveData_Verify(int slotIndex) {
    if (slotIndex < 0 || slotIndex >= SaveUtil_SlotCount()) return 0;
    int expected = SaveUtil_DataLength();
    // A delete before any load or save of the run checks the game's image length.
    if (expected <= 0) expected = kSaveImageLength;
    const std::string path = SaveSlotIndexFilePath(slotIndex, "SAVEDATA.DAT");
    // Compares the size first, so a file of the wrong length is turned down without being read.
    // The length is tested again on the bytes that were actually read.
    if (plat::FileSize(path) != expected) return 0;
    std::string bytes;
    if (!plat::ReadRegularFile(path, size_t(expected), bytes) || bytes.size() != size_t(expected)) return 0;
    return SaveData_TrailerOk(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ? 1 : 0;
}

// Queues the pictures instead of freeing them, since a frame may still use them. Setting the ids
// to -1 makes a second call harmless, and the names and texts stay.
void SaveMenu_ReleaseAll() {
    for (SlotInfo& r : g_menu.rows) {
        if (r.picture >= 0) QueueTextureRelease(r.picture);
        r.picture = -1;
    }
    if (g_menu.newIcon >= 0) QueueTextureRelease(g_menu.newIcon);
    g_menu.newIcon = -1;
}

void QueueTextureRelease(int id) {
    if (id < 0) return;
    for (int& slot : g_menu.releases)
        if (slot < 0) {
            slot = id;
            return;
        }
    // Reached only when all eight places are taken; the texture is then released without waiting.
    TexMgr().ReleaseTexture(id, 0);
}

void FlushTextureReleases() {
    for (int& id : g_menu.releases) {
        if (id < 0) continue;
        // An id no longer in use just leaves the queue. One that is in use but not idle keeps its
        // place until a later flush.
        if (!TexMgr().IsUsed(id) || TexMgr().IsIdle(id)) {
            if (TexMgr().IsUsed(id)) TexMgr().ReleaseTexture(id, 0);
            id = -1;
        }
    }
}

int SaveMenu_State() { return g_menu.state; }
int SaveMenu_ModeOf() { return g_menu.mode; }
int SaveMenu_Cursor() { return g_menu.cursor; }
int SaveMenu_Scroll() { return g_menu.scroll; }
bool SaveMenu_IsOpen() { return g_menu.open; }
const SlotInfo& SaveMenu_Row(int row) {
    static const SlotInfo kEmpty;
    return row >= 0 && row < kSaveMenuRows ? g_menu.rows[row] : kEmpty;
}

// ---- paths ----

std::string SaveSlotName(int index) {
    // The number in the name comes from SaveUtil_SlotNumber and need not equal the index: number 7
    // gives slot0007. A negative number gives an empty name.
    const int n = SaveUtil_SlotNumber(index);
    if (n < 0) return std::string();
    char name[20];
    std::snprintf(name, sizeof name, "slot%04d", n);
    return name;
}

// A null or empty name yields the parent folder of the slots, with its trailing slash.
std::string SaveDirPath(const char* name) { return std::string(SaveUtil_Root()) + "savedata/vitasave/" + (name ? name : ""); }

std::string SaveSlotFilePath(const std::string& folder, const char* file) { return folder + "/" + (file ? file : ""); }

std::string SaveSlotDirPath(int index) { return SaveDirPath(SaveSlotName(index).c_str()); }

std::string SaveSlotIndexFilePath(int index, const char* file) { return SaveSlotFilePath(SaveSlotDirPath(index), file); }

// ---- text ----

namespace {

// Null selects the other path in the text functions, which uses the font manager's own
// GetTextWidth and Print.
FontCfm2* OutlineFont() { return g_menu.textSystem != 0 && g_menu.font ? g_menu.font->MessageFont() : nullptr; }

std::string ToUtf8(const char* ansi) {
    std::string out;
    plat::ConvertText(ansi ? ansi : "", plat::CodePage::Cp936, plat::CodePage::Utf8, out);
    return out;
}

std::string ToAnsi(const char* utf8) {
    std::string out;
    plat::ConvertText(utf8 ? utf8 : "", plat::CodePage::Utf8, plat::CodePage::Cp936, out);
    return out;
}

}  // namespace

// The width is in logical units, without the Unit factor, so it can be set against layout
// coordinates. It is 0 for null text or when no font is loaded.
float SaveMenu_TextWidth(const char* text, float size) {
    if (!text) return 0;
    if (FontCfm2* cfm2 = OutlineFont()) {
        int w = 0;
        cfm2->MeasureText(ToUtf8(text).c_str(), size, &w, nullptr, nullptr, 1.0f);
        return float(w);
    }
    if (!g_menu.font || !g_menu.font->IsLoaded()) return 0;
    return g_menu.font->GetTextWidth(text, size / 16.0f, nullptr, nullptr, 1.0f);
}

void SaveMenu_DrawText(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                       float hscale, int flags) {
    if (!text || !*text) return;
    const float f = Unit();
    if (FontCfm2* cfm2 = OutlineFont()) {
        cfm2->DrawTextUtf8(x * f, y * f, ToUtf8(text).c_str(), colour, depth, alpha, size * f, hscale, flags);
        return;
    }
    if (!g_menu.font || !g_menu.font->IsLoaded()) return;
    // A scale of 1 corresponds to size 16, so size 32 prints at 2 times the unit factor. Positions
    // are cut to whole units.
    g_menu.font->Print(int(x * f), int(y * f), text, 0, 0, 256, 256, colour, depth, alpha, size / 16.0f * f, hscale,
                       flags);
}

// Despite the name nothing is converted: SaveMenu_DrawText gets the same bytes and reads them as
// code page 936 when the outline font is on.
void SaveMenu_DrawTextSjis(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float hscale, int flags) {
    SaveMenu_DrawText(x, y, text, colour, depth, alpha, size, hscale, flags);
}

void SaveMenu_DrawTextUtf8(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                           float hscale, int flags) {
    if (!text || !*text) return;
    // With the outline font the text is passed on directly, without a detour through code page
    // 936; otherwise it is converted for Print.
    if (FontCfm2* cfm2 = OutlineFont()) {
        const float f = Unit();
        cfm2->DrawTextUtf8(x * f, y * f, text, colour, depth, alpha, size * f, hscale, flags);
        return;
    }
    SaveMenu_DrawText(x, y, ToAnsi(text).c_str(), colour, depth, alpha, size, hscale, flags);
}

void SaveMenu_DrawTextFit(float x, float y, const char* text, uint32_t colour, float alpha, float size, float width) {
    float w = SaveMenu_TextWidth(text, size);
    // Keeps the division valid when the text is empty or no font is loaded and the width is 0.
    if (w < 1) w = 1;
    // Only ever narrows: a text 640 wide in a space of 420 gets 0.65625, a shorter one keeps 1.
    // The height does not change.
    const float scale = width / w < 1.0f ? width / w : 1.0f;
    SaveMenu_DrawTextSjis(x, y, text, colour, kDepth, alpha, size, scale, 0);
}

void SaveMenu_DrawTextFitUtf8(float x, float y, const char* text, uint32_t colour, float alpha, float size,
                              float width) {
    // Measured in the ANSI form that SaveMenu_TextWidth expects, then drawn from the UTF-8 text.
    float w = SaveMenu_TextWidth(ToAnsi(text).c_str(), size);
    if (w < 1) w = 1;
    const float scale = width / w < 1.0f ? width / w : 1.0f;
    SaveMenu_DrawTextUtf8(x, y, text, colour, kDepth, alpha, size, scale, 0);
}

bool SaveMenu_IsSlotScreenActive() { return g_slotScreenActive; }

void SaveMenu_SetSlotScreenActive(bool active) { g_slotScreenActive = active; }

// Passing null hands the buttons back to the pad.
void SaveMenu_SetInputOverride(SaveMenuInputOverride read) { g_inputOverride = read; }
