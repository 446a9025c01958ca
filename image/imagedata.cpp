/*
 * Turns pieces of ITP and legacy image data into format fields, palettes and pixel rows. The
 * header parsers fill a PixelFormat, which the palette reader then consults to decide whether
 * colours are packed and delta-coded. A finished palette also feeds the block decoder, which needs
 * it to find a transparent index. That decoder writes 128-byte tiles, the order the 16 x 8
 * converter at 8 bits per pixel puts into rows. Functions that read from an ImageStream leave its
 * cursor after what they consumed.
 */
#include "image/imagedata.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/path.h"
#include "image/imagestream.h"
#include "image/palette.h"

namespace {
// Sign matters here: 0xFFFF becomes -1, so a palette length with its top bit set is caught by the
// n < 0 tests.
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(ReadU16LE(p)); }
}  // namespace

// Fields start at offset 4 and the last one ends at byte 28, so the payload must hold at least
// that much; its length is not checked here. The three size outputs may be null, while the format
// is always written.
void ParseItpIHDR(PixelFormat& f, uint32_t* width, uint32_t* height, uint32_t* third, const ItpChunkHeader&,
                  const uint8_t* p) {
    if (width) *width = ReadU32LE(p + 4);
    if (height) *height = ReadU32LE(p + 8);
    if (third) *third = ReadU32LE(p + 12);
    f.itpRevision = S16(p + 16);
    f.baseFormat = S16(p + 18);
    f.pixelFormat = S16(p + 20);
    f.pixelBitFormat = S16(p + 22);
    f.compression = S16(p + 24);
    f.multiPlane = S16(p + 26);
}

void ParseItpIMIP(PixelFormat& f, int* levels, int* second, const ItpChunkHeader&, const uint8_t* p) {
    f.mipmap = S16(p + 4);
    if (levels) *levels = S16(p + 6);
    if (second) *second = S16(p + 8);
}

void ParseItpIALP(PixelFormat& f, const ItpChunkHeader&, const uint8_t* p) { f.useAlpha = S16(p + 4); }

// Consumes nothing, so the stream stays where it was.
int ParseItpIEXT(ImageStream&, const ItpChunkHeader&, const uint8_t*) { return 0; }

int LoadIroPalette(const PaletteSource& source, uint8_t* colours, int* count, const char* name) {
    int index = -1;
    // Without a table or a name the index stays -1, which also keeps the table from being
    // dereferenced below; the count then comes out as 0 and colours is left untouched.
    if (source.table && name && *name) {
        RootPaths roots;
        roots.SetRoot1(source.root1 ? source.root1 : ".");
        const std::string file = std::string(name) + ".iro";
        index = source.table->Load(roots.MakePathRoot1(file.c_str()));
    }
    const int n = index >= 0 ? source.table->GetColorCount(index) : 0;
    if (count) *count = n;
    if (colours && n > 0) source.table->GetColors(colours, index);
    return index;
}

int ReadItpPalette(const PixelFormat& format, ImageStream& stream, const PaletteSource& source, char* name,
                   int* count, uint8_t* colours, int* paletteIndex, const uint8_t* payload) {
    const bool named = payload[4] != 0;
    // The same word has two meanings: the length of the name for a named palette, the number of
    // colours otherwise.
    int n = S16(payload + 6);
    if (paletteIndex) *paletteIndex = -1;
    if (name) name[0] = 0;
    const size_t start = stream.Tell();
    if (named) {
        // A name goes into fixed fields: longer ones are refused, not cut.
        if (n < 0 || n > static_cast<int>(kPaletteNameMax)) return -1;
        char text[kPaletteNameMax + 1] = {};
        if (!stream.ReadExact(text, static_cast<size_t>(n))) return -1;
        text[n] = 0;
        if (name) CopyText(name, text, kPaletteNameMax + 1);
        uint8_t table[1024];
        // From here n is the colour count, no longer the name length. A palette that fails to load
        // gives n = 0 and index -1, yet the call still succeeds: colours is zeroed and the name's
        // length is returned.
        const int index = LoadIroPalette(source, table, &n, text);
        if (paletteIndex) *paletteIndex = index;
        if (colours) std::memcpy(colours, table, static_cast<size_t>(n) * 4);
    } else {
        // The colours go into a 256-entry table.
        if (n < 0 || n > 256) return -1;
        uint8_t scratch[1024];
        // The colours are unpacked even when the caller does not want them, because the cursor
        // must still move past them.
        uint8_t* out = colours ? colours : scratch;
        const uint32_t bytes = static_cast<uint32_t>(n) * 4;
        if (bytes) {
            if (format.IsDataCompressed()) {
                if (stream.ReadCompressed(out, bytes) != bytes) return -1;
            } else if (!stream.ReadExact(out, bytes)) {
                return -1;
            }
        }
        // Base format 1 stores each colour as a difference from the one before. Working upwards in
        // place adds the already summed neighbour: 10, 5, 3 becomes 10, 15, 18. The sum is over
        // the whole 32-bit word, so an overflowing byte carries into the next one.
        if (format.baseFormat == 1)
            for (int i = 1; i < n; ++i)
                WriteU32LE(out + i * 4, ReadU32LE(out + i * 4) + ReadU32LE(out + (i - 1) * 4));
    }
    if (colours && n < 256) std::memset(colours + n * 4, 0, static_cast<size_t>(256 - n) * 4);
    if (count) *count = n;
    return static_cast<int>(stream.Tell() - start);
}

