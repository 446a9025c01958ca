#pragma once
// The party character class as far as the characters built so far use it:
// the running skill and the after-image instances. Its own operations and
// the rest of its fields come with player control.
#include <cstdint>

#include "actor/charmgr.h"
#include "model/instance.h"

class CPlayer : public CCharMgr {
public:
    CPlayer() = default;

    int32_t specialKind = -1;  // key of the running skill, -1 none
    int32_t specialState = 0;  // its phase: 0 none, 3 finished
    ModelInst afterImages[3];
};
