// The touch list control on screen: a vertical list of 40 rows and a looping
// horizontal strip, their rows drawn by the owner's callbacks as rectangles
// and text. Headless, a scripted mouse (the left button is a front-panel
// finger, the right one a rear-panel finger) drags the list, flicks it, taps
// a row and flicks the strip, and a few frames are written as PNGs. With
// --window and a display it runs live: drag, flick and tap with the mouse,
// the right button drags the front list from behind; close the window to end.
//   touchlistdemo [--out PREFIX] [--window]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/toolargs.h"
#include "app/touchpanels.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/font_writer.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/glyph_renderer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/touchlist.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/png_writer.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: touchlistdemo [--out PREFIX] [--window]\n"
                 "  Shows the touch list control: a list of 40 rows and a looping strip,\n"
                 "  scrolled by a scripted drag, flick and tap; writes PREFIX-1.png ..\n"
                 "  PREFIX-4.png (default prefix touchlistdemo).\n"
                 "  --window: live in a window with the mouse (needs a display): the left\n"
                 "  button drags, flicks and taps, the right button drags from behind.\n");
}

// Everything the draw and event callbacks reach.
struct Demo {
    C3DKV2* kernel = nullptr;
    CFontMgr_V font;
    bool fontOk = false;
    TouchPanels panels;
    int list = -1, strip = -1;
    int decided = -1;
    int events = 0;
};
Demo* g_demo = nullptr;

void Text(int x, int y, const std::string& s, uint32_t colour, float alpha = 1.0f) {
    if (g_demo->fontOk) DrawMessage(g_demo->font, x, y, s.c_str(), 12, alpha, 1.0f, int(s.size()), 1, colour, 0);
}

// Frame of a view: a dark panel with a light edge; the front list's edge is brighter.
void PreDraw(const TouchListDrawInfo* v) {
    CTexMgr& m = TexMgr();
    const float x0 = float(v->x), y0 = float(v->y), x1 = float(v->x + v->width), y1 = float(v->y + v->height);
    const uint32_t edge = v->order == 0 ? 0xF0D060 : 0x707080;
    m.FillRect(x0 - 2, y0 - 2, x1 + 2, y1 + 2, edge, 0.5f, 1);
    m.FillRect(x0, y0, x1, y1, 0x101820, 0.5f, 1);
}

// A row clipped to its view: the control leaves clipping to the owner.
void DrawRow(const TouchListDrawInfo* v, const TouchListItemDrawInfo* r) {
    CTexMgr& m = TexMgr();
    const bool vertical = v->width < v->height * 2;
    float x0 = r->x, y0 = r->y;
    float x1 = vertical ? float(v->x + v->width) : r->x + float(r->pitch);
    float y1 = vertical ? r->y + float(r->pitch) : float(v->y + v->height);
    x0 = std::max(x0, float(v->x));
    y0 = std::max(y0, float(v->y));
    x1 = std::min(x1, float(v->x + v->width));
    y1 = std::min(y1, float(v->y + v->height));
    if (x1 <= x0 || y1 <= y0) return;
    const int id = r->item->id;
    uint32_t colour = (id & 1) ? 0x283848 : 0x304058;
    if (id == g_demo->decided) colour = 0x307040;
    if (r->pressed) colour = 0x6080C0;
    else if (r->underFinger) colour = 0x405070;
    if (r->cursor) colour = 0xA08030;
    m.FillRect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, colour, 0.5f, 1);
    // Text only on rows wholly inside the view.
    if (r->visibility >= 0) {
        char label[32];
        if (vertical) std::snprintf(label, sizeof label, "Row %02d  value %d", id, r->item->value);
        else std::snprintf(label, sizeof label, "%c", 'A' + id);
        Text(int(r->x) + (vertical ? 6 : 11), int(r->y) + (vertical ? 4 : 6), label, 0xFFFFFFFFu);
    }
}

void OnEvent(const TouchListEvent* e) {
    ++g_demo->events;
    if (e->kind == kTouchListDecide && e->item) g_demo->decided = e->item->id;
}

void SetUpLists(Demo& d) {
    CTouchList& t = d.panels.touchList;
    std::vector<TouchListItem> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({i, i * i});
    d.list = t.Alloc();
    t.SetItems(d.list, rows.data(), int(rows.size()), 24, 24);
    t.SetPosition(d.list, 40, 30);
    t.SetViewSize(d.list, 200, 192);  // 8 rows
    t.SetDrawCallback(d.list, DrawRow, PreDraw, nullptr);
    t.SetEventCallback(d.list, OnEvent);
    t.SetFriction(d.list, 0.5f);
    t.Open(d.list, false);

    std::vector<TouchListItem> letters;
    for (int i = 0; i < 26; ++i) letters.push_back({i, 0});
    d.strip = t.Alloc();
    t.SetItems(d.strip, letters.data(), int(letters.size()), 32, 32);
    t.SetLayout(d.strip, 1, true);
    t.SetPosition(d.strip, 270, 190);
    t.SetViewSize(d.strip, 180, 32);
    t.SetDrawCallback(d.strip, DrawRow, PreDraw, nullptr);
    t.SetEventCallback(d.strip, OnEvent);
    t.SetOrder(d.strip, 1);
    t.Open(d.strip, false);
}

