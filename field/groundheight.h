#pragma once
// The field's ground height under a point for code that has no field object
// at hand (a vertical ray from 30000 down to -300000). Below -50,000 means
// there is no ground.
#include "core/math_vector.h"

constexpr float kNoGroundHeight = -100000.0f;

float FieldGroundHeight(const Vector4& point);
