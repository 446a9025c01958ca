// The one file handle of the engine.
//
// CSafeFile::Open serves a name, in this order, from an archive module held in
// memory, the whole-file cache, an archive module read from its file, the disk,
// or the pack archive data.psa. Callers keep the handle on the stack:
//
//   CSafeFile f;
//   if (f.Open("text/item.tbb", "rb")) { ...f.GetSize(), f.Read(...)...; f.Close(); }
//
// Module members and cache entries are found by the lower-cased file name
// alone (the directory of the path plays no part); the disk and the pack use
// the whole path. While a pack archive is open, files it does not hold cannot
// be read from disk.
//
// Locks: "CCmSema" (module slots and cache) may be held while "CSAFEFILE2"
// (decompression) or "CSAFEFILE1" (disk and pack handle) is taken, never the
// reverse; "CSAFEFILE2" may be held while "CSAFEFILE1" is taken.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {
class AtomicFile;
}

// Read windows of buffered disk handles.
constexpr int kSafeFileWindowSize = 0x8000;
constexpr int kSafeFileWindowCount = 8;
// Compressed blocks up to this packed length are read without allocating.
constexpr uint32_t kSafeFilePackBufferSize = 0x80000;
// Capacity of the name field (file title, lower case, terminated).
constexpr int kSafeFileNameSize = 36;

// Where the bytes of an open CSafeFile come from.
enum SafeFileKind : uint32_t {
    kSafeFileDisk = 0,     // a file on disk, through CSafeFileBase
    kSafeFilePack = 1,     // a member of data.psa, through the shared pack handle
    kSafeFileCache = 2,    // an entry of the whole-file cache
    kSafeFileOwned = 16,   // a block made at open (unpacked or copied member)
    kSafeFileModule = 32,  // a stored member of an archive module held in memory
};

// Buffered disk file: reads below 32 KB are served from a 32 KB window (one
// of eight shared windows); larger reads go straight to the file.
class CSafeFileBase {
public:
    CSafeFileBase();
    ~CSafeFileBase();
    CSafeFileBase(const CSafeFileBase&) = delete;
    CSafeFileBase& operator=(const CSafeFileBase&) = delete;

    // mode "rb"/"wb"/...; buffered applies to read modes only. 1 if opened.
    // Writing ("w", or "a" to extend) goes to a temporary file that Close
    // renames over the target, so the target never holds a partial file.
    int Open(const char* path, const char* mode, int buffered, int unused = 0);
    // For a write handle: true when every write, the sync and the rename
    // succeeded; otherwise the target keeps its previous content.
    bool Close();
    // Drops what a write handle wrote; the target is left as it was.
    void Discard();
    bool IsOpen() const { return file != nullptr || atomicFile != nullptr; }
    // Leaves the read window (the window pool is going away): the handle
    // goes on reading unbuffered from where it stands.
    void DetachWindow();
    // An open buffered read handle gives its pool window back and reads
    // through buffer (capacity bytes, at least one window) instead, until it
    // is closed. A refill that continues the previous one reads twice as
    // much as that one did, up to capacity; any other refill reads one
    // window's worth. Long sequential runs (the pack archive's members one
    // after another) then take few reads, scattered reads no more than before.
    void UseOwnWindow(uint8_t* buffer, int32_t capacity);
    // Bytes read; 0 at once when stop is nonzero.
    int Read(void* destination, int elementSize, int count, int unused1 = 0, int stop = 0, int unused2 = 0);
    // whence 0 set / 1 current / 2 end. Buffered: 1; unbuffered: the C library's result.
    int Seek(int64_t offset, int whence);
    int64_t Tell();
    int Eof();
    // One compressed block (u32 L, LZ stream) into destination of
    // elementSize x count bytes; alert "解凍失敗" when the unpacked size differs.
    int ReadCompressed(void* destination, int elementSize, int count);
    // Reads a u32 length n and skips n bytes; returns x.
    int SkipSizedBlock(int x);

    char name[kSafeFileNameSize];  // file title of the last open
    int64_t position;
    int64_t fileSize;       // measured at open (buffered read handles)
    int64_t windowStart;    // file offset of the window; -1 none
    int32_t windowLength;   // valid bytes in the window
    int32_t windowTag;      // tag of the window slot held; -1 none
    int32_t buffered;
    uint8_t* window;
    int32_t windowCapacity;  // bytes at window: one pool window, or an own buffer's size
    int32_t refillSize;      // bytes the next continuing refill reads
    int32_t ownWindow;       // window is the buffer of UseOwnWindow, not from the pool
    std::FILE* file;
    int64_t filePosition;  // where the C library file stands (buffered reads)
    int32_t writing;       // opened for writing
    plat::AtomicFile* atomicFile;  // write handles
};

