/*
 * Decodes PNG pictures with libpng, from a file or from memory, into rows of 32-bit pixels with
 * alpha in the top byte. Opening checks the signature and reads the header, which gives the size;
 * decoding then passes the rows to a callback from top to bottom, once per opened picture.
 * libpng's errors jump back to the setjmp of the method that is running, so Begin and DecodeRows
 * each set their own.
 */
#include "platform/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"

namespace plat {

namespace {
// A cursor over the caller's bytes, which are not copied: they must stay valid until decoding is
// done.
struct MemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;
};
void ReadMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
    // offset never passes size, so the subtraction cannot wrap as offset + length could. png_error
    // does not return.
    if (length > src->size - src->offset) png_error(png, "truncated");
    std::memcpy(out, src->data + src->offset, length);
    src->offset += length;
}
// libpng reports problems through longjmp; warnings are dropped.
void OnWarning(png_structp, png_const_charp) {}
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
}  // namespace

// Everything that changes between setjmp and a longjmp lives here, on the
// heap, so no local of the decoding frame is left indeterminate.
struct PngReader::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    MemorySource memory;
    bool decoded = false;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    std::vector<uint32_t> argb;
};

PngReader::~PngReader() { Close(); }

// Also cleans up after a Begin that failed halfway, so each pointer may still be null.
void PngReader::Close() {
    if (!state_) return;
    if (state_->png) png_destroy_read_struct(&state_->png, state_->info ? &state_->info : nullptr, nullptr);
    if (state_->file) std::fclose(state_->file);
    delete state_;
    state_ = nullptr;
    width_ = height_ = 0;
}

bool PngReader::OpenFile(const std::string& path) {
    Close();
    std::FILE* f = plat::OpenFile(path.c_str(), "rb");
    if (!f) return false;
    state_ = new State;
    state_->file = f;
    return Begin();
}

bool PngReader::OpenMemory(const uint8_t* data, size_t size) {
    Close();
    // Begin copies the 8 signature bytes unchecked, so a shorter block must be refused here.
    if (!data || size < 8) return false;
    state_ = new State;
    state_->memory.data = data;
    state_->memory.size = size;
    return Begin();
}

bool PngReader::Begin() {
    State& s = *state_;
    uint8_t signature[8];
    if (s.file) {
        // Close deletes the state that s refers to, so each failure returns at once.
        if (std::fread(signature, 1, 8, s.file) != 8) return Close(), false;
    } else {
        std::memcpy(signature, s.memory.data, 8);
        s.memory.offset = 8;
    }
    if (png_sig_cmp(signature, 0, 8) != 0) return Close(), false;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!s.png) return Close(), false;
    s.info = png_create_info_struct(s.png);
    if (!s.info) return Close(), false;
    // Errors in the libpng calls below resume here with a nonzero result. The jump target dies
    // with this frame, so DecodeRows must set it anew.
    if (setjmp(png_jmpbuf(s.png))) return Close(), false;
    if (s.file) {
        png_init_io(s.png, s.file);
    } else {
        png_set_read_fn(s.png, &s.memory, ReadMemory);
    }
    // The signature has already been consumed; libpng must start at the byte after it.
    png_set_sig_bytes(s.png, 8);
    // A side above 1048576 pixels makes png_read_info fail.
    png_set_user_limits(s.png, 1u << 20, 1u << 20);
    png_read_info(s.png, s.info);
    width_ = png_get_image_width(s.png, s.info);
    height_ = png_get_image_height(s.png, s.info);
    return true;
}

bool PngReader::DecodeRows(void* user, RowCallback callback) {
    if (!state_ || !state_->png || state_->decoded) return false;
    State& s = *state_;
    // Set before any row is read: the source has no rewind, so a failed decode cannot be repeated
    // without opening again.
    s.decoded = true;
    if (setjmp(png_jmpbuf(s.png))) return false;
    // These steps bring every colour type to 8-bit R, G, B, A, with 0xFF as alpha where the
    // picture has none.
    png_set_expand(s.png);
    png_set_strip_16(s.png);
    png_set_gray_to_rgb(s.png);
    png_set_add_alpha(s.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    const size_t pitch = static_cast<size_t>(width_) * 4;
    // A picture 5 wide must now have rows of 20 bytes, or the loops below would misread it.
    if (png_get_rowbytes(s.png, s.info) != pitch) return false;
    s.argb.resize(width_);
    // Interlaced pictures need every row in memory before any is final.
    const uint32_t held = passes > 1 ? height_ : 1;
    s.pixels.resize(pitch * held);
    s.rows.resize(held);
    // The pointers are taken after the resize, which may move the pixels.
    for (uint32_t y = 0; y < held; ++y) s.rows[y] = s.pixels.data() + pitch * y;
    if (passes > 1) png_read_image(s.png, s.rows.data());
    for (uint32_t y = 0; y < height_; ++y) {
        if (passes <= 1) png_read_row(s.png, s.rows[0], nullptr);
        const uint8_t* p = s.rows[passes > 1 ? y : 0];
        // Bytes 11 22 33 FF become 0xFF112233 on a machine of either byte order.
        for (uint32_t x = 0; x < width_; ++x, p += 4)
            s.argb[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        // The row buffer is reused, so a callback must copy what it keeps.
        callback(user, y, s.argb.data());
    }
    return true;
}

// The outputs are written only once the whole picture has decoded, and each may be null.
bool DecodePngMemory(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                     std::vector<uint32_t>* argb) {
    PngReader r;
    if (!r.OpenMemory(data, size)) return false;
    const uint32_t w = r.Width(), h = r.Height();
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    if (!r.Decode([&](uint32_t y, const uint32_t* row) { std::memcpy(&out[size_t(y) * w], row, size_t(w) * 4); }))
        return false;
    if (width) *width = w;
    if (height) *height = h;
    if (argb) *argb = std::move(out);
    return true;
}

}  // namespace plat
