// Moving pixels between a slot's device texture and a buffer in the
// texture's own file format; re-colouring indexed textures.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "gfx/kernel.h"
#include "image/imagedata.h"
#include "image/texmgr.h"
#include "platform/alert.h"

using namespace plat::gpu;

namespace {

// Rows are stepped by the surface's pitch, which can be larger than width times texel size. The
// multiplication is done in ptrdiff_t, so neither a tall surface nor a negative pitch wraps in
// int.
uint8_t* RowBytes(const LockedRect& lr, int y) { return static_cast<uint8_t*>(lr.bits) + ptrdiff_t(lr.pitch) * y; }

// A slot counts as in use while LockPixels holds it, or when its last binding carries the kernel's
// current frame serial. Without a kernel only the lock counts.
bool DrawnThisFrame(const CTexMgr& m, const TexEntry& e) {
    return e.locked || (m.Kernel() && e.lastBoundFrame == m.Kernel()->frameSerial);
}

// Surface texel -> colour (blue, green, red) and alpha; false for an unknown format.
bool ReadTexel(Format f, const uint8_t* p, uint8_t* bgr, uint8_t* a) {
    uint16_t t = 0;
    // The copy through memcpy allows a texel at any address. For 32-bit formats t stays 0 and the
    // cases below read p directly.
    if (BytesPerPixelOf(f) == 2) std::memcpy(&t, p, 2);
    switch (f) {
        // Each channel is widened by repeating its top bits in the low ones, so full scale stays
        // full scale: red 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        case FMT_R5G6B5: {
            const int r = t >> 11, g = (t >> 5) & 63, b = t & 31;
            bgr[0] = uint8_t(b << 3 | b >> 2);
            bgr[1] = uint8_t(g << 2 | g >> 4);
            bgr[2] = uint8_t(r << 3 | r >> 2);
            *a = 255;
            return true;
        }
        // The top bit is not looked at; both variants come back with alpha 255.
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5: {
            const int r = (t >> 10) & 31, g = (t >> 5) & 31, b = t & 31;
            bgr[0] = uint8_t(b << 3 | b >> 2);
            bgr[1] = uint8_t(g << 3 | g >> 2);
            bgr[2] = uint8_t(r << 3 | r >> 2);
            *a = 255;
            return true;
        }
        // Multiplying by 17 repeats the nibble: 8 becomes 136 (0x88) and 15 becomes 255.
        case FMT_A4R4G4B4:
            bgr[0] = uint8_t((t & 15) * 17);
            bgr[1] = uint8_t(((t >> 4) & 15) * 17);
            bgr[2] = uint8_t(((t >> 8) & 15) * 17);
            *a = uint8_t((t >> 12) * 17);
            return true;
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
            bgr[0] = p[0];
            bgr[1] = p[1];
            bgr[2] = p[2];
            *a = f == FMT_A8R8G8B8 ? p[3] : 255;
            return true;
        default: return false;
    }
}

// Packs 8-bit channels by dropping their low bits. This undoes the widening in ReadTexel exactly,
// so colour channels read from a surface and written to the same format keep their values. Returns
// false, with nothing written, for a format it doesn't know.
bool WriteTexel(Format f, uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint16_t t;
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8: {
            const uint32_t v = uint32_t(f == FMT_A8R8G8B8 ? a : 0xFF) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            std::memcpy(p, &v, 4);
            return true;
        }
        // Red 255, green 128, blue 0 pack to 31 << 11 | 32 << 5 = 0xFC00.
        case FMT_R5G6B5: t = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
        case FMT_A4R4G4B4: t = uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4)); break;
        case FMT_X1R5G5B5:
        // The top bit is set whatever a holds, matching the alpha of 255 that ReadTexel reports
        // for these formats.
        case FMT_A1R5G5B5: t = uint16_t(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
        default: return false;
    }
    std::memcpy(p, &t, 2);
    return true;
}

bool Handled(const PixelFormat& f) { return f.IsIndexed() || f.Is16Bit() || f.Is32Bit(); }

}  // namespace

