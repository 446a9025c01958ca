/*
 * Holds a table as one block of zero-terminated strings plus a row-major array of pointers into
 * it. LoadTbb reads the binary form, whose offsets become those pointers; ParseCsv builds the same
 * layout from text by running CsvParser twice, first to measure and then to fill. Both set the
 * table's fields last, so a failed load leaves the table empty, as it was cleared beforehand. Cell
 * readers go through GetCell for their bounds, and the pointers it returns last until the table is
 * released.
 */
#include "core/csvbuffer.h"
#include "core/bytes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

constexpr int kHeaderSize = 12;

// Sizes arrive as 64 bits and are held to kCoreMallocMax before the cast, so a large product is
// refused instead of being cut to a small 32-bit size.
void* TableAlloc(uint64_t size, bool back) {
    if (size == 0 || size > kCoreMallocMax) return nullptr;
    const uint32_t n = static_cast<uint32_t>(size);
    return back ? CoreMallocBack(n) : CoreMalloc(n, "CSVBuffer");
}

// Reads a .tbb of fileSize bytes through read(dst, n) -> bytes read. Every
// size, count and offset is checked against the file before it is used; on
// any fault nothing stays allocated and the table is left empty.
template <class ReadFn>
int LoadTbb(CSVBuffer& t, int64_t fileSize, ReadFn read, bool back) {
    t.Init();
    uint8_t head[kHeaderSize];
    if (fileSize < kHeaderSize || read(head, kHeaderSize) != kHeaderSize) return 0;
    const int32_t columns = ReadI32LE(head), rows = ReadI32LE(head + 4), size = ReadI32LE(head + 8);
    if (columns < 0 || rows < 0 || size < 0) return 0;
    const uint64_t count = uint64_t(columns) * uint64_t(rows);
    // Each cell needs a 4-byte offset in the file, so a 100-byte file can hold 25 cells at most.
    // The bound also keeps the byte counts computed below from overflowing.
    if (count > uint64_t(fileSize) / 4) return 0;
    // The file holds the header, the text and one offset per cell; stored
    // files may carry padding after them.
    if (uint64_t(fileSize) < uint64_t(kHeaderSize) + uint64_t(size) + 4 * count) return 0;
    // An offset needs at least one text byte to point at.
    if (count > 0 && size == 0) return 0;
    if (count * sizeof(char*) > kCoreMallocMax) return 0;

    // A table without text still gets one zero byte, because a null text means "no table" to
    // GetSize and GetCell.
    char* text = static_cast<char*>(TableAlloc(size ? uint64_t(size) : 1, back));
    if (!text) return 0;
    text[0] = 0;
    char** cells = nullptr;
    int32_t* offsets = nullptr;
    // Captures by reference, so it frees whatever has been allocated by the time it is called; its
    // 0 is the loader's own failure result.
    auto fail = [&]() {
        if (offsets) CoreFree(offsets);
        if (cells) CoreFree(cells);
        CoreFree(text);
        return 0;
    };
    if (read(text, uint32_t(size)) != uint32_t(size)) return fail();
    // Every cell must end inside the text.
    if (size > 0 && text[size - 1] != 0) return fail();
    if (count > 0) {
        cells = static_cast<char**>(TableAlloc(count * sizeof(char*), back));
        offsets = static_cast<int32_t*>(TableAlloc(count * 4, back));
        if (!cells || !offsets) return fail();
        if (read(offsets, uint32_t(count * 4)) != uint32_t(count * 4)) return fail();
        for (uint64_t i = 0; i < count; ++i) {
            // The offsets were read as raw file bytes, so they are decoded here whatever the
            // host's byte order.
            const int32_t off = ReadI32LE(reinterpret_cast<const uint8_t*>(offsets + i));
            // As the last text byte is zero, a start inside the text is enough for the string to
            // end inside it too.
            if (off < 0 || off >= size) return fail();
            cells[i] = text + off;
        }
        CoreFree(offsets);
    }
    t.text = text;
    t.textSize = size;
    t.columns = columns;
    // Rows without a column hold no cell, and nothing in the file stands
    // behind their count: such a table is empty (a stated two thousand
    // million of them would only make every reader walk nothing).
    t.rows = columns > 0 ? rows : 0;
    t.cells = cells;
    return 1;
}

// CSV parser: one pass that either counts (text null) or fills the table.
struct CsvParser {
    const uint8_t* p;
    const uint8_t* end;
    // counting results
    int64_t maxColumns = 0;
    int64_t rowCount = 0;
    int64_t size = 0;
    // filling
    char* text = nullptr;
    char** cells = nullptr;
    int64_t columns = 0;
    // The empty string that stands in for the cells a short row lacks, so readers get "" there and
    // not null.
    char* shared = nullptr;
    char* w = nullptr;
    int64_t col = 0;
    bool rowStarted = false;

