/*
 * Mounts small archives in a fixed table of slots and finds their members by file name, the lowest
 * matching slot winning. An archive is held whole in memory, kept open on disk with its table in
 * memory, or opened inside a member of another mounted one. A loader builds the module, SetCCLm
 * publishes its entries in a slot, and lookups raise the slot's use count while a member or nested
 * module depends on it; DeleteCCLm refuses until the count drops. CCmLock guards the slots,
 * FileSemaLock the shared file positions. Further functions build and write such archives.
 */
#include "core/module.h"
#include "core/bytes.h"

#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/filecache.h"
#include "core/filesystem.h"
#include "core/lz.h"
#include "core/path.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

// The head count goes through ReadU32LE, but entry fields are used straight from the file's bytes,
// which gives the right values on a little-endian machine alone.
static_assert(std::endian::native == std::endian::little, "module entries are read in place");

namespace {

// Padded with spaces to 15 characters, so that with the terminator each marker fills the 16 bytes
// NewModule copies.
const char kMarkerFile[16] = "CCLM_VER_DR    ";
const char kMarkerNested[16] = "CCLM_VER_DR_DR ";
const char kMarkerImage[16] = "CCLM_IMAGE     ";

enum ModuleForm { kFormImage = 0, kFormFile = 1, kFormNested = 2 };

// Folds ASCII letters alone, independent of the locale; other bytes must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An entry name fills 16 bytes and may have no terminator.
bool EntryNameMatches(const char* entryName, const char* fileName) {
    // strnlen stops at 16, so a full-length name is not read on into the offset field. An empty
    // name matches nothing, which is what makes unfilled and hidden entries invisible.
    size_t len = strnlen(entryName, kCCLmNameSize);
    if (len == 0) return false;
    for (size_t i = 0; i < len; ++i)
        if (Lower(entryName[i]) != Lower(fileName[i]) || fileName[i] == 0) return false;
    // The file name must end where the entry name does: entry "a.bin" agrees with "a.bin2" over
    // five characters, but the '2' left over makes it a mismatch.
    return fileName[len] == 0;
}

// At most one of the two entry pointers is set, according to the module's form, and searches pick
// their slots by testing them. The pointers are borrowed from the module, so a slot must be
// emptied before its module is freed.
struct Slot {
    const CCLmEntry* imageEntries = nullptr;
    const CCLmEntry* fileEntries = nullptr;
    uint32_t count = 0;
    CCLmModule* module = nullptr;
    // Members in use plus nested modules opened from this slot. While it is nonzero the slot
    // cannot change to another module and DeleteCCLm will not free this one.
    int32_t useCount = 0;
};

Slot g_slots[kCCLmSlotCount];

}  // namespace

// Owns its block or table and, when file-backed, its open file. A nested module only borrows the
// file of its parent, whose slot it keeps in use for as long as it lives.
struct CCLmModule {
    char marker[16];
    int form;
    // Image: the whole file.
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    // File-backed: the open module file. Nested: the file of the outermost
    // file-backed module, where this module starts at baseOffset.
    CSafeFile ownFile;
    // Points at ownFile, or at the parent's file for a nested module; stays null for an image.
    CSafeFile* file = nullptr;
    uint32_t baseOffset = 0;
    // Slot whose use count this nested module holds; -1 for the other forms.
    int parentSlot = -1;
    uint32_t size = 0;  // bytes of the module within its file
    uint8_t head[16] = {};
    uint32_t count = 0;
    // For an image this points into the image block and is not freed separately; otherwise it is
    // an allocation of its own.
    CCLmEntry* entries = nullptr;
};

