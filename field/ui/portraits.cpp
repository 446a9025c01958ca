/*
 * Keeps and draws the event portraits, the comic panels they appear in, and the area-name banner.
 * Calls fill fixed tables of portraits, animations, panels and moves; the update functions advance
 * them by one step, and drawing reads the result. The panel window also draws the portraits: a
 * panel's fill writes a depth of its own, and the portraits assigned to that panel are then tested
 * for equal depth, which clips them to its shape. Portraits and panels share the shake and easing
 * helpers. Picture handles use -1 for none and are given up through DeferTextureRelease.
 */
#include "field/ui/portraits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/ui/msgwindows.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/menucanvas.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace {

EventPortraits g_portraits;
VisualNameBanner g_banner;

constexpr float kPortraitPi = 3.14159265f;

// Kernel draw states of the mask.
enum : int { kStBlend = 0, kStZWrite = 5, kStZEnable = 7, kStZFunc = 8, kStZTest = 9, kStShade = 11, kStClearZ = 22 };
constexpr int kZFuncAlways = 4, kZFuncEqual = 3, kZFuncDefault = 0;

int LoadPicture(const char* path) {
    // A null or empty path gives -1, the value the drawing code takes as no picture.
    if (!path || !path[0]) return -1;
    return TexMgr().LoadTexture(path);
}

bool FileThere(const char* path) { return plat::FileExists(path); }

// The alternative sub-folder first: "dir/vitatv/name" when that file is there.
int LoadPortraitPicture(const char* path) {
    std::string p = path ? path : "";
    const size_t slash = p.find_last_of('/');
    // "face/a.png" becomes "face/vitatv/a.png", and a bare "a.png" becomes "vitatv/a.png". A null
    // path has become an empty string by now and ends as -1 unless something exists at "vitatv/".
    const std::string alt = slash == std::string::npos ? "vitatv/" + p : p.substr(0, slash) + "/vitatv/" + p.substr(slash + 1);
    if (FileThere(alt.c_str())) return LoadPicture(alt.c_str());
    return LoadPicture(p.c_str());
}

// The range is symmetric, so the negative of a stored amplitude still fits a signed byte.
int8_t Clamp8(int v) { return static_cast<int8_t>(std::clamp(v, -127, 127)); }

uint32_t ColourOf(const float v[4]) {
    auto c = [](float f) { return static_cast<uint32_t>(std::clamp(static_cast<int>(f * 255.0f), 0, 255)); };
    return c(v[3]) << 24 | c(v[0]) << 16 | c(v[1]) << 8 | c(v[2]);
}

// The reverse of ColourOf, with alpha moved from the top byte to the last float, so that colours
// can be interpolated channel by channel.
void Channels(uint32_t c, float out[4]) {
    out[0] = static_cast<float>(c >> 16 & 255) / 255.0f;
    out[1] = static_cast<float>(c >> 8 & 255) / 255.0f;
    out[2] = static_cast<float>(c & 255) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// The shake a vibrate call starts, for a portrait or a panel: amplitudes in
// tenths of a unit, at most 127 (12.7 units) so a larger one cannot wrap
// negative; with randomness, the amplitudes, the steps and the first
// direction of x vary by the engine's generator.
template <class Owner>
void StartShake(Owner& o, int ampX, int ampY, int speedX, int speedY, bool randomAmp, bool randomSpeed, int steps) {
    int x = std::min(std::abs(10 * ampX), 127), y = std::min(std::abs(10 * ampY), 127);
    // The step is a share of the amplitude: amplitude 3 gives 30 tenths, and speed 1 then moves 6
    // tenths a step, five steps from rest to the peak. It is worked out before the amplitude is
    // varied, so randomness there does not change the speed.
    int stx = std::min(std::abs(x * speedX / 5), 127), sty = std::min(std::abs(y * speedY / 5), 127);
    int bit = 0;
    if (randomAmp) {
        const int bx = 5 * ampX;
        // For amplitude 4, x is 40 and the result is 20 + 10 plus a remainder below 10, so about
        // 30 to 39. The test on x / 4 avoids a remainder by zero for tiny amplitudes.
        if (x / 4 > 0) x = std::min(std::abs(bx + bx / 2 + plat::Rand() % (x / 4)), 127);
        if (y / 4 > 0) y = y / 2 + y / 4 + plat::Rand() % (y / 4);
        bit = plat::Rand() & 1;
    }
    if (randomSpeed) {
        // A step of 40 becomes 30 plus a remainder below 20, so it can end up faster or slower
        // than asked.
        if (stx / 2 > 0) stx = stx / 2 + stx / 4 + plat::Rand() % (stx / 2);
        if (sty / 2 > 0) sty = sty / 2 + sty / 4 + plat::Rand() % (sty / 2);
    }
    o.ampX = Clamp8(x), o.ampY = Clamp8(y), o.stepX = Clamp8(stx), o.stepY = Clamp8(sty);
    o.shakeSteps = steps;
    // The direction is set just for an axis at rest; a shake started in mid-swing carries on the
    // way it was going instead of jerking back.
    if (o.offX == 0) o.dirX = static_cast<uint8_t>(bit);
    if (o.offY == 0) o.dirY = 0;
}

}  // namespace

EventPortraits& ThePortraits() { return g_portraits; }
VisualNameBanner& TheBanner() { return g_banner; }

