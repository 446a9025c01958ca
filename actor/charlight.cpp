// Character lights and the four timed colour fades of a character.
#include "actor/charlight.h"

#include <cstring>

#include "actor/tintstate.h"
#include "field/gamemain.h"

// Turns a caller's time step into pulsing light values and timed colour fades. A light keeps its
// own copy of the set entry: the setters change only that copy, and the next Update derives the
// live radius, attenuation and brightness from it. The fades work alike: Start and StartRGBA store
// two colours and three durations, and Update then moves the current colour through them. Build or
// Reset has to run first, because Update relies on the phase, entry and mode they set.
float LightSine(float x) { return SinTable[SinCosIndex(x)]; }

void CharLight::Build(CObj* lightNode, const SLightSet& entry) {
    node = lightNode;
    radius = attenuation = brightness = 0.0f;
    // A random start keeps lights built from equal entries from pulsing in step.
    phase = RandomFloat() * 2.0f * 3.1415929f;
    def = entry;
    def.state = 1;
}

void CharLight::SetState(int state, int alwaysLit) {
    def.state = state;
    def.alwaysLit = alwaysLit;
}

void CharLight::SetRadius(float base, float amplitude, float frequency) {
    def.radius = base, def.amplitude[0] = amplitude, def.frequency[0] = frequency;
}
void CharLight::SetAttenuate(float base, float amplitude, float frequency) {
    def.attenuation = base, def.amplitude[1] = amplitude, def.frequency[1] = frequency;
}
void CharLight::SetBrightness(float base, float amplitude, float frequency) {
    def.brightness = base, def.amplitude[2] = amplitude, def.frequency[2] = frequency;
}

void CharLight::SetColor(int r, int g, int b) {
    def.color[0] = static_cast<uint8_t>(r), def.color[1] = static_cast<uint8_t>(g), def.color[2] = static_cast<uint8_t>(b);
    constexpr float k = 0.0039215698f;
    // The vector holds half intensity: 255 becomes about 0.5, with w fixed at 1.
    def.colorVec = Vector4(static_cast<float>(r) * k * 0.5f, static_cast<float>(g) * k * 0.5f,
                           static_cast<float>(b) * k * 0.5f, 1.0f);
}

void CharLight::Update(float timeStep, GameMain& field) {
    phase += timeStep;
    if (!node) return;
    radius = def.radius + def.amplitude[0] * LightSine(phase * def.frequency[0]);
    attenuation = def.attenuation + def.amplitude[1] * LightSine(phase * def.frequency[1]);
    brightness = def.brightness + def.amplitude[2] * LightSine(phase * def.frequency[2]);
    // Tested after the waves, so radius and attenuation keep moving while the light is off.
    if (def.state == 0) {
        brightness = 0.0f;
        return;
    }
    if (def.alwaysLit != 0 || field.secondColorSwitch) return;
    const float h = field.GetClockHour();
    // Dusk ramps up and dawn ramps down: hour 19 and hour 5 both give half brightness, and from 20
    // to 4 the wave value stays unscaled.
    if (h >= 6.0f && h < 18.0f)
        brightness = 0.0f;
    else if (h >= 18.0f && h < 20.0f)
        brightness *= (h - 18.0f) / 2.0f;
    else if (h >= 4.0f && h < 6.0f)
        brightness *= 1.0f - (h - 4.0f) / 2.0f;
}

// ---------------------------------------------------------------------------
// Tint states

namespace {
// The colour that changes nothing: zeros when the tint is added (mode 0), ones when it multiplies.
Vector4 Neutral(int32_t mode) { return mode ? Vector4(1.0f, 1.0f, 1.0f, 1.0f) : Vector4(0.0f, 0.0f, 0.0f, 0.0f); }
Vector4 Mix(const Vector4& a, float fa, const Vector4& b, float fb) {
    return Vector4(a.x * fa + b.x * fb, a.y * fa + b.y * fb, a.z * fa + b.z * fb, a.w * fa + b.w * fb);
}
}  // namespace

void TintState::Reset(int32_t newMode) {
    current = Neutral(newMode);
    target = base = Vector4();
    time = fadeIn = hold = fadeOut = 0.0f;
    mode = newMode;
}

void TintState::Start(float r1, float g1, float b1, float r2, float g2, float b2, float in, float holdTime,
                      float out) {
    StartRGBA(r1, g1, b1, 1.0f, r2, g2, b2, 1.0f, in, holdTime, out);
}

void TintState::StartRGBA(float r1, float g1, float b1, float a1, float r2, float g2, float b2, float a2, float in,
                          float holdTime, float out) {
    if (mode == 0) {
        // Additive flashes are drawn at three quarters of the asked colour.
        r1 *= 0.75f, g1 *= 0.75f, b1 *= 0.75f;
        r2 *= 0.75f, g2 *= 0.75f, b2 *= 0.75f;
    }
    base = Vector4(r1, g1, b1, a1);
    target = Vector4(r2, g2, b2, a2);
    time = 0.0f;
    fadeIn = in, hold = holdTime, fadeOut = out;
}

void TintState::Update(float dt) {
    const float total = fadeIn + hold + fadeOut;
    time += dt;
    if (time < total) {
        // With 2, 3 and 5 as durations, time 1 is halfway to target, time 4 holds it, and time 7.5
        // is halfway back to base. A zero duration skips its branch, so neither division meets a
        // zero.
        if (time < fadeIn) {
            const float f = time / fadeIn;
            current = Mix(base, 1.0f - f, target, f);
        } else if (time < fadeIn + hold) {
            current = target;
        } else {
            const float g = (time - fadeIn - hold) / fadeOut;
            current = Mix(base, g, target, 1.0f - g);
        }
    } else {
        // Parks the clock just past the end, so an idle tint stays neutral and its time does not
        // grow.
        time = total + 1.0f;
        current = Neutral(mode);
    }
    if (mode == 0) current.w = 0.0f;
}
