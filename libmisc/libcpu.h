#pragma once
// The core library: the tagged heap, recursive and reader/writer locks,
// user-level thread pools, the pointer registry, owned-pointer arrays and
// region allocators. Every other subsystem takes its memory and locks here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

// ---------------------------------------------------------------------------
// Locks

// Recursive lock that knows its owner. count: 0 = not set up (sets itself up
// on first use), 1 = free, n >= 2 = held with depth n - 1.
// A word that other workers read while its owner (or another character's
// pass) writes it: every access is a relaxed atomic, so readers see the old
// or the new value and bit updates never overwrite each other.
template <class T>
class RelaxedWord {
public:
    RelaxedWord(T v = T{}) noexcept : v_(v) {}
    RelaxedWord(const RelaxedWord& o) noexcept : v_(o.load()) {}
    RelaxedWord& operator=(const RelaxedWord& o) noexcept { store(o.load()); return *this; }
    RelaxedWord& operator=(T v) noexcept { store(v); return *this; }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return v_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
    RelaxedWord& operator|=(T bits) noexcept { v_.fetch_or(bits, std::memory_order_relaxed); return *this; }
    RelaxedWord& operator&=(T bits) noexcept { v_.fetch_and(bits, std::memory_order_relaxed); return *this; }
    RelaxedWord& operator^=(T bits) noexcept { v_.fetch_xor(bits, std::memory_order_relaxed); return *this; }
    // A pointer word reads through to its object.
    T operator->() const noexcept requires std::is_pointer_v<T> { return load(); }

private:
    std::atomic<T> v_;
};

class CSema {
public:
    CSema() = default;
    ~CSema();
    CSema(const CSema&) = delete;
    CSema& operator=(const CSema&) = delete;

    int Init(const char* name = nullptr);
    int Lock();
    int Unlock();  // 1, or 2 when nothing was released
    // Timeout and the other arguments are accepted and ignored: the wait has no limit.
    int Enter(int timeout = -1, int unused1 = 0, int unused2 = 0);
    int Leave(int unused = 0);
    int Destroy();
    // True when the calling thread holds the lock.
    bool IsLockedByMe() const;
    // Flag word signalling: Signal sets the flag under the lock; WaitSignal
    // clears it and waits up to timeoutUs for it. 0 on time-out, else the
    // microseconds left (at least 1).
    int Signal();
    int WaitSignal(int timeoutUs);

    int32_t Count() const { return count_.load(std::memory_order_acquire); }
    int32_t Owner() const { return owner_.load(std::memory_order_acquire); }

private:
    void SetUp();
    std::atomic<int32_t> count_{0};
    std::atomic<int32_t> owner_{0};
    std::mutex cs_;
    std::atomic<int32_t> flag_{0};
};

// Many readers or one writer. The writer holds a CSema; a writer that finds
// readers releases it, yields and tries again.
class CRWLock {
public:
    CRWLock() = default;
    int Init(const char* name = nullptr);
    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();
    void Release();

    // Read locks held, over every thread.
    int32_t Readers() const;
    int32_t Writer() const { return writer_.load(std::memory_order_acquire); }

private:
    static constexpr int kReaderSlots = 8;
    // 64 bytes apart: every slot on a cache line of its own.
    struct ReaderSlot {
        std::atomic<int32_t> count{0};
        char pad[60];
    };
    std::atomic<int32_t>& MySlot();
    ReaderSlot slots_[kReaderSlots];
    CSema lock_;
    std::atomic<int32_t> writer_{-1};
    // Write locks held (nested ones count): readers stay out while above 0.
    std::atomic<int32_t> writing_{0};
};

// 1 on the thread that ran CoreSystemInit, else 0.
int IsMainThread();
// Sleeps microseconds / 1000 whole milliseconds (below 1000 only yields).
void SleepMicro(int microseconds, int unused = 0);

// ---------------------------------------------------------------------------
// The boundary-tag heap

// Block header: eight 32-bit words just below the payload. Links are offsets
// from the heap's origin (0 = none) so the header keeps its 32-byte layout.
struct MemBlock {
    uint32_t size;      // used: payload bytes incl. gap; free: span to next header
    uint32_t flags;     // used: 1 | shift << 24; free: 0
    uint32_t prev;      // address order
    uint32_t next;
    uint32_t sizePrev;  // size-ordered free list
    uint32_t sizeNext;
    uint32_t freePrev;  // address-ordered free chain
    uint32_t freeNext;
};
static_assert(sizeof(MemBlock) == 32, "block header is eight words");

