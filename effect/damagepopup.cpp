/*
 * Keeps the table of damage popups and turns it into sprites. Add fills a free slot, Update moves,
 * fades and projects each listed popup, and Draw hands the projected ones to a sink, so a popup
 * first appears after an update has followed its Add. The public methods take the table's lock
 * themselves; StepOnce expects it to be held, and since the mutex is not recursive, code under the
 * lock must not call another public method. An actor's follow point is read through a pointer, so
 * UnbindFollowPoints must run before the actor is freed.
 */
#include "effect/damagepopup.h"

#include <cstdlib>

#include "app/game.h"
#include "core/math_util.h"
#include "core/math_view.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/ui/hud.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"

namespace {

bool Bounces(int kind) { return (kind >= 2 && kind <= 10) || (kind >= 13 && kind <= 18); }
bool Rises(int kind) { return kind == 20 || kind == 21; }
// Kinds 1, 11, 12, 19 and above 21 are neither drawn nor expired.
bool Listed(int kind) { return Bounces(kind) || Rises(kind); }
bool HasPlate(int kind) { return kind == 3 || kind == 6; }
bool Additive(int kind) { return kind == 4 || kind == 5 || kind == 7 || kind == 15 || kind == 18; }

void SetColour(DamagePopup& p, float r, float g, float b) {
    p.colour[0] = r;
    p.colour[1] = g;
    p.colour[2] = b;
}

// Decimal digits of the value, 1 for 0 and for negatives.
int DigitCount(int value) {
    int n = 1;
    for (int v = value / 10; v > 0; v /= 10) ++n;
    return n;
}

// Scales one colour byte of the tint and cuts off the fraction: 255 at 0.25 gives 63. f has to
// stay within 0..1, as a larger product may not fit the byte.
uint8_t TintByte(uint32_t tint, int shift, float f) {
    return static_cast<uint8_t>(static_cast<float>((tint >> shift) & 0xFFu) * f);
}

// One texel of the 256-wide atlas in texture coordinates.
constexpr float kAtlas = 1.0f / 256.0f;

}  // namespace

void DamagePopupTable::Add(int kind, int value, float x, float y, float z, float size, const Vector4* follow,
                           CCharMgr* owner, float red, float green, float blue) {
    std::lock_guard<std::mutex> hold(lock_);
    for (DamagePopup& p : slots_) {
        if (p.kind != 0) continue;
        // Wipes what the slot's last popup left behind; age and screenOffset in particular must
        // start at 0.
        p = DamagePopup{};
        p.kind = kind;
        p.value = value;
        p.offset[0] = x, p.offset[1] = y, p.offset[2] = z;
        p.follow = follow;
        p.owner = owner;
        p.size = size;
        SetColour(p, red, green, blue);
        p.alpha = 1.0f;
        p.scale = 1.0f;
        // Keeps Draw from showing the popup at screen 0, 0 before its first projection.
        p.screen[0] = kPopupUnprojected;
        return;
    }
}

void DamagePopupTable::StepOnce(const Matrix4& view, const Matrix4& projection) {
    for (DamagePopup& p : slots_) {
        const int k = p.kind;
        // The step works with the age before the increment, so a new popup's first step is age 0.
        // Free slots age too, which Add undoes.
        const int age = p.age++;
        if (!Listed(k)) continue;
        // These kinds override the colour given to Add on each step; 4, 5, 6 and 16 keep theirs.
        if (k == 2 || k == 3) SetColour(p, 1.0f, 0.25f, 0.25f);
        else if (k == 7 || k == 8 || (k >= 13 && k <= 15) || k == 17 || k == 18) SetColour(p, 0.0f, 1.0f, 0.0f);
        else if (k == 9 || k == 10) SetColour(p, 1.0f, 0.0f, 1.0f);
        // Screen y grows downward. A bounce climbs 10 over ages 0 to 4 (5+4+3+2+1 over 1.5), then
        // drops about 6.7 over ages 5 to 9 and rests about 3.3 above its start. A rise climbs 27.5
        // in ten steps and stays there.
        if (Bounces(k)) {
            if (age < 5) p.screenOffset[1] -= static_cast<float>(5 - age) / 1.5f;
            else if (age < 10) p.screenOffset[1] += static_cast<float>(age - 5) / 1.5f;
        } else if (age < 10) {
            p.screenOffset[1] -= static_cast<float>(10 - age) / 2.0f;
        }
        // The step at age 20 frees the slot, the 21st since Add.
        if (age >= 20) {
            p.kind = 0;
            continue;
        }
        // Fades in from 0 at age 0 to 0.8 at age 4, is full from 5 to 10, then fades out: 0.5 at
        // age 15, 0.1 at 19.
        p.alpha = age < 5 ? static_cast<float>(age) / 5.0f : age < 10 ? 1.0f : static_cast<float>(20 - age) / 10.0f;
        Vector4 at(p.offset[0], p.offset[1], p.offset[2], 1.0f);
        // Read again at each step, so the popup travels with the point while the bounce is added
        // in screen space.
        if (p.follow) at.x += p.follow->x, at.y += p.follow->y, at.z += p.follow->z;
        Vector4 out;
        ProjectToScreen(at, out, &projection, &view);
        p.screen[0] = out.x + p.screenOffset[0];
        p.screen[1] = out.y + p.screenOffset[1];
    }
}

