// The camp and equipment menus' costs on the main thread, without a device:
// - opening the sample's "EQUIPMENU" through the factory (its selector, slot
//   rows and caption) and setting it up, against reading its layout table
//   (goal under 1 ms);
// - filling an equipment slot's scrolling list from 2,016 display-sorted
//   items, against copying their ids (goal under 0.2 ms);
// - one frame of a scrolling list of 2,017 entries (its eight rows
//   reassigned), against a frame of a list of four.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/filesystem.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/items.h"
#include "fixtures/menudef_writer.h"
#include "libmisc/libcpu.h"
#include "menu/equipmenu.h"
#include "menu/itemlist.h"
#include "menu/menugame.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"
#include "app/game.h"
#include "app/pools.h"
#include "scr/scroperator.h"

namespace {

// Times the equipment menu's main-thread work against simple baselines on one shared set of game
// data. The first call of World builds that data: a game, a field, 2,016 owned items and two
// layouts read from the same bytes. Each benchmark fetches it before its timed loop, so the set-up
// stays out of the figures. Those that open windows check ok or a null list first and destroy
// their windows at the end, because the window pool is shared as well. Finally main divides each
// cost by its baseline, looking the runs up by name.
struct CampWorld {
    CGame game;
    std::unique_ptr<GameMain> field;
    MenuLayout layout;
    std::vector<uint8_t> bytes;
    bool ok = false;
    CampWorld() {
        // An early return leaves ok false, which the benchmarks that open windows test before they
        // touch the layout.
        if (!CoreIsSetUp() && CoreSystemInit() != 1) return;
        FileSystemInit();
        FileSysBuffersInit();
        Game().SetDataRoot("/nonexistent-bench-root");
        ScrText().InitNormalPunct();
        plat::SetAlertHandler([](const std::string&) { return true; });
        if (!g_menuWindows.items) g_menuWindows.Init(4096, "ZuCW", 1);
        SetCurrentGame(&game);
        field = std::make_unique<GameMain>();
        // The rows get their full number before the loop, because itemIndex stores pointers to
        // them; resizing the table afterwards could move the rows and leave those pointers
        // dangling.
        SetCurrentGameMain(field.get());
        // Every item a weapon the first member owns, in id order.
        game.tables.items.resize(kItemRowCount);
        for (int id = 0; id < kItemRowCount; ++id) {
            ItemData& r = game.tables.items[size_t(id)];
            ClearItemRow(r);
            r.id = id;
            r.kind = 1;
            // Keeps the icon within 0 to 511: item 513 gets icon 1.
            r.icon = static_cast<int16_t>(id % 512);
            field->inventory.counts[id] = 1;
            game.tables.itemIndex.push_back({&r, id});
        }
        const int order[6] = {1, 2, 3, 0, 0, 0};
        std::copy(order, order + 6, field->partyOrder);
        // Every texture name yields handle 1, so the layout loads with neither picture files nor a
        // device.
        layout.loadTexture = [](const char*) { return 1; };
        bytes = fixtures::SampleMenuDef().Bytes();
        LoadMenuLayoutFromMemory(layout, bytes.data(), bytes.size());
        // Lists make their rows from the game's layout.
        SetMenuGame(&game);
        game.menuLayout.loadTexture = layout.loadTexture;
        // The bytes are read a second time, into the game's own layout: windows are created from
        // the first copy, while the lists take their rows from this one.
        LoadMenuLayoutFromMemory(game.menuLayout, bytes.data(), bytes.size());
        game.menuLayout.loadTexture = layout.loadTexture;
        ok = FindMenuWindowRecord(layout, "EQUIPMENU") != nullptr && FindMenuWindowRecord(layout, "EQUIPLIST") != nullptr;
    }
};

CampWorld& World() {
    // Built once, on the first call, and kept until the program ends, since the global game and
    // field pointers refer to its members.
    static CampWorld w;
    return w;
}

void BM_ReadCampLayout(benchmark::State& state) {
    CampWorld& w = World();
    // A layout of its own, so that reading the table again and again leaves alone the shared one
    // that the other benchmarks create windows from.
    MenuLayout layout;
    layout.loadTexture = w.layout.loadTexture;
    for (auto _ : state) {
        LoadMenuLayoutFromMemory(layout, w.bytes.data(), w.bytes.size());
        benchmark::DoNotOptimize(layout.windows.data());
    }
}

void BM_OpenEquipMenu(benchmark::State& state) {
    CampWorld& w = World();
    if (!w.ok) {
        state.SkipWithError("no EQUIPMENU in the layout");
        return;
    }
    for (auto _ : state) {
        CZumoWindowBase* menu = CreateMenuWindow(w.layout, "EQUIPMENU", 0, 0, nullptr, nullptr);
        OpenMenuTree(menu);
        benchmark::DoNotOptimize(menu);
        // Only creating and opening are timed. The tree is destroyed with the clock stopped, and
        // in every iteration, so that windows don't pile up in the pool.
        state.PauseTiming();
        DestroyAllMenuWindows();
        state.ResumeTiming();
    }
}

void BM_CopyIds(benchmark::State& state) {
    CampWorld& w = World();
    std::vector<int32_t> ids;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so after the first iteration the loop measures
        // copying and not allocation.
        ids.clear();
        for (const ItemIndexEntry& e : w.game.tables.itemIndex) ids.push_back(e.id);
        benchmark::DoNotOptimize(ids.data());
    }
}

