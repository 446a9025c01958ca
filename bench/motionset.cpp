// Motion-script set building: one object set of 200 animations (with its
// clips) built from its text section, compiling every order block, and from
// its compiled twin, in the same run; ms per build of each and "ratio" =
// text over twin (the goal: the twin builds at least 10 times faster).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "actor/motion/motionscr.h"
#include "actor/motion/objset.h"
#include "core/filesystem.h"
#include "field/gameservices.h"
#include "fixtures/file_layer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "scr/scroperator.h"

namespace {

struct Setup {
    Setup() {
        plat::SetAlertHandler([](const std::string&) { return true; });
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        Game().SetDataRoot(dir.c_str());
        fixtures::WriteFileText(dir, "inc/mtddef.h", fixtures::DefineText({{"PRI_MOVE", 1}, {"LAYER_ANY", -1}}));
        fixtures::SetUpScriptEngine();
        fixtures::LoadMtdPunct();
        library.Init(nullptr, &ScrText());
        text.Init(nullptr, &ScrText(), &library);
        twin.Init(nullptr, &ScrText(), &library);
        const std::string source = fixtures::ManyAnimationsScript(200);
        text.ReadScriptText("many.mtd", source.data(), source.size());
        std::vector<uint8_t> image;
        std::string error;
        fixtures::CompileMotionScript(
            text, MakeMtbTextStamp(reinterpret_cast<const uint8_t*>(source.data()), source.size()), image, error);
        twin.ReadScriptImage("manyb", image.data(), image.size());
    }
    ~Setup() { filetest::RemoveFolder(dir); }
    std::string dir;
    ObjSetLibrary library;
    CMotionScr text{}, twin{};
};

// One build and release; microseconds.
uint64_t Build(Setup& s, CMotionScr& script) {
    const uint64_t t0 = plat::NowUs();
    const int id = script.CreateSets("many");
    benchmark::DoNotOptimize(id);
    const uint64_t t1 = plat::NowUs();
    if (id < 0 || s.library.GetSet(id)->animes.size() != 200) std::abort();
    s.library.ReleaseSet(id);
    return t1 - t0;
}

void BuildSet200(benchmark::State& state) {
    static Setup s;
    uint64_t textUs = 0, twinUs = 0;
    for (auto _ : state) {
        textUs += Build(s, s.text);
        for (int k = 0; k < 10; ++k) twinUs += Build(s, s.twin);
    }
    const double n = static_cast<double>(state.iterations());
    const double text = static_cast<double>(textUs) / n / 1000.0, twin = static_cast<double>(twinUs) / n / 10000.0;
    state.counters["text_ms"] = text;
    state.counters["twin_ms"] = twin;
    state.counters["ratio"] = twin > 0 ? text / twin : 0.0;
}
BENCHMARK(BuildSet200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
