#pragma once
// Chunk cursor of the it3 readers: bounded reads inside one chunk, compressed
// blocks and block runs through the core's LZ, every size checked first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mathlib.h"
#include "model/it3stream.h"

constexpr uint32_t kIt3RunBlock = 0x40000;
// Largest block run a chunk may hold.
constexpr uint64_t kIt3MaxRun = 256ull << 20;

inline uint32_t It3Tag(const char t[4]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24);
}

// Payload of an INFO chunk, read in one go.
struct It3Info {
    char name[65];
    Matrix4 matrix;
    uint32_t flags;
    float header;
    uint32_t attr;
    bool complete;  // every field was there
};

// Bytes of a whole INFO payload.
constexpr size_t kIt3InfoBytes = 140;

class It3Cursor;
// False when the chunk does not even hold the 64-byte name.
bool ReadInfo(It3Cursor& c, It3Info& out);
// The same from the first n bytes of a payload already in memory.
bool ParseInfo(const uint8_t* payload, size_t n, It3Info& out);

class It3Cursor {
public:
    It3Cursor(It3Stream& s, uint64_t end) : s_(s), end_(end < s.Size() ? end : s.Size()) {}

    uint64_t Remaining() const {
        const uint64_t p = s_.Tell();
        return p < end_ ? end_ - p : 0;
    }
    bool Bytes(void* destination, size_t n);
    bool Skip(uint64_t n);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool F32(float& v);
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool Vec4(Vector4& v);
    bool Mat(Matrix4& m);
    // One compressed block that must unpack to exactly expected bytes.
    bool Compressed(void* destination, size_t expected);
    // Compressed block of unknown unpacked size up to capacity; appends to out.
    bool CompressedAny(std::vector<uint8_t>& out, size_t capacity);
    // A block run of total bytes (blocks of 0x40000, the last 1..0x40000).
    bool Run(std::vector<uint8_t>& out, uint64_t total);
    It3Stream& Stream() { return s_; }
    uint64_t End() const { return end_; }

    // Bytes of vertex and index data read for the current chunk.
    uint64_t vertexBytes = 0;

private:
    bool Block(const uint8_t*& data, uint32_t length, std::vector<uint8_t>& scratch);
    It3Stream& s_;
    uint64_t end_;
};
