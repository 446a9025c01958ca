/*
 * Flies small sprites from a point in the field to the SP or EX gauge and credits the gain when
 * they get there. SpawnGaugeOrb projects the point to the screen and adds an orb, or credits at
 * once when too many are flying. UpdateGaugeOrbs moves everything, homes the orbs in and sheds
 * sparks, which carry no gain. Finished sprites are only marked with kind -1; the build skips them
 * and PurgeGaugeOrbs takes them out. Clearing credits the orbs still on their way.
 */
#include "effect/gaugeorb.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "core/math_util.h"
#include "effect/effectseams.h"
#include "effect/fieldlists.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "platform/random.h"

namespace {

constexpr float kOrbPi = 3.14159265f;
constexpr int kOrbSprites = 128;
constexpr int kFlagEXValue = 435;
constexpr int kOrbTexture = 13;  // "efx/tex/ef_kona1.itp" of the global system pictures

// Both counts are made anew by each update and do not move in between, so all spawns between two
// updates judge the crowd by the same orb count.
int g_orbsInFlight = 0;
int g_sparksInFlight = 0;

bool IsOrb(int kind) { return kind == kOrbSP || kind == kOrbEX; }
// A spark's kind is its orb's kind plus one.
bool IsSpark(int kind) { return kind == 1 || kind == 3; }

// pv packs the screen position in x and y and the velocity per step in z and w. Returns null when
// no record could be had.
OrbSprite* NewSprite(float x, float y, float vx, float vy, int kind, float radius, float alpha, float rotation) {
    OrbSprite* s = AddGaugeOrbRecord(sizeof(OrbSprite));
    if (!s) return nullptr;
    s->pv = Vector4(x, y, vx, vy);
    s->kind = kind;
    s->radius = radius;
    s->alpha = alpha;
    s->rotation = rotation;
    s->value = -1;
    s->age = 0;
    return s;
}

// The field's gauges: the SP pool, game flag 435, and AddSP / AddEX without a point.
class FieldOrbGauges final : public OrbGauges {
public:
    explicit FieldOrbGauges(GameMain& gm) : gm_(gm) {}
    void Credit(int kind) override {
        if (kind == kOrbEX)
            gm_.AddEX(kOrbEXValue, nullptr, nullptr, 0, 0);
        else
            gm_.AddSP(kOrbSPValue, nullptr, nullptr, 0, 0);
    }
    // Relaxed is enough: the value only aims the orbs, and no other data is read on the strength
    // of it.
    int SPValue() override { return gm_.spPool.load(std::memory_order_relaxed); }
    int EXValue() override { return gm_.GetFlag(kFlagEXValue); }

private:
    GameMain& gm_;
};

GameMain* FieldOfOrbs() {
    CGame* game = CurrentGame();
    return game ? game->gameMain : nullptr;
}

}  // namespace

// The screen point at the tip of a gauge's arc. EX is full at 100000 and SP at 10000, and the two
// arcs turn in opposite directions. SP 0 gives an angle of 0.99484, an offset of (-28, 18) and the
// point (413, 261); SP 10000 gives (441, 210).
Vector4 GaugeOrbTarget(int kind, int spValue, int exValue) {
    float cx, cy, r, angle;
    if (kind == kOrbEX || kind == 3) {
        cx = 442.0f, cy = 237.0f, r = 27.0f;
        angle = -(0.2618f + static_cast<float>(exValue) * 0.00001f * (kOrbPi - 0.08727f - 0.2618f));
    } else {
        cx = 441.0f, cy = 243.0f, r = 34.0f;
        angle = 0.99484f + static_cast<float>(spValue) * 0.0001f * (kOrbPi - 0.01745f - 0.99484f);
    }
    // (0, r) turned about the screen normal, each component cut toward zero.
    const float x = -std::sin(angle) * r, y = std::cos(angle) * r;
    return Vector4(cx + std::trunc(x), cy + std::trunc(y), 0.0f, 0.0f);
}

int GaugeOrbsInFlight() { return g_orbsInFlight; }
int GaugeSparksInFlight() { return g_sparksInFlight; }

