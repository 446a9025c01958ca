// Stand-ins for the field's event-box table until it lands here.
#include "scr/cmds_pending.h"

void CmdsEvBoxSetEnabled(int, int) {}
void CmdsEvBoxSetEnabledByName(const char*, int) {}
