// Loading a 30,000-triangle skinned model with 64 bones and 20 motions from
// the pack archive: cold (every mesh and motion read) against a second load
// while the first is still held (shared through the registries). The ratio
// and the bytes each load reads are printed at the end of the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "core/pack.h"
#include "fixtures/it3_writer.h"
#include "fixtures/pack_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"

namespace {

constexpr int kTriangles = 30000;
constexpr int kBones = 64;
constexpr int kMotions = 20;
// Bones a motion keys: the key-motion table holds 1,152 entries, so 20
// motions of all 64 bones (1,280) could not all be shared.
constexpr int kKeyedBones = 56;
int gAlerts = 0;

struct Setup {
    std::string dir;
    size_t bodyBytes = 0;
    Setup() {
        CoreSystemInit();
        FileSystemInit();
        plat::SetAlertHandler([](const std::string&) {
            ++gAlerts;
            return true;
        });
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/benchModel_XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        dir = mkdtemp(buf.data());
        std::vector<fixtures::PackFile> files;
        files.push_back({"chr/body.it3", fixtures::BuildIt3(fixtures::SkinnedModel(kTriangles, kBones, false))});
        bodyBytes = files.back().bytes.size();
        for (int m = 0; m < kMotions; ++m) {
            char name[32];
            std::snprintf(name, sizeof(name), "chr/mot%02d.it3", m);
            files.push_back({name, fixtures::BoneMotionFile(kKeyedBones, 120, 0.5f + 0.1f * static_cast<float>(m))});
        }
        std::string error;
        if (!fixtures::WritePack(dir, files, &error)) std::fprintf(stderr, "pack: %s\n", error.c_str());
        OpenPackArchive((dir + "/data.lst").c_str(), (dir + "/data.psa").c_str());
        SetModelRoot(dir.c_str());
    }
    ~Setup() {
        ClosePackArchive();
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

Setup& Data() {
    static Setup s;
    return s;
}

// The measured load: the body, then the 20 motion files read onto it one
// after the other, as an object set loads a model and its motions.
std::vector<CObj*> LoadModelWithMotions() {
    CObj* body = NewObj();
    body->Load("chr/body.it3", 0, 0, 0, 0, 0, 0);
    for (int m = 0; m < kMotions; ++m) {
        char name[32];
        std::snprintf(name, sizeof(name), "chr/mot%02d.it3", m);
        body->LoadMotion(name, 0, 0, 0, 0);
    }
    return {body};
}

// What a loaded character keeps: the body and one tree per motion (a copy of
// the body with the motion read onto it), so every mesh and motion stays
// registered while a second copy loads.
std::vector<CObj*> HoldCharacter() {
    std::vector<CObj*> trees;
    CObj* body = NewObj();
    body->Load("chr/body.it3", 0, 0, 0, 0, 0, 0);
    trees.push_back(body);
    for (int m = 0; m < kMotions; ++m) {
        CObj* root = NewObj();
        root->Dup(body, 0, 0);
        char name[32];
        std::snprintf(name, sizeof(name), "chr/mot%02d.it3", m);
        root->LoadMotion(name, 0, 0, 0, 0);
        trees.push_back(root);
    }
    return trees;
}

void Release(std::vector<CObj*>& trees) {
    for (CObj* t : trees) DeleteObj(t);
    trees.clear();
}

struct Result {
    double ms = 0;
    double bytesRead = 0;
    double vertexBytes = 0;
};
Result gCold, gShared;

void Measure(benchmark::State& state, bool shared, Result& out) {
    Data();
    ClearModelRegistries();
    std::vector<CObj*> held;
    if (shared) held = HoldCharacter();
    const It3ReadStats before = ModelReadStats();
    std::chrono::steady_clock::duration loading{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<CObj*> c = LoadModelWithMotions();
        loading += std::chrono::steady_clock::now() - t0;
        benchmark::DoNotOptimize(c.data());
        state.PauseTiming();
        Release(c);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    out.ms = std::chrono::duration<double, std::milli>(loading).count() / n;
    out.bytesRead = static_cast<double>(ModelReadStats().bytesRead - before.bytesRead) / n;
    out.vertexBytes = static_cast<double>(ModelReadStats().vertexBytes - before.vertexBytes) / n;
    state.counters["bytes_read"] = out.bytesRead;
    state.counters["vertex_bytes"] = out.vertexBytes;
    Release(held);
    ClearModelRegistries();
}

void BM_LoadCold(benchmark::State& state) { Measure(state, false, gCold); }
void BM_LoadShared(benchmark::State& state) { Measure(state, true, gShared); }

BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShared)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gCold.ms > 0 && gShared.ms > 0) {
        std::printf("model of %d triangles, %d bones, %d motions (body file %zu bytes)\n", kTriangles, kBones, kMotions,
                    Data().bodyBytes);
        std::printf("cold load:   %.3f ms, %.0f bytes read, %.0f vertex/index bytes\n", gCold.ms, gCold.bytesRead,
                    gCold.vertexBytes);
        std::printf("shared load: %.3f ms, %.0f bytes read, %.0f vertex/index bytes\n", gShared.ms, gShared.bytesRead,
                    gShared.vertexBytes);
        std::printf("shared/cold: %.3f (goal below 0.05)\n", gShared.ms / gCold.ms);
        std::printf("alerts during the run: %d\n", gAlerts);
    }
    return 0;
}
