/*
 * Draws double-byte text as textured quads, keeping each rasterised line in a texture page so that
 * repeating a string costs only a quad. The print functions lead into DrawText, which cuts long
 * text into pieces for DrawLine; on a page miss, DrawLine has Rasterise fill a page through the
 * shared line buffer. Pages carry the frame tag of their last draw, so one still needed is not
 * overwritten; extra pages are added instead and swept in later frames. Load has to succeed first,
 * since measuring and drawing give 0 without a width table. Tiny, rune and button glyphs bypass
 * the pages and come straight from their sheets.
 */
#include "image/font_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "core/safefile.h"
#include "image/glyph_renderer.h"
#include "platform/fs.h"
#include "platform/alert.h"
#include "platform/text.h"

namespace {

// Widths from a scale a damaged text made huge (or not a number) stay inside
// int; the fraction is cut as an int cast does.
int Pixels(float v) {
    constexpr float kBound = float(1 << 26);
    // The negated test also catches NaN, which fails every comparison; v != v then tells it from a
    // hugely negative width and gives 0.
    if (!(v > -kBound)) return v != v ? 0 : -(1 << 26);
    return v < kBound ? int(v) : (1 << 26);
}

constexpr size_t kPlaneBytes = 32 * CFontMgr_V::kPageRows;
// One page's worth of texels, 1024 rows of 32; Rasterise clips its last glyph against this.
constexpr size_t kLineBufferTexels = 32768;
// Rasterise and PageOf have to cut at the same length, or a longer string would never match the
// page stored for it.
constexpr size_t kMaxPageText = 255;
// Page texture names "font(n)" stay within the texture manager's nine characters.
constexpr int kMaxPageNumber = 999;

void PageName(char (&name)[16], int number) { std::snprintf(name, sizeof name, "font(%d)", number); }

// Characters of double-byte text as the ANSI code page sees them: a byte of
// 0x80 or more opens a two-byte character (wide), others are ASCII.
template <typename F>
void ForEachChar(const char* text, size_t len, F&& f) {
    for (size_t i = 0; i < len && text[i];) {
        const auto b = static_cast<uint8_t>(text[i]);
        const bool wide = b >= 0x80;
        f(wide);
        // A lead byte with nothing after it still counts as wide but advances by one byte, so the
        // scan cannot step over the terminator.
        i += (wide && i + 1 < len && text[i + 1]) ? 2 : 1;
    }
}

// Clamped before the cast, because converting a float outside the range of uint8_t is undefined.
uint8_t ClampAlpha(float alpha) { return uint8_t(std::clamp(alpha * 255.0f, 0.0f, 255.0f)); }

}  // namespace

// Layout: three blocks of sixteen 32-bit words (192 bytes), a count at 192, that many 32-bit
// widths from 196, a second count, then that many bytes of page plane data. When the second count
// is bad, headers and widths are already filled but extra stays empty, so callers have to go by
// the result.
bool PspFontFile::Parse(const uint8_t* data, size_t size) {
    *this = PspFontFile{};
    if (!data || size < 200) return false;
    for (int i = 0; i < 16; ++i) {
        headerA[i] = ReadU32LE(data + 4 * i);
        headerB[i] = ReadU32LE(data + 64 + 4 * i);
        headerC[i] = ReadU32LE(data + 128 + 4 * i);
    }
    const uint32_t count1 = ReadU32LE(data + 192);
    // Computed in 64 bits so that a huge count cannot wrap past the check. The 200 covers the
    // headers and both counts.
    if (uint64_t(count1) * 4 + 200 > size) return false;
    widths.resize(count1);
    for (uint32_t i = 0; i < count1; ++i) widths[i] = ReadU32LE(data + 196 + 4 * size_t(i));
    // With 10 widths the table ends at 236, where the second count sits, and the plane data starts
    // at 240.
    const size_t at = 200 + 4 * size_t(count1);
    const uint32_t count2 = ReadU32LE(data + at - 4);
    if (count2 > size - at) return false;
    extra.assign(data + at, data + at + count2);
    // The planes of a page are read whole: a short table is padded.
    if (extra.size() < kPlaneBytes) extra.resize(kPlaneBytes, 0);
    return true;
}

CFontMgr_V::CFontMgr_V() {
    pages_.resize(kPages);
    for (int i = 0; i < kPages; ++i) pages_[size_t(i)].number = i;
    for (int i = 0; i < 16; ++i) buttonGlyph_[i] = uint32_t(i);
}