// The data is laid out as one size nibble per block, all local palettes, a mode byte, then the
// pixels of each non-empty block in turn. Blocks have no stored offsets, so pos must advance by
// exactly what each one uses.
int DecodePaletteBlocks(const uint8_t* palette, const uint8_t* data, size_t size, uint8_t* out, uint32_t width,
                        uint32_t height) {
    const uint64_t pixels = uint64_t(width) * height;
    // The product is taken in 64 bits so that large sizes cannot wrap round before the limit of
    // 16,777,216 pixels is applied.
    if (pixels == 0 || pixels % 128 != 0 || pixels > (1u << 24)) return 0;
    const uint32_t blocks = static_cast<uint32_t>(pixels / 128);
    // The first entry with alpha 0 fills the empty blocks; index 0 does when the palette has none.
    uint8_t transparent = 0;
    for (int i = 0; i < 256; ++i)
        if (palette[i * 4 + 3] == 0) {
            transparent = static_cast<uint8_t>(i);
            break;
        }
    // Two blocks share a byte, so 512 pixels make 4 blocks and 2 bytes. A single block would round
    // down to 0 and still needs one.
    const size_t nibbleBytes = pixels / 256 > 1 ? pixels / 256 : 1;
    if (nibbleBytes < (blocks + 1) / 2 || size < nibbleBytes) return 0;
    std::vector<uint8_t> sizes(blocks);     // "tmppalnum"
    std::vector<size_t> locals(blocks);     // "tmpppal": offsets of the local palettes
    size_t pos = nibbleBytes;
    for (uint32_t k = 0; k < blocks; ++k) {
        const uint8_t v = (k % 2 == 0) ? data[k / 2] >> 4 : data[k / 2] & 15;
        // A nibble of 1 to 15 means 2 to 16 local colours, and 0 marks a block with no palette and
        // no pixel data.
        sizes[k] = v ? static_cast<uint8_t>(v + 1) : 0;
        locals[k] = pos;
        pos += sizes[k];
    }
    // Passing this also proves that every local palette lies inside the data, since pos has moved
    // beyond them all.
    if (pos >= size) return 0;
    const uint8_t mode = data[pos++];
    for (uint32_t k = 0; k < blocks; ++k) {
        uint8_t* o = out + size_t(k) * 128;
        const uint32_t n = sizes[k];
        if (n == 0) {
            std::memset(o, transparent, 128);
            continue;
        }
        const uint8_t* local = data + locals[k];
        int sub = 0;
        if (mode >= 2) {
            if (pos >= size) return 0;
            sub = data[pos++];
            if (sub > 1) return 0;  // the layout of other sub-modes is unknown: stop
        }
        // Mode 0 packs two pixels per byte, high nibble first: 0x21 gives local[2], then local[1].
        if (mode == 0) {
            if (size - pos < 64) return 0;
            for (int i = 0; i < 64; ++i) {
                const uint8_t b = data[pos + i];
                if ((b >> 4) >= n || (b & 15) >= n) return 0;
                o[i * 2] = local[b >> 4];
                o[i * 2 + 1] = local[b & 15];
            }
            pos += 64;
        } else if (mode == 1 || sub == 0) {
            if (size - pos < 128) return 0;
            for (int i = 0; i < 128; ++i) {
                if (data[pos + i] >= n) return 0;
                o[i] = local[data[pos + i]];
            }
            pos += 128;
        } else {
            // Run lists per local index; skips and fills alternate across lists.
            bool fill = false;
            // All 16 lists are present even if n is smaller; those from n on may only skip. Each
            // list restarts at pixel 0 and ends with 255, but fill is not reset between lists.
            // Runs 5, 3, 255 skip pixels 0 to 4, fill 5 to 7 and leave the next list starting with
            // a skip; after an odd number of runs it would start with a fill.
            for (uint32_t l = 0; l < 16; ++l) {
                uint32_t at = 0;
                for (;;) {
                    if (pos >= size) return 0;
                    const uint8_t run = data[pos++];
                    if (run == 255) break;
                    if (at + run > 128) return 0;
                    if (fill) {
                        if (l >= n) return 0;
                        std::memset(o + at, local[l], run);
                    }
                    at += run;
                    fill = !fill;
                }
            }
        }
    }
    return 1;
}

