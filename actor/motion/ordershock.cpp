// Area-shock orders: Roar frightens or staggers the party members around the
// roaring character, the Blast orders push characters away from a centre
// with a hit reaction.
//
// Threads: the orders run on a worker under the character's own lock, and
// reacting means changing other characters (their animation, their motion).
// Two characters blasting each other on two workers would each wait for the
// other's lock for ever, so the orders only record the shock on their own
// character; ApplyQueuedAreaShocks runs the recorded shocks after the update
// pass, on one thread, when no character is being stepped.
#include <cmath>

#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "actor/motion/orderrunner.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kBlastPower = 0.7071069f;
constexpr float kFearSteps = 150.0f;

// Strictly inside the radius on every axis and in the sphere.
bool WithinRadius(const Vector4& a, const Vector4& b, float radius) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    if (!(std::fabs(dx) < radius) || !(std::fabs(dy) < radius) || !(std::fabs(dz) < radius)) return false;
    return dx * dx + dy * dy + dz * dz < radius * radius;
}

bool CanBeShocked(CCharMgr& t) { return t.activeCount > 0 && t.GetStatus(2) >= 1.0f && !t.IsSubAtari(); }

bool Playing(CCharMgr& t, const char* name) {
    const ObjSetLibrary* lib = t.ObjSets();
    const int id = lib ? lib->FindAnime(t.objSetId, name) : -1;
    return id >= 0 && t.layers[t.layerNode[1] ? 1 : 0].curAnime == id;
}

}  // namespace

void CCharMgr::QueueAreaShock(const AreaShock& s) {
    if (areaShockCount < kAreaShockSlots) areaShocks[areaShockCount++] = s;
}

void CCharMgr::RunQueuedAreaShocks() {
    const int n = areaShockCount;
    areaShockCount = 0;
    for (int i = 0; i < n; ++i) {
        const AreaShock& s = areaShocks[i];
        if (s.roarKind >= 0)
            ApplyRoar(s.roarKind, s.radius);
        else
            ApplyBlast(s.centre, s.targetSet, s.radius, s.blastFlags, s.size, s.includeAirborne);
    }
}

void ApplyQueuedAreaShocks() {
    // A shock may itself start orders that record shocks: those wait for the next step.
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i)
        if (CCharMgr* c = ToCharMgr(ArrangePool::At(i)); c && c->areaShockCount > 0) c->RunQueuedAreaShocks();
}

void CCharMgr::ApplyRoar(int32_t roarKind, float radius) {
    if (kind == 1) return;
    const Vector4 at = *GetPos();
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i) {
        CCharMgr* t = ToCharMgr(ArrangePool::At(i));
        if (!t || t->kind != 1 || !CanBeShocked(*t) || !WithinRadius(at, *t->GetPos(), radius)) continue;
        if (roarKind == 1 || roarKind == 3) {
            const int d = static_cast<int>(GetStatus(0) - t->GetStatus(0));
            if (d < -5) continue;
            if (d < 0 && static_cast<int>(plat::Rand() % 1000) < -200 * d) continue;
        }
        if (roarKind < 2) {
            t->SetAnimeByName("ANI_FEAR_S", -1, 1);
            t->fearTime() = kFearSteps;
        } else if (!Playing(*t, "ANI_STEP_F") && !Playing(*t, "ANI_STEP_B")) {
            t->SetAnimeByName("ANI_STAGGER", -1, 1);
        }
    }
}

void CCharMgr::ApplyBlast(const Vector4& centre, int32_t targetSet, float radius, int32_t flags, int32_t size,
                          int32_t includeAirborne) {
    static constexpr int32_t kSets[3] = {1 | 4, 1, 4};
    if (targetSet < 0 || targetSet > 2) return;
    const int32_t kinds = kSets[targetSet];

    float power = kBlastPower;
    if (flags & 0x2) {
        power *= 4.0f / 3.0f;
    } else if (flags & (0x8 | 0x100)) {
        power *= 0.5f;
        if (flags & 0x10) power *= 0.1f;
    }
    if (flags & 0x100) power *= 0.3f;
    int level = 0;
    if (flags & 0x80) level = 4;
    else if (flags & 0x40) level = 3;
    else if (flags & 0x20) level = (flags & 0x800) ? 5 : 2;
    else if (flags & 0x1) level = 1;
    const uint32_t knock = ((flags & 0x10) ? 1u : 0u) | ((flags & (0x4 | 0x800)) ? 2u : 0u);

    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i) {
        CCharMgr* t = ToCharMgr(ArrangePool::At(i));
        if (!t || t == this || !(t->kind & kinds)) continue;
        if (!includeAirborne && !t->onGround) continue;
        if (size < t->sizeClass) continue;
        const Vector4 pos = *t->GetPos();
        if (!WithinRadius(centre, pos, radius) || !CanBeShocked(*t)) continue;
        Vector4 dir(pos.x - centre.x, pos.y - centre.y, 0.0f);
        dir.Normalize3();
        const Vector4 impulse(dir.x * power, dir.y * power, 0.0f);
        float resistA = 0.0f, resistB = (flags & 0x100) ? 2.0f : 0.0f;
        if (t->stateFlags & 0x2000000) resistB = 1.0f;
        if (t->stateFlags & 0x4000000) resistB = 2.0f;
        if (t->stateFlags & 0x1000000) resistA = 1.0f;
        if (t->stateFlags & 0x8000000) resistA = 2.0f;
        int tLevel = level;
        uint32_t tKnock = knock;
        if (t->weight >= 500.0f || (t->condFlags & 0x1)) {
            tLevel = 0;
            tKnock = 0;
            resistA = resistB = 1.0f;
        }
        t->ReactToHit(nullptr, t->aniDamage[0], t->aniKnockdown[0], tKnock, &impulse, tLevel, resistA, resistB,
                      t->downTimer != 0 ? 1 : 0, this);
    }
}

int CCharMgr::OrderRoar(OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0)) || kind == 1) return kOrderNext;
    AreaShock s{};
    s.roarKind = ArgInt(x, 1);
    s.radius = ArgFloat(x, 2);
    QueueAreaShock(s);
    return kOrderNext;
}

namespace {
int QueueBlast(CCharMgr& c, const Vector4& centre, const OrderContext& x, int first) {
    CCharMgr::AreaShock s{};
    s.roarKind = -1;
    s.centre = centre;
    s.radius = ArgFloat(x, first);
    s.blastFlags = ArgInt(x, first + 1);
    s.size = ArgInt(x, first + 2);
    s.targetSet = ArgInt(x, first + 3);
    s.includeAirborne = ArgInt(x, first + 4);
    c.QueueAreaShock(s);
    return kOrderNext;
}
}  // namespace

int CCharMgr::OrderBlast(OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    return QueueBlast(*this, *GetPos(), x, 1);
}

int CCharMgr::OrderBlast2(OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    const char* name = ArgText(x, 1);
    CObj* node = modelRoot && name ? modelRoot->FindNode(name) : nullptr;
    const Vector4 centre = node ? node->m_world.TranslationRow() : *GetPos();
    return QueueBlast(*this, centre, x, 2);
}

int CCharMgr::OrderBlastPos(OrderContext& x) {
    if (!FilterAllows(x, ArgInt(x, 0))) return kOrderNext;
    Vector4 offset(ArgFloat(x, 1), ArgFloat(x, 2), ArgFloat(x, 3));
    offset.RotateZ(-facing);
    const Vector4 p = *GetPos();
    return QueueBlast(*this, Vector4(p.x + offset.x, p.y + offset.y, p.z + offset.z), x, 4);
}
