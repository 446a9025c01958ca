// Arrangement set-ups of the field objects and trigger volumes. The classes'
// own behaviour is not built: chests, doors, warp and memory points keep
// what the line gives only where a reader of it exists (PENDING.md).
#include "field/map/fieldobj.h"

void CObjTBox::Setup(CCharMgr* box, int content, int, int, int, int) {
    if (auto* b = dynamic_cast<CObjTBox*>(box)) b->content = content;
}

void CObjDoor::Setup(CCharMgr*, int, int, int, int, int) {}

void CWarpPt::SetWarpNumber(CCharMgr*, int) {}
void CMemoryPt::SetNumber(CCharMgr*, int) {}
void CMemoryPt::SetParam(CCharMgr*, float) {}
void CMemoryPt::LoadPictures(CCharMgr*, const char*) {}

void CEventChrMgr::SetShape(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    const float v[9] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; ++k) shape[k] = v[k];
}

void CEventEnemyBox::SetCircleMode(CEventChrMgr*, int) {}
void CEventEnemyBox::SetMonster(CEventChrMgr*, const char*, const Vector4&, const char*) {}
