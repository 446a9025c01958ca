/*
 * Decodes block-compressed pictures to ARGB and reorders their blocks between row order and
 * Z-order. Sizes all derive from the block grid, which is the picture rounded up to whole 4 x 4
 * blocks. DecodeBcBlocks walks that grid, has each block decoded into 16 words and copies out the
 * part inside the picture. It expects blocks in row order, so Z-ordered data must go through
 * UnswizzleBcBlocks first. The functions share no state.
 */
#include "image/pixelformat.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"

int BcBitsPerPixel(int type) { return type == 1 ? 4 : (type == 2 || type == 3) ? 8 : 0; }
// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16.
uint32_t BcPaddedSize(int type, uint32_t size) { return (type >= 1 && type <= 3) ? (size + 3) & ~3u : size; }
uint32_t BcBlockCount(int type, uint32_t w, uint32_t h) {
    return BcBlockBytes(type) ? (BcPaddedSize(type, w) / 4) * (BcPaddedSize(type, h) / 4) : 0;
}
// A 10 x 6 picture of type 1 has 3 x 2 blocks of 8 bytes, so 48 bytes.
uint32_t BcDataBytes(int type, uint32_t w, uint32_t h) { return uint32_t(BcBlockBytes(type)) * BcBlockCount(type, w, h); }

namespace {

void DecodeColourBlock(const uint8_t* b, uint32_t out[16]) {
    const uint16_t c0 = ReadU16LE(b), c1 = ReadU16LE(b + 2);
    auto expand = [](uint16_t c, uint32_t rgb[3]) {
        const uint32_t r = c >> 11, g = (c >> 5) & 63, bl = c & 31;
        rgb[0] = r << 3 | r >> 2;
        rgb[1] = g << 2 | g >> 4;
        rgb[2] = bl << 3 | bl >> 2;
    };
    uint32_t a[3], z[3];
    expand(c0, a);
    expand(c1, z);
    const bool four = c1 < c0;
    // Weights are the first endpoint's share in 255ths; the second gets the rest. With c0 above c1
    // the two extra colours lie at two thirds and one third (170 and 85 between 255 and 0).
    // Otherwise entry 2 is about the midpoint and entry 3 gets alpha 0.
    const uint32_t weights[4] = {255, 0, four ? 170u : 127u, four ? 85u : 255u};
    uint32_t colours[4];
    for (int i = 0; i < 4; ++i) {
        const uint32_t w = weights[i];
        uint32_t c = 0;
        for (int k = 0; k < 3; ++k) c = c << 8 | (w * a[k] + (255 - w) * z[k]) / 255;
        colours[i] = ((!four && i == 3) ? 0u : 0xFF000000u) | c;
    }
    // Each row is one byte holding four 2-bit selectors, leftmost pixel in the lowest bits.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out[row * 4 + col] = colours[(b[4 + row] >> (col * 2)) & 3];
}

}  // namespace

// Types 2 and 3 store 8 bytes of alpha before the colour block, hence the offset of 8. Any type
// other than 1 or 2 is decoded as 3, so callers must filter types first, as DecodeBcBlocks does.
void DecodeBcBlock(int type, const uint8_t* block, uint32_t out[16]) {
    if (type == 1) {
        DecodeColourBlock(block, out);
        return;
    }
    DecodeColourBlock(block + 8, out);
    uint32_t alpha[16];
    if (type == 2) {
        for (int i = 0; i < 16; ++i) alpha[i] = ((block[i / 2] >> ((i % 2) * 4)) & 15) * 0x11;
    } else {
        const uint32_t a0 = block[0], a1 = block[1];
        uint32_t table[8] = {a0, a1};
        // The order of the endpoints selects the table. With a0 = 210 and a1 = 0 there are six
        // steps between them, the first 6 * 210 / 7 = 180; otherwise there are four steps plus
        // fixed 0 and 255.
        if (a0 > a1) {
            for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
            for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        uint64_t bits = 0;
        // The 3-bit selectors cross byte boundaries, so all 48 bits are gathered, low byte first,
        // before pixel i is taken from bit 3 * i.
        for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = table[(bits >> (3 * i)) & 7];
    }
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFFu) | alpha[i] << 24;
}

