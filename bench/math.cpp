// Hot math paths against GLM in the same run: matrix product, point
// transform over 10,000 points, quaternion slerp. The engine's versions keep
// their not-a-number alert checks. Prints engine time / GLM time per pair
// (below 1.5 is the goal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/math_matrix.h"
#include "core/math_quaternion.h"

namespace {

constexpr int kMatrices = 1024;
constexpr int kPoints = 10000;
constexpr int kQuats = 1024;

float Noise(int i) { return static_cast<float>((i * 7919) % 2003) / 1001.0f - 1.0f; }

std::vector<Matrix4> EngineMatrices(int salt) {
    std::vector<Matrix4> ms(kMatrices);
    for (int i = 0; i < kMatrices; ++i)
        for (int e = 0; e < 16; ++e) ms[i].m[e] = Noise(i * 16 + e + salt);
    return ms;
}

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
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrices);
}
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
        for (int i = 0; i < kPoints; ++i) out[i] = m * glm::vec4(in[i], 1.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformCoord_Glm);

// Both transforms in every iteration, so a busy machine slows both alike; the
// fastest pass of each is compared.
double g_pairedTransformRatio = 0.0;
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
    double bestEngine = 1e30, bestGlm = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) TransformCoord(out[i], in[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPoints; ++i) gout[i] = gm * glm::vec4(gin[i], 1.0f);
        benchmark::DoNotOptimize(gout.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        bestEngine = std::min(bestEngine, std::chrono::duration<double>(t1 - t0).count());
        bestGlm = std::min(bestGlm, std::chrono::duration<double>(t2 - t1).count());
    }
    g_pairedTransformRatio = bestGlm > 0 ? bestEngine / bestGlm : 0.0;
    state.counters["ratio"] = g_pairedTransformRatio;
}
BENCHMARK(BM_TransformCoord_Paired);

// Pairs of unit quaternions far enough apart that the spherical path runs.
template <typename Q, typename Make>
std::vector<Q> Quats(int salt, Make make) {
    std::vector<Q> qs;
    qs.reserve(kQuats);
    for (int i = 0; i < kQuats; ++i) {
        glm::vec4 v(Noise(4 * i + salt), Noise(4 * i + 1 + salt), Noise(4 * i + 2 + salt), Noise(4 * i + 3 + salt));
        if (glm::length(v) < 1e-3f) v = glm::vec4(0, 0, 0, 1);
        v = glm::normalize(v);
        qs.push_back(make(v));
    }
    return qs;
}

void BM_QuaternionSlerp_Engine(benchmark::State& state) {
    auto make = [](glm::vec4 v) { return Quaternion(v.x, v.y, v.z, v.w); };
    auto a = Quats<Quaternion>(11, make), b = Quats<Quaternion>(97, make);
    std::vector<Quaternion> out(kQuats);
    for (auto _ : state) {
        for (int i = 0; i < kQuats; ++i)
            QuaternionSlerp(out[i], a[i], b[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuats);
}
BENCHMARK(BM_QuaternionSlerp_Engine);

void BM_QuaternionSlerp_Glm(benchmark::State& state) {
    auto make = [](glm::vec4 v) { return glm::quat(v.w, v.x, v.y, v.z); };
    auto a = Quats<glm::quat>(11, make), b = Quats<glm::quat>(97, make);
    std::vector<glm::quat> out(kQuats);
    for (auto _ : state) {
        for (int i = 0; i < kQuats; ++i) out[i] = glm::slerp(a[i], b[i], static_cast<float>(i & 63) * (1.0f / 64.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuats);
}
BENCHMARK(BM_QuaternionSlerp_Glm);

// Console output plus the per-pair ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nengine / GLM time (goal: at most 1.5)\n");
        for (const char* name : {"MatrixMultiply", "TransformCoord", "QuaternionSlerp"}) {
            auto e = times_.find(std::string("BM_") + name + "_Engine");
            auto g = times_.find(std::string("BM_") + name + "_Glm");
            if (e == times_.end() || g == times_.end() || g->second <= 0.0) continue;
            std::printf("  %-16s %.2f\n", name, e->second / g->second);
        }
        if (g_pairedTransformRatio > 0)
            std::printf("  %-16s %.2f  (same iterations, fastest pass of each)\n", "TransformCoord", g_pairedTransformRatio);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
