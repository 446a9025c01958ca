#pragma once
// Field services that the frame, the step and the deferred tasks call: the
// weather overlay, the presentation lists, effect groups, the twin views.
#include <cstdint>

#include "core/mathlib.h"
#include "field/groupobjects.h"

class CCharMgr;
class GameMain;
class GameCamera;

// The weather overlay of the field.
void InitWeatherOverlay(GameMain& gm);
void ReleaseWeatherOverlay(GameMain& gm);
// Clears the field's presentation lists on release: the action prompts
// and the damage popups.
void ClearFieldPresentation(GameMain& gm);
// The effect groups of the map and of events.
void UnloadFieldEffectGroups(GameMain& gm);

// == Called by the field step ==
namespace TrackedActors {
void Update(int full);
}
namespace ScreenBlur {
void Update();
}
// The puzzle screen.
void UpdatePuzzle();
int IsPuzzleRunning();
void ClosePuzzle();
// Activates the first warp point within range of the point on every axis.
void ActivateWarpPointNear(const Vector4& point, float range);
// Clears the condition timers of a party record (a member off the field).
void ClearPartyConditionTimers(int character);
// The light direction of the loaded map scene.
Vector4 SceneLightDirection();

// == Called by the map scene draw ==
// The twin-view render: the user render target and draw states, view v's
// viewport, shadow cascade and view volume, the actors' pass into view v, and
// the return to the main target and the normal projection. Begin says whether
// there is a twin-view target to draw into; without one the views draw nothing.
bool BeginTwinViews(GameMain& gm);
void SetTwinView(GameMain& gm, int view);
void DrawTwinViewActors(GameMain& gm, int view);
void EndTwinViews(GameMain& gm);
