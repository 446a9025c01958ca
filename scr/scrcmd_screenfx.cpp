// Screen effect commands: the blur, the zapping ramp and the tone values.
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "scr/scrcmd_util.h"

using namespace scrcmd;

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

// The tone values A, B and C (base luminance, soft focus, depth of field):
// (curve, target, steps).
SCR_HANDLER(ChangeHDRBaseLum) {
    (void)func, (void)self;
    CurrentGameMain().StartToneTransition(0, Int(args[0]), Float(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(ChangeHDRSoftFocus) {
    (void)func, (void)self;
    CurrentGameMain().StartToneTransition(1, Int(args[0]), Float(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

SCR_HANDLER(ChangeHDRDoF) {
    (void)func, (void)self;
    CurrentGameMain().StartToneTransition(2, Int(args[0]), Float(args[1]), Int(args[2]));
    return Finish(done, state, next);
}

// All three back toward their defaults: (curve, steps).
SCR_HANDLER(ResetHDRParam) {
    (void)func, (void)self;
    CurrentGameMain().StartToneTransition(3, Int(args[0]), 0.0f, Int(args[1]));
    return Finish(done, state, next);
}
