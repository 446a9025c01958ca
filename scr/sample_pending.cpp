// Stand-ins for the map commands the sample's scripts use, until their own
// handlers land: "LoadArg" queues the map change, "Entry" leaves the map
// through an entry area as if the leader had walked into it.
#include <cstdio>

#include "app/atode.h"
#include "app/game.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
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

SCR_HANDLER(Entry) {
    (void)func, (void)self;
    GameMain& gm = CurrentGameMain();
    gm.entryNumber = args[0].value.GetInt();
    gm.SetFlag(FieldStep::kFlagTransition, 1);
    // The walk's delay has passed by the next step.
    if (gm.owner) {
        gm.entryStartFrame = gm.owner->stepCounter - 12;
        gm.owner->DropPendingLabels();
    }
    *done = 1;
    state->goOn = 1;
    return next;
}
