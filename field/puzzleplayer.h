#pragma once
// The puzzle mini-game: a 2D screen over the field showing a board and the
// pieces of one puzzle of the table (jigsaw, toggle grid, scale, dial),
// played by touch (the mouse) or the pad. Solving sets the puzzle's result
// flag; the screen closes itself 60 steps later.
#include <cstdint>

#include "field/puzzletable.h"

class CGame;
class CTexMgr;
class C3DKV2;
class GameMain;

struct PuzzlePiece {
    const PuzzlePieceDef* def = nullptr;
    int32_t texture = -1;
    int32_t snap = 0;       // 1..15 while snapping into place
    int32_t glow = 0;       // 1..59, then loops 30..59
    int32_t highlight = 0;  // 0..4
    int32_t flip = 0;       // 1..4 while a flip runs
    int32_t width = 0, height = 0;
    int32_t available = 0;
    int32_t solved = 0;
    float x = 0, y = 0;
    float angle = 0;
    float dragAngle = 0;  // the angle when the current drag began
    int32_t flipped = 0;
    int32_t held = 0;  // 0 free, 1 carried; scale: 2 falling onto the pan
    int32_t tray = 0;  // 0 on the board, 1 in the tray, 2 carried over the tray
};

struct PuzzlePlayer {
    CGame* game = nullptr;
    CTexMgr* textures = nullptr;
    C3DKV2* kernel = nullptr;
    GameMain* field = nullptr;
    const PuzzleTable* table = nullptr;
    const PuzzleInfo* info = nullptr;
    PuzzlePiece* pieces = nullptr;  // "PUZPIECE"; null for a puzzle without pieces
    int32_t pieceCount = 0;
    int32_t running = 0;
    int32_t boardTexture = -1;
    int32_t selected = -1;
    int32_t completion = 0;
    int32_t closing = 0;
    int32_t savedMusic = 0;
    int32_t savedMusicState = 0;
    float ringAngle = 0;
    int32_t pulse = 0;
    float balance = 0;
    uint8_t touchModeSeen = 0;
    int32_t padHolding = 0;
    int32_t cursor = 0;
    float turnFrom = 0, turnTo = 0;
    int32_t turnStart = 0;
};

// Binds the player to the game, its texture manager, kernel and table.
void InitPuzzlePlayer(PuzzlePlayer& player, CGame& game);
// 1 when the puzzle of that id opened; 0 (alert) when the table has none.
int StartPuzzle(PuzzlePlayer& player, int32_t id);
// One logic step: 1 while closing and in a step where every piece is solved.
int UpdatePuzzle(PuzzlePlayer& player);
void DrawPuzzle(PuzzlePlayer& player);
void ClosePuzzle(PuzzlePlayer& player);
inline int IsPuzzleRunning(const PuzzlePlayer& player) { return player.running; }

// Scale puzzle sums: total weight W, target M and placed weight P.
struct PuzzleScaleSums {
    int32_t total = 0, target = 0, placed = 0;
};
PuzzleScaleSums SumScaleWeights(const PuzzlePlayer& player);
// Top line of the pan in 480 x 272 units.
float PuzzlePanTop(const PuzzlePlayer& player, const PuzzleScaleSums& sums);

// The current game's player (null without a game): the field step and the
// script command reach it through these.
PuzzlePlayer* CurrentPuzzlePlayer();
