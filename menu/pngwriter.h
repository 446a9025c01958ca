#pragma once
// A small PNG encoder for the save picture: 8-bit RGB rows into a caller's
// buffer, one IDAT chunk of zlib deflate output, nothing written to disk.
#include <cstddef>
#include <cstdint>

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes width x height RGB pixels (rows packed, top first) into out.
    // The encoded size, or 0 when capacity is too small or deflate fails.
    int Encode(const uint8_t* rgb, int width, int height, uint8_t* out, int capacity);

    // Each appends one chunk at *out, advances *out and lowers *capacity;
    // 1, or 0 when the room left is too small (nothing counted then).
    int WriteIHDR(uint8_t** out, int* capacity, uint32_t width, uint32_t height);
    int WriteIDAT(const uint8_t* rgb, int width, int height, uint8_t** out, int* capacity);
    int WriteIEND(uint8_t** out, int* capacity);
    // An IDAT chunk from rows that already carry their filter bytes.
    int WriteIDATRaw(const uint8_t* filtered, int size, uint8_t** out, int* capacity);

    static void PutU32BE(uint8_t* p, uint32_t v);
    static uint32_t SwapU32(uint32_t v);
    static int WriteSignature(uint8_t** out, int* capacity);

    // CRC-32 of the chunks (reflected 0xEDB88320); the running value lives
    // here so that a chunk can be fed piece by piece.
    void BuildCrcTable();
    void BeginCrc() { crc_ = 0xFFFFFFFFu; }
    void UpdateCrc(const uint8_t* data, size_t length);
    uint32_t CrcValue() const { return crc_ ^ 0xFFFFFFFFu; }

private:
    // Compresses size bytes into one IDAT chunk at *out.
    int DeflateChunk(const uint8_t* data, size_t size, uint8_t** out, int* capacity);

    uint32_t table_[256] = {};
    bool tableBuilt_ = false;
    uint32_t crc_ = 0xFFFFFFFFu;
};
