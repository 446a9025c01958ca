// The save picture's encoder against libpng's on the same 160 x 90 screen
// thumbnail (the platform's PNG writer, default zlib level as well). The
// run ends with the time ratio and the two encoded sizes.
#include "menu/pngwriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/png_writer.h"

namespace {

// A thumbnail-like picture: smooth gradients, flat panels and some text-like noise.
const std::vector<uint8_t>& Rgb() {
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> p(160 * 90 * 3);
        // The fixed seed makes the noise, and so the encoded sizes, the same on every run.
        uint32_t s = 1;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160; ++x) {
                // The generator steps for each pixel, inside the panel or not, so a pixel's noise
                // depends only on its position in the scan.
                s = s * 214013u + 2531011u;
                uint8_t* o = &p[(size_t(y) * 160 + size_t(x)) * 3];
                // The strict bounds give x 61 to 109 and y 21 to 49, a block of 49 x 29 pixels.
                const bool panel = x > 60 && x < 110 && y > 20 && y < 50;
                // No channel wraps: x + y peaks at 159 + 89 = 248, the panel's green stays within
                // 60 to 91, and 255 - x is at least 96.
                o[0] = panel ? 40 : uint8_t(x + y);
                o[1] = panel ? uint8_t(60 + ((s >> 16) & 31)) : uint8_t(2 * y);
                o[2] = panel ? 160 : uint8_t(255 - x);
            }
        return p;
    }();
    return rgb;
}

const std::vector<uint32_t>& Argb() {
    static const std::vector<uint32_t> argb = [] {
        const std::vector<uint8_t>& rgb = Rgb();
        std::vector<uint32_t> a(160 * 90);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = 0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
        return a;
    }();
    return argb;
}

int EncodeOwn(std::vector<uint8_t>& out) {
    PngWriter w;
    return w.Encode(Rgb().data(), 160, 90, out.data(), int(out.size()));
}

size_t EncodeLibpng() { return plat::EncodePng(160, 90, Argb().data(), false).size(); }

void BM_PngWriter(benchmark::State& state) {
    // 57600 is 160 * 90 * 4, one third more than the raw RGB bytes.
    std::vector<uint8_t> out(57600);
    for (auto _ : state) benchmark::DoNotOptimize(EncodeOwn(out));
}
BENCHMARK(BM_PngWriter);

void BM_Libpng(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EncodeLibpng());
}
BENCHMARK(BM_Libpng);

template <class F>
double SecondsPer(F&& f, int n) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::vector<uint8_t> out(57600);
    // These two calls also build the static pictures if no benchmark has run, which keeps that
    // work out of the timed loops below.
    const int own = EncodeOwn(out);
    const size_t lib = EncodeLibpng();
    // The ratio comes from its own 300 calls per encoder, so it is printed even when a filter
    // leaves out the registered benchmarks.
    const double a = SecondsPer([&] { benchmark::DoNotOptimize(EncodeOwn(out)); }, 300);
    const double b = SecondsPer([] { benchmark::DoNotOptimize(EncodeLibpng()); }, 300);
    std::printf("save picture 160 x 90: PngWriter %.1f us (%d bytes), libpng %.1f us (%zu bytes), time ratio %.2f\n",
                a * 1e6, own, b * 1e6, lib, a / b);
    benchmark::Shutdown();
    return 0;
}
