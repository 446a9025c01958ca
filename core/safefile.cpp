/*
 * Gives callers one file interface whether the bytes lie in memory, in the open pack or on disk.
 * CSafeFile::OpenRead picks the source and records it in kind, which later calls branch on;
 * CSafeFileBase does the disk work, reading through a window and writing to an atomic file that
 * Close commits. File lock 0 covers disk handles and the shared pack handle, while lock 1 covers
 * the shared compression buffers. Code that needs both takes 1 before 0, and new code must keep
 * that order.
 */
#include "core/safefile.h"
#include "core/bytes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "core/filecache.h"
#include "core/filesystem.h"
#include "core/lz.h"
#include "core/module.h"
#include "core/pack.h"
#include "core/path.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/fs.h"

namespace {

const char kDecompressFailed[] = "解凍失敗";

// The eight read windows: tag per window (0 = free) and the rotating probe counter.
std::mutex g_windowMutex;
// Tags, owners and the counter are guarded by g_windowMutex. A nonzero tag marks a window as
// taken.
int32_t g_windowTags[kSafeFileWindowCount];
// Lets DetachSafeFileWindows find the handles that still read through a window.
CSafeFileBase* g_windowOwners[kSafeFileWindowCount];
uint8_t g_windowCounter = 0;

CSema g_fileSemas[4];
const char* const kFileSemaNames[4] = {"CSAFEFILE1", "CSAFEFILE2", "CSAFEFILE3", "CSAFEFILE4"};

std::atomic<uint32_t> g_tempBlocks{0};

// Index of the window taken, or -1.
int TakeWindow(int32_t* tag, CSafeFileBase* owner) {
    // Returns -1 when there is no window memory and -2 when no free window was found. Open raises
    // an alert for -2 alone, and in both cases the file stays usable without a buffer.
    uint8_t* base = FileSysReadWindows();
    if (!base) return -1;
    std::lock_guard<std::mutex> lock(g_windowMutex);
    for (int probe = 0; probe < kSafeFileWindowCount; ++probe) {
        int i = g_windowCounter & (kSafeFileWindowCount - 1);
        ++g_windowCounter;
        // The counter also serves as the tag, and tag 0 means free, so the wrap from 255 goes to
        // 1.
        if (g_windowCounter == 0) g_windowCounter = 1;
        if (g_windowTags[i] == 0) {
            g_windowTags[i] = g_windowCounter;
            g_windowOwners[i] = owner;
            *tag = g_windowCounter;
            return i;
        }
    }
    return -2;
}

// Windows are released by their index: tags repeat after 255 probes, so a
// tag alone could free another handle's window.
void ReleaseWindow(const uint8_t* window) {
    uint8_t* base = FileSysReadWindows();
    if (!base || !window) return;
    std::lock_guard<std::mutex> lock(g_windowMutex);
    // The index follows from the address: a pointer two window sizes past the base is window 2.
    ptrdiff_t i = (window - base) / kSafeFileWindowSize;
    if (i >= 0 && i < kSafeFileWindowCount) {
        g_windowTags[i] = 0;
        g_windowOwners[i] = nullptr;
    }
}

// A text shorter than the prefix differs at its terminator, so the loop does not read beyond it.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The product is formed in 64 bits and capped at INT_MAX, because the read functions return byte
// counts as int. A size or count of zero or less asks for nothing.
int64_t RequestedBytes(int elementSize, int count) {
    if (elementSize <= 0 || count <= 0) return 0;
    int64_t total = static_cast<int64_t>(elementSize) * count;
    return std::min<int64_t>(total, INT_MAX);
}

}  // namespace

// Forgets the bookkeeping without telling the owners, so no handle may hold a window at this
// point. DetachSafeFileWindows is the call that informs them.
void ResetSafeFileWindows() {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    std::memset(g_windowTags, 0, sizeof(g_windowTags));
    std::memset(g_windowOwners, 0, sizeof(g_windowOwners));
    g_windowCounter = 0;
}

// Every handle still reading through a window goes on unbuffered, so the
// window memory can be freed under it. The caller holds file lock 0.
void DetachSafeFileWindows() {
    CSafeFileBase* owners[kSafeFileWindowCount];
    {
        // The owners are copied and the mutex released first, because DetachWindow calls
        // ReleaseWindow, which takes the same mutex.
        std::lock_guard<std::mutex> lock(g_windowMutex);
        std::memcpy(owners, g_windowOwners, sizeof(owners));
    }
    for (CSafeFileBase* owner : owners)
        if (owner) owner->DetachWindow();
}