// Maps linear time to eased time. Kinds 6 and 10 start slowly for an exponent of 1 or more
// (exponent 1 at half time gives 0.25) and start fast below 1 (0.5 at half time gives 0.9375).
// Kind 7 is slow at both ends; other kinds stay linear and ignore the exponent.
float EasePortrait(int kind, float t, float e) {
    if (kind == 6 || kind == 10) {
        if (e >= 1.0f) return std::pow(t, 2.0f * e);
        return 1.0f - std::pow(1.0f - t, 2.0f / e);
    }
    if (kind == 7) {
        // The two halves meet at 0.5. With exponent 1, time 0.25 gives about 0.146 and time 0.75
        // gives about 0.854, mirror images around the middle.
        if (t < 0.5f) return std::pow(1.0f - std::sin((0.5f - t) * kPortraitPi), e) * 0.5f;
        return (1.0f - std::pow(1.0f - std::sin((t - 0.5f) * kPortraitPi), e)) * 0.5f + 0.5f;
    }
    return t;
}

// Directions run clockwise in eighths from up, with y growing downward: 0 is up, 2 right, 4 down,
// 6 left.
void PortraitDirection(int n, float* dx, float* dy) {
    static const float kDir[8][2] = {{0, -1},          {0.70710677f, -0.70710677f}, {1, 0},  {0.70710677f, 0.70710677f},
                                     {0, 1},           {-0.70710677f, 0.70710677f}, {-1, 0}, {-0.70710677f, -0.70710677f}};
    // An unknown number yields a zero vector, so a slide using it stays in place whatever its
    // distance.
    if (n < 0 || n > 7) {
        *dx = *dy = 0;
        return;
    }
    *dx = kDir[n][0];
    *dy = kDir[n][1];
}

// Advances both axes of a shake by one step through pointers, so portraits and panels can share
// it. While steps remain, the offset swings between plus and minus the amplitude; afterwards it
// walks back to zero.
void StepShake(const ShakeState& s) {
    for (int a = 0; a < 2; ++a) {
        const int amp = *s.amp[a], step = *s.step[a];
        int off = *s.off[a];
        if (*s.steps > 0) {
            if (*s.dir[a] == 0) {
                off += step;
                if (off > amp) {
                    // The overshoot is reflected: with amplitude 30 and step 20, an offset of 20
                    // would reach 40 and becomes 60 - 40 = 20, now heading back.
                    off = 2 * amp - off;
                    *s.dir[a] = 1;
                }
            } else {
                off -= step;
                if (off < -amp) {
                    off = -2 * amp - off;
                    *s.dir[a] = 0;
                }
            }
        } else if (off > 0) {
            off = std::max(off - std::abs(step), 0);
            // A zero step could never bring the offset home, so it is dropped at once; otherwise
            // the caller would keep stepping this shake for good.
            if (step == 0) off = 0;
        } else if (off < 0) {
            off = std::min(off + std::abs(step), 0);
            if (step == 0) off = 0;
        }
        *s.off[a] = Clamp8(off);
    }
    // Counted once after both axes, so x and y see the same remaining count and stop swinging
    // together.
    if (*s.steps > 0) --*s.steps;
}

// ---------------------------------------------------------------------------
// Portraits

void EventPortraits::Init() {
    // No texture is released here, so pictures still held must be given up through ReleaseAll
    // before the slots are overwritten.
    for (PortraitSlot& s : slots) s = PortraitSlot();
    for (PortraitAnime& a : animes) a = PortraitAnime();
}

void EventPortraits::Load(int i, const char* path) {
    if (i < 0 || i >= kSlots) {
        plat::Alert("Portrait LoadTex no okashi\n");
        return;
    }
    PortraitSlot& s = slots[i];
    DeferTextureRelease(s.picture);
    s.picture = LoadPortraitPicture(path);
    // A running cross-fade ends here: DrawPanel shows the new picture alone once there is no
    // previous one, even if the change counter is still running.
    DeferTextureRelease(s.previous);
    s.previous = -1;
}

void EventPortraits::Change(int i, const char* path, int steps) {
    if (i < 0 || i >= kSlots) {
        plat::Alert("Portrait LoadTex no okashi\n");
        return;
    }
    PortraitSlot& s = slots[i];
    // The picture from an earlier unfinished change is given up first, because the next line
    // overwrites its handle.
    DeferTextureRelease(s.previous);
    s.previous = s.picture;
    s.picture = LoadPortraitPicture(path);
    // The counter runs down from steps to 0 and its ratio to the length drives the cross-fade.
    // With steps 0 the new picture shows at once, and the old handle is held until the next Load,
    // Change, Unload or ReleaseAll.
    s.changeCounter = s.changeLength = steps;
}

// Gives up the textures but leaves position, colour and the active flag, so a later Load makes the
// portrait appear again where it was.
void EventPortraits::Unload(int i) {
    if (i < 0 || i >= kSlots) return;
    PortraitSlot& s = slots[i];
    DeferTextureRelease(s.picture);
    DeferTextureRelease(s.previous);
    s.picture = s.previous = -1;
}

void EventPortraits::Create(int i, float x, float y, float x0, float y0, float x1, float y1, uint32_t colour,
                            uint32_t added) {
    if (i < 0 || i >= kSlots) {
        plat::Alert("Portrait Create no okashi\n");
        return;
    }
    PortraitSlot& s = slots[i];
    // The alert does not stop the call; the portrait in use is overwritten. Its picture is not
    // touched, so Load may come before or after Create.
    if (s.active) plat::Alert("Portrait Create mou aru\n");
    s.x = x, s.y = y;
    s.src[0] = x0, s.src[1] = y0, s.src[2] = x1, s.src[3] = y1;
    s.colour = colour;
    s.added = added;
    s.scaleX = s.scaleY = 1;
    s.active = 1;
    // 999 stands for no panel: such portraits are unmasked and are drawn last, over the panels.
    s.panel = 999;
    s.offX = s.offY = 0;
    s.dirX = s.dirY = 0;
    s.shakeSteps = 0;
}

