/*
 * Encodes 32-bit pixels as a PNG in memory through libpng and, for files, writes the finished
 * buffer out in one call. Encoding is over before the file is opened, so an image that cannot be
 * encoded leaves an existing file at the path as it was. The encoder reports failure by an empty
 * vector, which the file writer turns into false and a reason.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {
// libpng delivers the stream in pieces and in file order; the io pointer is the vector registered
// through png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passing null instead would make libpng flush with its stdio default, which takes the io pointer
// for a FILE.
void NoFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint32_t* argb, bool keepAlpha) {
    std::vector<uint8_t> out;
    if (!argb || width == 0 || height == 0 || width > 65535 || height > 65535) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    const uint32_t channels = keepAlpha ? 4 : 3;
    // Built before setjmp, because a longjmp over its construction would skip the destructor.
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, width, height, 8, keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = argb + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = row.data() + static_cast<size_t>(x) * channels;
            // The casts keep the low byte: 0x80FF4020 is stored as FF 40 20, then 80 with alpha.
            p[0] = static_cast<uint8_t>(src[x] >> 16);
            p[1] = static_cast<uint8_t>(src[x] >> 8);
            p[2] = static_cast<uint8_t>(src[x]);
            if (keepAlpha) p[3] = static_cast<uint8_t>(src[x] >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint32_t* argb, bool keepAlpha,
              std::string* error) {
    std::vector<uint8_t> bytes = EncodePng(width, height, argb, keepAlpha);
    if (bytes.empty()) {
        if (error) *error = "cannot encode the image";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Saved at once, since fclose may overwrite errno.
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!(ok && closed)) {
        if (error) *error = std::strerror(ok ? errno : writeErrno);
        return false;
    }
    return true;
}

}  // namespace plat
