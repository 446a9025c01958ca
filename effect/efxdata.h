#pragma once
// The effect manager's small stores: the data heaps that hold the pieces of
// the definitions (48-byte heads, 192-byte vector blocks, 16-byte names) in
// blocks of 32 elements, and the cache of model copies that model effects
// pose one per instance.
#include <cstdint>

#include "effect/efxdef.h"

struct CObj;

class EfxDataHeap {
public:
    struct Entry {
        uint32_t mask;   // bit j: element j taken
        uint8_t* block;  // 32 elements, or null
    };
    static constexpr int kPerBlock = 32;

    EfxDataHeap() = default;
    ~EfxDataHeap() { Free(); }
    EfxDataHeap(const EfxDataHeap&) = delete;
    EfxDataHeap& operator=(const EfxDataHeap&) = delete;

    // Empty, with the element size.
    void Init(int32_t size);
    // One element (not zeroed); null only when the heap itself is out of memory.
    void* Alloc();
    // Gives an element back; a block that empties is freed and trailing
    // entries without a block are cut off.
    void Release(void* element);
    // Frees every block and the table.
    void Free();
    int32_t EntryCount() const { return count_; }
    const Entry* Table() const { return table_; }

private:
    bool Resize(int32_t count);

    Entry* table_ = nullptr;
    int32_t count_ = 0;
    int32_t elementSize_ = 0;
};

// A posable copy of a model made the way the cache and private copies are.
CObj* MakeEfxModelCopy(const CObj* source);
void FreeEfxModelCopy(CObj* copy);

class EfxModelCache {
public:
    static constexpr int kEntries = 64;

    // Copy of source under name; 0 when every entry is lent out.
    int Add(const CObj* source, const char* name);
    // An unused entry of that name, lent (null when there is none).
    CObj* Acquire(const char* name);
    // 1: model was lent and is back; -1: cached but not lent; 0: not cached.
    int Return(CObj* model);
    void Free(int index);
    void FreeAll();
    void FreeByName(const char* name);
    void Clear();
    void FreeUnused();
    bool Contains(const char* name) const;
    // Remakes every unused entry from lookup(name); entries whose name lookup
    // does not know are dropped.
    void Rebuild(CObj* (*lookup)(void* context, const char* name), void* context);
    struct Report {
        int32_t entries;
        char names[kEntries][kEfxNameSize];
        uint16_t ages[kEntries];
        uintptr_t inUse[kEntries];
        uint32_t sizes[kEntries];
    };
    void Snapshot(Report* report) const;

    int CountUsed() const;
    int CountLent() const;

    CObj* models[kEntries] = {};
    char names[kEntries][kEfxNameSize] = {};
    uint16_t ages[kEntries] = {};
    uintptr_t inUse[kEntries] = {};

private:
    static void Age(uint16_t& a) {
        if (a < 65535) ++a;
    }
};
