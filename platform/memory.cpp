#include "platform/memory.h"

#include <sys/mman.h>

namespace plat {

void* ReserveZeroed(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ReleaseReserved(void* p, size_t size) {
    if (p) munmap(p, size);
}

}  // namespace plat
