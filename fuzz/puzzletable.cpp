// The puzzle table reader on arbitrary bytes: an accepted table must answer
// every info, each of its pieces and every name inside its block.
#include <cstdint>
#include <cstring>

#include "field/puzzletable.h"
#include "libmisc/libcpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = CoreSystemInit();
    (void)ready;
    PuzzleTable t;
    if (LoadPuzzleTableFromMemory(t, data, size) == 1) {
        for (int32_t i = 0; i < t.infoCount; ++i) {
            const PuzzleInfo& info = t.infos[i];
            if (FindPuzzleInfo(t, info.id) == nullptr) __builtin_trap();
            const char* n = GetPuzzleName(t, info.nameOffset);
            if (!n) __builtin_trap();
            volatile size_t len = std::strlen(n);
            (void)len;
            for (int32_t p = 0; p < info.pieceCount && p < 64; ++p) {
                const PuzzlePieceDef* piece = GetPuzzlePiece(t, info.firstPiece + p);
                if (!piece || !GetPuzzleName(t, piece->nameOffset)) __builtin_trap();
            }
        }
        ReleasePuzzleTable(t);
    }
    return 0;
}
