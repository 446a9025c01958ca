// Body collision between characters (push and query forms), landing on
// other characters' bodies, the ray test against their boxes, and the two
// facing helpers.
#include <algorithm>
#include <cmath>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "sound/sequeue.h"
#include "actor/player.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/random.h"

namespace {

constexpr float kPi = 3.1415930f;

// Gates this character's own entries for both CollideBodiesList and TestBodyHit. The condFlags
// test concerns the character, not the entry, so either bit of 0x10040 rules out all of its
// entries at once.
bool OwnEntryQualifies(const CCharMgr& c, const CharAtari& e) {
    if (!e.node || !(e.node->m_flags2 & 1)) return false;
    if (!e.Has(ATA_ON | ATA_BODY) || MaskedForThisThread(e)) return false;
    return !(c.condFlags & 0x10040);
}

// Height above which a body at height selfZ is taken to stand on node n at
// height nZ.
bool StandsOn(float selfZ, const CObj* n, float nZ) {
    if (!(n->m_flags & 0x4) || !(n->m_flags & 0xE00)) return false;
    // A sphere (0x400) counts as stood on from half its radius below its centre, other shapes from
    // a quarter of the box height above nZ. With nZ 10 and a box 2 high, the limit is 10.5.
    const float stand = (n->m_flags & 0x400) ? nZ - n->m_bsphere.w * 0.578f * 0.5f
                                             : nZ + (n->m_bbox.max.z - n->m_bbox.min.z) * 0.25f;
    return selfZ > stand;
}

bool InSpecialAction(CCharMgr* c) {
    auto* p = dynamic_cast<CPlayer*>(c);
    return p && p->specialState != 0;
}

// The index is checked before it reaches the party table; when it is out of range nobody counts as
// controlled, so any companion may step back.
bool IsControlledMember(const CCharMgr* c) {
    const GameMain& gm = CurrentGameMain();
    const CGame* game = ArrangeGame();
    if (!game || gm.focusedEntry < 0 || gm.focusedEntry >= GameMain::kPartySlots) return false;
    return game->tables.party[gm.focusedEntry].actor == c;
}

}  // namespace

// Shared with the movement step: a companion that keeps bumping into things
// steps back and turns roughly away.
void CompanionStuckCheck(CPlayer& p, bool allowStepBack) {
    // CollideBodiesList adds 5 per contact. Counting from 0 with no other change, the 13th contact
    // (65) sets stuckFlag and the 30th (150) passes the step-back limit.
    if (p.stuckPush > 60) p.stuckFlag = 1;
    if (p.stuckPush <= 145) return;
    // Holding the counter at 145 lets a step that is refused below be tried again on the very next
    // contact instead of the count growing without bound.
    p.stuckPush = 145;
    if (!allowStepBack || (p.condFlags & 0x80000) || (p.stateFlags & 0x40)) return;
    // Restarting at 72 rather than 0 means 15 more contacts of 5 each (147) bring on the next step
    // back.
    p.stuckPush = 72;
    PlaySE3DAt(23, p.Position());
    p.SetAnimeByName("ANI_STEP_B", -1, 1);
    float delta;
    if (plat::Rand() % 4 == 0) {
        delta = kPi - 0.4f + 0.8f * RandomFloat();
    } else {
        // stepBackSide decides on which side of straight back (kPi) the new heading falls. Only
        // this branch sets stepBackWait, to 60 to 119 for a non-negative Rand.
        delta = p.stepBackSide != 0 ? kPi - 0.9f - 0.3f * RandomFloat() : kPi + 0.9f + 0.3f * RandomFloat();
        p.stepBackWait = plat::Rand() % 60 + 60;
    }
    p.SetLayerFlags(0, 0x400);
    p.SetLayerFlags(1, 0x400);
    p.stateFlags |= 0x400;
    // The new direction goes into steerHeading alone; targetFacing is pinned to the present
    // facing, so the step itself asks for no turn of the body.
    p.steerHeading = p.facing + delta;
    p.targetFacing = p.facing;
}

int CCharMgr::CollideBodies(int mask, int mode, const Vector4* offset, int groups, int predictMove, int, int) {
    return CollideBodiesList(mask, mode, offset, groups, predictMove, nullptr, 0);
}

