#include "field/fieldlater.h"

#include "field/camera.h"
#include "field/gamemain.h"

// == Called by the field step ==
void PartySlots::PlaceAroundLeader() {}
void PopGroups::Update() {}
void TrackedActors::Update(int) {}
void ScreenBlur::Update() {}
void UpdatePuzzle() {}
int IsPuzzleRunning() { return 0; }
void ClosePuzzle() {}
void ActivateWarpPointNear(const Vector4&, float) {}
void ClearPartyConditionTimers(int) {}
void UpdateGroupObjects(float) {}
Vector4 SceneLightDirection() { return Vector4(0.541674f, -0.4545f, -0.7071f, 0.0f); }

void GameMain::UpdateScreenTint() {}
void GameMain::UpdateTimeOfDay() {}
void GameMain::AdvanceClock(int) {}
void GameMain::UpdateZapping() {}
void GameMain::UpdateSerialActors() {}
void GameMain::UpdateFieldTimers() {}
void GameMain::PanMapView(float, float, float) {}
void GameMain::UseItem(int, CCharMgr*) {}
void* GameMain::OpenMenu(const char*) { return nullptr; }
void GameMain::BuildSaveData(int) {}
void GameMain::UpdateGameOver() {}

void GameCamera::Update(int) {}
void GameCamera::UpdateLookAhead(int, int, int) {}
void GameCamera::AdjustZoomLever(float step, int) { zoomLever += step; }
void GameCamera::ResetZoomLever() { zoomLever = 0.0f; }
void GameCamera::ResetObserver(int) {}
void GameCamera::SetFollowTarget(CCharMgr*) {}
