#pragma once
// A read cursor over image bytes held in memory. The readers of the image
// formats work on it so that every size and offset is checked against the
// bytes that are really there; the loaders fill it from a CSafeFile.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CSafeFile;

class ImageStream {
public:
    ImageStream() = default;
    ImageStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Owns the bytes from the file's position to its end (base = that position).
    bool LoadRest(CSafeFile& file);
    // Hands the bytes LoadRest took to the next picture's reading
    // (image/scratch.h); the stream is left empty.
    void GiveBackOwned();

    size_t Size() const { return size_; }
    size_t Tell() const { return pos_; }
    bool Eof() const { return pos_ >= size_; }
    size_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
    const uint8_t* Data() const { return data_; }
    const uint8_t* Here() const { return data_ + (pos_ < size_ ? pos_ : size_); }
    // The position may be set anywhere; reads past the end deliver nothing.
    void Seek(size_t pos) { pos_ = pos; }
    // Relative move; false (position unchanged) when it would go below 0.
    bool Skip(int64_t delta);
    // Copies up to n bytes; returns the bytes copied.
    size_t Read(void* out, size_t n);
    bool ReadExact(void* out, size_t n) { return Read(out, n) == n; }
    bool ReadU32(uint32_t* v);
    bool ReadU16(uint16_t* v);
    // One compressed block (u32 packed length, LZ stream) into out of
    // capacity bytes; the unpacked size, or 0 (alert "解凍失敗") when it is cut
    // short, corrupt or larger than capacity. The position passes the block.
    uint32_t ReadCompressed(void* out, uint32_t capacity);
    // Unpacked size declared by the block at the position (0 when fewer than
    // 8 bytes remain).
    uint32_t PeekBlockHeader() const;

    // The file the bytes came from ("" for bytes given); alerts name it.
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    // True once this stream has raised an alert about its bytes.
    bool Reported() const { return reported_; }

private:
    std::vector<uint8_t> owned_;
    std::string name_;
    bool reported_ = false;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};
