// Character operations whose behaviour comes with the frame steps, movement,
// hits, drawing and motion orders. Until then each keeps the neutral body of
// its slot: nothing happens and the caller sees "nothing to do".
#include "actor/charmgr.h"
#include "app/game.h"

int CCharMgr::PreCalc(int) { return 1; }
int CCharMgr::Update(int, int, int) { return 1; }
int CCharMgr::Draw(void*, void*, int) { return 1; }
void CCharMgr::DrawShadow(void*, void*, int, int) {}
void CCharMgr::ClearDrawFlags() { CArrangeBase::ClearDrawFlags(); }
void CCharMgr::SetPos(float, float, float) {}

int CCharMgr::Control(int) { return 1; }
int CCharMgr::Action() { return 1; }
int CCharMgr::ApplyGravity() { return 0; }
int CCharMgr::Move(int, int) { return 0; }
int CCharMgr::OnDefeat(int) { return 0; }
int CCharMgr::UpdateHeadLook() { return 0; }
int CCharMgr::SetParam(int, float, int, int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

int CCharMgr::RunOrders(float, float, int) { return 1; }
int CCharMgr::GetAnimeOrder2(int, LayerRecord&, const uint8_t**, ScrArgSlot*) { return 0; }
int CCharMgr::RequestAnime(int, int, int) { return 0; }
int CCharMgr::RequestAnimeByName(const char*, int, int) { return 0; }
int CCharMgr::SetAnime(int, int, int) { return 0; }
int CCharMgr::SetAnimeByName(const char*, int, int) { return 0; }
void CCharMgr::ResetMoveVec(int) {}

int CCharMgr::CollideBodies(int, int, const Vector4*, int, int, int, int) { return 0; }
int CCharMgr::TestBodyHit(int, const Vector4&, const Vector4&, float*) { return 0; }
int CCharMgr::RayHitBodies(const Vector4&, const Vector4&, Vector4*, uint32_t) { return 0; }
int CCharMgr::CheckCritical(CCharMgr*, CCharMgr*) { return 0; }
void CCharMgr::ApplyHitImpulse(void*, uint32_t, const Vector4*, int, CCharMgr*) {}
void CCharMgr::ReactToHit(void*, int, int, uint32_t, const Vector4*, int, float, float, int, CCharMgr*) {}
void CCharMgr::UpdateLightAnchor() {}
void CCharMgr::ForgetRefsTo(CArrangeBase*) {}
int CCharMgr::ChangeHP(float, int, CCharMgr*) { return 0; }
int CCharMgr::GetChrVar(ScrValue&, int) { return 0; }
int CCharMgr::SetChrVar(ScrValue, int) { return 0; }

// Of the world detach only what keeps the game's references sound: no
// object and no game word may point at a character that goes.
void CCharMgr::DetachFromWorld() {
    ForgetRefsToAll(this);
    if (CGame* game = ArrangeGame()) {
        if (game->leaderFoe == this) game->leaderFoe = nullptr;
        if (game->secondCharRef == this) game->secondCharRef = nullptr;
    }
}

void CCharMgr::ClearHitList() {}
