#pragma once
// The field's picture colouring and post passes: the screen tint, the zap
// layers and their ramp, and the tone block. GameMain keeps one
// ScreenEffects; its operations are GameMain members (field/screentint.cpp).
#include <cstdint>

#include "core/mathlib.h"

// Colour bytes are blue, green, red, alpha.
enum : int { kColB = 0, kColG = 1, kColR = 2, kColA = 3 };

struct ZapLayer {
    float strength = 0.0f;
    int32_t counter = 0;
    int32_t lifetime = 0;     // 0 idle, -1 endless
    int32_t flashImage = -1;  // layer 2 only: texture slot, -1 none

    // Over: idle, or the counter has reached a lifetime that ends.
    bool Over() const { return lifetime == 0 || (lifetime != -1 && counter >= lifetime); }
};

struct ZapState {
    ZapLayer layer1, layer2;
    int32_t rampOn = 0;
    int32_t rampPosition = 0;
    int32_t rampLength = 0;
    float rampTarget = 0.0f;
};

struct ToneTransition {
    int32_t stepsLeft = 0, totalSteps = 0, curve = 0;
    float start = 0.0f, target = 0.0f;
};

// Only the fog exponent is read (the end-of-frame fog step); the rest is
// kept for the scripts that set it.
struct ToneParams {
    float valueH = 0.2f;
    int32_t zero[2] = {};
    float valueA = 0.3f;
    float valueD = 1.3f;
    float valueE = 0.7f;
    float valueF = 0.35f;
    float fogExponent = 1.0f;
    float valueG = 0.5f;
    float valueB = 0.1f;
    float valueC = 15.0f;
    ToneTransition transitions[3];
};

struct ScreenEffects {
    // Start white and opaque: characters and the scene image would
    // otherwise fade in from black over the first 26 steps.
    uint8_t SceneColor[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t OverlayColor[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Raised by a screen flash; above 0.01 the skill darkening waits. No
    // flash is given that raises it, so it stays 0.
    float flashLevel = 0.0f;
    ZapState zap;
    ToneParams tone;
};

// Moves each byte of `current` toward `target` by at most `step`.
void StepColorToward(uint8_t current[4], const uint8_t target[4], int step);

// What one tint step reads of the field.
struct TintInputs {
    uint32_t tick = 0;
    bool pulseAllowed = false;  // no holding field flag, pause bit or open menu
    float leaderHp = 0.0f, leaderMaxHp = 0.0f;
    int32_t skillHighlight = 0;
    bool menuWindows = false;  // the open screen is a menu-window screen
    Vector4 ambient{1.0f, 1.0f, 1.0f, 1.0f};
};
// One step of SceneColor and OverlayColor.
void UpdateScreenTintFrom(ScreenEffects& fx, const TintInputs& in);

// One step of the ramp and both layers.
void StepZapState(ZapState& zap);

// A textured rectangle of the scene passes in target pixels (u, v 0..1).
struct ScenePassQuad {
    int slot = -1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    uint32_t rgb = 0xFFFFFF;  // 0xRRGGBB
    float alpha = 1.0f;
};
// The scene texture over the whole window, coloured by the overlay colour.
ScenePassQuad SceneImageQuad(int slot, int textureWidth, int textureHeight, int renderWidth, int renderHeight,
                             float scaleX, float scaleY, const uint8_t overlay[4]);
float ZapFlashStrength(const ZapLayer& layer2);
// The flash image enlarged about the window's centre; false when layer 2
// has no flash to draw.
bool ZapFlashQuad(const ZapLayer& layer2, float windowWidth, float windowHeight, ScenePassQuad& out);