    bool Filling() const { return text != nullptr; }
    // Only notes where the next string will start. When there are no cells at all, columns is 0
    // and the null array is not touched.
    void BeginCell() {
        if (Filling() && col < columns) cells[rowCount * columns + col] = w;
    }
    void Put(uint8_t b) {
        ++size;
        if (Filling()) *w++ = static_cast<char>(b);
    }
    void EndCell() {
        // The terminator counts towards the text size in both passes, which keeps the measured
        // block large enough for the filled one.
        ++size;
        if (Filling()) *w++ = 0;
        ++col;
    }
    // Widens the table to the longest row seen and, when filling, points the rest of a shorter row
    // at shared.
    void EndRow() {
        if (col > maxColumns) maxColumns = col;
        if (Filling())
            for (int64_t c = col; c < columns; ++c) cells[rowCount * columns + c] = shared;
        ++rowCount;
        col = 0;
        rowStarted = false;
    }
    static bool LineEnd(uint8_t b) { return b == '\r' || b == '\n'; }

    // States: 0 at the start of a cell, 1 inside quotes, 2 in an unquoted cell, 3 after a line
    // end, 4 after a closing quote. Both passes must take the same path through the bytes, so
    // nothing here may depend on Filling beyond the writes themselves.
    void Run() {
        int state = 0;
        while (p < end) {
            const uint8_t b = *p;
            switch (state) {
                case 3:
                    // Swallows the LF of a CRLF and any blank lines after a row. The first other
                    // byte is not consumed, but looked at again in state 0.
                    if (LineEnd(b)) {
                        ++p;
                    } else {
                        state = 0;
                    }
                    break;
                case 0:
                    rowStarted = true;
                    if (b == '"') {
                        BeginCell();
                        state = 1;
                        ++p;
                    } else if (b == ',') {
                        BeginCell();
                        EndCell();
                        ++p;
                    } else if (LineEnd(b)) {
                        // Reached after a trailing comma, which adds no cell: "a,b," is two cells,
                        // while "a,,b" is three with an empty one between. A line end at the very
                        // start of the data gives a row without cells.
                        EndRow();
                        state = 3;
                        ++p;
                    } else {
                        BeginCell();
                        state = 2;  // the byte is taken by the unquoted cell
                    }
                    break;
                case 1:
                case 2:
                    if (b >= 0x80) {  // a double-byte character is never a separator
                        Put(*p++);
                        if (p < end) Put(*p++);
                    } else if (state == 1 && b == '"') {
                        // The cell is complete at its closing quote, so the comma or line end that
                        // follows in state 4 must not end it again.
                        EndCell();
                        state = 4;
                        ++p;
                    } else if (state == 2 && b == ',') {
                        EndCell();
                        state = 0;
                        ++p;
                    } else if (state == 2 && LineEnd(b)) {
                        EndCell();
                        EndRow();
                        state = 3;
                        ++p;
                    } else {
                        Put(*p++);
                    }
                    break;
                case 4:
                    if (b == ',') {
                        state = 0;
                        ++p;
                    } else if (LineEnd(b)) {
                        EndRow();
                        state = 3;
                        ++p;
                    } else {
                        // Dropped after the closing quote (still counted in the text size).
                        const int n = (b >= 0x80 && p + 1 < end) ? 2 : 1;
                        // For "a"xyz the size grows by 2 for the cell and by 3 for the dropped
                        // bytes, but only 2 bytes are written; the rest of the block keeps its
                        // zeros.
                        size += n;
                        p += n;
                    }
                    break;
            }
        }
        // Ends a last line that has no line end. In state 0 rowStarted tells "a," at the end of
        // the data, which still owes its row, from empty data, which has none.
        if (state == 1 || state == 2) {
            EndCell();
            EndRow();
        } else if (state == 4 || (state == 0 && rowStarted)) {
            EndRow();
        }
    }
};

