#pragma once
// A plain prop: a character that never fades out when defeated.
#include "field/objects/objcharmgr.h"

class CBasicObj : public CObjCharMgr {
public:
    int OnDefeat(int argument) override;
};
