#pragma once
// The shell's 2D drawing on the graphics kernel: pictures read from ITP files
// become device textures, rectangles are recorded into render list 0 as
// pre-transformed quads. Stands in for the texture manager's rectangle
// drawing until it exists.
#include <cstdint>
#include <string>
#include <vector>

#include "app/shelldraw.h"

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