// Release hands extra pages back through sink_, so the sink has to outlive this object while such
// pages exist.
CFontMgr_V::~CFontMgr_V() { Release(); }

std::string CFontMgr_V::UserFontPath() { return plat::ExecutableDirectory() + "/user.ft"; }

void CFontMgr_V::StartOpeningFont() { GlyphRenderer::Instance().InitAsync(UserFontPath()); }

int CFontMgr_V::Init(FontDrawSink* sink, const char* fontPath, int smallId, int faceId, int runeId, int buttonId,
                     FontCfm2* messageFont) {
    smallId_ = int16_t(smallId);
    faceId_ = int16_t(faceId);
    runeId_ = int16_t(runeId);
    buttonId_ = int16_t(buttonId);
    messageFont_ = messageFont;
    Load(sink, fontPath);
    // Back to the identity mapping, so a button remapping made before Init is lost.
    for (int i = 0; i < 16; ++i) buttonGlyph_[i] = uint32_t(i);
    GlyphRenderer::Instance().Init(UserFontPath(), 16);
    return 1;
}

int CFontMgr_V::Load(FontDrawSink* sink, const char* path) {
    // Has to come before sink_ changes: the extra pages belong to the old sink and are released
    // through it.
    ReleaseExtraPages(true);
    sink_ = sink;
    fixedWidth_ = 0;
    // Stays empty unless the file parses, and that alone makes GetTextWidth and DrawText return 0.
    // A file that cannot be opened raises no alert; one that opens but reads or parses badly does.
    widthTable_.clear();
    if (path) {
        CSafeFile f;
        if (f.Open(path, "rb")) {
            std::vector<uint8_t> bytes(size_t(std::max(f.GetSize(), 0)));
            const bool read = !bytes.empty() && f.Read(bytes.data(), 1, int(bytes.size())) == int(bytes.size());
            f.Close();
            if (read && file_.Parse(bytes.data(), bytes.size())) {
                widthTable_ = file_.widths;
                // 32-bit words that wrap, as the file's own arithmetic does
                // (a damaged header must not overflow a signed sum).
                ascentOffset = int32_t(file_.headerA[1] - file_.headerB[0] - 1u);
                lineOffset = int32_t(file_.headerA[2] - file_.headerB[1] + uint32_t(ascentOffset) - 1u);
            } else {
                plat::AlertFile("damaged font file\n", path);
            }
        }
    }
    lineBuffer_.assign(kLineBufferTexels, 0);
    for (int i = 0; i < kPages; ++i) {
        char name[16];
        PageName(name, i);
        const uint8_t* plane = file_.extra.empty() ? nullptr : file_.extra.data();
        Page& p = pages_[size_t(i)];
        p = Page{};
        p.number = i;
        p.slot = sink_ ? sink_->CreatePage(name, 32, kPageRows, plane, plane) : -1;
    }
    return 1;
}

int CFontMgr_V::Release() {
    ReleaseExtraPages(true);
    widthTable_.clear();
    file_ = PspFontFile{};
    // Rasterise writes into this buffer unchecked; the emptied width table stops DrawText before
    // it gets there.
    lineBuffer_.clear();
    lineBuffer_.shrink_to_fit();
    return 1;
}

// The width table only has to be non-empty; advances come from the byte class, 16 for a wide
// character and 8 for ASCII, or the fixed width and half of it. One ASCII and one wide character
// at scaleY 1.5 and scaleX 1 give 24 x 1.5 = 36. When it returns early the outputs are left
// untouched.
float CFontMgr_V::GetTextWidth(const char* text, float scaleY, int* outWidth, int* outHeight, float scaleX) {
    if (widthTable_.empty() || !text) return 0;
    int sum = 0, chars = 0;
    ForEachChar(text, std::strlen(text), [&](bool wide) {
        // Characters after the first 1024 add no width.
        if (++chars > 1024) return;
        if (fixedWidth_)
            sum += wide ? fixedWidth_ : fixedWidth_ / 2;
        else
            sum += wide ? 16 : 8;
    });
    const float width = scaleX * (scaleY * float(sum));
    if (outWidth) *outWidth = Pixels(width);
    if (outHeight) *outHeight = Pixels(scaleY * 16);
    return width;
}

float CFontMgr_V::GetTextWidthOrZero(const char* text, float scale, int* outWidth, int* outHeight, float factor) {
    if (!text) return 0;
    return GetTextWidth(text, scale, outWidth, outHeight, factor);
}

