#pragma once
// Trigger volume: A turned box standing on its base centre.
#include "field/objects/eventchrmgr.h"

class CEventBox2 : public CEventChrMgr {};
