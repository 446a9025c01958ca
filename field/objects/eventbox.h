#pragma once
// Trigger volume: an axis-aligned box tested against a sphere.
#include "field/objects/eventchrmgr.h"

class CEventBox : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;

    Vector4 minCorner, maxCorner;
};
