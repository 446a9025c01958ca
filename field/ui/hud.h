#pragma once
// The field HUD: the draw lists CGame::PrepareHud fills once a step (party
// rows, leader frame, gold, level, HP, experience line, SP dial, EX gauge,
// skill diamond, boss gauge) and what CGame::DrawHud draws straight away
// (the minimap disc, markers, dots, navigation mark, party marks, the map
// view's height gauge and the day clock). In the 960 x 544 layout, but the
// map view's (layout 2), which spans the screen in 480 x 272 units; sprites
// are corner pairs with texel coordinates. Main thread.
#include <cstdint>

#include "gfx/prim2d.h"

class CGame;
class GameMain;

// A fixed-size vertex list; a list PrepareHud leaves alone has count 0.
template <int N>
struct HudList {
    static constexpr int kCapacity = N;
    TexVertex2D v[N] = {};
    int32_t count = 0;
    // A rectangle as two corners; dropped when the list is full.
    bool Rect(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t rgb, int alpha);
    bool Point(float x, float y, float u, float v, uint32_t rgb, int alpha);
};

struct HudBatch {
    int32_t texture = -1;
    int32_t count = 0;  // vertices (2)
    int32_t first = 0;
};

struct HudLists {
    HudList<16> plates;  // character plates and attribute icons, one batch each
    HudBatch batches[8];
    int32_t batchCount = 0;
    HudList<80> pulse;        // untextured, additive: the low-HP pulse
    HudList<210> atlas;       // the HUD atlas: frames, labels, digits, bars, boss gauge
    HudList<4> glow;          // atlas, additive: full-HP glow, full-EX blink
    HudList<10> spPie;        // atlas fan: the SP dial
    HudList<11> spBlink;      // atlas fan, additive: the dial's whole tenths
    HudList<64> skills;       // skill sheet: slot backdrops and icons
    HudList<32> skillGlow;    // skill sheet, additive: the slot flash
    HudList<64> backdrops;    // untextured: experience line, cost backdrops
    HudList<74> costDigits;   // atlas: skill costs
    int32_t ready = 0;
    void Clear();
};

// What the HUD keeps from frame to frame (in GameMain).
struct HudState {
    HudLists lists;
    float minimapFade = 0.0f;
    float clockGlow = 1.0f;
    int32_t clockTicks = -1;  // the tick count the cached hour was made from
    int32_t clockHour = 8;
};

// The draws of CGame::DrawHud, so tests record a frame without a device.
class HudCanvas {
public:
    virtual ~HudCanvas();
    // A kernel draw state (blend 0, addressing 1, alpha test 2, depth write 5,
    // culling 6, depth test 7, depth function 8).
    virtual void State(int type, int a, int b = 0) = 0;
    // Rectangles by corner pairs; slot < 0 untextured.
    virtual void Sprites(int slot, const TexVertex2D* v, int rects) = 0;
    // One triangle fan; slot < 0 untextured.
    virtual void Fan(int slot, const TexVertex2D* v, int n) = 0;
    // A textured rectangle (u, v as fractions), turned by angle about its centre.
    virtual void Rect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      float alpha, float angle, uint32_t rgb) = 0;
    // Cell n of an 8 x 8 icon sheet into the rectangle.
    virtual void SheetIcon(int slot, int cell, float x0, float y0, float x1, float y1, float alpha) = 0;
    // The shadowed message font; TextWidth at that scale.
    virtual void Text(int x, int y, float scale, uint32_t argb, const char* text) = 0;
    virtual int TextWidth(const char* text, float scale) = 0;
};

// The textures the HUD reads, by the shell's or the tools' slots (-1 none).
struct HudTextures {
    int atlas = -1, plates = -1, skills = -1, mapIcons = -1, minimap = -1;
    int minimapWidth = 512, minimapHeight = 512;   // the minimap texture's size
    int usedWidth = 128, usedHeight = 128;         // the part the raster drew
};
HudTextures HudTexturesOf(const CGame& game);

// Fills gm's lists from the party, the leader, the skills, the gauges and
// the boss; the plate batches name their sheets from textures.
void PrepareHudLists(CGame& game, GameMain& gm, const HudTextures& textures);
// Draws the minimap, marks and clock; 1 when it drew, 0 hidden or fading.
int DrawHudOn(CGame& game, GameMain& gm, HudCanvas& canvas, const HudTextures& textures);
// The overlay's HUD lists in their order (plates, pulse, atlas, SP pie,
// glow, SP blink pie, skills, skill glow, backdrops, cost digits).
void DrawHudLists(const HudLists& lists, HudCanvas& canvas, const HudTextures& textures, uint32_t tint);

// The colour every overlay draw is modulated with (ARGB).
uint32_t OverlayTint(const GameMain& gm);
// The field scene's layout 1..4 (0 before the first draw counts as 1).
int ViewLayout(const CGame& game);
// Hour shown by the clock for a tick count: h = ticks / 900 + 8, H = h + 2
// less 24 from 24 on.
int ShownHour(int32_t ticks);
// The map shift (game flags 532, 533) the HUD places marks with; see DrawHudOn.
void MapShift(GameMain& gm, int* x, int* y);

// The device canvas: the texture manager's 2D draws.
class DeviceHudCanvas : public HudCanvas {
public:
    explicit DeviceHudCanvas(CGame& game) : game_(game) {}
    void State(int type, int a, int b) override;
    void Sprites(int slot, const TexVertex2D* v, int rects) override;
    void Fan(int slot, const TexVertex2D* v, int n) override;
    void Rect(int slot, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float alpha,
              float angle, uint32_t rgb) override;
    void SheetIcon(int slot, int cell, float x0, float y0, float x1, float y1, float alpha) override;
    void Text(int x, int y, float scale, uint32_t argb, const char* text) override;
    int TextWidth(const char* text, float scale) override;

private:
    CGame& game_;
};