// A page with empty text counts as free, so an empty string never matches one.
int CFontMgr_V::PageOf(const char* text) const {
    const std::string key(text, strnlen(text, kMaxPageText));
    for (size_t i = 0; i < pages_.size(); ++i)
        if (!pages_[i].text.empty() && pages_[i].text == key) return int(i);
    return -1;
}

// A frame tag of 0 never marks a page as busy; only the sink's in-flight state counts then.
bool CFontMgr_V::Busy(const Page& p, uint32_t frame) const {
    // A recorded list draws the page's texels when it is replayed, not when
    // the draw is recorded: until then the page must keep them.
    return (frame && p.frame == frame) || (sink_ && p.slot >= 0 && sink_->PageInFlight(p.slot));
}

int CFontMgr_V::ChoosePage() {
    // A free page first, else the oldest that no list still draws from.
    const uint32_t frame = FrameTag();
    int best = -1;
    for (size_t i = 0; i < pages_.size(); ++i) {
        const Page& p = pages_[i];
        if (Busy(p, frame)) continue;
        if (p.text.empty()) return int(i);
        // Strictly greater, so among pages of equal age the lowest index wins.
        if (best < 0 || p.age > pages_[size_t(best)].age) best = int(i);
    }
    // Every page is still needed: the frame gets one more rather than lose the line.
    return best >= 0 ? best : GrowPage();
}

int CFontMgr_V::GrowPage() {
    if (!sink_) return -1;
    int number = kPages;
    // Takes the lowest number not in use, since a sweep can leave gaps: with kPages and kPages + 2
    // alive, the new page becomes kPages + 1. Two pages must not share a texture name.
    while (std::any_of(pages_.begin() + kPages, pages_.end(), [&](const Page& p) { return p.number == number; }))
        ++number;
    if (number > kMaxPageNumber) return -1;
    char name[16];
    PageName(name, number);
    // Without planes the page is a glyph cache texture, which the bulk
    // releases of loaded images leave alone; its rows are written before use.
    const int slot = sink_->CreatePage(name, 32, kPageRows, nullptr, nullptr);
    if (slot < 0) return -1;
    Page p;
    p.slot = slot;
    p.number = number;
    pages_.push_back(std::move(p));
    // This is a position in pages_, not the page's number, and it holds only until
    // ReleaseExtraPages next erases an entry.
    return int(pages_.size()) - 1;
}

// With all set, busy pages go too. Otherwise a page last drawn in frame 10 survives the sweep of
// frame 11 (11 >= 11) and goes in frame 12, unless it is still in flight.
void CFontMgr_V::ReleaseExtraPages(bool all) {
    if (pages_.size() <= size_t(kPages)) return;
    const uint32_t frame = FrameTag();
    for (size_t i = kPages; i < pages_.size();) {
        const Page& p = pages_[i];
        // Kept through the next frame too, so a screen that draws this many
        // lines every frame does not rasterise them all again.
        if (!all && (Busy(p, frame) || p.frame + 1 >= frame)) {
            ++i;
            continue;
        }
        char name[16];
        PageName(name, p.number);
        if (sink_ && p.slot >= 0) sink_->ReleasePage(p.slot, name);
        // Erasing moves the next page to index i, so i is not advanced, and p is not to be used
        // after this.
        pages_.erase(pages_.begin() + std::ptrdiff_t(i));
    }
}

