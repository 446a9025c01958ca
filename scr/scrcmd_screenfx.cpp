// Screen effect commands: the blur and the zapping ramp.
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

// Hands its three arguments over and finishes at once: the next command runs in the same frame, so
// a script that needs to see the blur through has to wait separately.
SCR_HANDLER(Blur) {
    (void)func, (void)self;
    ScreenBlur::Start(Int(args[0]), Float(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(StartZapping) {
    (void)func, (void)self;
    CurrentGameMain().StartZapping(Int(args[0]), Float(args[1]));
    return Finish(done, state, next);
}

SCR_HANDLER(StopZapping) {
    (void)func, (void)self;
    CurrentGameMain().StopZapping(Int(args[0]));
    return Finish(done, state, next);
}
