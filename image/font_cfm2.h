#pragma once
// The cfm2 font engine's text side: glyph codes from S-JIS or UTF-8 text, the
// two code-conversion dictionaries, the encoding probe, the pre-rendered font
// file ("font.itf"), measuring, the 512-pixel line chunks and rendering a line
// into texture pixels.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kGlyphEnd = 0xFFFF;
constexpr uint16_t kGlyphReplacement = 163;
constexpr int kCfm2MaxCodes = 63;  // codes of one cached line

// S-JIS -> UTF-8 ("sjisutf8.dat"): 4 unread bytes, then one 4-byte entry per
// double-byte character in linear order (188 x lead index + trail index).
class SjisToUtf8Dic {
public:
    bool Load(const uint8_t* data, size_t size);
    bool Loaded() const { return !entries_.empty(); }
    // The entry's UTF-8 bytes (at most 4); empty when there is no character.
    std::string_view Entry(uint32_t linearIndex) const;
    // The file image, as loaded (for the writer's round trip).
    uint32_t EntryCount() const { return uint32_t(entries_.size() / 4); }
    // Entries that hold no single UTF-8 character (nor the empty mark).
    uint32_t BadEntryCount() const;

private:
    std::vector<uint8_t> entries_;
};

// UTF-8 -> S-JIS ("utf8sjis.dat"): u32 count, then sorted 8-byte entries of a
// key (the UTF-8 bytes packed from the most significant byte down) and the
// S-JIS bytes (NUL-terminated when shorter than 4).
class Utf8ToSjisDic {
public:
    bool Load(const uint8_t* data, size_t size);
    bool Loaded() const { return count_ > 0; }
    // The S-JIS bytes of key; empty when the key is not in the table.
    std::string_view Find(uint32_t key) const;

private:
    std::vector<uint8_t> entries_;
    uint32_t count_ = 0;
};

// The dictionaries of the system (one each); loading replaces them.
const Utf8ToSjisDic* GetUTF8toSJISDic();
const SjisToUtf8Dic* GetSJIStoUTF8Dic();
bool LoadUTF8toSJISDic(const char* path);
bool LoadSJIStoUTF8Dic(const char* path);
void ReleaseTextDics();

// Linear index of a double-byte S-JIS character, or -1 when lead/trail are not
// a valid pair.
int SjisLinearIndex(uint8_t lead, uint8_t trail);
bool IsSjisLead(uint8_t b);

// Glyph codes of a text, ending with kGlyphEnd; out holds capacity codes
// (terminator included). Returns the number of codes before the terminator.
int SjisToGlyphCodes(const char* text, uint16_t* out, int capacity);
int Utf8ToGlyphCodes(const char* text, uint16_t* out, int capacity, const Utf8ToSjisDic* dic);

// Both return the bytes written; the output is terminated when outSize >= 1,
// and *consumed (when given) receives the input bytes used.
int ConvertUTF8toSJIS(char* out, const char* text, int outSize, const Utf8ToSjisDic* dic, int* consumed);
int ConvertSJIStoUTF8(char* out, const char* text, int outSize, const SjisToUtf8Dic* dic, int* consumed);

// 3 UTF-8, 2 S-JIS, 1 plain ASCII, 0 nothing printable.
int DetectTextEncoding(const char* text);

// A texture's pixels as the renderer sees them (8-bit index, 16-bit 4:4:4:4
// or 32-bit ARGB), rows of pitch bytes.
struct TexturePixels {
    int width = 0, height = 0, bytesPerPixel = 0, pitch = 0;
    uint8_t* data = nullptr;
};

struct Cfm2Glyph {
    uint8_t width = 0, rows = 0, advance = 0;
    int8_t top = 0, bearing = 0;
    const uint8_t* coverage = nullptr;  // width x rows 4-bit values, low nibble first
};

struct Cfm2Measure {
    int width = 0, height = 0, bearing = 0, result = 0;
};

// The font file and the spacing rule.
class Cfm2Font {
public:
    // Validates the header, the offset table and every glyph record against
    // the file; false leaves the font unloaded.
    bool Load(std::vector<uint8_t> file);
    bool Loaded() const { return !file_.empty(); }
    int CellSize() const { return cellSize_; }
    int GlyphCount() const { return glyphCount_; }
    // Codes at or above the glyph count, and damaged records, have no glyph.
    bool Glyph(uint16_t code, Cfm2Glyph* out) const;

    int fixedSize = 0;  // 0 = proportional spacing

    // Width of one glyph as chunks and fixed spacing count it.
    int GlyphSpan(uint16_t code) const;
    Cfm2Measure Measure(const uint16_t* codes, float size, float scale) const;
    // Number of codes (of at most kCfm2MaxCodes) that go in the next chunk.
    int ChunkLength(const uint16_t* codes) const;
    // Renders codes into the pixels; returns the final pen x (at most the
    // width) and the cell size as height.
    int RenderText(const uint16_t* codes, TexturePixels& pixels, int* height, int* lineBearing) const;

private:
    std::vector<uint8_t> file_;
    int cellSize_ = 0;
    int glyphCount_ = 0;
};

class FontDrawSink;

// The cfm2 engine: the font, a cache of line cells (one 512-wide texture
// each) and the drawing of text in either encoding.
class FontCfm2 {
public:
    FontCfm2();
    ~FontCfm2();
    FontCfm2(const FontCfm2&) = delete;
    FontCfm2& operator=(const FontCfm2&) = delete;

    bool Load(FontDrawSink* sink, int cells, const char* fontPath, const char* sjisToUtf8Path,
              const char* utf8ToSjisPath);
    void Release(bool alsoDictionaries);
    void SetSizePercent(int percent);
    void InvalidateCache();
    int CountReusableCells() const;

    int MeasureText(const char* text, float size, int* outWidth, int* outHeight, int* outBearing, float scale) const;
    int DrawText(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size, float scale,
                 int slant);
    int DrawTextSjis(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                     float scale, int slant);
    int DrawTextUtf8(float x, float y, const char* text, uint32_t colour, float depth, float alpha, float size,
                     float scale, int slant);

    const Cfm2Font& Font() const { return font_; }
    int FixedSize() const { return font_.fixedSize; }
    int CellCount() const { return int(cells_.size()); }
    uint32_t Renders() const { return renders_; }

private:
    struct Cell {
        int texture = -1;
        int size = 0;
        uint32_t stamp = 0;
        uint16_t codes[64] = {kGlyphEnd};
        int width = 0, height = 0, bearing = 0;
        uint32_t drawnFrame = 0;  // frame serial + 1 of the last draw
        std::vector<uint8_t> texels;
        int texHeight = 0;
    };
    std::vector<uint16_t> Codes(const char* text, int encoding) const;
    int DrawCodes(float x, float y, const uint16_t* codes, uint32_t colour, float depth, float alpha, float size,
                  float scale, int slant);
    uint32_t NextStamp();

    FontDrawSink* sink_ = nullptr;
    Cfm2Font font_;
    std::vector<Cell> cells_;
    int instance_ = 0;
    uint32_t stamp_ = 0;
    uint32_t renders_ = 0;
};
