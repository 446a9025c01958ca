// Opens a menu block of a data folder's layout table ("text/menudef") as the
// field opens a menu, replays pad and touch input frame by frame and writes
// pictures: the cursor moving, the same window opened again over itself
// (the take-over), a flick of the clipped 30-row list of the sample's
// demonstration block through the touch list control, and a yes/no question
// answered by a tap on its plate. With a shop chosen, the field's tables,
// money and bag stand behind the shop's menus.
//   menuview DATA WINDOW [INPUT] [--out PREFIX] [--frames N] [--shop ID [--gold N] [--own ITEM:COUNT,...]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "app/touchpanels.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/gameservices.h"
#include "field/ui/yesno.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/sample_shop.h"
#include "fixtures/scp_writer.h"
#include "gfx/kernel.h"
#include "image/font_cfm2.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/glyph_renderer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/input.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: menuview DATA WINDOW [INPUT] [--out PREFIX] [--frames N]\n"
                 "                [--shop ID [--gold N] [--own ITEM:COUNT,...]]\n"
                 "  Opens the block WINDOW of DATA's menu layout (text/menudef; make a sample set\n"
                 "  with build/makesample DIR) over a dark screen, steps it frame by frame with the\n"
                 "  input and writes PREFIX-1.png, PREFIX-2.png, ... (default prefix menuview).\n"
                 "  INPUT: FRAME:EVENT items separated by commas, EVENT one of\n"
                 "    right left up down confirm cancel   a pad button\n"
                 "    takeover[:X:Y] the window opened again over itself (at X, Y)\n"
                 "    flick         a flick up the clipped list of MENUDEMO (the touch list)\n"
                 "    ask           a yes/no question over the menu\n"
                 "    tap:X:Y       a touch at X, Y of the 960 x 544 screen\n"
                 "    shot          a picture of that frame\n"
                 "  Without INPUT: cursor moves, a take-over, a flick, a question answered by a tap\n"
                 "  (for MENUDEMO), with pictures along the way. --frames: how long to run.\n"
                 "  --shop: DATA's game tables are loaded and shop ID is the field's (the shop\n"
                 "  windows read it) with N money (default 5000) and the items given in the bag.\n");
}

// Meant for MENUDEMO; main swaps it for a shorter script when another block is opened without
// INPUT. Its last event is at frame 100, so by default it runs 101 frames.
constexpr char kDefaultInput[] =
    "8:shot,10:down,12:right,14:right,18:shot,20:takeover:-16:8,23:shot,32:shot,34:flick,42:shot,70:shot,"
    "72:ask,80:shot,86:tap:720:416,88:shot,100:shot";

// One scripted action. x and y carry the place of a tap or the offset of a take-over and stay 0
// for other events.
struct Event {
    int frame;
    std::string what;
    int x = 0, y = 0;
};

// Splits the text at commas and appends the events in the order written, which need not be the
// order of frames. It stops at the first bad item, with the earlier ones already in out.
// "86:tap:720:416" becomes frame 86, what "tap", x 720, y 416.
bool ParseInput(const std::string& text, std::vector<Event>* out) {
    size_t at = 0;
    while (at < text.size()) {
        // After the last comma find returns npos, and the minimum turns that into the end of the
        // text.
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        const size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        Event e;
        char* stop = nullptr;
        e.frame = static_cast<int>(std::strtol(item.c_str(), &stop, 10));
        // The number must end exactly at the colon, so "8x:shot" is refused, and so is a negative
        // frame.
        if (stop != item.c_str() + colon || e.frame < 0) return false;
        e.what = item.substr(colon + 1);
        if (e.what.rfind("tap:", 0) == 0) {
            if (std::sscanf(e.what.c_str() + 4, "%d:%d", &e.x, &e.y) != 2) return false;
            e.what = "tap";
        } else if (e.what.rfind("takeover:", 0) == 0) {
            if (std::sscanf(e.what.c_str() + 9, "%d:%d", &e.x, &e.y) != 2) return false;
            e.what = "takeover";
        }
        static const char* const kKnown[] = {"right", "left", "up",  "down", "confirm", "cancel",
                                             "takeover", "flick", "ask", "tap",  "shot"};
        bool known = false;
        // By now the coordinates are cut off, so the bare event names can be compared whole.
        for (const char* k : kKnown) known = known || e.what == k;
        if (!known) return false;
        out->push_back(e);
        // For the last item this steps past the end of the text and ends the loop. A trailing
        // comma is therefore accepted.
        at = end + 1;
    }
    return true;
}

