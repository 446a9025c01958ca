#pragma once
// Small services of the field mode that characters call: the difficulty
// scales, party types, slow motion, the screen blur, tracked actors, the
// auto map and the camera style.
#include <cstdint>

class CCharMgr;

// 1, 4, 3 or 2 for the difficulty bits 4, 2, 1 or none of game flag 404;
// the difficulty step is 2 - the index.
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

#include "field/slowmotion.h"

struct ScreenBlurRecord;
namespace ScreenBlur {
// Steps 0 count as 1, negative as 0; the field's blur unless one is given.
void Start(int kind, float strength, int steps);
void Start(ScreenBlurRecord& blur, int kind, float strength, int steps);
void Update(ScreenBlurRecord& blur);
// Map change and field shutdown: strengths, steps, kind and on flag to 0.
void Clear(ScreenBlurRecord& blur);
}
namespace TrackedActors {
void Forget(CCharMgr* actor);
// Marks the actor's entry for 300 frames (the monster the leader last hit).
void Highlight(CCharMgr* actor);
}  // namespace TrackedActors
// The explored-area map (AutoMap) is the field interface's.
#include "field/ui/automap.h"