void DrawFrame(Demo& d, const char* caption) {
    C3DKV2* k = d.kernel;
    k->BeginFrame();
    k->SetDrawState(24);
    k->unscaledCoords = 0;
    k->SetDrawState(0, 0);
    k->SetDrawState(7, 0);
    k->SetDrawState(5, 0);
    k->SetDrawState(6, 1);
    k->SetDrawState(34, 1);
    k->SetDrawState(35, 0x18202c);
    CTouchList& t = d.panels.touchList;
    t.Draw(-1);
    char line[96];
    Text(270, 30, caption, 0xFFFFD040u);
    std::snprintf(line, sizeof line, "list %.2f  cursor %d", double(t.GetScrollPos(d.list)),
                  t.GetCursor(d.list, true));
    Text(270, 56, line, 0xFFFFFFFFu);
    std::snprintf(line, sizeof line, "strip %.1f", double(t.GetScrollPos(d.strip)));
    Text(270, 76, line, 0xFFFFFFFFu);
    std::snprintf(line, sizeof line, "decided %d  events %d", d.decided, d.events);
    Text(270, 96, line, 0xFFFFFFFFu);
    // The finger, in touch units.
    const TouchMouse& mouse = d.panels.Mouse();
    if (mouse.leftDown || mouse.rightDown) {
        const float x = float(mouse.x) / 2, y = float(mouse.y) / 2;
        TexMgr().FillRect(x - 4, y - 4, x + 4, y + 4, mouse.leftDown ? 0x40C0FF : 0xFF6060, 0.4f, 0.8f);
    }
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->EndFrame();
}

bool Save(Demo& d, const std::string& path) {
    std::vector<uint32_t> px;
    std::string error;
    if (plat::gpu::Failed(d.kernel->Device()->ReadRenderTarget(d.kernel->backBuffer, &px)) || px.size() != 960u * 544u ||
        !plat::WritePng(path, 960, 544, px.data(), false, &error)) {
        std::fprintf(stderr, "touchlistdemo: could not write %s %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("touchlistdemo: wrote %s\n", path.c_str());
    return true;
}

// The scripted mouse of step n (picture pixels): a drag up the list, a flick,
// a tap on a row, a flick of the strip to the left.
TouchMouse Script(int n) {
    TouchMouse m;
    m.x = 200;
    m.y = 400;
    if (n >= 5 && n < 15) {  // drag up 20 pixels a step
        m.leftDown = true;
        m.y = 400 - (n - 5) * 20;
    } else if (n >= 15 && n < 19) {  // then fast, and let go: a flick
        m.leftDown = n < 18;
        m.y = 220 - (n - 14) * 30;
    } else if (n >= 90 && n < 95) {  // a tap on the row at y 172 (touch units)
        m.leftDown = n < 94;
        m.y = 344;
    } else if (n >= 100 && n < 106) {  // the strip, flicked left
        m.leftDown = n < 105;
        m.x = 840 - (n - 100) * 60;
        m.y = 412;
    } else if (n >= 106) {
        m.x = 540;
        m.y = 412;
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    std::string prefix = "touchlistdemo";
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            prefix = argv[++i];
        } else if (a == "--window") {
            window = true;
        } else {
            BadArgument("touchlistdemo", a);
            Usage(stderr);
            return 2;
        }
    }
    if (window && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "touchlistdemo: --window needs a display\n");
        return 1;
    }
    C3DKV2* kernel = fixtures::StartDemoKernel("touchlistdemo");
    if (!kernel) return 1;
    CTexMgr& m = TexMgr();
    auto* demo = new Demo;
    g_demo = demo;
    demo->kernel = kernel;

    // Character widths from a small metrics file, glyphs from the TrueType font.
    const std::string temp =
        (std::filesystem::temp_directory_path() / ("touchlistdemo" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(temp);
    const std::string metrics = temp + "/pspfont.dat";
    {
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        const auto bytes = fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {});
        std::ofstream(metrics, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TexFontSink sink(m);
    if (GlyphRenderer::Instance().Init("user.ft", 16)) {
        demo->fontOk = demo->font.Init(&sink, metrics.c_str(), -1, -1, -1, -1, nullptr) != 0;
    } else {
        std::fprintf(stderr, "touchlistdemo: no TrueType font, drawing without text\n");
    }

    SetupTouchPanels(demo->panels);
    SetUpLists(*demo);
    int status = 0;
    if (!window) {
        // Scripted steps; frames drawn at a few of them. The control keeps no
        // time of its own, so the steps need no clock (the frame pacing reads the real one).
        struct Shot {
            int step;
            const char* caption;
        } shots[] = {{10, "dragging"}, {24, "flicked"}, {95, "tapped a row"}, {112, "strip flicked"}};
        int next = 0;
        for (int step = 0; step <= 112 && status == 0; ++step) {
            demo->panels.UpdateFrom(Script(step));
            if (step == shots[next].step) {
                DrawFrame(*demo, shots[next].caption);
                DrawFrame(*demo, shots[next].caption);  // the font's line cache fills on the first draw
                if (!Save(*demo, prefix + "-" + std::to_string(next + 1) + ".png")) status = 1;
                ++next;
            }
        }
        std::printf("touchlistdemo: list at %.2f, cursor %d, row %d decided, strip at %.1f\n",
                    double(demo->panels.touchList.GetScrollPos(demo->list)), demo->panels.touchList.GetCursor(demo->list, true),
                    demo->decided, double(demo->panels.touchList.GetScrollPos(demo->strip)));
    } else {
        plat::SdlInput().Start();
        TouchPanels::SetPictureRect(0, 0, 0, 0);
        uint32_t due = plat::NowMs();
        while (kernel->PumpMessages()) {
            demo->panels.Update();
            DrawFrame(*demo, "drag, flick or tap");
            due += 16;
            const uint32_t t = plat::NowMs();
            if (int32_t(due - t) > 0) plat::SleepMs(due - t);
            else due = t;
        }
    }
    demo->panels.touchList.Free(-1);
    demo->font.Release();
    GlyphRenderer::Instance().Release();
    delete demo;
    g_demo = nullptr;
    fixtures::EndDemoKernel(kernel);
    std::filesystem::remove_all(temp);
    return status;
}
