/*
 * Runs a shared list of short effects, g_ripples, from AddRipple through UpdateRipples to
 * PurgeRipples. An update never removes a record: it sets kind to -1, the draw passes skip it, and
 * the purge takes it out later, so list positions hold during the update loop. Field and touch
 * ripples share the list and its limit, but are advanced separately by key and drawn in two passes
 * with different transforms. Both passes use the size, alpha and shown flag left by the update, so
 * a new ripple stays invisible until its first one.
 */
#include "effect/ripple.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/atode.h"
#include "app/global.h"
#include "app/touchinput.h"
#include "core/math_util.h"
#include "effect/fieldlists.h"
#include "field/groundheight.h"
#include "gfx/kernel.h"
#include "gfx/prim3d.h"
#include "gfx/rendertarget.h"
#include "image/texmgr.h"

int32_t g_rippleFlatTexture = -1;
int32_t g_rippleTouchTexture = -1;

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kPi = 3.1415927f;
constexpr float kSpin = 0.08727f;  // five degrees a step

// Where the last drag step made (or would have made) a ring.
float g_lastDragX = -100.0f, g_lastDragY = -100.0f;

int LoadUnderRoot(const char* name) {
    const char* path = g_kernel ? g_kernel->MakeRootPath(name) : name;
    return TexMgr().LoadTexture(path);
}

// The shell's system pictures by their place in its list.
int SystemTexture(int index) { return g_global ? g_global->systemTextures[index] : -1; }

// Common growth of the rings and glows: about 2.5 at age 30, finished from 30 on.
void Grow(CRipple& r) {
    // The power of 0.3 makes a ring spring open and then creep: the size is about 0.9 at age 1,
    // 2.0 at age 15 and 2.5 at age 30.
    const float t = static_cast<float>(std::min(r.age, 30)) * 0.03333f;
    r.size = static_cast<float>(std::pow(static_cast<double>(t), 0.3)) * 2.5f;
    if (r.age < 30) {
        r.shown = 1;
    } else {
        r.kind = -1;
    }
}

// Both removal loops go through here. The record's address is an argument of the cancel call, so
// it has to be read while the record is still at place i.
void RemoveAt(int i) {
    CancelAtode(kAtodeRipple, reinterpret_cast<uintptr_t>(g_ripples.items[i]));
    g_ripples.RemoveAt(i);
}

}  // namespace

void LoadRippleTextures() {
    g_rippleFlatTexture = LoadUnderRoot("system/ripple2.itp");
    g_rippleTouchTexture = LoadUnderRoot("system/ripple1.itp");
}

void ReleaseRippleTextures() {
    if (g_rippleFlatTexture >= 0) TexMgr().ReleaseTexture(g_rippleFlatTexture, 0);
    if (g_rippleTouchTexture >= 0) TexMgr().ReleaseTexture(g_rippleTouchTexture, 0);
    // With both back at -1 a second release does nothing, and DrawRipples skips the flat rings.
    g_rippleFlatTexture = g_rippleTouchTexture = -1;
}

CRipple* AddRipple(const Vector4& point, int kind, int key) {
    // Without the list (before set-up) nothing is made, as when it is full.
    if (!g_ripples.items || g_ripples.count >= kMaxRipples) return nullptr;
    CRipple* r = AddRippleRecord(sizeof(CRipple));
    if (!r) return nullptr;
    r->position = point;
    r->size = 0;
    r->alpha = 0;
    r->angle = RandomFloat() * kTwoPi;
    r->orbit = RandomFloat() * kTwoPi;
    r->kind = kind;
    r->shown = 0;
    r->age = 0;
    r->key = key;
    // Kinds 0, 1, 3, 4, 7 and 8 start at size 0 and get their size from Grow. Kinds 2, 5 and 6
    // never pass through it, so they need a starting size here.
    switch (kind) {
        case 2: r->size = 0.4f; break;
        case 5:
        case 6: {
            if (kind == 5) {
                r->size = RandomFloat() * 0.1f + 0.15f;
                // For a bubble this field is added to the height on each update, so the random
                // angle set above must be replaced; left in place it could lift the bubble by up
                // to 6 units at a time.
                r->orbit = RandomFloat() * 0.05f;
            } else {
                r->size = RandomFloat() * 0.2f + 0.8f;
                r->orbit = RandomFloat() * 0.1f;
            }
            r->position.x += RandomFloat() * 0.5f - 0.25f;
            r->position.y += RandomFloat() * 0.5f - 0.25f;
            r->position.z += RandomFloat() * 0.5f - 0.25f;
            // Taken after the random shift, so that the limit belongs to the spot where the bubble
            // actually rises.
            r->position.w = FieldGroundHeight(r->position);
            break;
        }
        default: break;
    }
    return r;
}

