// Writes the sample data set the game starts on: settings, the start-up
// module, the system pictures (made here, the ASCII sheet from the installed
// font), font files, a title model, the first party member's motion script
// with its model, the characters' scene map and pad script, the two field
// maps the new game enters, the logo movie and a pack of it all.
//   makesample [--force] DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/dotfont.h"
#include "field/ui/asciitext.h"
#include "fixtures/effect_pictures.h"
#include "fixtures/character_model.h"
#include "fixtures/sample_effects.h"
#include "fixtures/font_writer.h"
#include "fixtures/gametable_writer.h"
#include "fixtures/sample_party.h"
#include "fixtures/image_writer.h"
#include "fixtures/it3_writer.h"
#include "fixtures/sound_writer.h"
#include "fixtures/module_writer.h"
#include "fixtures/menudef_writer.h"
#include "fixtures/sample_diary.h"
#include "fixtures/mtd_writer.h"
#include "fixtures/pack_writer.h"
#include "fixtures/sab_writer.h"
#include "fixtures/system_atlas.h"
#include "fixtures/sample_hooks.h"
#include "fixtures/sample_chests.h"
#include "fixtures/sample_levers.h"
#include "fixtures/sample_gauges.h"
#include "fixtures/sample_glyphs.h"
#include "fixtures/sample_dialogue.h"
#include "fixtures/sample_hud.h"
#include "fixtures/sample_map.h"
#include "fixtures/sample_groups.h"
#include "fixtures/sample_bosses.h"
#include "fixtures/sample_arenas2.h"
#include "fixtures/sample_maps.h"
#include "fixtures/sample_storm.h"
#include "fixtures/sample_pictures.h"
#include "fixtures/scene_map.h"
#include "fixtures/sample_puzzle.h"
#include "fixtures/scp_writer.h"
#include "platform/font.h"
#include "platform/png_writer.h"
#include "platform/video.h"

namespace fs = std::filesystem;

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: makesample [--force] DIR\n"
                 "  Writes the sample data set into DIR (settings, system pictures, fonts, the\n"
                 "  title model and menu sheet, game tables, a character's motion script and model, the\n"
                 "  characters' scene map and its pad script (DIR/actorsim.pad), the party scene\n"
                 "  (DIR/actorsim.pty), the field maps smp01 and smp02 (models with camera zones, a\n"
                 "  rail and a cut camera, arrangement with fog and node sets, entry areas, camera and\n"
                 "  event boxes, map scripts, map packs), the field's number sheet, window skin and\n"
                 "  zapping pictures, the logo movie,\n"
                 "  data.lst/data.psa). Without --force an existing set (DIR/config.ini) is left as it is.\n");
}

// A picture of 0xAARRGGBB texels.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
    void Rect(int x, int y, int rw, int rh, uint32_t c) {
        for (int j = std::max(0, y); j < std::min(h, y + rh); ++j)
            for (int i = std::max(0, x); i < std::min(w, x + rw); ++i) px[size_t(j) * w + i] = c;
    }
    void Text(int x, int y, const char* s, uint32_t c, int scale) {
        for (; *s; ++s, x += 6 * scale) {
            const uint8_t* rows = DotGlyphRows(*s);
            if (!rows) continue;
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 5; ++col)
                    if (rows[r] & (0x10 >> col)) Rect(x + col * scale, y + r * scale, scale, scale, c);
        }
    }
    int TextWidth(const char* s, int scale) const { return static_cast<int>(std::strlen(s)) * 6 * scale - scale; }
    // Blends colour c over texel (x, y) with coverage a (0..255).
    void Blend(int x, int y, uint32_t c, uint32_t a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a == 0) return;
        uint32_t& d = px[size_t(y) * w + x];
        auto mix = [&](int shift) {
            const uint32_t s0 = (c >> shift) & 255, d0 = (d >> shift) & 255;
            return ((s0 * a + d0 * (255 - a)) / 255) << shift;
        };
        const uint32_t da = d >> 24, oa = a + da * (255 - a) / 255;
        d = (oa << 24) | mix(16) | mix(8) | mix(0);
    }
};

// Text in the installed TrueType font (ASCII), pen from x on a baseline.
// Returns the width; 0 when no font is installed.
int FontText(Picture* p, const plat::FontFace& face, int x, int baseline, const char* text, uint32_t colour) {
    int pen = x;
    for (const char* c = text; *c; ++c) {
        plat::GlyphBitmap bm;
        if (!face.Render(uint8_t(*c), &bm)) continue;
        if (p)
            for (int y = 0; y < bm.rows; ++y)
                for (int i = 0; i < bm.width; ++i)
                    p->Blend(pen + bm.left + i, baseline - bm.top + y, colour,
                             bm.coverage[size_t(y) * size_t(bm.width) + size_t(i)]);
        pen += bm.advance;
    }
    return pen - x;
}

// The installed font at a pixel height, or a closed face when there is none.
bool OpenFont(plat::FontFace* face, int pixels) {
    const plat::FontChoice font = plat::FindCjkFont();
    return !font.path.empty() && face->Open(font.path, pixels, nullptr, font.index);
}

std::vector<uint8_t> Itp(const Picture& p) {
    fixtures::ItpDesc s;
    s.width = static_cast<uint32_t>(p.w);
    s.height = static_cast<uint32_t>(p.h);
    s.base = 5;
    s.bitFormat = 5;
    s.useAlpha = 1;
    std::vector<uint8_t> level(p.px.size() * 4);
    std::memcpy(level.data(), p.px.data(), level.size());  // B, G, R, A per texel
    s.levels = {level};
    return fixtures::WriteItp(s);
}

