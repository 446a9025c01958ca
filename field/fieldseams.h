#pragma once
// Small services of the field mode that characters call: the difficulty
// scales, party types, slow motion, the screen blur, tracked actors, the
// auto map and the camera style.
#include <cstdint>

class CCharMgr;

// 1, 4, 3 or 2 for the difficulty bits 4, 2, 1 or none of the game's mode
// flags; the difficulty step is 2 - the index.
int GetModeIndex();
float GetModeAttackScale();   // damage party members deal
float GetModeDamageScale();   // damage party members take from enemies
float GetModeDamageScale2();  // damage of the second kind
float GetModeStunScale();
float GetModeSPGainScale();
float GetModeEXGainScale();
float GetModeMonsterHPScale();  // maximum HP of placed monsters

// Party type 1..8 -> party index: 1..6 give 0..5, 7 and 8 themselves, else -1.
int PartyIndexFromType(int partyType);

// Button glyph number of an action for "#%dP" mark-up.
int ActionButtonGlyph(int action);
// The camera style in force.
int GetCameraStyle();

// Global slow motion in one of five slots; ClearSlowMotion clears all.
void AddSlowMotion(float factor, int frames);
void ClearSlowMotion();

namespace ScreenBlur {
void Start(int kind, float strength, int frames);
}
namespace TrackedActors {
void Forget(CCharMgr* actor);
// Marks the actor's entry for 300 frames (the monster the leader last hit).
void Highlight(CCharMgr* actor);
}  // namespace TrackedActors
// The explored-area map (AutoMap) is the field interface's.
#include "field/ui/automap.h"
