/*
 * Splits drops into coins and pickups, revives and resets actors, finds targets by distance or by
 * facing, and records button flashes. A drop passes through SplitAmount, which turns a sum into
 * piece counts, and then makes one RequestSpawn per piece. The searches share a pattern: the best
 * value starts at the squared range, position tests reject most candidates, and the hit-list test
 * under its read lock comes last. Reviving and resetting take the same lock to switch hit entries
 * back on.
 */
#include "field/registry.h"

#include <algorithm>
#include <cmath>

#include "actor/arrangebase.h"
#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "actor/motion/objset.h"
#include "app/atode.h"
#include "app/game.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"
#include "platform/random.h"

namespace registry {

// Pays the amount with the largest values first, then breaks large pieces into smaller ones while
// the limit leaves room. Values must rise and be at least 1, since a 0 would never end the first
// loop. pieces needs room for count entries.
void SplitAmount(int amount, int limit, const int* values, int count, int* pieces) {
    for (int i = 0; i < count; ++i) pieces[i] = 0;
    if (count <= 0) return;
    int rest = amount, total = 0;
    // Amount 13 with values 1 and 5 gives two fives and three ones, a total of 5.
    for (int i = count - 1; i >= 0; --i)
        while (rest > 0 && rest >= values[i]) {
            ++pieces[i];
            rest -= values[i];
            ++total;
        }
    // The limit never cuts the amount: if the fewest pieces already exceed it, they are kept as
    // they are.
    if (limit - total < 0) return;
    // The split piece is not taken off the total: each round costs the ratio.
    int rounds = 0;
    // The limit is tested after each split. For 13 in values 1 and 5 with limit 10, one split
    // gives eight ones and one five and counts the total as 10, which ends the loop. With limit 20
    // a second split leaves thirteen ones.
    do {
        int i = count - 1;
        while (i > 0 && pieces[i] == 0) --i;
        // Only the smallest value is left, so nothing can be split further.
        if (i == 0) break;
        // The sum is preserved only if each value is a multiple of the one below it.
        const int ratio = values[i] / values[i - 1];
        --pieces[i];
        pieces[i - 1] += ratio;
        total += ratio;
        ++rounds;
    } while (rounds <= limit - total);
}

// One unfit entry rejects the whole character. With hits enabled, an empty list passes, and null
// entries are skipped.
bool IsHitReady(const CCharMgr* c, bool withNodeFlag) {
    HitListReadGuard lock;
    if (!c->hitEnabled) return false;
    for (int i = 0; i < c->ataCount; ++i) {
        const CharAtari* e = c->ataList ? c->ataList[i] : nullptr;
        if (!e) continue;
        const uint32_t f = e->Flags();
        if ((f & (ATA_ON | ATA_TARGET)) != (ATA_ON | ATA_TARGET) || (f & ATA_NOTARGET)) return false;
        if (withNodeFlag && !(e->node && (e->node->m_flags & 0x100))) return false;
    }
    return true;
}

namespace {

// Status 8 of 9,999 or more keeps a character out of every search.
bool Excluded(CCharMgr* c) { return c->GetStatus(8) >= 9999.0f; }

// A cheap test before the distance. It also holds the height difference to the full range,
// whatever weight the distance gives to height.
bool InBox(const Vector4& p, const Vector4& centre, float half) {
    return std::fabs(p.x - centre.x) < half && std::fabs(p.y - centre.y) < half && std::fabs(p.z - centre.z) < half;
}

constexpr float kHeightWeight = 0.25f;

}  // namespace

CCharMgr* NearestInList(CCharMgr* const* actors, int count, CCharMgr* self, float range, uint32_t kindMask) {
    if (!(kindMask & 0x05) || !self) return nullptr;
    const Vector4 origin = self->Position();
    // Starting at the squared range makes the range test and the nearest test one comparison. On a
    // tie the earlier entry stays.
    float best = range * range;
    CCharMgr* found = nullptr;
    for (int i = 0; i < count; ++i) {
        CCharMgr* c = actors[i];
        if (!c || !(static_cast<uint32_t>(c->kind) & kindMask) || c == self) continue;
        // Copied once, so that all tests below judge the same position.
        const Vector4 p = c->SharedPosition();  // moved by its own worker meanwhile
        if (!InBox(p, origin, range)) continue;
        const float d = origin.DistanceSqScaledZ(p, kHeightWeight);
        if (!(d < best)) continue;
        if (c->hp < 1.0f || IsParked(p) || (c->condFlags & 0x2000u) || !c->hitEnabled || Excluded(c)) continue;
        if (!IsHitReady(c, false)) continue;
        // Lowered only after every test has passed; otherwise an unfit actor close by would hide a
        // fit one farther away.
        best = d;
        found = c;
    }
    return found;
}

// Lower scores win. Inside the narrow cone, where the cosine is at least narrow, the score is the
// plain squared distance.
float ConeScore(float d, float c, float narrow, float wide) {
    if (c >= narrow) return d;
    if (c >= wide && wide < narrow - 0.01f) return d * ((c - wide) / (narrow - wide) * 100.0f + 1.0f);
    // Outside the cone a target can still win, but only very close: with range 10 the score must
    // be below 100, so the squared distance must be below about 0.5.
    return d * 201.0f;
}

// Returns the base type because kind 0x10000 admits objects that are no characters; those skip the
// health and hit tests. startIndex and step let a caller search part of the pool, such as 1 and 2
// for the odd entries.
CArrangeBase* FindInCone(const Vector4& origin, float yaw, CCharMgr* self, float range, float narrow, float wide,
                         uint32_t kindMask, int startIndex, int step) {
    if (!(kindMask & 0x10005)) return nullptr;
    if (step < 1) step = 1;
    // (0, -1, 0) turned by -yaw about z.
    const Vector4 facing(-std::sin(yaw), -std::cos(yaw), 0.0f, 0.0f);
    float best = range * range;
    CArrangeBase* found = nullptr;
    const int count = ArrangePool::Count();
    // Every rule must hold, so the cheap geometric ones go first and the
    // cast and the locked hit-entry test run only for a candidate that
    // would win.
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; i += step) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || !(static_cast<uint32_t>(o->kind) & kindMask)) continue;
        const Vector4 p = o->SharedPosition();  // moved by its own worker meanwhile
        if (!InBox(p, origin, range)) continue;
        const float d = origin.DistanceSqScaledZ(p, kHeightWeight);
        if (!(d < best)) continue;
        // The angle is measured on the ground plane. A target straight above or below the origin
        // has no direction and gets cosine 0.
        const float len = std::sqrt((p.x - origin.x) * (p.x - origin.x) + (p.y - origin.y) * (p.y - origin.y));
        const float cosine =
            len > 0.0f ? Dot3(facing, Vector4((p.x - origin.x) / len, (p.y - origin.y) / len, 0.0f, 0.0f)) : 0.0f;
        const float score = ConeScore(d, cosine, narrow, wide);
        if (!(score < best)) continue;
        if (CCharMgr* c = ToCharMgr(o)) {
            if (c->hp < 1.0f || IsParked(p)) continue;
            // Applies only to a search made for an actor. Without self, held characters qualify
            // too, and the node flag is not required below.
            if (self && (c == self || c->holdCount > 0)) continue;
            if (!c->hitEnabled || Excluded(c) || !IsHitReady(c, self != nullptr)) continue;
        }
        if (score < best) {
            best = score;
            found = o;
        }
    }
    return found;
}

}  // namespace registry

