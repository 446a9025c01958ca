#pragma once
// The base of the field objects that start in their stop pose.
#include <cstdint>

#include "actor/charmgr.h"

// Field objects that start with the object behaviour state 6.
class CObjCharMgr : public CCharMgr {
public:
    CObjCharMgr() { aiState = 6; }
    int32_t started = 0;  // the first update has run
};