// Mode 0 gathers pushes over the qualifying own entries: this character's share goes into pushVec,
// other characters' shares wait in their shove queues. Any other mode stops at the first contact
// and moves nothing, though that contact still reaches list and doors. A pair skipped because one
// stands on the other still makes the result 1.
int CCharMgr::CollideBodiesList(int mask, int mode, const Vector4* offset, int groupMask, int predictMove,
                                CCharMgr** list, int listSize) {
    // Doors are tried once the hit list is released: a door's own step holds
    // its object lock while it waits for the list, and the door operations
    // take that lock.
    CCharMgr* doors[4];
    int doorCount = 0;
    // The lambda's scope ends the list guard and the part mask, and its early returns still lead
    // to the door loop below.
    const int result = [&]() -> int {
        HitListReadGuard lock;
        HitMaskScope masked(*this, HitMaskScope::Parts);  // never its own parts
        int found = 0, listCount = 0;
        if (activeCount <= 0) return 0;
        for (int i = 0; i < ataCount; ++i) {
            CharAtari& own = *ataList[i];
            if (!OwnEntryQualifies(*this, own) || !(own.Flags() & (ATA_MOVABLE | ATA_STATIC))) continue;
            // The probe place stays with this call: the node itself is read
            // by the other workers' tests.
            Vector4 at = own.node->m_world.CopyTranslation();
            if (offset) at = Vector4(at.x + offset->x, at.y + offset->y, at.z + offset->z, 0.0f);
            // Kept across the calls for one own entry so the query goes on past the contact it
            // last reported; each own entry starts again from 0.
            int resume = 0;
            Vector4 a, b;
            CharAtari* other = nullptr;
            while (own.QueryBodyContactAt(at, static_cast<uint32_t>(mask), mode, &a, &b, &other, &resume,
                                          static_cast<uint32_t>(groupMask), predictMove)) {
                found = 1;
                CCharMgr* o = other->owner;
                // Each character is listed once however many of its entries touch. A full list
                // drops further names but the contacts are still handled.
                if (list && listSize > 0 && listCount < listSize && std::find(list, list + listCount, o) == list + listCount)
                    list[listCount++] = o;
                // A door is noted only when it meets a kind 1 character, whichever of the two is
                // running this test; at most four different doors are kept.
                CCharMgr* door = IsDoor() && o->kind == 1 ? this : (o->IsDoor() && kind == 1 ? o : nullptr);
                if (door && doorCount < 4 && std::find(doors, doors + doorCount, door) == doors + doorCount)
                    doors[doorCount++] = door;
                if (mode != 0) return 1;
                if (own.Flags() & ATA_MOVABLE) {
                    bool stands;
                    {
                        SpinReadGuard pose(o->poseLock);
                        stands = StandsOn(at.z, other->node, other->node->m_world.m[14]);
                    }
                    if (stands) continue;
                    // q is the part of the push this character is spared. Weights 30 and 10 give
                    // 0.75, so it takes a quarter; two weights near zero would divide 0 by 0 and
                    // share equally instead.
                    float q = std::fabs(weight) < 0.0001f && std::fabs(o->weight) < 0.0001f ? 0.5f
                                                                                            : weight / (weight + o->weight);
                    // Above 500 a body does not yield to a non-immune one. Its own weight is
                    // looked at first, so of two such bodies neither takes a share from its own
                    // test.
                    if (weight > 500.0f)
                        q = 1.0f;
                    else if (o->weight > 500.0f)
                        q = 0.0f;
                    const float L = 2.5f * std::sqrt(a.x * a.x + a.y * a.y);
                    // Coincident centres give no way apart: pushing along a
                    // normalised zero vector would only spread NaN.
                    if (a.LengthSq3() > 0.0f) {
                        a.Normalize3();
                        const bool selfImmune = IsKnockbackImmune() != 0, otherImmune = o->IsKnockbackImmune() != 0;
                        // A negative s means no push. An immune character gives way only to
                        // another immune one, and not while that one is a kind 1 player in a
                        // special action. Each push is capped at timeStep: with L 1.25 and q 0.75
                        // the share is 0.3125 if timeStep allows it.
                        float s = -1.0f;
                        if (!selfImmune)
                            s = std::min(otherImmune ? L : L * (1.0f - q), timeStep);
                        else if (otherImmune && !(o->kind == 1 && InSpecialAction(o)))
                            s = std::min(L, timeStep);
                        if (s >= 0.0f) {
                            pushVec.x += a.x * s;
                            pushVec.y += a.y * s;
                            pushVec.z += a.z * s;
                        }
                    }
                    // Outside the zero-length check, so coincident centres count towards being
                    // stuck too. The member under control can get stuckFlag but never the
                    // automatic step back.
                    if (kind == 1 && o->kind == 4 && !IsLeader() && hp >= 1.0f)
                        if (auto* p = dynamic_cast<CPlayer*>(this)) {
                            p->stuckPush += 5;
                            CompanionStuckCheck(*p, !IsControlledMember(this));
                        }
                } else {
                    bool stands;
                    {
                        SpinReadGuard pose(o->poseLock);
                        // The roles are reversed here: a character standing on this static entry
                        // is carried by it and must not be shoved sideways.
                        stands = StandsOn(other->node->m_world.m[14], own.node, at.z);
                    }
                    if (stands) continue;
                    if (other->Flags() & ATA_SUBPART) continue;
                    // The other character may be in use by another worker, so its position is left
                    // alone; b waits until ApplyQueuedShoves runs on it.
                    o->QueueShove(b);
                }
            }
        }
        return found;
    }();
    for (int k = 0; k < doorCount; ++k) {
        auto* d = dynamic_cast<CObjDoor*>(doors[k]);
        if (d && d->openingMode == 0 && CObjDoor::IsClosed(doors[k])) UseKeyOnDoor(doors[k], 0);
    }
    return result;
}

