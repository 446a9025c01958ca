#include "field/objects/eventenemybox.h"

void CEventEnemyBox::SetCircleMode(CEventChrMgr*, int) {}
void CEventEnemyBox::SetMonster(CEventChrMgr*, const char*, const Vector4&, const char*) {}
