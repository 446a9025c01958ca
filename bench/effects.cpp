// The effect manager's frame: 320 live instances of mixed kinds (sprites,
// planes, rings, domes, 16 models, 10 trails) updated and drawn into a
// counting sink, against the same 320 as effects that draw nothing (the
// manager's bare walk): ms per frame (goal under 2 ms) and the draw states
// sent per instance. And loading a container of 2,400 records against the
// bare decompression of its records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "core/bytes.h"
#include "core/lz.h"
#include "effect/efxmgr.h"
#include "fixtures/ite_writer.h"
#include "fixtures/sample_effects.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the place of the renderer. Its calls do little more than count, so the measured time is
// mostly the manager's own work.
class CountingSink : public EfxDrawSink {
public:
    void SetDrawState(int, int, int) override { ++states; }
    int AlphaRef() override { return 15; }
    // The fog flag is stored and handed back, so the manager reads what it last set.
    int FogFlag() override { return fog; }
    void SetFogFlag(int value) override { fog = value; }
    // Every call returns the start of the same buffer, which grows but never shrinks. Vertices
    // from one call must be used before the next, which may overwrite or move them. The + 1 covers
    // the remainder of the division: if a vertex had 32 bytes, 100 bytes would give 3 + 1 = 4.
    void* FrameAlloc(uint32_t bytes) override {
        if (bytes > heap.size() * sizeof(EfxVertex)) heap.resize(bytes / sizeof(EfxVertex) + 1);
        return heap.data();
    }
    void DrawPrims(int, const Matrix4&, const Matrix4&, const Matrix4&, const EfxVertex* v, int count, int,
                   const Vector4&, const Vector4&, int) override {
        vertices += count;
        // Reads the last vertex so the compiler must treat the data as used. count has to be at
        // least 1.
        benchmark::DoNotOptimize(v[count - 1].x);
    }
    void DrawModel(CObj*, const Matrix4&, const Matrix4&, const Matrix4&, const Vector4&, const Vector4&, int,
                   int) override {
        ++models;
    }
    int TextureWidth(int) override { return 64; }
    int TextureHeight(int) override { return 64; }
    std::vector<EfxVertex> heap;
    long states = 0, vertices = 0, models = 0;
    int fog = 0;
};


// The sample's effects, with a texture slot each; the model effect with the crystal.
void LoadMixed(CEfxMgr& efx, bool bare) {
    std::vector<fixtures::IteRecord> records = fixtures::SampleCommonEffects();
    for (fixtures::IteRecord& r : records) {
        r.children = {};  // no children: the 320 stay as they are started
        r.length = 1 << 20;
        // The bare variant keeps the ids and the number of records, so both managers start the
        // same instances and differ only in what those do.
        if (bare) {
            r.kind = 0;
            r.model.clear();  // nothing to load at the start
        }
    }
    const std::vector<uint8_t> bytes = fixtures::IteContainerOf(records);
    efx.LoadEfxImage(bytes.data(), bytes.size(), "bench");
    for (const fixtures::IteRecord& r : records) {
        // The distance from definition 0 turns the found pointer into an index. It relies on the
        // id being there, which holds for the records just loaded.
        EfxDef& d = efx.DefinitionAt(static_cast<int>(efx.FindDefinition(r.id) - &efx.DefinitionAt(0)));
        d.texSlot = 0;
        // Tests the changed record, so in the bare variant, where kind is 0, no model is attached.
        if (r.kind == kEfxKindModel) d.model = fixtures::ReadEffectCrystal();
    }
}

// One manager with its sink and a full set of instances. The link trails are started with pointers
// to a and b, so a Frame must stay where it was built.
struct Frame {
    CEfxMgr efx;
    CountingSink sink;
    Matrix4 view, proj;
    Matrix4 a, b;

    explicit Frame(bool bare) {
        efx.Init(nullptr, 1);
        efx.SetDrawSink(&sink);
        LoadMixed(efx, bare);
        view.Identity();
        proj.Identity();
        a.Identity();
        b.Identity();
        // The only difference between a and b, which gives the link trails two separate ends.
        b.m[14] = 1.5f;
        using E = fixtures::SampleEffects;
        // 16 models, 10 trails (5 motion, 5 link), the rest sprites, rings, domes and planes.
        const int others[4] = {E::kSpark, E::kRing, E::kAura, E::kMark};
        plat::SeedRand(5);
        // Instances 0 to 15 are crystals and 16 to 25 trails; the rest take the four other kinds
        // in turn, 26 starting at index 2. Of the trails, 21 to 25 also get the two matrices.
        for (int i = 0; i < CEfxMgr::kMaxInstances; ++i) {
            const int id = i < 16 ? E::kCrystal : i < 26 ? E::kSwing : others[i % 4];
            // A grid of 20 columns from x = -10 to 9, with a new row every 20 instances from y =
            // -8 up.
            const Vector4 at(float(i % 20) - 10.0f, float(i / 20) - 8.0f, 0.0f);
            efx.StartInstance(id, &at, (i >= 21 && i < 26) ? &a : nullptr, (i >= 21 && i < 26) ? &b : nullptr,
                              nullptr, 0.0f, nullptr, 0, -1, 0, nullptr, nullptr, -1, 1.0f);
        }
    }
    // Takes back the slots that LoadMixed set by hand. This body runs before efx is destroyed, so
    // the manager's destructor finds no texture slot set.
    ~Frame() {
        for (int i = 0; i < CEfxMgr::kMaxDefinitions; ++i) efx.DefinitionAt(i).texSlot = -1;
    }
    // One whole frame in the order update, model animation, drawing, so that every layer draws the
    // state of this frame.
    void Run() {
        efx.UpdateAll(1.0f, &view, &proj);
        efx.AnimateInstanceModels(&view, &proj);
        for (int layer = 0; layer < CEfxMgr::kLayers; ++layer) efx.Draw(layer, &view, &proj, 0);
    }
};

