#pragma once
// A prop whose every defeat runs its event; it is never removed.
#include "actor/charmgr.h"

class CEventAtariObj : public CCharMgr {
public:
    int OnDefeat(int argument) override;
};
