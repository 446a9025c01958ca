// Decompression throughput of the LZ reader against zlib's inflate on the
// same data: a deterministic mix of text, table rows, binary records, runs
// and noise, cut into members of 512 KB as the archives hold them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/lz.h"
#include "fixtures/lz_writer.h"

namespace {

constexpr size_t kCorpusSize = 6u << 20;
constexpr size_t kMember = 512u << 10;

struct Corpus {
    std::vector<uint8_t> raw;
    std::vector<std::vector<uint8_t>> lz, zlib;
    std::vector<uint32_t> sizes;
    size_t lzBytes = 0, zlibBytes = 0;

    Corpus() {
        raw = fixtures::MixedCorpus(kCorpusSize, 2024);
        for (size_t off = 0; off < raw.size(); off += kMember) {
            const size_t n = std::min(kMember, raw.size() - off);
            std::vector<uint8_t> part(raw.begin() + long(off), raw.begin() + long(off + n));
            lz.push_back(fixtures::LzCompressed(part));
            uLongf zn = compressBound(uLong(n));
            std::vector<uint8_t> z(zn);
            compress2(z.data(), &zn, part.data(), uLong(n), Z_DEFAULT_COMPRESSION);
            z.resize(zn);
            zlib.push_back(std::move(z));
            sizes.push_back(uint32_t(n));
            lzBytes += lz.back().size();
            zlibBytes += zlib.back().size();
        }
    }
};

struct Summary {
    double lz = 0, zlib = 0, lzPacked = 0, zlibPacked = 0;
} gSummary;

const Corpus& Data() {
    static const Corpus c;
    return c;
}

bool DecodeAllLz(const Corpus& c, std::vector<uint8_t>& out) {
    bool ok = true;
    for (size_t i = 0; i < c.lz.size(); ++i)
        ok &= LzDecompress(c.lz[i].data(), out.data(), uint32_t(c.lz[i].size()), uint32_t(out.size())) ==
              c.sizes[i];
    return ok;
}

bool DecodeAllZlib(const Corpus& c, std::vector<uint8_t>& out) {
    bool ok = true;
    for (size_t i = 0; i < c.zlib.size(); ++i) {
        uLongf n = uLongf(out.size());
        ok &= uncompress(out.data(), &n, c.zlib[i].data(), uLong(c.zlib[i].size())) == Z_OK && n == c.sizes[i];
    }
    return ok;
}

void BM_LzDecompress(benchmark::State& state) {
    const Corpus& c = Data();
    std::vector<uint8_t> out(kMember);
    for (auto _ : state) {
        if (!DecodeAllLz(c, out)) state.SkipWithError("lz decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
    state.counters["packed_%"] = 100.0 * double(c.lzBytes) / double(c.raw.size());
}

void BM_ZlibInflate(benchmark::State& state) {
    const Corpus& c = Data();
    std::vector<uint8_t> out(kMember);
    for (auto _ : state) {
        if (!DecodeAllZlib(c, out)) state.SkipWithError("zlib decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.raw.size()));
    state.counters["packed_%"] = 100.0 * double(c.zlibBytes) / double(c.raw.size());
}

// Both decoders timed in alternation within one run; ratio > 1 means the LZ
// reader is faster than inflate.
void BM_LzVsZlib(benchmark::State& state) {
    const Corpus& c = Data();
    std::vector<uint8_t> out(kMember);
    double lzSec = 0, zSec = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DecodeAllLz(c, out);
        const auto t1 = Clock::now();
        DecodeAllZlib(c, out);
        const auto t2 = Clock::now();
        lzSec += std::chrono::duration<double>(t1 - t0).count();
        zSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double mb = double(c.raw.size()) * double(state.iterations()) / 1e6;
    state.counters["lz_MB/s"] = mb / lzSec;
    state.counters["zlib_MB/s"] = mb / zSec;
    state.counters["lz_over_zlib"] = zSec / lzSec;
    gSummary.lz = mb / lzSec;
    gSummary.zlib = mb / zSec;
    gSummary.lzPacked = 100.0 * double(c.lzBytes) / double(c.raw.size());
    gSummary.zlibPacked = 100.0 * double(c.zlibBytes) / double(c.raw.size());
}

BENCHMARK(BM_LzDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzVsZlib)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSummary.lz > 0)
        std::printf("decompression: lz %.0f MB/s, zlib inflate %.0f MB/s, lz/zlib %.2f "
                    "(packed to %.1f%% and %.1f%%)\n",
                    gSummary.lz, gSummary.zlib, gSummary.lz / gSummary.zlib, gSummary.lzPacked, gSummary.zlibPacked);
    return 0;
}