// The scripted pointer the touch panels read, in the 960 x 544 picture.
class ScriptedInput : public plat::InputSource {
public:
    // The pointer is the one device that reports anything: joystick and mouse answer that they are
    // absent, and the keyboard answers with no key down. This keeps the machine's real input out
    // of the run.
    bool Start() override { return true; }
    bool OpenJoystick(bool) override { return false; }
    bool HasJoystick() const override { return false; }
    void CloseJoystick() override {}
    plat::JoyResult PollJoystick() override { return plat::JoyResult::Gone; }
    plat::JoyResult AcquireJoystick() override { return plat::JoyResult::Gone; }
    bool ReadJoystick(plat::JoystickState*) override { return false; }
    bool JoystickCanRumble() override { return false; }
    bool Rumble(uint16_t, uint32_t) override { return false; }
    bool ReadKeyboard(uint8_t keys[256]) override {
        // The read succeeds, so the buffer has to be filled; zeros mean that no key is held.
        for (int i = 0; i < 256; ++i) keys[i] = 0;
        return true;
    }
    bool ReadMouse(plat::MouseState*) override { return false; }
    bool ReadPointer(plat::PointerState* out) override {
        *out = pointer;
        // The size is set on every read, so the main loop only has to fill in the button and the
        // position.
        out->clientWidth = 960;
        out->clientHeight = 544;
        return true;
    }
    // Written by the main loop each frame before touch.Update.
    plat::PointerState pointer;
};

// The physical pad bits of logical buttons, pressed for one step.
void PressButton(CGame& game, PadState& pad, const std::string& what) {
    static const struct {
        const char* name;
        int logical, stick;  // stick: index of the combined direction (right, left, up, down), -1 none
    } kButtons[] = {{"right", kBtnRight, 0}, {"left", kBtnLeft, 1},        {"up", kBtnUp, 2},
                    {"down", kBtnDown, 3},   {"confirm", kBtnConfirm, -1}, {"cancel", kBtnCancel, -1}};
    // A name that is not in the table presses nothing. The main loop clears the pad at the start
    // of each frame, which is what limits a press to one step.
    for (const auto& b : kButtons) {
        if (what != b.name) continue;
        if (b.stick >= 0) {
            // Directions are reported through the combined stick state alone, without touching the
            // pad bits.
            pad.stickPressed[b.stick] = 1;
        } else {
            // Confirm and cancel go through the button map: logical button, then physical bit,
            // then index into the pad arrays. An index below 0 means the button has no bit, and
            // the press is dropped.
            const int bit = PadState::BitIndex(PhysicalButtonBit(game.buttonMap.Resolve(b.logical)));
            if (bit >= 0) pad.pressed[bit] = 1, pad.held[bit] = 1;
        }
    }
}

// Used for the first window and for every take-over. The callers test the result for null, which
// is how an unknown block name shows up.
CZumoWindowBase* OpenWindow(const MenuLayout& layout, const char* name, CFontMgr_V* fonts, float x = 0, float y = 0) {
    CZumoWindowBase* w = CreateMenuWindow(layout, name, x, y, fonts, nullptr);
    OpenMenuTree(w);
    return w;
}