// Turns the text into UTF-16 and lays its glyphs one after another down the page, 16 rows for
// codes 32 to 127 and 32 rows for others. The line buffer is shared by all pages and overwritten
// each time, so the upload has to follow before another line is made.
void CFontMgr_V::Rasterise(int page, const char* text, size_t len) {
    Page& p = pages_[size_t(page)];
    p.text.assign(text, std::min(len, kMaxPageText));
    std::string utf16;
    plat::ConvertText(std::string_view(text, len), plat::CodePage::Cp936, plat::CodePage::Utf16LE, utf16);
    // The 2-bit coverage goes into the top four bits as 0, 5, 10 or 15 while the other twelve stay
    // set, so the texel is white and the quad's colour tints it.
    static const uint16_t kLevels[4] = {0x0FFF, 0x5FFF, 0xAFFF, 0xFFFF};
    GlyphRenderer& glyphs = GlyphRenderer::Instance();
    auto height = [](uint16_t c) { return (c >= 32 && c <= 127) ? 16 : 32; };
    // The line's new glyphs are made together first, shared among the glyph
    // workers: the codes the loop below lays out, no more.
    uint16_t codes[1024];
    size_t count = 0;
    // These limits mirror the layout loop below, with at standing in for rows; change both
    // together, or glyphs are made needlessly or missed.
    for (size_t k = 0, at = 0; k + 1 < utf16.size() && k / 2 < 1024 && at < 1023; k += 2) {
        codes[count] = ReadU16LE(reinterpret_cast<const uint8_t*>(utf16.data()) + k);
        at += size_t(height(codes[count++]));
    }
    glyphs.MakeGlyphs(codes, count);
    int rows = 0;
    for (size_t k = 0; k + 1 < utf16.size() && k / 2 < 1024; k += 2) {
        if (rows >= 1023) break;
        const uint16_t c = ReadU16LE(reinterpret_cast<const uint8_t*>(utf16.data()) + k);
        const int cellRows = height(c);
        GlyphCell cell{};
        glyphs.GetGlyph(c, &cell);
        // The page runs down the texture: page column i is glyph row i.
        const int fits = std::min(cellRows, int(kLineBufferTexels / 32) - rows);
        for (int j = 0; j < fits; ++j) {
            uint16_t* out = lineBuffer_.data() + size_t(rows + j) * 32;
            const int shift = (j % 4) * 2;
            // Each glyph row is 8 bytes with four pixels per byte, lowest bits first. For j = 5
            // and i = 2 that is byte 17, shifted by 2.
            for (int i = 0; i < 32; ++i) out[i] = kLevels[(cell.cell[i * 8 + j / 4] >> shift) & 3];
        }
        rows += cellRows;
    }
    // One blank row after the text, uploaded with it, so that remains of an earlier, longer line
    // do not sit right beside the last glyph.
    if (size_t(rows) * 32 < kLineBufferTexels) std::fill_n(lineBuffer_.begin() + rows * 32, 32, uint16_t(0));
    if (sink_ && p.slot >= 0) sink_->UploadRows16(p.slot, lineBuffer_.data(), std::min(rows + 1, kPageRows), 64);
    p.rows = rows;
    ++rasterised_;
}

int CFontMgr_V::DrawLine(float x, float y, const char* text, size_t len, uint32_t colour, float depth, float alpha,
                         float scaleY, float scaleX, int slant) {
    const std::string part(text, std::min(len, kMaxPageText));
    int page = PageOf(part.c_str());
    if (page < 0) {
        page = ChoosePage();
        if (page < 0) return 0;  // no texture left for another page
        Rasterise(page, part.data(), part.size());
    }
    Page& p = pages_[size_t(page)];
    p.age = 0;
    // The page just drawn ends up at age 1 and the others grow older, which is the order
    // ChoosePage picks by.
    for (Page& other : pages_) ++other.age;
    // Stamped on cache hits as well, so a later line of this frame cannot take the page over.
    p.frame = FrameTag();
    const int rows = p.rows;
    // Halved because glyphs are stored at twice their nominal size: an ASCII and a wide character
    // fill 48 rows and give 24 at scale 1, the same as GetTextWidth.
    const float width = float(Pixels(scaleX * (scaleY * float(rows)) * 0.5f));
    const float height = scaleY * 16 * 0.95f;
    if (sink_ && p.slot >= 0) {
        // The insets keep sampling off the page edges: 0.0008 of 1024 rows is about 0.8 row, 0.02
        // of 32 columns about 0.6 column.
        const float v0 = 0.0008f, v1 = float(rows) / 1024.0f - 0.0008f, u0 = 0.02f, u1 = 0.9992f;
        // Added to the top corners only, so a positive slant leans the text to the right.
        const float s = float(slant);
        // Screen x runs along the page's rows, screen y across it.
        const FontQuad q{{x + s, x + s + width, x + width, x},
                         {y, y, y + height, y + height},
                         {u0, u0, u1, u1},
                         {v0, v1, v1, v0}};
        sink_->DrawQuad(p.slot, q, colour & 0xFFFFFF, ClampAlpha(alpha), depth);
    }
    return int(width);
}

