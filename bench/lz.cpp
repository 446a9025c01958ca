// Decompression throughput of the LZ reader against zlib's inflate on the
// same data: a deterministic mix of text, table rows, binary records, runs
// and noise, cut into members of 512 KB as the archives hold them. The
// token-at-a-time reader kept for the tests is timed alongside, to show
// what the unchecked path gains.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/lz.h"
#include "fixtures/lz_reference.h"
#include "fixtures/lz_writer.h"
#include "platform/usage.h"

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
    // Every repetition's figure; the summary prints their medians.
    benchsupport::Figure lz, zlib, lzPacked, zlibPacked, memcpyRate, former;
    benchsupport::Figure worstCompress;  // MB/s of the slowest input
    benchsupport::Figure worstSeconds;
    const char* worstName = "";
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

bool DecodeAllFormer(const Corpus& c, std::vector<uint8_t>& out) {
    bool ok = true;
    for (size_t i = 0; i < c.lz.size(); ++i)
        ok &= fixtures::LzDecompressReference(c.lz[i].data(), out.data(), uint32_t(c.lz[i].size()),
                                              uint32_t(out.size())) == c.sizes[i];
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

// Both decoders timed in alternation within one run, by the thread's CPU
// time (on a busy machine, waiting for a core is not the decoder's cost);
// each rate is the median over the iterations. Ratio > 1 means the LZ reader
// is faster than inflate.
double CpuSeconds() { return plat::ThreadUsageNow().cpuMs / 1e3; }

void BM_LzVsZlib(benchmark::State& state) {
    const Corpus& c = Data();
    std::vector<uint8_t> out(kMember);
    std::vector<double> lzSec, zSec, formerSec;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        DecodeAllLz(c, out);
        const double t1 = CpuSeconds();
        DecodeAllZlib(c, out);
        const double t2 = CpuSeconds();
        DecodeAllFormer(c, out);
        const double t3 = CpuSeconds();
        lzSec.push_back(t1 - t0);
        zSec.push_back(t2 - t1);
        formerSec.push_back(t3 - t2);
    }
    const double mb = double(c.raw.size()) / 1e6;
    // The same bytes copied, member by member, as the ceiling.
    std::vector<double> copySec;
    for (int k = 0; k < 5; ++k) {
        const double t0 = CpuSeconds();
        for (size_t off = 0; off < c.raw.size(); off += kMember) {
            std::memcpy(out.data(), c.raw.data() + off, std::min(kMember, c.raw.size() - off));
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        copySec.push_back(CpuSeconds() - t0);
    }
    gSummary.memcpyRate.Add(mb / benchsupport::Median(copySec));
    gSummary.former.Add(mb / benchsupport::Median(formerSec));
    gSummary.lz.Add(mb / benchsupport::Median(lzSec));
    gSummary.zlib.Add(mb / benchsupport::Median(zSec));
    state.counters["memcpy_MB/s"] = gSummary.memcpyRate.Last();
    state.counters["lz_MB/s"] = gSummary.lz.Last();
    state.counters["zlib_MB/s"] = gSummary.zlib.Last();
    state.counters["lz_over_zlib"] = gSummary.lz.Last() / gSummary.zlib.Last();
    state.counters["lz_over_former"] = gSummary.lz.Last() / gSummary.former.Last();
    gSummary.lzPacked.Add(100.0 * double(c.lzBytes) / double(c.raw.size()));
    gSummary.zlibPacked.Add(100.0 * double(c.zlibBytes) / double(c.raw.size()));
}

// The writer on low-entropy data of several kinds (long candidate chains),
// and on noise and text; the slowest rate is the one that counts. Each input
// is the largest the reader accepts (kLzMaxUnpacked bytes), and each stream
// written is read back and compared, so only streams the game can load count.
void BM_LzCompressWorstCase(benchmark::State& state) {
    constexpr size_t kSize = kLzMaxUnpacked;
    struct Input {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Input> inputs;
    auto make = [&](const char* name, auto byte) {
        std::vector<uint8_t> d(kSize);
        uint32_t x = 99;
        for (size_t i = 0; i < kSize; ++i) {
            x = x * 1103515245u + 12345u;
            d[i] = byte(i, x >> 16);
        }
        inputs.push_back({name, std::move(d)});
    };
    make("2 symbols", [](size_t, uint32_t r) { return uint8_t(r % 2); });
    make("3 symbols", [](size_t, uint32_t r) { return uint8_t(r % 3); });
    make("4 symbols", [](size_t, uint32_t r) { return uint8_t(r % 4); });
    make("16 symbols", [](size_t, uint32_t r) { return uint8_t(r % 16); });
    make("sparse", [](size_t, uint32_t r) { return uint8_t(r % 16 == 0); });
    make("short runs", [](size_t i, uint32_t) { return uint8_t((i / 13) % 2 ? 0 : i * 7); });
    make("zeros", [](size_t, uint32_t) { return uint8_t(0); });
    make("noise", [](size_t, uint32_t r) { return uint8_t(r); });
    inputs.push_back({"mixed corpus", fixtures::MixedCorpus(kSize, 3)});
    std::vector<uint8_t> out(LzCompressBound(uint32_t(kSize))), back(kSize);
    std::vector<double> best(inputs.size(), 1e30);
    for (auto _ : state) {
        for (size_t k = 0; k < inputs.size(); ++k) {
            // The thread's CPU time: on a busy machine, waiting for a core is
            // not the writer's cost.
            const double t0 = plat::ThreadUsageNow().cpuMs;
            const uint32_t n = LzCompress(inputs[k].bytes.data(), out.data(), uint32_t(inputs[k].bytes.size()));
            best[k] = std::min(best[k], (plat::ThreadUsageNow().cpuMs - t0) / 1e3);
            state.PauseTiming();
            const bool same = LzDecompress(out.data(), back.data(), n, uint32_t(back.size())) == kSize &&
                              std::memcmp(back.data(), inputs[k].bytes.data(), kSize) == 0;
            state.ResumeTiming();
            if (!same) {
                state.SkipWithError((std::string("the stream of \"") + inputs[k].name + "\" does not read back").c_str());
                return;
            }
        }
    }
    size_t worst = 0;
    for (size_t k = 0; k < inputs.size(); ++k) {
        state.counters[std::string(inputs[k].name) + "_cpu_s"] = best[k];
        if (best[k] > best[worst]) worst = k;
    }
    gSummary.worstCompress.Add(double(kSize) / 1e6 / best[worst]);
    gSummary.worstSeconds.Add(best[worst]);
    gSummary.worstName = inputs[worst].name;
}

BENCHMARK(BM_LzDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzVsZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzCompressWorstCase)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    if (gSummary.lz.Median() > 0)
        std::printf("decompression (per CPU second, medians over every repetition): lz %.0f MB/s, zlib inflate %.0f MB/s, memcpy %.0f MB/s; lz/zlib %.2f, "
                    "lz/memcpy %.2f (packed to %.1f%% and %.1f%%; goal: lz at least 1000 MB/s); "
                    "token-at-a-time reader %.0f MB/s, lz/that %.2f\n",
                    gSummary.lz.Median(), gSummary.zlib.Median(), gSummary.memcpyRate.Median(), gSummary.lz.Median() / gSummary.zlib.Median(),
                    gSummary.lz.Median() / gSummary.memcpyRate.Median(), gSummary.lzPacked.Median(), gSummary.zlibPacked.Median(), gSummary.former.Median(),
                    gSummary.lz.Median() / gSummary.former.Median());
    if (gSummary.worstCompress.Median() > 0)
        std::printf("compression worst case: %.1f MB/s on \"%s\" (%u bytes, the reader's limit, in %.3f s of CPU; "
                    "4 MB at that rate %.3f s; goal: under 0.3 s); every stream read back whole\n",
                    gSummary.worstCompress.Median(), gSummary.worstName, kLzMaxUnpacked, gSummary.worstSeconds.Median(),
                    4.194304 / gSummary.worstCompress.Median());
    return 0;
}
