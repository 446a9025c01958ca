// The registry of pointer variables that refer into heap blocks. The occupied
// entries form one chain sorted by block address; an entry sits near the slot
// its block's position in the heap hashes to, so the table is roughly in
// address order and searches start close to their answer.
#include <cmath>
#include <cstring>

#include "libmisc/frameinfo.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {
// Addresses are compared as integers because C++ leaves the relational order of pointers into
// unrelated objects unspecified, and the whole chain depends on one total order.
uintptr_t AddrMemcomp(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace

CMemCompaction::~CMemCompaction() { Release(); }

// Returns 0 without allocating when a table already exists, count is not positive or the heap is
// not set up. The table lives inside the heap it describes but has no entry of its own, so Compact
// never moves it.
int CMemCompaction::Init(int count, MemHeap* heap, const char*) {
    lock_.Init("CMemCompaction");
    if (list_ || count <= 0 || !heap || !heap->IsSetUp()) return 0;
    Entry* table;
    {
        std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
        // The alignment is a setting of the heap, not an argument of Malloc, so the previous value
        // is put back before the critical section is left.
        int prev = heap->SetAlignSize(16);
        table = static_cast<Entry*>(heap->Malloc(static_cast<uint32_t>(count) * sizeof(Entry), 1));
        heap->SetAlignSize(prev);
    }
    if (!table) return 0;
    for (int i = 0; i < count; ++i) table[i] = Entry{nullptr, nullptr, -1, -1};
    lock_.Lock();
    heap_ = heap;
    list_ = table;
    num_ = count;
    used_ = 0;
    head_ = -1;
    lock_.Unlock();
    return 1;
}

// Detaches the table under the registry lock but frees it only after unlocking. Taking the core's
// critical section while holding the registry lock would reverse the order Compact uses and could
// deadlock.
void CMemCompaction::Release() {
    lock_.Lock();
    Entry* table = list_;
    MemHeap* heap = heap_;
    list_ = nullptr;
    heap_ = nullptr;
    num_ = used_ = 0;
    head_ = -1;
    lock_.Unlock();
    // If the heap is no longer set up, the table is not handed back to it.
    if (table && heap && heap->IsSetUp()) {
        std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
        heap->Free(table);
    }
    lock_.Destroy();
}

// Scales the block's place between the first block and the sentinel to a slot. With num_ 101 and a
// block a quarter of the way up, (1 - 0.75) * 100 gives slot 25. The result is only a hint:
// searches follow the chain and stay correct when it is stale.
int CMemCompaction::HomeSlot(const MemBlock* b) const {
    const double s = static_cast<double>(AddrMemcomp(heap_->Sentinel()));
    const double f = static_cast<double>(AddrMemcomp(heap_->FirstBlock()));
    const double pos = std::floor((1.0 - (s - static_cast<double>(AddrMemcomp(b))) / (s - f)) * (num_ - 1));
    // The negated test also catches NaN, which 0/0 yields when the sentinel and first block
    // coincide; converting NaN to int would be undefined.
    if (!(pos >= 0)) return 0;
    if (pos > num_ - 1) return num_ - 1;
    return static_cast<int>(pos);
}

// Probes circularly: with home 5 of 8 slots the order is 5, 6, 7, 0 and so on up to 4. It gives -1
// only when the table is full.
int CMemCompaction::FreeSlot(int home) const {
    for (int k = 0; k < num_; ++k) {
        int i = (home + k) % num_;
        if (!list_[i].block) return i;
    }
    return -1;
}

// Because the probe wraps and slots are approximate, the entry found may lie below, at or above
// the wanted block. Callers therefore have to be ready to walk the chain either way.
int CMemCompaction::FirstOccupiedFrom(int home) const {
    if (used_ == 0) return -1;
    for (int k = 0; k < num_; ++k) {
        int i = (home + k) % num_;
        if (list_[i].block) return i;
    }
    return -1;
}

// Finds the insertion point for b: the last entry whose block lies below b, or the head when none
// does. Register tells the two apart by comparing addresses again. -1 means the chain is empty.
int CMemCompaction::Neighbour(int home, const MemBlock* b) const {
    int e = FirstOccupiedFrom(home);
    if (e < 0) return -1;
    if (AddrMemcomp(list_[e].block) >= AddrMemcomp(b)) {
        while (list_[e].prev >= 0) {
            e = list_[e].prev;
            if (AddrMemcomp(list_[e].block) < AddrMemcomp(b)) return e;
        }
        return e;
    }
    while (list_[e].next >= 0 && AddrMemcomp(list_[list_[e].next].block) < AddrMemcomp(b)) e = list_[e].next;
    return e;
}

// Walks from an entry near the home slot towards b. With a null variable any entry of the block
// will do, so the result may be the first or the last of the block's run, depending on the side it
// came from.
int CMemCompaction::Search(const MemBlock* b, void** variable) const {
    int e = FirstOccupiedFrom(HomeSlot(b));
    if (e < 0) return -1;
    bool fromAbove = false;
    if (list_[e].block == b) {
        while (list_[e].prev >= 0 && list_[list_[e].prev].block == b) e = list_[e].prev;
    } else if (AddrMemcomp(list_[e].block) < AddrMemcomp(b)) {
        while (AddrMemcomp(list_[e].block) < AddrMemcomp(b)) {
            e = list_[e].next;
            if (e < 0) return -1;
        }
        if (list_[e].block != b) return -1;
    } else {
        // Coming from higher addresses, the walk meets the last entry of b's run first, so the
        // scan for the variable has to continue through prev; otherwise it would leave the run at
        // once and miss the earlier entries.
        fromAbove = true;
        while (AddrMemcomp(list_[e].block) > AddrMemcomp(b)) {
            e = list_[e].prev;
            if (e < 0) return -1;
        }
        if (list_[e].block != b) return -1;
    }
    if (!variable) return e;
    while (e >= 0 && list_[e].block == b) {
        if (list_[e].variable == variable) return e;
        e = fromAbove ? list_[e].prev : list_[e].next;
    }
    return -1;
}

// Expects an occupied slot and the lock held. Clearing block is what makes the slot free again,
// and the links are lost with it, so a caller cannot step on from a removed entry.
void CMemCompaction::RemoveEntry(int i) {
    Entry& en = list_[i];
    if (en.prev >= 0)
        list_[en.prev].next = en.next;
    else
        head_ = en.next;
    if (en.next >= 0) list_[en.next].prev = en.prev;
    en = Entry{nullptr, nullptr, -1, -1};
    --used_;
}

// The variable must already hold its pointer, since the block is looked up from that value. It
// then has to stay valid and keep pointing into this block until unregistered, because Compact
// writes through it.
int CMemCompaction::Register(void** variable, const void* base, const char*) {
    lock_.Lock();
    int result = 0;
    if (list_ && variable && *variable) {
        MemBlock* b = nullptr;
        bool baseOk = true;
        // A given base makes the call conditional: it succeeds only if base's block already has at
        // least one entry.
        if (base) {
            MemBlock* bb = heap_->FindBlock(base);
            baseOk = bb && Search(bb, nullptr) >= 0;
        }
        if (baseOk) b = heap_->FindBlock(*variable);
        if (b && MemHeap::IsUsed(b)) {
            // Registering the same pair twice succeeds without a second entry, which would make
            // Compact add the distance twice.
            if (Search(b, variable) >= 0) {
                result = 1;
            } else {
                int home = HomeSlot(b);
                int slot = FreeSlot(home);
                if (slot < 0) {
                    plat::Alert("tarin register\n");
                } else {
                    int n = Neighbour(home, b);
                    Entry& en = list_[slot];
                    if (n < 0) {
                        en.prev = en.next = -1;
                        head_ = slot;
                    } else if (AddrMemcomp(list_[n].block) < AddrMemcomp(b)) {
                        en.prev = n;
                        en.next = list_[n].next;
                        if (en.next >= 0) list_[en.next].prev = slot;
                        list_[n].next = slot;
                    } else {
                        en.prev = -1;
                        en.next = n;
                        list_[n].prev = slot;
                        head_ = slot;
                    }
                    if (en.prev < -1 || en.prev >= num_) plat::Alert("prev hen\n");
                    if (en.next < -1 || en.next >= num_) plat::Alert("next hen\n");
                    en.block = b;
                    en.variable = variable;
                    ++used_;
                    result = 1;
                }
            }
        }
    }
    lock_.Unlock();
    return result;
}

// With a variable, removes that one pair; with null, removes every entry of the block. Returns the
// number removed.
int CMemCompaction::Unregister(const void* block, void** variable) {
    lock_.Lock();
    int removed = 0;
    if (list_ && block) {
        if (MemBlock* b = heap_->FindBlock(block)) {
            if (variable) {
                int i = Search(b, variable);
                if (i >= 0) {
                    RemoveEntry(i);
                    removed = 1;
                }
            } else {
                // Searches afresh each round because RemoveEntry has wiped the links of the entry
                // just found.
                for (int i; (i = Search(b, nullptr)) >= 0; ++removed) RemoveEntry(i);
            }
        }
    }
    lock_.Unlock();
    return removed;
}

// Returns the slot index plus one, so slot 0 gives 1 and 0 is left to mean not found.
int CMemCompaction::Find(const void* address) {
    lock_.Lock();
    int r = 0;
    if (list_ && address)
        if (MemBlock* b = heap_->FindBlock(address)) r = Search(b, nullptr) + 1;
    lock_.Unlock();
    return r;
}

int CMemCompaction::CountFor(const void* address) {
    lock_.Lock();
    int n = 0;
    if (list_ && address) {
        if (MemBlock* b = heap_->FindBlock(address)) {
            // Search may land on the last entry of the run, so the index is rewound to the first
            // before counting forwards.
            int i = Search(b, nullptr);
            while (i >= 0 && list_[i].prev >= 0 && list_[list_[i].prev].block == b) i = list_[i].prev;
            for (; i >= 0 && list_[i].block == b; i = list_[i].next) ++n;
        }
    }
    lock_.Unlock();
    return n;
}

bool CMemCompaction::IsRegistered(const void* address, void** variable) {
    lock_.Lock();
    bool found = false;
    if (list_ && address && variable)
        if (MemBlock* b = heap_->FindBlock(address)) found = Search(b, variable) >= 0;
    lock_.Unlock();
    return found;
}

bool CMemCompaction::Check() {
    lock_.Lock();
    bool ok = true;
    int n = 0, prev = -1;
    for (int i = head_; i >= 0 && ok; i = list_[i].next) {
        const Entry& en = list_[i];
        // Counting against used_ also ends the walk if the links form a loop.
        if (!en.block || en.prev != prev || ++n > used_) ok = false;
        if (ok && prev >= 0 && AddrMemcomp(list_[prev].block) > AddrMemcomp(en.block)) ok = false;
        prev = i;
    }
    // A smaller count means that some occupied entries are not reachable from the head.
    ok = ok && n == used_;
    lock_.Unlock();
    return ok;
}

// Moves every registered block as low as it goes and corrects the registered
// variables by the distance moved. Blocks without a registration stay put.
// Lock order: the core's critical section, the registry, the heap.
int CMemCompaction::Compact() {
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    lock_.Lock();
    if (!list_) {
        lock_.Unlock();
        return 0;
    }
    MemHeap& heap = *heap_;
    heap.Sema().Lock();
    const int prevAlign = heap.SetAlignSize(16);
    // The scratch array is taken from the heap being compacted, so a heap too full to supply num_
    // * 4 bytes cannot be compacted and the call returns 0.
    auto* order = static_cast<int32_t*>(heap.MallocBack(static_cast<uint32_t>(num_) * 4));
    if (!order) {
        heap.SetAlignSize(prevAlign);
        heap.Sema().Unlock();
        lock_.Unlock();
        return 0;
    }
    int n = 0;
    for (int i = head_; i >= 0; i = list_[i].next) order[n++] = i;

    // Entries of other blocks whose variables live inside a moved block move with it.
    auto shiftVariablesInside = [&](uintptr_t from, uintptr_t to, intptr_t dist) {
        for (int k = 0; k < n; ++k) {
            Entry& en = list_[order[k]];
            const uintptr_t v = AddrMemcomp(en.variable);
            if (v >= from && v < to) en.variable = reinterpret_cast<void**>(v + dist);
        }
    };

    // Handles one block per round, with all its entries k to end - 1, so that a block with several
    // variables is moved once.
    for (int k = 0; k < n;) {
        MemBlock* b = list_[order[k]].block;
        int end = k;
        while (end < n && list_[order[end]].block == b) ++end;
        uint8_t* oldPayload = static_cast<uint8_t*>(heap.PayloadOf(b));
        // The gap is the padding between header and payload. It is left out of data, so only the
        // payload's bytes are requested and copied.
        const uint32_t gap = static_cast<uint32_t>(AddrMemcomp(oldPayload) - AddrMemcomp(b) - MemHeap::kHeader);
        const uint32_t data = b->size - gap;
        uint8_t* newPayload = nullptr;
        // The top byte of flags holds the block's alignment as a power of two: 4 gives 1 << 4, or
        // 16. The moved payload must keep it.
        heap.SetAlignSize(1 << (b->flags >> 24));
        if (heap.FreeFront() && heap.FreeFront() != heap.Sentinel() && AddrMemcomp(heap.FreeFront()) < AddrMemcomp(b)) {
            newPayload = static_cast<uint8_t*>(heap.MallocFront(data, b));
            if (newPayload) {
                std::memcpy(newPayload, oldPayload, data);
                heap.Free(oldPayload);
            }
        }
        // No separate space lower down was obtained, so the block is offered to SlideDown; a null
        // result leaves it and its variables as they are.
        if (!newPayload) newPayload = static_cast<uint8_t*>(heap.SlideDown(b));
        if (newPayload) {
            const intptr_t dist = newPayload - oldPayload;
            // This must come before the variables are written: one stored inside the moved block
            // now exists at its new address, and writing through the old one would miss it.
            shiftVariablesInside(AddrMemcomp(oldPayload), AddrMemcomp(oldPayload) + data, dist);
            MemBlock* nb = heap.FindBlock(newPayload);
            // Adding the distance keeps interior pointers right: with dist -64, a variable at
            // payload + 32 drops by 64 and still points 32 bytes into the block.
            for (int j = k; j < end; ++j) {
                Entry& en = list_[order[j]];
                en.block = nb;
                *en.variable = static_cast<uint8_t*>(*en.variable) + dist;
            }
        }
        k = end;
    }

    // Re-link the chain in block-address order (insertion sort: nearly sorted).
    for (int i = 1; i < n; ++i) {
        const int32_t e = order[i];
        int j = i - 1;
        // The strict comparison leaves entries of the same block in their existing order. Entries
        // keep their table slots; only the links change.
        while (j >= 0 && AddrMemcomp(list_[order[j]].block) > AddrMemcomp(list_[e].block)) {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = e;
    }
    head_ = n ? order[0] : -1;
    for (int i = 0; i < n; ++i) {
        list_[order[i]].prev = i > 0 ? order[i - 1] : -1;
        list_[order[i]].next = i + 1 < n ? order[i + 1] : -1;
    }

    heap.Free(order);
    heap.SetAlignSize(prevAlign);
    heap.Sema().Unlock();
    lock_.Unlock();
    return 1;
}

int CoreCompactMemory(int force) {
    if (!CoreIsSetUp()) return 0;
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    // Blocks may not move while the render thread can still read them.
    const uint32_t state = GetFrameInfo().frameStateBits;
    // Refuses when bit 0 or 1 is set without bit 2: state 1 is refused, while 0 and 5 pass.
    if ((state & 3) != 0 && (state & 4) == 0) {
        plat::Alert("\n\nNow Drawing!!!!!\n\n\n");
        return 0;
    }
    // Unless forced, nothing is moved while a free piece larger than 2 MiB remains.
    if (!force && CoreHeap().LargestFree() > 2097152) return 0;
    return CoreMemCompaction().Compact();
}

// ---------------------------------------------------------------------------
// Public functions on the global registry.

void* RegisterPtr(void** variable, void* value, intptr_t offset, int unconditional) {
    if (!variable || !value) return nullptr;
    *variable = value;
    CoreMemCompaction().Register(variable, unconditional ? nullptr : value);
    *variable = static_cast<uint8_t*>(*variable) + offset;
    return *variable;
}

// The block is found from the variable's current value, so call this before clearing or
// redirecting the variable.
int UnregisterPtr(void** variable) {
    if (!variable) return 0;
    return CoreMemCompaction().Unregister(*variable, variable);
}

void* New2(void** variable, uint32_t size, const char* name, int) {
    if (!variable) return nullptr;
    void* p = CoreMalloc(size, name, kMallocNormal);
    *variable = p;
    if (p && !CoreMemCompaction().Register(variable)) plat::Alert("New2 Register Miss\n\n\n");
    return p;
}

void FreeRegistered(void* block) {
    if (!CoreIsSetUp() || !block) return;
    // Entries go first, while the address still identifies the block; left behind, they would let
    // Compact treat freed memory as a live block. The variables themselves are not cleared.
    CoreMemCompaction().Unregister(block);
    CoreFree(block);
}

int RegisterPtrNamed(void** variable, const void* base, const char* name) {
    return CoreMemCompaction().Register(variable, base, name);
}

int UnregisterBlock(void* block) {
    CoreMemCompaction().Unregister(block);
    return 1;
}

// ---------------------------------------------------------------------------

int PrivateHeap::Init(uint32_t size, void* buffer, int entries) {
    lock_.Lock();
    heap_.MallocInit(size, buffer);
    // The heap has to be set up first, as the registry allocates its table from it; the buffer
    // must therefore have room for entries as well as data.
    int ok = heap_.IsSetUp() && registry_.Init(entries, &heap_, "smemlist") ? 1 : 0;
    lock_.Unlock();
    return ok;
}

void PrivateHeap::Release() {
    lock_.Lock();
    // The registry gives its table back to heap_, so it has to go before the region does.
    registry_.Release();
    heap_.ReleaseRegion();
    lock_.Unlock();
}

void* PrivateHeap::Malloc(uint32_t size) {
    lock_.Lock();
    void* p = heap_.Malloc(size, 1);
    lock_.Unlock();
    return p;
}

void PrivateHeap::Free(void* ptr) {
    if (!ptr) return;
    lock_.Lock();
    // Pointers outside the private region are passed to the core heap, so callers may free blocks
    // of either kind here.
    if (heap_.Contains(ptr))
        heap_.Free(ptr);
    else
        CoreFree(ptr);
    lock_.Unlock();
}

int PrivateHeap::Register(void** variable, const void* base) { return registry_.Register(variable, base); }

void* PrivateHeap::New2(void** variable, uint32_t size) {
    if (!variable) return nullptr;
    void* p = Malloc(size);
    *variable = p;
    if (p && !registry_.Register(variable)) plat::Alert("New2 Register Miss\n\n\n");
    return p;
}

void PrivateHeap::FreeRegistered(void* block) {
    if (!block) return;
    registry_.Unregister(block);
    Free(block);
}