// Frees the animations too, so they cannot move a portrait created later in the same slot. The
// picture stays held until Unload, ReleaseAll or a new Load.
void EventPortraits::Close(int i) {
    if (i < 0 || i >= kSlots) return;
    slots[i].active = 0;
    for (PortraitAnime& a : animes)
        if (a.kind && a.index == i) a.kind = 0;
}

// Panel 0 is drawn behind the panels, 1 and up inside the panel of that number, and 999 in front.
void EventPortraits::SetPanel(int i, int panel) {
    if (i < 0 || i >= kSlots) {
        plat::Alert("Portrait SetKoma no okashi\n");
        return;
    }
    slots[i].panel = panel;
}

namespace {
// The order of the values must match ApplyValues for the same kind, since Update interpolates them
// by position. Kind 8 needs no start, because its path is computed from the target alone.
void StartValues(const PortraitSlot& s, int kind, float out[4]) {
    switch (kind) {
    case 1: case 6: case 7: case 9: out[0] = s.x, out[1] = s.y; break;
    case 2: out[0] = s.scaleX, out[1] = s.scaleY; break;
    case 3: Channels(s.colour, out); break;
    case 4: Channels(s.added, out); break;
    case 5: std::memcpy(out, s.src, sizeof s.src); break;
    case 10: out[0] = static_cast<float>(s.colour >> 24) / 255.0f; break;
    default: break;
    }
}

void ApplyValues(PortraitSlot& s, int kind, const float v[4], const float target[4], float t) {
    switch (kind) {
    case 1: case 6: case 7: s.x = v[0], s.y = v[1]; break;
    case 2: s.scaleX = v[0], s.scaleY = v[1]; break;
    case 3: s.colour = ColourOf(v); break;
    case 4: s.added = ColourOf(v); break;
    case 5: std::memcpy(s.src, v, sizeof s.src); break;
    // Kind 10 fades the alpha byte and leaves the red, green and blue bits, so it can run beside a
    // change of position.
    case 10: {
        const auto a = static_cast<uint32_t>(std::clamp(static_cast<int>(v[0] * 255.0f), 0, 255));
        s.colour = (s.colour & 0x00FFFFFFu) | a << 24;
        break;
    }
    case 8: case 9: {
        float dx, dy;
        // The direction arrives as a float; adding 0.5 before the cut rounds it to the nearest
        // whole number.
        PortraitDirection(static_cast<int>(target[2] + 0.5f), &dx, &dy);
        // Kind 8 arrives from target[3] units away and kind 9 leaves to that distance. With
        // distance 100 at half time, 0.5 to the power 0.65 is about 0.637, so kind 8 is still 36
        // units off and kind 9 is already 64 units out.
        const float f = kind == 8 ? 1.0f - std::pow(t, 0.65f) : std::pow(t, 0.65f);
        s.x = target[0] + dx * target[3] * f;
        s.y = target[1] + dy * target[3] * f;
        break;
    }
    default: break;
    }
}
}  // namespace

void EventPortraits::SetAnime(int i, int kind, float a, float b, float c, float d, int steps) {
    if (i < 0 || i >= kSlots) {
        plat::Alert("Portrait SetAnime no okashi\n");
        return;
    }
    PortraitSlot& s = slots[i];
    float target[4] = {a, b, c, d};
    // Without steps the target is applied directly, using no table entry. The slides, kinds 8 and
    // 9, do nothing in that case.
    if (steps <= 0) {
        if (kind == 8 || kind == 9) return;
        ApplyValues(s, kind, target, target, 1.0f);
        return;
    }
    // The first free entry is taken; with the table full the request is dropped silently. Several
    // entries may act on one portrait, and where they set the same value the later entry in the
    // table wins.
    for (PortraitAnime& e : animes) {
        if (e.kind) continue;
        e = PortraitAnime();
        e.kind = kind, e.index = i, e.elapsed = 0, e.duration = steps;
        std::memcpy(e.target, target, sizeof target);
        // A slide out starts from where the portrait stands, so the position passed by the caller
        // is replaced.
        if (kind == 9) e.target[0] = s.x, e.target[1] = s.y;
        StartValues(s, kind, e.start);
        return;
    }
}

void EventPortraits::Vibrate(int index, int selector, int ampX, int ampY, int speedX, int speedY, int randomAmp,
                             int randomSpeed, int steps) {
    auto give = [&](PortraitSlot& slot, bool random) {
        // Randomness is passed on just for group calls; a single portrait shakes exactly as asked.
        StartShake(slot, ampX, ampY, speedX, speedY, random && randomAmp, random && randomSpeed, steps);
    };
    if (index == -1) {
        for (PortraitSlot& s : slots) {
            if (!s.active) continue;
            // Selector -3 takes every active portrait, -2 those inside a numbered panel, and other
            // values the portraits of exactly that panel.
            const bool chosen = selector == -3 || (selector == -2 ? s.panel != 0 && s.panel != 999 : s.panel == selector);
            if (chosen) give(s, true);
        }
        return;
    }
    if (index < 0 || index >= kSlots) {
        plat::Alert("Portrait Vibrate portrait_no okashi\n");
        return;
    }
    if (!slots[index].active) {
        plat::Alert("Portrait Vibrate not create portrait\n");
        return;
    }
    give(slots[index], false);
}

