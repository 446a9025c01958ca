#pragma once
// The 2D drawing the shell's modes do (title menus, loading text):
// textured and filled rectangles in 960 x 544 logical units.
// The game installs one that records into the kernel's command list; tests
// install a recorder. Null draws nothing.
#include <cstdint>

class ShellDraw {
public:
    virtual ~ShellDraw() = default;
    // Texture id of a picture under the data root (loaded once), or -1.
    virtual int LoadTexture(const char* path) = 0;
    virtual void ReleaseTexture(int id) = 0;
    // Colour 0xRRGGBB, alpha 0..1; texture -1 fills.
    virtual void DrawRect(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          uint32_t rgb, float alpha) = 0;
    // Text in a built-in 5 x 7 face, scale in logical units per dot.
    virtual void DrawText(float x, float y, const char* text, uint32_t rgb, float scale) = 0;
    virtual void Clear(uint32_t rgb) = 0;
};

ShellDraw* GetShellDraw();
void SetShellDraw(ShellDraw* draw);