class MemHeap {
public:
    static constexpr uint32_t kHeader = 32;

    MemHeap() = default;
    ~MemHeap();
    MemHeap(const MemHeap&) = delete;
    MemHeap& operator=(const MemHeap&) = delete;

    // Lays the heap over buffer (or a reserved region when buffer is null).
    void MallocInit(uint32_t size, void* buffer = nullptr);
    void* Malloc(uint32_t size, int frontFirst = 1);
    void* MallocBack(uint32_t size);
    void* MallocFront(uint32_t size, const void* limit = nullptr);
    void Free(void* ptr);
    MemBlock* FindBlock(const void* address);
    int SetAlignSize(int alignment);
    int GetAlignSize() const { return 1 << shift_; }
    // Gives a reserved region back; the heap is then not set up.
    void ReleaseRegion();

    bool IsSetUp() const { return raw_ != nullptr; }
    // Statistics and layout (for the registry, tests and diagnostics).
    int32_t FreeTotal() const { return freeTotal_; }
    int32_t LargestFree() const { return largest_; }
    MemBlock* FirstBlock() const { return At(first_); }
    MemBlock* Sentinel() const { return At(freeBack_); }
    MemBlock* FreeFront() const { return At(freeFront_); }
    MemBlock* SizeHead() const { return At(sizeHead_); }
    MemBlock* NextBlock(const MemBlock* b) const { return At(b->next); }
    MemBlock* PrevBlock(const MemBlock* b) const { return At(b->prev); }
    MemBlock* NextInSizeList(const MemBlock* b) const { return At(b->sizeNext); }
    MemBlock* NextFree(const MemBlock* b) const { return At(b->freeNext); }
    MemBlock* PrevFree(const MemBlock* b) const { return At(b->freePrev); }
    static bool IsUsed(const MemBlock* b) { return (b->flags & 0xFFFFFFu) == 1; }
    // Bytes from this header to the next one.
    static uint32_t Span(const MemBlock* b) { return IsUsed(b) ? b->size + kHeader : b->size; }
    // True when ptr lies inside the heap's region.
    bool Contains(const void* ptr) const;
    CSema& Sema() { return lock_; }
    // Consistency check of every chain and of the search index over the
    // size list and the free chain; returns false and stops at the first fault.
    bool Check() const;
    // Payload address of a used block.
    void* PayloadOf(const MemBlock* b) const;
    // Compaction step: moves used block b down into the free block directly
    // below it. Returns the new payload, or null when that block is not free
    // or too small.
    void* SlideDown(MemBlock* b);
    // The search index is kept while there are more than onAbove free blocks
    // and dropped below offBelow (placements are the same either way).
    void SetIndexThresholds(uint32_t onAbove, uint32_t offBelow);

private:
    MemBlock* At(uint32_t off) const {
        return off ? reinterpret_cast<MemBlock*>(origin_ + off) : nullptr;
    }
    uint32_t Off(const void* p) const {
        return p ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - origin_) : 0;
    }
    // The placements with the heap lock already held.
    void* MallocLocked(uint32_t size, int frontFirst);
    void* MallocBackLocked(uint32_t size);
    void* MallocFrontLocked(uint32_t size, const void* limit);
    // The size list's links in the headers (the search index is kept apart).
    void SizeUnlink(MemBlock* b);
    void SizePushHead(MemBlock* b);
    void SizeInsertAfter(MemBlock* where, MemBlock* b);
    void SizeMoveToHead(MemBlock* b);
    void UpdateLargestAfterTake(MemBlock* b, uint32_t oldSpan, uint32_t taken, MemBlock* walkFrom);
    void MoveForwardBySize(MemBlock* b);

    // Search index over the free blocks (heap.cpp): the size list and the
    // free chain as chunked arrays that know the largest size of each chunk,
    // so first-fit searches need not walk every free block.
    struct Index;
    Index* index_ = nullptr;
    // Builds or drops the search index as the number of free blocks changes.
    void Retune();

    uint8_t* raw_ = nullptr;
    uint32_t rawSize_ = 0;
    bool reserved_ = false;
    uintptr_t origin_ = 0;
    uint32_t first_ = 0;
    uint32_t sizeHead_ = 0;
    uint32_t freeFront_ = 0;  // m_freefront
    uint32_t freeBack_ = 0;   // m_freeback: the end sentinel
    int32_t freeTotal_ = 0;
    int32_t largest_ = 0;
    CSema lock_;
    int32_t shift_ = 4;
};

