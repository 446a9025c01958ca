// Game-flow commands that hand the field to a screen of its own and wait
// for it: the puzzle mini-game.
#include "field/frameservices.h"
#include "field/puzzleplayer.h"
#include "scr/scrcmd.h"
#include "scr/scrcmd_util.h"

namespace {
struct PuzzleOpenScratch {
    int32_t started;
};
}  // namespace

// The first run opens the puzzle; the command then waits until it has
// closed (an unknown id opens nothing and finishes on the next run).
SCR_HANDLER(PuzzleOpen) {
    (void)func, (void)self;
    PuzzleOpenScratch& s = scrcmd::Scratch<PuzzleOpenScratch>(state);
    if (!s.started) {
        s.started = 1;
        state->goOn = 0;
        if (PuzzlePlayer* p = CurrentPuzzlePlayer()) StartPuzzle(*p, scrcmd::Int(args[0]));
        return next;
    }
    if (IsPuzzleRunning()) {
        state->goOn = 0;
        return next;
    }
    return scrcmd::Finish(done, state, next);
}
