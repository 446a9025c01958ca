// Stand-ins for operations of the party character that the script's
// movement commands call before the follow trail lands.
#include "actor/charmgr.h"

// The trail is not kept yet: nothing to reset.
void CCharMgr::ResetFollowPoint() {}
