// Small reads through CSafeFile against the C library's buffered fread on
// the same file, and opens of cached and pack members against fopen of
// loose files. Ratios are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/filecache.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "core/safefile.h"
#include "fixtures/module_writer.h"
#include "fixtures/pack_writer.h"
#include "libmisc/libcpu.h"
#include "bench_support.h"

namespace {

// 8 MiB is a whole multiple of kRecord, so one pass makes 8,388,608 / 16 = 524,288 full reads and
// leaves no partial record at the end.
constexpr size_t kFileSize = 8u << 20;
constexpr int kRecord = 16;
constexpr int kMembers = 200;

// Owns one temporary folder holding the large file, the pack and the loose copies of its members.
// The destructor removes the folder when the function-local static in Data() is destroyed, after
// main has returned.
struct Setup {
    std::string dir;
    std::string file;
    Setup() {
        CoreSystemInit();
        FileSystemInit();
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        std::string templ = std::string(base && *base ? base : "/tmp") + "/benchSafeFile_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a
        // terminating zero, which the copy from the string's range does not include.
        buf.push_back(0);
        dir = mkdtemp(buf.data());
        file = dir + "/big.bin";
        std::vector<uint8_t> bytes(kFileSize);
        // i * 31 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512. Byte 0
        // is 0, while byte 512 is 15872 + 1, which truncates to 1.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        fixtures::WriteBytes(file, bytes);
        std::vector<fixtures::PackFile> files;
        for (int i = 0; i < kMembers; ++i) {
            // Member 37 becomes d7/m37.bin, 256 bytes of value 37, with the same bytes in
            // loose37.bin. BM_OpenPackMembers rebuilds these names by the same formula, so the two
            // must change together.
            std::string name = "d" + std::to_string(i % 10) + "/m" + std::to_string(i) + ".bin";
            files.push_back({name, std::vector<uint8_t>(256, static_cast<uint8_t>(i))});
            fixtures::WriteBytes(dir + "/loose" + std::to_string(i) + ".bin", files.back().bytes);
        }
        fixtures::WritePack(dir, files);
    }
    ~Setup() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

// The first benchmark to run builds the files here; each benchmark calls this before it starts its
// clock, so the setup is not timed.
Setup& Data() {
    static Setup s;
    return s;
}

struct Summary {
    // Every repetition's figure; the summary prints their medians.
    benchsupport::Figure safeFileNs, stdioNs, packOpenNs, cacheOpenNs, looseOpenNs;
} gSummary;

// Divides the elapsed time by iterations times the operations in one iteration. Two passes of
// 524,288 reads in 10,485,760 ns give 10 ns per read. It must be called after the loop, when
// state.iterations() holds the finished count.
double NsPer(benchmark::State& state, std::chrono::steady_clock::duration d, double per) {
    double ns = std::chrono::duration<double, std::nano>(d).count();
    return ns / (static_cast<double>(state.iterations()) * per);
}

void BM_SafeFileSmallReads(benchmark::State& state) {
    Setup& s = Data();
    uint8_t record[kRecord];
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The open and close are inside the timing, but spread over 524,288 reads they add little
        // to the figure per read.
        CSafeFile f;
        f.Open(s.file.c_str(), "rb");
        // Summing the first byte of each record gives the reads a visible result. The loop below
        // ends at the first read that returns less than a full record.
        size_t sum = 0;
        while (f.Read(record, 1, kRecord) == kRecord) sum += record[0];
        f.Close();
        benchmark::DoNotOptimize(sum);
    }
    gSummary.safeFileNs.Add(NsPer(state, std::chrono::steady_clock::now() - t0, kFileSize / kRecord));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_StdioSmallReads(benchmark::State& state) {
    Setup& s = Data();
    uint8_t record[kRecord];
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Opened anew for each pass as in BM_SafeFileSmallReads, so both figures carry the same
        // kind of overhead.
        std::FILE* f = std::fopen(s.file.c_str(), "rb");
        size_t sum = 0;
        while (std::fread(record, 1, kRecord, f) == kRecord) sum += record[0];
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    gSummary.stdioNs.Add(NsPer(state, std::chrono::steady_clock::now() - t0, kFileSize / kRecord));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_OpenPackMembers(benchmark::State& state) {
    Setup& s = Data();
    // The archive is opened once, before the clock starts, so the figure covers opening members
    // and not loading the archive's list.
    OpenPackArchive((s.dir + "/data.lst").c_str(), (s.dir + "/data.psa").c_str());
    std::vector<std::string> paths;
    for (int i = 0; i < kMembers; ++i)
        paths.push_back(s.dir + "/d" + std::to_string(i % 10) + "/m" + std::to_string(i) + ".bin");
    uint8_t head[16];
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& p : paths) {
            CSafeFile f;
            f.Open(p.c_str(), "rb");
            // Reads 16 of the member's 256 bytes, so the figure is for an open, a short read and a
            // close.
            f.Read(head, 1, sizeof(head));
            f.Close();
        }
    }
    gSummary.packOpenNs.Add(NsPer(state, std::chrono::steady_clock::now() - t0, kMembers));
    // Closed again so that the benchmarks after this one, and further calls of this one, do not
    // start with the archive open.
    ClosePackArchive();
}

void BM_OpenCachedFiles(benchmark::State& state) {
    // Called only for its side effect: the core and file system must be initialised before
    // CoreMalloc and the cache are used.
    Data();
    // The library may call this function several times, and each call adds the same 100 names, so
    // it starts by resetting the cache.
    ResetLoadCC();
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        names.push_back("c" + std::to_string(i) + ".bin");
        void* block = CoreMalloc(256, "bench");
        // The block is handed to the cache under the bare file name, the same string that is
        // passed to Open below; this function does not free it.
        AddLoadCC(names.back().c_str(), block, 256);
    }
    uint8_t head[16];
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& n : names) {
            CSafeFile f;
            f.Open(n.c_str(), "rb");
            f.Read(head, 1, sizeof(head));
            f.Close();
        }
    }
    // The 100 must match the number of names added above, as the time is divided by it.
    gSummary.cacheOpenNs.Add(NsPer(state, std::chrono::steady_clock::now() - t0, 100));
    ResetLoadCC();
}

