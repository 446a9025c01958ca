#pragma once
// The party character class as far as the characters built so far use it:
// the running skill, the step and view state, the body orientation, the
// hand nodes, the after-image instances and the values the animation layers
// and the binding keep. Its own operations and the rest of its fields come
// with player control.
#include <cstdint>

#include "actor/charmgr.h"
#include "model/instance.h"

class CPlayer : public CCharMgr {
public:
    static constexpr int kPartyMotions = 22;
    // Indices in aniParty.
    static constexpr int kAniFearS = 3, kAniFear = 4, kAniStagger = 7;

    CPlayer() = default;

    // Runs when IsKey finds the action key accepted (the dash attack).
    virtual void DashAttackHook() {}
    // The party member's data record marks it out of the party (the party
    // records are not built: never).
    virtual int IsOutOfParty() { return outOfParty; }
    // Event code of the companion behaviour (1 struck, 3 supported); empty here.
    virtual void NotifyEvent(int) {}

    int32_t specialKind = -1;  // key of the running skill, -1 none
    int32_t specialState = 0;  // its phase: 0 none, 3 finished
    int32_t stepCount = 0;     // +1 every update; variable 48
    int16_t viewState = 0, prevViewState = 0;
    int32_t weaponShown = -1;  // -1, 0 or 1
    CObj* handNodes[3] = {};   // "Null_tg_Rhand", "Null_tg_Lhand", "Null_shield", packed
    Quaternion bodyQuat{0, 0, 0, 1}, bodyQuatGoal{0, 0, 0, 1};
    int32_t equipItems[4] = {-1, -1, -1, -1};  // of the data record: weapon, body, two extras
    int32_t companionWords[2] = {};  // cleared while the field freezes the party
    uint8_t outOfParty = 0;
    CharCombatRecord combatRecord;
    int16_t skillCharge = 0;     // the first skill strength value (skills)
    int32_t killBonusPool = 0;   // the third  // the combat values of the data record
    ModelInst afterImages[3];
    uint8_t afterLife[3] = {}, afterStart[3] = {};
    uint8_t afterNext = 0;
    uint8_t afterRequest = 0;

    uint8_t aiMode = 0;  // companion mode
    int8_t comboCount = 0, comboStep = 0;
    uint8_t animScriptByte = 0;  // variable 56, cleared by every animation set
    int32_t guardChainTimer = 0;  // variable 47
    // The leader's guard bytes: the guard-press window, the cool-down, the
    // lock after a guarded hit and the guard counter.
    int8_t justGuardTimer = 0, guardState = 0, guardLock = 0, guardCount = 0;
    float stepFacing = 0.0f;  // the facing of a companion's dodge step
    float stunMul[2] = {1.0f, 1.0f};  // per layer, 1.0 after every animation set
    // "ANI_BOM1" ... "ANI_SLIDE_R", bound with the object set.
    int32_t aniParty[kPartyMotions] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
