/*
 * Keeps one weather state, g_weather, and a list of particles that are spawned, moved and turned
 * into one vertex batch. UpdateWeather blends the parameters, spawns particles and works out each
 * one's four corners; BuildWeatherVertices then copies these into the shared buffer as triangles,
 * and DrawWeatherParticles draws what was written. They have to run in that order, because an
 * update may replace the buffer and lose its contents. Parameter changes and gradual stops only
 * set up a transition, which UpdateWeather carries out.
 */
#include "effect/weather.h"

#include <cmath>
#include <cstring>

#include "core/math_util.h"
#include "effect/fieldlists.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/random.h"

int32_t g_weatherTextures[3] = {-1, -1, -1};

void LoadWeatherTextures() {
    static const char* const kNames[3] = {"system/sy_rain.itp", "system/sy_snow.itp", "system/sy_spore.itp"};
    for (int i = 0; i < 3; ++i)
        g_weatherTextures[i] = TexMgr().LoadTexture(g_kernel ? g_kernel->MakeRootPath(kNames[i]) : kNames[i]);
}

namespace {

WeatherState g_weather;

constexpr float kDegToRad = 0.0174533f;
// Interval and life use the same time unit, so at this floor a life of 90 keeps about 300
// particles alive, below the limit of 512.
constexpr float kMinInterval = 0.3f;
constexpr float kWeatherPi = 3.14159265f;
constexpr int kInterval = 0, kSize = 1, kStretch = 2, kVelocity = 3, kSpread = 7, kAccel = 11, kNoise = 15,
              kSpinRange = 19, kSpinSpeed = 20, kStop = 21;

bool Falling(int kind) { return kind >= 1 && kind <= 3; }
float LifeOf(int kind) { return kind == 1 ? 15.0f : 90.0f; }

Vector4 Vec(const WeatherParams& p, int at) { return Vector4(p.v[at], p.v[at + 1], p.v[at + 2], p.v[at + 3]); }

// A block as scripts give it, as it is stored: spins in radians, no stop flag.
WeatherParams Stored(const WeatherParams& in) {
    // Clearing the stop flag keeps a caller's block from ending the weather; StopWeather alone
    // sets it.
    WeatherParams p = in;
    p.v[kSpinRange] *= kDegToRad;
    p.v[kSpinSpeed] *= kDegToRad;
    p.v[kStop] = 0.0f;
    return p;
}

// Undoes the radians of Stored but leaves the stop flag as it is, so the target read during a
// gradual stop has a 1 there.
WeatherParams Given(const WeatherParams& in) {
    WeatherParams p = in;
    p.v[kSpinRange] /= kDegToRad;
    p.v[kSpinSpeed] /= kDegToRad;
    return p;
}

// A square two units wide in the x-z plane, facing along y, in the order top left, top right,
// bottom left, bottom right. The texture corners in StepParticle and the triangle order in
// BuildWeatherVertices rely on this order.
void ResetCorners() {
    g_weather.corners[0] = Vector4(-1, 0, 1, 0);
    g_weather.corners[1] = Vector4(1, 0, 1, 0);
    g_weather.corners[2] = Vector4(-1, 0, -1, 0);
    g_weather.corners[3] = Vector4(1, 0, -1, 0);
}

// The old vertices are not carried over, so callers must set written to 0 before anything draws.
// After a failed allocation the capacity is 0 and BuildWeatherVertices writes nothing.
void Reallocate(int vertices) {
    if (g_weather.vertices) CoreFree(g_weather.vertices);
    g_weather.vertices = static_cast<PrimVertex3D*>(
        CoreMalloc(static_cast<uint32_t>(vertices) * sizeof(PrimVertex3D), "ptsysvtx"));
    g_weather.capacity = g_weather.vertices ? vertices : 0;
}

void SpawnParticle(const Vector4& focus) {
    const int kind = g_weather.kind;
    if (!Falling(kind) || g_weatherParticles.Count() >= kWeatherParticles || !g_weatherParticles.items) return;
    CPSystem* p = AddWeatherParticleRecord(sizeof(CPSystem));
    if (!p) return;
    const WeatherParams& c = g_weather.current;
    p->life = LifeOf(kind);
    p->fadeInEnd = kind == 1 ? 3.0f : 10.0f;
    p->fadeOutStart = kind == 1 ? 12.0f : 80.0f;
    p->spin = RandomFloat() * c.v[kSpinRange] - c.v[kSpinRange] / 2.0f;
    const float vx = RandomFloat(), vy = RandomFloat(), vz = RandomFloat();
    p->velocity = Vector4(c.v[kVelocity] + vx * c.v[kSpread] - c.v[kSpread] / 2.0f,
                          c.v[kVelocity + 1] + vy * c.v[kSpread + 1] - c.v[kSpread + 1] / 2.0f,
                          c.v[kVelocity + 2] + vz * c.v[kSpread + 2] - c.v[kSpread + 2] / 2.0f, 0.0f);
    // Picks a point to fall through: up to 30 units from the focus in a random direction, and up
    // to 15 above it.
    Vector4 around(0.0f, RandomFloat() * 30.0f, RandomFloat() * 15.0f, 0.0f);
    around.RotateZ(RandomFloat() * 2.0f * kWeatherPi);
    const Vector4 aim(focus.x + around.x, focus.y + around.y, focus.z + around.z, focus.w);
    // Works back from that point to the start. Rain has h = (12 - 3) / 2 = 4.5, so with no
    // acceleration or drift it passes the point at age 5.5; snow and spores do so at age 36. A
    // drop with velocity z of -1 therefore starts 5.5 above it.
    const float h = (p->fadeOutStart - p->fadeInEnd) / 2.0f;
    const Vector4 a = Vec(c, kAccel);
    const float va = h + 1.0f, aa = (h + 0.01f) * h / 2.0f;
    p->position = Vector4(aim.x - (p->velocity.x * va + a.x * aa), aim.y - (p->velocity.y * va + a.y * aa),
                          aim.z - (p->velocity.z * va + a.z * aa), aim.w);
}

void StepParticle(CPSystem& p, float s) {
    const WeatherParams& c = g_weather.current;
    const float nx = RandomFloat(), ny = RandomFloat(), nz = RandomFloat();
    const float old = p.age;
    // The age stops exactly at the life, and dt is what was really added: from 14.5 with a step of
    // 1, rain reaches 15 and moves for 0.5 only.
    p.age = std::fmin(p.age + s, p.life);
    const float dt = p.age - old;
    p.spin += c.v[kSpinSpeed] * dt;
    const Vector4 noise = Vec(c, kNoise), accel = Vec(c, kAccel);
    const float k = dt * 0.001f;
    // The noise adds up in drift, which acts as extra acceleration, so the path wanders smoothly
    // instead of shaking. Each draw lies within half the noise value to either side of 0.
    p.drift.x += (nx * noise.x - noise.x / 2.0f) * k;
    p.drift.y += (ny * noise.y - noise.y / 2.0f) * k;
    p.drift.z += (nz * noise.z - noise.z / 2.0f) * k;
    p.velocity.x += (accel.x + p.drift.x) * dt;
    p.velocity.y += (accel.y + p.drift.y) * dt;
    p.velocity.z += (accel.z + p.drift.z) * dt;
    p.position.x += p.velocity.x * dt;
    p.position.y += p.velocity.y * dt;
    p.position.z += p.velocity.z * dt;
    float alpha = 1.0f;
    // The new age is used, so a particle at the end of its life has alpha 0. Rain at age 13.5 gets
    // (15 - 13.5) / 3 = 0.5, stored as 127.
    if (p.age < p.fadeInEnd) alpha = p.age / p.fadeInEnd;
    else if (p.age > p.fadeOutStart) alpha = (p.life - p.age) / (p.life - p.fadeOutStart);
    const uint8_t a = static_cast<uint8_t>(alpha * 255.0f);
    Vector4 corner[4];
    float mean = 0.0f;
    for (int i = 0; i < 4; ++i) {
        corner[i] = g_weather.corners[i];
        if (g_weather.kind != 1) corner[i].RotateAboutAxis(g_weather.cameraDir, p.spin);
        corner[i].x *= c.v[kSize], corner[i].y *= c.v[kSize], corner[i].z *= c.v[kSize];
        mean += corner[i].z / 4.0f;
    }
    const float stretch = c.v[kStretch];
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        Vector4& q = corner[i];
        const float rise = q.z - mean;
        if (g_weather.kind == 1) {
            // Leans the streak along its path: with velocity x 0.5 and stretch 2, a corner 1 above
            // the middle moves to 2 above it and 1 back in x. The vertical speed does not enter,
            // so the lean matches the path exactly at velocity z -1.
            q.x -= stretch * rise * p.velocity.x;
            q.y -= stretch * rise * p.velocity.y;
        }
        q.z = mean + stretch * rise;
        p.vertices[i] = PrimVertex3D{kUV[i][0], kUV[i][1], 255, 255, 255, a,
                                     q.x + p.position.x, q.y + p.position.y, q.z + p.position.z};
    }
}

}  // namespace

