#include "gfx/modelblock.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "libmisc/libcpu.h"

namespace {
// Where a model block came from, in the 16 bytes before it.
enum : uint32_t { kBlockFromHeap = 0x48504D45u, kBlockFromNew = 0x57454E4Du };
constexpr size_t kBlockHeader = 16;
}  // namespace

void* AllocModelBlock(size_t bytes) {
    if (bytes > SIZE_MAX - kBlockHeader) return nullptr;
    const size_t total = bytes + kBlockHeader;
    uint8_t* base = nullptr;
    uint32_t from = kBlockFromNew;
    if (bytes >= kModelHeapBlockMin && total <= kCoreMallocMax) {
        // Checked first under the heap's lock: a full heap is no fault here,
        // the block then comes from the system without the heap's alert.
        std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
        if (CoreIsSetUp() && static_cast<uint64_t>(CoreHeap().LargestFree()) >= total + 2 * MemHeap::kHeader +
                                                                                  static_cast<uint64_t>(CoreHeap().GetAlignSize())) {
            base = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(total), "ModelBlk"));
            if (base) from = kBlockFromHeap;
        }
    }
    if (!base) base = new (std::nothrow) uint8_t[total];
    if (!base) return nullptr;
    std::memcpy(base, &from, sizeof(from));
    return base + kBlockHeader;
}

void FreeModelBlock(void* block) {
    if (!block) return;
    uint8_t* base = static_cast<uint8_t*>(block) - kBlockHeader;
    uint32_t from;
    std::memcpy(&from, base, sizeof(from));
    if (from == kBlockFromNew) {
        delete[] base;
        return;
    }
    // A heap block outlives nothing but the heap itself: once the heap has
    // been given back, so has the block.
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    if (CoreIsSetUp() && CoreHeap().Contains(base)) CoreFree(base);
}