// Works in two stages: the texels are gathered row by row in the slot's own bit depth, then
// rearranged into the layout named by pixelFormat. On success record->pixels is either the slot's
// own indexCopy, which the caller must not free, or a malloc buffer that the caller owns and
// normally hands back through WritePixels. The size and format fields may already be filled in
// when a later step returns 0.
int CTexMgr::ReadPixels(int slot, PixelRecord* record) {
    TexEntry* e = Entry(slot);
    if (!e || !record || !IsUsed(slot)) return 0;
    if (DrawnThisFrame(*this, *e)) {
        plat::Alert("now drawing\n");
        return 0;
    }
    const PixelFormat& f = e->format;
    if (!Handled(f)) return 0;
    const int w = e->width, h = e->height;
    const int bpp = f.IsIndexed() ? 8 : f.Is16Bit() ? 16 : 32;
    record->width = w;
    record->height = h;
    record->bitsPerPixel = bpp;
    record->layoutFlag = int32_t(f.GetLayoutFlag());
    record->formatFlag = int32_t(f.GetColourFlag());
    // Row-ordered indexed images need no conversion, so the caller gets the live index buffer
    // itself. Changes made through it are visible to the slot at once, and WritePixels recognises
    // the pointer and does not free it.
    if (f.IsIndexed() && f.pixelFormat == 0) {
        if (!e->indexCopy) return 0;
        record->pixels = e->indexCopy;
        return 1;
    }
    // Starting the product in size_t keeps large images from overflowing int. A 64 x 32 image at
    // 16 bits takes 16 * 64 * 32 / 8 = 4096 bytes.
    const size_t bytes = size_t(bpp) * w * h / 8;
    std::vector<uint8_t> first(bytes);
    if (f.IsIndexed()) {
        if (!e->indexCopy) return 0;
        std::memcpy(first.data(), e->indexCopy, bytes);
    } else {
        if (!e->texture) return 0;
        SurfaceDesc d;
        e->texture->GetLevelDesc(0, &d);
        LockedRect lr;
        if (Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_READONLY | LOCK_NOSYSLOCK))) {
            plat::Alert("LockRect Miss!!\n");
            return 0;
        }
        // The surface format can differ from the slot's format, for example 16-bit pixels kept on
        // a 32-bit surface. Input therefore advances by tb bytes and output by bpp / 8.
        const uint32_t tb = BytesPerPixelOf(d.format);
        bool unknown = false;
        for (int y = 0; y < h && !unknown; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t bgr[3], a;
                if (!ReadTexel(d.format, RowBytes(lr, y) + size_t(x) * tb, bgr, &a)) {
                    unknown = true;
                    break;
                }
                // Output rows are packed without padding: at width 64 and 16 bits, texel (3, 2)
                // goes to byte (2 * 64 + 3) * 2 = 262.
                uint8_t* o = first.data() + (size_t(y) * w + x) * (bpp / 8);
                if (bpp == 32) {
                    const uint32_t v = uint32_t(a) << 24 | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
                    std::memcpy(o, &v, 4);
                } else {
                    uint16_t t;
                    // For 16-bit slots, pixelBitFormat 1 packs as 4-4-4-4, 2 as 1-5-5-5 with the
                    // top bit set, and the rest as 5-6-5. WritePixels makes the same choice when
                    // it unpacks, so the two must be changed together.
                    if (f.pixelBitFormat == 1)
                        t = uint16_t((a >> 4) << 12 | (bgr[2] >> 4) << 8 | (bgr[1] >> 4) << 4 | (bgr[0] >> 4));
                    else if (f.pixelBitFormat == 2)
                        t = uint16_t(0x8000 | (bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
                    else t = uint16_t((bgr[2] >> 3) << 11 | (bgr[1] >> 2) << 5 | (bgr[0] >> 3));
                    std::memcpy(o, &t, 2);
                }
            }
        e->texture->UnlockRect(0);
        if (unknown) plat::Alert("unknown surface format\n");
    }
    // The buffer comes from malloc because WritePixels releases it with std::free. Asking for at
    // least one byte makes a null result mean failure even for an empty image.
    auto* out = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!out) return 0;
    switch (f.pixelFormat) {
        case 1: ConvertLinearToTiled16x8(first.data(), out, uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
        case 2: ConvertLinearToTiled32x32(first.data(), out, uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
        case 4: CopyLinearImageBack(first.data(), out, uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
        default: std::memcpy(out, first.data(), bytes); break;
    }
    record->pixels = out;
    return 1;
}

// Puts a buffer in the slot's file layout back onto the texture and takes ownership of it. The
// early returns leave record->pixels set and still the caller's; once it has been cleared the
// buffer is dealt with here, even if the texture can't be locked. Only the pixels field is read:
// size and format come from the slot, so the buffer must have the size ReadPixels would produce.
int CTexMgr::WritePixels(int slot, PixelRecord* record) {
    TexEntry* e = Entry(slot);
    if (!e || !record || !IsUsed(slot)) return 0;
    if (DrawnThisFrame(*this, *e)) {
        plat::Alert("now drawing\n");
        return 0;
    }
    if (!record->pixels) return 0;
    const PixelFormat& f = e->format;
    if (!Handled(f)) return 0;
    const int w = e->width, h = e->height;
    const int bpp = f.IsIndexed() ? 8 : f.Is16Bit() ? 16 : 32;
    const size_t n = size_t(w) * h, bytes = n * bpp / 8;
    // The slot's own index buffer is already in row order and stays with the slot, so it is
    // neither converted nor freed nor copied onto itself.
    const bool own = record->pixels == e->indexCopy;
    std::vector<uint8_t> linear;
    const uint8_t* src = record->pixels;
    if (f.pixelFormat != 0 && !own) {
        linear.resize(bytes);
        switch (f.pixelFormat) {
            case 1: ConvertTiled16x8ToLinear(src, linear.data(), uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
            case 2: ConvertTiled32x32ToLinear(src, linear.data(), uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
            case 4: CopyLinearImage(src, linear.data(), uint32_t(w), uint32_t(h), uint32_t(bpp)); break;
            default: std::memcpy(linear.data(), src, bytes); break;
        }
        src = linear.data();
    }
    // Freed on every way out, after the texels are written.
    std::unique_ptr<uint8_t, decltype(&std::free)> given(own ? nullptr : record->pixels, &std::free);
    // Cleared so that the caller can't free or reuse a buffer that given releases on return.
    record->pixels = nullptr;
    // Keeps the indices in step with the texture, since ApplyPalette redraws from them. This comes
    // before the texture check, so a slot with no texture still takes the new indices although the
    // call returns 0.
    if (bpp == 8 && !own && e->indexCopy) std::memcpy(e->indexCopy, src, n);
    if (!e->texture) return 0;
    SurfaceDesc d;
    e->texture->GetLevelDesc(0, &d);
    LockedRect lr;
    if (Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) {
        plat::Alert("lock rect miss\n");
        return 0;
    }
    const uint32_t tb = BytesPerPixelOf(d.format);
    bool unknown = false;
    if (bpp == 8) {
        // An indexed image is written through its palette's texels, one table
        // look-up a pixel (an image re-uploaded every frame, such as the minimap).
        uint8_t table[256][4] = {};
        // Palette entries are four bytes in the order red, green, blue, alpha. Each is packed once
        // into the surface's format; indices past the palette get all channels 0. A table row has
        // room for a 32-bit texel, and 16-bit surfaces use its first two bytes.
        for (int idx = 0; idx < 256 && !unknown; ++idx) {
            const uint8_t* p = e->paletteCopy && idx < e->paletteCount ? e->paletteCopy + idx * 4 : nullptr;
            unknown = !WriteTexel(d.format, table[idx], p ? p[0] : 0, p ? p[1] : 0, p ? p[2] : 0, p ? p[3] : 0);
        }
        // An image with no pixels writes nothing, so an unknown surface format isn't reported for
        // it.
        unknown = unknown && n > 0;
        for (int y = 0; y < h && !unknown; ++y) {
            uint8_t* row = RowBytes(lr, y);
            const uint8_t* in = src + size_t(y) * w;
            for (int x = 0; x < w; ++x) std::memcpy(row + size_t(x) * tb, table[in[x]], tb);
        }
    } else {
        for (int y = 0; y < h && !unknown; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                uint8_t r, g, b, a;
                if (bpp == 32) {
                    b = src[i * 4];
                    g = src[i * 4 + 1];
                    r = src[i * 4 + 2];
                    a = src[i * 4 + 3];
                } else {
                    uint8_t bgr[3];
                    // The slot's 16-bit layout is expressed as a surface format so that ReadTexel
                    // can unpack file pixels too. It knows all three choices, so its result needs
                    // no test.
                    Format sf = f.pixelBitFormat == 1 ? FMT_A4R4G4B4 : f.pixelBitFormat == 2 ? FMT_A1R5G5B5 : FMT_R5G6B5;
                    ReadTexel(sf, src + i * 2, bgr, &a);
                    b = bgr[0];
                    g = bgr[1];
                    r = bgr[2];
                }
                if (!WriteTexel(d.format, RowBytes(lr, y) + size_t(x) * tb, r, g, b, a)) {
                    unknown = true;
                    break;
                }
            }
    }
    e->texture->UnlockRect(0);
    if (unknown) plat::Alert("unknown surface format\n");
    vramTextures_.MarkChanged(e->vramSlot);
    return 1;
}

// The flag is set after the read because ReadPixels refuses a locked slot. For the same reason a
// second LockPixels returns null until UnlockPixels has run.
uint8_t* CTexMgr::LockPixels(int slot) {
    PixelRecord r;
    if (!ReadPixels(slot, &r)) return nullptr;
    slots_[slot].locked = 1;
    return r.pixels;
}

int CTexMgr::UnlockPixels(int slot, uint8_t* pixels) {
    TexEntry* e = Entry(slot);
    if (!e) return 0;
    // WritePixels refuses a locked slot, so the flag has to be cleared first. The pointer must be
    // the one LockPixels returned, because WritePixels frees it unless it is the slot's index
    // buffer.
    e->locked = 0;
    PixelRecord r;
    r.pixels = pixels;
    r.width = e->width;
    r.height = e->height;
    r.bitsPerPixel = e->format.GetBitsPerPixel();
    r.layoutFlag = int32_t(e->format.GetLayoutFlag());
    r.formatFlag = int32_t(e->format.GetColourFlag());
    return WritePixels(slot, &r);
}

// A caller can pass null colours to learn the count, then call again with room for four bytes per
// colour.
int CTexMgr::GetPalette(int slot, uint8_t* colours, int* count) const {
    const TexEntry* e = Entry(slot);
    if (!e || !e->paletteCopy) return 0;
    if (count) *count = e->paletteCount;
    if (colours) std::memcpy(colours, e->paletteCopy, size_t(e->paletteCount) * 4);
    return 1;
}

// Redraws the texture from the stored indices with new colours and then records them as the slot's
// palette. The count is limited to 0..paletteCount: with a palette of 16, a count of 300 uses 16
// colours and -1 uses none.
int CTexMgr::ApplyPalette(int slot, const uint8_t* colours, int count) {
    TexEntry* e = Entry(slot);
    if (!e || !e->paletteCopy || !e->indexCopy || !colours || !e->texture) return 0;
    if (e->locked) plat::Alert("arien");
    // Only the colours the caller gave are read; texels whose index lies
    // beyond them keep the slot's own colour.
    const int n = count < e->paletteCount ? (count > 0 ? count : 0) : e->paletteCount;
    SurfaceDesc d;
    e->texture->GetLevelDesc(0, &d);
    LockedRect lr;
    if (Failed(e->texture->LockRect(0, &lr, nullptr, LOCK_NOSYSLOCK))) {
        plat::Alert("lock rect miss\n");
        return 0;
    }
    const uint32_t tb = BytesPerPixelOf(d.format);
    // The smaller of the created and current size is drawn, which keeps x inside one row of
    // indices. Those rows are createWidth apart, so with createWidth 100 row 2 starts at index
    // 200.
    const int w = e->createWidth < e->width ? e->createWidth : e->width;
    const int h = e->createHeight < e->height ? e->createHeight : e->height;
    bool unknown = false;
    for (int y = 0; y < h && !unknown; ++y)
        for (int x = 0; x < w; ++x) {
            const int idx = e->indexCopy[size_t(y) * e->createWidth + x];
            // The caller's colours come first, then the slot's own, and an index beyond both is
            // drawn as black with alpha 0.
            const uint8_t* c = idx < n ? colours + idx * 4 : idx < e->paletteCount ? e->paletteCopy + idx * 4 : nullptr;
            static const uint8_t kBlack[4] = {0, 0, 0, 0};
            if (!c) c = kBlack;
            if (!WriteTexel(d.format, RowBytes(lr, y) + size_t(x) * tb, c[0], c[1], c[2], c[3])) {
                unknown = true;
                break;
            }
        }
    e->texture->UnlockRect(0);
    if (unknown) plat::Alert("unknown surface format\n");
    vramTextures_.MarkChanged(e->vramSlot);
    // Reached only once the texture was locked and drawn, so a failed lock leaves the old palette
    // in place. Entries from n upward are kept.
    std::memcpy(e->paletteCopy, colours, size_t(n) * 4);
    return 1;
}

// Several slots can carry the same name; each one in use is recoloured, ignoring case, and the
// result is 1 if at least one of them succeeded.
int CTexMgr::ApplyPaletteByName(const char* name, const uint8_t* colours, int count) {
    if (!name) return 0;
    int result = 0;
    for (int i = 0; i < kSlots; ++i)
        if (IsUsed(i) && strcasecmp(names_[i].c_str(), name) == 0) result |= ApplyPalette(i, colours, count);
    return result;
}

// Settles the question from the format alone where it can, then from the palette, and scans pixels
// only as a last resort. When it can't tell, including when ReadPixels refuses because the slot
// was drawn this frame, it answers 1.
int CTexMgr::HasTranslucency(int slot) {
    TexEntry* e = Entry(slot);
    if (!e) return 1;
    const PixelFormat& f = e->format;
    if (f.baseFormat == -1 || f.useAlpha == 1) return 1;
    if (f.useAlpha == 0 || (f.Is16Bit() && (f.pixelBitFormat == 2 || f.pixelBitFormat == 3))) return 0;
    if (f.IsIndexed()) {
        if (!e->paletteCopy) return 1;
        // The whole palette is examined, so a translucent entry counts even if no pixel uses it.
        for (int i = 0; i < e->paletteCount; ++i)
            if (e->paletteCopy[i * 4 + 3] != 0xFF) return 1;
        return 0;
    }
    if (f.pixelBitFormat != 1 && f.pixelBitFormat != 5) return 1;
    PixelRecord r;
    if (!ReadPixels(slot, &r)) return 1;
    int translucent = 0;
    const size_t n = size_t(r.width) * r.height;
    for (size_t i = 0; i < n && !translucent; ++i) {
        if (f.pixelBitFormat == 1) {
            uint16_t t;
            std::memcpy(&t, r.pixels + i * 2, 2);
            // The top nibble is alpha, so anything under 0xF000 is below full: 0xEFFF is
            // translucent, 0xF000 is not. Texel order doesn't matter to this test, so a tiled
            // layout needs no undoing.
            translucent = t < 0xF000;
        } else {
            uint32_t t;
            std::memcpy(&t, r.pixels + i * 4, 4);
            translucent = t < 0xFF000000u;
        }
    }
    // Handing the unchanged pixels back is what releases the buffer ReadPixels allocated.
    WritePixels(slot, &r);
    return translucent;
}

// ---------------------------------------------------------------- blending

namespace {

// Where texel (x, y) of a 480 x 272 surface lies, or null outside it.
uint8_t* BlendTexel(void* buffer, int x, int y, int pitch, int bytes) {
    if (!buffer || x < 0 || x > 479 || y < 0 || y > 271) return nullptr;
    // With a pitch of 2048 and 4-byte texels, (10, 2) lies at 2 * 2048 + 10 * 4 = 4136.
    return static_cast<uint8_t*>(buffer) + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes;
}

// One channel of max + 1 levels; an odd t cannot spill into its neighbours.
uint32_t BlendChannel(uint32_t old, int value, float t, uint32_t max) {
    // t = 0 keeps the old level and t = 1 gives the new one; old 100, value 200 and t = 0.25 give
    // 125. With t = 2 the sum is 300, which is cut to max.
    const float v = t * float(value) + (1.0f - t) * float(old);
    return v <= 0.0f ? 0 : v >= float(max) ? max : uint32_t(v);
}

// A 16-bit texel of three channels at the given shifts and widths; the bits
// outside them stay.
int Blend16(void* buffer, int x, int y, int pitch, const int value[3], const int shift[3], const int bits[3],
            float t) {
    uint8_t* p = BlendTexel(buffer, x, y, pitch, 2);
    if (!p) return 0;
    uint16_t texel;
    std::memcpy(&texel, p, 2);
    for (int c = 0; c < 3; ++c) {
        const uint32_t max = (1u << bits[c]) - 1;
        const uint32_t old = (texel >> shift[c]) & max;
        // The 8-bit input is first reduced to the channel's width so that it is on the same scale
        // as old: 200 in a 5-bit channel becomes 25.
        const uint32_t now = BlendChannel(old, (value[c] & 0xFF) >> (8 - bits[c]), t, max);
        texel = uint16_t((texel & ~(max << shift[c])) | now << shift[c]);
    }
    std::memcpy(p, &texel, 2);
    return 1;
}

}  // namespace

int BlendPixel32(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t) {
    uint8_t* p = BlendTexel(buffer, x, y, pitch, 4);
    if (!p) return 0;
    const int value[3] = {blue, green, red};
    // Bytes lie blue, green, red in memory; the fourth byte is left alone.
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(BlendChannel(p[c], value[c] & 0xFF, t, 255));
    return 1;
}

int BlendPixel1555(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t) {
    // Red sits at bit 10, so the top bit belongs to no channel and Blend16 preserves it.
    static const int shift[3] = {10, 5, 0}, bits[3] = {5, 5, 5};
    const int value[3] = {red, green, blue};
    return Blend16(buffer, x, y, pitch, value, shift, bits, t);
}

int BlendPixel565(void* buffer, int x, int y, int pitch, int red, int green, int blue, float t) {
    static const int shift[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
    const int value[3] = {red, green, blue};
    return Blend16(buffer, x, y, pitch, value, shift, bits, t);
}
