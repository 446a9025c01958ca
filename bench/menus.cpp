// The menu framework's costs on the main thread, on a headless device:
// - one menu step of 400 live windows (a camp-sized tree with two lists of
//   rows and their texts): the field's clears, the top window's update, the
//   global update and the draw pass recording the frame; against drawing
//   the same quads straight through the texture manager (the ratio is what
//   the window tree adds; goal under 0.5 ms a step);
// - opening a block of 200 elements with CreateMenuWindow, against reading
//   the layout table it comes from (goal under 0.2 ms: opening parses no text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/pools.h"
#include "bench_support.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/menudef_writer.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menucanvas.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

using fixtures::MenuBlock;
using fixtures::MenuDef;

// The camp-sized tree: a panel, a belt, 8 entries with labels, a money
// window and two lists of 95 rows (plate and text) behind clip rectangles.
MenuDef FrameLayout() {
    // The size comes from the rows: 21 in TOP, 2 in MONEY and 190 in each of the two lists,
    // together 403. Changing a count here changes what the "400 windows" in the printed result
    // stands for.
    MenuDef d;
    d.textures = {{"sheet", "sheet"}};
    MenuBlock top("TOP", "");
    top.hasCursor = 1;
    top.rows.push_back(fixtures::MenuWindow("panel", "sheet", 40, 40, 400, 460, 0, 0, 128, 128, 2, 32, 96, 32, 96));
    top.rows.push_back(fixtures::MenuBelt("title", "Camp", 56, 56, 368, 40, 80, 288, 0xC0204080u, 24));
    // Entries are 46 apart, from y = 110 to y = 432, so the last one ends at 472, inside the
    // panel's lower edge at 500. The labels sit 10 lower than their entries.
    for (int i = 0; i < 8; ++i) {
        fixtures::MenuRow b = fixtures::MenuButton("entry" + std::to_string(i), "sheet", 72,
                                                   110.0f + 46.0f * static_cast<float>(i), 300, 40, 0, 256, i + 1, true);
        b.c13 = "5";
        top.rows.push_back(b);
        top.rows.push_back(fixtures::MenuText("label" + std::to_string(i), "Entry", 96,
                                              120.0f + 46.0f * static_cast<float>(i), 20));
    }
    top.rows.push_back(fixtures::MenuSub("money", "MONEY", 600, 460));
    // Both lists name the same LIST block, so its rows are created twice, at different places.
    top.rows.push_back(fixtures::MenuSub("listA", "LIST", 480, 40, 20, 220, 400));
    top.rows.push_back(fixtures::MenuSub("listB", "LIST", 720, 40, 21, 220, 400));
    MenuBlock money("MONEY", "");
    money.rows.push_back(fixtures::MenuWindow("bar", "sheet", 0, 0, 300, 48, 0, 224, 256, 32, 1, 32, 224, 0, 0));
    money.rows.push_back(fixtures::MenuText("gold", "Gold 1200", 0, 12, 24, 0xFFFFFFFFu, 1, 300));
    MenuBlock list("LIST", "");
    // The rows are 24 apart and 95 of them reach down to 2280, while the clip ends at 400. Row 16
    // starts at 384 and is the last to begin inside it; the other 78 lie below, so the step also
    // pays for rows that are out of view.
    list.clip[0] = 0, list.clip[1] = 0, list.clip[2] = 220, list.clip[3] = 400;
    for (int i = 0; i < 95; ++i) {
        const float y = 24.0f * static_cast<float>(i);
        list.rows.push_back(fixtures::MenuImage("row" + std::to_string(i), "sheet", 0, y, 220, 22, 0, 256));
        list.rows.push_back(fixtures::MenuText("text" + std::to_string(i), "Row", 8, y + 2, 18));
    }
    d.blocks = {top, money, list};
    return d;
}

