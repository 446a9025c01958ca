#pragma once
// A step switch of a group that fires when all its switches are held down.
#include <atomic>
#include <cstdint>

#include "actor/charmgr.h"

class CSwitchS : public CCharMgr {
public:
    int Init() override;
    int Action() override;
    int OnDefeat(int argument) override;  // nothing, 0
    void ForgetRefsTo(CArrangeBase* object) override;
    virtual int BaseMotionIs(const char* name) { return IsAnimeName(0, name); }

    int32_t pressed = 0;
    // Read by the group's other switches from their workers.
    std::atomic<int32_t> fired{0};
    std::atomic<int32_t> heldDown{0};  // showed "ANI_STOP2" at its last step
    char groupLabel[32] = {};  // the group's event label
    CCharMgr* presser = nullptr;
};
