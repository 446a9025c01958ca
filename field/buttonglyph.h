#pragma once
// Button glyphs: which picture the message renderer draws for each of the 16
// logical button codes, following the current key configuration.
#include <cstdint>

class ButtonMap;

// The default glyph of each button code; -1 for codes without one.
extern const int kDefaultButtonGlyph[16];

// Fills 16 glyph numbers from the defaults and the physical buttons the map
// has the logical ones on.
void BuildButtonGlyphTable(const ButtonMap& map, uint32_t table[16]);
