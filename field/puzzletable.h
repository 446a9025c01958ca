#pragma once
// The puzzle table "text/puzzle.dat": puzzles (PuzzleInfo), their piece
// definitions (PuzzlePieceDef) and a name area of image names, loaded whole
// into one block at set-up and kept until CGame is released.
//
// File (little-endian): "ZUMPUZZH", a zero word, version, info count, and the
// offsets of the name area, the piece array and the info array; then the
// three areas. Pieces are 48 bytes, infos 40.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kPuzzleHeaderSize = 32;
constexpr size_t kPuzzlePieceSize = 48;
constexpr size_t kPuzzleInfoSize = 40;

struct PuzzleHeader {
    char magic[8];
    int32_t zero;
    int32_t version;
    int32_t infoCount;
    int32_t namesOffset;
    int32_t piecesOffset;
    int32_t infosOffset;
};
static_assert(sizeof(PuzzleHeader) == kPuzzleHeaderSize, "puzzle header is 32 bytes");

enum PuzzleOption : int32_t {
    kPuzzleRotate = 0x01,
    kPuzzleFlip = 0x02,
    kPuzzleTouchPick = 0x04,
    kPuzzleTouchSelect = 0x08,
    kPuzzleTwist = 0x10,
};

enum PuzzleType : int32_t {
    kPuzzleJigsaw = 0,
    kPuzzleToggle = 1,
    kPuzzleScale = 2,
    kPuzzleDial = 3,
};

struct PuzzleInfo {
    int32_t id;
    int32_t nameOffset;  // board image, "puzzle/%s.itp"
    int32_t resultFlag;
    int32_t options;
    int32_t pieceCount;
    int32_t firstPiece;
    int32_t startAtTarget;
    int32_t type;  // 0 jigsaw, 1 toggle grid, 2 scale, 3 dial
    int32_t judged;
    int32_t ownMusic;
};
static_assert(sizeof(PuzzleInfo) == kPuzzleInfoSize, "puzzle info is 40 bytes");

struct PuzzlePieceDef {
    int32_t availableFlag;  // -1 always available
    int32_t nameOffset;
    int32_t pivotX, pivotY;
    int32_t hitLeft, hitTop, hitRight, hitBottom;
    int32_t ringInner, ringOuter;
    int32_t targetX, targetY;
};
static_assert(sizeof(PuzzlePieceDef) == kPuzzlePieceSize, "puzzle piece is 48 bytes");

// The holder in CGame: all null when there is no table.
struct PuzzleTable {
    uint8_t* block = nullptr;
    const PuzzleHeader* header = nullptr;
    const char* names = nullptr;
    const PuzzlePieceDef* pieces = nullptr;
    const PuzzleInfo* infos = nullptr;
    // Bounds of what the file really holds.
    uint32_t size = 0;
    uint32_t namesSize = 0;
    int32_t pieceCount = 0;
    int32_t infoCount = 0;
};

// Clears the holder and loads the table from path; the result is ignored by set-up.
int InitPuzzleTable(PuzzleTable& table, const char* path);
// 1 when loaded; 0 (holder empty) for a missing file, a foreign magic,
// areas that do not lie inside the file, an info whose pieces leave the
// piece array, or a name offset outside the name area or without its end.
int LoadPuzzleTable(PuzzleTable& table, const char* path);
// The same over bytes in memory (tools, fuzzing).
int LoadPuzzleTableFromMemory(PuzzleTable& table, const uint8_t* data, size_t size);
void ReleasePuzzleTable(PuzzleTable& table);

// First info in file order with that id; null when none.
const PuzzleInfo* FindPuzzleInfo(const PuzzleTable& table, int32_t id);
// Piece n of the piece array; null outside it.
const PuzzlePieceDef* GetPuzzlePiece(const PuzzleTable& table, int32_t index);
// Name at an offset of the name area; null outside it.
const char* GetPuzzleName(const PuzzleTable& table, int32_t offset);
