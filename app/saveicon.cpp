/*
 * Builds the PNG icon of a save from a captured screen and an optional logo. EncodeSaveIcon starts
 * from a black RGB buffer, lets CaptureThumbnail replace it with the shrunken capture, has
 * BlendLogoTexture draw the logo over that, and encodes the result. Both steps borrow a texture
 * slot that they release before returning, and a failed step leaves the buffer as it was, so an
 * icon is still encoded.
 */
#include "app/saveicon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "gfx/kernel.h"
#include "image/imagedata.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/pngwriter.h"

// Averages a box of source pixels into each thumbnail pixel, as packed 3-byte RGB. Unusable input
// gives an all-black image of full size. pitchPixels is the row length in memory and may exceed w.
std::vector<uint8_t> ShrinkToThumbnail(const void* pixels, int bytesPerPixel, int pitchPixels, int w, int h) {
    std::vector<uint8_t> out(size_t(kThumbWidth) * kThumbHeight * 3, 0);
    if (!pixels || w <= 0 || h <= 0 || (bytesPerPixel != 2 && bytesPerPixel != 4)) return out;
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    for (int v = 0; v < kThumbHeight; ++v)
        for (int u = 0; u < kThumbWidth; ++u) {
            // Neighbouring boxes share an edge, so no source pixel is skipped or counted twice.
            // With a source three times as wide, u = 2 covers columns 6 to 8. A source smaller
            // than the thumbnail leaves some boxes empty, and those pixels come out black.
            const int x0 = u * w / kThumbWidth, x1 = (u + 1) * w / kThumbWidth;
            const int y0 = v * h / kThumbHeight, y1 = (v + 1) * h / kThumbHeight;
            uint64_t sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = bytes + (size_t(y) * size_t(pitchPixels) + size_t(x)) * size_t(bytesPerPixel);
                    if (bytesPerPixel == 2) {
                        const uint32_t c = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
                        const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
                        // Widens 5 and 6 bit channels to 8 bits with full white kept: 31 gives 248
                        // + 7 = 255, and green 63 gives 252 + 3 = 255.
                        sum[0] += r * 8 + r / 4;
                        sum[1] += g * 4 + g / 16;
                        sum[2] += b * 8 + b / 4;
                    } else {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                    ++count;
                }
            uint8_t* o = &out[(size_t(v) * kThumbWidth + size_t(u)) * 3];
            for (int c = 0; c < 3; ++c) o[c] = count ? uint8_t(std::min<uint64_t>(255, sum[c] / uint64_t(count))) : 0;
        }
    return out;
}

void BlendThumbnailLogo(std::vector<uint8_t>& rgb, const uint8_t* indices, const uint8_t* paletteRgba, int logoWidth,
                        int logoHeight) {
    if (!indices || !paletteRgba || logoWidth <= 0 || logoHeight <= 0) return;
    if (rgb.size() < size_t(kThumbWidth) * kThumbHeight * 3) return;
    // The logo starts at column 4 and its last row sits on row 85. A logo 20 high fills rows 66 to
    // 85; one 100 high starts at row 0 with its own row 14, losing the top.
    const int firstRow = std::max(0, 86 - logoHeight);
    const int lastColumn = std::min(logoWidth + 4, kThumbWidth) - 1;
    for (int ty = firstRow; ty <= 85; ++ty) {
        // Bottom rows of a tall logo: its row for thumbnail row 85 is its last.
        const int ly = logoHeight - 1 - (85 - ty);
        for (int tx = 4; tx <= lastColumn; ++tx) {
            const uint8_t* pal = paletteRgba + size_t(indices[size_t(ly) * size_t(logoWidth) + size_t(tx - 4)]) * 4;
            const uint32_t a = pal[3];
            uint8_t* o = &rgb[(size_t(ty) * kThumbWidth + size_t(tx)) * 3];
            // Plain alpha mix: logo 200 over 100 at alpha 128 gives (25600 + 12700) / 255 = 150.
            for (int c = 0; c < 3; ++c) o[c] = uint8_t((pal[c] * a + o[c] * (255 - a)) / 255);
        }
    }
}

