// Loads every picture it is given (ITP, legacy images, ".iti", PNG, CCPI
// blocks, MMV3 movies) and writes them as PNG contact sheets, headless.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/filesystem.h"
#include "image/ccpi.h"
#include "image/mmv3.h"
#include "image/palette.h"
#include "image/texload.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/png_writer.h"

namespace {

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: imageview [--out sheet.png] [--cell N] [--frames N] <file or folder>...\n"
                 "Decodes .itp/.iti/.png textures, .ccpi blocks and .mmv3 movies and draws them\n"
                 "into a contact sheet (cells of N x N, default 256; movies show N frames, default 8).\n");
}

struct Tile {
    std::string label;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Collects what the loaders hand over instead of making device textures.
class SheetTarget : public TextureTarget {
public:
    int CreateTexture32(const char* name, uint32_t w, uint32_t h, const uint8_t* rgb, const uint8_t* alpha, int,
                        const DecodedImage*) override {
        Tile t{name, w, h, std::vector<uint32_t>(size_t(w) * h)};
        for (size_t i = 0; i < t.argb.size(); ++i)
            t.argb[i] = (uint32_t(alpha ? alpha[i * 3] : 255) << 24) | (uint32_t(rgb[i * 3 + 2]) << 16) |
                        (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3];
        tiles.push_back(std::move(t));
        return int(tiles.size()) - 1;
    }
    int CreatePaletteTexture(const char*, uint32_t, uint32_t, const uint8_t*, const uint8_t*, int) override {
        return -1;
    }
    int UploadPaletteFrame(int, const uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int) override {
        return 0;
    }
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

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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
            std::vector<uint8_t> px(CcpiPixelBytes(info, 0)), pal(1024, 0);
            if (!px.empty() && LoadCcpi(pal.data(), px.data(), px.size(), bytes.data(), bytes.size(), 0))
                sheet.AddIndexed(file.filename().string(), info.width, info.height, px.data(), pal.data());
        }
    } else if (ext == ".mmv3" || ext == ".mmv") {
        Mmv3Movie movie;
        if (LoadMmv3(movie, path.c_str(), &sheet)) {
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

}  // namespace

int main(int argc, char** argv) {
    std::string out = "imageview.png";
    uint32_t cell = 256;
    int frames = 8;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if ((a == "--out" || a == "--cell" || a == "--frames") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--out") out = v;
            else if (a == "--cell") cell = uint32_t(std::max(16, std::atoi(v.c_str())));
            else frames = std::max(1, std::atoi(v.c_str()));
        } else if (!a.empty() && a[0] == '-') {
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
    plat::SetAlertHandler([](const std::string& m) {
        std::fprintf(stderr, "alert: %s", m.c_str());
        return true;
    });
    SheetTarget sheet;
    {
        PaletteTable palettes;
        for (const std::string& in : inputs) {
            std::error_code ec;
            if (std::filesystem::is_directory(in, ec)) {
                std::vector<std::filesystem::path> files;
                for (const auto& e : std::filesystem::directory_iterator(in, ec))
                    if (e.is_regular_file()) files.push_back(e.path());
                std::sort(files.begin(), files.end());
                for (const auto& f : files) Load(f, sheet, palettes, frames);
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
    const uint32_t rows = (uint32_t(sheet.tiles.size()) + columns - 1) / columns;
    const uint32_t W = columns * (cell + 4), H = rows * (cell + 4);
    std::vector<uint32_t> canvas(size_t(W) * H, 0xFF202020u);
    for (size_t t = 0; t < sheet.tiles.size(); ++t) {
        const Tile& tile = sheet.tiles[t];
        const uint32_t ox = uint32_t(t % columns) * (cell + 4) + 2, oy = uint32_t(t / columns) * (cell + 4) + 2;
        const uint32_t side = std::max(tile.width, tile.height);
        for (uint32_t y = 0; y < cell; ++y)
            for (uint32_t x = 0; x < cell; ++x) {
                const uint32_t check = ((x / 8 + y / 8) % 2) ? 0xFF909090u : 0xFFC0C0C0u;
                const uint32_t sx = uint32_t(uint64_t(x) * side / cell), sy = uint32_t(uint64_t(y) * side / cell);
                uint32_t c = check;
                if (sx < tile.width && sy < tile.height) {
                    const uint32_t p = tile.argb[size_t(sy) * tile.width + sx], a = p >> 24;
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
    std::printf("%s: %zu pictures%s%s\n", out.c_str(), sheet.tiles.size(), ok ? "" : ", ", ok ? "" : error.c_str());
    FileSystemEnd();
    return ok ? 0 : 1;
}
