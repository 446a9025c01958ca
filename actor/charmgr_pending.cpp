// Character operations whose behaviour comes with the frame steps, movement,
// hits, drawing, templates and status values. Until then each keeps the
// neutral body of its slot: nothing happens and the caller sees "nothing to do".
#include <algorithm>

#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/motion/objset.h"
#include "app/game.h"
#include "field/map/fieldobj.h"
#include "model/obj.h"

int CCharMgr::PreCalc(int) { return 1; }
int CCharMgr::Update(int, int, int) { return 1; }
int CCharMgr::Draw(void*, void*, int) { return 1; }
void CCharMgr::DrawShadow(void*, void*, int, int) {}
void CCharMgr::ClearDrawFlags() {
    CArrangeBase::ClearDrawFlags();
    distanceBits.store(0, std::memory_order_relaxed);
}
void CCharMgr::SetPos(float, float, float) {}

int CCharMgr::Control(int) { return 1; }
int CCharMgr::Action() { return 1; }
int CCharMgr::ApplyGravity() { return 0; }
int CCharMgr::Move(int, int) { return 0; }
int CCharMgr::OnDefeat(int) { return 0; }
int CCharMgr::UpdateHeadLook() { return 0; }
int CCharMgr::SetParam(int, float, int, int) { return 0; }
int CCharMgr::DrawNodeSprites(void*, void*, int) { return 0; }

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

// Level, maximum HP and HP straight from the status block; no bonus table,
// no party caps, every other type 0.
float CCharMgr::GetStatus(int type) {
    switch (type) {
    case 0: return static_cast<float>(std::min(level + levelBonus, 99));
    case 1: return maxHp + maxHpBonus;
    case 2: return hp + hpBonus;
    default: return 0.0f;
    }
}

// No character frame: the named nodes stay as the binding found them.
void CCharMgr::SetupModelFrames(CObj*) {}

// The part belongs to its owner and sits on the node the entry names; its
// status and hit entries are not built.
void CCharMgr::InitSubAtari(CSubAtari* part, const SSubAtariSet* entry, int) {
    if (!part || !entry || entry->kind == 0) return;
    part->ownerChar = this;
    part->ownerNode = modelRoot ? modelRoot->FindNode(entry->nodeName) : nullptr;
    part->kind = 4;
}

void CopyTemplateData(int32_t, CCharMgr*) {}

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
