// Format helpers and the block decoder used when the GL has no S3TC.
#include "platform/gpu_device.h"

namespace plat::gpu {

// Answers size questions about texture formats, primitives and vertex layouts, and unpacks DXT
// blocks into 32-bit ARGB texels. The size helpers return 0 for what they do not support, so
// callers have to test for it. DecodeBlock handles alpha itself and leaves colour to DecodeColour,
// which builds a four-entry palette with Expand565 and Mix.
bool IsBlockFormat(Format f) {
    return f == FMT_DXT1 || f == FMT_DXT2 || f == FMT_DXT3 || f == FMT_DXT4 || f == FMT_DXT5;
}

uint32_t BytesPerPixelOf(Format f) {
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8: return 4;
        case FMT_R8G8B8: return 3;
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_D16: return 2;
        default: return 0;
    }
}

uint32_t RowPitchOf(Format f, uint32_t width) {
    // The pitch of a block format spans a row of blocks, four texel rows high. A partial block
    // counts as whole: width 5 gives 2 blocks, 16 bytes in DXT1 and 32 in the others.
    if (IsBlockFormat(f)) return ((width + 3) / 4) * (f == FMT_DXT1 ? 8u : 16u);
    return BytesPerPixelOf(f) * width;
}

uint32_t VertexCountOf(uint32_t type, uint32_t n) {
    switch (type) {
        case PT_POINTLIST: return n;
        case PT_LINELIST: return n * 2;
        // Zero primitives must give zero vertices, not the one extra that starts a strip.
        case PT_LINESTRIP: return n ? n + 1 : 0;
        case PT_TRIANGLELIST: return n * 3;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN: return n ? n + 2 : 0;
        default: return 0;
    }
}

// Sums the fields in the sizes BkSetupAttribs steps over, so the two must change together.
// Position, diffuse and one texture set give 12 + 4 + 8 = 24.
uint32_t FvfStride(uint32_t fvf) {
    const uint32_t known = FVF_POSITION_MASK | FVF_NORMAL | FVF_PSIZE | FVF_DIFFUSE | FVF_SPECULAR | FVF_TEXCOUNT_MASK;
    if (fvf & ~known) return 0;
    uint32_t pos = fvf & FVF_POSITION_MASK;
    if (pos != FVF_XYZ && pos != FVF_XYZRHW) return 0;
    uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (texCount > 4) return 0;
    uint32_t s = pos == FVF_XYZ ? 12 : 16;
    if (fvf & FVF_NORMAL) s += 12;
    if (fvf & FVF_PSIZE) s += 4;
    if (fvf & FVF_DIFFUSE) s += 4;
    if (fvf & FVF_SPECULAR) s += 4;
    return s + texCount * 8;
}

namespace {
uint32_t Expand565(uint16_t c) {
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits below fills the whole range: 31 becomes 255 and 16 becomes 132, where
    // a plain shift would stop at 248.
    r = (r << 3) | (r >> 2);
    g = (g << 2) | (g >> 4);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
}
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div) {
    uint32_t out = 0;
    // Blends three channels and leaves the top byte zero, so callers set alpha. Division
    // truncates: 255 and 0 weighted 2 to 1 give 170.
    for (int s = 0; s < 24; s += 8) {
        uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        out |= ((ca * wa + cb * wb) / div) << s;
    }
    return out;
}
// Colour part of a block; fourColour forces the 4-colour mode (BC2/BC3).
void DecodeColour(const uint8_t* p, bool fourColour, uint32_t out[16]) {
    uint16_t c0 = static_cast<uint16_t>(p[0] | (p[1] << 8)), c1 = static_cast<uint16_t>(p[2] | (p[3] << 8));
    uint32_t pal[4];
    pal[0] = Expand565(c0) | 0xFF000000u;
    pal[1] = Expand565(c1) | 0xFF000000u;
    // In DXT1 the order of the two stored colours selects the mode, so swapping them changes the
    // palette.
    if (fourColour || c0 > c1) {
        pal[2] = Mix(pal[0], pal[1], 2, 1, 3) | 0xFF000000u;
        pal[3] = Mix(pal[0], pal[1], 1, 2, 3) | 0xFF000000u;
    } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1, 2) | 0xFF000000u;
        pal[3] = 0;  // transparent black
    }
    uint32_t idx = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
    // Two bits per texel, lowest first, row by row.
    for (int i = 0; i < 16; ++i) out[i] = pal[(idx >> (2 * i)) & 3];
}
}  // namespace

void DecodeBlock(Format f, const uint8_t* p, uint32_t out[16]) {
    if (f == FMT_DXT1) {
        DecodeColour(p, false, out);
        return;
    }
    // The first eight bytes hold alpha, the last eight colour.
    DecodeColour(p + 8, true, out);
    if (f == FMT_DXT2 || f == FMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            uint32_t a = (p[i / 2] >> ((i & 1) * 4)) & 15;
            // Multiplying by 17 spreads four bits over eight: 15 gives 255 and 8 gives 136.
            out[i] = (out[i] & 0xFFFFFFu) | ((a * 17) << 24);
        }
        return;
    }
    uint32_t a0 = p[0], a1 = p[1], pal[8];
    pal[0] = a0;
    pal[1] = a1;
    // The endpoint order selects six blended steps, or four plus exact 0 and 255. With 210 and 0,
    // entry 2 is 6 * 210 / 7 = 180.
    if (a0 > a1) {
        for (int i = 2; i < 8; ++i) pal[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) pal[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    uint64_t bits = 0;
    // Gathers 48 bits, three per texel, in 64 bits because an index can straddle bytes.
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0xFFFFFFu) | (pal[(bits >> (3 * i)) & 7] << 24);
}

}  // namespace plat::gpu
