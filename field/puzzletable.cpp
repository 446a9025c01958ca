#include "field/puzzletable.h"

#include <cstring>

#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

constexpr char kMagic[8] = {'Z', 'U', 'M', 'P', 'U', 'Z', 'Z', 'H'};

void Clear(PuzzleTable& t) { t = PuzzleTable{}; }

// Takes a block of size bytes holding the file; frees it when refused.
int Adopt(PuzzleTable& t, uint8_t* block, uint32_t size) {
    Clear(t);
    if (size < sizeof kMagic || std::memcmp(block, kMagic, sizeof kMagic) != 0) {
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
    t.block = block;
    t.header = reinterpret_cast<const PuzzleHeader*>(block);
    t.names = reinterpret_cast<const char*>(block + names);
    t.pieces = reinterpret_cast<const PuzzlePieceDef*>(block + pieces);
    t.infos = reinterpret_cast<const PuzzleInfo*>(block + infos);
    t.size = size;
    t.namesSize = static_cast<uint32_t>(pieces - names);
    t.pieceCount = static_cast<int32_t>((infos - pieces) / int64_t(kPuzzlePieceSize));
    t.infoCount = h.infoCount;
    return 1;
}

}  // namespace

int InitPuzzleTable(PuzzleTable& table, const char* path) {
    Clear(table);
    return LoadPuzzleTable(table, path);
}

int LoadPuzzleTable(PuzzleTable& table, const char* path) {
    Clear(table);
    if (!path) return 0;
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    // From here the file is there: a refusal is said, naming it.
    const int size = f.GetSize();
    auto* block = size > 0 ? static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(size), "PuzTable")) : nullptr;
    const int got = block ? f.Read(block, 1, size) : 0;
    f.Close();
    if (got != size || size <= 0) {
        if (block) CoreFree(block);
        plat::AlertFile("damaged table file\n", path);
        return 0;
    }
    const int ok = Adopt(table, block, static_cast<uint32_t>(size));
    if (!ok) plat::AlertFile("damaged table file\n", path);
    return ok;
}

int LoadPuzzleTableFromMemory(PuzzleTable& table, const uint8_t* data, size_t size) {
    Clear(table);
    if (!data || size == 0 || size > 0x7FFFFFFF) return 0;
    auto* block = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(size), "PuzTable"));
    if (!block) return 0;
    std::memcpy(block, data, size);
    return Adopt(table, block, static_cast<uint32_t>(size));
}

void ReleasePuzzleTable(PuzzleTable& table) {
    if (table.block) CoreFree(table.block);
    Clear(table);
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

void InitPuzzlePlayer(PuzzlePlayer*, CGame&) {}
