// The .tbb table reader on arbitrary bytes: a table it accepts must answer
// every cell query inside its text.
#include <cstdint>
#include <cstring>

#include "core/csvbuffer.h"
#include "libmisc/libcpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = CoreSystemInit();
    (void)ready;
    CSVBuffer t;
    if (t.LoadBinaryFromMemory(data, size) == 1) {
        int columns = 0, rows = 0;
        t.GetSize(columns, rows);
        for (int r = 0; r < rows && r < 64; ++r) {
            for (int c = 0; c < columns && c < 64; ++c) {
                const char* cell = t.GetCell(c, r);
                if (!cell || cell < t.text || cell >= t.text + t.textSize) __builtin_trap();
                volatile size_t n = std::strlen(cell);
                (void)n;
                t.GetHex(c, r);
            }
        }
        t.Release();
    }
    return 0;
}
