#pragma once
// The field's picture: what the scene draw and the overlay keep between
// frames, and the pieces of them that tests check without a device.
#include <cstdint>

#include "core/mathlib.h"

// Kept by GameMain.
struct FieldPicture {
    // The minimap display mode follows game flag 434 once it has differed two frames in a row.
    int32_t minimapModeCount = 0;
    // Sheets used when no global object holds the system pictures (tools, tests).
    int32_t numberSheet = -1, windowSkin = -1;
    // Set by the character draw pass while it runs.
    uint8_t actorDraw = 0;
    // Leaves the 3D passes out (cleared to black instead): the frame timing's baseline.
    uint8_t sceneOff = 0;
};

// The game-over layer's darkening: the alpha byte of the black strip for a
// phase and its timer (0..15), and the alpha of the game-over picture.
int GameOverStripAlpha(int phase, int timer);
float GameOverPictureAlpha(int timer);
// The count-down text of a step count (30 steps a second): minutes (at most
// 99), seconds, then the steps left over x 33, as "%02d:%02d:%03d".
void FormatCountDown(char* out, int size, int steps);
// The pause text's alpha at a frame counter.
float PauseTextAlpha(uint32_t frame);
// The zoom slider's alpha at ms after the last zoom: 1 up to 2,500, then
// fading to 0 at 3,000 (and 0 beyond).
float ZoomSliderAlpha(uint32_t elapsed);
