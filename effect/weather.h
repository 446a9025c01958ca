#pragma once
// Weather particles: rain (kind 1), snow (2) or spores (3) falling around
// the camera's target, up to 512 camera-facing quads from the "CPSystem"
// list, drawn in one batch. One weather for the program. Main thread only.
#include <cstdint>

#include "core/mathlib.h"
#include "gfx/prim3d.h"

// "system/sy_rain.itp", "system/sy_snow.itp", "system/sy_spore.itp" for
// kinds 1 to 3 (index kind - 1); -1 when the file is missing, and then that
// kind is not drawn.
extern int32_t g_weatherTextures[3];

// Loads the three pictures below the data root, once at start-up.
void LoadWeatherTextures();

// The parameter block of scripts and of the running weather.
struct WeatherParams {
    float v[22];
    // 0 spawn interval, 1 quad size, 2 vertical stretch, 3-6 mean velocity,
    // 7-10 its spread, 11-14 acceleration, 15-18 drift noise, 19 spin range,
    // 20 spin speed (degrees outside, radians stored), 21 stop flag.
};

struct CPSystem {
    float age, life, fadeInEnd, fadeOutStart;
    float spin;
    Vector4 velocity, drift, position;
    PrimVertex3D vertices[4];
};

constexpr int kWeatherParticles = 512;

struct WeatherState {
    int32_t kind = 0;
    float accumulator = 0.0f;
    float transTime = 0.0f, transLength = 0.0f;  // length 0: no transition
    WeatherParams current{}, start{}, target{};
    PrimVertex3D* vertices = nullptr;  // "ptsysvtx"
    int32_t capacity = 0, written = 0, needed = 0;
    Vector4 corners[4];
    Vector4 cameraDir;
};
const WeatherState& Weather();

// Kind 0 stops the weather; else starts that kind with the block.
void SetWeather(int kind, const WeatherParams& params);
// Eases to the block over frames steps, at once for 0 or less.
int ChangeWeatherParams(int frames, const WeatherParams& params);
// The current block and the transition's target (the current one again
// without a transition), spins in degrees; the steps the transition has left.
int GetWeatherParams(WeatherParams* current, WeatherParams* target);
// Thins the weather out over frames steps and then clears it; at once below 1.
void StopWeather(int frames);
// Removes the weather, its particles and its buffer at once.
void ClearWeather();

// One logic step: focus is the camera target, step the field's time per step.
void UpdateWeather(const Vector4& focus, float step, const Vector4& eye, const Vector4& target);
// Removes the particles whose age has reached their life.
void PurgeWeatherParticles();
// Writes six vertices per live particle into the buffer.
void BuildWeatherVertices();
void DrawWeatherParticles(const Matrix4& view, const Matrix4& projection);
