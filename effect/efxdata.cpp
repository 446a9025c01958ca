/*
 * Implements a block allocator for equal-sized pieces and a 64-entry cache of posable model
 * copies. The allocator keeps one table entry for each block of 32 elements, and the bits of the
 * entry's mask tell which elements are taken, so Alloc and Release work on bits and memory is
 * requested or freed a block at a time. In the cache, Add makes a copy under a name, Acquire lends
 * it and Return takes it back by its pointer. A lent entry is passed over by eviction, FreeUnused
 * and Rebuild. Neither class locks, so callers must serialise access themselves.
 */
#include "effect/efxdata.h"

#include <cstring>

#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"

// == EfxDataHeap ==

void EfxDataHeap::Init(int32_t size) {
    // The old blocks go first, because Release turns addresses into bits with elementSize_ and
    // would misplace elements of the former size.
    Free();
    elementSize_ = size;
}

// Only the table moves; the blocks stay where they are, so pointers handed out remain valid. New
// entries are zeroed, which marks them as having no block. On failure the old table is untouched.
// Shrinking frees no blocks, so the entries cut off must already be without one.
bool EfxDataHeap::Resize(int32_t count) {
    Entry* table = nullptr;
    if (count > 0) {
        table = static_cast<Entry*>(CoreMalloc(static_cast<uint32_t>(count) * sizeof(Entry), "efx_dhmgr"));
        if (!table) return false;
        std::memset(static_cast<void*>(table), 0, static_cast<size_t>(count) * sizeof(Entry));
        const int32_t keep = count < count_ ? count : count_;
        if (keep > 0) std::memcpy(static_cast<void*>(table), table_, static_cast<size_t>(keep) * sizeof(Entry));
    }
    CoreFree(table_);
    table_ = table;
    count_ = count;
    return true;
}

// First fit: takes the lowest clear bit of the first block with room. With mask 0b1011 and 48-byte
// elements, j becomes 2, the mask 0b1111 and the result is block + 96.
void* EfxDataHeap::Alloc() {
    if (elementSize_ <= 0) return nullptr;
    int32_t empty = -1;
    for (int32_t i = 0; i < count_; ++i) {
        Entry& e = table_[i];
        if (!e.block) {
            // Remembers the first entry without a block, so that a hole left by Release is
            // refilled before the table grows.
            if (empty < 0) empty = i;
            continue;
        }
        if (e.mask == 0xFFFFFFFFu) continue;
        int j = 0;
        while (e.mask & (1u << j)) ++j;
        e.mask |= 1u << j;
        return e.block + static_cast<size_t>(j) * static_cast<size_t>(elementSize_);
    }
    auto* block =
        static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(elementSize_) * kPerBlock, "efx_dh_sub"));
    if (!block) return nullptr;
    if (empty < 0) {
        if (!Resize(count_ + 1)) {
            CoreFree(block);
            return nullptr;
        }
        empty = count_ - 1;
    }
    table_[empty].block = block;
    table_[empty].mask = 1;
    return block;
}

// Finds the owning block by address range, then divides the offset by the element size: offset 96
// with 48-byte elements clears bit 2. A pointer outside the blocks changes no mask.
void EfxDataHeap::Release(void* element) {
    if (!element) return;
    const auto* p = static_cast<const uint8_t*>(element);
    const size_t span = static_cast<size_t>(elementSize_) * kPerBlock;
    for (int32_t i = 0; i < count_; ++i) {
        Entry& e = table_[i];
        if (!e.block || p < e.block || p >= e.block + span) continue;
        e.mask &= ~(1u << ((p - e.block) / elementSize_));
        if (e.mask == 0) {
            CoreFree(e.block);
            e.block = nullptr;
        }
        break;
    }
    // Only trailing holes can go, since Resize cuts from the end: block, hole, block, hole shrinks
    // from 4 entries to 3. If Resize fails, the longer table is still valid.
    int32_t last = count_;
    while (last > 0 && !table_[last - 1].block) --last;
    // With no block left the table stays as it is.
    if (last > 0 && last < count_) Resize(last);
}

// elementSize_ is kept, so Alloc works again without another Init. Pointers handed out earlier are
// dead.
void EfxDataHeap::Free() {
    for (int32_t i = 0; i < count_; ++i) CoreFree(table_[i].block);
    CoreFree(table_);
    table_ = nullptr;
    count_ = 0;
}

// == Model copies ==

CObj* MakeEfxModelCopy(const CObj* source) {
    if (!source) return nullptr;
    CObj* o = NewObj();
    if (!o) return nullptr;
    o->Dup(source, 0, 0);
    o->SetupBones();
    o->BuildMeshes(1, 0, 0);
    o->SetFlags2Recursive(64);
    o->LinkChildren();
    o->ClearFlags2Recursive(32);
    return o;
}

// A copy holds no texture references of its own (the source took them).
void FreeEfxModelCopy(CObj* copy) { DeleteObj(copy); }

