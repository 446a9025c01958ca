#pragma once
// Damage popups: the numbers and the two short words that jump out of a
// character when it is hit, healed or hurt by a condition, and then fade.
// A fixed table of 128 slots in the field-mode object; a slot is free while
// its kind is 0. Additions come from any thread (the per-actor passes run on
// the workers), so the slot search and fill, the update and the draw walk
// hold the table's lock.
#include <cstdint>
#include <mutex>

#include "core/mathlib.h"

class CCharMgr;

constexpr int kDamagePopups = 128;
// Screen x of a popup no update has projected yet.
constexpr float kPopupUnprojected = -9999999.0f;

struct DamagePopup {
    int32_t kind;           // 0 free
    int32_t value;          // the number shown
    float offset[3];        // from the follow point, or the world point without one (z up)
    const Vector4* follow;  // position the popup travels with, or null
    CCharMgr* owner;        // the actor the follow point belongs to, or null
    float alpha;
    float colour[3];        // 0..1
    float screen[2];        // projected point plus the screen offset
    float screenOffset[2];  // y carries the bounce or rise
    float size;
    float scale;
    int32_t age;  // logic steps since creation
};

// One sprite of the popups' draw, cut from the system atlas (256 x 256).
struct PopupSprite {
    int x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float alpha;
    uint32_t colour;  // ARGB
};

// What the popup draw asks of the renderer; the game's sink draws through
// the texture manager, tests record.
class PopupSpriteSink {
public:
    virtual ~PopupSpriteSink() = default;
    virtual void Sprite(const PopupSprite& s) = 0;
    // 0 alpha blending, 1 additive.
    virtual void Blend(int mode) = 0;
};

class DamagePopupTable {
public:
    // Takes the free slot with the lowest index; dropped silently when all
    // 128 are taken.
    void Add(int kind, int value, float x, float y, float z, float size, const Vector4* follow, CCharMgr* owner,
             float red, float green, float blue);
    // Advances every slot steps times and projects the live ones.
    void Update(int steps, const Matrix4& view, const Matrix4& projection);
    // Every projected live popup, in slot order, tinted by the HUD tint (ARGB).
    void Draw(PopupSpriteSink& sink, uint32_t tint) const;
    // The actor goes away: its popups stay where it was last and fade there.
    void UnbindFollowPoints(const CCharMgr* owner);
    // Frees every slot.
    void Clear();
    int LiveCount() const;
    // A copy of a slot (tests and tools).
    DamagePopup At(int i) const;

private:
    void StepOnce(const Matrix4& view, const Matrix4& projection);
    DamagePopup slots_[kDamagePopups] = {};
    mutable std::mutex lock_;
};

// The digits of value centred on (x, y), least significant first and
// rightmost; quads digitWidth wide advancing by advance. Returns the number
// of digits drawn.
int DrawPopupDigits(PopupSpriteSink& sink, int value, float x, float y, float digitWidth, float advance, float uLeft,
                    float vTop, float uRight, float vBottom, float alpha, uint32_t colour);

// The field's calls: the running game's table, with the field camera.
void UpdateDamagePopups();
void DrawDamagePopups();
