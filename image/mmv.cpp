/*
 * Plays palette movies by applying each frame's run-length code to an 8-bit frame buffer that
 * keeps the previous picture. A movie is opened either from bytes held whole in memory or as a
 * stream that fetches one frame at a time from the file. Both ways parse the same head and end in
 * Update(), which finds the next length word and lets DecodeFrame change the buffer. Upload then
 * sends the buffer with the palette widened to four bytes a colour. Frames build on one another,
 * so they must be decoded in order.
 */
#include "image/mmv.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/safefile.h"
#include "image/texhandover.h"

namespace {

// An empty file fails like an unreadable one, and so does a short read.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
    CSafeFile f;
    if (!path || !f.Open(path, "rb")) return false;
    const int size = f.GetSize();
    out->assign(size_t(size > 0 ? size : 0), 0);
    const bool ok = size > 0 && f.Read(out->data(), 1, size) == size;
    f.Close();
    return ok;
}

// Drops the low bits of each channel: 255, 128, 8 becomes 0xF800 | 0x0400 | 1 = 0xFC01.
uint16_t To565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

}  // namespace

// Needs kHeadBytes bytes: six in front, then 256 colours of four. The stored colours have red in
// byte 2, hence the reversed order handed to To565.
bool MmvMovie::ParseHead(const uint8_t* head) {
    width_ = ReadU16LE(head + 2);
    height_ = ReadU16LE(head + 4);
    std::memcpy(stored_, head + 6, sizeof stored_);
    for (int i = 0; i < 256; ++i) palette565_[i] = To565(stored_[4 * i + 2], stored_[4 * i + 1], stored_[4 * i]);
    // The last entry is white whatever the file stores; stored_ keeps the file's value.
    palette565_[255] = 0xFFFF;
    // Frames go to textures, which are at most 2,048 on a side.
    return width_ > 0 && height_ > 0 && width_ <= 2048 && height_ <= 2048;
}

// 252 n skips n pixels, which keep the last frame's value; 253 n v writes a run; any other byte is
// a pixel. With 252 10, 253 3 7, 9, pixels 10 to 12 become 7 and pixel 13 becomes 9. The values
// 252 and 253 can themselves be drawn just as runs.
bool MmvMovie::DecodeFrame(const uint8_t* code, uint32_t n) {
    const size_t total = size_t(width_) * height_;
    size_t at = 0;
    for (uint32_t i = 0; i < n;) {
        const uint8_t c = code[i];
        if (c == 252) {
            if (i + 1 >= n) return false;
            at += code[i + 1];
            i += 2;
        } else if (c == 253) {
            if (i + 2 >= n) return false;
            // A stored count of 0 means 256, which a byte cannot hold.
            const size_t k = code[i + 1] ? code[i + 1] : 256;
            if (at + k > total) return false;  // a run never leaves the frame
            std::memset(frame_ + at, code[i + 2], k);
            at += k;
            i += 3;
        } else {
            if (at >= total) return false;
            frame_[at++] = c;
            ++i;
        }
        // A skip may end exactly at the frame's end but not beyond it.
        if (at > total) return false;
    }
    return true;
}

bool MmvMovie::OpenAllFromBytes(std::vector<uint8_t> file, uint8_t* frameBuffer, bool owned) {
    Close();
    if (file.size() < kHeadBytes || !ParseHead(file.data())) return false;
    file_ = std::move(file);
    if (owned) {
        ownFrame_.assign(size_t(width_) * height_, 0);
        frame_ = ownFrame_.data();
    } else {
        if (!frameBuffer) return false;
        frame_ = frameBuffer;
    }
    pos_ = kHeadBytes;
    active_ = true;
    // Decodes frame 0 at once, which takes frameIndex_ from -1 to 0. With the caller's buffer the
    // first Update does this.
    if (owned) return Update();
    return true;
}

bool MmvMovie::OpenAll(const char* path, uint8_t* frameBuffer, void*, int) {
    std::vector<uint8_t> bytes;
    return ReadFile(path, &bytes) && OpenAllFromBytes(std::move(bytes), frameBuffer, false);
}

bool MmvMovie::OpenAllOwned(const char* path, void*, int) {
    std::vector<uint8_t> bytes;
    return ReadFile(path, &bytes) && OpenAllFromBytes(std::move(bytes), nullptr, true);
}

