#pragma once
// The save's thumbnail: the captured screen shrunk to 160 x 90 by block
// averages, the palette logo blended into its lower left corner, as a PNG.
#include <cstdint>
#include <vector>

class C3DKV2;

constexpr int kThumbWidth = 160, kThumbHeight = 90;

// The kernel's 16-bit capture buffer (R5G6B5, rows of width pixels).
struct SaveCapture {
    const uint16_t* pixels = nullptr;
    int width = 0, height = 0;
};

// Averages the visible w x h area of a capture (bytesPerPixel 2: R5G6B5, 4:
// bytes 0, 1, 2 as the three channels) into 160 x 90 x 3 bytes.
std::vector<uint8_t> ShrinkToThumbnail(const void* pixels, int bytesPerPixel, int pitchPixels, int w, int h);
// Blends a palette logo (linear indices, 256 RGBA palette entries) with its
// bottom row on thumbnail row 85 and its first column on column 4.
void BlendThumbnailLogo(std::vector<uint8_t>& rgb, const uint8_t* indices, const uint8_t* paletteRgba, int logoWidth,
                        int logoHeight);
// The capture through a texture of its own ("savecap": a save made from a
// menu screen must neither read nor release the screen's "mencap"), shrunk
// into rgb; false (rgb untouched) when there is no capture to read.
bool CaptureThumbnail(C3DKV2& kernel, const SaveCapture& capture, std::vector<uint8_t>& rgb);
// Loads the logo through the texture manager and blends it when its pixels
// are palette indices (untiled first); false when nothing was blended.
bool BlendLogoTexture(const char* path, std::vector<uint8_t>& rgb);
// The whole thumbnail as PNG into out: its size, 0 when the encoder fails.
// Without a kernel the picture stays black and has no logo.
int EncodeSaveIcon(C3DKV2* kernel, const SaveCapture& capture, const char* logoPath, uint8_t* out, int capacity);