int CFontMgr_V::DrawText(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float depth,
                         float alpha, float scaleY, float scaleX, int slant) {
    if (widthTable_.empty() || file_.extra.empty() || !text) return 0;
    // Sweeps at most once per frame tag, and before this call picks a page, as erasing shifts page
    // positions.
    if (pages_.size() > size_t(kPages) && sweptFrame_ != FrameTag()) {
        ReleaseExtraPages(false);
        sweptFrame_ = FrameTag();
    }
    const size_t len = std::strlen(text);
    // A piece has at most 62 bytes: 62 printable ASCII characters or 31 two-byte ones fill 992
    // rows, within the 1024 of a page.
    if (len < 63) return DrawLine(float(x), float(y), text, len, colour, depth, alpha, scaleY, scaleX, slant);
    // Long lines: a prefix of at most 62 bytes, the rest drawn first beside it.
    const int w = fixedWidth_ ? 2 * fixedWidth_ : 16;
    size_t i = 0, count = 0, p = 0;
    while (i < len) {
        const size_t step = (uint8_t(text[i]) >= 0x80 && i + 1 < len) ? 2 : 1;
        // A tab uses up more of the budget the further it lies into a cell: with w = 16 and p = 8
        // it adds 1. At p = 0 it adds nothing, so the first character always fits and the
        // recursion always advances.
        const size_t extra = text[i] == '\t' ? (p % size_t(w)) / 8 : 0;
        if (count + step + extra >= 63) break;
        count += step + extra;
        i += step;
        p += 8 * step;
    }
    const size_t prefix = std::min<size_t>(i, 62);
    const std::string head(text, prefix);
    int headWidth = 0;
    GetTextWidth(head.c_str(), scaleY, &headWidth, nullptr, scaleX);
    const int rest = DrawText(x + headWidth, y, text + prefix, c0, c1, c2, c3, colour, depth, alpha, scaleY, scaleX, slant);
    return DrawLine(float(x), float(y), head.c_str(), prefix, colour, depth, alpha, scaleY, scaleX, slant) + rest;
}

int CFontMgr_V::Print(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float f0,
                      float alpha, float scale, float factor, int slant) {
    if (!text || !IsLoaded()) return 0;
    return DrawText(x, y, text, c0, c1, c2, c3, colour, f0, alpha, scale, factor, slant);
}

int CFontMgr_V::PrintShadow(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour, float f0,
                            float alpha, float scale, float factor, int slant) {
    if (!text) return 0;
    if (!IsLoaded()) return 0;
    // The black copy goes first so that the text lands over it. Both draws use the same string and
    // so share its pages.
    DrawText(x + 1, y + 1, text, c0, c1, c2, c3, 0xFF000000u, f0, alpha, scale, factor, slant);
    return Print(x, y, text, c0, c1, c2, c3, colour, f0, alpha, scale, factor, slant);
}

