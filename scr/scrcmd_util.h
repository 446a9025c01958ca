#pragma once
// What the command families share: finishing a command, reading arguments,
// naming characters and the command's scratch record.
#include <cstdint>
#include <cstring>

#include "field/gameservices.h"
#include "scr/scrcmd.h"

struct EffectStartParams;
class GameMain;

namespace scrcmd {

constexpr float kDegToRad = 0.0174533f;
constexpr float kPi = 3.14159265f;

// Finishes the command and lets the next one run in the same frame.
inline const uint8_t* Finish(int32_t* done, ScrCmdState* state, const uint8_t* next) {
    *done = 1;
    state->goOn = 1;
    return next;
}

// Finishes the command and ends the frame's stepping: the next command runs
// in the next frame.
inline const uint8_t* FinishFrameEnd(int32_t* done, ScrCmdState* state, const uint8_t* next) {
    *done = 1;
    state->goOn = 0;
    return next;
}

inline int Int(const ScrArgSlot& a) { return a.value.GetInt(); }
inline float Float(const ScrArgSlot& a) { return a.value.GetFloat(); }
inline bool TextIs(const ScrArgSlot& a, const char* word) { return std::strcmp(a.text, word) == 0; }

// The character a slot names ("this", "PLAYER1".."PLAYER4", a placed name).
inline CCharMgr* Chr(const ScrArgSlot& a, CCharMgr* self) { return Game().FindObjectByName(a.text, self); }

// The command's own record in the scratch; it must leave room for the
// moved-character word of the moving commands where they keep one.
template <class T>
T& Scratch(ScrCmdState* state) {
    static_assert(sizeof(T) <= 32, "the scratch record overlaps the moved-character word");
    return *reinterpret_cast<T*>(state->scratch);
}

// The field when the command may touch its windows and lists (the main
// thread, or outside the actors' passes); else null, after an alert when a
// worker tried.
GameMain* ScrUiField(const char* command);

// Writes game flag n (0..4999); above, the field's alert.
void SetGameFlag(int n, int32_t value);

// The effect commands' parameter block from their arguments.
EffectStartParams ScrBuildEffectParams(float startValue, int byteValue, int option, int high, int word);

// The walk or run motion for a requested speed, and the idle motion
// ("ANI_SWIM_L" / "ANI_SWIM_S" for a swimming party character).
const char* ScrPickMoveAnime(CCharMgr* chr, float speed);
const char* ScrPickIdleAnime(CCharMgr* chr);

}  // namespace scrcmd
