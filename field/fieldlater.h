#pragma once
// Field services of later parts of the field mode that the frame, the step
// and the deferred tasks call, with their least bodies (field/fieldlater.cpp).
#include <cstdint>

class CCharMgr;
class GameMain;
class GameCamera;

// The minimap: render the area around a point, upload the raster into the
// next of its three textures.
void RenderMinimap(GameMain& gm, float x, float y, int width, int height);
void UploadMinimap(GameMain& gm);
// The weather overlay of the field.
void InitWeatherOverlay(GameMain& gm);
void ReleaseWeatherOverlay(GameMain& gm);
// The item cue queue: one step, and emptying it.
void UpdateItemCues(GameMain& gm);
void ClearItemCues(GameMain& gm);
// Field effect state the release clears: emotions, orbs, ripples, effect and
// sound continues, text popups, action prompts, minipops, marks, zones,
// notices, the place-name banner and the message face.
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
