/*
 * Plays a decoded video through one host texture, drawn as a strip of columns. Update pulls at
 * most one picture per host frame serial from CVideoStream; Draw converts that picture to the
 * texture's layout, uploads it and submits the rectangles. A stream has to be opened and then set
 * running before it decodes. When its running flag drops, Update clears playing, and Draw does
 * nothing from then on.
 */
#include "image/movie.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/alert.h"
#include "platform/video.h"

int MovieTexelBytes(MovieTexelLayout layout) {
    switch (layout) {
        case MovieTexelLayout::kRgb565: return 2;
        case MovieTexelLayout::kRgb24: return 3;
        default: return 4;
    }
}

void ConvertMovieFrame(const uint32_t* argb, int width, int height, MovieTexelLayout layout, uint8_t* destination,
                       int pitch) {
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = argb + size_t(y) * size_t(width);
        uint8_t* row = destination + size_t(y) * size_t(pitch);
        for (int x = 0; x < width; ++x) {
            const uint32_t c = src[x];
            const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
            switch (layout) {
                case MovieTexelLayout::kArgb32: std::memcpy(row + x * 4, &c, 4); break;
                case MovieTexelLayout::kXrgb32: {
                    const uint32_t v = c | 0xFF000000u;
                    std::memcpy(row + x * 4, &v, 4);
                    break;
                }
                case MovieTexelLayout::kRgb565: {
                    // Keeps the top 5, 6 and 5 bits: 0xFFFF8000 gives 31 << 11 | 32 << 5 | 0 =
                    // 0xFC00. memcpy is used because a row need not be aligned for 16-bit writes.
                    const uint16_t v = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                    std::memcpy(row + x * 2, &v, 2);
                    break;
                }
                case MovieTexelLayout::kRgb24:
                    // Bytes go out blue first, the order the low three bytes of c have in
                    // little-endian memory.
                    row[x * 3] = b;
                    row[x * 3 + 1] = g;
                    row[x * 3 + 2] = r;
                    break;
            }
        }
    }
}

CVideoStream::CVideoStream() = default;
CVideoStream::~CVideoStream() = default;

int CVideoStream::OpenFile(const char* path) {
    // The old stream goes first, so a failed open leaves no stream, while width and height keep
    // their former values. Success leaves the stream stopped until Run.
    Release();
    auto decoder = std::make_unique<plat::VideoDecoder>();
    std::string error;
    if (!path || !decoder->Open(path, &error) || decoder->Width() > MovieTexture::kTextureSize ||
        decoder->Height() > MovieTexture::kTextureSize) {
        plat::AlertFile("failed : CVideoStream::OpenFile(5)\n", path);
        return 5;
    }
    path_ = path;
    width = decoder->Width();
    height = decoder->Height();
    stream_ = std::move(decoder);
    return 0;
}

// frame_ is not cleared, so Frame still returns the last picture after a release.
void CVideoStream::Release() {
    stream_.reset();
    running_ = false;
}

void CVideoStream::UpdateFrame() {
    if (!stream_ || !running_) return;
    const int r = stream_->NextFrame(&frame_, timeoutMs);
    if (r != 1) {
        running_ = false;
        // A movie that ends before its declared frames ends as any other.
        return;
    }
    ++framesDecoded;
}

bool MovieTexture::Open(const char* path, MovieTextureHost* h) {
    // Has to precede the assignment of host: the old slot must go back to the host that created
    // it.
    Close();
    host = h;
    stream = std::make_unique<CVideoStream>();
    if (stream->OpenFile(path) != 0 || !host) {
        Close();
        return false;
    }
    slot = host->CreateTexture("movtex0", kTextureSize, kTextureSize, &layout);
    stream->Run();
    // Decodes the first picture at once, so that a Draw before the first Update has something to
    // show.
    stream->UpdateFrame();
    frameReady = !stream->Frame().empty();
    frameWidth = stream->width;
    frameHeight = stream->height;
    playing = true;
    return true;
}

