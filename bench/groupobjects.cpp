// Group objects: one field step of 20,000 units in 400 cells
// (UpdateGroupObjects and 512 HitTestGroupObjects) in microseconds, against
// the same 512 tests run over every unit without the cells; and the
// "GROUPOBJ" placement over a 200 x 200 node with unit cells in
// milliseconds with its ray count, against the same number of bare rays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actor/charmgr.h"
#include "app/pools.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/groupobjects.h"
#include "field/map/groupplace.h"
#include "fixtures/file_layer.h"
#include "fixtures/map_model.h"
#include "libmisc/libcpu.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

// Measures two jobs, each beside a baseline: hit tests against units sorted into cells, and the
// placing of a group over a terrain node. Units and Placement each own a GameMain and are built on
// first use, with Units always first because it starts the core system and the pools. Only one
// GameMain is current at a time, so code that switches between the two jobs must set the right one
// before it measures. After the benchmarks main repeats the jobs through Micros to get the numbers
// for its two summary lines.
constexpr int kCellsPerSide = 20;  // 400 cells
constexpr int kUnitsPerCell = 50;  // 20,000 units
constexpr float kCellSize = 5.0f;
constexpr int kQueries = 512;
constexpr float kNodeSize = 200.0f;

// Looks at the middle of the 100 x 100 field that the cells cover.
class FixedCamera : public GameCamera {
public:
    Vector4 GetTarget() override { return Vector4(50, 50, 0); }
};

struct Units {
    GameMain gm;
    FixedCamera camera;
    CCharMgr* walker = nullptr;
    GroupObject* group = nullptr;
    std::vector<Vector4> queries;

    Units() {
        CoreSystemInit();
        InitGamePools();
        gm.camera = &camera;
        SetCurrentGameMain(&gm);
        walker = new CCharMgr();
        walker->collR = 0.5f;
        group = AddGroupObject();
        GroupSetup s;
        s.unitWidth = s.unitDepth = 0.5f;
        s.kind = 1;
        s.p[0] = -1;
        s.q = 1;
        s.cellCount = kCellsPerSide * kCellsPerSide;
        CreateGroupObject(group, s, 0);
        // A fixed seed and a small linear generator give the same sequence on every run. The
        // product wraps at 32 bits, and 15 bits of it are scaled to 0..range, both ends included.
        // The first step from 777 yields 2575, so next(4.5f) returns about 0.354.
        uint32_t r = 777;
        auto next = [&r](float range) {
            r = r * 214013u + 2531011u;
            return static_cast<float>((r >> 16) & 0x7FFF) / 32767.0f * range;
        };
        for (int k = 0; k < s.cellCount; ++k) {
            // Cells run along x first: cell 45 is column 5 of row 2, with its corner at (25, 10).
            const float x0 = static_cast<float>(k % kCellsPerSide) * kCellSize;
            const float y0 = static_cast<float>(k / kCellsPerSide) * kCellSize;
            group->SetCell(k, Vector4(x0, y0, -1, 0), Vector4(x0 + kCellSize, y0 + kCellSize, 2, 0), kUnitsPerCell, 0,
                           0, 0, -1, 0, -1, 0, 0, 1);
            // Units keep half their size inside their cell, as the placement's widened cells do.
            for (int u = 0; u < kUnitsPerCell; ++u)
                group->SetUnit(k, u, Vector4(x0 + 0.25f + next(kCellSize - 0.5f), y0 + 0.25f + next(kCellSize - 0.5f), 0, 0), 0);
        }
        // The queries are drawn over the whole field, and both kinds of step reuse the same list.
        for (int q = 0; q < kQueries; ++q) queries.push_back(Vector4(next(100.0f), next(100.0f), 0.5f, 0));
    }
};

Units& TheUnits() {
    static Units u;
    return u;
}

int StepWithCells(Units& w) {
    UpdateGroupObjects(1.0f);
    int hits = 0;
    for (const Vector4& q : w.queries) hits += HitTestGroupObjects(w.walker, q);
    return hits;
}

// The baseline: the same box test over every unit, no cell culling.
int StepEveryUnit(Units& w) {
    // The update is part of this step too, so the two timings differ only in the hit tests.
    UpdateGroupObjects(1.0f);
    int hits = 0;
    const GroupObject& g = *w.group;
    // With collR at 0.5, c is 0.25, and a unit 0.5 wide makes hx 0.5. For a query at z = 0.5 the
    // height test accepts -5.25 to 1.25, which takes in units standing at 0.
    const float c = w.walker->collR * 0.5f;
    const float hx = c + g.unitSizeX * 0.5f, hy = c + g.unitSizeY * 0.5f;
    for (const Vector4& q : w.queries) {
        bool hit = false;
        // A query counts once however many units it touches: the first hit breaks the inner loop
        // and the flag ends the outer one.
        for (int k = 0; k < g.cellCount && !hit; ++k)
            for (int u = 0; u < g.cells[k].unitCount; ++u) {
                const GroupUnit& unit = g.cells[k].units[u];
                if (unit.active && std::fabs(unit.position.x - q.x) <= hx && std::fabs(unit.position.y - q.y) <= hy &&
                    unit.position.z >= q.z - 3 * c - 5 && unit.position.z <= q.z + 3 * c) {
                    hit = true;
                    break;
                }
            }
        hits += hit;
    }
    return hits;
}

struct Placement {
    GameMain gm;
    std::string dir;
    CObj* node = nullptr;

