#pragma once
// Trigger volume: a box turned about z, standing on its base centre.
#include "field/objects/eventchrmgr.h"

class CEventBox2 : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    // Half sizes d, e, height f, angle g in degrees; then placed at (a, b, c).
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;

    Vector4 centre;
    float halfX = 0.0f, halfY = 0.0f, height = 0.0f;
    float angle = 0.0f;  // radians, (-pi, pi]
    float boundRadius = 0.0f;
};

// The turned-box test shared with the enemy box: d = p - centre.
int EventVolumeTurnedBox(const Vector4& d, float r, float halfX, float halfY, float height, float angle);
// The bounding test shared with the enemy box.
int EventVolumeBound(const Vector4& d, float r, float boundRadius, float height);