constexpr uint32_t kCoreHeapSize = 422844416;
constexpr uint32_t kCoreMallocMax = 1000000000;

// Placement of CoreMalloc.
enum : int { kMallocNormal = 0, kMallocBack = 1, kMallocFront = 2 };

int CoreSystemInit();
int CoreSystemEnd();
int CoreIsSetUp();
void* CoreMalloc(uint32_t size, const char* tag = nullptr, int placement = kMallocNormal,
                 const void* limit = nullptr);
void* CoreMallocBack(uint32_t size);
void* CoreMallocFront(uint32_t size, const char* tag = nullptr, const void* limit = nullptr);
void CoreFree(void* ptr);
int CoreSetAlignSize(int alignment);
// The global core heap (statistics, FindBlock).
MemHeap& CoreHeap();
// The core's critical section, held by every public entry point.
std::recursive_mutex& CoreCriticalSection();

// ---------------------------------------------------------------------------
// Pointer registry

class CMemCompaction {
public:
    struct Entry {
        MemBlock* block;   // header of the registered block; null = entry free
        void** variable;   // the registered pointer variable
        int32_t next;      // next registration in block-address order, -1 none
        int32_t prev;
    };

    CMemCompaction() = default;
    ~CMemCompaction();
    CMemCompaction(const CMemCompaction&) = delete;
    CMemCompaction& operator=(const CMemCompaction&) = delete;

    int Init(int count, MemHeap* heap, const char* name = "smemlist");
    void Release();
    int Register(void** variable, const void* base = nullptr, const char* name = nullptr);
    int Unregister(const void* block, void** variable = nullptr);
    // Entry index + 1 of a registration of the block containing address, or 0.
    int Find(const void* address);
    int Compact();

    int32_t Num() const { return num_; }
    int32_t Used() const { return used_; }
    // Number of registrations of the block containing address.
    int CountFor(const void* address);
    // True when variable is registered for the block containing address.
    bool IsRegistered(const void* address, void** variable);
    bool Check();

private:
    int HomeSlot(const MemBlock* b) const;
    int FreeSlot(int home) const;
    int FirstOccupiedFrom(int home) const;
    int Neighbour(int home, const MemBlock* b) const;
    int Search(const MemBlock* b, void** variable) const;
    void RemoveEntry(int index);

    CSema lock_;
    MemHeap* heap_ = nullptr;
    Entry* list_ = nullptr;  // m_list
    int32_t num_ = 0;        // m_num
    int32_t used_ = 0;
    int32_t head_ = -1;      // lowest registration
};

CMemCompaction& CoreMemCompaction();
// Compacts the core heap: 1 after a pass, 0 when nothing was done. Unless
// forced it does nothing while the largest free block exceeds 2 MiB.
int CoreCompactMemory(int force = 0);

void* RegisterPtr(void** variable, void* value, intptr_t offset = 0, int unconditional = 0);
int UnregisterPtr(void** variable);
void* New2(void** variable, uint32_t size, const char* name = nullptr, int unused = 0);
void FreeRegistered(void* block);
int RegisterPtrNamed(void** variable, const void* base, const char* name);
int UnregisterBlock(void* block);

template <class T>
T* New2(T** variable, uint32_t size, const char* name = nullptr) {
    return static_cast<T*>(New2(reinterpret_cast<void**>(variable), size, name));
}

// A heap with its own registry and lock (offered beside the global ones).
class PrivateHeap {
public:
    PrivateHeap() = default;
    ~PrivateHeap() { Release(); }
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