void DamagePopupTable::Update(int steps, const Matrix4& view, const Matrix4& projection) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int i = 0; i < steps; ++i) StepOnce(view, projection);
}

int DrawPopupDigits(PopupSpriteSink& sink, int value, float x, float y, float digitWidth, float advance, float uLeft,
                    float vTop, float uRight, float vBottom, float alpha, uint32_t colour) {
    const int n = DigitCount(value);
    const float cell = (uRight - uLeft) / 10.0f;
    // Starts at the right end and steps left before each digit. For 345 with advance 14 the
    // offsets are 7 for the 5, -7 for the 4 and -21 for the 3.
    float offset = static_cast<float>(n) * advance / 2.0f;
    int rest = value;
    for (int i = 1; i <= n; ++i, rest /= 10) {
        offset -= advance;
        // The remainder of a negative number is negative; abs keeps the digit on one of the ten
        // cells of the strip.
        const int digit = std::abs(rest % 10);
        PopupSprite s;
        s.x0 = RoundToInt(x + offset);
        s.x1 = RoundToInt(x + offset + digitWidth);
        s.y0 = RoundToInt(y - advance / 2.0f);
        s.y1 = RoundToInt(y + advance / 2.0f);
        s.u0 = uLeft + static_cast<float>(digit) * cell;
        s.u1 = s.u0 + cell;
        s.v0 = vTop;
        s.v1 = vBottom;
        s.alpha = alpha;
        s.colour = colour;
        sink.Sprite(s);
    }
    return n;
}

void DamagePopupTable::Draw(PopupSpriteSink& sink, uint32_t tint) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const DamagePopup& p : slots_) {
        if (p.screen[0] < -9999000.0f || !Listed(p.kind)) continue;
        const float d = p.size * p.scale;
        const float sx = p.screen[0], sy = p.screen[1];
        PopupSprite s{};
        s.alpha = p.alpha;
        s.colour = tint;
        if (HasPlate(p.kind)) {
            // The plate widens with the number of digits while its height depends on size alone:
            // three digits at d 1 give w 1.17 and a width of 74. It is sent before the digits so
            // that they lie on top.
            const float w = 14.0f * d * static_cast<float>(DigitCount(p.value)) / 36.0f;
            s.x0 = static_cast<int>(sx - 29.0f * w);
            s.y0 = static_cast<int>(sy - 14.0f * d);
            s.x1 = s.x0 + static_cast<int>(64.0f * w);
            s.y1 = s.y0 + static_cast<int>(31.0f * d);
            s.u0 = 0.0f, s.v0 = 48.0f * kAtlas, s.u1 = 64.0f * kAtlas, s.v1 = 79.0f * kAtlas;
            sink.Sprite(s);
        }
        if (Bounces(p.kind)) {
            const float row = p.kind >= 13 ? 1.0f : 0.0f;
            // The alpha byte is forced to full because the fade travels separately in the sprite's
            // alpha.
            const uint32_t colour = 0xFF000000u | uint32_t(TintByte(tint, 16, p.colour[0])) << 16 |
                                    uint32_t(TintByte(tint, 8, p.colour[1])) << 8 | TintByte(tint, 0, p.colour[2]);
            auto digits = [&] {
                // The strip runs from texel 96 to 256, 16 per digit, and kinds from 13 up use the
                // second row. Quads are 16 wide but advance by 14, so neighbours overlap by 2 at d
                // 1.
                DrawPopupDigits(sink, p.value, sx, sy, 16.0f * d, 14.0f * d, 96.0f * kAtlas, row / 16.0f, 1.0f,
                                (row + 1.0f) / 16.0f, p.alpha, colour);
            };
            digits();
            // A second pass adds the same digits on top to brighten them. Blending must go back to
            // 0, as the popups after this one count on it.
            if (Additive(p.kind)) {
                sink.Blend(1);
                digits();
                sink.Blend(0);
            }
        } else {
            const bool a = p.kind == 20;
            s.x0 = RoundToInt(sx - (a ? 33.0f : 19.0f) * d);
            s.x1 = RoundToInt(static_cast<float>(s.x0) + (a ? 66.0f : 38.0f) * d);
            s.y0 = RoundToInt(sy - 8.0f * d);
            s.y1 = RoundToInt(sy + 8.0f * d);
            s.u0 = 0.0f;
            s.u1 = (a ? 64.0f : 40.0f) * kAtlas;
            s.v0 = (a ? 16.0f : 32.0f) * kAtlas;
            s.v1 = (a ? 32.0f : 48.0f) * kAtlas;
            sink.Sprite(s);
        }
    }
}