using registry::IsParked;

// == Drops ==

void GameMain::DropGold(int amount, int pieceLimit, const Vector4& position, float spread) {
    int pieces[registry::kCoinCount];
    registry::SplitAmount(amount, pieceLimit, registry::kCoinValues, registry::kCoinCount, pieces);
    // Coin i is spawned as object 660 + i, so the ids must follow the order of kCoinValues.
    for (int i = 0; i < registry::kCoinCount; ++i)
        for (int n = 0; n < pieces[i]; ++n) RequestSpawn(660 + i, position, 0x10000, spread);
}

void GameMain::DropPickups(int amount, int pieceLimit, const Vector4& position, int type, float spread) {
    static constexpr int kValues[2] = {1, 5};
    int pieces[2];
    registry::SplitAmount(amount, pieceLimit, kValues, 2, pieces);
    // The base id is for value 1 and the next id for value 5. Type 3 picks its base once, so all
    // pieces of one call are of the same sort. For type 1, amount 13 and limit 10 give eight of
    // 656 and one of 657.
    int base = 668;
    if (type == 1)
        base = 656;
    else if (type == 2)
        base = 658;
    else if (type == 3)
        base = plat::Rand() % 1000 < 500 ? 656 : 658;
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < pieces[i]; ++n) RequestSpawn(base + i, position, 0x10000, spread);
}

