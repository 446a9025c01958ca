// The menu layout reader on arbitrary bytes (a .tbb table), then every
// block it read opened by the factory, stepped and drawn: sub-menus that
// name their own blocks, absurd counts and names must neither crash nor
// recurse without end.
#include <cstdint>
#include <cstring>

#include "app/pools.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "fixtures/menu_canvas.h"
#include "libmisc/libcpu.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = [] {
        CoreSystemInit();
        FileSystemInit();
        FileSysBuffersInit();
        Game().SetDataRoot("/nonexistent-fuzz-root");
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        g_menuWindows.Init(4096, "ZuCW", 1);
        return 1;
    }();
    (void)ready;
    MenuLayout layout;
    layout.loadTexture = [](const char*) { return 3; };
    LoadMenuLayoutFromMemory(layout, data, size);
    fixtures::RecordingCanvas canvas;
    canvas.textureSizes = {{3, {64, 64}}};
    for (const MenuWindowRecord& w : layout.windows) {
        CZumoWindowBase* top = CreateMenuWindow(layout, w.name, 0, 0, nullptr, nullptr);
        if (!top) continue;
        top->SetActive(1, 1, 1);
        top->SetOpen(1, 0, 1);
        top->SetSelected(1, 0, 1);
        for (int step = 0; step < 7; ++step) {
            ClearMenuUpdatedFlags();
            top->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
            UpdateAllMenuWindows();
            canvas.calls.clear();
            DrawAllMenuWindows(canvas);
        }
        DestroyAllMenuWindows();
    }
    layout.loadTexture = nullptr;
    ReleaseMenuLayout(layout);
    return 0;
}
