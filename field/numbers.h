#pragma once
// Number sprites of the battle sheet, the HUD's window frames and the small
// draw helpers the field's 2D layers share. The quad builders are apart from
// the draws so that the layout can be checked without a device.
#include <cstdint>
#include <vector>

#include "gfx/prim2d.h"
#include "image/texmgr.h"

// One style of the number sheet: cells 16 high; the advance is narrower than
// the cell in the wide styles, so neighbouring digits overlap.
struct NumberStyle {
    float cellWidth, advance, sheetX, sheetY;
    int minusCell, plusCell;
};
// Styles 0..2 and 4..6 (4..6 pad with zeros); null for 3, above 6 or below 0.
const NumberStyle* GetNumberStyle(int style);

// The quads of a number right-aligned in width digits (two corners each);
// empty for a style that draws nothing.
std::vector<TexVertex2D> BuildNumberQuads(int style, float x, float y, int32_t value, int width, float alpha,
                                          uint32_t colour);
// The quads of a short text: digits, signs, "/" (styles 1 and 5) and ":"
// (styles 2 and 6); any other character is an invisible quad that still
// takes its advance.
std::vector<PackedTexVertex2D> BuildNumberTextQuads(int style, float x, float y, const char* text, float alpha,
                                                    uint32_t colour);
// The nine-piece cell of a window frame; corners given right to left or
// bottom to top mirror the skin.
SliceRecord BuildWindowFrameCell(int style, float x0, float y0, float x1, float y1);

// The 96-byte parameter record of the 2D draws: zero, both scales 1.
struct DrawParams2D {
    float scaleX, scaleY;
    uint8_t rest[88];
};
static_assert(sizeof(DrawParams2D) == 96);
DrawParams2D* InitDrawParams(DrawParams2D* record);
float CeilF(float v);
// Each 8-bit channel times the factor's channel / 255, truncated.
void ModulateColor(uint32_t* colour, uint32_t factor);
