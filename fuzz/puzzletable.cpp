// The puzzle table reader on arbitrary bytes: an accepted table must answer
// every info, piece and name look-up inside its block.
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
            if (const char* n = GetPuzzleName(t, info.nameOffset)) {
                volatile size_t len = std::strlen(n);
                (void)len;
            }
            for (int32_t p = 0; p < info.pieceCount && p < 64; ++p) {
                if (const PuzzlePieceDef* piece = GetPuzzlePiece(t, static_cast<int32_t>(int64_t(info.firstPiece) + p))) {
                    if (const char* n = GetPuzzleName(t, piece->nameOffset)) {
                        volatile size_t len = std::strlen(n);
                        (void)len;
                    }
                }
            }
        }
        ReleasePuzzleTable(t);
    }
    return 0;
}