void EventPortraits::Update() {
    for (PortraitAnime& e : animes) {
        if (!e.kind) continue;
        PortraitSlot& s = slots[e.index & 31];
        ++e.elapsed;
        const float t = e.duration > 0 ? static_cast<float>(e.elapsed) / static_cast<float>(e.duration) : 1.0f;
        float v[4];
        if (e.elapsed >= e.duration) {
            // The last step copies the target itself, so rounding in the interpolation leaves no
            // remainder.
            std::memcpy(v, e.target, sizeof v);
        } else {
            // The exponent travels in an unused target value: the second for kind 10, whose first
            // is the alpha, and the third for moves, whose first two are x and y. For the linear
            // kinds EasePortrait ignores what is read here.
            const float exponent = e.kind == 10 ? e.target[1] : e.target[2];
            const float te = EasePortrait(e.kind, t, exponent);
            for (int k = 0; k < 4; ++k) v[k] = e.start[k] + te * (e.target[k] - e.start[k]);
        }
        if (e.kind == 10) v[1] = v[2] = v[3] = 0, v[0] = e.elapsed >= e.duration ? e.target[0] : v[0];
        ApplyValues(s, e.kind, v, e.target, std::min(t, 1.0f));
        if (e.elapsed >= e.duration) e.kind = 0;
    }
    for (PortraitSlot& s : slots) {
        if (!s.active) continue;
        // The offsets are tested as well as the step count, because a shake that has run out still
        // needs steps to return to zero.
        if (s.offX || s.offY || s.shakeSteps)
            StepShake({{&s.ampX, &s.ampY}, {&s.stepX, &s.stepY}, {&s.offX, &s.offY}, {&s.dirX, &s.dirY}, &s.shakeSteps});
        // The fade's last step gives up the old picture, which until then is needed for drawing.
        if (s.changeCounter > 0 && --s.changeCounter == 0) {
            s.changeLength = 0;
            DeferTextureRelease(s.previous);
            s.previous = -1;
        }
    }
}

// Gives up just the textures; slots stay active and animations keep running, but drawing skips a
// slot whose picture is -1.
void EventPortraits::ReleaseAll() {
    for (PortraitSlot& s : slots) {
        DeferTextureRelease(s.picture);
        DeferTextureRelease(s.previous);
        s.picture = s.previous = -1;
    }
}

// CKomaWindow::DrawWith asks this first and draws nothing, not even the panels, when no active
// portrait has a picture.
bool EventPortraits::AnyShown() const {
    for (const PortraitSlot& s : slots)
        if (s.active && s.picture >= 0) return true;
    return false;
}

namespace {
// Panel 1 gets 65435 and panel 2 gets 65335, so no two panels share a depth and an equality test
// cannot match the wrong one.
uint16_t PanelDepth(int panel) { return static_cast<uint16_t>(65535 - 100 * panel); }

void PortraitQuad(MenuCanvas& canvas, int picture, const PortraitSlot& s, float opacity, uint16_t depth) {
    // Offsets are in tenths and divided as whole numbers, so a shake moves the picture in whole
    // units: 27 gives 2 and -27 gives -2.
    const float x0 = s.x + static_cast<float>(s.offX / 10), y0 = s.y + static_cast<float>(s.offY / 10);
    // The size comes from the source rectangle times the scale, growing from the top left corner.
    // The absolute value keeps a rectangle given right to left at a positive size, which draws it
    // mirrored.
    const float x1 = x0 + std::fabs(s.src[2] - s.src[0]) * s.scaleX;
    const float y1 = y0 + std::fabs(s.src[3] - s.src[1]) * s.scaleY;
    const auto a = static_cast<uint8_t>(std::clamp(static_cast<int>(opacity * 255.0f), 0, 255));
    const uint8_t r = s.colour >> 16 & 255, g = s.colour >> 8 & 255, b = s.colour & 255;
    // Texel coordinates, half a texel in from the source edges.
    const float u0 = s.src[0] + 0.5f, v0 = s.src[1] + 0.5f, u1 = s.src[2] - 0.5f, v1 = s.src[3] - 0.5f;
    TexVertex2D v[4] = {{u0, v0, r, g, b, a, x0, y0, depth, 0}, {u1, v0, r, g, b, a, x1, y0, depth, 0},
                        {u0, v1, r, g, b, a, x0, y1, depth, 0}, {u1, v1, r, g, b, a, x1, y1, depth, 0}};
    canvas.TexturedStrip(picture, v, 2, 0xFFFFFFFFu);
}
}  // namespace

// Draws the portraits of one panel number in slot order. For a numbered panel the fill must
// already have written its depth, since pixels pass just where the stored depth equals the
// panel's. A null kernel draws without state changes and so without the mask.
void EventPortraits::DrawPanel(MenuCanvas& canvas, C3DKV2* k, int panel) const {
    const bool masked = panel != 0 && panel != 999;
    const uint16_t depth = masked ? PanelDepth(panel) : 0;
    if (k) {
        k->SetDrawState(kStShade, 0);
        k->SetDrawState(kStZTest, masked ? 1 : 0);
        k->SetDrawState(kStZWrite, 0);
        k->SetDrawState(kStZFunc, masked ? kZFuncEqual : kZFuncDefault);
    }
    for (const PortraitSlot& s : slots) {
        if (!s.active || s.picture < 0 || s.panel != panel) continue;
        const float o = static_cast<float>(s.colour >> 24) / 255.0f;
        // A non-zero added colour, its alpha aside, switches the blend state. The result can be 1
        // just when the kernel exists, so the reset after drawing needs no null test of its own.
        const int prevBlend = (s.added & 0xFFFFFFu) && k ? (k->SetDrawState(kStBlend, 1), 1) : 0;
        if (s.changeCounter <= 0 || s.previous < 0 || s.changeLength <= 0) {
            PortraitQuad(canvas, s.picture, s, o, depth);
        } else {
            const float kk = static_cast<float>(s.changeCounter) / static_cast<float>(s.changeLength);
            // The exponent rises with opacity from 1.5 to 2.5. For an opaque portrait halfway
            // through a change, both pictures are drawn at about 82 percent rather than 50, so
            // less of the background shines through in the middle of the fade.
            const float e = std::pow(o, 4.0f) + 1.5f;
            PortraitQuad(canvas, s.previous, s, (1.0f - std::pow(1.0f - kk, e)) * o, depth);
            PortraitQuad(canvas, s.picture, s, (1.0f - std::pow(kk, e)) * o, depth);
        }
        if (prevBlend) k->SetDrawState(kStBlend, 0);
    }
    if (k) {
        k->SetDrawState(kStShade, 1);
        k->SetDrawState(kStZTest, 0);
        k->SetDrawState(kStZFunc, kZFuncDefault);
    }
}

