#pragma once
// The field's table of up to 64 named point lights with pulsing waves and
// day-period fading. Indices handed out by Add stay valid until that light
// is removed: Remove frees the entry in place and Add reuses the lowest free one.
#include <cstdint>

#include "core/mathlib.h"

struct CObj;

struct TimeLightWave {
    int32_t kind;  // 0 triangle, 1 sine, other 0
    float base;
    float amplitude;
    float phase;
    float speed;
};

float TimeLightWaveValue(TimeLightWave& w, float step);

struct TimeLight {
    Vector4 position;
    Vector4 color;  // half of the colour set
    CObj* node;
    int32_t periodStates[4];  // morning, day, evening, night
    int32_t hidden;
    char name[12];
    float range;  // squared
    float radiusA;
    float radiusB;
    float intensity;  // -1 marks a free entry
    TimeLightWave intensityWave;
    TimeLightWave radiusWaveA;
    TimeLightWave radiusWaveB;
};

class TimeLightTable {
public:
    static constexpr int kCapacity = 64;

    TimeLight lights[kCapacity];
    Vector4 reference;
    int32_t active;
    int32_t count;  // entries below count may be in use

    TimeLightTable() { Clear(); }
    void Clear();
    void Init(const Vector4& referencePosition);
    int Add(const char* name);
    int Find(const char* name) const;
    void Remove(int index);
    void SetNode(int index, CObj* node);
    void SetPosition(int index, const Vector4& p);
    void SetColor(int index, const Vector4& c);
    void SetRange(int index, float range);
    void SetIntensityWave(int index, const TimeLightWave& w);
    void SetRadiusWaveA(int index, const TimeLightWave& w);
    void SetRadiusWaveB(int index, const TimeLightWave& w);
    void SetPeriodStates(int index, int morning, int day, int evening, int night);
    void Update(float step, const Vector4& viewer, float hour, float dawnStart = 4, float dayStart = 8,
                float duskStart = 16, float nightStart = 20, float duskMiddle = 18, float dawnMiddle = 6);
    bool InUse(int index) const { return index >= 0 && index < kCapacity && lights[index].intensity >= 0.0f; }

private:
    static bool Valid(int index) { return index >= 0 && index < kCapacity; }
};
