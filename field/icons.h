#pragma once
// Icon cells of the item, skill and large icon sheets, the small glyphs of
// the system sheet, and the overhead gauges as a list of draw operations
// (the draws in field/icons.cpp execute them).
#include <cstdint>
#include <vector>

#include "core/mathlib.h"

class CCharMgr;
class GameMain;

// A textured square: texture coordinates 0..1 of the cell and its size.
struct IconCell {
    int sheet = -1;  // item sheet 0/1, large texture n; -1 draws nothing
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Item icon n (0..511): sheet n / 256, a 16 x 16 grid.
IconCell ItemIconCell(int icon);
// Skill icon n: 48-texel cells, 10 per row, on a 512-texel sheet.
IconCell SkillIconCell(int icon);
// Large icon n: texture n / 16, a 4 x 4 grid.
IconCell LargeIconCell(int icon);
// Small glyph of the system sheet; wide glyphs (6, 7) take two cells.
struct GlyphCell {
    float u = 0, v = 0;
    int cells = 1;
};
GlyphCell SmallGlyphCell(int type);
// The colour's alpha byte masked by alpha 0..1 (clamped): colour AND (a << 24 OR 0xFFFFFF).
uint32_t IconColour(uint32_t colour, float alpha);

// What the overhead gauges read of one actor.
struct GaugeSource {
    float hp = 0, maxHp = 0;
    int kind = 0;                   // 1 party, 4 monster; bit 8 counts as a monster's
    bool party = false;             // a party character (its countdown word counts)
    bool subPart = false;
    int partKind = 0;               // the HP mode word the part keeps from its set entry
    bool lockOnTarget = false;      // the HUD panel shows its HP
    float conditions[15] = {};
    int32_t countdown = 0;          // the countdown word, full at 240
    int32_t hpBarCounter = 0;
    uint8_t stunned = 0, broken = 0, charge = 0;
    int32_t stunValue = 0, stunMax = 0, breakValue = 0;
};

// One draw of the gauges: a flat rectangle, a sprite of the system sheet
// (texel corners) or a large icon.
struct GaugeOp {
    enum Kind { kRect, kSprite, kLargeIcon } kind = kRect;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // screen corners (icons: x0, y0 only)
    uint32_t rgb = 0;                        // rectangles
    int alpha = 255;                         // 0..255
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;   // sprite texels
    int icon = -1;
};

// The gauges of the source with its anchor projected to (ax, ay) in the
// 960 x 544 screen; frame: CGame's frame counter (the full countdown blinks);
// hudOff: the kernel's HUD-off bit 8 (hides the break sprite).
std::vector<GaugeOp> BuildActorGauges(const GaugeSource& s, float ax, float ay, uint32_t frame, bool hudOff);

// A running condition of a sub-part other than 2 and 3 moves to its owner.
void HandConditionsToOwner(float (&part)[15], float (&owner)[15]);

// Screen point (960 x 544) of a world point; false behind the eye.
bool ProjectGaugeAnchor(const Vector4& point, const Matrix4& view, const Matrix4& projection, float* ax, float* ay);


// The large icon textures (16 icons each), loaded with the field.
struct FieldIconTextures {
    static constexpr int kLarge = 2;
    int32_t large[kLarge] = {-1, -1};
    void Load();
    void Release();
};

// A texture under the data root; -1 when it cannot be loaded.
int LoadFieldTexture(const char* relative);
