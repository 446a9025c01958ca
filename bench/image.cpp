// Picture loading: a 1024 x 1024 picture as a compressed 32-bit ITP against
// the same picture as PNG through libpng (ratio above 1: ITP faster), and
// MMV3 frames decoded per second at 512 x 512 for both frame types.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fixtures/image_writer.h"
#include "image/imagestream.h"
#include "image/itp.h"
#include "image/mmv3.h"
#include "libmisc/libcpu.h"
#include "platform/png_reader.h"
#include "platform/png_writer.h"

namespace {

constexpr uint32_t kSide = 1024;

// A picture with smooth areas, edges and a little grain, as textures have.
std::vector<uint32_t> Picture() {
    // The seed is fixed, so every run encodes the same picture. Unsigned arithmetic wraps at 32
    // bits, and bits 16 to 18 of the seed give a grain from 0 to 7. The first pixel has grain 1
    // and becomes 0xFF010129.
    std::vector<uint32_t> argb(size_t(kSide) * kSide);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            seed = seed * 214013u + 2531011u;
            const uint32_t grain = (seed >> 16) & 7;
            // The mask keeps each channel inside its byte: at x = 1023 the ramp gives 254, and a
            // grain of 7 makes 261, which wraps to 5. Blue reaches 207 at most and needs no mask.
            const uint32_t r = ((x * 255) / kSide + grain) & 255, g = ((y * 255) / kSide + grain) & 255;
            const uint32_t b = ((x / 64 + y / 64) % 2 ? 200 : 40) + grain;
            argb[size_t(y) * kSide + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    return argb;
}

// The same kind of picture in 200 colours: stored as a compressed indexed ITP
// (the game's usual form) and as an RGBA PNG.
std::vector<uint8_t> IndexedPicture() {
    std::vector<uint8_t> px(size_t(kSide) * kSide);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            seed = seed * 214013u + 2531011u;
            // The remainder keeps each index below 200, the size of the palette, which Files reads
            // without a bounds check. The last pixel with its grain bit set gives 127 + 381 + 1 =
            // 509, so index 109.
            px[size_t(y) * kSide + x] = uint8_t(((x / 8) + (y / 8) * 3 + ((seed >> 16) & 1)) % 200);
        }
    return px;
}
std::vector<uint32_t> IndexedPalette() {
    std::vector<uint32_t> pal;
    // The third channel wraps at 256: entry 100 is made from 100, 155 and 44.
    for (uint32_t i = 0; i < 200; ++i) pal.push_back(fixtures::Rgba(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)));
    return pal;
}

// Encodes both pictures once in each format. Each pair comes from the same pixels, so the loaders
// are compared on equal content.
struct Files {
    std::vector<uint8_t> itp, png, itp8, png8;
    Files() {
        const auto argb = Picture();
        png = plat::EncodePng(kSide, kSide, argb.data(), true);
        {
            const auto px = IndexedPicture();
            const auto pal = IndexedPalette();
            std::vector<uint32_t> expanded(px.size());
            for (size_t i = 0; i < px.size(); ++i) {
                const uint32_t c = pal[px[i]];
                // Swaps the lowest byte with the third one, keeps the middle byte and forces alpha
                // to 255, which gives the channel order Picture uses. 0xFF2C9B64 becomes
                // 0xFF649B2C.
                expanded[i] = 0xFF000000u | ((c & 255) << 16) | (c & 0xFF00) | ((c >> 16) & 255);
            }
            png8 = plat::EncodePng(kSide, kSide, expanded.data(), true);
            fixtures::ItpDesc s;
            s.width = s.height = kSide;
            s.base = 0;
            s.compression = 1;
            s.palette = pal;
            s.levels = {px};
            itp8 = fixtures::WriteItp(s);
        }
        fixtures::ItpDesc s;
        s.width = s.height = kSide;
        s.base = 5;
        s.bitFormat = 5;
        s.compression = 1;
        s.useAlpha = 1;
        // The 32-bit picture is passed as raw bytes, four per texel and 4,194,304 in all, while
        // the indexed one above passes one byte per texel and a palette.
        std::vector<uint8_t> texels(argb.size() * 4);
        std::memcpy(texels.data(), argb.data(), texels.size());
        s.levels = {texels};
        itp = fixtures::WriteItp(s);
    }
};
// The first call encodes all four files, which is slow, so each benchmark calls this before its
// loop.
const Files& TheFiles() {
    static Files f;
    return f;
}

