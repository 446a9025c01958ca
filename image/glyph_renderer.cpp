#include "image/glyph_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/alert.h"

GlyphRenderer& GlyphRenderer::Instance() {
    static GlyphRenderer renderer;
    return renderer;
}

void GlyphRenderer::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

GlyphRenderer::~GlyphRenderer() { JoinOpener(); }

bool GlyphRenderer::OpenFace(const std::string& fontPath, plat::FontFace* face, std::string* error) {
    if (!face->Open(fontPath, 32, error)) {
        const plat::FontChoice system = plat::FindCjkFont();
        if (system.path.empty() || !face->Open(system.path, 32, error, system.index)) return false;
    }
    // The face's first glyph runs the font's set-up programs for the size:
    // done here, the first page of text does not pay for it.
    plat::GlyphBitmap warm;
    face->Render(' ', &warm);
    return true;
}

void GlyphRenderer::JoinOpener() {
    if (opener_.joinable()) opener_.join();
}

void GlyphRenderer::InitAsync(const std::string& fontPath) {
    JoinOpener();
    pendingFace_ = std::make_unique<plat::FontFace>();
    pendingPath_ = fontPath;
    pendingError_.clear();
    pendingOpened_ = false;
    opener_ = std::thread([this] { pendingOpened_ = OpenFace(pendingPath_, pendingFace_.get(), &pendingError_); });
}

bool GlyphRenderer::Init(const std::string& fontPath, int /*size*/) {
    Release();
    std::string error;
    std::unique_ptr<plat::FontFace> face;
    bool opened = false;
    if (pendingFace_ && pendingPath_ == fontPath) {
        face = std::move(pendingFace_);
        opened = pendingOpened_;
        error = pendingError_;
    } else {
        face = std::make_unique<plat::FontFace>();
        opened = OpenFace(fontPath, face.get(), &error);
    }
    pendingFace_.reset();
    if (!opened) {
        plat::Alert(error.empty() ? "FT_New_Face failed (there is probably a problem with your font file)"
                                  : error.c_str());
        return false;
    }
    face_ = std::move(face);
    ascender_ = face_->Ascender();
    ready_ = std::make_unique<uint8_t[]>(kCodes / 8);
    slot_.reset(new uint16_t[kCodes]);
    metrics_.reserve(kChunkCells);
    rasterised_ = 0;
    return true;
}

void GlyphRenderer::Release() {
    // A face still being opened is kept for the Init that asks for it.
    JoinOpener();
    face_.reset();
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
        plat::GlyphView bm;
        // A glyph the rasteriser cannot make keeps its empty cell.
        // Text lays the codes 32..127 in half-width cells of 16 columns: their
        // glyphs are fitted to them, whatever widths the font gives its letters.
        if (face_->RenderView(code, &bm, nullptr, (code >= 32 && code <= 127) ? kHalfWidth : 0)) {
            ++rasterised_;
            const int top = ascender_ - bm.top;
            m = GlyphMetrics{int8_t(top), int8_t(bm.left), uint8_t(bm.width), uint8_t(bm.rows)};
            // Only the part of the bitmap that falls inside the cell is kept,
            // a row at a time: its columns laid out on the cell's 32, then
            // four to a byte.
            const int r0 = std::max(0, top), r1 = std::min(32, top + bm.rows);
            const int c0 = std::max(0, bm.left), c1 = std::min(32, bm.left + bm.width);
            if (bm.coverage && c0 < c1)
                for (int r = r0; r < r1; ++r) {
                    uint8_t line[32] = {};
                    std::memcpy(line + c0, bm.coverage + ptrdiff_t(r - top) * bm.pitch + (c0 - bm.left), size_t(c1 - c0));
                    uint8_t* row = cell + r * 8;
                    for (int k = 0; k < 8; ++k) {
                        const uint8_t* p = line + k * 4;
                        row[k] = uint8_t((p[0] >> 6) | ((p[1] >> 6) << 2) | ((p[2] >> 6) << 4) | ((p[3] >> 6) << 6));
                    }
                }
        }
    }
    *out = GlyphCell{cell, m};
    return 1;
}
