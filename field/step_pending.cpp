// Stand-ins for services of other parts that the field step calls; each is
// the least body that keeps the step correct.
#include "field/step_pending.h"

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/touchinput.h"
#include "actor/player.h"
#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/playrecords.h"

int AutoMap::UpdateWarpMenu(void*, int) { return 1; }
void AutoMap::CloseMapScreen(void*) {}
void AutoMap::GetExploredBounds(int32_t bounds[4]) { bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0; }

void* g_currentMenu = nullptr;
void CloseAllMenuWindows() {}
void UpdateAllMenuWindows() {}
void ClearMenuTouchRegions() {}
void ClearMenuUpdatedFlags() {}
int UpdateMenuWindow(void*, float, float, float, float) { return 1; }
int IsMenuWindowOpen(void*) { return 0; }
int IsMenuWindowVisible(void*) { return 0; }
void CloseMenuWindow(void*) {}
void ReopenMenuWindow(void*) {}

int IsTalkWindowOpen(int) { return 0; }
void ClearSpeakerName() {}

void StepFieldInterfaceBeforeEvents(GameMain&) {}
void StepFieldInterfaceAfterTriggers(GameMain&) {}
void StepFieldInterfaceTail(GameMain&) {}
void StepHudNotices() {}
void StepEventAttackGauge() {}


int32_t CaptureScreenTexture(CGame&, const char*) { return -1; }
int LeaderEnvironment(CCharMgr*, float* depth) {
    *depth = 0.0f;
    return 0;
}

int ReadZoomKey(int) { return 0; }
void SetTargetSight(const char*, const Vector4&, int, float) {}
void ClearActionClaims() {}
int IsLockOnTargetable(CCharMgr*) { return 1; }
void RenderMinimap(GameMain&, const Vector4&, float, float) {}
void PrepareHud(CGame&) {}
void CVisualName::Update() {}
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

int CGame::RunEvents(int, int) { return 0; }
void GameMain::TickTimedFlags() {}
void PlayRecords::UnlockTrophy(CGame&, int) {}
