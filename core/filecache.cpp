/*
 * Keeps file images in a fixed table of named entries and serves requests to read and write files.
 * A typical load looks the name up, brings the bytes into a heap block, picks an entry and hands
 * the block to Fill; an open handle pins its entry through the use count. An entry holds plain
 * bytes, one compressed block, a lender's image or an offset into the open index file, and
 * MaterialiseLoadCCEntry turns the compressed and offset kinds into bytes. The table is guarded by
 * CCmLock, while background writes have their own mutex and are joined by WaitWriteAsync.
 */
#include "core/filecache.h"
#include "core/bytes.h"

#include <cstdint>
#include <algorithm>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/filesystem.h"
#include "core/lz.h"
#include "core/module.h"
#include "core/pack.h"
#include "core/path.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

// An empty name marks a free entry. With a name set, block is the heap memory the cache must free,
// and data is where the bytes start, which can lie past block because of alignment. The adding
// functions search from 1, so entry 0 is filled only when ChooseEntry falls back to it or a lender
// asks for it.
LoadCCEntry g_entries[kLoadCCEntries];

// 0 while a request runs, 1 when it is done, 255 when the file did not open. Slots are reused in a
// ring, so a number is good only until kReadRequestCount further requests have been issued.
std::atomic<uint8_t> g_requestStates[kReadRequestCount];
std::atomic<int> g_nextRequest{0};

std::atomic<SaveFileWriter> g_saveFileWriter{nullptr};
// Guards both g_writesRunning and g_writeThreads.
std::mutex g_writeMutex;
std::condition_variable g_writeDone;
int g_writesRunning = 0;

// The cache's name for a path; false when the file name does not fit the
// entry (a cut name could match another file).
bool CacheName(const char* path, char* name) {
    // A null or empty path has no cache name, and name is written only on success, so callers must
    // not read it after false.
    if (!path || !*path) return false;
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    size_t len = std::strlen(fileName);
    if (len == 0 || len >= static_cast<size_t>(kLoadCCNameSize)) return false;
    std::memcpy(name, fileName, len + 1);
    return true;
}

// The test on the name comes first so that a free entry cannot match anything.
bool Matches(const LoadCCEntry& e, const char* name) {
    return e.name[0] && SameFileName(e.name, name, kLoadCCNameSize);
}

// Raises the age of the other entries and leaves the touched one as it is, so a hit makes an entry
// younger only in relation to the rest. With ages 5, 3, 3, a hit on the first gives 5, 4, 4, and
// it is still the oldest.
void AgeOthers(int except) {
    for (int i = 0; i < kLoadCCEntries; ++i)
        if (i != except) ++g_entries[i].age;
}

// Empties an entry and frees its block.
void EmptyEntry(LoadCCEntry& e) {
    // A lent image has no block, so it is forgotten here but not freed. The memset also resets age
    // and use count, so callers check for open handles first.
    if (e.block) CoreFree(e.block);
    std::memset(&e, 0, sizeof(e));
}

// Entries made by LoadCCIndex have no block either, so they count as lent here and ChooseEntry
// never evicts them.
bool IsLent(const LoadCCEntry& e) { return e.name[0] && !e.block; }

// The entry a fill goes to: the first free one of 1..127, else the oldest
// one (entry 0 when nothing of 1..127 is older). Entries in use and lent
// images are never taken. -1 when every entry is held.
int ChooseEntry() {
    int victim = -1;
    uint32_t oldest = 0;
    const LoadCCEntry& zero = g_entries[0];
    // Entry 0 is the starting candidate, and the strict comparison below lets it win ties. With
    // age 4 in entry 0, 4 in entry 7 and 6 in entry 9, the choice is 9; without entry 9 it is 0.
    if (zero.useCount == 0 && !IsLent(zero)) {
        victim = 0;
        oldest = zero.age;
    }
    for (int i = 1; i < kLoadCCEntries; ++i) {
        const LoadCCEntry& e = g_entries[i];
        // The use count is tested too, because ClearLoadCCSlot can blank the name while a handle
        // is still counted on the entry.
        if (!e.name[0] && e.useCount == 0) return i;
        if (e.useCount != 0 || IsLent(e)) continue;
        if (victim < 0 || e.age > oldest) {
            victim = i;
            oldest = e.age;
        }
    }
    return victim;
}

int FindFrom1(const char* name) {
    for (int i = 1; i < kLoadCCEntries; ++i)
        if (Matches(g_entries[i], name)) return i;
    return -1;
}

// Takes ownership of block. The name must already fit the field, and the index must come from a
// check that no handle uses the entry. Since everything is zeroed first, packedSize has to be set
// after this call, not before.
void Fill(int index, const char* name, uint32_t size, uint8_t* block, const uint8_t* data) {
    LoadCCEntry& e = g_entries[index];
    EmptyEntry(e);
    std::memcpy(e.name, name, std::strlen(name) + 1);
    e.size = size;
    e.block = block;
    e.data = data;
    AgeOthers(index);
}

}  // namespace

