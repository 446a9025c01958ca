#pragma once
// The pixel format descriptor of a texture image: eight small properties
// filled from the image file's flag word. Texture objects keep the one of the
// image they were made from.
#include <cstdint>

struct PixelFormat {
    // The image reader's starting state: unset base, bit format and alpha;
    // the rest 0; revision 3.
    void ResetForRead();

    // Image flag words and legacy format codes.
    static uint32_t LegacyCodeToFlags(int32_t code);
    void SetFromFlags(uint32_t flags);
    void SetFromLegacyCode(int32_t code) { SetFromFlags(LegacyCodeToFlags(code)); }

#define PIXEL_FORMAT_FIELD(Name, member)                                \
    void Set##Name##Type(int32_t v) { member = v; }                     \
    int32_t Set##Name##TypeRet(int32_t v) { return member = v; }        \
    int32_t Get##Name##Type() const { return member; }                  \
    bool Is##Name##Type(int32_t v) const { return member == v; }        \
    bool IsNot##Name##Type(int32_t v) const { return member != v; }
    PIXEL_FORMAT_FIELD(BaseFormat, baseFormat)
    PIXEL_FORMAT_FIELD(Compression, compression)
    PIXEL_FORMAT_FIELD(PixelFormat, pixelFormat)
    PIXEL_FORMAT_FIELD(PixelBitFormat, pixelBitFormat)
    PIXEL_FORMAT_FIELD(Mipmap, mipmap)
    PIXEL_FORMAT_FIELD(UseAlpha, useAlpha)
    PIXEL_FORMAT_FIELD(MultiPlane, multiPlane)
    PIXEL_FORMAT_FIELD(ItpRevision, itpRevision)
#undef PIXEL_FORMAT_FIELD

    bool IsIndexed() const { return baseFormat >= 0 && baseFormat <= 2; }
    bool Is16Bit() const { return baseFormat == 4; }
    bool Is32Bit() const { return baseFormat == 5; }
    bool IsBlockCompressed() const { return baseFormat >= 6 && baseFormat <= 8; }
    bool IsBc() const { return IsBlockCompressed(); }
    bool IsDataCompressed() const { return compression == 1 || compression == 2; }
    bool HasMipmaps() const { return mipmap == 1; }
    bool IsPlainLayout() const { return pixelFormat == 0; }
    bool IsLayout2or4() const { return pixelFormat == 2 || pixelFormat == 4; }
    bool IsLayout3or5() const { return pixelFormat == 3 || pixelFormat == 5; }

    int GetBcType() const { return IsBlockCompressed() ? baseFormat - 5 : 0; }
    int GetBitsPerPixel() const;
    uint32_t GetColourFlag() const;
    uint32_t GetLayoutFlag() const;

    // Checks the fields against each other; messages joined into buffer (cut
    // to capacity). Returns the number of errors. With fix, offending fields
    // take their usual value.
    int Validate(char* buffer, int capacity, int* errors, int* warnings, bool fix);

    int32_t baseFormat = -1;      // 0 raw indices, 1 palette blocks, 2 CCPI, 4 16-bit, 5 32-bit, 6-8 BC1-BC3
    int32_t compression = -1;     // 1 or 2: data stored as compressed blocks
    int32_t pixelFormat = -1;     // layout: 0 linear, 1 16x8-byte tiles, 2 32x32 tiles, 3 and 4 block orders
    int32_t pixelBitFormat = -1;  // 16-bit: 1 4-4-4-4, 2 5-5-5-1, 3 5-6-5; 5 32-bit; 6 block-compressed
    int32_t mipmap = -1;
    int32_t useAlpha = -1;
    int32_t multiPlane = -1;
    int32_t itpRevision = 0;
};
