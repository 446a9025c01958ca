#include "field/puzzletable.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

constexpr char kPuzzleMagic[8] = {'Z', 'U', 'M', 'P', 'U', 'Z', 'Z', 'H'};

void ClearPuzzleTable(PuzzleTable& t) { t = PuzzleTable{}; }

bool PuzzleNameHolds(const PuzzleTable& t, int32_t offset) {
    return offset >= 0 && static_cast<uint32_t>(offset) < t.namesSize &&
           std::memchr(t.names + offset, 0, t.namesSize - static_cast<uint32_t>(offset)) != nullptr;
}

// Read field by field: the areas need not be aligned for the structures.
int32_t PuzzleWord(const uint8_t* p, int k) { return static_cast<int32_t>(ReadU32LE(p + 4 * k)); }

bool PuzzleAreasHold(const PuzzleTable& t, const uint8_t* pieces, const uint8_t* infos) {
    for (int32_t i = 0; i < t.pieceCount; ++i)
        if (!PuzzleNameHolds(t, PuzzleWord(pieces + i * kPuzzlePieceSize, 1))) return false;
    for (int32_t i = 0; i < t.infoCount; ++i) {
        const uint8_t* info = infos + i * kPuzzleInfoSize;
        const int64_t count = PuzzleWord(info, 4), first = PuzzleWord(info, 5);
        if (!PuzzleNameHolds(t, PuzzleWord(info, 1))) return false;
        if (count < 0 || (count > 0 && (first < 0 || first + count > t.pieceCount))) return false;
    }
    return true;
}

// Takes a block of size bytes holding the file; frees it when refused.
int AdoptPuzzleBlock(PuzzleTable& t, uint8_t* block, uint32_t size) {
    ClearPuzzleTable(t);
    if (size < sizeof kPuzzleMagic || std::memcmp(block, kPuzzleMagic, sizeof kPuzzleMagic) != 0) {
        CoreFree(block);
        return 0;
    }
    // The offsets and counts come from the file: every area must lie inside
    // it, and the arrays on 4-byte boundaries.
    PuzzleHeader h{};
    bool ok = size >= sizeof h;
    if (ok) std::memcpy(&h, block, sizeof h);
    const int64_t names = h.namesOffset, pieces = h.piecesOffset, infos = h.infosOffset;
    ok = ok && names >= int64_t(kPuzzleHeaderSize) && names <= pieces && pieces <= infos && infos <= int64_t(size) &&
         pieces % 4 == 0 && infos % 4 == 0 && h.infoCount >= 0 &&
         int64_t(h.infoCount) <= (int64_t(size) - infos) / int64_t(kPuzzleInfoSize);
    if (!ok) {
        CoreFree(block);
        return 0;
    }
    t.names = reinterpret_cast<const char*>(block + names);
    t.namesSize = static_cast<uint32_t>(pieces - names);
    t.pieceCount = static_cast<int32_t>((infos - pieces) / int64_t(kPuzzlePieceSize));
    t.infoCount = h.infoCount;
    // The player indexes pieces by an info's run and loads images by name
    // without asking again: every run and every name must hold here.
    ok = PuzzleAreasHold(t, block + pieces, block + infos);
    if (!ok) {
        CoreFree(block);
        ClearPuzzleTable(t);
        return 0;
    }
    t.block = block;
    t.header = reinterpret_cast<const PuzzleHeader*>(block);
    t.names = reinterpret_cast<const char*>(block + names);
    t.pieces = reinterpret_cast<const PuzzlePieceDef*>(block + pieces);
    t.infos = reinterpret_cast<const PuzzleInfo*>(block + infos);
    t.size = size;
    return 1;
}

}  // namespace

int InitPuzzleTable(PuzzleTable& table, const char* path) {
    ClearPuzzleTable(table);
    return LoadPuzzleTable(table, path);
}

int LoadPuzzleTable(PuzzleTable& table, const char* path) {
    ClearPuzzleTable(table);
    if (!path) return 0;
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    const int size = f.GetSize();
    auto* block = size > 0 ? static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(size), "PuzTable")) : nullptr;
    const int got = block ? f.Read(block, 1, size) : 0;
    f.Close();
    // A file without the magic (empty, foreign) leaves the table empty
    // without a message, as the design says: one line on the error stream.
    if (got < static_cast<int>(sizeof kPuzzleMagic) || std::memcmp(block, kPuzzleMagic, sizeof kPuzzleMagic) != 0) {
        if (block) CoreFree(block);
        std::fprintf(stderr, "%s: no puzzle table (no magic); no puzzles\n", path);
        return 0;
    }
    // With the magic, areas and counts that do not lie inside the file are
    // damage (the design would read past it): said, naming it.
    const int ok = got == size ? AdoptPuzzleBlock(table, block, static_cast<uint32_t>(size)) : 0;
    if (got != size) CoreFree(block);
    if (!ok) plat::AlertFile("damaged table file\n", path);
    return ok;
}

int LoadPuzzleTableFromMemory(PuzzleTable& table, const uint8_t* data, size_t size) {
    ClearPuzzleTable(table);
    if (!data || size == 0 || size > 0x7FFFFFFF) return 0;
    auto* block = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(size), "PuzTable"));
    if (!block) return 0;
    std::memcpy(block, data, size);
    return AdoptPuzzleBlock(table, block, static_cast<uint32_t>(size));
}

void ReleasePuzzleTable(PuzzleTable& table) {
    if (table.block) CoreFree(table.block);
    ClearPuzzleTable(table);
}

const PuzzleInfo* FindPuzzleInfo(const PuzzleTable& table, int32_t id) {
    if (!table.infos) return nullptr;
    for (int32_t i = 0; i < table.infoCount; ++i)
        if (table.infos[i].id == id) return &table.infos[i];
    return nullptr;
}

const PuzzlePieceDef* GetPuzzlePiece(const PuzzleTable& table, int32_t index) {
    if (!table.pieces || index < 0 || index >= table.pieceCount) return nullptr;
    return &table.pieces[index];
}

const char* GetPuzzleName(const PuzzleTable& table, int32_t offset) {
    if (!table.names || offset < 0 || static_cast<uint32_t>(offset) >= table.namesSize) return nullptr;
    // The name must end inside the area.
    if (!std::memchr(table.names + offset, 0, table.namesSize - static_cast<uint32_t>(offset))) return nullptr;
    return table.names + offset;
}