// ---------------------------------------------------------------------------
// Comic panels

void CKomaWindow::Init(EventPortraits* table) {
    for (KomaPanel& p : panels) p = KomaPanel();
    for (KomaMove& m : moves) m = KomaMove();
    // A null table is allowed; DrawWith then uses the global one.
    portraits = table;
}

void CKomaWindow::Create(int n, const float x[4], const float y[4], int firstDir, int secondDir, float firstDist,
                         float secondDist, int steps) {
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::Create\n");
        return;
    }
    KomaPanel& p = panels[n - 1];
    if (p.length > 0) plat::Alert("koma already existed : CKomaWindow::Create\n");
    // The reset also clears info and colours, so SetInfo and SetBackColor have to follow Create. A
    // panel still present is reported and then replaced.
    p = KomaPanel();
    // The corners must run around the outline: the band joins neighbours by index, and the fill
    // reorders them on that basis.
    for (int i = 0; i < 4; ++i) p.cx[i] = x[i], p.cy[i] = y[i];
    p.frameDir = static_cast<uint8_t>(firstDir), p.fillDir = static_cast<uint8_t>(secondDir);
    p.frameDistance = firstDist, p.fillDistance = secondDist;
    // A length above zero is what marks a panel as present, so Create with 0 steps leaves none.
    p.length = steps;
    p.progress = 0;
}

// Packs three flags: 1 draws the band, 2 fills additively, 4 lowers opacity to five eighths. A
// frame with fill mode 2 gives 3; with another non-zero mode it gives 7.
void CKomaWindow::SetInfo(int n, int frame, int fillMode) {
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::SetInfo\n");
        return;
    }
    int info = frame ? 1 : 0;
    if (fillMode == 2)
        info |= 2;
    else if (fillMode != 0)
        info |= 6;
    panels[n - 1].info = info;
}

void CKomaWindow::SetBackColor(int n, int fr, int fg, int fb, int r, int g, int b) {
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::SetBackColor\n");
        return;
    }
    // The alpha is fixed at full because drawing does not read it; opacity comes from the panel's
    // progress.
    auto argb = [](int cr, int cg, int cb) {
        return 0xFF000000u | static_cast<uint32_t>(cr & 255) << 16 | static_cast<uint32_t>(cg & 255) << 8 |
               static_cast<uint32_t>(cb & 255);
    };
    panels[n - 1].frameColour = argb(fr, fg, fb);
    panels[n - 1].fillColour = argb(r, g, b);
}

void CKomaWindow::Close(int n, int firstDir, int secondDir, float firstDist, float secondDist, int steps) {
    // Checked like its siblings: an unchecked number would write past the panels.
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::Close\n");
        return;
    }
    KomaPanel& p = panels[n - 1];
    p.frameDir = static_cast<uint8_t>(firstDir), p.fillDir = static_cast<uint8_t>(secondDir);
    p.frameDistance = firstDist, p.fillDistance = secondDist;
    p.closing = 1;
    // Closing plays the opening backwards: progress falls from steps to 0 and Update removes the
    // panel there. It starts from fully open, even if the panel was still opening. With 0 steps
    // the panel is gone at once.
    p.length = p.progress = steps;
}

void CKomaWindow::Move(int n, int kind, const float x[4], const float y[4], float exponent, int steps) {
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::Move\n");
        return;
    }
    KomaPanel& p = panels[n - 1];
    // An immediate move is done for kinds 1, 6 and 7, and other kinds are ignored. It also
    // guarantees that stored moves have a duration of at least 1, which Update divides by.
    if (steps < 1) {
        if (kind == 1 || kind == 6 || kind == 7)
            for (int i = 0; i < 4; ++i) p.cx[i] = x[i], p.cy[i] = y[i];
        return;
    }
    // Takes the first free entry and drops the move when there is none. The panel is stored
    // counting from 0, unlike the argument.
    for (KomaMove& m : moves) {
        if (m.kind) continue;
        m.kind = kind, m.panel = n - 1, m.elapsed = 0, m.duration = steps, m.exponent = exponent;
        for (int i = 0; i < 4; ++i) {
            m.targetX[i] = x[i], m.targetY[i] = y[i];
            m.startX[i] = p.cx[i], m.startY[i] = p.cy[i];
        }
        return;
    }
}

void CKomaWindow::MoveRelative(int n, int kind, float dx, float dy, float exponent, int steps) {
    if (n < 1 || n > kPanels) {
        plat::Alert("koma no error : CKomaWindow::Move\n");
        return;
    }
    const KomaPanel& p = panels[n - 1];
    float x[4], y[4];
    // The shift is added to the corners as they are now, so during a running move it counts from
    // the point reached, not from that move's target.
    for (int i = 0; i < 4; ++i) x[i] = p.cx[i] + dx, y[i] = p.cy[i] + dy;
    Move(n, kind, x, y, exponent, steps);
}

