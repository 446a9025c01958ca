// Gravity and floor contact: the map mask of a character, putting a step's
// end on the floor, the vertical step with water, ceilings and landing, and
// the ground point under the character for its shadow and the camera.
#include <algorithm>
#include <cmath>

#include "actor/carrypoint.h"
#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

namespace {

// True makes ApplyGravity double its pull. A party player with a special state is exempt even
// while the timer runs.
bool Heavy(CCharMgr& c) {
    if (c.conditionTimers[2] <= 0.0f) return false;
    auto* p = dynamic_cast<CPlayer*>(&c);
    return !(c.kind == 1 && p && p->specialState != 0);
}

// The callers take 1 or more as alive, so a fraction below 1 counts as down.
float CurrentHp(const CCharMgr& c) { return std::min(c.hp + c.hpBonus, 9999.0f); }

// A party member other than the living leader, in the air and falling.
bool RescueCandidate(CCharMgr& c) {
    if (c.kind != 1 || c.onGround || c.vertSpeed >= 0.0f) return false;
    return !(c.IsLeader() && CurrentHp(c) >= 1.0f);
}

// Nothing within 2 below the point.
bool NoFloorBelow(CCharMgr& c, const Vector4& p) {
    Vector4 contact, normal;
    return !CurrentGameMain().HitCheck(p, Vector4(0, 0, -2.0f), &contact, &normal, c.MapMask(), nullptr);
}

// Sets or clears the flag for standing on a floor with a record, and spawns that floor's effect at
// intervals.
void FloorRecordRule(CCharMgr& c, const MapNodeRecord* rec, bool found, float floorZ) {
    if (!found || !rec || !rec->found) {
        CCharMgr::SetCondBits(c.condFlags, 0x1000000u, false);
        return;
    }
    CCharMgr::SetCondBits(c.condFlags, 0x1000000u, true);
    auto* p = dynamic_cast<CPlayer*>(&c);
    const int steps = p ? p->stepCount : 0;
    // The interval is checked above 0 before it divides. With an interval of 8 the effect comes at
    // step counts 16 and 24 but not 17; a character that is no CPlayer counts as step 0 and passes
    // each time.
    if (CurrentHp(c) >= 1.0f && rec->effectId != -1 && rec->interval > 0 && steps % rec->interval == 0) {
        const Vector4& pos = c.Position();
        CurrentGameMain().SpawnEffect(rec->effectId, Vector4(pos.x, pos.y, floorZ + 0.05f),
                                      Vector4(0, 0, c.facing), nullptr, &c, &c.timeStep, 0);
    }
}

}  // namespace

// Builds the mask for map tests, with floor choosing the narrower set used for standing. For
// example, a party member with neither layer flag starts at 0x45F for a body test, loses 0x8 and
// ends at 0x457, since 0x10 is already in it.
uint32_t CCharMgr::MapMask(bool floor) {
    const bool noTwo = (condFlags & 0x1000) || (GetLayerFlags() & 0x800000);
    uint32_t m = floor ? (noTwo ? 0x455u : 0x457u) : (noTwo ? 0x45Du : 0x45Fu);
    const GameMain& gm = CurrentGameMain();
    if (sizeClass < 0 || (kind == 1 && gm.mapNo == 736)) m &= ~0x400u;
    // Bit 0x8 is handled from opposite sides: the floor mask lacks it and gains it for kind 4, the
    // body mask has it and keeps it only for kinds 4 and 8.
    if (floor) {
        if (kind & 4) m |= 0x8;
    } else if (!(kind & 0xC)) {
        m &= ~0x8u;
    }
    if (kind == 1) {
        m |= 0x10;
        if (gm.mapNo == 740) {
            const CGame* game = ArrangeGame();
            CCharMgr* leader = game ? game->leader : nullptr;
            // The meter or the leader's animation opens this bit for the whole party at once, so
            // followers collide by the same rule as the leader.
            if (gm.dashMeter >= 150.0f || (leader && leader->IsAnimeName(0, "ANI_DASH_E"))) m |= 0x80;
        }
    }
    return m;
}

