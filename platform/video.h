#pragma once
// Movie decoding (and a small encoder for sample data and tests): frames of
// the first video stream of a file as 0xAARRGGBB texels. Sound is not read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Opens the file and its first video stream. False (with a reason) when
    // the file is missing, has no video or no decoder.
    bool Open(const std::string& path, std::string* error);
    void Close();
    bool IsOpen() const;
    int Width() const;
    int Height() const;
    // Frames per second as the container gives it (0 when unknown).
    double FrameRate() const;
    // Frames of the video stream as the container's header counts them (0 when unknown).
    int64_t DeclaredFrames() const;

    // Decodes the next frame into argb (width x height). 1 a frame, 0 the end
    // of the stream, -1 an error or no frame within timeoutMs (reads are
    // abandoned at the deadline, so a stalled source never hangs the caller).
    int NextFrame(std::vector<uint32_t>* argb, uint32_t timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts loading the decoding libraries on a thread of their own, so that
// a movie opened later finds them ready; the first Open waits for it.
void PreloadMovieLibraries();

// Writes a movie of frames (filled by the callback as width x height
// 0xAARRGGBB texels) with an MPEG-4 part 2 encoder into the container that the
// file name's extension selects (".avi", ".mpg", ...). False with a reason.
bool EncodeMovie(const std::string& path, int width, int height, int frames, int fps,
                 const std::function<void(int frame, uint32_t* argb)>& fill, std::string* error);

}  // namespace plat
