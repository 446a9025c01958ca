// The game tables' set-up over the sample set (every loader in the start-up
// order: the compiled tables, the symbolic cells through the text service,
// the LZ blocks of the binary tables) against unpacking those same LZ blocks
// alone, from bytes already in memory. Prints ms per set-up, the bytes the
// tables hold and the ratio of the two times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/bytes.h"
#include "core/filesystem.h"
#include "core/safefile.h"
#include "core/lz.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "fixtures/gametable_writer.h"
#include "libmisc/libcpu.h"
#include "scr/scroperator.h"
#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

// Stands in as the tables' model loader and returns null for every name, so the timed set-up loads
// no models.
void* NoModel(const char*) { return nullptr; }

struct Sample {
    std::string dir;
    // The compressed blocks of the binary tables: {stream, unpacked size}.
    std::vector<std::pair<std::vector<uint8_t>, uint32_t>> blocks;

    Sample() {
        CoreSystemInit();
        FileSystemInit();
        FileSysBuffersInit();
        ScrText().InitNormalPunct();
        // The process id in the name keeps two runs at the same time out of each other's
        // directory.
        dir = (fs::temp_directory_path() / ("bench_tables_" + std::to_string(::getpid()))).string();
        fixtures::WriteGameTableSampleData(dir);
        Game().SetDataRoot(dir.c_str());
        // Where each file's block starts: equip after its count, skills after
        // the unused count, the party after its path list, shops after three words.
        auto block = [&](const char* name, size_t at) {
            std::vector<uint8_t> bytes;
            // A file that cannot be read or is too short adds no block; the block count printed at
            // the end then shows fewer than four.
            if (!ReadWholeFile((dir + "/" + name).c_str(), &bytes) || bytes.size() < at + 4) return;
            // The path list is a count byte, then strings each led by a length byte. With two
            // strings of 3 and 5 bytes, p goes 1, 5, 11, and the block starts at 11.
            if (std::string(name) == "text/pc.tbb") {
                size_t p = 1;
                for (int n = bytes[0]; n > 0 && p < bytes.size(); --n) p += 1 + bytes[p];
                at = p;
            }
            // The packed size stands before the stream and does not count itself. The stream's own
            // first word is the unpacked size; it stays in the copy, since the copy starts at that
            // word.
            const uint32_t packed = ReadU32LE(bytes.data() + at);
            const uint8_t* stream = bytes.data() + at + 4;
            blocks.push_back({std::vector<uint8_t>(stream, stream + packed), ReadU32LE(stream)});
        };
        block("text/equip.tbb", 4);
        block("text/skill.tbb", 4);
        block("text/pc.tbb", 0);
        block("text/shop.tbb", 12);
    }
    ~Sample() {
        // The error code overload reports a failed removal without throwing, which would end the
        // process if it escaped a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and shared by both benchmarks and the summary; the directory is removed
// when the process exits.
const Sample& Data() {
    static const Sample s;
    return s;
}

// Counts elements in use, not the capacity reserved for them, so spare room in the vectors is left
// out.
size_t HeldBytes(const GameTables& t) {
    size_t n = t.equip.size() + t.skills.size() * sizeof(SkillRecord) + sizeof t.party;
    n += size_t(t.itemTable.textSize) + t.items.size() * sizeof(ItemData) +
         t.itemIndex.size() * sizeof(ItemIndexEntry) + t.harvestIndex.size() * sizeof(int16_t);
    n += t.mix.size() * sizeof(MixEntry) + t.status.size() * sizeof(StatusRow);
    for (const ShopRecord& s : t.shops) n += sizeof s + (s.items.size() + s.recipes.size()) * sizeof(ShopEntry);
    n += size_t(t.mapNameTable.textSize) + t.mapNames.size() * sizeof(MapNameEntry);
    n += t.itemPoints.size() * sizeof(ItemPointRow) + t.map3dcon.size() * sizeof(Map3DConRow);
    for (const InvListEntry& e : t.invLists) n += sizeof e + e.items.size() * sizeof(int32_t);
    return n;
}

benchsupport::Figure g_setupMs, g_unpackMs;
size_t g_bytes = 0;

void BM_TableSetUp(benchmark::State& state) {
    // Writes the sample and sets the data root before the clock starts; LoadAll must not run
    // earlier.
    Data();
    GameTables t;
    t.modelLoader = NoModel;
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The same tables are loaded again each time, so every pass after the first starts from filled
    // ones.
    for (auto _ : state) {
        t.LoadAll();
        benchmark::DoNotOptimize(t.items.data());
        ++runs;
    }
    // The mean of one call: 50 set-ups in 200 ms add 4 ms. The library may call this function
    // several times while it settles the iteration count, and each call adds a figure.
    g_setupMs.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    g_bytes = HeldBytes(t);
    state.counters["ms"] = g_setupMs.Last();
    state.counters["bytes"] = double(g_bytes);
    t.Release();
}
BENCHMARK(BM_TableSetUp)->Unit(benchmark::kMillisecond);

void BM_UnpackBlocksAlone(benchmark::State& state) {
    const Sample& s = Data();
    std::vector<std::vector<uint8_t>> out;
    // Each output buffer is allocated at its full unpacked size before the clock starts, so only
    // the unpacking is timed.
    for (const auto& b : s.blocks) out.emplace_back(b.second);
    int64_t runs = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One iteration unpacks every block once, to be set against one LoadAll.
        for (size_t i = 0; i < s.blocks.size(); ++i)
            benchmark::DoNotOptimize(LzDecompress(s.blocks[i].first.data(), out[i].data(),
                                                  uint32_t(s.blocks[i].first.size()), s.blocks[i].second));
        ++runs;
    }
    g_unpackMs.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(runs));
    state.counters["ms"] = g_unpackMs.Last();
}
// The unit changes only the library's own time columns; the ms counter stays in milliseconds.
BENCHMARK(BM_UnpackBlocksAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    size_t unpacked = 0;
    for (const auto& b : Data().blocks) unpacked += b.second;
    // With 12 ms for the set-up and 0.5 ms for the blocks the ratio prints as 24.0; without a
    // positive block time it prints 0.0 rather than dividing.
    std::printf("table set-up: %.3f ms, %zu bytes held; its %zu LZ blocks (%zu bytes) alone: %.4f ms; "
                "ratio set-up / blocks %.1f\n",
                g_setupMs.Median(), g_bytes, Data().blocks.size(), unpacked, g_unpackMs.Median(),
                g_unpackMs.Median() > 0 ? g_setupMs.Median() / g_unpackMs.Median() : 0.0);
    return 0;
}
