#pragma once
// A floor plate pressed by the leader or by the party.
#include <cstdint>

#include "actor/charmgr.h"

class CObjFSwitch : public CCharMgr {
public:
    int32_t switchState = 0;  // 0 new, 1 waiting, 2 pressed, 3 done (a script sets 3)
};
