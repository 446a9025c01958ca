#pragma once
// PNG decoding to A8R8G8B8 pixels. The size is read first so that callers
// can refuse a picture before any pixel memory is committed.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class PngReader {
public:
    PngReader() = default;
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the header of a file on disk (name resolved case-insensitively)
    // or of bytes in memory (kept by reference until Close). False when the
    // data is not a readable PNG.
    bool OpenFile(const std::string& path);
    bool OpenMemory(const uint8_t* data, size_t size);
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // Decodes the picture row by row: row(y, argb) receives Width() pixels
    // 0xAARRGGBB. False when the data turns out damaged (rows already
    // delivered stay delivered). One call per open.
    template <class RowFn>
    bool Decode(RowFn&& row) {
        return DecodeRows(&row, [](void* user, uint32_t y, const uint32_t* argb) {
            (*static_cast<RowFn*>(user))(y, argb);
        });
    }
    void Close();

private:
    using RowCallback = void (*)(void* user, uint32_t y, const uint32_t* argb);
    bool Begin();
    bool DecodeRows(void* user, RowCallback callback);

    struct State;
    State* state_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Whole picture in one vector (rows top first). False on failure.
bool DecodePngMemory(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                     std::vector<uint32_t>* argb);

}  // namespace plat
