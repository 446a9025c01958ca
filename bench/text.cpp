// A dialog page of 20 lines of 18 CJK characters laid out and drawn through
// the mark-up reader, the line cache and the glyph cells, three ways:
//   cold   every line new and every glyph on the page new to the cells (the
//          characters walk through the ideographs of GBK, none used twice);
//   lines  every line new, its glyphs already in the cells (the characters
//          of an earlier cold page, in another order);
//   warm   the same page again (every line cached).
// A line's new glyphs are shared between the drawing thread and the glyph
// workers; the cold and fresh pages are timed with them and again with the
// drawing thread alone (the workers' baseline, same run). Each page's
// drawing-thread CPU, wall time and the workers' CPU are taken; the goals
// (cold and fresh 5 ms, warm 0.2 ms) are judged on the drawing thread's CPU
// and the wall time both. What each cold page really made (glyphs and
// lines) is counted and printed, so a page that is not cold cannot pass for
// one. When the ideographs run out (repetitions), the glyph cells, the font
// and the line cache start again from nothing, untimed, and the ideographs
// are used again, as cold as the first time. Figures are medians over the
// pages of every repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/bytes.h"
#include "core/filesystem.h"
#include "fixtures/font_writer.h"
#include "image/font_mgr.h"
#include "image/glyph_renderer.h"
#include "libmisc/libcpu.h"
#include "platform/text.h"
#include "platform/usage.h"

namespace {

constexpr int kLines = 20, kPerLine = 18, kPerPage = kLines * kPerLine;
constexpr int kColdPages = 40;
constexpr int kFreshPages = 12;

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

// Every two-byte GBK code of an ideograph (the GB2312 levels and the GBK
// extension zones), each once.
std::vector<uint16_t> Ideographs() {
    std::vector<uint16_t> codes;
    auto add = [&](int leadFrom, int leadTo, int trailFrom, int trailTo) {
        for (int lead = leadFrom; lead <= leadTo; ++lead)
            for (int trail = trailFrom; trail <= trailTo; ++trail) {
                if (trail == 0x7F) continue;
                const char gbk[2] = {char(lead), char(trail)};
                std::string utf16;
                if (!plat::ConvertText(std::string_view(gbk, 2), plat::CodePage::Cp936, plat::CodePage::Utf16LE,
                                       utf16) ||
                    utf16.size() != 2)
                    continue;
                const uint16_t u = ReadU16LE(reinterpret_cast<const uint8_t*>(utf16.data()));
                if (u >= 0x4E00 && u <= 0x9FFF) codes.push_back(uint16_t(lead << 8 | trail));
            }
    };
    add(0xB0, 0xF7, 0xA1, 0xFE);  // GB2312 levels 1 and 2
    add(0x81, 0xA0, 0x40, 0xFE);  // GBK/3
    add(0xAA, 0xFE, 0x40, 0xA0);  // GBK/4
    return codes;
}

using Page = std::vector<std::string>;

Page MakePage(const std::vector<uint16_t>& chars) {
    Page page;
    for (int line = 0; line < kLines; ++line) {
        std::string t = "#4C";
        for (int c = 0; c < kPerLine; ++c) {
            const uint16_t code = chars[size_t(line * kPerLine + c)];
            t += char(code >> 8);
            t += char(code & 0xFF);
        }
        page.push_back(t + "#0C!");
    }
    return page;
}

struct Setup {
    NullSink sink;
    std::unique_ptr<CFontMgr_V> fontOwner;
    CFontMgr_V* fontPtr = nullptr;
    std::vector<uint16_t> ideographs;
    size_t next = 0;                    // first ideograph not drawn yet
    std::vector<uint16_t> lastCold;     // the characters of the last cold page
    int rotation = 0;
    int workers = -1;                   // glyph workers of the cells: -1 as the game has them
    int gameWorkers = 0;                // how many that is here
    Setup() {
        CoreSystemInit();
        FileSystemInit();
        ideographs = Ideographs();
        Start();
    }
    CFontMgr_V& Font() { return *fontPtr; }
    // Glyph cells, font and line cache made anew: nothing drawn yet.
    void Start() {
        const std::string dir = std::filesystem::temp_directory_path().string();
        const std::string path = dir + "/bench_pspfont.dat";
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        const auto bytes = fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {});
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        GlyphRenderer& g = GlyphRenderer::Instance();
        g.Release();
        g.SetWorkerCount(workers);
        g.Init("user.ft", 16);
        if (workers < 0) gameWorkers = g.WorkerCount();
        // The workers open their faces beside the caller as the font opens,
        // long before a dialog in the game: not the page's cost.
        g.WaitForWorkers();
        AsInTheGame();
        fontOwner = std::make_unique<CFontMgr_V>();
        fontPtr = fontOwner.get();
        fontPtr->Load(&sink, path.c_str());
        std::filesystem::remove(path);
        next = 0;
    }
    bool HasColdPage() const { return next + kPerPage <= ideographs.size(); }
    // A dialog page comes seconds after the last text was drawn: by then
    // the glyph workers have stopped looking for lines and sleep, and the
    // page pays for waking them.
    static void AsInTheGame() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
    // Cells, font and line cache made anew when the glyph workers asked for
    // are not those running.
    void UseWorkers(int n) {
        if (n == workers) return;
        workers = n;
        Start();
    }
    Page NewColdPage() {
        lastCold.assign(ideographs.begin() + long(next), ideographs.begin() + long(next + kPerPage));
        next += kPerPage;
        return MakePage(lastCold);
    }
    // New lines over glyphs that are in the cells: the last cold page's
    // characters, turned by a step that has not been used.
    Page NewLinesKnownGlyphs() {
        std::vector<uint16_t> chars = lastCold;
        // 1 .. kPerLine - 1: a whole line's step would give the same lines.
        std::rotate(chars.begin(), chars.begin() + (++rotation % (kPerLine - 1)) + 1, chars.end());
        return MakePage(chars);
    }
    void Draw(const Page& page) {
        ++sink.frame;
        int y = 0;
        for (const auto& line : page) {
            DrawMessage(Font(), 10, y, line.c_str(), 16, 1.0f, 1.0f, 4096, 0, 0xFFFFFFFFu, 0);
            y += 20;
        }
    }
};

