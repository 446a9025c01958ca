#pragma once
// The eight words that say how an image's pixels are coded, filled from an
// image file's header chunks or flag word. Only what the image readers need;
// the validator and the block decoders of the texture code come with it later.
#include <cstdint>

struct PixelFormat {
    int32_t baseFormat = -1;      // 0 raw indices, 1 palette blocks, 2 CCPI, 4 16-bit, 5 32-bit, 6-8 BC1-BC3
    int32_t compression = -1;     // 1 or 2: data stored as compressed blocks
    int32_t pixelFormat = -1;     // layout: 0 linear, 1 16x8-byte tiles, 2 32x32 tiles, 3 and 4 block orders
    int32_t pixelBitFormat = -1;  // 16-bit: 1 4-4-4-4, 2 5-5-5-1, 3 5-6-5; 5 32-bit; 6 block-compressed
    int32_t mipmap = -1;
    int32_t useAlpha = -1;
    int32_t multiPlane = -1;
    int32_t itpRevision = 0;

    // The reader's starting state: unset base, bit format and alpha; the
    // rest 0; revision 3.
    void ResetForRead();
    void SetFromFlags(uint32_t flags);
    void SetFromLegacyCode(int32_t code) { SetFromFlags(LegacyCodeToFlags(code)); }
    // 999..1006 to their flag words; a negative value or one with bit 30 is
    // already a flag word; anything else 0.
    static uint32_t LegacyCodeToFlags(int32_t code);

    bool IsIndexed() const { return baseFormat >= 0 && baseFormat <= 2; }
    bool Is16Bit() const { return baseFormat == 4; }
    bool Is32Bit() const { return baseFormat == 5; }
    bool IsBlockCompressed() const { return baseFormat >= 6 && baseFormat <= 8; }
    bool IsDataCompressed() const { return compression == 1 || compression == 2; }
    bool HasMipmaps() const { return mipmap == 1; }
    bool IsPlainLayout() const { return pixelFormat == 0; }
    int GetBcType() const { return IsBlockCompressed() ? baseFormat - 5 : 0; }
    int GetBitsPerPixel() const;
};

// Bytes of a 4x4 block of BC type 1..3 (0 otherwise).
inline uint32_t BcBlockBytes(int bcType) { return bcType == 1 ? 8 : (bcType == 2 || bcType == 3) ? 16 : 0; }
// Z-ordered blocks to row-major order; blocks outside the picture are skipped
// in the stored order. Both buffers hold (w/4) x (h/4) blocks (w, h padded to 4).
void UnswizzleBcBlocks(uint8_t* linear, const uint8_t* zordered, int bcType, uint32_t width, uint32_t height);
void SwizzleBcBlocks(uint8_t* zordered, const uint8_t* linear, int bcType, uint32_t width, uint32_t height);
// Decodes a block-compressed picture into A8R8G8B8 (row stride = width).
void DecodeBcPicture(uint32_t* argb, const uint8_t* data, int bcType, uint32_t width, uint32_t height);
