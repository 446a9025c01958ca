#pragma once
// A lever worked by hitting it: flips between off and on.
#include <cstdint>

#include "field/objects/objcharmgr.h"

class CLever : public CObjCharMgr {
public:
    int Init() override;  // Reset, then its own two words cleared
    int32_t leverWords[2] = {};  // [0] state (0 off, 1 on), [1] no-change flag
};
