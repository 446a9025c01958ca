#pragma once
// The shell's 2D drawing on the graphics kernel: pictures read from ITP files
// become device textures, rectangles are recorded into render list 0 as
// pre-transformed quads. Stands in for the texture manager's rectangle
// drawing until it exists.
#include <cstdint>
#include <string>
#include <vector>

#include "app/shelldraw.h"
#include "image/font_sink.h"

class C3DKV2;
namespace plat::gpu {
class Texture;
}

// Decodes an ITP picture read through the file layer into 0xAARRGGBB texels.
bool ReadItpPicture(const char* path, uint32_t* width, uint32_t* height, std::vector<uint32_t>* texels);

class KernelShellDraw : public ShellDraw {
public:
    explicit KernelShellDraw(C3DKV2& kernel) : kernel_(kernel) {}
    ~KernelShellDraw() override;

    int LoadTexture(const char* path) override;
    void ReleaseTexture(int id) override;
    // The device texture goes once the render thread cannot name it (deferred).
    void DestroyTexture(int id);
    void DrawRect(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  uint32_t rgb, float alpha) override;
    void DrawText(float x, float y, const char* text, uint32_t rgb, float scale) override;
    void Clear(uint32_t rgb) override;
    // Makes a texture of texels (the movie texture); id or -1.
    int CreateTexture(const char* name, uint32_t width, uint32_t height, const uint32_t* texels);
    plat::gpu::Texture* Texture(int id) const;
    // A texture-mapped quad: corners top-left, top-right, bottom-right,
    // bottom-left in logical units, uv 0..1, colour 0xAARRGGBB.
    void DrawQuad(int texture, const float x[4], const float y[4], const float u[4], const float v[4],
                  uint32_t argb);
    // A loaded picture whose path ends with name, or -1.
    int FindByName(const char* name) const;
    // Replaces the first rows of a texture with 0xAARRGGBB texels.
    void UploadRows(int id, const uint32_t* texels, int width, int rows);
    void ReleaseAll();

private:
    struct Entry {
        std::string name;
        plat::gpu::Texture* texture = nullptr;
        int refs = 0;
    };
    C3DKV2& kernel_;
    std::vector<Entry> textures_;
};

// The text drawers' side of the shell's drawing: glyph pages as device
// textures (4:4:4:4 texels widened to 32 bits), quads through the kernel.
class KernelFontSink : public FontDrawSink {
public:
    KernelFontSink(KernelShellDraw& draw, C3DKV2& kernel) : draw_(draw), kernel_(kernel) {}
    int CreatePage(const char* name, int width, int height, const uint8_t* colourPlane,
                   const uint8_t* alphaPlane) override;
    void UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) override;
    void DrawQuad(int slot, const FontQuad& quad, uint32_t rgb, int alpha, float depth) override;
    int FindTexture(const char* name) override { return draw_.FindByName(name); }
    uint32_t FrameSerial() const override;

private:
    KernelShellDraw& draw_;
    C3DKV2& kernel_;
    std::vector<uint32_t> scratch_;
    std::vector<std::pair<int, int>> pageSizes_;  // slot -> width
};
