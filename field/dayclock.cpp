// The day clock: the hour of the ticks, the clock step (with the pull of a
// time-shift zone), the sky light and sun of the hour, and the time-of-day
// scene step (fog, node sets, the map models' animation).
#include "field/dayclock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "core/math_util.h"
#include "field/gamemain.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"

namespace {
// Holds the clock's ticks as a signed number. The step below writes the same value to flag 536, as
// SetClockHour does, so the two agree after either one runs.
constexpr int kFlagClockDayclock = 514;
constexpr int kFlagClockKeptDayclock = 536;
constexpr int kFlagFixedLight = 515;
constexpr int kFlagClockRuns = 537;
// While this bit is set in the field flags the clock step is skipped, but the sky step still runs
// on the unchanged ticks.
constexpr uint32_t kEventHoldsDayclock = 0x001;
constexpr uint32_t kHiddenNode = 0x20;
constexpr float kPiDayclock = 3.14159265f;

// Ticks go in the low half and the hour's bits in the high half. The cast through uint32_t matters
// before 8:00: negative ticks widened directly would sign-extend and fill the hour's half with
// ones.
uint64_t PackHour(int32_t ticks, float hour) {
    return static_cast<uint64_t>(static_cast<uint32_t>(ticks)) |
           (static_cast<uint64_t>(std::bit_cast<uint32_t>(hour)) << 32);
}

// Tick 0 is 8:00, so -7200 gives 0 and 450 gives 8.5. The result is not wrapped: ticks past the
// end of the day read as 24 or more, which PulledClockTicks relies on.
float HourOfTicks(int32_t ticks) {
    return static_cast<float>(ticks) / static_cast<float>(kClockTicksPerHour) + 8.0f;
}

Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
    return Vector4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// The moon's place on its arc, from 18:00 through the night to 6:00.
float MoonPosition(float h) { return ((h < 12.0f ? h + 24.0f : h) - 18.0f) / 12.0f; }

// Full after half an hour: 0.25 gives 0.5, and 0.5 or more gives 1. There is no lower clamp, so x
// must not be negative.
float Rise(float x) { return std::min(1.0f, 2.0f * x); }

}  // namespace

float GameMain::GetClockHour() {
    const int32_t ticks = GetFlag(kFlagClockDayclock);
    // Ticks and hour share one atomic word, so a reader cannot pair one thread's ticks with
    // another's hour, and relaxed order is enough.
    const uint64_t cached = dayClock.hourCache.load(std::memory_order_relaxed);
    // The zero test covers the fresh cache, whose low half equals tick 0 and would give hour 0
    // instead of 8. A real entry for tick 0 has the bits of 8.0 in its high half and is not zero.
    if (static_cast<int32_t>(static_cast<uint32_t>(cached)) == ticks && cached != 0)
        return std::bit_cast<float>(static_cast<uint32_t>(cached >> 32));
    const float hour = HourOfTicks(ticks);
    dayClock.hourCache.store(PackHour(ticks, hour), std::memory_order_relaxed);
    return hour;
}

// No zone is -1 rather than 0 because 0 is a valid target, midnight; AdvanceClock tests for >= 0.
float GetTimeShiftHour() {
    const TimeShiftStatus& t = CurrentTimeShift();
    return t.active ? static_cast<float>(t.hour) : -1.0f;
}

float GetTimeShiftDistance() {
    const TimeShiftStatus& t = CurrentTimeShift();
    return t.active ? std::sqrt(std::max(t.distanceSq, 0.0f)) : 0.0f;
}

SkyLight SkyAtHour(float h, const Vector4 g[4]) {
    // The position starts as the sun's: 0 at 4:00, 0.5 at 12:00, 1 at 20:00. The branches below
    // replace it where the moon takes over.
    SkyLight s{g[1], 1.0f, (h - 4.0f) / 16.0f};
    if (h >= 8.0f && h <= 16.0f) return s;
    if (h >= 6.0f && h < 8.0f) {
        s.timeColor = Lerp(g[0], g[1], (h - 6.0f) / 2.0f);
        return s;
    }
    if (h > 16.0f && h <= 18.0f) {
        s.timeColor = Lerp(g[2], g[1], (18.0f - h) / 2.0f);
        return s;
    }
    // The strict bounds leave no gap: 6:00 and 18:00 were taken above with the colour that j = 0
    // would give, and 4:00 and 20:00 fall through to the night values, which match j = 1.
    if ((h > 4.0f && h < 6.0f) || (h > 18.0f && h < 20.0f)) {
        const bool dawn = h < 6.0f;
        const float j = dawn ? (6.0f - h) / 2.0f : (h - 18.0f) / 2.0f;
        s.timeColor = Lerp(dawn ? g[0] : g[2], g[3], j);
        // Sun and moon swap at j = 0.5 (5:00 and 19:00), where the strength is 0 on both sides, so
        // the direction jumps while AdvanceClock's light colour is plain white. At 18:30 the
        // strength is 0.5 on the sun's arc; at 19:30 it is 0.25 on the moon's.
        if (j < 0.5f) {
            s.strength = 1.0f - 2.0f * j;
        } else {
            s.strength = j - 0.5f;
            s.position = MoonPosition(h);
        }
        return s;
    }
    s.timeColor = g[3];
    s.strength = 0.5f;
    s.position = MoonPosition(h);
    return s;
}