// One block of 200 elements of every kind.
MenuDef OpenLayout() {
    MenuDef d;
    d.textures = {{"sheet", "sheet"}};
    MenuBlock b("BIG", "CCampMenu");
    // Lays the elements out 20 to a line, 40 apart, and cycles through five kinds, 40 of each.
    // Element 47 lands at (280, 80), and 47 % 5 = 2 makes it a text.
    for (int i = 0; i < 200; ++i) {
        const std::string n = "e" + std::to_string(i);
        const float x = static_cast<float>(i % 20) * 40, y = static_cast<float>(i / 20) * 40;
        switch (i % 5) {
        case 0: b.rows.push_back(fixtures::MenuImage(n, "sheet", x, y, 32, 32, 0, 0)); break;
        case 1: b.rows.push_back(fixtures::MenuButton(n, "sheet", x, y, 32, 32, 0, 0, i % 300 + 1, true)); break;
        case 2: b.rows.push_back(fixtures::MenuText(n, "Label", x, y, 16)); break;
        case 3: b.rows.push_back(fixtures::MenuWindow(n, "sheet", x, y, 32, 32, 0, 0, 16, 16, 2, 4, 12, 4, 12)); break;
        default: b.rows.push_back(fixtures::MenuBelt(n, "Belt", x, y, 32, 20, 8, 24, 0x80000000u)); break;
        }
    }
    d.blocks = {b};
    return d;
}

// Engine set-up shared by the four benchmarks: the device, one texture and the two layouts. As in
// the map screen bench, ok stays false when set-up stops early.
struct World {
    C3DKV2* kernel = nullptr;
    int sheet = -1;
    MenuLayout frame, open;
    std::vector<uint8_t> openBytes;
    bool ok = false;
    World() {
        if (!CoreIsSetUp() && CoreSystemInit() != 1) return;
        FileSystemInit();
        FileSysBuffersInit();
        // The root points nowhere on purpose: the layouts and the texture are made in memory.
        Game().SetDataRoot("/nonexistent-bench-root");
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        g_menuWindows.Init(4096, "ZuCW", 1);
        kernel = fixtures::MakeWindowedKernel(960, 544);
        if (!kernel) return;
        kernel->pacingOff = 1;
        TexMgr().Init(kernel);
        // Colour and alpha are both passed as three bytes per pixel, 786432 bytes each: a flat
        // grey that is fully opaque.
        std::vector<uint8_t> rgb(512 * 512 * 3, 200), alpha(512 * 512 * 3, 255);
        sheet = TexMgr().CreateTexture32("sheet", 512, 512, rgb.data(), alpha.data(), 0, nullptr);
        // A static variable can be read by a lambda without a capture, so the callback does not
        // hold on to this object. Any texture name in either layout resolves to the one sheet.
        static int slot;
        slot = sheet;
        frame.loadTexture = open.loadTexture = [](const char*) { return slot; };
        const std::vector<uint8_t> bytes = FrameLayout().Bytes();
        LoadMenuLayoutFromMemory(frame, bytes.data(), bytes.size());
        // These bytes are kept as a member because BM_ReadLayout parses them again in its loop;
        // those of the frame layout are dropped once loaded.
        openBytes = OpenLayout().Bytes();
        LoadMenuLayoutFromMemory(open, openBytes.data(), openBytes.size());
        ok = sheet >= 0;
    }
};

World& TheWorld() {
    static World w;
    return w;
}

// Opens the frame's tree fully, as a menu some frames after opening.
CZumoWindowBase* OpenFrameTree(World& w) {
    // The result is null when the block cannot be created, and the state calls below need a real
    // window.
    CZumoWindowBase* top = CreateMenuWindow(w.frame, "TOP", 0, 0, nullptr, nullptr);
    if (!top) return nullptr;
    top->SetActive(1, 1, 1);
    top->SetOpen(1, 1, 1);
    top->SetSelected(1, 1, 1);
    return top;
}

// Must be matched by EndFrame. The callers run both with the clock paused, so starting and
// finishing the device's frame is not counted.
void BeginFrame(C3DKV2* k) {
    k->BeginFrame();
    k->SetDrawState(24);
    k->SetDrawState(35, 0x000000);
}

void EndFrame(C3DKV2* k) {
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->EndFrame();
}