    Placement() {
        // Makes sure the core system and pools are up before a scene is loaded. It also means that
        // Units is finished first and therefore destroyed after Placement.
        TheUnits();
        SetCurrentGameMain(&gm);
        fixtures::MapModelNode n("meadow");
        n.tris = fixtures::Terrain(50, kNodeSize, 3);
        filetest::StartFileLayer();
        dir = filetest::MakeTempFolder();
        const std::vector<uint8_t> bytes = fixtures::MapModelIt3({n});
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before LoadMapScene opens it.
        std::ofstream(dir + "/place.it3", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        SetModelRoot(dir.c_str());
        if (!gm.LoadMapScene(Vector4(), "place.it3", nullptr)) std::fprintf(stderr, "bench_groupobjects: no scene\n");
        gm.ApplyMapFogSet();
        // The name must match the one given to the node above; node stays null when the scene has
        // no main model.
        node = gm.sceneRecord.mainModel ? gm.sceneRecord.mainModel->FindNode("meadow") : nullptr;
    }
    ~Placement() {
        // The scene goes first, then the model root stops pointing at the folder, and only then is
        // the folder deleted.
        gm.ReleaseMapScene();
        SetModelRoot("");
        std::filesystem::remove_all(dir);
    }
};

Placement& ThePlacement() {
    static Placement p;
    return p;
}

GroupGridLine UnitCells() {
    GroupGridLine line;
    line.unitWidth = line.unitDepth = 1.0f;
    line.cellWidth = line.cellDepth = 1.0f;
    line.jitter = 0.5f;
    return line;
}

int PlaceOnce(Placement& p) {
    // The cell count is read before the group is released. Releasing it in the same call keeps
    // groups from piling up over the rounds; a null result counts as 0 cells.
    GroupObject* g = PlaceGroupGrid(p.node, UnitCells());
    const int cells = g ? g->cellCount : 0;
    ReleaseGroupObjectNow(g);
    return cells;
}

// The baseline: the same number of vertical rays, cast once each.
int BareRays(Placement& p, uint64_t rays) {
    int hits = 0;
    // Spreads the rays over a square grid whose side is the root rounded down; the rays left over
    // start again at the first row. With 10 rays the side is 3: ray 7 goes to column 1, row 2, and
    // ray 9 falls on the same spot as ray 0. With 0 rays the loop does not run, so nothing is
    // divided by a side of 0.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(rays)));
    for (uint64_t i = 0; i < rays; ++i) {
        const float x = static_cast<float>(static_cast<int>(i) % side) * kNodeSize / side;
        const float y = static_cast<float>((static_cast<int>(i) / side) % side) * kNodeSize / side;
        CollisionHit hit{};
        hits += p.node->HitSegment(4, Vector4(x, y, 5000, 0), Vector4(x, y, -5000, 0), &hit, 0, 0);
    }
    return hits;
}

void BM_GroupStep(benchmark::State& state) {
    Units& w = TheUnits();
    // Building the Placement makes its own GameMain current, so the unit benchmarks set theirs
    // back before the timing.
    SetCurrentGameMain(&w.gm);
    for (auto _ : state) benchmark::DoNotOptimize(StepWithCells(w));
}

void BM_GroupStepEveryUnit(benchmark::State& state) {
    Units& w = TheUnits();
    SetCurrentGameMain(&w.gm);
    for (auto _ : state) benchmark::DoNotOptimize(StepEveryUnit(w));
}

void BM_GroupPlacement(benchmark::State& state) {
    Placement& p = ThePlacement();
    for (auto _ : state) benchmark::DoNotOptimize(PlaceOnce(p));
}

BENCHMARK(BM_GroupStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupStepEveryUnit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupPlacement)->Unit(benchmark::kMillisecond);

// Returns the mean over the rounds, so one slow round raises the result. Values that f stores by
// reference are those of the last round.
template <class F>
double Micros(F&& f, int rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    Units& w = TheUnits();
    SetCurrentGameMain(&w.gm);
    int a = 0, b = 0;
    const double cells = Micros([&] { a = StepWithCells(w); }, 50);
    const double every = Micros([&] { b = StepEveryUnit(w); }, 10);
    std::printf("group step, %d units in %d cells, %d hit tests (%d and %d hits): %.1f us (goal under 500); "
                "every unit without the cells %.1f us; ratio %.3f\n",
                kCellsPerSide * kCellsPerSide * kUnitsPerCell, kCellsPerSide * kCellsPerSide, kQueries, a, b, cells,
                every, cells / every);
    Placement& p = ThePlacement();
    // Needed even though the constructor does the same: the Placement may have been built long
    // before, and the unit steps above made the other GameMain current.
    SetCurrentGameMain(&p.gm);
    ResetGroupPlacementRayCount();
    int placed = 0;
    const double placeMs = Micros([&] { placed = PlaceOnce(p); }, 3) / 1000.0;
    // The counter was reset just before and has added up three rounds, so this divisor must match
    // the rounds given to Micros.
    const uint64_t rays = GroupPlacementRayCount() / 3;
    const double bareMs = Micros([&] { BareRays(p, rays); }, 3) / 1000.0;
    std::printf("GROUPOBJ over a %.0f x %.0f node with unit cells: %.1f ms, %llu ray casts, %d occupied cells; "
                "the same rays bare %.1f ms; ratio %.2f\n",
                kNodeSize, kNodeSize, placeMs, static_cast<unsigned long long>(rays), placed, bareMs, placeMs / bareMs);
    // Both GameMain objects are statics destroyed after main returns, so the current pointer is
    // cleared while they still exist.
    SetCurrentGameMain(nullptr);
    benchmark::Shutdown();
    return 0;
}