void InitFileSemas() {
    for (int i = 0; i < 4; ++i)
        if (g_fileSemas[i].Count() == 0) g_fileSemas[i].Init(kFileSemaNames[i]);
}

void DestroyFileSemas() {
    for (int i = 0; i < 4; ++i) g_fileSemas[i].Destroy();
}

// Temporary blocks made by compressed reads of more than 0x80000 packed bytes.
uint32_t SafeFileTempBlockCount() { return g_tempBlocks.load(); }

// An index out of range is ignored here and in UnlockFileSema alike, so a pair of calls stays
// balanced. The alert for a file system not started does not stop the lock from being taken.
void LockFileSema(int index) {
    if (index < 0 || index > 3) return;
    if (!FileSystemStarted()) plat::Alert("arienfile");
    g_fileSemas[index].Enter();
}

void UnlockFileSema(int index) {
    if (index < 0 || index > 3) return;
    if (!FileSystemStarted()) plat::Alert("arienfile");
    g_fileSemas[index].Leave();
}

// ---------------------------------------------------------------------------
// CSafeFileBase

CSafeFileBase::CSafeFileBase()
    : position(0), fileSize(0), windowStart(-1), windowLength(0), windowTag(-1), buffered(0), window(nullptr),
      windowCapacity(kSafeFileWindowSize), refillSize(kSafeFileWindowSize), ownWindow(0), file(nullptr),
      filePosition(0), writing(0), atomicFile(nullptr) {
    name[0] = 0;
}

// Closing commits a pending write; a file to be given up needs Discard first.
CSafeFileBase::~CSafeFileBase() { CSafeFileBase::Close(); }

// Close commits only an atomic file that is still open, so the discard has to come before it.
void CSafeFileBase::Discard() {
    if (atomicFile) atomicFile->Discard();
    CSafeFileBase::Close();
}

// Closes whatever the handle held, which may commit an earlier write. A mode starting with r opens
// a plain file, with a window if wanted; any other mode goes to an atomic file and ignores
// wantBuffered. Returns 1 or 0.
int CSafeFileBase::Open(const char* path, const char* mode, int wantBuffered, int) {
    if (!path || !*path || !mode) return 0;
    CSafeFileBase::Close();
    GetFileTitle(name, path, sizeof(name));
    bool reads = mode[0] == 'r' || mode[0] == 'R';
    // Names are found whatever their case; a file this layer creates gets a
    // lower-case name.
    std::string target(path);
    if (!reads) {
        // Only the part after the last separator is folded; folder names keep their case.
        size_t cut = target.find_last_of("/\\");
        for (size_t i = cut == std::string::npos ? 0 : cut + 1; i < target.size(); ++i)
            if (target[i] >= 'A' && target[i] <= 'Z') target[i] = static_cast<char>(target[i] - 'A' + 'a');
    }
    writing = reads ? 0 : 1;
    buffered = 0;
    fileSize = 0;
    position = 0;
    filePosition = 0;
    windowStart = 0;
    windowLength = 0;
    if (!reads) {
        const bool append = std::strchr(mode, 'a') || std::strchr(mode, 'A');
        auto* f = new plat::AtomicFile;
        if (!f->Open(plat::ResolvePath(target), append)) {
            delete f;
            writing = 0;
            return 0;
        }
        atomicFile = f;
        // Starts at the size the atomic file reports, so that Tell includes bytes kept by an
        // append.
        position = f->Size();
        return 1;
    }
    file = plat::OpenFile(target.c_str(), mode);
    if (file && reads) {
        std::fseek(file, 0, SEEK_END);
        // Measured once at opening. Eof, seeks from the end and the length check of compressed
        // blocks rely on this value.
        fileSize = static_cast<int64_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        if (wantBuffered) {
            int32_t tag = -1;
            int index = TakeWindow(&tag, this);
            if (index >= 0) {
                window = FileSysReadWindows() + static_cast<size_t>(index) * kSafeFileWindowSize;
                windowTag = tag;
                buffered = 1;
            } else if (index == -2) {
                plat::Alert("fopen over ----- CSafeFileBase Spec OverFlow\n");
            }
        }
    }
    return file ? 1 : 0;
}

