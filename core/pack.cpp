/*
 * Loads an archive's directory into memory, checks it once, and then finds members by walking that
 * image while the data file stays open on one shared handle. OpenPackArchive fills the shared
 * state and turns the mode flag on last; the path lookups test that flag before they touch the
 * directory. A lookup yields a sector and a byte size, and the reader turns the sector into an
 * offset and reads through SharedPackHandle under file lock 0. Closing clears the flag before it
 * frees anything.
 */
#include "core/pack.h"
#include "core/bytes.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/filesystem.h"
#include "core/path.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {

std::atomic<bool> g_packMode{false};
std::atomic<uint64_t> g_packSize{0};  // bytes of the open data.psa
// Either a CoreMalloc block or the caller's preset block; FreeDirectory tells them apart by
// comparing pointers.
uint8_t* g_directory = nullptr;
uint32_t g_directorySize = 0;
void* g_preset = nullptr;
uint32_t g_presetCapacity = 0;
// Characters of the directory file's path up to and including its last separator;
// "disc0:/PSP_GAME/USRDIR/data.lst" gives 23. Lookups skip this many characters.
size_t g_prefixLength = 0;

// Counts the root too and drops a partial entry at the end: 1,064 bytes leave 40 after the head,
// which is 2 entries.
uint32_t EntryCount(uint32_t size) { return size < kPackHeadSize ? 0 : (size - kPackHeadSize) / kPackEntrySize; }

// Has no bounds check; callers keep index below EntryCount.
const uint8_t* Entry(const uint8_t* image, uint32_t index) { return image + kPackHeadSize + index * kPackEntrySize; }

// Byte 15 holds a file's extension slot and is 0 for a directory. The word at byte 8 is a file's
// size, but a directory's count of entries below it.
bool IsFileEntry(const uint8_t* e) { return e[15] != 0; }

void FreeDirectory() {
    if (g_directory && g_directory != g_preset) CoreFree(g_directory);
    g_directory = nullptr;
    g_directorySize = 0;
}

}  // namespace

CSafeFileBase& SharedPackHandle() {
    static CSafeFileBase handle;
    return handle;
}

// Checks the extension table and the nesting of subtrees. Sectors and sizes of members are not
// judged here; PackExtent and PackMemberInFile deal with those.
bool ValidatePackDirectory(const uint8_t* image, size_t size) {
    if (!image || size < kPackHeadSize + kPackEntrySize || size > 0xFFFFFFFFu) return false;
    // The extension table: names of one to three visible characters, then
    // zeros, up to its first empty word.
    for (uint32_t s = 1; s <= 255; ++s) {
        // Slot s sits at byte 4 * s, because the first word of the head is the image size. Slots 1
        // to 255 thus end exactly at byte 1,024.
        const uint8_t* w = image + 4 * s;
        if (ReadU32LE(w) == 0) break;
        if (w[0] == 0 || w[3] != 0) return false;
        for (int i = 0; i < 3; ++i)
            if (w[i] != 0 ? (w[i] < 0x21 || w[i] > 0x7E || (i > 0 && w[i - 1] == 0)) : false) return false;
    }
    uint32_t total = EntryCount(static_cast<uint32_t>(size));
    uint32_t rootCount = ReadU32LE(Entry(image, 0) + 8);
    // Added in 64 bits, so a count of 0xFFFFFFFF cannot wrap to 0 and pass.
    if (static_cast<uint64_t>(rootCount) + 1 > total) return false;
    // Every directory's subtree must end inside its parent's.
    std::vector<uint32_t> ends{rootCount};
    // The stack holds the last index of each subtree still open. With a root count of 5, a
    // directory at 1 with count 2 ends at 3 and is popped when i is 4; a directory at 2 with count
    // 2 would end at 4, past 3, and is refused. The root's end is never popped, since i does not
    // exceed it.
    for (uint32_t i = 1; i <= rootCount; ++i) {
        while (ends.back() < i) ends.pop_back();
        const uint8_t* e = Entry(image, i);
        if (IsFileEntry(e)) continue;
        uint64_t end = static_cast<uint64_t>(i) + ReadU32LE(e + 8);
        if (end > ends.back()) return false;
        ends.push_back(static_cast<uint32_t>(end));
    }
    return true;
}