void SpawnGaugeOrb(OrbGauges& gauges, const ViewportRect& screen, const Vector4& point, float angle,
                   const Matrix4& view, const Matrix4& projection, int kind) {
    const int sprites = g_gaugeOrbs.Count();
    if (IsOrb(kind)) {
        // Reckons six sprites for each orb, the new one included: 10 orbs in flight give 66 and
        // open the lottery below, 21 give 132 and force the credit.
        const int n = 6 * g_orbsInFlight + 6;
        bool atOnce = n >= 128 || sprites > 119;
        if (!atOnce && (n >= 64 || sprites > 55)) {
            // The chance to fly shrinks as the screen fills. With 15 orbs n is 96, c is 0.5, and
            // the orb flies when the draw is below 400 of 1000, or 40 %. The clamp holds the
            // chance at 80 % when only the sprite count is high.
            const float c = std::clamp(static_cast<float>(128 - n) / 64.0f, 0.0f, 1.0f);
            atOnce = !(c * 800.0f > static_cast<float>(plat::Rand() % 1000));
        }
        if (atOnce) {
            gauges.Credit(kind);
            return;
        }
    } else if (sprites > 127) {
        // Sprites that are not orbs carry no gain, so dropping one loses nothing.
        return;
    }
    if (!g_gaugeOrbs.items || sprites >= kOrbSprites) {
        // No list to fly in: the gain still reaches the gauge.
        if (IsOrb(kind)) gauges.Credit(kind);
        return;
    }
    Vector4 at;
    ProjectToViewport(at, point, screen, &projection, &view, nullptr, 0);
    const float speed = RandomFloat() * 15.0f + 10.0f;
    float vx = std::cos(angle + RandomFloat() * 1.4f - 0.7f) * speed;
    // Screen y grows downward, hence the minus. Each component has its own random angle, so orbs
    // scatter instead of keeping to one line.
    float vy = -std::sin(angle + RandomFloat() * 1.4f - 0.7f) * speed;
    if (vx >= 0.0f) vx *= 0.85f;
    if (vy >= 0.0f) vy *= 0.75f;
    // Starts half a step back, because the first update adds a whole step before the orb is seen.
    // Radius and alpha start at zero and grow over the first four updates.
    NewSprite(at.x - vx / 2.0f, at.y - vy / 2.0f, vx, vy, kind, 0.0f, 0.0f, RandomFloat() * 2.0f * kOrbPi);
}

void SpawnGaugeOrbAt(int kind, const Vector4& point, float angle) {
    GameMain* gm = FieldOfOrbs();
    CGame* game = CurrentGame();
    if (!gm) return;
    FieldOrbGauges gauges(*gm);
    // Without a camera or kernel the point cannot be projected, so the orb's gain goes straight to
    // the gauge.
    if (!gm->camera || !game->kernel) {
        if (IsOrb(kind)) gauges.Credit(kind);
        return;
    }
    const ViewportRect screen{0.0f, 0.0f, static_cast<float>(game->kernel->renderWidth),
                              static_cast<float>(game->kernel->renderHeight)};
    // The main thread spawns while it steps characters of the passes too,
    // whose scripts rebuild the view under the camera's lock.
    Matrix4 view, proj;
    {
        // Only the copies are made under the lock; the spawn, which may credit a gauge, runs after
        // it is released.
        std::lock_guard<std::mutex> lock(GameCameraLock());
        view = gm->camera->view;
        proj = gm->camera->proj;
    }
    SpawnGaugeOrb(gauges, screen, point, angle, view, proj, kind);
}

