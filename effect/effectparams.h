#pragma once
// The parameter block an effect start takes from its caller (the script's
// effect commands): the fields they fill, in order; the rest stays zero.
#include <cstdint>

#include "effect/efxinstance.h"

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

// The script's block is an attack block with only these fields set: the
// start value is its power, the two words its flags, the scales its two
// factors, the bytes its target mask, reactions, group and knock class.
inline AttackBlock ToAttackBlock(const EffectStartParams& p) {
    AttackBlock b;
    b.power = p.startValue;
    b.attackFlags = static_cast<uint32_t>(p.wordA);
    b.baseAttackFlags = static_cast<uint32_t>(p.wordB);
    b.extraFactor = p.scaleA;
    b.damageFactor = p.scaleB;
    b.targetMask = p.byteValue;
    b.reactionA = p.pair[0];
    b.reactionB = p.pair[1];
    b.groupByte = p.flagByte;
    b.knockClass = p.modeByte;
    return b;
}
