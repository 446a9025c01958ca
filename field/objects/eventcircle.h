#pragma once
// Trigger volume: An upright cylinder.
#include "field/objects/eventchrmgr.h"

class CEventCircle : public CEventChrMgr {};