namespace {

// Constructs the module inside a CoreMalloc block, so it has to end in FreeModule, which runs the
// destructor by hand before CoreFree.
CCLmModule* NewModule(int form, int placement, const char* tag) {
    void* mem = CoreMalloc(sizeof(CCLmModule), tag ? tag : "CCLm", placement);
    if (!mem) return nullptr;
    CCLmModule* m = new (mem) CCLmModule();
    m->form = form;
    std::memcpy(m->marker, form == kFormFile ? kMarkerFile : form == kFormNested ? kMarkerNested : kMarkerImage, 16);
    return m;
}

// Accepts half-built modules, because the loaders call it on their failure paths: pointers not yet
// filled are null and skipped. It does not look at the slots; unmounting comes first, in
// DeleteCCLm.
void FreeModule(CCLmModule* m) {
    if (!m) return;
    if (m->form == kFormImage) {
        if (m->image) CoreFree(m->image);
    } else if (m->entries) {
        CoreFree(m->entries);
    }
    // For a nested module this leaves the parent's file open, since ownFile is not the file it
    // reads from.
    m->ownFile.Close();
    m->~CCLmModule();
    CoreFree(m);
}

void Broken(const char* path) {
    char message[512];
    std::snprintf(message, sizeof(message), "CCLm broken: %s\n", path ? path : "");
    plat::Alert(message);
}

// Every count, offset and size of the table must stay inside the module's bytes.
bool TableFits(uint32_t count, const CCLmEntry* entries, uint64_t size) {
    // The sums are done in 64 bits because 32 could wrap: offset 0xFFFFFFF0 plus stored size 0x20
    // would come out as 0x10 and pass.
    if (kCCLmHeadSize + static_cast<uint64_t>(count) * kCCLmEntrySize > size) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const CCLmEntry& e = entries[i];
        if (static_cast<uint64_t>(e.offset) + e.storedSize > size) return false;
        if (e.unpackedSize > kLzMaxUnpacked) return false;
        // A compressed member must at least hold its 4-byte length word and the stream header.
        if (e.unpackedSize != 0 && e.storedSize < 4 + kLzStreamHeader) return false;
    }
    return true;
}

}  // namespace

bool ValidateCCLmImage(const uint8_t* data, size_t size) {
    if (!data || size < kCCLmHeadSize) return false;
    uint32_t count = ReadU32LE(data);
    // The table itself has to fit before its entries may be looked at: one entry needs 16 + 32 =
    // 48 bytes.
    if (kCCLmHeadSize + static_cast<uint64_t>(count) * kCCLmEntrySize > size) return false;
    return TableFits(count, reinterpret_cast<const CCLmEntry*>(data + kCCLmHeadSize), size);
}

// Validates the private copy rather than the caller's data, so the caller may release or change
// its buffer afterwards.
CCLmModule* MakeCCLmImage(const void* data, uint32_t size, int placement, const char* tag) {
    if (!data || size < kCCLmHeadSize) return nullptr;
    CCLmModule* m = NewModule(kFormImage, placement, tag);
    if (!m) return nullptr;
    m->image = static_cast<uint8_t*>(CoreMalloc(size, tag ? tag : "CCLm", placement));
    if (!m->image) {
        FreeModule(m);
        return nullptr;
    }
    std::memcpy(m->image, data, size);
    m->imageSize = size;
    if (!ValidateCCLmImage(m->image, size)) {
        FreeModule(m);
        return nullptr;
    }
    m->count = ReadU32LE(m->image);
    m->entries = reinterpret_cast<CCLmEntry*>(m->image + kCCLmHeadSize);
    m->size = size;
    return m;
}

