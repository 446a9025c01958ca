// Stand-ins for calls into parts other engineers are building at the same
// time (the field step); dropped when those merge.
#include "app/game.h"
#include "field/gamemain.h"

// The fade is the step's: the exit to the title waits for it.
int CGame::UpdateField(int, int) {
    if (!gameMain) return 0;
    screenFade.Step();
    return 1;
}
