/*
 * Keeps a list of named marker quads in the field and draws them. SetTargetSight finds or makes a
 * record by name and sets its refreshed flag; FadeTargetSights dims the records whose flag is down
 * and queues their removal. BuildTargetSightQuads turns flagged records into quads and lowers the
 * flag again, and DrawTargetSights sends those quads to the kernel. The flag ties the calls
 * together, so each step needs the requests first, then the fade, then the draw.
 */
#include "effect/fieldeffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/atode.h"
#include "app/game.h"
#include "effect/fieldlists.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "gfx/prim3d.h"
#include "image/texmgr.h"

// == Target sights ==

namespace {

constexpr float kSightInset = 1.0f / 1024.0f;  // a quarter texel of the 256 x 256 atlas
constexpr float kPiSights = 3.14159265f;

struct SightLook {
    SightCell cell;
    uint8_t r, g, b;
};
// By icon: the atlas cell and the colour.
constexpr SightLook kSightLooks[kTargetSightIcons] = {
    {{64, 192, 128, 256}, 255, 255, 255},  {{80, 224, 112, 256}, 255, 89, 89},
    {{176, 224, 208, 256}, 163, 237, 255}, {{80, 224, 112, 256}, 255, 89, 89},
    {{208, 224, 240, 256}, 255, 150, 0},   {{144, 224, 176, 256}, 255, 222, 0},
    {{112, 224, 144, 256}, 255, 222, 0},   {{176, 224, 208, 256}, 255, 255, 255},
    {{80, 192, 112, 224}, 255, 255, 255},  {{80, 192, 112, 224}, 255, 255, 255},
    {{80, 192, 112, 224}, 255, 255, 255},  {{128, 192, 192, 256}, 255, 255, 255},
    {{192, 192, 256, 256}, 255, 255, 255}, {{192, 192, 256, 256}, 255, 31, 31},
};

// Linear search for the first match. Stored names are cut to 63 characters, so the comparison
// stops there too and a longer name still finds its own record.
CTargetSight* FindSight(const char* name) {
    for (int i = 0; i < g_targetSights.Count(); ++i) {
        CTargetSight* t = g_targetSights.items[i];
        if (std::strncmp(t->name, name, kTargetSightKey) == 0) return t;
    }
    return nullptr;
}

// The text from the name's fourth character reads as the number 1.
bool MarksOne(const char* name) {
    if (std::strlen(name) < 4) return false;
    char* end = nullptr;
    const long v = std::strtol(name + 3, &end, 10);
    // strtol leaves end at the start when it reads no digits. "abc1" and "abc01x" pass, "abc10"
    // and "abcx" do not.
    return end != name + 3 && v == 1;
}

Matrix4 TurnedZ(const Matrix4& m, float angle) { return MatrixMultiply(MatrixRotationZ(angle), m); }

}  // namespace

// An icon outside the table gets an empty cell rather than a read past its end.
SightCell TargetSightCell(int icon) {
    return icon >= 0 && icon < kTargetSightIcons ? kSightLooks[icon].cell : SightCell{0, 0, 0, 0};
}

int SetTargetSight(const char* name, const Vector4* point, float scale, int icon, int appear) {
    if (!name || !g_targetSights.items) return 0;
    CTargetSight* t = FindSight(name);
    const bool fresh = t == nullptr;
    if (fresh) {
        t = AddTargetSightRecord(sizeof(CTargetSight));
        if (!t) return 0;
        // The record arrives zeroed. These two defaults hold until the caller gives a positive
        // scale and a real icon; with -1 the sight is not drawn.
        t->scale = 0.5f;
        t->icon = -1;
    } else if (t->removalQueued) {
        // Asked for again before its removal came due: it stays.
        CancelAtode(kAtodeTargetSight, reinterpret_cast<uintptr_t>(t));
        t->removalQueued = 0;
    }
    // A sight that already exists ignores appear, so asking with 1 on every step does not restart
    // the animation.
    if (fresh && appear == 1) {
        t->counter = 0;
        t->alpha = 0.0f;
        t->appear = 1;
    }
    if (point) {
        if (fresh) {
            t->position = *point;
        } else {
            // The new vector is built in full before it is assigned, so all four terms read the
            // old position. An x of 10 asked to go to 20 becomes 14, then 16.4.
            const Vector4& o = t->position;
            t->position = Vector4(0.6f * o.x + 0.4f * point->x, 0.6f * o.y + 0.4f * point->y,
                                  0.6f * o.z + 0.4f * point->z, 0.6f * o.w + 0.4f * point->w);
        }
    }
    if (scale > 0.0f) t->scale = scale;
    if (icon != -1) t->icon = icon;
    // Only a new record has an empty name here, because the list hands it out zeroed.
    if (!t->name[0]) std::snprintf(t->name, sizeof t->name, "%.*s", kTargetSightKey, name);
    t->refreshed = 1;
    // The gain is per call, not per step: a new sight shows at 0.1 after its first request and is
    // full after about ten.
    t->alpha = std::min(t->alpha + 0.1f, 1.0f);
    return 1;
}

