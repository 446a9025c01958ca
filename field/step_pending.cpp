// Stand-ins for services of other parts that the field step calls; each is
// the least body that keeps the step correct.
#include "field/step_pending.h"

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "field/playrecords.h"

int LeaderEnvironment(CCharMgr* leader, float* depth, int* kind) {
    const auto* p = dynamic_cast<const CPlayer*>(leader);
    *depth = p ? p->envDepth : 0.0f;
    if (kind) *kind = p ? p->envKind : 0;
    return p ? p->envMode : 0;
}
void ClearActionClaims() {}
int IsLockOnTargetable(CCharMgr*) { return 1; }
void PlaceSoundListener(const Vector4&, const Vector4&) {}
void StepEnvironmentSounds(const Vector4&) {}
int LeaderHasRidingTarget(CCharMgr*) { return 0; }
int SkillPhaseRunning(CCharMgr* member) {
    auto* p = dynamic_cast<CPlayer*>(member);
    return p && p->specialKind >= 0 && p->specialState != 0 && p->specialState != 3;
}
void SetSkillHighlightTime(CCharMgr*, float) {}
void ClearSkillPhase(CCharMgr* member) {
    if (auto* p = dynamic_cast<CPlayer*>(member)) p->specialState = 0;
}
void LiftDrawHeight(CCharMgr*, float) {}