// The title's menu sheet: a bar (u 0-0.5, v 0-0.1875), then label rows of
// 32 texels: selected labels on the left half, the others dimmed on the
// right. The title draws items from near the right edge of the screen, so
// labels sit on the left of their cell and the bar runs off the edge.
Picture TitleIcons() {
    Picture p(256, 256, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 128; ++x) {
            // A dark glass bar fading in from the left, a gold rule along its foot.
            const float fadeIn = std::min(1.0f, static_cast<float>(x) / 24.0f);
            uint32_t a = static_cast<uint32_t>(fadeIn * 170.0f), r = 0x18, g = 0x20, b = 0x38;
            if (y < 6 || y >= 44) a = 0;
            if (y >= 40 && y < 42) r = 0xD8, g = 0xB0, b = 0x60, a = static_cast<uint32_t>(fadeIn * 230.0f);
            p.px[size_t(y) * 256 + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    const char* labels[6] = {"New Game", "Load", "Easy", "Normal", "Hard", "Nightmare"};
    const int rows[6] = {64, 96, 128, 160, 192, 224};
    plat::FontFace face;
    const bool font = OpenFont(&face, 18);
    for (int i = 0; i < 6; ++i) {
        if (font) {
            FontText(&p, face, 12 + 1, rows[i] + 23 + 1, labels[i], 0xFF000000u);
            FontText(&p, face, 12, rows[i] + 23, labels[i], 0xFFFFFFFFu);
            FontText(&p, face, 128 + 12, rows[i] + 23, labels[i], 0xFF8C9AB0u);
        } else {
            p.Text(16, rows[i] + 9, labels[i], 0xFFFFFFFFu, 2);
            p.Text(128 + 16, rows[i] + 9, labels[i], 0xFF8C9AB0u, 2);
        }
    }
    return p;
}

using fixtures::Noise1;

uint32_t Rgb(float r, float g, float b) {
    auto c = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// The title picture: an evening sky over two ranges of hills and a plain,
// and the game's name in the installed font on the upper left.
Picture TitlePicture() {
    const int W = 1024, H = 512;
    Picture p(W, H);
    const float horizon = 0.64f;
    for (int y = 0; y < H; ++y) {
        const float t = static_cast<float>(y) / H;
        for (int x = 0; x < W; ++x) {
            const float u = static_cast<float>(x) / W;
            // Sky: deep blue above, warm near the horizon, a glow where the sun set.
            const float k = std::min(1.0f, t / horizon);
            const float glow = std::exp(-((u - 0.7f) * (u - 0.7f) * 18.0f + (k - 1.0f) * (k - 1.0f) * 6.0f));
            float r = 0.08f + 0.75f * k * k + 0.5f * glow, g = 0.10f + 0.42f * k * k + 0.3f * glow,
                  b = 0.28f + 0.2f * k + 0.1f * glow;
            // Far hills, near hills, then the plain.
            const float far = horizon - 0.10f - 0.10f * Noise1(u * 6.0f, 1) - 0.04f * Noise1(u * 19.0f, 2);
            const float near = horizon - 0.03f - 0.08f * Noise1(u * 4.0f + 3.0f, 3) - 0.02f * Noise1(u * 31.0f, 4);
            if (t > far) r = 0.30f, g = 0.26f, b = 0.40f;
            if (t > near) r = 0.16f, g = 0.20f, b = 0.24f;
            if (t > horizon) {
                const float d = (t - horizon) / (1.0f - horizon);
                const float grass = 0.9f + 0.1f * Noise1(u * 90.0f + d * 40.0f, 5);
                r = (0.20f - 0.12f * d) * grass, g = (0.30f - 0.14f * d) * grass, b = (0.16f - 0.08f * d) * grass;
            }
            p.px[size_t(y) * W + x] = Rgb(r, g, b);
        }
    }
    // A path winding from the foreground to the hills.
    for (int y = static_cast<int>(horizon * H); y < H; ++y) {
        const float d = (static_cast<float>(y) / H - horizon) / (1.0f - horizon);
        const float cx = W * (0.42f + 0.1f * std::sin(d * 5.0f)), half = 4.0f + 90.0f * d * d;
        for (int x = static_cast<int>(cx - half); x < static_cast<int>(cx + half); ++x)
            p.Blend(x, y, Rgb(0.55f, 0.46f, 0.34f), static_cast<uint32_t>(150 + 80 * d));
    }
    plat::FontFace face;
    if (OpenFont(&face, 120)) {
        const char* name = "Varnok";
        const int x = 96, baseline = 190;
        for (int d = 6; d >= 1; --d) FontText(&p, face, x + d, baseline + d, name, 0xFF101018u);
        FontText(&p, face, x, baseline, name, 0xFFF4E2B8u);
        plat::FontFace small;
        if (OpenFont(&small, 30))
            FontText(&p, small, x + 8, baseline + 52, "a sample adventure", 0xFFE8D8C0u);
    }
    return p;
}

// Sheets of the other system pictures: a pattern and the name, so each is recognisable.
Picture Sheet(const std::string& name, int size, uint32_t seed) {
    Picture p(size, size, 0);
    const uint32_t base = 0xFF000000u | ((seed * 0x9E3779B1u) & 0x7F7F7Fu) | 0x404040u;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (((x / 16) + (y / 16)) & 1) p.px[size_t(y) * size + x] = base;
    std::string title = name.substr(name.find_last_of('/') + 1);
    title = title.substr(0, title.find('.'));
    p.Text(4, 4, title.c_str(), 0xFFFFFFFFu, 1);
    return p;
}

// The proportional ASCII sheet: cells of 24 x 24 texels, 21 a row from code
// 32, each glyph from the installed font fitted to its advance in the ASCII
// text's width table, white with a soft dark edge. An empty sheet when no
// font is installed.
Picture AsciiSheet() {
    Picture p(512, 128, 0);
    plat::FontFace face;
    const plat::FontChoice font = plat::FindCjkFont();
    if (font.path.empty() || !face.Open(font.path, 20, nullptr, font.index)) return p;
    const int baseline = std::min(face.Ascender(), 19);
    std::vector<uint8_t> ink(p.px.size(), 0);
    for (int code = kAsciiFirst + 1; code < kAsciiFirst + kAsciiCount - 1; ++code) {
        plat::GlyphBitmap bm;
        if (!face.Render(uint32_t(code), &bm, nullptr, AsciiAdvance(code))) continue;
        const int cell = code - kAsciiFirst;
        const int cx = kAsciiCell * (cell % kAsciiCellsPerRow), cy = kAsciiCell * (cell / kAsciiCellsPerRow);
        // The engine sets each character its own advance (a W nearly twice an
        // i's); the installed font may be monospaced. A glyph narrower than
        // its advance is widened to fill it, so that no letter stands apart
        // from the next ("W eak").
        const float stretch = bm.advance > 0 ? std::max(1.0f, float(AsciiAdvance(code)) / float(bm.advance)) : 1.0f;
        auto coverage = [&](float sx, int y) {
            const int x0 = int(std::floor(sx));
            const float f = sx - float(x0);
            auto at = [&](int x) {
                return x < 0 || x >= bm.width ? 0.0f : float(bm.coverage[size_t(y) * size_t(bm.width) + size_t(x)]);
            };
            return at(x0) * (1.0f - f) + at(x0 + 1) * f;
        };
        for (int y = 0; y < bm.rows; ++y)
            for (int tx = 0; tx < kAsciiCell - 1; ++tx) {
                const int ty = baseline - bm.top + y;
                if (ty < 0 || ty >= kAsciiCell - 1) continue;
                // The texel's centre, back in the glyph's own columns.
                const float sx = (float(tx) + 0.5f) / stretch - 0.5f - float(bm.left);
                const float c = coverage(sx, y);
                if (c > 0.0f) ink[size_t(cy + ty) * 512 + size_t(cx + tx)] = uint8_t(std::min(255.0f, c + 0.5f));
            }
    }
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const uint32_t a = ink[size_t(y) * 512 + size_t(x)];
            uint32_t edge = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // The edge stays inside the glyph's own cell.
                    if (nx < 0 || ny < 0 || nx >= p.w || ny >= p.h || nx / kAsciiCell != x / kAsciiCell ||
                        ny / kAsciiCell != y / kAsciiCell)
                        continue;
                    edge = std::max<uint32_t>(edge, ink[size_t(ny) * 512 + size_t(nx)]);
                }
            // White over a dark edge at 60 %.
            const uint32_t under = edge * 3 / 5, alpha = a + under * (255 - a) / 255;
            const uint32_t level = alpha ? a * 255 / alpha : 0;
            p.px[size_t(y) * p.w + x] = (alpha << 24) | (level << 16) | (level << 8) | level;
        }
    return p;
}

// The logo: a name on a dark field that brightens and holds.
void LogoFrame(int frame, int frames, int w, int h, uint32_t* out) {
    Picture p(w, h, 0xFF000000u);
    const float t = static_cast<float>(frame) / static_cast<float>(frames - 1);
    const float level = std::min(1.0f, t * 3.0f) * std::min(1.0f, (1.0f - t) * 4.0f + 0.25f);
    for (int y = 0; y < h; ++y) {
        const uint32_t v = static_cast<uint32_t>(level * (20.0f + 40.0f * static_cast<float>(y) / h));
        p.Rect(0, y, w, 1, 0xFF000000u | (v << 16) | (v / 2 << 8) | v);
    }
    const uint32_t c = static_cast<uint32_t>(level * 255.0f);
    const int scale = 6;
    const char* text = "SAMPLE";
    p.Text((w - p.TextWidth(text, scale)) / 2, (h - 7 * scale) / 2, text, 0xFF000000u | (c << 16) | (c << 8) | c,
           scale);
    std::memcpy(out, p.px.data(), p.px.size() * 4);
}

// The save thumbnail's logo: a palette image (0 clear, 1 white, 2 a half-clear band).
std::vector<uint8_t> LogoItp() {
    Picture p(64, 32, 0);
    p.Rect(0, 20, 64, 12, 2);
    p.Text(4, 6, "SAMPLE", 1, 2);
    fixtures::ItpDesc s;
    s.width = 64;
    s.height = 32;
    s.base = 0;
    s.palette = {fixtures::Rgba(0, 0, 0, 0), fixtures::Rgba(255, 255, 255, 255), fixtures::Rgba(200, 40, 40, 128)};
    std::vector<uint8_t> indices(p.px.size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(p.px[i]);
    s.levels = {indices};
    return fixtures::WriteItp(s);
}

// The memory menu's backdrop: a dusk of deep blue with soft lights and the
// faint frames of pictures hung in rows, behind the menu's windows.
Picture MemoryBackPicture() {
    const int W = 1024, H = 512;
    Picture p(W, H);
    for (int y = 0; y < H; ++y) {
        const float t = static_cast<float>(y) / H;
        for (int x = 0; x < W; ++x) {
            const float u = static_cast<float>(x) / W;
            const float haze = 0.04f * Noise1(u * 7.0f + t * 3.0f, 11);
            p.px[size_t(y) * W + x] = Rgb(0.07f + 0.06f * t + haze, 0.08f + 0.04f * t + haze, 0.18f + 0.08f * t + haze);
        }
    }
    // Soft lights.
    for (int i = 0; i < 18; ++i) {
        const float cx = W * Noise1(static_cast<float>(i) * 1.7f, 21), cy = H * Noise1(static_cast<float>(i) * 2.3f, 22);
        const float r = 20.0f + 40.0f * Noise1(static_cast<float>(i) * 0.9f, 23);
        for (int y = std::max(0, int(cy - r)); y < std::min(H, int(cy + r)); ++y)
            for (int x = std::max(0, int(cx - r)); x < std::min(W, int(cx + r)); ++x) {
                const float d = std::hypot(x - cx, y - cy) / r;
                if (d < 1.0f) p.Blend(x, y, Rgb(0.55f, 0.5f, 0.8f), static_cast<uint32_t>(40.0f * (1.0f - d)));
            }
    }
    // Two rows of picture frames, a thin pale rim each.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 6; ++i) {
            const int x0 = 40 + i * 168 + (row ? 84 : 0), y0 = 70 + row * 220, fw = 120, fh = 90;
            for (int y = y0; y < y0 + fh; ++y)
                for (int x = x0; x < x0 + fw; ++x) {
                    const bool rim = x < x0 + 3 || x >= x0 + fw - 3 || y < y0 + 3 || y >= y0 + fh - 3;
                    p.Blend(x, y, rim ? Rgb(0.8f, 0.72f, 0.55f) : Rgb(0.2f, 0.22f, 0.35f), rim ? 40 : 30);
                }
        }
    return p;
}

// A plate filling the title camera's view, showing the picture of the
// texture named.
std::vector<uint8_t> TitleModel(const char* texture = "ti_logo") {
    using namespace fixtures;
    It3Node root("root"), mesh("titlelogo");
    root.children = {"titlelogo"};
    TestPack pack = GridPack(4, 400.0f);
    // The title camera looks along +y from far away with a narrow view: about
    // 5.3 x 3 units around the origin. The plate stands in the x/z plane
    // and covers the whole view, also while it sways.
    for (auto& v : pack.vertices) {
        v.uv[0] = v.pos[0] / 400.0f + 0.5f;
        v.uv[1] = 0.5f - v.pos[1] / 400.0f;
        const float x = v.pos[0], y = v.pos[1];
        v.pos[0] = x * 0.0138f;
        v.pos[1] = 0;
        v.pos[2] = y * 0.0080f;
        v.normal[0] = 0, v.normal[1] = -1, v.normal[2] = 0;
        // A rigid plate: every vertex on the node's own matrix.
        for (int b = 0; b < 4; ++b) v.bones[b] = 0, v.weights[b] = b == 0 ? 1.0f : 0.0f;
    }
    TestMaterial mat;
    mat.name = "titlelogo";
    mat.textures[0] = texture;
    mesh.chunks.push_back({"MAT4", MaterialPayload("MAT4", {mat})});
    // Turned to face the camera at -y.
    for (size_t i = 0; i + 2 < pack.indices.size(); i += 3) std::swap(pack.indices[i + 1], pack.indices[i + 2]);
    mesh.chunks.push_back({"VPAC", MeshPayload("VPAC", {pack})});
    TestKeys keys;
    // A slow sway of one degree about the view axis.
    keys.track[1] = {TestKey{0, {0, 0, 0, 1}}, TestKey{60, {0, 0.00873f, 0, 0.99996f}}};
    mesh.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", keys)});
    return BuildIt3({root, mesh});
}

// The map screen's entrance mark (the model of "text/map3dcon.csv" row 43):
// a gold plate standing on the map that turns about its upright every 120
// frames, shown from both sides.
std::vector<uint8_t> MapMarkModel() {
    using namespace fixtures;
    It3Node root("mapmark"), mesh("mark");
    root.children = {"mark"};
    constexpr float kSize = 12.0f;
    TestPack front = GridPack(2, kSize);
    for (auto& v : front.vertices) {
        const float x = v.pos[0], y = v.pos[1];
        v.uv[0] = x / kSize + 0.5f;
        v.uv[1] = 0.5f - y / kSize;
        v.pos[0] = x, v.pos[1] = 0.0f, v.pos[2] = y + kSize * 0.5f;
        v.normal[0] = 0, v.normal[1] = -1, v.normal[2] = 0;
        for (int b = 0; b < 4; ++b) v.bones[b] = 0, v.weights[b] = b == 0 ? 1.0f : 0.0f;
    }
    TestPack back = front;
    for (size_t i = 0; i + 2 < back.indices.size(); i += 3) std::swap(back.indices[i + 1], back.indices[i + 2]);
    for (auto& v : back.vertices) v.normal[1] = 1;
    TestMaterial mat;
    mat.name = "mapmark";
    mat.textures[0] = "mapmark";
    mesh.chunks.push_back({"MAT4", MaterialPayload("MAT4", {mat})});
    mesh.chunks.push_back({"VPAC", MeshPayload("VPAC", {front, back})});
    // A quarter turn about z every 30 frames, in place at full size.
    mesh.flags = 0x100000;  // the node is key-animated
    TestKeys keys;
    keys.track[0] = {TestKey{0, {0, 0, 0, 0}}};
    keys.track[2] = {TestKey{0, {1, 1, 1, 0}}};
    keys.track[1] = {TestKey{0, {0, 0, 0, 1}}, TestKey{30, {0, 0, 0.70711f, 0.70711f}}, TestKey{60, {0, 0, 1, 0}},
                     TestKey{90, {0, 0, 0.70711f, -0.70711f}}, TestKey{120, {0, 0, 0, -1}}};
    mesh.chunks.push_back({"KAN7", KeyAnimPayload("KAN7", keys)});
    return BuildIt3({root, mesh});
}

// Its picture: a gold diamond with a dark rim.
Picture MapMarkPicture() {
    Picture p(32, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int d = std::abs(x - 16) + std::abs(y - 16);
            if (d < 15) p.px[size_t(y) * 32 + x] = d < 12 ? 0xFFF0C040u : 0xFF604010u;
        }
    return p;
}

bool Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// The characters' sample pieces: a tiled floor model ("chr/floor.it3" with
// its tile picture). Their shadow blob is in the system atlas.
bool WriteCharacterSample(const fs::path& staging) {
    Picture tile(16, 16, 0xFF586848u);
    tile.Rect(0, 0, 8, 8, 0xFF6A7A5Au);
    tile.Rect(8, 8, 8, 8, 0xFF6A7A5Au);
    bool ok = Write(staging / "chrtile.itp", Itp(tile));
    ok &= Write(staging / "chr/floor.it3", fixtures::FloorModelIt3(24.0f, 12, "chrtile"));
    return ok;
}

// The event map's damage floor: a red 2 x 2 plate off the walkway whose
// name ("#M" and a digit) gives the hurt its attribute, 1.
fixtures::It3Node EventDamageFloor() {
    fixtures::It3Node trap("trap#M1");
    fixtures::TestMaterial mat;
    mat.name = "evtrap";
    mat.textures[0] = "evtrap";
    trap.chunks.push_back({"MAT4", fixtures::MaterialPayload("MAT4", {mat})});
    trap.chunks.push_back({"VPAC", fixtures::MeshPayload("VPAC", {fixtures::GridPack(2, 2.0f, Vector4(-6.0f, 4.0f, 0.02f))})});
    return trap;
}

// The Cave Guardian's figure and motions: it closes on the party with the
// lunge of each attack and strikes with its bite's volume at the end, so
// that its plans (which move it only through its attacks) reach the party.
bool WriteArenaBeast(const fs::path& staging) {
    const std::vector<fixtures::FigureRing> beast = {
        {5.0f, 6.0f, 0.0f, 8.0f, {0.45f, 0.12f, 0.5f, 1}, 0},
        {6.0f, 4.5f, 8.0f, 15.0f, {0.55f, 0.15f, 0.6f, 1}, 1},
        {3.0f, 2.0f, 15.0f, 20.0f, {0.7f, 0.2f, 0.75f, 1}, 2},
    };
    std::string t = "// The Cave Guardian: its lunging strikes and its fall.\r\n"
                    "#include \"inc/mtddef.h\"\r\n[MOTIONSET]\r\nNAME \"b000\"\r\n"
                    "OBJECT(\"chr/b000/b000.it3\")\r\nMOTION(0, \"\", \"chr/b000/b000_m0.it3\")\r\n"
                    "SET(\"idle\", 0, 30)\r\nSET(\"hurt\", 31, 60)\r\nSET(\"swing\", 61, 90)\r\n"
                    "ANIMATION(ANI_WAIT, PRI_IDLE)\r\n{\r\n"
                    "    Animation(\"idle\", \"\", 1.0, 4)\r\n    WaitAnimation()\r\n    Next(\"ANI_WAIT\")\r\n}\r\n"
                    "ANIMATION(ANI_DEAD, PRI_ACTION)\r\n{\r\n"
                    "    Animation(\"hurt\", \"\", 1.0, 2)\r\n    WaitAnimation()\r\n    Process(1)\r\n"
                    "    Change(\"ANI_DEAD_E\")\r\n}\r\n"
                    "ANIMATION(ANI_DEAD_E, PRI_ACTION)\r\n{\r\n"
                    "    Animation(\"hurt\", \"\", 0.0, 2)\r\n    StopAnimation()\r\n    Wait(0x7FFFFFFF)\r\n}\r\n";
    // Its swoon once its stun runs full (a blocked charge, or blows while it
    // charges): the start marks its HP (process 100), the daze lasts while
    // the stun drains, the end returns it to the fight.
    t += "ANIMATION(ANI_SWOON_S, PRI_ACTION)\r\n{\r\n"
         "    Animation(\"hurt\", \"\", 1.0, 2)\r\n    Wait(4)\r\n    Process(100)\r\n"
         "    WaitAnimation()\r\n    Change(\"ANI_SWOON\")\r\n}\r\n"
         "ANIMATION(ANI_SWOON, PRI_ACTION)\r\n{\r\n"
         "    Animation(\"idle\", \"\", 0.5, 4)\r\n    WaitAnimation()\r\n    Next(\"ANI_SWOON\")\r\n}\r\n"
         "ANIMATION(ANI_SWOON_E, PRI_ACTION)\r\n{\r\n"
         "    Animation(\"hurt\", \"reverse\", 1.0, 2)\r\n    WaitAnimation()\r\n    Change(\"ANI_WAIT\")\r\n}\r\n"
         "ANIMATION(ANI_ATK1_CRUSH, PRI_ACTION)\r\n{\r\n"
         "    Animation(\"hurt\", \"\", 1.0, 2)\r\n    WaitAnimation()\r\n    Change(\"ANI_WAIT\")\r\n}\r\n";
    // Strikes, their turning variants and the charge: a short lunge ahead,
    // the blow at its end; the turning attack (ANI_ATK4) sweeps all round.
    for (const std::string a : {"ANI_ATK1", "ANI_ATK2", "ANI_ATK3", "ANI_ATK3B", "ANI_ATK3C", "ANI_ATK3D", "ANI_ATK4",
                                "ANI_ATK4B", "ANI_ATK5", "ANI_ATK6", "ANI_ATK7"})
        t += "ANIMATION(" + a + ", PRI_MOVE)\r\n{\r\n"
             "    Animation(\"swing\", \"\", 0.8, 2)\r\n"
             "    PushContinue(0, 0.15, 0.0, 12, 1, 0, 4)\r\n"
             "    Wait(12)\r\n    Process(1)\r\n" +
             (a == "ANI_ATK4" ? fixtures::SampleBossSweepOrder("1.6, 1.6") : fixtures::SampleBossBlowOrder("-1.2", "1.6, 1.6")) +
             "    WaitAnimation()\r\n    Process(2)\r\n    Change(\"ANI_WAIT\")\r\n}\r\n";
    t += "[MOTIONSET_END]\r\n";
    bool ok = fixtures::WriteBossFamily(staging.string(), "b000", beast, 0.1f, fixtures::SampleBossStandsFirm(t), {}, true);
    ok &= Write(staging / "efx/b000.ite", fixtures::IteContainerOf(fixtures::SampleBossBlowEffects()));
    return ok;
}

// The villagers' figures, one each, standing and breathing: the elder in his
// smock and hat, the merchant in a green coat and cap, the smith broad in his
// leather apron, the farmer in a wide straw hat, the weaver tall in her
// purple dress. The leader's and the party's figures are their own.
bool WriteVillagers(const fs::path& staging) {
    using Rings = std::vector<fixtures::FigureRing>;
    const std::pair<const char*, Rings> villagers[] = {
        {"vil01",
         {{3.0f, 3.6f, 0.0f, 9.0f, {0.45f, 0.32f, 0.2f, 1}, 0},
          {3.6f, 3.2f, 9.0f, 15.0f, {0.75f, 0.68f, 0.45f, 1}, 1},
          {1.8f, 1.8f, 15.0f, 19.0f, {0.92f, 0.75f, 0.6f, 1}, 2},
          {4.0f, 0.5f, 19.0f, 21.0f, {0.55f, 0.4f, 0.15f, 1}, 2}}},
        {"vil02",
         {{3.8f, 4.4f, 0.0f, 8.0f, {0.15f, 0.45f, 0.2f, 1}, 0},
          {4.4f, 3.4f, 8.0f, 15.0f, {0.2f, 0.6f, 0.3f, 1}, 1},
          {1.9f, 1.9f, 15.0f, 19.0f, {0.92f, 0.75f, 0.6f, 1}, 2},
          {2.2f, 1.4f, 19.0f, 21.5f, {0.8f, 0.15f, 0.12f, 1}, 2}}},
        {"vil03",
         {{3.4f, 3.8f, 0.0f, 8.0f, {0.25f, 0.25f, 0.28f, 1}, 0},
          {5.0f, 4.2f, 8.0f, 15.0f, {0.42f, 0.26f, 0.14f, 1}, 1},
          {2.0f, 2.0f, 15.0f, 19.0f, {0.85f, 0.62f, 0.48f, 1}, 2},
          {2.1f, 2.1f, 17.0f, 18.0f, {0.1f, 0.1f, 0.1f, 1}, 2}}},
        {"vil04",
         {{3.0f, 3.3f, 0.0f, 9.0f, {0.2f, 0.3f, 0.65f, 1}, 0},
          {3.3f, 3.0f, 9.0f, 15.0f, {0.92f, 0.92f, 0.88f, 1}, 1},
          {1.8f, 1.8f, 15.0f, 19.0f, {0.92f, 0.75f, 0.6f, 1}, 2},
          {6.0f, 5.6f, 18.5f, 19.5f, {0.9f, 0.8f, 0.35f, 1}, 2},
          {2.0f, 1.2f, 19.5f, 21.5f, {0.9f, 0.8f, 0.35f, 1}, 2}}},
        {"vil05",
         {{4.4f, 3.0f, 0.0f, 11.0f, {0.5f, 0.2f, 0.6f, 1}, 0},
          {3.0f, 2.6f, 11.0f, 17.0f, {0.75f, 0.2f, 0.25f, 1}, 1},
          {1.7f, 1.7f, 17.0f, 21.0f, {0.92f, 0.75f, 0.6f, 1}, 2},
          {2.0f, 1.0f, 20.0f, 23.0f, {0.3f, 0.18f, 0.1f, 1}, 2}}},
    };
    bool ok = true;
    for (const auto& [name, rings] : villagers) {
        const std::string n = name;
        const std::string t = "// A villager: standing about.\r\n"
                              "#include \"inc/mtddef.h\"\r\n[MOTIONSET]\r\nNAME \"" + n + "\"\r\n"
                              "OBJECT(\"chr/" + n + "/" + n + ".it3\")\r\nMOTION(0, \"\", \"chr/" + n + "/" + n +
                              "_m0.it3\")\r\n"
                              "SET(\"idle\", 0, 30)\r\nSET(\"hurt\", 31, 60)\r\nSET(\"swing\", 61, 90)\r\n"
                              "ANIMATION(ANI_WAIT, PRI_IDLE)\r\n{\r\n"
                              "    Animation(\"idle\", \"\", 0.5, 4)\r\n    WaitAnimation()\r\n    Next(\"ANI_WAIT\")\r\n}\r\n"
                              "[MOTIONSET_END]\r\n";
        ok &= fixtures::WriteBossFamily(staging.string(), n, rings, 0.085f, t);
    }
    return ok;
}

// The memory menu's events ("script/memory.bin"): the scene "Departure"
// shows its lines and goes back to the memory menu. The boss challenge
// (battle 1) turns memory mode on, starts the battle clock and takes the
// party straight to the Cave Guardian, from whichever map the menu was opened
// on, placing it at the arena's arrival; the guardian's defeat label ends the
// clock, records the time and goes back to the memory menu (outside memory
// mode the label shows the camp's memory button and its boss page, flags 526
// and 548, from then on). Game flag 1262 (asked for on the command
// line) fells the guardian 90 steps after the arrival. The challenges of the
// other arenas behind the clearing do the same for their bosses; the rooted
// giant's, without a clock, goes back to the memory menu as it falls.
bool WriteMemoryScript(const fs::path& staging) {
    // The arrival from the clearing, beside the arena's middle.
    auto at = [](float x, float y) {
        char text[64];
        std::snprintf(text, sizeof text, "%g, %g", double(fixtures::SampleArena::kCentre[0] + x),
                      double(fixtures::SampleArena::kCentre[1] + y));
        return std::string(text);
    };
    // The arenas behind the clearing: straight to the arrival.
    std::string arenas;
    for (const fixtures::SampleArenaChallenge& a : fixtures::SampleArenaChallengesBehindClearing()) {
        char text[640];
        const std::string map = std::string("map/") + a.map + "/" + a.map + ".arg";
        std::snprintf(text, sizeof text,
                      "function BTL_%02d\n"
                      " LoadArg \"%s\"\n"
                      " Wait 1\n"
                      " SetChrPos \"PLAYER1\", %g, %g, 0\n"
                      " SetChrPos \"PLAYER2\", %g, %g, 0\n"
                      " SetChrPos \"PLAYER4\", %g, %g, 0\n"
                      "%s"
                      " FadeIn 0, 10\n"
                      " End\n",
                      a.number, map.c_str(), double(a.x), double(a.y), double(a.x + 0.8f), double(a.y - 1.0f),
                      double(a.x - 0.8f), double(a.y - 1.0f), fixtures::SampleFaceTheBoss(a.boss).c_str());
        std::string f = text;
        if (a.clock)
            f.insert(f.find('\n') + 1, " SetFlag 446, 1\n TimeAtkStart " + std::to_string(a.number) + "\n");
        arenas += f;
    }
    const std::string memory =
        "function scene01\n"
        " Message2 0, -1, -1, \"Aren leaves the village at dawn.\", \"\", \"The road north waits.\"\n"
        " WaitPrompt\n"
        " ReturnMemoryMenu\n"
        " End\n"
        "function BTL_01\n"
        " SetFlag 446, 1\n"
        " TimeAtkStart 1\n"
        // No entry area leads there from every map: the arena's map at once,
        // the party at its arrival from the clearing, the picture back.
        " LoadArg \"map/smp03/smp03.arg\"\n"
        " Wait 1\n"
        " SetChrPos \"PLAYER1\", " + at(0, -10) + ", 0\n"
        " SetChrPos \"PLAYER2\", " + at(0.8f, -11) + ", 0\n"
        " SetChrPos \"PLAYER4\", " + at(-0.8f, -11) + ", 0\n" +
        fixtures::SampleFaceTheBoss("b000") +
        " FadeIn 0, 10\n"
        // (The block after an if runs while its condition holds, else the label.)
        " if {FLAG[1262] != 0}, @fight\n"
        " Wait 90\n"
        " EventDamage \"b000\", 100000\n"
        "@fight:\n"
        " End\n"
        "function BTL_END\n"
        " if {FLAG[446] != 0}, @plain\n"
        " TimeAtkEnd\n"
        " EndTimeAtk\n"
        "@plain:\n"
        // A challenge without a clock goes back to the memory menu too (only
        // while a memory runs).
        " ReturnMemoryMenu\n"
        // A boss felled in play shows the camp's memory button and opens its boss page.
        " SetFlag 526, 1\n"
        " SetFlag 548, 1\n"
        " End\n" + arenas;
    fixtures::SetUpScriptEngine();  // the label's condition is compiled
    std::vector<uint8_t> bin;
    std::string error;
    if (!fixtures::AssembleScp(memory, bin, error)) {
        std::fprintf(stderr, "makesample: memory script: %s\n", error.c_str());
        return false;
    }
    return Write(staging / "script/memory.bin", bin);
}

// The scripted event's pieces: a map model with the camera node "evcam"
// and its "evcam.Target" partner ("chr/evmap.it3"), and the event script
// "script/ev_scene.bin": the camera cuts to the map camera, the NPC "npc"
// walks six units ahead with MoveToEx3, nods and looks at the leader.
bool WriteEventSceneSample(const fs::path& staging) {
    fixtures::It3Node root("evmap"), cam("evcam"), target("evcam.Target");
    root.children = {"evcam", "evcam.Target"};
    cam.matrix.SetTranslation(Vector4(6.0f, -14.0f, 7.0f, 1.0f));
    // Camera flag, mode bits (none: a plain cut), 45 degrees, 0 frames, spare.
    cam.chunks.push_back({"CAME", {1, 0, 45, 0, 0}});
    target.matrix.SetTranslation(Vector4(0.0f, 0.0f, 1.0f, 1.0f));
    const fixtures::It3Node trap = EventDamageFloor();
    root.children.push_back(trap.name);
    bool ok = Write(staging / "chr/evmap.it3", fixtures::BuildIt3({root, cam, target, trap}));
    ok &= Write(staging / "evtrap.itp", Itp(Picture(16, 16, 0xFFB03020u)));
    const char* event =
        "function main\n"
        " ChangeCamera \"evcam\"\n"
        " MoveToEx3 \"npc\", 0, 6, 0, 0.5, 0.15, 1, 0\n"
        " HeadYes \"npc\", 2, 16\n"
        " Wait 32\n"
        " LookChr \"npc\", \"PLAYER1\"\n"
        " Wait 60\n"
        " LookReset \"npc\"\n"
        " End\n";
    std::vector<uint8_t> bin;
    std::string error;
    if (!fixtures::AssembleScp(event, bin, error)) {
        std::fprintf(stderr, "makesample: event script: %s\n", error.c_str());
        return false;
    }
    ok &= Write(staging / "script/ev_scene.bin", bin);
    return ok;
}

bool WriteText(const fs::path& path, const std::string& text) {
    return Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The event's monsters ("text/<SAI>.sab" of their status rows). The slime
// wanders from home and pursues the leader along its trail once it notices
// it (move order 1); fighting, it charges its death attack the first time
// in a life the leader comes within 4 (break it with 40 damage in 3 hits within 150
// steps), strikes at close range with a step back and a turn to the leader
// after it, steps aside now and then, chases a leader farther than 2 and
// faces one that is near. The golem's behaviour is stopped.
// Beside the pack, the event's scene description for actorsim.
bool WriteEventMonsters(const fs::path& staging, const fs::path& root) {
    fixtures::SetUpScriptEngine();  // the cues' expressions are compiled
    fixtures::SabFile slime;
    slime.moveOrder = 1;
    for (auto& group : slime.cues)
        for (fixtures::SabCue& c : group) c.chance = 0;  // the cues not written never pass
    auto cue = [](int action, float maxDistance, int16_t wait, int16_t chance) {
        fixtures::SabCue c;
        c.action = static_cast<uint8_t>(action);
        c.maxDistance = maxDistance;
        c.wait = wait;
        c.chance = chance;
        return c;
    };
    // Entry cues, tested in this order.
    fixtures::SabCue& charge = slime.cues[0][0] = cue(30, 4.0f, 150, 1000);
    charge.cooldown = 30000;  // once a life: the cooldowns start afresh with it
    charge.actionParam = 150;  // steps of charge
    charge.expressions[0] = "-1";
    charge.expressions[1] = "40";
    charge.expressions[2] = "3";
    fixtures::SabCue& strike = slime.cues[0][1] = cue(1, 2.2f, 30, 600);
    strike.facingLimit = 45.0f;
    strike.cooldown = 45;
    strike.linkFired = 1;  // on to the follow-up chain
    fixtures::SabCue& aside = slime.cues[0][2] = cue(40, 3.0f, 20, 150);
    aside.cooldown = 120;
    fixtures::SabCue& chase = slime.cues[0][3] = cue(43, 40.0f, 0, 1000);
    chase.minDistance = 2.0f;
    chase.actionParam = 45;
    chase.expressions[0] = "1.8";  // ends once within 1.8
    fixtures::SabCue& face = slime.cues[0][4] = cue(45, 40.0f, 0, 1000);
    face.actionParam = 20;
    // The follow-up chain: a step back, the leader as target (counting the
    // strikes in the first AI variable), a turn to it.
    fixtures::SabCue& back = slime.cues[1][0] = cue(38, 100.0f, 15, 1000);
    back.linkFired = 2;
    fixtures::SabCue& count = slime.cues[2][0] = cue(68, 100.0f, 0, 1000);
    count.extraKind = 1;     // variable operation 1: the monster's first variable
    count.extraParam = 127;  // + 1
    count.linkFired = 3;
    fixtures::SabCue& turn = slime.cues[3][0] = cue(45, 100.0f, 0, 1000);
    turn.actionParam = 20;
    std::string error;
    bool ok = Write(staging / "text/slime.sab", fixtures::WriteSab(slime, &error));
    if (!error.empty()) {
        std::fprintf(stderr, "makesample: slime cues: %s", error.c_str());
        ok = false;
    }
    fixtures::SabFile golem;
    golem.aiStopped = 1;
    ok &= Write(staging / "text/golem.sab", fixtures::WriteSab(golem));
    // The hive and the blob hold one cue each: their class's own condition
    // (19) with its wait hook (action 79) - the hive calls a wave of its
    // drones, a blob gathers its kin and merges them into a mound.
    for (const char* name : {"hive", "blob"}) {
        fixtures::SabFile f;
        for (auto& group : f.cues)
            for (fixtures::SabCue& c : group) c.chance = 0;
        fixtures::SabCue& own = f.cues[0][0] = cue(79, 100.0f, 30, 1000);
        own.selfCondition = 19;
        own.cooldown = 60;
        ok &= Write(staging / (std::string("text/") + name + ".sab"), fixtures::WriteSab(f));
    }
    ok &= WriteText(root / "actorsim.evt",
                    "# actorsim --data DIR --event DIR/actorsim.evt: the sample event, one thing a line.\n"
                    "# The map camera and the NPC's walk, nod and look come from the event script; the\n"
                    "# monster spawned by name wanders, notices the leader and pursues it, and the\n"
                    "# leader's attack strikes it until it falls.\n"
                    "steps 600\n"
                    "map chr/evmap.it3\n"
                    "script ev_scene main\n"
                    "# leader X Y Z YAW (degrees; 0 faces -y)\n"
                    "leader 1 -2 0 135\n"
                    "# npc NAME X Y Z YAW LETTERS SCRIPT-LABEL TALK-LABEL EVENT-LABEL [SHOW/HIDE/MARK ...]\n"
                    "# (- for no label; a mark shows while game flag SHOW is set, -1 always, and HIDE is not)\n"
                    "npc npc -3 -4 0 0 AH ev_scene:idle ev_scene:talk ev_scene:main -1/0/1 600/0/3\n"
                    "# monster STATUS-NAME X Y Z YAW\n"
                    "monster CHR_SLIME 5 4 0 200\n");
    return ok;
}

// The arena boss's scene for actorsim --event: the charging boss (its own
// class, planning by hand) facing the leader on the event map.
bool WriteBossScene(const fs::path& root) {
    return WriteText(root / "arena.evt",
                     "# actorsim --data DIR --event DIR/arena.evt: the arena boss plans its charges,\n"
                     "# turns and combos against the leader and holds the camera while it fights.\n"
                     "steps 400\n"
                     "map chr/evmap.it3\n"
                     "script ev_scene main\n"
                     "leader 1 -2 0 135\n"
                     "# monster STATUS-NAME X Y Z YAW\n"
                     "monster CHR_B000 4 3 0 200\n");
}

// The ring arena's boss, the summoner's two-phase fight and the duel for
// actorsim --event. The summoner is placed under its type name "b007" (its minions
// find it so); the signal minions take their numbers from the first letter
// of their type names and fall one by one, the ring minions (second letter)
// wait parked far off until it summons them. The ring boss plans only when
// its queue has run out: a blow every 30 steps holds its walk of up to 300
// steps and fells it before that walk ends, so the leader swings every 60.
bool WriteSummonerScenes(const fs::path& root) {
    bool ok = WriteText(root / "ring.evt",
                        "# actorsim --data DIR --event DIR/ring.evt: the ring arena's boss attacks, charges\n"
                        "# and walks about the arena of radius 10 at the origin, zooming its camera in.\n"
                        "steps 600\n"
                        "map chr/evmap.it3\n"
                        "script ev_scene main\n"
                        "leader 1 -2 0 135\n"
                        "monster CHR_B055 4 3 0 200\n"
                        "# the leader swings every 60 steps when it stands close\n"
                        "leader-swing 60\n");
    ok &= WriteText(root / "summon.evt",
                    "# actorsim --data DIR --event DIR/summon.evt: the summoner signals through its three\n"
                    "# minions, loses them one by one, changes phase and summons ring minions.\n"
                    "steps 900\n"
                    "map chr/evmap.it3\n"
                    "script ev_scene main\n"
                    "leader 1 -2 0 135\n"
                    "# monster STATUS-NAME X Y Z YAW [TYPE-NAME]\n"
                    "monster CHR_B007 0 6 0 180 b007\n"
                    "# minion STATUS-NAME X Y Z YAW TYPE-NAME [STEP IT FALLS]\n"
                    "minion CHR_E700X -3 8 0 180 0sig 150\n"
                    "minion CHR_E700X 0 9 0 180 1sig 250\n"
                    "minion CHR_E700X 3 8 0 180 2sig 350\n"
                    "minion CHR_E7009 -100000 0 0 0 r1ing\n"
                    "minion CHR_E7009 -100000 4 0 0 r2ing\n"
                    "minion CHR_E7009 -100000 8 0 0 r3ing\n");
    ok &= WriteText(root / "duel.evt",
                    "# actorsim --data DIR --event DIR/duel.evt: the duelling boss chases the leader, then\n"
                    "# chains its moves from its transition tables and frames the duel with its camera.\n"
                    "steps 600\n"
                    "map chr/evmap.it3\n"
                    "script ev_scene main\n"
                    "leader 1 -2 0 135\n"
                    "monster CHR_B008 4 3 0 200\n");
    return ok;
}

// The other planner bosses, a scene each ("DIR/NAME.evt"): each plans,
// turns and frames the fight with its own camera. The furnace walker wears
// a motion set of its own whose leap motions signal the launch, and fights
// long enough to leap; the sky raptor wears its own, whose dive, hover, air
// rain and grab motions signal their steps.
bool WritePlannerBossRoster(const fs::path& root, const std::string& head) {
    // File titles of at most eight letters: the pack builder takes no longer.
    // The raptor starts at half its HP of 80, below its first air rain's
    // mark (60 %), so that the leader's blows (each strikes both of its body
    // volumes) bring its second over the scene, a blow every 60 steps when
    // the leader stands close:
    // a boss struck without a pause plans nothing, and a blow that flinches
    // it as its carry begins holds it still until the carry's motion ends.
    // Its grab reaches the leader as member 0, whose HP a party record would
    // give (its status row gives it 1): the raptor's blows do not fell it.
    const char* names[5][5] = {{"furnace", "CHR_B002", "b002:b002", "900", ""},
                               {"cores", "CHR_B004", "", "", ""},
                               {"duellist", "CHR_B0042", "", "", ""},
                               {"pack", "CHR_B005", "", "", ""},
                               {"raptor", "CHR_B053", "b053:b053", "1300",
                                "# monster-hp PERCENT MAXIMUM\nmonster-hp 50 80\n"
                                "# the leader stands as the party's first member, with its HP, and\n"
                                "# swings every 60 steps when it stands close\nleader-member\nleader-hp 400\nleader-swing 60\n"}};
    bool ok = true;
    for (const auto& n : names) {
        std::string text = head;
        if (n[3][0]) text.replace(0, text.find('\n'), std::string("steps ") + n[3]);
        text += std::string("monster ") + n[1] + " 4 3 0 200\n";
        if (n[2][0]) text += std::string("# monster-set SCRIPT:SET the monster is dressed in\nmonster-set ") + n[2] + "\n";
        text += n[4];
        ok &= WriteText(root / (std::string(n[0]) + ".evt"),
                        std::string("# actorsim --data DIR --event DIR/") + n[0] + ".evt: a planner boss.\n" + text);
    }
    return ok;
}

// The planner bosses' scenes for actorsim --event: the rooted giant below
// half HP (its scatter attack first, the camera setups it asks for) and the
// orb keeper below half HP (its phase change toward the ground point).
bool WritePlannerBossScenes(const fs::path& root) {
    const char* head =
        "steps 400\n"
        "map chr/evmap.it3\n"
        "script ev_scene main\n"
        "leader 1 -2 0 135\n"
        "# monster STATUS-NAME X Y Z YAW, then its HP in percent\n";
    return WriteText(root / "giant.evt", std::string("# actorsim --data DIR --event DIR/giant.evt: the rooted giant plans,\n"
                                                     "# turns in place and frames the fight with its camera setups.\n") +
                                             head + "monster CHR_B900 4 3 0 200\nmonster-hp 45\n") &&
           WriteText(root / "orbs.evt", std::string("# actorsim --data DIR --event DIR/orbs.evt: the orb keeper's phase\n"
                                                    "# change at half HP, its patterns and its own boss camera.\n") +
                                            head + "monster CHR_B006 4 3 0 200\nmonster-hp 49\n") &&
           WritePlannerBossRoster(root, head);
}

// The party: members of types 1, 2 and 7 (the first member's motion set and
// two more under "pc02" and "pc07", each with a figure of its own), the
// party table naming their motion scripts, equipment rows (type 2's body
// model, an add-on part on type 1's head and a sparkle node), a few skills
// of each member, and the event script "script/ev_party.bin" that moves the
// party.
bool WritePartySample(const fs::path& staging) {
    bool ok = fixtures::WritePartyMotionSampleData(staging.string(), {"pc02", "pc07"}, 0xFFC0A0E0u, true);
    // The first member as a party member: no monster-kind head part.
    ok &= fixtures::WritePartyMemberScripts(staging.string(), {"pc01"});
    std::vector<PartyEntry> party(8);
    // The class column names the status template each member is made from,
    // the last the motion script and set ("script:set") it is dressed in.
    const char* rows[7][4] = {{"Aren", "pc01", "CHR_HERO", "pc01:pc01"},    {"Lise", "pc02", "CHR_MAGE", "pc02:pc02"},
                              {"Doran", "pc03", "CHR_GUARD", "pc03:pc03"}, {"Mira", "pc04", "CHR_SCOUT", "pc04:pc04"},
                              {"Taro", "pc05", "CHR_MONK", "pc05:pc05"},    {"Elda", "pc06", "CHR_SAGE", "pc06:pc06"},
                              {"Nessa", "pc07", "CHR_NURSE", "pc07:pc07"}};
    // Guests of type 7 stand at party index 7; index 6 stays empty.
    for (int i = 0; i < 7; ++i) {
        const int at = i == 6 ? 7 : i;
        std::snprintf(party[at].name, sizeof party[at].name, "%s", rows[i][0]);
        std::snprintf(party[at].charName, sizeof party[at].charName, "%s", rows[i][1]);
        std::snprintf(party[at].className, sizeof party[at].className, "%s", rows[i][2]);
        std::snprintf(party[at].motionSet, sizeof party[at].motionSet, "%s", rows[i][3]);
    }
    ok &= Write(staging / "text/pc.tbb",
                fixtures::PartyTableBytes({"motion/pc01.mtd", "motion/pc02.mtd", "motion/pc07.mtd"}, party));
    ok &= Write(staging / "chr/pc01/pc01.it3", fixtures::PartyFigureModel("pc01", true));
    // The spawn groups' bats: a figure of their own, not the test panels.
    ok &= Write(staging / "chr/mon01/mon01.it3", fixtures::BatFigureModel(true));
    ok &= Write(staging / "chr/pc01/pc01_hat.it3", fixtures::FloorModelIt3(0.4f, 1, "pc01skin"));
    std::vector<uint8_t> equip;
    for (const auto& row : {fixtures::EquipRowBytes(-1, 2, 0, "", "chr/pc02/pc02.it3"),
                            fixtures::EquipRowBytes(-1, 1, 1, "Bone_head", "chr/pc01/pc01_hat.it3"),
                            fixtures::EquipRowBytes(-1, 1, 4, "Bone_spine", std::string(1, '\0')),
                            fixtures::EquipRowBytes(-1, 7, 0, "", "chr/pc07/pc07.it3")})
        equip.insert(equip.end(), row.begin(), row.end());
    ok &= Write(staging / "text/equip.tbb", fixtures::EquipTableBytes(4, equip));
    struct Skill {
        int id;
        const char* name;
        int cost, icon, requirement;
    };
    // Ids of the first member from 1, the second's from 39; the healer's at the table's end.
    const Skill list[] = {{1, "Slash", 4, 1, 20},     {2, "Cross Cut", 8, 2, 40}, {3, "Whirl", 12, 3, 60},
                          {39, "Spark", 6, 10, 20},   {40, "Frost", 8, 11, 40},   {41, "Gale", 10, 12, 60},
                          {196, "Mend", 9, 50, 20},   {197, "Ward", 12, 51, 40},  {198, "Renewal", 20, 52, 80}};
    std::vector<SkillRecord> skills;
    for (const Skill& k : list) {
        SkillRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", k.name);
        std::snprintf(r.text2, sizeof r.text2, "%s", k.name);
        r.thresholds[1] = 10, r.thresholds[2] = 40, r.thresholds[3] = 100;
        // Whirl's second level is one use past its first (the green's
        // trained leader shows the skill notice with it).
        if (k.id == 3) r.thresholds[2] = 11;
        const float power = 0.25f;  // per level, read by skill use
        std::memcpy(&r.unused0, &power, sizeof power);
        r.id = k.id;
        r.level2Form = k.id;
        r.level3Form = -1;
        r.spCost = k.cost;
        r.icon = k.icon;
        r.value = k.requirement;
        r.ratings[0] = 5;
        std::snprintf(r.description, sizeof r.description, "%s: a skill of the sample party.", k.name);
        skills.push_back(r);
    }
    ok &= Write(staging / "text/skill.tbb", fixtures::SkillTableBytes(skills));
    const char* event =
        "function main\n"
        " Move \"PLAYER1\", 0, 1, 0, 0.4, 60\n"
        " MoveTo \"PLAYER1\", 4, 6, 0, 0.5, 0.3\n"
        " Turn \"PLAYER1\", 180, 8\n"
        " Turn \"PLAYER2\", 180, 8\n"
        " ResetFollowPoint\n"
        " Wait 10\n"
        " End\n";
    std::vector<uint8_t> bin;
    std::string error;
    if (!fixtures::AssembleScp(event, bin, error)) {
        std::fprintf(stderr, "makesample: party event script: %s\n", error.c_str());
        return false;
    }
    return ok && Write(staging / "script/ev_party.bin", bin);
}

// The characters' scene: a map model ("chr/scene.it3") with a floor, a
// ledge platform, a slope, a step, walls and a slide surface, its stone,
// wall and slide pictures, and the scripted pad "actorsim.pad" (on the disk,
// beside the pack) that plays the leader through it with actorsim: walk, run,
// dash, off the ledge, into the light monster (pushed aside) and the heavy
// one (immovable; their weights are in the status table), guard and step.
bool WriteActorScene(const fs::path& staging, const fs::path& root) {
    auto tiles = [](uint32_t a, uint32_t b) {
        Picture p(16, 16, a);
        p.Rect(0, 0, 8, 8, b);
        p.Rect(8, 8, 8, 8, b);
        return p;
    };
    Picture wall(16, 16, 0xFF6E6A66u);
    for (int y = 0; y < 16; y += 4) wall.Rect(0, y, 16, 1, 0xFF4A4642u);
    Picture slide(16, 16, 0xFF7FA8C8u);
    for (int i = 0; i < 16; ++i) slide.Rect(i, i, 2, 1, 0xFFB8D8F0u);
    bool ok = Write(staging / "scnstone.itp", Itp(tiles(0xFF8A7E6Cu, 0xFF7A6E5Cu)));
    ok &= Write(staging / "scnwall.itp", Itp(wall));
    ok &= Write(staging / "scnslide.itp", Itp(slide));
    ok &= Write(staging / "chr/scene.it3", fixtures::SceneMapIt3("chrtile", "scnstone", "scnwall", "scnslide"));
    ok &= WriteText(root / "actorsim.pad",
                    "# actorsim --data DIR --pad DIR/actorsim.pad: the leader's scene, one line per held pad,\n"
                    "# \"STEPS BUTTONS X Y\" (A attack, G guard, S step or dash, - none; stick -127..127, Y down).\n"
                    "# The view looks along +y with +x on the screen's right: the stick pushes right to go +x.\n"
                    "12 - 0 0      # stands on the ledge\n"
                    "30 - 80 0     # walks\n"
                    "24 - 127 0    # runs off the ledge, falls and lands\n"
                    "36 S 127 0    # steps on the press, then dashes while held into the light\n"
                    "              # monster, pushing it aside\n"
                    "20 - 127 0    # runs into the heavy one and is stopped\n"
                    "6 - 0 0\n"
                    "24 G 0 0      # guards\n"
                    "4 - 0 0\n"
                    "2 S -127 0    # steps back\n"
                    "16 - 0 0\n"
                    "2 S 0 127     # steps aside\n"
                    "18 - 0 0\n");
    return ok;
}

// The party's scene for actorsim --party: the leader's walk round the
// ledge's south-east corner on the scene map, a companion beside it and one
// beyond the east wall (warped back), the monster near the walk's end, and
// the party event script played after the fight.
bool WritePartyScene(const fs::path& root) {
    return WriteText(root / "actorsim.pty",
                     "# actorsim --data DIR --party DIR/actorsim.pty: the sample party, one thing a line.\n"
                     "# The leader walks its waypoints; the middle one is the corner the companions follow it\n"
                     "# round. The party fights the monster at the walk's end, then the script moves it.\n"
                     "steps 1200\n"
                     "map chr/scene.it3\n"
                     "script ev_party main\n"
                     "# leader X Y Z YAW (degrees; 0 faces -y): the party table's first member\n"
                     "leader 5 -4.5 0 270\n"
                     "# waypoint X Y (the fight is on the open floor east of the slope: nothing there to\n"
                     "# corner a member)\n"
                     "waypoint 2.5 -4.5\n"
                     "waypoint 0 -4.5\n"
                     "waypoint -4.2 -4.5\n"
                     "waypoint -4.2 4.5\n"
                     "waypoint 1.5 5.5\n"
                     "# member TYPE X Y Z: the companions (the second starts beyond the east wall)\n"
                     "member 2 6.5 -3.5 0\n"
                     "member 7 48 -4.5 0\n"
                     "# monster STATUS-NAME X Y Z YAW\n"
                     "monster CHR_SLIME -1.5 7.5 0 90\n");
}


// The field maps: "system:gamestart" enters smp01, whose start-up script
// sends the party on to smp02 through its north exit.
bool WriteSampleMaps(const fs::path& staging) {
    std::vector<fixtures::PackFile> files;
    std::string error;
    bool ok = fixtures::SampleMapFiles(&files, &error);
    if (!ok) std::fprintf(stderr, "makesample: %s\n", error.c_str());
    for (const fixtures::PackFile& f : files) ok &= Write(staging / f.path, f.bytes);
    return ok;
}

// Slot pictures of the save screen (160 x 90, read from the disk as PNG):
// the picture a save without its own gets, and the one of an empty slot.
Picture DefaultSlotPicture() {
    Picture p(160, 90, 0);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            p.px[size_t(y) * 160 + x] = 0xFF000000u | uint32_t(0x20 + y) << 16 | uint32_t(0x30 + y / 2) << 8 |
                                        uint32_t(0x60 + x / 2);
    p.Rect(0, 0, 160, 3, 0xFFE0C070u);
    p.Rect(0, 87, 160, 3, 0xFFE0C070u);
    p.Text((160 - p.TextWidth("SAVE", 4)) / 2, 31, "SAVE", 0xFFF0F0F0u, 4);
    return p;
}

Picture EmptySlotPicture() {
    Picture p(160, 90, 0xFF202830u);
    for (int i = 0; i < 160; i += 8) p.Rect(i, 0, 4, 2, 0xFF506070u), p.Rect(i, 88, 4, 2, 0xFF506070u);
    for (int j = 0; j < 90; j += 8) p.Rect(0, j, 2, 4, 0xFF506070u), p.Rect(158, j, 2, 4, 0xFF506070u);
    p.Rect(74, 25, 12, 40, 0xFF8090A0u);
    p.Rect(60, 39, 40, 12, 0xFF8090A0u);
    return p;
}

bool WritePng(const fs::path& path, const Picture& p) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return plat::WritePng(path.string(), uint32_t(p.w), uint32_t(p.h), p.px.data(), false);
}

}  // namespace

