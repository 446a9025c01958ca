// The weather overlay of the field.
#include "field/weather.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/game.h"
#include "core/math_util.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/icons.h"
#include "gfx/kernel.h"
#include "gfx/prim3d.h"
#include "image/texmgr.h"

namespace {

constexpr const char* kTextureNames[3] = {"system/sy_blzrd.itp", "system/sy_snlig.itp", "system/sy_cloud.itp"};
enum : int { kBlendWeather = 0, kAlphaTestWeather = 2, kDepthWriteWeather = 5, kCullingWeather = 6, kDepthTestWeather = 7, kDepthEnableWeather = 9 };

// What is left after removing the integer part (toward zero).
float Fraction(float v) { return v - std::trunc(v); }
// Wrapped into [0, 1).
float WrapWeather(float v) {
    // Floor keeps a negative scroll in range: -0.25 gives 0.75. A tiny negative such as -1e-9
    // gives a difference that rounds to exactly 1.0f, which the next line turns into 0.
    v -= std::floor(v);
    return v >= 1.0f ? 0.0f : v;
}

int g_startKind = -1;

}  // namespace

// Any other kind becomes -1. The value lives outside the overlay, so Init and Release leave it as
// it is.
void SetFieldWeather(int kind) { g_startKind = kind >= 0 && kind <= 2 ? kind : -1; }

void WeatherOverlay::Init(GameMain* owner) {
    Release();
    field = owner;
    level = length = ratio = 0.0f;
    uScroll = vScroll = uSpeed = vSpeed = 0.0f;
    cameraU = cameraV = 0.0f;
    vertexCount = 0;
    stopping = 1;
    for (int i = 0; i < 3; ++i) textures[i] = LoadFieldTexture(kTextureNames[i]);
    screenTransform.Identity();
    // Maps 480 x 272 units to -1..1: x = 480 gives 480 / 240 - 1 = 1, and y = 136 gives 0. The
    // flip below negates y because the strip counts y downwards.
    screenTransform.m[0] = 1.0f / 240.0f;
    screenTransform.m[5] = 1.0f / 136.0f;
    screenTransform.m[12] = -1.0f;
    screenTransform.m[13] = -1.0f;
    flipTransform.Identity();
    flipTransform.m[5] = -1.0f;
}

void WeatherOverlay::Release() {
    for (int32_t& t : textures) {
        if (t >= 0) TexMgr().ReleaseTexture(t);
        t = -1;
    }
}

void WeatherOverlay::Set(int newKind, int newLength, int newSide, float newUSpeed, float newVSpeed, int period,
                         int newFreezeU, int newFreezeV) {
    // Must run before length is overwritten: level 15 of 30 with a new length of 60 becomes 30 of
    // 60, so the strength doesn't jump. With no earlier length the fade starts from 0.
    level = length > 0.0f ? static_cast<float>(newLength) * (level / length) : 0.0f;
    length = static_cast<float>(newLength);
    kind = newKind;
    side = newSide;
    uSpeed = newUSpeed;
    vSpeed = newVSpeed;
    wavePeriod = period;
    freezeU = newFreezeU;
    freezeV = newFreezeV;
    stopping = 0;
}

void WeatherOverlay::Stop(int newLength) {
    stopping = 1;
    // A partial fade keeps its share: level 10 of 30 stopped over 60 becomes 20 of 60. A full one,
    // with level equal to length, starts at the whole new length.
    level = length > level ? static_cast<float>(newLength) * (level / length) : static_cast<float>(newLength);
    length = static_cast<float>(newLength);
}

void WeatherOverlay::Update(float step) {
    // Snow drifting down and right, the edge waving every 8 steps.
    if (g_startKind >= 0 && stopping && length <= 0.0f) Set(g_startKind, 30, 0, 0.002f, -0.004f, 8, 0, 0);
    Vector4 eye = previousEye;
    float yaw = 0.0f, pitch = 0.0f;
    uint32_t tick = 0;
    if (field && field->owner) {
        CGame* game = field->owner;
        tick = game->stepCounter;
        if (game->kernel) eye = game->kernel->cameraEye;
    }
    if (field && field->camera) {
        yaw = field->camera->GetYaw();
        pitch = field->camera->GetPitch();
    }
    Update(step, eye, yaw, pitch, tick);
}

void WeatherOverlay::Update(float step, const Vector4& eye, float yaw, float pitch, uint32_t tick) {
    // 1. Fade.
    if (!stopping && level < length) {
        // Clamped so that ratio can't pass 1 and the alpha made from it fits a byte.
        level = std::min(level + step, length);
    } else if (stopping && level > 0.0f) {
        level -= step;
        if (level < 0.0f) level = length = 0.0f;
    }
    ratio = length > 0.0f ? level / length : 0.0f;
    // 3. The camera's movement in its own frame scrolls the texture, shown or not.
    const float dx = eye.x - previousEye.x, dy = eye.y - previousEye.y, dz = eye.z - previousEye.z;
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // Turns the movement by minus the yaw: at yaw 0 x1 is dx, at a quarter turn it is dy.
    const float x1 = dx * cy + dy * sy, y1 = -dx * sy + dy * cy;
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    // Minus the pitch against the camera's own turn about x (the eye sits
    // above and behind): a glide along the line of sight scrolls nothing.
    const float z2 = y1 * sp + dz * cp;
    // Ten units along x1, or eight along z2, shift the texture by one whole repeat. Dropping whole
    // repeats keeps the sums small, so they don't lose float precision over a long run.
    cameraU = Fraction(cameraU + x1 * 0.1f);
    cameraV = Fraction(cameraV - z2 * 0.125f);
    previousEye = eye;
    if (ratio > 0.0f) BuildStrip(tick);
}

