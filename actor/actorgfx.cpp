/*
 * Passes the characters' drawing calls on to the kernel, the texture manager and the models
 * through a replaceable service object. Callers fetch it with CurrentActorGraphics, which gives
 * the installed object or else the built-in default. The default holds no state and looks up the
 * current game at each call. DrawBlobShadow shows the full path: frame memory first, then the
 * vertices, then DrawPrims with the shadow texture.
 */
#include "actor/actorgfx.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "actor/arrangebase.h"
#include "app/game.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "model/instance.h"
#include "model/obj.h"

ActorGraphics::~ActorGraphics() = default;

namespace {
C3DKV2* Kernel() {
    // The current game's kernel wins over the global one. Both can be null, so each caller tests
    // the result.
    const CGame* game = ArrangeGame();
    return game && game->kernel ? game->kernel : g_kernel;
}
}  // namespace

void* ActorGraphics::FrameAlloc(uint32_t size) {
    C3DKV2* k = Kernel();
    return k ? k->FrameAlloc(size) : nullptr;
}

int ActorGraphics::FreezeCount() {
    C3DKV2* k = Kernel();
    return k ? k->freezeCount : 0;
}

void ActorGraphics::FreezeScreen(int frames) {
    if (C3DKV2* k = Kernel()) k->FreezeScreen(frames);
}

int ActorGraphics::DrawPrims(int texture, const Matrix4* world, const Matrix4* view, const Matrix4* projection,
                             const PrimVertex3D* vertices, int count, int kind) {
    C3DKV2* k = Kernel();
    CTexMgr& tex = TexMgr();
    if (!k || !tex.CheckFrame(true, texture) || !tex.IsUsed(texture)) return 0;
    Matrix4 identity;
    identity.Identity();
    return DrawPrimitives3D(*k, tex.Entry(texture), world ? *world : identity, view ? *view : identity,
                            projection ? *projection : identity, vertices, count, kind, nullptr, nullptr, nullptr, 0);
}

void ActorGraphics::SetDrawState(int state, int on) {
    if (C3DKV2* k = Kernel()) k->SetDrawState(state, on);
}

void ActorGraphics::DrawModel(CObj* root, const Matrix4& world, const Vector4& colour, const Vector4& offset,
                              uint32_t flags) {
    // The active camera's view blocks: the twin views' while they draw.
    const GameMain* gm = ArrangeGameMain();
    root->Draw(&world, gm->GetViewBlockA(), gm->GetViewBlockB(), nullptr, flags, &colour, &offset, -1, -1, nullptr);
}

void ActorGraphics::DrawAfterImage(ModelInst& copy, const Vector4& colour) {
    const GameMain* gm = ArrangeGameMain();
    // All flag bits are set here and, unlike DrawModel, no additive colour is passed.
    copy.Draw(gm->GetViewBlockA(), gm->GetViewBlockB(), nullptr, 0xFFFFFFFFu, &colour, nullptr, -1, -1, nullptr);
}

int ActorGraphics::ShadowTexture() {
    const CGame* game = ArrangeGame();
    if (!game) return -1;
    // The shadow slot when the field gave one, else the system sprite sheet.
    return game->shadowTexture >= 0 ? game->shadowTexture : game->setupTextures[0];
}

namespace {
ActorGraphics g_default;
std::atomic<ActorGraphics*> g_current{nullptr};
}  // namespace

ActorGraphics& CurrentActorGraphics() {
    // Acquire pairs with the release store in SetActorGraphics, so a thread that sees an installed
    // object also sees its construction.
    ActorGraphics* g = g_current.load(std::memory_order_acquire);
    return g ? *g : g_default;
}
void SetActorGraphics(ActorGraphics* graphics) { g_current.store(graphics, std::memory_order_release); }

uint8_t ShadowAlphaByte(float h, float a) {
    // Heights below 0 count as 0, and from 6 up only the 0.05 base is left. With a = 1, h = 0
    // gives 0.6 * 255 = 153, h = 3 gives 82.875, rounded to 83, and h = 6 gives 12.75, rounded to
    // 13.
    const float k = std::max(0.0f, 6.0f - std::max(0.0f, h));
    // The nearest integer, halves to even, as the hardware conversion does.
    return static_cast<uint8_t>(std::lrint(((k * 0.55f) / 6.0f + 0.05f) * 255.0f * a) & 0xFF);
}

int DrawBlobShadow(const Vector4& centre, float r, uint8_t alphaByte, const Matrix4* world, const Matrix4* view,
                   const Matrix4* projection) {
    ActorGraphics& gfx = CurrentActorGraphics();
    auto* v = static_cast<PrimVertex3D*>(gfx.FrameAlloc(4 * sizeof(PrimVertex3D)));
    if (!v) return 0;
    const float gx = centre.x, gy = centre.y, gz = centre.z;
    // The lower-left quarter of the shadow texture, inset by 1/512.
    constexpr float u0 = 0.001953125f, u1 = 0.248046875f, v0 = 0.751953125f, v1 = 0.998046875f;
    // The corners zigzag (left low, left high, right low, right high) because the strip builds its
    // two triangles from consecutive vertices; going round the edge would not fill the quad.
    const float corners[4][4] = {{gx - r, gy - r, u0, v1}, {gx - r, gy + r, u0, v0}, {gx + r, gy - r, u1, v1},
                                 {gx + r, gy + r, u1, v0}};
    for (int i = 0; i < 4; ++i) {
        v[i].x = corners[i][0], v[i].y = corners[i][1], v[i].z = gz;
        v[i].r = v[i].g = v[i].b = 255;
        v[i].a = alphaByte;
        v[i].u = corners[i][2], v[i].v = corners[i][3];
    }
    return gfx.DrawPrims(gfx.ShadowTexture(), world, view, projection, v, 4, 1);
}