Setup& S() {
    static Setup s;
    return s;
}

struct Result {
    std::vector<double> pageMs;    // drawing thread's CPU of each page
    std::vector<double> wallMs;    // wall time of each page
    std::vector<double> othersMs;  // the glyph workers' CPU during each page
    std::vector<double> othersAfterMs;  // the same until they stopped looking for lines after it
    double cpuMs = 0;
    double glyphs = 0, lines = 0;  // made per page
    double faults = 0;             // pages first touched
    int pages = 0;
};
Result g_cold, g_fresh, g_coldOne, g_freshOne, g_lines, g_warm;

// One page drawn and measured; the page is made beforehand, untimed. When
// `settle`, the page is followed by the pause of a game between dialogs
// (untimed), and the glyph workers' processor time until its end is the
// page's too: what they spend looking for more lines after it.
void Measure(benchmark::State& state, const Page& page, Result& r, bool settle = false) {
    GlyphRenderer& g = GlyphRenderer::Instance();
    const uint32_t glyphs0 = g.RasterisedCount(), lines0 = S().Font().Rasterised();
    const double k0 = g.WorkerCpuMs();
    const auto w0 = std::chrono::steady_clock::now();
    const plat::ThreadUsage u0 = plat::ThreadUsageNow();
    S().Draw(page);
    const plat::ThreadUsage u1 = plat::ThreadUsageNow();
    const auto w1 = std::chrono::steady_clock::now();
    const double k1 = g.WorkerCpuMs();
    const double c0 = u0.cpuMs, c1 = u1.cpuMs;
    state.PauseTiming();
    if (settle) Setup::AsInTheGame();
    r.cpuMs += c1 - c0;
    r.wallMs.push_back(std::chrono::duration<double, std::milli>(w1 - w0).count());
    r.othersMs.push_back(k1 - k0);
    r.othersAfterMs.push_back(g.WorkerCpuMs() - k0);
    r.faults += double(u1.minorFaults - u0.minorFaults);
    r.pageMs.push_back(c1 - c0);
    r.glyphs += g.RasterisedCount() - glyphs0;
    r.lines += S().Font().Rasterised() - lines0;
    ++r.pages;
    state.ResumeTiming();
}

// Per page over every repetition so far.
void Finish(benchmark::State& state, const Result& r) {
    if (r.pages == 0) return;
    state.counters["cpu_ms"] = benchsupport::Median(r.pageMs);
    state.counters["wall_ms"] = benchsupport::Median(r.wallMs);
    state.counters["workers_cpu_ms"] = benchsupport::Median(r.othersMs);
    if (!r.othersAfterMs.empty()) state.counters["workers_cpu_with_look_ms"] = benchsupport::Median(r.othersAfterMs);
    state.counters["glyphs_made"] = r.glyphs / r.pages;
    state.counters["lines_made"] = r.lines / r.pages;
    state.counters["page_faults"] = r.faults / r.pages;
}

// Cold pages one after another, with the glyph workers (-1) or without (0).
void ColdPages(benchmark::State& state, int workers, Result& r) {
    S().UseWorkers(workers);
    for (auto _ : state) {
        state.PauseTiming();
        if (!S().HasColdPage()) S().Start();
        const Page page = S().NewColdPage();
        state.ResumeTiming();
        Measure(state, page, r, true);
    }
    Finish(state, r);
}

