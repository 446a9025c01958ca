#include "app/texdraw.h"

#include "app/atode.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"

namespace {
ShellDraw* g_draw = nullptr;
// Depth of the flat drawing: the 2D passes draw without the depth test.
constexpr float kDepth = 0.5f;
}  // namespace

float ManagerUnitsPerLogical(const C3DKV2* k, bool vertical) {
    // The manager's own coordinates: half units by default, render pixels
    // when unscaled, logical units when unscaled but forced to scale.
    if (!k || !k->unscaledCoords) return 0.5f;
    return k->forceScale ? 1.0f : vertical ? g_scaleY : g_scaleX;
}

ShellDraw* GetShellDraw() { return g_draw; }
void SetShellDraw(ShellDraw* draw) { g_draw = draw; }

int TexShellDraw::LoadTexture(const char* path) { return path && *path ? m_.LoadTexture(path) : -1; }

void TexShellDraw::ReleaseTexture(int id) {
    if (id < 0 || !m_.IsUsed(id)) return;
    // The render thread may still replay a list that binds it.
    if (GlobalAtode()) {
        SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(id)), 1);
    } else {
        m_.ReleaseTexture(id, 0);
    }
}

void TexShellDraw::DrawRect(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                            float v1, uint32_t rgb, float alpha) {
    const float f = ManagerUnitsPerLogical(m_.Kernel(), false), g = ManagerUnitsPerLogical(m_.Kernel(), true);
    x0 *= f, y0 *= g, x1 *= f, y1 *= g;
    if (texture < 0) {
        m_.FillRect(x0, y0, x1, y1, rgb & 0xFFFFFFu, kDepth, alpha);
        return;
    }
    // A missing picture draws nothing, as a failed texture would.
    if (!m_.IsUsed(texture)) return;
    m_.DrawRect(texture, x0, y0, x1, y1, u0, v0, u1, v1, kDepth, alpha, 0, rgb & 0xFFFFFFu);
}

void TexShellDraw::DrawText(float x, float y, const char* text, uint32_t rgb, float scale) {
    if (!font_ || !font_->IsLoaded() || !text) return;
    const float f = ManagerUnitsPerLogical(m_.Kernel(), true);
    // A 16-unit font line against the 7-unit rows of the scale.
    const float s = scale * 7.0f * f / 16.0f;
    font_->Print(static_cast<int>(x * f), static_cast<int>(y * f), text, 0, 0, 256, 256, 0xFF000000u | (rgb & 0xFFFFFFu), 0.0f,
                 1.0f, s, 1.0f, 0);
}

void TexShellDraw::Clear(uint32_t rgb) {
    if (C3DKV2* k = m_.Kernel()) k->SetDrawState(21, static_cast<int>(rgb & 0xFFFFFF));
}
