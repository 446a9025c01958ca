#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

namespace plat {

namespace {
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }
}  // namespace

FontFace::~FontFace() { Close(); }

bool FontFace::Open(const std::string& path, int pixelHeight, std::string* error) {
    Close();
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        if (error) *error = "FT_Init_FreeType failed";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(lib);
        if (error) *error = "FT_New_Face failed (there is probably a problem with your font file)";
        return false;
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight)) != 0) {
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        if (error) *error = "font has no Unicode map or cannot be scaled";
        return false;
    }
    library_ = lib;
    face_ = face;
    return true;
}

void FontFace::Close() {
    if (face_) FT_Done_Face(Face(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
    face_ = nullptr;
    library_ = nullptr;
}

int32_t FontFace::Ascender() const { return face_ ? int32_t(Face(face_)->size->metrics.ascender >> 6) : 0; }

bool FontFace::Render(uint32_t codePoint, GlyphBitmap* out, std::string* error) const {
    *out = GlyphBitmap{};
    if (!face_) return false;
    FT_Face face = Face(face_);
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    auto fail = [&](const char* text) {
        if (error) *error = text;
        return false;
    };
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return fail("FT_Load_Glyph failed");
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return fail("FT_Get_Glyph failed");
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        FT_Done_Glyph(glyph);
        return fail("FT_Render_Glyph failed");
    }
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(glyph);
        return fail("FT_Glyph_To_Bitmap failed");
    }
    const auto* bm = reinterpret_cast<FT_BitmapGlyph>(glyph);
    out->left = bm->left;
    out->top = bm->top;
    out->width = int32_t(bm->bitmap.width);
    out->rows = int32_t(bm->bitmap.rows);
    out->coverage.assign(size_t(out->width) * size_t(out->rows), 0);
    if (bm->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (int32_t y = 0; y < out->rows; ++y)
            for (int32_t x = 0; x < out->width; ++x)
                out->coverage[size_t(y) * size_t(out->width) + size_t(x)] =
                    bm->bitmap.buffer[ptrdiff_t(y) * bm->bitmap.pitch + x];
    }
    FT_Done_Glyph(glyph);
    return true;
}

std::string FindCjkFontFile() {
    // Asked once: the answer does not change while the game runs.
    static const std::string found = [] {
        std::string path;
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return path;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=zh-cn"));
        if (pattern) {
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, pattern, &result);
            if (match) {
                FcLangSet* langs = nullptr;
                FcChar8* file = nullptr;
                // The best match may lack Chinese entirely on a machine without CJK fonts.
                if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                    FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang &&
                    FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
                    path = reinterpret_cast<const char*>(file);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        FcConfigDestroy(config);
        return path;
    }();
    return found;
}

}  // namespace plat
