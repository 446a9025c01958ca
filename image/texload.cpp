/*
 * Turns a picture file into a texture slot. LoadTexture lower-cases the file name, makes its
 * folder root 1 and calls LoadTextureFile, which picks a reader by the name's ending. The raw and
 * PNG readers fill an ImagePlanes, which is halved on request and then handed to the target, while
 * ReadItp is given the target and returns the slot itself. Small planes sit in the file layer's
 * work buffer, whose lock is held until they are released. The two palette functions at the end
 * work on memory only.
 */
#include "image/texload.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/filesystem.h"
#include "core/path.h"
#include "core/safefile.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "platform/png_reader.h"

namespace {
// Smallest power of two not below v: 100 gives 128, 64 stays 64, 0 gives 1. v may be at most 2^31;
// above that p would shift out to 0 and the loop would not end.
uint32_t PadPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}
}  // namespace

bool ImagePlanes::Allocate(uint32_t w, uint32_t h, bool withAlpha) {
    Release();
    const size_t bytes = size_t(w) * h * 3;
    uint8_t* work = FileSysPackInputBuffer();
    // 256 x 256 is the largest square that is shared: its colour plane takes 65536 * 3 = 196608
    // bytes, exactly kSharedAlphaOffset, so the alpha plane starts where the colour ends.
    if (uint64_t(w) * h <= kSharedPlaneTexels && work) {
        // The buffer also serves compressed reads: hold their lock meanwhile.
        LockFileSema(1);
        shared = true;
        rgb = work;
        alpha = withAlpha ? work + kSharedAlphaOffset : nullptr;
    } else {
        rgb = static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(bytes), "rgb"));
        alpha = withAlpha && rgb ? static_cast<uint8_t*>(CoreMalloc(static_cast<uint32_t>(bytes), "al")) : nullptr;
        // shared is still false here, so Release frees a colour block whose alpha block could not
        // be had.
        if (!rgb || (withAlpha && !alpha)) {
            Release();
            return false;
        }
    }
    // ReadPngImage relies on these zeros: it writes only the picture's own texels and leaves the
    // padding alone.
    std::memset(rgb, 0, bytes);
    if (alpha) std::memset(alpha, 0, bytes);
    width = w;
    height = h;
    return true;
}

// Also runs at the start of Allocate and in the destructor, so it must do nothing on empty planes.
// Resetting shared and the pointers keeps a second call from unlocking or freeing twice.
void ImagePlanes::Release() {
    if (shared) {
        UnlockFileSema(1);
    } else {
        if (rgb) CoreFree(rgb);
        if (alpha) CoreFree(alpha);
    }
    rgb = alpha = nullptr;
    shared = false;
    width = height = 0;
}

