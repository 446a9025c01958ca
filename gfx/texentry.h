#pragma once
// The texture object of one texture-manager slot: the device texture, how it
// was made (so it can be made again after a lost device), the copies that
// re-colouring and pixel access need, and its binding to a texture stage as
// render commands.
//
// Kinds: 0 image in system memory with a device copy made on first draw;
// 1, 2, 5, 6, 8 render targets; 3, 4, 7 16-bit screen copies; 9 empty 4:4:4:4
// glyph page; 10..12 images decoded from BC1..BC3.
#include <cstdint>

#include "gfx/pixelformat.h"
#include "gfx/rendercmd.h"
#include "platform/gpu_device.h"

class C3DKV2;
class VramTexturePool;

// The texture cache the objects register with (set by the texture manager).
extern VramTexturePool* g_vramTexturePool;

struct TexEntry : PendingUse {
    TexEntry();
    ~TexEntry();
    TexEntry(const TexEntry&) = delete;
    TexEntry& operator=(const TexEntry&) = delete;

    // Checked creation (sides 1..4096), copies of the planes for kind 0 while
    // the kernel's no-copy switch is off, then CreateTex. 1 or 0.
    int Create(int width, int height, const uint8_t* colour, const uint8_t* alpha, int kind);
    // 32-bit system-memory texture (sides 1..2048) from planes. 1 or 0.
    int Create32(int width, int height, const uint8_t* colour, const uint8_t* alpha, int kind);
    int CreateFromRGB(int width, int height, const uint8_t* colour, const uint8_t* alpha);
    // Releases the device objects. A texture that recorded commands still
    // name raises "arien"; its device objects are then kept until no list
    // can replay them any more.
    int Release();
    int FreeBuffers();
    int ReleaseDevice();
    int Recreate();
    int BindStage0() { return Bind(0); }
    int BindStage1() { return Bind(1); }
    int UploadRows16(int firstRow, int width, int endRow, int stride, const void* source);
    int UploadIndexed8(int x0, int y0, int x1, int y1, int stride, const uint8_t* source, const uint16_t* palette16);
    int UploadRGB24(int y0, int y1, int rowBytes, const uint8_t* source);
    int BeginRenderTarget(int width, int height);
    // A 256 x 256 render target into 196,608 bytes of blue, green, red.
    int CopyToRGB888(uint8_t* out);

    bool InUse() const { return texture != nullptr; }
    // Surface format of level 0 (FMT_UNKNOWN when none).
    plat::gpu::Format SurfaceFormat() const;
    // Bytes the texture really takes in its own format.
    int64_t ByteSize() const;

    plat::gpu::Texture* texture = nullptr;
    plat::gpu::Surface* surface = nullptr;
    int32_t vramSlot = -1;
    int32_t width = 0, height = 0;
    int32_t paletteIndex = -1;
    int32_t paletteCount = 0;
    int32_t bitsPerPixel = 0;
    int32_t extraMips = 0, mipValue = 0;
    uint8_t renderTargetKind = 0;
    uint8_t systemKind = 0;
    uint8_t sourceLayout = 0;
    uint32_t lastBoundFrame = 0;
    uint8_t* alphaCopy = nullptr;  // "m_al"
    uint8_t* rgbCopy = nullptr;    // "m_rgb"
    uint8_t* paletteCopy = nullptr;
    uint8_t* indexCopy = nullptr;
    int32_t hasAlpha = 0;
    int32_t createWidth = 0, createHeight = 0;
    int32_t kind = 0;
    PixelFormat format;
    // Pixels locked through the texture manager (pixel access refuses a second lock).
    uint8_t locked = 0;

private:
    int Bind(int stage);
};

// Makes the device texture of an entry by kind (see the header). 1 or 0;
// 1 without doing anything while no device exists.
int CreateTex(TexEntry* entry, int width, int height, const uint8_t* colour, const uint8_t* alpha, int kind);
// Frees device objects whose release had to wait for the command lists.
void CollectDeferredTextureReleases();
int DeferredTextureReleaseCount();

int64_t CalcTextureBytes(int width, int height, int levels, int bitsPerPixel);
// 2 x 2 reduction of a 3-byte plane in place (weights: top-left, top-right,
// bottom-left, bottom-right, or null for the plain mean).
int HalveImage(TexEntry* entry, uint8_t* plane, int width, int height, const int* weights);
void PaddingPixel(uint8_t* image, int width, int rows, int bitsPerPixel, int newWidth);
inline int NoOpTextureStub() { return 1; }
