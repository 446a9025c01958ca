#pragma once
// The pixel format descriptor of a texture image (eight small properties filled
// from the image file's flag word) and the block-compressed pixel decoder with
// its Z-order block layout.
#include <cstddef>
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

// Block sizes by BC type (1, 2, 3; anything else 0).
inline uint32_t BcBlockBytes(int type) { return type == 1 ? 8 : (type == 2 || type == 3) ? 16 : 0; }
int BcBitsPerPixel(int type);
uint32_t BcPaddedSize(int type, uint32_t size);
uint32_t BcBlockCount(int type, uint32_t width, uint32_t height);
uint32_t BcDataBytes(int type, uint32_t width, uint32_t height);

// One 4 x 4 block into 16 ARGB words (row by row).
void DecodeBcBlock(int type, const uint8_t* block, uint32_t out[16]);
// A whole picture of dataSize bytes into width x height ARGB (row stride =
// width); missing blocks decode as transparent black. Returns false for an
// unknown type or short data.
bool DecodeBcBlocks(uint32_t* argb, const uint8_t* data, uint32_t dataSize, int type, uint32_t width, uint32_t height,
                    bool flip);
// Decodes BcDataBytes of data (the caller holds them).
void DecodeBcPicture(uint32_t* argb, const uint8_t* data, int type, uint32_t width, uint32_t height);
// Z-order <-> linear block order. Stored block s lies at s x block bytes; its
// column comes from the odd bits of s, its row from the even bits. Stored
// positions outside the picture's blocks take their room in the stored data
// all the same, so unless the block grid is square (or twice as tall as
// wide) the Z-ordered data is longer than the picture: BcZOrderBytes.
uint64_t BcZOrderBytes(int type, uint32_t width, uint32_t height);
// linear holds BcDataBytes; zorderBytes is what the stored data really holds:
// a block whose stored position lies past it comes out as zero bytes.
void UnswizzleBcBlocks(uint8_t* linear, const uint8_t* zorder, size_t zorderBytes, int type, uint32_t width,
                       uint32_t height);
// Writes each block at its stored position when it lies within zorderBytes;
// the positions outside the picture are left as they are.
void SwizzleBcBlocks(uint8_t* zorder, size_t zorderBytes, const uint8_t* linear, int type, uint32_t width,
                     uint32_t height);
