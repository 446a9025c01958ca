#pragma once
// The object-set entries that characters take copies of: the sub-hit box
// definition (laid out as the compiled motion script stores it) and the
// light definition.
#include <cstdint>

#include "core/mathlib.h"

struct SubAtariDef {
    int32_t kind;    // 0: unused entry; 1 box, 3 capsule, else sphere
    int32_t flags;   // 0x1 body contact, 0x2 attack target, 0x8 not targeted, 0x10 solid
    int32_t option;  // non-zero: a static body
    float size[3];
    char nodeName[64];  // the owner's node the part follows
    float position[3];
    int32_t hpMode;  // non-zero: hp is absolute; 0: per mille of the owner's maximum HP
    int32_t hp;
    uint8_t attributes[68];
    int32_t paramA[7];  // 0..2: percent factors of attack, defence and experience
    int32_t paramB[7];  // 0..2: the values added to them
};
static_assert(sizeof(SubAtariDef) == 232, "sub-hit box definition of 232 bytes");

struct CharLightDef {
    int32_t key;
    char nodeName[40];  // the last byte is always 0
    int32_t state;      // 0 off
    float radius, attenuation, brightness;
    uint8_t color[3];
    Vector4 colorVec;  // each colour byte x 0.0039215698 x 0.5, alpha 1
    int32_t alwaysLit;
    float amplitude[3];  // radius, attenuation, brightness
    float frequency[3];
};
