// BC1 decoding of a 1024 x 1024 picture against a plain copy of the same
// number of output bytes, in one run; the ratio is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/pixelformat.h"

namespace {

constexpr uint32_t kSide = 1024;

// The generator starts from a fixed seed, so the blocks are the same on each call and both
// measurements in this program decode equal input. The byte comes from bits 16 to 23 because the
// lowest bits of such a generator repeat after a few steps.
std::vector<uint8_t> Blocks() {
    std::vector<uint8_t> data(BcDataBytes(1, kSide, kSide));
    uint32_t x = 12345;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    return data;
}

void BM_Bc1Decode(benchmark::State& state) {
    const auto data = Blocks();
    std::vector<uint32_t> out(size_t(kSide) * kSide);
    for (auto _ : state) {
        DecodeBcBlocks(out.data(), data.data(), uint32_t(data.size()), 1, kSide, kSide, false);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts decoded output, 4 bytes a pixel or 4,194,304 bytes an iteration, and not
    // the smaller BC1 input, so the figure compares directly with the plain copy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 4));
}
BENCHMARK(BM_Bc1Decode);

void BM_CopyOutputBytes(benchmark::State& state) {
    std::vector<uint32_t> in(size_t(kSide) * kSide, 1), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 4));
}
BENCHMARK(BM_CopyOutputBytes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Both timed in alternation for the printed ratio.
    const auto data = Blocks();
    std::vector<uint32_t> in(size_t(kSide) * kSide, 1), out(in.size());
    double decode = 0, copy = 0;
    // Decode and copy take turns within each pass, so a change in clock speed or load during the
    // run falls on both sums about equally.
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        DecodeBcBlocks(out.data(), data.data(), uint32_t(data.size()), 1, kSide, kSide, false);
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = std::chrono::steady_clock::now();
        decode += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    // The 20.0 must match the number of passes above: 20 times 4,194,304 bytes is about 83.9 MB
    // for each of the two.
    const double mb = 20.0 * double(out.size() * 4) / 1e6;
    std::printf("BC1 decode %.0f MB/s of pixels, copy %.0f MB/s, decode/copy time %.2f\n", mb / decode, mb / copy, decode / copy);
    benchmark::Shutdown();
    return 0;
}