namespace {
// The zero tests come first: at 0 bits per pixel the 32 x 32 tile is 0 bytes wide, and the modulo
// would divide by zero.
bool WholeTiles(uint32_t widthBytes, uint32_t height, uint32_t tileBytes, uint32_t tileRows) {
    return widthBytes && height && widthBytes % tileBytes == 0 && height % tileRows == 0;
}
uint32_t RowBytes(uint32_t width, uint32_t bpp) { return static_cast<uint32_t>(uint64_t(width) * bpp / 8); }

// tiled=true: stream -> rows; false: rows -> stream.
int Tiles(const uint8_t* src, uint8_t* dst, uint32_t rowBytes, uint32_t height, uint32_t tileBytes,
          uint32_t tileRows, bool toLinear) {
    if (!WholeTiles(rowBytes, height, tileBytes, tileRows)) return 0;
    size_t stream = 0;
    for (uint32_t band = 0; band < height; band += tileRows)
        for (uint32_t x = 0; x < rowBytes; x += tileBytes)
            for (uint32_t r = 0; r < tileRows; ++r, stream += tileBytes) {
                // The stream runs through one tile's rows before the next tile. With 32-byte rows
                // and 16 x 8 tiles, stream byte 128 is byte 16 of row 0.
                const size_t linear = size_t(band + r) * rowBytes + x;
                if (toLinear) std::memcpy(dst + linear, src + stream, tileBytes);
                else std::memcpy(dst + stream, src + linear, tileBytes);
            }
    return 1;
}
}  // namespace

int ConvertTiled16x8ToLinear(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    return Tiles(src, dst, RowBytes(width, bpp), height, 16, 8, true);
}
int ConvertLinearToTiled16x8(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    return Tiles(src, dst, RowBytes(width, bpp), height, 16, 8, false);
}
int ConvertTiled32x32ToLinear(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    // Checked in texels because RowBytes rounds down: 33 texels at 4 bits give 16 bytes, which
    // would pass as one whole tile.
    if (width % 32) return 0;
    return Tiles(src, dst, RowBytes(width, bpp), height, RowBytes(32, bpp), 32, true);
}
int ConvertLinearToTiled32x32(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    if (width % 32) return 0;
    return Tiles(src, dst, RowBytes(width, bpp), height, RowBytes(32, bpp), 32, false);
}
int CopyLinearImage(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    std::memcpy(dst, src, size_t(RowBytes(width, bpp)) * height);
    return 1;
}
int CopyLinearImageBack(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t bpp) {
    return CopyLinearImage(src, dst, width, height, bpp);
}

// With count 100 and a first block of 60, the second may unpack to at most 40. A failed block ends
// the loop, and the earlier bytes still count, so a result below count means the data ran short.
uint32_t ReadCompressedChunks(uint8_t* destination, uint32_t count, ImageStream& stream) {
    uint32_t produced = 0;
    while (!stream.Eof() && produced < count) {
        // Each block gets only the room that is left.
        const uint32_t u = stream.ReadCompressed(destination + produced, count - produced);
        if (u == 0) break;
        produced += u;
    }
    return produced;
}

uint32_t MapLegacyImageType(uint32_t word) {
    // Words that are already flags pass unchanged; the codes 999 to 1006 lie far below bit 30, so
    // the two tests cannot clash.
    if (word == kItpMagic || (word & 0x40000000u)) return word;
    if (word >= 999 && word <= 1006) return PixelFormat::LegacyCodeToFlags(static_cast<int32_t>(word));
    return 0;
}