void CCharMgr::QueueShove(const Vector4& b) {
    SpinGuard g(dispLock);
    // When all slots are taken, the shove is added to the last one, so its displacement is merged
    // rather than lost.
    if (shoveCount < kShoveSlots) {
        shoves[shoveCount++] = Vector4(b.x, b.y, b.z);
    } else {
        Vector4& last = shoves[kShoveSlots - 1];
        last.x += b.x, last.y += b.y, last.z += b.z;
    }
}

// Copies and empties the queue under dispLock, then works on the copy without it, because the map
// test and the moves need not hold up threads calling QueueShove. Shoves arriving meanwhile stay
// for the next call.
void CCharMgr::ApplyQueuedShoves() {
    Vector4 queued[kShoveSlots];
    int n;
    {
        SpinGuard g(dispLock);
        n = shoveCount;
        std::copy(shoves, shoves + n, queued);
        shoveCount = 0;
    }
    for (int i = 0; i < n; ++i) {
        const Vector4& b = queued[i];
        Vector4 pos = Position();
        const Vector4 q(pos.x + b.x, pos.y + b.y, pos.z + collR + 0.5f);
        // Movement already gathered against the shove is dropped, otherwise it would carry the
        // character straight back into the body that shoved it.
        if (Dot3(b, pushVec) < 0.0f) pushVec = Vector4();
        if (Dot3(b, forceVec) < 0.0f) forceVec = Vector4();
        Vector4 contact;
        if (CurrentGameMain().HitTestMap(q, collR, &contact, MapMask(), nullptr, nullptr)) {
            // A shove that would end in the map returns the character to prevPos instead of
            // leaving it where it stands.
            SetPosVec(prevPos);
        } else {
            pos.x += b.x;
            pos.y += b.y;
            SetPosVec(pos);
        }
    }
}

int CCharMgr::TestBodyHit(int mask, const Vector4& start, const Vector4& end, float* top) {
    HitListReadGuard lock;
    HitMaskScope masked(*this, HitMaskScope::Parts);
    if (activeCount <= 0) return 0;
    // Entries are tested as if the character stood at start, so the distance from its actual
    // position goes along as an offset. The first own entry that finds support ends the search.
    const Vector4 rel = start.Sub(Position());
    const float dz = end.z - start.z;
    for (int i = 0; i < ataCount; ++i) {
        CharAtari& own = *ataList[i];
        if (!OwnEntryQualifies(*this, own)) continue;
        if (own.FindSupportHeight(static_cast<uint32_t>(mask), rel, dz, end.z, top)) return 1;
    }
    return 0;
}

