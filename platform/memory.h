#pragma once
// Large zero-filled reservations whose untouched pages cost nothing.
#include <cstddef>

namespace plat {

// Reserves size bytes of zeroed, readable and writable memory; null on failure.
void* ReserveZeroed(size_t size);
void ReleaseReserved(void* p, size_t size);

}  // namespace plat
