// Locks, thread utilities, the core entry points and the status byte.
#include "libmisc/libcpu.h"

#include <cstdio>
#include <cstdlib>

#include "platform/alert.h"
#include "platform/clock.h"

void CoreAlert(const char* message) { plat::Alert(message); }

// ---------------------------------------------------------------------------
namespace {
// Every lock and unlock asks who the caller is: kept beside the locks, the
// answer is one thread-local load instead of a call into the platform.
thread_local int32_t t_self = 0;
inline int32_t Self() {
    const int32_t id = t_self;
    return id ? id : (t_self = plat::CurrentThreadId());
}
}  // namespace

CSema::~CSema() {
    if (Count() != 0) Destroy();
}
void CSema::SetUp() {
    int32_t expected = 0;
    count_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
}
int CSema::Init(const char*) {
    owner_.store(0, std::memory_order_release);
    flag_.store(0, std::memory_order_release);
    count_.store(1, std::memory_order_release);
    return 1;
}
// While the lock is held only its owner writes the count, so plain atomic
// stores suffice; other threads only read it.
int CSema::Lock() {
    if (Count() == 0) SetUp();
    const int32_t me = Self();
    if (owner_.load(std::memory_order_relaxed) == me) {
        const int32_t c = count_.load(std::memory_order_relaxed);
        if (c > 1) {
            count_.store(c + 1, std::memory_order_relaxed);
            return 1;
        }
    }
    cs_.lock();
    owner_.store(me, std::memory_order_relaxed);
    count_.store(2, std::memory_order_release);
    return 1;
}

int CSema::Unlock() {
    const int32_t c = Count();
    if (c == 0) {
        SetUp();
        return 2;
    }
    if (c == 1) return 2;
    if (owner_.load(std::memory_order_relaxed) == Self()) {
        if (c == 2) {
            owner_.store(0, std::memory_order_relaxed);
            count_.store(1, std::memory_order_release);
            cs_.unlock();
        } else {
            count_.store(c - 1, std::memory_order_relaxed);
        }
        return 1;
    }
    CoreAlert("sema unlock sisugi\n");
    return 2;
}
int CSema::Enter(int, int, int) { return Lock(); }
int CSema::Leave(int) { return Unlock(); }
int CSema::Destroy() {
    if (Count() == 0) return 0;
    while (Count() > 1) {
        if (Owner() == Self()) {
            Unlock();
        } else {
            CoreAlert("sema unlock sisugi\n");
            plat::SleepMs(0);
        }
    }
    count_.store(0, std::memory_order_release);
    return 1;
}
bool CSema::IsLockedByMe() const { return Count() > 1 && Owner() == Self(); }
int CSema::Signal() {
    Lock();
    flag_.store(1, std::memory_order_release);
    Unlock();
    return 1;
}
int CSema::WaitSignal(int timeoutUs) {
    uint64_t start = plat::NowUs();
    Lock();
    flag_.store(0, std::memory_order_release);
    for (;;) {
        Unlock();
        plat::SleepMs(0);
        Lock();
        uint64_t elapsed = plat::NowUs() - start;
        if (flag_.load(std::memory_order_acquire)) {
            Unlock();
            int64_t left = static_cast<int64_t>(timeoutUs) - static_cast<int64_t>(elapsed);
            return left < 1 ? 1 : static_cast<int>(left);
        }
        if (elapsed >= static_cast<uint64_t>(timeoutUs < 0 ? 0 : timeoutUs)) {
            Unlock();
            return 0;
        }
    }
}

// ---------------------------------------------------------------------------
int CRWLock::Init(const char* name) {
    for (ReaderSlot& s : slots_) s.count.store(0);
    writing_.store(0);
    writer_.store(-1);
    return lock_.Init(name ? name : "rwlock");
}
// Readers take no lock: they count themselves in and step back while a
// writer holds the lock (the writer announces itself, then looks for
// readers; a reader counts itself, then looks for a writer: one of the two
// always sees the other). Each thread counts in a slot of its own line, so
// readers on different cores do not pass one counter's line between them.
namespace {
std::atomic<uint32_t> g_readerSlots{0};
thread_local const uint32_t t_readerSlot = g_readerSlots.fetch_add(1, std::memory_order_relaxed);
}  // namespace

std::atomic<int32_t>& CRWLock::MySlot() { return slots_[t_readerSlot % kReaderSlots].count; }

int32_t CRWLock::Readers() const {
    int32_t n = 0;
    for (const ReaderSlot& s : slots_) n += s.count.load(std::memory_order_seq_cst);
    return n;
}

void CRWLock::ReadLock() {
    std::atomic<int32_t>& mine = MySlot();
    for (;;) {
        if (writing_.load(std::memory_order_seq_cst) == 0) {
            mine.fetch_add(1, std::memory_order_seq_cst);
            if (writing_.load(std::memory_order_seq_cst) == 0) return;
            mine.fetch_sub(1, std::memory_order_seq_cst);
        }
        if (lock_.IsLockedByMe()) {
            // The writer reads what it writes.
            mine.fetch_add(1, std::memory_order_seq_cst);
            return;
        }
        // Waits for the writer, then tries again.
        lock_.Enter(-1);
        lock_.Leave();
    }
}
void CRWLock::ReadUnlock() { MySlot().fetch_sub(1, std::memory_order_acq_rel); }
namespace {
// How long an announced writer lets the readers inside leave before it
// gives way (one of them may wait for this lock nested in its read).
constexpr uint64_t kWriterPatienceUs = 500;

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
}  // namespace

