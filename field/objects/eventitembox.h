#pragma once
// Trigger volume: a box that answers the use of an item inside it.
#include "field/objects/eventbox.h"

class CEventItemBox : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    // As a box; then moved by the translation of the map node named like
    // the volume's second name, when the map has one.
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;
    void SetEventValue(int32_t value) override;  // the mark flag; the event value stays 1

    Vector4 minCorner, maxCorner;
    int32_t markFlag = 0;  // 1: the prompt mark over the leader standing inside
};