// The azimuth sweeps from -70 to +70 degrees as p goes from 0 to 1, and the elevation rises from
// 15 degrees at the ends to 65 at p = 0.5. The two rotations do not commute, so the tilt has to
// come before the turn.
Vector4 SunDirectionAt(float p) {
    const float azimuth = p * 2.44346f - 1.22173f;
    const float elevation = std::sin(p * kPiDayclock) * 0.87266f + 0.2618f;
    Vector4 d(0.0f, 1.0f, 0.0f, 0.0f);
    d.RotateX(elevation);
    d.RotateZ(-azimuth);
    return d;
}

// The incoming weight climbs by Rise while the outgoing one falls evenly over two hours, so the
// weights need not add up to 1: at 5:00 morning is already 1 and night still 0.5.
DayPhases PhasesAtHour(float h) {
    DayPhases p{{0.0f, 0.0f, 0.0f, 0.0f}, 3, 3, 1.0f};
    if (h < 4.0f || h >= 20.0f) {
        p.weights[3] = 1.0f;
    } else if (h < 6.0f) {
        p.weights[0] = Rise(h - 4.0f);
        p.weights[3] = (6.0f - h) / 2.0f;
        p.from = 3, p.to = 0, p.fromWeight = p.weights[3];
    } else if (h < 8.0f) {
        p.weights[0] = (8.0f - h) / 2.0f;
        p.weights[1] = Rise(h - 6.0f);
        p.from = 0, p.to = 1, p.fromWeight = p.weights[0];
    } else if (h < 16.0f) {
        p.weights[1] = 1.0f;
        p.from = p.to = 1;
    } else if (h < 18.0f) {
        p.weights[1] = (18.0f - h) / 2.0f;
        p.weights[2] = Rise(h - 16.0f);
        p.from = 1, p.to = 2, p.fromWeight = p.weights[1];
    } else {
        p.weights[2] = (20.0f - h) / 2.0f;
        p.weights[3] = Rise(h - 18.0f);
        p.from = 2, p.to = 3, p.fromWeight = p.weights[2];
    }
    return p;
}

int32_t PulledClockTicks(int32_t ticks, float target, float distance, float d) {
    const float cur = HourOfTicks(ticks);
    // Without movement the clock creeps one tick per step and rests within 0.01 hour, about nine
    // ticks, of the target.
    if (!(d > 0.0f)) return std::fabs(cur - target) > 0.01f ? ticks + 1 : ticks;
    // The nearer the zone and the faster the walk, the faster the pull.
    const float t = target < cur ? target + 24.0f : target;
    // A target already passed today counts as tomorrow's (20:00 toward 6:00 makes t 30), so the
    // pull runs forward. A twentieth of the remaining ticks is the number of steps a 20-tick pace
    // needs: one hour gives 45.
    const float remaining = (t - cur) * 900.0f * 0.05f;
    // The quotient estimates the steps left to walk. If the 20-tick pace arrives sooner it is
    // used; otherwise the step comes from what remains, capped at 180 ticks, or 0.2 hour.
    if (distance / std::max(d, 0.01f) > remaining)
        ticks += 20;
    else
        ticks += std::min(180, RoundToInt(remaining / std::max(d, 1.0f)));
    float now = HourOfTicks(ticks);
    if (now < cur) now += 24.0f;
    // Returning the target's own ticks stops an overshoot and folds midnight back: 20 ticks from
    // 14390 toward 0:00 make 14410, past t = 24, and the result is -7200.
    return now >= t ? TicksOfHour(target) : ticks;
}

void GameMain::AdvanceClock(int advance) {
    CGame* game = CurrentGame();
    const uint32_t fieldFlags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    const float shiftHour = GetTimeShiftHour();
    const bool pulled = shiftHour >= 0.0f;
    // Clock step.
    if ((GetFlag(kFlagClockRuns) || pulled) && advance != 0 && !(fieldFlags & kEventHoldsDayclock)) {
        int32_t ticks = GetFlag(kFlagClockDayclock);
        if (!pulled) {
            ticks += 1;
        } else {
            // Stays 0 without a leader, which gives the one-tick creep.
            float d = 0.0f;
            if (CCharMgr* leader = GetLeader()) {
                const Vector4& p = leader->Position();
                d = std::hypot(p.x - leader->prevPos.x, p.y - leader->prevPos.y);
            }
            ticks = PulledClockTicks(ticks, shiftHour, GetTimeShiftDistance(), d);
        }
        // The last valid tick is 14399. Anything from 14400 restarts at exactly 0:00, dropping the
        // overshoot of a pulled step.
        if (ticks - kClockFirstTick >= kClockTickSpan) ticks = kClockFirstTick;
        SetFlag(kFlagClockDayclock, ticks);
        SetFlag(kFlagClockKeptDayclock, ticks);
    }
    // Read after the flags are written, so the sky below uses this step's hour.
    cachedHour = GetClockHour();

    // Sky step.
    if (GetFlag(kFlagFixedLight)) {
        dayClock.timeColor = Vector4(1.0f, 1.0f, 1.0f, 1.0f);
        lightColor = sceneLightColor;
        sunDirection = dayClock.workingDirection;
    } else {
        static const Vector4 kNoGroups[4] = {Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1), Vector4(1, 1, 1, 1),
                                             Vector4(1, 1, 1, 1)};
        // Without a map scene the white groups keep the sky colour white at any hour, while
        // strength and position still follow the clock.
        const SkyLight sky = SkyAtHour(cachedHour, mapScene ? mapScene->dayColors : kNoGroups);
        dayClock.timeColor = sky.timeColor;
        const Vector4 white(1.0f, 1.0f, 1.0f, 1.0f);
        lightColor = Lerp(white, sceneLightColor, sky.strength);
        lightColor.w = 1.0f;
        sunDirection = SunDirectionAt(sky.position);
    }
    // The shadow cascades follow the sun.
    if (camera) camera->UpdateShadowCascades(2);
}