bool CaptureThumbnail(C3DKV2& k, const SaveCapture& capture, std::vector<uint8_t>& rgb) {
    if (!capture.pixels || capture.width <= 0 || capture.height <= 0) return false;
    const int tw = 1 << BitLength(static_cast<uint32_t>(k.renderWidth));
    const int th = 1 << BitLength(static_cast<uint32_t>(k.renderHeight));
    // The texture is taller than the capture buffer: copy into a block of its
    // size so that nothing is read past the buffer's end.
    std::vector<uint16_t> block(size_t(tw) * size_t(th), 0);
    // Rows are copied singly because the block and the capture differ in width; whatever the
    // capture does not cover stays 0.
    const int rows = std::min(th, capture.height), cols = std::min(tw, capture.width);
    for (int y = 0; y < rows; ++y)
        std::memcpy(&block[size_t(y) * size_t(tw)], capture.pixels + size_t(y) * size_t(capture.width),
                    size_t(cols) * 2);
    const int slot = k.CreateCaptureTexture(block.data(), "savecap", tw, th);
    if (slot < 0) return false;
    k.ReadTexturePixels16(slot, block.data(), tw, th);
    bool done = false;
    PixelRecord rec;
    CTexMgr& m = TexMgr();
    if (m.ReadPixels(slot, &rec) && rec.pixels) {
        if (rec.bitsPerPixel == 16 || rec.bitsPerPixel == 32) {
            // The visible area, never more than the texture holds.
            const int w = std::min(static_cast<int>(g_scaleX * 960.0f), rec.width);
            const int h = std::min(static_cast<int>(g_scaleY * 544.0f), rec.height);
            // The texture's width is the pitch, while w and h limit the average to the visible
            // part.
            rgb = ShrinkToThumbnail(rec.pixels, rec.bitsPerPixel / 8, rec.width, w, h);
            done = true;
        }
        const TexEntry* e = m.Entry(slot);
        // Pixels that are the entry's own indexCopy belong to the texture manager; any other block
        // is freed here. The comparison needs the entry, so it comes before the slot is released.
        if (!e || rec.pixels != e->indexCopy) std::free(rec.pixels);
    }
    k.ReleaseCaptureTexture(slot);
    return done;
}

// Only 8-bit palette textures are blended; anything else returns false with rgb unchanged.
bool BlendLogoTexture(const char* path, std::vector<uint8_t>& rgb) {
    if (!path) return false;
    CTexMgr& m = TexMgr();
    const int slot = m.LoadTexture(path);
    if (slot < 0) return false;
    bool blended = false;
    PixelRecord rec;
    if (m.ReadPixels(slot, &rec) && rec.pixels) {
        const TexEntry* e = m.Entry(slot);
        const bool owned = !e || rec.pixels != e->indexCopy;
        const uint32_t w = uint32_t(rec.width), h = uint32_t(rec.height);
        if (rec.bitsPerPixel == 8 && rec.width > 0 && rec.height > 0) {
            const uint8_t* indices = rec.pixels;
            uint8_t* linear = nullptr;
            // The blend walks plain rows, so the two tiled layouts are unpacked first, at one byte
            // per pixel. If the allocation fails, indices becomes null and the blend is skipped.
            if (rec.layoutFlag == 4096 || rec.layoutFlag == 1024) {
                const bool big = rec.layoutFlag == 4096;
                linear = static_cast<uint8_t*>(CoreMalloc(w * h, big ? "LogoATileTmp" : "LogoAFastTmp"));
                if (linear) {
                    if (big)
                        ConvertTiled32x32ToLinear(rec.pixels, linear, w, h, 8);
                    else
                        ConvertTiled16x8ToLinear(rec.pixels, linear, w, h, 8);
                }
                indices = linear;
            }
            int count = 0;
            // The first call asks only for the count. The buffer then gets at least 256 entries,
            // so no 8-bit index can read past it.
            if (indices && m.GetPalette(slot, nullptr, &count) && count > 0) {
                // Colours past the palette's own count stay clear.
                std::vector<uint8_t> palette(size_t(std::max(count, 256)) * 4, 0);
                m.GetPalette(slot, palette.data(), &count);
                BlendThumbnailLogo(rgb, indices, palette.data(), rec.width, rec.height);
                blended = true;
            }
            CoreFree(linear);
        }
        // Freed only now because indices may point straight into these pixels.
        if (owned) std::free(rec.pixels);
    }
    m.ReleaseTexture(slot, 0);
    return blended;
}

int EncodeSaveIcon(C3DKV2* kernel, const SaveCapture& capture, const char* logoPath, uint8_t* out, int capacity) {
    // With nothrow a failed allocation gives null, so the caller gets 0 instead of an exception.
    std::unique_ptr<PngWriter> writer(new (std::nothrow) PngWriter);
    if (!writer) return 0;
    std::vector<uint8_t> rgb(size_t(kThumbWidth) * kThumbHeight * 3, 0);
    if (kernel) {
        // The capture goes first because it replaces the whole buffer and would wipe out the logo.
        // Both results are ignored: without a capture the logo lies on black.
        CaptureThumbnail(*kernel, capture, rgb);
        BlendLogoTexture(logoPath, rgb);
    }
    return writer->Encode(rgb.data(), kThumbWidth, kThumbHeight, out, capacity);
}
