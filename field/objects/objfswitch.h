#pragma once
// A floor plate pressed by the leader (mode 0) or by three party members
// (mode 1); the mode is its arrangement number.
#include <cstdint>

#include "actor/charmgr.h"

class CObjFSwitch : public CCharMgr {
public:
    int Init() override;
    int Action() override;
    virtual int BaseMotionIs(const char* name) { return IsAnimeName(0, name); }

    int32_t switchState = 0;  // 0 new, 1 waiting, 2 pressed, 3 done (a script sets 3)
};
