// The loading screen and the ASCII font, drawn headless into a PNG from a
// data set's "system/ascii2l.itp" (the sample set's by default).
//   loadingview [--data DIR] [--calls N] [--text] OUT.png
// Without --text it runs the loading callback N times (default 120: the text
// has faded in and its wave is halfway through the letters) and writes the
// last loading frame; with --text it draws the font's sheet, timer texts
// and letters with offsets, growth and alpha in one frame.
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/game.h"
#include "app/loading.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/ui/asciitext.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/clock.h"
#include "platform/png_writer.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: loadingview [--data DIR] [--calls N] [--text] OUT.png\n"
                 "  Draws the loading screen after N calls of the loading callback (default 120)\n"
                 "  with the ASCII sheet of DIR (default build/sample) and writes the 960 x 544\n"
                 "  picture; --text draws the sheet, timer texts and per-letter effects instead.\n");
}

void DrawTextPage(C3DKV2* k, CGame& game) {
    k->BeginFrame();
    k->SetDrawState(24);
    k->SetDrawState(21, 0x203040);
    k->SetDrawState(5, 0);
    k->SetDrawState(0, 0, 0);
    std::string all;
    for (int c = 32; c < 127; ++c) all += char(c);
    for (int row = 0; row < 3; ++row)
        DrawAsciiText(game, 8, 8 + 26 * row, 1.0f, 0xFFFFFFFFu, all.substr(size_t(32 * row), 32).c_str());
    char timer[16];
    int y = 96;
    for (int frames : {0, 29, 65, 1800, 1799998, -1}) {
        FormatTimerText(timer, frames, 1, 0);
        DrawAsciiText(game, 8, y, 0.75f, 0xFFFFE080u, timer);
        y += 20;
    }
    // A wave through the loading text's letters, with growth and fading alphas.
    NowLoadingLetters letters;
    LayoutNowLoading(190, letters);
    for (int i = 0; i < kNowLoadingLetters; ++i) letters.alpha[i] = uint8_t(255 - 15 * i);
    DrawAsciiText(game, 200, 120, 1.5f, 0xFF80FFC0u, kNowLoadingText, letters.x, letters.y, letters.growth,
                  letters.alpha);
    DrawAsciiText(game, 200, 180, 0.75f, 0xFFCFCFFFu, "Scale 0.75: 10 advances 18");
    k->SetDrawState(5, 1);
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->EndFrame();
}

}  // namespace

int main(int argc, char** argv) {
    std::string data = "build/sample", out;
    int calls = 120;
    bool text = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (a == "--calls" && i + 1 < argc) {
            char* end = nullptr;
            calls = int(std::strtol(argv[++i], &end, 10));
            if (!end || *end || calls < 1 || calls > 100000) {
                Usage(stderr);
                return 2;
            }
        } else if (a == "--text") {
            text = true;
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            BadArgument("loadingview", a);
            Usage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        Usage(stderr);
        return 2;
    }
    if (!std::filesystem::is_directory(data)) {
        std::fprintf(stderr, "loadingview: no data folder %s (make the sample with build/makesample DIR)\n",
                     data.c_str());
        return 1;
    }
    CoreSystemInit();
    FileSystemInit();
    OpenPackArchive((data + "/data.lst").c_str(), (data + "/data.psa").c_str());
    C3DKV2* kernel = fixtures::MakeWindowedKernel(960, 544);
    int status = 0;
    if (!kernel) {
        std::fprintf(stderr, "loadingview: no device\n");
        status = 1;
    } else {
        TexMgr().Init(kernel);
        auto* game = new CGame;
        game->Init(nullptr);
        game->kernel = kernel;
        game->asciiSheet = TexMgr().LoadTexture((data + "/system/ascii2l.itp").c_str());
        if (game->asciiSheet < 0) std::fprintf(stderr, "loadingview: no ASCII sheet in %s\n", data.c_str());
        if (text) {
            DrawTextPage(kernel, *game);
        } else {
            game->BeginLoading(64, 1);
            // Each call draws when the kernel's pacing opens a frame (60 a second).
            for (int drawn = 0; drawn < calls;) {
                const int16_t before = game->loadingCounter;
                if (!kernel->loadingCallback || !kernel->loadingCallback()) break;
                if (game->loadingCounter != before)
                    ++drawn;
                else
                    plat::SleepMs(1);
            }
            game->EndLoading();
        }
        std::string error;
        if (!fixtures::WriteBackBufferPng(kernel, out, &error)) {
            std::fprintf(stderr, "loadingview: could not write %s %s\n", out.c_str(), error.c_str());
            status = 1;
        } else {
            std::printf("loadingview: wrote %s (counter %d)\n", out.c_str(), int(game->loadingCounter));
        }
        game->Release();
        delete game;
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
    }
    delete kernel;
    ClosePackArchive();
    FileSystemEnd();
    CoreSystemEnd();
    return status;
}

// The software GL driver's worker threads still hold memory at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