void UpdateGaugeOrbs(OrbGauges& gauges) {
    g_orbsInFlight = g_sparksInFlight = 0;
    // Taken before the loop, so sparks added on the way first move in the next update. The
    // reference s stays good while the list grows, since the list holds pointers to records.
    const int existing = g_gaugeOrbs.Count();
    for (int i = 0; i < existing; ++i) {
        OrbSprite& s = *g_gaugeOrbs.items[i];
        s.age += 1;
        s.pv.x += s.pv.z;
        s.pv.y += s.pv.w;
        if (IsSpark(s.kind)) {
            ++g_sparksInFlight;
            s.radius *= 0.9f;
            // A spark born at alpha 1 is gone after ten updates, unless its radius drops below 0.5
            // first.
            s.alpha -= 0.1f;
            s.pv.z *= 0.9f;
            s.pv.w *= 0.9f;
            // Marked rather than removed, so the indices of this loop stay valid.
            if (s.alpha < 0.001f || s.radius < 0.5f) s.kind = -1;
            continue;
        }
        if (!IsOrb(s.kind)) {
            s.kind = -1;
            continue;
        }
        ++g_orbsInFlight;
        const int spark = s.kind + 1;
        s.rotation += 0.3f;
        if (s.rotation > kOrbPi) s.rotation -= 2.0f * kOrbPi;
        if (s.age <= 4) {
            // In its first four updates an SP orb gains at least twice the base growth of an EX
            // orb, while the launch speed falls to about half (0.85 to the fourth power).
            s.radius += RandomFloat() * 0.5f + (s.kind == kOrbSP ? 2.5f : 1.25f);
            s.alpha += 0.2f;
            s.pv.z *= 0.85f;
            s.pv.w *= 0.85f;
        } else {
            s.alpha = 1.0f;
            // Worked out afresh each step, so the orb follows the tip of the gauge as the value
            // changes.
            const Vector4 target = GaugeOrbTarget(s.kind, gauges.SPValue(), gauges.EXValue());
            // Measured from where the orb will be after its next move, not from where it is now.
            const float dx = target.x - (s.pv.x + s.pv.z), dy = target.y - (s.pv.y + s.pv.w);
            const float len = std::sqrt(dx * dx + dy * dy);
            bool arrived = len < 5.0f;
            // Keeps the division by len away from zero; so close a target has already counted as
            // arrived.
            if (len > 0.1f) {
                const float t = static_cast<float>(s.age) / 150.0f;
                float wx = dx * 30.0f / len, wy = dy * 30.0f / len;
                // A pull of 30 pixels that overshoots means the orb is less than 30 away: dx 12
                // and dy 16 give len 20 and a pull of (18, 24), so it arrives. The age test ends
                // the flight after 150 updates at the latest.
                if (std::fabs(wx) > std::fabs(dx) || std::fabs(wy) > std::fabs(dy) || t > 1.0f) {
                    wx = dx, wy = dy;
                    arrived = true;
                }
                // The pull gains weight with age: at age 30 the velocity is 80 % old and 20 %
                // pull, so the orb drifts out first and then bends toward the gauge.
                s.pv.z = (1.0f - t) * s.pv.z + t * wx;
                s.pv.w = (1.0f - t) * s.pv.w + t * wy;
                const float v = std::sqrt(s.pv.z * s.pv.z + s.pv.w * s.pv.w);
                if (v > 30.0f) s.pv.z *= 30.0f / v, s.pv.w *= 30.0f / v;
            }
            if (arrived) {
                gauges.Credit(s.kind);
                // Set right after the credit, so neither a later update nor a clear can credit
                // this orb again. The spark kind was taken earlier because it derives from the old
                // kind.
                s.kind = -1;
                for (int k = 0; k < 3 && g_gaugeOrbs.Count() < 127; ++k)
                    NewSprite(target.x, target.y, RandomFloat() * 6.0f - 3.0f, RandomFloat() * 6.0f - 3.0f, spark,
                              s.radius / 2.0f, s.alpha, s.rotation);
                continue;
            }
        }
        // Leaves a spark at ages 7, 11, 15 and so on, trailing at a tenth of the orb's speed. The
        // limit of 127 keeps one slot of the list free.
        if (s.age > 3 && s.age % 4 == 3 && g_gaugeOrbs.Count() < 127)
            NewSprite(s.pv.x, s.pv.y, 0.1f * s.pv.z, 0.1f * s.pv.w, spark, s.radius, s.alpha, s.rotation);
    }
}

