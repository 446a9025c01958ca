// Loading a skinned model with 64 bones and 20 motions from the pack archive.
// Cold: models of 30,000, 60,000 and 120,000 triangles, loaded in turn in
// every iteration so that a busy machine slows all three alike; each doubling
// of the triangles should cost at most 2.2 times the time. Shared: a second
// load of the 30,000-triangle model while the first is still held (meshes
// and motions shared through the registries), in rounds with cold loads of
// the same model so that the two are compared under the same conditions.
// First: the first load of each size in a process of its own, started for it
// (this program again, with --first-load), where nothing was loaded before:
// the heap, the C library's heap and the registries start empty, as at the
// game's start. Medians of the single loads are compared; CPU time and page
// faults are the loading thread's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "fixtures/it3_writer.h"
#include "fixtures/pack_writer.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/msgchan.h"
#include "platform/usage.h"

namespace {

constexpr int kSizes[] = {30000, 60000, 120000};
constexpr int kSizeCount = 3;
constexpr int kBones = 64;
constexpr int kMotions = 20;
// Bones a motion keys: the key-motion table holds 1,152 entries, so 20
// motions of all 64 bones (1,280) could not all be shared.
constexpr int kKeyedBones = 56;
int gAlerts = 0;

// Pack names are 8.3: "body30k" and so on.
std::string BodyName(int triangles) { return "chr/body" + std::to_string(triangles / 1000) + "k.it3"; }
std::string MotionName(int m) {
    char name[32];
    std::snprintf(name, sizeof(name), "chr/mot%02d.it3", m);
    return name;
}

std::string gSelf;  // this program, for the fresh processes

struct Setup {
    std::string dir;
    size_t bodyBytes[kSizeCount] = {};
    // Kept for the run: freeing these large blocks would change how the C
    // library places the loads' blocks later.
    std::vector<fixtures::PackFile> files;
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
        for (int s = 0; s < kSizeCount; ++s) {
            files.push_back({BodyName(kSizes[s]), fixtures::BuildIt3(fixtures::SkinnedModel(kSizes[s], kBones, false))});
            bodyBytes[s] = files.back().bytes.size();
        }
        for (int m = 0; m < kMotions; ++m)
            files.push_back({MotionName(m), fixtures::BoneMotionFile(kKeyedBones, 120, 0.5f + 0.1f * static_cast<float>(m))});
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
CObj* LoadModelWithMotions(const std::string& body) {
    CObj* obj = NewObj();
    obj->Load(body.c_str(), 0, 0, 0, 0, 0, 0);
    for (int m = 0; m < kMotions; ++m) obj->LoadMotion(MotionName(m).c_str(), 0, 0, 0, 0);
    return obj;
}

// What a loaded character keeps: the body and one tree per motion (a copy of
// the body with the motion read onto it), so every mesh and motion stays
// registered while a second copy loads.
std::vector<CObj*> HoldCharacter(const std::string& body) {
    std::vector<CObj*> trees;
    CObj* obj = NewObj();
    obj->Load(body.c_str(), 0, 0, 0, 0, 0, 0);
    trees.push_back(obj);
    for (int m = 0; m < kMotions; ++m) {
        CObj* root = NewObj();
        root->Dup(obj, 0, 0);
        root->LoadMotion(MotionName(m).c_str(), 0, 0, 0, 0);
        trees.push_back(root);
    }
    return trees;
}

void Release(std::vector<CObj*>& trees) {
    for (CObj* t : trees) DeleteObj(t);
    trees.clear();
}

struct Sample {
    double ms = 0, cpuMs = 0, faults = 0, bytesRead = 0, vertexBytes = 0;
};

// Medians over the loads of one kind.
struct Loads {
    std::vector<Sample> all;
    Sample Median() const {
        Sample m;
        auto field = [&](double Sample::*f) {
            std::vector<double> v;
            for (const Sample& s : all) v.push_back(s.*f);
            return benchsupport::Median(v);
        };
        m.ms = field(&Sample::ms);
        m.cpuMs = field(&Sample::cpuMs);
        m.faults = field(&Sample::faults);
        m.bytesRead = field(&Sample::bytesRead);
        m.vertexBytes = field(&Sample::vertexBytes);
        return m;
    }
};
Loads gCold[kSizeCount], gShared;

// One timed load; the release that follows is not timed.
void TimedLoad(benchmark::State& state, const std::string& body, Loads& into) {
    const It3ReadStats before = ModelReadStats();
    const plat::ThreadUsage u0 = plat::ThreadUsageNow();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<CObj*> c{LoadModelWithMotions(body)};
    const auto t1 = std::chrono::steady_clock::now();
    const plat::ThreadUsage u1 = plat::ThreadUsageNow();
    benchmark::DoNotOptimize(c.data());
    state.PauseTiming();
    Sample s;
    s.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    s.cpuMs = u1.cpuMs - u0.cpuMs;
    s.faults = static_cast<double>(u1.minorFaults - u0.minorFaults + u1.majorFaults - u0.majorFaults);
    s.bytesRead = static_cast<double>(ModelReadStats().bytesRead - before.bytesRead);
    s.vertexBytes = static_cast<double>(ModelReadStats().vertexBytes - before.vertexBytes);
    into.all.push_back(s);
    if (s.bytesRead == 0) state.SkipWithError("nothing was read: the pack is missing");
    Release(c);
    state.ResumeTiming();
}

Loads gFirst[kSizeCount];

// The child's side: opens the pack in dir, loads the body once and writes
// "ms cpu_ms faults" to out. 0 when it could.
int FirstLoadChild(const char* dir, const char* body, const char* out) {
    CoreSystemInit();
    FileSystemInit();
    plat::SetAlertHandler([](const std::string&) { return true; });
    const std::string d = dir;
    OpenPackArchive((d + "/data.lst").c_str(), (d + "/data.psa").c_str());
    SetModelRoot(dir);
    const plat::ThreadUsage u0 = plat::ThreadUsageNow();
    const auto t0 = std::chrono::steady_clock::now();
    CObj* obj = LoadModelWithMotions(body);
    const auto t1 = std::chrono::steady_clock::now();
    const plat::ThreadUsage u1 = plat::ThreadUsageNow();
    const bool ok = ModelReadStats().bytesRead > 0;
    DeleteObj(obj);
    std::ofstream f(out);
    f << std::chrono::duration<double, std::milli>(t1 - t0).count() << " " << (u1.cpuMs - u0.cpuMs) << " "
      << (u1.minorFaults - u0.minorFaults + u1.majorFaults - u0.majorFaults) << "\n";
    ClosePackArchive();
    return ok && f ? 0 : 1;
}

// The parent's side: one fresh process per size in every iteration.
void BM_FirstLoadFreshProcess(benchmark::State& state) {
    Data();
    const std::string out = Data().dir + "/first.txt";
    for (auto _ : state)
        for (int s = 0; s < kSizeCount; ++s) {
            std::remove(out.c_str());
            const pid_t pid = plat::StartProcess({gSelf, "--first-load", Data().dir, BodyName(kSizes[s]), out});
            while (pid > 0 && plat::ProcessRunning(pid)) plat::SleepMs(1);
            Sample x;
            std::ifstream f(out);
            if (pid <= 0 || !(f >> x.ms >> x.cpuMs >> x.faults)) {
                state.SkipWithError("the fresh process did not load the model");
                return;
            }
            gFirst[s].all.push_back(x);
        }
    for (int s = 0; s < kSizeCount; ++s)
        state.counters[std::to_string(kSizes[s] / 1000) + "k_ms"] = gFirst[s].Median().ms;
}

void BM_LoadCold(benchmark::State& state) {
    Data();
    ClearModelRegistries();
    // One untimed load of each first: the heap and the file cache reach the
    // state they keep for the rest of the run.
    for (int s = 0; s < kSizeCount; ++s) {
        std::vector<CObj*> c{LoadModelWithMotions(BodyName(kSizes[s]))};
        Release(c);
    }
    for (Loads& l : gCold) l.all.clear();
    for (auto _ : state)
        for (int s = 0; s < kSizeCount; ++s) TimedLoad(state, BodyName(kSizes[s]), gCold[s]);
    for (int s = 0; s < kSizeCount; ++s) {
        const Sample m = gCold[s].Median();
        const std::string k = std::to_string(kSizes[s] / 1000) + "k_";
        state.counters[k + "ms"] = m.ms;
        state.counters[k + "cpu_ms"] = m.cpuMs;
        state.counters[k + "faults"] = m.faults;
    }
    ClearModelRegistries();
}

// Rounds of cold and shared loads of the 30,000-triangle model, so that both
// meet the same machine: a few cold loads with nothing held, then the
// character held and as many shared loads, then released again.
constexpr int kLoadsPerRound = 4;
Loads gRoundCold;

void BM_LoadSharedAgainstCold(benchmark::State& state) {
    Data();
    ClearModelRegistries();
    const std::string body = BodyName(kSizes[0]);
    gShared.all.clear();
    gRoundCold.all.clear();
    for (auto _ : state) {
        for (int k = 0; k < kLoadsPerRound; ++k) TimedLoad(state, body, gRoundCold);
        state.PauseTiming();
        std::vector<CObj*> held = HoldCharacter(body);
        state.ResumeTiming();
        for (int k = 0; k < kLoadsPerRound; ++k) TimedLoad(state, body, gShared);
        state.PauseTiming();
        Release(held);
        state.ResumeTiming();
    }
    const Sample m = gShared.Median(), c = gRoundCold.Median();
    state.counters["shared_ms"] = m.ms;
    state.counters["cold_ms"] = c.ms;
    state.counters["shared_bytes_read"] = m.bytesRead;
    state.counters["shared_vertex_bytes"] = m.vertexBytes;
    ClearModelRegistries();
}

BENCHMARK(BM_FirstLoadFreshProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadSharedAgainstCold)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--first-load") == 0) return FirstLoadChild(argv[2], argv[3], argv[4]);
    gSelf = argv[0];
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    for (int s = 0; s < kSizeCount; ++s) {
        if (gFirst[s].all.empty()) continue;
        const Sample f = gFirst[s].Median();
        std::printf("first load in a fresh process %6d triangles: %7.3f ms, CPU %7.3f ms, %5.0f page faults "
                    "(medians of %zu processes)\n",
                    kSizes[s], f.ms, f.cpuMs, f.faults, gFirst[s].all.size());
        if (s > 0 && !gFirst[s - 1].all.empty()) {
            const Sample e = gFirst[s - 1].Median();
            std::printf("  first loads %dk / %dk triangles: time %.2f, CPU %.2f (goal: at most 2.2)\n", kSizes[s] / 1000,
                        kSizes[s - 1] / 1000, f.ms / e.ms, f.cpuMs / e.cpuMs);
        }
    }
    std::printf("skinned model, %d bones, %d motions; medians of %zu cold loads of each size\n", kBones, kMotions,
                gCold[0].all.size());
    Sample cold[kSizeCount];
    for (int s = 0; s < kSizeCount; ++s) {
        cold[s] = gCold[s].Median();
        if (gCold[s].all.empty()) continue;
        std::printf("cold %6d triangles (body file %7zu bytes): %7.3f ms, CPU %7.3f ms, %5.0f page faults, "
                    "%.0f bytes read, %.0f vertex/index bytes\n",
                    kSizes[s], Data().bodyBytes[s], cold[s].ms, cold[s].cpuMs, cold[s].faults, cold[s].bytesRead,
                    cold[s].vertexBytes);
    }
    for (int s = 1; s < kSizeCount; ++s)
        if (cold[s - 1].ms > 0 && cold[s - 1].cpuMs > 0)
            std::printf("%dk / %dk triangles: time %.2f, CPU %.2f (goal: at most 2.2)\n", kSizes[s] / 1000,
                        kSizes[s - 1] / 1000, cold[s].ms / cold[s - 1].ms, cold[s].cpuMs / cold[s - 1].cpuMs);
    if (!gShared.all.empty() && !gRoundCold.all.empty()) {
        const Sample sh = gShared.Median(), c = gRoundCold.Median();
        std::printf("shared %d triangles: %.3f ms, CPU %.3f ms, %.0f bytes read, %.0f vertex/index bytes; cold in the "
                    "same rounds %.3f ms, CPU %.3f ms (medians of %zu each)\n",
                    kSizes[0], sh.ms, sh.cpuMs, sh.bytesRead, sh.vertexBytes, c.ms, c.cpuMs, gShared.all.size());
        std::printf("shared / cold: time %.3f, CPU %.3f (goal below 0.04)\n", sh.ms / c.ms, sh.cpuMs / c.cpuMs);
    }
    std::printf("alerts during the run: %d\n", gAlerts);
    return 0;
}