CCLmModule* LoadCCLmImage(const char* path, int placement, const char* tag, int options) {
    CSafeFile f;
    if (!f.Open(path, "rb", options)) return nullptr;
    int size = f.GetSize();
    // An empty file counts as a broken module and raises the alert, while a failed open returns
    // null silently.
    if (size <= 0) {
        f.Close();
        Broken(path);
        return nullptr;
    }
    CCLmModule* m = NewModule(kFormImage, placement, tag);
    if (!m) {
        f.Close();
        return nullptr;
    }
    m->image = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(size), tag ? tag : "CCLm", placement));
    // A failed allocation and a short read end alike: the file is closed first, then the module is
    // freed without an alert.
    bool whole = m->image && f.Read(m->image, 1, size) == size;
    f.Close();
    if (!whole) {
        FreeModule(m);
        return nullptr;
    }
    m->imageSize = static_cast<uint32_t>(size);
    FileSysNotifyFileRead(path, m->image, m->imageSize);
    if (!ValidateCCLmImage(m->image, m->imageSize)) {
        Broken(path);
        FreeModule(m);
        return nullptr;
    }
    m->count = ReadU32LE(m->image);
    m->entries = reinterpret_cast<CCLmEntry*>(m->image + kCCLmHeadSize);
    m->size = m->imageSize;
    return m;
}

namespace {

// Reads head and entries of a module that starts at base in file (size
// bytes long). False when they do not fit.
bool ReadTable(CCLmModule* m, CSafeFile* file, uint32_t base, uint64_t size, int placement, const char* tag) {
    // Held across the seek and both reads, because nested modules share one file and its position
    // with their parent.
    FileSemaLock disk(0);
    file->Seek(base, 0);
    if (file->Read(m->head, 1, 16) != 16) return false;
    uint32_t count = ReadU32LE(m->head);
    if (kCCLmHeadSize + static_cast<uint64_t>(count) * kCCLmEntrySize > size) return false;
    // Cannot overflow: the check above bounds count * 32 by size, and both callers pass a size
    // that fits 32 bits.
    uint32_t bytes = count * kCCLmEntrySize;
    // An empty module still gets a one-byte block, since a null entries pointer would make its
    // slot look free.
    m->entries = static_cast<CCLmEntry*>(CoreMalloc(bytes ? bytes : 1, tag, placement));
    if (!m->entries) return false;
    if (bytes && file->Read(m->entries, 1, static_cast<int>(bytes)) != static_cast<int>(bytes)) return false;
    m->count = count;
    // Offsets count from the module's own start, so they are checked against its size and not that
    // of the whole file. On failure the entries stay in m for the caller's FreeModule.
    if (!TableFits(count, m->entries, size)) return false;
    file->Seek(base, 0);
    return true;
}

// Finds fileName in a mounted file-backed slot: the slot (its use count
// raised) and a copy of the entry; -1 when absent.
int FindFileMember(const char* fileName, CCLmEntry* entry, CCLmModule** module) {
    CCmLock ccm;
    for (int s = 0; s < kCCLmSlotCount; ++s) {
        Slot& slot = g_slots[s];
        if (!slot.fileEntries) continue;
        // Raised before the scan and left raised on a hit, so the module cannot be deleted once
        // the lock is gone. The caller must pair a hit with ReleaseCCLmSlotUse.
        ++slot.useCount;
        for (uint32_t i = 0; i < slot.count; ++i) {
            if (EntryNameMatches(slot.fileEntries[i].name, fileName)) {
                *entry = slot.fileEntries[i];
                *module = slot.module;
                return s;
            }
        }
        --slot.useCount;
    }
    return -1;
}

// Returns 0 both for a name that is not mounted and for a member that cannot be opened as a
// module; failed tells the two apart, so that OpenCCLmFile knows whether to try the disk.
int OpenNestedImpl(const char* path, CCLmModule** outModule, uint32_t* outSize, int placement, bool* failed) {
    *failed = false;
    if (outModule) *outModule = nullptr;
    if (!path || !*path) return 0;
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    CCLmEntry entry;
    CCLmModule* parent = nullptr;
    int s = FindFileMember(fileName, &entry, &parent);
    if (s < 0) return 0;
    if (outSize) *outSize = entry.unpackedSize ? entry.unpackedSize : entry.storedSize;
    // A size query alone needs no lasting hold on the parent.
    if (!outModule) {
        ReleaseCCLmSlotUse(s);
        return s + 1;
    }
    // A nested module lies in a stored member of its parent.
    if (entry.unpackedSize != 0 || !parent || !parent->file) {
        ReleaseCCLmSlotUse(s);
        Broken(path);
        *failed = true;
        return 0;
    }
    // Entry offsets are relative to their module, so a nested parent adds its own start: a parent
    // at 4096 with the member at 512 gives 4608 in the outermost file. Deeper nesting works
    // because each level stores this absolute base.
    uint32_t base = entry.offset + (parent->form == kFormNested ? parent->baseOffset : 0);
    CCLmModule* m = NewModule(kFormNested, placement, "DR_DR");
    // One branch serves both failures, as FreeModule accepts null. The parent's use count must be
    // given back here, since no nested module will exist to do it.
    if (!m || !ReadTable(m, parent->file, base, entry.storedSize, placement, "DR_DR")) {
        FreeModule(m);
        ReleaseCCLmSlotUse(s);
        Broken(path);
        *failed = true;
        return 0;
    }
    m->file = parent->file;
    m->baseOffset = base;
    m->parentSlot = s;
    m->size = entry.storedSize;
    *outModule = m;
    return s + 1;  // the parent's use count stays raised until the nested module is deleted
}

}  // namespace

