#pragma once
// A separately damageable piece of a large enemy: a character of its own
// whose hits count on its owner where the hit rules say so.
#include <cstdint>

#include "actor/charmgr.h"

class CSubAtari : public CCharMgr {
public:
    CSubAtari() = default;
    int IsSubAtari() override { return 1; }
    // Copies the owner's layer flags, state words and motion vectors.
    void SyncFromOwner() override;
    void ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                         CCharMgr* attacker) override;
    void ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags, const Vector4* direction,
                    int level, float resistA, float resistB, int down, CCharMgr* attacker) override;

    Vector4 offset;              // from the owner's position
    int32_t partValues[5] = {};  // free values of enemy scripts
    int32_t partValue = 0;
    int32_t hpMode = 0;  // of its set entry: non-zero absolute HP, 0 per mille of the owner's
    int32_t partKind = 0;  // of its set entry (kind 1: no condition icons or HP bar of its own)
    int32_t passThrough = 1;    // hits go on to the owner
    int32_t useNodeMatrix = 0;  // follow the node's matrix, not only its translation
};