int CCharMgr::RayHitBodies(const Vector4& s, const Vector4& d, Vector4* hit, uint32_t mask) {
    // Two triangles for each box face, as indices into the corner array k below: 0 to 3 lie at
    // K.z, 4 to 7 at O.z.
    static const int kTris[12][3] = {{0, 1, 2}, {0, 2, 3}, {3, 2, 6}, {3, 6, 7}, {7, 6, 5}, {7, 5, 4},
                                     {4, 5, 1}, {4, 1, 0}, {0, 3, 7}, {0, 7, 4}, {2, 1, 5}, {2, 5, 6}};
    HitListReadGuard lock;
    HitMaskScope masked(*this, HitMaskScope::Parts);
    const Vector4 e = s.Add(d);
    const Vector4 lo(std::min(s.x, e.x), std::min(s.y, e.y), std::min(s.z, e.z));
    const Vector4 hi(std::max(s.x, e.x), std::max(s.y, e.y), std::max(s.z, e.z));
    int result = 0;
    float best = 9999999.0f;
    for (int i = 0; i < HitEntryCount(); ++i) {
        const CharAtari& entry = *HitEntryAt(i);
        if (!entry.Has(mask) || entry.owner == this || MaskedForThisThread(entry) || !entry.node) continue;
        const CObj* n = entry.node;
        Matrix4 w;
        {
            // The matrix is copied under the owner's pose lock so the triangle tests can run
            // without holding it.
            SpinReadGuard pose(entry.owner->poseLock);
            w = n->m_world;
        }
        const float psi = w.AxisYAngleXY();
        const Vector4 t(w.m[12], w.m[13], w.m[14]);
        Vector4 m = n->m_bbox.min, M = n->m_bbox.max;
        // The w parts of the box corners carry cylinder radius data, not coordinates, and must not
        // enter the sums.
        m.w = M.w = 0.0f;
        const Vector4 K = t.Add(m.RotateZ(-psi)), O = t.Add(M.RotateZ(-psi));
        // Turning can swap which corner is lower on an axis: (-1, -2) and (1, 2) after a quarter
        // turn become (2, -1) and (-2, 1), so the limits are sorted anew.
        const Vector4 blo(std::min(K.x, O.x), std::min(K.y, O.y), std::min(K.z, O.z));
        const Vector4 bhi(std::max(K.x, O.x), std::max(K.y, O.y), std::max(K.z, O.z));
        if (bhi.x < lo.x || blo.x > hi.x || bhi.y < lo.y || blo.y > hi.y || bhi.z < lo.z || blo.z > hi.z) continue;
        const Vector4 k[8] = {{K.x, K.y, K.z}, {O.x, K.y, K.z}, {O.x, O.y, K.z}, {K.x, O.y, K.z},
                              {K.x, K.y, O.z}, {O.x, K.y, O.z}, {O.x, O.y, O.z}, {K.x, O.y, O.z}};
        for (const auto& tri : kTris) {
            Plane plane;
            PlaneFromPoints(plane, k[tri[0]], k[tri[1]], k[tri[2]]);
            Vector4 x;
            if (!PlaneIntersectSegment(plane, x, s, d)) continue;
            if (!x.InTriangle(k[tri[0]], k[tri[1]], k[tri[2]])) continue;
            result = 1;
            // Without a place to store the point, any hit settles the answer. Otherwise the walk
            // goes on and keeps the hit nearest to s; at equal distance the earlier one stays.
            if (!hit) return 1;
            const float dist = x.DistanceSq3(s);
            if (dist < best) {
                best = dist;
                *hit = Vector4(x.x, x.y, x.z);
            }
        }
    }
    return result;
}

// Bends walkVec towards where it wants to go by no more than the turn limit and keeps its planar
// length; facing itself is not written. With a limit of 0.1 and a difference of 0.5, the walk
// heads along facing + 0.1. A vector near zero has no direction and is left alone.
void CCharMgr::UpdateFacing() {
    if (std::fabs(walkVec.x) + std::fabs(walkVec.y) < 0.00001f) return;
    float d = WrapPi(AngleOf(walkVec.x, walkVec.y) + kPi - facing);
    const float limit = rSpd * turnFactor * timeStep;
    if (std::fabs(d) > limit) d = d < 0.0f ? -limit : limit;
    const float m = std::sqrt(walkVec.x * walkVec.x + walkVec.y * walkVec.y);
    walkVec = Vector4(0.0f, -m, 0.0f, 0.0f);
    walkVec.RotateZ(-(facing + d));
}

void CCharMgr::TurnTowardPoint(float dx, float dy, float rate) {
    const float d = WrapPi(AngleOf(dx, dy) + kPi - facing);
    facing += rate * d;
    targetFacing = facing;
}
