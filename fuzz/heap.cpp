// The indexed heap against the plain list walks: any sequence of allocations
// of every placement, frees, alignment changes and compaction steps must give
// the same addresses, statistics and block headers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixtures/heap_reference.h"

namespace {
// Bounds that keep each run short (hundreds a second): a 64 KB heap still
// fills, fragments and runs out under a few hundred operations, and longer
// strings of operations only repeat what shorter ones reach.
constexpr uint32_t kHeapSize = 64u << 10;
constexpr size_t kMaxOperations = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks when the heap keeps its search index.
    const uint32_t on = data[0] & 0x3F, off = on / 2;
    // Longer inputs (the larger seeds) are played up to the bound.
    const size_t ops = std::min(size - 1, kMaxOperations * 4);
    std::string why;
    if (!fixtures::HeapDifferential(data + 1, ops, kHeapSize, &why, on, off)) {
        std::fprintf(stderr, "heap differs: %s\n", why.c_str());
        __builtin_trap();
    }
    return 0;
}
