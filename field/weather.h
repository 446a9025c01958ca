#pragma once
// The weather overlay: a full-width textured band over the field (driving
// snow, snow light or cloud) from one screen edge up to a wavy line. It
// fades in and out at the field's time scale and scrolls with the camera.
// Geometry is in 480 x 272 units, y down.
#include <cstdint>

#include "core/mathlib.h"

class GameMain;

// A kind 0..2 that the field starts (over 30 steps) whenever its overlay is
// idle, so it comes back after each map change; -1 none (the runs of the tools).
void SetFieldWeather(int kind);

// One vertex of the strip.
struct WeatherVertex {
    float u = 0, v = 0;
    uint8_t r = 0, g = 0, b = 0, a = 0;
    float x = 0, y = 0, z = 0;
};

class WeatherOverlay {
public:
    static constexpr int kMaxVertices = 70;

    // Binds the owner, clears the state and loads the three textures.
    void Init(GameMain* field);
    void Release();
    // SetOverlay: kind 0 blizzard, 1 snow light, 2 cloud; side 1 hangs from
    // the top. The fade keeps its relative position.
    void Set(int kind, int length, int side, float uSpeed, float vSpeed, int wavePeriod, int freezeU, int freezeV);
    // StopOverlay (and the map change with 0).
    void Stop(int length);
    // One logic step at the field time scale; eye, yaw and pitch of the
    // camera, tick the game's step counter.
    void Update(float step);
    void Update(float step, const Vector4& eye, float yaw, float pitch, uint32_t tick);
    void Draw();

    Matrix4 screenTransform, flipTransform;
    int32_t kind = 0;
    int32_t side = 0;
    float ratio = 0.0f;
    int32_t freezeU = 0, freezeV = 0;
    int32_t stopping = 1;
    float level = 0.0f, length = 0.0f;
    GameMain* field = nullptr;
    int32_t textures[3] = {-1, -1, -1};
    WeatherVertex vertices[kMaxVertices];
    int32_t vertexCount = 0;
    float uSpeed = 0.0f, vSpeed = 0.0f;
    float uScroll = 0.0f, vScroll = 0.0f;
    int32_t wavePeriod = 0;
    float cameraU = 0.0f, cameraV = 0.0f;
    Vector4 previousEye{0.0f, 0.0f, 0.0f, 0.0f};

private:
    void BuildStrip(uint32_t tick);
};
