// The whole-file cache "loadcc": whole files kept in memory under their file
// name, so that a later CSafeFile::Open of that name reads from memory. Also
// the file-size query and the numbered read requests.
#pragma once

#include <cstdint>

class CSafeFile;

constexpr int kLoadCCEntries = 128;
constexpr int kLoadCCNameSize = 32;
constexpr int kReadRequestCount = 1024;

struct LoadCCEntry {
    char name[kLoadCCNameSize];  // file name with extension, lower case; empty = free
    uint32_t size;
    uint32_t packedSize;  // nonzero: data is one compressed block of this many bytes
    uint32_t fileOffset;  // nonzero: the file lies at this offset in the cache index file
    int32_t useCount;     // open CSafeFile handles on the entry
    uint32_t age;
    uint8_t* block;       // owned block (null for lent images)
    const uint8_t* data;  // first byte of the data
};

// Lends image to entry index. When the entry is held by an owned image, that
// image is evicted; when a handle is open on it, waits (1 ms steps) for at
// most timeoutMs and returns -1 on time-out. 0 when lent.
int SetLoadCCSlot(const char* path, uint32_t size, const void* image, int index, uint32_t timeoutMs = 5000);
int ClearLoadCCSlot(int index);
// 1 when the name was already cached (the caller keeps image), 0 after the
// cache took ownership of image (a heap block).
int AddLoadCC(const char* path, void* image, uint32_t size);
// 0 when a matching entry is in use, else 1 after removing matches of 1..127.
int DeleteLoadCC(const char* path);
// Reads the whole file into a new entry. 1 if already cached, 0 otherwise.
int LoadCC(const char* path, int placement = 0, int options = 0);
int ResetLoadCC();
int GetLoadCCName(int index, char* destination);
// Size of the file wherever it is (pack, cache, modules, then CSafeFile::Open); 0 when nowhere.
uint32_t GetFileSizeByName(const char* path);

using AsyncReadCallback = void (*)(int opened, int bytesRead, int request, int userValue);
// Reads up to size bytes at once. Returns the request index; *status = 1
// read, -1 not read.
int AsyncRead(const char* path, void* destination, int size, int* status, AsyncReadCallback callback,
              int userValue);
// Request state: 0 pending, 1 done, 255 failed.
uint8_t ReadRequestState(int request);
int ReadAhead(const char* path, int value, AsyncReadCallback callback, int userValue);
// The writer of WriteAsync's threads: the save data's writer, which the game
// registers (0 when written). Without one nothing is written and the result
// is kNoSaveFileWriter, the writer's "cannot create". Returns the writer it
// replaces.
using SaveFileWriter = int (*)(const char* path, const void* data, int size, const char* mode, const char* second);
SaveFileWriter SetSaveFileWriter(SaveFileWriter writer);
constexpr int kNoSaveFileWriter = 64;
// The callback receives the writer's result.
using WriteAsyncCallback = void (*)(int result);
// Copies data and writes it on a worker thread ("ab" when mode holds 'a').
// 0 when started, 64 on exhaustion. FileSystemEnd waits for every write.
int WriteAsync(const char* path, const void* data, int size, const char* mode, WriteAsyncCallback callback);
// Waits for every write started by WriteAsync and joins its thread.
void WaitWriteAsync();

// Cache-image files.
// "CCP_FILE", then per entry {u32 size, u32 stored size, char name[32], one
// compressed block of stored size bytes}, then u32 0.
int SaveCCP(const char* path);
// Per entry {u32 size, char name[32], size bytes}, then u32 0.
int SaveCCList(const char* path);
// Appends the list record of the file at path to an open writer. 1 when written.
int AppendCCListFile(CSafeFile& writer, const char* path);
// Adds every record of a "CCP_FILE" or list file whose name is not cached
// (CCP records stay compressed). Names added go to outNames (capacity
// entries of kLoadCCNameSize bytes) when given. Returns the number added.
int AddCCP(const char* path, int placement = 0, char (*outNames)[kLoadCCNameSize] = nullptr, int capacity = 0,
           int options = 0);
// Empties the cache and loads the records into entries 1, 2, ... Returns the number loaded.
int LoadCCP(const char* path, int placement = 0, int options = 0);
// One list record from an open handle: 1 when the name was cached (its bytes
// are skipped), 0 after caching it, -1 at the end marker or on a damaged record.
int LoadCCRecord(CSafeFile& file, int placement = 0);
// Reads a "CCP_FILE" or list file and hands each record (named prefix + name)
// to the sound client's file notice, which keeps nothing. Returns the records read.
int LoadVTCCm(const char* path, const char* prefix, int fromMemory, int mode = 0, int options = 0);
// Deletes from the cache every name of a list file. Returns the number removed.
int RemoveCCList(const char* path);
// Reloads every entry from the file prefix + name. Returns the number reloaded.
int ReloadCC(const char* prefix, int placement = 0, int options = 0);
// Caches a file that holds one compressed block without unpacking it, under
// its file title + suffix (its file name when suffix is null). 1 if already cached, 0 otherwise.
int LoadCCPacked(const char* path, const char* suffix, int placement = 0, int options = 0);
// u32 count, three words, per entry {u32 size, u32 offset, two words,
// char name[32]}, then the data; a record's data starts 12 bytes after its offset.
int SaveCCIndex(const char* path);
// Empties the cache and keeps the index file open; entries read from it on open.
// Returns the number of entries, or -1 when the file is missing or damaged.
int LoadCCIndex(const char* path, int options = 0);

// Open-order step 4 for CSafeFile::Open: the entry index with the file name
// (0..127), its use count raised and the other ages raised; -1 when absent.
// The caller holds "CCmSema".
int AcquireLoadCCEntry(const char* fileName);
void ReleaseLoadCCEntry(int index);
// The whole bytes of a packed or index-file entry in a new block (caller frees).
bool MaterialiseLoadCCEntry(int index, uint8_t** block, uint32_t* size);
const LoadCCEntry* GetLoadCCEntry(int index);