// Returns 0 for no floor or a held character, 1 for a map floor, 3 for a body, 4 when the member
// was sent to the leader; 5 is added when the map hit was of type 3. Both points are changed:
// after a sweep that finds nothing, b stays raised by collR, which ApplyGravity relies on.
int CCharMgr::SnapToFloor(Vector4& a, Vector4& b, void* record) {
    GameMain& gm = CurrentGameMain();
    if (grabEffect >= 0 || (condFlags & 0x80) || (GetLayerFlags() & 0x200000) || (kind == 1 && gm.mapChangePending))
        return 0;
    if (condFlags & 0x2) {
        b.z = a.z;
        return 1;
    }
    const float r = collR;
    a.z += r;
    b.z += r;
    // The sweep starts a radius above the feet and ends at the unraised target: with radius 0.5
    // and both points at height 10, it runs from 10.5 to 10. While rising, the end moves up by the
    // step's rise.
    const float e = vertSpeed > 0.0f ? r - vertSpeed * timeStep : r;
    const Vector4 dir(b.x - a.x, b.y - a.y, b.z - e - a.z);
    Vector4 contact, normal;
    int result = 0;
    bool carrying = false;
    const int hit = gm.HitCheck(a, dir, &contact, &normal, MapMask(), record);
    if (hit) {
        b.z = contact.z + 0.035f;
        result = 1;
        carrying = hit == 3;
    }
    if (modelRoot) {
        const Vector4 s(a.x, a.y, a.z + r + 0.01f), t(b.x, b.y, b.z - r - 0.01f);
        float top = 0.0f;
        if (t.z < s.z && TestBodyHit(0x20, s, t, &top)) {
            // A body's top replaces the map floor found above. The matrix difference carries the
            // height from the model root to the drawn position.
            b.z = top + (drawMatrix.m[14] - modelRoot->m_world.m[14]) + 0.035f;
            result = 3;
        }
    }
    // The cheap tests come first, and the sweep runs only for a falling member inside an entry
    // area.
    if (result == 0 && RescueCandidate(*this) && CheckEntryAreasAt(b) != 0 && NoFloorBelow(*this, Position())) {
        vertSpeed = 0.0f;
        if (auto* p = dynamic_cast<CPlayer*>(this)) p->WarpToLeader();
        // Tells the caller that the position may have been replaced, so it must not write its own.
        return 4;
    }
    return carrying ? result + 5 : result;
}

