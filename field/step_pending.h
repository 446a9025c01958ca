#pragma once
// Services of the field interface, the menus and the effects that the field
// step calls and that are not built yet: each has its least body (nothing
// open, nothing shown) in field/step_pending.cpp.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
class CGame;
class GameMain;

namespace AutoMap {
// One step of the map screen's warp menu: 1 when the screen should close.
int UpdateWarpMenu(void* screen, int isLast);
void CloseMapScreen(void* screen);
// The explored area's limits (x0, y0, x1, y1) for the map view.
void GetExploredBounds(int32_t bounds[4]);
}  // namespace AutoMap

// Menu windows.
void CloseAllMenuWindows();
void UpdateAllMenuWindows();
void ClearMenuTouchRegions();
void ClearMenuUpdatedFlags();
// One step of a window inside the area: 1 when it asks to close.
int UpdateMenuWindow(void* window, float x0, float y0, float x1, float y1);
int IsMenuWindowOpen(void* window);
int IsMenuWindowVisible(void* window);
void CloseMenuWindow(void* window);
// Re-opens a window taken from the back stack (open, activate, select, set up).
void ReopenMenuWindow(void* window);
extern void* g_currentMenu;

// Talk windows.
int IsTalkWindowOpen(int window);
void ClearSpeakerName();

// Field interface steps without observable state yet.
void StepFieldInterfaceBeforeEvents(GameMain& gm);  // combo display, field log
void StepFieldInterfaceAfterTriggers(GameMain& gm);  // popups, balloons, marks, zones, continues
void StepFieldInterfaceTail(GameMain& gm);           // select menu, portraits, talk windows, message face
void StepHudNotices();
void StepEventAttackGauge();



// The capture of the screen into a texture for the menu backdrop: its slot.
int32_t CaptureScreenTexture(CGame& game, const char* name);

// The leader's surroundings as the wave strength reads them: mode 1..4, depth.
int LeaderEnvironment(CCharMgr* leader, float* depth);

// The Page Down (0) / Page Up (1) key pressed since the last read.
int ReadZoomKey(int which);
// A target sight over a monster (kind 2 for the lock-on marker).
void SetTargetSight(const char* name, const Vector4& position, int kind, float size);
// The two global action-claim words of the press-action volumes and item use.
void ClearActionClaims();
int IsLockOnTargetable(CCharMgr* monster);
// Minimap raster around the point, the HUD lists, the place-name banner.
void RenderMinimap(GameMain& gm, const Vector4& centre, float width, float height);
void PrepareHud(CGame& game);
namespace CVisualName {
void Update();
}
// The 3D sound listener and the environment sounds.
void PlaceSoundListener(const Vector4& position, const Vector4& facing);
void StepEnvironmentSounds(const Vector4& target);
// Characters: riding target, skill phase and its highlight, the draw height.
int LeaderHasRidingTarget(CCharMgr* leader);
int SkillPhaseRunning(CCharMgr* member);
void SetSkillHighlightTime(CCharMgr* member, float time);
void ClearSkillPhase(CCharMgr* member);
void LiftDrawHeight(CCharMgr* chr, float amount);
