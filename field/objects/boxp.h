#pragma once
// A push box that moves one grid cell when pushed long enough.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CBoxP : public CObjCharMgr {
public:
    int32_t pushState = 0;  // 0 resting, 1 moving
    int32_t direction = 0;  // 0..3
    int32_t moveSteps = 0;
    int32_t pushCount = 0;
    int32_t contactGrace = 0;
    int32_t chainTime = 0;
    Vector4 leaderPos;  // the leader's position while pushing
};
