#pragma once
// Trigger volume: an upright cylinder standing on its base centre.
#include "field/objects/eventchrmgr.h"

class CEventCircle : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;

    Vector4 centre;
    float radius = 0.0f, height = 0.0f;
};

// A sphere against the cylinder (strict on the radius, inclusive in height).
int EventVolumeInCylinder(const Vector4& centre, float radius, float height, const Vector4& p, float r);