// Gives a pointer into the live table without locking, so what it shows can change as soon as
// another thread refills or empties the entry.
const LoadCCEntry* GetLoadCCEntry(int index) {
    if (index < 0 || index >= kLoadCCEntries) return nullptr;
    return &g_entries[index];
}

// Searches from entry 0, so lent images there are found as well. It takes no lock itself, so the
// caller must hold CCmLock, and each index returned needs one ReleaseLoadCCEntry to let the entry
// be replaced again.
int AcquireLoadCCEntry(const char* fileName) {
    for (int i = 0; i < kLoadCCEntries; ++i) {
        if (Matches(g_entries[i], fileName)) {
            ++g_entries[i].useCount;
            AgeOthers(i);
            return i;
        }
    }
    return -1;
}

void ReleaseLoadCCEntry(int index) {
    if (index < 0 || index >= kLoadCCEntries) return;
    CCmLock ccm;
    if (g_entries[index].useCount > 0) --g_entries[index].useCount;
}

// Lends the cache an image that stays the caller's property: block remains null, so the cache
// never frees it. The memory must stay valid while the entry can be read. Returns 0 when lent, -1
// on a bad index or name or when the entry stays occupied.
int SetLoadCCSlot(const char* path, uint32_t size, const void* image, int index, uint32_t timeoutMs) {
    if (index < 0 || index >= kLoadCCEntries) return -1;
    char name[kLoadCCNameSize];
    if (!CacheName(path, name)) return -1;
    // The lock is dropped before each sleep so that a handle can be released meanwhile. A timeout
    // of 0 means a single try; a timeout of 3 means four tries with three sleeps of 1 ms between
    // them.
    for (uint32_t waited = 0;; ++waited) {
        {
            CCmLock ccm;
            LoadCCEntry& e = g_entries[index];
            // An owned image that no handle uses gives way to the lender.
            if (e.name[0] && e.block && e.useCount == 0) EmptyEntry(e);
            if (!e.name[0] && e.useCount == 0) {
                std::memset(&e, 0, sizeof(e));
                std::memcpy(e.name, name, std::strlen(name) + 1);
                e.size = size;
                e.data = static_cast<const uint8_t*>(image);
                return 0;
            }
        }
        if (waited >= timeoutMs) return -1;
        plat::SleepMs(1);
    }
}

int ClearLoadCCSlot(int index) {
    if (index < 0 || index >= kLoadCCEntries) return 0;
    CCmLock ccm;
    // Blanking the name is enough to stop new matches. The use count stays, so handles that are
    // still open keep the entry from being handed out again.
    LoadCCEntry& e = g_entries[index];
    // Only a lent image is cleared: an owned entry that took the index meanwhile stays.
    if (!e.block) e.name[0] = 0;
    return 0;
}

// On 0 the cache owns image and later releases it with CoreFree, so it must come from the core
// heap. On 1 nothing was taken, whether the name was already cached, the arguments were bad or no
// entry was available, and the caller still has to free it.
int AddLoadCC(const char* path, void* image, uint32_t size) {
    char name[kLoadCCNameSize];
    if (!image || !CacheName(path, name)) return 1;
    CCmLock ccm;
    int hit = FindFrom1(name);
    if (hit >= 0) {
        AgeOthers(hit);
        return 1;
    }
    int index = ChooseEntry();
    if (index < 0) return 1;  // every entry held: the caller keeps its image
    auto* block = static_cast<uint8_t*>(image);
    Fill(index, name, size, block, block);
    return 0;
}

int DeleteLoadCC(const char* path) {
    char name[kLoadCCNameSize];
    if (!CacheName(path, name)) return 1;
    CCmLock ccm;
    // The whole table is checked for open handles before anything is emptied, so a refusal leaves
    // it unchanged. A result of 0 means in use; 1 also covers a name that was not cached.
    for (int i = 1; i < kLoadCCEntries; ++i)
        if (Matches(g_entries[i], name) && g_entries[i].useCount > 0) return 0;
    for (int i = 1; i < kLoadCCEntries; ++i)
        if (Matches(g_entries[i], name)) EmptyEntry(g_entries[i]);
    return 1;
}

// Returns 1 only when the name was already cached. A fresh load and a failure both give 0, so a
// caller that needs to tell them apart must look the entry up.
int LoadCC(const char* path, int placement, int options) {
    char name[kLoadCCNameSize];
    if (!CacheName(path, name)) return 0;
    CCmLock ccm;
    int hit = FindFrom1(name);
    if (hit >= 0) {
        AgeOthers(hit);
        return 1;
    }
    CSafeFile f;
    if (!f.Open(path, "rb", options)) return 0;
    uint32_t size = static_cast<uint32_t>(f.GetSize());
    auto* block = static_cast<uint8_t*>(CoreMalloc(size + 64, "loadcc", placement));
    if (!block) {
        f.Close();
        return 0;
    }
    // Rounds up to a multiple of 64: a block at 0x1010 puts the data at 0x1040. At most 63 bytes
    // are skipped, which the 64 extra bytes cover. The original pointer is kept because CoreFree
    // needs it.
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) & ~static_cast<uintptr_t>(63));
    bool whole = f.Read(data, 1, static_cast<int>(size)) == static_cast<int>(size);
    f.Close();
    // An entry is picked only after a complete read, so a short read evicts nothing.
    int index = whole ? ChooseEntry() : -1;
    if (index < 0) {
        CoreFree(block);
        return 0;
    }
    Fill(index, name, size, block, data);
    return 0;
}