// A list of the sample's slot list block, opened.
CZumoItemListMenu* OpenList(CampWorld& w) {
    // The cast gives null when the record makes another kind of window, and both callers then skip
    // with an error.
    auto* list = dynamic_cast<CZumoItemListMenu*>(CreateMenuWindow(w.layout, "EQUIPLIST", 40, 128, nullptr, nullptr));
    if (list) OpenMenuTree(list);
    return list;
}

void BM_BuildEquipList(benchmark::State& state) {
    CampWorld& w = World();
    CZumoItemListMenu* list = w.ok ? OpenList(w) : nullptr;
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    for (auto _ : state) {
        list->BuildEquipList(*w.field, 0, 0, -1);
        benchmark::DoNotOptimize(list->ids);
    }
    // Read before the windows are destroyed, as the list is one of them.
    state.counters["entries"] = static_cast<double>(list->count);
    DestroyAllMenuWindows();
}

// One frame of a list scrolling down and back, entries as the argument.
void BM_ScrollFrame(benchmark::State& state) {
    CampWorld& w = World();
    CZumoItemListMenu* list = w.ok ? OpenList(w) : nullptr;
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    std::vector<int32_t> ids(static_cast<size_t>(n));
    // Ids wrap at the item count: with 2,016 rows, the last of 2,017 entries gets id 0 again, so
    // every id names an existing row.
    for (int i = 0; i < n; ++i) ids[size_t(i)] = i % kItemRowCount;
    list->SetItems(ids.data(), nullptr, n, nullptr, 0);
    // Eight untimed frames let the freshly filled list settle, so that first-time work stays out
    // of the measurement.
    for (int s = 0; s < 8; ++s) {
        list->ClearUpdated();
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
    }
    float direction = -40.0f;
    for (auto _ : state) {
        // Turns round at the ends: the run starts at -40, flips to +40 once the position is below
        // -82 * 2000 = -164,000, and flips back once it rises above 0.
        if (list->position < -82.0f * 2000 || list->position > 0) direction = -direction;
        // Set anew each frame, so whatever Update does to the velocity does not carry over and
        // slow the scrolling.
        list->velocity = direction;
        list->ClearUpdated();
        list->Update(0, 0, nullptr, -9999, -9999, 9999, 9999, 0);
        benchmark::DoNotOptimize(list->position);
    }
    DestroyAllMenuWindows();
}

BENCHMARK(BM_ReadCampLayout)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_OpenEquipMenu)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CopyIds)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BuildEquipList)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
// The arguments become part of the run names, and main looks up "BM_ScrollFrame/4" and
// "BM_ScrollFrame/2017", so change both places together.
BENCHMARK(BM_ScrollFrame)->Arg(4)->Arg(2017)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    benchsupport::SetHeadlessDefaults();
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        const double read = runs.Seconds("BM_ReadCampLayout"), open = runs.Seconds("BM_OpenEquipMenu");
        const double copy = runs.Seconds("BM_CopyIds"), build = runs.Seconds("BM_BuildEquipList");
        // A line is printed only when both of its runs have a time, which also keeps the division
        // from meeting a zero.
        if (open > 0 && read > 0)
            std::printf("opening EQUIPMENU: %.1f us (goal under 1000), %.2f x reading the whole layout table\n",
                        open * 1e6, open / read);
        if (build > 0 && copy > 0)
            std::printf("a slot's list from 2,016 items: %.1f us (goal under 200), %.2f x copying their ids\n",
                        build * 1e6, build / copy);
        const double shortList = runs.Seconds("BM_ScrollFrame/4"), longList = runs.Seconds("BM_ScrollFrame/2017");
        if (shortList > 0 && longList > 0)
            std::printf("a scrolling frame of 2,017 entries: %.2f us, %.2f x a frame of four\n", longList * 1e6,
                        longList / shortList);
    }) ? 0 : 1;
}
