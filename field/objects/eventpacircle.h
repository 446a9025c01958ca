#pragma once
// Trigger volume: a cylinder that offers the leader a press-action prompt;
// the event runs when the prompt is answered, never through the check.
#include <cstdint>

#include "field/objects/eventchrmgr.h"

class CEventPACircle : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;

    Vector4 centre, promptPos;
    int32_t promptKind = 0;
    float radius = 0.0f, height = 0.0f;
};
