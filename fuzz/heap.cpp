// The indexed heap against the plain list walks: any sequence of allocations
// of every placement, frees, alignment changes and compaction steps must give
// the same addresses, statistics and block headers.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixtures/heap_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks when the heap keeps its search index.
    const uint32_t on = data[0] & 0x3F, off = on / 2;
    std::string why;
    if (!fixtures::HeapDifferential(data + 1, size - 1, 1u << 20, &why, on, off)) {
        std::fprintf(stderr, "heap differs: %s\n", why.c_str());
        __builtin_trap();
    }
    return 0;
}
