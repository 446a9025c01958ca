/*
 * Decodes CCPI pictures into a palette and 8-bit indices, and picks block sizes for encoding.
 * LoadCcpi reads the header, steps over an optional name, copies the palette, then walks the
 * blocks row by row; each has its own pattern book and a stream of pattern numbers. One read
 * position runs through it all, so lengths are checked against the block before bytes are taken.
 * Painter turns cell positions into linear or tiled addresses. A decode that fails midway leaves
 * the palette and pixels partly written.
 */
#include "image/ccpi.h"

#include <cstring>

#include "core/bytes.h"
#include "platform/alert.h"

int ReadCcpiHeaderInfo(const uint8_t* block, size_t size, CcpiInfo* info) {
    if (!block || size < kCcpiHeaderSize || std::memcmp(block, "CCPI", 4) != 0) return 0;
    // Fills only the stored header words; the name and the derived block fields keep what the
    // caller had in them.
    info->revision = ReadU16LE(block + 4);
    info->colorCount = ReadU16LE(block + 6);
    info->blockWidthShift = block[8];
    info->blockHeightShift = block[9];
    info->width = ReadU16LE(block + 10);
    info->height = ReadU16LE(block + 12);
    info->flags = ReadU16LE(block + 14);
    return 1;
}

const char* GetCcpiName(const uint8_t* block, size_t size) {
    CcpiInfo info;
    if (!ReadCcpiHeaderInfo(block, size, &info) || !(info.flags & kCcpiNameFlag)) return nullptr;
    const size_t room = size - kCcpiHeaderSize < 64 ? size - kCcpiHeaderSize : 64;
    const void* end = std::memchr(block + kCcpiHeaderSize, 0, room);
    return end ? reinterpret_cast<const char*>(block + kCcpiHeaderSize) : nullptr;
}

size_t CcpiPixelBytes(const CcpiInfo& info, int layout) {
    if (info.width == 0 || info.height == 0) return 0;
    if (layout == 1) {
        // A tile is 16 bytes wide, so other widths are refused. The height is padded: 32 x 20
        // needs 32 * 24 = 768 bytes.
        if (info.width % 16) return 0;
        return size_t(info.width) * ((info.height + 7u) & ~7u);
    }
    return size_t(info.width) * info.height;
}

namespace {

struct Painter {
    uint8_t* out;
    uint32_t width, height;
    bool tiled;
    size_t band;

    size_t At(uint32_t x, uint32_t y) const {
        if (!tiled) return size_t(y) * width + x;
        // Bands of 8 rows hold tiles of 128 bytes. In a picture 32 wide, band is 256 and (17, 9)
        // lies at 256 + 128 + 16 + 1 = 401.
        return size_t(y / 8) * band + (x / 16) * 128 + (y % 8) * 16 + (x % 16);
    }
    void Cell(uint32_t x, uint32_t y, const uint8_t* p) const {
        // No clipping is needed here: the width is a multiple of 16, and an odd last row spills
        // into the rows padded by CcpiPixelBytes.
        if (tiled) {
            out[At(x, y)] = p[0];
            out[At(x + 1, y)] = p[1];
            out[At(x, y + 1)] = p[2];
            out[At(x + 1, y + 1)] = p[3];
            return;
        }
        // A linear picture has no padding, so cells are clipped at odd edges. In the last column
        // the lower pixel comes from p[1], not p[2].
        const bool right = x + 1 < width, down = y + 1 < height;
        out[At(x, y)] = p[0];
        if (right && down) {
            out[At(x + 1, y)] = p[1];
            out[At(x, y + 1)] = p[2];
            out[At(x + 1, y + 1)] = p[3];
        } else if (down) {
            out[At(x, y + 1)] = p[1];
        } else if (right) {
            out[At(x + 1, y)] = p[1];
        }
    }
};

}  // namespace

