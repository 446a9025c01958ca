// Loads every picture it is given (ITP, legacy images, ".iti", PNG, CCPI
// blocks, MMV3 movies) and writes them as PNG contact sheets, headless.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/bytes.h"
#include "core/filesystem.h"
#include "fixtures/image_writer.h"
#include "fixtures/module_writer.h"
#include "image/imagedata.h"
#include "image/ccpi.h"
#include "image/mmv3.h"
#include "image/palette.h"
#include "image/texload.h"
#include "image/texmgr.h"
#include "core/config.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/png_writer.h"

namespace {

// Turns picture files of several forms into one list of ARGB tiles and lays them out in a grid.
// Load picks a decoder by file extension, and SheetTarget receives the result, either from the
// texture loader or as indexed pixels that it expands itself. main then composes the grid on the
// CPU, or has DrawSheetOnDevice do it with textures; both fill the same canvas, which becomes the
// PNG. MakeSamples is a separate path that writes input files and ends the run. File services
// start before the first Load and are ended on every return after that.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: imageview [--out sheet.png] [--cell N] [--frames N] [--device] <file or folder>...\n"
                 "       imageview --make-samples <folder>\n"
                 "Decodes .itp/.iti/.png textures, .ccpi blocks and .mmv3 movies and draws them\n"
                 "into a contact sheet (cells of N x N, default 256; movies show N frames, default 8).\n"
                 "--make-samples writes one small file of every supported form into the folder.\n"
                 "--device draws the sheet through the texture manager on the graphics device.\n");
}

