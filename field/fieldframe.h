#pragma once
// Creation and release of the field mode object, and the simple trace the
// headless driver prints through.
#include <cstdint>

class CGame;
class GameMain;

// Allocates the object (core heap, tag "GameMain", zeroed), links it to the
// game and runs Init; null when the heap is exhausted.
GameMain* CreateGameMain(CGame& game, int startMode, int choice);
// Shutdown, then the object is freed and the game's pointer cleared.
void DestroyGameMain(CGame& game);

// The release paths' shared steps: every script thread stopped; the running
// event script and its buffer released.
void StopScriptThreads();
void ReleaseEventScript(CGame& game);

// Frames after which the field asks to return to the title (0: never).
void SetFieldAutoReturn(uint32_t frames);

// Game flags a new game starts with (set before its start-up event runs);
// false when the flag is out of range or sixteen are asked already.
bool AddFieldStartFlag(int flag, int32_t value);
void ClearFieldStartFlags();

// Lines of what the field does (steps, events, tasks, flags, trophies) for
// a driver to print; null switches the trace off.
struct FieldTrace {
    void (*line)(const char* kind, const char* text) = nullptr;
};
void SetFieldTrace(FieldTrace* trace);
FieldTrace* CurrentFieldTrace();
void FieldTracef(const char* kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