bool DecodeBcBlocks(uint32_t* argb, const uint8_t* data, uint32_t dataSize, int type, uint32_t width, uint32_t height,
                    bool flip) {
    const uint32_t bytes = uint32_t(BcBlockBytes(type));
    if (!bytes || !argb) return false;
    const uint32_t bw = BcPaddedSize(type, width) / 4, bh = BcPaddedSize(type, height) / 4;
    const bool complete = uint64_t(bw) * bh * bytes <= dataSize && data;
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            uint32_t block[16] = {};
            const uint64_t at = (uint64_t(by) * bw + bx) * bytes;
            if (data && at + bytes <= dataSize) DecodeBcBlock(type, data + at, block);  // never past the data
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t y = by * 4 + r;
                // Padding rows and columns are dropped: at width 10 the third block contributes
                // only 2 columns.
                if (y >= height) break;
                const uint32_t outRow = flip ? height - 1 - y : y;
                const uint32_t cols = std::min<uint32_t>(4, width - bx * 4);
                std::memcpy(argb + size_t(outRow) * width + bx * 4, block + r * 4, cols * 4);
            }
        }
    return complete;
}

namespace {

// The bits of v spread to the even bit positions.
uint64_t SpreadBits(uint32_t v) {
    // Each step halves the group size and moves the upper half of each group up, leaving a gap: 5
    // (binary 101) becomes 17 (binary 10001).
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x << 2) & 0x3333333333333333ull;
    x = (x | x << 1) & 0x5555555555555555ull;
    return x;
}

// Stored position of block (column, row).
uint64_t ZOrderIndex(uint32_t column, uint32_t row) { return SpreadBits(row) | SpreadBits(column) << 1; }

// Calls place(stored position, linear position) for every block of the picture.
template <typename F>
void WalkZOrder(int type, uint32_t width, uint32_t height, F&& place) {
    // Column 3, row 1 has stored position 5 << 1 | 1 = 11. A grid of 4 x 2 blocks therefore needs
    // room for 12 stored blocks although it shows 8.
    const uint32_t bw = BcPaddedSize(type, width) / 4, bh = BcPaddedSize(type, height) / 4;
    for (uint32_t row = 0; row < bh; ++row)
        for (uint32_t col = 0; col < bw; ++col) place(ZOrderIndex(col, row), uint64_t(row) * bw + col);
}

}  // namespace

void DecodeBcPicture(uint32_t* argb, const uint8_t* data, int type, uint32_t width, uint32_t height) {
    DecodeBcBlocks(argb, data, BcDataBytes(type, width, height), type, width, height, false);
}

uint64_t BcZOrderBytes(int type, uint32_t width, uint32_t height) {
    const uint32_t bw = BcPaddedSize(type, width) / 4, bh = BcPaddedSize(type, height) / 4;
    if (!BcBlockBytes(type) || bw == 0 || bh == 0) return 0;
    // The last block of the picture has the highest stored position.
    return (ZOrderIndex(bw - 1, bh - 1) + 1) * BcBlockBytes(type);
}

void UnswizzleBcBlocks(uint8_t* linear, const uint8_t* zorder, size_t zorderBytes, int type, uint32_t width,
                       uint32_t height) {
    const size_t bytes = size_t(BcBlockBytes(type));
    if (!bytes || !linear) return;
    // Null data counts as zero stored blocks, so the output is cleared. A partial block at the end
    // is not used.
    const uint64_t stored = zorder ? zorderBytes / bytes : 0;
    WalkZOrder(type, width, height, [&](uint64_t s, uint64_t target) {
        if (s < stored) std::memcpy(linear + target * bytes, zorder + s * bytes, bytes);
        else std::memset(linear + target * bytes, 0, bytes);
    });
}

void SwizzleBcBlocks(uint8_t* zorder, size_t zorderBytes, const uint8_t* linear, int type, uint32_t width,
                     uint32_t height) {
    const size_t bytes = size_t(BcBlockBytes(type));
    if (!bytes || !zorder || !linear) return;
    const uint64_t stored = zorderBytes / bytes;
    WalkZOrder(type, width, height, [&](uint64_t s, uint64_t target) {
        if (s < stored) std::memcpy(zorder + s * bytes, linear + target * bytes, bytes);
    });
}
