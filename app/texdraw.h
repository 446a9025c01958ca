#pragma once
// The shell's 2D drawing on the texture manager: pictures are manager slots,
// rectangles go through its flat drawing, texts through the font manager.
#include <cstdint>

#include "app/shelldraw.h"

class C3DKV2;
class CTexMgr;
class CFontMgr_V;

class TexShellDraw : public ShellDraw {
public:
    explicit TexShellDraw(CTexMgr& manager) : m_(manager) {}

    int LoadTexture(const char* path) override;
    // The slot goes once the render thread cannot name it (deferred).
    void ReleaseTexture(int id) override;
    void DrawRect(int texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  uint32_t rgb, float alpha) override;
    // Scale is the height of a text line in 7ths of a logical unit.
    void DrawText(float x, float y, const char* text, uint32_t rgb, float scale) override;
    void Clear(uint32_t rgb) override;
    void SetFont(CFontMgr_V* font) { font_ = font; }

private:
    CTexMgr& m_;
    CFontMgr_V* font_ = nullptr;
};

// Manager coordinates per logical unit (960 x 544 screen) in the kernel's
// current coordinate mode.
float ManagerUnitsPerLogical(const C3DKV2* kernel, bool vertical);
