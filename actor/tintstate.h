#pragma once
// A timed colour fade of a character: from a base colour to a target, a hold,
// and back, after which the record returns to its neutral colour. Records 0
// to 2 add to the model colour (neutral 0), record 3 multiplies it (neutral 1).
#include <cstdint>

#include "core/mathlib.h"

struct TintState {
    Vector4 current;  // what drawing reads
    Vector4 target;
    Vector4 base;
    float time;
    float fadeIn;
    float hold;
    float fadeOut;
    int32_t mode;  // 0 additive, else multiplying

    // The state after a character's Reset: all zero, or the neutral
    // multiplying record.
    void SetNeutral(int multiplying) {
        *this = TintState{};
        if (multiplying) {
            current = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
            mode = 1;
        }
    }
};
