#pragma once
// Trigger volume that releases a monster once: a turned box or a cylinder.
#include "field/objects/eventchrmgr.h"

class CEventEnemyBox : public CEventChrMgr {
public:
    static void SetCircleMode(CEventChrMgr* volume, int mode);
    static void SetMonster(CEventChrMgr* volume, const char* monster, const Vector4& position, const char* motion);
};
