#pragma once
// What the image readers hand to the texture manager, and the narrow set of
// texture-manager calls they make. The readers produce plain pixel data; a
// TextureTarget puts it into a slot. The texture manager implements this
// interface.
#include <array>
#include <cstdint>
#include <vector>

#include "image/pixelformat.h"

// One decoded image, level 0 expanded into planes.
struct DecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int kind = 0;  // texture kind: 0, or 10..12 for images decoded from BC1..BC3
    int bitsPerPixel = 0;
    PixelFormat format;
    int sourceLayout = 0;  // layout flag of the slot (0 once converted)
    // Colour plane: 3 bytes per texel, blue, green, red; alpha plane: the
    // alpha in all three bytes, empty when the image has none.
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> alpha;
    // Indexed images: palette (R, G, B, A), its count and table index, and
    // the linear indices of level 0.
    bool indexed = false;
    int paletteCount = 0;
    int paletteIndex = -1;
    std::array<uint8_t, 1024> palette{};
    std::vector<uint8_t> indices;
    // Every level read, linear after conversion (32-bit texels for BC
    // images), level 0 first.
    int extraLevels = 0;
    std::vector<uint8_t> levels;

    // Texel of the planes as 0xAARRGGBB (alpha 0xFF without an alpha plane).
    uint32_t ArgbAt(uint32_t x, uint32_t y) const;
};

class TextureTarget {
public:
    virtual ~TextureTarget() = default;
    // A 32-bit texture of kind from planes (alpha may be null) into a slot
    // named name; image carries the rest of an ITP image (palette and index
    // copies, descriptor), null for raw and PNG pictures. Slot or -1.
    virtual int CreateTexture32(const char* name, uint32_t width, uint32_t height, const uint8_t* rgb,
                                const uint8_t* alpha, int kind, const DecodedImage* image) = 0;
    // An 8-bit palette texture (indices width x height, palette 256 x R, G,
    // B, A; tiled: indices in 16x8-byte tiles). Slot or -1.
    virtual int CreatePaletteTexture(const char* name, uint32_t width, uint32_t height, const uint8_t* indices,
                                     const uint8_t* palette, int tiled) = 0;
    // New indices (rows of stride bytes) and colours for a palette texture.
    // 1, or 0 when the slot cannot take them.
    virtual int UploadPaletteFrame(int slot, const uint8_t* indices, uint32_t width, uint32_t height,
                                   uint32_t stride, const uint8_t* palette, int count) = 0;
};

// The texture manager (CTexMgr, image/texmgr.h) is the target the game uses.
