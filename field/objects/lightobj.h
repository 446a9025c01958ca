#pragma once
// A light prop: no movement, animated only near the camera or on screen.
#include "actor/charmgr.h"

class CLightObj : public CCharMgr {};
