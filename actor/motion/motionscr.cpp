#include "actor/motion/motionscr.h"

#include <cstring>

#include "core/path.h"

int CMotionScr::GetObjectSetId(const char* setName) {
    if (!setName || !*setName) return -1;
    int freeSlot = -1;
    for (int i = 0; i < kSets; ++i) {
        if (setNames[i][0] == 0) {
            if (freeSlot < 0) freeSlot = i;
        } else if (std::strcmp(setNames[i], setName) == 0) {
            ++setRefs[i];
            return i;
        }
    }
    if (freeSlot < 0) return -1;
    CopyText(setNames[freeSlot], setName, kNameSize);
    setRefs[freeSlot] = 1;
    return freeSlot;
}

int CMotionScr::ReleaseObjectSet(int n) {
    if (n < 0 || n >= kSets || setNames[n][0] == 0) return -1;
    if (--setRefs[n] <= 0) {
        setNames[n][0] = 0;
        setRefs[n] = 0;
    }
    return 0;
}

namespace ObjSetLibrary {
// No object sets are built yet: nothing to clear or free.
int Init(CGame*, ScrOperatorBase*) { return 1; }
int ReleaseAll() { return 1; }
}  // namespace ObjSetLibrary