// "ITEM:COUNT,..." into pairs; false on anything else.
bool ParseOwned(const std::string& text, std::vector<std::pair<int, int>>* out) {
    // "12:3,40:1" gives the pairs (12, 3) and (40, 1). An item named twice stays as two pairs.
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        int item = 0, count = 0;
        char tail = 0;
        // The extra %c catches trailing text: "12:3x" converts three values instead of two and is
        // refused. Items run from 0 to 1999 and counts from 0 to 999.
        if (std::sscanf(text.substr(at, end - at).c_str(), "%d:%d%c", &item, &count, &tail) != 2 || item < 0 ||
            item >= 2000 || count < 0 || count > 999)
            return false;
        out->push_back({item, count});
        at = end + 1;
    }
    // An empty text yields no pair and counts as an error.
    return !out->empty();
}

bool ParseNumber(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The test of end against text refuses an empty string, which strtol would otherwise pass as
    // 0. Values run from 0 to 9999999, and on failure *out keeps its default.
    if (!end || *end || end == text || v < 0 || v > 9999999) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, window, input, prefix = "menuview";
    // -1 means not given: the frame count is then derived from the events, and no shop field is
    // made.
    int frames = -1, shopId = -1, gold = 5000;
    std::vector<std::pair<int, int>> owned;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            prefix = argv[++i];
        } else if ((a == "--shop" || a == "--gold") && i + 1 < argc) {
            // Both options take the same kind of number, and the option's name picks the variable
            // it goes to.
            if (!ParseNumber(argv[++i], a == "--shop" ? &shopId : &gold)) {
                BadArgument("menuview", a);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--own" && i + 1 < argc) {
            if (!ParseOwned(argv[++i], &owned)) {
                BadArgument("menuview", a);
                Usage(stderr);
                return 2;
            }
        } else if (a == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            frames = static_cast<int>(std::strtol(argv[++i], &end, 10));
            // At least one frame has to run, and text after the number is refused.
            if (!end || *end || frames < 1) {
                BadArgument("menuview", a);
                Usage(stderr);
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && data.empty()) {
            // Plain words are taken in the order data folder, window, input; a fourth is a bad
            // argument.
            data = a;
        } else if (!a.empty() && a[0] != '-' && window.empty()) {
            window = a;
        } else if (!a.empty() && a[0] != '-' && input.empty()) {
            input = a;
        } else {
            BadArgument("menuview", a);
            Usage(stderr);
            return 2;
        }
    }
    if (data.empty() || window.empty()) {
        Usage(stderr);
        return 2;
    }
    std::vector<Event> events;
    if (!ParseInput(input.empty() ? std::string(kDefaultInput) : input, &events)) {
        std::fprintf(stderr, "menuview: bad input: %s\n", input.c_str());
        Usage(stderr);
        return 2;
    }
    // Other blocks get a short script that moves the cursor down once, with a picture before and
    // after.
    if (input.empty() && window != "MENUDEMO") events = {{8, "shot"}, {10, "down"}, {14, "shot"}};
    int last = 0;
    for (const Event& e : events) last = std::max(last, e.frame);
    // Frames count from 0, so one more than the last event's frame is needed for that event to
    // run.
    if (frames < 0) frames = last + 1;
    if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "menuview: no data folder %s (make the sample with build/makesample DIR)\n", data.c_str());
        return 1;
    }
    while (data.size() > 1 && data.back() == '/') data.pop_back();

    C3DKV2* kernel = fixtures::StartDemoKernel("menuview");
    if (!kernel) return 1;
    FileSysBuffersInit();
    // The pack is optional. Without data.lst no archive is opened.
    if (std::filesystem::exists(data + "/data.lst"))
        OpenPackArchive((data + "/data.lst").c_str(), (data + "/data.psa").c_str());
    // The data root has to be known before the MakeRootPath calls below, and the kernel is given
    // the same one.
    Game().SetDataRoot(data.c_str());
    kernel->SetRootPath(data.c_str());
    fixtures::SetUpScriptEngine();
    g_menuWindows.Init(4096, "ZuCW", 1);

    // The game object the menus read: its button map over a pad record of our own.
    auto* game = new CGame;
    PadState pad;
    // The button map is set up over this pad, the same record that PressButton writes and
    // touch.Update receives.
    game->buttonMap.SetDefaults(&pad);
    SetMenuGame(game);
    // A shop field is made next only if --shop was given; otherwise field is null and the teardown
    // skips it.
    SetCurrentGame(game);
    // The shop's field: the tables, the chosen shop, money and bag.
    GameMain* field = shopId >= 0 ? fixtures::MakeShopField(*game, shopId, gold, owned) : nullptr;

    // Fonts and the system pictures the menus draw from, as the game loads them.
    CTexMgr& tex = TexMgr();
    // Gives -1 in place of a texture when the path cannot be built.
    auto load = [&](const char* name) {
        char path[600];
        return Game().MakeRootPath(name, path, sizeof path) ? tex.LoadTexture(path) : -1;
    };
    const int sheets[4] = {load("system/sfont.itp"), load("system/runefont.itp"), load("system/facename.itp"),
                           load("system/pspbtn.itp")};
    const int menuCom = load("system/menucom.itp"), white = load("system/white.itp");
    YesNoBox::Pictures pictures;
    pictures.frame = load("system/message.itp");
    pictures.plates = load("system/menu_mt1.itp");
    // The same white texture also goes to the canvas, so it is loaded just once.
    pictures.white = white;
    TexFontSink sink(tex);
    FontCfm2 messageFont;
    CFontMgr_V fonts;
    {
        char itf[600], sjis[600], utf8[600], metrics[600];
        Game().MakeRootPath("system/fontdat/font.itf", itf, sizeof itf);
        Game().MakeRootPath("system/fontdat/sjisutf8.dat", sjis, sizeof sjis);
        Game().MakeRootPath("system/fontdat/utf8sjis.dat", utf8, sizeof utf8);
        Game().MakeRootPath("system/pspfont.dat", metrics, sizeof metrics);
        // A missing TrueType font is only reported, and the run goes on.
        if (!GlyphRenderer::Instance().Init("user.ft", 16)) std::fprintf(stderr, "menuview: no TrueType font\n");
        messageFont.Load(&sink, 72, itf, sjis, utf8);
        messageFont.SetSizePercent(0);
        // The sheets are not passed in the order they were loaded: facename (2) comes before
        // runefont (1).
        fonts.Init(&sink, metrics, sheets[0], sheets[2], sheets[1], sheets[3], &messageFont);
        fonts.SetFixedPitch(16);
    }

    MenuLayout layout;
    {
        char path[600];
        Game().MakeRootPath("text/menudef.csv", path, sizeof path);
        // The table is loaded twice, into the layout the window is opened from and into the game's
        // own. Each needs its own ReleaseMenuLayout at the end.
        LoadMenuLayout(layout, path, kernel, &tex);
        // The lists make their rows from the game's layout.
        LoadMenuLayout(game->menuLayout, path, kernel, &tex);
    }
    int status = 0;
    CZumoWindowBase* top = OpenWindow(layout, window.c_str(), &fonts);
    if (!top) {
        std::fprintf(stderr, "menuview: no block %s in %s/text/menudef (%d blocks)\n", window.c_str(), data.c_str(),
                     layout.windowCount);
        // Sets the status rather than returning, so the frame loop is skipped but the teardown
        // still runs.
        status = 1;
    }

    // Touch: the panels read the scripted pointer; region events go to the
    // question while it is up, else to the top window's hit test.
    ScriptedInput pointer;
    // The source is a local of main, so it is taken out again with a null before main returns.
    plat::SetInputSource(&pointer);
    TouchPanels::SetPictureRect(0, 0, 0, 0);
    auto* panels = new TouchPanels;
    SetupTouchPanels(*panels);
    TouchInput touch;
    touch.Init(panels);
    SetMenuTouch(&touch);
    YesNoBox box{};
    bool asking = false;
    // The variables are captured by reference, so after a take-over the handler works on the new
    // top window, and it switches to the question as soon as asking is set.
    touch.SetHandler([&](int id, int, int kind, int state, int moved) {
        if (asking) box.OnTouch(id, kind, state, moved);
        else if (top) {
            // The hit test runs for each event that reaches the window, but only state 3 is
            // printed.
            if (CZumoWindowBase* hit = top->HitTest(id, kind, state, moved); hit && state == 3)
                std::printf("menuview: touched %s (element %d)\n", hit->info.name, hit->info.elementId);
        }
    });
    // The clipped list of the demonstration block scrolls with a touch list slot.
    CTouchList& lists = panels->touchList;
    // Null when the block has no child called "list". The touch list is then not set up, and slot
    // stays -1.
    CZumoWindowBase* list = top ? top->FindChildByName("list", 0) : nullptr;
    int slot = -1;
    if (list) {
        std::vector<TouchListItem> rows;
        for (int i = 0; i < 30; ++i) rows.push_back({i, i});
        slot = lists.Alloc();
        lists.SetItems(slot, rows.data(), 30, 20, 20);
        lists.SetPosition(slot, 300, 36);
        lists.SetViewSize(slot, 150, 200);
        lists.SetFriction(slot, 0.5f);
        lists.Open(slot, false);
    }

    DeviceMenuCanvas canvas(kernel, &fonts, menuCom, white);
    // -1 means that no flick or tap has started yet; otherwise these hold the frame it began on.
    int shots = 0, flickAt = -1, tapAt = -1, tapX = 0, tapY = 0;
    // Each frame goes in a fixed order: clear the pad, apply the events, move the pointer, update
    // touch, update menus and question, draw, and then write the picture. A failed picture sets
    // the status and ends the loop.
    for (int f = 0; f < frames && status == 0 && top; ++f) {
        // Cleared every frame, or a scripted press would stay down for the rest of the run.
        std::memset(pad.pressed, 0, sizeof pad.pressed);
        std::memset(pad.held, 0, sizeof pad.held);
        std::memset(pad.stickPressed, 0, sizeof pad.stickPressed);
        bool shot = false;
        for (const Event& e : events) {
            // The whole list is searched each frame, so events may be written in any order and
            // several can share a frame.
            if (e.frame != f) continue;
            if (e.what == "shot") {
                shot = true;
            } else if (e.what == "takeover") {
                // The same block again: each element glides from where its
                // same-named one stands.
                CZumoWindowBase* again =
                    OpenWindow(layout, window.c_str(), &fonts, static_cast<float>(e.x), static_cast<float>(e.y));
                // The new window is opened while the old one still stands, since its elements
                // start from the old places. Only then is the old one marked as closing. If the
                // open fails, the old window stays on top.
                if (again) {
                    top->MarkClosing();
                    top = again;
                    // The list belongs to the tree of its window, so it has to be looked up again
                    // in the new one. The touch list slot and its scroll position carry over.
                    list = top->FindChildByName("list", 0);
                }
            } else if (e.what == "flick") {
                flickAt = f;
            } else if (e.what == "ask") {
                box.Init("Take the portal?", nullptr, nullptr, 0, 0, 10);
                // From here until an answer comes, touches go to the question and the top window
                // is not updated.
                asking = true;
            } else if (e.what == "tap") {
                tapAt = f, tapX = e.x, tapY = e.y;
            } else {
                PressButton(*game, pad, e.what);
            }
        }
        // The pointer: a quick drag up the list (a flick), or a tap.
        plat::PointerState& p = pointer.pointer;
        // The pointer is up unless the flick or the tap below presses it.
        p.left = false;
        // The flick lasts 6 frames: the pointer is down at y 420, 360, 300, 240 and 180, then
        // released at 120. With a start at frame 34 the release falls on frame 39. A tap during
        // this time has to wait, as the flick is tested first.
        if (flickAt >= 0 && f - flickAt < 6) {
            const int k = f - flickAt;
            p.left = k < 5;
            p.x = 760;
            p.y = 420 - k * 60;
        } else if (tapAt >= 0 && f - tapAt < 2) {
            // Pressed on the tap's own frame and released on the next at the same place, so that
            // the panels see both ends of the touch.
            p.left = f == tapAt;
            p.x = tapX, p.y = tapY;
        }
        touch.Update(pad);
        // The list's rows follow the touch list's scroll position (rows of 40 units).
        if (list && slot >= 0) {
            // The scroll position counts rows, so at 2.5 the rows are moved up by 100 units. Every
            // child gets the same shift.
            const float scroll = lists.GetScrollPos(slot) * 40.0f;
            for (int i = 0; i < list->GetChildCount(); ++i)
                if (CZumoWindowBase* row = list->GetChild(i)) row->info.shiftY = -scroll;
        }
        // The flags are rewritten whole each frame, so the bit is gone again in the frame after
        // the answer.
        game->fieldFlags = asking ? 0x200u : 0u;
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        // The top window gets no update of its own while the question is up, so the cursor stays
        // put; the update of all windows below still runs.
        if (!asking) top->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        UpdateAllMenuWindows();
        // This is only reported. The window is not closed here, so the line can appear on several
        // frames.
        if (top->IsCloseRequested()) std::printf("menuview: frame %d: the window asks to close\n", f);
        if (asking) {
            const int v = box.Update(1, 0);
            // 2 means that there is no answer yet; otherwise 0 is no and any other value is yes.
            if (v != 2) {
                std::printf("menuview: frame %d: the question was answered %s\n", f, v ? "yes" : "no");
                asking = false;
            }
        }

        kernel->BeginFrame();
        kernel->SetDrawState(24);
        kernel->SetDrawState(35, 0x101820);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 1);
        DrawAllMenuWindows(canvas);
        // The scroll bar and the question are placed in screen coordinates, so the windows'
        // transform is put aside and restored afterwards. They are drawn after the windows and so
        // lie over them.
        const int token = canvas.SaveTransform();
        canvas.SetScreenTransform();
        if (list && slot >= 0) {
            // Turns the position in rows into a share of the 30 rows. Ten rows are in view, so at
            // position 15 the bar covers 0.5 to about 0.83 of its track.
            const float first = lists.GetScrollPos(slot) / 30.0f;
            DrawScrollBar(canvas, 910, 72, 400, 1.0f, first, first + 10.0f / 30.0f);
        }
        if (asking) box.Draw(canvas, 5, static_cast<uint32_t>(f), pictures);
        canvas.RestoreTransform(token);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        kernel->EndFrame();
        if (shot) {
            // Written after EndFrame, when the frame is fully drawn. The number counts the
            // pictures from 1 and has nothing to do with the frame.
            const std::string path = prefix + "-" + std::to_string(++shots) + ".png";
            std::string error;
            if (!fixtures::WriteBackBufferPng(kernel, path, &error)) {
                std::fprintf(stderr, "menuview: cannot write %s: %s\n", path.c_str(), error.c_str());
                status = 1;
            } else {
                std::printf("menuview: frame %d written to %s\n", f, path.c_str());
            }
        }
    }
    if (top && status == 0) {
        const CZumoWindowBase* sel = top->GetSelected();
        std::printf("menuview: %s after %d frames, %d windows, selected %s, list at %.2f rows\n", window.c_str(), frames,
                    MenuWindowCount(), sel ? sel->info.name : "none", slot >= 0 ? double(lists.GetScrollPos(slot)) : 0.0);
    }

    // The windows go first, while the layouts and fonts they were made from still exist.
    DestroyAllMenuWindows();
    SetMenuTouch(nullptr);
    // lists is a reference into panels, so this has to come before the delete.
    lists.Free(-1);
    delete panels;
    plat::SetInputSource(nullptr);
    ReleaseMenuLayout(layout);
    ReleaseMenuLayout(game->menuLayout);
    g_menuWindows.Release();
    fonts.Release();
    messageFont.Release(true);
    GlyphRenderer::Instance().Release();
    SetMenuGame(nullptr);
    // The shop's field is freed while the game object it was made for still exists.
    if (field) fixtures::FreeShopField(*game, field);
    SetCurrentGame(nullptr);
    delete game;
    fixtures::TearDownScriptEngine();
    // The kernel goes last, after everything that was loaded or drawn through it.
    fixtures::EndDemoKernel(kernel);
    return status;
}