namespace {
// The open cache index file (LoadCCIndex); never destroyed, closed by ResetLoadCC.
CSafeFile& IndexFile() {
    static CSafeFile* file = new CSafeFile;
    return *file;
}
}  // namespace

// Closing the index file makes entries that hold only a file offset unreadable, including any that
// survive below because a handle is open. LoadCCIndex calls this with CCmLock already held, so
// that lock must allow the same thread to take it again.
int ResetLoadCC() {
    CCmLock ccm;
    if (IndexFile().IsOpen()) IndexFile().Close();
    for (int i = 0; i < kLoadCCEntries; ++i) {
        LoadCCEntry& e = g_entries[i];
        if (e.useCount > 0) continue;  // an open handle still reads it
        EmptyEntry(e);
    }
    return 0;
}

int GetLoadCCName(int index, char* destination) {
    CCmLock ccm;
    // With index 0 or less the result is a count that ends at the first gap: with entries 1, 2 and
    // 4 named it is 2. Otherwise it is 1 or 0 for that entry, and destination needs room for
    // kLoadCCNameSize characters.
    if (index <= 0) {
        int n = 0;
        while (n + 1 < kLoadCCEntries && g_entries[n + 1].name[0]) ++n;
        return n;
    }
    if (index >= kLoadCCEntries || !g_entries[index].name[0]) return 0;
    if (destination) std::memcpy(destination, g_entries[index].name, std::strlen(g_entries[index].name) + 1);
    return 1;
}

// Gives 0 both for an empty file and for one that was not found. For a compressed cache entry the
// size is the unpacked one.
uint32_t GetFileSizeByName(const char* path) {
    if (!path || !*path) return 0;
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    uint32_t size = 0;
    // The same order as CSafeFile::Open, so the size is that of the file an open would serve.
    if (FindCCLmMemberSize(fileName, &size, true)) return size;
    {
        CCmLock ccm;
        for (int i = 0; i < kLoadCCEntries; ++i)
            if (Matches(g_entries[i], fileName)) return g_entries[i].size;
    }
    if (FindCCLmMemberSize(fileName, &size, false)) return size;
    // In pack mode the pack's answer is final, and the disk is not tried.
    if (IsPackMode()) {
        uint32_t sector = 0;
        return LookupPackEntryRaw(path, &sector, &size) ? size : 0;
    }
    CSafeFile f;
    if (!f.Open(path, "rb", 1)) return 0;
    size = static_cast<uint32_t>(f.GetSize());
    f.Close();
    return size;
}

// The read runs to its end inside this call, so the callback has already fired when the request
// number comes back. The callback sees status and state still at 0, as both are set after it
// returns.
int AsyncRead(const char* path, void* destination, int size, int* status, AsyncReadCallback callback,
              int userValue) {
    // The mask works as a modulo only while kReadRequestCount is a power of two, and it keeps the
    // number non-negative even after the counter wraps.
    int r = g_nextRequest.fetch_add(1) & (kReadRequestCount - 1);
    g_requestStates[r].store(0);
    if (status) *status = 0;
    int read = 0;
    CSafeFile f;
    int opened = f.Open(path, "rb");
    if (opened) {
        if (destination && size > 0) read = f.Read(destination, 1, size);
        f.Close();
    }
    if (callback) callback(opened, read, r, userValue);
    if (status) *status = opened ? 1 : -1;
    g_requestStates[r].store(opened ? 1 : 255);
    return r;
}

uint8_t ReadRequestState(int request) {
    if (request < 0 || request >= kReadRequestCount) return 255;
    return g_requestStates[request].load();
}

// Reads no data: with a callback it opens the file just to report whether that worked, and without
// one it does not touch the file. The state becomes 1 either way.
int ReadAhead(const char* path, int, AsyncReadCallback callback, int userValue) {
    int r = g_nextRequest.fetch_add(1) & (kReadRequestCount - 1);
    g_requestStates[r].store(0);
    int opened = 0;
    if (callback) {
        CSafeFile f;
        opened = f.Open(path, "rb");
        f.Close();
        callback(opened, 0, r, userValue);
    }
    g_requestStates[r].store(1);
    return 1;
}

