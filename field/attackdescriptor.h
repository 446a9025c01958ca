#pragma once
// The attack volume a caller registers with GameMain::AddAttack: the fields
// the callers fill, in order. The point and the node matrices are borrowed:
// AddAttack copies what it keeps.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

struct AttackDescriptor {
    CCharMgr* owner = nullptr;
    int32_t attackId = 0;
    int32_t targetKind = 0;  // 12 for party members and NPCs, else 3
    int32_t flagsA = 0, flagsB = 0;
    const Vector4* point = nullptr;
    const Matrix4* nodeMatrices[2] = {};
    float angle = 0.0f;
    float valueA = 0.0f, valueB = 0.0f;
    CCharMgr* ownerLinks[2] = {};
    int32_t flagsC = 0;
    int16_t limitA = 0, limitB = 0;  // hit-stop and hit-slow steps
    float strength = 0.0f;
};
