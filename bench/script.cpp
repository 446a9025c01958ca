// Script engine speed.
// ExprEval: a mixed table of 20 expressions, precompiled, in ns per
// evaluation; the baseline is the same 20 computed by hand-written C++ in the
// same run ("ratio" = interpreted over native).
// Runners1000: 1,000 behaviour runners (own position, context copy and
// command state, as characters step them) each stepping one frame of mixed
// control flow, in ms per frame; the baseline is 1,000 runners of a function
// that only ends ("ratio" over it), and "goal_ratio" is the frame over 1 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "field/gameservices.h"
#include "fixtures/scp_writer.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "scr/calctext.h"
#include "scr/scrvm.h"

namespace {

const char* const kExpressions[20] = {
    "1 + 2 * 3",          "(1 + 2) * 3",           "10 - 4 - 3",          "7 / 2",
    "7.0 / 2",            "FLAG[5] + 1",           "FLAG[6] == 3 && FLAG[7] < 5", "WORK[2] * 4",
    "abs(0 - 17) % 5",    "INT(2.5) + FLOAT(3)",   "1 << 4 | 3",          "!(FLAG[5] != 9)",
    "ITEMWORK[3] >= 2",   "(FLAG[8] + 2) * (FLAG[9] - 1) / 3", "~5 & 255", "100 - FLAG[5] * 2 + 1",
    "FLAG[1] || FLAG[2]", "TEMP[40] / 8",          "(((1 + 2) + 3) + 4) + 5", "2.5 * 4 - 1",
};

int32_t Native(int k, const int32_t* flag) {
    switch (k) {
    case 0: return 1 + 2 * 3;
    case 1: return (1 + 2) * 3;
    case 2: return 10 - 4 - 3;
    case 3: return 7 / 2;
    case 4: return static_cast<int32_t>(7.0f / 2 + 0.5f);
    case 5: return flag[5] + 1;
    case 6: return flag[6] == 3 && flag[7] < 5;
    case 7: return 0 * 4;
    case 8: return 17 % 5;
    case 9: return static_cast<int32_t>(3 + 3.0f);
    case 10: return (1 << 4) | 3;
    case 11: return !(flag[5] != 9);
    case 12: return 0 >= 2;
    case 13: return (flag[8] + 2) * (flag[9] - 1) / 3;
    case 14: return ~5 & 255;
    case 15: return 100 - flag[5] * 2 + 1;
    case 16: return flag[1] || flag[2];
    case 17: return 40 / 8;
    case 18: return 15;
    default: return static_cast<int32_t>(2.5f * 4 - 1);
    }
}

struct Engine {
    Engine() {
        plat::SetAlertHandler([](const std::string&) { return true; });
        fixtures::SetUpScriptEngine();
    }
};

void ExprEval(benchmark::State& state) {
    static Engine engine;
    GameFlagWrite(5, 9);
    GameFlagWrite(6, 3);
    GameFlagWrite(8, 4);
    GameFlagWrite(9, 7);
    std::vector<std::vector<uint8_t>> codes;
    for (const char* e : kExpressions) codes.push_back(fixtures::CompileExpr(e));
    int32_t flags[16];
    for (int k = 0; k < 16; ++k) flags[k] = GameFlagRead(k);
    constexpr int kRounds = 20000;
    uint64_t scriptNs = 0, nativeNs = 0;
    for (auto _ : state) {
        uint64_t t0 = plat::NowUs();
        for (int r = 0; r < kRounds; ++r)
            for (const auto& c : codes) benchmark::DoNotOptimize(CalcText(c.data(), nullptr, nullptr, nullptr, -1));
        uint64_t t1 = plat::NowUs();
        for (int r = 0; r < kRounds; ++r)
            for (int k = 0; k < 20; ++k) {
                benchmark::DoNotOptimize(flags);
                benchmark::DoNotOptimize(Native(k, flags));
            }
        uint64_t t2 = plat::NowUs();
        scriptNs += (t1 - t0) * 1000;
        nativeNs += (t2 - t1) * 1000;
    }
    const double n = static_cast<double>(state.iterations()) * kRounds * 20;
    state.counters["ns_per_eval"] = static_cast<double>(scriptNs) / n;
    state.counters["native_ns"] = static_cast<double>(nativeNs) / n;
    state.counters["ratio"] = nativeNs ? static_cast<double>(scriptNs) / static_cast<double>(nativeNs) : 0.0;
}
BENCHMARK(ExprEval)->Unit(benchmark::kMillisecond);

const char* const kBehaviour =
    "function behave\n"
    "@top:\n"
    " if {FLAG[5] == 9}, @other\n"
    " Wait 0\n"
    " ElseIf {FLAG[6] > 1}, @other\n"
    " Wait 0\n"
    "@other:\n"
    " switch {FLAG[8] % 3}\n"
    " case 0, @c1\n"
    " Wait 0\n"
    " break @sw\n"
    "@c1:\n"
    " case 1, @sw\n"
    " Wait 0\n"
    "@sw:\n"
    " EventCue \"tick\"\n"
    " Wait 1\n"
    " Goto @top\n"
    "function idle\n End\n";

struct Runner {
    ScrFuncContext* f;
    ScrCmdState s;
    const uint8_t* pos;
};

double FrameMs(std::vector<Runner>& runners) {
    uint64_t t0 = plat::NowUs();
    for (Runner& r : runners) {
        do r.pos = StepScript(r.pos, r.f, &r.s, nullptr, 0);
        while (r.pos && r.s.goOn);
    }
    return static_cast<double>(plat::NowUs() - t0) / 1000.0;
}

void Runners1000(benchmark::State& state) {
    static Engine engine;
    GameFlagWrite(5, 9);
    GameFlagWrite(6, 3);
    GameFlagWrite(8, 4);
    std::vector<uint8_t> file;
    std::string error;
    fixtures::AssembleScp(kBehaviour, file, error);
    int32_t id = LoadScriptFromMemory("bench", file.data(), file.size());
    auto make = [&](const char* fn) {
        std::vector<Runner> v(1000);
        int fi = FindScriptFunction(id, fn);
        for (Runner& r : v) {
            r.f = GetScriptFunc(id, fi);
            r.pos = r.f->code;
        }
        return v;
    };
    std::vector<Runner> busy = make("behave");
    double busyMs = 0, idleMs = 0;
    int frames = 0;
    for (auto _ : state) {
        busyMs += FrameMs(busy);
        std::vector<Runner> idle = make("idle");
        idleMs += FrameMs(idle);
        for (Runner& r : idle) ScrMemFree(r.f);
        ++frames;
    }
    for (Runner& r : busy) ScrMemFree(r.f);
    ReleaseScript(id);
    state.counters["ms_per_frame"] = busyMs / frames;
    state.counters["baseline_ms"] = idleMs / frames;
    state.counters["ratio"] = idleMs > 0 ? busyMs / idleMs : 0.0;
    state.counters["goal_ratio"] = busyMs / frames / 1.0;
}
BENCHMARK(Runners1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
