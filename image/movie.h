#pragma once
// Movie textures: a decoded movie stream (CVideoStream) and the 1024 x 1024
// texture "movtex0" that receives one frame per displayed frame and is drawn
// as 64-unit columns (MovieTexture).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class VideoDecoder;
}

// Texel layouts a movie texture may have.
enum class MovieTexelLayout { kArgb32, kXrgb32, kRgb565, kRgb24 };
int MovieTexelBytes(MovieTexelLayout layout);
// Converts 0xAARRGGBB texels (w x h) into rows of the texture's layout.
void ConvertMovieFrame(const uint32_t* argb, int width, int height, MovieTexelLayout layout, uint8_t* destination,
                       int pitch);

class CVideoStream {
public:
    CVideoStream();
    ~CVideoStream();
    // 0, or non-zero after the alert "failed : CVideoStream::OpenFile(5)\n"
    // (no such file, no video, no decoder).
    int OpenFile(const char* path);
    void Release();
    void Run() { running_ = stream_ != nullptr; }
    void Stop() { running_ = false; }
    bool IsStopped() const { return !running_; }
    // Decodes the next frame; the end of the stream, an error or no frame
    // within the time-out stops the stream. A stream that ends before the
    // frames its header counts raises an alert naming the file.
    void UpdateFrame();
    const std::vector<uint32_t>& Frame() const { return frame_; }
    uint32_t timeoutMs = 2000;
    int32_t width = 0, height = 0;
    int32_t framesDecoded = 0;

private:
    std::unique_ptr<plat::VideoDecoder> stream_;
    std::string path_;
    std::vector<uint32_t> frame_;
    bool running_ = false;
};

// What the movie texture needs of the texture side.
struct MovieRect {
    float x0, y0, x1, y1;  // screen units
    float u0, v0, u1, v1;  // 0..1 of the texture
    uint32_t colour;       // 0xAARRGGBB
};
class MovieTextureHost {
public:
    virtual ~MovieTextureHost() = default;
    // A width x height texture in the given layout; slot or -1.
    virtual int CreateTexture(const char* name, int width, int height, MovieTexelLayout* layout) = 0;
    virtual void Upload(int slot, const uint8_t* rows, int width, int height, int pitch) = 0;
    virtual void DrawRects(int slot, const MovieRect* rects, int count) = 0;
    virtual void ReleaseTexture(int slot) = 0;
    virtual uint32_t FrameSerial() const = 0;
    virtual void WaitDrawIdle() = 0;
};

class MovieTexture {
public:
    static constexpr int kTextureSize = 1024;
    static constexpr int kColumn = 64;

    ~MovieTexture() { Close(); }
    bool Open(const char* path, MovieTextureHost* host);
    void Update();
    void Draw(float x0, float y0, float x1, float y1, uint32_t colour);
    void Stop();
    int Close();
    bool IsFinished() const;
    int GetFrameWidth() const { return frameWidth; }
    int GetFrameHeight() const { return frameHeight; }
    bool IsPlaying() const { return playing; }
    CVideoStream* Stream() const { return stream.get(); }

    // The columns of a textured strip: count written into out (up to max).
    static int BuildStrip(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          uint32_t colour, int column, MovieRect* out, int max);

    std::unique_ptr<CVideoStream> stream;
    int32_t slot = -1;
    bool frameReady = false;
    MovieTextureHost* host = nullptr;
    int32_t frameWidth = 0, frameHeight = 0;
    uint32_t lastUpdateSerial = 0xFFFFFFFFu, lastDrawSerial = 0xFFFFFFFFu;
    bool playing = false;
    MovieTexelLayout layout = MovieTexelLayout::kArgb32;
    std::vector<uint8_t> texels;
};
