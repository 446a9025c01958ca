/*
 * Keeps a fixed table of palettes shared by name and counted by reference. Load and Add first look
 * the name up and take another reference on a hit; otherwise they check the data and let Store
 * fill a free slot. An empty name marks a free slot, and a count of kPermanent exempts an entry
 * from counting and from Release. Levels group entries so that they can be released together.
 */
#include "image/palette.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/path.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"

namespace {
// Palette files hold a count and always 256 colours.
constexpr uint32_t kFileBytes = 1028;

// Only the shortened title identifies a palette, so paths whose titles agree after the cut share
// one entry.
void PaletteName(char* out, const char* path) {
    char title[kPathMax];
    GetFileTitle(title, path, sizeof(title));
    CopyText(out, title, PaletteTable::kNameSize);
}
}  // namespace

// Overwrites the pointers without freeing them, as the constructor needs for its uninitialised
// arrays. On a filled table, Clear has to come first.
void PaletteTable::Init() {
    for (int i = 0; i < kEntries; ++i) {
        palettes_[i] = nullptr;
        refs_[i] = 0;
        names_[i][0] = 0;
        levels_[i] = 255;
    }
}

// Ignores the reference count and kPermanent; callers that must respect them test first.
void PaletteTable::Free(int index) {
    if (!Valid(index)) return;
    if (palettes_[index]) FreeRegistered(palettes_[index]);
    palettes_[index] = nullptr;
    refs_[index] = 0;
    names_[index][0] = 0;
    levels_[index] = 255;
}

void PaletteTable::Clear() {
    for (int i = 0; i < kEntries; ++i) Free(i);
}

void PaletteTable::ReleaseAllLoaded() {
    for (int i = 0; i < kEntries; ++i)
        if (names_[i][0] && refs_[i] != kPermanent) Free(i);
}

int PaletteTable::Find(const char* path) const {
    if (!path || !*path) return -1;
    char name[kNameSize];
    PaletteName(name, path);
    for (int i = 0; i < kEntries; ++i)
        if (names_[i][0] && std::strncmp(names_[i], name, kNameSize) == 0) return i;
    return -1;
}

int PaletteTable::FreeSlot() const {
    for (int i = 0; i < kEntries; ++i)
        if (!names_[i][0]) return i;
    return -1;
}

// Expects a free index and count * 4 readable bytes at rgba; both callers check this. If the
// allocation fails, the name is still empty and the slot stays free.
int PaletteTable::Store(int index, const char* path, uint32_t count, const uint8_t* rgba) {
    uint8_t* block = nullptr;
    if (!New2(&palettes_[index], count * 4 + 4, "palettem")) return -1;
    block = palettes_[index];
    WriteU32LE(block, count);
    for (uint32_t i = 0; i < count; ++i) {
        // Swaps red and blue: 10, 20, 30, 40 is stored as 30, 20, 10, 40.
        block[4 + i * 4 + 0] = rgba[i * 4 + 2];
        block[4 + i * 4 + 1] = rgba[i * 4 + 1];
        block[4 + i * 4 + 2] = rgba[i * 4 + 0];
        block[4 + i * 4 + 3] = rgba[i * 4 + 3];
    }
    refs_[index] = 1;
    levels_[index] = 255;
    PaletteName(names_[index], path);
    return index;
}

int PaletteTable::Load(const char* path) {
    const int found = Find(path);
    if (found >= 0) {
        // A permanent entry is not counted, since adding one to 0xFFFF would wrap to 0.
        if (refs_[found] != kPermanent) ++refs_[found];
        return found;
    }
    const int index = FreeSlot();
    if (index < 0) {
        plat::Alert("palette aki nashi\n");
        return -1;
    }
    uint8_t bytes[kFileBytes];
    CSafeFile f;
    // Stays 0 when the file does not open, so that case takes the same exit as a short read.
    int got = 0;
    if (f.Open(path, "rb")) {
        got = f.Read(bytes, 1, kFileBytes);
        f.Close();
    }
    // A file too short for its 256 colours is as unusable as a missing one.
    if (got != static_cast<int>(kFileBytes)) {
        char message[kPathMax + 40];
        std::snprintf(message, sizeof(message), "Palette \"%s\" cannot load\n", path);
        plat::Alert(message);
        return -1;
    }
    // The stored count sizes the entry: more than the file's 256 colours is refused.
    uint32_t count = ReadU32LE(bytes);
    // A count of 300 is cut to 256 and the file still loads, whereas Add returns -1 for such a
    // count.
    if (count > 256) count = 256;
    return Store(index, path, count, bytes + 4);
}

int PaletteTable::Add(const char* path, const uint8_t* bytes, uint32_t size) {
    const int found = Find(path);
    if (found >= 0) {
        if (refs_[found] != kPermanent) ++refs_[found];
        return found;
    }
    const int index = FreeSlot();
    if (index < 0) {
        plat::Alert("palette aki nashi 2\n");
        return -1;
    }
    if (!bytes || size < 4) return -1;
    const uint32_t count = ReadU32LE(bytes);
    // The size test above keeps size - 4 from wrapping. A count of 256 needs 1028 bytes: with
    // 1027, 1023 / 4 is 255 and the data is turned down.
    if (count > 256 || (size - 4) / 4 < count) return -1;
    return Store(index, path, count, bytes + 4);
}

int PaletteTable::Release(int index, int force) {
    if (!Valid(index) || !names_[index][0]) return index;
    // Tested before force, so even a forced release leaves permanent entries alone; Free and Clear
    // do remove them.
    if (refs_[index] == kPermanent) return index;
    if (force || refs_[index] <= 1) {
        Free(index);
        return 0;
    }
    --refs_[index];
    return index;
}

bool PaletteTable::SetPermanent(int index) {
    if (!Valid(index) || !names_[index][0]) return false;
    refs_[index] = kPermanent;
    return true;
}

int PaletteTable::GetColorCount(int index) const {
    if (!Valid(index) || !palettes_[index]) return 0;
    return static_cast<int>(ReadU32LE(palettes_[index]));
}

int PaletteTable::GetColors(uint8_t* out, int index) const {
    const int count = GetColorCount(index);
    // A null out just asks for the count. Otherwise out needs room for count * 4 bytes, at most
    // 1024.
    if (out && count > 0) std::memcpy(out, palettes_[index] + 4, static_cast<size_t>(count) * 4);
    return count;
}

void PaletteTable::SetLevel(int index, uint8_t level) {
    if (Valid(index)) levels_[index] = level;
}

// Without force, each matching entry loses one reference and is freed only if that was its last.
// Level 255 also matches entries that were never given a level.
void PaletteTable::ReleaseLevel(uint8_t level, int force) {
    for (int i = 0; i < kEntries; ++i)
        if (names_[i][0] && levels_[i] == level) Release(i, force);
}

void PaletteTable::ChangeLevel(uint8_t from, uint8_t to) {
    for (int i = 0; i < kEntries; ++i)
        if (names_[i][0] && levels_[i] == from) levels_[i] = to;
}

int LoadPalette(PaletteTable& table, const char* path) { return table.Load(path); }