void UpdateGaugeOrbs() {
    // Done first, so orbs queued since the last step are moved and counted in this one.
    SpawnQueuedGaugeOrbs();
    if (GameMain* gm = FieldOfOrbs()) {
        FieldOrbGauges gauges(*gm);
        UpdateGaugeOrbs(gauges);
    }
}

int BuildGaugeOrbQuads(OrbQuad* out, int max) {
    int n = 0;
    for (int i = 0; i < g_gaugeOrbs.Count() && n < max; ++i) {
        const OrbSprite& s = *g_gaugeOrbs.items[i];
        if (s.kind < 0) continue;
        OrbQuad& q = out[n++];
        q.x0 = static_cast<int>(s.pv.x - s.radius);
        q.y0 = static_cast<int>(s.pv.y - s.radius);
        // At least one pixel wide and high, even for a radius of 0.
        q.x1 = std::max(static_cast<int>(s.pv.x + s.radius), q.x0 + 1);
        q.y1 = std::max(static_cast<int>(s.pv.y + s.radius), q.y0 + 1);
        q.alpha = s.alpha;
        q.rotation = s.rotation;
        // A spark takes the colour of its orb.
        q.colour = s.kind <= 1 ? 0xFF3F7FFFu : 0xFFAFAF2Fu;
    }
    return n;
}

void DrawGaugeOrbs() {
    C3DKV2* k = TexMgr().Kernel();
    const int slot = g_global ? g_global->systemTextures[kOrbTexture] : -1;
    if (!k || slot < 0 || g_gaugeOrbs.Count() == 0 || !TexMgr().IsUsed(slot)) return;
    OrbQuad quads[kOrbSprites];
    const int n = BuildGaugeOrbQuads(quads, kOrbSprites);
    // Draws the same quads twice, plain and then with the additive state, which makes them glow;
    // the state is put back afterwards.
    for (int pass = 0; pass < 2; ++pass) {
        k->SetDrawState(0, pass);
        for (int i = 0; i < n; ++i) {
            const OrbQuad& q = quads[i];
            TexMgr().DrawSprite(slot, q.x0, q.y0, q.x1, q.y1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, q.alpha, q.rotation,
                                q.colour, q.colour);
        }
    }
    k->SetDrawState(0, 0);
}

// Orbs still in flight are worth their gain: the gauge gets it now.
void ClearGaugeOrbs(OrbGauges& gauges) {
    // Orbs that have arrived carry kind -1 by now and are passed over, so their gain does not
    // count twice.
    for (int i = 0; i < g_gaugeOrbs.Count(); ++i)
        if (IsOrb(g_gaugeOrbs.items[i]->kind)) gauges.Credit(g_gaugeOrbs.items[i]->kind);
    while (g_gaugeOrbs.Count() > 0) g_gaugeOrbs.RemoveAt(g_gaugeOrbs.Count() - 1);
    g_orbsInFlight = g_sparksInFlight = 0;
}

void ClearGaugeOrbs() {
    SpawnQueuedGaugeOrbs();  // credited with the rest (dropped without a field)
    GameMain* gm = FieldOfOrbs();
    if (gm) {
        FieldOrbGauges gauges(*gm);
        ClearGaugeOrbs(gauges);
        return;
    }
    while (g_gaugeOrbs.Count() > 0) g_gaugeOrbs.RemoveAt(g_gaugeOrbs.Count() - 1);
    g_orbsInFlight = g_sparksInFlight = 0;
}

void PurgeGaugeOrbs() {
    // Runs from the back, so a removal cannot move an entry that is still to be checked.
    for (int i = g_gaugeOrbs.Count() - 1; i >= 0; --i) {
        OrbSprite* s = g_gaugeOrbs.items[i];
        if (s->kind != -1) continue;
        // The task names the record by its address, so it has to go before the record does.
        CancelAtode(kAtodeGaugeOrb, reinterpret_cast<uintptr_t>(s));
        g_gaugeOrbs.RemoveAt(i);
    }
}
