// Movies: a file made with the encoder played to its end one frame per
// update, texel conversion, the strip of columns, the skip rule and paths.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/movie.h"
#include "effect/screenfade.h"
#include "image/movie.h"
#include "platform/alert.h"
#include "platform/video.h"
#include "support/scoped.h"

namespace {

// Records what a MovieTexture asks of its host, so the tests need no device. The -1 defaults mark
// calls that never came; uploads, rects and waits add up over the host's whole life.
class FakeHost : public MovieTextureHost {
public:
    int CreateTexture(const char* name, int w, int h, MovieTexelLayout* l) override {
        created = name;
        // Packs both sides into one number, so 1024 x 1024 gives 10241024; this stays unambiguous
        // while h is below 10000.
        size = w * 10000 + h;
        *l = layout;
        return 7;
    }
    void Upload(int slot, const uint8_t* rows, int w, int h, int pitch) override {
        ++uploads;
        lastSlot = slot;
        // Keeps just the first texel of the newest upload, its size taken from the layout handed
        // out by CreateTexture: two bytes for kRgb565.
        firstTexel.assign(rows, rows + MovieTexelBytes(layout));
        lastW = w;
        lastH = h;
        lastPitch = pitch;
    }
    void DrawRects(int, const MovieRect*, int count) override { rects += count; }
    void ReleaseTexture(int slot) override { released = slot; }
    uint32_t FrameSerial() const override { return serial; }
    void WaitDrawIdle() override { ++waits; }
    MovieTexelLayout layout = MovieTexelLayout::kRgb565;
    std::string created;
    int size = 0, uploads = 0, lastSlot = -1, lastW = 0, lastH = 0, lastPitch = 0, rects = 0, released = -1,
        waits = 0;
    std::vector<uint8_t> firstTexel;
    uint32_t serial = 10;
};

// Writes a 64 x 48 clip at 30 frames a second, even frames blue and odd ones red, so an even frame
// count ends on red. The process number in the name keeps parallel runs apart; the caller removes
// the file.
std::string TempMovie(const char* name, int frames) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
    std::string error;
    EXPECT_TRUE(plat::EncodeMovie(path, 64, 48, frames, 30,
                                  [](int f, uint32_t* px) {
                                      for (int i = 0; i < 64 * 48; ++i) px[i] = f % 2 ? 0xFFFF0000u : 0xFF0000FFu;
                                  },
                                  &error))
        << error;
    return path;
}

TEST(Movie, PlaysToItsEndOneFramePerUpdate) {
    const std::string path = TempMovie("play.avi", 6);
    FakeHost host;
    MovieTexture m;
    ASSERT_TRUE(m.Open(path.c_str(), &host));
    EXPECT_EQ(host.created, "movtex0");
    EXPECT_EQ(host.size, 1024 * 10000 + 1024);
    EXPECT_EQ(m.GetFrameWidth(), 64);
    // Opening has already decoded the first frame, which leaves five of the six for the updates
    // below.
    EXPECT_EQ(m.Stream()->framesDecoded, 1);
    int updates = 0;
    while (m.IsPlaying() && updates < 20) {
        // A new serial is what lets the next Update pull a frame.
        ++host.serial;
        m.Update();
        m.Update();  // a second update in the same frame pulls nothing
        m.Draw(0, 0, 960, 544, 0xFFFFFFFFu);
        ++updates;
    }
    EXPECT_EQ(m.Stream()->framesDecoded, 6);
    EXPECT_EQ(updates, 6);  // five more frames, then the end of the stream
    EXPECT_TRUE(m.IsFinished());
    // Frames reach the texture in its 16-bit layout: the last frame was red.
    EXPECT_EQ(host.lastPitch, 64 * 2);
    ASSERT_EQ(host.firstTexel.size(), 2u);
    const uint16_t texel = uint16_t(host.firstTexel[0] | (host.firstTexel[1] << 8));
    // Red sits in the top five bits, at most 31, and blue in the low five; the bounds leave room
    // for coding loss.
    EXPECT_GE(texel >> 11, 28);
    EXPECT_LE(texel & 31, 3);
    // A 960-wide draw makes 15 columns, and six draws were made: the one after the stream ended
    // adds none.
    EXPECT_EQ(host.rects, 15 * 5);
    m.Close();
    EXPECT_EQ(host.released, 7);
    EXPECT_GE(host.waits, 1);
    std::filesystem::remove(path);
}

