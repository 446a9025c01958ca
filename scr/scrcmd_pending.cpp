// Handlers of the commands whose subsystems are not built yet: each finishes
// at once and lets the next command run in the same frame.
#include "scr/scrcmd.h"

#include "field/ui/automap.h"

#define SCR_PENDING(name)   \
    SCR_HANDLER(name) {     \
        (void)func;         \
        (void)args;         \
        (void)self;         \
        *done = 1;          \
        state->goOn = 1;    \
        return next;        \
    }

// The map screen (argument non-zero: opened from a warp stone); the event
// waits for it with WaitMenu.
SCR_HANDLER(WarpMenu) {
    (void)func;
    (void)self;
    AutoMap::OpenMapScreen(args[0].value.GetInt());
    *done = 1;
    state->goOn = 1;
    return next;
}

SCR_PENDING(TopicMenu)
SCR_PENDING(TimeStop)
SCR_PENDING(PartyMenu)
SCR_PENDING(TimeAtkStart)
SCR_PENDING(TimeAtkEnd)
SCR_PENDING(TimeAtkMenuReset)
SCR_PENDING(TimeAtkMenuAdd)
SCR_PENDING(TimeAtkMenuOpen)
SCR_PENDING(AutoSave)
SCR_PENDING(ReturnTitle)
SCR_PENDING(Movie)
SCR_PENDING(WaitMovie)
SCR_PENDING(CampMenu)
SCR_PENDING(SetPlaceName)
SCR_PENDING(YesNoMenuEx)
SCR_PENDING(MPMenu)
SCR_PENDING(SetDiaryFlag)
SCR_PENDING(QuestBoard)
SCR_PENDING(ReturnMemoryMenu)
SCR_PENDING(SetMapViewPos)
SCR_PENDING(Timer)
SCR_PENDING(GetTrophy)
SCR_PENDING(MemoryMenu)
SCR_PENDING(EndTimeAtk)