int OpenNestedCCLm(const char* path, CCLmModule** outModule, uint32_t* outSize, int placement) {
    bool failed = false;
    return OpenNestedImpl(path, outModule, outSize, placement, &failed);
}

CCLmModule* OpenCCLmFile(const char* path, int placement, const char* tag, int options) {
    if (!path || !*path) return nullptr;
    CCLmModule* nested = nullptr;
    bool failed = false;
    if (OpenNestedImpl(path, &nested, nullptr, placement, &failed) && nested) return nested;
    // A mounted member that is damaged ends the search; a disk file of the same name is not used
    // in its place.
    if (failed) return nullptr;
    CCLmModule* m = NewModule(kFormFile, placement, tag);
    if (!m) return nullptr;
    if (!m->ownFile.Open(path, "rb", options)) {
        FreeModule(m);
        return nullptr;
    }
    m->file = &m->ownFile;
    // A negative size becomes 0, which the table check then refuses.
    uint64_t size = static_cast<uint64_t>(std::max(0, m->ownFile.GetSize()));
    if (!ReadTable(m, m->file, 0, size, placement, tag ? tag : "CCLm")) {
        Broken(path);
        FreeModule(m);
        return nullptr;
    }
    m->size = static_cast<uint32_t>(size);
    return m;
}

int SetCCLm(CCLmModule* module, int slotIndex) {
    if (slotIndex < 0 || slotIndex >= kCCLmSlotCount) return 0;
    CCmLock ccm;
    Slot& slot = g_slots[slotIndex];
    // A slot in use refuses unmounting as well as another module. Mounting the same module again
    // is allowed and leaves the use count alone.
    if (slot.useCount != 0 && slot.module != module) {
        char message[64];
        std::snprintf(message, sizeof(message), "SetCCLm mis #%d\n", slotIndex);
        plat::Alert(message);
        return 0;
    }
    if (!module) {
        // Unmounting does not free the module; that stays with its owner, through DeleteCCLm.
        slot = Slot();
        return 1;
    }
    // The other pointer is cleared because an idle slot may still hold a module of the other form.
    if (module->form == kFormImage) {
        slot.imageEntries = module->entries;
        slot.fileEntries = nullptr;
    } else {
        slot.fileEntries = module->entries;
        slot.imageEntries = nullptr;
    }
    slot.count = module->count;
    slot.module = module;
    return 1;
}

