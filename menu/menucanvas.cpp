/*
 * Puts the menu's drawing calls through to the kernel, the texture manager and the message
 * renderer, adding null and slot guards and the mapping from 960 x 544 units to the window.
 * GameMenuCanvas hands out one shared canvas, bound afresh to the current game on each call.
 * Callers bracket transform changes with SaveTransform and RestoreTransform, whose tokens are
 * depths in a stack the canvas keeps across Bind. Blend mode, alpha test and text pitch have no
 * such stack, so a caller that changes one has to put it back.
 */
#include "menu/menucanvas.h"

#include "app/game.h"
#include "app/global.h"
#include "core/math_matrix.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"

namespace {
// The system texture index of "system/menucom.itp".
constexpr int kMenuComSystemTexture = 9;
}  // namespace

struct DeviceMenuCanvas::Saved {
    Matrix4 clip;
    int32_t unscaled, force;
};

DeviceMenuCanvas::DeviceMenuCanvas(C3DKV2* kernel, CFontMgr_V* fonts, int menuComTexture, int whiteTexture)
    : kernel_(kernel), fonts_(fonts), menuCom_(menuComTexture), white_(whiteTexture), saved_(new std::vector<Saved>) {}

// Has to stand below the definition of Saved: the header only declares that struct, and deleting
// the vector needs the full type.
DeviceMenuCanvas::~DeviceMenuCanvas() { delete saved_; }

void DeviceMenuCanvas::Bind(C3DKV2* kernel, CFontMgr_V* fonts, int menuComTexture, int whiteTexture) {
    kernel_ = kernel;
    fonts_ = fonts;
    menuCom_ = menuComTexture;
    white_ = whiteTexture;
}

// The token is the stack depth after the push, so the first save gives 1 and 0 can mean that there
// was no kernel and nothing was saved.
int DeviceMenuCanvas::SaveTransform() {
    if (!kernel_) return 0;
    saved_->push_back({kernel_->clipMatrix, kernel_->unscaledCoords, kernel_->forceScale});
    return static_cast<int>(saved_->size());
}

void DeviceMenuCanvas::SetScreenTransform() { SetRaisedScreenTransform(0.0f); }

void DeviceMenuCanvas::SetRaisedScreenTransform(float dy) {
    if (!kernel_) return;
    const float sx = static_cast<float>(kernel_->windowWidth) / 960.0f;
    const float sy = static_cast<float>(kernel_->windowHeight) / 544.0f;
    // The offsets hold the top left corner in place while the picture is scaled. For a 1920 x 1088
    // window both scales are 2 and the offsets 1 and -1: the left clip edge stays at 2 * -1 + 1 =
    // -1 and the top edge at 2 * 1 - 1 = 1.
    SetClipTransform(kernel_, sx, sy, 1.0f, sx - 1.0f, -(sy - 1.0f) + dy, 0.0f);
    kernel_->unscaledCoords = 1;
    kernel_->forceScale = 1;
}

void DeviceMenuCanvas::RestoreTransform(int token) {
    if (!kernel_ || token <= 0 || token > static_cast<int>(saved_->size())) return;
    // Copied by value, since the resize below destroys the entry. Cutting back to token - 1 also
    // drops deeper saves that were not restored: with three saved, restoring token 1 empties the
    // stack.
    const Saved s = (*saved_)[static_cast<size_t>(token - 1)];
    saved_->resize(static_cast<size_t>(token - 1));
    kernel_->clipMatrix = s.clip;
    kernel_->unscaledCoords = s.unscaled;
    kernel_->forceScale = s.force;
}

int DeviceMenuCanvas::GetBlend() { return kernel_ ? kernel_->GetDrawState(0) : 0; }
int DeviceMenuCanvas::SetBlend(int mode) { return kernel_ ? kernel_->SetDrawState(0, mode) : 0; }
int DeviceMenuCanvas::SetAlphaTest(int on, int reference) { return kernel_ ? kernel_->SetDrawState(2, on, reference) : 0; }
int DeviceMenuCanvas::TextureWidth(int slot) { return slot < 0 ? -1 : TexMgr().GetWidth(slot); }
int DeviceMenuCanvas::TextureHeight(int slot) { return slot < 0 ? -1 : TexMgr().GetHeight(slot); }

void DeviceMenuCanvas::SpriteQuad(int slot, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                                  float t1, float alpha, float rotation, uint32_t colour, uint32_t added) {
    TexMgr().DrawSpriteQuad(slot, x0, y0, x1, y1, s0, t0, s1, t1, 0.0f, alpha, rotation, colour, added);
}

void DeviceMenuCanvas::SpriteCell(int slot, const SliceRecord& record, float alpha, uint32_t colour) {
    if (slot >= 0) TexMgr().DrawSpriteCell(slot, record, 0, alpha, colour);
}

void DeviceMenuCanvas::FillRectInt(int x0, int y0, int x1, int y1, uint32_t argb, float alpha) {
    // The top byte of argb is dropped; opacity comes from alpha alone.
    TexMgr().FillRectInt(x0, y0, x1, y1, argb & 0xFFFFFFu, 0.0f, alpha);
}

void DeviceMenuCanvas::ColourStrip(Vertex2D* vertices, int primitives, uint32_t colour) {
    TexMgr().DrawColoredPrim16(vertices, primitives, 0, 1, colour);
}

void DeviceMenuCanvas::TexturedStrip(int slot, TexVertex2D* vertices, int primitives, uint32_t colour) {
    if (slot >= 0) TexMgr().DrawColoredPrim24(slot, vertices, primitives, 0, 1, colour);
}

int DeviceMenuCanvas::MeasureText(const char* text, int size, float scale, int* width, int* lines) {
    if (!fonts_ || !fonts_->IsLoaded()) {
        if (width) *width = 0;
        if (lines) *lines = text && *text ? 1 : 0;
        return 0;
    }
    return MeasureMessage(*fonts_, text, size, scale, width, lines, nullptr);
}

void DeviceMenuCanvas::Text(int x, int y, const char* text, int size, float alpha, float scale, uint32_t colour,
                            int style) {
    if (fonts_ && fonts_->IsLoaded()) DrawMessage(*fonts_, x, y, text, size, alpha, scale, 99999, 0, colour, style);
}

void DeviceMenuCanvas::SetFixedPitch(int advance) {
    // The advance is kept in one byte, so it has to lie in 0..255. It stays set in the font
    // manager for later texts.
    if (fonts_) fonts_->SetFixedPitch(static_cast<uint8_t>(advance));
}

MenuCanvas* GameMenuCanvas() {
    static DeviceMenuCanvas canvas(nullptr, nullptr);
    CGame* game = CurrentGame();
    CGlobal* g = game ? game->global : nullptr;
    if (!g) return nullptr;
    // Bound on each call because the kernel and fonts belong to the current global object; fetch
    // the canvas again rather than keep it past a change of game.
    canvas.Bind(&g->kernel, g->fontMgr.get(), g->systemTextures[kMenuComSystemTexture], g->whiteTexture);
    return &canvas;
}
