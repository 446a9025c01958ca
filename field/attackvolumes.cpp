// The least attack volumes of the field and its effect-hit pass: a kept
// descriptor is a sphere for a fixed number of steps, and every hit entry
// of the other side that it touches is resolved once per character.
#include "field/attackvolumes.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "field/gamemain.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"

namespace {

// Keeps attacks as spheres in one store behind a mutex and resolves them in a separate pass. Keep
// fixes a sphere's centre, radius and hit parameters when it is called, so the sphere does not
// follow its owner afterwards. ResolveHits takes the whole store out, tests each sphere against
// the hit entries, ages it and puts the survivors back. The store's lock is free while hits are
// resolved, so Keep can add volumes meanwhile.
constexpr int kMaxVolumes = 128;
constexpr int kMaxStruck = 16;
constexpr float kParkedX = -50000.0f;

// Holds copies of what it needs from the descriptor. The owner and the struck characters are
// borrowed pointers; ResolveHits checks the owner against the arrange pool before using it.
struct Volume {
    CCharMgr* owner;
    Vector4 centre;
    float radius;
    int32_t steps;
    AttackParams params;
    CCharMgr* struck[kMaxStruck];
    int32_t struckCount;
};

// Descriptors come from the workers' orders; the pass runs on the main thread.
struct Store {
    std::mutex lock;
    std::vector<Volume> volumes;
};
Store& Volumes() {
    static Store s;
    return s;
}

// Needs a non-null owner, which Keep checks first. Orientation 2 would fall to the default here,
// but CentreOf does not ask for a heading then.
float HeadingFor(const AttackDescriptor& d) {
    const CCharMgr& o = *d.owner;
    switch (d.orientation) {
    case 1: return o.targetFacing + d.angle;
    case 3: return (o.aimActive ? o.aimFacing : o.targetFacing) + d.angle;
    default: return o.facing + d.angle;
    }
}

// An attach node replaces only the base point; the offset still turns with the owner's heading.
// With orientation 2, an offset of (0, 2, 0) from (10, 5, 0) gives (10, 7, 0).
Vector4 CentreOf(const AttackDescriptor& d) {
    Vector4 offset = d.offset;
    if (d.orientation != 2) offset.RotateZ(-HeadingFor(d));
    const Vector4 base = d.attachNode ? d.attachNode->m_world.TranslationRow() : *d.owner->GetPos();
    return Vector4(base.x + offset.x, base.y + offset.y, base.z + offset.z);
}

bool Alive(const CCharMgr* c) { return c && ArrangePool::IndexOf(c) >= 0; }

bool Struck(const Volume& v, const CCharMgr* c) { return std::find(v.struck, v.struck + v.struckCount, c) != v.struck + v.struckCount; }

}  // namespace

const float* SystemEffectScale() {
    static const float scale = 1.0f;
    return &scale;
}

