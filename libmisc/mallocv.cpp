// Bump allocator over one region, given back only as a whole.
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {
// The mask works only when a is a power of two: with a = 16, 100 becomes (100 + 15) & ~15 = 112,
// and a value already aligned stays put. Null rounds to null, which the first Init below relies on
// to detect a missing region.
uintptr_t RoundUp(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }
}  // namespace

// Returns 0 on every path, so success has to be read from Base() or Left(). A second call keeps
// the existing region but has already put the alignment back to 16.
int MallocVHeap::Init(int size, void* buffer) {
    lock_.Init("mallocv");
    shift_ = 4;
    if (base_) return 0;
    if (size < 0) size = 0;
    size_ = left_ = size;
    external_ = 0;
    buffer_ = nullptr;
    if (size > 0) {
        if (buffer) {
            buffer_ = buffer;
            external_ = 1;
        } else {
            // The alignment is a setting shared by the whole core heap, so the critical section is
            // held from changing it to restoring it. It is recursive, so the core calls inside can
            // enter it again.
            std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
            int prev = CoreSetAlignSize(16);
            buffer_ = CoreMalloc(static_cast<uint32_t>(size), "MallocVData", kMallocNormal);
            CoreSetAlignSize(prev);
        }
        if (!buffer_) plat::Alert("tarin malv i");
    }
    base_ = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(buffer_), 16));
    cursor_ = base_;
    // Without memory nothing can be handed out; a buffer that is not 16-aligned
    // loses its first bytes to the rounding, so the region must shrink by them.
    if (!base_) {
        left_ = 0;
    } else {
        // A 100-byte buffer whose address ends in 4 loses 12 bytes and leaves 88. size_ shrinks
        // along with left_ because Reset refills left_ from it.
        int32_t lost = static_cast<int32_t>(base_ - static_cast<uint8_t*>(buffer_));
        size_ = left_ = size_ > lost ? size_ - lost : 0;
    }
    return 0;
}

// The padding that aligns the result is charged to the region as well. With 16-byte alignment, a
// cursor ending in 4 and a request of 100 cost 112 bytes; the cursor then sits right behind the
// payload, unrounded, until the next call.
void* MallocVHeap::Alloc(int size) {
    lock_.Lock();
    const uintptr_t cur = reinterpret_cast<uintptr_t>(cursor_);
    const uintptr_t aligned = RoundUp(cur, uintptr_t(1) << shift_);
    // Summed in 64 bits so that a size near the int limit plus padding cannot wrap and pass the
    // space check.
    const int64_t need = static_cast<int64_t>(size) + static_cast<int64_t>(aligned - cur);
    void* p = nullptr;
    if (need <= 0) {
        plat::Alert("mallocv size 0");
    } else if (!base_ || left_ < need) {
        plat::Alert("tarin mem");
    } else {
        left_ -= static_cast<int32_t>(need);
        cursor_ = reinterpret_cast<uint8_t*>(aligned) + size;
        p = reinterpret_cast<void*>(aligned);
    }
    lock_.Unlock();
    return p;
}

// Every pointer handed out before becomes free for reuse. This takes no lock, so no Alloc may be
// running on another thread.
void MallocVHeap::Reset() {
    cursor_ = base_;
    // After a failed Init size_ still holds the requested size, so the base decides whether there
    // is anything to hand out.
    left_ = base_ ? size_ : 0;
}

// The destructor does not call this, so a region taken from the core heap goes back only through
// here. A caller's buffer is merely forgotten, as is any region once the core heap is down.
int MallocVHeap::Release() {
    if (buffer_ && !external_ && CoreIsSetUp()) CoreFree(buffer_);
    buffer_ = nullptr;
    base_ = nullptr;
    cursor_ = nullptr;
    left_ = 0;
    return 0;
}

// Returns the previous alignment so a caller can restore it. Requests below 16 count as 16, and
// one that is not a power of two leaves the setting alone.
int MallocVHeap::SetAlignSize(int alignment) {
    lock_.Lock();
    const int prev = 1 << shift_;
    if (alignment < 16) alignment = 16;
    if ((alignment & (alignment - 1)) != 0) {
        plat::Alert("libcpu.cpp(694) : SetAlignSize , size ga okasi.");
    } else {
        int s = 0;
        while ((1 << s) < alignment) ++s;
        shift_ = s;
    }
    lock_.Unlock();
    return prev;
}

// ---------------------------------------------------------------------------
// Descriptor region.