void WeatherOverlay::BuildStrip(uint32_t tick) {
    const uint8_t a = static_cast<uint8_t>(static_cast<int>(ratio * 255.0f));
    int f = 0, o = 0;
    if (wavePeriod != 0) {
        const uint32_t p = static_cast<uint32_t>(std::abs(wavePeriod));
        f = static_cast<int>((tick / p) & 7);
        // With a positive period the wave slides left by one 64-unit column, then f moves the
        // heights on by one column, so the shape joins up. For period 8, tick 20 gives f = 2 and o
        // = -32; tick 24 gives f = 3 and o = 0.
        o = -RoundToInt(static_cast<float>(tick % p) / static_cast<float>(wavePeriod) * 64.0f);
    }
    // Nine columns span 512 units, enough for 480 until o drops below -32. At o = -56 nine would
    // end at 456, so a tenth fills the right side.
    const int columns = o <= -32 ? 10 : 9;
    uScroll = WrapWeather(uScroll + uSpeed);
    vScroll = WrapWeather(vScroll + vSpeed);
    const float U = freezeU ? 0.0f : uScroll + cameraU, V = freezeV ? 0.0f : vScroll + cameraV;
    const bool top = side == 1;
    auto put = [&](WeatherVertex& w, float x, float y, uint8_t alpha) {
        w = WeatherVertex{};
        w.x = x, w.y = y;
        w.r = w.g = w.b = 255;
        w.a = alpha;
        w.u = x / 256.0f + U;
        w.v = y / 256.0f + V;
    };
    // The three lines of column k: edge, solid, screen edge.
    auto column = [&](int k, WeatherVertex out[3]) {
        const float x = static_cast<float>(64 * k + o);
        // Four neighbouring columns give h = 76, 56, 36, 56 in turn. Alpha rises from 0 at this
        // edge to its full value 160 units further in, then holds to the screen edge.
        const float h = static_cast<float>(std::abs(((k + f) & 3) - 2) * 20 + 36);
        const float edge = top ? 272.0f - h : h;
        put(out[0], x, edge, 0);
        put(out[1], x, top ? edge - 160.0f : edge + 160.0f, a);
        put(out[2], x, top ? 0.0f : 272.0f, a);
    };
    // Bands between neighbouring columns, joined by two degenerate vertices.
    int n = 0;
    for (int k = 0; k + 1 < columns; ++k) {
        WeatherVertex left[3], right[3];
        column(k, left);
        column(k + 1, right);
        if (k > 0) {
            // Repeating the last vertex and the next first one gives zero-area triangles. Eight
            // vertices per joined band keep the count even, so the winding doesn't flip. Ten
            // columns need 9 * 6 + 8 * 2 = 70 vertices, exactly kMaxVertices.
            vertices[n] = vertices[n - 1];
            ++n;
            vertices[n++] = left[0];
        }
        for (int i = 0; i < 3; ++i) {
            vertices[n++] = left[i];
            vertices[n++] = right[i];
        }
    }
    vertexCount = n;
}

void WeatherOverlay::Draw() {
    // The kind test guards the index into textures. The ratio test also hides a strip left from an
    // earlier fade, since Update stops rebuilding it at 0.
    if (kind < 0 || kind > 2 || ratio < 0.001f || vertexCount < 3) return;
    const int slot = textures[kind];
    if (slot < 0) return;
    C3DKV2* k = field && field->owner ? field->owner->kernel : nullptr;
    MeshVertex3D mesh[kMaxVertices];
    for (int i = 0; i < vertexCount; ++i) {
        const WeatherVertex& w = vertices[i];
        mesh[i] = MeshVertex3D{};
        mesh[i].position[0] = w.x;
        mesh[i].position[1] = w.y;
        mesh[i].position[2] = w.z;
        mesh[i].position[3] = 1.0f;
        mesh[i].colour[0] = w.r / 255.0f;
        mesh[i].colour[1] = w.g / 255.0f;
        mesh[i].colour[2] = w.b / 255.0f;
        mesh[i].colour[3] = w.a / 255.0f;
        mesh[i].uv[0] = w.u;
        mesh[i].uv[1] = w.v;
    }
    int oldBlend = 0, oldRef = 0;
    if (k) {
        oldBlend = k->SetDrawState(kBlendWeather, kind == 0 ? 0 : 1);
        oldRef = k->SetDrawState(kAlphaTestWeather, 1, 3);
        k->SetDrawState(kDepthEnableWeather, 0);
        k->SetDrawState(kDepthWriteWeather, 0);
        k->SetDrawState(kDepthTestWeather, 0);
        k->SetDrawState(kCullingWeather, 1);
    }
    Matrix4 identity;
    identity.Identity();
    const Vector4 white{1.0f, 1.0f, 1.0f, 1.0f};
    TexMgr().DrawPrims(slot, &screenTransform, &identity, &flipTransform, mesh, vertexCount, 1, &white, nullptr);
    if (k) {
        k->SetDrawState(kCullingWeather, 0);
        k->SetDrawState(kDepthTestWeather, 1);
        k->SetDrawState(kDepthWriteWeather, 1);
        // Alpha test and blend return to their saved values, a saved reference of 0 meaning the
        // test goes off; the three states above get fixed values.
        k->SetDrawState(kAlphaTestWeather, oldRef ? 1 : 0, oldRef);
        k->SetDrawState(kBlendWeather, oldBlend);
    }
}

// The field's start and shutdown.
void InitWeatherOverlay(GameMain& gm) { gm.weatherOverlay.Init(&gm); }
void ReleaseWeatherOverlay(GameMain& gm) { gm.weatherOverlay.Release(); }
