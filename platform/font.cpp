/*
 * Opens a font with FreeType, renders single glyphs to 8-bit coverage, and asks fontconfig for a
 * font that covers Chinese. Opening maps the file, builds a FreeType library and face over it, and
 * stores them only when every step has worked. Each render loads the glyph into the face's one
 * slot, narrowed if a cell width is given, then makes pixels: a view of the slot, a packed copy,
 * or a direct write into a caller's window. The render methods are const yet share that slot, so
 * two threads must not render through one object at once.
 */
#include "platform/font.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace plat {

namespace {
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

// The whole file mapped with its page-table entries made at once: glyphs
// read from a lazily faulted mapping paid one page fault each the first
// time, which made the first page of text cost half again as much.
void* MapWhole(const std::string& path, size_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* p = nullptr;
    // An empty file is left out because mmap refuses a length of 0.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) p = nullptr;
        *size = size_t(st.st_size);
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed. Null is not final for the caller:
    // OpenFaceOf then lets FreeType open the path itself.
    return p;
}
}  // namespace

FontFace::~FontFace() { Close(); }

bool FontFace::Open(const std::string& path, int pixelHeight, std::string* error, int faceIndex) {
    Close();
    size_t size = 0;
    void* data = MapWhole(path, &size);
    return OpenFaceOf(path, pixelHeight, faceIndex, data, size, true, error);
}

// Builds a separate library and face over the mapping the other font already has. This object does
// not own that mapping, so the other one must stay open for as long as this one is used.
bool FontFace::OpenLike(const FontFace& other, std::string* error) {
    Close();
    if (!other.IsOpen()) {
        if (error) *error = "no font to open again";
        return false;
    }
    return OpenFaceOf(other.path_, other.pixelHeight_, other.faceIndex_, other.data_, other.dataSize_, false, error);
}

// Takes over data when ownsData is set, and so unmaps it on every failure. Members are written
// only at the end, which leaves the object closed, as the callers made it, when a step fails.
bool FontFace::OpenFaceOf(const std::string& path, int pixelHeight, int faceIndex, void* data, size_t size,
                          bool ownsData, std::string* error) {
    auto unmap = [&] {
        if (data && ownsData) ::munmap(data, size);
    };
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        unmap();
        if (error) *error = "FT_Init_FreeType failed";
        return false;
    }
    FT_Face face = nullptr;
    const FT_Error opened = data ? FT_New_Memory_Face(lib, static_cast<const FT_Byte*>(data), FT_Long(size),
                                                      FT_Long(faceIndex), &face)
                                 : FT_New_Face(lib, path.c_str(), FT_Long(faceIndex), &face);
    if (opened != 0) {
        unmap();
        FT_Done_FreeType(lib);
        if (error) *error = "FT_New_Face failed (there is probably a problem with your font file)";
        return false;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
        // FreeType reads the mapped bytes for as long as the face lives, so the face goes before
        // the memory does.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        unmap();
        if (error) *error = "font has no Unicode map or cannot be scaled";
        return false;
    }
    library_ = lib;
    face_ = face;
    data_ = data;
    dataSize_ = size;
    ownsData_ = ownsData && data;
    path_ = path;
    pixelHeight_ = pixelHeight;
    faceIndex_ = faceIndex;
    return true;
}

