/*
 * Plays MMV3 movies from one image held in memory, in two frame types: pattern books over blocks
 * of 2 x 2 cells, and LZW data with a change mask. Start checks the head, takes over the image and
 * sets up the buffers. Update then decodes one frame at a time into frame_, and UploadFrame passes
 * it to the owner. Both decoders change only parts of frame_, so frames must run in order, and
 * read_ moves on only when one has decoded completely. Stop frame, hold and loop decide what
 * happens at the end.
 */
#include "image/mmv3.h"

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/path.h"
#include "core/safefile.h"
#include "image/texhandover.h"
#include "libmisc/libcpu.h"

// Reads codes of one fixed width; 256 ends the data and new strings start at 257. Once the table
// is full no more are added, and decoding goes on with those present. Returns the bytes written,
// or -1 for a bad code or too much output.
int LzwDecode(const uint8_t* data, size_t size, int codeWidth, uint8_t* out, size_t capacity) {
    // At least 9 bits are needed for the codes up to 256, and up to 15 bits a code fits the 16-bit
    // prefix table.
    if (codeWidth < 9 || codeWidth > 15) return -1;
    const uint32_t limit = 1u << codeWidth;
    // Each string is its prefix code and last byte; lengths make output exact.
    std::vector<uint16_t> prefix(limit);
    std::vector<uint8_t> last(limit), first(limit);
    std::vector<uint32_t> length(limit);
    for (uint32_t i = 0; i < 256; ++i) {
        last[i] = first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    uint32_t next = 257;
    // No previous code yet, so the first code defines no string.
    int32_t prev = -1;
    size_t produced = 0;
    const uint64_t bits = uint64_t(size) * 8;
    uint64_t at = 0;
    while (at + codeWidth <= bits) {
        uint32_t code = 0;
        // Bits are taken from the top of each byte down: 0x20 0x80 at 9 bits gives 001000001,
        // which is 65.
        for (int b = 0; b < codeWidth; ++b, ++at) code = (code << 1) | ((data[at / 8] >> (7 - at % 8)) & 1u);
        if (code == 256) break;
        uint32_t entry = code;
        if (code > 256 && code >= next) {
            // Only the code being defined may appear ahead of its definition.
            if (code != next || prev < 0 || next >= limit) return -1;
        }
        if (prev >= 0 && next < limit) {
            prefix[next] = static_cast<uint16_t>(prev);
            first[next] = first[prev];
            // A code that is being defined right now stands for the previous string plus that
            // string's own first byte. Codes 65, 257 give A and then AA. The entry must be written
            // before its length is looked up below.
            last[next] = code == next ? first[prev] : first[code];
            length[next] = length[prev] + 1;
            ++next;
        }
        const uint32_t n = length[entry];
        // produced never passes capacity, so this subtraction cannot wrap.
        if (n > capacity - produced) return -1;
        uint32_t c = entry;
        // The prefix chain runs from the last byte to the first, so the string is written
        // backwards into its place.
        for (uint32_t k = n; k > 0; --k) {
            out[produced + k - 1] = last[c];
            c = prefix[c];
        }
        produced += n;
        prev = static_cast<int32_t>(entry);
    }
    return static_cast<int>(produced);
}

bool IsMmv3Image(const uint8_t* image, size_t size) {
    if (!image || size < 8 || std::memcmp(image, "MMV3", 4) != 0) return false;
    const uint32_t version = ReadU32LE(image + 4);
    return version >= 0x10000 && version <= 0x1FFFF;
}

void Mmv3Movie::Init() {
    Release();
    loop_ = false;
}

// temporary_ must be set before the first call, as it picks the allocator; CoreFree takes the
// memory back in both cases.
void* Mmv3Movie::Alloc(size_t bytes, const char* tag) {
    if (bytes == 0 || bytes > 0x40000000) return nullptr;
    return temporary_ ? CoreMallocBack(static_cast<uint32_t>(bytes)) : CoreMalloc(static_cast<uint32_t>(bytes), tag);
}

void Mmv3Movie::FreeWork() {
    if (work_) CoreFree(work_);
    work_ = nullptr;
}

// Can be repeated, since the pointers are cleared. The loop flag, name, palette and owner are left
// alone.
void Mmv3Movie::Release() {
    if (image_) CoreFree(image_);
    if (frame_) CoreFree(frame_);
    FreeWork();
    image_ = frame_ = nullptr;
    imageSize_ = 0;
    width_ = height_ = frameCount_ = frameType_ = 0;
    active_ = false;
}

// Takes ownership of image at once: it is freed here on failure too, so the caller must not touch
// it after a return of 0.
int Mmv3Movie::Start(uint8_t* image, size_t size, TextureTarget* owner, bool temporary) {
    Release();
    damaged_ = false;
    if (!IsMmv3Image(image, size) || size < 30) {
        if (image) CoreFree(image);
        return 0;
    }
    const uint32_t count = ReadU32LE(image + 8);
    // Block sides are stored as shifts of 1 to 15, so a stored 3 means 8 pixels and a block side
    // is always even, as the 2 x 2 cells need.
    const uint32_t ws = image[20], hs = image[21];
    const uint32_t w = ReadU16LE(image + 22), h = ReadU16LE(image + 24);
    const uint32_t colours = ReadU16LE(image + 28);
    // The palette copy holds 256 colours, and they must be in the image.
    if (count == 0 || w == 0 || h == 0 || ws < 1 || ws > 15 || hs < 1 || hs > 15 || colours > 256 ||
        (size - 30) / 4 < colours) {
        CoreFree(image);
        return 0;
    }
    image_ = image;
    imageSize_ = size;
    temporary_ = temporary;
    owner_ = owner;
    frameCount_ = count;
    frameType_ = ReadU16LE(image + 26);
    width_ = w;
    height_ = h;
    blockWidth_ = 1u << ws;
    blockHeight_ = 1u << hs;
    // Rounded up so that a narrower last block is counted: a width of 100 with blocks of 16 gives
    // 7 columns, the last 4 pixels wide.
    blockColumns_ = (w + blockWidth_ - 1) / blockWidth_;
    blockRows_ = (h + blockHeight_ - 1) / blockHeight_;
    blockCount_ = blockColumns_ * blockRows_;
    colorCount_ = static_cast<int>(colours);
    std::memset(palette_, 0, sizeof(palette_));
    std::memcpy(palette_, image + 30, colours * 4);
    // Frames begin behind the 30-byte head and the colours, at 1054 for 256 colours. Rewind comes
    // back to this place.
    firstFrame_ = read_ = 30 + size_t(colours) * 4;
    frameIndex_ = 0;
    // One past the last frame, which Update's test against stopFrame_ can never exceed, so no stop
    // is set.
    stopFrame_ = count;
    hold_ = false;
    if (!EnsureBuffers()) {
        // The image already belongs to the movie, so Release frees it along with any buffer that
        // was made.
        Release();
        return 0;
    }
    active_ = true;
    return 1;
}

// Creates whichever buffer is missing. Update calls it before each decode because work_ may have
// been freed after an LZW movie's last or stop frame.
bool Mmv3Movie::EnsureBuffers() {
    const size_t pixels = size_t(width_) * height_;
    if (!frame_) {
        frame_ = static_cast<uint8_t*>(Alloc(pixels, "libccpi"));
        if (!frame_) return false;
        std::memset(frame_, 0, pixels);
    }
    if (!work_) {
        // One bit for each 2 x 2 cell, rounded up to bytes: 5 x 3 pixels make 3 x 2 = 6 cells and
        // one byte.
        const size_t mask = ((width_ + 1) / 2 * ((height_ + 1) / 2) + 7) / 8;
        const size_t bytes = frameType_ == kMmv3LzwFrameType ? pixels + mask : size_t(blockCount_) * kMmv3BookBytes;
        work_ = static_cast<uint8_t*>(Alloc(bytes, "libccpi"));
        if (!work_) return false;
        std::memset(work_, 0, bytes);
    }
    return true;
}

// frame_ keeps the last picture, and frame 0 is drawn over it.
void Mmv3Movie::Rewind() {
    frameIndex_ = 0;
    read_ = firstFrame_;
}

void Mmv3Movie::SetStopFrame(int frame) {
    if (frameCount_ == 0) return;
    // Held to the existing frames: with 10 frames, 50 becomes 9 and -1 becomes 0. The stop frame
    // itself is still decoded, as Update compares with greater than.
    stopFrame_ = frame < 0 ? 0 : uint32_t(frame) >= frameCount_ ? frameCount_ - 1 : uint32_t(frame);
    hold_ = true;
}

void Mmv3Movie::ClearStopFrame() {
    stopFrame_ = frameCount_;
    hold_ = false;
}

// Entries from count on keep their earlier colours.
void Mmv3Movie::SetPalette(const uint8_t* colours, int count) {
    if (!colours || count < 0) return;
    if (count > 256) count = 256;
    std::memcpy(palette_, colours, size_t(count) * 4);
    colorCount_ = count;
}

void Mmv3Movie::SetName(const char* name) { CopyText(name_, name ? name : "", sizeof(name_)); }

int Mmv3Movie::Update() {
    if (!active_) return 0;
    if (frameIndex_ >= frameCount_) {
        // A held movie stays on its last frame and remains active. Without hold or loop it is
        // released here, one call after the last frame was decoded, so that frame can still be
        // uploaded.
        if (hold_) return 1;
        if (!loop_) {
            Release();
            return 0;
        }
        Rewind();
    }
    if (frameIndex_ > stopFrame_) {
        // LZW scratch is rebuilt from nothing by each frame and may go. The pattern books carry
        // over between frames, so they are kept.
        if (frameType_ == kMmv3LzwFrameType) FreeWork();
        return 1;
    }
    if (!EnsureBuffers()) {
        active_ = false;
        return 0;
    }
    const bool ok = frameType_ == kMmv3LzwFrameType ? DecodeLzwFrame() : DecodeBookFrame();
    if (!ok) {
        // A damaged frame ends the movie; what was decoded stays on show.
        damaged_ = true;
        active_ = false;
        FreeWork();
        return 0;
    }
    ++frameIndex_;
    if (frameIndex_ >= frameCount_) {
        if (hold_ || !loop_) {
            if (frameType_ == kMmv3LzwFrameType) FreeWork();
        } else {
            Rewind();
        }
    }
    return 1;
}

bool Mmv3Movie::DecodeBookFrame() {
    const uint8_t* data = image_;
    const size_t end = imageSize_;
    size_t pos = read_;
    const uint32_t f = frameIndex_;
    // A book has four sections of up to 63 patterns. Frame 0 brings up to four of them, frames 1
    // to 3 none, and from then on each frame replaces one in turn: frame 4 section 0, frame 5
    // section 1.
    const uint32_t sections = f == 0 ? (frameCount_ < 4 ? frameCount_ : 4) : f < 4 ? 0 : 1;
    for (uint32_t by = 0; by < blockRows_; ++by)
        for (uint32_t bx = 0; bx < blockColumns_; ++bx) {
            uint8_t* book = work_ + size_t(by * blockColumns_ + bx) * kMmv3BookBytes;
            for (uint32_t k = 0; k < sections; ++k) {
                if (pos >= end) return false;
                const uint32_t e = data[pos++];
                if (e > 63 || (end - pos) / 4 < e) return false;
                // A section takes 63 * 4 = 252 bytes, which makes 252 patterns in a book and
                // leaves the codes from 252 up for other uses.
                std::memcpy(book + ((f + k) % 4) * 252, data + pos, size_t(e) * 4);
                pos += size_t(e) * 4;
            }
            const uint32_t x0 = bx * blockWidth_, y0 = by * blockHeight_;
            // Blocks at the right and bottom edge are cut to the frame and then rounded up to
            // whole cells: 5 remaining pixels make 3 cells.
            const uint32_t cw = ((width_ - x0 < blockWidth_ ? width_ - x0 : blockWidth_) + 1) / 2;
            const uint32_t ch = ((height_ - y0 < blockHeight_ ? height_ - y0 : blockHeight_) + 1) / 2;
            const uint32_t cells = cw * ch;
            // Draws one cell from its four pattern bytes. When the frame's edge cuts the cell to
            // two pixels, the second one comes from byte 1, whether it lies below or to the right.
            auto paint = [&](uint32_t cell, uint32_t pattern) {
                const uint8_t* p = book + pattern * 4;
                const uint32_t x = x0 + (cell % cw) * 2, y = y0 + (cell / cw) * 2;
                const bool right = x + 1 < width_, down = y + 1 < height_;
                uint8_t* o = frame_ + size_t(y) * width_ + x;
                o[0] = p[0];
                if (right && down) {
                    o[1] = p[1];
                    o[width_] = p[2];
                    o[width_ + 1] = p[3];
                } else if (down) {
                    o[width_] = p[1];
                } else if (right) {
                    o[1] = p[1];
                }
            };
            uint32_t cell = 0;
            bool firstCode = true;
            while (cell < cells) {
                if (pos >= end) return false;
                const uint32_t code = data[pos++];
                if (code < 254) {
                    if (code >= 252) return false;
                    paint(cell++, code);
                } else {
                    if (pos >= end) return false;
                    const uint32_t n = data[pos++];
                    // As a block's first code, 255 settles the whole block: n is the pattern to
                    // fill it with, or 254 to leave it as it was.
                    if (code == 255 && firstCode) {
                        if (n != 254) {
                            if (n >= 252) return false;
                            for (uint32_t c = 0; c < cells; ++c) paint(c, n);
                        }
                        cell = cells;
                    } else if (code == 255) {
                        // pos is past the 255 and its count, so pos - 3 is the byte before them,
                        // the pattern to repeat. The bytes 7, 255, 4 paint pattern 7 five times in
                        // all.
                        const uint32_t pattern = data[pos - 3];
                        if (pattern >= 252 || n > cells - cell) return false;
                        for (uint32_t k = 0; k < n; ++k) paint(cell++, pattern);
                    } else {
                        // 254 leaves n + 1 cells unchanged, so a count of 0 still skips one.
                        if (n + 1 > cells - cell) return false;
                        cell += n + 1;
                    }
                }
                firstCode = false;
            }
        }
    read_ = pos;
    return true;
}

// A frame is two LZW streams: a full picture, then the mask of cells to take from it. Both are
// unpacked into work_ before frame_ is touched, so a damaged frame leaves the shown picture whole.
bool Mmv3Movie::DecodeLzwFrame() {
    const size_t pixels = size_t(width_) * height_;
    const uint32_t cellsPerRow = (width_ + 1) / 2;
    const size_t maskBytes = (size_t(cellsPerRow) * ((height_ + 1) / 2) + 7) / 8;
    size_t pos = read_;
    uint8_t* outs[2] = {work_, work_ + pixels};
    const size_t need[2] = {pixels, maskBytes};
    for (int s = 0; s < 2; ++s) {
        // Five bytes stand before each stream: the code width and a four-byte length.
        if (pos > imageSize_ || imageSize_ - pos < 5) return false;
        const int w = image_[pos];
        const uint32_t length = ReadU32LE(image_ + pos + 1);
        pos += 5;
        if (length > imageSize_ - pos) return false;
        const int got = LzwDecode(image_ + pos, length, w, outs[s], need[s]);
        // Short output is refused too, since work_ could still hold the previous frame's bytes
        // there.
        if (got < 0 || size_t(got) != need[s]) return false;
        pos += length;
    }
    const uint8_t* mask = outs[1];
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x) {
            const size_t cell = size_t(y / 2) * cellsPerRow + x / 2;
            // Cells are counted row by row, with the lowest bit first. In a frame 8 pixels wide,
            // pixel (5, 2) lies in cell 1 * 4 + 2 = 6, which is bit 6 of byte 0.
            if (mask[cell / 8] & (1u << (cell % 8))) frame_[size_t(y) * width_ + x] = work_[size_t(y) * width_ + x];
        }
    read_ = pos;
    return true;
}