void GameMain::ClearDebris() {
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        // The object's address travels in the task as an integer; the loop itself deletes nothing.
        if (o && (o->kind & 0xF0000)) SetAtode(kTaskDeleteObject, reinterpret_cast<uintptr_t>(o), 2);
    }
}

// == Revive and home positions ==

namespace {

void ResetTint(CCharMgr& c) {
    c.tintBase = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    c.tint = c.tintBase;
    for (int i = 0; i < 3; ++i) c.tintState[i].SetNeutral(0);
    c.tintState[3].SetNeutral(1);
}

}  // namespace

// Takes the first pool entry that fits and returns null if none does. The given actor qualifies in
// any state, but its type code must match, and a spare of that type earlier in the pool is taken
// before it.
CCharMgr* ReviveActor(int typeCode, const Vector4& position, CCharMgr* actor, int resetCombat) {
    CCharMgr* found = nullptr;
    const int count = ArrangePool::Count();
    for (int i = 0; i < count && !found; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || (c != actor && !(c->kind & 0x04)) || c->typeCode != typeCode) continue;
        // A sub-hit part carries its owner's kind and type code, and lies
        // parked with it: reviving the part would leave the monster parked.
        if (c != actor && c->IsSubAtari()) continue;
        const bool deadAndFaded = c->hp < 1.0f && c->deathHold < 0.1f;
        if (c == actor || deadAndFaded || IsParked(c->Position())) found = c;
    }
    if (!found) return nullptr;
    CCharMgr& c = *found;
    c.ResetToWait();
    ResetTint(c);
    c.SetAnimeByName("ANI_RESURRECT", -1, 1);
    // Runs one step of the resurrect motion before the position is set, so any movement in that
    // step is overwritten.
    c.RunOrders(c.timeStep, c.timeStep, -1);
    c.SetPosVec(position);
    c.deathHold = 0.0f;
    // Repeated because the orders run above may have changed the tint.
    ResetTint(c);
    c.hp = c.GetStatus(1);
    {
        HitListReadGuard lock;
        SetHitEntryFlags(&c, ATA_ON);
    }
    // Moves the home too, so a later ResetActorPositions with 0x100 brings the actor back here.
    c.homePos = position;
    c.spawnVec = position;
    c.moveOrder = 2;
    c.ResetAllSubAtari();
    c.aiState = 1;  // the update-count word
    c.aiTick = 0;
    if (resetCombat) {
        // The dying state and the re-hit slots start afresh.
        c.deathTime = 0.0f;
        for (RehitEntry& r : c.rehit) r = RehitEntry{-1, 0};
        c.defeatTimer = 0.0f;
        c.sinceLastDamage = 0.0f;
    }
    return found;
}

// The low byte selects kinds and the higher bits select actions: 0x304 sends kind 0x04 home and
// refills it.
void GameMain::ResetActorPositions(int kindFlags) {
    const int count = ArrangePool::Count();
    for (int i = 0; i < count; ++i) {
        CCharMgr* c = ToCharMgr(ArrangePool::At(i));
        if (!c || !(c->kind & kindFlags & 0xFF)) continue;
        // Actors with kind bit 0x01 are never moved here, though the refill and wait steps still
        // apply to them.
        if (!(c->kind & 0x01)) {
            if (kindFlags & 0x100) {
                c->SetPosVec(c->homePos);
                c->ResetMoveVec(0);
            }
            // Comes after the move home, so parking wins when both are asked for.
            if ((kindFlags & 0x800) || ((kindFlags & 0x1000) && c->GetStatus(2) < 1.0f)) {
                c->SetPos(-100000.0f, 0.0f, 0.0f);
                c->ResetMoveVec(0);
            }
        }
        if (kindFlags & 0x200) {
            // Tested before the refill below, while hp still tells which actors were dead.
            if (c->hp < 1.0f) {
                HitListReadGuard lock;
                SetHitEntryFlags(c, ATA_ON);
            }
            c->SetParamFloat(1, c->GetStatus(1));
            c->SetParamFloat(2, c->GetStatus(3));
            c->SetParamFloat(3, c->GetStatus(5));
            for (int32_t& w : c->spawnWords) w = 0;
            c->deathHold = 0.0f;
            c->alpha = 1.0f;
        }
        if (kindFlags & 0x400) {
            c->aiState = 0;
            c->SetAnimeByName("ANI_WAIT", -1, 1);
            c->ResetMoveVec(0);
        }
    }
}