void FadeTargetSights() {
    for (int i = 0; i < g_targetSights.Count(); ++i) {
        CTargetSight* t = g_targetSights.items[i];
        // Counts for refreshed sights too, since it drives the pulse and the appear animation.
        ++t->counter;
        if (t->refreshed) continue;
        t->alpha -= 0.1f;
        // The build lowers this flag again, so the fade advances once per drawn frame; if no draw
        // comes between two steps, the second leaves alpha alone.
        t->refreshed = 1;  // drawn once more while it fades
        // removalQueued keeps a second task from being set for the same record on later steps.
        if (t->alpha < 0.1f && !t->removalQueued) {
            SetAtode(kAtodeTargetSight, reinterpret_cast<uintptr_t>(t), 1);
            t->removalQueued = 1;
        }
    }
}

// Fills out with at most max quads and returns how many. Sights skipped here, by the filter or
// otherwise, keep their refreshed flag, so a call for another icon can still draw them.
int BuildTargetSightQuads(int filter, const Matrix4& view, uint32_t frame, SightQuad* out, int max) {
    Matrix4 facing;
    facing.Identity();
    facing.CopyRotationTransposed(view);
    // One full turn in 64 frames; frame 16 gives a quarter turn.
    const Matrix4 ground = MatrixRotationZ(static_cast<float>(frame % 64) * kPiSights / 32.0f);
    // Three triangle waves between 128 and 255 with periods of 32, 45 and 51 frames, so the
    // channels drift against each other. The first gives 255 at frame 0 and 128 at frame 16.
    const uint8_t cycle[3] = {static_cast<uint8_t>(128 + static_cast<int>(std::fabs(static_cast<float>(frame % 32) - 16.0f) / 16.0f * 127.0f)),
                              static_cast<uint8_t>(128 + static_cast<int>(std::fabs(static_cast<float>(frame % 45) - 22.0f) / 22.0f * 127.0f)),
                              static_cast<uint8_t>(128 + static_cast<int>(std::fabs(static_cast<float>(frame % 51) - 25.0f) / 25.0f * 127.0f))};
    int n = 0, again = 0;
    for (int i = 0; i < g_targetSights.Count() && n < max; ++i) {
        CTargetSight& t = *g_targetSights.items[i];
        if (!(t.alpha > 0.0f) || t.icon < 0 || t.icon >= kTargetSightIcons || !t.refreshed) continue;
        if (filter != -1 && t.icon != filter) continue;
        const SightLook& look = kSightLooks[t.icon];
        SightQuad& q = out[n++];
        // Falls from 8 to 0 and climbs back over 16 steps, so the plain glow swings between 0.5
        // and 0.
        const float p = std::fabs(static_cast<float>(t.counter % 16) - 8.0f);
        float glow = p / 16.0f;
        Vector4 at = t.position;
        Matrix4 m = t.icon == 0 ? ground : facing;
        if (t.icon == 0) at.z += 0.05f;
        float size = t.scale;
        int alphaByte = static_cast<int>(std::min(255.0f * t.alpha, 255.0f));
        uint8_t r = look.r, g = look.g, b = look.b;
        // Icon 3 pulses harder: glow reaches 1 and the half size grows by up to 0.4.
        if (t.icon == 3) glow *= 2.0f, size += p * 0.05f;
        if (t.icon == 5 || t.icon == 6) at.z -= p * p * 0.005f;
        if (t.icon == 12 || t.icon == 13) glow = 0.0f;
        if (t.icon == 7) r = cycle[0], g = cycle[1], b = cycle[2];
        if (t.appear == 1) {
            // Spins in from 2.5 times its size over ten steps.
            const float k = static_cast<float>(10 - t.counter);
            // 0.628319 is a tenth of a turn. Counter 0 gives k = 10, a full turn at 2.5 times the
            // size; counter 5 gives half a turn at 1.75. At 10 both have no effect, so the
            // animation ends without a jump.
            m = TurnedZ(m, k * 0.628319f);
            size *= 1.0f + 0.15f * k;
            if (t.counter >= 10) t.appear = 0;
        }
        // Starts again from the facing matrix, which drops the appear turn but keeps its size. One
        // turn takes 120 frames, and icons 8, 9 and 10 stand a third of a turn apart.
        if (t.icon >= 7 && t.icon <= 11) {
            float spin = static_cast<float>(frame % 120) * 0.05236f;
            if (t.icon == 9) spin += 2.0944f;
            if (t.icon == 10) spin -= 2.0944f;
            m = TurnedZ(facing, spin);
        }
        q.again = false;
        if (t.icon >= 8 && t.icon <= 10) {
            alphaByte /= 4;
            glow = 0.0f;
            if (MarksOne(t.name)) r = 255, g = 63, b = 63;
            // The count runs over the whole call, not per icon, so the limit of ten is shared by
            // icons 8 to 10.
            q.again = again++ < 10;
        }
        m.SetTranslation(Vector4(at.x, at.y, at.z, 1.0f));
        q.world = m;
        q.icon = t.icon;
        q.glow = Vector4(glow, glow, glow, 0.0f);
        q.rgba[0] = r, q.rgba[1] = g, q.rgba[2] = b, q.rgba[3] = static_cast<uint8_t>(std::max(alphaByte, 0));
        // The inset moves each edge inward, so the coordinates stay inside the cell instead of on
        // the border with its neighbour.
        const float u0 = static_cast<float>(look.cell.x0) / 256.0f + kSightInset;
        const float u1 = static_cast<float>(look.cell.x1) / 256.0f - kSightInset;
        const float v0 = static_cast<float>(look.cell.y0) / 256.0f + kSightInset;
        const float v1 = static_cast<float>(look.cell.y1) / 256.0f - kSightInset;
        const float corners[4][4] = {{-size, size, u0, v0}, {size, size, u1, v0}, {-size, -size, u0, v1}, {size, -size, u1, v1}};
        for (int c = 0; c < 4; ++c) {
            q.corners[c] = Vector4(corners[c][0], corners[c][1], 0.0f, 1.0f);
            q.uv[c][0] = corners[c][2];
            q.uv[c][1] = corners[c][3];
        }
        t.refreshed = 0;
    }
    return n;
}

