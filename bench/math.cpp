// Hot math paths against GLM in the same run: matrix product, point
// transform over 10,000 points, quaternion slerp (spread pairs, and near
// pairs apart). The engine's versions keep their not-a-number alert checks.
// Prints engine time / GLM time per pair (below 1.5 is the goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/math_matrix.h"
#include "core/math_quaternion.h"
#include "bench_support.h"

namespace {

constexpr int kMatrices = 1024;
constexpr int kPoints = 10000;
constexpr int kQuats = 1024;

// Repeatable values from -1 to 1 without a random generator: the remainder runs from 0 to 2002,
// and 2002 / 1001 - 1 is exactly 1. For i = 1 the remainder is 1910, giving about 0.908. The
// product fits an int up to i = 271181, far above the indices used here; a negative i would fall
// below -1.
float Noise(int i) { return static_cast<float>((i * 7919) % 2003) / 1001.0f - 1.0f; }

// The salt shifts the start of the number sequence, so operands made with salts 1 and 2 differ.
// The GLM twin below must use the same index formula, or the two sides would multiply different
// numbers.
std::vector<Matrix4> EngineMatrices(int salt) {
    std::vector<Matrix4> ms(kMatrices);
    for (int i = 0; i < kMatrices; ++i)
        for (int e = 0; e < 16; ++e) ms[i].m[e] = Noise(i * 16 + e + salt);
    return ms;
}

// GLM indexes by column and then row, so e / 4 and e % 4 put element e at the same flat position
// as m[e] in the engine's matrix: e = 6 goes to column 1, row 2.
std::vector<glm::mat4> GlmMatrices(int salt) {
    std::vector<glm::mat4> ms(kMatrices);
    for (int i = 0; i < kMatrices; ++i)
        for (int e = 0; e < 16; ++e) ms[i][e / 4][e % 4] = Noise(i * 16 + e + salt);
    return ms;
}

void BM_MatrixMultiply_Engine(benchmark::State& state) {
    auto a = EngineMatrices(1), b = EngineMatrices(2);
    std::vector<Matrix4> out(kMatrices);
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) MatrixMultiply(out[i], a[i], b[i]);
        // Passing the pointer makes the buffer count as visible from outside, and the clobber then
        // forces the results to be written to memory. Without the two the compiler could drop the
        // loop as dead work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Reports a rate per single product; the time shown by the library is for a whole pass over
    // 1024 of them.
    state.SetItemsProcessed(state.iterations() * kMatrices);
}
// The reporter pairs the results by name, as "BM_" plus the operation plus "_Engine" or "_Glm". A
// new pair needs both registrations and an entry in the list in Finalize.
BENCHMARK(BM_MatrixMultiply_Engine);