// Each load starts with an empty image, so the memory for the result is part of the time. A failed
// decode aborts, since it would otherwise count as a very fast load.
void LoadItp(bool indexed = false) {
    const auto& file = indexed ? TheFiles().itp8 : TheFiles().itp;
    ImageStream s(file.data(), file.size());
    DecodedImage img;
    if (!DecodeItp(s, {}, &img)) std::abort();
    benchmark::DoNotOptimize(img.rgb.data());
}
// Mirrors LoadItp, with a new output vector per call, so that both loaders pay for their result's
// memory.
void LoadPng(bool indexed = false) {
    const auto& file = indexed ? TheFiles().png8 : TheFiles().png;
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> argb;
    if (!plat::DecodePngMemory(file.data(), file.size(), &w, &h, &argb)) std::abort();
    benchmark::DoNotOptimize(argb.data());
}

void BM_ItpCompressed1024(benchmark::State& state) {
    TheFiles();  // made outside the timing
    for (auto _ : state) LoadItp();
}
BENCHMARK(BM_ItpCompressed1024)->Unit(benchmark::kMillisecond);

void BM_Png1024(benchmark::State& state) {
    TheFiles();
    for (auto _ : state) LoadPng();
}
BENCHMARK(BM_Png1024)->Unit(benchmark::kMillisecond);

// Both loaders timed in alternation in one run.
void BM_ItpVersusPngRatio(benchmark::State& state) {
    const bool indexed = state.range(0) == 1;
    TheFiles();  // made outside the timing
    double itp = 0, png = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        LoadItp(indexed);
        const auto t1 = std::chrono::steady_clock::now();
        LoadPng(indexed);
        const auto t2 = std::chrono::steady_clock::now();
        // Sums over all iterations, so the ratio weighs the whole run. Totals of 0.4 s for ITP and
        // 0.6 s for PNG over 20 iterations print 20 ms, 30 ms and a ratio of 1.50.
        itp += std::chrono::duration<double>(t1 - t0).count();
        png += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["png_over_itp"] = png / itp;
    std::printf("1024x1024 %s: ITP compressed %.2f ms, PNG %.2f ms, PNG/ITP %.2f (goal >= 1); files %zu and %zu bytes\n",
                indexed ? "200 colours" : "32-bit", itp * 1e3 / double(state.iterations()),
                png * 1e3 / double(state.iterations()), png / itp,
                (indexed ? TheFiles().itp8 : TheFiles().itp).size(), (indexed ? TheFiles().png8 : TheFiles().png).size());
}
BENCHMARK(BM_ItpVersusPngRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// A 512 x 512 movie of 16 frames: a background with a moving band of detail.
std::vector<uint8_t> Movie(bool lzw) {
    const uint32_t w = 512, h = 512;
    std::vector<fixtures::Bytes> frames;
    for (uint32_t f = 0; f < 16; ++f) {
        fixtures::Bytes px(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t v = uint8_t((x / 16 + y / 16) % 4);
                // Frames 0 to 3 draw a band 32 pixels high over the full width; later frames
                // change only a block of 64 by 32. Frame 10 has it at rows 320 to 351 and columns
                // 128 to 191. The detail uses values 4 to 6 and the background 0 to 3, all inside
                // the 16-entry palette.
                if (f < 4 ? (y / 32 == f) : (y / 32 == f && x / 64 == f % 8)) v = uint8_t(4 + (x / 2 + f) % 3);
                px[size_t(y) * w + x] = v;
            }
        frames.push_back(px);
    }
    fixtures::Mmv3Desc s;
    s.width = w;
    s.height = h;
    s.widthShift = 5;
    s.heightShift = 5;
    s.lzw = lzw;
    s.codeWidth = 12;
    for (int i = 0; i < 16; ++i) s.palette.push_back(fixtures::Rgba(uint8_t(i * 16), uint8_t(255 - i * 16), 128));
    return fixtures::WriteMmv3(s, frames);
}

void BM_Mmv3Frames512(benchmark::State& state) {
    // The library enters this function several times, and the static runs the core's start only
    // once. It must come before CoreMalloc below.
    static bool core = (CoreSystemInit(), true);
    (void)core;
    const std::vector<uint8_t> file = Movie(state.range(0) == 1);
    // An empty result means the encoder failed, so the benchmark is skipped before anything is
    // allocated or started.
    if (file.empty()) {
        state.SkipWithError("movie could not be encoded");
        return;
    }
    Mmv3Movie movie;
    auto* image = static_cast<uint8_t*>(CoreMalloc(uint32_t(file.size()), "MMV3s"));
    std::memcpy(image, file.data(), file.size());
    if (!movie.Start(image, file.size(), nullptr)) std::abort();
    // The movie has 16 frames and the loop asks for many more, so it has to start over instead of
    // ending.
    movie.SetLoop(true);
    for (auto _ : state)
        if (!movie.Update()) std::abort();
    // The rate counter divides the iterations by the run time, with one Update counted as one
    // frame: 1,000 updates in half a second give 2,000.
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 1 ? "LZW frames" : "code-book frames");
}
BENCHMARK(BM_Mmv3Frames512)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