int DeleteCCLm(CCLmModule* module) {
    if (!module) return 0;
    {
        CCmLock ccm;
        for (int s = 0; s < kCCLmSlotCount; ++s) {
            if (g_slots[s].module != module) continue;
            if (g_slots[s].useCount >= 1) {
                // A member is still open: keep the module mounted and alive.
                char message[64];
                std::snprintf(message, sizeof(message), "DeleteCCLm mis #%d\n", s);
                plat::Alert(message);
                return 0;
            }
            g_slots[s] = Slot();
        }
        // Gives back the hold taken when the nested module was opened, so the parent can be
        // deleted afterwards, not before. ReleaseCCLmSlotUse takes CCmLock while it is already
        // held here, so the lock must stay re-entrant.
        if (module->form == kFormNested && module->parentSlot >= 0) ReleaseCCLmSlotUse(module->parentSlot);
    }
    // By now no slot refers to the module, so it can be freed outside the lock.
    FreeModule(module);
    return 1;
}

CCLmBuildEntry* AllocCCLmTable(int count) {
    if (count <= 0) return nullptr;
    size_t bytes = static_cast<size_t>(count) * sizeof(CCLmBuildEntry);
    auto* table = static_cast<CCLmBuildEntry*>(CoreMalloc(static_cast<uint32_t>(bytes), "CCLm"));
    // Zeroed entries have an empty name and no owned data, so a partly filled table works with
    // NameTaken and FreeCCLmTable.
    if (table) std::memset(table, 0, bytes);
    return table;
}

void FreeCCLmTable(CCLmBuildEntry* table, int count) {
    if (!table) return;
    for (int i = 0; i < count; ++i) {
        // A nonzero unpacked size marks a compressed copy owned by the table; plain data belongs
        // to the caller and is left alone.
        if (table[i].unpackedSize && table[i].data) CoreFree(const_cast<uint8_t*>(table[i].data));
        table[i].data = nullptr;
    }
    CoreFree(table);
}

namespace {
// Compares with the entries below index, so duplicates are caught when a table is filled in
// ascending order.
bool NameTaken(const CCLmBuildEntry* table, int index, const char* name) {
    for (int i = 0; i < index; ++i)
        if (EntryNameMatches(table[i].name, name)) return true;
    return false;
}

// The member's name; false when it does not fit 16 bytes.
bool MemberName(const char* path, char* name) {
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    size_t len = std::strlen(fileName);
    // Exactly 16 characters are accepted and leave no terminator; 17 are refused rather than cut
    // short.
    if (len == 0 || len > static_cast<size_t>(kCCLmNameSize)) return false;
    std::memset(name, 0, kCCLmNameSize);
    std::memcpy(name, fileName, len);
    return true;
}
}  // namespace

int SetCCLmEntry(CCLmBuildEntry* table, int index, const char* path, const void* data, uint32_t size) {
    if (!table || index < 0 || !path) return 0;
    CCLmBuildEntry& e = table[index];
    // Cleared before the name is checked, so a name that is refused leaves an empty entry behind.
    std::memset(&e, 0, sizeof(e));
    char name[kCCLmNameSize];
    if (!MemberName(path, name)) return 0;
    // One byte longer than the name, because EntryNameMatches needs a terminated file name and a
    // 16-character one has none.
    char probe[kCCLmNameSize + 1] = {};
    std::memcpy(probe, name, kCCLmNameSize);
    if (NameTaken(table, index, probe)) return 0;
    std::memcpy(e.name, name, kCCLmNameSize);
    // The pointer is kept, not the bytes: the caller's data must stay valid until WriteCCLmFile
    // has run.
    e.data = static_cast<const uint8_t*>(data);
    e.storedSize = size;
    e.unpackedSize = 0;
    return 1;
}

