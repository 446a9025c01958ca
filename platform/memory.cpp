#include "platform/memory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {

void* ReserveZeroed(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleaseReserved(void* p, size_t size) {
    if (p) munmap(p, size);
}

void KeepLargeBlocksReturnable() {
#if defined(__GLIBC__)
    // Setting the limit explicitly turns its automatic raising off.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace plat
