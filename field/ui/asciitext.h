#pragma once
// Timer text (a frame count as a race clock) and the proportional ASCII font
// of "system/ascii2l.itp": 24 x 24 cells, 21 a row from code 32, with
// per-letter offsets, growth and alpha. Used by the loading screen, the
// field's timers and the text popups.
#include <cstdint>

#include "gfx/prim2d.h"

class C3DKV2;
class CGame;
class CTexMgr;

constexpr int kAsciiCell = 24;
constexpr int kAsciiCellsPerRow = 21;
constexpr int kAsciiFirst = 32;
constexpr int kAsciiCount = 96;  // codes 32..127

// Advance of a code at scale 1; 0 for codes outside 32..127 (not drawn).
int AsciiAdvance(int code);

// Writes the clock text of a frame count (30 frames a second) into buffer,
// at most 11 bytes with the terminator: "m:ss:hh", "%3d" minutes when
// padded, "/" first when slash is set, dashes for a negative count.
void FormatTimerText(char* buffer, int frames, int padded, int slash);

// Lays the text out as sprite corner pairs (two vertices per drawn glyph,
// texel coordinates of the sheet) into out, which has room for two vertices
// per byte of the text. The arrays are optional and step with every byte;
// offsets use their low 16 bits. Returns the total advance; *glyphs gets the
// number of glyphs laid out.
int LayoutAsciiText(int x, int y, float scale, uint32_t colour, const char* text, const int32_t* xOffsets,
                    const int32_t* yOffsets, const float* growth, const uint8_t* alphas, PackedTexVertex2D* out,
                    int* glyphs);

// Draws the text with the sheet in slot (one sprite call from the kernel's
// frame memory) and returns its advance. An empty text draws nothing and
// gives 0; without a sheet (negative slot) nothing is drawn.
int DrawAsciiText(CTexMgr& textures, C3DKV2* kernel, int slot, int x, int y, float scale, uint32_t colour,
                  const char* text, const int32_t* xOffsets = nullptr, const int32_t* yOffsets = nullptr,
                  const float* growth = nullptr, const uint8_t* alphas = nullptr);
// Slot of the game's ASCII sheet (a system texture of the global object).
constexpr int kAsciiSheetIndex = 6;
int AsciiSheet(const CGame& game);
// The same with the game's system sheet.
int DrawAsciiText(CGame& game, int x, int y, float scale, uint32_t colour, const char* text,
                  const int32_t* xOffsets = nullptr, const int32_t* yOffsets = nullptr,
                  const float* growth = nullptr, const uint8_t* alphas = nullptr);

// Sum of the scaled advances of the codes the font has.
int GetAsciiTextWidth(const char* text, float scale);

// Formats a frame count and draws it with the system sheet.
int DrawTimerText(CGame& game, int x, int y, float scale, uint32_t colour, int frames, int padded, int slash);

// A three-piece bar of height 8 from the sheet in slot: 8-texel left cap,
// stretched middle, 16-texel right cap; the width is at least 32.
int DrawFrameBar(CTexMgr& textures, int slot, int x, int y, int width, uint32_t colour, float alpha);