// Releases in dependency order: the face, the library that made it, then the bytes both read, if
// owned. Clearing the pointers makes a second call harmless.
void FontFace::Close() {
    if (face_) FT_Done_Face(Face(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    if (data_ && ownsData_) ::munmap(data_, dataSize_);
    face_ = nullptr;
    library_ = nullptr;
    data_ = nullptr;
    dataSize_ = 0;
    ownsData_ = false;
}

// Metrics are in 1/64 pixel, so 1216 gives 19.
int32_t FontFace::Ascender() const { return face_ ? int32_t(Face(face_)->size->metrics.ascender >> 6) : 0; }

// Leaves the glyph in the face's slot for the caller to render. A code point the font lacks has
// index 0, which loads the font's missing-glyph shape instead of failing. With fitWidth above 0, a
// glyph that is too wide or starts left of its origin is loaded a second time, narrowed or
// shifted.
bool FontFace::LoadGlyph(uint32_t codePoint, int fitWidth, std::string* error) const {
    FT_Face face = Face(face_);
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    auto fail = [&](const char* text) {
        if (error) *error = text;
        return false;
    };
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return fail("FT_Load_Glyph failed");
    if (fitWidth > 0) {
        // 26.6 units; an eighth of a pixel spare keeps rounding inside the cell.
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        const double left = double(std::min<FT_Pos>(m.horiBearingX, 0));
        // The extent runs from the leftmost ink, or the origin, to the further of the advance and
        // the ink's right edge. With fitWidth 10 the room is 632; ink from -32 and an advance of
        // 640 give an extent of 672, a scale of about 0.94 and a shift of 30. A glyph that only
        // starts too far left keeps scale 1 and is just shifted.
        const double extent = double(std::max<FT_Pos>(face->glyph->advance.x, m.horiBearingX + m.width)) - left;
        const double room = double(fitWidth) * 64.0 - 8.0;
        if (extent > room || left < 0) {
            const double scale = std::min(1.0, room / extent);
            // Matrix entries are 16.16 fixed point: x is scaled, while 0x10000 keeps the height
            // unchanged.
            FT_Matrix matrix{FT_Fixed(scale * 65536.0), 0, 0, 0x10000};
            FT_Vector shift{FT_Pos(-left * scale), 0};
            FT_Set_Transform(face, &matrix, &shift);
            const FT_Error e = FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP);
            // A transform stays set on the face, so it is removed before the error check;
            // otherwise later glyphs would be narrowed too.
            FT_Set_Transform(face, nullptr, nullptr);
            if (e != 0) return fail("FT_Load_Glyph failed");
        }
    }
    return true;
}

bool FontFace::RenderLoaded(GlyphView* out, std::string* error) const {
    const FT_GlyphSlot slot = Face(face_)->glyph;
    // Rounds 1/64 pixels to the nearest whole one: 620 becomes 652 >> 6 = 10.
    const int32_t advance = int32_t((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        if (error) *error = "FT_Render_Glyph failed";
        return false;
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = int32_t(bitmap.width);
    out->rows = int32_t(bitmap.rows);
    out->advance = advance;
    out->pitch = bitmap.pitch;
    // Coverage is handed out only for 8-bit rows stored top down. It points into the slot, so it
    // lasts until the next glyph is loaded or the font is closed.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer && bitmap.pitch >= int(bitmap.width))
        out->coverage = bitmap.buffer;
    return true;
}

bool FontFace::RenderView(uint32_t codePoint, GlyphView* out, std::string* error, int fitWidth) const {
    *out = GlyphView{};
    if (!face_) return false;
    return LoadGlyph(codePoint, fitWidth, error) && RenderLoaded(out, error);
}

namespace {

// The target window in the coordinates of the glyph's box: x is the box column of its left edge,
// and top is the height of its upper edge above the box's bottom.
struct SpanWindow {
    uint8_t* pixels;
    int pitch, x, top, width, rows;
};

// One row's spans, left to right and apart: each pixel is written once.
void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
    const SpanWindow& w = *static_cast<const SpanWindow*>(user);
    // Span rows count upwards from the box's bottom while window rows count downwards, so with top
    // 17 the span row 13 lands in window row 3.
    const int row = w.top - 1 - y;
    if (row < 0 || row >= w.rows) return;
    uint8_t* line = w.pixels + ptrdiff_t(row) * w.pitch;
    for (int i = 0; i < count; ++i) {
        // Clips the span to the window: with the window at x 3, a span from 1 of length 5 fills
        // columns 0 to 2.
        const int x0 = std::max(int(spans[i].x) - w.x, 0);
        const int x1 = std::min(int(spans[i].x) + int(spans[i].len) - w.x, w.width);
        if (x0 < x1) std::memset(line + x0, spans[i].coverage, size_t(x1 - x0));
    }
}

}  // namespace

// Draws into a window whose left column is x and whose upper edge is top, both measured from the
// glyph's origin on the baseline. The out view receives metrics only. The direct path writes just
// the covered pixels, so whatever the window held elsewhere remains.
bool FontFace::RenderInto(uint32_t codePoint, GlyphView* out, uint8_t* window, int pitch, int x, int top, int width,
                          int rows, std::string* error, int fitWidth) const {
    *out = GlyphView{};
    if (!face_) return false;
    if (!LoadGlyph(codePoint, fitWidth, error)) return false;
    const FT_GlyphSlot slot = Face(face_)->glyph;
    // Loading placed the bitmap the smooth renderer would make (its box on
    // the pixel grid). Its spans over that same box are the values it would
    // write there. Outlines it renders another way (overlapping contours are
    // oversampled) and boxes it refuses go through it.
    const FT_Bitmap& box = slot->bitmap;
    const bool direct = slot->format == FT_GLYPH_FORMAT_OUTLINE && !(slot->outline.flags & FT_OUTLINE_OVERLAP) &&
                        box.pixel_mode == FT_PIXEL_MODE_GRAY && box.width <= 4096 && box.rows <= 4096 &&
                        std::abs(slot->bitmap_left) <= 4096 && std::abs(slot->bitmap_top) <= 4096;
    if (!direct) {
        GlyphView view;
        if (!RenderLoaded(&view, error)) return false;
        *out = view;
        // The pixels are copied below, so the caller gets no pointer into the slot.
        out->coverage = nullptr;
        if (view.coverage)
            for (int r = 0; r < view.rows; ++r) {
                // With top 15 and a glyph reaching 12 above the baseline, its first row goes to
                // window row 3.
                const int row = top - view.top + r;
                if (row < 0 || row >= rows) continue;
                const int c0 = std::max(view.left, x), c1 = std::min(view.left + view.width, x + width);
                if (c0 < c1)
                    std::memcpy(window + ptrdiff_t(row) * pitch + (c0 - x),
                                view.coverage + ptrdiff_t(r) * view.pitch + (c0 - view.left), size_t(c1 - c0));
            }
        return true;
    }
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = int32_t(box.width);
    out->rows = int32_t(box.rows);
    out->advance = int32_t((slot->advance.x + 32) >> 6);
    // A glyph without ink, such as a space, still reports its advance and leaves the window
    // untouched.
    if (box.width == 0 || box.rows == 0) return true;
    // The outline moved as the smooth renderer moves it, onto the box's
    // grid from (0, 0).
    const FT_Pos dx = -64 * FT_Pos(slot->bitmap_left), dy = 64 * (FT_Pos(box.rows) - slot->bitmap_top);
    // For a box of 14 rows with its top at 12, the outline is raised by 2 pixels so that its
    // bottom sits at 0. A window top of 15 then becomes 17 in box rows.
    SpanWindow w{window, pitch, x - slot->bitmap_left, top - slot->bitmap_top + int(box.rows), width, rows};
    FT_Raster_Params params{};
    params.source = &slot->outline;
    // The direct flag sends spans to WriteSpans instead of filling a bitmap, and the clip flag
    // limits them to clip_box.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = WriteSpans;
    params.user = &w;
    params.clip_box = {0, 0, FT_Pos(box.width), FT_Pos(box.rows)};
    FT_Outline_Translate(&slot->outline, dx, dy);
    const FT_Error e = FT_Outline_Render(static_cast<FT_Library>(library_), &slot->outline, &params);
    // Moved back even after a failure, so the slot's outline is again as it was loaded.
    FT_Outline_Translate(&slot->outline, -dx, -dy);
    if (e != 0) {
        if (error) *error = "FT_Outline_Render failed";
        return false;
    }
    return true;
}

bool FontFace::Render(uint32_t codePoint, GlyphBitmap* out, std::string* error, int fitWidth) const {
    *out = GlyphBitmap{};
    GlyphView view;
    if (!RenderView(codePoint, &view, error, fitWidth)) return false;
    out->left = view.left;
    out->top = view.top;
    out->width = view.width;
    out->rows = view.rows;
    out->advance = view.advance;
    // Rows are packed without padding, and the copy outlives the slot. Without usable coverage the
    // bitmap keeps its size and stays all zero.
    out->coverage.assign(size_t(out->width) * size_t(out->rows), 0);
    if (view.coverage)
        for (int32_t y = 0; y < out->rows; ++y)
            std::memcpy(out->coverage.data() + size_t(y) * size_t(out->width),
                        view.coverage + ptrdiff_t(y) * view.pitch, size_t(out->width));
    return true;
}

namespace {

// The best match of a fontconfig pattern when it covers Chinese.
FontChoice MatchCjk(FcConfig* config, const char* name) {
    FontChoice choice;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (pattern) {
        // Fontconfig expects both substitutions, in this order, before a match.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            FcLangSet* langs = nullptr;
            FcChar8* file = nullptr;
            // The best match may lack Chinese entirely on a machine without CJK fonts.
            int index = 0;
            if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang &&
                FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                // The file string belongs to the match, so it is copied before the pattern is
                // destroyed. The index selects the face within a collection file.
                choice.path = reinterpret_cast<const char*>(file);
                if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) choice.index = index;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return choice;
}

}  // namespace

FontChoice FindCjkFont() {
    // Asked once: the answer does not change while the game runs.
    static const FontChoice found = [] {
        FontChoice choice;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return choice;
        // Monospace is preferred, with sans-serif as the fallback. If neither covers Chinese, the
        // path stays empty, and that result is kept as well.
        choice = MatchCjk(config, "monospace:lang=zh-cn");
        if (choice.path.empty()) choice = MatchCjk(config, "sans-serif:lang=zh-cn");
        FcConfigDestroy(config);
        return choice;
    }();
    return found;
}

std::string FindCjkFontFile() { return FindCjkFont().path; }

}  // namespace plat