void CKomaWindow::Vibrate(int n, int ampX, int ampY, int speedX, int speedY, int randomAmp, int randomSpeed,
                          int steps) {
    auto give = [&](KomaPanel& panel, bool random) {
        StartShake(panel, ampX, ampY, speedX, speedY, random && randomAmp, random && randomSpeed, steps);
    };
    if (n == -3) {
        // -3 shakes all present panels, with randomness if asked; a single panel gets the exact
        // values.
        for (KomaPanel& p : panels)
            if (p.length > 0) give(p, true);
        return;
    }
    if (n < 1 || n > kPanels) {
        plat::Alert("Koma Vibrate koma_no okashi\n");
        return;
    }
    if (panels[n - 1].length <= 0) {
        plat::Alert("Koma Vibrate not create koma\n");
        return;
    }
    give(panels[n - 1], false);
}

void CKomaWindow::Update() {
    // Moves run before the geometry below, so frame, fill and band are built from this step's
    // corners.
    for (KomaMove& m : moves) {
        if (!m.kind) continue;
        KomaPanel& p = panels[m.panel % kPanels];
        ++m.elapsed;
        const bool end = m.elapsed >= m.duration;
        const float t = EasePortrait(m.kind, static_cast<float>(m.elapsed) / static_cast<float>(m.duration), m.exponent);
        for (int i = 0; i < 4; ++i) {
            p.cx[i] = end ? m.targetX[i] : m.startX[i] + t * (m.targetX[i] - m.startX[i]);
            p.cy[i] = end ? m.targetY[i] : m.startY[i] + t * (m.targetY[i] - m.startY[i]);
        }
        if (end) m.kind = 0;
    }
    for (KomaPanel& p : panels) {
        if (p.length <= 0) continue;
        if (!p.closing) {
            // Progress stops at the length, and the panel stays open there until Close.
            p.progress = std::min(p.progress + 1, p.length);
        } else if (--p.progress <= 0) {
            p.length = 0;
            p.progress = 0;
            p.offX = p.offY = 0;
            p.shakeSteps = 0;
            continue;
        }
        if (p.offX || p.offY || p.shakeSteps)
            StepShake({{&p.ampX, &p.ampY}, {&p.stepX, &p.stepY}, {&p.offX, &p.offY}, {&p.dirX, &p.dirY}, &p.shakeSteps});
        // Working geometry.
        const float u = std::pow(static_cast<float>(p.progress) / static_cast<float>(p.length), 0.65f);
        float fdx, fdy, gdx, gdy;
        PortraitDirection(p.frameDir, &fdx, &fdy);
        PortraitDirection(p.fillDir, &gdx, &gdy);
        const float sx = static_cast<float>(p.offX / 10), sy = static_cast<float>(p.offY / 10);
        for (int i = 0; i < 4; ++i) {
            p.frameX[i] = p.cx[i] + fdx * p.frameDistance * (1 - u) + sx;
            p.frameY[i] = p.cy[i] + fdy * p.frameDistance * (1 - u) + sy;
            p.fillX[i] = p.cx[i] + gdx * p.fillDistance * (1 - u) + sx;
            p.fillY[i] = p.cy[i] + gdy * p.fillDistance * (1 - u) + sy;
        }
        // The band's outer corners: the two adjacent edges moved 3 units
        // outward along their normals meet there.
        float cxm = 0, cym = 0;
        // The average of the corners serves as an inside point for telling which way is outward.
        for (int i = 0; i < 4; ++i) cxm += p.frameX[i] / 4, cym += p.frameY[i] / 4;
        for (int i = 0; i < 4; ++i) {
            const int prev = (i + 3) % 4, next = (i + 1) % 4;
            auto normal = [&](int a, int b, float* nx, float* ny) {
                float ex = p.frameX[b] - p.frameX[a], ey = p.frameY[b] - p.frameY[a];
                // The lower limit keeps two corners in the same place from causing a division by
                // zero.
                const float len = std::max(std::sqrt(ex * ex + ey * ey), 1e-4f);
                *nx = ey / len, *ny = -ex / len;
                const float mx = (p.frameX[a] + p.frameX[b]) / 2 - cxm, my = (p.frameY[a] + p.frameY[b]) / 2 - cym;
                // A normal pointing towards the centre is turned round, so corners may be given in
                // either winding.
                if (*nx * mx + *ny * my < 0) *nx = -*nx, *ny = -*ny;
            };
            float n1x, n1y, n2x, n2y;
            normal(prev, i, &n1x, &n1y);
            normal(i, next, &n2x, &n2y);
            float bx = n1x + n2x, by = n1y + n2y;
            const float dot = bx * n1x + by * n1y;
            // Dividing by the dot product puts the corner 3 units out from both edges. At a right
            // angle the normals (0, -1) and (1, 0) sum to (1, -1), the dot is 1 and the corner
            // moves by (3, -3). Very sharp corners would shoot far out, so the factor stops at 15,
            // which is 3 / 0.2.
            const float scale = dot > 0.2f ? 3.0f / dot : 15.0f;
            bx *= scale, by *= scale;
            p.bandX[2 * i] = p.frameX[i], p.bandY[2 * i] = p.frameY[i];
            p.bandX[2 * i + 1] = p.frameX[i] + bx, p.bandY[2 * i + 1] = p.frameY[i] + by;
        }
        // The first inner and outer pair is repeated to close the ring, giving ten points for
        // eight triangles.
        p.bandX[8] = p.bandX[0], p.bandY[8] = p.bandY[0], p.bandX[9] = p.bandX[1], p.bandY[9] = p.bandY[1];
    }
}

void CKomaWindow::Draw() {
    CGame* game = CurrentGame();
    MenuCanvas* canvas = GameMenuCanvas();
    if (!game || !canvas) return;
    DrawWith(*canvas, game->kernel);
}

