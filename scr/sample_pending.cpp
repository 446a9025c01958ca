// Stand-in for the map command the sample's start-up script uses, until its
// own handler lands: "LoadArg" queues the map change.
#include <cstdio>

#include "app/atode.h"
#include "app/game.h"
#include "scr/scrcmd.h"

SCR_HANDLER(LoadArg) {
    (void)func, (void)self;
    // The change runs between frames: the name travels in the frame's pool.
    if (auto* block = static_cast<char*>(AtodeTempAlloc(260, 2))) {
        std::snprintf(block, 260, "%s", args[0].text);
        SetAtode(12, reinterpret_cast<uintptr_t>(block), 2);
    }
    *done = 1;
    state->goOn = 0;
    return next;
}
