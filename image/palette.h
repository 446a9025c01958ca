#pragma once
// The table of 128 named, reference-counted palettes that images share, and
// the palette files ("%s.iro": u32 count, then 256 colours R, G, B, A) that
// fill it.
#include <cstdint>

class PaletteTable {
public:
    static constexpr int kEntries = 128;
    static constexpr int kNameSize = 10;
    static constexpr uint16_t kPermanent = 0xFFFF;

    PaletteTable() { Init(); }
    ~PaletteTable() { Clear(); }
    PaletteTable(const PaletteTable&) = delete;
    PaletteTable& operator=(const PaletteTable&) = delete;

    // All entries empty, levels 255 (nothing is freed).
    void Init();
    // Frees every entry, permanent ones too.
    void Clear();
    // Frees every entry that is not permanent.
    void ReleaseAllLoaded();
    // Index of the palette named by path (its file title, lower case, cut to
    // 9 characters), or -1.
    int Find(const char* path) const;
    // Loads "path" as a palette file; a palette of that name is shared.
    // -1 with the alert "palette aki nashi\n" (table full) or
    // "Palette \"%s\" cannot load\n" (missing or short file).
    int Load(const char* path);
    // The same from memory: bytes = u32 count, then the colours R, G, B, A
    // (size bytes available). -1 with "palette aki nashi 2\n" when full.
    int Add(const char* path, const uint8_t* bytes, uint32_t size);
    // 0 when freed, else the index (permanent entries stay).
    int Release(int index, int force);
    void Free(int index);
    bool SetPermanent(int index);
    int GetColorCount(int index) const;
    // Copies count x 4 bytes (B, G, R, A) to out; returns the count.
    int GetColors(uint8_t* out, int index) const;
    void SetLevel(int index, uint8_t level);
    void ReleaseLevel(uint8_t level, int force);
    void ChangeLevel(uint8_t from, uint8_t to);
    uint16_t References(int index) const { return Valid(index) ? refs_[index] : 0; }
    const char* Name(int index) const { return Valid(index) ? names_[index] : ""; }

private:
    static bool Valid(int index) { return index >= 0 && index < kEntries; }
    int Store(int index, const char* path, uint32_t count, const uint8_t* rgba);
    int FreeSlot() const;

    uint8_t* palettes_[kEntries];  // registered blocks "palettem": u32 count, count x B, G, R, A
    uint16_t refs_[kEntries];
    char names_[kEntries][kNameSize];
    uint8_t levels_[kEntries];
};

// The palette file loader of the texture manager.
int LoadPalette(PaletteTable& table, const char* path);