void EffectFrame(benchmark::State& state) {
    // CoreSystemInit is tried first; if it does not return 1, a core that is already set up is
    // accepted as well.
    if (!(CoreSystemInit() == 1 || CoreIsSetUp())) {
        state.SkipWithError("core");
        return;
    }
    Frame mixed(false), bare(true);
    double mixedMs = 0, bareMs = 0;
    long frames = 0;
    for (auto _ : state) {
        // Both variants run in each iteration, so a change in the machine's speed during the run
        // affects both sums.
        const auto t0 = Clock::now();
        mixed.Run();
        const auto t1 = Clock::now();
        bare.Run();
        const auto t2 = Clock::now();
        mixedMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bareMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++frames;
    }
    const double perFrame = mixedMs / double(frames), barePerFrame = bareMs / double(frames);
    // Averages over frames, then over instances: 192,000 states in 300 frames are 640 a frame, and
    // 2.00 for each of 320 instances.
    const double statesPerInstance = double(mixed.sink.states) / double(frames) / CEfxMgr::kMaxInstances;
    state.counters["ms_per_frame"] = perFrame;
    state.counters["bare_ms"] = barePerFrame;
    state.counters["ratio"] = barePerFrame > 0 ? perFrame / barePerFrame : 0.0;
    state.counters["states_per_instance"] = statesPerInstance;
    // Shows whether the instances lasted to the end; if some had expired, the time would be for
    // fewer than were started.
    state.counters["live"] = mixed.efx.CountLiveInstances();
    std::printf("effects frame: %.3f ms for %d instances (goal under 2 ms), bare %.3f ms, ratio %.2f, "
                "%.2f states an instance, %ld vertices and %ld models a frame\n",
                perFrame, mixed.efx.CountLiveInstances(), barePerFrame, barePerFrame > 0 ? perFrame / barePerFrame : 0.0,
                statesPerInstance, mixed.sink.vertices / frames, mixed.sink.models / frames);
}
BENCHMARK(EffectFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

void LoadContainer(benchmark::State& state) {
    if (!(CoreSystemInit() == 1 || CoreIsSetUp())) {
        state.SkipWithError("core");
        return;
    }
    // 2,400 records like the sample's, with distinct ids.
    std::vector<fixtures::IteRecord> pattern = fixtures::SampleCommonEffects();
    for (const fixtures::IteRecord& r : fixtures::SamplePartyEffects()) pattern.push_back(r);
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < CEfxMgr::kMaxDefinitions; ++i) {
        fixtures::IteRecord r = pattern[size_t(i) % pattern.size()];
        r.id = 1000000 + i;
        records.push_back(fixtures::IteRecordBytes(r));
    }
    const std::vector<uint8_t> file = fixtures::IteContainer(records);
    std::vector<uint8_t> out(kLzMaxUnpacked);
    double loadMs = 0, bareMs = 0;
    long runs = 0;
    for (auto _ : state) {
        // A new manager for each iteration, so no load finds definitions from the one before. It
        // is built before the clock starts and destroyed after the last reading.
        CEfxMgr efx;
        const auto t0 = Clock::now();
        const int ok = efx.LoadEfxImage(file.data(), file.size(), "bench");
        const auto t1 = Clock::now();
        // The bare decompression: every record's block in turn.
        size_t at = 32;
        uint32_t sum = 0;
        // A record is a 12-byte header, with the unpacked length at offset 4, and then its packed
        // block. With 200 packed bytes the record at 32 has its block at 44, and the next record
        // starts at 244. Each turn moves on by at least 12, so the walk ends even if a block
        // reports no bytes used.
        while (at + 12 <= file.size()) {
            const uint32_t length = ReadU32LE(file.data() + at + 4);
            at += 12;
            size_t used = 0;
            sum += LzReadBlock(file.data() + at, file.size() - at, out.data(), length, &used);
            at += used;
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        // Checked after the last clock reading. The count must be exact, so a load that dropped or
        // merged records is not reported as a fast one.
        if (!ok || efx.CountDefinitions() != CEfxMgr::kMaxDefinitions) state.SkipWithError("not loaded");
        loadMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        bareMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        ++runs;
    }
    state.counters["load_ms"] = loadMs / double(runs);
    state.counters["decompress_ms"] = bareMs / double(runs);
    state.counters["ratio"] = bareMs > 0 ? loadMs / bareMs : 0.0;
    std::printf("effects load: %d records (%zu bytes) in %.3f ms, bare decompression %.3f ms, ratio %.2f\n",
                CEfxMgr::kMaxDefinitions, file.size(), loadMs / double(runs), bareMs / double(runs),
                bareMs > 0 ? loadMs / bareMs : 0.0);
}
BENCHMARK(LoadContainer)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(&argc, argv) ? 0 : 1; }
