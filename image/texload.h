#pragma once
// Getting a picture file into a texture: the probe order of a texture name,
// raw colour/alpha files (".iti"), PNG pictures and ITP files, the planes
// they decode into, and halving.
#include <cstdint>
#include <vector>

#include "image/itp.h"
#include "image/texhandover.h"

class CSafeFile;

// Pictures of at most this many texels (after padding) share the file
// layer's work buffer; larger ones get blocks of their own.
constexpr uint32_t kSharedPlaneTexels = 65536;
constexpr uint32_t kSharedAlphaOffset = 196608;

// A colour plane (3 bytes a texel: blue, green, red) and an optional alpha
// plane (the alpha in all three bytes), in the shared buffer or own blocks.
class ImagePlanes {
public:
    ImagePlanes() = default;
    ~ImagePlanes() { Release(); }
    ImagePlanes(const ImagePlanes&) = delete;
    ImagePlanes& operator=(const ImagePlanes&) = delete;

    // Planes for width x height texels, cleared to 0. The caller has checked
    // the size. False when no memory is left.
    bool Allocate(uint32_t width, uint32_t height, bool withAlpha);
    void Release();
    uint8_t* rgb = nullptr;
    uint8_t* alpha = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool shared = false;
};

// Halves a plane in place in both axes (result (w/2) x (h/2) at its start).
// weights: top-left, top-right, bottom-left, bottom-right, or null for the
// plain average. 1, or 0 for a null plane.
int HalvePlane(uint8_t* plane, uint32_t width, uint32_t height, const int* weights);

// A raw image at the file's position: code, width, height, skipped words,
// colour plane and maybe an alpha plane. 1; -1 for sizes of 0 or above the
// creation limit (refused before any plane is made); 0 for a file that ends
// before its planes.
int ReadRawImage(CSafeFile& file, ImagePlanes* planes);
// A PNG file (path on disk) into planes padded to powers of two; the padding
// is black and transparent, and pixels of rows a cut file does not deliver
// repeat the last pixel read. Refused (0) when it does not decode or when a
// side exceeds the creation limit, with one line on the error stream.
int ReadPngImage(const char* path, ImagePlanes* planes);

struct TextureLoadOptions {
    const char* root1 = ".";  // the folder "%s.itp", "%s.iti", "%s.png" are looked for in
    bool halve = false;
    int kind = 0;             // kind of textures made from raw and PNG pictures
    PaletteTable* palettes = nullptr;
};

// Probes and decodes path and hands the picture to target under its base
// name: the name as given, then "<root1>/<base>.itp", "<root1>/<base>.iti",
// "./data/<path>.itp"; a name ending in "png" is read as "<root1>/<base>.png".
// Slot or -1 (-1 also when nothing opens).
int LoadTextureFile(const char* path, TextureTarget& target, const TextureLoadOptions& options);
// The same with root 1 set to the path's own folder and the file name
// lower-cased first.
int LoadTexture(const char* path, TextureTarget& target, const TextureLoadOptions& options);
// Base name of a path: after the last separator, before the last '.'.
void ExtractBaseName(char* out, size_t capacity, const char* path);

// Planes of an 8-bit palette texture: indices (linear, or 16x8-byte tiles
// when tiled) through palette (256 colours R, G, B, A). alpha is left empty
// when every palette alpha is 0xFF. False for tiles that are not whole.
bool ExpandPaletteTexture(const uint8_t* indices, const uint8_t* palette, uint32_t width, uint32_t height, int tiled,
                          std::vector<uint8_t>* rgb, std::vector<uint8_t>* alpha);
// Colours R, G, B, A to RGB565 (red from the top 5 bits into bits 11-15, and
// so on), for textures that take indices with a 16-bit palette.
void PaletteToRgb565(const uint8_t* rgba, int count, uint16_t* out);