// The reference follows later changes, but the vertex pointer in it does not outlast a
// reallocation or ClearWeather.
const WeatherState& Weather() { return g_weather; }

// The current block is kept, so GetWeatherParams still returns it. With kind 0 SpawnParticle
// refuses to add anything, even if the interval is above 0.
void ClearWeather() {
    g_weather.kind = 0;
    g_weather.accumulator = 0.0f;
    g_weather.transTime = g_weather.transLength = 0.0f;
    if (g_weather.vertices) CoreFree(g_weather.vertices);
    g_weather.vertices = nullptr;
    g_weather.capacity = g_weather.written = g_weather.needed = 0;
    while (g_weatherParticles.Count() > 0) g_weatherParticles.RemoveAt(g_weatherParticles.Count() - 1);
}

void SetWeather(int kind, const WeatherParams& params) {
    if (kind == 0) {
        ClearWeather();
        return;
    }
    if (!Falling(kind)) return;  // no life or sizes for such a kind
    if (g_weather.vertices) ClearWeather();
    g_weather.current = Stored(params);
    g_weather.kind = kind;
    float& interval = g_weather.current.v[kInterval];
    if (interval < kMinInterval) interval = kMinInterval;
    // Room for the particles expected alive at once, six vertices each, plus one more: rain at
    // interval 0.5 gives 30 * 6 + 6 = 186. UpdateWeather enlarges the buffer when more are alive.
    Reallocate(static_cast<int>(LifeOf(kind) / interval) * 6 + 6);
    g_weather.written = 0;
    ResetCorners();
    g_weather.cameraDir = Vector4(0, -1, 0, 0);
}

