// Posing 512 skinned actors of 64 bones for one logic step on the worker
// pool of the core ("ArgCalcULT", one job per worker) against the same work
// on one thread; and a capsule (swept sphere) against a 20,000-triangle map
// through its collision tree against a loop over every triangle. Ratios and
// the worker count are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "fixtures/actor_writer.h"
#include "fixtures/collision_writer.h"
#include "libmisc/libcpu.h"
#include "model/keymatrix.h"
#include "model/meshcollision.h"
#include "model/obj.h"

namespace {

constexpr int kActors = 512;
constexpr int kBones = 64;

// hardware_concurrency may return 0 when the count is unknown; 4 workers are assumed then. The
// result stays within 1 to 8, so a machine of 16 threads gives 8.
int Workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n ? n : 4u, 1u, 8u));
}

// Actors and key sets built once and used by both pose benchmarks. The destructor stops the pool
// before the actors go, since its jobs hold pointers to them, and frees the key sets last because
// the actors were built from them.
struct Crowd {
    std::vector<KeyMatrix*> keys;
    std::vector<CObj*> actors;
    CUserLevelThread pool;
    int workers = Workers();
    Crowd() {
        CoreSystemInit();
        keys = fixtures::MakeBoneKeySets(kBones);
        for (int i = 0; i < kActors; ++i) actors.push_back(fixtures::BuildSkinnedActor(keys, true));
        pool.Create("ArgCalcULT", 64, workers);
    }
    ~Crowd() {
        pool.Destroy();
        for (CObj* a : actors) fixtures::FreeSkinnedActor(a);
        fixtures::FreeKeySets(keys);
    }
};

// Built on the first call, which both benchmarks make before their timed loop, so the set-up is
// not measured.
Crowd& TheCrowd() {
    static Crowd c;
    return c;
}

// A run of neighbouring actors for one job. It only borrows the pointer into Crowd::actors.
struct Slice {
    CObj** first;
    int count;
    float frame;
};

// Runs as a pool job and as a plain call, so both benchmarks do the same work per actor. The
// matrix is local, so jobs share nothing through it.
int32_t PoseSlice(void* arg) {
    const auto* s = static_cast<const Slice*>(arg);
    const Matrix4 model = Matrix4().Identity();
    for (int i = 0; i < s->count; ++i) s->first[i]->Animate(&model, nullptr, nullptr, s->frame);
    return 0;
}


