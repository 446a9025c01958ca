#pragma once
// A light prop: no movement and no physics; animated only near the camera
// target or while on screen (the show counter keeps it a few steps more).
#include "actor/charmgr.h"

class CLightObj : public CCharMgr {
public:
    int Update(int argument, int phase, int fieldObject) override;
    int OnDefeat(int argument) override;  // never fades out
    // The visibility of the last update (1 shown).
    int shown = 0;
};