namespace attackvolumes {

int Keep(const AttackDescriptor& d, const float* scaleSource) {
    if (!d.owner) return 0;
    Volume v{};
    v.owner = d.owner;
    v.centre = CentreOf(d);
    // A scale source replaces the descriptor's scale rather than multiplying it; the player's
    // charge scale below multiplies either one.
    float scale = scaleSource ? *scaleSource : d.scale;
    AttackParams& p = v.params;
    p.hitFlags = d.attackFlags;
    p.hitFlags2 = d.attackOptions;
    p.hitStop = d.hitStopTime;
    p.owner = d.owner;
    p.groupMask = static_cast<uint8_t>(d.team);
    p.attackId = d.effectId;
    if (const CPlayer* pl = (d.owner->kind & 1) ? dynamic_cast<const CPlayer*>(d.owner) : nullptr) {
        scale *= pl->chargeAttackScale;
        p.stunPower = std::max(pl->stunMul[0], pl->stunMul[1]);
        if (pl->comboCount != 0) p.hitFlags |= 0x80000;
    }
    // A scale of zero or less falls back to 1, so the sphere always has a size. A scale of 1.5
    // with a charge scale of 2 gives a radius of 3.
    v.radius = kRadius * (scale > 0.0f ? scale : 1.0f);
    v.steps = kLifeSteps;
    std::lock_guard<std::mutex> g(Volumes().lock);
    if (static_cast<int>(Volumes().volumes.size()) >= kMaxVolumes) return 0;
    Volumes().volumes.push_back(v);
    return 1;
}

void ResolveHits() {
    std::vector<Volume> live;
    {
        std::lock_guard<std::mutex> g(Volumes().lock);
        // Leaves the store empty, so the loop below works on its own list without the lock. The
        // mutex is not recursive: a Keep called from a hit would deadlock if it were held.
        live.swap(Volumes().volumes);
    }
    static const EffectDefinitionHits kNoDefinition{};
    GameMain* gm = ArrangeGameMain();
    for (Volume& v : live) {
        // An owner deleted since the volume was kept takes its volumes with it.
        if (!Alive(v.owner)) {
            // Zero steps keeps the volume out of the list put back at the end.
            v.steps = 0;
            continue;
        }
        {
            HitListReadGuard lock;
            for (int i = 0; i < HitEntryCount(); ++i) {
                CharAtari* e = HitEntryAt(i);
                if (!e || !e->owner || !e->node || !e->Has(ATA_ON | ATA_TARGET) || (e->Flags() & ATA_NOTARGET))
                    continue;
                CCharMgr* target = e->owner;
                // Passes over the owner, characters that belong to the owner, and those this
                // volume has already struck.
                if (target == v.owner || target->ownerChar == v.owner || Struck(v, target)) continue;
                // A parked object is out of the world: its nodes keep the pose
                // of wherever it was last stepped.
                if (target->Position().x < kParkedX) continue;
                // The team is a bit mask: 12 meets nodes of group 4 or 8, but not 1 or 2.
                if (!(e->node->m_hitgroup & v.params.groupMask)) continue;
                if (!TestHitNodeVolume(e, v.centre, v.radius, 0, 0.0f, 0.0f)) continue;
                // Recorded before the hit is resolved, so a second hit entry of the same character
                // is passed over, in this pass and in later ones.
                if (v.struckCount < kMaxStruck) v.struck[v.struckCount++] = target;
                Vector4 contact;
                ClampToHitNodeVolume(e, &contact, v.centre, v.radius, 0, 0.0f, 0.0f);
                float multiplier = 1.0f;
                if (const CPlayer* pl = (v.owner->kind & 1) ? dynamic_cast<const CPlayer*>(v.owner) : nullptr)
                    multiplier *= gm ? gm->GetMatParamBoost(pl->equipItems[0]) : 1.0f;
                // Each hit gets a fresh copy, so changes made while resolving it do not carry over
                // to the next target.
                AttackParams params = v.params;
                CCharMgr::ResolveAttackHit(v.owner, target, e->node, 0, &params, &kNoDefinition, v.centre,
                                           e->node->m_world.TranslationRow(), multiplier, contact);
            }
        }
        // A volume is kept with 8 steps and tested before it ages, so it takes part in 8 passes
        // and is dropped after the last.
        --v.steps;
    }
    std::lock_guard<std::mutex> g(Volumes().lock);
    // Volumes kept while the pass ran come after the older ones.
    std::vector<Volume> kept;
    for (Volume& v : live)
        if (v.steps > 0) kept.push_back(v);
    kept.insert(kept.end(), Volumes().volumes.begin(), Volumes().volumes.end());
    Volumes().volumes.swap(kept);
}

int Count() {
    std::lock_guard<std::mutex> g(Volumes().lock);
    return static_cast<int>(Volumes().volumes.size());
}

// Count and this take the lock separately, so the store may change between the two calls; an index
// out of range gives a default vector.
Vector4 CentreAt(int i) {
    std::lock_guard<std::mutex> g(Volumes().lock);
    return i >= 0 && i < static_cast<int>(Volumes().volumes.size()) ? Volumes().volumes[static_cast<size_t>(i)].centre
                                                                    : Vector4();
}

void Clear() {
    std::lock_guard<std::mutex> g(Volumes().lock);
    Volumes().volumes.clear();
}

}  // namespace attackvolumes