int ChangeWeatherParams(int frames, const WeatherParams& params) {
    WeatherParams p = Stored(params);
    // The spawn loop runs interval by interval: the floor holds here too.
    if (p.v[kInterval] > 0.0f && p.v[kInterval] < kMinInterval) p.v[kInterval] = kMinInterval;
    if (frames > 0) {
        // Starting from the current values, which may themselves be half blended, lets a new
        // change take over from a running one without a jump.
        g_weather.start = g_weather.current;
        g_weather.target = p;
        g_weather.transTime = 0.0f;
        g_weather.transLength = static_cast<float>(frames);
    } else {
        g_weather.current = p;
        g_weather.transTime = g_weather.transLength = 0.0f;
    }
    return frames;
}

int GetWeatherParams(WeatherParams* current, WeatherParams* target) {
    if (current) *current = Given(g_weather.current);
    const bool running = g_weather.transLength > 0.0f && g_weather.transLength > g_weather.transTime;
    if (target) *target = Given(running ? g_weather.target : g_weather.current);
    return running ? RoundToInt(g_weather.transLength - g_weather.transTime) : 0;
}

void StopWeather(int frames) {
    if (frames < 1) {
        g_weather.transTime = g_weather.transLength = 0.0f;
        ClearWeather();
        return;
    }
    g_weather.start = g_weather.current;
    g_weather.target = g_weather.current;
    // Spawning slows as the interval grows: 0.5 heads for 30 and stands at 15.25 halfway. The flag
    // is acted on when the transition ends.
    g_weather.target.v[kInterval] *= 60.0f;
    g_weather.target.v[kStop] = 1.0f;
    g_weather.transTime = 0.0f;
    g_weather.transLength = static_cast<float>(frames);
}

