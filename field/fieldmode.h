#pragma once
// The field mode's frame callbacks as the shell registers them, and the
// shell-facing services of the field (button glyphs, icons).
#include <cstdint>

#include "app/game.h"
#include "field/fieldframe.h"

int UpdateField(CGame& game, int last, int first);
int EndFieldFrame(CGame& game, int flag, int);
int DrawFieldScene(CGame& game, int, int);
int DrawFieldOverlay(CGame& game, int, int);

// The 16 button glyph numbers of the text drawer, one per logical button,
// following the key configuration (field/buttonglyph.cpp).
void BuildButtonGlyphTable(CGame& game, uint32_t table[16]);
// Icon codes of the text drawer in the field (codes from 10,000 are large
// icons); nothing is drawn outside the field or while it has no icons.
void DrawFieldIcon(CGame& game, int code, int x, int y, float alpha, int size);
