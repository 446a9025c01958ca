#include "field/objects/lever.h"

int CLever::Init() {
    CCharMgr::Reset();
    started = 0;
    leverWords[0] = leverWords[1] = 0;
    return 1;
}
