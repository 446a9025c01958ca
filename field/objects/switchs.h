#pragma once
// A step switch of a group that fires when all its switches are held down.
#include <cstdint>

#include "actor/charmgr.h"

class CSwitchS : public CCharMgr {
public:
    int32_t pressed = 0;
    int32_t fired = 0;
    char groupLabel[32] = {};  // the group's event label
    CArrangeBase* presser = nullptr;
};