void BM_PoseActorsOneThread(benchmark::State& state) {
    Crowd& c = TheCrowd();
    float frame = 0;
    for (auto _ : state) {
        Slice s{c.actors.data(), kActors, frame};
        PoseSlice(&s);
        // Steps through 0, 0.5 and so on up to 29, then starts again at 0: 59 different frames.
        frame = frame >= 29 ? 0 : frame + 0.5f;
    }
}
BENCHMARK(BM_PoseActorsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoseActorsWorkerPool(benchmark::State& state) {
    Crowd& c = TheCrowd();
    float frame = 0;
    // Sized once before the loop, because the jobs receive the addresses of its elements.
    std::vector<Slice> slices(static_cast<size_t>(c.workers));
    // Rounded up so that no actor is left over: 3 workers give (512 + 2) / 3 = 171, hence slices
    // of 171, 171 and 170.
    const int per = (kActors + c.workers - 1) / c.workers;
    for (auto _ : state) {
        for (int w = 0; w < c.workers; ++w) {
            const int first = w * per;
            slices[static_cast<size_t>(w)] = {c.actors.data() + first, std::max(0, std::min(per, kActors - first)), frame};
            c.pool.Submit("ArgCalc", PoseSlice, &slices[static_cast<size_t>(w)]);
        }
        // The slices are overwritten in the next iteration, so the jobs reading them must be done
        // by then.
        c.pool.Wait(-1, nullptr);
        frame = frame >= 29 ? 0 : frame + 0.5f;
    }
    state.counters["workers"] = c.workers;
}
// Wall time is needed here: the posing runs on other threads, which the calling thread's CPU time
// would miss.
BENCHMARK(BM_PoseActorsWorkerPool)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------

struct Map {
    // Declared before root and filled first; the constructor builds the collision node from it,
    // and the brute-force loop reads the same triangles.
    std::vector<fixtures::Triangle> tris = fixtures::Terrain(100, 1000, 5);
    CObj* root = NewObj("map");
    std::vector<Vector4> starts;
    Map() {
        CObj* n = root->AddChild("ground", -1);
        fixtures::MakeCollisionNode(n, tris, true);
        fixtures::LinkCollisionNodes(root, {n});
        // A fixed seed gives both capsule benchmarks the same 1,024 starts.
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> xy(0, 1000), z(0, 15);
        for (int i = 0; i < 1024; ++i) starts.emplace_back(xy(rng), xy(rng), z(rng));
    }
    ~Map() { DeleteObj(root); }
};

Map& TheMap() {
    static Map m;
    return m;
}

// A capsule of radius 1.5 from a point 4 units along x and down.
const Vector4 kMove(4, 0, -6);
constexpr float kRadius = 1.5f;

// Reference: every triangle, the same touch rules (end, start, crossing).
int BruteCapsule(const std::vector<fixtures::Triangle>& tris, const Vector4& a, const Vector4& b, float r) {
    for (const auto& t : tris) {
        Plane pl;
        PlaneFromPoints(pl, t.v[0], t.v[1], t.v[2]);
        auto touches = [&](const Vector4& x) {
            return x.InTriangle(t.v[0], t.v[1], t.v[2]) || x.SegmentDistanceSq(t.v[0], t.v[1]) < r * r ||
                   x.SegmentDistanceSq(t.v[0], t.v[2]) < r * r || x.SegmentDistanceSq(t.v[2], t.v[1]) < r * r;
        };
        // Signed distances of both ends from the plane; they rule out most of the work before the
        // edge tests are needed.
        const float da = PlaneSignedDistance(pl, a), db = PlaneSignedDistance(pl, b);
        if (std::fabs(db) < r && touches(b)) return 1;
        if (std::fabs(da) < r && touches(a)) return 1;
        Vector4 x;
        // Catches a sweep that passes right through: with da = 4 and db = -2 neither end is within
        // 1.5, yet the product is negative. PlaneIntersectLine takes a direction, not an end
        // point, and must run before touches reads x.
        if (da * db <= 0 && PlaneIntersectLine(pl, x, a, b.Sub(a)) && touches(x)) return 1;
    }
    return 0;
}


void BM_CapsuleTree(benchmark::State& state) {
    Map& m = TheMap();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        // The mask wraps the index after 1,024 starts and relies on that count being a power of
        // two.
        const Vector4& a = m.starts[i++ & 1023];
        hits += m.root->HitSweptSphere(4, a, a.Add(kMove), kRadius, 0, nullptr);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapsuleTree);

void BM_CapsuleBruteForce(benchmark::State& state) {
    Map& m = TheMap();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const Vector4& a = m.starts[i++ & 1023];
        hits += BruteCapsule(m.tris, a, a.Add(kMove), kRadius);
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapsuleBruteForce);

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the median stands for the benchmark: mean,
            // deviation and variation are not times to set side by side.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            // Given in the benchmark's own unit: milliseconds for the pose runs, nanoseconds for
            // the capsules. A later match replaces an earlier one.
            const double t = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("OneThread") != std::string::npos) single_ = t;
            if (r.benchmark_name().find("WorkerPool") != std::string::npos) pool_ = t;
            if (r.benchmark_name().find("CapsuleTree") != std::string::npos) tree_ = t;
            if (r.benchmark_name().find("CapsuleBrute") != std::string::npos) brute_ = t;
        }
    }
    // A pair is printed only when both halves ran; a filtered-out benchmark leaves its time at 0,
    // which must not become a divisor. At 500 ns per query, 1e9 / 500 gives 2,000,000 queries/s.
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (single_ > 0 && pool_ > 0)
            std::printf("pose %d actors x %d bones: %.3f ms on %d workers (goal < 2 ms), %.3f ms on one thread, "
                        "speed-up %.2f\n",
                        kActors, kBones, pool_, Workers(), single_, single_ / pool_);
        if (tree_ > 0 && brute_ > 0)
            std::printf("capsule vs 20,000 triangles: tree %.0f queries/s, brute force %.0f queries/s, ratio %.1f\n",
                        1e9 / tree_, 1e9 / brute_, brute_ / tree_);
    }

private:
    double single_ = 0, pool_ = 0, tree_ = 0, brute_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
