// Character operations whose behaviour comes with the companion AI,
// surroundings and map triggers. Until then each keeps the neutral body of
// its slot: nothing happens and the caller sees "nothing to do".
#include "actor/charmgr.h"
#include "actor/player.h"
#include "field/gamemain.h"

int CCharMgr::Action() { return 1; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

// The frame steps' calls into surroundings and damage floors: nothing happens.
void CCharMgr::UpdateSurroundings(int) {}
void CCharMgr::CheckDamageFloors() {}

// Entry areas (map triggers): every point is allowed, so no companion is
// ever rescued from a fall.
int CCharMgr::CheckEntryAreasAt(const Vector4&) { return 1; }
// Companion placement beside the leader: nothing moves.
void CPlayer::WarpToLeader() {}

// Item effect codes come with the item tables: no item has one.
int GameMain::ItemHasEffectCode(int, int) { return 0; }
