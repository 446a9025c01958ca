// A dialog page of 20 lines of CJK text laid out and drawn through the mark-up
// reader and the line cache: with a cold line cache (every line new, glyph
// cells made on first use) and warm (the same page again). Printed per page
// against the goals (warm 0.2 ms, cold 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "fixtures/font_writer.h"
#include "image/font_mgr.h"
#include "image/glyph_renderer.h"
#include "libmisc/libcpu.h"

namespace {

// Records nothing: what is measured is the main thread's share.
class NullSink : public FontDrawSink {
public:
    int CreatePage(const char*, int, int, const uint8_t*, const uint8_t*) override { return next++; }
    void UploadRows16(int, const uint16_t*, int, int) override {}
    void DrawQuad(int, const FontQuad&, uint32_t, int, float) override {}
    uint32_t FrameSerial() const override { return frame; }
    int next = 0;
    uint32_t frame = 0;
};

struct Setup {
    NullSink sink;
    CFontMgr_V font;
    uint32_t nextChar = 0xB0A1;  // walks GBK's level-1 hanzi so cold lines are new
    Setup() {
        CoreSystemInit();
        FileSystemInit();
        const std::string dir = std::filesystem::temp_directory_path().string();
        const std::string path = dir + "/bench_pspfont.dat";
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        const auto bytes = fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        GlyphRenderer::Instance().Init("user.ft", 16);
        font.Load(&sink, path.c_str());
        std::filesystem::remove(path);
    }
    std::vector<std::string> NewPage() {
        std::vector<std::string> page;
        for (int line = 0; line < 20; ++line) {
            std::string t = "#4C";
            for (int c = 0; c < 18; ++c) {
                if ((nextChar & 0xFF) > 0xFE) nextChar = ((nextChar & 0xFF00) + 0x100) | 0xA1;
                if ((nextChar >> 8) > 0xD7) nextChar = 0xB0A1;
                t += char(nextChar >> 8);
                t += char(nextChar & 0xFF);
                ++nextChar;
            }
            page.push_back(t + "#0C!");
        }
        return page;
    }
    void Draw(const std::vector<std::string>& page) {
        ++sink.frame;
        int y = 0;
        for (const auto& line : page) {
            DrawMessage(font, 10, y, line.c_str(), 16, 1.0f, 1.0f, 4096, 0, 0xFFFFFFFFu, 0);
            y += 20;
        }
    }
};

Setup& S() {
    static Setup s;
    return s;
}

double g_cold = 0, g_warm = 0;

void BM_DialogPageCold(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto page = S().NewPage();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        S().Draw(page);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_cold = total / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_DialogPageCold)->Iterations(40);

void BM_DialogPageWarm(benchmark::State& state) {
    const auto page = S().NewPage();
    S().Draw(page);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        S().Draw(page);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    g_warm = total / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_DialogPageWarm);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("dialog page of 20 lines: cold %.3f ms (goal 5 ms, ratio %.2f), warm %.4f ms (goal 0.2 ms, ratio %.2f), warm/cold %.3f\n",
                g_cold, g_cold / 5.0, g_warm, g_warm / 0.2, g_cold > 0 ? g_warm / g_cold : 0);
    return 0;
}