int LoadCcpi(uint8_t* palette, uint8_t* pixels, size_t capacity, const uint8_t* block, size_t size, int layout) {
    CcpiInfo info;
    if (!ReadCcpiHeaderInfo(block, size, &info)) return 0;
    if (info.revision != 6 && info.revision != 7) {
        plat::Alert("unknown ccpi revision\n");
        return 0;
    }
    if (info.blockWidthShift < 1 || info.blockWidthShift > 15 || info.blockHeightShift < 1 ||
        info.blockHeightShift > 15)
        return 0;
    const size_t need = CcpiPixelBytes(info, layout);
    if (need == 0 || need > capacity) return 0;
    size_t pos = kCcpiHeaderSize;
    if (info.flags & kCcpiNameFlag) {
        const char* name = GetCcpiName(block, size);
        if (!name) return 0;
        pos += std::strlen(name) + 1;
    }
    // The palette holds 256 colours; further ones are passed over.
    const size_t colours = info.colorCount;
    // Dividing the rest, instead of multiplying the count, keeps the check free of overflow. With
    // fewer than 256 colours the tail of palette is left untouched.
    if ((size - pos) / 4 < colours) return 0;
    std::memcpy(palette, block + pos, (colours < 256 ? colours : 256) * 4);
    pos += colours * 4;

    const uint32_t bw = 1u << info.blockWidthShift, bh = 1u << info.blockHeightShift;
    const uint32_t cols = (info.width + bw - 1) / bw, rows = (info.height + bh - 1) / bh;
    const bool tiled = layout == 1;
    const Painter paint{pixels, info.width, info.height, tiled, size_t(info.width & ~15u) * 8};
    uint8_t patterns[255][4];
    for (uint32_t by = 0; by < rows; ++by)
        for (uint32_t bx = 0; bx < cols; ++bx) {
            const uint32_t x0 = bx * bw, y0 = by * bh;
            // Edge blocks have fewer cells, an odd pixel counting as a whole one: width 70 with
            // 32-pixel blocks leaves 6 pixels, so 3 cells, in the third column.
            const uint32_t cw = ((info.width - x0 < bw ? info.width - x0 : bw) + 1) / 2;
            const uint32_t ch = ((info.height - y0 < bh ? info.height - y0 : bh) + 1) / 2;
            const uint32_t cells = cw * ch;
            if (pos >= size) return 0;
            const uint32_t m = block[pos++];
            if ((size - pos) / 4 < m) return 0;
            std::memcpy(patterns, block + pos, size_t(m) * 4);
            pos += size_t(m) * 4;
            uint32_t count = m;
            if (info.revision == 7) {
                // Revision 7 adds mirrored copies: left-right, top-bottom, then both. With m = 10
                // they become patterns 10..19, 20..29 and 30..39. The book stops at 255 entries
                // because code 255 marks a run.
                static const int kOrder[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
                for (int t = 0; t < 3; ++t)
                    for (uint32_t i = 0; i < m && count < 255; ++i, ++count)
                        for (int k = 0; k < 4; ++k) patterns[count][k] = patterns[i][kOrder[t][k]];
            }
            uint32_t cell = 0;
            while (cell < cells) {
                if (pos >= size) return 0;
                const uint32_t code = block[pos++];
                uint32_t pattern = code, run = 1;
                if (code == 255) {
                    if (pos >= size) return 0;
                    // The run comes on top of the cell already painted: 5, 255, 3 paints pattern 5
                    // four times.
                    run = block[pos++];
                    pattern = block[pos - 3];  // the byte just before the 255
                }
                if (pattern >= count || run > cells - cell) return 0;
                for (; run > 0; --run, ++cell) paint.Cell(x0 + (cell % cw) * 2, y0 + (cell / cw) * 2, patterns[pattern]);
            }
        }
    return 1;
}

void ChooseCcpiBlockShifts(CcpiInfo* info, int widthBias, int heightBias) {
    // Blocks about a sixteenth of the picture on each side, within 16..256 x 8..128.
    auto shiftFor = [](uint32_t size, int bias, int lo, int hi) {
        // Takes the smallest shift whose sixteen blocks cover the side, then adds the bias and
        // clamps again. Without bias 640 x 480 gives 64 x 32 blocks, 10 columns by 15 rows.
        int s = lo;
        while (s < hi && (1u << (s + 4)) < size) ++s;
        s += bias;
        return static_cast<uint8_t>(s < lo ? lo : s > hi ? hi : s);
    };
    info->blockWidthShift = shiftFor(info->width, widthBias, 4, 8);
    info->blockHeightShift = shiftFor(info->height, heightBias, 3, 7);
    info->blockWidth = 1u << info->blockWidthShift;
    info->blockHeight = 1u << info->blockHeightShift;
    info->blockColumns = (info->width + info->blockWidth - 1) / info->blockWidth;
    info->blockRows = (info->height + info->blockHeight - 1) / info->blockHeight;
    info->blockCount = info->blockColumns * info->blockRows;
}
