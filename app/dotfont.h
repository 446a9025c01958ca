#pragma once
// A 5 x 7 dot face (capitals, digits, a little punctuation) for the shell's
// own texts: the sample data's drawn labels and the tools' captions.
#include <cstdint>

struct DotGlyph {
    char c;
    uint8_t rows[7];  // bit 4 is the leftmost dot
};

// The rows of a character (lower case folds to capitals), or null.
const uint8_t* DotGlyphRows(char c);
