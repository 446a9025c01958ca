#pragma once
// The save's thumbnail: the visible screen shrunk to 160 x 90 by block
// averages, the palette logo blended into its lower left corner, as a PNG.
#include <cstdint>
#include <vector>

constexpr int kThumbWidth = 160, kThumbHeight = 90;

// Averages the visible w x h area of a capture (bytesPerPixel 2: R5G6B5, 4:
// bytes 0, 1, 2 as the three channels) into 160 x 90 x 3 bytes.
std::vector<uint8_t> ShrinkToThumbnail(const void* pixels, int bytesPerPixel, int pitchPixels, int w, int h);
// Blends a palette logo (indices, 256 RGBA palette entries) with its bottom
// row on thumbnail row 85 and its first column on column 4.
void BlendThumbnailLogo(std::vector<uint8_t>& rgb, const uint8_t* indices, const uint8_t* paletteRgba, int logoWidth,
                        int logoHeight);
// The PNG of the thumbnail (empty on failure).
std::vector<uint8_t> EncodeThumbnail(const std::vector<uint8_t>& rgb);

// The whole save icon of the running game: the last picture, the logo
// "system/logo.itp" when it is a palette image. Empty without a device.
std::vector<uint8_t> MakeSaveIcon();
