// Character operations whose behaviour comes with later work. Until then each
// keeps the neutral body of its slot: nothing happens and the caller sees
// "nothing to do".
#include "actor/charmgr.h"
#include "actor/player.h"
#include "field/gamemain.h"

int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

// Chant: ends at once, back to pursuit.
void CCharMgr::ChantStep() { aiState = 8; }