namespace {

// One WriteAsync request, from the top of the heap.
struct WriteRequest {
    char path[512];
    int append;
    void* data;
    int size;
    WriteRequest* self;
    WriteAsyncCallback callback;
};

// Writer threads not yet joined.
std::vector<std::thread> g_writeThreads;

// A program that ends without shutting the file layer down still joins them.
struct JoinWritersAtExit {
    // This object is defined after g_writeThreads, so it is destroyed before it. Destroying a
    // std::thread that is still joinable would end the program through std::terminate.
    ~JoinWritersAtExit() { WaitWriteAsync(); }
} g_joinWritersAtExit;

}  // namespace

// Returns the previous writer so the caller can restore it. A write picks up the writer when its
// thread starts, not when WriteAsync is called.
SaveFileWriter SetSaveFileWriter(SaveFileWriter writer) {
    return g_saveFileWriter.exchange(writer, std::memory_order_acq_rel);
}

// Copies path and data, so the caller may reuse both on return. 0 means the write was queued, and
// its outcome reaches only the callback; 64 means nothing was started and the callback will not
// run.
int WriteAsync(const char* path, const void* data, int size, const char* mode, WriteAsyncCallback callback) {
    if (!path || size < 0 || (size > 0 && !data) || std::strlen(path) >= sizeof(WriteRequest::path)) return 64;
    auto* request = static_cast<WriteRequest*>(CoreMallocBack(sizeof(WriteRequest)));
    if (!request) {
        plat::Alert("writeasync memtarin\n");
        return 64;
    }
    void* copyBlock = size > 0 ? CoreMallocBack(static_cast<uint32_t>(size)) : nullptr;
    if (size > 0 && !copyBlock) {
        CoreFree(request);
        plat::Alert("writeasync_buf memtarin\n");
        return 64;
    }
    if (size > 0) std::memcpy(copyBlock, data, static_cast<size_t>(size));
    CopyText(request->path, path, sizeof(request->path));
    // Only an a or A in mode matters; any other mode, or null, replaces the file.
    request->append = (mode && (std::strchr(mode, 'a') || std::strchr(mode, 'A'))) ? 1 : 0;
    request->data = copyBlock;
    request->size = size;
    request->self = request;
    request->callback = callback;
    // The lock covers the count and the thread list together, so WaitWriteAsync cannot see a count
    // without its thread.
    std::lock_guard<std::mutex> lock(g_writeMutex);
    ++g_writesRunning;
    g_writeThreads.emplace_back([request]() {
        const SaveFileWriter write = g_saveFileWriter.load(std::memory_order_acquire);
        const int result = write ? write(request->path, request->data, request->size,
                                         request->append ? "ab" : "wb", nullptr)
                                 : kNoSaveFileWriter;
        // Runs on the writer thread while this write is still counted as running, so a callback
        // that called WaitWriteAsync would wait for itself forever.
        if (request->callback) request->callback(result);
        if (request->data) CoreFree(request->data);
        CoreFree(request->self);
        // The count drops last, after the callback and both frees, so a waiter that sees 0 knows
        // the request's memory is gone.
        std::lock_guard<std::mutex> done(g_writeMutex);
        --g_writesRunning;
        g_writeDone.notify_all();
    });
    return 0;
}

// Finished threads stay in the list until this call collects them.
void WaitWriteAsync() {
    std::vector<std::thread> threads;
    {
        std::unique_lock<std::mutex> lock(g_writeMutex);
        g_writeDone.wait(lock, [] { return g_writesRunning == 0; });
        threads.swap(g_writeThreads);
    }
    // Joining happens outside the lock, so another thread can queue a write meanwhile; that write
    // belongs to the next wait.
    for (std::thread& t : threads) t.join();
}

// ---------------------------------------------------------------------------
// Cache-image files

namespace {

constexpr char kCcpMagic[8] = {'C', 'C', 'P', '_', 'F', 'I', 'L', 'E'};
constexpr uint32_t kIndexRecordSize = 48;

// The field is zero-filled first, so the bytes after the name are always 0 in the saved file.
void PutName(std::vector<uint8_t>& out, const char* name) {
    char field[kLoadCCNameSize] = {};
    CopyText(field, name, sizeof(field));
    out.insert(out.end(), field, field + kLoadCCNameSize);
}

// A record's 32-byte name; false when it has no terminator or is empty.
bool RecordName(const uint8_t* field, char* name) {
    // The length is bounded because the field comes from a file and may lack a terminator.
    size_t len = strnlen(reinterpret_cast<const char*>(field), kLoadCCNameSize);
    if (len == 0 || len >= static_cast<size_t>(kLoadCCNameSize)) return false;
    std::memcpy(name, field, len);
    name[len] = 0;
    return true;
}

// The entry's whole unpacked bytes (caller holds "CCmSema").
bool EntryBytes(int index, std::vector<uint8_t>* out) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    const LoadCCEntry& e = g_entries[index];
    // Plain bytes are copied straight from data. Compressed and offset entries go through a
    // temporary heap block that is freed here.
    if (e.packedSize == 0 && e.fileOffset == 0) {
        if (!e.data && e.size) return false;
        out->assign(e.data, e.data + e.size);
        return true;
    }
    if (!MaterialiseLoadCCEntry(index, &block, &size)) return false;
    out->assign(block, block + size);
    CoreFree(block);
    return true;
}

