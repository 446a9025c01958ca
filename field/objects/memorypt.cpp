#include "field/objects/memorypt.h"

void CMemoryPt::SetNumber(CCharMgr*, int) {}
void CMemoryPt::SetParam(CCharMgr*, float) {}
void CMemoryPt::LoadPictures(CCharMgr*, const char*) {}