class CSafeFile : public CSafeFileBase {
public:
    CSafeFile();
    // Closes a handle still open (callers should close explicitly).
    ~CSafeFile();
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;

    // mode: first character 'w'/'W' writes (disk only), anything else reads.
    // options bit 0: disk reads unbuffered. 1 on success, 0 on failure
    // (no alert for a missing file). An open handle is closed first.
    int Open(const char* path, const char* mode = "rb", int options = 0);
    // For a write handle: true when the file was written whole and replaced
    // the target (a failed write keeps the previous target); true otherwise.
    bool Close();
    // Closes a write handle without touching the target.
    void Discard();
    bool IsOpen() const { return slot != 0; }
    bool IsMemoryResident() const;
    // Size in bytes; 0 when closed (and for disk write handles).
    int GetSize() const;

    // Bytes read (clamped at the end of the file). A null destination only
    // advances the position (memory kinds).
    int Read(void* destination, int elementSize, int count, int unused1 = 0, int unused2 = 0);
    // whence 0 set / 1 current / 2 end; the position may go past the end.
    int Seek(int64_t offset, int whence);
    int Tell();
    int Eof();
    // Reads one compressed block (u32 packed length, LZ stream) at the
    // position into destination, which holds capacity bytes. Returns the
    // unpacked size; 0 (with the alert "解凍失敗") when the block is cut short,
    // corrupt or would unpack to more than capacity.
    int ReadCompressed(void* destination, int capacity);
    // Reads a u32 length n and advances the position by n; returns x.
    int SkipSizedBlock(int x);
    // Elements written; disk handles opened for writing only, else 0. After a
    // failed write the handle writes nothing more and Close reports false.
    int Write(const void* data, int elementSize, int count);
    // Writes one compressed block; returns the bytes written (4 + L), 0 on failure.
    int WriteCompressed(const void* data, int elementSize, int count);
    // The second u32 at the position (the unpacked size of a compressed
    // block); the position is unchanged. 0 when fewer than 8 bytes remain.
    uint32_t PeekBlockHeader();

    uint8_t* copy;        // owned block (kind owned copy), freed at close
    int32_t copySize;
    int64_t start;        // start of the bytes in their source (see kinds)
    int64_t end;
    uint32_t kind;        // SafeFileKind
    uint8_t slot;         // 0 closed; else 1, or cache entry / module slot + 1
    uint8_t modeByte;     // open options / 2
    // Memory kinds: the file's first byte (cache data, owned copy, member in an image).
    const uint8_t* memory;
    // Kind 2 only: the cache entry whose use count this handle holds.
    int32_t cacheIndex;
    // Kind 16 made from a compressed cache entry: that entry's index, else -1.
    int32_t ownedCacheIndex;
    // The path of the last open, as given (alerts about the file name it).
    std::string path;

private:
    int OpenRead(const char* path, const char* mode, int options);
    // Serves the file from a block this handle owns and frees on close.
    void AdoptOwnedBlock(uint8_t* block, uint32_t size, uint8_t slotValue);
};

// The whole file through CSafeFile (pack, cache or disk as the layer
// decides); false when it cannot be opened or is read short. An empty file
// gives true and no bytes.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out, int options = 0);

// Take / leave file lock index + 1 ("CSAFEFILE1" .. "CSAFEFILE4"). Both raise
// the alert "arienfile" when the file layer has not been started.
void LockFileSema(int index);
void UnlockFileSema(int index);

// Number of temporary blocks that compressed reads of more than 0x80000
// packed bytes have made (the shared input buffer serves the others).
uint32_t SafeFileTempBlockCount();

// Scoped form of LockFileSema.
class FileSemaLock {
public:
    explicit FileSemaLock(int index) : index_(index) { LockFileSema(index_); }
    ~FileSemaLock() { UnlockFileSema(index_); }
    FileSemaLock(const FileSemaLock&) = delete;
    FileSemaLock& operator=(const FileSemaLock&) = delete;

private:
    int index_;
};