// The first page after the glyph cells, the font and the line cache were
// made anew: what a dialog costs when nothing of the text path has run yet.
void FreshPages(benchmark::State& state, int workers, Result& r) {
    S().UseWorkers(workers);
    for (auto _ : state) {
        state.PauseTiming();
        S().Start();
        const Page page = S().NewColdPage();
        state.ResumeTiming();
        Measure(state, page, r, true);
    }
    Finish(state, r);
}

void BM_DialogPageCold(benchmark::State& state) { ColdPages(state, -1, g_cold); }
BENCHMARK(BM_DialogPageCold)->Iterations(kColdPages);
void BM_DialogPageFresh(benchmark::State& state) { FreshPages(state, -1, g_fresh); }
BENCHMARK(BM_DialogPageFresh)->Iterations(kFreshPages);
void BM_DialogPageColdOneThread(benchmark::State& state) { ColdPages(state, 0, g_coldOne); }
BENCHMARK(BM_DialogPageColdOneThread)->Iterations(kColdPages);
void BM_DialogPageFreshOneThread(benchmark::State& state) { FreshPages(state, 0, g_freshOne); }
BENCHMARK(BM_DialogPageFreshOneThread)->Iterations(kFreshPages);

void BM_DialogPageNewLinesKnownGlyphs(benchmark::State& state) {
    S().UseWorkers(-1);
    // A cold page of its own each time, so that repetitions make new lines too.
    if (!S().HasColdPage()) S().Start();
    S().Draw(S().NewColdPage());
    S().rotation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Page page = S().NewLinesKnownGlyphs();
        state.ResumeTiming();
        Measure(state, page, g_lines);
    }
    Finish(state, g_lines);
}
BENCHMARK(BM_DialogPageNewLinesKnownGlyphs)->Iterations(kPerLine - 1);

void BM_DialogPageWarm(benchmark::State& state) {
    const Page page = MakePage(S().lastCold.empty() ? std::vector<uint16_t>(kPerPage, 0xB0A1) : S().lastCold);
    S().Draw(page);
    for (auto _ : state) Measure(state, page, g_warm);
    Finish(state, g_warm);
}
BENCHMARK(BM_DialogPageWarm);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("dialog page of %d lines of %d characters, per page (medians); the goals are judged on the drawing "
                "thread's CPU and the wall time both:\n",
                kLines, kPerLine);
    const auto per = [](const Result& r, double v) { return r.pages ? v / r.pages : 0.0; };
    const auto med = [](const std::vector<double>& v) { return benchsupport::Median(v); };
    // One row: drawing thread's CPU, wall time, the workers' CPU.
    const auto row = [&](const char* name, const Result& r, const char* note) {
        if (!r.pages) return;
        const double cpu = med(r.pageMs), wall = med(r.wallMs);
        std::printf("  %-15s CPU %.3f ms (ratio %.2f to 5 ms), wall %.3f ms (ratio %.2f), glyph workers' CPU %.3f ms "
                    "(%.3f with their look for more lines after it); %.1f glyphs and %.1f lines made, %.0f page "
                    "faults per page, over %d pages%s\n",
                    name, cpu, cpu / 5.0, wall, wall / 5.0, med(r.othersMs), med(r.othersAfterMs), per(r, r.glyphs),
                    per(r, r.lines), per(r, r.faults), r.pages, note);
    };
    std::printf("  (glyph workers beside the drawing thread: %d)\n", S().gameWorkers);
    row("cold", g_cold, "");
    row("fresh", g_fresh, " (the first page after the cells, font and line cache were made anew)");
    row("cold, 1 thread", g_coldOne, " (the drawing thread alone)");
    row("fresh, 1 thread", g_freshOne, "");
    if (g_cold.pages && g_coldOne.pages)
        std::printf("  workers against one thread, wall: cold %.2f, fresh %.2f\n",
                    med(g_cold.wallMs) / med(g_coldOne.wallMs),
                    g_freshOne.pages ? med(g_fresh.wallMs) / med(g_freshOne.wallMs) : 0.0);
    const double cold = med(g_cold.pageMs), lines = med(g_lines.pageMs), warm = med(g_warm.pageMs);
    if (g_lines.pages)
        std::printf("  lines %.3f ms (new lines over glyphs in the cells: %.1f glyphs, %.1f lines made per page)\n",
                    lines, per(g_lines, g_lines.glyphs), per(g_lines, g_lines.lines));
    if (g_warm.pages) std::printf("  warm  %.4f ms (goal 0.2 ms, ratio %.2f)\n", warm, warm / 0.2);
    if (g_cold.pages && g_warm.pages) std::printf("warm / cold %.3f\n", warm / cold);
    return 0;
}
