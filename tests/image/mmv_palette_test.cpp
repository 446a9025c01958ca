// MMV palette movies: run-length frames, looping and ending, streaming, the
// RGB565 palette and damaged data.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/file_layer.h"
#include "fixtures/mmv_writer.h"
#include "image/mmv.h"

namespace {

struct Movie {
    uint8_t palette[1024] = {};
    std::vector<std::vector<uint8_t>> frames;
    Movie() {
        palette[4 * 1 + 2] = 255;  // colour 1: red (B, G, R order)
        palette[4 * 2 + 1] = 255;  // colour 2: green
    }
};

TEST(MmvPalette, FramesRunsSkipsAndLoop) {
    Movie m;
    // Frame 0: 3 pixels of 1, a run of 253-coded 2s (k = 0 means 256 would overflow: use 5).
    m.frames.push_back({1, 1, 1, 253, 5, 2, 9, 9, 9, 9, 9, 9, 9, 9});
    m.frames.push_back({252, 4, 7});  // skip 4, then one pixel of 7
    const auto bytes = fixtures::WriteMmv(4, 4, m.palette, m.frames);
    MmvMovie movie;
    ASSERT_TRUE(movie.OpenAllFromBytes(bytes, nullptr, true));  // owned: frame 0 decoded at once
    EXPECT_EQ(movie.FrameIndex(), 0);
    const uint8_t* f = movie.Frame();
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[3], 2);
    EXPECT_EQ(f[7], 2);
    EXPECT_EQ(f[8], 9);
    EXPECT_EQ(movie.Palette565()[1], 0xF800);
    EXPECT_EQ(movie.Palette565()[2], 0x07E0);
    EXPECT_EQ(movie.Palette565()[255], 0xFFFF);  // forced white
    ASSERT_TRUE(movie.Update());
    EXPECT_EQ(f[3], 2);  // skipped pixels keep their values
    EXPECT_EQ(f[4], 7);
    ASSERT_TRUE(movie.Update());  // loops to frame 0
    EXPECT_EQ(movie.FrameIndex(), 0);
    EXPECT_EQ(f[4], 2);
    movie.loop = false;
    ASSERT_TRUE(movie.Update());
    EXPECT_FALSE(movie.Update());  // a movie that does not loop ends and frees its buffers
    EXPECT_FALSE(movie.IsActive());
    EXPECT_EQ(movie.Frame(), nullptr);
}

TEST(MmvPalette, RunOfZeroMeansTwoHundredFiftySixAndEncoderRoundTrip) {
    Movie m;
    std::vector<uint8_t> pixels(32 * 16);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i < 256 ? 3 : (i * 7) % 251);
    m.frames.push_back(fixtures::EncodeMmvFrame(pixels));
    EXPECT_EQ(m.frames[0][0], 253);
    EXPECT_EQ(m.frames[0][1], 0);
    MmvMovie movie;
    uint8_t frame[32 * 16];
    ASSERT_TRUE(movie.OpenAllFromBytes(fixtures::WriteMmv(32, 16, m.palette, m.frames), frame, false));
    EXPECT_EQ(movie.FrameIndex(), -1);  // the caller's buffer waits for the first update
    ASSERT_TRUE(movie.Update());
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + sizeof frame), pixels);
}

TEST(MmvPalette, DamagedFramesEndTheMovie) {
    Movie m;
    const std::vector<std::vector<uint8_t>> bad[] = {
        {{253, 20, 1}},           // a run past the 4 x 4 frame
        {{252, 16, 1}},           // a skip to the end, then a pixel
        {{253, 2}},               // a code cut short
    };
    for (const auto& frames : bad) {
        MmvMovie movie;
        EXPECT_FALSE(movie.OpenAllFromBytes(fixtures::WriteMmv(4, 4, m.palette, frames), nullptr, true));
        EXPECT_FALSE(movie.IsActive());
    }
    auto bytes = fixtures::WriteMmv(4, 4, m.palette, {{1, 2, 3}});
    bytes[1030] = 200;  // a length past the file
    MmvMovie movie;
    EXPECT_FALSE(movie.OpenAllFromBytes(bytes, nullptr, true));
    EXPECT_FALSE(movie.OpenAllFromBytes(std::vector<uint8_t>(100), nullptr, true));  // no head
    auto huge = fixtures::WriteMmv(65535, 65535, m.palette, {{1}});  // larger than any texture
    EXPECT_FALSE(movie.OpenAllFromBytes(huge, nullptr, true));
}

TEST(MmvPalette, PaletteConversionsRoundTrip) {
    uint16_t palette[256], back[256];
    for (int i = 0; i < 256; ++i) palette[i] = uint16_t(i * 257);
    uint8_t colours[1024];
    MmvMovie::PaletteToArgb(palette, colours);
    EXPECT_EQ(colours[3], 0xFF);
    MmvMovie::PaletteFromArgb(colours, back);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back[i], palette[i]) << i;
}

class MmvStream : public filetest::FileLayerTest {};

TEST_F(MmvStream, FramesAreReadOneAtATime) {
    Movie m;
    m.frames = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3}};
    auto bytes = fixtures::WriteMmv(2, 2, m.palette, m.frames);
    std::ofstream(Path("m.mmv"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    MmvMovie movie;
    ASSERT_TRUE(movie.OpenStream(Path("m.mmv").c_str()));
    ASSERT_TRUE(movie.Update());
    EXPECT_EQ(movie.Frame()[3], 1);
    ASSERT_TRUE(movie.Update());
    EXPECT_EQ(movie.Frame()[3], 2);
    ASSERT_TRUE(movie.Update());
    EXPECT_EQ(movie.Frame()[0], 3);
    EXPECT_FALSE(movie.Update());  // no next length: the end
    // A next length with its top bit set ends the movie too.
    bytes[1030] = 0;
    bytes[1033] = 0x80;
    std::ofstream(Path("b.mmv"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(movie.OpenStream(Path("b.mmv").c_str()));
    EXPECT_FALSE(movie.Update());
}

}  // namespace
