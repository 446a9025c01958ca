/*
 * Runs the base defeat step, then overwrites alpha so the prop stays opaque.
 */
#include "field/objects/basicobj.h"

int CBasicObj::OnDefeat(int argument) {
    const int result = CCharMgr::OnDefeat(argument);
    alpha = 1.0f;
    return result;
}
