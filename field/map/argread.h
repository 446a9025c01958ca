#pragma once
// Reading an arrangement text (shared by the section loader and the line
// reader): the two reading modes over the text-data service and the fixed
// field buffers every read reuses.
#include <cstdint>
#include <string>
#include <vector>

class CGame;
class GameMain;
class ScrOperatorBase;
struct MapScene;
class ArgLoader;

constexpr int kArgFieldCount = 20;
constexpr int kArgFieldSize = 256;
constexpr int kArgKeywordSize = 512;

struct ArgFields {
    char text[kArgFieldCount][kArgFieldSize];
    void Clear();
    void Fill(const char* value);
};

struct ArgReader {
    ScrOperatorBase* ops = nullptr;
    int set = -1;
    int32_t slot = -1;
    const char* text = nullptr;
    const char* end = nullptr;  // the text's end (its NUL excluded)

    // Reads the next n fields wherever they stand, stopping at limit (null:
    // the text's end). Unreached buffers keep their contents but the first,
    // which is emptied. The position after the last field read; null when
    // the text (or the limit) ran out.
    const char* FreeRead(const char* pos, const char* limit, char* buffers, int fieldSize, int n) const;
    // Reads at most n fields, ending after the current line's break. A
    // buffer the line break fell into gets fill (the other unreached ones
    // keep their contents). Position after the read; null at the text's end.
    const char* LineRead(const char* pos, char* buffers, int fieldSize, int n, const char* fill) const;
    int32_t Int(const char* field) const;
    float Float(const char* field) const;
};

// True for a field that holds a line break (a line read's end).
bool IsLineBreakField(const char* field);

// An [ARRANGEMENT] line as split: its keyword's number and its fields, each
// ended by a NUL (the empty ones after the last field left out).
struct ArgLineRecord {
    int16_t keyword = 0;
    std::string fields;
};

// What the line reader needs of the load.
struct ArgLoadContext {
    CGame* game = nullptr;
    GameMain* gm = nullptr;
    ArgLoader* loader = nullptr;
    MapScene* scene = nullptr;
    ArgReader reader;
    ArgFields fields;
    bool sceneReloaded = false;  // this load reloaded the map scene
    // The lines split as they are read (a load the loader keeps), or the
    // lines of an unchanged text split before (a re-entry): no tokenizing.
    std::vector<ArgLineRecord>* recordLines = nullptr;
    const std::vector<ArgLineRecord>* replayLines = nullptr;
};

// The [ARRANGEMENT] body from pos (field/map/arglines.cpp).
void ReadArrangementLines(ArgLoadContext& ctx, const char* pos);
