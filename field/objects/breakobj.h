#pragma once
// A breakable prop: runs its event once, fades out and is removed.
#include "field/objects/objcharmgr.h"

class CBreakObj : public CObjCharMgr {};
