#pragma once
// A lever of a group that fires when all its levers are connected.
#include <cstdint>

#include "actor/charmgr.h"

class CLeverD : public CCharMgr {
public:
    int32_t started = 0;
    int32_t connectState = 0;  // 0 idle, 1 connecting, 2 done
    char groupLabel[32] = {};  // the group's event label
};
