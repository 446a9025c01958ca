#include "field/objects/subatari.h"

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

void CSubAtari::ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                                CCharMgr* attacker) {
    if (ownerChar) ownerChar->ApplyHitImpulse(hitParams, flags, direction, level, attacker);
}

void CSubAtari::ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags,
                           const Vector4* direction, int level, float resistA, float resistB, int down,
                           CCharMgr* attacker) {
    if (ownerChar)
        ownerChar->ReactToHit(hitParams, damageAnime, knockdownAnime, flags, direction, level, resistA, resistB, down,
                              attacker);
}
