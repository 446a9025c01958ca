#pragma once
// MMV3 movies: 8-bit frames with one palette, coded as 2x2 cells from
// per-block code books (or as LZW-packed pictures with a change mask),
// decoded one frame per update into a frame buffer that keeps its contents.
#include <cstddef>
#include <cstdint>

class TextureTarget;

constexpr size_t kMmv3HeaderSize = 28;
constexpr uint32_t kMmv3LzwFrameType = 6;
constexpr uint32_t kMmv3BookBytes = 1008;  // four sections of 63 patterns

// Decodes an LZW stream of size bytes with codes of codeWidth bits into out
// (capacity bytes). The bytes produced, or -1 for a width outside 9..15, a
// code not yet defined, or output beyond capacity.
int LzwDecode(const uint8_t* data, size_t size, int codeWidth, uint8_t* out, size_t capacity);

// True for an image that starts with "MMV3" and a version 0x10000..0x1FFFF.
bool IsMmv3Image(const uint8_t* image, size_t size);

class Mmv3Movie {
public:
    Mmv3Movie() = default;
    ~Mmv3Movie() { Release(); }
    Mmv3Movie(const Mmv3Movie&) = delete;
    Mmv3Movie& operator=(const Mmv3Movie&) = delete;

    void Init();
    // Takes the image (size bytes, from CoreMalloc; freed by the movie) and
    // starts it. 0 for a wrong magic, version or header (the image is freed).
    int Start(uint8_t* image, size_t size, TextureTarget* owner, bool temporary = false);
    // Next frame; 0 when inactive or finished, else 1. A damaged frame stops
    // the movie (inactive; the frame buffer keeps what was decoded).
    int Update();
    void Release();

    // An 8-bit palette texture of that size showing the movie (default
    // name: the movie's). Slot or -1.
    int CreateTexture(uint32_t width, uint32_t height, const char* name = nullptr);
    // The frame buffer and the palette into the texture.
    int UploadFrame(int slot);

    bool IsActive() const { return active_; }
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    int GetFrameIndex() const { return active_ ? static_cast<int>(frameIndex_) : -1; }
    uint32_t GetFrameType() const { return frameType_; }
    uint32_t GetFrameCount() const { return frameCount_; }
    void SetLoop(bool loop) { loop_ = loop; }
    bool IsLooping() const { return loop_; }
    void SetActive(bool active) { active_ = active; }
    void SetStopFrame(int frame);
    void ClearStopFrame();
    const uint8_t* GetPalette() const { return palette_; }
    void SetPalette(const uint8_t* colours, int count);
    int GetColorCount() const { return colorCount_; }
    const uint8_t* FrameBuffer() const { return frame_; }
    const char* Name() const { return name_; }
    void SetName(const char* name);
    // True when the last stop came from a damaged frame.
    bool Damaged() const { return damaged_; }

private:
    bool EnsureBuffers();
    void FreeWork();
    bool DecodeBookFrame();
    bool DecodeLzwFrame();
    void Rewind();
    void* Alloc(size_t bytes, const char* tag);

    uint8_t* image_ = nullptr;
    size_t imageSize_ = 0;
    uint8_t* frame_ = nullptr;
    uint8_t* work_ = nullptr;
    size_t read_ = 0;       // offset of the next frame
    size_t firstFrame_ = 0;
    uint32_t frameIndex_ = 0;
    uint32_t frameCount_ = 0;
    uint32_t frameType_ = 0;
    uint32_t width_ = 0, height_ = 0;
    uint32_t blockWidth_ = 0, blockHeight_ = 0;
    uint32_t blockColumns_ = 0, blockRows_ = 0, blockCount_ = 0;
    int colorCount_ = 0;
    bool temporary_ = false;
    TextureTarget* owner_ = nullptr;
    uint32_t stopFrame_ = 0;
    bool active_ = false;
    bool loop_ = false;
    bool hold_ = false;
    bool damaged_ = false;
    char name_[9] = {};
    uint8_t palette_[1024] = {};
};

// Reads the movie file whole (tag "MMV3s", from the back of the heap when
// temporary), starts it, names it after the file title (8 characters) and
// decodes frame 0. 1 or 0 (missing file: 0, no alert).
int LoadMmv3(Mmv3Movie& movie, const char* path, TextureTarget* owner, bool temporary = false);
