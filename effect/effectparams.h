#pragma once
// The parameter block an effect start takes from its caller (the script's
// effect commands): the fields they fill, in order; the rest stays zero.
#include <cstdint>

struct EffectStartParams {
    float startValue = 0.0f;
    int32_t wordA = 0, wordB = 0;
    float scaleA = 0.0f, scaleB = 0.0f;
    int32_t zeroWord = 0;
    uint8_t byteValue = 0;
    uint8_t pair[2] = {};
    uint8_t flagByte = 0;
    uint8_t modeByte = 0;
};
