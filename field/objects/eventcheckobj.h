#pragma once
// A prop that runs its event label every 30 frames.
#include "actor/charmgr.h"

class CEventCheckObj : public CCharMgr {
public:
    int Action() override;
    int OnDefeat(int argument) override;  // refilled, never removed
};