// The walk of a path below the directory prefix. The image was validated,
// and every step is still kept inside the current subtree.
bool LookupInDirectory(const uint8_t* image, uint32_t size, const char* path, size_t prefixLength,
                       uint32_t* sector, uint32_t* memberSize) {
    if (!image || !path) return false;
    uint32_t total = EntryCount(size);
    if (total == 0) return false;
    const char* lastSep = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') lastSep = p;
    if (!lastSep) return false;
    const char* fileName = lastSep + 1;
    const char* lastDot = std::strrchr(fileName, '.');
    if (!lastDot) return false;
    size_t extLength = std::strlen(lastDot + 1);
    if (extLength < 1 || extLength > 3) return false;
    // Padded with zeros like the table's words, so one integer comparison covers extensions of one
    // to three characters.
    uint8_t extWord[4] = {0, 0, 0, 0};
    std::memcpy(extWord, lastDot + 1, extLength);
    uint32_t ext = ReadU32LE(extWord);
    uint32_t slot = 0;
    // Entries store the slot number, not the extension text. An extension missing from the table
    // therefore ends the lookup before the tree is walked.
    for (uint32_t s = 1; s <= 255; ++s) {
        uint32_t word = ReadU32LE(image + 4 * s);
        if (word == 0) break;
        if (word == ext) {
            slot = s;
            break;
        }
    }
    if (slot == 0) return false;

    if (std::strlen(path) < prefixLength) return false;
    // The prefix is skipped by length alone; its text is not compared here.
    const char* p = path + prefixLength;
    uint32_t current = 0;
    for (;;) {
        // Entry names are eight bytes padded with zeros. A name of eight characters fills the
        // array without a terminator, hence the memcmp below; a ninth character refuses the path.
        char name[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        size_t n = 0;
        while (p[n] && p[n] != '.' && p[n] != '/' && p[n] != '\\') {
            if (n >= 8) return false;
            name[n] = p[n];
            ++n;
        }
        char ender = p[n];
        if (ender == 0) return false;
        // A part ended by a dot is the file and must carry the extension's slot; a part ended by a
        // separator must be a directory, marked 0.
        uint8_t marker = ender == '.' ? static_cast<uint8_t>(slot) : 0;

        uint32_t count = ReadU32LE(Entry(image, current) + 8);
        uint64_t subtreeEnd = static_cast<uint64_t>(current) + count;
        // Keeps every index of this subtree inside the image.
        if (subtreeEnd >= total) return false;
        uint64_t skipped = 0;
        uint64_t index = static_cast<uint64_t>(current) + 1;
        bool matched = false;
        // Steps from sibling to sibling, passing over whole subtrees. In a directory with count 4,
        // a first child directory with count 2 skips 3 entries, so the next one compared is the
        // fourth.
        while (skipped < count) {
            if (index > subtreeEnd) return false;
            const uint8_t* e = Entry(image, static_cast<uint32_t>(index));
            if (std::memcmp(e, name, 8) == 0 && e[15] == marker) {
                matched = true;
                break;
            }
            uint64_t skip = IsFileEntry(e) ? 1 : 1 + static_cast<uint64_t>(ReadU32LE(e + 8));
            skipped += skip;
            index += skip;
        }
        if (!matched) return false;
        const uint8_t* e = Entry(image, static_cast<uint32_t>(index));
        if (marker != 0) {
            // The sector takes the low three bytes; the top byte of the same word is the extension
            // slot.
            if (sector) *sector = ReadU32LE(e + 12) & 0xFFFFFFu;
            if (memberSize) *memberSize = ReadU32LE(e + 8);
            return true;
        }
        current = static_cast<uint32_t>(index);
        p += n + 1;
    }
}

uint64_t PackExtent(const uint8_t* image, uint32_t size) {
    uint64_t extent = 0;
    const uint32_t total = EntryCount(size);
    for (uint32_t i = 1; i < total; ++i) {
        const uint8_t* e = Entry(image, i);
        if (!IsFileEntry(e)) continue;
        // A 24-bit sector times 2,048 does not fit 32 bits. Sector 3 with 100 bytes ends at 6,244.
        const uint64_t end = static_cast<uint64_t>(ReadU32LE(e + 12) & 0xFFFFFFu) * kPackSectorSize + ReadU32LE(e + 8);
        if (end > extent) extent = end;
    }
    return extent;
}

bool IsPackMode() { return g_packMode.load(); }

// The block stays the caller's and must outlive the open pack. Set it while no directory is
// loaded, because FreeDirectory compares against the current preset to decide whether to free.
void SetPackDirectoryBuffer(void* block, uint32_t capacity) {
    g_preset = block;
    g_presetCapacity = block ? capacity : 0;
}

int OpenPackArchive(const char* directoryPath, const char* packPath) {
    g_packMode.store(false);
    FileSemaLock disk(0);
    CSafeFileBase& handle = SharedPackHandle();
    handle.Close();
    if (!directoryPath || !packPath) return 0;
    if (!handle.Open(directoryPath, "rb", 1)) return 0;
    // From here the directory exists: a refusal is a damaged file, and said.
    auto refuse = [&handle](const char* path) {
        // Leaves nothing open or loaded, and pack mode is already off, so the caller sees a plain
        // failed open.
        handle.Close();
        FreeDirectory();
        plat::AlertFile("damaged pack directory\n", path);
        return 0;
    };
    const char* lastSep = nullptr;
    for (const char* q = directoryPath; *q; ++q)
        if (*q == '/' || *q == '\\') lastSep = q;
    if (!lastSep) {
        handle.Close();
        return 0;
    }
    g_prefixLength = static_cast<size_t>(lastSep - directoryPath) + 1;
    uint8_t head[4];
    if (handle.Read(head, 1, 4) != 4) return refuse(directoryPath);
    uint32_t size = ReadU32LE(head);
    // The previous directory must go before g_directory is overwritten, or its block would be
    // lost.
    FreeDirectory();
    // The stated size must cover the head and the root entry and be really there.
    if (size < kPackHeadSize + kPackEntrySize || static_cast<int64_t>(size) > handle.fileSize)
        return refuse(directoryPath);
    uint8_t* image = nullptr;
    if (g_preset) {
        if (g_presetCapacity < size) {
            plat::Alert("MgBuffer is too small!!\n");
            image = static_cast<uint8_t*>(CoreMalloc(size, "FileMg"));
        } else {
            image = static_cast<uint8_t*>(g_preset);
        }
    } else {
        image = static_cast<uint8_t*>(CoreMalloc(size, "FileMg"));
    }
    if (!image) {
        handle.Close();
        return 0;
    }
    // Stored before the rest is read, so that refuse can release the block through FreeDirectory.
    g_directory = image;
    g_directorySize = size;
    // The handle already stands after the size word; the read below continues at byte 4.
    std::memcpy(image, head, 4);
    bool whole = handle.Read(image + 4, 1, static_cast<int>(size - 4)) == static_cast<int>(size - 4);
    // The same handle is opened again on the pack, so the directory file is closed first.
    handle.Close();
    if (!whole || !ValidatePackDirectory(image, size)) return refuse(directoryPath);
    if (!handle.Open(packPath, "rb", 1)) {
        FreeDirectory();
        return 0;
    }
    // A pack cut short keeps the members it still holds whole; the others
    // cannot be opened (see PackMemberInFile).
    g_packSize.store(static_cast<uint64_t>(handle.fileSize));
    if (PackExtent(image, size) > static_cast<uint64_t>(handle.fileSize))
        plat::AlertFile("pack cut short: members past its end cannot be read\n", packPath);
    // Members are mostly read one after another: the pack handle reads
    // through its own larger window, growing its refills along a run.
    handle.UseOwnWindow(FileSysPackWindow(), static_cast<int32_t>(kPackWindowSize));
    g_packMode.store(true);
    return 1;
}

// An end equal to the pack size still counts as inside: sector 2 with 2,048 bytes ends at 6,144
// and fits a pack of 6,144 bytes.
bool PackMemberInFile(uint32_t sector, uint32_t size) {
    const uint64_t end = static_cast<uint64_t>(sector) * kPackSectorSize + size;
    return end <= g_packSize.load();
}

int ClosePackArchive() {
    FileSemaLock disk(0);
    g_packMode.store(false);
    SharedPackHandle().Close();
    FreeDirectory();
    return 1;
}

// Compares names exactly as given, including their case.
int LookupPackEntryRaw(const char* path, uint32_t* sector, uint32_t* size) {
    if (!g_packMode.load() || !path) return 0;
    return LookupInDirectory(g_directory, g_directorySize, path, g_prefixLength, sector, size) ? 1 : 0;
}

// Folds the part below the disc prefix to lower case before the raw lookup; a path with another
// start goes through unchanged. "DISC0:/psp_game/usrdir/MAP/A.BIN" is thus looked up as
// "map/a.bin" below the prefix.
int LookupPackEntry(const char* path, uint32_t* sector, uint32_t* size) {
    if (!g_packMode.load() || !path) return 0;
    char copy[kPathMax];
    // A path that does not fit is not looked up: a cut path could name another member.
    if (std::strlen(path) >= sizeof(copy)) return 0;
    CopyText(copy, path, sizeof(copy));
    const char prefix[] = "disc0:/PSP_GAME/USRDIR/";
    size_t prefixLength = sizeof(prefix) - 1;
    bool hasPrefix = std::strlen(copy) >= prefixLength;
    for (size_t i = 0; hasPrefix && i < prefixLength; ++i) {
        char a = copy[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) hasPrefix = false;
    }
    if (hasPrefix) {
        for (char* c = copy + prefixLength; *c; ++c)
            if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
    return LookupPackEntryRaw(copy, sector, size);
}

// Either output may be null, and both are left untouched when the member is not found.
int FormatPackDiscPath(const char* path, char* destination, uint32_t* size, size_t capacity) {
    uint32_t sector = 0, memberSize = 0;
    if (!LookupPackEntry(path, &sector, &memberSize)) return 0;
    if (destination && capacity) std::snprintf(destination, capacity, "disc0:/sce_lbn0%x_size0x%x", sector, memberSize);
    if (size) *size = memberSize;
    return 1;
}
