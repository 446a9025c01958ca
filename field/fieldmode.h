#pragma once
// The field game mode as the shell starts and ends it. The field itself
// (maps, characters, events) is not built: this mode shows a placeholder
// screen, counts play time, and hands back to the title when cancel is
// pressed (or after a set number of steps, for unattended runs).
#include <cstdint>

#include "app/game.h"

class FieldMode {
public:
    FieldMode(CGame& game, int difficulty);
    int Update(int last, int first);
    void Draw();

    CGame& game;
    FieldState state;
    int32_t difficulty;
    uint32_t steps = 0;
    bool returnToTitle = false;
};

// Steps after which the placeholder returns by itself (0: never).
void SetFieldAutoReturn(uint32_t steps);

void StartFieldMode(CGame& game, int difficulty);
int UpdateField(CGame& game, int last, int first);
int EndFieldFrame(CGame& game, int, int);
int DrawFieldScene(CGame& game, int, int);
int DrawFieldOverlay(CGame& game, int, int);

// The 16 button glyph numbers of the text drawer, one per logical button,
// following the key configuration (field/buttonglyph.cpp).
void BuildButtonGlyphTable(CGame& game, uint32_t table[16]);
// Icon codes of the text drawer in the field (codes from 10,000 are large
// icons); nothing is drawn outside the field or while it has no icons.
void DrawFieldIcon(CGame& game, int code, int x, int y, float alpha, int size);
