// Services of the characters and the sound output that the field step calls.
// The action claims, the lock-on exclusion, the riding target, the skill
// highlight and the draw lift are named by the step but given nowhere: each
// keeps the neutral answer written beside it.
#include "field/stepservices.h"

#include "actor/charmgr.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/playrecords.h"
#include "sound/envse.h"
#include "sound/seplayer.h"

int LeaderEnvironment(CCharMgr* leader, float* depth, int* kind) {
    const auto* p = dynamic_cast<const CPlayer*>(leader);
    *depth = p ? p->envDepth : 0.0f;
    if (kind) *kind = p ? p->envKind : 0;
    return p ? p->envMode : 0;
}
// No claim words are kept: nothing to clear.
void ClearActionClaims() {}
// No monster is excluded from the lock-on.
int IsLockOnTargetable(CCharMgr*) { return 1; }
void PlaceSoundListener(const Vector4& position, const Vector4& facing) {
    const CGame* game = CurrentGame();
    if (game && game->global && game->global->se) game->global->se->SetSEListener(position, facing);
}
void StepEnvironmentSounds(const Vector4& target) {
    const CGame* game = CurrentGame();
    if (game && game->global && game->global->envSe) game->global->envSe->UpdateEnvSE(target);
}
// A character rides nothing.
int LeaderHasRidingTarget(CCharMgr*) { return 0; }
int SkillPhaseRunning(CCharMgr* member) {
    auto* p = dynamic_cast<CPlayer*>(member);
    return p && p->specialKind >= 0 && p->specialState != 0 && p->specialState != 3;
}
// No highlight is kept, no draw height lifted.
void SetSkillHighlightTime(CCharMgr*, float) {}
void ClearSkillPhase(CCharMgr* member) {
    if (auto* p = dynamic_cast<CPlayer*>(member)) p->specialState = 0;
}
void LiftDrawHeight(CCharMgr*, float) {}

