#pragma once
// MMV palette movies: a head with the size and 256 colours, then frames of
// run-length code over an 8-bit frame buffer, played whole from memory or
// streamed frame by frame from the file.
#include <cstdint>
#include <string>
#include <vector>

class TextureTarget;

class MmvMovie {
public:
    static constexpr uint32_t kHeadBytes = 1030;
    static constexpr uint32_t kStreamBuffer = 51200;

    ~MmvMovie() { Close(); }

    // Whole file in memory, frames into the caller's buffer (width x height
    // bytes); the palette stays as stored and frame 0 waits for the first update.
    bool OpenAll(const char* path, uint8_t* frameBuffer, void* owner = nullptr, int placement = 0);
    // The same with its own frame buffer, the palette converted and frame 0 decoded.
    bool OpenAllOwned(const char* path, void* owner = nullptr, int placement = 0);
    // Head read at once, frames read one at a time.
    bool OpenStream(const char* path, void* owner = nullptr, int placement = 0);
    // The next frame; at the end a looping movie starts again, another closes.
    // False once the movie has ended (or on damaged data, which ends it).
    bool Update();
    // The frame and palette into a palette texture slot.
    int Upload(TextureTarget& target, int slot) const;
    void Close();

    // Opening from bytes already in memory (the file readers use these).
    bool OpenAllFromBytes(std::vector<uint8_t> file, uint8_t* frameBuffer, bool owned);

    bool IsActive() const { return active_; }
    bool loop = true;
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }
    const uint8_t* Frame() const { return frame_; }
    const uint16_t* Palette565() const { return palette565_; }
    const uint8_t* StoredPalette() const { return stored_; }
    int FrameIndex() const { return frameIndex_; }

    // 256 RGB565 colours to and from 4-byte colours (R, G, B, A = 0xFF).
    static void PaletteToArgb(const uint16_t palette[256], uint8_t out[1024]);
    static void PaletteFromArgb(const uint8_t colours[1024], uint16_t palette[256]);

private:
    bool ParseHead(const uint8_t* head);
    // Decodes n bytes of code into the frame; false when a run leaves the frame.
    bool DecodeFrame(const uint8_t* code, uint32_t n);
    bool NextStreamFrame();

    std::vector<uint8_t> file_;
    std::vector<uint8_t> ownFrame_;
    uint8_t* frame_ = nullptr;
    uint16_t width_ = 0, height_ = 0;
    uint8_t stored_[1024] = {};
    uint16_t palette565_[256] = {};
    size_t pos_ = 0;  // next frame's length word in file_
    int frameIndex_ = -1;
    bool active_ = false, streaming_ = false;
    std::string path_;
    std::vector<uint8_t> streamBuffer_;
    uint32_t nextLength_ = 0;
    long streamPos_ = 0;
};
