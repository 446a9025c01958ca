#pragma once
// A table of NUL-terminated text cells addressed by (column, row), loaded
// from the .tbb binary twin of a .csv file or parsed from the CSV text.
//
// .tbb (little-endian): i32 columns, i32 rows, i32 text size S, S bytes of
// text, then one i32 offset per cell (cell (c, r) is entry c + r x columns)
// from the start of the text. Cells a row did not supply point at the text's
// last byte, which is always 0.
//
// The record owns no memory until loaded and frees nothing on its own:
// loaders Release (or Init a fresh record) before loading again.

#include <cstddef>
#include <cstdint>

class CSVBuffer {
public:
    char* text = nullptr;    // all cell texts; null when nothing is loaded
    int32_t textSize = 0;    // bytes in text
    int32_t columns = 0;
    int32_t rows = 0;
    char** cells = nullptr;  // columns x rows pointers into text

    // Zero the fields without freeing anything.
    void Init();
    // 1 on success; 0 when the file cannot be opened or is not a well-formed
    // table (the record is then left empty). fromBack: take the memory from
    // the back of the heap (the game always passes 1).
    int LoadBinary(const char* path, int fromBack = 1);
    // Same from bytes already in memory.
    int LoadBinaryFromMemory(const void* data, size_t size, int fromBack = 1);
    // Parses CSV text; 1 on success, 0 when the file cannot be opened.
    int LoadText(const char* path, int front = 0);
    int LoadTextFromMemory(const char* data, size_t size, int front = 0);
    // 1 when written, 0 when the file cannot be created or written.
    int SaveBinary(const char* path) const;
    int SaveText(const char* path) const;
    void Release();

    bool IsLoaded() const { return text != nullptr; }
    // True when the texts of the two tables differ (size, byte sum or hash).
    bool IsDifferent(const CSVBuffer& other) const;

    // Both 0 when nothing is loaded.
    void GetSize(int& outColumns, int& outRows) const;
    // The getters give null, 0, 0.0, 0 or an empty string when nothing is
    // loaded or (column, row) lies outside the grid.
    const char* GetCell(int column, int row) const;
    int GetInt(int column, int row) const;
    float GetFloat(int column, int row) const;
    int GetHex(int column, int row) const;
    // Copies the cell text with its terminator: 1, or 0 after storing "".
    int CopyCell(char* destination, int column, int row) const;
    // Bounded form: at most size - 1 characters, always terminated.
    int CopyCell(char* destination, size_t size, int column, int row) const;
};
