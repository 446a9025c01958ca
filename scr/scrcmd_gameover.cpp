// The game-over command: it starts the game-over menu's phases and holds
// its event until the field has taken the way out (phase 7).
#include "field/gamemain.h"
#include "scr/scrcmd.h"
#include "scr/scrcmd_util.h"

SCR_HANDLER(GameOver) {
    (void)func, (void)args, (void)self;
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return scrcmd::Finish(done, state, next);
    if (gm->gameOverPhase < 2) {
        gm->gameOverPhase = 2;
        return next;
    }
    if (gm->gameOverPhase != 7) return next;
    return scrcmd::Finish(done, state, next);
}