void CKomaWindow::DrawWith(MenuCanvas& canvas, C3DKV2* k) {
    EventPortraits* table = portraits ? portraits : &g_portraits;
    if (!table->AnyShown()) return;
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    if (k) {
        k->SetDrawState(kStZWrite, 0);
        k->SetDrawState(kStZTest, 0);
        k->SetDrawState(kStZEnable, 0);
        k->SetDrawState(kStClearZ, 0xFFFF);
    }
    // Portraits of panel 0 go first, so the panels cover them.
    table->DrawPanel(canvas, k, 0);
    for (int n = 1; n <= kPanels; ++n) {
        const KomaPanel& p = panels[n - 1];
        if (p.length <= 0 || p.progress <= 0) continue;
        // Opacity follows progress: 3 of 10 gives 76, and the dimmed fill gives 47. The band uses
        // the same value, so it dims too.
        int opacity = p.progress * 255 / p.length;
        if (p.info & 4) opacity = opacity * 5 / 8;
        const uint16_t depth = PanelDepth(n);
        // The fill writes its depth: the mask its portraits are tested against.
        if (k) {
            // The fill passes whatever depth is there, so where panels overlap the higher number
            // replaces both the colour and the mask of the lower one.
            k->SetDrawState(kStZFunc, kZFuncAlways);
            k->SetDrawState(kStZWrite, 1);
            k->SetDrawState(kStZTest, 1);
            k->SetDrawState(kStZEnable, 1);
        }
        // Info bit 1 draws the fill additively.
        const int blend = canvas.SetBlend((p.info & 2) ? 1 : 0);
        const uint32_t fc = p.fillColour;
        const auto fa = static_cast<uint8_t>(std::clamp(opacity, 0, 255));
        Vertex2D fill[4];
        // The corners run around the panel, while a strip needs them in zigzag order, so the last
        // two change places.
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i)
            fill[i] = {static_cast<uint8_t>(fc >> 16), static_cast<uint8_t>(fc >> 8), static_cast<uint8_t>(fc), fa,
                       p.fillX[order[i]], p.fillY[order[i]], depth, 0};
        canvas.ColourStrip(fill, 2, 0xFFFFFFFFu);
        canvas.SetBlend(blend);
        // Depth writing stops before the portraits are drawn, so they are compared with the mask
        // without altering it.
        if (k) k->SetDrawState(kStZWrite, 0);
        table->DrawPanel(canvas, k, n);
        if (p.info & 1) {
            // The band lies outside the fill, where the mask does not hold this panel's depth, so
            // it is drawn untested.
            if (k) k->SetDrawState(kStZTest, 0);
            const uint32_t c = p.frameColour;
            Vertex2D band[10];
            for (int i = 0; i < 10; ++i)
                band[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), fa,
                           p.bandX[i], p.bandY[i], 0, 0};
            canvas.ColourStrip(band, 8, 0xFFFFFFFFu);
        }
    }
    if (k) {
        k->SetDrawState(kStZTest, 0);
        k->SetDrawState(kStZEnable, 0);
        k->SetDrawState(kStZWrite, 0);
        k->SetDrawState(kStZFunc, kZFuncDefault);
    }
    // Portraits without a panel come last and unmasked, on top of fills and bands.
    table->DrawPanel(canvas, k, 999);
    canvas.RestoreTransform(token);
}

// ---------------------------------------------------------------------------
// Area-name banner

uint32_t AddColorSaturated(uint32_t colour, uint32_t addend) {
    uint32_t out = 0;
    // Each byte is added and limited by itself, so a full channel cannot carry into the next: 0x1A
    // + 0x7F gives 0x99, and 0xFF + 0xFF stays 0xFF.
    for (int s = 0; s < 32; s += 8) out |= std::min((colour >> s & 255u) + (addend >> s & 255u), 255u) << s;
    return out;
}

void VisualNameBanner::Load(const char* path, int m) {
    if (m < 0 || m > 2) {
        plat::Alert("CVisualName: mode");
        return;
    }
    // The old picture is given up before loading, so a failed load leaves no banner showing
    // instead of the earlier one.
    if (picture >= 0) Release();
    // Must be set before Start, which places mode 1 by it. A window 1088 high gives 2; without a
    // kernel the previous value stays.
    if (g_kernel && g_kernel->windowHeight > 0) heightScale = static_cast<float>(g_kernel->windowHeight) / 544.0f;
    char full[300];
    const char* p = Game().MakeRootPath(path, full, sizeof full);
    const int slot = p ? LoadPicture(p) : -1;
    if (slot < 0) {
        plat::Alert("CVisualName: Load() fail");
        return;
    }
    picture = slot;
    Start(m);
}

