// The display sort of the item list with 1,000 authored and 1,000 generated
// rows: microseconds per CGame::SortItemIndex, against a plain std::sort of
// the same entries by one precomputed key that orders them the same way, in
// the same run. Goal: under 300 µs a sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/game.h"
#include "field/gametables.h"
#include "field/items.h"
#include "platform/random.h"
#include "bench_support.h"

namespace {

// Each call of a benchmark function adds one value, and main prints the medians.
benchsupport::Figure g_sortUs, g_plainUs;

// The fixed seed gives both benchmarks the same rows. Authored rows must be filled first, because
// the generated ones are copied from them.
void FillRows(GameTables& t) {
    plat::SeedRand(7);
    static const uint8_t kinds[] = {1, 2, 3, 32, 40, 56, 60, 70, 124, 126, 127, 129, 135, 138, 200, 0};
    t.items.assign(kItemRowCount, ItemData{});
    for (int id = 0; id < kAuthoredItemCount; ++id) {
        ItemData& r = t.items[size_t(id)];
        r.id = id;
        r.kind = kinds[plat::Rand() % int(sizeof kinds)];
        r.sort = static_cast<int16_t>(plat::Rand() % 50);
    }
    // Clears the generated and the work rows alike; the next loop fills only those below
    // kWorkItemFirst, so the work rows stay cleared.
    for (int id = kGeneratedItemFirst; id < kItemRowCount; ++id) ClearItemRow(t.items[size_t(id)]);
    for (int id = kGeneratedItemFirst; id < kWorkItemFirst; ++id) {
        ItemData& r = t.items[size_t(id)];
        // The copy takes the base row's id as well, so several rows can share kind, sort and id.
        // The materials drawn next, 0 to 9 each, then decide their order.
        r = t.items[size_t(plat::Rand() % kAuthoredItemCount)];
        for (int8_t& m : r.materials) m = static_cast<int8_t>(plat::Rand() % 10);
    }
}

// The display order as one number: free rows last, then the mapped kind,
// "Sort", base id and the material sum, richer first.
int64_t Key(const ItemData& r) {
    if (r.id == -1) return INT64_MAX;
    int k = r.kind;
    // The chain maps a kind once: 60 becomes 67 and is not mapped on to 56.
    if (k == 40 || k == 48) k = 32;
    else if (k >= 56 && k <= 65) k = 67;
    else if (k >= 67 && k <= 76) k = 56;
    else if ((k >= 124 && k <= 132) || k == 134) k = 132;
    // Swaps 32 and 33 after the mapping, so kind 40 goes to 32 and then to 33, behind a row of
    // kind 33.
    if (k == 32) k = 33;
    else if (k == 33) k = 32;
    // Kind 0 moves behind the other kinds FillRows uses, but stays ahead of free rows.
    if (k == 0) k = 256;
    // The fields are joined with OR, so none may spill into the next: the material sum must lie
    // between -128 and 127. Adding 32768 makes a negative sort value non-negative. A sum of 20
    // ends in 107 and a sum of 12 in 115, so the richer row comes first.
    return (int64_t(k) << 48) | (int64_t(r.sort + 32768) << 32) | (int64_t(r.id) << 8) | (127 - ItemMaterialSum(r));
}

void BM_SortItemIndex(benchmark::State& state) {
    CGame game;
    FillRows(game.tables);
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        game.SortItemIndex();
        benchmark::DoNotOptimize(game.tables.itemIndex.data());
        ++runs;
    }
    g_sortUs.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["us"] = g_sortUs.Last();
}
BENCHMARK(BM_SortItemIndex)->Unit(benchmark::kMicrosecond);

void BM_PlainSortByKey(benchmark::State& state) {
    GameTables t;
    FillRows(t);
    struct Entry {
        int64_t key;
        ItemIndexEntry entry;
    };
    std::vector<Entry> entries(kItemRowCount);
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The entries are rebuilt in every iteration, inside the timing, because std::sort would
        // otherwise get sorted input from the second one on.
        for (int i = 0; i < kItemRowCount; ++i)
            entries[size_t(i)] = {Key(t.items[size_t(i)]), {&t.items[size_t(i)], i}};
        auto byKey = [](const Entry& a, const Entry& b) { return a.key < b.key; };
        // The work rows are sorted as a range of their own, so none of them moves in front of
        // kWorkItemFirst.
        std::sort(entries.begin(), entries.begin() + kWorkItemFirst, byKey);
        std::sort(entries.begin() + kWorkItemFirst, entries.end(), byKey);
        benchmark::DoNotOptimize(entries.data());
        ++runs;
    }
    g_plainUs.Add(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["us"] = g_plainUs.Last();
}
BENCHMARK(BM_PlainSortByKey)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio prints as 0 when the plain sort's median is 0, which avoids the division.
    std::printf("item display sort of 2,016 rows (1,000 generated): %.1f us (goal under 300); "
                "plain std::sort by key: %.1f us; ratio %.2f\n",
                g_sortUs.Median(), g_plainUs.Median(), g_plainUs.Median() > 0 ? g_sortUs.Median() / g_plainUs.Median() : 0.0);
    return 0;
}
