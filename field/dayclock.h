#pragma once
// The day clock's derived state (the ticks themselves live in game flag 514),
// the sky light of the hour, and the time scales the field timers keep.
#include <atomic>
#include <cstdint>

#include "core/mathlib.h"

// The clock runs from -7,200 (0:00) to 14,399 ticks (23:59), 900 per hour.
constexpr int kClockTicksPerHour = 900;
constexpr int kClockFirstTick = -7200;
constexpr int kClockTickSpan = 21600;

struct DayClockState {
    // The last ticks converted and the hour they gave, packed into one word:
    // characters read the hour from the pass workers.
    std::atomic<uint64_t> hourCache{0};
    Vector4 workingDirection{0.541674f, -0.454519f, -0.707106f, 0.0f};  // the map's "DLight"
    Vector4 timeColor{1.0f, 1.0f, 1.0f, 1.0f};  // the sky colour of the hour
    float phaseWeights[4] = {0.0f, 1.0f, 0.0f, 0.0f};  // morning, day, evening, night
};

struct FieldTimerState {
    float hitStopScale = 1.0f;  // scale A; its counter is mapChange.hitStop
    float slowScale = 1.0f;     // scale B; its counter is mapChange.slowMotionCount
    float globalScale = 1.0f;   // eased toward the slow-motion factor in force
    float indicator = 0.0f;     // 1 while a time scale is in effect, fading out
    uint8_t partyHoldsFreeze = 0;
    uint8_t freezeRequested = 0;
};

// The sky of an hour: sky colour, light strength and the sun or moon
// position 0..1 along its arc (G: morning, day, evening, night colours).
struct SkyLight {
    Vector4 timeColor;
    float strength;
    float position;
};
SkyLight SkyAtHour(float hour, const Vector4 groups[4]);
// The light direction for a position along the arc.
Vector4 SunDirectionAt(float position);

// The day phases of an hour: the four weights, and the pair blended (from,
// to) with the weight of "from". A pair of one phase has from == to.
struct DayPhases {
    float weights[4];
    int from, to;
    float fromWeight;
};
DayPhases PhasesAtHour(float hour);

// The ticks of an hour; 24 and above, or below 0, wrap once (48 stays 24).
int32_t TicksOfHour(float hour);
// One clock step under a time-shift zone's pull toward targetHour, with the
// zone zoneDistance away and the leader moved by moved this step: the new
// ticks, the target's own once the step passes it.
int32_t PulledClockTicks(int32_t ticks, float targetHour, float zoneDistance, float moved);

// The time-shift zone pulling the clock: its hour, or -1 when none is
// active; the distance to it, or 0 when none is.
float GetTimeShiftHour();
float GetTimeShiftDistance();
