/*
 * Runs a part of a larger character that has its own hit points and body but takes its state from
 * ownerChar. Each Update copies the owner's flags and motion, collides or handles defeat, and then
 * places the part relative to the owner. Hits go the other way: ApplyHitImpulse pushes the owner,
 * and ReactToHit either stuns it or, with passThrough, hands on the reaction and the lost hit
 * points.
 */
#include "field/objects/subatari.h"

#include <cmath>
#include <cstdint>

#include "app/atode.h"
#include "app/game.h"
#include "field/deferredtask.h"
#include "model/obj.h"

#include "actor/charatari.h"
#include "actor/charcombat.h"

void CSubAtari::SyncFromOwner() {
    if (!ownerChar) return;
    for (int i = 0; i < 2; ++i) {
        layers[i].layerFlags = ownerChar->layers[i].layerFlags;
        layers[i].layerFlags2 = ownerChar->layers[i].layerFlags2;
    }
    stateFlags = ownerChar->stateFlags;
    condFlags = ownerChar->condFlags;
    walkVec = ownerChar->walkVec;
    velocityVec = ownerChar->velocityVec;
    pushVec = ownerChar->pushVec;
    forceVec = ownerChar->forceVec;
    motionVec5 = ownerChar->motionVec5;
}

void CSubAtari::ApplyHitImpulse(void* hitParams, uint32_t, const Vector4* direction, int level, CCharMgr*) {
    CCharMgr* o = ownerChar;
    if (!o || o->IsKnockbackImmune() || (o->condFlags & 1u) || (o->stateFlags & 0x9000000u)) return;
    const float scale = hitParams ? static_cast<const AttackParams*>(hitParams)->knockFactor : 1.0f;
    // With a scale of 1, level 2 adds 0.2 and the other levels add 0.1375.
    o->vertSpeed += (level == 2 ? 0.8f : 0.55f) * 0.25f * scale;
    if (direction) o->pushVec.x += direction->x, o->pushVec.y += direction->y, o->pushVec.z += direction->z;
}

int CSubAtari::SideOnOwner() const {
    constexpr float kPi = 3.14159265f;
    const float heading = ownerChar ? ownerChar->facing : 0.0f;
    // Half a turn is added, so with facing 0 an offset of (-1, 0) gives side 0, (0, 1) gives 2 and
    // (1, 0) gives 3.
    float a = std::atan2(offset.y, offset.x) + kPi - heading;
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    if (a >= -0.7854f && a < 0.7854f) return 0;
    if (a >= -2.35619f && a < -0.7854f) return 2;
    if (a >= 0.7854f && a < 2.35619f) return 1;
    return 3;
}

void CSubAtari::ReactToHit(void* hitParams, int, int, uint32_t flags, const Vector4* direction, int level,
                           float resistA, float resistB, int down, CCharMgr* attacker) {
    SetLayerFlags(-1, down || (flags & kKnockFlinch) ? 6u : (flags & kKnockBack) ? 14u : 2u);
    CCharMgr* o = ownerChar;
    if (!o) return;
    if (!passThrough) {
        if (hp < 1.0f) ClearHitEntryFlags(this, 1);
        const int cur = o->GetAnime(0);
        // An owner already in one of its swoon animations is left alone, so repeated hits do not
        // restart the stun.
        const bool stunned = cur >= 0 && (cur == o->aniSwoonS || cur == o->aniSwoon || cur == o->aniSwoonE);
        if ((flags & kKnockBack) && !stunned) o->SetAnimeByName("ANI_SWOON_S", -1, 1);
        return;
    }
    const int side = SideOnOwner();
    o->ReactToHit(hitParams, o->aniDamage[side], o->aniKnockdown[side], flags, direction, level, resistA, resistB, down,
                  attacker);
    // The owner loses what the part lost; the part is whole again.
    o->ChangeHP(hp - maxHp, 0, attacker);
    // With maxHp 100 and hp 70 the owner was charged 30. Without this refill the next hit would
    // charge those 30 again.
    hp = maxHp;
    if (o->hp < 1.0f) o->SetAnimeByName("ANI_DEAD", -1, 1);
}

int CSubAtari::Update(int argument, int, int) {
    ArrangePassLock lock(*this);
    condFlags |= 0x20u;
    CCharMgr* o = ownerChar;
    if (!o) {
        // Deletion is queued, since the object is still running its own Update and holding its
        // lock.
        SetAtode(kTaskDeleteObject, reinterpret_cast<uintptr_t>(this), 1);
        return 1;
    }
    SyncFromOwner();
    // Set again because SyncFromOwner has just overwritten condFlags with the owner's.
    condFlags |= 0x20u;
    if (hp >= 1.0f) {
        // The part never meets its owner; the other workers' tests still do.
        HitMaskScope mask(*o);
        CollideBodies(48, 0, nullptr, 15, 0, 0, 0);
    } else {
        OnDefeat(argument);
    }
    const CGame* game = ArrangeGame();
    const Vector4 ownerPos = o->Position();
    // "Not drawn" is the owner's hidden attribute: its drawn state is cleared
    // before every update pass, so it would park the part for good.
    const bool parked =
        (o->condFlags & 0x4u) || (o->hp < 1.0f && !(game && game->currentBoss)) || ownerPos.x < -50000.0f;
    // A defeated owner does not park its parts while the game has a current boss.
    if (parked) {
        Position() = Vector4(-200000.0f, 0.0f, 0.0f, Position().w);
        animState = 0;
    } else {
        const float c = std::cos(-o->facing), s = std::sin(-o->facing);
        const Vector4 turned(offset.x * c - offset.y * s, offset.x * s + offset.y * c, offset.z);
        // The turned offset starts from the owner's model node if there is one, so the part
        // follows that node's animation.
        const Vector4 base = ownerNode ? ownerNode->m_world.TranslationRow() : ownerPos;
        Position() = Vector4(base.x + turned.x, base.y + turned.y, base.z + turned.z, Position().w);
        animState = 1;
    }
    RunOrders(timeStep, timeStep, -1);
    for (int i = 0; i < 2; ++i) layers[i].clipSpeed = o->layers[i].clipSpeed;
    return 1;
}