int ParseCsv(CSVBuffer& t, const uint8_t* data, size_t length, bool back) {
    CsvParser count{data, data + length};
    count.Run();
    const uint64_t cellCount = uint64_t(count.maxColumns) * uint64_t(count.rowCount);
    if (count.size > int64_t(kCoreMallocMax) || cellCount * sizeof(char*) > kCoreMallocMax) return 0;

    const uint64_t size = uint64_t(count.size);
    char* text = static_cast<char*>(TableAlloc(size ? size : 1, back));
    if (!text) return 0;
    // Bytes dropped after a closing quote are counted but not written, so the tail has to be zero
    // already.
    std::memset(text, 0, size ? size : 1);
    char** cells = nullptr;
    if (cellCount) {
        cells = static_cast<char**>(TableAlloc(cellCount * sizeof(char*), back));
        if (!cells) {
            CoreFree(text);
            return 0;
        }
    }
    CsvParser fill{data, data + length};
    fill.text = text;
    fill.cells = cells;
    fill.columns = count.maxColumns;
    // The last byte is zero in every case: it is either the final cell's terminator or untouched
    // tail.
    fill.shared = text + (size ? size - 1 : 0);
    fill.w = text;
    fill.Run();

    t.text = text;
    t.textSize = int32_t(size);
    t.columns = int32_t(count.maxColumns);
    t.rows = int32_t(count.rowCount);
    t.cells = cells;
    return 1;
}

}  // namespace

void CSVBuffer::Init() {
    text = nullptr;
    textSize = 0;
    columns = 0;
    rows = 0;
    cells = nullptr;
}

// Frees what the fields point at, so they must have been set by Init or a load before. Ending with
// Init makes a second call harmless.
void CSVBuffer::Release() {
    if (text) CoreFree(text);
    if (cells) CoreFree(cells);
    Init();
}

// The fields are reset without freeing anything, so a table that still holds memory needs Release
// first. A file that cannot be opened just gives 0; the alert is kept for one that opens but does
// not load.
int CSVBuffer::LoadBinary(const char* path, int fromBack) {
    Init();
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    const int64_t size = f.GetSize();
    const int r = LoadTbb(
        *this, size,
        [&f](void* dst, uint32_t n) -> uint32_t {
            if (n == 0) return 0;
            const int got = f.Read(dst, 1, int(n));
            // A failed read counts as 0 bytes, which LoadTbb then sees as a short read.
            return got > 0 ? uint32_t(got) : 0;
        },
        fromBack != 0);
    f.Close();
    if (!r) plat::AlertFile("damaged table file\n", path);
    return r;
}

// The bytes are copied into the table's own blocks, so data may go away after the call.
int CSVBuffer::LoadBinaryFromMemory(const void* data, size_t size, int fromBack) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    size_t pos = 0;
    if (!data || size > size_t(INT32_MAX)) {
        Init();
        return 0;
    }
    return LoadTbb(
        *this, int64_t(size),
        [&](void* dst, uint32_t n) -> uint32_t {
            // Past the end of data fewer bytes are given than asked for, and LoadTbb fails on the
            // difference.
            const size_t take = n < size - pos ? n : size - pos;
            std::memcpy(dst, src + pos, take);
            pos += take;
            return uint32_t(take);
        },
        fromBack != 0);
}

int CSVBuffer::LoadText(const char* path, int front) {
    // Unlike LoadBinary, this frees the old table first, so its fields must already be valid.
    Release();
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    const int size = f.GetSize();
    const bool fromFront = front != 0;
    char* buffer = nullptr;
    if (size >= 0 && uint64_t(size) + 1 <= kCoreMallocMax)
        buffer = static_cast<char*>(fromFront ? CoreMallocFront(uint32_t(size) + 1, "CSVBuffer")
                                              : CoreMallocBack(uint32_t(size) + 1));
    if (!buffer) {
        f.Close();
        return 0;
    }
    const int got = size > 0 ? f.Read(buffer, 1, size) : 0;
    f.Close();
    // After a short read only the bytes that arrived are parsed; the parser goes by length and
    // does not need this zero.
    buffer[got > 0 ? got : 0] = 0;
    // Text and cells come from the other end of the heap than the file buffer.
    const int r = ParseCsv(*this, reinterpret_cast<const uint8_t*>(buffer), size_t(got > 0 ? got : 0), fromFront);
    CoreFree(buffer);
    return r;
}

int CSVBuffer::LoadTextFromMemory(const char* data, size_t size, int front) {
    // data must not point into this table's own text, which is freed here.
    Release();
    if (!data) return 0;
    // front has the same sense as in LoadText, where it names the end for the file buffer: nonzero
    // puts the table at the back of the heap.
    return ParseCsv(*this, reinterpret_cast<const uint8_t*>(data), size, front != 0);
}

