#pragma once
// Geometry of the body volumes (the collision-shape nodes of character
// models: boxes, spheres and upright cylinders) as the hit-entry queries call
// it: the shape-pair contact table (arrangebase.h), the stand-on test and the
// attack-volume tests and clamps. The callers hold the hit-list lock.
#include "core/mathlib.h"

struct CharAtari;
struct CObj;

// 1 when the self volume, placed at its node translation + offset, lands on
// the other volume while moving down by -dz; top receives the other's top.
int StandOnTest(const CharAtari* self, const Vector4& offset, const CObj* other, float dz, float* top);
// 1 when an attack sphere (point, radius), or an attack cylinder spanning
// heights point.z + baseOffset to point.z + baseOffset + height, reaches the
// entry's volume.
int TestNodeVolumeSphere(const CharAtari* entry, const Vector4& point, float radius);
int TestNodeVolumeCylinder(const CharAtari* entry, const Vector4& point, float radius, float height, float baseOffset);
// Move a hit point onto or into the entry's volume.
void ClampToNodeVolumeSphere(const CharAtari* entry, Vector4& point);
void ClampToNodeVolumeCylinder(const CharAtari* entry, Vector4& point, float radius, float height, float baseOffset);
