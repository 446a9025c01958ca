// Ten minutes (36,000 steps) of a scripted walk of the leader with three
// companions (CWurl, CPelru, CVosk) round a room with a pillar: per step the
// companions' trail upkeep and companion logic (search, disengage, trail
// following, regeneration), timed as one block. Baseline in the same run: the
// same walk with companions that only steer straight at the leader after one
// sight test. The walk is played five times, alternating with the baseline;
// each step keeps its least time over the rounds, so that a step's worst
// figure is its own cost and not a moment the machine took the thread away.
// Prints the worst and median microseconds per step of both, the ratio, and
// the trail's node count at the end (goals: worst under 200 us, a bounded
// trail).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "actor/partyclasses.h"
#include "app/game.h"
#include "app/pools.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

namespace {

constexpr int kSteps = 36000;  // ten minutes at 60 steps a second
constexpr int kCompanions = 3;
constexpr int kRounds = 5;

// An axis-aligned box. lo must not exceed hi on any axis, as std::clamp and the segment test both
// rely on it.
struct Box {
    Vector4 lo, hi;
};

// A 40 x 40 room, floor at z 0, with a 6 x 6 pillar in the middle.
class RoomMap : public GameMain {
public:
    // The floor is a slab whose top lies at z 0. Each pass of the loop adds one wall across x and
    // one across y: s = 1 puts the first between x 19.5 and 20.5.
    RoomMap() {
        boxes.push_back({Vector4(-20, -20, -1), Vector4(20, 20, 0)});
        boxes.push_back({Vector4(-3, -3, 0), Vector4(3, 3, 5)});
        for (float s : {-1.0f, 1.0f}) {
            boxes.push_back({Vector4(20 * s - 0.5f, -20, 0), Vector4(20 * s + 0.5f, 20, 5)});
            boxes.push_back({Vector4(-20, 20 * s - 0.5f, 0), Vector4(20, 20 * s + 0.5f, 5)});
        }
    }
    // d is the offset from s, not the end point. The nearest box wins, measured as a fraction of
    // d; the start value 2 stands for no hit, since real fractions lie between 0 and 1.
    int HitCheck(const Vector4& s, const Vector4& d, Vector4* contact, Vector4*, uint32_t, void*) override {
        float best = 2.0f;
        for (const Box& b : boxes) {
            float t;
            if (Segment(s, d, b, &t) && t < best) best = t;
        }
        if (best > 1.0f) return 0;
        if (contact) *contact = Vector4(s.x + d.x * best, s.y + d.y * best, s.z + d.z * best);
        return 1;
    }
    // A sphere touches a box when the box's closest point is nearer than r. The first such box in
    // list order is reported, not the nearest. The floor counts too: radius 0.4 with its centre at
    // z 0.3 is a hit.
    int HitTestMap(const Vector4& c, float r, Vector4* contact, uint32_t, void*, Vector4*) override {
        for (const Box& b : boxes) {
            const Vector4 q = Closest(c, b);
            if (q.DistanceSq3(c) < r * r) {
                if (contact) *contact = q;
                return 1;
            }
        }
        return 0;
    }
    // Here e is the end point, unlike the offset HitCheck takes. The sweep is sampled at eighths
    // of the way, from 1/8 to the end itself, so a move of 4 units is tested every 0.5.
    int HitCheckMovingSphere(const Vector4& s, const Vector4& e, float r, CCharMgr*, uint32_t, void*, Vector4*,
                             Vector4*, int) override {
        for (int i = 1; i <= 8; ++i) {
            const float t = i / 8.0f;
            const Vector4 c(s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t);
            if (HitTestMap(c, r, nullptr, 0, nullptr, nullptr)) return 1;
        }
        return 0;
    }

private:
    // A point inside the box comes back unchanged, so its distance is 0 and HitTestMap reports a
    // hit for any positive radius.
    static Vector4 Closest(const Vector4& c, const Box& b) {
        return Vector4(std::clamp(c.x, b.lo.x, b.hi.x), std::clamp(c.y, b.lo.y, b.hi.y),
                       std::clamp(c.z, b.lo.z, b.hi.z));
    }
    // Narrows the range t0 to t1 in which the segment lies between the faces of every axis. From
    // (-12, 0, 1) with offset (24, 0, 0), the pillar gives 9/24 = 0.375 to 15/24 = 0.625 on x, and
    // out becomes 0.375. A start inside the box gives 0; out is written only on a hit.
    static bool Segment(const Vector4& s, const Vector4& d, const Box& b, float* out) {
        float t0 = 0.0f, t1 = 1.0f;
        const float so[3] = {s.x, s.y, s.z}, dd[3] = {d.x, d.y, d.z};
        const float lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
        for (int k = 0; k < 3; ++k) {
            // Parallel to these faces there is nothing to divide by: the start must already lie
            // between them, faces included.
            if (std::fabs(dd[k]) < 1e-9f) {
                if (so[k] < lo[k] || so[k] > hi[k]) return false;
                continue;
            }
            float a = (lo[k] - so[k]) / dd[k], c = (hi[k] - so[k]) / dd[k];
            // A negative direction meets the high face first, so the two fractions change places.
            if (a > c) std::swap(a, c);
            t0 = std::max(t0, a);
            t1 = std::min(t1, c);
            if (t0 > t1) return false;
        }
        *out = t0;
        return true;
    }
    std::vector<Box> boxes;
};

// The leader's route: a square round the pillar, corner to corner.
Vector4 Route(int step) {
    static const Vector4 corners[4] = {Vector4(-12, -12, 0), Vector4(12, -12, 0), Vector4(12, 12, 0),
                                       Vector4(-12, 12, 0)};
    // One lap is 4 * 24 = 96 units, or 800 steps, so the whole walk makes 45 laps. side must match
    // the distance between the corners.
    const float speed = 0.12f, side = 24.0f;
    // The remainder stays below 96, which keeps k within 0 to 3. Step 300 gives 36 units, k = 1
    // and t = 0.5, hence the point (12, 0).
    const float along = std::fmod(step * speed, 4 * side);
    const int k = static_cast<int>(along / side);
    const float t = (along - k * side) / side;
    const Vector4& a = corners[k];
    const Vector4& b = corners[(k + 1) % 4];
    return Vector4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0.0f);
}

