/*
 * Serves bytes from memory or from an open CSafeFile through one interface. Both sources cut a
 * read short when the data runs out, refuse a seek past the size, and add what they delivered to
 * bytesRead, which Unread later takes back. The memory block and the file are borrowed, so they
 * must outlive the stream.
 */
#include "model/it3stream.h"

#include <cstdio>
#include <cstring>

#include "core/safefile.h"

It3MemoryStream::It3MemoryStream(const uint8_t* data, size_t size, const char* name) : data_(data), size_(size) {
    std::snprintf(fileName, sizeof fileName, "%s", name ? name : "");
}

size_t It3MemoryStream::Read(void* destination, size_t bytes) {
    const uint64_t left = position_ < size_ ? size_ - position_ : 0;
    const size_t n = bytes < left ? bytes : static_cast<size_t>(left);
    if (n) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    bytesRead += n;
    return n;
}

bool It3MemoryStream::Seek(uint64_t position) {
    if (position > size_) return false;
    position_ = position;
    return true;
}

It3FileStream::It3FileStream(CSafeFile& file, const char* name, const char* full) : file_(file) {
    std::snprintf(fileName, sizeof fileName, "%s", name ? name : "");
    if (full) path = full;
    // The size is taken once, here, and bounds later seeks; a zero or negative answer makes the
    // source empty.
    const int s = file.GetSize();
    size_ = s > 0 ? static_cast<uint64_t>(s) : 0;
}

size_t It3FileStream::Read(void* destination, size_t bytes) {
    size_t total = 0;
    auto* out = static_cast<uint8_t*>(destination);
    while (total < bytes) {
        // CSafeFile takes its count as an int, so larger requests go out in steps of 1 GiB.
        const size_t step = bytes - total > (1u << 30) ? (1u << 30) : bytes - total;
        const int n = file_.Read(out + total, 1, static_cast<int>(step));
        if (n <= 0) break;
        total += static_cast<size_t>(n);
    }
    bytesRead += total;
    return total;
}

bool It3FileStream::Seek(uint64_t position) {
    if (position > size_) return false;
    file_.Seek(static_cast<int64_t>(position), 0);
    return true;
}

uint64_t It3FileStream::Tell() const {
    const int t = const_cast<CSafeFile&>(file_).Tell();
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}
