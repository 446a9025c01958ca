/*
 * Turns a picture stream into planes and mip levels and hands the result to a texture target.
 * DecodeItp reads the first word and sends the stream either to the tagged-chunk parser or to the
 * older headerless one. Both fill the same Reader: format, sides, palette and one buffer that
 * holds the levels back to back. The buffer is then brought into plain rows if it was tiled or
 * swizzled, and level 0 is expanded to three-byte colour and optional alpha planes. ReadItp wraps
 * this with the file position and the texture creation, and large buffers go round through the
 * scratch pool between pictures.
 */
#include "image/itp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/path.h"
#include "core/safefile.h"
#include "image/ccpi.h"
#include "image/imagestream.h"
#include "image/scratch.h"
#include "image/texload.h"
#include "platform/alert.h"

namespace {

// Zero is refused explicitly, because v & (v - 1) is 0 for it too.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// A shift by 32 or more is undefined for a 32-bit value, so deep levels go straight to 0, which
// becomes 1. A 64 x 16 image at level 5 gives sides 2 and 1.
uint32_t LevelSide(uint32_t side, int level) {
    const uint32_t s = level < 32 ? side >> level : 0;
    return s ? s : 1;
}

// Minimum side by layout and base format.
uint32_t ItpMinimum(const PixelFormat& f) {
    // The order of the tests matters: a block-compressed image with pixelFormat 2 or 4 needs 32
    // here, not the 4 further down.
    if (f.pixelFormat == 2 || f.pixelFormat == 4) return 32;
    if (f.pixelFormat == 1 || f.baseFormat == 1) return 16;
    if (f.IsBlockCompressed()) return 4;
    if (f.pixelFormat == 0) return 1;
    return 32;
}

// These are the base formats ReadLevel has a case for; 3 is the gap. A new case there must be let
// through here as well, or ReadChunks refuses the header.
bool KnownBase(int base) { return (base >= 0 && base <= 2) || (base >= 4 && base <= 8); }

// Both sides must be powers of two within lo..hi, so with 16..512 a 256 x 64 image passes and 256
// x 96 does not. The power-of-two sides keep the halving in LevelSide exact down to 1.
bool SizeOk(uint32_t w, uint32_t h, uint32_t lo, uint32_t hi) {
    return IsPow2(w) && IsPow2(h) && w >= lo && h >= lo && w <= hi && h <= hi;
}

// The state of one decode, shared by both parsers. It keeps references, so the stream and the
// options must outlive it.
struct Reader {
    Reader(ImageStream& s, const ItpReadOptions& o) : stream(s), options(o) {}
    ImageStream& stream;
    const ItpReadOptions& options;
    PixelFormat format;
    uint32_t width = 0, height = 0;
    // Levels beyond level 0, so the buffer holds extraLevels + 1 of them.
    int extraLevels = 0;
    int paletteCount = 0;
    // Stays -1 until a palette load sets it.
    int paletteIndex = -1;
    // 256 entries of four bytes; ExpandPlanes takes bytes 2, 1, 0 as the colour and byte 3 as
    // alpha.
    uint8_t palette[1024] = {};
    std::vector<uint8_t> buffer;  // "LoadITP_TmpBuff": every level
    bool haveHeader = false;
    bool haveLevel0 = false;

