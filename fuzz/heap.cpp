// The indexed heap against the plain list walks: any sequence of allocations
// of every placement, frees, alignment changes and compaction steps must give
// the same addresses, statistics and block headers.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixtures/heap_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    if (!fixtures::HeapDifferential(data, size, 1u << 20, &why)) {
        std::fprintf(stderr, "heap differs: %s\n", why.c_str());
        __builtin_trap();
    }
    return 0;
}
