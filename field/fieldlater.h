#pragma once
// Field services of later parts of the field mode that the frame and the
// step call: each keeps its least body (field/fieldlater.cpp) until its
// part is built.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

// == Called by the field step ==
namespace PartySlots {
void PlaceAroundLeader();
}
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
// One step of the map's group objects with the time scale.
void UpdateGroupObjects(float timeScale);
// The light direction of the loaded map scene.
Vector4 SceneLightDirection();
