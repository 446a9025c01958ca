/*
 * Draws the field's touch buttons, zoom slider, tactics message, lock-on mark, weakness line and
 * memory timers through a HudSink. The panels keep no state of their own: flags, pressed buttons,
 * the zoom lever and the tactics counter are read from GameMain on each call, and only the counter
 * is written back. Buttons and slider also hand the sink their touch regions while drawing,
 * switched off when their alpha is 0, so drawing them keeps input in step with what is visible.
 * The weakness line and the lock-on trace share one attribute list and so agree.
 */
#include "field/hudpanels.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/fieldframe.h"
#include "field/fieldstep.h"
#include "field/gamemain.h"
#include "field/objects/subatari.h"
#include "field/ui/asciitext.h"

namespace hud {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

void Frame(HudSink& sink, const Box& b, bool pressed, float alpha) {
    DrawAtlasCell(sink, b, pressed ? kButtonPressedCell : kButtonCell, alpha);
}

void Label(HudSink& sink, const Box& b, const char* text, float alpha) {
    const float scale = 0.75f;
    const int w = GetAsciiTextWidth(text, scale);
    // The alpha is clamped before the cast, since a negative float has no defined unsigned value.
    // Alpha 0.5 becomes 127 and the colour 0x7FFFFFFF.
    const uint32_t colour = (static_cast<uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24) | 0xFFFFFFu;
    sink.Text(static_cast<int>((b.x0 + b.x1 - static_cast<float>(w)) / 2), static_cast<int>(b.y0 + 18), scale, colour,
              text);
}

void PlaceRegion(HudSink& sink, int id, const Box& b, int active) {
    // Boxes are laid out at twice the scale of the touch regions, hence the halving; Atlas and
    // Fill take them unhalved.
    sink.Region(id, b.x0 / 2, b.y0 / 2, b.x1 / 2, b.y1 / 2, active);
}

// Where the slider's knob stands for the camera's zoom lever.
float SliderX(float lever) {
    // Two slopes meet at lever 0.2, x 592: lever -0.2 stands at 368, 0 at 480 and 0.3 at 672. The
    // last tenth of the lever covers 80 units, where the same step below covers 56.
    const float v = lever <= 0.2f ? (lever + 0.2f) / 0.4f : (lever - 0.2f) / 0.1f + 1.0f;
    const float x = v <= 1.0f ? 368.0f + 224.0f * v : 592.0f + 80.0f * (v - 1.0f);
    return std::clamp(x, kSliderTrack.x0, kSliderTrack.x1);
}

void RightAligned(HudSink& sink, int right, int y, float scale, const char* text) {
    sink.Text(right - GetAsciiTextWidth(text, scale), y, scale, kWhite, text);
}

}  // namespace

void DrawAtlasCell(HudSink& sink, const Box& b, const AtlasCell& c, float alpha) {
    sink.Atlas(b.x0, b.y0, b.x1, b.y1, c.u0, c.v0, c.u1, c.v1, alpha);
}

void DrawLockOnMark(HudSink& sink, float alpha) { DrawAtlasCell(sink, kLockOnMark, kLockOnCell, alpha); }

// Reads the first value of each of six attribute pairs. Code 60 counts as all three weaknesses.
// Collecting into flags first drops duplicates and gives ascending codes; out entries past the
// returned count are not written.
int WeakAttributes(const CCharMgr* actor, int out[3]) {
    if (!actor) return 0;
    bool weak[3] = {};
    for (int i = 0; i < 6; ++i) {
        const int code = actor->attributes[2 * i];
        if (code >= 24 && code <= 26) weak[code - 24] = true;
        if (code == 60) weak[0] = weak[1] = weak[2] = true;
    }
    int n = 0;
    for (int k = 0; k < 3; ++k)
        if (weak[k]) out[n++] = 24 + k;
    return n;
}

void DrawTransformButton(GameMain& gm, HudSink& sink, float alpha) {
    Frame(sink, kTransformButton, false, alpha);
    const int code = gm.fieldState.transformCode;
    // 1.5 times size, doubled in the layout space.
    if (code >= 0 && code <= 999 && gm.IsItemObtained(code))
        sink.Icon(code, kTransformButton.x0 + 1, kTransformButton.y0 + 1, alpha, 3.0f);
}

void DrawTacticsDisplay(GameMain& gm, HudSink& sink, int tactics) {
    // The counter runs from 1 to 69 while the message shows; 0 is off, and a value outside the run
    // is reset. Alpha is 0.5 at 5, full from 10 to 60 and 0.1 at 69.
    int32_t& counter = gm.tacticsDisplay;
    if (counter < 1 || counter > 69) {
        counter = 0;
        return;
    }
    // Fades in and out over the counter's run.
    const float alpha = std::min({1.0f, static_cast<float>(counter) / 10.0f, static_cast<float>(70 - counter) / 10.0f});
    // One square per occupied slot; an empty slot leaves its gap, so the others do not shift.
    for (int s = 0; s < 3; ++s)
        if (gm.activeSlots[s] >= 0) sink.Fill(32.0f + 24.0f * s, 420.0f, 48.0f + 24.0f * s, 436.0f, tactics ? 0x40A0FF : 0xFF6040, alpha);
    static const char kAttack[] = "\xB9\xA5\xBB\xF7\xD3\xC5\xCF\xC8";  // attack first
    static const char kEvade[] = "\xBB\xD8\xB1\xDC\xD3\xC5\xCF\xC8";   // evasion first
    sink.Message(32, 444, 1.0f, kWhite, alpha, tactics == 1 ? kEvade : kAttack);
    // Counts calls, not time: the message lasts as many draws as the counter has left.
    if (++counter > 69) counter = 0;
}

