#include "model/it3chunk.h"

#include "core/bytes.h"
#include "core/lz.h"

bool It3Cursor::Bytes(void* destination, size_t n) {
    if (n > Remaining()) return false;
    return s_.Read(destination, n) == n;
}

bool It3Cursor::Skip(uint64_t n) {
    if (n > Remaining()) return false;
    return s_.Seek(s_.Tell() + n);
}

bool It3Cursor::U32(uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = ReadU32LE(b);
    return true;
}
bool It3Cursor::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}
bool It3Cursor::F32(float& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
}
bool It3Cursor::U8(uint8_t& v) { return Bytes(&v, 1); }
bool It3Cursor::U16(uint16_t& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = ReadU16LE(b);
    return true;
}
bool It3Cursor::Vec4(Vector4& v) { return F32(v.x) && F32(v.y) && F32(v.z) && F32(v.w); }
bool It3Cursor::Mat(Matrix4& m) {
    for (float& f : m.m)
        if (!F32(f)) return false;
    return true;
}

bool It3Cursor::Block(const uint8_t*& data, uint32_t length, std::vector<uint8_t>& scratch) {
    if (length > Remaining()) return false;
    if (const uint8_t* mem = s_.Memory()) {
        data = mem + s_.Tell();
        s_.bytesRead += length;
        return s_.Seek(s_.Tell() + length);
    }
    scratch.resize(length ? length : 1);
    data = scratch.data();
    return s_.Read(scratch.data(), length) == length;
}

namespace {
// Packed blocks read from a file land here: one buffer per loading thread,
// kept between loads so that its pages are not mapped afresh for each block.
std::vector<uint8_t>& PackedScratch() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}
}  // namespace

bool It3Cursor::Compressed(void* destination, size_t expected) {
    uint32_t length;
    if (!U32(length)) return false;
    const uint8_t* data;
    std::vector<uint8_t>& scratch = PackedScratch();
    if (!Block(data, length, scratch)) return false;
    if (expected == 0) return true;
    // Unpack exactly the size this layout expects: a block that claims more
    // or less fails the chunk instead of writing past the destination.
    if (expected > kLzMaxUnpacked || LzStreamUnpackedSize(data, length) != expected) return false;
    const uint32_t got = LzDecompress(data, destination, length, static_cast<uint32_t>(expected));
    return got == expected;
}

bool It3Cursor::CompressedAny(std::vector<uint8_t>& out, size_t capacity) {
    uint32_t length;
    if (!U32(length)) return false;
    const uint8_t* data;
    std::vector<uint8_t>& scratch = PackedScratch();
    if (!Block(data, length, scratch)) return false;
    const uint32_t declared = LzStreamUnpackedSize(data, length);
    if (declared == 0 || declared > capacity || declared > kLzMaxUnpacked) return false;
    const size_t at = out.size();
    out.resize(at + declared);
    return LzDecompress(data, out.data() + at, length, declared) == declared;
}

bool It3Cursor::Run(std::vector<uint8_t>& out, uint64_t total) {
    // Far above any model's mesh; keeps a damaged count from claiming gigabytes.
    if (total > kIt3MaxRun) {
        out.clear();
        return false;
    }
    // Every byte is unpacked over: what out held before is not cleared, and a
    // buffer kept from an earlier run is reused without growing.
    if (out.size() > total) out.resize(static_cast<size_t>(total));
    uint64_t done = 0;
    while (done < total) {
        const uint64_t part = total - done < kIt3RunBlock ? total - done : kIt3RunBlock;
        // Grow block by block: a run that claims more than its blocks hold
        // stops at the first missing block, before any large allocation.
        if (out.size() < done + part) out.resize(static_cast<size_t>(done + part));
        if (!Compressed(out.data() + done, static_cast<size_t>(part))) return false;
        done += part;
    }
    vertexBytes += total;
    return true;
}

bool ParseInfo(const uint8_t* b, size_t n, It3Info& out) {
    if (n < kIt3InfoBytes) out.matrix.Identity();  // else read below
    out.flags = 0;
    out.header = 3.84f;
    out.attr = 0;
    out.complete = false;
    std::memset(out.name, 0, sizeof(out.name));
    if (n < 64 || !b) return false;
    std::memcpy(out.name, b, 64);
    if (n < kIt3InfoBytes) return true;
    for (int i = 0; i < 16; ++i) {
        const uint32_t u = ReadU32LE(b + 64 + 4 * i);
        std::memcpy(&out.matrix.m[i], &u, 4);
    }
    out.flags = ReadU32LE(b + 128);
    const uint32_t h = ReadU32LE(b + 132);
    std::memcpy(&out.header, &h, 4);
    out.attr = ReadU32LE(b + 136);
    out.complete = true;
    return true;
}

bool ReadInfo(It3Cursor& c, It3Info& out) {
    uint8_t b[kIt3InfoBytes];
    const size_t n = c.Remaining() < sizeof(b) ? static_cast<size_t>(c.Remaining()) : sizeof(b);
    if (n < 64 || !c.Bytes(b, n)) return ParseInfo(nullptr, 0, out);
    return ParseInfo(b, n, out);
}
