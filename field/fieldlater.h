#pragma once
// Field services of later parts of the field mode that the frame, the step
// and the deferred tasks call, with their least bodies (field/fieldlater.cpp).
#include <cstdint>

class CCharMgr;
class GameMain;
class GameCamera;

// The weather overlay of the field.
void InitWeatherOverlay(GameMain& gm);
void ReleaseWeatherOverlay(GameMain& gm);
// The item cue queue: one step, and emptying it.
void UpdateItemCues(GameMain& gm);
void ClearItemCues(GameMain& gm);
// Field presentation the release clears that has no list of its own yet:
// the action prompts and the damage popups.
void ClearFieldPresentation(GameMain& gm);
// The effect groups of the map and of events.
void UnloadFieldEffectGroups(GameMain& gm);
// Group objects of the map.
void ReleaseGroupObjects(GameMain& gm);
// A party member's hold time (set while a boss holds it).
int PartyHoldTime(CCharMgr* actor);
// Camera: the observer reset, the settle frames after a leader switch.
void ResetCameraObserver(GameCamera& camera, int mode);
void RaiseCameraSettleFrames(GameCamera& camera, int frames);
