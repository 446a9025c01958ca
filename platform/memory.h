#pragma once
// Large zero-filled reservations whose untouched pages cost nothing.
#include <cstddef>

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

}  // namespace plat
