/*
 * Works out each used light's current strength, radii and visibility from its waves, the hour and
 * the viewer's distance. Intensity doubles as the in-use mark, below zero meaning free, so every
 * path that writes it must respect the sign. Add claims an entry, the setters fill it by index,
 * and Update then advances the waves and overwrites the results on each call.
 */
#include "model/lighttable.h"

#include <cmath>
#include <cstring>

#include "model/obj.h"

float TimeLightWaveValue(TimeLightWave& w, float s) {
    w.phase += w.speed * s;
    double ip;
    // Only the fraction of phase / 30 counts, so a cycle lasts 30 phase units. For the triangle,
    // phase 0 gives base + amplitude and phase 15 gives c = 1, hence base alone.
    const float p = static_cast<float>(std::modf(static_cast<double>(w.phase / 30.0f), &ip));
    const float c = 2.0f * p;
    if (w.kind == 0) return w.base + w.amplitude * std::fabs(c - 1.0f);
    if (w.kind == 1) return w.base + w.amplitude * (std::sin(c * 3.1415929f) + 1.0f) * 0.5f;
    return 0.0f;
}

namespace {
void FreeEntry(TimeLight& l) {
    std::memset(static_cast<void*>(&l), 0, sizeof(l));
    // Must follow the memset: an intensity of zero reads as in use.
    l.intensity = -1.0f;
}
}  // namespace

void TimeLightTable::Clear() {
    for (TimeLight& l : lights) FreeEntry(l);
    reference = Vector4();
    active = 0;
    count = 0;
}

void TimeLightTable::Init(const Vector4& p) {
    Clear();
    reference = p;
    active = 1;
}

int TimeLightTable::Add(const char* name) {
    for (int i = 0; i < kCapacity; ++i) {
        if (lights[i].intensity >= 0.0f) continue;
        // A reused entry starts clean: no node, waves or range of its former light.
        FreeEntry(lights[i]);
        std::strncpy(lights[i].name, name ? name : "", sizeof(lights[i].name) - 1);
        // Zero claims the entry while leaving it dark until Update computes a strength.
        lights[i].intensity = 0.0f;
        if (i >= count) count = i + 1;
        return i;
    }
    return -1;
}

int TimeLightTable::Find(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (lights[i].intensity >= 0.0f && std::strncmp(lights[i].name, name, sizeof(lights[i].name)) == 0) return i;
    return -1;
}

// Other lights keep their indices; only free entries at the end lower count. With 0 and 2 in use,
// removing 2 drops count from 3 to 1.
void TimeLightTable::Remove(int i) {
    if (!Valid(i)) return;
    FreeEntry(lights[i]);
    while (count > 0 && lights[count - 1].intensity < 0.0f) --count;
}

void TimeLightTable::SetNode(int i, CObj* node) {
    if (Valid(i)) lights[i].node = node;
}
void TimeLightTable::SetPosition(int i, const Vector4& p) {
    if (Valid(i)) lights[i].position = p;
}
void TimeLightTable::SetColor(int i, const Vector4& c) {
    if (Valid(i)) lights[i].color = c.Scale(0.5f);
}
void TimeLightTable::SetRange(int i, float r) {
    // Squared here so that Update can compare squared distances without a root.
    if (Valid(i)) lights[i].range = static_cast<float>(static_cast<double>(r) * static_cast<double>(r));
}
void TimeLightTable::SetIntensityWave(int i, const TimeLightWave& w) {
    if (Valid(i)) lights[i].intensityWave = w;
}
void TimeLightTable::SetRadiusWaveA(int i, const TimeLightWave& w) {
    if (Valid(i)) lights[i].radiusWaveA = w;
}
void TimeLightTable::SetRadiusWaveB(int i, const TimeLightWave& w) {
    if (Valid(i)) lights[i].radiusWaveB = w;
}
void TimeLightTable::SetPeriodStates(int i, int morning, int day, int evening, int night) {
    if (!Valid(i)) return;
    lights[i].periodStates[0] = morning;
    lights[i].periodStates[1] = day;
    lights[i].periodStates[2] = evening;
    lights[i].periodStates[3] = night;
}

void TimeLightTable::Update(float s, const Vector4& V, float H, float a, float d, float e, float f, float g,
                            float h) {
    enum { kMorning, kDay, kEvening, kNight };
    int period;
    if (H < a || H >= f)
        period = kNight;
    else if (H < d)
        period = kMorning;
    else if (H < e)
        period = kDay;
    else
        period = kEvening;
    for (int i = 0; i < count; ++i) {
        TimeLight& l = lights[i];
        if (l.intensity < 0.0f) continue;
        // A node's world position replaces whatever SetPosition stored.
        if (l.node) l.position = l.node->m_world.CopyTranslation();
        // The waves advance even in periods when the light is off, so its pulse keeps time.
        float I = TimeLightWaveValue(l.intensityWave, s);
        l.radiusB = TimeLightWaveValue(l.radiusWaveB, s);
        l.radiusA = TimeLightWaveValue(l.radiusWaveA, s);
        const bool own = l.periodStates[period] != 0;
        if (period == kDay || period == kNight) {
            if (!own) I = 0.0f;
        } else {
            const bool morning = period == kMorning;
            // Each twilight fades out towards its middle, then in from it. With the default hours,
            // a light set for night but not morning has t = 0.5 at hour 5, so half strength, and
            // is dark from 6. Neither division meets a zero span: H < mid implies mid > start, and
            // otherwise H < end implies end > mid.
            const float start = morning ? a : e, mid = morning ? h : g, end = morning ? d : f;
            const bool before = l.periodStates[morning ? kNight : kDay] != 0;
            const bool after = l.periodStates[morning ? kDay : kNight] != 0;
            if (H < mid) {
                const float t = (H - start) / (mid - start);
                if (!own)
                    I = before ? I * (1.0f - t) : 0.0f;
                else
                    I = before ? I : I * t;
            } else {
                const float t = (H - mid) / (end - mid);
                if (!own)
                    I = after ? I * t : 0.0f;
                else
                    I = after ? I : I * (1.0f - t);
            }
        }
        l.intensity = I > 0.0f ? I : 0.0f;  // below 0 would read as a free entry
        const float dx = V.x - l.position.x, dy = V.y - l.position.y, dz = V.z - l.position.z;
        l.hidden = (I > 0.0f && dx * dx + dy * dy + dz * dz <= l.range) ? 0 : 1;
    }
}
