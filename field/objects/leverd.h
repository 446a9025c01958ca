#pragma once
// A lever of a group that fires when all its levers are connected.
#include <atomic>
#include <cstdint>

#include "actor/charmgr.h"

class CLeverD : public CCharMgr {
public:
    int Init() override;
    int Action() override;
    int OnDefeat(int argument) override;  // nothing, 0
    // What its base layer plays (a seam for tests without motion sets).
    virtual int BaseMotionIs(const char* name) { return IsAnimeName(0, name); }
    int ConnectState() const { return connectState.load(std::memory_order_acquire); }
    // Set from outside (a script): 1 starts connecting.
    void SetConnectState(int value) { connectState.store(value, std::memory_order_release); }

    int32_t started = 0;
    std::atomic<int32_t> connectState{0};  // 0 idle, 1 connecting, 2 done
    // Whether it showed "ANI_TUNAGI" at its last step: the group's other
    // levers read it from their own workers.
    std::atomic<int32_t> connecting{0};
    char groupLabel[32] = {};  // the group's event label
};