// One decoded picture: argb holds width * height pixels, row by row, each as 0xAARRGGBB.
struct Tile {
    std::string label;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Collects what the loaders hand over instead of making device textures.
class SheetTarget : public TextureTarget {
public:
    // rgb holds three bytes a pixel in the order blue, green, red. alpha has the same stride, of
    // which the first byte counts, and a null alpha means opaque. The result is the tile's index,
    // which serves the loader as its slot number.
    int CreateTexture32(const char* name, uint32_t w, uint32_t h, const uint8_t* rgb, const uint8_t* alpha, int,
                        const DecodedImage*) override {
        Tile t{name, w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (size_t i = 0; i < t.argb.size(); ++i)
            t.argb[i] = (uint32_t(alpha ? alpha[i * 3] : 255) << 24) | (uint32_t(rgb[i * 3 + 2]) << 16) |
                        (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3];
        tiles.push_back(std::move(t));
        return int(tiles.size()) - 1;
    }
    // Makes no tile and answers -1; movie frames reach the sheet through AddIndexed in Load
    // instead.
    int CreatePaletteTexture(const char*, uint32_t, uint32_t, const uint8_t*, const uint8_t*, int) override {
        return -1;
    }
    // Nothing to upload here, since Load reads each frame from the movie's own buffer.
    int UploadPaletteFrame(int, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override {
        return 0;
    }
    // Expands one-byte indices through a palette of four-byte entries in the order red, green,
    // blue, alpha. pal must cover every index in px: 1024 bytes are enough for all 256.
    void AddIndexed(const std::string& label, uint32_t w, uint32_t h, const uint8_t* px, const uint8_t* pal) {
        Tile t{label, w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (size_t i = 0; i < t.argb.size(); ++i) {
            const uint8_t* c = pal + px[i] * 4;
            t.argb[i] = (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
        }
        tiles.push_back(std::move(t));
    }
    std::vector<Tile> tiles;
};

// A file that cannot be opened gives an empty vector, the same as an empty file; no error is
// reported here.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char can be negative in
    // a name that is not ASCII, hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Adds whatever the file decodes to and prints one line about it. Success is judged by whether the
// sheet has grown, so one test serves every decoder. A file with another extension is passed over
// without a message, which lets a folder hold unrelated files.
void Load(const std::filesystem::path& file, SheetTarget& sheet, PaletteTable& palettes, int movieFrames) {
    const std::string ext = Lower(file.extension().string());
    const std::string path = file.string();
    const size_t before = sheet.tiles.size();
    if (ext == ".itp" || ext == ".iti" || ext == ".png") {
        TextureLoadOptions o;
        o.palettes = &palettes;
        LoadTexture(path.c_str(), sheet, o);
    } else if (ext == ".ccpi") {
        const auto bytes = ReadAll(path);
        CcpiInfo info;
        if (ReadCcpiHeaderInfo(bytes.data(), bytes.size(), &info)) {
            // An empty px means there is nothing to decode, and the block is skipped. The palette
            // starts as 256 entries of four zero bytes, so entries that decoding leaves alone are
            // transparent black.
            std::vector<uint8_t> px(CcpiPixelBytes(info, 0)), pal(1024, 0);
            if (!px.empty() && LoadCcpi(pal.data(), px.data(), px.size(), bytes.data(), bytes.size(), 0))
                sheet.AddIndexed(file.filename().string(), info.width, info.height, px.data(), pal.data());
        }
    } else if (ext == ".mmv3" || ext == ".mmv") {
        Mmv3Movie movie;
        if (LoadMmv3(movie, path.c_str(), &sheet)) {
            // The current frame is added before Update moves on, so the frame that loading left
            // ready is the first tile. A movie that ends early simply gives fewer tiles than asked
            // for.
            for (int f = 0; f < movieFrames && movie.IsActive(); ++f) {
                sheet.AddIndexed(file.filename().string() + "#" + std::to_string(f), movie.GetWidth(),
                                 movie.GetHeight(), movie.FrameBuffer(), movie.GetPalette());
                if (!movie.Update()) break;
            }
            movie.Release();
        }
    } else {
        return;
    }
    std::printf("%s: %s\n", path.c_str(), sheet.tiles.size() > before ? "ok" : "not readable");
}

// Rings around the centre in 64 colours, moved by phase.
fixtures::Bytes Rings(uint32_t w, uint32_t h, uint32_t phase, uint32_t colours = 64) {
    fixtures::Bytes px(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int dx = int(x) - int(w / 2), dy = int(y) - int(h / 2);
            const uint32_t r = uint32_t(std::sqrt(double(dx * dx + dy * dy)));
            // Each ring is three pixels wide: at distance 10 with phase 5 the index is 3 + 5 = 8.
            // The remainder keeps indices below colours, so the palette must have at least that
            // many entries.
            px[size_t(y) * w + x] = uint8_t((r / 3 + phase) % colours);
        }
    return px;
}
// Red rises and blue falls with the index, while green jumps about between 128 and 255; entry 32
// of 64 has red 127 and blue 128. Entry 0 is fully transparent, which gives the samples
// see-through parts.
std::vector<uint32_t> RingPalette(uint32_t colours = 64) {
    std::vector<uint32_t> pal;
    for (uint32_t i = 0; i < colours; ++i)
        pal.push_back(fixtures::Rgba(uint8_t(i * 255 / colours), uint8_t(128 + (i * 97) % 128),
                                     uint8_t(255 - i * 255 / colours), i == 0 ? 0 : 255));
    return pal;
}

// Returns the exit code: 0 when at least one file was written. An error from making the folder is
// not reported by itself; it shows in the count, since each write into a missing folder fails.
int MakeSamples(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto pal = RingPalette();
    int written = 0;
    // An encoder that returns no bytes leaves no file behind and is not counted.
    auto put = [&](const std::string& name, const fixtures::Bytes& bytes) {
        if (!bytes.empty() && fixtures::WriteBytes(folder + "/" + name, bytes)) ++written;
    };
    // Describes a 64 by 64 picture of rings in the given form. Each extra level halves the side
    // and shifts the rings, so extra = 2 gives sides of 64, 32 and 16 with phases 0, 8 and 16.
    auto itp = [&](int base, int layout, int compression, int extra = 0) {
        fixtures::ItpDesc s;
        s.width = s.height = 64;
        s.base = base;
        s.layout = layout;
        s.compression = compression;
        s.palette = pal;
        s.extraLevels = extra;
        for (int l = 0; l <= extra; ++l) s.levels.push_back(Rings(64u >> l, 64u >> l, uint32_t(l) * 8));
        return s;
    };
    put("a_indexed.itp", fixtures::WriteItp(itp(0, 0, 0)));
    put("b_tiled_packed_mips.itp", fixtures::WriteItp(itp(0, 1, 1, 2)));
    {
        auto s = itp(1, 0, 1);
        // Palette and indices shrink to 16 colours together; the rings made by itp use up to 64
        // and would point past the shorter palette.
        s.palette = RingPalette(16);
        s.levels = {Rings(64, 64, 0, 16)};
        s.paletteBlockMode = 2;
        put("c_palette_blocks.itp", fixtures::WriteItp(s));
    }
    {
        auto s = itp(2, 0, 1);
        s.ccpiRevision = 7;
        put("d_ccpi.itp", fixtures::WriteItp(s));
    }
    {
        fixtures::ItpDesc s;  // 32-bit texels in 32x32 tiles, with alpha
        s.width = s.height = 64;
        s.base = 5;
        s.bitFormat = 5;
        s.layout = 2;
        s.useAlpha = 1;
        fixtures::Bytes texels(64 * 64 * 4);
        for (uint32_t i = 0; i < 64 * 64; ++i) {
            const uint32_t x = i % 64, y = i / 64;
            // Alpha and green rise to the right, and red rises downwards: x = 63, y = 0 gives
            // alpha 252, red 0, green 252 and blue 200.
            WriteU32LE(&texels[i * 4], (uint32_t(x * 4) << 24) | (uint32_t(y * 4) << 16) | (x * 4 << 8) | 200u);
        }
        s.levels = {texels};
        put("e_argb32_tiled.itp", fixtures::WriteItp(s));
        // s is reused for the next two files, so fields not set again, such as the size and
        // useAlpha, carry over.
        s.base = 4;
        s.bitFormat = 3;
        s.layout = 0;
        fixtures::Bytes t16(64 * 64 * 2);
        // Five bits of red, six of green, five of blue. Halving the column keeps red within 0 to
        // 31, and the row already fits green's 0 to 63, so no channel spills into its neighbour.
        for (uint32_t i = 0; i < 64 * 64; ++i)
            WriteU16LE(&t16[i * 2], uint16_t(((i % 64) / 2) << 11 | ((i / 64)) << 5 | 16));
        s.levels = {t16};
        put("f_rgb565.itp", fixtures::WriteItp(s));
        s.base = 6;
        s.bitFormat = 6;
        s.layout = 4;
        // 64 by 64 texels make 16 by 16 blocks of 4 by 4, at 8 bytes a block.
        fixtures::Bytes bc(16 * 16 * 8);
        for (uint32_t b = 0; b < 256; ++b) {
            // A block is two end colours and then two bits for each texel. The first colour is at
            // least 0x1F and the second is 0, and BC1 reads a greater first colour as four-colour
            // mode. 0x1B is 00 01 10 11 in binary, so each row of a block uses all four colours.
            WriteU16LE(&bc[b * 8], uint16_t((b % 16) << 12 | (b / 16) << 6 | 0x1F));
            WriteU16LE(&bc[b * 8 + 2], 0);
            WriteU32LE(&bc[b * 8 + 4], 0x1B1B1B1Bu);
        }
        s.levels = {bc};
        put("g_bc1_zorder.itp", fixtures::WriteItp(s));
    }
    {
        fixtures::Bytes legacy;  // type 1000: 256 colours, raw indices, named by nothing
        AppendU32LE(legacy, 1000);
        AppendU32LE(legacy, 64);
        AppendU32LE(legacy, 64);
        auto full = RingPalette(64);
        // The 64 colours are padded with zeros to the 256 entries of this form. The palette goes
        // in ahead of the indices, straight after the three header words.
        full.resize(256, 0);
        const auto bytes = fixtures::PaletteBytes(full);
        legacy.insert(legacy.end(), bytes.begin(), bytes.end());
        const auto px = Rings(64, 64, 20);
        legacy.insert(legacy.end(), px.begin(), px.end());
        put("h_legacy1000.itp", legacy);
    }
    {
        // The next picture carries no palette and only names this one, without its extension, so
        // both files belong in the same folder.
        put("ringpal.iro", fixtures::WriteIro(RingPalette(), 64));
        auto s = itp(0, 0, 0);
        s.palette.clear();
        s.paletteName = "ringpal";
        put("i_named_palette.itp", fixtures::WriteItp(s));
    }
    {
        fixtures::Bytes rgb(48 * 40 * 3), alpha(48 * 40 * 3);
        for (size_t i = 0; i < 48 * 40; ++i) {
            // The factors keep each value within a byte: red and blue order aside, 47 * 5 = 235
            // and 39 * 6 = 234, while alpha falls from 255 in the top row to 99 in the last.
            rgb[i * 3] = uint8_t(i % 48 * 5);
            rgb[i * 3 + 1] = uint8_t(i / 48 * 6);
            rgb[i * 3 + 2] = 90;
            alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(255 - i / 48 * 4);
        }
        put("j_raw.iti", fixtures::WriteIti(889, 48, 40, rgb, alpha, fixtures::Bytes(4), fixtures::Bytes(2)));
    }
    {
        std::vector<uint32_t> argb(100 * 60);
        for (size_t i = 0; i < argb.size(); ++i) {
            const uint32_t x = uint32_t(i % 100), y = uint32_t(i / 100);
            argb[i] = 0xFF000000u | (x * 2 << 16) | (y * 4 << 8) | ((x ^ y) & 0xFF);
        }
        if (plat::WritePng(folder + "/k_picture.png", 100, 60, argb.data(), true)) ++written;
    }
    {
        fixtures::CcpiDesc c;
        // Both sides are odd, unlike those of the other samples, so the decoder also meets a
        // picture that does not divide evenly.
        c.width = 63;
        c.height = 45;
        c.revision = 7;
        c.palette = pal;
        put("l_block.ccpi", fixtures::EncodeCcpi(c, Rings(63, 45, 5)));
    }
    // Both passes encode the same eight frames; just the lzw flag and the file name differ.
    for (bool lzw : {false, true}) {
        fixtures::Mmv3Desc m;
        m.width = 64;
        m.height = 48;
        m.lzw = lzw;
        m.palette = RingPalette(16);
        std::vector<fixtures::Bytes> frames;
        for (uint32_t f = 0; f < 8; ++f) {
            auto px = Rings(64, 48, 0, 16);
            // A bar of colour 15, 8 by 8 pixels, moves 6 pixels to the right each frame over rings
            // that stand still; in frame 7 it covers x = 42 to 49. Little changes from one frame
            // to the next.
            for (uint32_t y = 20; y < 28; ++y)
                for (uint32_t x = f * 6; x < f * 6 + 8 && x < 64; ++x) px[y * 64 + x] = 15;
            frames.push_back(px);
        }
        put(lzw ? "n_movie_lzw.mmv3" : "m_movie_codebook.mmv3", fixtures::WriteMmv3(m, frames));
    }
    std::printf("%s: %d sample files\n", folder.c_str(), written);
    return written > 0 ? 0 : 1;
}

}  // namespace

// The sheet drawn on the device: every picture becomes a texture of the
// texture manager and is drawn into a render target over a tiled checker.
bool DrawSheetOnDevice(const SheetTarget& sheet, uint32_t cell, uint32_t columns, uint32_t W, uint32_t H,
                       std::vector<uint32_t>* canvas) {
    // With the default cell of 256 a row takes 260 pixels, so 15 rows (3900) fit and 16 (4160) do
    // not: at most 120 pictures at eight to a row.
    if (W > 4096 || H > 4096) {
        std::fprintf(stderr, "imageview: the sheet is too large for one render target\n");
        return false;
    }
    // Filled in before CreateDevice. The size of the sheet does not depend on these values, as it
    // is drawn into a render target of its own.
    g_config.WindowWidth = 960;
    g_config.WindowHeight = 544;
    g_config.WindowMode = 1;
    auto* kernel = new C3DKV2();
    if (!kernel->CreateDevice(nullptr, 0)) {
        std::fprintf(stderr, "imageview: no graphics device\n");
        delete kernel;
        return false;
    }
    CTexMgr& m = TexMgr();
    m.Init(kernel);
    bool ok = true;
    std::vector<int> slots;
    for (size_t t = 0; t < sheet.tiles.size(); ++t) {
        const Tile& tile = sheet.tiles[t];
        std::vector<uint8_t> rgb(tile.argb.size() * 3), alpha(tile.argb.size() * 3);
        // Undoes the packing done by SheetTarget, back to blue, green, red triples and an alpha
        // plane with the same stride.
        for (size_t i = 0; i < tile.argb.size(); ++i) {
            rgb[i * 3] = uint8_t(tile.argb[i]);
            rgb[i * 3 + 1] = uint8_t(tile.argb[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(tile.argb[i] >> 16);
            alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(tile.argb[i] >> 24);
        }
        char name[32];
        // Gives each picture its own name, iv0000, iv0001 and so on. With the smallest cell of 16,
        // a sheet 4096 high holds 204 rows of eight, 1632 pictures, so the number does not wrap.
        std::snprintf(name, sizeof name, "iv%04u", unsigned(t % 10000));
        slots.push_back(m.CreateTexture32(name, tile.width, tile.height, rgb.data(), alpha.data(), 0, nullptr));
    }
    std::vector<uint8_t> checkRgb(16 * 16 * 3);
    // Squares of 8 texels, in the same two greys as the sheet made on the CPU: i = 0 is light, i =
    // 8 dark, and i = 136, one square right and one down, light again.
    for (int i = 0; i < 256; ++i) std::memset(&checkRgb[size_t(i) * 3], ((i % 16) / 8 + i / 128) % 2 ? 0x90 : 0xC0, 3);
    const int checker = m.CreateTexture32("ivcheck", 16, 16, checkRgb.data(), nullptr, 0, nullptr);
    kernel->unscaledCoords = 1;
    RenderTarget* rt = CreateRenderTarget(int(W), int(H), 0, 0, 1);
    if (!rt || checker < 0) {
        ok = false;
    } else {
        kernel->BeginFrame();
        kernel->SetDrawState(24);
        UseRenderTarget(kernel, rt);
        kernel->SetDrawState(35, 0x202020);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(0, 0);
        kernel->SetDrawState(34, 1);
        kernel->SetDrawState(1, 1);
        for (size_t t = 0; t < slots.size(); ++t) {
            // Each cell takes cell + 4 pixels, with 2 spare on every side: at 256, tile 9 in eight
            // columns starts at (262, 262). main places its cells by the same sum, so change both
            // together.
            const float ox = float(t % columns) * float(cell + 4) + 2, oy = float(t / columns) * float(cell + 4) + 2;
            m.DrawTiledRect(checker, ox, oy, ox + float(cell), oy + float(cell), 0, 0, 16, 16, 0.5f, 1, 0xFFFFFF);
            // The checker is drawn first, so transparent parts show it, and a picture that got no
            // texture leaves its cell bare.
            if (slots[t] < 0) continue;
            const Tile& tile = sheet.tiles[t];
            // The longer side fills the cell and the other keeps its proportion: 64 by 48 in a
            // cell of 256 is drawn 256 by 192.
            const float side = float(std::max(tile.width, tile.height));
            m.DrawRect(slots[t], ox, oy, ox + float(tile.width) * float(cell) / side,
                       oy + float(tile.height) * float(cell) / side, 0, 0, 1, 1, 0.5f, 1);
        }
        UseRenderTarget(kernel, nullptr);
        kernel->SetDrawState(29);
        kernel->SetDrawState(33);
        kernel->EndFrame();
        std::vector<uint32_t> px;
        TexEntry* e = m.Entry(rt->slot);
        ok = e && !plat::gpu::Failed(kernel->Device()->ReadRenderTarget(e->surface, &px));
        // The target's texture can be wider than the sheet, so source rows step by texW and not by
        // W. Alpha is forced to opaque on the way into the canvas.
        const uint32_t texW = uint32_t(m.GetWidth(rt->slot));
        if (ok && px.size() >= size_t(texW) * H)
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) (*canvas)[size_t(y) * W + x] = px[size_t(y) * texW + x] | 0xFF000000u;
    }
    ReleaseRenderTarget(rt);
    // Textures go while the kernel still exists, then the manager lets go of the kernel, and only
    // then is it deleted. TexMgr is shared, so it must not keep a pointer to a deleted kernel.
    m.ReleaseAll();
    m.Init(nullptr);
    delete kernel;
    return ok;
}

int main(int argc, char** argv) {
    std::string out = "imageview.png";
    uint32_t cell = 256;
    int frames = 8;
    bool device = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--make-samples" && i + 1 < argc) {
            // Ends the run at once: arguments after the folder are not looked at, and the file
            // services are not started.
            return MakeSamples(argv[i + 1]);
        } else if ((a == "--out" || a == "--cell" || a == "--frames") && i + 1 < argc) {
            const std::string v = argv[++i];
            // atoi gives 0 for text that is no number, and the lower bounds catch that: "--cell
            // abc" means 16, and "--frames 0" means 1.
            if (a == "--out") out = v;
            else if (a == "--cell") cell = uint32_t(std::max(16, std::atoi(v.c_str())));
            else frames = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--device") {
            device = true;
        } else if (!a.empty() && a[0] == '-') {
            BadArgument("imageview", a);
            Usage(stderr);
            return 2;
        } else {
            inputs.push_back(a);
        }
    }
    if (inputs.empty()) {
        Usage(stderr);
        return 2;
    }
    CoreSystemInit();
    FileSystemInit();
    // Alerts raised while decoding are printed, so that a run without a display does not wait on a
    // dialog.
    plat::SetAlertHandler([](const std::string& m) {
        std::fprintf(stderr, "alert: %s", m.c_str());
        return true;
    });
    SheetTarget sheet;
    {
        // One palette table serves all inputs. It can go before the sheet is drawn, because tiles
        // hold finished colours.
        PaletteTable palettes;
        for (const std::string& in : inputs) {
            std::error_code ec;
            if (std::filesystem::is_directory(in, ec)) {
                std::vector<std::filesystem::path> files;
                for (const auto& e : std::filesystem::directory_iterator(in, ec))
                    if (e.is_regular_file()) files.push_back(e.path());
                // A directory iterator promises no order, so sorting keeps the sheet the same from
                // run to run. Subfolders are not entered.
                std::sort(files.begin(), files.end());
                for (const auto& f : files) Load(f, sheet, palettes, frames);
            } else if (!std::filesystem::exists(in, ec)) {
                // A missing input is reported, but the others are still loaded.
                std::fprintf(stderr, "imageview: no such file or folder: %s\n", in.c_str());
            } else {
                Load(in, sheet, palettes, frames);
            }
        }
    }
    if (sheet.tiles.empty()) {
        std::fprintf(stderr, "imageview: nothing could be loaded\n");
        FileSystemEnd();
        return 1;
    }
    // Cells on a checkerboard so that transparency shows; pictures scaled to fit.
    const uint32_t columns = std::min<uint32_t>(8, uint32_t(sheet.tiles.size()));
    // Rounded up: 9 pictures in 8 columns give (9 + 7) / 8 = 2 rows.
    const uint32_t rows = (uint32_t(sheet.tiles.size()) + columns - 1) / columns;
    const uint32_t W = columns * (cell + 4), H = rows * (cell + 4);
    std::vector<uint32_t> canvas(size_t(W) * H, 0xFF202020u);
    if (device && !DrawSheetOnDevice(sheet, cell, columns, W, H, &canvas)) {
        FileSystemEnd();
        return 1;
    }
    // Skipped with --device, where the canvas already holds the finished sheet.
    for (size_t t = 0; t < sheet.tiles.size() && !device; ++t) {
        const Tile& tile = sheet.tiles[t];
        const uint32_t ox = uint32_t(t % columns) * (cell + 4) + 2, oy = uint32_t(t / columns) * (cell + 4) + 2;
        const uint32_t side = std::max(tile.width, tile.height);
        for (uint32_t y = 0; y < cell; ++y)
            for (uint32_t x = 0; x < cell; ++x) {
                const uint32_t check = ((x / 8 + y / 8) % 2) ? 0xFF909090u : 0xFFC0C0C0u;
                // Picks the nearest source pixel, scaled by the longer side so that proportions
                // hold; the product is 64 bits wide so it cannot overflow. For 64 by 48 in a cell
                // of 256, y = 192 gives sy = 48, just past the picture, so the lowest quarter
                // stays plain checker.
                const uint32_t sx = uint32_t(uint64_t(x) * side / cell), sy = uint32_t(uint64_t(y) * side / cell);
                uint32_t c = check;
                if (sx < tile.width && sy < tile.height) {
                    const uint32_t p = tile.argb[size_t(sy) * tile.width + sx], a = p >> 24;
                    // Blends the channel at bit s over the checker by the picture's alpha: 200 at
                    // alpha 128 over 192 gives (200 * 128 + 192 * 127) / 255 = 196. The shift back
                    // comes after the division, so channels cannot run into each other.
                    auto mix = [&](int s) {
                        return ((((p >> s) & 255) * a + ((check >> s) & 255) * (255 - a)) / 255) << s;
                    };
                    c = 0xFF000000u | mix(16) | mix(8) | mix(0);
                }
                canvas[size_t(oy + y) * W + ox + x] = c;
            }
    }
    std::string error;
    const bool ok = plat::WritePng(out, W, H, canvas.data(), false, &error);
    if (ok)
        std::printf("%s: %zu pictures\n", out.c_str(), sheet.tiles.size());
    else
        std::fprintf(stderr, "imageview: cannot write %s: %s\n", out.c_str(), error.c_str());
    FileSystemEnd();
    return ok ? 0 : 1;
}