    // Lays the heap over buffer (or a reserved region) with a registry of entries.
    int Init(uint32_t size, void* buffer, int entries);
    void Release();
    void* Malloc(uint32_t size);
    // A pointer outside this heap's region goes to CoreFree.
    void Free(void* ptr);
    int Register(void** variable, const void* base = nullptr);
    void* New2(void** variable, uint32_t size);
    void FreeRegistered(void* block);

    MemHeap& Heap() { return heap_; }
    CMemCompaction& Registry() { return registry_; }

private:
    MemHeap heap_;
    CMemCompaction registry_;
    CSema lock_;
};

// ---------------------------------------------------------------------------
// Owned-pointer arrays

void CoreAlert(const char* message);

// Fixed-capacity array of owned heap blocks kept contiguous in insertion
// order. mode: 1 back, 2 front, 3 registered movable memory, else normal.
template <class T>
class PtrArray {
public:
    PtrArray() = default;
    ~PtrArray() { Release(); }
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;

    int Init(int capacity, const char* tag, int mode) {
        if (items) {
            CoreAlert("OKASHI\n");
            Release();
        }
        items = static_cast<T**>(CoreMalloc(static_cast<uint32_t>(capacity) * sizeof(T*), tag));
        if (items) std::memset(items, 0, static_cast<size_t>(capacity) * sizeof(T*));
        this->capacity = items ? capacity : 0;
        this->mode = mode;
        count = 0;
        return 1;
    }

    // A failed element allocation takes no slot: the array stays as it was.
    T* Add(uint32_t size) {
        if (count >= capacity) {
            CoreAlert("yabeeeeeeeeee\n");
            return nullptr;
        }
        void* p;
        switch (mode) {
        case 1: p = CoreMallocBack(size); break;
        case 2: p = CoreMallocFront(size); break;
        case 3: p = New2(reinterpret_cast<void**>(&items[count]), size); break;
        default: p = CoreMalloc(size); break;
        }
        if (!p) {
            items[count] = nullptr;
            return nullptr;
        }
        items[count] = static_cast<T*>(p);
        return items[count++];
    }

    int RemoveAt(int index) {
        if (index < 0 || index >= count) return 0;
        FreeSlot(index);
        for (int i = index + 1; i < count; ++i) {
            if (mode == 3) {
                RegisterPtr(reinterpret_cast<void**>(&items[i - 1]), items[i], 0, 0);
                UnregisterPtr(reinterpret_cast<void**>(&items[i]));
            } else {
                items[i - 1] = items[i];
            }
        }
        --count;
        items[count] = nullptr;
        return 1;
    }

    int Remove(const T* element) {
        if (count <= 0) return 0;
        for (int i = 0; i < count; ++i)
            if (items[i] == element) return RemoveAt(i);
        return 0;
    }

    int Release() {
        if (items) {
            for (int i = 0; i < count; ++i) FreeSlot(i);
            CoreFree(items);
        }
        items = nullptr;
        capacity = 0;
        count = 0;
        return 1;
    }

    T** Items() const { return items; }
    int Count() const { return count; }
    T* operator[](int i) const { return items[i]; }

    int capacity = 0;
    T** items = nullptr;
    int count = 0;
    int mode = 0;

private:
    void FreeSlot(int i) {
        if (!items[i]) return;
        if (mode == 3)
            FreeRegistered(items[i]);
        else
            CoreFree(items[i]);
        items[i] = nullptr;
    }
};

// The program's object pools: tag, capacity and element placement mode as the
// game object and the global object set them up.
struct PtrArraySpec {
    const char* tag;
    int capacity;
    int mode;
};
inline constexpr PtrArraySpec kGamePools[] = {
    {"CArgBsMgr", 512, 1},   {"CMotScrMgr", 128, 2},  {"CSOC_Def", 128, 2},    {"CSOC_DefSub", 64, 1},
    {"CharAtari", 256, 1},   {"StatusMgr", 128, 1},   {"GroupObj", 64, 1},     {"CScript", 32, 1},
    {"CTargetSight", 32, 1}, {"CRipple", 64, 1},      {"CPSprite", 128, 1},    {"CPSprite", 128, 1},
    {"CPSystem", 512, 1},    {"CBattlePopup", 64, 1}, {"MMapPopup", 32, 1},    {"CCAniWin", 32, 1},
    {"CStrPopup", 8, 1},     {"CEfxCont", 8, 1},      {"CPSECont", 16, 1},     {"ArgMark", 16, 1},
    {"EvTimeShift", 8, 1},   {"ZuCW", 4096, 1},       {"CAsyncMgr", 64, 1},
};