// Writes the layout LoadTbb reads: header, text, offsets. A table with 7 text bytes and 4 cells
// takes 12 + 7 + 16 = 35 bytes.
int CSVBuffer::SaveBinary(const char* path) const {
    CSafeFile f;
    if (!f.Open(path, "wb")) return 0;
    uint8_t head[kHeaderSize];
    WriteI32LE(head, columns);
    WriteI32LE(head + 4, rows);
    WriteI32LE(head + 8, textSize);
    bool ok = f.Write(head, 1, kHeaderSize) == kHeaderSize;
    if (ok && textSize > 0) ok = f.Write(text, 1, textSize) == textSize;
    const int64_t count = int64_t(columns) * rows;
    for (int64_t i = 0; ok && i < count; ++i) {
        uint8_t off[4];
        // Pointers mean nothing in a file, so each is stored as its distance from text; cells
        // sharing one empty string store the same offset.
        WriteI32LE(off, int32_t(cells[i] - text));
        ok = f.Write(off, 1, 4) == 4;
    }
    // Close is called first so that it runs after a failed write as well, and its own failure also
    // counts.
    return f.Close() && ok ? 1 : 0;
}

int CSVBuffer::SaveText(const char* path) const {
    CSafeFile f;
    if (!f.Open(path, "wb")) return 0;
    std::string out;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const char* cell = cells[int64_t(r) * columns + c];
            char number[16];
            std::snprintf(number, sizeof number, "%d", std::atoi(cell));
            // Only a cell that atoi and "%d" reproduce exactly is written bare: 12 and -5 are,
            // while 012, 1.5 and the empty cell get quotes.
            if (std::strcmp(number, cell) == 0) {
                out += cell;
            } else {
                out += '"';
                out += cell;
                out += '"';
            }
            // The comma after the last cell is no extra column, because the parser makes no cell
            // from it.
            out += ',';
        }
        out += "\r\n";
    }
    const bool ok = out.size() <= size_t(INT32_MAX) &&
                    (out.empty() || f.Write(out.data(), 1, int(out.size())) == int(out.size()));
    if (!ok) f.Discard();
    return f.Close() && ok ? 1 : 0;
}

// Compares the text blocks alone, by size, byte sum and hash. The shape is not looked at: "a,b" on
// one line and "a" and "b" on two lines have the same text and count as equal.
bool CSVBuffer::IsDifferent(const CSVBuffer& other) const {
    if (textSize != other.textSize) return true;
    auto sums = [](const char* t, int32_t n, uint32_t& sum, uint32_t& hash) {
        sum = 0;
        hash = 0;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t b = static_cast<uint8_t>(t[i]);
            sum += b;
            // The rotation makes the order count: "ab" and "ba" have the same sum, but hash to
            // 0xC42 and 0xC21.
            hash = ((hash << 5) | (hash >> 27)) ^ b;
        }
    };
    uint32_t s1, h1, s2, h2;
    sums(text, text ? textSize : 0, s1, h1);
    sums(other.text, other.text ? other.textSize : 0, s2, h2);
    return s1 != s2 || h1 != h2;
}

void CSVBuffer::GetSize(int& outColumns, int& outRows) const {
    outColumns = text ? columns : 0;
    outRows = text ? rows : 0;
}

// Null means outside the table, whereas an empty or padded cell gives "". The row is widened to 64
// bits so that the index cannot overflow int.
const char* CSVBuffer::GetCell(int column, int row) const {
    if (!text || !cells || column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
    return cells[int64_t(row) * columns + column];
}

int CSVBuffer::GetInt(int column, int row) const {
    const char* cell = GetCell(column, row);
    // A cell outside the table, an empty one and one that is no number all read as 0.
    return cell ? std::atoi(cell) : 0;
}

float CSVBuffer::GetFloat(int column, int row) const {
    const char* cell = GetCell(column, row);
    return cell ? static_cast<float>(std::atof(cell)) : 0.0f;
}

int CSVBuffer::GetHex(int column, int row) const {
    const char* p = GetCell(column, row);
    if (!p) return 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint32_t value = 0;
    for (;; ++p) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        // Unsigned, so that eight digits fill all 32 bits and extra leading ones shift out:
        // FFFFFFFF returns -1 and 123456789 returns 0x23456789.
        value = value * 16 + uint32_t(d);
    }
    return static_cast<int>(value);
}

// The result tells an empty cell (1) from one outside the table (0); the destination is an empty
// string in both cases.
int CSVBuffer::CopyCell(char* destination, int column, int row) const {
    const char* cell = GetCell(column, row);
    if (!cell) {
        destination[0] = 0;
        return 0;
    }
    std::strcpy(destination, cell);
    return 1;
}

int CSVBuffer::CopyCell(char* destination, size_t size, int column, int row) const {
    if (!destination || size == 0) return 0;
    const char* cell = GetCell(column, row);
    if (!cell) {
        destination[0] = 0;
        return 0;
    }
    const size_t n = std::strlen(cell);
    // One byte is kept for the terminator: with size 4, "abcdef" becomes "abc", and the result is
    // still 1.
    const size_t take = n < size - 1 ? n : size - 1;
    std::memcpy(destination, cell, take);
    destination[take] = 0;
    return 1;
}