void DrawMenuButtons(GameMain& gm, HudSink& sink, float alpha) {
    struct Button {
        int id;
        const Box& box;
        const char* label;
        int down;
    } const buttons[] = {
        {6501, kItemButton, "ITEM", gm.menuTouchDown[0]},
        {6502, kMenuButton, "MENU", gm.menuTouchDown[1]},
        {6504, kMapButton, "MAP", 0},
    };
    for (const Button& b : buttons) {
        Frame(sink, b.box, b.down != 0, alpha);
        Label(sink, b.box, b.label, alpha);
        // Placed even when faded out, with active 0, so the sink is told that the button no longer
        // takes touches.
        PlaceRegion(sink, b.id, b.box, alpha > 0.0f);
    }
}

void DrawZoomSlider(GameMain& gm, HudSink& sink, uint32_t sinceLastZoomMs) {
    const float alpha = ZoomSliderAlpha(sinceLastZoomMs);
    const bool shown = alpha > 0.0f;
    // Both regions are passed on before the early return; otherwise a hidden slider would never
    // report itself inactive.
    PlaceRegion(sink, 6506, kSliderTrack, shown);
    PlaceRegion(sink, 6505, kResetButton, shown);
    if (!shown) return;
    const float mid = (kSliderTrack.y0 + kSliderTrack.y1) / 2;
    DrawAtlasCell(sink, {kSliderTrack.x0, mid - 6, kSliderTrack.x1, mid + 6}, kSliderCell, alpha);
    // The default zoom's notch.
    sink.Fill(480.0f - 1, mid - 8, 480.0f + 1, mid + 8, 0x808080, alpha);
    // Without a camera the knob stands on the default notch, x 480.
    const float x = SliderX(gm.camera ? gm.camera->zoomLever : -0.0f);
    DrawAtlasCell(sink, {x - 12, kSliderTrack.y0, x + 12, kSliderTrack.y1}, kKnobCell, alpha);
    Frame(sink, kResetButton, false, alpha);
    Label(sink, kResetButton, "RESET", alpha);
}

// Falls back from the target's display name to its owner's, for a CSubAtari only, and then to the
// target's plain name. No target gives an empty string, not null.
const char* LockOnName(const CCharMgr* target) {
    if (!target) return "";
    if (target->displayName[0]) return target->displayName;
    if (const CCharMgr* owner = dynamic_cast<const CSubAtari*>(target) ? target->ownerChar : nullptr; owner && owner->displayName[0])
        return owner->displayName;
    return target->name;
}

void TraceLockOnPanel(CCharMgr* target) {
    // Leaves before any text is built when no trace is running.
    if (!CurrentFieldTrace()) return;
    if (!target) {
        FieldTracef("lock-on", "released");
        return;
    }
    int weak[3];
    const int n = WeakAttributes(target, weak);
    std::string codes;
    for (int i = 0; i < n; ++i) codes += " " + std::to_string(weak[i]);
    FieldTracef("lock-on", "panel \"%s\" LV%2d, Weak%s", LockOnName(target),
                static_cast<int>(target->GetStatus(0)), n ? codes.c_str() : " nothing");
}

// Measures the word with its trailing space, so what follows starts one space on.
int WeakLineFollowX() { return static_cast<int>(kWeakX) + GetAsciiTextWidth("Weak ", 1.0f); }

void DrawWeakAttributes(const CCharMgr* target, HudSink& sink) {
    sink.Text(static_cast<int>(kWeakX), static_cast<int>(kWeakY), 1.0f, kWhite, "Weak");
    // What follows stands a space after the word, not against it.
    const int x0 = WeakLineFollowX();
    int weak[3];
    const int n = WeakAttributes(target, weak);
    if (n == 0) {
        sink.Text(x0, static_cast<int>(kWeakY), 1.0f, kWhite, "nothing");
        return;
    }
    // The attribute icons of the HUD atlas, as its party rows draw them: 32
    // texels apart from x = 0, y 128..160.
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(x0) + kWeakIconStep * static_cast<float>(i);
        // Codes 24 to 26 pick the column: 26 reads u 64 to 96.
        const float u = 32.0f * static_cast<float>(weak[i] - 24);
        sink.Atlas(x, kWeakIconY, x + kWeakIconSize, kWeakIconY + kWeakIconSize, u, 128.0f, u + 32.0f, 160.0f, 1.0f);
    }
}

void DrawMemoryTimers(GameMain& gm, HudSink& sink) {
    char text[16];
    // Returns the width it drew, 0 for an unset timer, so the timer to its left can be placed
    // against it.
    auto timer = [&](int frames, int right, int y, float scale) {
        if (frames < 1) return 0;  // an unset timer shows nothing
        FormatTimerText(text, frames, 0, 0);
        RightAligned(sink, right, y, scale, text);
        return GetAsciiTextWidth(text, scale);
    };
    // The best time of the memory entry (no entry past the flags: none), and the running one to its left.
    const int entry = gm.GetFlag(448);
    // The bound keeps the lookup within flags 4950 to 4999. With no best time the width is 0 and
    // the running timer ends at x 470.
    const int best = entry >= 0 && entry < 50 ? timer(gm.GetFlag(4950 + entry), 476, 32, 0.75f) : 0;
    timer(gm.GetFlag(FieldStep::kFlagFightTimer), 476 - best - 6, 24, 0.8f);
    // The second pair of timers appears only while flag 544 is set and is laid out the same way, a
    // row lower.
    if (gm.GetFlag(544)) {
        const int second = timer(gm.GetFlag(4971), 476, 52, 0.75f);
        timer(gm.GetFlag(545), 476 - second - 6, 48, 0.9f);
    }
}

}  // namespace hud