TEST(Movie, MissingFileRaisesTheOpenAlert) {
    plat::AlertSink alerts;
    FakeHost host;
    MovieTexture m;
    EXPECT_FALSE(m.Open("/nonexistent/logo.avi", &host));
    EXPECT_EQ(alerts.CountOf("failed : CVideoStream::OpenFile(5)\n"), 1u);
    // A movie that never opened counts as finished, so a caller waiting for its end is not held
    // up; no texture is released either.
    EXPECT_TRUE(m.IsFinished());
    EXPECT_EQ(host.released, -1);
}

// A movie damaged in the middle plays on as the decoder reads it; one line
// names the file, however many the decoder writes about the damage.
TEST(Movie, ADamagedMovieNamesItsFileOnce) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_damaged.avi")).string();
    std::string error;
    // Noise, so every frame is large and the damage lands inside picture data.
    ASSERT_TRUE(plat::EncodeMovie(path, 64, 48, 20, 30,
                                  [](int f, uint32_t* px) {
                                      // Seeding by frame number makes each frame differ while the
                                      // file's content does not hang on chance. The shift by 8
                                      // below takes the generator's upper bits, as its low bits
                                      // repeat quickly.
                                      uint32_t state = 12345u + uint32_t(f);
                                      for (int i = 0; i < 64 * 48; ++i) {
                                          state = state * 214013u + 2531011u;
                                          px[i] = 0xFF000000u | (state >> 8);
                                      }
                                  },
                                  &error))
        << error;
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(bytes.size(), 20000u);
    // Damages every seventh byte of the middle fifth and leaves both ends of the file intact. For
    // 30000 bytes that is offsets 12000 up to 18000, 858 bytes in all. XOR with a nonzero mask
    // changes each byte it touches, and the length stays the same.
    for (size_t i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    plat::AlertSink alerts;
    CVideoStream stream;
    // Capturing starts before OpenFile and is taken after the last update, so a line written at
    // any point between them is counted.
    testsupport::Captured captured;
    const int opened = stream.OpenFile(path.c_str());
    stream.Run();
    // The limit of 100 is well above the 20 frames, and ends the loop even if the stream never
    // stops.
    for (int i = 0; i < 100 && !stream.IsStopped(); ++i) stream.UpdateFrame();
    const std::string said = captured.Take();
    ASSERT_EQ(opened, 0);
    size_t named = 0;
    for (size_t at = said.find(path); at != std::string::npos; at = said.find(path, at + 1)) ++named;
    EXPECT_EQ(named, 1u) << said;
    // Noise frames are of similar size, so the damage starts at about frame 8 of 20; more than 10
    // decoded means reading went on beyond that point.
    EXPECT_GT(stream.framesDecoded, 10) << "plays on past the damage";
    std::filesystem::remove(path);
}

TEST(Movie, TexelLayouts) {
    const uint32_t px[2] = {0x80FF8040u, 0x00102030u};
    uint8_t out[8] = {};
    // Source words are 0xAARRGGBB and the 24-bit rows come out blue first: 0x40, 0x80, 0xFF, then
    // the second pixel with its red 0x10 last.
    ConvertMovieFrame(px, 2, 1, MovieTexelLayout::kRgb24, out, 6);
    EXPECT_EQ(out[0], 0x40);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[5], 0x10);
    ConvertMovieFrame(px, 2, 1, MovieTexelLayout::kXrgb32, out, 8);
    uint32_t w;
    std::memcpy(&w, out + 4, 4);
    // The second pixel's alpha was 0, yet the unused byte is written as 0xFF.
    EXPECT_EQ(w, 0xFF102030u);
    ConvertMovieFrame(px, 2, 1, MovieTexelLayout::kRgb565, out, 4);
    // Each channel loses its low bits: 0xFF >> 3 is 31, 0x80 >> 2 is 32 and 0x40 >> 3 is 8.
    EXPECT_EQ(out[0] | (out[1] << 8), (31 << 11) | (32 << 5) | 8);
}

TEST(Movie, StripOfColumns) {
    MovieRect r[32];
    ASSERT_EQ(MovieTexture::BuildStrip(0, 0, 960, 544, 0, 0, 0.5f, 0.5f, 0xFFFFFFFFu, 64, r, 32), 15);
    EXPECT_FLOAT_EQ(r[14].x1, 960);
    EXPECT_NEAR(r[14].u1, 0.5f, 1e-5f);
    // Texture coordinates advance with the width covered: the second column starts 64/960 of the
    // way through 0.5.
    EXPECT_NEAR(r[1].u0, 0.5f * 64 / 960, 1e-6f);
    // No columns come back for a colour with zero alpha, nor below for a rectangle of zero width.
    // A width of 65 needs a second column for its last unit.
    EXPECT_EQ(MovieTexture::BuildStrip(0, 0, 100, 10, 0, 0, 1, 1, 0x00FFFFFFu, 64, r, 32), 0);
    EXPECT_EQ(MovieTexture::BuildStrip(10, 0, 10, 10, 0, 0, 1, 1, 0xFFFFFFFFu, 64, r, 32), 0);
    EXPECT_EQ(MovieTexture::BuildStrip(0, 0, 65, 10, 0, 0, 1, 1, 0xFFFFFFFFu, 64, r, 32), 2);
}