// The waits sleep once a short watch has passed, never yield: on a loaded
// machine a thread that yields may not get a core back for 100 ms.
void CRWLock::WriteLock() {
    int32_t me = plat::CurrentThreadId();
    for (unsigned tries = 0;; ++tries) {
        if (Readers() == 0 || Writer() == me) {
            lock_.Enter(-1);
            writing_.fetch_add(1, std::memory_order_seq_cst);
            writer_.store(me, std::memory_order_release);
            // New readers stay out now: let those inside leave for a moment
            // before giving way.
            const uint64_t start = plat::NowUs();
            for (unsigned i = 0; Readers() != 0; ++i) {
                if (i < 256) {
                    CpuRelax();
                    continue;
                }
                if (plat::NowUs() - start > kWriterPatienceUs) break;
                plat::SleepUs(20);
            }
            if (Readers() == 0) return;
            writing_.fetch_sub(1, std::memory_order_seq_cst);
            writer_.store(-1, std::memory_order_release);
            lock_.Leave();
        }
        if (tries < 64)
            for (int i = 0; i < 64 && Readers() != 0; ++i) CpuRelax();
        else
            plat::SleepUs(50);
    }
}
void CRWLock::WriteUnlock() {
    writing_.fetch_sub(1, std::memory_order_seq_cst);
    writer_.store(-1, std::memory_order_release);
    lock_.Leave();
}
void CRWLock::Release() {
    if (Writer() != -1)
        CoreAlert("CRWLock::Release() Write Locking Now.\n");
    else if (Readers() > 0)
        CoreAlert("CRWLock::Release() Read Locking Now.\n");
    lock_.Destroy();
}

// ---------------------------------------------------------------------------
namespace {
std::atomic<int> g_initialized{0};
std::atomic<int32_t> g_mainThread{0};
std::atomic<uint8_t> g_systemFlags{0};
}  // namespace

// Made on first use and never destroyed: objects of other files may allocate
// before main and free while the process exits.
std::recursive_mutex& CoreCriticalSection() {
    static std::recursive_mutex* cs = new std::recursive_mutex;
    return *cs;
}
MemHeap& CoreHeap() {
    static MemHeap* heap = new MemHeap;
    return *heap;
}
CMemCompaction& CoreMemCompaction() {
    static CMemCompaction* registry = new CMemCompaction;
    return *registry;
}

int IsMainThread() { return plat::CurrentThreadId() == g_mainThread.load() ? 1 : 0; }
void SleepMicro(int microseconds, int) {
    plat::SleepMs(microseconds > 0 ? static_cast<uint32_t>(microseconds / 1000) : 0u);
}

void SetSystemFlag(int bit, int on) {
    int b = bit % 32;
    if (b < 0 || b >= 8) return;
    if (on)
        g_systemFlags.fetch_or(static_cast<uint8_t>(1u << b));
    else
        g_systemFlags.fetch_and(static_cast<uint8_t>(~(1u << b)));
}
uint8_t GetSystemFlags() { return g_systemFlags.load(); }

int CoreSystemInit() {
    std::fputs("//----------------------------------------------//\n"
               "//                                              //\n"
               "// VarnokCoreSystem Init                      //\n",
               stdout);
    std::fflush(stdout);
    if (g_initialized.load()) return 0;
    g_mainThread.store(plat::CurrentThreadId());
    g_initialized.store(1);
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    CoreHeap().MallocInit(kCoreHeapSize, nullptr);
    CoreMemCompaction().Init(6144, &CoreHeap(), "sm_memcomp");
    SetSystemFlag(0, 0);
    return 1;
}

int CoreSystemEnd() {
    CoreMemCompaction().Release();
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    CoreHeap().ReleaseRegion();
    return 0;
}

// Set up and not yet ended: nothing may touch the heap otherwise.
int CoreIsSetUp() { return g_initialized.load() && CoreHeap().IsSetUp() ? 1 : 0; }

void* CoreMalloc(uint32_t size, const char*, int placement, const void* limit) {
    if (!g_initialized.load() || size == 0 || size > kCoreMallocMax) return nullptr;
    void* p = nullptr;
    {
        MemHeap& heap = CoreHeap();
        std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
        if (!heap.IsSetUp()) return nullptr;
        switch (placement) {
        case kMallocNormal: p = heap.Malloc(size, 1); break;
        case kMallocBack: p = heap.MallocBack(size); break;
        case kMallocFront: p = heap.MallocFront(size, limit); break;
        default: break;
        }
    }
    if (!p) plat::Alert("mem tarine");
    return p;
}

void* CoreMallocBack(uint32_t size) { return CoreMalloc(size, nullptr, kMallocBack); }
void* CoreMallocFront(uint32_t size, const char* tag, const void* limit) {
    return CoreMalloc(size, tag, kMallocFront, limit);
}

void CoreFree(void* ptr) {
    if (!ptr || !g_initialized.load()) return;
    MemHeap& heap = CoreHeap();
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    if (heap.IsSetUp()) heap.Free(ptr);
}

int CoreSetAlignSize(int alignment) {
    std::lock_guard<std::recursive_mutex> cs(CoreCriticalSection());
    return CoreHeap().SetAlignSize(alignment);
}