// == Searches ==

CCharMgr* GameMain::FindNearestActor(CCharMgr* self, float range, uint32_t kindMask, int startIndex, int step,
                                     int includeObjects) {
    // Objects alone cannot be searched for: includeObjects adds kind 0x08, but the mask must still
    // name 0x01 or 0x04.
    if (!(kindMask & 0x05) || !self) return nullptr;
    if (step < 1) step = 1;
    const Vector4 origin = self->Position();
    float best = range * range;
    CCharMgr* found = nullptr;
    const int count = ArrangePool::Count();
    // The geometric rules first; the cast and the locked test only for a
    // candidate that would win.
    for (int i = startIndex < 0 ? 0 : startIndex; i < count; i += step) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || o == self || !o->IsCharacterKind()) continue;
        if (!(static_cast<uint32_t>(o->kind) & kindMask) && !(includeObjects && (o->kind & 0x08))) continue;
        const Vector4 p = o->SharedPosition();  // moved by its own worker meanwhile
        if (!registry::InBox(p, origin, range)) continue;
        const float d = origin.DistanceSqScaledZ(p, registry::kHeightWeight);
        if (!(d < best)) continue;
        CCharMgr* c = ToCharMgr(o);
        if (!c) continue;
        const bool object = includeObjects && (c->kind & 0x08) && c->IsTargetableObject();
        if (!(static_cast<uint32_t>(c->kind) & kindMask) && !object) continue;
        // With objects included, a dying character still counts while its death time runs and it
        // is not yet faded below alpha 0.1.
        const bool alive = c->hp >= 1.0f || (includeObjects && c->deathTime > 0.0f && c->alpha >= 0.1f);
        if (!alive || IsParked(p) || !c->hitEnabled || registry::Excluded(c)) continue;
        if (object && FieldObjectRemaining(c) < 1) continue;
        if (!registry::IsHitReady(c, false)) continue;
        best = d;
        found = c;
    }
    return found;
}

// Searches a local list of at most 256 tracked actors; any beyond that are not considered.
CCharMgr* GameMain::FindNearestTarget(CCharMgr* self, float range, uint32_t kindMask) {
    CCharMgr* list[256];
    const int n = std::min(TrackedActors::Count(), 256);
    for (int i = 0; i < n; ++i) list[i] = TrackedActors::At(i);
    return registry::NearestInList(list, n, self, range, kindMask);
}

CCharMgr* GameMain::FindTargetInCone(CCharMgr* self, float range, float narrow, float wide, uint32_t kindMask,
                                     int startIndex, int step) {
    if (!self) return nullptr;
    // If the mask admits other objects and one of them wins, the cast gives null even when a
    // character was also in reach.
    return ToCharMgr(registry::FindInCone(self->Position(), self->facing, self, range, narrow, wide, kindMask,
                                          startIndex, step));
}

CCharMgr* GameMain::FindTargetInConeAt(const Vector4& position, float yaw, float range, float narrow, float wide,
                                       uint32_t kindMask, int startIndex, int step) {
    return ToCharMgr(registry::FindInCone(position, yaw, nullptr, range, narrow, wide, kindMask, startIndex, step));
}

// == Button feedback ==

void GameMain::SetButtonFeedback(int type, int frames, float size) {
    int logical = -1;
    switch (type) {
    case 4: logical = kBtnAttack; break;
    case 5: logical = kBtnExtra; break;
    case 6: logical = kBtnChange; break;
    case 7: logical = kBtnStep; break;
    case 10: logical = kBtnMenu; break;
    default: break;
    }
    if (logical >= 0) {
        const CGame* game = CurrentGame();
        // The flash follows the player's button mapping: type 10 with its button mapped to 2
        // lights slot 6. Without a game the logical number is used directly.
        const int physical = game ? game->buttonMap.GetButton(logical) : logical;
        if (physical == 6) return;
        if (physical >= 0 && physical <= 3) type = physical + 4;
    }
    // Only eight slots: a type that stays above 7 has none.
    if (type < 0 || type > 7) return;
    buttonFlash[type] = frames;
    buttonFlashSize[type] = size;
}