    // One level's data at the position into dst (level sides w x h).
    bool ReadLevel(uint8_t* dst, uint32_t w, uint32_t h);
    bool ReadCcpiLevel(uint8_t* dst, uint32_t w, uint32_t h);
    bool ReadChunks();
    bool ReadLegacy(uint32_t word);
    // Needs the final format, sides and extraLevels, since the level offsets are worked out from
    // the same values later. The sum is kept in 64 bits and capped at 64 MiB before the cast to
    // size_t; a 2048 x 2048 image of 32-bit texels with full mips takes about 21 MiB. A format
    // that yields no bytes is refused.
    bool Allocate() {
        const uint64_t bytes = ItpLevelsBytes(format, width, height, 0, extraLevels);
        if (bytes == 0 || bytes > (64u << 20)) return false;
        buffer = TakeScratchBytes(static_cast<size_t>(bytes));
        return true;
    }
};

// Reads a length word, then a block of that many bytes made of a header and a rest that may be
// packed. The block is rebuilt in memory as header plus plain data for LoadCcpi, which fills dst
// and the palette.
bool Reader::ReadCcpiLevel(uint8_t* dst, uint32_t w, uint32_t h) {
    uint32_t n = 0;
    std::vector<uint8_t> block(kCcpiHeaderSize);
    // The length counts the header too, so a smaller one would make the subtraction below wrap.
    // Remaining() is asked after the header has been read and is therefore compared with the rest
    // alone.
    if (!stream.ReadU32(&n) || n < kCcpiHeaderSize || !stream.ReadExact(block.data(), kCcpiHeaderSize) ||
        n - kCcpiHeaderSize > stream.Remaining())
        return false;
    CcpiInfo info;
    // dst has room for w x h indices, so a block that states other sides is refused before
    // anything is unpacked.
    if (!ReadCcpiHeaderInfo(block.data(), block.size(), &info) || info.width != w || info.height != h) return false;
    const uint32_t rest = n - static_cast<uint32_t>(kCcpiHeaderSize);
    if (info.flags & kCcpiPackedFlag) {
        // Unpacked, a block never exceeds its name, palette, pattern books and
        // two bytes a cell.
        const uint32_t bw = 1u << (info.blockWidthShift & 15), bh = 1u << (info.blockHeightShift & 15);
        // For 256 x 256 with 16 x 16 blocks the books come to 16 * 16 * 1021 = 261376 and the
        // bound to 2048 + 196608 + 261376 = 460032 bytes. The 64-bit sum is cut to 32 MiB before
        // it becomes the 32-bit cap.
        const uint64_t books = uint64_t((w + bw - 1) / bw) * ((h + bh - 1) / bh) * 1021;
        const uint64_t bound = 2048 + uint64_t(w) * h * 3 + books;
        const uint32_t cap = static_cast<uint32_t>(bound < (32u << 20) ? bound : (32u << 20));
        // The unpacker gets a stream of its own over just these rest bytes, so it cannot run into
        // the data that follows. The outer stream does not move with it; the Skip after both
        // branches does that.
        ImageStream packed(stream.Here(), rest);
        block.resize(kCcpiHeaderSize + cap);
        const uint32_t got = ReadCompressedChunks(block.data() + kCcpiHeaderSize, cap, packed);
        // Cut to what was really unpacked, so that block.size() gives LoadCcpi the true end of the
        // data.
        block.resize(kCcpiHeaderSize + got);
    } else {
        block.resize(kCcpiHeaderSize + rest);
        std::memcpy(block.data() + kCcpiHeaderSize, stream.Here(), rest);
    }
    stream.Skip(rest);
    // LoadCcpi works on a copy, so a block that fails leaves the reader's palette as it was.
    uint8_t colours[1024];
    std::memcpy(colours, palette, sizeof(colours));
    if (!LoadCcpi(colours, dst, size_t(w) * h, block.data(), block.size(), 0)) return false;
    std::memcpy(palette, colours, sizeof(colours));
    // A stored count of 0 stands for 256, and larger counts are held to 256 to fit the palette.
    paletteCount = info.colorCount ? (info.colorCount < 256 ? info.colorCount : 256) : 256;
    // A block that names a palette has its own colours replaced by the named ones. If that palette
    // cannot be loaded the colours become zero, and the level still counts as read.
    if (info.flags & kCcpiNameFlag) {
        const char* name = GetCcpiName(block.data(), block.size());
        int count = 0;
        paletteIndex = LoadIroPalette(options.palettes, palette, &count, name);
        if (paletteIndex < 0) std::memset(palette, 0, sizeof(palette));
    }
    // Entries past the count are cleared so no old colours remain: with 16 colours, 960 bytes from
    // offset 64 on.
    if (paletteCount < 256) std::memset(palette + paletteCount * 4, 0, size_t(256 - paletteCount) * 4);
    return true;
}

// Fills dst with one level, chosen by baseFormat. When the format is packed, the data must unpack
// to exactly the expected size; a shorter result fails the picture.
bool Reader::ReadLevel(uint8_t* dst, uint32_t w, uint32_t h) {
    const bool packed = format.IsDataCompressed();
    switch (format.baseFormat) {
        case 0: {
            // One byte a texel. Both parsers hold the sides to 2048 at most, so the product fits
            // 32 bits.
            const uint32_t bytes = w * h;
            return packed ? ReadCompressedChunks(dst, bytes, stream) == bytes : stream.ReadExact(dst, bytes);
        }
        case 1: {
            uint32_t n = 0;
            // Palette-block data never needs more than a few bytes a texel.
            if (!stream.ReadU32(&n) || n == 0 || n > w * h * 4 + 4096) return false;
            // For packed data n is the size after unpacking, otherwise the size as stored; the
            // buffer is right in both cases.
            std::vector<uint8_t> data(n);
            if (packed ? ReadCompressedChunks(data.data(), n, stream) != n : !stream.ReadExact(data.data(), n))
                return false;
            // Mip levels smaller than one 128-texel block carry nothing usable.
            if ((w * h) % 128 != 0) return true;
            return DecodePaletteBlocks(palette, data.data(), n, dst, w, h) == 1;
        }
        case 2:
            // The format's packed flag plays no part here, since the block carries a flag of its
            // own.
            return ReadCcpiLevel(dst, w, h);
        case 4: case 5: case 6: case 7: case 8: {
            if (format.IsBlockCompressed() && (!IsPow2(w) || !IsPow2(h))) return false;
            // Rounded up to whole blocks, so a 2 x 2 block-compressed level still reads one full 4
            // x 4 block.
            const uint64_t bytes = ItpLevelBytes(format, w, h);
            return packed ? ReadCompressedChunks(dst, uint32_t(bytes), stream) == bytes
                          : stream.ReadExact(dst, size_t(bytes));
        }
        default:
            return false;
    }
}

// Walks the chunks until IEND or the end of the stream. IHDR must come before the first IDAT, and
// IMIP may not follow it, because the first IDAT allocates the buffer. Success does not mean there
// is a picture: DecodeItp still checks haveHeader and haveLevel0.
bool Reader::ReadChunks() {
    for (;;) {
        ItpChunkHeader header;
        if (!stream.ReadU32(&header.tag) || !stream.ReadU32(&header.size)) return true;
        // Start of the chunk's body. The Seek at the bottom goes from here by the stated size,
        // however much a case has read, so unknown chunks are stepped over and partly read ones do
        // no harm.
        const size_t body = stream.Tell();
        uint8_t payload[32];
        switch (header.tag) {
            case kTagIHDR: {
                // The header fixes every buffer size: it is checked at once,
                // and only one is taken.
                if (haveHeader || !stream.ReadExact(payload, 32)) return false;
                ParseItpIHDR(format, &width, &height, nullptr, header, payload);
                if (!KnownBase(format.baseFormat) || !SizeOk(width, height, ItpMinimum(format), kCreate32MaxSide))
                    return false;
                haveHeader = true;
                break;
            }
            case kTagIPAL:
                if (!stream.ReadExact(payload, 8)) return false;
                if (ReadItpPalette(format, stream, options.palettes, nullptr, &paletteCount, palette, &paletteIndex,
                                   payload) < 0)
                    return false;
                break;
            case kTagIMIP: {
                if (!stream.ReadExact(payload, 12)) return false;
                int levels = 0;
                ParseItpIMIP(format, &levels, nullptr, header, payload);
                // Once the buffer exists its size and the level offsets are fixed, so a later
                // change in the number of levels is refused.
                if (levels < 0 || levels > 15 || !buffer.empty()) return false;
                extraLevels = levels;
                break;
            }
            case kTagIALP:
                if (!stream.ReadExact(payload, 8)) return false;
                ParseItpIALP(format, header, payload);
                break;
            case kTagIDAT: {
                if (!stream.ReadExact(payload, 8)) return false;
                if (!haveHeader) return false;
                // Allocation waits for the first data chunk so that an IMIP in front of it is
                // counted.
                if (buffer.empty() && !Allocate()) return false;
                // The level is signed: a stored 0xFFFF becomes -1. A level outside 0..extraLevels
                // is skipped through the Seek below, not treated as an error.
                const int level = static_cast<int16_t>(ReadU16LE(payload + 6));
                if (level < 0 || level > extraLevels) break;
                // Bytes of the levels in front of this one. For level 0 the range is 0..-1, which
                // sums to 0; for level 2 of a 64 x 64 indexed image it is 4096 + 1024 = 5120.
                const uint64_t offset = ItpLevelsBytes(format, width, height, 0, level - 1);
                if (!ReadLevel(buffer.data() + offset, LevelSide(width, level), LevelSide(height, level)))
                    return false;
                if (level == 0) haveLevel0 = true;
                break;
            }
            case kTagIEXT:
                if (!stream.ReadExact(payload, 8)) return false;
                ParseItpIEXT(stream, header, payload);
                break;
            case kTagIEND:
                // Returning skips the Seek, so the stream stays right after IEND's tag and size.
                // ReadItp derives the file position from that.
                return true;
            default:
                break;
        }
        stream.Seek(body + header.size);
    }
}

// Reads an image without chunks, whose fields come in an order that depends on the format, then
// its single level. The reads must stay in this order because nothing in the data marks the
// fields.
bool Reader::ReadLegacy(uint32_t word) {
    // Bit 30 moves the allowed sides from 16..512 to 32..2048; DecodeItp uses the same bit to set
    // itpRevision.
    const bool flagged = (word & 0x40000000u) != 0;
    const uint32_t lo = flagged ? 32 : 16, hi = flagged ? 2048 : 512;
    uint32_t w = 0, h = 0;
    if (format.IsIndexed() && format.baseFormat != 2) {
        if (!stream.ReadU32(&w)) return false;
        // One zero byte more than the longest name accepted, so the name is terminated whatever
        // was read.
        char name[kPaletteNameMax + 1] = {};
        int namedCount = -1;
        // A width of 0 announces a palette name; the real width follows the name.
        if (w == 0) {
            uint32_t length = 0;
            if (!stream.ReadU32(&length) || length > kPaletteNameMax) return false;
            // The name's length rounded up to a multiple of four: 5 gives 16 - 8 = 8, so three
            // padding bytes are skipped, while 4 gives 4 and 0 gives 0.
            const uint32_t area = ((length + 11) & ~3u) - 8;
            if (!stream.ReadExact(name, length)) return false;
            stream.Skip(area - length);
            paletteIndex = LoadIroPalette(options.palettes, palette, &namedCount, name);
            if (!stream.ReadU32(&w)) return false;
        }
        if (!stream.ReadU32(&h) || !SizeOk(w, h, lo, hi)) return false;
        uint32_t c = 0;
        // These two types store no colour count: 256 colours follow, or none when the named
        // palette has supplied them.
        const bool fixed256 = word == 1000 || word == 1002;
        if (fixed256) {
            c = namedCount >= 0 ? 0 : 256;
        } else if (!stream.ReadU32(&c)) {
            return false;
        }
        if (c > 256) return false;
        if (c > 0) {
            // Stands in for the payload of an IPAL chunk, with the count in bytes 6 and 7, so
            // ReadItpPalette serves both parsers. The index argument is null, which keeps the
            // paletteIndex found by name above.
            uint8_t ipal[8] = {8, 0, 0, 0, 0, 0, 0, 0};
            WriteU16LE(ipal + 6, static_cast<uint16_t>(c));
            if (ReadItpPalette(format, stream, options.palettes, nullptr, &paletteCount, palette, nullptr, ipal) < 0)
                return false;
        } else {
            paletteCount = namedCount > 0 ? namedCount : 0;
        }
    } else if (format.baseFormat == 2) {
        // A look ahead for the sides. The position is put back because ReadCcpiLevel reads the
        // length word and the header again.
        const size_t at = stream.Tell();
        uint32_t size = 0;
        uint8_t head[kCcpiHeaderSize];  // "ccpi_head"
        CcpiInfo info;
        if (!stream.ReadU32(&size) || !stream.ReadExact(head, sizeof(head)) ||
            !ReadCcpiHeaderInfo(head, sizeof(head), &info))
            return false;
        w = info.width;
        h = info.height;
        stream.Seek(at);
        if (!SizeOk(w, h, lo, hi)) return false;
    } else if (format.Is16Bit() || format.Is32Bit() || format.IsBlockCompressed()) {
        if (!stream.ReadU32(&w) || !stream.ReadU32(&h)) return false;
        if (format.IsBlockCompressed()) {
            // The upper limit is tested before rounding, as w + 3 would wrap for sides near 2^32.
            // A side of 30 becomes 32 and then passes the power-of-two test.
            if (w > hi || h > hi) return false;
            w = (w + 3) & ~3u;
            h = (h + 3) & ~3u;
        }
        if (!SizeOk(w, h, lo, hi)) return false;
    } else {
        return false;
    }
    // These fields must be set before Allocate, which computes the buffer size from them.
    width = w;
    height = h;
    extraLevels = 0;
    haveHeader = true;
    if (!Allocate() || !ReadLevel(buffer.data(), w, h)) return false;
    haveLevel0 = true;
    return true;
}

// Plain pointer loops, a texel's four bytes set in one pass: a call per
// texel makes a debug build's set-up spend seconds here.
void ExpandPlanes(const Reader& r, const uint8_t* level0, DecodedImage* out, bool wantAlpha) {
    // level0 must already be in plain rows. The alpha plane has three equal bytes a texel, the
    // same shape as the colour plane.
    const uint32_t n = r.width * r.height;
    out->rgb = TakeScratchBytes(size_t(n) * 3);
    if (wantAlpha) out->alpha = TakeScratchBytes(size_t(n) * 3);
    uint8_t* c = out->rgb.data();
    uint8_t* a = wantAlpha ? out->alpha.data() : nullptr;
    const PixelFormat& f = r.format;
    if (f.IsIndexed()) {
        for (uint32_t i = 0; i < n; ++i, c += 3) {
            const uint8_t* p = r.palette + level0[i] * 4;
            // Palette entries hold the colour in the reverse byte order of the plane, so bytes 0
            // and 2 change places.
            c[0] = p[2], c[1] = p[1], c[2] = p[0];
            if (a) {
                a[0] = a[1] = a[2] = p[3];
                a += 3;
            }
        }
    } else if (f.Is16Bit()) {
        const int bits = f.pixelBitFormat;
        for (uint32_t i = 0; i < n; ++i, c += 3) {
            const uint32_t v = uint32_t(level0[i * 2]) | (uint32_t(level0[i * 2 + 1]) << 8);
            uint8_t al = 255;
            // Four bits a channel, each repeated into the upper and lower half of the byte: 15
            // becomes 255 and 8 becomes 136.
            if (bits == 1) {
                const uint32_t b4 = v & 15, g4 = (v >> 4) & 15, r4 = (v >> 8) & 15, a4 = v >> 12;
                c[0] = uint8_t((b4 << 4) | b4);
                c[1] = uint8_t((g4 << 4) | g4);
                c[2] = uint8_t((r4 << 4) | r4);
                al = uint8_t((a4 << 4) | a4);
            } else if (bits == 2) {
                // Five bits a channel with the top bit ignored and alpha left at 255. The upper
                // bits fill the low end, so 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
                const uint32_t b5 = v & 31, g5 = (v >> 5) & 31, r5 = (v >> 10) & 31;
                c[0] = uint8_t((b5 << 3) | (b5 >> 2));
                c[1] = uint8_t((g5 << 3) | (g5 >> 2));
                c[2] = uint8_t((r5 << 3) | (r5 >> 2));
            } else {
                // Taken for any other value as 5-6-5; DecodeItp lets just 1 to 3 through for
                // 16-bit images, so here it is 3.
                const uint32_t b5 = v & 31, g6 = (v >> 5) & 63, r5 = v >> 11;
                c[0] = uint8_t((b5 << 3) | (b5 >> 2));
                c[1] = uint8_t((g6 << 2) | (g6 >> 4));
                c[2] = uint8_t((r5 << 3) | (r5 >> 2));
            }
            if (a) {
                a[0] = a[1] = a[2] = al;
                a += 3;
            }
        }
    } else {
        const uint8_t* p = level0;
        for (uint32_t i = 0; i < n; ++i, c += 3, p += 4) {
            c[0] = p[0], c[1] = p[1], c[2] = p[2];
            if (a) {
                a[0] = a[1] = a[2] = p[3];
                a += 3;
            }
        }
    }
}

}  // namespace