int main(int argc, char** argv) {
    bool force = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--force") {
            force = true;
        } else if (dir.empty() && !a.empty() && a[0] != '-') {
            dir = a;
        } else {
            BadArgument("makesample", a);
            Usage(stderr);
            return 2;
        }
    }
    if (dir.empty()) {
        Usage(stderr);
        return 2;
    }
    const fs::path root(dir);
    if (!force && fs::exists(root / "config.ini")) {
        std::printf("makesample: %s already holds a sample set\n", dir.c_str());
        return 0;
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        std::fprintf(stderr, "makesample: cannot make the folder %s: %s\n", dir.c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    // Everything but the settings, the start-up module and the movie goes into the pack.
    const fs::path staging = root / "packsrc";
    fs::remove_all(staging, ec);
    bool ok = true;

    ok &= WriteText(root / "config.ini",
                    // Windowed: a close asks first, and the size keys work (WindowMode=0 plays full screen).
                    "[Video]\r\nWindowWidth=1280\r\nWindowHeight=720\r\nWindowMode=1\r\n[Sound]\r\nBgmVolume=7\r\nSeVolume=7\r\n"
                    "VoiceVolume=7\r\n"
                    // Each stick its own keys: W A S D walk (and move the menu cursors), the
                    // arrow keys are the right stick; item menu, change and free view move to
                    // Q, E and F to make room.
                    "[Control]\r\nKeyboard=5843455A5146425657534144686269\r\n");
    const std::vector<std::string> sheets = {
        "system/sfont.itp",    "system/runefont.itp", "system/facename.itp", "system/pspbtn.itp",
        "system/itmicon1.itp", "system/ascii2l.itp",  "system/sklicon2.itp", "system/if_btl.itp",
        "system/menucom.itp",  "system/menu_mt1.itp", "system/menu_mt2.itp", "system/if_mesen.itp",
        "efx/tex/ef_kona1.itp", "system/kumo01.itp",  "system/ef_00_18.itp", "efx/tex/awa001.itp",
        "system/map_icon.itp",
    };
    for (size_t i = 0; i < sheets.size(); ++i)
        ok &= Write(staging / sheets[i],
                    Itp(sheets[i] == "system/ascii2l.itp" ? AsciiSheet() : Sheet(sheets[i], 128, uint32_t(i + 1))));
    // The message mark-up's button glyphs replace the plain sheet.
    ok &= fixtures::WriteSampleButtonGlyphs(staging.string());
    ok &= fixtures::WriteSampleGaugePictures(staging.string());
    ok &= fixtures::WriteSampleGroupModels(staging.string());
    // The field's zapping pictures.
    ok &= Write(staging / "system/m_noise.itp", fixtures::SamplePictureItp(fixtures::NoisePicture()));
    ok &= Write(staging / "system/m_stripe.itp", fixtures::SamplePictureItp(fixtures::StripePicture()));
    const std::vector<uint8_t> black = Itp(Picture(16, 16, 0xFF000000u)), white = Itp(Picture(16, 16, 0xFFFFFFFFu));
    ok &= Write(staging / "system/ti_icon.itp", Itp(TitleIcons()));
    // Field effects: the touch ring, the water splash and the weather particles.
    ok &= Write(staging / "system/ripple1.itp", fixtures::EffectPictureItp(fixtures::RingPicture()));
    ok &= Write(staging / "system/ripple2.itp", fixtures::EffectPictureItp(fixtures::SplashPicture()));
    {
        const char* weather[3] = {"system/sy_rain.itp", "system/sy_snow.itp", "system/sy_spore.itp"};
        for (int kind = 1; kind <= 3; ++kind)
            ok &= Write(staging / weather[kind - 1], fixtures::EffectPictureItp(fixtures::WeatherPicture(kind)));
    }
    ok &= Write(staging / "system/logo.itp", LogoItp());
    // Material textures are found by base name through root 1, the data root.
    ok &= Write(staging / "ti_logo.itp", Itp(TitlePicture()));
    ok &= Write(staging / "system/title.it3", TitleModel());
    // The memory menu's background: its own picture on the title's plate.
    ok &= Write(staging / "system/memory.it3", TitleModel("me_back"));
    ok &= Write(staging / "me_back.itp", Itp(MemoryBackPicture()));
    ok &= Write(staging / "system/mapmark.it3", MapMarkModel());
    ok &= Write(staging / "mapmark.itp", Itp(MapMarkPicture()));
    ok &= WriteMemoryScript(staging);
    ok &= WriteText(staging / "savefile/titleid.txt", "SAMPLE001");
    ok &= fixtures::WriteScriptSampleData(staging.string());
    {
        // The sample party's "system" and "item" scripts replace the plain ones.
        std::string error;
        if (!fixtures::WriteSamplePartyScripts(staging.string(), &error)) {
            std::fprintf(stderr, "makesample: %s\n", error.c_str());
            ok = false;
        }
    }
    // The first party member: its motion script (text and twin), model, motions and face.
    ok &= fixtures::WriteMotionSampleData(staging.string());
    ok &= fixtures::WriteHiveMotion(staging.string());
    // Game tables (items, skills, the party, shops, status, maps, ...), the puzzle and diary tables.
    ok &= fixtures::WriteGameTableSampleData(staging.string());
    ok &= fixtures::WritePuzzleSampleData(staging.string());  // the puzzle table's pictures
    ok &= fixtures::WriteSampleMapData(staging.string());  // the map screen's pictures and the warp stones
    // The sample party replaces the tables' party, equipment and skill files.
    ok &= WritePartySample(staging);
    ok &= fixtures::WriteLeverSampleData(staging.string());  // levers, switches, push box, warp and memory points
    ok &= fixtures::WriteChestSampleData(staging.string());  // chests, doors and harvest points
    ok &= fixtures::WriteSoundKeySymbols(staging.string());
    // Fonts: a box font for the message engine, the code dictionaries, the metrics.
    ok &= Write(staging / "system/fontdat/font.itf", fixtures::MakeBoxItf(24, 64, 12, 14));
    ok &= Write(staging / "system/fontdat/sjisutf8.dat", fixtures::WriteSjisUtf8Dic());
    ok &= Write(staging / "system/fontdat/utf8sjis.dat", fixtures::WriteUtf8SjisDic());
    const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
    ok &= Write(staging / "system/pspfont.dat",
                fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {}));

    // Game set-up: the seven system pictures and the effects.
    {
        const char* const setupSheets[] = {"system/system01.itp", "system/emotion.itp", "system/cond1.itp",
                                           "system/cond2.itp",    "system/minface.itp", "system/message.itp",
                                           "system/if_win.itp"};
        uint32_t seed = 40;
        for (const char* name : setupSheets) {
            const std::string n = name;
            // The system atlas: the characters' shadow and the target sights' icons.
            ok &= Write(staging / name, n == "system/if_win.itp"    ? fixtures::SamplePictureItp(fixtures::WindowSkinPicture())
                                        : n == "system/system01.itp" ? fixtures::SamplePictureItp(fixtures::SystemAtlasPicture())
                                                                     : Itp(Sheet(name, 64, seed)));
            ++seed;
        }
        // The menus' sheet, the yes/no plates and the message frame.
        ok &= fixtures::WriteSampleMenuData(staging.string());
        // The diary's manual pages and monster pictures.
        ok &= fixtures::WriteSampleDiaryPictures(staging.string());
        // The effect list with the common container, the party sets' and the
        // monster set's containers, their textures and model.
        ok &= fixtures::WriteSampleEffects(staging.string());
    }
    // The HUD's atlas, character plates, map icons and emotion frames.
    ok &= fixtures::WriteSampleHudPictures(staging.string());
    // The talk scenes' faces, portraits and area banner.
    ok &= fixtures::WriteSampleDialoguePictures(staging.string());
    ok &= WriteCharacterSample(staging);
    // The arenas' planner bosses: the rooted giant and the orb keeper.
    ok &= fixtures::WriteSampleBosses(staging.string());
    ok &= WriteArenaBeast(staging);
    ok &= WriteVillagers(staging);
    // The hall of gates, the arenas and enemy halls behind it.
    if (std::string why; !fixtures::WriteSampleArenas(staging.string(), &why)) {
        std::fprintf(stderr, "makesample: %s\n", why.c_str());
        ok = false;
    }
    ok &= WriteEventSceneSample(staging);
    ok &= WriteEventMonsters(staging, root);
    ok &= WriteBossScene(root);
    ok &= WriteSummonerScenes(root);
    ok &= WritePlannerBossScenes(root);
    ok &= WriteActorScene(staging, root);
    ok &= WritePartyScene(root);
    ok &= WriteSampleMaps(staging);
    // The clearing's storm event loads and lets go this effect pack.
    ok &= fixtures::WriteSampleStormPack(staging.string());

    // Sound. The tables are read through the file layer, so from the pack; the
    // server plays the files from the disk, and the music front end looks a
    // piece up through the file layer first: the music is in both.
    // BGM 5 plays under the logo, BGM 1 on the title (looping from 1 s to 3.5 s,
    // positions at 48 kHz); effects 0 decide, 1 cancel, 2 cursor.
    ok &= Write(staging / "text/bgmtbl.tbb",
                fixtures::BgmTableBytes({{0, "logo", 5, 0, 0}, {48000, "title", 1, 1, 168000}}));
    std::vector<fixtures::SeRecord> seRows = {{"decide"}, {"cancel"}, {"cursor"}};
    seRows.resize(38);
    seRows[37] = {"jingle"};  // the item message's jingle
    ok &= Write(staging / "text/setbl.tbb", fixtures::SeTableBytes(seRows));
    std::vector<std::pair<std::string, std::vector<uint8_t>>> soundFiles;
    {
        // A short chord for each piece of music, tones for the effects.
        std::vector<float> logo = fixtures::Tone(440.0, 2.0, 0.15f, 2, 48000),
                           title = fixtures::Tone(330.0, 4.0, 0.12f, 2, 48000);
        const std::vector<float> fifth = fixtures::Tone(495.0, 4.0, 0.08f, 2, 48000);
        for (size_t i = 0; i < title.size() && i < fifth.size(); ++i) title[i] += fifth[i];
        soundFiles = {
            {"debug/bgm/logo.ogg", fixtures::OggBytes(logo, 2, 48000)},
            {"debug/bgm/title.ogg", fixtures::OggBytes(title, 2, 48000)},
            {"debug/se/decide.wav", fixtures::WavBytes(fixtures::Tone(880.0, 0.15, 0.3f, 1, 48000), 1, 48000)},
            {"debug/se/cancel.wav", fixtures::WavBytes(fixtures::Tone(220.0, 0.15, 0.3f, 1, 48000), 1, 48000)},
            {"debug/se/cursor.wav", fixtures::WavBytes(fixtures::Tone(660.0, 0.05, 0.3f, 1, 48000), 1, 48000)},
            {"debug/se/jingle.wav", fixtures::WavBytes(fixtures::Tone(990.0, 0.4, 0.25f, 1, 48000), 1, 48000)},
        };
        for (const auto& [name, bytes] : soundFiles)
            if (name.rfind("debug/bgm/", 0) == 0) ok &= Write(staging / name, bytes);
    }

    std::string error;
    ok &= fixtures::WritePack(root.string(), fixtures::CollectFolder(staging.string()), &error);
    if (!error.empty()) std::fprintf(stderr, "makesample: pack: %s\n", error.c_str());
    fs::remove_all(staging, ec);

    // The start-up module: black and white, found before the pack.
    fs::create_directories(root / "system", ec);
    ok &= fixtures::WriteModuleFile((root / "system/1stload.dat").string(),
                                    {{"black.itp", black, true}, {"white.itp", white, true}});
    // Save screen pictures: PNG files are read from the disk, never from the pack.
    ok &= WritePng(root / "savefile/icon0.png", DefaultSlotPicture());
    ok &= WritePng(root / "savefile/icon_new.png", EmptySlotPicture());
    fs::create_directories(root / "debug/movie", ec);
    ok &= plat::EncodeMovie((root / "debug/movie/logo.avi").string(), 320, 176, 45, 30,
                            [](int f, uint32_t* px) { LogoFrame(f, 45, 320, 176, px); }, &error);
    fs::create_directories(root / "debug/bgm", ec);
    fs::create_directories(root / "debug/se", ec);
    for (const auto& [name, bytes] : soundFiles) ok &= Write(root / name, bytes);
    if (!ok) {
        std::fprintf(stderr, "makesample: could not write the sample set in %s %s\n", dir.c_str(), error.c_str());
        return 1;
    }
    std::printf("makesample: wrote the sample set in %s\n", dir.c_str());
    return 0;
}