// Unlike SetCCLmEntry, the entry is written after the checks and the allocation, so those refusals
// leave it as it was. The source data is no longer needed on return.
int AddCCLmEntryCompressed(CCLmBuildEntry* table, int index, const char* path, const void* data, uint32_t size) {
    if (!table || index < 0 || !path || !data || size == 0 || size > kLzMaxUnpacked) return 0;
    char name[kCCLmNameSize];
    if (!MemberName(path, name)) return 0;
    char probe[kCCLmNameSize + 1] = {};
    std::memcpy(probe, name, kCCLmNameSize);
    if (NameTaken(table, index, probe)) return 0;
    // The extra 4 bytes are for the length word that precedes the compressed stream.
    uint32_t bound = 4 + LzCompressBound(size);
    auto* block = static_cast<uint8_t*>(CoreMalloc(bound, "CCLm"));
    if (!block) return 0;
    uint32_t written = LzWriteBlock(data, size, block);
    CCLmBuildEntry& e = table[index];
    std::memset(&e, 0, sizeof(e));
    std::memcpy(e.name, name, kCCLmNameSize);
    e.data = block;
    e.storedSize = written;
    e.unpackedSize = size;
    return 1;
}

int WriteCCLmFile(CCLmBuildEntry* table, int count, const char* path) {
    if (count < 0 || (count > 0 && !table)) return 0;
    // A refused table leaves the target as it was.
    uint64_t total = kCCLmHeadSize + static_cast<uint64_t>(count) * kCCLmEntrySize;
    for (int i = 0; i < count; ++i) total += table[i].storedSize;
    // The upper limit is that of a signed int, since Write takes its byte count as one.
    if (total > 0xFFFFFFFFull || total > kCoreMallocMax || total > uint64_t(INT32_MAX)) return 0;
    auto* out = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(total), "CCLm", kMallocBack));
    if (!out) return 0;
    CSafeFile f;
    if (!f.Open(path, "wb")) {
        CoreFree(out);
        return 0;
    }
    std::memset(out, 0, static_cast<size_t>(total));
    for (int k = 0; k < 4; ++k) WriteU32LE(out + 4 * k, static_cast<uint32_t>(count));
    // Members follow the table without gaps: two members of 10 and 20 bytes start at 16 + 64 = 80
    // and at 90, for a total of 110.
    uint32_t offset = kCCLmHeadSize + static_cast<uint32_t>(count) * kCCLmEntrySize;
    for (int i = 0; i < count; ++i) {
        CCLmBuildEntry& e = table[i];
        uint8_t* rec = out + kCCLmHeadSize + static_cast<size_t>(i) * kCCLmEntrySize;
        std::memcpy(rec, e.name, kCCLmNameSize);
        WriteU32LE(rec + 16, offset);
        WriteU32LE(rec + 20, e.storedSize);
        WriteU32LE(rec + 24, e.unpackedSize);
        WriteU32LE(rec + 28, 0);
        // A member with a size but no data keeps the zeros set above.
        if (e.storedSize && e.data) std::memcpy(out + offset, e.data, e.storedSize);
        // The compressed copy is released as soon as it is in the output block, even if the write
        // fails later. Clearing the pointer keeps FreeCCLmTable from freeing it twice.
        if (e.unpackedSize && e.data) {
            CoreFree(const_cast<uint8_t*>(e.data));
            e.data = nullptr;
        }
        offset += e.storedSize;
    }
    const bool ok = f.Write(out, 1, static_cast<int>(total)) == static_cast<int>(total);
    CoreFree(out);
    // Close comes first in the condition so that it runs even after a short write; a failed close
    // also makes the result 0.
    return f.Close() && ok ? 1 : 0;
}

int IsCCLmMounted(int slot) {
    if (slot < 0 || slot >= kCCLmSlotCount) return 0;
    CCmLock ccm;
    return g_slots[slot].module != nullptr ? 1 : 0;
}

int GetCCLmEntryCount(int slot) {
    if (slot < 0 || slot >= kCCLmSlotCount) return 0;
    CCmLock ccm;
    return static_cast<int>(g_slots[slot].count);
}

// Hands out a copy taken under the lock, so the result outlives a later unmount.
bool GetCCLmEntry(int slot, int index, CCLmEntry* out) {
    if (slot < 0 || slot >= kCCLmSlotCount || index < 0 || !out) return false;
    CCmLock ccm;
    const Slot& s = g_slots[slot];
    const CCLmEntry* entries = s.imageEntries ? s.imageEntries : s.fileEntries;
    if (!entries || static_cast<uint32_t>(index) >= s.count) return false;
    *out = entries[index];
    return true;
}