// Draws the text 13 times: eight faint copies up to 3 units out, four strong ones 1 unit out, then
// the text itself on top. The string is the same each time, so its pages are reused.
int CFontMgr_V::PrintOutlined(int x, int y, const char* text, int c0, int c1, int c2, int c3, uint32_t colour,
                              float f0, float alpha, float scale, float factor, int slant, bool whiteEdge) {
    if (!text) return 0;
    const bool wasFine = sink_ ? sink_->SetFineCoordinates(true) : true;
    // The mode was off until now, so position, scale and slant are doubled to keep their place on
    // screen: x = 10 becomes 20. The offsets below are not doubled and so count in fine units.
    if (!wasFine) {
        x *= 2;
        y *= 2;
        scale *= 2;
        slant *= 2;
    }
    const uint32_t edge = whiteEdge ? 0xFFFFFFFFu : 0xFF000000u;
    static const int kWide[8][2] = {{-3, 0}, {3, 0}, {0, -3}, {0, 3}, {2, 2}, {2, -2}, {-2, 2}, {-2, -2}};
    static const int kNear[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    // Squaring alpha makes the edge fade faster than the text: at 0.5 these copies get 0.05, the
    // near ones about 0.24 and the text 0.5.
    for (const auto& o : kWide) Print(x + o[0], y + o[1], text, c0, c1, c2, c3, edge, f0, 0.2f * alpha * alpha, scale, factor, slant);
    for (const auto& o : kNear) Print(x + o[0], y + o[1], text, c0, c1, c2, c3, edge, f0, 0.95f * alpha * alpha, scale, factor, slant);
    const int r = Print(x, y, text, c0, c1, c2, c3, colour, f0, alpha, scale, factor, slant);
    // Puts back the caller's mode; left on, it would apply to later draws that give ordinary
    // coordinates.
    if (sink_) sink_->SetFineCoordinates(wasFine);
    return r;
}

int CFontMgr_V::DrawTinyText(int x, int y, const char* text, uint32_t colour, int, float alpha) {
    if (!text) return 0;
    const size_t len = std::strlen(text);
    if (sink_ && faceId_ >= 0) {
        // The sheet is read as 6 x 6-unit cells in 8 columns for ASCII from 32.
        for (size_t i = 0; i < len; ++i) {
            const int c = uint8_t(text[i]);
            float col, row;
            // Codes 32 to 111 fill ten rows of eight cells: 'A' (65) is at column 6, row 24. Those
            // from 112 go in pairs down two more columns at 48 and 54, so 'r' (114) is at 48, 6.
            if (c < 112) {
                col = float((c % 8) * 6);
                row = float((c - 32) / 8 * 6);
            } else {
                col = (c % 2) ? 54.0f : 48.0f;
                row = float((c / 2 - 56) * 6);
            }
            const float px = float(x) + 5.0f * float(i), py = float(y);
            const float u0 = col / 64.0f, u1 = (col + 6) / 64.0f, v0 = row / 64.0f, v1 = (row + 6) / 64.0f;
            sink_->DrawQuad(faceId_, FontQuad{{px, px + 6, px + 6, px}, {py, py, py + 6, py + 6}, {u0, u1, u1, u0}, {v0, v0, v1, v1}},
                            colour & 0xFFFFFF, ClampAlpha(alpha), 0);
        }
    }
    return int(8 * len);
}

// Uses the same step of 0.7 cell per byte as the pen in DrawRuneText, so the two have to change
// together. Three letters at scale and factor 1 give 33.6, cut to 33.
int CFontMgr_V::GetRuneTextWidth(const char* text, float scale, float factor) {
    if (runeId_ < 0 || !text) return 0;
    const float w = 16 * scale;
    return Pixels(factor * w * float(std::strlen(text)) * 0.7f);
}

int CFontMgr_V::DrawRuneText(int mode, float x, float y, const char* text, uint32_t colour, float alpha, float scale,
                             float factor, int slant) {
    if (runeId_ < 0 || !text) return 0;
    const float w = 16 * scale, h = w * factor, shift = scale * float(slant) * factor;
    float pen = x;
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < len; ++i) {
        int c = uint8_t(text[i]);
        // Mode 2 shows capitals as their lower-case glyphs.
        if (mode == 2 && c >= 'A' && c <= 'Z') c += 32;
        // The sheet is a grid of 16 x 16 cells; 'a' (97) is column 1, row 6. Codes from 128 wrap
        // onto the cells of the lower 128.
        const float u0 = float(c % 16) / 16, v0 = float((c % 128) / 16) / 16;
        if (sink_)
            sink_->DrawQuad(runeId_, FontQuad{{pen + shift, pen + shift + w, pen + w, pen}, {y, y, y + h, y + h},
                                               {u0, u0 + 1.0f / 16, u0 + 1.0f / 16, u0}, {v0, v0, v0 + 1.0f / 16, v0 + 1.0f / 16}},
                            colour & 0xFFFFFF, ClampAlpha(alpha), 0);
        pen += 0.7f * w * factor;
    }
    return GetRuneTextWidth(text, scale, factor);
}

void CFontMgr_V::DrawButtonGlyph(int glyph, float x, float y, float size, float alpha) {
    if (!sink_ || buttonId_ < 0) return;
    // Cells run down each column of a 4 x 4 sheet: glyph 5 is column 1, row 1. Glyphs 14 and 15
    // show the same cell as glyph 0.
    static const float kCell[16][2] = {{0, 0},       {0, 0.25f},     {0, 0.5f},     {0, 0.75f},
                                       {0.25f, 0},   {0.25f, 0.25f}, {0.25f, 0.5f}, {0.25f, 0.75f},
                                       {0.5f, 0},    {0.5f, 0.25f},  {0.5f, 0.5f},  {0.5f, 0.75f},
                                       {0.75f, 0},   {0.75f, 0.25f}, {0, 0},        {0, 0}};
    const int g = std::clamp(glyph, 0, 15);
    const float u = kCell[g][0], v = kCell[g][1];
    sink_->DrawQuad(buttonId_, FontQuad{{x, x + size, x + size, x}, {y, y, y + size, y + size},
                                        {u, u + 0.25f, u + 0.25f, u}, {v, v, v + 0.25f, v + 0.25f}},
                    0xFFFFFF, ClampAlpha(alpha), 0);
}

void CFontMgr_V::CallIcon(int code, int x, int y, float alpha, int size) {
    // With no handler set nothing is drawn, yet the message drawer still moves its pen past the
    // icon.
    if (icon_) icon_(code, x, y, alpha, size, -1, 0);
}
