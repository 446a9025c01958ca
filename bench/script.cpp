// Script engine speed.
// ExprEval: a mixed table of 20 expressions, precompiled, in ns per
// evaluation; the baseline is the same 20 computed by hand-written C++ in the
// same run ("ratio" = interpreted over native), from literals and variable
// values it reads at run time (so nothing is folded away) and checked to give
// the interpreter's results.
// Runners1000: 1,000 behaviour runners (own position, context copy and
// command state, as characters step them) each stepping one frame of mixed
// control flow, in ms per frame; the baseline is 1,000 runners of a function
// that only ends ("ratio" over it), and "goal_ratio" is the frame over 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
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

// Everything the expressions read, handed to the native code at run time
// so that nothing folds to a constant: the literals as they stand in the
// expressions, and the variables' values as the interpreter reads them.
struct Inputs {
    int32_t n[12];    // 0 1 2 3 4 5 7 8 9 10 17 100
    int32_t n255;
    float f2_5, f7;   // 2.5 7.0
    int32_t flag[16];
    int32_t work2, itemwork3, temp40;
};
enum { N0, N1, N2, N3, N4, N5, N7, N8, N9, N10, N17, N100 };

// The interpreter's results: an integer, or a float where a float literal or
// FLOAT() takes part; INT() rounds to the nearest.
ScrValue Native(int k, const Inputs& in) {
    const int32_t* n = in.n;
    const int32_t* flag = in.flag;
    switch (k) {
    case 0: return ScrValue::Int(n[N1] + n[N2] * n[N3]);
    case 1: return ScrValue::Int((n[N1] + n[N2]) * n[N3]);
    case 2: return ScrValue::Int(n[N10] - n[N4] - n[N3]);
    case 3: return ScrValue::Int(n[N7] / n[N2]);
    case 4: return ScrValue::Float(in.f7 / static_cast<float>(n[N2]));
    case 5: return ScrValue::Int(flag[5] + n[N1]);
    case 6: return ScrValue::Int(flag[6] == n[N3] && flag[7] < n[N5]);
    case 7: return ScrValue::Int(in.work2 * n[N4]);
    case 8: return ScrValue::Int(std::abs(n[N0] - n[N17]) % n[N5]);
    case 9: return ScrValue::Float(static_cast<float>(static_cast<int32_t>(in.f2_5 + 0.5f)) + static_cast<float>(n[N3]));
    case 10: return ScrValue::Int((n[N1] << n[N4]) | n[N3]);
    case 11: return ScrValue::Int(!(flag[5] != n[N9]));
    case 12: return ScrValue::Int(in.itemwork3 >= n[N2]);
    case 13: return ScrValue::Int((flag[8] + n[N2]) * (flag[9] - n[N1]) / n[N3]);
    case 14: return ScrValue::Int(~n[N5] & in.n255);
    case 15: return ScrValue::Int(n[N100] - flag[5] * n[N2] + n[N1]);
    case 16: return ScrValue::Int(flag[1] || flag[2]);
    case 17: return ScrValue::Int(in.temp40 / n[N8]);
    case 18: return ScrValue::Int((((n[N1] + n[N2]) + n[N3]) + n[N4]) + n[N5]);
    default: return ScrValue::Float(in.f2_5 * static_cast<float>(n[N4]) - static_cast<float>(n[N1]));
    }
}

bool Same(const ScrValue& a, const ScrValue& b) {
    if (a.isFloat != b.isFloat) return false;
    return a.isFloat ? std::fabs(a.f - b.f) < 1e-5f : a.i == b.i;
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
    auto eval = [](const char* text) { return CalcText(fixtures::CompileExpr(text).data(), nullptr, nullptr, nullptr, -1).i; };
    Inputs in{{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 17, 100}, 255, 2.5f, 7.0f, {}, eval("WORK[2]"), eval("ITEMWORK[3]"),
              eval("TEMP[40]")};
    for (int k = 0; k < 16; ++k) in.flag[k] = GameFlagRead(k);
    // The native code must compute what the interpreter does.
    for (int k = 0; k < 20; ++k) {
        const ScrValue want = CalcText(codes[static_cast<size_t>(k)].data(), nullptr, nullptr, nullptr, -1);
        if (!Same(Native(k, in), want)) {
            state.SkipWithError((std::string("native result differs for \"") + kExpressions[k] + "\"").c_str());
            return;
        }
    }
    constexpr int kRounds = 20000;
    uint64_t scriptNs = 0, nativeNs = 0;
    for (auto _ : state) {
        uint64_t t0 = plat::NowUs();
        for (int r = 0; r < kRounds; ++r)
            for (const auto& c : codes) benchmark::DoNotOptimize(CalcText(c.data(), nullptr, nullptr, nullptr, -1));
        uint64_t t1 = plat::NowUs();
        for (int r = 0; r < kRounds; ++r) {
            // The inputs may have changed for all the compiler knows: every
            // round reads them again.
            benchmark::DoNotOptimize(in);
            for (int k = 0; k < 20; ++k) benchmark::DoNotOptimize(Native(k, in));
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