void DrawTargetSights(int filter) {
    CGame* game = CurrentGame();
    GameMain* gm = game ? game->gameMain : nullptr;
    C3DKV2* k = TexMgr().Kernel();
    if (!gm || !gm->camera || !k || g_targetSights.Count() == 0) return;
    // Matches the capacity of 32 that InitFieldEffectLists gives the sight list; raise both
    // together.
    SightQuad quads[32];
    // Built before the texture checks, so the refreshed flags come down and sights go on fading
    // even while the atlas cannot be drawn.
    const int n = BuildTargetSightQuads(filter, gm->camera->view, game->stepCounter, quads, 32);
    const int atlas = game->setupTextures[0];
    if (n == 0 || atlas < 0 || !TexMgr().CheckFrame(true, atlas) || !TexMgr().IsUsed(atlas)) return;
    TexEntry* texture = TexMgr().Entry(atlas);
    auto draw = [&](const SightQuad& q, bool withGlow) {
        PrimVertex3D v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = PrimVertex3D{q.uv[c][0], q.uv[c][1], q.rgba[0], q.rgba[1], q.rgba[2], q.rgba[3],
                                q.corners[c].x,  q.corners[c].y,  q.corners[c].z};
        const float none[3] = {0.0f, 0.0f, 0.0f};
        DrawPrimitives3D(*k, texture, q.world, gm->camera->view, gm->camera->proj, v, 4, 1, nullptr,
                         withGlow ? &q.glow.x : none, nullptr, 0);
    };
    for (int i = 0; i < n; ++i) draw(quads[i], true);
    // Additive from here on. All plain quads are already down, so the repeats brighten the
    // finished picture; the state must go back to 0 for later draws.
    k->SetDrawState(0, 1);
    for (int i = 0; i < n; ++i)
        if (quads[i].again) draw(quads[i], false);
    k->SetDrawState(0, 0);
}