TEST(Movie, SkipLockedForThirtySteps) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        SAviMgr m;
        m.skipMode = static_cast<uint8_t>(mode);
        m.flags = 1;  // fade in the fade colour
        ScreenFade fade;
        // Mode 0 is skipped by bit 6 (0x40); the other modes are tried with bit 0.
        const uint32_t press = mode == 0 ? 0x40u : 0x01u;
        // Every one of the first 30 steps ignores the allowed button.
        for (int step = 1; step <= 30; ++step) ASSERT_EQ(MovieStep(m, press, false, &fade), 0) << step;
        EXPECT_EQ(m.state, 0);
        EXPECT_EQ(fade.length, 0);
        if (mode == 0) {
            // 0xBF is every bit of the low byte except 0x40. The lock is already over here, so the
            // refusal comes from the button alone.
            EXPECT_EQ(MovieStep(m, 0xBFu, false, &fade), 0);  // only button 6 skips mode 0
        }
        const int reason = MovieStep(m, press, false, &fade);
        // Mode 2 ignores the press even after the lock; only the movie's own end finishes it, with
        // reason 2 instead of 1.
        if (mode == 2) {
            EXPECT_EQ(reason, 0);
            EXPECT_EQ(MovieStep(m, press, true, &fade), 2);
            // Ending by itself: covered at once, nothing left to wait for.
            EXPECT_EQ(fade.mode, 3);
            EXPECT_EQ(fade.level, 2);
            EXPECT_EQ(fade.length, 2);
            EXPECT_EQ(fade.IsActive(), 0);
        } else {
            EXPECT_EQ(reason, 1);
            EXPECT_EQ(m.state, 1);
            EXPECT_EQ(fade.mode, 3);
            EXPECT_EQ(fade.length, 31);  // 30 steps
            EXPECT_EQ(fade.IsActive(), 4);
        }
    }
}

TEST(Movie, PathOfAName) {
    auto none = [](const char*, void*) { return false; };
    auto avi = [](const char* p, void*) { return std::strcmp(p, "debug/movie/logo.avi") == 0; };
    // The name is lower-cased, a backslash counts as a slash, and a bare name gets the movie
    // folder. The callback tells whether the .avi exists; if not, the path falls back to .mpg.
    EXPECT_EQ(MoviePathOf("MOVIE/Logo.AVI", avi, nullptr), "debug/movie/logo.avi");
    EXPECT_EQ(MoviePathOf("MOVIE\\Logo.AVI", none, nullptr), "debug/movie/logo.mpg");
    EXPECT_EQ(MoviePathOf("op", none, nullptr), "debug/movie/op.mpg");
}

}  // namespace

namespace {

// A source that stops delivering (a pipe whose writer stalls) ends the movie
// instead of waiting for ever.
TEST(Movie, StalledSourceTimesOutAndEnds) {
    const std::string movie = TempMovie("stall.avi", 30);
    std::vector<char> bytes;
    {
        FILE* f = std::fopen(movie.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    const std::string fifo = movie + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    // Opening a fifo blocks until its other end is opened too, so the writer needs a thread of its
    // own while OpenFile reads here.
    std::thread writer([&] {
        FILE* f = std::fopen(fifo.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size() / 2, f);  // half the movie, then nothing
        std::fflush(f);
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Closing earlier would show the reader an ordinary end of file instead of a stall, so the
        // fifo stays open until done is set.
        std::fclose(f);
    });
    plat::AlertSink alerts;
    CVideoStream stream;
    stream.timeoutMs = 200;
    // A refused open does not wait for ever either, so the checks below apply just to a stream
    // that did open.
    if (stream.OpenFile(fifo.c_str()) == 0) {
        stream.Run();
        int updates = 0;
        while (!stream.IsStopped() && updates < 1000) {
            stream.UpdateFrame();
            ++updates;
        }
        EXPECT_TRUE(stream.IsStopped());
        EXPECT_LT(stream.framesDecoded, 30);
    }
    // Must come before the join: the writer loops until it sees done.
    done = true;
    writer.join();
    std::filesystem::remove(fifo);
    std::filesystem::remove(movie);
}

}  // namespace
