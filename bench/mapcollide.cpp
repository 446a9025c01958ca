// Segment tests against a map scene of about 20,000 triangles in category
// nodes (floors, floor materials, camera surfaces, water, walls, keyed walls):
// nanoseconds per GameMain::HitCheck with the point output over the
// categories the characters test, against the same segment tested on every
// collision node of the model in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

#include "field/gamemain.h"
#include "fixtures/file_layer.h"
#include "fixtures/map_model.h"
#include "libmisc/libcpu.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

using fixtures::MapModelNode;
using fixtures::Triangle;

constexpr int kSegments = 10000;
constexpr uint32_t kCharacterMask = 0x45F;

// A bumpy tile of 2 x cells x cells triangles at (x, y), raised by z.
std::vector<Triangle> Tile(int cells, float size, float x, float y, float z, uint32_t seed) {
    std::vector<Triangle> t = fixtures::Terrain(cells, size, seed);
    for (Triangle& tri : t)
        for (Vector4& v : tri.v) v = Vector4(v.x + x, v.y + y, v.z + z);
    return t;
}

struct World {
    GameMain gm;
    CObj* model = nullptr;
    std::vector<std::pair<Vector4, Vector4>> segments;  // start, delta
    int triangles = 0;

    World() {
        std::vector<MapModelNode> nodes;
        auto add = [&](const std::string& name, std::vector<Triangle> tris, int32_t key = 0) {
            MapModelNode n(name);
            triangles += static_cast<int>(tris.size());
            n.tris = std::move(tris);
            n.key = key;
            nodes.push_back(std::move(n));
        };
        // A 4 x 4 grid of 40-unit tiles (a model keeps its collision lists within
        // a byte, so the map is built of fewer, larger nodes): the floor, and the same ground again
        // as floor materials (which the characters' test does not walk).
        for (int i = 0; i < 16; ++i) {
            const float x = static_cast<float>(i % 4) * 40.0f, y = static_cast<float>(i / 4) * 40.0f;
            add("CA_floor" + std::to_string(i), Tile(16, 40.0f, x, y, 0.0f, static_cast<uint32_t>(i)));
            add("FA_mat" + std::to_string(i), Tile(16, 40.0f, x, y, 0.0f, static_cast<uint32_t>(i)));
        }
        for (int i = 0; i < 16; ++i) {
            const float x = static_cast<float>(i % 4) * 40.0f, y = static_cast<float>(i / 4) * 40.0f;
            add("CL_cam" + std::to_string(i), Tile(8, 40.0f, x, y, 6.0f, 100u + static_cast<uint32_t>(i)));
            add("WL_water" + std::to_string(i), Tile(4, 40.0f, x, y, -2.0f, 200u + static_cast<uint32_t>(i)));
        }
        for (int i = 0; i < 32; ++i) {
            const float x = 5.0f + static_cast<float>(i) * 5.0f;
            add("CT_wall" + std::to_string(i), fixtures::WallAtX(x, 10.0f, 14.0f, -1.0f, 4.0f));
        }
        for (int i = 0; i < 8; ++i)
            add("CE_gate" + std::to_string(i), fixtures::WallAtX(8.0f + 20.0f * static_cast<float>(i), 60, 64, -1, 4), -736);
        // Loaded and posed as the map change does.
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        const std::vector<uint8_t> bytes = fixtures::MapModelIt3(nodes);
        std::ofstream(dir + "/bench.it3", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        SetModelRoot(dir.c_str());
        if (!gm.LoadMapScene(Vector4(), "bench.it3", nullptr)) std::fprintf(stderr, "bench_mapcollide: no scene\n");
        gm.ApplyMapFogSet();
        model = gm.sceneRecord.mainModel;
        // Half ground probes, half rays across the map at body height.
        uint32_t r = 12345;
        auto next = [&r](float range) {
            r = r * 214013u + 2531011u;
            return static_cast<float>((r >> 16) & 0x7FFF) / 32767.0f * range;
        };
        for (int i = 0; i < kSegments; ++i) {
            const Vector4 start(next(160.0f), next(160.0f), i % 2 ? 1.0f + next(2.0f) : 10.0f);
            const Vector4 delta = i % 2 ? Vector4(next(20.0f) - 10.0f, next(20.0f) - 10.0f, 0) : Vector4(0, 0, -20.0f);
            segments.push_back({start, delta});
        }
    }
    ~World() {
        gm.ReleaseMapScene();
        SetModelRoot("");
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

World& TheWorld() {
    static World w;
    return w;
}

int RunListed(World& w) {
    int hits = 0;
    Vector4 point, normal;
    for (const auto& s : w.segments) hits += w.gm.HitCheck(s.first, s.second, &point, &normal, kCharacterMask, nullptr) != 0;
    return hits;
}

// Every collision node of the model, nearest hit to the start.
int RunWholeModel(World& w) {
    int hits = 0;
    for (const auto& s : w.segments) {
        CollisionHit hit{};
        hits += w.model->HitSegment(0x4, s.first.Add(s.second), s.first, &hit, 0, 0);
    }
    return hits;
}

void BM_HitCheckListed(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(RunListed(w));
    state.SetItemsProcessed(state.iterations() * kSegments);
}

void BM_HitSegmentWholeModel(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(RunWholeModel(w));
    state.SetItemsProcessed(state.iterations() * kSegments);
}

BENCHMARK(BM_HitCheckListed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitSegmentWholeModel)->Unit(benchmark::kMillisecond);

double NsPerQuery(int (*run)(World&), int* hits) {
    World& w = TheWorld();
    const int rounds = 5;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) *hits = run(w);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           (static_cast<double>(rounds) * kSegments);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    int listedHits = 0, wholeHits = 0;
    const double listed = NsPerQuery(RunListed, &listedHits), whole = NsPerQuery(RunWholeModel, &wholeHits);
    std::printf("%d triangles, %d segments (%d and %d hits): HitCheck with the point %.0f ns a query; every "
                "collision node of the model %.0f ns; ratio %.2f\n",
                TheWorld().triangles, kSegments, listedHits, wholeHits, listed, whole, listed / whole);
    benchmark::Shutdown();
    return 0;
}

