#pragma once
// CCPI blocks: 8-bit indexed pictures coded as 2x2 cells from a small pattern
// book per rectangular block, decoded into a palette and an index picture
// (row by row, or straight into 16-byte x 8-row tiles).
#include <cstddef>
#include <cstdint>

constexpr size_t kCcpiHeaderSize = 16;
constexpr uint16_t kCcpiNameFlag = 0x0200;
constexpr uint16_t kCcpiPackedFlag = 0x8000;

struct CcpiInfo {
    uint16_t revision = 0;
    uint16_t colorCount = 0;
    uint8_t blockWidthShift = 0;
    uint8_t blockHeightShift = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t flags = 0;
    char name[64] = {};
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t blockCount = 0;
    uint32_t blockColumns = 0;
    uint32_t blockRows = 0;
};

// Header words of the block (size bytes available): 1, or 0 without the magic.
int ReadCcpiHeaderInfo(const uint8_t* block, size_t size, CcpiInfo* info);
// The name after the header, or null when the flag is clear or the name does
// not end within the block and 64 bytes.
const char* GetCcpiName(const uint8_t* block, size_t size);
// Bytes an output picture needs: width x height (linear), or width x height
// rounded up to 8 rows (tiled, layout 1). 0 when the header is unusable.
size_t CcpiPixelBytes(const CcpiInfo& info, int layout);

// Decodes the block (size bytes) into palette (256 x 4 bytes; the block's
// colours, at most 256, copied unchanged) and pixels (capacity bytes; layout
// 1 tiled, else linear). 1 after decoding; 0 without the magic, for a
// revision other than 6 or 7 (alert "unknown ccpi revision\n"), or for a
// block that is cut short, too large for the output, or names a pattern or
// run it does not have.
int LoadCcpi(uint8_t* palette, uint8_t* pixels, size_t capacity, const uint8_t* block, size_t size, int layout);

// Encoder-side choice of block shifts (width 4..8, height 3..7) for the
// picture in info; the biases favour wider or taller blocks.
void ChooseCcpiBlockShifts(CcpiInfo* info, int widthBias, int heightBias);
