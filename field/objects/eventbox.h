#pragma once
// Trigger volume: An axis-aligned box.
#include "field/objects/eventchrmgr.h"

class CEventBox : public CEventChrMgr {};
