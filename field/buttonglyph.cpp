#include "field/buttonglyph.h"

#include "app/game.h"
#include "app/padstate.h"
#include "field/fieldmode.h"

const int kDefaultButtonGlyph[16] = {0, 3, 2, 1, 8, 10, 9, 11, 5, 4, 7, 6, -1, -1, -1, -1};

void BuildButtonGlyphTable(const ButtonMap& map, uint32_t table[16]) {
    for (int i = 0; i < 16; ++i) {
        const int d = kDefaultButtonGlyph[i];
        if (d < 0) {
            table[i] = static_cast<uint32_t>(i);
            continue;
        }
        // The glyph drawn for a logical button is the one whose default
        // button is where that logical button now sits.
        const int physical = map.GetButton(d);
        int glyph = d;
        for (int j = 0; j < 16; ++j) {
            if (kDefaultButtonGlyph[j] == physical) {
                glyph = j;
                break;
            }
        }
        table[i] = static_cast<uint32_t>(glyph);
    }
}

void BuildButtonGlyphTable(CGame& game, uint32_t table[16]) { BuildButtonGlyphTable(game.buttonMap, table); }
