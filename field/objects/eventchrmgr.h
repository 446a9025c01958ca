#pragma once
// Trigger volumes: invisible placed objects (not characters) that run an
// event, show a prompt or release a monster when a character comes in.
#include <cstdint>

#include "actor/arrangebase.h"
#include "core/mathlib.h"

class CEventChrMgr : public CArrangeBase {
public:
    // Test result for a character at the position; a disabled volume
    // answers 0. Outside peek mode the first step inside runs its label.
    static int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);
    void SetEventValue(int32_t value) { eventValue = value; }
    // The volume's nine shape values (box, circle or cylinder by class).
    void SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i);
    float shape[9] = {};
    // Clears the two per-step trigger words the volumes share.
    static void ClearStepWords();

    int32_t latch = 0;       // 1 while the last test found the volume occupied
    int32_t disabled = 0;    // non-zero: inert ("EventAreaEnable")
    int32_t eventValue = 0;  // non-zero keeps the volume out of the collect mode
};

// The map's trigger volumes behind the calls above. The trigger classes are
// not built: the default object has none; tests install their own (not
// owned; nullptr restores the default).
class MapEventServices {
public:
    virtual ~MapEventServices();
    virtual int CheckTrigger(CEventChrMgr* volume, const Vector4& position, float radius, int peek, int isLeader);
    virtual void ClearStepWords();
};
void SetMapEventServices(MapEventServices* services);