void BM_FopenLooseFiles(benchmark::State& state) {
    Setup& s = Data();
    std::vector<std::string> paths;
    for (int i = 0; i < kMembers; ++i) paths.push_back(s.dir + "/loose" + std::to_string(i) + ".bin");
    uint8_t head[16];
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const std::string& p : paths) {
            std::FILE* f = std::fopen(p.c_str(), "rb");
            // The loose files hold 256 bytes, so fewer than 16 read means that the setup is
            // broken, and the run is reported as an error.
            if (std::fread(head, 1, sizeof(head), f) != sizeof(head)) state.SkipWithError("short read");
            std::fclose(f);
        }
    }
    gSummary.looseOpenNs.Add(NsPer(state, std::chrono::steady_clock::now() - t0, kMembers));
}

BENCHMARK(BM_SafeFileSmallReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioSmallReads)->Unit(benchmark::kMillisecond);
// The library's own table shows one whole pass, here 200 opens, while the summary in main shows
// nanoseconds per single open.
BENCHMARK(BM_OpenPackMembers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCachedFiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FopenLooseFiles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Needs both figures: a filter can leave either benchmark out, and the ratio divides by the
    // fread median.
    if (gSummary.safeFileNs.Median() > 0 && gSummary.stdioNs.Median() > 0)
        std::printf("16-byte reads: CSafeFile %.1f ns, fread %.1f ns, ratio %.2f\n", gSummary.safeFileNs.Median(),
                    gSummary.stdioNs.Median(), gSummary.safeFileNs.Median() / gSummary.stdioNs.Median());
    // The loose file's median divides both ratios, so without it the line is not printed.
    if (gSummary.looseOpenNs.Median() > 0)
        std::printf("open + 16-byte read: pack member %.0f ns, cache entry %.0f ns, fopen of a loose file %.0f ns "
                    "(pack/fopen %.2f, cache/fopen %.2f)\n",
                    gSummary.packOpenNs.Median(), gSummary.cacheOpenNs.Median(), gSummary.looseOpenNs.Median(),
                    gSummary.packOpenNs.Median() / gSummary.looseOpenNs.Median(), gSummary.cacheOpenNs.Median() / gSummary.looseOpenNs.Median());
    return 0;
}