void VisualNameBanner::Start(int m) {
    mode = m;
    // Mode 1 is measured from the bottom: at height 544 the first row starts at 320.
    const float r = m == 0 ? 35.0f : m == 1 ? 544.0f * heightScale - 224.0f : 20.0f;
    struct Row {
        float y, h, top, bottom;
    };
    // One texture is cut into three stacked strips. Their fractions match the heights on a texture
    // 256 high, for example 128 / 256 = 0.5 and 16 / 256 = 0.0625; the mode 2 rows match one 128
    // high.
    const Row rows01[3] = {{r, 128, 0, 0.5f}, {r + 128, 16, 0.5f, 0.5625f}, {r + 144, 45, 0.5625f, 0.73828125f}};
    const Row rows2[3] = {{20, 68, 0, 0.53125f}, {88, 15, 0.53125f, 0.6484375f}, {102, 40, 0.640625f, 0.953125f}};
    // Direction 0 enters from the right, 1 from the left, and 2 stays in place and just fades.
    const int16_t dirs[3] = {0, 2, 1};
    const float entry[3] = {150, 0, 150};
    for (int i = 0; i < 3; ++i) {
        const Row& row = m == 2 ? rows2[i] : rows01[i];
        BannerLayer& l = layers[i];
        l = BannerLayer();
        l.direction = dirs[i];
        l.base = l.x = 5;
        l.y = row.y, l.height = row.h, l.width = 512;
        l.tex[0] = 0, l.tex[1] = row.top, l.tex[2] = 1, l.tex[3] = row.bottom;
        l.entry = entry[i];
        l.exit = 12.5f;
        // It must not be zero, because Update fades in by multiplying. From 0.001 a growth of 14
        // percent a step reaches 1 after 53 steps.
        l.alpha = 0.001f;
    }
    glow = 0.001f;
    angle = 0;
    // The banner's whole life in steps: it enters and rests until 60 remain, then leaves.
    timer = 200;
    active = 1;
}

void VisualNameBanner::Release() {
    // Calling it again does nothing, because the handle is already -1.
    if (picture < 0) return;
    active = 0;
    DeferTextureRelease(picture);
    picture = -1;
}

void VisualNameBanner::Update() {
    if (!active) return;
    if (timer == 0) {
        // Cleared here as well, because Release returns early when no picture is held.
        active = 0;
        Release();
        return;
    }
    if (mode != 2) {
        // The glow starts when fewer than 160 steps remain, rises to its peak at a quarter turn
        // and holds there until the timer falls below 130, then runs on to the half turn, where
        // the sine is back near zero.
        if (timer < 160) angle = std::min(angle + 0.06f, timer >= 130 ? kPortraitPi / 2 : kPortraitPi);
        glow = std::sin(angle) * 0.5f;
        if (glow > 0.01f) {
            // At the peak the glow is 0.5, which gives 127 or 0x7F, and the added colour becomes
            // 0x99 in each of red, green and blue.
            const auto g = static_cast<uint32_t>(static_cast<int>(std::min(glow, 1.0f) * 255.0f)) & 255u;
            added = AddColorSaturated(0xFF1A1A1Au, 0xFF000000u | g << 16 | g << 8 | g);
            colour = 0xFFFFFFCCu;
        } else {
            added = 0xFF1A1A1Au;
            colour = 0xFFFFFFFFu;
        }
    } else {
        added = 0xFF000000u;
        colour = 0xFFFFFFFFu;
    }
    for (BannerLayer& l : layers) {
        if (timer >= 60) {
            l.entry *= 0.94f;
            l.x = l.direction == 0 ? l.base + l.entry : l.direction == 1 ? l.base - l.entry : l.base;
            l.alpha = std::min(l.alpha * 1.14f, 1.0f);
            // Moves the base by the exit distance so that the way out starts where the layer
            // rests. For direction 0 the base goes from 5 to -7.5, and the next step gives -7.5 +
            // 12.125 = 4.625, a smooth drift to the left.
            if (timer == 60) l.base += l.direction == 0 ? -l.exit : l.direction == 1 ? l.exit : 0;
        } else {
            // The fade out takes about 35 steps, so the layers are invisible well before the timer
            // runs out and the picture is released.
            l.alpha = std::max(l.alpha - 1.0f / 35.0f, 0.0f);
            l.exit *= 0.97f;
            if (l.direction == 0) l.x = l.base + l.exit;
            else if (l.direction == 1) l.x = l.base - l.exit;
        }
    }
    --timer;
}

void VisualNameBanner::DrawWith(MenuCanvas& canvas) {
    if (!active || picture < 0) return;
    const int token = canvas.SaveTransform();
    // Mode 1 sits at the bottom: a taller window raises it back into view.
    if (mode == 1)
        canvas.SetRaisedScreenTransform(2.0f * (heightScale - 1.0f));
    else
        canvas.SetScreenTransform();
    const int reference = canvas.SetAlphaTest(1, 0);
    for (const BannerLayer& l : layers)
        canvas.SpriteQuad(picture, l.x, l.y, l.x + l.width, l.y + l.height, l.tex[0], l.tex[1], l.tex[2], l.tex[3],
                          l.alpha, 0, colour, added);
    // SetAlphaTest's first result serves as the former reference value, and a non-zero one is
    // taken to mean that the test was on.
    canvas.SetAlphaTest(reference != 0, reference);
    canvas.RestoreTransform(token);
}

// ---------------------------------------------------------------------------
// The field's calls

void FieldMessageWindows::InitPortraits() { g_portraits.Init(); }
void FieldMessageWindows::ReleaseAllPortraits() { g_portraits.ReleaseAll(); }
// This call steps the portraits, both animations and shakes, while UpdatePortraits steps the
// panels; the two are independent.
void UpdatePortraitAnimations() { g_portraits.Update(); }
void UpdatePortraits() {
    // The panels belong to the current GameMain, so without one nothing is stepped or drawn,
    // including portraits outside a panel.
    if (GameMain* gm = FindCurrentGameMain()) gm->koma.Update();
}
void DrawPortraits() {
    if (GameMain* gm = FindCurrentGameMain()) gm->koma.Draw();
}

void CVisualName::Init(C3DKV2*, CTexMgr*) {
    g_banner.active = 0;
    // The handle is forgotten, not released, so a banner still holding a picture has to be
    // released before Init.
    g_banner.picture = -1;
}
void CVisualName::Update() { g_banner.Update(); }
void CVisualName::Release() { g_banner.Release(); }
void CVisualName::Draw() {
    if (MenuCanvas* canvas = GameMenuCanvas()) g_banner.DrawWith(*canvas);
}