// Locks anew for each entry, so the slot should stay mounted as it is during the call for the list
// to be consistent. A capacity of 0 gives 0 without touching out.
int ListCCLmEntries(int slot, CCLmEntry* out, int capacity) {
    int n = 0;
    while (n < capacity && GetCCLmEntry(slot, n, out + n)) ++n;
    return n;
}

// Reserves nothing: the slot is taken once SetCCLm mounts a module there.
int FindFreeCCLmSlot() {
    CCmLock ccm;
    for (int s = 0; s < kCCLmSlotCount; ++s)
        if (!g_slots[s].imageEntries && !g_slots[s].fileEntries) return s;
    return -1;
}

int FindCCLmSlot(const CCLmModule* module) {
    if (!module) return -1;
    CCmLock ccm;
    for (int s = 0; s < kCCLmSlotCount; ++s)
        if (g_slots[s].module == module) return s;
    return -1;
}

// Searches the mounted images, then the entries behind GetLoadCCEntry; members of file-backed
// modules do not count.
int IsNameInCCLm(const char* path) {
    if (!path) return 0;
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    CCmLock ccm;
    for (int s = 0; s < kCCLmSlotCount; ++s) {
        const Slot& slot = g_slots[s];
        if (!slot.imageEntries) continue;
        for (uint32_t i = 0; i < slot.count; ++i)
            if (EntryNameMatches(slot.imageEntries[i].name, fileName)) return 1;
    }
    for (int i = 0; i < kLoadCCEntries; ++i) {
        const LoadCCEntry* e = GetLoadCCEntry(i);
        if (e && e->name[0] && SameFileName(e->name, fileName, kLoadCCNameSize)) return 1;
    }
    return 0;
}

int HideCCLmName(const char* path) {
    if (!path) return 0;
    char fileName[kPathMax];
    GetFileName(fileName, path, sizeof(fileName));
    CCmLock ccm;
    int hidden = 0;
    for (int s = 0; s < kCCLmSlotCount; ++s) {
        const Slot& slot = g_slots[s];
        if (!slot.imageEntries) continue;
        for (uint32_t i = 0; i < slot.count; ++i) {
            auto* e = const_cast<CCLmEntry*>(&slot.imageEntries[i]);
            if (EntryNameMatches(e->name, fileName)) {
                // An empty name never matches, so the member drops out of image searches while its
                // bytes and the entry count stay put. The change is made in the loaded image, so
                // it survives a remount of that module but does not reach the file.
                e->name[0] = 0;
                ++hidden;
            }
        }
    }
    return hidden;
}

int GetCCLmUseCount(int slot) {
    if (slot < 0 || slot >= kCCLmSlotCount) return 0;
    CCmLock ccm;
    return g_slots[slot].useCount;
}

// Takes no lock itself although it changes use counts, so the caller must hold it. The hit points
// into the image, which stays valid until the caller releases the slot.
bool FindCCLmImageMember(const char* fileName, CCLmHit* hit) {
    for (int s = 0; s < kCCLmSlotCount; ++s) {
        Slot& slot = g_slots[s];
        if (!slot.imageEntries) continue;
        ++slot.useCount;
        for (uint32_t i = 0; i < slot.count; ++i) {
            if (EntryNameMatches(slot.imageEntries[i].name, fileName)) {
                hit->slot = s;
                hit->image = slot.module->image;
                hit->entry = slot.imageEntries[i];
                return true;
            }
        }
        --slot.useCount;
    }
    return false;
}

