#include "field/objects/warppt.h"

void CWarpPt::SetWarpNumber(CCharMgr*, int) {}