int Mmv3Movie::CreateTexture(uint32_t width, uint32_t height, const char* name) {
    if (!owner_ || width == 0 || height == 0) return -1;
    // The texture starts with index 0 throughout; the movie's picture arrives through UploadFrame.
    std::vector<uint8_t> zero(size_t(width) * height, 0);
    return owner_->CreatePaletteTexture(name ? name : name_, width, height, zero.data(), palette_, 0);
}

int Mmv3Movie::UploadFrame(int slot) {
    if (!owner_ || !frame_ || slot < 0) return 0;
    return owner_->UploadPaletteFrame(slot, frame_, width_, height_, width_, palette_, colorCount_);
}

int LoadMmv3(Mmv3Movie& movie, const char* path, TextureTarget* owner, bool temporary) {
    movie.Release();
    CSafeFile file;
    if (!path || !file.Open(path, "rb")) return 0;
    const int size = file.GetSize();
    if (size <= 0) {
        file.Close();
        return 0;
    }
    auto* image = static_cast<uint8_t*>(temporary ? CoreMallocBack(static_cast<uint32_t>(size))
                                                  : CoreMalloc(static_cast<uint32_t>(size), "MMV3s"));
    if (!image) {
        file.Close();
        return 0;
    }
    const int got = file.Read(image, 1, size);
    file.Close();
    if (got != size || !movie.Start(image, static_cast<size_t>(size), owner, temporary)) {
        // Start is not called after a short read, so the image is still ours to free. In the other
        // case Start has already freed it.
        if (got != size) CoreFree(image);
        return 0;
    }
    char title[kPathMax];
    GetFileTitle(title, path, sizeof(title));
    movie.SetName(title);
    // Decodes the first frame now, so there is a picture to upload before the first regular
    // update.
    movie.Update();
    return 1;
}
