#pragma once
// What the menu windows draw through: the 2D drawing of the texture manager,
// the message renderer and the kernel's draw states and screen transform,
// behind one small interface so that a test can record the calls. Every
// coordinate is a logical 960 x 544 unit once the screen transform is set.
#include <cstdint>
#include <vector>

#include "gfx/prim2d.h"
#include "image/texmgr.h"

class C3DKV2;
class CFontMgr_V;

class MenuCanvas {
public:
    virtual ~MenuCanvas() = default;

    // The logical-screen transform (clip transform over the window and 2D
    // coordinates in logical units). Save returns a token Restore takes back.
    virtual int SaveTransform() = 0;
    virtual void SetScreenTransform() = 0;
    virtual void RestoreTransform(int token) = 0;
    // The screen transform moved up by dy clip units, so that a picture laid
    // out from the bottom keeps its place in a taller window. A canvas
    // without a clip transform takes the plain one.
    virtual void SetRaisedScreenTransform(float dy) {
        (void)dy;
        SetScreenTransform();
    }
    // Blend mode 0 normal, 1 additive, 2 the third mode; the previous is returned.
    virtual int GetBlend() = 0;
    virtual int SetBlend(int mode) = 0;
    // Alpha test on with a reference, or off; the previous reference is
    // returned, 0 when the test was off.
    virtual int SetAlphaTest(int on, int reference) = 0;

    // Texture size in texels, -1 for a negative or empty slot.
    virtual int TextureWidth(int slot) = 0;
    virtual int TextureHeight(int slot) = 0;
    // "system/menucom.itp" (cursor corners, scroll thumb) and the white texture.
    virtual int MenuComTexture() = 0;
    virtual int WhiteTexture() = 0;

    // One textured quad, texture coordinates as fractions; colour modulates,
    // added is added to the texels.
    virtual void SpriteQuad(int slot, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                            float alpha, float rotation, uint32_t colour, uint32_t added) = 0;
    // A three- or nine-slice record (texel coordinates).
    virtual void SpriteCell(int slot, const SliceRecord& record, float alpha, uint32_t colour) = 0;
    virtual void FillRectInt(int x0, int y0, int x1, int y1, uint32_t argb, float alpha) = 0;
    // Strips of `primitives` triangles (primitives + 2 vertices), the vertex
    // colours modulated by colour; the textured form takes texel coordinates.
    virtual void ColourStrip(Vertex2D* vertices, int primitives, uint32_t colour) = 0;
    virtual void TexturedStrip(int slot, TexVertex2D* vertices, int primitives, uint32_t colour) = 0;

    // Mark-up text: its width (and line count) at a size, and drawing it.
    virtual int MeasureText(const char* text, int size, float scale, int* width, int* lines) = 0;
    virtual void Text(int x, int y, const char* text, int size, float alpha, float scale, uint32_t colour,
                      int style) = 0;
    virtual void SetFixedPitch(int advance) = 0;
};

// The canvas over the real kernel, the process's texture manager and a font
// manager (null: texts are measured as empty and not drawn).
class DeviceMenuCanvas : public MenuCanvas {
public:
    DeviceMenuCanvas(C3DKV2* kernel, CFontMgr_V* fonts, int menuComTexture = -1, int whiteTexture = -1);
    ~DeviceMenuCanvas() override;
    DeviceMenuCanvas(const DeviceMenuCanvas&) = delete;
    DeviceMenuCanvas& operator=(const DeviceMenuCanvas&) = delete;
    void Bind(C3DKV2* kernel, CFontMgr_V* fonts, int menuComTexture, int whiteTexture);

    int SaveTransform() override;
    void SetScreenTransform() override;
    void RestoreTransform(int token) override;
    void SetRaisedScreenTransform(float dy) override;
    int GetBlend() override;
    int SetBlend(int mode) override;
    int SetAlphaTest(int on, int reference) override;
    int TextureWidth(int slot) override;
    int TextureHeight(int slot) override;
    int MenuComTexture() override { return menuCom_; }
    int WhiteTexture() override { return white_; }
    void SpriteQuad(int slot, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                    float alpha, float rotation, uint32_t colour, uint32_t added) override;
    void SpriteCell(int slot, const SliceRecord& record, float alpha, uint32_t colour) override;
    void FillRectInt(int x0, int y0, int x1, int y1, uint32_t argb, float alpha) override;
    void ColourStrip(Vertex2D* vertices, int primitives, uint32_t colour) override;
    void TexturedStrip(int slot, TexVertex2D* vertices, int primitives, uint32_t colour) override;
    int MeasureText(const char* text, int size, float scale, int* width, int* lines) override;
    void Text(int x, int y, const char* text, int size, float alpha, float scale, uint32_t colour,
              int style) override;
    void SetFixedPitch(int advance) override;

private:
    struct Saved;
    C3DKV2* kernel_;
    CFontMgr_V* fonts_;
    int menuCom_, white_;
    std::vector<Saved>* saved_;
};

// The canvas of the running game (its kernel, fonts and system textures);
// null without a global object.
MenuCanvas* GameMenuCanvas();
