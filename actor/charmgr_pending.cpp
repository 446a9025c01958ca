// Character operations whose behaviour comes with movement, hits, damage,
// conditions, status values, surroundings and the motion orders. Until then
// each keeps the neutral body of its slot: nothing happens and the caller
// sees "nothing to do".
#include "actor/charmgr.h"

int CCharMgr::Action() { return 1; }
int CCharMgr::ApplyGravity() { return 0; }
int CCharMgr::Move(int, int) { return 0; }
int CCharMgr::OnDefeat(int) { return 0; }
int CCharMgr::SetParam(int, float, int, int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

int CCharMgr::RunOrders(float, float, int) { return 1; }
int CCharMgr::GetAnimeOrder(int32_t, const OrderCursor&, const uint8_t**, char*, int) { return 0; }
int CCharMgr::GetAnimeOrder2(int, LayerRecord&, const uint8_t**, ScrArgSlot*) { return 0; }
int CCharMgr::RequestAnime(int, int, int) { return 0; }
int CCharMgr::RequestAnimeByName(const char*, int, int) { return 0; }
int CCharMgr::SetAnime(int, int, int) { return 0; }
int CCharMgr::SetAnimeByName(const char*, int, int) { return 0; }

int CCharMgr::CollideBodies(int, int, const Vector4*, int, int, int, int) { return 0; }
int CCharMgr::TestBodyHit(int, const Vector4&, const Vector4&, float*) { return 0; }
int CCharMgr::RayHitBodies(const Vector4&, const Vector4&, Vector4*, uint32_t) { return 0; }
int CCharMgr::CheckCritical(CCharMgr*, CCharMgr*) { return 0; }
void CCharMgr::ApplyHitImpulse(void*, uint32_t, const Vector4*, int, CCharMgr*) {}
void CCharMgr::ReactToHit(void*, int, int, uint32_t, const Vector4*, int, float, float, int, CCharMgr*) {}
int CCharMgr::ChangeHP(float, int, CCharMgr*) { return 0; }
int CCharMgr::GetChrVar(ScrValue&, int) { return 0; }
int CCharMgr::SetChrVar(ScrValue, int) { return 0; }

// The frame steps' calls into floor contact, conditions, surroundings and
// damage floors: nothing happens.
void CCharMgr::StickToGround(int) {}
void CCharMgr::UpdateConditions() {}
void CCharMgr::UpdateSurroundings(int) {}
void CCharMgr::CheckDamageFloors() {}

// Status values: the stored fields for HP (1 maximum, 2 current) and
// defence (8), 0 for the rest.
float CCharMgr::GetStatus(int type) {
    switch (type) {
    case 1: return maxHp;
    case 2: return hp;
    case 8: return defense;
    default: return 0.0f;
    }
}