bool WriteWhole(const char* path, const std::vector<uint8_t>& bytes) {
    CSafeFile f;
    if (!f.Open(path, "wb")) return false;
    // Write takes an int count, so larger data is refused. A failing Close also makes the result
    // false.
    bool ok = bytes.size() <= static_cast<size_t>(INT32_MAX) &&
              (bytes.empty() || f.Write(bytes.data(), 1, static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()));
    if (!ok) f.Discard();
    return f.Close() && ok;
}

// The file from the disk, or the pack in pack mode, past the modules and the
// cache (which would only answer with the entry being reloaded).
bool ReadFromStorage(const char* path, std::vector<uint8_t>* out) {
    // The disk lock is taken here with CCmLock already held by ReloadCC, the same order as in
    // MaterialiseLoadCCEntry under EntryBytes. Taking them the other way round elsewhere could
    // deadlock.
    FileSemaLock disk(0);
    if (IsPackMode()) {
        uint32_t sector = 0, size = 0;
        if (!LookupPackEntryRaw(path, &sector, &size)) return false;
        CSafeFileBase& pack = SharedPackHandle();
        pack.Seek(static_cast<int64_t>(sector) * kPackSectorSize, 0);
        out->resize(size);
        return pack.Read(out->data(), 1, static_cast<int>(size)) == static_cast<int>(size);
    }
    CSafeFileBase file;
    if (!file.Open(path, "rb", 1)) return false;
    out->resize(static_cast<size_t>(file.fileSize));
    bool ok = file.Read(out->data(), 1, static_cast<int>(out->size())) == static_cast<int>(out->size());
    file.Close();
    return ok;
}

struct Record {
    char name[kLoadCCNameSize];
    uint32_t size;        // unpacked size
    const uint8_t* data;  // CCP: one compressed block; list: the bytes
    uint32_t stored;      // bytes at data
    bool packed;
};

// Walks the records of a "CCP_FILE" or list image; false when a record
// leaves the image (the records before it are still delivered).
template <class Fn>
bool ForEachRecord(const std::vector<uint8_t>& image, Fn fn) {
    size_t at = 0;
    bool ccp = image.size() >= 8 && std::memcmp(image.data(), kCcpMagic, 8) == 0;
    if (ccp) at = 8;
    // A CCP record starts with unpacked size, stored size and name, 40 bytes; a list record has
    // size and name, 36 bytes. The name is last in both, which is why it is found by counting back
    // from the end of the head.
    const size_t head = ccp ? 8 + kLoadCCNameSize : 4 + kLoadCCNameSize;
    for (;;) {
        // The position never passes the end of the image, so these unsigned subtractions cannot
        // wrap. A list with one 10-byte file is 50 bytes: the position goes from 0 to 36 to 46,
        // where the closing zero size is read.
        if (image.size() - at < 4) return false;
        Record r{};
        r.size = ReadU32LE(&image[at]);
        if (r.size == 0) return true;
        if (image.size() - at < head) return false;
        r.stored = ccp ? ReadU32LE(&image[at + 4]) : r.size;
        if (!RecordName(&image[at + head - kLoadCCNameSize], r.name)) return false;
        at += head;
        if (image.size() - at < r.stored) return false;
        r.data = &image[at];
        r.packed = ccp;
        if (ccp && (r.stored < 4 + kLzStreamHeader || r.size > kLzMaxUnpacked)) return false;
        at += r.stored;
        // A callback that returns false ends the walk early, and that still counts as success. The
        // record's data points into image and lasts only as long as it does.
        if (!fn(r)) return true;
    }
}

// Returns the block to free later and stores the 64-byte aligned copy in aligned, which is left
// untouched on failure.
uint8_t* CopyToBlock(const uint8_t* data, uint32_t size, int placement, const char* tag, const uint8_t** aligned) {
    auto* block = static_cast<uint8_t*>(CoreMalloc(size + 64, tag, placement));
    if (!block) return nullptr;
    auto* a = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) & ~static_cast<uintptr_t>(63));
    if (size) std::memcpy(a, data, size);
    *aligned = a;
    return block;
}

int FirstFreeFrom1() {
    for (int i = 1; i < kLoadCCEntries; ++i)
        if (!g_entries[i].name[0] && g_entries[i].useCount == 0) return i;
    return -1;
}

}  // namespace

