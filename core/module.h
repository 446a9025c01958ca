// CC archive modules: small archives of named members, mounted in 16 slots.
// While mounted, their members take precedence over everything else when a
// file is opened, by file name alone.
//
// Module file (little-endian):
//   head:    u32 count, three more u32 (the writer repeats the count)
//   entries: count x 32 bytes {name[16], u32 offset, u32 stored size,
//            u32 unpacked size (0 = stored as is, else one compressed block),
//            u32 reserved}
//   member bytes
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/safefile.h"

constexpr int kCCLmSlotCount = 16;
constexpr uint32_t kCCLmHeadSize = 16;
constexpr uint32_t kCCLmEntrySize = 32;
constexpr int kCCLmNameSize = 16;

// One 32-byte entry as stored in the file.
struct CCLmEntry {
    char name[kCCLmNameSize];  // lower case, zero padded; 16 characters leave no terminator
    uint32_t offset;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint32_t reserved;
};
static_assert(sizeof(CCLmEntry) == 32, "module entry is 32 bytes");

// A module: an image (the whole file in one block, entries read in place), a
// file-backed module (the open file, head and entries) or a nested module (a
// file-backed module inside a member of another mounted file-backed module).
struct CCLmModule;

// Entry of a table under construction for WriteCCLmFile.
struct CCLmBuildEntry {
    char name[kCCLmNameSize];
    const uint8_t* data;  // the member's bytes
    uint32_t storedSize;
    uint32_t unpackedSize;  // nonzero: data is a compressed copy owned by the table
};

// Loads the whole module file (opened with CSafeFile::Open) into one block.
// Null when it cannot be opened or read whole, or when its table does not
// fit the file (alert "CCLm broken: <path>\n").
CCLmModule* LoadCCLmImage(const char* path, int placement = 0, const char* tag = nullptr, int options = 0);
// Opens the module as a file-backed module (nested first, see OpenNestedCCLm).
CCLmModule* OpenCCLmFile(const char* path, int placement = 0, const char* tag = nullptr, int options = 0);
// Looks the path's file name up in the mounted file-backed modules. With an
// out module, opens the nested module on that member. Returns the parent's
// slot + 1, or 0.
int OpenNestedCCLm(const char* path, CCLmModule** outModule, uint32_t* outSize, int placement = 0);
// Mounts (module) or unmounts (null) a slot. 0 when the slot is outside
// 0..15, or busy with another module (alert "SetCCLm mis #%d\n").
int SetCCLm(CCLmModule* module, int slot);
// Unmounts and frees a module. A module whose slot is in use is kept
// mounted and alive (alert "DeleteCCLm mis #%d\n") and 0 is returned.
int DeleteCCLm(CCLmModule* module);

// Table builders.
CCLmBuildEntry* AllocCCLmTable(int count);
void FreeCCLmTable(CCLmBuildEntry* table, int count);
int SetCCLmEntry(CCLmBuildEntry* table, int index, const char* path, const void* data, uint32_t size);
int AddCCLmEntryCompressed(CCLmBuildEntry* table, int index, const char* path, const void* data, uint32_t size);
// Writes the module file; frees the compressed copies of the table. 1, or 0
// when the file cannot be created.
int WriteCCLmFile(CCLmBuildEntry* table, int count, const char* path);

// Slot queries.
int IsCCLmMounted(int slot);
int GetCCLmEntryCount(int slot);
// Copy of entry index of the slot; false when out of range.
bool GetCCLmEntry(int slot, int index, CCLmEntry* out);
int ListCCLmEntries(int slot, CCLmEntry* out, int capacity);
int FindFreeCCLmSlot();
int FindCCLmSlot(const CCLmModule* module);
int IsNameInCCLm(const char* path);
int HideCCLmName(const char* path);
int GetCCLmUseCount(int slot);

// Open-order steps used by CSafeFile::Open (the caller holds "CCmSema" for
// the in-memory search).
struct CCLmHit {
    int slot = -1;
    const uint8_t* image = nullptr;  // image modules: the member's stored bytes at image + offset
    CCLmEntry entry{};
};
// Step 3: a member of a mounted image. On a hit the slot's use count stays raised.
bool FindCCLmImageMember(const char* fileName, CCLmHit* hit);
// Step 6: a member of a mounted file-backed module, materialised into an
// owned block; true with *block/*size set, the slot's use count restored.
bool ReadCCLmFileMember(const char* fileName, uint8_t** block, uint32_t* size, bool* found);
// Image base of a slot (null when the slot holds no image).
const uint8_t* CCLmSlotImage(int slot);
void ReleaseCCLmSlotUse(int slot);
// Empties every slot (start-up).
void ResetCCLmSlots();
// Size (unpacked, else stored) of a member by file name in the mounted image
// modules (images) or file-backed modules; false when absent.
bool FindCCLmMemberSize(const char* fileName, uint32_t* size, bool images);

// True when the module image's count, offsets and sizes stay inside its size bytes.
bool ValidateCCLmImage(const uint8_t* data, size_t size);
// An image module made from a copy of size bytes; null when the table does not fit.
CCLmModule* MakeCCLmImage(const void* data, uint32_t size, int placement = 0, const char* tag = nullptr);
