#pragma once
// What the text drawers need of the texture manager: page textures made from
// planes, 16-bit row uploads and textured quads in logical-screen units. The
// texture manager implements it; tests record it and tools rasterise it.
#include <cstdint>

struct FontQuad {
    float x[4], y[4];  // corners: top-left, top-right, bottom-right, bottom-left
    float u[4], v[4];
};

class FontDrawSink {
public:
    virtual ~FontDrawSink() = default;
    // A 32 x height texture of 16-bit 4:4:4:4 texels named name; colour and
    // alpha planes (width x height bytes each) may be null. Slot or -1.
    virtual int CreatePage(const char* name, int width, int height, const uint8_t* colourPlane,
                           const uint8_t* alphaPlane) = 0;
    // Gives back a page made by CreatePage under name, when slot still holds it.
    virtual void ReleasePage(int /*slot*/, const char* /*name*/) {}
    // True while a recorded command list that has not been released yet still
    // draws from the page: its texels must not change until then.
    virtual bool PageInFlight(int /*slot*/) const { return false; }
    // Replaces the first rows of a page with 16-bit texels (pitch in bytes).
    virtual void UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) = 0;
    // Draws a textured quad: colour 0xRRGGBB, alpha 0..255, depth as for filled rectangles.
    virtual void DrawQuad(int slot, const FontQuad& quad, uint32_t rgb, int alpha, float depth) = 0;
    // Texture id of a system sheet by name, or -1.
    virtual int FindTexture(const char* /*name*/) { return -1; }
    // Serial of the frame being recorded: a page drawn in it must survive the frame.
    virtual uint32_t FrameSerial() const = 0;
    // The kernel's fine-coordinate (half-unit) mode: returns the previous value.
    virtual bool SetFineCoordinates(bool on) { return on; }
};
