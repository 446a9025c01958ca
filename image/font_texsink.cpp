/*
 * Carries the text drawers' page and quad requests to the texture manager, which owns the textures
 * and the frame state; the sink itself holds only a reference to it. Slots returned by CreatePage
 * are what the upload, draw and release calls take, and quads arrive with 0..1 texture coordinates
 * that are scaled here to the slot's size.
 */
#include "image/font_texsink.h"

#include <vector>

#include "gfx/kernel.h"
#include "image/texmgr.h"

int TexFontSink::CreatePage(const char* name, int width, int height, const uint8_t* colourPlane,
                            const uint8_t* alphaPlane) {
    if (width <= 0 || height <= 0) return -1;
    if (!colourPlane && !alphaPlane) return m_.CreateTexture(name, width, height, nullptr, nullptr, 9);
    // One byte a texel in the planes; the creators take three.
    const size_t n = size_t(width) * height;
    // A plane that is not given stays 0xFF: white colour or full opacity.
    std::vector<uint8_t> rgb(n * 3, 0xFF), alpha(n * 3, 0xFF);
    for (size_t i = 0; i < n; ++i) {
        if (colourPlane) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = colourPlane[i];
        if (alphaPlane) alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = alphaPlane[i];
    }
    return m_.CreateTexture(name, width, height, rgb.data(), alpha.data(), 0);
}

void TexFontSink::ReleasePage(int slot, const char* name) {
    // A slot freed behind the font's back may hold another texture by now.
    if (slot >= 0 && name && m_.FindByName(name) == slot) m_.ReleaseTexture(slot, 1);
}

// A slot without an entry counts as not in flight.
bool TexFontSink::PageInFlight(int slot) const {
    const TexEntry* e = m_.Entry(slot);
    return e && e->pendingUses.load(std::memory_order_acquire) != 0;
}

void TexFontSink::UploadRows16(int slot, const uint16_t* texels, int rows, int pitch) {
    m_.UploadRows16(slot, 0, m_.GetWidth(slot), rows, pitch, texels);
}

void TexFontSink::DrawQuad(int slot, const FontQuad& q, uint32_t rgb, int alpha, float depth) {
    if (!m_.IsUsed(slot)) return;
    const float w = float(m_.GetWidth(slot)), h = float(m_.GetHeight(slot));
    const float d = depth < 0 ? 0 : depth > 1 ? 1 : depth;
    // Depth is turned round for the vertex: 0 gives 65535, 0.25 gives 49151 and 1 gives 0. The
    // clamp above keeps the value within 16 bits.
    const uint16_t dw = uint16_t(static_cast<int>(65535.0f * (1.0f - d)));
    const uint8_t a = uint8_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    TexVertex2D v[6];
    // Two triangles share the diagonal from top-right (1) to bottom-left (3).
    static const int kOrder[6] = {0, 1, 3, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        const int c = kOrder[i];
        // Texel coordinates; the flat drawing adds the half-texel offset.
        v[i] = {q.u[c] * w - 0.5f, q.v[c] * h - 0.5f, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a,
                q.x[c], q.y[c], dw, 0};
    }
    m_.DrawTexturedPrims2D(slot, v, 2, 0, 0);
}

int TexFontSink::FindTexture(const char* name) { return m_.FindByName(name); }

uint32_t TexFontSink::FrameSerial() const { return m_.Kernel() ? m_.Kernel()->frameSerial : 0; }

bool TexFontSink::SetFineCoordinates(bool on) {
    C3DKV2* k = m_.Kernel();
    // With no kernel the argument comes back as the previous value, and nothing is stored.
    if (!k) return on;
    const bool was = k->unscaledCoords != 0;
    k->unscaledCoords = on ? 1 : 0;
    return was;
}
