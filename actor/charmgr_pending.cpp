// Character operations whose behaviour comes with the companion AI,
// surroundings and target searches. Until then each keeps the neutral body
// of its slot: nothing happens and the caller sees "nothing to do".
#include "actor/charmgr.h"
#include "actor/player.h"
#include "field/gamemain.h"

int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

// The frame steps' call into surroundings: nothing happens.
void CCharMgr::UpdateSurroundings(int) {}

// Target searches: no character of any kind is found in range.
int CCharMgr::HasKindInRange(float, uint32_t) { return 0; }
// Chant: ends at once, back to pursuit.
void CCharMgr::ChantStep() { aiState = 8; }

// Item effect codes come with the item tables: no item has one.
int GameMain::ItemHasEffectCode(int, int) { return 0; }
