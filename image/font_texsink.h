#pragma once
// The text drawers' sink over the texture manager: page textures as manager
// slots, row uploads into them and glyph quads through the flat drawing.
#include "image/font_sink.h"

class CTexMgr;

class TexFontSink final : public FontDrawSink {
public:
    explicit TexFontSink(CTexMgr& manager) : m_(manager) {}
    int CreatePage(const char* name, int width, int height, const uint8_t* colourPlane,
                   const uint8_t* alphaPlane) override;
    void ReleasePage(int slot, const char* name) override;
    bool PageInFlight(int slot) const override;
    void UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) override;
    void DrawQuad(int slot, const FontQuad& quad, uint32_t rgb, int alpha, float depth) override;
    int FindTexture(const char* name) override;
    uint32_t FrameSerial() const override;
    bool SetFineCoordinates(bool on) override;

private:
    CTexMgr& m_;
};
