// Character operations whose behaviour comes with movement, hits, damage,
// conditions, status values and surroundings. Until then each keeps the
// neutral body of its slot: nothing happens and the caller sees "nothing to
// do".
#include <algorithm>

#include "actor/charmgr.h"
#include "actor/charsound.h"
#include "actor/player.h"

int CCharMgr::Action() { return 1; }
int CCharMgr::OnDefeat(int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

int CCharMgr::CheckCritical(CCharMgr*, CCharMgr*) { return 0; }
void CCharMgr::ApplyHitImpulse(void*, uint32_t, const Vector4*, int, CCharMgr*) {}
void CCharMgr::ReactToHit(void*, int, int, uint32_t, const Vector4*, int, float, float, int, CCharMgr*) {}
int CCharMgr::ChangeHP(float, int, CCharMgr*) { return 0; }

// The frame steps' calls into floor contact, conditions, surroundings and
// damage floors: nothing happens.
void CCharMgr::UpdateConditions() {}
void CCharMgr::UpdateSurroundings(int) {}
void CCharMgr::CheckDamageFloors() {}

// Entry areas (map triggers): every point is allowed, so no companion is
// ever rescued from a fall.
int CCharMgr::CheckEntryAreasAt(const Vector4&) { return 1; }
// Companion placement beside the leader: nothing moves.
void CPlayer::WarpToLeader() {}
// Positional sound effects of the characters: nothing plays.
int PlaySE3DAt(int, const Vector4&, int, float) { return 0; }
