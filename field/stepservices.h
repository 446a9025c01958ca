#pragma once
// Services of the characters and the sound output that the field step calls.
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
class CGame;

// The leader's surroundings as the wave strength reads them: mode 1..4, depth
// and (when asked) the environment kind; 0 for a leader that is no party character.
int LeaderEnvironment(CCharMgr* leader, float* depth, int* kind = nullptr);
// The two global action-claim words of the press-action volumes and item use.
void ClearActionClaims();
// A monster the lock-on may take (targetable and not excluded).
int IsLockOnTargetable(CCharMgr* monster);
// The 3D sound listener and the environment sounds.
void PlaceSoundListener(const Vector4& position, const Vector4& facing);
void StepEnvironmentSounds(const Vector4& target);
// Characters: riding target, skill phase and its highlight, the draw height.
int LeaderHasRidingTarget(CCharMgr* leader);
int SkillPhaseRunning(CCharMgr* member);
void SetSkillHighlightTime(CCharMgr* member, float time);
void ClearSkillPhase(CCharMgr* member);
void LiftDrawHeight(CCharMgr* chr, float amount);