// A false return with found set means that the member exists but could not be read, as opposed to
// a name that is not mounted. On success the caller owns the block.
bool ReadCCLmFileMember(const char* fileName, uint8_t** block, uint32_t* size, bool* found) {
    *found = false;
    *block = nullptr;
    *size = 0;
    CCLmEntry entry;
    CCLmModule* m = nullptr;
    int s = FindFileMember(fileName, &entry, &m);
    if (s < 0) return false;
    *found = true;
    bool ok = false;
    if (m && m->file) {
        uint32_t at = entry.offset + (m->form == kFormNested ? m->baseOffset : 0);
        if (entry.unpackedSize != 0) {
            // Lock 1 is taken before lock 0; code that needs both should keep this order to avoid
            // a deadlock.
            FileSemaLock lz(1);
            FileSemaLock disk(0);
            m->file->Seek(at, 0);
            uint8_t head[8];
            bool headOk = m->file->Read(head, 1, 8) == 8;
            // The look at the head moved the position, and ReadCompressed has to start at the
            // block's length word again.
            m->file->Seek(at, 0);
            // The block must lie inside the member and unpack to the entry's size.
            if (headOk && static_cast<uint64_t>(ReadU32LE(head)) + 4 <= entry.storedSize &&
                ReadU32LE(head + 4) == entry.unpackedSize) {
                auto* out = static_cast<uint8_t*>(CoreMalloc(entry.unpackedSize, "CSF_VOLA", kMallocBack));
                if (out && m->file->ReadCompressed(out, static_cast<int>(entry.unpackedSize)) ==
                               static_cast<int>(entry.unpackedSize)) {
                    *block = out;
                    *size = entry.unpackedSize;
                    ok = true;
                } else if (out) {
                    CoreFree(out);
                }
            }
        } else {
            // An empty member still yields a block, so success always comes with a non-null
            // pointer, here with size 0.
            auto* out = static_cast<uint8_t*>(CoreMalloc(entry.storedSize ? entry.storedSize : 1, "NISEVOLA"));
            FileSemaLock disk(0);
            m->file->Seek(at, 0);
            if (out && m->file->Read(out, 1, static_cast<int>(entry.storedSize)) == static_cast<int>(entry.storedSize)) {
                *block = out;
                *size = entry.storedSize;
                ok = true;
            } else if (out) {
                CoreFree(out);
            }
        }
    }
    {
        // Released after the reading is done, because the use count is what keeps the module and
        // its file alive meanwhile.
        CCmLock ccm;
        ReleaseCCLmSlotUse(s);
    }
    return ok;
}

// The pointer is good as long as the module lives; a use count held on the slot ensures that.
const uint8_t* CCLmSlotImage(int slot) {
    if (slot < 0 || slot >= kCCLmSlotCount) return nullptr;
    CCmLock ccm;
    CCLmModule* m = g_slots[slot].module;
    return (m && m->form == kFormImage) ? m->image : nullptr;
}

void ReleaseCCLmSlotUse(int slot) {
    if (slot < 0 || slot >= kCCLmSlotCount) return;
    CCmLock ccm;
    // Stops at 0, so a release after ResetCCLmSlots cannot drive the count negative.
    if (g_slots[slot].useCount > 0) --g_slots[slot].useCount;
}

// Forgets the mounts without freeing modules or heeding use counts, which suits start-up, when
// nothing is mounted yet.
void ResetCCLmSlots() {
    CCmLock ccm;
    for (Slot& s : g_slots) s = Slot();
}

// Needs no use count, since the size is copied out under the lock. When the name is absent, size
// is left unchanged.
bool FindCCLmMemberSize(const char* fileName, uint32_t* size, bool images) {
    CCmLock ccm;
    for (int s = 0; s < kCCLmSlotCount; ++s) {
        const Slot& slot = g_slots[s];
        {
            const CCLmEntry* entries = images ? slot.imageEntries : slot.fileEntries;
            if (!entries) continue;
            for (uint32_t i = 0; i < slot.count; ++i) {
                if (EntryNameMatches(entries[i].name, fileName)) {
                    *size = entries[i].unpackedSize ? entries[i].unpackedSize : entries[i].storedSize;
                    return true;
                }
            }
        }
    }
    return false;
}
