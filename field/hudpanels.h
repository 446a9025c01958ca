#pragma once
// The HUD panels of the field overlay that GameMain::DrawHudPanels draws
// around the HUD lists: the transformation button, the tactics display, the
// menu and map buttons, the zoom slider, the lock-on panel's weak attributes
// and the timers. Each piece draws through a sink, so tests record what a
// frame shows without a device. Coordinates: the 960 x 544 layout space,
// except the timers (480 x 272). Main thread.
#include <cstdint>

class CCharMgr;
class GameMain;

class HudSink {
public:
    virtual ~HudSink() = default;
    // Untextured rectangle, colour 0xRRGGBB.
    virtual void Fill(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha) = 0;
    // Rectangle of the HUD atlas "system/if_btl.itp" (512 x 512), texel corners.
    virtual void Atlas(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float alpha) = 0;
    // The proportional ASCII font; returns the advance.
    virtual int Text(int x, int y, float scale, uint32_t colour, const char* text) = 0;
    // The message font (double-byte text).
    virtual void Message(int x, int y, float scale, uint32_t colour, float alpha, const char* text) = 0;
    // Item icon n (GameMain::DrawIcon).
    virtual void Icon(int icon, float x, float y, float alpha, float scale) = 0;
    // A fixed touch region placed (480 x 272 units) and switched on or off.
    virtual void Region(int id, float x0, float y0, float x1, float y1, int active) = 0;
};

namespace hud {

// Fixed places of the buttons (layout space).
struct Box {
    float x0, y0, x1, y1;
};
constexpr Box kTransformButton{374, 490, 430, 546};
constexpr Box kItemButton{744, 490, 800, 546};    // touch 6501
constexpr Box kMenuButton{808, 490, 864, 546};    // touch 6502
constexpr Box kMapButton{872, 490, 928, 546};     // touch 6504
constexpr Box kSliderTrack{368, 20, 672, 44};     // touch 6506: 0 at x 368, 1 at 592, 2 at 672
constexpr Box kResetButton{688, 16, 768, 48};     // touch 6505
constexpr float kWeakX = 28, kWeakY = 90;
constexpr float kWeakIconY = 86, kWeakIconSize = 26, kWeakIconStep = 28;
constexpr Box kLockOnMark{232, 40, 264, 72};

// The HUD atlas's cells of the buttons, the slider and the lock-on mark.
struct AtlasCell {
    float u0, v0, u1, v1;
};
constexpr AtlasCell kButtonCell{0, 176, 56, 232};
constexpr AtlasCell kButtonPressedCell{64, 176, 120, 232};
constexpr AtlasCell kSliderCell{0, 256, 128, 268};
constexpr AtlasCell kKnobCell{128, 176, 152, 200};
constexpr AtlasCell kLockOnCell{0, 320, 64, 384};
void DrawAtlasCell(HudSink& sink, const Box& b, const AtlasCell& c, float alpha);

// Attribute codes 24..26 of the actor that make it weak (60 stands for all
// three), in code order; returns how many were written (at most 3).
int WeakAttributes(const CCharMgr* actor, int out[3]);

// Step 4: the transformation button and the icon of the transformation item.
void DrawTransformButton(GameMain& gm, HudSink& sink, float alpha);
// Step 5: while the display counter runs (1..69): markers of the occupied
// active slots 0..2 and the tactics text. Advances the counter (0 after 69).
void DrawTacticsDisplay(GameMain& gm, HudSink& sink, int tactics);
// Step 6: the item, menu and map buttons with their touch regions; the menu
// button shows pressed while touched.
void DrawMenuButtons(GameMain& gm, HudSink& sink, float alpha);
// Step 7: the zoom slider and "RESET" within 3,000 ms of the last zoom.
void DrawZoomSlider(GameMain& gm, HudSink& sink, uint32_t sinceLastZoomMs);
// Step 9's lock-on mark of the atlas.
void DrawLockOnMark(HudSink& sink, float alpha);
// Step 9's name: the display name a player reads (the status table's
// NAME), its owner's for a part without one, else the type name.
const char* LockOnName(const CCharMgr* target);
// The panel's name, level and weak attributes (or its release) as a line
// of the field's trace, when a trace is on.
void TraceLockOnPanel(CCharMgr* target);
// Where step 9's icons or "nothing" start: after "Weak" and a space.
int WeakLineFollowX();
// Step 9's weak part: "Weak" and the icons, or "nothing".
void DrawWeakAttributes(const CCharMgr* target, HudSink& sink);
// Step 11 with the time-mode byte 1 or in memory mode: the best and the
// running times, right-aligned at x = 476.
void DrawMemoryTimers(GameMain& gm, HudSink& sink);

}  // namespace hud
