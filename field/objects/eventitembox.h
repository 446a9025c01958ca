#pragma once
// Trigger volume: A box that answers the use of an item inside it.
#include "field/objects/eventchrmgr.h"

class CEventItemBox : public CEventChrMgr {};