// ---------------------------------------------------------------------------
// User-level thread pools

using ULTJobFunc = int32_t (*)(void* argument);

class CUserLevelThread {
public:
    struct Job {
        ULTJobFunc function;  // null = slot free
        void* argument;
        std::atomic<uint8_t> state;  // 0 free, 1 queued, 2 running, 3 done
        int32_t result;
        int32_t sequence;
    };
    enum : uint8_t { kFree = 0, kQueued = 1, kRunning = 2, kDone = 3 };

    CUserLevelThread() = default;
    ~CUserLevelThread() { Destroy(); }
    CUserLevelThread(const CUserLevelThread&) = delete;
    CUserLevelThread& operator=(const CUserLevelThread&) = delete;

    // 0, or -1 when the tables could not be allocated.
    int Create(const char* name, int jobs, int workers, int stackExtra = 0, int priority = 0,
               int unused = 0);
    int Submit(const char* name, ULTJobFunc function, void* argument, int unused = 0);
    // Submit without waking a worker; WakeAll() then wakes them with one
    // call, for a batch handed out at once (a wake-up costs far more than
    // queueing a job).
    int Queue(const char* name, ULTJobFunc function, void* argument);
    void WakeAll();
    int Wait(int index, int32_t* resultOut);
    // Runs function on each of the n records and returns once every one has
    // run: on the workers and, with `help`, on the calling thread too (it
    // takes records like a worker). The records are handed out through one
    // claim word, not through the table: no slot, no lock, and a worker
    // already awake takes the next record without a wake-up. One batch at a
    // time: while another thread's batch runs, the caller runs its records
    // itself, in order.
    void RunBatch(ULTJobFunc function, void* const* records, int n, bool help);
    int Destroy();

    int Capacity() const { return capacity_; }
    int Workers() const { return workers_; }
    // Whether an idle worker watches for work a short while before it sleeps
    // (the default): the next batch then meets it awake. On a machine with
    // no core to spare the watching takes one from the threads with work.
    void SetIdleWatch(bool watch) { idleWatch_.store(watch, std::memory_order_relaxed); }
    bool IdleWatch() const { return idleWatch_.load(std::memory_order_relaxed); }
    // Wall nanoseconds callers of RunBatch have spent waiting for records
    // the workers held, over the pool's life (what a slow step waited for).
    uint64_t BatchWaitNs() const { return batchWaitNs_.load(std::memory_order_relaxed); }
    int Priority() const { return priority_; }

private:
    void WorkerLoop();
    // Takes and runs one record of the current batch; false when none is left.
    bool RunBatchRecord();

    CSema lock_;
    // Bumped after every submission (and at stop) / every finished job, so
    // idle workers and waiters sleep until something changes instead of
    // polling on a timer.
    std::atomic<uint32_t> posted_{0};
    std::atomic<uint32_t> finished_{0};
    // Workers asleep on posted_: a submission wakes them only when there are.
    std::atomic<int32_t> sleepers_{0};
    // Occupied slots of the table, so Wait(-1) on an idle pool takes no lock.
    std::atomic<int32_t> occupied_{0};
    // The batch: its claim word {generation:32, count:16, next:16}, its
    // function and records (written before the word is published), the
    // records not finished yet, and whether a batch is running.
    std::atomic<uint64_t> batchWord_{0};
    ULTJobFunc batchFunction_ = nullptr;
    void* const* batchRecords_ = nullptr;
    std::atomic<int32_t> batchLeft_{0};
    std::atomic<uint64_t> batchWaitNs_{0};
    std::atomic<bool> batchBusy_{false};
    std::atomic<bool> idleWatch_{true};
    int32_t nextSequence_ = 0;
    int32_t workers_ = 0;
    int32_t capacity_ = 0;
    int32_t priority_ = 0;
    std::thread* threads_ = nullptr;  // "ULTWTH"
    int32_t* threadIds_ = nullptr;    // "ULTWTID"
    Job* jobs_ = nullptr;             // "ULT"
    std::atomic<bool> stop_{false};
};

// ---------------------------------------------------------------------------
// Region allocators

