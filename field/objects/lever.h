#pragma once
// A lever worked by hitting it: each defeat flips it between off and on and
// runs its event label, unless a script froze it (no-change).
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CLever : public CObjCharMgr {
public:
    int Init() override;  // Reset, then started, state and no-change cleared
    int OnDefeat(int argument) override;
    // "SetLeverState": "ANI_STOP2" and on, or "ANI_STOP1" and off.
    void SetState(int on);
    // "SetLeverNotChange".
    void SetNotChange(int value);
    int LeverState() const { return leverWords[0]; }
    int NoChange() const { return leverWords[1]; }
    // The same for every lever (field object of type 0x101) placed under the
    // name; the number of levers changed.
    static int SetStateByName(const char* name, int on);
    static int SetNotChangeByName(const char* name, int value);

    int32_t leverWords[2] = {};  // [0] state (0 off, 1 on), [1] no-change flag
};