namespace {
void* TakeRegion(int size, const char* tag) {
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    int prev = CoreSetAlignSize(16);
    void* p = CoreMalloc(static_cast<uint32_t>(size), tag, kMallocNormal);
    CoreSetAlignSize(prev);
    return p;
}

// Stores the alignment as its exponent: 64 gives 6, while 20 raises the alert and changes nothing.
// Takes no lock itself; both callers hold their own.
int SetShift(int32_t& shift, int alignment, const char* message) {
    const int prev = 1 << shift;
    if (alignment < 16) alignment = 16;
    if ((alignment & (alignment - 1)) != 0) {
        plat::Alert(message);
    } else {
        int s = 0;
        while ((1 << s) < alignment) ++s;
        shift = s;
    }
    return prev;
}
}  // namespace

// Returns 1 only when this call set the region up; an existing table, bad arguments or a failed
// allocation give 0. The whole region starts as one free piece in descriptor 0, which is the head
// of both the address chain and the free list.
int MallocVMG::Init(int count, int size, void* buffer) {
    lock_.Init("MallocVMG");
    shift_ = 4;
    if (pieces_) return 0;
    if (count < 1 || size <= 32) return 0;
    external_ = buffer ? 1 : 0;
    buffer_ = buffer ? buffer : TakeRegion(size, "MallocVData");
    if (!buffer_) {
        plat::Alert("tarin malv i");
        return 0;
    }
    pieces_ = static_cast<Piece*>(CoreMalloc(static_cast<uint32_t>(count) * sizeof(Piece), "MallocVMG"));
    if (!pieces_) {
        if (!external_) CoreFree(buffer_);
        buffer_ = nullptr;
        return 0;
    }
    for (int i = 0; i < count; ++i) pieces_[i] = Piece{0, 0, -1, -1, -1, -1, nullptr, nullptr};
    uint8_t* base = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(buffer_), 16));
    const int32_t lost = static_cast<int32_t>(base - static_cast<uint8_t*>(buffer_));
    count_ = count;
    size_ = size;
    // 16 bytes are held back besides the rounding loss: 1000 bytes at an address ending in 4 give
    // a piece of 1000 - 12 - 16 = 972. Since size is above 32 and the loss at most 15, the piece
    // is never empty.
    pieces_[0] = Piece{size - lost - 16, 0, -1, -1, -1, -1, base, nullptr};
    freeHead_ = 0;
    first_ = 0;
    return 1;
}

// A null address is what marks a descriptor as spare, so merging must clear it for the slot to be
// used again.
int MallocVMG::Spare() const {
    for (int i = 0; i < count_; ++i)
        if (!pieces_[i].address) return i;
    return -1;
}

// Must run before a listed piece changes size or is cleared, or the size order and the neighbours'
// links go stale. The head moves only if it really is this piece.
void MallocVMG::FreeListUnlink(int i) {
    Piece& p = pieces_[i];
    if (p.prevFree >= 0)
        pieces_[p.prevFree].nextFree = p.nextFree;
    else if (freeHead_ == i)
        freeHead_ = p.nextFree;
    if (p.nextFree >= 0) pieces_[p.nextFree].prevFree = p.prevFree;
    p.prevFree = p.nextFree = -1;
}

// Keeps the list in ascending size, so the first piece that fits in Alloc is also the smallest. A
// piece goes ahead of its equals: 64 inserted into 32, 64, 200 lands right after 32. The piece
// must not be listed already.
void MallocVMG::FreeListInsert(int i) {
    Piece& p = pieces_[i];
    int prev = -1;
    int w = freeHead_;
    // The step count ends the walk if damaged links form a loop.
    for (int guard = 0; w >= 0 && pieces_[w].size < p.size; ++guard) {
        if (guard > count_ || w >= count_) {
            plat::Alert("vfree list err");
            return;
        }
        prev = w;
        w = pieces_[w].nextFree;
    }
    p.prevFree = prev;
    p.nextFree = w;
    if (prev >= 0)
        pieces_[prev].nextFree = i;
    else
        freeHead_ = i;
    if (w >= 0) pieces_[w].prevFree = i;
}

void* MallocVMG::Alloc(int size) {
    lock_.Lock();
    void* result = nullptr;
    if (size < 1) {
        plat::Alert("mallocv size 0");
    } else if (pieces_) {
        // The search asks for size + A - 1 bytes, enough wherever the piece happens to start. For
        // 100 bytes at 16 that is 115; a piece starting at an address ending in 4 then uses 12 +
        // 100 = 112 and splits off the rest.
        const int64_t A = int64_t(1) << shift_;
        int i = freeHead_;
        while (i >= 0 && pieces_[i].size < size + A - 1) i = pieces_[i].nextFree;
        if (i < 0) {
            plat::Alert("mallocv list err");
        } else {
            Piece& p = pieces_[i];
            uint8_t* aligned = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(p.address), static_cast<uintptr_t>(A)));
            const int32_t need = static_cast<int32_t>(aligned - p.address) + size;
            FreeListUnlink(i);
            if (p.size > need) {
                const int s = Spare();
                if (s < 0) {
                    // No descriptor for the rest: the whole piece is handed out.
                    plat::Alert("mallocv list err2");
                } else {
                    Piece& r = pieces_[s];
                    // The remainder follows p in address order. It needs no merge, because the
                    // neighbour of a free piece is always in use.
                    r = Piece{p.size - need, 0, i, p.next, -1, -1, p.address + need, nullptr};
                    if (p.next >= 0) pieces_[p.next].prev = s;
                    p.next = s;
                    p.size = need;
                    FreeListInsert(s);
                }
            }
            p.used = 1;
            // The padding stays inside the piece, so the address handed out can differ from the
            // piece's start; Free looks pieces up by this key.
            p.key = aligned;
            result = aligned;
        }
    }
    lock_.Unlock();
    return result;
}

