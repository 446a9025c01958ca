// Runs the game object's set-up on a data folder without a window and draws
// what it made as a PNG: the object pools (tag, capacity, placement), the
// seven system pictures, the effect containers of the list, the resident
// scripts and the unit sphere strip, then releases it all and reports whether
// every byte went back to the core heap.
//   setupview DATA_DIR [--out setup.png]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startcheck.h"
#include "tools/toolargs.h"
#include "app/dotfont.h"
#include "app/game.h"
#include "app/gamesetup.h"
#include "app/pools.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/gameservices.h"
#include "image/palette.h"
#include "image/texload.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/png_writer.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: setupview DATA_DIR [--out setup.png]\n"
                 "  Runs the game's set-up on DATA_DIR (a sample set made by makesample, or your data),\n"
                 "  draws the pools, system pictures, effect list, scripts and sphere strip to a\n"
                 "  960 x 544 PNG, releases everything and checks that the core heap got it all back.\n");
}

// A 32-bit ARGB picture that starts out filled with a dark background. All drawing ends in Put,
// which drops pixels outside the area, so shapes and text may run over the edges.
struct Canvas {
    static constexpr int W = 960, H = 544;
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(W) * H, 0xFF181C24u);
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < W && y < H) px[size_t(y) * W + size_t(x)] = c;
    }
    void Rect(int x, int y, int w, int h, uint32_t c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) Put(x + i, y + j, c);
    }
    // Glyphs are 7 rows of 5 columns, with bit 0x10 as the leftmost column. Each character moves x
    // by 6 * scale, which leaves one empty column: 12 pixels at the default scale.
    void Text(int x, int y, const std::string& s, uint32_t c, int scale = 2) {
        for (char ch : s) {
            if (const uint8_t* rows = DotGlyphRows(ch))
                for (int r = 0; r < 7; ++r)
                    for (int col = 0; col < 5; ++col)
                        if (rows[r] & (0x10 >> col)) Rect(x + col * scale, y + r * scale, scale, scale, c);
            // Also done for a character without a glyph, which therefore shows as a gap.
            x += 6 * scale;
        }
    }
    void Line(float x0, float y0, float x1, float y1, uint32_t c) {
        // The longer axis sets the number of steps, so neighbouring points are less than a pixel
        // apart and leave no holes. The added 1 keeps n above zero when both ends coincide. From
        // (0,0) to (3,1) n is 4, giving five points.
        const int n = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
        for (int i = 0; i <= n; ++i) {
            const float t = float(i) / float(n);
            Put(int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t), c);
        }
    }
};

