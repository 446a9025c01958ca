#pragma once
// Large zero-filled reservations whose untouched pages cost nothing.
#include <cstddef>

namespace plat {

// Reserves size bytes of zeroed, readable and writable memory; null on failure.
void* ReserveZeroed(size_t size);
void ReleaseReserved(void* p, size_t size);

// Keeps large heap blocks (128 KB and up) in mappings of their own, so that
// freeing one gives its pages back. The C library otherwise raises that
// limit after the first large free, and the start-up's big transient images
// are left behind as free but resident holes in the heap. Call once, early.
void KeepLargeBlocksReturnable();

}  // namespace plat
