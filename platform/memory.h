#pragma once
// Large zero-filled reservations whose untouched pages cost nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

// Reserves size bytes of zeroed, readable and writable memory; null on failure.
void* ReserveZeroed(size_t size);
void ReleaseReserved(void* p, size_t size);

// Tells the system that every page of [p, p + size) is about to be written,
// before any is: it may back the range with large pages, so that a fresh
// picture buffer costs a few faults instead of one every 4 KB. Sparse
// reservations (a glyph page) must not be given.
void AdviseWholeUse(void* p, size_t size);

// Sets the C library heap's two limits once, early: blocks of 1 MB and up
// get mappings of their own, so freeing one gives its pages back (fixed: the
// library would otherwise raise the limit after the first large free, and
// the start-up's big transient images would stay behind as free but
// resident holes); and free memory at the top of a heap is kept up to
// 64 MB instead of being given back after every free that leaves 128 KB
// there, which on the device thread meant a trim, and a flush of every
// core's address cache, after each frame's driver work.
void SetHeapLimits();

// The address ranges of the file mappings now (sorted by start).
struct MappedRange {
    uintptr_t start = 0, end = 0;
};
std::vector<MappedRange> FileMappingsNow();
// Gives back the pages of every mapping of a library's segments made since
// `before` that is read-only and holds no page of its own: the relocation
// tables and the code its loading only read, which are read from the file
// again if ever used. Runs under the loader's lock, so no library is
// relocated meanwhile. Kilobytes given back.
size_t ReleaseReadOnlyFilePagesSince(const std::vector<MappedRange>& before);

}  // namespace plat