// == EfxModelCache ==

int EfxModelCache::Add(const CObj* source, const char* name) {
    // Takes the first empty entry, otherwise evicts the unlent one with the highest age; on a tie
    // the lower index goes. Names are not checked for duplicates, so one model can have several
    // copies to lend.
    int slot = -1, oldest = -1;
    for (int i = 0; i < kEntries; ++i) {
        if (!models[i]) {
            slot = i;
            break;
        }
        if (inUse[i]) continue;
        Age(ages[i]);
        if (oldest < 0 || ages[i] > ages[oldest]) oldest = i;
    }
    if (slot < 0) {
        if (oldest < 0) return 0;
        Free(oldest);
        slot = oldest;
    }
    CObj* copy = MakeEfxModelCopy(source);
    if (!copy) return 0;
    models[slot] = copy;
    std::memset(names[slot], 0, kEfxNameSize);
    if (name) std::strncpy(names[slot], name, kEfxNameSize - 1);
    inUse[slot] = 0;
    ages[slot] = 0;
    return 1;
}

// Entries passed over on the way to a match grow older, while the match restarts at age 0. Lent
// copies are skipped, so two borrowers never pose the same one.
CObj* EfxModelCache::Acquire(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < kEntries; ++i) {
        if (!models[i] || inUse[i]) continue;
        if (std::strncmp(names[i], name, kEfxNameSize - 1) == 0) {
            inUse[i] = 1;
            ages[i] = 0;
            return models[i];
        }
        Age(ages[i]);
    }
    return nullptr;
}

int EfxModelCache::Return(CObj* model) {
    if (!model) return 0;
    for (int i = 0; i < kEntries; ++i) {
        if (models[i] != model) continue;
        if (!inUse[i]) return -1;
        inUse[i] = 0;
        ages[i] = 0;
        return 1;
    }
    return 0;
}

// The alert does not stop the release: a borrower's pointer to a lent model is dead afterwards.
void EfxModelCache::Free(int index) {
    if (index < 0 || index >= kEntries || !models[index]) return;
    if (inUse[index]) plat::Alert("使用中のキャッシュオブジェが存在します。\n");
    FreeEfxModelCopy(models[index]);
    models[index] = nullptr;
    names[index][0] = 0;
    inUse[index] = 0;
    ages[index] = 0;
}

void EfxModelCache::FreeAll() {
    for (int i = 0; i < kEntries; ++i) Free(i);
}

void EfxModelCache::FreeByName(const char* name) {
    if (!name) return;
    for (int i = 0; i < kEntries; ++i)
        if (models[i] && std::strncmp(names[i], name, kEfxNameSize - 1) == 0) Free(i);
}

// Forgets the models without freeing them, unlike FreeAll.
void EfxModelCache::Clear() {
    for (int i = 0; i < kEntries; ++i) {
        models[i] = nullptr;
        std::memset(names[i], 0, kEfxNameSize);
        ages[i] = 0;
        inUse[i] = 0;
    }
}

void EfxModelCache::FreeUnused() {
    for (int i = 0; i < kEntries; ++i)
        if (models[i] && names[i][0] && !inUse[i]) Free(i);
}

bool EfxModelCache::Contains(const char* name) const {
    if (!name) return false;
    for (int i = 0; i < kEntries; ++i)
        if (models[i] && std::strncmp(names[i], name, kEfxNameSize - 1) == 0) return true;
    return false;
}

void EfxModelCache::Rebuild(CObj* (*lookup)(void* context, const char* name), void* context) {
    for (int i = 0; i < kEntries; ++i) {
        if (!models[i] || !names[i][0] || inUse[i]) continue;
        char name[kEfxNameSize];
        // The name is saved first because Free blanks the entry, and both lookup and the new copy
        // still need it.
        std::memcpy(name, names[i], kEfxNameSize);
        Free(i);
        const CObj* source = lookup ? lookup(context, name) : nullptr;
        if (!source) continue;
        if (CObj* copy = MakeEfxModelCopy(source)) {
            models[i] = copy;
            std::memcpy(names[i], name, kEfxNameSize);
        }
    }
}

void EfxModelCache::Snapshot(Report* report) const {
    if (!report) return;
    report->entries = kEntries;
    for (int i = 0; i < kEntries; ++i) {
        std::memcpy(report->names[i], names[i], kEfxNameSize);
        report->ages[i] = ages[i];
        report->inUse[i] = inUse[i];
        report->sizes[i] = models[i] ? models[i]->CalcMemorySize(false) : 0;
    }
}

int EfxModelCache::CountUsed() const {
    int n = 0;
    for (CObj* m : models) n += m != nullptr;
    return n;
}

int EfxModelCache::CountLent() const {
    int n = 0;
    for (int i = 0; i < kEntries; ++i) n += models[i] && inUse[i];
    return n;
}
