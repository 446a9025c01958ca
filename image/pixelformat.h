#pragma once
// The block-compressed pixel decoder with its Z-order block layout, beside
// the pixel format descriptor of texture images.
#include <cstddef>
#include <cstdint>

#include "gfx/pixelformat.h"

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
