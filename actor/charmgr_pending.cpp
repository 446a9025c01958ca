// Character operations whose behaviour comes with movement, hits, damage,
// conditions, status values and surroundings. Until then each keeps the
// neutral body of its slot: nothing happens and the caller sees "nothing to
// do".
#include <algorithm>

#include "actor/charmgr.h"
#include "field/gamemain.h"

int CCharMgr::Action() { return 1; }
int CCharMgr::ApplyGravity() { return 0; }
int CCharMgr::Move(int, int) { return 0; }
int CCharMgr::SetParam(int, float, int, int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

int CCharMgr::CollideBodies(int, int, const Vector4*, int, int, int, int) { return 0; }
int CCharMgr::TestBodyHit(int, const Vector4&, const Vector4&, float*) { return 0; }
int CCharMgr::RayHitBodies(const Vector4&, const Vector4&, Vector4*, uint32_t) { return 0; }

// The frame steps' calls into floor contact, conditions, surroundings and
// damage floors: nothing happens.
void CCharMgr::StickToGround(int) {}

// Stun comes with the status values: nothing is added, never stunned.
int CCharMgr::AddStun(float, int) { return 0; }
void CCharMgr::UpdateSurroundings(int) {}
void CCharMgr::CheckDamageFloors() {}

// Level, maximum HP, HP and defence straight from the status block: no
// bonus table, no party caps, every other type 0.
float CCharMgr::GetStatus(int type) {
    switch (type) {
    case 0: return static_cast<float>(std::min(level + levelBonus, 99));
    case 1: return maxHp + maxHpBonus;
    case 2: return hp + hpBonus;
    case 8: return defense;
    default: return 0.0f;
    }
}

// The party gauges come with the status values and the item effect codes
// with the item tables: nothing is added, no item has a code.
int GameMain::AddSP(int, CCharMgr*, CCharMgr*, int, int) { return 0; }
int GameMain::AddEX(int, CCharMgr*, CCharMgr*, int, int) { return 0; }
int GameMain::ItemHasEffectCode(int, int) { return 0; }