// On success the caller owns the block and must CoreFree it; on failure block and size are not
// written. Entries that already hold plain bytes give false, so EntryBytes handles those itself.
bool MaterialiseLoadCCEntry(int index, uint8_t** block, uint32_t* size) {
    if (index < 0 || index >= kLoadCCEntries) return false;
    const LoadCCEntry& e = g_entries[index];
    auto* out = static_cast<uint8_t*>(CoreMalloc(e.size ? e.size : 1, "CSF_VOLA", kMallocBack));
    if (!out) return false;
    bool ok = false;
    if (e.packedSize != 0 && e.data) {
        ok = LzReadBlock(e.data, e.packedSize, out, e.size) == e.size;
    } else if (e.fileOffset != 0) {
        CSafeFile& index = IndexFile();
        FileSemaLock disk(0);
        if (index.IsOpen()) {
            // The stored offset is 12 less than the real position, matching the subtraction in
            // SaveCCIndex: an offset of 52 means data at byte 64.
            index.Seek(static_cast<int64_t>(e.fileOffset) + 12, 0);
            ok = index.Read(out, 1, static_cast<int>(e.size)) == static_cast<int>(e.size);
        }
    }
    if (!ok) {
        CoreFree(out);
        return false;
    }
    *block = out;
    *size = e.size;
    return true;
}

int SaveCCP(const char* path) {
    std::vector<uint8_t> out(kCcpMagic, kCcpMagic + 8);
    {
        CCmLock ccm;
        for (int i = 0; i < kLoadCCEntries; ++i) {
            const LoadCCEntry& e = g_entries[i];
            // A size of 0 is the end mark of the format, so an empty entry would cut the file off
            // for every reader.
            if (!e.name[0] || e.size == 0) continue;
            std::vector<uint8_t> stored;
            if (e.packedSize != 0 && e.data) {
                // An entry that is already compressed is copied as it stands, without unpacking
                // it.
                stored.assign(e.data, e.data + e.packedSize);
            } else {
                std::vector<uint8_t> bytes;
                if (!EntryBytes(i, &bytes)) continue;
                // The buffer starts at the worst-case size, then shrinks to what LzWriteBlock
                // produced.
                stored.resize(4 + LzCompressBound(e.size));
                stored.resize(LzWriteBlock(bytes.data(), e.size, stored.data()));
            }
            AppendU32LE(out, e.size);
            AppendU32LE(out, static_cast<uint32_t>(stored.size()));
            PutName(out, e.name);
            out.insert(out.end(), stored.begin(), stored.end());
        }
    }
    AppendU32LE(out, 0);
    return WriteWhole(path, out) ? 1 : 0;
}

// Writes the same entries as SaveCCP but unpacked and without the magic, which is how
// ForEachRecord tells the two apart.
int SaveCCList(const char* path) {
    std::vector<uint8_t> out;
    {
        CCmLock ccm;
        for (int i = 0; i < kLoadCCEntries; ++i) {
            const LoadCCEntry& e = g_entries[i];
            if (!e.name[0] || e.size == 0) continue;
            std::vector<uint8_t> bytes;
            if (!EntryBytes(i, &bytes)) continue;
            AppendU32LE(out, e.size);
            PutName(out, e.name);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    AppendU32LE(out, 0);
    return WriteWhole(path, out) ? 1 : 0;
}

// Adds one record and no end mark, so whoever finishes the file must write the closing zero size.
// An empty file is refused because its size would read as that mark.
int AppendCCListFile(CSafeFile& writer, const char* path) {
    std::vector<uint8_t> bytes;
    char name[kLoadCCNameSize];
    if (!CacheName(path, name) || !ReadWholeFile(path, &bytes, 0) || bytes.empty()) return 0;
    std::vector<uint8_t> out;
    AppendU32LE(out, static_cast<uint32_t>(bytes.size()));
    PutName(out, name);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return writer.Write(out.data(), 1, static_cast<int>(out.size())) == static_cast<int>(out.size()) ? 1 : 0;
}

// Uses free entries only and evicts nothing; it stops at the first record that finds no room.
// Names already cached are skipped and not counted. The result can exceed capacity: with capacity
// 1 and two records added it is 2, and one name is stored.
int AddCCP(const char* path, int placement, char (*outNames)[kLoadCCNameSize], int capacity, int options) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, &image, options)) return 0;
    int added = 0;
    CCmLock ccm;
    ForEachRecord(image, [&](const Record& r) {
        if (FindFrom1(r.name) >= 0) return true;
        int index = FirstFreeFrom1();
        if (index < 0) return false;
        const uint8_t* data = nullptr;
        uint8_t* block = CopyToBlock(r.data, r.stored, placement, r.packed ? "addccp" : "addccm", &data);
        if (!block) return false;
        Fill(index, r.name, r.size, block, data);
        g_entries[index].packedSize = r.packed ? r.stored : 0;
        if (outNames && added < capacity) CopyText(outNames[added], r.name, kLoadCCNameSize);
        ++added;
        return true;
    });
    return added;
}

// The file is read before the reset, so an unreadable path leaves the cache as it was. Records
// then go to entries 1, 2, 3 and so on in file order, and loading stops at one a handle still
// uses.
int LoadCCP(const char* path, int placement, int options) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, &image, options)) return 0;
    ResetLoadCC();
    int loaded = 0;
    CCmLock ccm;
    ForEachRecord(image, [&](const Record& r) {
        int index = loaded + 1;
        if (index >= kLoadCCEntries || g_entries[index].useCount != 0) return false;
        const uint8_t* data = nullptr;
        uint8_t* block = CopyToBlock(r.data, r.stored, placement, "Loadccm", &data);
        if (!block) return false;
        Fill(index, r.name, r.size, block, data);
        g_entries[index].packedSize = r.packed ? r.stored : 0;
        ++loaded;
        return true;
    });
    return loaded;
}

