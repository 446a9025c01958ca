// Character operations whose behaviour comes with movement, hits, damage,
// conditions, status values and surroundings. Until then each keeps the
// neutral body of its slot: nothing happens and the caller sees "nothing to
// do".
#include <algorithm>

#include "actor/charmgr.h"

int CCharMgr::Action() { return 1; }
int CCharMgr::ApplyGravity() { return 0; }
int CCharMgr::Move(int, int) { return 0; }
int CCharMgr::OnDefeat(int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

int CCharMgr::CollideBodies(int, int, const Vector4*, int, int, int, int) { return 0; }
int CCharMgr::TestBodyHit(int, const Vector4&, const Vector4&, float*) { return 0; }
int CCharMgr::RayHitBodies(const Vector4&, const Vector4&, Vector4*, uint32_t) { return 0; }
int CCharMgr::CheckCritical(CCharMgr*, CCharMgr*) { return 0; }
void CCharMgr::ApplyHitImpulse(void*, uint32_t, const Vector4*, int, CCharMgr*) {}
void CCharMgr::ReactToHit(void*, int, int, uint32_t, const Vector4*, int, float, float, int, CCharMgr*) {}
int CCharMgr::ChangeHP(float, int, CCharMgr*) { return 0; }

// The frame steps' calls into floor contact, conditions, surroundings and
// damage floors: nothing happens.
void CCharMgr::StickToGround(int) {}
void CCharMgr::UpdateConditions() {}
void CCharMgr::UpdateSurroundings(int) {}
void CCharMgr::CheckDamageFloors() {}