void BM_MenuStep(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    CZumoWindowBase* top = OpenFrameTree(w);
    DeviceMenuCanvas canvas(w.kernel, nullptr, w.sheet, w.sheet);
    // Shows the real number of windows beside the time, so a change to the layout is noticed.
    state.counters["windows"] = MenuWindowCount();
    for (auto _ : state) {
        state.PauseTiming();
        BeginFrame(w.kernel);
        state.ResumeTiming();
        // The clears come before the updates, and drawing comes last, once the windows have been
        // updated. This order is the step being measured.
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        top->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        UpdateAllMenuWindows();
        DrawAllMenuWindows(canvas);
        state.PauseTiming();
        EndFrame(w.kernel);
        state.ResumeTiming();
    }
    // Has to leave no windows behind: BM_PlainQuads takes its number of quads from the global
    // window count, and leftovers would raise it.
    DestroyAllMenuWindows();
}

// The same frame's quads drawn straight through the texture manager.
void BM_PlainQuads(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    // The tree is opened just to learn how many windows it has, then destroyed, so the loop draws
    // one quad for each window without any menu work.
    CZumoWindowBase* top = OpenFrameTree(w);
    const int n = MenuWindowCount();
    DestroyMenuWindowTree(top, 1);
    DeviceMenuCanvas canvas(w.kernel, nullptr, w.sheet, w.sheet);
    for (auto _ : state) {
        state.PauseTiming();
        BeginFrame(w.kernel);
        state.ResumeTiming();
        const int token = canvas.SaveTransform();
        canvas.SetScreenTransform();
        for (int i = 0; i < n; ++i) {
            // Forty quads to a line, 24 apart, fill the 960 wide screen exactly; i = 85 goes to
            // (120, 48). All use the same sheet.
            const float x = static_cast<float>(i % 40) * 24, y = static_cast<float>(i / 40) * 24;
            TexMgr().DrawSpriteQuad(w.sheet, x, y, x + 22, y + 22, 0, 0, 0.5f, 0.5f, 0, 1, 0, 0xFFFFFFFFu, 0);
        }
        canvas.RestoreTransform(token);
        state.PauseTiming();
        EndFrame(w.kernel);
        state.ResumeTiming();
    }
}

void BM_OpenBlock(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        CZumoWindowBase* win = CreateMenuWindow(w.open, "BIG", 0, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(win);
        // Destroying is left out of the time, but without it the windows would pile up from one
        // iteration to the next.
        state.PauseTiming();
        DestroyAllMenuWindows();
        state.ResumeTiming();
    }
    // A fixed number that must match the loop in OpenLayout; it is not counted from the windows.
    state.counters["elements"] = 200;
}

void BM_ReadLayout(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok) {
        state.SkipWithError("no device");
        return;
    }
    // A layout of its own, so that the repeated loading does not touch w.open, which BM_OpenBlock
    // creates its windows from. The borrowed callback just returns a number, so no image loading
    // enters the time.
    MenuLayout layout;
    layout.loadTexture = w.open.loadTexture;
    for (auto _ : state) {
        LoadMenuLayoutFromMemory(layout, w.openBytes.data(), w.openBytes.size());
        benchmark::DoNotOptimize(layout.windows.data());
    }
}

// Main finds the results by these function names, so a rename has to be made in both places.
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_MenuStep)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ReadLayout)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_OpenBlock)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::SetHeadlessDefaults();
    // Medians over every repetition (with --benchmark_repetitions the last
    // rows reported are the aggregates, not the runs).
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        // Seconds are turned into microseconds here, which leaves the ratios unchanged: a step of
        // 300 against 120 for the plain quads prints as 2.50 x.
        const double step = runs.Seconds("BM_MenuStep") * 1e6, plain = runs.Seconds("BM_PlainQuads") * 1e6;
        const double open = runs.Seconds("BM_OpenBlock") * 1e6, read = runs.Seconds("BM_ReadLayout") * 1e6;
        if (step > 0 && plain > 0)
            std::printf("menu step of 400 windows: %.1f us (goal under 500), %.2f x drawing its quads alone\n", step,
                        step / plain);
        if (open > 0 && read > 0)
            std::printf("opening 200 elements: %.1f us (goal under 200), %.3f x reading their table\n", open,
                        open / read);
    }) ? 0 : 1;
}
