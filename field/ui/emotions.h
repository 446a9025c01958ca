#pragma once
// Emotion icons and the two prompt marks: small animated cells of the
// emotion sheet over a character (or a world point) that fade in, cycle a
// few frames a set number of times and fade out. Scripts, characters and
// motion orders on the pass workers add them while the overlay draws them:
// every table access holds "EmoSema".
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;
class CGame;
class CSema;

class EmotionMgr {
public:
    static constexpr int kEntries = 544;
    enum State : uint8_t { kFadingIn = 0, kAnimating = 1, kFadingOut = 2, kFree = 3 };

    struct Entry {
        int32_t cycleLength = 0;
        int32_t start = 0;
        CCharMgr* owner = nullptr;
        uint8_t first = 0, last = 0;
        uint8_t state = kFree;
        uint8_t cyclesDone = 0, cycleLimit = 0;
        int32_t alpha = 0;
        float offsetX = 0.0f, offsetY = 0.0f, height = 0.0f, size = 1.0f;
        uint8_t hidden = 0, badge = 0;
        // The cell to show at frame now; advances the fade and the cycles.
        int Step(int32_t now);
    };

    // The seams the characters and scripts call (any thread).
    static void Add(CCharMgr* owner, int offsetX, float height, int firstFrame, int lastFrame, int stepsPerFrame,
                    int cycleLimit, int badge, float size, int quiet, int restart);
    static void RemoveByOwner(CCharMgr* owner);
    static void Stop(int key);
    static void SetPromptMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame,
                               int stepsPerFrame, int badge, float size, int quiet);

    // Stores the game, takes the icon sheet, clears everything; the lock is made first.
    void Init();
    void Clear();
    void Draw();

    // The table operations, under the lock.
    void AddIcon(CCharMgr* owner, float offsetX, float height, int firstFrame, int lastFrame, int stepsPerFrame,
                 int cycleLimit, int badge, float size, int quiet, int restart);
    // key null: every icon and every mark with a target.
    void StopIcons(const CCharMgr* key);
    // key null: nothing; kEveryOwner: every entry with an owner.
    void RemoveIcons(const CCharMgr* key);
    void KeepMarks(CCharMgr* target1, CCharMgr* target2, int firstFrame, int lastFrame, int stepsPerFrame, int badge,
                   float size, int quiet);
    int LiveIcons() const;
    static inline const CCharMgr* const kEveryOwner = reinterpret_cast<const CCharMgr*>(~uintptr_t{0});

    // An icon's alpha as drawn: it gives way to a prompt mark over its owner.
    int ShownAlpha(const Entry& e) const;
    // The sound of an icon's first frame (-1 none).
    static int SoundOf(int firstFrame);
    // The texture rectangle of a cell (fractions of the 256 x 256 sheet, half a texel in).
    static void CellRect(int cell, float* u0, float* v0, float* u1, float* v1);

    CSema* sema = nullptr;  // "EmoSema"
    CGame* game = nullptr;
    int32_t texture = -1;
    Entry marks[2];
    CCharMgr* markTarget[2] = {};
    Entry entries[kEntries];

private:
    int32_t Now() const;
    void Sound(int id) const;
    void Lock() const;
    void Unlock() const;
};