// One vertical step in stages: choose the speed, derive the height, look for a floor through
// SnapToFloor, and otherwise test for a landing in the air. It returns 1 on every path, so the
// outcome is read from the position, onGround and vertSpeed.
int CCharMgr::ApplyGravity() {
    GameMain& gm = CurrentGameMain();
    CGame* game = ArrangeGame();
    auto* player = dynamic_cast<CPlayer*>(this);
    const bool party = kind == 1;
    const bool wading = (condFlags & 0x8000000) != 0;
    const float r = collR;
    const Vector4 P0 = Position();
    Vector4 P = P0;

    // A member standing on a platform gets no vertical step until it slides or one of the flags is
    // cleared.
    if (party && onGround && platformStand && !sliding) return 1;
    const float g = Heavy(*this) ? 2.0f * timeStep : timeStep;

    // A member hanging from its carrier is held up as one an effect carries.
    const bool hanging = player && player->carrier && CarryPointOf(player->carrier, nullptr) > 0;
    const bool lifted = grabEffect >= 0 || hanging || (condFlags & 0x80) || (GetLayerFlags() & 0x200000) ||
                        (party && gm.mapChangePending);
    const bool swimming = (condFlags & 0x80000) != 0;
    const bool inWater = (condFlags & 0x2000000) != 0;
    if (lifted) {
        vertSpeed = 0.0f;
        // Held up, the member stands on nothing unless this step finds its
        // floor: a kept flag would make its floor its own height.
        if (hanging) onGround = 0;
    } else {
        // Falling speed grows by 0.098 per unit of time, or 0.196 when Heavy, and stops at 5
        // downward.
        auto fall = [&] { vertSpeed = std::max(vertSpeed - g * 0.098f, -5.0f); };
        if (!inWater) {
            fall();
        } else if (swimming) {
            onGround = 0;
            if (party) {
                float k = 0.3f;
                bool active = false;
                const uint32_t ff = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
                CCharMgr* leader = game ? game->leader : nullptr;
                if (gm.mapNo == 738 &&
                    ((leader && (leader->IsMoving() || leader->attackFlag)) || (ff & 0x1) || (ff & 0x400))) {
                    // Activity restarts the shared idle count and halves the strength of the dive
                    // and the rise.
                    gm.diveDriftCounter.store(0, std::memory_order_relaxed);
                    k = 0.15f;
                    active = true;
                }
                const auto held = [&](int logical) {
                    return game && game->buttonMap.IsHeld(logical, 1);
                };
                if (gm.mapNo == 738 && !(ff & 0x401) && held(3)) {
                    // Keeping 0.9 of the speed and adding a constant settles at ten times that
                    // constant: the dive tends to -0.3, or -0.15 when active, and the rise below
                    // to 0.6 or 0.3.
                    vertSpeed = 0.9f * vertSpeed - 0.1f * k;
                } else if (gm.mapNo == 738 && ((ff & 0x401) || !held(1))) {
                    if (active) {
                        vertSpeed *= 0.9f;
                    } else {
                        // Every party member's step counts here, on any worker.
                        uint8_t drift = gm.diveDriftCounter.load(std::memory_order_relaxed);
                        // After 60 idle counts the member floats up, tending to 0.2. With three
                        // members idling, that takes about 20 steps each.
                        if (drift >= 60) {
                            vertSpeed = 0.9f * vertSpeed + 0.02f;
                        } else {
                            // A failed exchange reloads drift and the limit is tested again, so
                            // racing workers cannot push the count past 60.
                            while (drift < 60 && !gm.diveDriftCounter.compare_exchange_weak(
                                                     drift, static_cast<uint8_t>(drift + 1), std::memory_order_relaxed)) {
                            }
                            vertSpeed *= 0.9f;
                        }
                    }
                } else {
                    vertSpeed = 0.9f * vertSpeed + 0.2f * k;
                }
            } else if (kind & 4) {
                float keep = hoverHeight;
                if (defeatTimer > 0.0f) {
                    // Using the present height as the goal, with no speed, leaves a defeated
                    // swimmer where it is.
                    keep = P.z;
                    vertSpeed = 0.0f;
                } else if (aiState == 5 && lockTarget) {
                    keep = lockTarget->Position().z;
                }
                // Within 0.2 of the goal the speed just dies away, which avoids swinging round it.
                // Outside, it tends to 0.2 upward or 0.1 downward.
                if (P.z < keep - 0.2f)
                    vertSpeed = 0.9f * vertSpeed + 0.02f;
                else if (P.z > keep + 0.2f)
                    vertSpeed = 0.9f * vertSpeed - 0.01f;
                else
                    vertSpeed *= 0.9f;
            }
        } else if ((kind & 4) && ((sabWord1 >> 16) & 0xFF) == 1) {
            if (condFlags & 0x4000000) {
                onGround = 0;
                vertSpeed = 0.9f * vertSpeed + 0.02f;
            } else {
                vertSpeed = 0.0f;
            }
        } else {
            fall();
        }
        if (wading) {
            if (vertSpeed < 0.0f) {
                const bool dashing = IsLeader() && (condFlags & 0x100);
                // The dash meter weakens the sinking and then reverses it: at 0 a tenth of the
                // speed is left, at 75 none, and at 150 a speed of -1 becomes 0.1 upward.
                vertSpeed *= dashing ? 0.1f * (1.0f - 2.0f * gm.dashMeter / 150.0f) : 0.1f;
            }
            if (stepDelta.z < 0.0f) vertSpeed += 0.5f * stepDelta.z;
        }
    }

    float z = P.z + vertSpeed * 0.6f * timeStep;
    if (swimming && (party || (kind & 4))) {
        const float top = party ? (player ? player->surfaceHeight - gm.partyScale * player->swimDepth : z)
                                : waterTop - 0.5f;
        // A party swimmer is always held just under the surface limit; a kind 4 swimmer rising at
        // 0.2 or faster may break through.
        if (z >= top && (party || vertSpeed < 0.2f)) z = top - 0.01f;
        Vector4 contact;
        if (gm.HitTestMap(Vector4(P.x, P.y, z + 1.0f), r, &contact, 0x40, nullptr, nullptr)) {
            if (vertSpeed > 0.0f) {
                // The rise is taken back before the speed is reversed at 0.8: 0.5 upward becomes
                // 0.4 downward.
                z -= vertSpeed * 0.6f * timeStep;
                vertSpeed *= -0.8f;
            }
            z -= 0.01f;
        }
    }

    // Remembers the height before the downward reach added below, for wading and for steps that
    // need no floor.
    const float zAir = z;
    if (onGround) {
        // A grounded character looks below its feet so that it follows a falling slope instead of
        // leaving the ground at each step. At height 10 with a step of -0.2, it probes down to
        // 9.4.
        P.z = z - (wading ? 0.07f : 0.4f) - (stepDelta.z < 0.0f ? -stepDelta.z : 0.0f);
    } else {
        P.z = z;
    }
    const float probeZ = P.z;

    if (condFlags & 0x2) {
        vertSpeed = 0.0f;
        onGround = 1;
        airHitCount = 0;
        return 1;
    }

    const uint32_t floorMask = MapMask(true);
    MapNodeRecord record;
    if ((condFlags & 0x80) || (GetLayerFlags() & 0x200000) ||
        (party && gm.mapChangePending && gm.transitionPhase == 101)) {
        Vector4 contact, normal;
        // The sweep starts above the body and ends 0.6 below the feet.
        const Vector4 start(P.x, P.y, P.z + 2.0f * r + 0.1f);
        if (!gm.HitCheck(start, Vector4(0, 0, -(2.0f * (r + 0.1f) + 0.5f)), &contact, &normal, floorMask, &record))
            return 1;
        // A held character is pushed up out of the floor but not pulled down to it.
        if (Position().z <= contact.z) SetPos(Position().x, Position().y, contact.z);
        FloorRecordRule(*this, &record, true, contact.z);
        return 1;
    }

    if (vertSpeed <= 0.0f) {
        // A copy, since SnapToFloor raises the point it is given.
        Vector4 from = P0;
        const int q = SnapToFloor(from, P, &record);
        if (q == 4) return 1;
        if (q != 0) {
            Vector4 contact;
            MapNodeRecord near;
            if (gm.HitTestMap(Vector4(P.x, P.y, P.z + r - 0.01f), r, &contact, floorMask, &near, nullptr)) {
                // A wading character may stay above the bed, at the height its slowed sinking
                // gave.
                P.z = wading ? std::max(contact.z, zAir) : contact.z;
                record = near;
            }
            const Vector4 pos = Position();
            if (!(condFlags & 0x4000)) {
                // A drop of up to 0.05 is ignored while grounded, so 10 to 9.97 leaves the height
                // unchanged and small differences between sweeps cause no jitter.
                const bool still = onGround && std::fabs(pos.z - P.z) <= 0.05f && P.z <= pos.z;
                // Flag 0x1 forbids being lifted by the floor; moving down stays allowed.
                if (!still && (P.z < pos.z || !(condFlags & 0x1))) SetPosVec(P);
            }
            if (!(party && (condFlags & 0x4000000))) onGround = 1;
            vertSpeed = 0.0f;
            airHitCount = 0;
            FloorRecordRule(*this, &record, true, P.z);
            return 1;
        }
    }

    // In the air, or landing.
    if (!(onGround && vertSpeed >= 0.0f)) {
        // After a downward sweep without a floor, P.z already carries the radius. A rising step
        // skipped SnapToFloor, so the radius is added here.
        const float lift = vertSpeed > 0.0f ? r : 0.0f;
        Vector4 contact;
        const int hit = gm.HitTestMap(Vector4(P.x, P.y, P.z + 0.01f + lift), r, &contact, MapMask(), nullptr, nullptr);
        if (hit) {
            if (!(party && (condFlags & 0x4000000))) onGround = 1;
            airHitCount = 0;
            vertSpeed = 0.0f;
            // Other characters are only marked as landed; their position stays.
            if (party) {
                Vector4 pos = Position();
                const float centre = P.z + 0.01f + lift;
                if (!(condFlags & 0x80) && contact.z > P.z) {
                    SetPos(pos.x, pos.y, contact.z);
                    P.z = contact.z + r;
                    // This flag makes the next calls return early near the top, as long as the
                    // member stays grounded and does not slide.
                    if (hit == 3) platformStand = 1;
                } else if (contact.z >= centre) {
                    const float dx = pos.x - contact.x, dy = pos.y - contact.y;
                    const float len = std::sqrt(dx * dx + dy * dy);
                    if (len > 0.0f) SetPos(pos.x + 0.05f * dx / len, pos.y + 0.05f * dy / len, pos.z);
                } else if (P.z > contact.z) {
                    SetPos(pos.x, pos.y, contact.z);
                }
            }
        } else {
            // A character leaving the ground starts from the lowered probe height, so it drops at
            // once. The radius added here is taken off again by the final SetPos.
            P.z = (onGround && !wading ? probeZ : zAir) + r;
            onGround = 0;
        }
    } else {
        P.z = zAir;
    }

    if (onGround) {
        if (wading && vertSpeed > 0.0f &&
            CurrentGameMain().evBox.FindAt(Vector4(P.x, P.y, zAir + r), r, 6, 0) >= 0) {
            const Vector4 pos = Position();
            SetPos(pos.x, pos.y, zAir);
        }
        return 1;
    }
    const Vector4 pos = Position();
    // The rescue test of SnapToFloor again, for falls that reach this point, made at the new foot
    // position before it is written.
    if (RescueCandidate(*this) && CheckEntryAreasAt(Vector4(pos.x, pos.y, P.z - r)) != 0 && NoFloorBelow(*this, pos)) {
        vertSpeed = 0.0f;
        if (player) player->WarpToLeader();
    } else {
        SetPos(pos.x, pos.y, P.z - r);
    }
    // Sinking in shallow water counts as standing, but only after this step's movement has been
    // applied.
    if (wading && vertSpeed < 0.0f) {
        vertSpeed = 0.0f;
        onGround = 1;
        airHitCount = 0;
    }
    return 1;
}

