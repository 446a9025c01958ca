#pragma once
// Glyph cells of the TrueType font: one 32 x 32 cell of 2-bit coverage per
// UTF-16 code, rasterised on first use and kept for the run.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/font.h"

struct GlyphMetrics {
    int8_t top;      // cell row where the bitmap starts (ascender - bitmap top)
    int8_t left;     // cell column where the bitmap starts (left bearing)
    uint8_t width;   // rendered bitmap size
    uint8_t height;
};
static_assert(sizeof(GlyphMetrics) == 4);

struct GlyphCell {
    const uint8_t* cell;  // 32 rows of 8 bytes; pixel x of a row in bits 2(x%4).. of byte x/4
    GlyphMetrics metrics;
};

class GlyphRenderer {
public:
    static constexpr int kCellBytes = 256;
    static constexpr int kCodes = 65536;
    static constexpr int kHalfWidth = 16;  // columns of a cell that the codes 32..127 may use

    // Opens the font at fontPath; when that fails, the system's CJK font.
    // Without either, raises the alert and returns false (every cell then
    // stays empty). The size argument is not used: cells are made at 32 pixels.
    bool Init(const std::string& fontPath, int size);
    // Starts opening the font at fontPath (or the system's) on a thread of
    // its own: finding the system font and opening it take tens of
    // milliseconds that the caller spends on other work meanwhile. The next
    // Init with the same path takes the face it opened; nothing else reads
    // it before.
    void InitAsync(const std::string& fontPath);
    void Release();
    ~GlyphRenderer();
    bool IsReady() const { return ready_ != nullptr; }

    // The code's cell and metrics, made on first use. A glyph the rasteriser
    // cannot make stays an empty cell.
    int GetGlyph(uint16_t code, GlyphCell* out);

    // Number of glyphs rasterised so far (a code is rasterised once).
    uint32_t RasterisedCount() const { return rasterised_; }

    // Pixel value (0..3) of a cell.
    static int CellPixel(const uint8_t* cell, int x, int y) { return (cell[y * 8 + x / 4] >> ((x % 4) * 2)) & 3; }

    static GlyphRenderer& Instance();

private:
    static constexpr int kChunkCells = 256;  // cells are handed out in chunks of 64 KB
    struct FreeBlock {
        void operator()(uint8_t* p) const;
    };
    // A face opened, tried in Init's order, and made ready for its first
    // glyph; false (and error) when neither font opens.
    static bool OpenFace(const std::string& fontPath, plat::FontFace* face, std::string* error);
    void JoinOpener();
    std::unique_ptr<plat::FontFace> face_;
    // The face InitAsync opens, for the path it was given.
    std::thread opener_;
    std::unique_ptr<plat::FontFace> pendingFace_;
    std::string pendingPath_, pendingError_;
    bool pendingOpened_ = false;
    // Cells in the order their glyphs were first asked for: a page of new
    // glyphs fills a few chunks instead of faulting in a memory page per
    // glyph of a table indexed by code.
    std::vector<std::unique_ptr<uint8_t[], FreeBlock>> chunks_;
    std::vector<GlyphMetrics> metrics_;  // by slot
    std::unique_ptr<uint16_t[]> slot_;   // by code, valid where ready_ is set
    std::unique_ptr<uint8_t[]> ready_;
    int32_t ascender_ = 0;
    uint32_t rasterised_ = 0;
};