bool MmvMovie::OpenStream(const char* path, void*, int) {
    Close();
    CSafeFile f;
    if (!path || !f.Open(path, "rb")) return false;
    // The first frame's length word is read along with the head, so streamPos_ starts at that
    // frame's code.
    uint8_t head[kHeadBytes + 4];
    const bool read = f.Read(head, 1, int(sizeof head)) == int(sizeof head);
    f.Close();
    if (!read || !ParseHead(head)) return false;
    path_ = path;
    nextLength_ = ReadU32LE(head + kHeadBytes);
    streamPos_ = long(sizeof head);
    ownFrame_.assign(size_t(width_) * height_, 0);
    frame_ = ownFrame_.data();
    streamBuffer_.assign(kStreamBuffer, 0);
    streaming_ = active_ = true;
    return true;
}

bool MmvMovie::NextStreamFrame() {
    // A length of 0, with its top bit set or above the buffer ends the movie.
    if (nextLength_ == 0 || (nextLength_ & 0x80000000u) || nextLength_ > kStreamBuffer) return false;
    CSafeFile f;
    if (!f.Open(path_.c_str(), "rb")) return false;
    f.Seek(streamPos_, 0);
    // Fetches the code and the next frame's length word in one read; a 100-byte frame asks for 104
    // bytes and moves streamPos_ by as many.
    const int want = int(nextLength_) + 4;
    std::vector<uint8_t> chunk(size_t(want), 0);
    const int got = f.Read(chunk.data(), 1, want);
    f.Close();
    if (got < int(nextLength_)) return false;
    std::memcpy(streamBuffer_.data(), chunk.data(), nextLength_);
    const bool ok = DecodeFrame(streamBuffer_.data(), nextLength_);
    streamPos_ += got;
    // The last frame has no full length word behind it, so the length becomes 0 and the next call
    // ends the movie.
    nextLength_ = got == want ? ReadU32LE(chunk.data() + nextLength_) : 0;
    ++frameIndex_;
    return ok;
}

bool MmvMovie::Update() {
    if (!active_) return false;
    if (streaming_) {
        if (!NextStreamFrame()) {
            Close();
            return false;
        }
        return true;
    }
    if (pos_ + 4 > file_.size()) {
        // An index of -1 means no frame has been read yet. Going back to the start would then read
        // a length word the file does not have.
        if (!loop || frameIndex_ < 0) {
            Close();
            return false;
        }
        pos_ = kHeadBytes;  // back to frame 0
        frameIndex_ = -1;
    }
    const uint32_t n = ReadU32LE(&file_[pos_]);
    // Comparing with what is left, rather than adding n to pos_, cannot overflow.
    if (n > file_.size() - pos_ - 4 || !DecodeFrame(&file_[pos_ + 4], n)) {
        Close();  // damaged data ends the movie
        return false;
    }
    pos_ += 4 + size_t(n);
    ++frameIndex_;
    return true;
}

int MmvMovie::Upload(TextureTarget& target, int slot) const {
    if (!frame_) return 0;
    uint8_t colours[1024];
    PaletteToArgb(palette565_, colours);
    return target.UploadPaletteFrame(slot, frame_, width_, height_, width_, colours, 256);
}

// Sizes and palettes stay readable after closing. frame_ is just dropped, as it may point to the
// caller's buffer.
void MmvMovie::Close() {
    file_.clear();
    file_.shrink_to_fit();
    ownFrame_.clear();
    streamBuffer_.clear();
    frame_ = nullptr;
    active_ = streaming_ = false;
    frameIndex_ = -1;
    pos_ = 0;
}

void MmvMovie::PaletteToArgb(const uint16_t palette[256], uint8_t out[1024]) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = palette[i], r = c >> 11, g = (c >> 5) & 63, b = c & 31;
        // The upper bits are repeated at the low end, so 31 and 63 both reach 255 and white stays
        // white.
        out[4 * i] = uint8_t(r << 3 | r >> 2);
        out[4 * i + 1] = uint8_t(g << 2 | g >> 4);
        out[4 * i + 2] = uint8_t(b << 3 | b >> 2);
        out[4 * i + 3] = 0xFF;
    }
}

void MmvMovie::PaletteFromArgb(const uint8_t colours[1024], uint16_t palette[256]) {
    for (int i = 0; i < 256; ++i) palette[i] = To565(colours[4 * i], colours[4 * i + 1], colours[4 * i + 2]);
}
