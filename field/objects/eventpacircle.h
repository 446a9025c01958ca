#pragma once
// Trigger volume: A cylinder that offers a press-action prompt to the leader.
#include "field/objects/eventchrmgr.h"

class CEventPACircle : public CEventChrMgr {};