// Returns 0 when the record was added, 1 when its name is already cached or no entry is available,
// and -1 at the end mark or on an error. After 0 or 1 the file stands at the next record, so it
// can be called in a loop.
int LoadCCRecord(CSafeFile& file, int placement) {
    uint8_t head[4 + kLoadCCNameSize];
    if (file.Read(head, 1, 4) != 4) return -1;
    uint32_t size = ReadU32LE(head);
    if (size == 0) return -1;
    char name[kLoadCCNameSize];
    // Measured after the size field but before the name, so the name's length is taken off in the
    // check. In a 46-byte file with size 10, left is 42, and 42 - 32 just leaves the 10 bytes.
    int64_t left = static_cast<int64_t>(file.GetSize()) - file.Tell();
    if (file.Read(head + 4, 1, kLoadCCNameSize) != kLoadCCNameSize || !RecordName(head + 4, name) ||
        static_cast<int64_t>(size) > left - kLoadCCNameSize)
        return -1;
    {
        CCmLock ccm;
        int hit = FindFrom1(name);
        if (hit >= 0) {
            AgeOthers(hit);
            file.Seek(size, 1);  // the next record follows
            return 1;
        }
    }
    // The file is read outside the lock.
    auto* block = static_cast<uint8_t*>(CoreMalloc(size + 64, "loadcc", placement));
    if (!block) return -1;
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + 63) & ~static_cast<uintptr_t>(63));
    if (file.Read(data, 1, static_cast<int>(size)) != static_cast<int>(size)) {
        CoreFree(block);
        return -1;
    }
    CCmLock ccm;
    // The name is looked up again because another thread may have added it while the lock was
    // released.
    int index = FindFrom1(name) >= 0 ? -1 : ChooseEntry();
    if (index < 0) {
        CoreFree(block);
        return 1;
    }
    Fill(index, name, size, block, data);
    return 0;
}

// Caches nothing: each record is passed on under prefix plus name. Records from a CCP file are
// passed in their compressed form, with the stored size.
int LoadVTCCm(const char* path, const char* prefix, int fromMemory, int, int options) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, &image, options)) return 0;
    (void)fromMemory;  // the whole file is read first either way
    int count = 0;
    ForEachRecord(image, [&](const Record& r) {
        std::string named = std::string(prefix ? prefix : "") + r.name;
        FileSysNotifyFileRead(named.c_str(), r.data, r.stored);
        ++count;
        return true;
    });
    return count;
}

int RemoveCCList(const char* path) {
    std::vector<uint8_t> image;
    if (!ReadWholeFile(path, &image, 0)) return 0;
    int removed = 0;
    ForEachRecord(image, [&](const Record& r) {
        CCmLock ccm;
        // DeleteLoadCC also returns 1 for a name that is not cached, so presence is checked first,
        // under the same lock, to keep the count right.
        bool present = FindFrom1(r.name) >= 0;
        if (present && DeleteLoadCC(r.name)) ++removed;
        return true;
    });
    return removed;
}

int ReloadCC(const char* prefix, int placement, int) {
    int reloaded = 0;
    CCmLock ccm;
    for (int i = 1; i < kLoadCCEntries; ++i) {
        LoadCCEntry& e = g_entries[i];
        if (!e.name[0] || e.useCount != 0 || !e.block) continue;  // lent images belong to their lender
        std::string path = std::string(prefix ? prefix : "") + e.name;
        std::vector<uint8_t> bytes;
        if (!ReadFromStorage(path.c_str(), &bytes)) continue;
        const uint8_t* data = nullptr;
        uint8_t* block = CopyToBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), placement, "loadcc", &data);
        if (!block) continue;
        // The old block is freed only once the new copy exists, so a failed read or allocation
        // keeps the old contents.
        CoreFree(e.block);
        e.block = block;
        e.data = data;
        e.size = static_cast<uint32_t>(bytes.size());
        // The new bytes are plain, so the marks of a compressed or offset entry must go, or they
        // would be unpacked again.
        e.packedSize = 0;
        e.fileOffset = 0;
        ++reloaded;
    }
    return reloaded;
}

