#pragma once
// The small parts of reading ITP and legacy images: header chunk payloads,
// palettes (plain, compressed, delta-coded or named), the 128-pixel palette
// blocks, the tiled layouts and compressed data chunks.
#include <cstddef>
#include <cstdint>

#include "image/pixelformat.h"

class ImageStream;
class PaletteTable;

constexpr uint32_t kItpMagic = 0xFF505449;
constexpr uint32_t kTagIHDR = 0x52444849;
constexpr uint32_t kTagIPAL = 0x4C415049;
constexpr uint32_t kTagIMIP = 0x50494D49;
constexpr uint32_t kTagIALP = 0x504C4149;
constexpr uint32_t kTagIDAT = 0x54414449;
constexpr uint32_t kTagIEXT = 0x54584549;
constexpr uint32_t kTagIEND = 0x444E4549;

// Palette names (".iro" files, CCPI names, legacy names) are at most this long.
constexpr uint32_t kPaletteNameMax = 63;

struct ItpChunkHeader {
    uint32_t tag = 0;
    uint32_t size = 0;
};

// Where named palettes come from: the shared table and the folder of the
// ".iro" files (the graphics kernel's first root).
struct PaletteSource {
    PaletteTable* table = nullptr;
    const char* root1 = ".";
};

// 32-byte IHDR payload: width, height, a third value and six type words.
void ParseItpIHDR(PixelFormat& format, uint32_t* width, uint32_t* height, uint32_t* third,
                  const ItpChunkHeader& header, const uint8_t* payload);
// 12-byte IMIP payload: mipmap type, extra levels and a second value.
void ParseItpIMIP(PixelFormat& format, int* levels, int* second, const ItpChunkHeader& header,
                  const uint8_t* payload);
// 8-byte IALP payload: the use-alpha word.
void ParseItpIALP(PixelFormat& format, const ItpChunkHeader& header, const uint8_t* payload);
int ParseItpIEXT(ImageStream& stream, const ItpChunkHeader& header, const uint8_t* payload);

// The palette behind an 8-byte IPAL payload, read from stream. colours (256 x
// R, G, B, A, may be null) gets the colours and zeros from the count on;
// name (kPaletteNameMax + 1 bytes, may be null) the palette name or "";
// count the colour count; paletteIndex the table index of a named palette
// (-1 otherwise). Returns the bytes read, or -1 for a palette that cannot be
// (count above 256, name too long, data cut short).
int ReadItpPalette(const PixelFormat& format, ImageStream& stream, const PaletteSource& source, char* name,
                   int* count, uint8_t* colours, int* paletteIndex, const uint8_t* payload);
// Loads "<root1>/<name>.iro" into the table: its index (-1 when it cannot),
// its colour count (0 then) and its colours as the table holds them.
int LoadIroPalette(const PaletteSource& source, uint8_t* colours, int* count, const char* name);

// Palette-block data of size bytes into w x h indices in 16x8-byte tile
// order. 1, or 0 when the data is cut short or names a local index, run or
// sub-mode it cannot hold (the output is then incomplete).
int DecodePaletteBlocks(const uint8_t* palette, const uint8_t* data, size_t size, uint8_t* out, uint32_t width,
                        uint32_t height);

// Tile layouts <-> linear rows. Sizes must be whole tiles (16 bytes x 8 rows,
// or 32 x 32 texels); 0 (nothing written) otherwise.
int ConvertTiled16x8ToLinear(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);
int ConvertLinearToTiled16x8(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);
int ConvertTiled32x32ToLinear(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);
int ConvertLinearToTiled32x32(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);
int CopyLinearImage(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);
int CopyLinearImageBack(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp);

// Compressed blocks read in sequence until count bytes are produced; a block
// that would unpack past count is refused. Returns the bytes produced.
uint32_t ReadCompressedChunks(uint8_t* destination, uint32_t count, ImageStream& stream);

// First word of an image file to its flag word (0: not an image).
uint32_t MapLegacyImageType(uint32_t word);
