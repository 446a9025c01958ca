// Setting the day clock to an hour (script work value 15).
#include "core/math_util.h"
#include "field/dayclock.h"
#include "field/gamemain.h"

namespace {
constexpr int kFlagClock = 514;
constexpr int kFlagClockKept = 536;
}  // namespace

int32_t TicksOfHour(float hours) {
    // One turn of the day either way: 48 stays 24, which the clock step wraps.
    if (hours >= 24.0f)
        hours -= 24.0f;
    else if (hours < 0.0f)
        hours += 24.0f;
    return RoundToInt((hours - 8.0f) * 900.0f);
}

int GameMain::SetClockHour(float hours) {
    const int ticks = TicksOfHour(hours);
    SetFlag(kFlagClock, ticks);
    SetFlag(kFlagClockKept, ticks);
    return ticks;
}
