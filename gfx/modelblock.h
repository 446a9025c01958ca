#pragma once
// Memory of the models' vertex and index arrays: the vertex packs' and the
// render meshes' system copies.
#include <cstddef>

// Blocks of kModelHeapBlockMin bytes and
// more come from the engine heap while it is set up: its pages stay mapped
// after a model is released, so the next load reuses them instead of
// faulting in fresh pages from the system one by one. Smaller blocks, and
// every block when the engine heap is absent or full, come from operator new.
// Blocks are 16-byte aligned and not initialised; null when out of memory.
constexpr size_t kModelHeapBlockMin = 64 * 1024;
void* AllocModelBlock(size_t bytes);
void FreeModelBlock(void* block);
