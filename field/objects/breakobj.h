#pragma once
// A breakable prop: runs its event once, fades out and is removed.
#include "field/objects/objcharmgr.h"

class CBreakObj : public CObjCharMgr {
public:
    // Drops onto the ground once, then the character action.
    int Action() override;
    // Event and "ANI_DEAD" on the first call; after the motion a fade from
    // timer 10 to 20; 1 (remove) once the timer reached 20.
    int OnDefeat(int argument) override;
};
