#pragma once
// The party character class as far as the characters built so far use it:
// the running skill, the step and view state, the body orientation, the
// hand nodes and the after-image instances. Its own operations and the rest
// of its fields come with player control.
#include <cstdint>

#include "actor/charmgr.h"
#include "model/instance.h"

class CPlayer : public CCharMgr {
public:
    CPlayer() = default;

    // The party member's data record marks it out of the party (the party
    // records are not built: never).
    virtual int IsOutOfParty() { return outOfParty; }

    int32_t specialKind = -1;  // key of the running skill, -1 none
    int32_t specialState = 0;  // its phase: 0 none, 3 finished
    uint32_t stepCount = 0;    // +1 every update
    int16_t viewState = 0, prevViewState = 0;
    int32_t weaponShown = -1;    // -1, 0 or 1
    CObj* handNodes[3] = {};     // right hand, left hand, shield; found ones packed first
    Quaternion bodyQuat{0, 0, 0, 1}, bodyQuatGoal{0, 0, 0, 1};
    int32_t aniFear = -1, aniFearS = -1;  // party motion ids
    int32_t equipItems[4] = {-1, -1, -1, -1};  // of the data record: weapon, body, two extras
    int32_t companionWords[2] = {};  // cleared while the field freezes the party
    uint8_t outOfParty = 0;
    ModelInst afterImages[3];
    uint8_t afterLife[3] = {}, afterStart[3] = {};
    uint8_t afterNext = 0;
    uint8_t afterRequest = 0;
};