struct Figures {
    double worstUs = 0.0, medianUs = 0.0, rawWorstUs = 0.0;
    int trailNodes = 0;
    float farthest = 0.0f;  // the farthest a companion fell behind
    std::vector<double> us;  // per step, least over the rounds
    // Takes one round's times, which must not be empty and must match the earlier rounds in
    // length, as they are paired by step. A step that took 900, 40 and 42 us keeps 40, while
    // rawWorstUs still sees the 900.
    void Merge(const std::vector<double>& round) {
        if (us.empty()) {
            us = round;
        } else {
            for (size_t i = 0; i < us.size(); ++i) us[i] = std::min(us[i], round[i]);
        }
        rawWorstUs = std::max(rawWorstUs, *std::max_element(round.begin(), round.end()));
        worstUs = *std::max_element(us.begin(), us.end());
        // nth_element reorders its input, so it works on a copy; us has to stay in step order for
        // the next round.
        std::vector<double> sorted = us;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        medianUs = sorted[sorted.size() / 2];
    }
};
Figures gParty, gBaseline;

// Counts from 1 because the first node is part of the player itself.
int TrailNodes(const CPlayer& p) {
    int n = 1;
    for (const TrailNode* t = p.trail.next; t; t = t->next) ++n;
    return n;
}

// Plays one whole round with a game and map of its own and merges its times into f. full selects
// the companion logic, otherwise the straight follow is timed.
void Walk(bool full, Figures& f) {
    // The same seed for every round, so that a step's random draws repeat and its least time
    // compares like with like.
    plat::SeedRand(1);
    CGame game;
    RoomMap map;
    SetCurrentGame(&game);
    SetCurrentGameMain(&map);
    GameFlagsClear();
    CPlayer* leader = new CTumo;
    CPlayer* members[kCompanions] = {new CWurl, new CPelru, new CVosk};
    game.leader = leader;
    game.activeParty[0] = leader;
    // prevPos and the trail's first point start at the character's own place, so no movement from
    // elsewhere appears in the first step.
    auto setUp = [&](CPlayer* p, const Vector4& at) {
        p->kind = 1;
        p->hp = p->maxHp = 1000.0f;
        p->onGround = 1;
        p->baseMaxSpeed = 0.12f;
        p->walkMul = 1.0f;
        p->rSpd = 0.3f;
        p->turnFactor = 1.0f;
        p->collR = 0.4f;
        p->SetPosVec(at);
        p->prevPos = at;
        p->trail.point = at;
        p->followTarget = leader;
    };
    setUp(leader, Route(0));
    for (int i = 0; i < kCompanions; ++i) {
        setUp(members[i], Vector4(-14.0f - i, -14.0f, 0.0f));
        game.activeParty[i + 1] = members[i];
    }
    std::vector<double> us;
    us.reserve(kSteps);
    for (int step = 0; step < kSteps; ++step) {
        game.stepCounter = static_cast<uint32_t>(step);
        // The old position is copied before the leader moves, because the facing comes from the
        // difference. Angle 0 looks along -y; a walk along +x gives -pi/2.
        const Vector4 L = Route(step), before = leader->Position();
        leader->SetPosVec(L);
        leader->facing = std::atan2(-(L.x - before.x), -(L.y - before.y));
        // Only the loop over the companions is timed; moving the leader and the walk step below
        // stay outside.
        const auto t0 = std::chrono::steady_clock::now();
        for (CPlayer* m : members) {
            const Vector4 P = m->Position();
            // Squared distances, refreshed ahead of the logic in every step.
            m->leaderDistSq2 = P.DistanceSq2(L);
            m->leaderDistSq = P.DistanceSq3(L);
            if (full) {
                m->UpdateTrail();
                m->EnterFollowMode();
                if (m->aiMode != 2) m->FindEnemyTarget(0);
                m->CheckDisengage();
                m->RunCompanionAI(0);
                m->UpdateRegen();
            } else {
                // Raised by 1 unit: at z 0 the line would lie in the floor's top face, and
                // HitCheck would report the floor at once.
                const Vector4 from(P.x, P.y, P.z + 1.0f);
                const Vector4 to(L.x, L.y, L.z + 1.0f);
                map.HitCheck(from, to.Sub(from), nullptr, nullptr, 0x457, nullptr);
                m->walkVec = Vector4(L.x - P.x, L.y - P.y, 0.0f);
                m->walkVec.Normalize3();
                m->UpdateFacing();
                // The distance is squared, so a companion stops once it is within 2 units of the
                // leader.
                m->maxSpeed = m->leaderDistSq > 4.0f ? m->baseMaxSpeed : 0.0f;
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // The movement step of the field, reduced to the walk itself.
        for (CPlayer* m : members) {
            // Saved before the move, so that prevPos holds the position this step started from.
            m->prevPos = m->Position();
            const Vector4 P = m->Position();
            // At most 0.4 units a step. The move keeps z and makes no collision test of its own.
            const float v = std::min(m->maxSpeed, 0.4f);
            m->SetPosVec(Vector4(P.x + m->walkVec.x * v, P.y + m->walkVec.y * v, P.z));
            // A companion standing still keeps its facing, as atan2 of a zero vector would turn it
            // to a meaningless angle.
            if (std::fabs(m->walkVec.x) + std::fabs(m->walkVec.y) > 1e-4f)
                m->facing = m->targetFacing = std::atan2(-m->walkVec.x, -m->walkVec.y);
            m->warpTimer += m->timeStep;
            f.farthest = std::max(f.farthest, std::sqrt(m->Position().DistanceSq2(L)));
        }
    }
    f.Merge(us);
    // Cleared for each round, so it ends as the last round's longest trail, whereas farthest keeps
    // its maximum over all rounds.
    f.trailNodes = 0;
    for (CPlayer* m : members) f.trailNodes = std::max(f.trailNodes, TrailNodes(*m));
    for (CPlayer* m : members) m->trail.Reset(m->Position(), 1);
    DeleteAllArranges();
    // game and map end with this function, so the global pointers to them are cleared first.
    SetCurrentGameMain(nullptr);
    SetCurrentGame(nullptr);
}

void BM_PartyAndBaselineWalks(benchmark::State& state) {
    // Baseline and companions take turns, so a slow spell of the machine is likely to touch both.
    for (auto _ : state)
        for (int r = 0; r < kRounds; ++r) {
            Walk(false, gBaseline);
            Walk(true, gParty);
        }
    state.counters["worst_us"] = gParty.worstUs;
    state.counters["baseline_worst_us"] = gBaseline.worstUs;
}
// One iteration, because the rounds are repeated inside; further ones would merge into the same
// figures.
BENCHMARK(BM_PartyAndBaselineWalks)->Iterations(1)->Unit(benchmark::kMillisecond);

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: bench_party [benchmark options]\n"
                 "Ten minutes of a scripted walk of the leader with three companions: worst and median\n"
                 "microseconds per step of trail upkeep and companion logic against a straight-follow\n"
                 "baseline, and the trail's node count at the end.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for before Initialize, which would answer --help with the library's own text and
    // exit.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        Usage(stderr);
        return 2;
    }
    CoreSystemInit();
    InitGamePools();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ReleaseGamePools();
    // The medians stay 0 when a filter left the benchmark out; stopping here also keeps the ratios
    // below from dividing by 0.
    if (gParty.medianUs <= 0.0 || gBaseline.medianUs <= 0.0) {
        std::printf("no figures\n");
        return 1;
    }
    std::printf("%d steps (10 minutes), leader and %d companions; %d rounds, each step's least time\n", kSteps,
                kCompanions, kRounds);
    std::printf("baseline (straight follow): worst %.1f us, median %.2f us per step\n", gBaseline.worstUs,
                gBaseline.medianUs);
    // The goal is only reported: a missed one does not change the exit code.
    std::printf("trail upkeep and companion logic: worst %.1f us (goal under 200 us: %s), median %.2f us per step\n",
                gParty.worstUs, gParty.worstUs < 200.0 ? "met" : "not met", gParty.medianUs);
    std::printf("ratio companion / baseline: worst %.2f, median %.2f\n", gParty.worstUs / gBaseline.worstUs,
                gParty.medianUs / gBaseline.medianUs);
    std::printf("single worst step of any round (machine noise included): companions %.1f us, baseline %.1f us\n",
                gParty.rawWorstUs, gBaseline.rawWorstUs);
    std::printf("trail nodes at the end: %d (longest of the three); farthest behind: %.1f units\n",
                gParty.trailNodes, gParty.farthest);
    return 0;
}
