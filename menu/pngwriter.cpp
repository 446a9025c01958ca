/*
 * Encodes 8-bit RGB pixels as a PNG image in a buffer the caller owns. Encode writes the
 * signature, header, one data chunk and end chunk in that order, and each step moves a shared
 * write pointer on and lowers the remaining capacity. A step that fails returns 0 and leaves both
 * as they were, though bytes past the pointer may already be overwritten. Every chunk restarts the
 * running CRC held in the object, so one writer cannot serve two encodes at once.
 */
#include "menu/pngwriter.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kBlock = 1024;  // deflate output goes through a block of this size
// Rows are fed to deflate in one call; its input counter is 32-bit.
constexpr size_t kMaxFiltered = 0x7FFFFFFF;

}  // namespace

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

void PngWriter::PutU32BE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t PngWriter::SwapU32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

int PngWriter::WriteSignature(uint8_t** out, int* capacity) {
    if (!out || !*out || !capacity || *capacity < 8) return 0;
    std::memcpy(*out, kSignature, 8);
    *out += 8;
    *capacity -= 8;
    return 1;
}

void PngWriter::BuildCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One step per bit, low bit first, with the reflected CRC-32 polynomial that PNG
        // prescribes.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table_[n] = c;
    }
    tableBuilt_ = true;
}

void PngWriter::UpdateCrc(const uint8_t* data, size_t length) {
    if (!tableBuilt_) BuildCrcTable();
    uint32_t c = crc_;
    for (size_t i = 0; i < length; ++i) c = table_[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    crc_ = c;
}

int PngWriter::WriteIHDR(uint8_t** out, int* capacity, uint32_t width, uint32_t height) {
    // 25 bytes: length 4, type 4, data 13 and CRC 4.
    if (!out || !*out || !capacity || *capacity < 25) return 0;
    uint8_t* p = *out;
    PutU32BE(p, 13);
    std::memcpy(p + 4, "IHDR", 4);
    PutU32BE(p + 8, width);
    PutU32BE(p + 12, height);
    p[16] = 8;  // bit depth
    p[17] = 2;  // RGB
    p[18] = p[19] = p[20] = 0;
    BeginCrc();
    // The CRC covers type and data (4 + 13 bytes) but not the length field.
    UpdateCrc(p + 4, 17);
    PutU32BE(p + 21, CrcValue());
    *out += 25;
    *capacity -= 25;
    return 1;
}

int PngWriter::WriteIEND(uint8_t** out, int* capacity) {
    if (!out || !*out || !capacity || *capacity < 12) return 0;
    uint8_t* p = *out;
    PutU32BE(p, 0);
    std::memcpy(p + 4, "IEND", 4);
    BeginCrc();
    UpdateCrc(p + 4, 4);
    PutU32BE(p + 8, CrcValue());
    *out += 12;
    *capacity -= 12;
    return 1;
}

int PngWriter::DeflateChunk(const uint8_t* data, size_t size, uint8_t** out, int* capacity) {
    if (!out || !*out || !capacity || *capacity < 8 || size > kMaxFiltered) return 0;
    uint8_t* start = *out;
    // Leaves out the 8 bytes of length and type; the 4 for the CRC are checked once the data is
    // complete.
    size_t room = static_cast<size_t>(*capacity) - 8;  // length and type written
    uint8_t* p = start + 8;
    std::memcpy(start + 4, "IDAT", 4);
    BeginCrc();
    UpdateCrc(start + 4, 4);

    z_stream z;
    // Zeroed allocator fields make zlib use its own memory functions.
    std::memset(&z, 0, sizeof z);
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t block[kBlock];
    size_t written = 0;
    bool ok = true;
    for (;;) {
        z.next_out = block;
        z.avail_out = kBlock;
        // All input is supplied up front, so each call asks to finish and the loop only empties
        // the output block. A stream of 2500 bytes takes three rounds: 1024, 1024 and 452.
        const int r = deflate(&z, Z_FINISH);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        const size_t produced = kBlock - z.avail_out;
        // written never exceeds room, so the subtraction cannot wrap around.
        if (produced > room - written) {
            ok = false;
            break;
        }
        std::memcpy(p + written, block, produced);
        UpdateCrc(block, produced);
        written += produced;
        if (r == Z_STREAM_END) break;
        if (produced == 0) {  // no progress: deflate cannot go on
            ok = false;
            break;
        }
    }
    deflateEnd(&z);
    // The compressed length, then the CRC after the data.
    if (!ok || written > 0x7FFFFFFF || room - written < 4) return 0;
    // The length can only be filled in now, as the compressed size was unknown when the chunk was
    // begun.
    PutU32BE(start, static_cast<uint32_t>(written));
    PutU32BE(p + written, CrcValue());
    const int total = static_cast<int>(8 + written + 4);
    *out += total;
    *capacity -= total;
    return 1;
}

int PngWriter::WriteIDATRaw(const uint8_t* filtered, int size, uint8_t** out, int* capacity) {
    if (!filtered || size < 0) return 0;
    return DeflateChunk(filtered, static_cast<size_t>(size), out, capacity);
}

int PngWriter::WriteIDAT(const uint8_t* rgb, int width, int height, uint8_t** out, int* capacity) {
    if (!rgb || width <= 0 || height <= 0) return 0;
    const size_t row = static_cast<size_t>(width) * 3 + 1;
    // Dividing instead of multiplying keeps the size test itself from overflowing.
    if (row > kMaxFiltered / static_cast<size_t>(height)) return 0;
    const size_t total = row * static_cast<size_t>(height);
    auto* rows = static_cast<uint8_t*>(std::malloc(total));
    if (!rows) return 0;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        rows[y * row] = 0;  // filter type: none
        // A source row is one byte shorter than a filtered one: at width 2 rows start every 6
        // bytes in rgb and every 7 here, after the filter byte.
        std::memcpy(rows + y * row + 1, rgb + y * (row - 1), row - 1);
    }
    const int r = DeflateChunk(rows, total, out, capacity);
    std::free(rows);
    return r;
}

int PngWriter::Encode(const uint8_t* rgb, int width, int height, uint8_t* out, int capacity) {
    if (!out || capacity <= 7 || !rgb || width <= 0 || height <= 0) return 0;
    uint8_t* p = out;
    int left = capacity;
    if (!WriteSignature(&p, &left) || !WriteIHDR(&p, &left, uint32_t(width), uint32_t(height)) ||
        !WriteIDAT(rgb, width, height, &p, &left) || !WriteIEND(&p, &left))
        return 0;
    // The size of the finished image in bytes; 0 is kept for failure.
    return static_cast<int>(p - out);
}