// Indexed images count as 8 bits a texel without asking GetBitsPerPixel. A block-compressed side
// is rounded up to whole blocks, so 8 x 2 takes 2 x 1 blocks.
uint64_t ItpLevelBytes(const PixelFormat& f, uint32_t w, uint32_t h) {
    if (f.IsBlockCompressed()) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * BcBlockBytes(f.GetBcType());
    const uint32_t bpp = f.IsIndexed() ? 8 : static_cast<uint32_t>(f.GetBitsPerPixel());
    return uint64_t(w) * h * bpp / 8;
}

// Both ends are included, and last below first gives 0, which the offset computations for level 0
// rely on. Levels 0..1 of a 128 x 64 indexed image are 8192 + 2048 = 10240 bytes.
uint64_t ItpLevelsBytes(const PixelFormat& f, uint32_t w, uint32_t h, int first, int last) {
    uint64_t total = 0;
    for (int l = first; l <= last; ++l) total += ItpLevelBytes(f, LevelSide(w, l), LevelSide(h, l));
    return total;
}

int DecodeItp(ImageStream& stream, const ItpReadOptions& options, DecodedImage* out) {
    *out = DecodedImage{};
    uint32_t word = 0;
    if (!stream.ReadU32(&word)) return 0;
    // This test comes before the one for the magic, so the map must give a non-zero result for
    // kItpMagic as well.
    const uint32_t flags = MapLegacyImageType(word);
    if (flags == 0) return 0;
    Reader r(stream, options);
    r.format.ResetForRead();
    if (word == kItpMagic) {
        if (!r.ReadChunks()) return 0;
    } else {
        r.format.itpRevision = (word & 0x40000000u) ? 2 : 1;
        r.format.SetFromFlags(flags);
        if (!r.ReadLegacy(word)) return 0;
    }
    // A chunk stream may end without a header or without level 0, and the parser still reports
    // success; such an image is refused here.
    if (!r.haveHeader || !r.haveLevel0) return 0;

    PixelFormat& f = r.format;
    // Palette blocks decode into tiles, CCPI blocks into rows.
    int layout = f.baseFormat == 1 ? 1 : f.baseFormat == 2 ? 0 : f.pixelFormat;
    if (layout != 0) {
        // The conversions keep a level's size and place, so a buffer of equal size with the same
        // offsets will do.
        std::vector<uint8_t> converted = TakeScratchBytes(r.buffer.size());  // "TexBuffCvt"
        const bool bc = f.IsBlockCompressed();
        const uint32_t bpp = f.IsIndexed() ? 8 : static_cast<uint32_t>(f.GetBitsPerPixel());
        bool alerted = false;
        for (int l = 0; l <= r.extraLevels; ++l) {
            const size_t at = static_cast<size_t>(ItpLevelsBytes(f, r.width, r.height, 0, l - 1));
            const uint32_t w = LevelSide(r.width, l), h = LevelSide(r.height, l);
            const size_t bytes = static_cast<size_t>(ItpLevelBytes(f, w, h));
            const uint8_t* src = r.buffer.data() + at;
            uint8_t* dst = converted.data() + at;
            int done = 0;
            if (!bc && layout == 1) done = ConvertTiled16x8ToLinear(src, dst, w, h, bpp);
            else if (!bc && layout == 2) done = ConvertTiled32x32ToLinear(src, dst, w, h, bpp);
            else if (!bc && layout == 4) done = CopyLinearImage(src, dst, w, h, bpp);
            else if (bc && (layout == 3 || layout == 4)) {
                // This conversion reports nothing back, so done is set by hand to keep the memcpy
                // below from overwriting its result.
                UnswizzleBcBlocks(dst, src, bytes, f.GetBcType(), w, h);
                done = 1;
            } else if (!alerted) {
                // Said once an image, not once a level. The level is then copied unchanged by the
                // memcpy below, and decoding goes on.
                plat::Alert("not supported conversion!!\n");
                alerted = true;
            }
            // Levels below a whole tile stay as they are.
            if (!done) std::memcpy(dst, src, bytes);
        }
        r.buffer.swap(converted);
        GiveScratchBytes(converted);
        // The texels are plain rows from here on, and this format is what the caller receives.
        f.pixelFormat = 0;
    }

    out->width = r.width;
    out->height = r.height;
    out->extraLevels = r.extraLevels;
    out->paletteIndex = r.paletteIndex;
    out->bitsPerPixel = f.GetBitsPerPixel();
    if (f.IsBlockCompressed()) {
        // Only level 0 becomes the texture; it is decoded to 32-bit texels.
        std::vector<uint32_t> argb(size_t(r.width) * r.height);  // "BCto32cvt"
        DecodeBcPicture(argb.data(), r.buffer.data(), f.GetBcType(), r.width, r.height);
        // Taken while f still describes the blocks; baseFormat and pixelBitFormat are overwritten
        // below to describe the 32-bit texels.
        out->kind = 9 + f.GetBcType();
        out->rgb.resize(argb.size() * 3);
        for (size_t i = 0; i < argb.size(); ++i) {
            // The lowest byte goes first: 0xFF112233 is stored as 0x33, 0x22, 0x11. The top byte
            // has no plane of its own here but stays in levels.
            out->rgb[i * 3] = uint8_t(argb[i]);
            out->rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
            out->rgb[i * 3 + 2] = uint8_t(argb[i] >> 16);
        }
        out->levels.resize(argb.size() * 4);
        std::memcpy(out->levels.data(), argb.data(), out->levels.size());
        out->extraLevels = 0;
        f.baseFormat = 5;
        f.pixelBitFormat = 5;
        out->bitsPerPixel = 32;
    } else {
        // ExpandPlanes would read any unknown value as 5-6-5, so it is refused first.
        if (f.Is16Bit() && (f.pixelBitFormat < 1 || f.pixelBitFormat > 3)) return 0;
        ExpandPlanes(r, r.buffer.data(), out, f.useAlpha != 0);
        if (f.IsIndexed()) {
            out->indexed = true;
            out->paletteCount = r.paletteCount;
            std::memcpy(out->palette.data(), r.palette, 1024);
            out->indices.assign(r.buffer.begin(), r.buffer.begin() + size_t(r.width) * r.height);
        }
        if (options.halve) {
            HalvePlane(out->rgb.data(), r.width, r.height, nullptr);
            if (!out->alpha.empty()) HalvePlane(out->alpha.data(), r.width, r.height, nullptr);
            // A side of 1 halves to 0 and is kept at 1; 64 x 16 becomes 32 x 8.
            out->width = r.width / 2 ? r.width / 2 : 1;
            out->height = r.height / 2 ? r.height / 2 : 1;
            out->rgb.resize(size_t(out->width) * out->height * 3);
            if (!out->alpha.empty()) out->alpha.resize(out->rgb.size());
            if (out->indexed) out->indices.resize(size_t(out->width) * out->height);
        }
        // Comes last because the planes and the indices above are made from this buffer, which is
        // empty afterwards as far as this image goes.
        out->levels.swap(r.buffer);
    }
    out->format = f;
    out->format.mipmap = 0;
    out->sourceLayout = 0;
    return 1;
}