int HalvePlane(uint8_t* plane, uint32_t width, uint32_t height, const int* weights) {
    if (!plane) return 0;
    const uint32_t w = width / 2, h = height / 2;
    // The result has shorter rows than the source, so it is built apart and copied back at the
    // end. An odd last column or row is dropped: 5 x 3 becomes 2 x 1.
    std::vector<uint8_t> half(size_t(w) * h * 3);
    // Weights from data: summed and applied in double, so no sum leaves int.
    const double sum = weights ? double(weights[0]) + weights[1] + weights[2] + weights[3] : 4.0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t* tl = plane + (size_t(2 * y) * width + 2 * x) * 3 + c;
                const int v0 = tl[0], v1 = tl[3], v2 = tl[size_t(width) * 3], v3 = tl[size_t(width) * 3 + 3];
                int v;
                // The plain average truncates, the weighted one rounds: 10, 20, 30 and 43 give 103
                // / 4 = 25, but four weights of 1 give 25.75 + 0.5, so 26. Weights adding up to 0
                // take the plain average, which avoids dividing by zero.
                if (!weights || sum == 0) {
                    v = (v0 + v1 + v2 + v3) / 4;
                } else {
                    const double d = (double(v0) * weights[0] + double(v1) * weights[1] + double(v2) * weights[2] +
                                      double(v3) * weights[3]) / sum + 0.5;
                    v = d < 0 ? 0 : d > 255 ? 255 : static_cast<int>(d);
                }
                half[(size_t(y) * w + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    if (!half.empty()) std::memcpy(plane, half.data(), half.size());  // a side of 1 halves to nothing
    return 1;
}

int ReadRawImage(CSafeFile& file, ImagePlanes* planes) {
    uint8_t head[12];
    if (file.Read(head, 1, 12) != 12) return 0;
    const uint32_t code = ReadU32LE(head), w = ReadU32LE(head + 4), h = ReadU32LE(head + 8);
    // The creation limit is checked before the size makes any plane.
    if (w == 0 || h == 0 || w > kCreate32MaxSide || h > kCreate32MaxSide) return -1;
    const bool coded = code == 666 || code == 667 || code == 888 || code == 889;
    bool withAlpha = code != 0;
    if (coded) {
        // Of these four codes, 667 and 889 bring an alpha plane and two blocks to skip, 666 and
        // 888 no alpha and one block. Outside them, 0 means colour only and other values colour
        // with alpha.
        withAlpha = code == 667 || code == 889;
        const int skips = withAlpha ? 2 : 1;
        for (int i = 0; i < skips; ++i) {
            uint8_t b[4];
            if (file.Read(b, 1, 4) != 4) return 0;
            const uint32_t n = ReadU32LE(b);
            if (n > static_cast<uint32_t>(file.GetSize())) return 0;
            file.Seek(n, 1);
        }
    }
    const int bytes = static_cast<int>(w * h * 3);
    // Checked before Allocate, so a cut file makes no planes: 64 x 64 with alpha needs 2 * 12288 =
    // 24576 bytes still ahead.
    if (file.GetSize() - file.Tell() < (withAlpha ? 2 : 1) * int64_t(bytes)) return 0;
    if (!planes->Allocate(w, h, withAlpha)) return 0;
    if (file.Read(planes->rgb, 1, bytes) != bytes || (withAlpha && file.Read(planes->alpha, 1, bytes) != bytes)) {
        planes->Release();
        return 0;
    }
    return 1;
}

int ReadPngImage(const char* path, ImagePlanes* planes) {
    // A picture that does not decode, or that no texture can hold, is not
    // loaded (the caller's -1), with no alert: one line names the file.
    plat::PngReader png;
    if (!png.OpenFile(path)) {
        if (plat::FileExists(path)) std::fprintf(stderr, "%s: picture that does not decode, not loaded\n", path);
        return 0;
    }
    const uint32_t w = png.Width(), h = png.Height();
    // The padded size decides both the limit and where the planes go (a
    // side within the limit pads to one within it).
    if (w < 1 || h < 1 || w > kCreate32MaxSide || h > kCreate32MaxSide) {
        std::fprintf(stderr, "%s: picture of %u x %u, beyond the texture limit of %u; not loaded\n", path, w, h,
                     kCreate32MaxSide);
        return 0;
    }
    // A 100 x 60 picture gets 128 x 64 planes and sits at their top left; the row length in both
    // planes is tw, not w.
    const uint32_t tw = PadPow2(w), th = PadPow2(h);
    if (!planes->Allocate(tw, th, true)) return 0;
    uint32_t rows = 0;
    uint32_t last = 0xFF000000u;  // opaque black before the first pixel
    auto put = [&](uint32_t y, uint32_t x, uint32_t argb) {
        uint8_t* c = planes->rgb + (size_t(y) * tw + x) * 3;
        uint8_t* a = planes->alpha + (size_t(y) * tw + x) * 3;
        c[0] = uint8_t(argb);
        c[1] = uint8_t(argb >> 8);
        c[2] = uint8_t(argb >> 16);
        a[0] = a[1] = a[2] = uint8_t(argb >> 24);
    };
    const bool whole = png.Decode([&](uint32_t y, const uint32_t* row) {
        for (uint32_t x = 0; x < w; ++x) put(y, x, row[x]);
        rows = y + 1;
        last = row[w - 1];
    });
    // A pixel that cannot be read takes the colour of the one before it.
    if (!whole) {
        // Only the picture's w columns are filled, so the padding stays transparent. If no row
        // arrived, the whole picture becomes opaque black, and it still counts as loaded.
        for (uint32_t y = rows; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) put(y, x, last);
        std::fprintf(stderr, "%s: picture cut short after %u of its %u rows; the rest repeat the last pixel\n", path,
                     rows, h);
    }
    return 1;
}

// "data.v2/tex.a.itp" gives "tex.a": the dot is looked for after the last separator only. Longer
// names are cut to capacity - 1 characters, so capacity must be at least 1.
void ExtractBaseName(char* out, size_t capacity, const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    const size_t n = dot ? size_t(dot - name) : std::strlen(name);
    const size_t k = n < capacity - 1 ? n : capacity - 1;
    std::memcpy(out, name, k);
    out[k] = 0;
}

int LoadTextureFile(const char* path, TextureTarget& target, const TextureLoadOptions& options) {
    if (!path || !*path) return -1;
    char base[kPathMax];
    ExtractBaseName(base, sizeof(base), path);
    RootPaths roots;
    roots.SetRoot1(options.root1 ? options.root1 : ".");
    const size_t len = std::strlen(path);
    ImagePlanes planes;
    if (len >= 3 && std::strcmp(path + len - 3, "png") == 0) {
        const std::string png = std::string(base) + ".png";
        if (!ReadPngImage(roots.MakePathRoot1(png.c_str()), &planes)) return -1;
    } else {
        CSafeFile file;
        const std::string itp = std::string(base) + ".itp", iti = std::string(base) + ".iti";
        const std::string data = std::string("./data/") + path + ".itp";
        std::string opened;
        for (const std::string& candidate : {std::string(path), std::string(roots.MakePathRoot1(itp.c_str())),
                                             std::string(roots.MakePathRoot1(iti.c_str())), data})
            if (file.Open(candidate.c_str(), "rb")) {
                opened = candidate;
                break;
            }
        if (opened.empty()) return -1;
        // The last letter of the name that opened picks the format: "tex01.itp" goes to ReadItp,
        // "tex01.iti" is read as raw planes.
        if (opened.back() == 'p' || opened.back() == 'P') {
            ItpReadOptions itpOptions;
            itpOptions.palettes = {options.palettes, options.root1 ? options.root1 : "."};
            itpOptions.halve = options.halve;
            const int slot = ReadItp(base, file, target, itpOptions);
            file.Close();
            return slot;
        }
        const int ok = ReadRawImage(file, &planes);
        file.Close();
        // Sizes no texture takes fail as its creation would, with no alert;
        // planes cut short would be read past the file's end: damage.
        if (ok < 0) {
            std::fprintf(stderr, "%s: picture of a size no texture takes, not loaded\n", opened.c_str());
            return -1;
        }
        if (!ok) {
            plat::AlertFile("damaged picture file\n", opened.c_str());
            return -1;
        }
    }
    uint32_t w = planes.width, h = planes.height;
    if (options.halve) {
        HalvePlane(planes.rgb, w, h, nullptr);
        HalvePlane(planes.alpha, w, h, nullptr);
        w /= 2;
        h /= 2;
    }
    // planes gives back its memory or lock on return, so the target must be done with both
    // pointers when this call ends.
    return target.CreateTexture32(base, w, h, planes.rgb, planes.alpha, options.kind, nullptr);
}

int LoadTexture(const char* path, TextureTarget& target, const TextureLoadOptions& options) {
    if (!path) return -1;
    char copy[kPathMax];
    CopyText(copy, path, sizeof(copy));
    int namePos = 0;
    // Only the file-name part is lower-cased; the folders keep their case.
    char* name = copy;
    for (char* p = copy; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    namePos = static_cast<int>(name - copy);
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    TextureLoadOptions local = options;
    std::string folder;
    // "/tex.itp" leaves an empty folder, hence "/"; a name without a separator keeps the caller's
    // root 1. root1 points into folder, which therefore has to outlive the call below.
    if (namePos > 0) {
        folder.assign(copy, size_t(namePos - 1));
        local.root1 = folder.empty() ? "/" : folder.c_str();
    }
    return LoadTextureFile(copy, target, local);
}

bool ExpandPaletteTexture(const uint8_t* indices, const uint8_t* palette, uint32_t width, uint32_t height, int tiled,
                          std::vector<uint8_t>* rgb, std::vector<uint8_t>* alpha) {
    const size_t n = size_t(width) * height;
    std::vector<uint8_t> linear;
    if (tiled) {
        linear.resize(n);
        // Fails before rgb and alpha are touched, so they keep their old contents.
        if (!ConvertTiled16x8ToLinear(indices, linear.data(), width, height, 8)) return false;
        indices = linear.data();
    }
    bool opaque = true;
    // Looks at all 256 entries, whether a pixel uses them or not, so palette must hold 1024 bytes.
    for (int i = 0; i < 256; ++i) opaque = opaque && palette[i * 4 + 3] == 0xFF;
    rgb->resize(n * 3);
    alpha->clear();
    if (!opaque) alpha->resize(n * 3);
    // Through plain pointers: an indexed call per byte makes a debug build's
    // map change spend seconds here.
    uint8_t* out = rgb->data();
    uint8_t* outAlpha = opaque ? nullptr : alpha->data();
    for (size_t i = 0; i < n; ++i, out += 3) {
        const uint8_t* c = palette + indices[i] * 4;
        out[0] = c[2], out[1] = c[1], out[2] = c[0];
        if (outAlpha) {
            outAlpha[0] = outAlpha[1] = outAlpha[2] = c[3];
            outAlpha += 3;
        }
    }
    return true;
}

// 255, 128, 0 becomes 31 << 11 | 32 << 5 | 0 = 0xFC00. The fourth byte of each colour is not used.
void PaletteToRgb565(const uint8_t* rgba, int count, uint16_t* out) {
    for (int i = 0; i < count; ++i) {
        const uint8_t* c = rgba + i * 4;
        out[i] = static_cast<uint16_t>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
    }
}
