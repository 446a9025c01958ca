/*
 * Keeps a cursor over bytes that are either borrowed or loaded from a file into owned_. Plain
 * reads clamp to what remains, while a failed compressed read raises an alert and ends the stream.
 */
#include "image/imagestream.h"

#include "core/bytes.h"
#include "image/scratch.h"
#include "core/lz.h"
#include "core/safefile.h"
#include "platform/alert.h"

bool ImageStream::LoadRest(CSafeFile& file) {
    const int size = file.GetSize();
    const int here = file.Tell();
    if (size < 0 || here < 0 || here > size) return false;
    owned_ = TakeScratchBytes(static_cast<size_t>(size - here));
    const int got = owned_.empty() ? 0 : file.Read(owned_.data(), 1, static_cast<int>(owned_.size()));
    if (got < 0) return false;
    owned_.resize(static_cast<size_t>(got));
    name_ = file.path;
    // Taken only after the resize, so that pointer and size describe the bytes really read.
    data_ = owned_.data();
    size_ = owned_.size();
    pos_ = 0;
    return true;
}

void ImageStream::GiveBackOwned() {
    GiveScratchBytes(owned_);
    // The pointer led into the buffer just given away, so earlier results of Data() or Here() must
    // not be used any more.
    data_ = nullptr;
    size_ = pos_ = 0;
}

bool ImageStream::Skip(int64_t delta) {
    if (delta < 0 && static_cast<uint64_t>(-delta) > pos_) return false;
    pos_ = static_cast<size_t>(static_cast<int64_t>(pos_) + delta);
    return true;
}

size_t ImageStream::Read(void* out, size_t n) {
    const size_t k = n < Remaining() ? n : Remaining();
    if (k) std::memcpy(out, data_ + pos_, k);
    pos_ += k;
    return k;
}

bool ImageStream::ReadU32(uint32_t* v) {
    uint8_t b[4];
    // On a short read v is untouched, but the leftover bytes are consumed.
    if (!ReadExact(b, 4)) return false;
    *v = ReadU32LE(b);
    return true;
}

bool ImageStream::ReadU16(uint16_t* v) {
    uint8_t b[2];
    if (!ReadExact(b, 2)) return false;
    *v = ReadU16LE(b);
    return true;
}

uint32_t ImageStream::ReadCompressed(void* out, uint32_t capacity) {
    size_t consumed = 0;
    const uint32_t u = Remaining() >= 4 ? LzReadBlock(Here(), Remaining(), out, capacity, &consumed) : 0;
    if (u == 0) {
        plat::AlertFile("解凍失敗", name_.c_str());
        reported_ = true;
        // Jumping to the end makes Eof() true, so loops over blocks stop instead of retrying the
        // bad one.
        pos_ = size_;
        return 0;
    }
    pos_ += consumed;
    return u;
}

uint32_t ImageStream::PeekBlockHeader() const {
    // The unpacked size follows the 4-byte packed length; the cursor stays put, so ReadCompressed
    // can still take the block.
    return Remaining() >= 8 ? ReadU32LE(Here() + 4) : 0;
}
