#pragma once
// ITP texture files (magic, then tagged chunks IHDR, IPAL, IMIP, IALP, IDAT,
// IEXT, IEND) and the older headerless images, decoded into planes.
#include <cstdint>

#include "image/imagedata.h"
#include "image/texhandover.h"

class CSafeFile;
class ImageStream;

// Largest side of a texture made from planes (the creation limit).
constexpr uint32_t kCreate32MaxSide = 2048;

struct ItpReadOptions {
    PaletteSource palettes;
    bool halve = false;  // the texture manager's halve flag
};

// Reads one image at the stream's position into out. 1, or 0 when it is not
// an image, its size is refused or its data is short or damaged. The
// stream is left after the image (after IEND, or at the end).
int DecodeItp(ImageStream& stream, const ItpReadOptions& options, DecodedImage* out);

// Hands a decoded image's planes and levels, once used, to the next
// picture's decoding (image/scratch.h); the image is left without them.
void GiveBackPlanes(DecodedImage* image);

// Bytes of one mip level (BC levels in whole 4x4 blocks).
uint64_t ItpLevelBytes(const PixelFormat& format, uint32_t width, uint32_t height);
// Bytes of levels first..last of a width x height image.
uint64_t ItpLevelsBytes(const PixelFormat& format, uint32_t width, uint32_t height, int first, int last);

// The reader of the texture manager: decodes the image at the file's
// position and hands it to target under name. The file is left after the
// image. Slot or -1.
int ReadItp(const char* name, CSafeFile& file, TextureTarget& target, const ItpReadOptions& options);
