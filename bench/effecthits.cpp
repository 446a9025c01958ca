// The effect-hit pass of one frame: 256 attack instances against monsters
// of four hit entries each filling the game's hit-entry pool (256 entries:
// 64 monsters), through GameMain::ResolveEffectHit
// (hit-list lock, records, volume tests, the characters' hit resolution),
// in ms per frame (goal: under 1 ms), against the bare walk of the same
// spheres over the same entries' centres in the same run; "ratio" is the
// pass over the bare walk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "bench_support.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/gamemain.h"
#include "fixtures/character_model.h"
#include "model/obj.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

constexpr int kActors = CharAtari::kPoolCapacity / 4;
constexpr int kEntries = 4;
constexpr int kInstances = 256;
constexpr int kFramesPerRound = 20;
constexpr float kSpacing = 3.0f;

CCharMgr* Monster(float x, float y) {
    auto* c = new CCharMgr;
    c->kind = 4;
    c->hp = c->maxHp = 1e9f;
    c->SetPosVec(Vector4(x, y, 0));
    // A stack of entries two to a layer, 0.3 apart in height.
    fixtures::GiveHitRow(c, kEntries, {Vector4(-0.3f, -0.3f, 0.0f), Vector4(0.3f, 0.3f, 0.6f), 0.5f}, [&](int k) {
        return Vector4(x + 0.2f * float(k % 2), y + 0.2f * float(k / 2), 0.3f * float(k));
    });
    return c;
}

void ResolveEffectHitFrame(benchmark::State& state) {
    CGame game;
    GameMain gm;
    benchsupport::GamePools pools(game, gm);
    if (!pools.Ready()) {
        state.SkipWithError("core");
        return;
    }
    {
        auto* leader = new CPlayer;
        leader->kind = 1;
        leader->hp = leader->maxHp = 100.0f;
        game.leader = leader;
        std::vector<CCharMgr*> monsters;
        const int side = 8;
        for (int i = 0; i < kActors; ++i)
            monsters.push_back(Monster(float(i % side) * kSpacing, float(i / side) * kSpacing));
        EfxDefinition def;
        def.id = 900;
        def.hitInterval = 30;
        def.radius = 1.0f;
        def.length = 1 << 30;
        game.efx->DefineEffect(def);
        plat::SeedRand(1);
        std::vector<EfxInstance*> instances;
        AttackBlock block;
        block.attacker = leader;
        block.targetMask = 4;
        for (int i = 0; i < kInstances; ++i) {
            Matrix4 m;
            m.Identity();
            m.SetTranslation(Vector4(RandomFloat() * side * kSpacing, RandomFloat() * (kActors / side) * kSpacing,
                                     0.5f, 1.0f));
            EfxStart s;
            s.id = 900;
            s.matrix = &m;
            s.block = &block;
            s.owner = leader;
            instances.push_back(game.efx->StartInstance(s));
        }
        // The bare walk reads what the pass reads first: each entry's centre.
        std::vector<Vector4> centres;
        for (int i = 0; i < HitEntryCount(); ++i) centres.push_back(HitEntryAt(i)->node->m_world.TranslationRow());

        uint64_t passUs = 0, bareUs = 0;
        int64_t hits = 0, touches = 0;
        int32_t serial = 1 << 20;
        for (auto _ : state) {
            for (int f = 0; f < kFramesPerRound; ++f) {
                // New instances each frame: every one may strike again.
                for (EfxInstance* n : instances)
                    if (n) n->serial = ++serial;
                const uint64_t t0 = plat::NowUs();
                for (EfxInstance* n : instances) {
                    if (!n) continue;
                    const Vector4& p = n->worldPosition;
                    Vector4 point;
                    hits += gm.ResolveEffectHit(0, p.x, p.y, p.z, 1.0f, n, &point);
                }
                const uint64_t t1 = plat::NowUs();
                for (EfxInstance* n : instances) {
                    if (!n) continue;
                    const Vector4& p = n->worldPosition;
                    for (const Vector4& c : centres) {
                        const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
                        touches += dx * dx + dy * dy + dz * dz < 1.5f * 1.5f;
                    }
                }
                const uint64_t t2 = plat::NowUs();
                passUs += t1 - t0;
                bareUs += t2 - t1;
            }
        }
        benchmark::DoNotOptimize(hits);
        benchmark::DoNotOptimize(touches);
        const double frames = static_cast<double>(state.iterations()) * kFramesPerRound;
        state.counters["monsters"] = kActors;
        state.counters["entries"] = HitEntryCount();
        state.counters["instances"] = kInstances;
        // The scene is as large as the game allows, not larger.
        state.SetLabel(std::to_string(kActors) + " monsters x " + std::to_string(kEntries) +
                       " hit entries: the hit-entry pool holds " + std::to_string(CharAtari::kPoolCapacity) +
                       " (more raises \"AtariMaxOver\"), the object pool 512");
        state.counters["pass_ms"] = static_cast<double>(passUs) / 1000.0 / frames;
        state.counters["bare_ms"] = static_cast<double>(bareUs) / 1000.0 / frames;
        state.counters["ratio"] = bareUs ? static_cast<double>(passUs) / static_cast<double>(bareUs) : 0.0;
        state.counters["hits_per_frame"] = static_cast<double>(hits) / frames;
        game.efx->ClearInstances();
    }
}
BENCHMARK(ResolveEffectHitFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