// Bump allocator over one region, freed only as a whole.
class MallocVHeap {
public:
    MallocVHeap() = default;
    ~MallocVHeap() = default;
    MallocVHeap(const MallocVHeap&) = delete;
    MallocVHeap& operator=(const MallocVHeap&) = delete;

    int Init(int size, void* buffer = nullptr);
    void* Alloc(int size);
    void Reset();
    int Release();
    int SetAlignSize(int alignment);
    int GetAlignSize() const { return 1 << shift_; }

    int32_t Size() const { return size_; }
    int32_t Left() const { return left_; }
    uint8_t* Base() const { return base_; }
    uint8_t* Cursor() const { return cursor_; }

private:
    int32_t size_ = 0;
    int32_t left_ = 0;
    int32_t external_ = 0;
    void* buffer_ = nullptr;
    uint8_t* base_ = nullptr;
    uint8_t* cursor_ = nullptr;
    CSema lock_;
    int32_t shift_ = 4;
};

// Region whose pieces carry no headers: a separate table of descriptors
// ("MallocVMG") records every piece, with a size-ordered free list.
class MallocVMG {
public:
    struct Piece {
        int32_t size;
        int32_t used;      // 1 = handed out
        int32_t prev;      // address order, -1 none
        int32_t next;
        int32_t prevFree;  // size-ordered free list, -1 none
        int32_t nextFree;
        uint8_t* address;  // null = spare descriptor
        uint8_t* key;      // the address handed out
    };

    MallocVMG() = default;
    ~MallocVMG() { Release(); }
    MallocVMG(const MallocVMG&) = delete;
    MallocVMG& operator=(const MallocVMG&) = delete;

    // count descriptors over a region of size bytes (buffer, or "MallocVData" from the core heap).
    int Init(int count, int size, void* buffer = nullptr);
    void* Alloc(int size);
    int Free(void* address);
    int Release();
    int SetAlignSize(int alignment);
    int GetAlignSize() const { return 1 << shift_; }

    int32_t FreeBytes() const;
    int32_t PieceCount() const;  // descriptors in use
    bool Check() const;

private:
    void FreeListInsert(int i);
    void FreeListUnlink(int i);
    int Spare() const;

    Piece* pieces_ = nullptr;
    int32_t count_ = 0;
    int32_t freeHead_ = -1;
    int32_t first_ = -1;
    int32_t size_ = 0;
    void* buffer_ = nullptr;
    int32_t external_ = 0;
    CSema lock_;
    int32_t shift_ = 4;
};

// Ring allocator ("mallocr"): allocation moves the head, wrapping to the start;
// memory comes back by releasing to a mark, which moves the tail.
class MallocRing {
public:
    MallocRing() = default;
    ~MallocRing() { Release(); }
    MallocRing(const MallocRing&) = delete;
    MallocRing& operator=(const MallocRing&) = delete;

    int Init(int size, int marks, void* buffer = nullptr);
    void* Alloc(int size);
    // Records the current head under id; the mark's slot, or -1 when the table is full.
    int Mark(int id);
    // Moves the tail to the mark with id (-1: the oldest) and drops it and every older mark.
    int ReleaseToMark(int id);
    void Reset();
    int Release();
    int SetAlignSize(int alignment);
    int GetAlignSize() const { return 1 << shift_; }

    int32_t Head() const { return head_; }
    int32_t Tail() const { return tail_; }
    int32_t MarkCount() const { return used_; }

private:
    uint8_t* base_ = nullptr;
    void* buffer_ = nullptr;
    int32_t external_ = 0;
    int32_t size_ = 0;
    int32_t head_ = 0;  // offsets from base
    int32_t tail_ = 0;
    int32_t* markPos_ = nullptr;  // "MLCR_MKPT", oldest first
    int32_t* markId_ = nullptr;   // "MLCR_MKID", -1 = free
    int32_t marks_ = 0;
    int32_t used_ = 0;
    CSema lock_;
    int32_t shift_ = 4;
};

// ---------------------------------------------------------------------------
// System status byte

// Sets (on != 0) or clears bit (modulo 32) of the status byte; bits 8..31 change nothing.
void SetSystemFlag(int bit, int on);
uint8_t GetSystemFlags();