void MovieTexture::Update() {
    if (!stream || !host) return;
    const uint32_t serial = host->FrameSerial();
    // Several calls within one displayed frame advance the movie only once.
    if (serial == lastUpdateSerial) return;
    lastUpdateSerial = serial;
    if (!playing) return;
    stream->UpdateFrame();
    frameWidth = stream->width;
    frameHeight = stream->height;
    frameReady = true;
    if (stream->IsStopped()) playing = false;
}

int MovieTexture::BuildStrip(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                             uint32_t colour, int column, MovieRect* out, int max) {
    // A colour below 0x1000000 has zero alpha, so nothing would be visible.
    if (x0 >= x1 || colour < 0x1000000u || column <= 0) return 0;
    // The -1 stops an exact multiple from gaining an empty column: 640 units in columns of 64 give
    // int(639 / 64) + 1 = 10, while 641 give 11.
    const int n = static_cast<int>((x1 - x0 - 1) / static_cast<float>(column)) + 1;
    const float du = (u1 - u0) * static_cast<float>(column) / (x1 - x0);
    int count = 0;
    float u = u0;
    for (int i = 0; i < n && count < max; ++i) {
        MovieRect& r = out[count++];
        r.x0 = x0 + static_cast<float>(i * column);
        r.x1 = std::min(x0 + static_cast<float>((i + 1) * column), x1);
        r.y0 = y0;
        r.y1 = y1;
        r.u0 = u;
        // The last column is cut in x and u alike, which keeps the scale. For x 0..100, u 0..1 and
        // columns of 64, du is 0.64: the columns are 0..64 with u 0..0.64, and 64..100 with u
        // 0.64..1.
        r.u1 = std::min(u + du, u1);
        r.v0 = v0;
        r.v1 = v1;
        r.colour = colour;
        u += du;
    }
    return count;
}

void MovieTexture::Draw(float x0, float y0, float x1, float y1, uint32_t colour) {
    if (!stream || !host || !playing || !frameReady || slot < 0) return;
    lastDrawSerial = host->FrameSerial();
    const std::vector<uint32_t>& frame = stream->Frame();
    const int w = stream->width, h = stream->height;
    if (frame.size() >= size_t(w) * size_t(h) && w > 0 && h > 0) {
        // The frame goes to the texture in the texture's own texel layout.
        const int pitch = w * MovieTexelBytes(layout);
        texels.resize(size_t(pitch) * size_t(h));
        ConvertMovieFrame(frame.data(), w, h, layout, texels.data(), pitch);
        host->Upload(slot, texels.data(), w, h, pitch);
    }
    frameWidth = w - 1;
    frameHeight = h - 1;
    // The picture fills only the top left of the texture, so u and v stop at its last texel: a
    // width of 640 gives 639 / 1024, about 0.624.
    const float u1 = static_cast<float>(w - 1) / kTextureSize, v1 = static_cast<float>(h - 1) / kTextureSize;
    MovieRect rects[64];
    const int n = BuildStrip(x0, y0, x1, y1, 0, 0, u1, v1, colour, kColumn, rects, 64);
    if (n > 0) host->DrawRects(slot, rects, n);
}

void MovieTexture::Stop() {
    if (stream) stream->Release();
    playing = false;
}

int MovieTexture::Close() {
    if (stream) stream->Release();
    stream.reset();
    playing = false;
    frameReady = false;
    if (slot >= 0 && host) {
        // Draws already submitted may still read the texture, so they must finish before it is
        // released.
        host->WaitDrawIdle();
        host->ReleaseTexture(slot);
    }
    slot = -1;
    return 1;
}

bool MovieTexture::IsFinished() const {
    if (!stream) return true;
    if (playing) return false;
    // After playback ends, this stays false during the displayed frame that last drew the movie
    // and turns true once the serial moves on.
    return !host || host->FrameSerial() != lastDrawSerial;
}