// Sets groundPoint from the floor under the character, then leads trackPoint toward it; a non-zero
// snap skips the smoothing.
void CCharMgr::StickToGround(int snap) {
    GameMain& gm = CurrentGameMain();
    CGame* game = ArrangeGame();
    const Vector4 pos = Position();
    if (onGround && !(condFlags & 0x8000080)) {
        groundPoint = Vector4(pos.x, pos.y, pos.z + 0.05f);
    } else {
        const Vector4 start(pos.x, pos.y, pos.z + collR);
        const Vector4 down(0, 0, -2000.0f);
        uint32_t mask = ((condFlags & 0x1000) || (GetLayerFlags() & 0x800000)) ? 0x455u : 0x457u;
        if (sizeClass < 0 || (kind == 1 && gm.mapNo == 736)) mask &= ~0x400u;
        // Without any hit the ground is taken as 2000 below the start of the sweep.
        float height = start.z - 2000.0f;
        Vector4 contact, normal;
        if (gm.HitCheck(start, down, &contact, &normal, mask, nullptr)) height = contact.z + 0.05f;
        Vector4 bodyHit;
        // A body hit replaces the map height without comparing the two.
        if (RayHitBodies(start, down, &bodyHit, 0x121)) height = bodyHit.z + 0.05f;
        groundPoint = Vector4(pos.x, pos.y, height);
    }
    trackPoint.x = groundPoint.x;
    trackPoint.y = groundPoint.y;
    const bool leaderHeld = IsLeader() && !snap && !(game && (game->fieldFlags & 0x1));
    // The leader's tracked point still follows sideways, but its height is left alone here.
    if (leaderHeld) return;
    const float s = trackPoint.z, p = pos.z, gz = groundPoint.z;
    const bool wading = (condFlags & 0x8000000) != 0;
    const float rule = (kind == 1 && (condFlags & 0x80000)) ? p : gz;
    float w;
    if (gz < s) {
        if (onGround)
            w = wading ? p : rule;
        else
            w = wading || p < s ? p : s;
    } else {
        w = rule;
    }
    trackPoint.z = snap ? w : 0.8f * s + 0.2f * w;
}