void GameMain::UpdateTimeOfDay() {
    const DayPhases ph = PhasesAtHour(GetClockHour());
    // Copied ahead of the map scene test, so the weights stay current without a map.
    std::copy(ph.weights, ph.weights + 4, dayClock.phaseWeights);
    // Cubing lets the old phase fade early: at 7:00 fromWeight is 0.5 and the morning fog counts
    // for 0.125.
    const float t = ph.fromWeight * ph.fromWeight * ph.fromWeight;
    auto blend = [&](float to, float from) { return ph.from == ph.to ? to : to * (1.0f - t) + from * t; };
    MapScene* s = mapScene;
    if (!s) return;
    // Fog of the phase: the map's own (set 1) or a script's (set 2), which
    // eases in from where the fog was while its transition runs.
    if (s->fogSet == 1 || s->fogSet == 2) {
        const Vector4& a = s->fogColors[ph.to];
        const Vector4& b = s->fogColors[ph.from];
        FogState fog{{blend(a.x, b.x), blend(a.y, b.y), blend(a.z, b.z)},
                     blend(s->fogNears[ph.to], s->fogNears[ph.from]),
                     blend(s->fogFars[ph.to], s->fogFars[ph.from])};
        // This t hides the outer one, but blend captured the outer weight and is unaffected. It is
        // a reference because the countdown below must persist in the map scene.
        MapScene::FogTransition& t = s->fogTransition;
        if (s->fogSet == 2 && t.active) {
            // With frames and framesLeft both starting at 4, k runs 0.25, 0.5, 0.75, 1, so the fog
            // is at its target when active is cleared. A length of zero goes straight there.
            const float k = t.frames > 0 ? 1.0f - static_cast<float>(t.framesLeft - 1) / static_cast<float>(t.frames)
                                         : 1.0f;
            for (int i = 0; i < 3; ++i)
                fog.colour[i] = static_cast<float>(t.colour[i]) / 255.0f * (1.0f - k) + fog.colour[i] * k;
            fog.nearZ = t.nearZ * (1.0f - k) + fog.nearZ * k;
            fog.farZ = t.farZ * (1.0f - k) + fog.farZ * k;
            if (--t.framesLeft <= 0) t.active = 0;
        }
        ApplySceneFog(fog);
    }
    // The map models move with the step time; the "MAP" node, drawn in a pass
    // of its own, is posed while shown and hidden again.
    s->matrix = fieldMatrix;
    const Matrix4* view = camera ? &camera->view : nullptr;
    if (s->mainModel) s->mainModel->Animate(&s->matrix, view, s, stepTimeAccum);
    if (s->secondModel) s->secondModel->Animate(&s->matrix, view, s, stepTimeAccum);
    if (CObj* map = s->mapNode) {
        map->ClearFlagsRecursive(kHiddenNode);
        map->Animate(map->m_parent ? &map->m_parent->m_world : &s->matrix, view, s, stepTimeAccum);
        map->SetFlagsRecursive(kHiddenNode);
    }
    // Node sets: a node shown in both phases of the pair is whole, in one of
    // them it fades with that phase's weight.
    const MapNodeSet& set = s->nodeSet;
    if (!set.bytes || !set.nodes) return;
    const uint8_t* fromBytes = set.Bytes(ph.from);
    const uint8_t* toBytes = set.Bytes(ph.to);
    for (int i = 0; i < set.count; ++i) {
        CObj* node = set.nodes[i];
        if (!node) continue;
        float alpha = 0.0f;
        if (fromBytes[i] && toBytes[i])
            alpha = 1.0f;
        else if (fromBytes[i])
            alpha = ph.weights[ph.from];
        else if (toBytes[i])
            alpha = ph.weights[ph.to];
        // At 5:00 a node of the night set alone has weight 0.5 and alpha 0.125, one of the morning
        // set alone has 1, and a node in neither set gets 0.
        node->m_colmul.w = alpha * alpha * alpha;
    }
}
