// The menu layout reader on arbitrary bytes (a .tbb table), then blocks it
// read opened by the factory, stepped and drawn: sub-menus that name their
// own blocks, absurd counts and names must neither crash nor recurse without
// end. The reader reads every block; an input opens four of them, from the
// block its size and last bytes pick: opening all of the sample layout's
// blocks on each input ran a few dozen inputs a second.
#include <cstddef>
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

namespace {
constexpr size_t kOpenedPerInput = 4;
}  // namespace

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
    const size_t count = layout.windows.size();
    size_t first = size;
    for (size_t i = size > 4 ? size - 4 : 0; i < size; ++i) first = first * 131 + data[i];
    for (size_t k = 0; k < count && k < kOpenedPerInput; ++k) {
        const MenuWindowRecord& w = layout.windows[(first + k) % count];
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
