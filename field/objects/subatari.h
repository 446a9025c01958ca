#pragma once
// A separately damageable piece of a large enemy: a character of its own
// whose hits count on its owner where the hit rules say so.
#include <cstdint>

#include "actor/charmgr.h"

class CSubAtari : public CCharMgr {
public:
    CSubAtari() = default;
    int IsSubAtari() override { return 1; }
    // Follows the owner (parked while the owner is hidden, dying or parked);
    // an ownerless part deletes itself.
    int Update(int argument, int phase, int fieldObject) override;
    int Action() override { return 0; }
    int OnDefeat(int) override { return 0; }
    // Copies the owner's layer flags, state words and motion vectors.
    void SyncFromOwner() override;
    // The knock-back goes to the owner.
    void ApplyHitImpulse(void* hitParams, uint32_t flags, const Vector4* direction, int level,
                         CCharMgr* attacker) override;
    // A pass-through part hands the hit to its owner with the reaction of
    // the side it sits on, and the HP it lost.
    void ReactToHit(void* hitParams, int damageAnime, int knockdownAnime, uint32_t flags, const Vector4* direction,
                    int level, float resistA, float resistB, int down, CCharMgr* attacker) override;

    // Reaction pair of the owner for a hit on this part: 0 front, 1 and 2
    // the sides, 3 back, from the part's offset against the owner's heading.
    int SideOnOwner() const;

    Vector4 offset;              // from the owner's position
    int32_t partValues[5] = {};  // free values of enemy scripts
    int32_t partValue = 0;
    // The HP mode word of its set entry: non-zero absolute HP, 0 per mille of
    // the owner's. It is also the part's kind: a part of kind 1 shares its
    // owner's HP (the gauges show the owner's, none of its own), any other
    // keeps HP of its own.
    int32_t hpMode = 0;
    int32_t passThrough = 1;  // hits go on to the owner; from binding on, as its mode says
    // The one rule: the mode word decides whether the part's blows go on to
    // its owner, wherever it is written.
    void SetMode(int32_t mode) {
        hpMode = mode;
        passThrough = mode == 1 ? 1 : 0;
    }
    // Whose HP a character's is: the owner's for a part whose blows go on to
    // it (its own stays whole), else its own.
    static CCharMgr* HpHolderOf(CCharMgr* c) {
        const auto* part = c->IsSubAtari() && c->ownerChar ? dynamic_cast<const CSubAtari*>(c) : nullptr;
        return part && part->passThrough ? c->ownerChar : c;
    }
    int32_t useNodeMatrix = 0;  // follow the node's matrix, not only its translation
    // The two hit-effect ids a boss gives the part are its deadEffect and
    // weakEffect: hit resolution starts one where a blow breaks it.
};
