// The map screen's costs on the main thread, without a device:
// - opening it over a fully explored main field with 600 markers and a
//   table of 45 warp stones (read from its file), against copying the
//   marker table and building the block summary alone (goal under 10 ms);
// - one update step of the open screen with the pad held, against the
//   marker-table copy each step makes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <unistd.h>

#include "app/game.h"
#include "app/padstate.h"
#include "app/pools.h"
#include "app/touchinput.h"
#include "bench_support.h"
#include "core/bytes.h"
#include "core/filesystem.h"
#include "field/fieldrecords.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/ui/automap.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/menudef_writer.h"
#include "fixtures/sample_map.h"
#include "libmisc/libcpu.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace fs = std::filesystem;

namespace {

// The engine state that the four benchmarks share. The constructor hands the engine's global
// pointers the addresses of these members, so the object must stay alive and in place until the
// destructor has cleared them again.
struct MapWorld {
    CGame game;
    GameMain field;
    PadState pad;
    TouchInput touch;
    MapScene scene;
    std::unique_ptr<FieldImages> images = std::make_unique<FieldImages>();
    fs::path root;
    bool ok = false;

    // The early returns leave ok false, which the benchmarks turn into a skipped run with an
    // error. The flag is set on the last line, after the markers and the menu layout are in place.
    MapWorld() {
        if (!CoreIsSetUp() && CoreSystemInit() != 1) return;
        FileSystemInit();
        FileSysBuffersInit();
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        // The process id in the name keeps two runs at the same time from sharing, and deleting,
        // one directory.
        root = fs::temp_directory_path() / ("bench_mapscreen_" + std::to_string(::getpid()));
        std::vector<fixtures::WarpRow> rows;
        // Repeats the three sample rows 15 times and spreads them out so that no two stones share
        // a place: i = 0 lands at (40, 40) and i = 44 at (700, 348).
        for (int i = 0; i < 45; ++i) {
            fixtures::WarpRow r = fixtures::SampleWarpRows()[static_cast<size_t>(i % 3)];
            r.mapX = static_cast<int16_t>(40 + 15 * i), r.mapY = static_cast<int16_t>(40 + 7 * i);
            rows.push_back(r);
        }
        if (!fixtures::WriteFileBytes(root.string(), "text/warpdata.tbb", fixtures::WarpBinary(rows))) return;
        Game().SetDataRoot(root.string().c_str());
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        game.buttonMap.SetDefaults(&pad);
        field.owner = &game;
        game.gameMain = &field;
        SetCurrentGame(&game);
        SetCurrentGameMain(&field);
        SetMenuGame(&game);
        SetMenuTouch(&touch);
        // Sets all bits of 9568 bytes, which marks the whole field explored. The 76544 bits are 64
        // for each byte of the 26 * 46 summary the first benchmark builds.
        std::memset(images->explored, 0xFF, 76544 / 8);
        field.images = images.get();
        field.markerLock.Init("rwlockMapMarker");
        scene.worldMapArea = 0;
        scene.exploredField[0] = 2300, scene.exploredField[1] = 1300;
        scene.exploredField[2] = -1150, scene.exploredField[3] = -650;
        field.mapScene = &scene;
        field.SetFlag(401, 0x7FFFFFFF);
        field.SetFlag(402, 0x3FFF);
        field.SetFlag(527, 1);
        WriteI32LE(field.interfaceBlocks.exploredHeader + 8, -2);
        // 600 markers: main-field icons, entrances and small-area markers.
        for (int i = 0; i < 600; ++i) {
            // One marker in ten takes a kind from 43 to 45, the others 1 to 12, with 12 replaced
            // by 4 in the call below. For example i = 20 gives 43 + 2 = 45, and i = 11 gives 12
            // and so 4.
            const int kind = i % 10 == 0 ? 43 + i % 3 : 1 + i % 12;
            // The last three of every ten markers get a key other than zero: i = 7, 8 and 9 give
            // 3, 4 and 5. That makes 180 keyed markers and 420 with key 0.
            const int key = i % 10 >= 7 ? 1 + i % 5 : 0;
            // Stays inside the field set above, whose corner is (-1150, -650) and size 2300 by
            // 1300: wx runs from -1100 to 1099 and wy from -600 to 599. For i = 100 the place is
            // (400, -100).
            const float wx = static_cast<float>((i * 37) % 2200 - 1100), wy = static_cast<float>((i * 53) % 1200 - 600);
            AutoMap::AddMarker(kind == 12 ? 4 : kind, key, i, (i * 7) % 736, (i * 13) % 416, wx, wy, i, 1);
        }
        fixtures::MenuDef d;
        d.textures = {{"menucom", "system/menucom.itp"}};
        fixtures::AddSampleMapBlocks(d);
        const std::vector<uint8_t> bytes = d.Bytes();
        // Answers -1 for any texture name, so loading the layout needs neither image files nor a
        // device.
        game.menuLayout.loadTexture = [](const char*) { return -1; };
        LoadMenuLayoutFromMemory(game.menuLayout, bytes.data(), bytes.size());
        ok = true;
    }
    // Takes things down in reverse: the screen first if it is still open, then the windows, then
    // the layout they came from, and the global pointers last. The error_code form of remove_all
    // keeps a failed delete from throwing out of the destructor.
    ~MapWorld() {
        if (field.screenKind == 1) AutoMap::CloseMapScreen();
        DestroyAllMenuWindows();
        ReleaseMenuLayout(game.menuLayout);
        SetMenuTouch(nullptr);
        SetMenuGame(nullptr);
        SetCurrentGameMain(nullptr);
        SetCurrentGame(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call, outside any timed loop, and kept until the program exits. Since the
// state is shared, a benchmark has to close the screen and put back what it changed before it
// returns.
MapWorld& World() {
    static MapWorld w;
    return w;
}

void BM_CopyMarkersAndSummary(benchmark::State& state) {
    MapWorld& w = World();
    if (!w.ok) return state.SkipWithError("set-up failed");
    // ReadMarkers gets a bare pointer and no size, so this 600 must keep up with the number of
    // markers the constructor adds. The same holds in BM_CopyMarkers.
    std::vector<MapMarker> markers(600);
    uint8_t summary[26 * 46];
    for (auto _ : state) {
        AutoMap::ReadMarkers(markers.data());
        AutoMap::BuildBlockSummary(summary);
        benchmark::DoNotOptimize(summary);
    }
}

void BM_OpenMapScreen(benchmark::State& state) {
    MapWorld& w = World();
    if (!w.ok) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        AutoMap::OpenMapScreen(&w.field, 0);
        // Closing is left out of the time but has to happen in each pass, so that the next open
        // starts again with no screen, windows or touch regions.
        state.PauseTiming();
        AutoMap::CloseMapScreen();
        DestroyAllMenuWindows();
        w.touch.RemoveAllRegions();
        state.ResumeTiming();
    }
}

void BM_CopyMarkers(benchmark::State& state) {
    MapWorld& w = World();
    if (!w.ok) return state.SkipWithError("set-up failed");
    std::vector<MapMarker> markers(600);
    for (auto _ : state) {
        AutoMap::ReadMarkers(markers.data());
        benchmark::DoNotOptimize(markers.data());
    }
}

void BM_MapScreenStep(benchmark::State& state) {
    MapWorld& w = World();
    if (!w.ok) return state.SkipWithError("set-up failed");
    // Opened once, before the loop, so the cost of opening stays out of the step time.
    AutoMap::OpenMapScreen(&w.field, 0);
    w.pad.axis[0] = 9000;
    for (auto _ : state) {
        ClearMenuTouchRegions();
        ClearMenuUpdatedFlags();
        benchmark::DoNotOptimize(AutoMap::UpdateMapScreen());
        UpdateAllMenuWindows();
    }
    // The pad belongs to the shared world, so the axis goes back to rest for whatever runs next.
    w.pad.axis[0] = 0;
    AutoMap::CloseMapScreen();
    DestroyAllMenuWindows();
    w.touch.RemoveAllRegions();
}

// The function names double as the keys main looks the times up by; renaming one means changing
// the string there too.
BENCHMARK(BM_CopyMarkersAndSummary)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_OpenMapScreen)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_CopyMarkers)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_MapScreenStep)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::SetHeadlessDefaults();
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        const double base = runs.Seconds("BM_CopyMarkersAndSummary"), open = runs.Seconds("BM_OpenMapScreen");
        const double copy = runs.Seconds("BM_CopyMarkers"), step = runs.Seconds("BM_MapScreenStep");
        // Both figures must be above zero, which also guards the division. An open of 0.004 s
        // against a base of 0.001 s prints as 4.00 ms and 4.0 x.
        if (base > 0 && open > 0)
            std::printf("opening the map screen, field explored, 600 markers, 45 stones: %.2f ms (goal under 10), "
                        "%.1f x copying the markers and the block summary\n",
                        open * 1e3, open / base);
        if (copy > 0 && step > 0)
            std::printf("one map-screen step: %.1f us, %.1f x copying the marker table\n", step * 1e6, step / copy);
    }) ? 0 : 1;
}