// Returns false only when a commit fails. Closing twice does no harm, since every pointer is
// cleared the first time.
bool CSafeFileBase::Close() {
    bool ok = true;
    if (atomicFile) {
        ok = !atomicFile->IsOpen() || atomicFile->Commit();
        delete atomicFile;
        atomicFile = nullptr;
    }
    if (file) std::fclose(file);
    file = nullptr;
    // A window given through UseOwnWindow is not one of the shared windows and must not be
    // released as one.
    if (!ownWindow) ReleaseWindow(window);
    window = nullptr;
    windowTag = -1;
    windowStart = -1;
    windowLength = 0;
    // Back to the shared window's size, so the next Open does not inherit the capacity of a larger
    // window.
    windowCapacity = refillSize = kSafeFileWindowSize;
    ownWindow = 0;
    buffered = 0;
    writing = 0;
    return ok;
}

// Returns bytes, not elements, and may return fewer at the end of the file. position is where the
// caller reads; filePosition is where the C stream stands, which runs ahead of it when a window
// was filled.
int CSafeFileBase::Read(void* destination, int elementSize, int count, int, int stop, int) {
    if (stop || !file) return 0;
    int64_t total = RequestedBytes(elementSize, count);
    if (total <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (!buffered || !window) {
        if (!out || position < 0) return 0;
        // Seeks only when the stream stands elsewhere, so successive reads avoid the call. After
        // DetachWindow filePosition is -1, which forces the seek.
        if (filePosition != position) {
            if (std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) return 0;
            filePosition = position;
        }
        const size_t n = std::fread(out, 1, static_cast<size_t>(total), file);
        position += static_cast<int64_t>(n);
        filePosition = position;
        return static_cast<int>(n);
    }
    if (!out) return 0;
    // Most reads of a buffered handle lie inside the window.
    if (position >= windowStart && windowLength > 0 && position + total <= windowStart + windowLength) {
        std::memcpy(out, window + (position - windowStart), static_cast<size_t>(total));
        position += total;
        return static_cast<int>(total);
    }
    int64_t done = 0;
    // Every stream read below goes through this, so a window filled ahead of position cannot shift
    // the data.
    auto seekTo = [&](int64_t at) {
        if (filePosition != at) {
            std::fseek(file, static_cast<long>(at), SEEK_SET);
            filePosition = at;
        }
    };
    // A refill that continues the window doubles the read (up to the
    // window's capacity); one anywhere else starts again at one window.
    auto fill = [&](int64_t at, bool continuing) -> bool {
        // Growth needs a refill that starts exactly at the window's end. With a capacity of four
        // shared windows, a run reads 1, 2, 4 and then 4 windows' worth; a jump goes back to 1.
        const bool follows = continuing && windowLength > 0 && at == windowStart + windowLength;
        refillSize = follows ? std::min(refillSize * 2, windowCapacity) : kSafeFileWindowSize;
        seekTo(at);
        windowStart = at;
        size_t n = std::fread(window, 1, static_cast<size_t>(refillSize), file);
        // The real count is kept, so a short read at the end of the file does not expose stale
        // bytes behind it.
        windowLength = static_cast<int32_t>(n);
        filePosition += static_cast<int64_t>(n);
        return n > 0;
    };
    // Reads the rest straight into the caller's buffer, after any part already copied. The window
    // is emptied because the stream moves on without it.
    auto direct = [&]() -> int {
        windowStart = 0;
        windowLength = 0;
        seekTo(position);
        size_t n = std::fread(out + done, 1, static_cast<size_t>(total), file);
        filePosition += static_cast<int64_t>(n);
        position += static_cast<int64_t>(n);
        return static_cast<int>(done + static_cast<int64_t>(n));
    };
    while (total > 0) {
        if (position < 0) return static_cast<int>(done);
        // A remainder of at least one shared window gains nothing from being copied through the
        // window.
        bool big = total >= kSafeFileWindowSize;
        int64_t windowEnd = windowStart + windowLength;
        // With no window, or a position before it or at least one shared window size past its end,
        // buffering starts afresh at the position. A smaller gap is read through instead, so the
        // run continues.
        if (windowLength == 0 || position < windowStart || position >= windowEnd + kSafeFileWindowSize) {
            if (big) return direct();
            if (!fill(position, false)) return static_cast<int>(done);
        } else if (position >= windowEnd) {
            if (big) return direct();
            // The next window follows the current one.
            if (!fill(windowEnd, true)) return static_cast<int>(done);
            // Tests the position again, as it may lie beyond the start of the new window. At the
            // end of the file the next fill returns nothing and ends the loop.
            continue;
        }
        int64_t available = windowStart + windowLength - position;
        if (available <= 0) return static_cast<int>(done);
        int64_t n = std::min(total, available);
        std::memcpy(out + done, window + (position - windowStart), static_cast<size_t>(n));
        position += n;
        done += n;
        total -= n;
    }
    return static_cast<int>(done);
}

// The result depends on the handle: 0 or -1 without a window, 1 with one. A buffered seek only
// moves position, without a range check; the stream follows at the next read that needs it.
int CSafeFileBase::Seek(int64_t offset, int whence) {
    if (!file) return atomicFile ? -1 : 0;
    if (!buffered) {
        // The position is kept here as for buffered handles: readers that
        // share a handle (pack members) compare against it.
        const int64_t target = whence == 1 ? position + offset : (whence == 2 ? fileSize + offset : offset);
        if (target < 0 || std::fseek(file, static_cast<long>(target), SEEK_SET) != 0) return -1;
        position = filePosition = target;
        return 0;
    }
    switch (whence) {
    // A relative seek keeps the window, so a short step can still be served from memory.
    // CSafeFile::Read moves the pack handle this way for that reason; the other two forms drop the
    // window.
    case 1: position += offset; return 1;
    case 2: position = fileSize + offset; break;
    default: position = offset; break;
    }
    windowStart = -1;
    windowLength = 0;
    return 1;
}

int64_t CSafeFileBase::Tell() {
    if (!file && !atomicFile) return 0;
    return position;
}

// Replaces the shared window of a buffered open file and gives that window back for other handles.
// The buffer stays the caller's and must outlive its use here. Anything unsuitable, such as a
// capacity below the shared size, leaves the handle as it was.
void CSafeFileBase::UseOwnWindow(uint8_t* buffer, int32_t capacity) {
    if (!file || !buffered || !window || !buffer || capacity < kSafeFileWindowSize) return;
    if (!ownWindow) ReleaseWindow(window);
    window = buffer;
    windowTag = -1;
    windowCapacity = capacity;
    refillSize = kSafeFileWindowSize;
    ownWindow = 1;
    // The old contents are not carried over, so the new window starts empty; position is
    // unchanged.
    windowStart = -1;
    windowLength = 0;
}

// position is kept, so the next read continues at the same byte without a window.
void CSafeFileBase::DetachWindow() {
    if (!window) return;
    if (!ownWindow) ReleaseWindow(window);
    ownWindow = 0;
    windowCapacity = refillSize = kSafeFileWindowSize;
    window = nullptr;
    windowTag = -1;
    windowStart = -1;
    windowLength = 0;
    buffered = 0;
    filePosition = -1;  // unknown: the next read seeks
}

int CSafeFileBase::Eof() {
    // A write handle is not at its end; a closed handle is.
    if (!file) return atomicFile ? 0 : 1;
    if (buffered) return position >= fileSize ? 1 : 0;
    if (std::feof(file)) return 1;
    // Like the buffered form, at the end without having read past it.
    return position >= fileSize ? 1 : 0;
}

namespace {

// Reads a stream of length bytes (already checked against the file) into the
// shared pack input buffer, or a temporary block when it does not fit, and
// unpacks it into at most capacity bytes.
template <class File>
uint32_t ReadLzStream(File& file, uint32_t length, void* destination, uint32_t capacity) {
    // Held across both the read and the unpacking, because the input buffer is shared. A template,
    // so that each class reads through its own Read; the one in CSafeFile takes lock 0 inside this
    // lock for disk and pack files.
    FileSemaLock lz(1);
    uint8_t* input = FileSysPackInputBuffer();
    uint8_t* temp = nullptr;
    if (length > kSafeFilePackBufferSize || !input) {
        temp = static_cast<uint8_t*>(CoreMalloc(length, "freadP_tmp", kMallocBack));
        ++g_tempBlocks;
        input = temp;
    }
    uint32_t result = 0;
    // A failed allocation or a short read leaves the result at 0, which callers take as failure.
    if (input && file.Read(input, 1, static_cast<int>(length)) == static_cast<int>(length))
        result = LzDecompress(input, destination, length, capacity);
    if (temp) CoreFree(temp);
    return result;
}

}  // namespace

// Expects a four-byte length and then that many packed bytes. Returns the unpacked size; a size
// other than the one asked for raises an alert but is still returned.
int CSafeFileBase::ReadCompressed(void* destination, int elementSize, int count) {
    int64_t want = RequestedBytes(elementSize, count);
    uint8_t head[4];
    if (Read(head, 1, 4) != 4) {
        plat::AlertFile(kDecompressFailed, name);
        return 0;
    }
    uint32_t length = ReadU32LE(head);
    // Taken after the length word was read, so it counts only the bytes that can belong to the
    // stream.
    int64_t left = fileSize - Tell();
    // A bad length is turned away before it can size an allocation or a read.
    if (!file || static_cast<int64_t>(length) > left || length < kLzStreamHeader) {
        plat::AlertFile(kDecompressFailed, name);
        return 0;
    }
    const uint32_t result = ReadLzStream(*this, length, destination, static_cast<uint32_t>(want));
    if (static_cast<int64_t>(result) != want) plat::AlertFile(kDecompressFailed, name);
    return static_cast<int>(result);
}

// The seek counts from behind the length word: a block at 100 with length 32 ends at 136. If the
// word cannot be read, nothing more is skipped. x is handed back unchanged.
int CSafeFileBase::SkipSizedBlock(int x) {
    uint8_t head[4];
    if (Read(head, 1, 4) == 4) Seek(static_cast<int64_t>(ReadU32LE(head)), 1);
    return x;
}

// ---------------------------------------------------------------------------
// CSafeFile

CSafeFile::CSafeFile()
    : copy(nullptr), copySize(0), start(0), end(0), kind(kSafeFileDisk), slot(0), modeByte(0), memory(nullptr),
      cacheIndex(-1), ownedCacheIndex(-1) {}

CSafeFile::~CSafeFile() { Close(); }

// These kinds have their bytes at memory; disk and pack files must be read through a stream.
bool CSafeFile::IsMemoryResident() const {
    return slot != 0 && (kind == kSafeFileCache || kind == kSafeFileOwned || kind == kSafeFileModule);
}

// A closed handle and a file open for writing both report 0.
int CSafeFile::GetSize() const {
    if (!slot) return 0;
    if (kind == kSafeFileDisk) return writing ? 0 : static_cast<int>(fileSize);
    return static_cast<int>(end - start);
}

// A null or empty mode means "rb". Bit 0 of options turns buffering off for disk reads; the value
// halved is kept in modeByte.
int CSafeFile::Open(const char* path, const char* mode, int options) {
    if (!path || !*path) return 0;
    if (!mode || !*mode) mode = "rb";
    Close();
    this->path = path;
    modeByte = static_cast<uint8_t>(options / 2);
    if (mode[0] == 'w' || mode[0] == 'W') {
        // Writing to the disc path is refused before any file is touched.
        if (StartsWithNoCase(path, "disc0:")) return 0;
        FileSemaLock disk(0);
        kind = kSafeFileDisk;
        if (!CSafeFileBase::Open(path, mode, 0)) return 0;
        // A nonzero slot marks the handle as open, and the other methods test it first.
        slot = 1;
        return 1;
    }
    return OpenRead(path, mode, options);
}

// Tries the in-memory modules, the whole-file cache and the file-backed modules, then either the
// disk or, in pack mode, the pack. The first three match the lower-cased file name alone, so a hit
// there hides a disk or pack file of the same name in any folder.
int CSafeFile::OpenRead(const char* path, const char* mode, int options) {
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    CopyText(name, fileName, sizeof(name));

    {
        // Held over lookup and claim, so a found module or cache entry is marked as used before
        // the lock is given up.
        CCmLock ccm;
        // In-memory modules.
        CCLmHit hit;
        if (FindCCLmImageMember(fileName, &hit)) {
            // A packed member is unpacked into a block of its own; a stored one is read in place
            // further down.
            if (hit.entry.unpackedSize != 0) {
                bool ok = false;
                {
                    FileSemaLock lz(1);
                    const uint8_t* block = hit.image + hit.entry.offset;
                    uint32_t stored = hit.entry.storedSize;
                    uint32_t packed = stored >= 4 ? ReadU32LE(block) : 0;
                    uint32_t capacity = std::max(hit.entry.unpackedSize, packed);
                    uint8_t* out = static_cast<uint8_t*>(CoreMalloc(capacity ? capacity : 1, "CSF_VOLA", kMallocBack));
                    uint32_t u = out ? LzReadBlock(block, stored, out, hit.entry.unpackedSize) : 0;
                    // Only the exact size counts as success; any other result is freed and the
                    // open fails.
                    if (u == hit.entry.unpackedSize && u != 0) {
                        copy = out;
                        copySize = static_cast<int32_t>(u);
                        ok = true;
                    } else if (out) {
                        CoreFree(out);
                    }
                }
                // Needed on success and failure alike: the handle no longer refers to the module's
                // image once the unpacking is over.
                ReleaseCCLmSlotUse(hit.slot);
                if (!ok) {
                    plat::AlertFile(kDecompressFailed, path);
                    return 0;
                }
                AdoptOwnedBlock(copy, static_cast<uint32_t>(copySize), 1);
            } else {
                // The module slot stays in use while memory points into its image, and Close gives
                // it back. slot holds the index plus 1, because 0 means closed.
                kind = kSafeFileModule;
                slot = static_cast<uint8_t>(hit.slot + 1);
                start = hit.entry.offset;
                end = static_cast<int64_t>(hit.entry.offset) + hit.entry.storedSize;
                position = 0;
                memory = hit.image + hit.entry.offset;
            }
            GetFileTitle(name, path, sizeof(name));
            return 1;
        }
        // The whole-file cache.
        int index = AcquireLoadCCEntry(fileName);
        if (index >= 0) {
            const LoadCCEntry* e = GetLoadCCEntry(index);
            // An entry with both values at zero is read in place; the others need a block of their
            // own.
            if (e->packedSize != 0 || e->fileOffset != 0) {
                // Packed or index-file entries are made whole in an owned block;
                // the entry stays in use until the handle closes.
                uint8_t* block = nullptr;
                uint32_t size = 0;
                if (!MaterialiseLoadCCEntry(index, &block, &size)) {
                    // The entry was already acquired, so the failure path has to give it back.
                    ReleaseLoadCCEntry(index);
                    plat::AlertFile(kDecompressFailed, path);
                    return 0;
                }
                AdoptOwnedBlock(block, size, static_cast<uint8_t>(index + 1));
                ownedCacheIndex = index;
                GetFileTitle(name, path, sizeof(name));
                return 1;
            }
            // memory points at the cache's own data, so the entry stays acquired until Close.
            kind = kSafeFileCache;
            cacheIndex = index;
            slot = static_cast<uint8_t>(index + 1);
            start = 0;
            end = e->size;
            position = 0;
            memory = e->data;
            GetFileTitle(name, path, sizeof(name));
            return 1;
        }
    }

    // File-backed modules.
    uint8_t* block = nullptr;
    uint32_t size = 0;
    bool found = false;
    if (ReadCCLmFileMember(fileName, &block, &size, &found)) {
        // The handle takes over the block and Close frees it. The slot value 1 only means open
        // here, as this kind holds no index in it.
        AdoptOwnedBlock(block, size, 1);
        GetFileTitle(name, path, sizeof(name));
        return 1;
    }
    if (found) return 0;  // a member that could not be read

    if (!IsPackMode()) {
        FileSemaLock disk(0);
        kind = kSafeFileDisk;
        int ok = CSafeFileBase::Open(path, mode, (options & 1) ? 0 : 1);
        if (ok) slot = 1;
        GetFileTitle(name, path, sizeof(name));
        return ok;
    }

    GetFileTitle(name, path, sizeof(name));
    if (!(mode[0] == 'r' || mode[0] == 'R') || !name[0]) return 0;
    uint32_t sector = 0, memberSize = 0;
    // The raw lookup does not fold case, so the path must match the directory's spelling.
    if (!LookupPackEntryRaw(path, &sector, &memberSize)) return 0;
    // Past the end of a pack cut short (said once when the pack was opened).
    if (!PackMemberInFile(sector, memberSize)) return 0;
    // For pack members start, end and position are offsets in the whole pack: sector 5 with 300
    // bytes runs from 10,240 to 10,540. For memory kinds position counts from 0. No file is opened
    // for a pack member; reads share one handle.
    start = static_cast<int64_t>(sector) * kPackSectorSize;
    end = start + memberSize;
    position = start;
    kind = kSafeFilePack;
    slot = 1;
    return 1;
}

void CSafeFile::Discard() {
    if (slot && kind == kSafeFileDisk && atomicFile) atomicFile->Discard();
    Close();
}

// Gives back what the kind holds: a file, a cache entry, an owned block or a module slot. Returns
// false only when a disk write could not be committed; a handle that is not open returns true.
bool CSafeFile::Close() {
    if (!slot) return true;
    bool ok = true;
    switch (kind) {
    case kSafeFileDisk: {
        slot = 0;
        FileSemaLock disk(0);
        ok = CSafeFileBase::Close();
        break;
    }
    case kSafeFilePack: slot = 0; break;
    case kSafeFileCache: {
        CCmLock ccm;
        ReleaseLoadCCEntry(cacheIndex);
        cacheIndex = -1;
        slot = 0;
        break;
    }
    case kSafeFileOwned:
        if (copy) CoreFree(copy);
        copy = nullptr;
        copySize = 0;
        // A block made from a cache entry kept that entry in use as well, so both are released.
        if (ownedCacheIndex >= 0) {
            CCmLock ccm;
            ReleaseLoadCCEntry(ownedCacheIndex);
            ownedCacheIndex = -1;
        }
        slot = 0;
        break;
    case kSafeFileModule: {
        CCmLock ccm;
        // Undoes the plus 1 applied at opening.
        ReleaseCCLmSlotUse(slot - 1);
        slot = 0;
        break;
    }
    default: slot = 0; break;
    }
    start = end = 0;
    position = 0;
    memory = nullptr;
    kind = kSafeFileDisk;
    return ok;
}

int CSafeFile::Read(void* destination, int elementSize, int count, int, int) {
    if (!slot) return 0;
    int64_t want = RequestedBytes(elementSize, count);
    if (want <= 0) return 0;
    if (kind == kSafeFileDisk) {
        FileSemaLock disk(0);
        return CSafeFileBase::Read(destination, 1, static_cast<int>(want));
    }
    int64_t relative = kind == kSafeFilePack ? position - start : position;
    int64_t size = end - start;
    if (relative < 0 || relative >= size) return 0;
    // Cuts the request at the member's end, so a read cannot run into the next member of the pack.
    int64_t n = std::min(want, size - relative);
    if (kind == kSafeFilePack) {
        // For pack and memory files a null destination skips forward by the bytes a read would
        // have returned.
        if (!destination) {
            position += n;
            return static_cast<int>(n);
        }
        FileSemaLock disk(0);
        CSafeFileBase& pack = SharedPackHandle();
        // Other members may have moved the shared handle since the last read. With the pack at
        // 10,240 and this member at 12,288 it steps 2,048 forward; a relative step keeps its
        // window.
        if (pack.position != position) pack.Seek(position - pack.position, 1);
        int got = pack.Read(destination, 1, static_cast<int>(n));
        // Taken from the handle rather than computed, so a short read leaves the two in agreement.
        position = pack.position;
        return got;
    }
    const uint8_t* base = memory;
    if (!base) return 0;
    if (destination) std::memcpy(destination, base + relative, static_cast<size_t>(n));
    position += n;
    return static_cast<int>(n);
}

// For pack and memory files the target is not checked; a position outside the file makes Read
// return 0.
int CSafeFile::Seek(int64_t offset, int whence) {
    if (!slot) return 0;
    if (kind == kSafeFileDisk) {
        FileSemaLock disk(0);
        return CSafeFileBase::Seek(offset, whence);
    }
    // Offsets are given relative to the member, while a pack position is absolute, hence the added
    // start.
    int64_t origin = kind == kSafeFilePack ? start : 0;
    int64_t last = kind == kSafeFilePack ? end : end - start;
    switch (whence) {
    case 1: position += offset; break;
    case 2: position = last + offset; break;
    default: position = origin + offset; break;
    }
    return 0;
}

// Relative to the member's start, so the value can be passed back to Seek with whence 0.
int CSafeFile::Tell() {
    if (!slot) return 0;
    if (kind == kSafeFileDisk) {
        FileSemaLock disk(0);
        return static_cast<int>(CSafeFileBase::Tell());
    }
    return static_cast<int>(kind == kSafeFilePack ? position - start : position);
}

int CSafeFile::Eof() {
    if (!slot) return 0;
    if (kind == kSafeFileDisk) {
        FileSemaLock disk(0);
        return CSafeFileBase::Eof();
    }
    int64_t relative = kind == kSafeFilePack ? position - start : position;
    return relative >= end - start ? 1 : 0;
}

// Takes ownership of the block; Close frees it with CoreFree, so it must come from the matching
// allocator.
void CSafeFile::AdoptOwnedBlock(uint8_t* block, uint32_t size, uint8_t slotValue) {
    copy = block;
    copySize = static_cast<int32_t>(size);
    kind = kSafeFileOwned;
    slot = slotValue;
    start = 0;
    end = size;
    position = 0;
    memory = copy;
}

// Returns the unpacked size, or 0 with an alert. Memory files are unpacked in place and move on
// only after success, by the bytes consumed. Disk and pack files read the length word first, so a
// failure there can leave the position behind that word.
int CSafeFile::ReadCompressed(void* destination, int capacity) {
    if (!slot || !destination || capacity <= 0) return 0;
    uint32_t cap = static_cast<uint32_t>(capacity);
    uint32_t result = 0;
    if (IsMemoryResident()) {
        const uint8_t* base = memory;
        int64_t size = end - start;
        if (base && position >= 0 && position < size) {
            size_t consumed = 0;
            {
                FileSemaLock lz(1);
                result = LzReadBlock(base + position, static_cast<size_t>(size - position), destination, cap,
                                     &consumed);
            }
            if (result) position += static_cast<int64_t>(consumed);
        }
    } else {
        uint8_t head[4];
        if (Read(head, 1, 4) == 4) {
            uint32_t length = ReadU32LE(head);
            // GetSize and Tell are both relative to the member, so for a pack file this is what
            // remains of the member, not of the pack.
            int64_t left = static_cast<int64_t>(GetSize()) - Tell();
            if (length >= kLzStreamHeader && static_cast<int64_t>(length) <= left)
                result = ReadLzStream(*this, length, destination, cap);
        }
    }
    if (!result) plat::AlertFile(kDecompressFailed, path.c_str());
    return static_cast<int>(result);
}

// Uses this class's own Read and Seek, so it works for every kind of source.
int CSafeFile::SkipSizedBlock(int x) {
    uint8_t head[4];
    if (Read(head, 1, 4) == 4) Seek(static_cast<int64_t>(ReadU32LE(head)), 1);
    return x;
}

// Returns the number of elements, or 0 if the write fails; position advances in bytes. The data
// goes to the atomic file, which is committed by Close.
int CSafeFile::Write(const void* data, int elementSize, int count) {
    if (!slot || kind != kSafeFileDisk || !writing || !atomicFile || !data || elementSize <= 0 || count <= 0)
        return 0;
    FileSemaLock disk(0);
    const size_t bytes = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    if (!atomicFile->Write(data, bytes)) return 0;
    position += static_cast<int64_t>(bytes);
    return count;
}

int CSafeFile::WriteCompressed(const void* data, int elementSize, int count) {
    if (!slot || kind != kSafeFileDisk || !writing || !atomicFile || !data) return 0;
    int64_t total = RequestedBytes(elementSize, count);
    if (total <= 0 || total > kLzMaxUnpacked) return 0;
    // The bound for the packed data plus four bytes for the length word.
    uint32_t need = 4 + LzCompressBound(static_cast<uint32_t>(total));
    // The shared output buffer is in use until the file has taken its bytes, so this lock outlasts
    // the write. Lock 0 is taken inside it, in the same order as for compressed reads.
    FileSemaLock lz(1);
    uint8_t* out = FileSysPackOutputBuffer();
    uint8_t* temp = nullptr;
    if (!out || need > kPackOutputBufferSize) {
        temp = static_cast<uint8_t*>(CoreMalloc(need, "MAXPACKBUFF2", kMallocBack));
        out = temp;
    }
    int written = 0;
    if (out) {
        uint32_t n = LzWriteBlock(data, static_cast<uint32_t>(total), out);
        FileSemaLock disk(0);
        if (atomicFile->Write(out, n)) {
            // The result is the packed size, not the element count that Write returns.
            written = static_cast<int>(n);
            position += n;
        }
    }
    if (temp) CoreFree(temp);
    return written;
}

// Returns the second word of the block and puts the position back. Fewer than 8 remaining bytes
// give 0, which cannot be told from a stored 0.
uint32_t CSafeFile::PeekBlockHeader() {
    if (!slot) return 0;
    int here = Tell();
    uint8_t head[8];
    int got = Read(head, 1, 8);
    Seek(here, 0);
    return got == 8 ? ReadU32LE(head + 4) : 0;
}

// An empty file succeeds with an empty vector. A failed open or a short read returns false and
// also leaves the vector empty, so partial data is never handed out.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out, int options) {
    out->clear();
    CSafeFile f;
    if (!path || !*path || !f.Open(path, "rb", options)) return false;
    const int size = f.GetSize();
    out->resize(static_cast<size_t>(std::max(size, 0)));
    const bool ok = size <= 0 || f.Read(out->data(), 1, size) == size;
    f.Close();
    if (!ok) out->clear();
    return ok;
}