void UpdateWeather(const Vector4& focus, float step, const Vector4& eye, const Vector4& target) {
    WeatherState& w = g_weather;
    if (w.transLength > 0.0f) {
        w.transTime += step;
        // The test is strict: with length 10 and step 1, the tenth update reaches the target
        // values and the eleventh ends the transition.
        if (w.transTime > w.transLength) {
            w.transTime = w.transLength = 0.0f;
            w.current = w.target;
            if (w.target.v[kStop] != 0.0f) {
                ClearWeather();
                return;
            }
        } else {
            const float f = w.transTime / w.transLength;
            // Stops short of index 21, so the stop flag is never blended into the running block.
            for (int i = 0; i < 21; ++i) w.current.v[i] = w.start.v[i] * (1.0f - f) + w.target.v[i] * f;
        }
    }
    const float interval = w.current.v[kInterval];
    if (interval > 0.0f) {
        w.accumulator += step;
        // The chance to spawn is the square of the share of the interval saved up: half an
        // interval gives 250 in 1000, a full one is certain. A spawn costs one interval even when
        // the list is full, so no burst builds up.
        float r = (w.accumulator / interval) * (w.accumulator / interval);
        while (r * 1000.0f > static_cast<float>(plat::Rand() % 1000)) {
            SpawnParticle(focus);
            w.accumulator -= interval;
            r = (w.accumulator / interval) * (w.accumulator / interval);
            // Squaring loses the sign, so without this exit an overdrawn accumulator would look
            // like a surplus and spawn again.
            if (!(w.accumulator > 0.0f)) break;
        }
    }
    // Counted after spawning, so new particles take their first step in this same update.
    const int live = g_weatherParticles.Count();
    if (!Falling(w.kind) || live == 0) return;
    w.needed = 6 * live;
    if (w.needed > w.capacity) Reallocate(w.needed);
    w.written = 0;
    Vector4 dir(eye.x - target.x, eye.y - target.y, eye.z - target.z, 0.0f);
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // With eye and target at the same point the direction stays zero rather than being divided by
    // 0.
    if (len > 0.0f) dir = Vector4(dir.x / len, dir.y / len, dir.z / len, 0.0f);
    w.cameraDir = dir;
    const float yaw = kWeatherPi - AngleOf(dir.x, dir.y);
    const float pitch = kWeatherPi / 2.0f - AngleOf(std::sqrt(dir.x * dir.x + dir.y * dir.y), dir.z);
    ResetCorners();
    // Pitch comes first, while the square still lies along the x axis; yaw then turns the tilted
    // square. All particles share the result, so it is worked out once per update.
    for (Vector4& c : w.corners) c.RotateX(pitch).RotateZ(yaw);
    for (int i = 0; i < live; ++i) StepParticle(*g_weatherParticles.items[i], step);
}

void PurgeWeatherParticles() {
    // Backwards, so that a removal leaves the places still to be visited alone. The equality test
    // suffices because StepParticle stops the age at the life.
    for (int i = g_weatherParticles.Count() - 1; i >= 0; --i) {
        const CPSystem* p = g_weatherParticles.items[i];
        if (p->age >= p->life) g_weatherParticles.RemoveAt(i);
    }
}

void BuildWeatherVertices() {
    WeatherState& w = g_weather;
    w.written = 0;
    if (!w.vertices) return;
    static const int kOrder[6] = {0, 1, 2, 1, 3, 2};
    for (int i = 0; i < g_weatherParticles.Count(); ++i) {
        const CPSystem& p = *g_weatherParticles.items[i];
        // Skips finished particles that are not purged yet, and those for which the buffer has no
        // room for six vertices.
        if (!(p.life > p.age) || w.written + 6 > w.capacity) continue;
        for (int k : kOrder) w.vertices[w.written++] = p.vertices[k];
    }
}

void DrawWeatherParticles(const Matrix4& view, const Matrix4& projection) {
    const WeatherState& w = g_weather;
    // Must come before the texture lookup: kind 0 would give index -1.
    if (!Falling(w.kind) || w.written == 0) return;
    const int slot = g_weatherTextures[w.kind - 1];
    C3DKV2* k = TexMgr().Kernel();
    if (slot < 0 || !k || !TexMgr().CheckFrame(true, slot) || !TexMgr().IsUsed(slot)) return;
    k->SetDrawState(7, w.kind == 2 ? 0 : 1);  // depth test: off for snow
    k->SetDrawState(5, 0);
    Matrix4 world;
    world.Identity();
    DrawPrimitives3D(*k, TexMgr().Entry(slot), world, view, projection, w.vertices, w.written, 0, nullptr, nullptr,
                     nullptr, 0);
    // Both states go back to 1 for later drawing, which matters most after snow.
    k->SetDrawState(7, 1);
    k->SetDrawState(5, 1);
}
