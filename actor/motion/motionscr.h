#pragma once
// Loaded motion scripts as the game object looks them up (motion-script pool
// items) and the object-set library. The motion-order subsystem is not
// built: a script holds its name and a small set table.
#include <cstdint>

class CGame;
class ScrOperatorBase;

struct CMotionScr {
    static constexpr int kNameSize = 32;
    static constexpr int kSets = 16;

    char name[kNameSize];
    // Object set of that name in this script, found or built: its id, -1 when none.
    int GetObjectSetId(const char* setName);
    // Drops a reference of set n; -1 for a bad n.
    int ReleaseObjectSet(int n);

    char setNames[kSets][kNameSize];
    int32_t setRefs[kSets];
};

namespace ObjSetLibrary {
// Clears the 128 object sets (id -1).
int Init(CGame* game, ScrOperatorBase* engine);
int ReleaseAll();
}  // namespace ObjSetLibrary
