// The event presentation's main-thread work, headless on the software renderer:
//  - an event frame: the talk window typing beside its face, 20 comic panels
//    and 32 portraits masked into them, recorded into a kernel frame (goal:
//    under 1 ms);
//  - one typing step over a 767-byte page of speed, instant, face-less and
//    colour codes, per step;
//  - in the same run, the baseline: one scan of the page's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/game.h"
#include "bench_support.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/msgwindows.h"
#include "field/ui/portraits.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/menudef_writer.h"
#include "fixtures/sample_dialogue.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/menucanvas.h"
#include "platform/clock.h"

namespace {

// Measures drawing an event frame and stepping the typed text, with a plain scan of the same page
// as the baseline. Build fills the World with a windowed kernel, textures, panels, portraits and a
// talk window, and main publishes it through g_world before the runs start. Each benchmark reads
// the clock itself, reports manual time and adds its repetition's median to a global figure. The
// reporter prints the medians of those figures once all runs are done, and main then takes the
// textures and kernel down in order.
struct World {
    C3DKV2* kernel = nullptr;
    CGame* game = nullptr;
    GameMain* gm = nullptr;
    int frame = -1, face = -1, portrait = -1;
};
// Set by main before the benchmarks run and cleared after them; BM_EventFrame uses it without a
// null test.
World* g_world = nullptr;
benchsupport::Figure g_frameUs, g_stepUs, g_scanUs;  // each repetition's median

int Texture(const char* name, const fixtures::SamplePicture& p) {
    return fixtures::MakeTexture32(name, p.width, p.height, p.argb);
}

std::string Page() {
    std::string s;
    const char* const parts[] = {"#1Wslow ", "#Rat once#R ", "#3Ccolour#0C ", "text\n"};
    // The four parts add 38 characters a cycle, so the loop stops at 742 and 25 letters of padding
    // follow. The longest part has 13 characters, so the text can't pass 752 here, and the resize
    // never cuts a code in half.
    for (int i = 0; s.size() < 740; ++i) s += parts[i % 4];
    s.resize(767, 'x');
    return s;
}

bool Build(World& w, CGame& game, GameMain& gm) {
    w.kernel = fixtures::MakeWindowedKernel(960, 544);
    if (!w.kernel) return false;
    w.kernel->pacingOff = 1;
    w.game = &game, w.gm = &gm;
    game.kernel = w.kernel;
    // The texture manager gets the kernel before the pictures below are made into textures.
    TexMgr().Init(w.kernel);
    w.frame = Texture("message", fixtures::MessageFramePicture());
    w.face = Texture("face", fixtures::FacePicture(0xFFE8C8A8u, 0xFF506040u, 0xFFD8D8D8u));
    w.portrait = Texture("portrait", fixtures::PortraitPicture(0xFFF0E8D0u, 0xFF506040u));
    GameFlagsClear();
    game.gameMain = &gm;
    gm.owner = &game;
    gm.koma.Init(&ThePortraits());
    EventPortraits& p = ThePortraits();
    p.Init();
    for (int n = 1; n <= CKomaWindow::kPanels; ++n) {
        // Five panels to a row, 190 apart, with rows 130 apart: panel 7 is in column 1 of row 1,
        // at x0 = 200 and y0 = 130. The last of the 20 reaches x = 950 and y = 515, inside the 960
        // x 544 window.
        const float x0 = static_cast<float>((n - 1) % 5) * 190.0f + 10.0f, y0 = static_cast<float>((n - 1) / 5) * 130.0f;
        const float x[4] = {x0, x0 + 180, x0 + 170, x0 + 5}, y[4] = {y0 + 5, y0, y0 + 120, y0 + 125};
        gm.koma.Create(n, x, y, n % 8, (n + 4) % 8, 100, 100, 1);
    }
    gm.koma.Update();
    for (int i = 0; i < EventPortraits::kSlots; ++i) {
        // 32 portraits share 20 panels: slot 20 returns to panel 1, so panels 1 to 12 hold two
        // portraits and the others one.
        const int panel = i % 20 + 1;
        p.Create(i, static_cast<float>((panel - 1) % 5) * 190.0f, static_cast<float>((panel - 1) / 5) * 130.0f, 0, 0,
                 256, 256, 0xFFFFFFFFu, 0);
        p.slots[i].picture = w.portrait;
        p.SetPanel(i, panel);
    }
    FieldMessageWindows& talk = gm.messageWindows[0];
    talk.ShowTalk(nullptr, "A talk window typing beside its face.", "Second line.", "Third line.");
    talk.animation = 9;
    return true;
}

void BM_EventFrame(benchmark::State& state) {
    World& w = *g_world;
    GameMain& gm = *w.gm;
    DeviceMenuCanvas canvas(w.kernel, nullptr);
    FieldMessageWindows& talk = gm.messageWindows[0];
    std::vector<double> us;
    for (auto _ : state) {
        w.kernel->BeginFrame();
        w.kernel->SetDrawState(24);
        // The clock covers only the recording of the draws; beginning the frame, the state changes
        // around it and EndFrame stay outside.
        const uint64_t t0 = plat::NowUs();
        // Moves the typing position by hand through 0 to 39, so the amount of text shown varies
        // without running the typing step.
        talk.cursor = (talk.cursor + 1) % 40;
        gm.koma.DrawWith(canvas, w.kernel);
        // The window and face are drawn under the screen transform; the saved one is put back so
        // that every frame starts alike.
        const int token = canvas.SaveTransform();
        canvas.SetScreenTransform();
        talk.DrawWith(canvas, w.frame, 7, 0);
        canvas.SpriteQuad(w.face, 0, 300, 256, 556, 0, 0, 1, 1, 1, 0, 0xFFFFFFFFu, 0);
        canvas.RestoreTransform(token);
        const double t = static_cast<double>(plat::NowUs() - t0);
        w.kernel->SetDrawState(29);
        w.kernel->SetDrawState(33);
        w.kernel->EndFrame();
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    g_frameUs.Add(benchsupport::Median(us));
}

void BM_TypingStep(benchmark::State& state) {
    const std::string page = Page();
    FieldMessageWindows w(2);
    std::vector<double> us;
    int steps = 0;
    for (auto _ : state) {
        // The first pass always shows the page, and later ones show it again once it is complete.
        // This is checked between batches of 100 steps, outside the timed part.
        if (w.Complete() || steps == 0) {
            w.ShowMessage(nullptr, page.c_str());
            w.charDelay = 0;
        }
        const uint64_t t0 = plat::NowUs();
        // One step is too short for a clock that counts microseconds, so 100 are timed together: a
        // batch of 25 us gives 0.25 us a step.
        for (int i = 0; i < 100; ++i) w.UpdateMessage();
        const double t = static_cast<double>(plat::NowUs() - t0) / 100.0;
        steps += 100;
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    g_stepUs.Add(benchsupport::Median(us));
}

void BM_PageScan(benchmark::State& state) {
    const std::string page = Page();
    std::vector<double> us;
    for (auto _ : state) {
        const uint64_t t0 = plat::NowUs();
        size_t codes = 0;
        for (int i = 0; i < 100; ++i) {
            for (char c : page) codes += c == '#';
            // Makes the count observable after each pass, so the compiler can't drop or merge the
            // 100 scans.
            benchmark::DoNotOptimize(codes);
        }
        const double t = static_cast<double>(plat::NowUs() - t0) / 100.0;
        us.push_back(t);
        state.SetIterationTime(t / 1e6);
    }
    g_scanUs.Add(benchsupport::Median(us));
}

class DialogueReporter : public benchmark::ConsoleReporter {
public:
    // The library calls this after the last run, when every repetition has added its median.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nevent frame (talk window and face, 20 panels, 32 masked portraits): median %.1f us "
                    "(goal: under 1000 us)\n",
                    g_frameUs.Median());
        std::printf("typing step over a 767-byte page of codes: median %.3f us per step\n", g_stepUs.Median());
        if (g_scanUs.Median() > 0)
            std::printf("baseline: one scan of the page %.3f us; typing step / scan %.2f\n", g_scanUs.Median(),
                        g_stepUs.Median() / g_scanUs.Median());
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
        // These live in an inner block, so they are destroyed before the benchmark library shuts
        // down.
        CGame game;
        GameMain gm;
        benchsupport::GamePools pools(game, gm);
        World world;
        if (!pools.Ready() || !Build(world, game, gm)) {
            std::fprintf(stderr, "bench_dialogue: no device for the event frame\n");
            return 1;
        }
        g_world = &world;
        // Registered here and not by macro, after g_world is set. The fixed 300 iterations give
        // each median the same number of samples.
        benchmark::RegisterBenchmark("EventFrame", BM_EventFrame)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("TypingStep", BM_TypingStep)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("PageScan", BM_PageScan)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
        DialogueReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The order matters: the portraits are reset first, the textures are released while their
        // kernel still exists, and the manager and game let go of the kernel before it is deleted.
        // The game and field destructors run after that.
        ThePortraits().Init();
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        game.kernel = nullptr;
        delete world.kernel;
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
