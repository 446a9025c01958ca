// The effect-hit pass of one frame: 256 attack instances against monsters
// of four hit entries each filling the game's hit-entry pool (256 entries:
// 64 monsters), through GameMain::ResolveEffectHit
// (hit-list lock, records, volume tests, the characters' hit resolution),
// in ms of CPU per frame (goal: under 1 ms). In the same run and frames: the
// former pass (every entry through the exact volume tests, as before the
// rejects by bounding balls) and the bare walk of the same spheres over the
// same entries' centres. The summary prints the medians of all repetitions
// with the machine's load (/proc/loadavg).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/charcombat.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/pools.h"
#include "bench_support.h"
#include "effect/efxmgr.h"
#include "field/attacks.h"
#include "field/gamemain.h"
#include "fixtures/character_model.h"
#include "model/obj.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "platform/usage.h"

namespace {

// The 4 stands for kEntries, declared on the next line. Change both together, or the monsters no
// longer fill the pool exactly: 256 / 4 = 64.
constexpr int kActors = CharAtari::kPoolCapacity / 4;
constexpr int kEntries = 4;
constexpr int kInstances = 256;
constexpr int kFramesPerRound = 20;
constexpr float kSpacing = 3.0f;

// Each repetition adds one value to each figure, and main takes the medians.
benchsupport::Figure gPassMs, gFormerMs, gBareMs, gPassWallMs;
// Overwritten by each repetition, so main prints the hits of the last one, not a median.
double gHits = 0, gFormerHits = 0;

// The former pass, kept as the baseline: GameMain::ResolveEffectHit's
// attack form as it was, every entry going through the exact volume tests
// (TestHitNodeVolumeExact, what TestHitNodeVolumePoseHeld was). The
// bench's leader never guards, so the flash move is only looked at.
namespace former {

// The two masks differ in one bit: kSupportKinds is kAnyTarget with 0x100 added.
constexpr uint32_t kSupportKinds = 0x810D04;
constexpr uint32_t kAnyTarget = 0x810C04;
constexpr float kParkedX = -50000.0f;

// Copies the instance's block into the form ResolveAttackHit takes by pointer. An instance without
// a definition gets the attack id -1.
AttackParams ParamsOf(const EfxInstance& n) {
    const AttackBlock& b = n.block;
    AttackParams p;
    p.base = b.power;
    p.hitFlags = b.attackFlags;
    p.hitFlags2 = b.baseAttackFlags;
    p.ailmentPower = static_cast<uint32_t>(b.ailmentStrength);
    p.dropFlags = b.hitKindFlags;
    p.power = b.hpAmount;
    p.factor = b.hpFraction;
    p.hitStop = b.countA;
    p.downTime = b.countB;
    p.knockFactor = b.extraFactor;
    p.stunPower = b.damageFactor;
    p.knockNum = b.reactionA;
    p.knockKind = b.reactionB;
    p.dirMode = b.groupByte;
    p.downLevel = b.knockClass;
    p.chainCount = b.chainCount;
    p.owner = b.attacker;
    p.groupMask = b.targetMask;
    p.attackId = n.def ? n.def->Id() : -1;
    p.instanceTime = n.time;
    return p;
}

// Writes back four of the fields, so what the hit resolution changed in them carries over to the
// next entry this instance strikes. Changes to the other params are dropped.
void StoreParams(EfxInstance& n, const AttackParams& p) {
    AttackBlock& b = n.block;
    b.attackFlags = p.hitFlags;
    b.baseAttackFlags = p.hitFlags2;
    b.ailmentStrength = static_cast<int32_t>(p.ailmentPower);
    b.chainCount = p.chainCount;
}

// Finds the target's record for a strike by the instance with this serial. The result is null with
// already set if that instance still has a running record; otherwise it is the first free record,
// or the one with the smallest count.
RehitEntry* PickRecord(CCharMgr& target, int32_t id, bool* already) {
    RehitEntry* freeOne = nullptr;
    RehitEntry* smallest = nullptr;
    int32_t best = 0;
    *already = false;
    // The search cannot stop at the first free record, because a running one with the same source
    // may come later.
    for (RehitEntry& r : target.rehit) {
        if (r.cooldown != 0 && r.source == id) {
            *already = true;
            return nullptr;
        }
        if (r.cooldown == 0 && !freeOne) freeOne = &r;
        // A cooldown of 255 counts as 0 here, so it is the first to be replaced when none is free.
        // With cooldowns 12, 255 and 7 the counts are 12, 0 and 7, and the second record is taken.
        const int32_t count = r.cooldown == 255 ? 0 : r.cooldown;
        if (!smallest || count < best) smallest = &r, best = count;
    }
    return freeOne ? freeOne : smallest;
}

// How long the struck target refuses this instance: the definition's interval, stretched when the
// time it follows runs slow. An interval of 30 becomes 60 at speed 0.5 and 15 at speed 2.
int32_t RecordCount(const EfxInstance& n, const CCharMgr* attacker) {
    const int32_t interval = n.def ? n.def->HitInterval() : 0;
    if (!n.follow) return interval;
    // An instance tied to its attacker's own time step is scaled by the attacker's base step
    // instead.
    const float speed = attacker && n.follow == &attacker->timeStep ? attacker->baseTimeStep : *n.follow;
    if (speed == 1.0f) return interval;
    // The floor on speed prevents a division by zero. The result is at least 1, because a cooldown
    // of 0 would mark the record as free: 30 at speed 100 is 0.3, which rounds to 0.
    return std::max(1, static_cast<int32_t>(std::lround(interval / std::max(speed, 0.0001f))));
}

// Holds the pose lock of at most one character and keeps it over consecutive entries of the same
// one. It cannot be copied, as two copies would both release the same lock.
class PoseLockRun {
public:
    PoseLockRun() = default;
    ~PoseLockRun() { Drop(); }
    PoseLockRun(const PoseLockRun&) = delete;
    PoseLockRun& operator=(const PoseLockRun&) = delete;
    const CCharMgr* Held() const { return held_; }
    // Asking again for the character already held does nothing. For another one the old lock is
    // released before the new one is taken, so two pose locks are never held together.
    void Hold(CCharMgr* c) {
        if (c == held_) return;
        Drop();
        SpinLock(c->poseLock);
        held_ = c;
    }
    void Drop() {
        if (held_) SpinUnlock(held_->poseLock);
        held_ = nullptr;
    }

private:
    CCharMgr* held_ = nullptr;
};

// The tests that depend on the character and not on the single entry, so the caller can ask once
// for a run of entries with one owner.
bool OpenToHit(CCharMgr& target, const EfxInstance& n, const EfxDef& def, const CCharMgr* attacker,
               int fieldInvincibility) {
    if (!target.hitEnabled || target.Position().x < kParkedX) return false;
    // Unless the definition has a kAnyTarget bit, the attacker itself, characters with either
    // condFlags bit of 0x48 and those with invincible time left are refused.
    if (!(def.AttackFlags() & kAnyTarget) &&
        (&target == attacker || (target.condFlags & 0x48) || target.GetMutekiTime() != 0))
        return false;
    // This test and the last one read the flags of the instance's block, not of the definition. A
    // strike rewrites those flags, so the answer can change during one pass.
    if (IsPartyKind(&target) && (fieldInvincibility != 0 || target.GetStatus(2) < 1.0f) &&
        !(n.block.attackFlags & kAnyTarget))
        return false;
    return (n.block.attackFlags & kAnyTarget) || !(target.stateFlags & 0x400);
}

// Walks the whole hit list for one instance. Returns 1 if at least one strike was resolved as a
// hit, otherwise 0; point, if given, receives the contact of the last entry struck.
int ResolveEffectHit(GameMain& gm, float x, float y, float z, float radius, EfxInstance* n, Vector4* point) {
    if (!n || !n->def || radius < 0.001f) return 0;
    const EfxDef& def = *n->def;
    CCharMgr* attacker = n->block.attacker;
    const Vector4 centre(x, y, z, 1.0f);
    float a = n->collision[1], b = n->collision[2];
    if (IsPartyKind(attacker)) {
        // The party scale applies to the radius in each case, but to the other two dimensions only
        // when the definition has collision flag 0x10.
        radius *= gm.partyScale;
        if (def.collisionFlags & 0x10) a *= gm.partyScale, b *= gm.partyScale;
    }
    CCharMgr* leader = gm.GetLeader();
    if (auto* lp = IsPartyKind(leader) ? dynamic_cast<CPlayer*>(leader) : nullptr;
        lp && lp->guardState > 0 && (n->block.targetMask & 0x1) && attacker != leader &&
        !(def.AttackFlags() & kSupportKinds) && lp->GetStatus(2) >= 1.0f &&
        FlashMoveProbe(centre, radius, lp->Position(), lp->evadeRadius, lp->evadeHeight, n, a, b)) {
    }
    if (gm.GetFlag(407)) return 0;

    EffectDefinitionHits onHit;
    onHit.flags = def.collisionFlags;
    for (int i = 0; i < 4; ++i)
        onHit.onHit[i] = {def.children[i].kind, def.children[i].time, def.children[i].arg1, def.children[i].arg2};

    int hit = 0;
    // Held for the whole walk. pose is declared after it and so is destroyed first: the pose lock
    // is released before the list lock.
    HitListReadGuard lock;
    PoseLockRun pose;
    // The character last judged and the answer for it. This saves work because entries of one
    // owner tend to follow each other in the list; an owner that comes up again later is judged
    // again.
    const CCharMgr* judged = nullptr;
    bool open = false;
    for (int i = 0; i < g_charAtari.count; ++i) {
        CharAtari* e = g_charAtari.items[i];
        if (!e || !e->owner || !e->node) continue;
        // The lock goes as soon as the walk reaches another owner, even if that entry is then
        // filtered out by the tests below.
        if (e->owner != pose.Held()) pose.Drop();
        if (!(e->node->m_hitgroup & n->block.targetMask) || !e->Has(ATA_ON | ATA_TARGET)) continue;
        if (!(e->node->m_flags2 & 0x1)) continue;
        CCharMgr* target = e->owner;
        if (target != judged) {
            judged = target;
            open = OpenToHit(*target, *n, def, attacker, gm.invincibilityTimer);
        }
        if (!open) continue;
        // Taken only after the cheap tests have passed. After a miss it stays held, so the next
        // entry of the same target is tested without locking again.
        pose.Hold(target);
        if (!TestHitNodeVolumeExact(e, centre, radius, def.collisionFlags, a, b)) continue;
        // Released before the records and the hit resolution, so the spin lock covers the volume
        // test alone. A later entry of this target takes it again.
        pose.Drop();
        bool already = false;
        // Records belong to the character, not to the entry. Once the first of a monster's four
        // entries is struck, the other three find the same serial and are skipped.
        RehitEntry* record = PickRecord(*target, n->serial, &already);
        if (already) continue;
        if (record) {
            // Filled in before the hit is resolved, so the cooldown counts even when
            // ResolveAttackHit returns 0.
            record->source = n->serial;
            record->cooldown = RecordCount(*n, attacker);
        }
        Vector4 contact;
        ClampToHitNodeVolume(e, &contact, centre, radius, def.collisionFlags, a, b);
        if (point) *point = contact;
        // Rebuilt from the base flags for each strike, so bits left in attackFlags by an earlier
        // one do not pile up.
        n->block.attackFlags = n->block.baseAttackFlags | def.AttackFlags();
        if (n->block.ailmentStrength == 0) n->block.ailmentStrength = def.DefaultAilment();
        float factor = 1.0f;
        if (auto* p = IsPartyKind(attacker) ? dynamic_cast<CPlayer*>(attacker) : nullptr) {
            // Type codes 1 to 6 index the entry's multipliers; any other code keeps the factor 1.
            if (p->typeCode >= 1 && p->typeCode <= 6) factor = e->multipliers[p->typeCode];
            factor *= gm.GetMatParamBoost(p->equipItems[0]);
        }
        AttackParams params = ParamsOf(*n);
        if (CCharMgr::ResolveAttackHit(attacker, target, e->node, 0, &params, &onHit, centre,
                                       e->node->m_world.TranslationRow(), factor, contact))
            hit = 1;
        StoreParams(*n, params);
        // Forces a new judgement for the next entry: the strike may have changed the target's
        // state, and it has rewritten the block flags that OpenToHit reads.
        judged = nullptr;
        n->attackHitFollow = &gm.timeScale;
        if (CGame* g = gm.owner ? gm.owner : CurrentGame()) g->efx->SpawnHitChildren(n, contact);
    }
    return hit;
}

}  // namespace former

CCharMgr* Monster(float x, float y) {
    auto* c = new CCharMgr;
    c->kind = 4;
    // Enough hit points to last through the repeated strikes of a whole run, so the number of
    // targets stays the same.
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
        // Must not be 0: RecordCount would then write a cooldown of 0, and one instance could
        // strike all four entries of a monster in the same pass.
        def.hitInterval = 30;
        def.radius = 1.0f;
        def.length = 1 << 30;
        game.efx->DefineEffect(def);
        // A fixed seed gives each repetition the same positions, so their times can be compared.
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

        // Each pass gets new serials first, so every instance may strike
        // again and both passes resolve the same hits; which of the two runs
        // first alternates by frame.
        int32_t serial = 1 << 20;
        // The numbers keep rising over both passes, so none comes twice in a repetition: 200
        // frames x 2 passes x 256 instances use 102,400 of them.
        const auto renumber = [&] {
            for (EfxInstance* n : instances)
                if (n) n->serial = ++serial;
        };
        // CPU time of this thread, so time spent waiting while other processes run is not counted.
        // The wall time is taken separately, in pass.
        const auto cpuMs = [] { return plat::ThreadUsageNow().cpuMs; };
        double passMs = 0, formerMs = 0, bareMs = 0;
        uint64_t passUs = 0;
        int64_t hits = 0, formerHits = 0, touches = 0;
        int frame = 0;
        // Renumbering comes before the clocks are read and is not part of the measured time.
        const auto pass = [&] {
            renumber();
            const double c0 = cpuMs();
            const uint64_t t0 = plat::NowUs();
            for (EfxInstance* n : instances) {
                if (!n) continue;
                const Vector4& p = n->worldPosition;
                Vector4 point;
                hits += gm.ResolveEffectHit(0, p.x, p.y, p.z, 1.0f, n, &point);
            }
            passUs += plat::NowUs() - t0;
            passMs += cpuMs() - c0;
        };
        const auto formerPass = [&] {
            renumber();
            const double c0 = cpuMs();
            for (EfxInstance* n : instances) {
                if (!n) continue;
                const Vector4& p = n->worldPosition;
                Vector4 point;
                formerHits += former::ResolveEffectHit(gm, p.x, p.y, p.z, 1.0f, n, &point);
            }
            formerMs += cpuMs() - c0;
        };
        for (auto _ : state) {
            for (int f = 0; f < kFramesPerRound; ++f, ++frame) {
                // The pass that runs second finds the data already in the cache. Swapping the
                // order gives each pass that advantage in 10 of the 20 frames of a round.
                if (frame % 2) {
                    pass();
                    formerPass();
                } else {
                    formerPass();
                    pass();
                }
                // The lower bound: the same pairs of instance and entry with no locks, flags or
                // records, only the distance of the centres.
                const double c0 = cpuMs();
                for (EfxInstance* n : instances) {
                    if (!n) continue;
                    const Vector4& p = n->worldPosition;
                    for (const Vector4& c : centres) {
                        const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
                        // Adds 1 when the comparison holds. Squares are compared to avoid a root:
                        // a distance of 1.4 gives 1.96, below 2.25, and counts.
                        touches += dx * dx + dy * dy + dz * dz < 1.5f * 1.5f;
                    }
                }
                bareMs += cpuMs() - c0;
            }
        }
        // Uses the sum, as the compiler could otherwise drop the whole bare walk.
        benchmark::DoNotOptimize(touches);
        const double frames = static_cast<double>(state.iterations()) * kFramesPerRound;
        state.counters["monsters"] = kActors;
        state.counters["entries"] = HitEntryCount();
        state.counters["instances"] = kInstances;
        // The scene is as large as the game allows, not larger.
        state.SetLabel(std::to_string(kActors) + " monsters x " + std::to_string(kEntries) +
                       " hit entries: the hit-entry pool holds " + std::to_string(CharAtari::kPoolCapacity) +
                       " (more raises \"AtariMaxOver\"), the object pool 512");
        state.counters["pass_ms"] = passMs / frames;
        state.counters["former_ms"] = formerMs / frames;
        state.counters["bare_ms"] = bareMs / frames;
        state.counters["pass_wall_ms"] = static_cast<double>(passUs) / 1000.0 / frames;
        state.counters["hits_per_frame"] = static_cast<double>(hits) / frames;
        state.counters["former_hits_per_frame"] = static_cast<double>(formerHits) / frames;
        gPassMs.Add(passMs / frames);
        gFormerMs.Add(formerMs / frames);
        gBareMs.Add(bareMs / frames);
        gPassWallMs.Add(static_cast<double>(passUs) / 1000.0 / frames);
        gHits = static_cast<double>(hits) / frames;
        gFormerHits = static_cast<double>(formerHits) / frames;
        // Done while the leader and the block that the instances were started with still exist.
        game.efx->ClearInstances();
    }
}
// The fixed count makes each repetition 10 x 20 = 200 frames.
BENCHMARK(ResolveEffectHitFrame)->Iterations(10)->Unit(benchmark::kMillisecond);

// The 1, 5 and 15 minute loads.
std::string LoadAverage() {
    // Gives "unknown" where the file cannot be read, as on systems without /proc.
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(f >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
    if (!benchsupport::RunBenchmarks(&argc, argv)) return 1;
    // Nothing was measured, for instance because a filter left the benchmark out, so there is no
    // median to print.
    if (gPassMs.Empty()) return 0;
    const double pass = gPassMs.Median(), formerPass = gFormerMs.Median();
    std::printf("effect-hit pass (medians of %zu repetitions, load %s): %.3f ms of CPU a frame (goal < 1; %.3f ms "
                "wall), former pass %.3f ms in the same frames (%.2f times the new), bare walk %.3f ms; hits a "
                "frame %.1f, former %.1f\n",
                gPassMs.Count(), LoadAverage().c_str(), pass, gPassWallMs.Median(), formerPass,
                pass > 0 ? formerPass / pass : 0.0, gBareMs.Median(), gHits, gFormerHits);
    return 0;
}