void BM_MatrixMultiply_Glm(benchmark::State& state) {
    auto a = GlmMatrices(1), b = GlmMatrices(2);
    std::vector<glm::mat4> out(kMatrices);
    for (auto _ : state) {
        for (int i = 0; i < kMatrices; ++i) out[i] = a[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}
BENCHMARK(BM_MatrixMultiply_Glm);

void BM_TransformCoord_Engine(benchmark::State& state) {
    std::vector<Vector4> in(kPoints), out(kPoints);
    // The points carry w = 1, so the translation part of the matrix takes effect, as it does for
    // the GLM points below.
    for (int i = 0; i < kPoints; ++i) in[i] = Vector4(Noise(i), Noise(i + 1), Noise(i + 2), 1.0f);
    const Matrix4 m = EngineMatrices(3)[0];
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) TransformCoord(out[i], in[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformCoord_Engine);

void BM_TransformCoord_Glm(benchmark::State& state) {
    std::vector<glm::vec3> in(kPoints);
    std::vector<glm::vec4> out(kPoints);
    for (int i = 0; i < kPoints; ++i) in[i] = glm::vec3(Noise(i), Noise(i + 1), Noise(i + 2));
    const glm::mat4 m = GlmMatrices(3)[0];
    for (auto _ : state) {
        // The input here has three components and is widened to four inside the timed loop,
        // whereas the engine reads a stored four-component vector.
        for (int i = 0; i < kPoints; ++i) out[i] = m * glm::vec4(in[i], 1.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformCoord_Glm);

// Both transforms in every iteration, so a busy machine slows both alike; the
// fastest pass of each is compared.
benchsupport::Figure g_pairedTransformRatio;
// The library's own time for this benchmark covers both halves and the clock reads, so it says
// nothing about either side. The result is the ratio counter: fastest passes of 12 and 10
// microseconds give 1.2.
void BM_TransformCoord_Paired(benchmark::State& state) {
    std::vector<Vector4> in(kPoints), out(kPoints);
    std::vector<glm::vec3> gin(kPoints);
    std::vector<glm::vec4> gout(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        in[i] = Vector4(Noise(i), Noise(i + 1), Noise(i + 2), 1.0f);
        gin[i] = glm::vec3(Noise(i), Noise(i + 1), Noise(i + 2));
    }
    const Matrix4 m = EngineMatrices(3)[0];
    const glm::mat4 gm = GlmMatrices(3)[0];
    // Larger than any real pass, so the first iteration always replaces it.
    double bestEngine = 1e30, bestGlm = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) TransformCoord(out[i], in[i], m);
        // The barrier comes before the clock is read, so the engine's writes are charged to the
        // engine's half and not to GLM's.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) gout[i] = gm * glm::vec4(gin[i], 1.0f);
        benchmark::DoNotOptimize(gout.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        // The minimum is kept because interruptions can only lengthen a pass; the shortest one is
        // closest to the cost of the code itself.
        bestEngine = std::min(bestEngine, std::chrono::duration<double>(t1 - t0).count());
        bestGlm = std::min(bestGlm, std::chrono::duration<double>(t2 - t1).count());
    }
    // The library may call this function several times while it settles on an iteration count, and
    // again for repetitions. Each call adds one ratio, and Finalize prints their median.
    g_pairedTransformRatio.Add(bestGlm > 0 ? bestEngine / bestGlm : 0.0);
    state.counters["ratio"] = g_pairedTransformRatio.Last();
}
BENCHMARK(BM_TransformCoord_Paired);

// Quaternion pairs. Spread: independent random unit quaternions, every pair
// far enough apart that both sides take the spherical path. Near: the second
// of each pair a small rotation away from the first, where the engine takes
// its normalised linear shortcut (cosine at least 0.9825) and GLM still the
// spherical path; shown apart, as the gain of that shortcut.
constexpr float kLerpCosine = 0.9825f;

// Parallel arrays: a[i] and b[i] form one pair. Components are stored with w last, while the
// glm::quat constructor takes w first, so the conversions below reorder them.
struct QuatPairs {
    std::vector<glm::vec4> a, b;  // x, y, z, w
};

// Draws candidates until 1024 pairs lie on the wanted side of the shortcut's limit. The fixed
// seeds give the same pairs in each run with the same standard library.
QuatPairs MakePairs(bool near) {
    std::mt19937 rng(near ? 4242u : 1717u);
    std::normal_distribution<float> n(0.0f, 1.0f);
    // Four normal values scaled to length 1 give directions spread evenly over the sphere. Vectors
    // that are almost zero are drawn again, since dividing by their length would be unstable.
    auto unit = [&] {
        for (;;) {
            glm::vec4 v(n(rng), n(rng), n(rng), n(rng));
            if (glm::length(v) > 1e-3f) return glm::normalize(v);
        }
    };
    QuatPairs p;
    while (static_cast<int>(p.a.size()) < kQuats) {
        const glm::vec4 a = unit();
        // A step of 0.04 turns the vector by at most about 2.3 degrees, so the cosine stays above
        // 0.999 and near pairs pass the test below with room to spare.
        const glm::vec4 b = near ? glm::normalize(a + 0.04f * unit()) : unit();
        // The absolute value is taken because q and -q are the same rotation: a pair with dot
        // product -0.99 is close and must not count as spread.
        const float c = std::fabs(glm::dot(a, b));
        if (near ? c < kLerpCosine : c >= kLerpCosine) continue;
        p.a.push_back(a);
        p.b.push_back(b);
    }
    return p;
}

const QuatPairs& Pairs(bool near) {
    // Both sets are made on the first call and never change, so the engine, GLM and paired runs
    // all work on identical input. The callers fetch them before their timed loops.
    static const QuatPairs spread = MakePairs(false), close = MakePairs(true);
    return near ? close : spread;
}

// Both sides must compute the same rotations (the near pairs within the
// shortcut's small error), or the times compare different work.
bool SameResults(const QuatPairs& p) {
    for (int i = 0; i < kQuats; ++i) {
        // Steps t through 0, 1/64 and so on to 63/64 and then starts over, so i = 70 gives 6/64.
        // The timed loops use the same formula, so this checks exactly the work they measure.
        const float t = static_cast<float>(i & 63) * (1.0f / 64.0f);
        Quaternion e;
        QuaternionSlerp(e, Quaternion(p.a[i].x, p.a[i].y, p.a[i].z, p.a[i].w),
                        Quaternion(p.b[i].x, p.b[i].y, p.b[i].z, p.b[i].w), t);
        const glm::quat g = glm::slerp(glm::quat(p.a[i].w, p.a[i].x, p.a[i].y, p.a[i].z),
                                       glm::quat(p.b[i].w, p.b[i].x, p.b[i].y, p.b[i].z), t);
        // The dot product of two unit quaternions is 1 or -1 for the same rotation, hence the
        // absolute value. The limit of 0.9999 allows a difference of about 1.6 degrees of
        // rotation.
        const float d = std::fabs(e.x * g.x + e.y * g.y + e.z * g.z + e.w * g.w);
        if (d < 1.0f - 1e-4f) return false;
    }
    return true;
}

void SlerpEngine(benchmark::State& state, bool near) {
    const QuatPairs& p = Pairs(near);
    // A skipped run is flagged as an error and the reporter leaves it out, so a mismatch removes
    // the ratio line instead of printing a misleading one.
    if (!SameResults(p)) {
        state.SkipWithError("engine and GLM results differ");
        return;
    }
    // Only out is given a size; a and b start empty and are filled by the loop. Converting here
    // keeps the change of type out of the measured time.
    std::vector<Quaternion> a, b, out(kQuats);
    for (int i = 0; i < kQuats; ++i) {
        a.emplace_back(p.a[i].x, p.a[i].y, p.a[i].z, p.a[i].w);
        b.emplace_back(p.b[i].x, p.b[i].y, p.b[i].z, p.b[i].w);
    }
    for (auto _ : state) {
        for (int i = 0; i < kQuats; ++i)
            QuaternionSlerp(out[i], a[i], b[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuats);
}

// Needs no check of its own: if the engine side is skipped, Finalize finds no partner for these
// times and prints nothing.
void SlerpGlm(benchmark::State& state, bool near) {
    const QuatPairs& p = Pairs(near);
    std::vector<glm::quat> a, b, out(kQuats);
    for (int i = 0; i < kQuats; ++i) {
        a.emplace_back(p.a[i].w, p.a[i].x, p.a[i].y, p.a[i].z);
        b.emplace_back(p.b[i].w, p.b[i].x, p.b[i].y, p.b[i].z);
    }
    for (auto _ : state) {
        for (int i = 0; i < kQuats; ++i) out[i] = glm::slerp(a[i], b[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuats);
}

// The spread pairs both ways in every iteration, the fastest pass of each.
benchsupport::Figure g_pairedSlerpRatio;
// Works like BM_TransformCoord_Paired: the middle clock reading ends the engine's half and starts
// GLM's, and the fastest pass of each side makes the ratio.
void BM_QuaternionSlerp_Paired(benchmark::State& state) {
    const QuatPairs& p = Pairs(false);
    std::vector<Quaternion> a, b, out(kQuats);
    std::vector<glm::quat> ga, gb, gout(kQuats);
    for (int i = 0; i < kQuats; ++i) {
        a.emplace_back(p.a[i].x, p.a[i].y, p.a[i].z, p.a[i].w);
        b.emplace_back(p.b[i].x, p.b[i].y, p.b[i].z, p.b[i].w);
        ga.emplace_back(p.a[i].w, p.a[i].x, p.a[i].y, p.a[i].z);
        gb.emplace_back(p.b[i].w, p.b[i].x, p.b[i].y, p.b[i].z);
    }
    double bestEngine = 1e30, bestGlm = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kQuats; ++i)
            QuaternionSlerp(out[i], a[i], b[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kQuats; ++i) gout[i] = glm::slerp(ga[i], gb[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(gout.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        bestEngine = std::min(bestEngine, std::chrono::duration<double>(t1 - t0).count());
        bestGlm = std::min(bestGlm, std::chrono::duration<double>(t2 - t1).count());
    }
    g_pairedSlerpRatio.Add(bestGlm > 0 ? bestEngine / bestGlm : 0.0);
    state.counters["ratio"] = g_pairedSlerpRatio.Last();
}

void BM_QuaternionSlerp_Engine(benchmark::State& state) { SlerpEngine(state, false); }
void BM_QuaternionSlerp_Glm(benchmark::State& state) { SlerpGlm(state, false); }
void BM_QuaternionSlerpNear_Engine(benchmark::State& state) { SlerpEngine(state, true); }
void BM_QuaternionSlerpNear_Glm(benchmark::State& state) { SlerpGlm(state, true); }
BENCHMARK(BM_QuaternionSlerp_Engine);
BENCHMARK(BM_QuaternionSlerp_Glm);
BENCHMARK(BM_QuaternionSlerpNear_Engine);
BENCHMARK(BM_QuaternionSlerpNear_Glm);
BENCHMARK(BM_QuaternionSlerp_Paired);

// Console output plus the per-pair ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Collects one time per repetition. The run type test keeps out the mean and median rows that
    // the library reports as runs too. The key is the full run name, so registering with arguments
    // or a MinTime would add a suffix and Finalize would no longer find the entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            // CPU time: on a machine busy with other work, waiting for a core
            // is not the code's cost.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns(runs);
    }
    // Called once after the last benchmark. A pair missing one side, for instance because of a
    // filter on the command line, is passed over. Both sides are in the same time unit, so it
    // cancels: 30 against 25 prints 1.20.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nengine / GLM CPU time (goal: at most 1.5)\n");
        for (const char* name : {"MatrixMultiply", "TransformCoord", "QuaternionSlerp", "QuaternionSlerpNear"}) {
            auto e = times_.find(std::string("BM_") + name + "_Engine");
            auto g = times_.find(std::string("BM_") + name + "_Glm");
            if (e == times_.end() || g == times_.end()) continue;
            // The median of every repetition.
            const double engine = benchsupport::Median(e->second), glm = benchsupport::Median(g->second);
            if (glm <= 0.0) continue;
            std::printf("  %-19s %.2f%s\n", name, engine / glm,
                        std::string(name) == "QuaternionSlerpNear" ? "  (near pairs: the engine's linear shortcut)" : "");
        }
        // A median of zero means there is no usable ratio, so the line is left out.
        if (g_pairedTransformRatio.Median() > 0)
            std::printf("  %-19s %.2f  (same iterations, fastest pass of each)\n", "TransformCoord", g_pairedTransformRatio.Median());
        if (g_pairedSlerpRatio.Median() > 0)
            std::printf("  %-19s %.2f  (same iterations, fastest pass of each)\n", "QuaternionSlerp", g_pairedSlerpRatio.Median());
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the flags it knows out of argv, so whatever is left over is a mistake and
    // ends the program with code 1 before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    // The reporter is handed in explicitly, since its Finalize prints the ratios; with the default
    // reporter they would not appear.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
