#pragma once
// Trigger volume that releases a monster once: a turned box or a cylinder.
// After firing it parks itself far away.
#include <atomic>
#include <cstdint>

#include "field/objects/eventchrmgr.h"

class CEventEnemyBox : public CEventChrMgr {
public:
    int Init() override;
    void SetPos(float x, float y, float z) override;
    int Test(const Vector4& p, float r, int act) override;
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) override;

    static void SetCircleMode(CEventChrMgr* volume, int mode);
    static void SetMonster(CEventChrMgr* volume, const char* monster, const Vector4& position, const char* motion);

    Vector4 centre;
    float halfX = 0.0f, halfY = 0.0f, height = 0.0f, angle = 0.0f, boundRadius = 0.0f;
    Vector4 appearPos;
    char monster[32] = {};
    char motion[32] = {};
    int32_t circleMode = 0;
    // Set from the hit that fires the box until the firing (after the pass)
    // has parked it.
    std::atomic<int32_t> firing{0};
};
