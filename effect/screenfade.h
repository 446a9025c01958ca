#pragma once
// The screen fade: a black or coloured layer over the whole picture whose
// opacity moves one step per logic step. Fades to and from black or a colour,
// half-strength dimming (two modes hold the dim layer when they end), and the
// cross-fade, where the graphics kernel keeps showing a frozen picture that
// fades out. One object lives in the game object; the field steps and draws
// it, and the frame loop does while a movie plays.
//
// Modes (level moves / layer / drawn opacity 0..255):
//   0  down to 0           black   255 -> 0
//   1  down to 0           colour  255 -> 0
//   2  up to length        black   0 -> 255
//   3  up to length        colour  0 -> 255
//   4  down to 0           (the kernel's frozen picture; nothing drawn here)
//   5  down to 0           black   127 -> 0
//   6  down to 0, holds    black   254 -> 127, stays 127
//   7  up to length        black   0 -> 127
//   8  up to length        black   127 -> 254
//   9  down to 0           colour  127 -> 0
//   10 down to 0, holds    colour  254 -> 127, stays 127
//   11 up to length        colour  0 -> 127
//   12 up to length        colour  127 -> 254
// Each fade-in mode (0, 1, 5, 6, 9, 10) has its fade-out partner two higher.
#include <cstdint>

class CGame;
class C3DKV2;
class CTexMgr;

struct ScreenFade {
    int32_t level = 0;   // position in steps
    int32_t length = 0;  // steps of the fade plus one; 0 when idle
    int32_t mode = 0;
    int32_t textureSlot = -1;  // the plain white system texture
    uint8_t colour[3] = {255, 255, 255};
    CGame* game = nullptr;
    C3DKV2* kernel = nullptr;
    CTexMgr* texMgr = nullptr;

    // Idle, white colour; binds the game's kernel, the texture manager and
    // the white texture (without a game: the process's kernel and manager).
    void Init(CGame* game);
    // A rising fade with mode + 2 over frames steps, continuing from the
    // opacity on screen when a fade is running. Returns the starting level.
    int FadeOut(int mode, int frames);
    // A falling fade over frames steps, from the complement of a running fade.
    void FadeIn(int mode, int frames);
    // Mode 4: the kernel freezes the last picture and fades it out.
    void StartCrossFade(int frames);
    // One logic step: the mode for falling modes, the length for rising ones.
    int Step();
    void Draw();
    void Clear() { level = length = 0; }
    // 0 when no fade runs (or a holding mode has reached 0); else 1..4 for
    // modes 0..3 and 5 for the others.
    int IsActive() const;
    // Whether the layer covers the screen: 0 below level 1 (except mode 6),
    // for mode 4 and when idle; else the code of IsActive.
    int IsShown() const;
    // The layer Draw puts on screen (red, green, blue, alpha); false when
    // nothing is drawn.
    bool Layer(uint8_t rgba[4]) const;

    static bool IsFalling(int mode);
};
