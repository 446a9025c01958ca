#pragma once
// What a character keeps for its motion orders and its numbered variables
// beside the groups of the character record: the hit mark the change
// triggers read, the work values that scripts and monster behaviour keep,
// and the per-step distance cache of variables 53 to 55. Reset and Clear
// zero it (ClearOrderBlock).
//
// Threads: expressions of other characters' orders read these values while
// the owner's pass writes them, so the shared ones are atomics or are read
// through relaxed atomic references.
#include <atomic>
#include <cstdint>

class CCharMgr;

struct CharOrderBlock {
    static constexpr int kWorkValues = 4;

    uint8_t hitReceived = 0;  // set by hit resolution; the runner clears it after the change triggers
    uint8_t weaponDrawn = 0;  // variable 1
    uint8_t effectHold = 0;   // variable 60: an effect carries the character
    uint8_t arrangeMark = 0;  // variable 46: the arrangement marks the character
    int32_t standStill = 0;   // variable 2: 1 keeps a monster from wandering
    int32_t animeWork = 0;    // variable 3, cleared by every animation set
    int32_t killerType = 0;   // variable 59: type code of the party member that defeated it
    uint32_t stateFlags2 = 0;  // GetLayerFlags2 as last refreshed
    int32_t workInt[kWorkValues] = {};    // variables 25..28
    float workFloat[kWorkValues] = {};    // variables 29..32
    int32_t workInt2[kWorkValues] = {};   // variables 33..36
    // Variables 53..55, computed once per step: bit n marks distance n as
    // computed; ClearDrawFlags clears the bits.
    std::atomic<uint8_t> distanceBits{0};
    std::atomic<float> distances[3] = {0.0f, 0.0f, 0.0f};
    // Nesting of RunChangedOrders through the change triggers.
    int32_t changeDepth = 0;

    void ClearOrderBlock();
};