// Pictures as the loaders hand them over, kept as ARGB.
class PictureTarget : public TextureTarget {
public:
    int CreateTexture32(const char*, uint32_t w, uint32_t h, const uint8_t* rgb, const uint8_t* alpha, int,
                        const DecodedImage*) override {
        width = w;
        height = h;
        argb.resize(size_t(w) * h);
        // The third byte of each pixel goes to bits 16 to 23 and the first to the lowest ones:
        // bytes 10 20 30 in hex become 0xFF302010 when there is no alpha. Alpha also advances
        // three bytes per pixel, and only the first of the three is used.
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = (uint32_t(alpha ? alpha[i * 3] : 255) << 24) | (uint32_t(rgb[i * 3 + 2]) << 16) |
                      (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3];
        return 0;
    }
    // Refuses the texture and stores nothing; only CreateTexture32 fills the picture.
    int CreatePaletteTexture(const char*, uint32_t, uint32_t, const uint8_t*, const uint8_t*, int) override {
        return -1;
    }
    int UploadPaletteFrame(int, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override {
        return 0;
    }
    // Both stay 0 until a picture arrives, and the drawing loops in main rely on that to skip an
    // empty one.
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Keeps the names of the containers the effect list asks for.
class ListedEfx : public CEfxMgr {
public:
    int LoadEfxFile(const char* path) override {
        // Noted before the load, so a container that fails to load is still listed and counted.
        names.push_back(path);
        return CEfxMgr::LoadEfxFile(path);
    }
    std::vector<std::string> names;
};

}  // namespace

int main(int argc, char** argv) {
    std::string data, out = "setup.png";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (data.empty() && !a.empty() && a[0] != '-') {
            data = a;
        } else {
            BadArgument("setupview", a);
            Usage(stderr);
            return 2;
        }
    }
    if (data.empty()) {
        Usage(stderr);
        return 2;
    }
    // Checked before anything is started, so this return has nothing to release.
    if (const std::string problem = DataFolderProblem(data, "setupview"); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    while (data.size() > 1 && data.back() == '/') data.pop_back();

    CoreSystemInit();
    FileSysBuffersInit();
    // The archive is optional: it is opened only if its index exists, and the flag makes sure that
    // it is closed later only if opening worked.
    const bool pack = std::filesystem::exists(data + "/data.lst") &&
                      OpenPackArchive((data + "/data.lst").c_str(), (data + "/data.psa").c_str()) == 1;
    Game().SetDataRoot(data.c_str());

    auto* game = new CGame;
    game->Init(nullptr);
    ListedEfx efx;
    // Must be in place before Setup, or the names of the containers loaded there would not be
    // recorded.
    game->efx = &efx;
    // Taken after Init and before Setup, so the balance covers only what Setup takes and Release
    // gives back.
    const int32_t freeBefore = CoreHeap().FreeTotal();
    game->Setup();

    Canvas c;
    // A long path is cut to its last 40 characters to fit the heading.
    c.Text(16, 12, "GAME SET-UP  " + data.substr(data.size() > 40 ? data.size() - 40 : 0), 0xFFFFFFFFu);
    // Pools: tag, capacity (bar on a log scale), element placement.
    c.Text(16, 40, "POOLS", 0xFFFFD060u);
    for (int i = 0; i < kGamePoolCount; ++i) {
        const GamePoolInfo& info = GamePoolInfoAt(i);
        const GamePoolState s = GamePoolStateAt(i);
        const int y = 60 + i * 20;
        c.Text(16, y, info.tag, s.created ? 0xFFE0E0E0u : 0xFFFF4040u);
        // Each doubling of the capacity adds 12 pixels: 64 gives 72 and 1024 gives 120. A capacity
        // of zero or less is treated as 1, which avoids the logarithm of zero and draws no bar.
        const int bar = int(std::log2(double(s.capacity > 0 ? s.capacity : 1)) * 12);
        c.Rect(190, y, bar, 14, s.mode == 2 ? 0xFF50A0FFu : 0xFF60D080u);
        c.Text(196 + bar, y, std::to_string(s.capacity) + (s.mode == 2 ? " FRONT" : " BACK"), 0xFFB0B0B0u);
    }
    // System pictures.
    c.Text(420, 40, "SYSTEM PICTURES", 0xFFFFD060u);
    for (int i = 0; i < CGame::kSetupTextures; ++i) {
        // Four pictures to a row: index 5 lands in column 1 of row 1, at x 550 and y 170.
        const int x = 420 + (i % 4) * 130, y = 60 + (i / 4) * 110;
        char path[600];
        PictureTarget pic;
        TextureLoadOptions options;
        PaletteTable palettes;
        options.palettes = &palettes;
        // Loaded again just for drawing, through a target that keeps the pixels, apart from the
        // textures that Setup made.
        if (Game().MakeRootPath(kSetupTextureNames[i], path, sizeof path)) LoadTexture(path, pic, options);
        c.Rect(x - 1, y - 1, 82, 82, 0xFF404850u);
        // Scales to 80 x 80 by picking the nearest lower source pixel: in a picture 160 wide, u =
        // 10 takes column 20. The tests on height and width skip a picture that did not load.
        for (uint32_t v = 0; v < 80 && pic.height; ++v)
            for (uint32_t u = 0; u < 80 && pic.width; ++u) {
                const uint32_t p = pic.argb[size_t(v * pic.height / 80) * pic.width + u * pic.width / 80];
                // Pixels with zero alpha leave the grey backing visible; the others are drawn
                // fully opaque, without blending.
                if (p >> 24) c.Put(x + int(u), y + int(v), p | 0xFF000000u);
            }
        std::string name = kSetupTextureNames[i] + 7;  // after "system/"
        name = name.substr(0, name.find('.'));
        // The name's colour reports the game's own texture and not this preview, so a picture can
        // appear above a red name.
        const bool loaded = game->setupTextures[i] >= 0;
        c.Text(x, y + 86, name, loaded ? 0xFFE0E0E0u : 0xFFFF4040u);
    }
    // Effects and scripts.
    int y = 300;
    c.Text(420, y, "EFFECT CONTAINERS " + std::to_string(efx.names.size()), 0xFFFFD060u);
    // At most six names are drawn, at y 320 to 420, which keeps them above the scripts heading at
    // 440. The heading still gives the full count.
    for (size_t i = 0; i < efx.names.size() && i < 6; ++i) c.Text(430, y += 20, efx.names[i], 0xFFE0E0E0u);
    c.Text(420, 440, "RESIDENT SCRIPTS " + std::to_string(game->residentScripts), 0xFFFFD060u);
    // Sphere strip: the rings seen from above and the side.
    c.Text(700, 300, "SPHERE " + std::to_string(game->sphereVertices), 0xFFFFD060u);
    // Joins each vertex to the one before it, in strip order. It starts at 1, so fewer than two
    // vertices draw nothing.
    for (int i = 1; i < game->sphereVertices; ++i) {
        const VertexUV3D& a = game->sphereStrip[i - 1];
        const VertexUV3D& b = game->sphereStrip[i];
        const float k = 0.6f, s = 0.8f;  // a little turned towards the viewer
        // Mixes y and z with 0.6 and 0.8, whose squares add up to 1, so the view is tilted without
        // changing the size. The minus is there because y grows downwards on the canvas: the point
        // (0, 0, 1) lands at 820, 348.
        c.Line(820 + 90 * a.x, 420 - 90 * (a.z * s + a.y * k), 820 + 90 * b.x, 420 - 90 * (b.z * s + b.y * k),
               0xFF70C0FFu);
    }

    // Copied now because the summary is printed after Release.
    const int scripts = game->residentScripts, sphere = game->sphereVertices;
    game->Release();
    // A positive result is the number of bytes still missing. The message, its colour and the exit
    // code all depend on this being exactly 0.
    const int32_t leaked = freeBefore - CoreHeap().FreeTotal();
    c.Text(16, 530 - 14, leaked == 0 ? "RELEASE: CORE HEAP ALL RETURNED" : "RELEASE: " + std::to_string(leaked) +
                                                                           " BYTES NOT RETURNED",
           leaked == 0 ? 0xFF60D080u : 0xFFFF4040u);
    std::printf("setupview: %d pools, %zu effect containers, %d resident scripts, sphere %d vertices, %s\n",
                kGamePoolCount, efx.names.size(), scripts, sphere,
                leaked == 0 ? "core heap all returned" : "core heap short");
    // Comes after the measurement, so whatever is freed from here on does not count towards the
    // balance.
    delete game;
    TexMgr().ReleaseAll();
    if (pack) ClosePackArchive();

    std::string error;
    // The picture is written even when bytes are missing, so the shortfall can be read in it.
    if (!plat::WritePng(out, Canvas::W, Canvas::H, c.px.data(), false, &error)) {
        std::fprintf(stderr, "setupview: cannot write %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    std::printf("setupview: wrote %s\n", out.c_str());
    FileSystemEnd();
    // Exit code 0 needs both a written picture and a balanced heap; 2 is kept for a bad command
    // line.
    return leaked == 0 ? 0 : 1;
}
