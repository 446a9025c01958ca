#include "effect/screenfade.h"

#include "app/game.h"
#include "app/global.h"
#include "gfx/kernel.h"
#include "gfx/prim2d.h"
#include "image/texmgr.h"

namespace {

int Code(int mode) { return mode >= 0 && mode <= 3 ? mode + 1 : 5; }
bool Holds(int mode) { return mode == 6 || mode == 10; }

}  // namespace

bool ScreenFade::IsFalling(int m) { return m == 0 || m == 1 || m == 4 || m == 5 || m == 6 || m == 9 || m == 10; }

void ScreenFade::Init(CGame* g) {
    level = length = mode = 0;
    colour[0] = colour[1] = colour[2] = 255;
    game = g;
    kernel = g && g->kernel ? g->kernel : g_kernel;
    texMgr = &TexMgr();
    textureSlot = g && g->global ? g->global->whiteTexture : -1;
}

int ScreenFade::FadeOut(int m, int frames) {
    int start = 0;
    if (level != length) {
        const bool falling = IsFalling(mode);
        float f = length > 0 ? static_cast<float>(level) / static_cast<float>(length) : (falling ? 0.0f : 1.0f);
        const float s = falling ? static_cast<float>(frames + 1) * f : static_cast<float>(frames) * f;
        start = static_cast<int>(s + 0.5f);
    }
    mode = m + 2;
    level = start;
    length = frames + 1;
    if (frames == 0) level = length = 2;  // covered at once
    return level;
}

void ScreenFade::FadeIn(int m, int frames) {
    int start = frames;
    if (level != length) {
        const bool falling = IsFalling(mode);
        const float f = length > 0 ? 1.0f - static_cast<float>(level) / static_cast<float>(length) : (falling ? 1.0f : 0.0f);
        start = static_cast<int>(falling ? static_cast<float>(frames + 1) * f : static_cast<float>(frames) * f);
    }
    mode = m;
    level = start;
    length = frames + 1;
    if (frames == 0) level = length = 0;  // gone at once
}

void ScreenFade::StartCrossFade(int frames) {
    mode = 4;
    level = frames;
    length = frames + 1;
    if (kernel) kernel->FreezeScreen(frames);
}

int ScreenFade::Step() {
    if (IsFalling(mode)) {
        if (--level <= 0) {
            level = 0;
            if (!Holds(mode)) length = 0;
        }
        return mode;
    }
    // Modes outside the table rise too, so a stray mode still ends.
    if (++level > length) level = length;
    return length;
}

int ScreenFade::IsActive() const {
    if (level == length || (Holds(mode) && level == 0)) return 0;
    return Code(mode);
}

int ScreenFade::IsShown() const {
    // An idle fade shows nothing, whatever mode the last one had.
    if (length == 0 || mode == 4 || (level < 1 && mode != 6)) return 0;
    return Code(mode);
}

bool ScreenFade::Layer(uint8_t rgba[4]) const {
    // Idle (never started, ended or cleared): nothing, also in the holding modes.
    if (length == 0 || mode == 4 || (level < 1 && !Holds(mode))) return false;
    int a = 255;
    if (length >= 2) {
        float f = static_cast<float>(level) / static_cast<float>(length - 1) * 255.0f;
        if (f < 0) f = 0;
        if (f > 255) f = 255;
        a = static_cast<int>(f);
    }
    const bool black = mode == 0 || mode == 2 || mode == 5 || mode == 6 || mode == 7 || mode == 8;
    if (mode == 5 || mode == 7 || mode == 9 || mode == 11) a /= 2;
    if (mode == 6 || mode == 8 || mode == 10 || mode == 12) a = a / 2 + 127;
    rgba[0] = black ? 0 : colour[0];
    rgba[1] = black ? 0 : colour[1];
    rgba[2] = black ? 0 : colour[2];
    rgba[3] = static_cast<uint8_t>(a);
    return true;
}

void ScreenFade::Draw() {
    uint8_t c[4];
    if (!kernel || !texMgr || !Layer(c)) return;
    // Ten vertices: a strip of eight triangles over x 0..512, y 0..272 of the
    // 2D path, past the edges of the 480 x 272 screen. The draw copies them.
    TexVertex2D v[10];
    for (int i = 0; i < 5; ++i) {
        const float x = static_cast<float>(128 * i);
        v[2 * i] = TexVertex2D{0, 0, c[0], c[1], c[2], c[3], x, 272, 0, 0};
        v[2 * i + 1] = TexVertex2D{0, 0, c[0], c[1], c[2], c[3], x, 0, 0, 0};
    }
    kernel->SetDrawState(0, 0);
    kernel->SetDrawState(9, 0);
    kernel->SetDrawState(5, 0);
    kernel->SetDrawState(7, 0);
    if (texMgr->IsUsed(textureSlot)) {
        texMgr->DrawColoredPrim24(textureSlot, v, 8, 0, 1, 0xFFFFFFFFu);
        return;
    }
    // Without the white picture the layer is drawn untextured rather than
    // raising a texture alert every frame.
    Vertex2D plain[10];
    for (int i = 0; i < 10; ++i) plain[i] = Vertex2D{c[0], c[1], c[2], c[3], v[i].x, v[i].y, 0, 0};
    texMgr->DrawColoredPrim16(plain, 8, 0, 1, 0xFFFFFFFFu);
}