void UpdateRipples(int key) {
    for (int i = 0; i < g_ripples.count; ++i) {
        CRipple& r = *g_ripples.items[i];
        if (r.key != key) continue;
        ++r.age;
        // AddRipple takes the kind unchecked, so a value such as 9 ends here. It must become
        // exactly -1, because PurgeRipples tests for that value alone.
        if (r.kind < 0 || r.kind > 8) {
            r.kind = -1;
            continue;
        }
        switch (r.kind) {
            case 2:
                if (r.age < 15) {
                    r.position.z += 0.03f;
                    r.size -= 0.01f;
                    r.orbit += kSpin;
                    // Alpha is a triangle over 14 updates: 1/7 at age 1, 1 at age 7, 0 at age 14.
                    // Meanwhile the size falls from 0.4 to 0.26.
                    r.alpha = static_cast<float>(7 - std::abs(r.age - 7)) / 7.0f;
                    r.shown = 1;
                } else {
                    r.kind = -1;
                }
                break;
            case 5:
            case 6:
                // Reaching the height limit jumps to the age at which the fade starts anyway.
                // Alpha is 0.3 up to age 21, then 0.2, 0.1 and 0 at ages 22, 23 and 24, and the
                // bubble keeps rising meanwhile.
                if (r.age < 22 && r.position.z >= r.position.w) r.age = 22;
                if (r.age <= 24) {
                    r.position.z += r.orbit + 0.025f;
                    r.alpha = static_cast<float>(3 - std::max(r.age - 21, 0)) * 0.1f;
                    r.shown = 1;
                } else {
                    r.kind = -1;
                }
                break;
            case 7:
            case 8:
                // Counts on top of the common increment, so touch rings pass through ages 2, 4 and
                // so on, and finish at 30 on their fifteenth update.
                ++r.age;
                r.angle += kSpin;
                if (r.angle >= kPi) r.angle -= kTwoPi;
                r.alpha = r.age < 16 ? 1.0f : std::max(static_cast<float>(30 - r.age) / 15.0f, 0.0f);
                Grow(r);
                break;
            default:  // 0, 1, 3, 4
                // Half strength through age 20, then 0.05 less per update: 0.45 at age 21 and 0 at
                // age 30, when Grow ends the ripple.
                r.alpha = r.age < 21 ? 0.5f : std::max(static_cast<float>(30 - r.age) * 0.05f, 0.0f);
                Grow(r);
                break;
        }
    }
}

void UpdateTouchRipples(const TouchInput& touch) {
    float x = 0, y = 0;
    if (touch.IsTapped()) {
        touch.GetTouchPos(&x, &y);
        AddRipple(Vector4(x, y, 0, 0), 7, 1);
        return;
    }
    const int state = touch.GetDragState();
    if (state == 0) {
        // Far outside the screen, so that a new drag in state 2 counts as moved at once.
        g_lastDragX = g_lastDragY = -100.0f;
        return;
    }
    touch.GetDragPos(&x, &y);
    if (state == 2 && (std::fabs(x - g_lastDragX) > 2.0f || std::fabs(y - g_lastDragY) > 2.0f))
        AddRipple(Vector4(x, y, 0, 0), 8, 1);
    // Stored on every drag step, ring or not, so the distance is measured per step: moving 3 units
    // in one step makes a ring, moving 2 units a step makes none however long it lasts.
    g_lastDragX = x;
    g_lastDragY = y;
}

