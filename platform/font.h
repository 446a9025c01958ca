#pragma once
// TrueType rasterising for the glyph cache: one face at one pixel size, glyphs
// rendered to 8-bit coverage bitmaps. Also finds a CJK font installed on the
// system when the game ships none.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct GlyphBitmap {
    int32_t left = 0;  // horizontal bearing in pixels
    int32_t top = 0;   // rows from the baseline up to the bitmap's first row
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> coverage;  // width x rows, 0..255, rows top first
};

class FontFace {
public:
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Opens face 0 of a font file, selects its Unicode character map and sets
    // the pixel height. False (and a reason) on failure.
    bool Open(const std::string& path, int pixelHeight, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return face_ != nullptr; }

    // The face's ascender at the set size, in whole pixels.
    int32_t Ascender() const;
    // Renders the glyph of a Unicode code point (a code the face lacks gives
    // its missing-glyph shape) without embedded bitmaps. False when the
    // rasteriser fails; out is then empty.
    bool Render(uint32_t codePoint, GlyphBitmap* out, std::string* error = nullptr) const;

private:
    void* library_ = nullptr;
    void* face_ = nullptr;
};

// Path of a TrueType font with Chinese coverage found through fontconfig;
// empty when none is installed.
std::string FindCjkFontFile();

}  // namespace plat
