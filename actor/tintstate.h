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

    // Idle: current = the neutral colour of the mode, everything else zero.
    void Reset(int32_t newMode);
    // A fade base -> target over fadeIn, a hold, back over fadeOut; under
    // mode 0 the colours (not the alphas) are scaled by 0.75. Start uses
    // alpha 1 for both. Mode and current are kept.
    void Start(float r1, float g1, float b1, float r2, float g2, float b2, float fadeIn, float hold, float fadeOut);
    void StartRGBA(float r1, float g1, float b1, float a1, float r2, float g2, float b2, float a2, float fadeIn,
                   float hold, float fadeOut);
    // Advances the record by dt steps.
    void Update(float dt);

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
