#include "image/pixelformat.h"

#include <cstring>
#include <vector>

#include "platform/gpu_device.h"

void PixelFormat::ResetForRead() {
    baseFormat = pixelBitFormat = useAlpha = -1;
    compression = pixelFormat = mipmap = multiPlane = 0;
    itpRevision = 3;
}

void PixelFormat::SetFromFlags(uint32_t f) {
    if (f & 0x1) {
        if (f & 0x100000) baseFormat = 0;
        else if (f & 0x200000) baseFormat = 1;
        else if (f & 0x400000) baseFormat = 2;
        pixelBitFormat = 0;
    } else if (f & 0xE) {
        baseFormat = 4;
        pixelBitFormat = (f & 0x8) ? 1 : (f & 0x2) ? 2 : 3;
    } else if (f & 0x10) {
        baseFormat = 5;
        pixelBitFormat = 5;
    } else if (f & 0x7000000) {
        baseFormat = (f & 0x1000000) ? 6 : (f & 0x2000000) ? 7 : 8;
        pixelBitFormat = 6;
    } else {
        baseFormat = -1;
    }
    if (f & 0x8000) compression = 0;
    else if (f & 0x10000) compression = (f & 0x20000) ? 2 : 1;
    else compression = -1;
    if (f & 0x400) pixelFormat = 1;
    else if (f & 0x800) pixelFormat = 0;
    else if (f & 0x1000) pixelFormat = 2;
    else if (f & 0x2000) pixelFormat = IsBlockCompressed() ? 0 : 3;
    else if (f & 0x4000) pixelFormat = 4;
    else pixelFormat = -1;
    mipmap = (f & 0x8000000) ? 1 : 0;
    useAlpha = (f & 0x10000000) ? 1 : (f & 0x20000000) ? 0 : -1;
}

uint32_t PixelFormat::LegacyCodeToFlags(int32_t code) {
    if (code < 0 || (code & 0x40000000)) return static_cast<uint32_t>(code);
    static const uint32_t kFlags[8] = {0x108802, 0x108801, 0x110802, 0x110801, 0x110402, 0x110401, 0x210401, 0x400401};
    if (code >= 999 && code <= 1006) return kFlags[code - 999];
    return 0;
}

int PixelFormat::GetBitsPerPixel() const {
    switch (baseFormat) {
        case 0: case 1: case 2: case 7: case 8: return 8;
        case 4: return 16;
        case 5: return 32;
        case 6: return 4;
        default: return 0;
    }
}

namespace {
// Stored block s: column from the odd bits, row from the even bits.
void ZOrderWalk(uint32_t cols, uint32_t rows, uint32_t count, void (*place)(void*, uint32_t, uint32_t), void* user) {
    uint32_t placed = 0;
    for (uint32_t s = 0; placed < count; ++s) {
        uint32_t col = 0, row = 0;
        for (int b = 0; b < 16; ++b) {
            row |= ((s >> (2 * b)) & 1u) << b;
            col |= ((s >> (2 * b + 1)) & 1u) << b;
        }
        if (col >= cols || row >= rows) continue;
        place(user, s, row * cols + col);
        ++placed;
    }
}
struct Mover {
    uint8_t* out;
    const uint8_t* in;
    uint32_t bytes;
    bool toLinear;
    uint32_t stored = 0;
};
}  // namespace

void UnswizzleBcBlocks(uint8_t* linear, const uint8_t* zordered, int bcType, uint32_t width, uint32_t height) {
    const uint32_t bytes = BcBlockBytes(bcType);
    const uint32_t cols = (width + 3) / 4, rows = (height + 3) / 4;
    if (!bytes || !cols || !rows) return;
    Mover m{linear, zordered, bytes, true};
    ZOrderWalk(cols, rows, cols * rows, [](void* u, uint32_t, uint32_t pos) {
        auto* m = static_cast<Mover*>(u);
        std::memcpy(m->out + size_t(pos) * m->bytes, m->in + size_t(m->stored) * m->bytes, m->bytes);
        ++m->stored;
    }, &m);
}

void SwizzleBcBlocks(uint8_t* zordered, const uint8_t* linear, int bcType, uint32_t width, uint32_t height) {
    const uint32_t bytes = BcBlockBytes(bcType);
    const uint32_t cols = (width + 3) / 4, rows = (height + 3) / 4;
    if (!bytes || !cols || !rows) return;
    Mover m{zordered, linear, bytes, false};
    ZOrderWalk(cols, rows, cols * rows, [](void* u, uint32_t, uint32_t pos) {
        auto* m = static_cast<Mover*>(u);
        std::memcpy(m->out + size_t(m->stored) * m->bytes, m->in + size_t(pos) * m->bytes, m->bytes);
        ++m->stored;
    }, &m);
}

void DecodeBcPicture(uint32_t* argb, const uint8_t* data, int bcType, uint32_t width, uint32_t height) {
    const uint32_t bytes = BcBlockBytes(bcType);
    if (!bytes) return;
    const plat::gpu::Format format = bcType == 1 ? plat::gpu::FMT_DXT1 : bcType == 2 ? plat::gpu::FMT_DXT3
                                                                                      : plat::gpu::FMT_DXT5;
    const uint32_t cols = (width + 3) / 4, rows = (height + 3) / 4;
    uint32_t texels[16];
    for (uint32_t by = 0; by < rows; ++by)
        for (uint32_t bx = 0; bx < cols; ++bx, data += bytes) {
            plat::gpu::DecodeBlock(format, data, texels);
            for (uint32_t r = 0; r < 4 && by * 4 + r < height; ++r) {
                const uint32_t n = width - bx * 4 < 4 ? width - bx * 4 : 4;
                std::memcpy(argb + size_t(by * 4 + r) * width + bx * 4, texels + r * 4, n * 4);
            }
        }
}
