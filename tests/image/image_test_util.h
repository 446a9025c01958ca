/*
 * Copies each plane a reader passes to the texture target into owned buffers, so a test can
 * inspect it after the source memory is gone. The index pictures and palettes depend on their
 * arguments alone, so expected planes can be worked out again from the same picture and palette.
 * Texture creation adds to a list, while the palette calls overwrite one shared frame and colour
 * table.
 */
#pragma once
// Shared pieces of the image tests: a texture target that records what the
// readers hand over, and small pictures.
#include <string>
#include <vector>

#include "fixtures/file_layer.h"
#include "fixtures/image_writer.h"
#include "image/texhandover.h"

namespace imagetest {

using fixtures::Bytes;

// alpha stays empty when the caller passes a null alpha plane.
struct Created {
    std::string name;
    uint32_t width = 0, height = 0;
    Bytes rgb, alpha;
    int kind = -1;
    bool hasImage = false;
    DecodedImage image;
};

class RecordingTarget : public TextureTarget {
public:
    int CreateTexture32(const char* name, uint32_t w, uint32_t h, const uint8_t* rgb, const uint8_t* alpha, int kind,
                        const DecodedImage* image) override {
        Created c;
        c.name = name;
        c.width = w;
        c.height = h;
        c.rgb.assign(rgb, rgb + size_t(w) * h * 3);
        // Alpha is read as three bytes per texel, the same size as rgb, so a one-byte plane would
        // be overrun.
        if (alpha) c.alpha.assign(alpha, alpha + size_t(w) * h * 3);
        c.kind = kind;
        if (image) {
            c.hasImage = true;
            c.image = *image;
        }
        created.push_back(c);
        return int(created.size()) - 1;
    }
    int CreatePaletteTexture(const char* name, uint32_t w, uint32_t h, const uint8_t* indices, const uint8_t* palette,
                             int) override {
        paletteName = name;
        paletteSize = {w, h};
        frame.assign(indices, indices + size_t(w) * h);
        // Creation copies a full table of 256 x 4 bytes, whereas an upload copies just the count
        // it is given.
        colours.assign(palette, palette + 1024);
        return 7;
    }
    int UploadPaletteFrame(int slot, const uint8_t* indices, uint32_t w, uint32_t h, uint32_t stride,
                           const uint8_t* palette, int count) override {
        uploads++;
        lastSlot = slot;
        frame.clear();
        // Rows start stride bytes apart but only w bytes are kept: with w 30 and stride 32, row 1
        // is read from offset 32 and stored at 30.
        for (uint32_t y = 0; y < h; ++y) frame.insert(frame.end(), indices + y * stride, indices + y * stride + w);
        colours.assign(palette, palette + size_t(count) * 4);
        return 1;
    }
    std::vector<Created> created;
    std::string paletteName;
    std::pair<uint32_t, uint32_t> paletteSize;
    Bytes frame, colours;
    int uploads = 0, lastSlot = -1;
};

// Deterministic index picture.
inline Bytes Indices(uint32_t w, uint32_t h, uint32_t modulo, uint32_t seed = 0) {
    // Texels in a 2 x 2 square share a value: at (2, 2) it is 5 + 3 + seed, so modulo 4 and seed 0
    // give 0. The modulo must be 1 to 256.
    Bytes px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px[y * w + x] = uint8_t(((x / 2) * 5 + (y / 2) * 3 + seed) % modulo);
    return px;
}

// Alpha falls by one per entry from 255, apart from the entry chosen to be 0.
inline std::vector<uint32_t> Palette(size_t n, int transparentAt = -1) {
    std::vector<uint32_t> p;
    for (size_t i = 0; i < n; ++i)
        p.push_back(fixtures::Rgba(uint8_t(i * 37), uint8_t(200 - i * 11), uint8_t(i * 91),
                                   int(i) == transparentAt ? 0 : uint8_t(255 - i)));
    return p;
}

// Colour and alpha planes an indexed picture expands to.
inline void ExpectIndexedPlanes(const DecodedImage& img, const Bytes& px, const std::vector<uint32_t>& pal,
                                bool alpha) {
    ASSERT_EQ(img.rgb.size(), px.size() * 3);
    ASSERT_EQ(img.alpha.empty(), !alpha);
    for (size_t i = 0; i < px.size(); ++i) {
        // Every index must be below the palette size. A word 0x11223344 is expected as plane bytes
        // 0x22, 0x33, 0x44 and alpha 0x11.
        const uint32_t c = pal[px[i]];
        ASSERT_EQ(img.rgb[i * 3], uint8_t(c >> 16)) << i;
        ASSERT_EQ(img.rgb[i * 3 + 1], uint8_t(c >> 8)) << i;
        ASSERT_EQ(img.rgb[i * 3 + 2], uint8_t(c)) << i;
        if (alpha) {
            ASSERT_EQ(img.alpha[i * 3], uint8_t(c >> 24)) << i;
        }
    }
}

}  // namespace imagetest
