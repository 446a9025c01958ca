// ResolveAttackHit over a table of hit kinds (plain, forced critical, guarded
// arc, no damage, ailment, lethal, support heal), in ns per hit, against the
// bare damage formula of one hit in the same run; "ratio" is the full
// resolution over the formula.
#include <benchmark/benchmark.h>

#include <cmath>

#include "actor/charmgr.h"
#include "actor/monster/monster.h"
#include "actor/player.h"
#include "app/game.h"
#include "bench_support.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

// Measures full hit resolution against the bare damage formula, both over the same table of hit
// kinds. Each round takes the next kind, puts its target back to that kind's starting state and
// resolves one hit; an equally long loop then evaluates only the formula. The two times are summed
// separately over all iterations and turned into nanoseconds per hit and a ratio.
struct HitKind {
    uint32_t hitFlags;
    uint32_t ailmentPower;
    float multiplier;
    uint32_t targetStateFlags;
    bool partyTarget;
    float hp;
};

const HitKind kKinds[] = {
    {0, 0, 1.0f, 0, false, 1e6f},           // plain
    {0x80000, 0, 1.0f, 0, false, 1e6f},     // forced critical
    {0, 0, 1.0f, 0x380 | 0x40000000, false, 1e6f},  // guarded, absorbed
    {0, 0, 0.0f, 0, false, 1e6f},           // no damage
    {0x40 | 0x2, 255, 1.0f, 0, false, 1e6f},  // poison and freeze
    {0, 0, 1.0f, 0, false, 2.0f},           // lethal
    {0x400, 0, 1.0f, 0, true, 50.0f},       // heal on a party member
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
// With seven kinds, 20,000 rounds make 2,857 full turns and one more plain hit, so the kinds weigh
// practically the same.
constexpr int kRounds = 20000;

float Formula(float power, float defence, float base, float factor, float multiplier) {
    // For power 20 and defence 5, q is (120.7 + 100) / 22, about 10.03. With base 10, both factors
    // 1 and a random value of 0, the damage is 10 + 0.98 * 10.03, about 19.8.
    const float q = (std::pow(power, 1.6f) + 100.0f) / (0.4f * defence + 20.0f);
    return factor * (base + (0.98f + 0.03f * RandomFloat()) * q) * multiplier;
}

void ResolveAttackHitPerKind(benchmark::State& state) {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools(game, gm);
    if (!pools.Ready()) {
        state.SkipWithError("core");
        return;
    }
    // Declared after the pools, so the characters are destroyed before them.
    CPlayer leader, member;
    leader.kind = member.kind = 1;
    game.leader = &leader;
    CMonster enemy;
    CMonster targets[kKindCount];
    CPlayer partyTarget;
    partyTarget.kind = 1;
    plat::SeedRand(1);
    uint64_t fullUs = 0, formulaUs = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        const uint64_t t0 = plat::NowUs();
        for (int r = 0; r < kRounds; ++r) {
            const HitKind& k = kKinds[r % kKindCount];
            CCharMgr* t = k.partyTarget ? static_cast<CCharMgr*>(&partyTarget) : &targets[r % kKindCount];
            // A hit changes its target, so health, state and timers are set again every round;
            // otherwise the lethal kind would kill only once. The floor of 100 puts the lethal
            // target at 2 of 100, and leaves the healed member at 50 of 100 with room to gain.
            t->maxHp = std::max(k.hp, 100.0f);
            t->hp = k.hp;
            t->stateFlags = k.targetStateFlags;
            for (float& c : t->conditionTimers) c = 0.0f;
            AttackParams p;
            p.base = 10, p.power = 20, p.hitFlags = k.hitFlags, p.ailmentPower = k.ailmentPower;
            const Vector4 at = t->Position();
            CCharMgr::ResolveAttackHit(k.partyTarget ? static_cast<CCharMgr*>(&member) : &leader, t, nullptr, 0, &p,
                                       nullptr, Vector4(at.x, at.y - 1, at.z), at, k.multiplier, at);
        }
        const uint64_t t1 = plat::NowUs();
        // Power 20 and base 10 match the attack above, and the multiplier follows the same kinds.
        for (int r = 0; r < kRounds; ++r) sink += Formula(20, 5, 10, 1, kKinds[r % kKindCount].multiplier);
        const uint64_t t2 = plat::NowUs();
        fullUs += t1 - t0;
        formulaUs += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(state.iterations()) * kRounds;
    // Microseconds times 1000, divided by hits: 10,000 us over 20,000 hits is 500 ns. The time
    // includes resetting the target.
    state.counters["hit_ns"] = static_cast<double>(fullUs) * 1000.0 / n;
    state.counters["formula_ns"] = static_cast<double>(formulaUs) * 1000.0 / n;
    state.counters["ratio"] = formulaUs ? static_cast<double>(fullUs) / static_cast<double>(formulaUs) : 0.0;
}
BENCHMARK(ResolveAttackHitPerKind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
