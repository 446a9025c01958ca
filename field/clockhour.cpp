// Setting the day clock to an hour (script work value 15).
#include "core/math_util.h"
#include "field/gamemain.h"

namespace {
constexpr int kFlagClock = 514;
constexpr int kFlagClockKept = 536;
}  // namespace

int GameMain::SetClockHour(float hours) {
    if (hours >= 24.0f) hours -= 24.0f;
    const int ticks = RoundToInt((hours - 8.0f) * 900.0f);
    SetFlag(kFlagClock, ticks);
    SetFlag(kFlagClockKept, ticks);
    // The hour the field reads comes from the clock word until the clock step keeps it from the flag.
    clock = ticks;
    return ticks;
}
