#pragma once
// TrueType rasterising for the glyph cache: one face at one pixel size, glyphs
// rendered to 8-bit coverage bitmaps. Also finds a CJK font installed on the
// system when the game ships none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct GlyphBitmap {
    int32_t left = 0;  // horizontal bearing in pixels
    int32_t top = 0;   // rows from the baseline up to the bitmap's first row
    int32_t width = 0;
    int32_t rows = 0;
    int32_t advance = 0;  // pen advance in whole pixels
    std::vector<uint8_t> coverage;  // width x rows, 0..255, rows top first
};

// A rendered glyph as the rasteriser left it: rows of `pitch` bytes, valid
// until the face renders again.
struct GlyphView {
    int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    int32_t pitch = 0;
    const uint8_t* coverage = nullptr;  // null when the glyph has no ink
};

class FontFace {
public:
    FontFace() = default;
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Opens a face of a font file (0 the first of a collection), selects its
    // Unicode character map and sets the pixel height. False (and a reason)
    // on failure.
    bool Open(const std::string& path, int pixelHeight, std::string* error = nullptr, int faceIndex = 0);
    // Opens the font and size another open face has, through a library of
    // its own, so that each can render on its own thread (the file's mapping
    // is shared: `other` must stay open as long as this face).
    bool OpenLike(const FontFace& other, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return face_ != nullptr; }

    // The face's ascender at the set size, in whole pixels.
    int32_t Ascender() const;
    // Renders the glyph of a Unicode code point (a code the face lacks gives
    // its missing-glyph shape) without embedded bitmaps. With fitWidth > 0 a
    // glyph whose advance or ink reaches past fitWidth pixels is narrowed
    // (and moved right when its ink starts left of the pen) so that both lie
    // within 0..fitWidth. False when the rasteriser fails; out is then empty.
    bool Render(uint32_t codePoint, GlyphBitmap* out, std::string* error = nullptr, int fitWidth = 0) const;
    // The same glyph without copying it out of the rasteriser.
    bool RenderView(uint32_t codePoint, GlyphView* out, std::string* error = nullptr, int fitWidth = 0) const;
    // The same glyph's coverage written straight into a window of `rows`
    // rows of `pitch` bytes (zeroed by the caller) whose first pixel is
    // column `x`, the row just under `top` pixels above the baseline; what
    // lies outside the window is left out. The values Render gives, without
    // a bitmap between. out gets the glyph's place and size, its coverage
    // stays null.
    bool RenderInto(uint32_t codePoint, GlyphView* out, uint8_t* window, int pitch, int x, int top, int width,
                    int rows, std::string* error = nullptr, int fitWidth = 0) const;

private:
    bool LoadGlyph(uint32_t codePoint, int fitWidth, std::string* error) const;
    bool RenderLoaded(GlyphView* out, std::string* error) const;
    bool OpenFaceOf(const std::string& path, int pixelHeight, int faceIndex, void* data, size_t size, bool ownsData,
                    std::string* error);
    void* library_ = nullptr;
    void* face_ = nullptr;
    void* data_ = nullptr;  // the font file, mapped whole (null: FreeType reads it itself)
    size_t dataSize_ = 0;
    bool ownsData_ = false;
    std::string path_;
    int pixelHeight_ = 0, faceIndex_ = 0;
};

// A TrueType font with Chinese coverage found through fontconfig: one whose
// Latin letters share one width when installed (text lays them in
// half-width cells), else any. Empty path when none is installed.
struct FontChoice {
    std::string path;
    int index = 0;  // face in a collection
};
FontChoice FindCjkFont();
std::string FindCjkFontFile();

}  // namespace plat
