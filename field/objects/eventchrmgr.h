#pragma once
// Trigger volumes: invisible placed objects (not characters) that run an
// event, show a prompt or release a monster when a character comes in.
#include <atomic>
#include <cstdint>

#include "actor/arrangebase.h"
#include "core/mathlib.h"

class CEventChrMgr : public CArrangeBase {
public:
    CEventChrMgr() = default;
    int Init() override;  // base Init, then latch, disabled flag, event value and shape cleared

    // Whether a sphere at p of radius r is inside; act is the leader's mark.
    virtual int Test(const Vector4& p, float r, int act);
    // Nine values of the arrangement line (their meaning by class).
    virtual void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i);
    virtual void SetEventValue(int32_t value);

    // The leader's per-step check. Disabled: forgets the latch, 0. Peek: the
    // test alone. Otherwise the first step inside runs the talk label once.
    static int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);

    // The item-in-box flag: an item box took the step's item use (bit 0 of
    // the inventory's use bits). The trigger check and the field update
    // clear both each step.
    static int ItemInBox();
    static void ClearStepWords();

    // Other characters' peek checks on the pass workers read and clear these
    // while the leader's check runs: single words, relaxed.
    std::atomic<int32_t> latch{0};     // 1 while the last test found the volume occupied
    std::atomic<int32_t> disabled{0};  // non-zero: inert ("EventAreaEnable")
    int32_t eventValue = 0;  // non-zero keeps the volume out of the collect mode

protected:
    static std::atomic<int32_t> itemInBox_;
};

// Shared by the volume classes: an angle in degrees as radians in (-pi, pi].
float EventVolumeAngle(float degrees);
// The sphere against an axis-aligned box, with the edge projections.
int EventVolumeSphereInBox(const Vector4& min, const Vector4& max, const Vector4& p, float r);