void DrawRipples(const Matrix4& view, const Matrix4& projection, const Matrix4& billboard) {
    C3DKV2* k = TexMgr().Kernel();
    if (g_ripples.count == 0 || !k) return;
    k->SetDrawState(1, 1);
    k->SetDrawState(0, 1);
    k->SetDrawState(5, 0);
    k->SetDrawState(7, 1);
    static const std::array<MeshVertex3D, 3> tri = [] {
        // One triangle around the unit texture square, white.
        const float corners[3][4] = {{-1.5f, 0.5f, -1.0f, 1.0f}, {0.0f, -1.0f, 0.5f, -0.5f}, {1.5f, 0.5f, 2.0f, 1.0f}};
        // Texture coordinates are the position plus 0.5, so the square from -0.5 to 0.5 shows the
        // picture once. Its two corners at y -0.5 lie exactly on the sloping sides.
        std::array<MeshVertex3D, 3> t{};
        for (int i = 0; i < 3; ++i) {
            t[i].position[0] = corners[i][0];
            t[i].position[1] = corners[i][1];
            t[i].position[3] = 1.0f;
            t[i].uv[0] = corners[i][2];
            t[i].uv[1] = corners[i][3];
            for (float& c : t[i].colour) c = 1.0f;
        }
        return t;
    }();
    for (int i = 0; i < g_ripples.count; ++i) {
        const CRipple& r = *g_ripples.items[i];
        if (!r.shown || r.kind < 0 || r.kind > 6) continue;
        Matrix4 world;
        // The second colour is declared outside the branches because colour2 may point to it until
        // the draw call.
        Vector4 colour(1, 1, 1, r.alpha), second;
        const Vector4* colour2 = nullptr;
        int slot;
        if (r.kind <= 1) {
            // A flat ring turned about the vertical.
            const float c = std::cos(r.angle) * r.size, s = std::sin(r.angle) * r.size;
            world.Identity();
            world.m[0] = c, world.m[1] = -s, world.m[4] = s, world.m[5] = c;
            world.m[12] = r.position.x, world.m[13] = r.position.y, world.m[14] = r.position.z;
            slot = g_rippleFlatTexture;
        } else {
            // A camera-facing sprite: turned, faced to the camera, scaled.
            world = MatrixMultiply(MatrixMultiply(MatrixRotationZ(r.angle), billboard),
                                   MatrixScaling(r.size, r.size, r.size));
            Vector4 at = r.position;
            if (r.kind <= 4) {
                // The sprite sits on a circle of radius 0.5, raised by 0.2. Kind 2 travels along
                // it as its orbit advances; kinds 3 and 4 keep their random place.
                Vector4 offset(0.5f, 0, 0.2f, 0);
                offset.RotateZ(r.orbit);
                at = Vector4(at.x + offset.x, at.y + offset.y, at.z + offset.z, at.w);
                colour = Vector4(0.731561f, 0.71693f, 0.682377f, r.kind == 4 ? r.alpha * 0.75f : r.alpha);
                second = Vector4(0.539075f, 0.747287f, 0.794237f, 0);
                slot = SystemTexture(15);
            } else {
                colour = Vector4(0.731561f, 0.71693f, 0.982377f, r.alpha);
                second = Vector4(0.539075f, 0.547287f, 0.794237f, 0);
                slot = SystemTexture(16);
            }
            world.m[12] = at.x, world.m[13] = at.y, world.m[14] = at.z;
            colour2 = &second;
        }
        // A missing picture drops just the ripples that use it.
        if (slot < 0) continue;
        TexMgr().DrawPrims(slot, &world, &view, &projection, tri.data(), 3, 0, &colour, colour2);
    }
    k->SetDrawState(1, 0);
    k->SetDrawState(0, 0);
    k->SetDrawState(5, 1);
}

void DrawTouchRipples() {
    C3DKV2* k = TexMgr().Kernel();
    if (g_ripples.count == 0 || !k) return;
    // Touch units cover the whole picture whatever the render size.
    const Matrix4 saved = k->clipMatrix;
    // The shifts go with the scales to hold the top left corner: at scale 2, x becomes 2x + 1,
    // which leaves the left edge at -1. The kernel's matrix is shared, so it is put back after the
    // loop.
    SetClipTransform(k, g_scaleX, g_scaleY, 1.0f, g_scaleX - 1.0f, 1.0f - g_scaleY, 0.0f);
    k->SetDrawState(1, 1);
    k->SetDrawState(0, 1);
    k->SetDrawState(2, 1, 3);
    k->SetDrawState(5, 0);
    k->SetDrawState(9, 0);
    for (int i = 0; i < g_ripples.count; ++i) {
        const CRipple& r = *g_ripples.items[i];
        if (!r.shown || (r.kind != 7 && r.kind != 8)) continue;
        // At the full size of 2.5 the half width is 32, so a tap ring ends 64 units across and a
        // drag ring 16.
        float h = r.size * 25.6f / 2.0f;
        if (r.kind == 8) h /= 4.0f;
        const float x0 = r.position.x - h, y0 = r.position.y - h, x1 = r.position.x + h, y1 = r.position.y + h;
        TexMgr().DrawSpriteQuad(g_rippleTouchTexture, x0, y0, x1, y1, 0, 0, 1, 1, 0, r.alpha, r.angle, 0xFF7F7FFFu, 0);
        TexMgr().DrawSpriteQuad(g_rippleTouchTexture, x0, y0, x1, y1, 0, 0, 1, 1, 0, r.alpha, r.angle, 0xFFAFAFFFu, 0);
    }
    k->SetDrawState(1, 0);
    k->SetDrawState(0, 0);
    k->SetDrawState(5, 1);
    k->clipMatrix = saved;
}

void PurgeRipples() {
    // Going backwards, a removal cannot disturb the places still to be visited.
    for (int i = g_ripples.count - 1; i >= 0; --i)
        if (g_ripples.items[i]->kind == -1) RemoveAt(i);
}

void ClearRipples() {
    for (int i = g_ripples.count - 1; i >= 0; --i) RemoveAt(i);
}