// Returns 1 when the piece was given back, 0 otherwise. Null matches nothing.
int MallocVMG::Free(void* address) {
    lock_.Lock();
    int i = -1;
    for (int k = 0; k < count_ && address; ++k) {
        if (pieces_[k].address && pieces_[k].key == address) {
            i = k;
            // A freed piece keeps its key, so a match that is not in use is only remembered while
            // the search goes on. If nothing better turns up, the address was already freed and is
            // reported as damage.
            if (pieces_[k].used) break;
        }
    }
    int ok = 0;
    if (i < 0) {
        plat::Alert("vfree err 3");
    } else if (pieces_[i].used != 1) {
        plat::Alert("vfree mem damage");
    } else {
        pieces_[i].used = 0;
        const int n = pieces_[i].next;
        if (n >= count_ || pieces_[i].prev >= count_) {
            plat::Alert("vfree err");
        } else {
            // One merge on each side is enough, since free neighbours never stay unmerged. Piece i
            // is off the free list here, so its size may grow; the neighbours are listed and must
            // be unlinked first.
            if (n >= 0 && !pieces_[n].used) {
                FreeListUnlink(n);
                pieces_[i].size += pieces_[n].size;
                pieces_[i].next = pieces_[n].next;
                if (pieces_[n].next >= 0) pieces_[pieces_[n].next].prev = i;
                pieces_[n] = Piece{0, 0, -1, -1, -1, -1, nullptr, nullptr};
            }
            const int pv = pieces_[i].prev;
            if (pv >= 0 && !pieces_[pv].used) {
                FreeListUnlink(pv);
                pieces_[pv].size += pieces_[i].size;
                pieces_[pv].next = pieces_[i].next;
                if (pieces_[i].next >= 0) pieces_[pieces_[i].next].prev = pv;
                pieces_[i] = Piece{0, 0, -1, -1, -1, -1, nullptr, nullptr};
                // The lower piece survives the merge, so it is the one that goes back on the free
                // list with its new size.
                i = pv;
            }
            FreeListInsert(i);
            ok = 1;
        }
    }
    lock_.Unlock();
    return ok;
}

int MallocVMG::Release() {
    if (pieces_ && CoreIsSetUp()) {
        CoreFree(pieces_);
        if (!external_) CoreFree(buffer_);
    }
    pieces_ = nullptr;
    buffer_ = nullptr;
    count_ = 0;
    freeHead_ = first_ = -1;
    return 0;
}

// Affects later allocations only; pieces already handed out are found by key, whatever the
// alignment was.
int MallocVMG::SetAlignSize(int alignment) {
    lock_.Lock();
    int prev = SetShift(shift_, alignment, "libcpu.cpp(1419) : SetAlignSize , size ga okasi.");
    lock_.Unlock();
    return prev;
}

// This total can exceed what one Alloc can get, as it adds up separate pieces.
int32_t MallocVMG::FreeBytes() const {
    int32_t total = 0;
    for (int i = freeHead_; i >= 0; i = pieces_[i].nextFree) total += pieces_[i].size;
    return total;
}

int32_t MallocVMG::PieceCount() const {
    int32_t n = 0;
    for (int i = 0; i < count_; ++i) n += pieces_[i].address ? 1 : 0;
    return n;
}

// Walks the address chain first, then the free list, comparing each back link with the piece just
// visited. The counters also stop both walks if the links loop.
bool MallocVMG::Check() const {
    if (!pieces_) return true;
    int freeCount = 0, prev = -1, n = 0;
    for (int i = first_; i >= 0; i = pieces_[i].next) {
        const Piece& p = pieces_[i];
        if (p.prev != prev || ++n > count_) return false;
        if (prev >= 0 && pieces_[prev].address + pieces_[prev].size != p.address) return false;
        if (prev >= 0 && !pieces_[prev].used && !p.used) return false;  // unmerged neighbours
        if (!p.used) ++freeCount;
        prev = i;
    }
    // A difference means a descriptor is in use but cannot be reached through the address chain.
    if (n != PieceCount()) return false;
    int listed = 0, back = -1;
    for (int i = freeHead_; i >= 0; i = pieces_[i].nextFree) {
        if (pieces_[i].used || pieces_[i].prevFree != back || ++listed > freeCount) return false;
        if (back >= 0 && pieces_[back].size > pieces_[i].size) return false;
        back = i;
    }
    // Fewer listed than counted means a free piece is missing from the free list.
    return listed == freeCount;
}

