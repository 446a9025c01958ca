#pragma once
// A harvest point: struck for items, regrows after its regain time.
#include <cstdint>

#include "actor/charmgr.h"

class CHagitoriObj_BreakVer : public CCharMgr {
public:
    uint8_t started = 0;
    uint8_t showCounter = 10;  // 0..10
    uint8_t deadPose = 0;
    uint8_t markerAdded = 0;
    uint8_t uses = 0;
    uint8_t fullUses = 0;
    int32_t regainCountdown = 0;  // own countdown, steps
    // From the item-point row.
    int32_t flagIndex = -1;
    int32_t regainTime = 0;
    uint16_t normalItem = 0;
    uint16_t rareItem = 0;
    uint8_t minUses = 0;
    uint8_t maxUses = 0;
    uint8_t rareRate = 0;  // percent
};
