#include "image/glyph_renderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/alert.h"

GlyphRenderer& GlyphRenderer::Instance() {
    static GlyphRenderer renderer;
    return renderer;
}

void GlyphRenderer::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

bool GlyphRenderer::Init(const std::string& fontPath, int /*size*/) {
    Release();
    std::string error;
    if (!face_.Open(fontPath, 32, &error)) {
        const plat::FontChoice system = plat::FindCjkFont();
        if (system.path.empty() || !face_.Open(system.path, 32, &error, system.index)) {
            plat::Alert(error.empty() ? "FT_New_Face failed (there is probably a problem with your font file)"
                                      : error.c_str());
            return false;
        }
    }
    ascender_ = face_.Ascender();
    ready_ = std::make_unique<uint8_t[]>(kCodes / 8);
    slot_.reset(new uint16_t[kCodes]);
    metrics_.reserve(kChunkCells);
    rasterised_ = 0;
    return true;
}

void GlyphRenderer::Release() {
    face_.Close();
    chunks_.clear();
    metrics_ = {};
    slot_.reset();
    ready_.reset();
}

int GlyphRenderer::GetGlyph(uint16_t code, GlyphCell* out) {
    static const uint8_t kEmpty[kCellBytes] = {};
    if (!ready_) {
        *out = GlyphCell{kEmpty, {0, 0, 0, 0}};
        return 1;
    }
    if (ready_[code / 8] & (1u << (code % 8))) {
        const uint32_t s = slot_[code];
        *out = GlyphCell{chunks_[s / kChunkCells].get() + size_t(s % kChunkCells) * kCellBytes, metrics_[s]};
        return 1;
    }
    const uint32_t s = uint32_t(metrics_.size());
    if (s % kChunkCells == 0) {
        uint8_t* chunk = static_cast<uint8_t*>(std::calloc(size_t(kChunkCells) * kCellBytes, 1));
        if (!chunk) {
            *out = GlyphCell{kEmpty, {0, 0, 0, 0}};
            return 1;
        }
        chunks_.emplace_back(chunk);
    }
    metrics_.push_back({});
    slot_[code] = uint16_t(s);
    ready_[code / 8] |= uint8_t(1u << (code % 8));
    uint8_t* cell = chunks_.back().get() + size_t(s % kChunkCells) * kCellBytes;
    GlyphMetrics& m = metrics_.back();
    {
        plat::GlyphBitmap bm;
        // A glyph the rasteriser cannot make keeps its empty cell.
        // Text lays the codes 32..127 in half-width cells of 16 columns: their
        // glyphs are fitted to them, whatever widths the font gives its letters.
        if (face_.Render(code, &bm, nullptr, (code >= 32 && code <= 127) ? kHalfWidth : 0)) {
            ++rasterised_;
            const int top = ascender_ - bm.top;
            m = GlyphMetrics{int8_t(top), int8_t(bm.left), uint8_t(bm.width), uint8_t(bm.rows)};
            // Only the part of the bitmap that falls inside the cell is copied.
            const int r0 = std::max(0, top), r1 = std::min(32, top + bm.rows);
            const int c0 = std::max(0, bm.left), c1 = std::min(32, bm.left + bm.width);
            for (int r = r0; r < r1; ++r) {
                const uint8_t* src = bm.coverage.data() + size_t(r - top) * size_t(bm.width);
                uint8_t* row = cell + r * 8;
                for (int c = c0; c < c1; ++c) row[c / 4] |= uint8_t((src[c - bm.left] >> 6) << ((c % 4) * 2));
            }
        }
    }
    *out = GlyphCell{cell, m};
    return 1;
}