int LoadCCPacked(const char* path, const char* suffix, int placement, int options) {
    char name[kLoadCCNameSize];
    if (!path) return 0;
    if (suffix) {
        // With a suffix, the entry is named after the file's title plus that suffix rather than
        // the file name, and later lookups must use this name.
        char title[kPathMax];
        GetFileTitle(title, path, sizeof(title));
        std::string joined = std::string(title) + suffix;
        if (joined.empty() || joined.size() >= static_cast<size_t>(kLoadCCNameSize)) return 0;
        CopyText(name, joined.c_str(), sizeof(name));
        NormalizePath(name, nullptr, nullptr);
    } else if (!CacheName(path, name)) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    CCmLock ccm;
    int hit = FindFrom1(name);
    if (hit >= 0) {
        AgeOthers(hit);
        return 1;
    }
    if (!ReadWholeFile(path, &bytes, options) || bytes.size() < 4 + kLzStreamHeader) return 0;
    uint32_t length = ReadU32LE(bytes.data());
    uint32_t unpacked = LzStreamUnpackedSize(bytes.data() + 4, bytes.size() - 4);
    // The sum is done in 64 bits because a length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits
    // and pass.
    if (static_cast<uint64_t>(length) + 4 > bytes.size() || unpacked == 0 || unpacked > kLzMaxUnpacked) return 0;
    int index = ChooseEntry();
    if (index < 0) return 0;
    const uint8_t* data = nullptr;
    uint8_t* block = CopyToBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), placement, "loadcc", &data);
    if (!block) return 0;
    // The entry's size is the unpacked one, while the block keeps the whole file, length field
    // included, for LzReadBlock.
    Fill(index, name, unpacked, block, data);
    g_entries[index].packedSize = static_cast<uint32_t>(bytes.size());
    return 0;
}

int SaveCCIndex(const char* path) {
    std::vector<uint8_t> table;
    std::vector<uint8_t> data;
    uint32_t count = 0;
    {
        CCmLock ccm;
        std::vector<int> used;
        for (int i = 0; i < kLoadCCEntries; ++i)
            if (g_entries[i].name[0]) used.push_back(i);
        // The file is a 16-byte head, one 48-byte record per entry, then the data. Offsets are
        // first worked out as if every named entry could be read.
        const uint32_t dataStart = 16 + kIndexRecordSize * static_cast<uint32_t>(used.size());
        for (int i : used) {
            std::vector<uint8_t> bytes;
            if (!EntryBytes(i, &bytes)) continue;
            uint32_t at = dataStart + static_cast<uint32_t>(data.size());
            AppendU32LE(table, static_cast<uint32_t>(bytes.size()));
            AppendU32LE(table, at - 12);
            AppendU32LE(table, 0);
            AppendU32LE(table, 0);
            PutName(table, g_entries[i].name);
            data.insert(data.end(), bytes.begin(), bytes.end());
            ++count;
        }
        // Entries that could not be read leave their records out; the data moves up.
        uint32_t shift = kIndexRecordSize * (static_cast<uint32_t>(used.size()) - count);
        for (uint32_t k = 0; k < count; ++k) {
            size_t at = k * kIndexRecordSize + 4;
            uint32_t offset = ReadU32LE(&table[at]) - shift;
            for (int b = 0; b < 4; ++b) table[at + b] = static_cast<uint8_t>(offset >> (8 * b));
        }
    }
    std::vector<uint8_t> out;
    for (int k = 0; k < 4; ++k) AppendU32LE(out, count);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin(), data.end());
    return WriteWhole(path, out) ? 1 : 0;
}

// Only names, sizes and offsets are loaded; the bytes are read on demand, so the index file stays
// open until ResetLoadCC. Returns the number of entries, or -1 with those set so far removed
// again.
int LoadCCIndex(const char* path, int options) {
    ResetLoadCC();
    CCmLock ccm;
    CSafeFile& file = IndexFile();
    if (!file.Open(path, "rb", options)) return -1;
    uint8_t head[16];
    int64_t size = file.GetSize();
    if (file.Read(head, 1, 16) != 16) {
        file.Close();
        return -1;
    }
    uint32_t count = ReadU32LE(head);
    // The count must be below kLoadCCEntries because the records go into entries from 1 up. The
    // table size is computed in 64 bits, so a huge count cannot wrap past the check.
    if (count >= static_cast<uint32_t>(kLoadCCEntries) || 16 + static_cast<int64_t>(count) * kIndexRecordSize > size) {
        file.Close();
        return -1;
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t rec[kIndexRecordSize];
        char name[kLoadCCNameSize];
        if (file.Read(rec, 1, kIndexRecordSize) != static_cast<int>(kIndexRecordSize) || !RecordName(rec + 16, name)) {
            ResetLoadCC();
            return -1;
        }
        uint32_t bytes = ReadU32LE(rec), offset = ReadU32LE(rec + 4);
        // Offset 0 would mean "in memory"; the data must lie inside the file.
        if (offset == 0 || static_cast<int64_t>(offset) + 12 + bytes > size) {
            ResetLoadCC();
            return -1;
        }
        LoadCCEntry& e = g_entries[k + 1];
        // An entry that a handle kept through the reset cannot be overwritten, so the whole load
        // is given up.
        if (e.useCount != 0) {
            ResetLoadCC();
            return -1;
        }
        std::memset(&e, 0, sizeof(e));
        std::memcpy(e.name, name, std::strlen(name) + 1);
        e.size = bytes;
        e.fileOffset = offset;
    }
    return static_cast<int>(count);
}