// ---------------------------------------------------------------------------
// Ring.

int MallocRing::Init(int size, int marks, void* buffer) {
    lock_.Init("mallocr");
    shift_ = 4;
    if (base_) return 0;
    if (size <= 16 || marks < 0) return 0;
    external_ = buffer ? 1 : 0;
    buffer_ = buffer ? buffer : TakeRegion(size, "MallocVData");
    if (!buffer_) {
        plat::Alert("tarin malv i");
        return 0;
    }
    base_ = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(buffer_), 16));
    size_ = size - static_cast<int32_t>(base_ - static_cast<uint8_t*>(buffer_));
    if (marks > 0) {
        markPos_ = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(marks) * 4, "MLCR_MKPT"));
        markId_ = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(marks) * 4, "MLCR_MKID"));
    }
    // If either mark table is missing the ring still works, but Mark returns -1 from then on.
    marks_ = markPos_ && markId_ ? marks : 0;
    Reset();
    return 1;
}

// Live data runs from tail to head, and equal offsets mean an empty ring. In a ring of 100 with
// tail 40 and head 90, a request for 20 would start at 96 and overrun, so it wraps to 0 and ends
// at 20.
void* MallocRing::Alloc(int size) {
    lock_.Lock();
    void* result = nullptr;
    if (size < 1) {
        plat::Alert("mallocr size 0");
    } else if (base_) {
        const uintptr_t A = uintptr_t(1) << shift_;
        const uintptr_t b = reinterpret_cast<uintptr_t>(base_);
        int64_t at = static_cast<int64_t>(RoundUp(b + static_cast<uintptr_t>(head_), A) - b);
        bool fits;
        if (head_ >= tail_) {
            fits = at + size <= size_;
            if (!fits) {  // wrap to the start; it must end before the tail
                at = static_cast<int64_t>(RoundUp(b, A) - b);
                // Strictly below the tail: ending exactly on it would make a full ring look empty.
                fits = at + size < tail_;
            }
        } else {
            fits = at + size < tail_;
        }
        if (fits) {
            head_ = static_cast<int32_t>(at + size);
            result = base_ + at;
        } else {
            plat::Alert("mallocr tarin mem");
        }
    }
    lock_.Unlock();
    return result;
}

// What was allocated before the mark is what releasing to it gives back; later allocations stay.
int MallocRing::Mark(int id) {
    lock_.Lock();
    int slot = -1;
    if (used_ < marks_) {
        slot = used_++;
        markId_[slot] = id;
        markPos_[slot] = head_;
    }
    lock_.Unlock();
    return slot;
}

int MallocRing::ReleaseToMark(int id) {
    lock_.Lock();
    int k = -1;
    // Because -1 selects the oldest mark, it cannot single out a mark recorded under that id. With
    // repeated ids the oldest match wins.
    if (id == -1) {
        k = used_ > 0 ? 0 : -1;
    } else {
        for (int i = 0; i < used_ && k < 0; ++i)
            if (markId_[i] == id) k = i;
    }
    if (k >= 0) {
        tail_ = markPos_[k];
        const int drop = k + 1;
        // The remaining marks slide down to keep the oldest in slot 0, so slots returned by Mark
        // are not lasting handles.
        for (int i = drop; i < used_; ++i) {
            markPos_[i - drop] = markPos_[i];
            markId_[i - drop] = markId_[i];
        }
        for (int i = used_ - drop; i < used_; ++i) {
            markPos_[i] = 0;
            markId_[i] = -1;
        }
        used_ -= drop;
    }
    lock_.Unlock();
    return k >= 0 ? 1 : 0;
}

void MallocRing::Reset() {
    head_ = tail_ = 0;
    for (int i = 0; i < marks_; ++i) {
        markPos_[i] = 0;
        markId_[i] = -1;
    }
    used_ = 0;
}

int MallocRing::Release() {
    if (CoreIsSetUp()) {
        CoreFree(markPos_);
        CoreFree(markId_);
        if (buffer_ && !external_) CoreFree(buffer_);
    }
    markPos_ = markId_ = nullptr;
    buffer_ = nullptr;
    base_ = nullptr;
    marks_ = used_ = 0;
    return 0;
}

int MallocRing::SetAlignSize(int alignment) {
    lock_.Lock();
    int prev = SetShift(shift_, alignment, "libcpu.cpp(2934) : SetAlignSize , size ga okasi.");
    lock_.Unlock();
    return prev;
}