void DamagePopupTable::UnbindFollowPoints(const CCharMgr* owner) {
    if (!owner) return;
    std::lock_guard<std::mutex> hold(lock_);
    for (DamagePopup& p : slots_) {
        // An expired slot still holds its old pointers, so free slots are passed over before
        // follow can be read.
        if (p.kind == 0 || p.owner != owner) continue;
        // Turns the offset into a world point at the actor's present position; once follow is null
        // the projection uses it as it stands.
        if (p.follow) p.offset[0] += p.follow->x, p.offset[1] += p.follow->y, p.offset[2] += p.follow->z;
        p.follow = nullptr;
        p.owner = nullptr;
    }
}

void DamagePopupTable::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    for (DamagePopup& p : slots_) p = DamagePopup{};
}

int DamagePopupTable::LiveCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const DamagePopup& p : slots_) n += p.kind != 0;
    return n;
}

DamagePopup DamagePopupTable::At(int i) const {
    std::lock_guard<std::mutex> hold(lock_);
    // An index out of range gives a zeroed popup, which looks like a free slot.
    return i >= 0 && i < kDamagePopups ? slots_[i] : DamagePopup{};
}

namespace {

// Draws through the texture manager from the system atlas.
class AtlasPopupSink final : public PopupSpriteSink {
public:
    AtlasPopupSink(C3DKV2* kernel, int atlas) : kernel_(kernel), atlas_(atlas) {}
    void Sprite(const PopupSprite& s) override {
        TexMgr().DrawSprite(atlas_, s.x0, s.y0, s.x1, s.y1, s.u0, s.v0, s.u1, s.v1, 0.0f, s.alpha, 0.0f, s.colour,
                            0);
    }
    void Blend(int mode) override { kernel_->SetDrawState(0, mode); }

private:
    C3DKV2* kernel_;
    int atlas_;
};

}  // namespace

void UpdateDamagePopups() {
    CGame* game = CurrentGame();
    GameMain* gm = game ? game->gameMain : nullptr;
    // Without a field or camera nothing is stepped, so popups do not age in the meantime.
    if (!gm || !gm->camera) return;
    gm->damagePopups.Update(1, gm->camera->view, gm->camera->proj);
}

void DrawDamagePopups() {
    CGame* game = CurrentGame();
    GameMain* gm = game ? game->gameMain : nullptr;
    C3DKV2* k = TexMgr().Kernel();
    const int atlas = game ? game->setupTextures[0] : -1;
    if (!gm || !k || atlas < 0 || !TexMgr().IsUsed(atlas)) return;
    AtlasPopupSink sink(k, atlas);
    gm->damagePopups.Draw(sink, OverlayTint(*gm));
}