int ReadItp(const char* name, CSafeFile& file, TextureTarget& target, const ItpReadOptions& options) {
    const int start = file.Tell();
    ImageStream stream;
    if (!stream.LoadRest(file)) return -1;
    DecodedImage image;
    const int ok = DecodeItp(stream, options, &image);
    // LoadRest took the remainder of the file, so the position is set back to what the decoder
    // used. A chunk size can move the stream past its end, hence the clamp. It is done before ok
    // is looked at, so a refused image moves the file as well.
    file.Seek(start + static_cast<int64_t>(stream.Tell() < stream.Size() ? stream.Tell() : stream.Size()), 0);
    // A file that is no picture, has sizes outside the limits or data cut
    // short is not loaded, with no alert (what a block that does not unpack
    // says, it has said): one line names it.
    if (!ok) {
        if (!stream.Reported())
            std::fprintf(stderr, "%s: picture file that does not read (no picture, sizes or data cut short), not loaded\n",
                         file.path.c_str());
        return -1;
    }
    // The image has buffers of its own by now, so the file's bytes can go before the texture is
    // made.
    stream.GiveBackOwned();
    const int slot = target.CreateTexture32(name ? name : "", image.width, image.height, image.rgb.data(),
                                            image.alpha.empty() ? nullptr : image.alpha.data(), image.kind, &image);
    // Not before CreateTexture32 has returned, since it is given pointers into these planes.
    GiveBackPlanes(&image);
    return slot;
}

// The indices are not handed on and stay with the image.
void GiveBackPlanes(DecodedImage* image) {
    GiveScratchBytes(image->rgb);
    GiveScratchBytes(image->alpha);
    GiveScratchBytes(image->levels);
}
