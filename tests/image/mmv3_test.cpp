// MMV3 movies from the writer: both frame types, looping, holding, and
// damaged frames that stop the movie.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bytes.h"
#include "image/mmv3.h"
#include "image_test_util.h"
#include "libmisc/libcpu.h"

using namespace imagetest;
using fixtures::Mmv3Desc;

namespace {

// Frames of a small moving square over a striped background.
std::vector<Bytes> Frames(uint32_t w, uint32_t h, int count) {
    // The values are 0 to 2 for the stripes and 5 for the square, so a palette needs at least six
    // colours.
    std::vector<Bytes> frames;
    for (int f = 0; f < count; ++f) {
        Bytes px(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) px[y * w + x] = uint8_t((y / 4) % 3);
        // The square covers rows 2 to 5 and moves two columns per frame: columns 2 to 5 in frame 0
        // and 8 to 11 in frame 3. The extra tests clip it at the picture's edge.
        for (uint32_t y = 2; y < 6 && y < h; ++y)
            for (uint32_t x = 2 + 2 * uint32_t(f); x < 6 + 2 * uint32_t(f) && x < w; ++x) px[y * w + x] = 5;
        frames.push_back(px);
    }
    return frames;
}

// Movies are locals of the test body while the target is a member of the fixture, so the target
// outlives any movie that points at it.
class Mmv3Test : public filetest::FileLayerTest {
protected:
    int Start(Mmv3Movie& movie, const Bytes& file) {
        // The movie is given its own CoreMalloc copy of the file, and nothing here frees it after
        // the call.
        auto* image = static_cast<uint8_t*>(CoreMalloc(uint32_t(file.size()), "MMV3s"));
        std::memcpy(image, file.data(), file.size());
        return movie.Start(image, file.size(), &target);
    }
    // Copies the frame, so a later Update can't change what is being compared. The movie must
    // still be active, since its buffer is read directly.
    Bytes Shown(const Mmv3Movie& m) const {
        return Bytes(m.FrameBuffer(), m.FrameBuffer() + size_t(m.GetWidth()) * m.GetHeight());
    }
    RecordingTarget target;
};

}  // namespace

TEST_F(Mmv3Test, BothFrameTypesDecodeEveryFrameAndLoop) {
    for (bool lzw : {false, true})
        for (auto size : {std::pair<uint32_t, uint32_t>{36, 20}, {33, 17}}) {
            SCOPED_TRACE(testing::Message() << (lzw ? "LZW " : "code book ") << size.first << "x" << size.second);
            Mmv3Desc s;
            s.width = size.first;
            s.height = size.second;
            s.lzw = lzw;
            s.codeWidth = 10;
            s.palette = Palette(6);
            const auto frames = Frames(s.width, s.height, 10);
            const Bytes file = fixtures::WriteMmv3(s, frames);
            ASSERT_FALSE(file.empty());
            Mmv3Movie movie;
            ASSERT_EQ(Start(movie, file), 1);
            movie.SetLoop(true);
            for (int f = 0; f < 10; ++f) {
                // The first Update after Start shows frame 0, so ten calls show all ten frames.
                ASSERT_EQ(movie.Update(), 1);
                ASSERT_EQ(Shown(movie), frames[size_t(f)]) << "frame " << f;
            }
            ASSERT_EQ(movie.Update(), 1);  // frame 0 again
            EXPECT_EQ(Shown(movie), frames[0]);
            // The index names the frame that comes next, so it is 1 while frame 0 is on show.
            EXPECT_EQ(movie.GetFrameIndex(), 1);
        }
}

TEST_F(Mmv3Test, EndWithoutLoopReleasesAndHoldKeepsTheLastFrame) {
    Mmv3Desc s;
    s.width = 32;
    s.height = 16;
    s.palette = Palette(6);
    const auto frames = Frames(32, 16, 3);
    const Bytes file = fixtures::WriteMmv3(s, frames);
    Mmv3Movie movie;
    ASSERT_EQ(Start(movie, file), 1);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(movie.Update(), 1);
    // The fourth call finds no frame left, returns 0 and releases the movie; the same object can
    // then be started again.
    EXPECT_EQ(movie.Update(), 0);
    EXPECT_FALSE(movie.IsActive());
    ASSERT_EQ(Start(movie, file), 1);
    movie.SetStopFrame(99);  // clamped to the last frame, hold on
    for (int f = 0; f < 3; ++f) ASSERT_EQ(movie.Update(), 1);
    // With hold on, further calls keep returning 1 and leave the last frame in place.
    for (int f = 0; f < 3; ++f) ASSERT_EQ(movie.Update(), 1);
    EXPECT_EQ(Shown(movie), frames[2]);
}

TEST_F(Mmv3Test, CodeBookSectionsRotateFromFrameFour) {
    // Frame 5 of a 6-frame movie brings new patterns in section 1 of each block.
    Mmv3Desc s;
    s.width = 16;
    s.height = 16;
    s.palette = Palette(200);
    std::vector<Bytes> frames(6, Bytes(256, 0));
    // Frames 0 to 3 stay all zero, so the new patterns first appear in frames 4 and 5. Their
    // values are 140 to 147 and 150 to 157, each two columns wide and within the 200 colours.
    for (int f = 4; f < 6; ++f)
        for (int i = 0; i < 256; ++i) frames[size_t(f)][size_t(i)] = uint8_t(100 + f * 10 + (i % 16) / 2);
    const Bytes file = fixtures::WriteMmv3(s, frames);
    ASSERT_FALSE(file.empty());
    Mmv3Movie movie;
    ASSERT_EQ(Start(movie, file), 1);
    for (int f = 0; f < 6; ++f) {
        ASSERT_EQ(movie.Update(), 1);
        ASSERT_EQ(Shown(movie), frames[size_t(f)]) << f;
    }
    // The movie's frame data after frame 4: frame 5 starts with a section
    // update of e patterns, section 1 = (5 + 0) mod 4.
}

TEST_F(Mmv3Test, LoadFromFileNamesTheMovieAndShowsFrameZero) {
    Mmv3Desc s;
    s.width = 32;
    s.height = 16;
    s.palette = Palette(6);
    const auto frames = Frames(32, 16, 2);
    ASSERT_TRUE(fixtures::WriteBytes(Path("longmoviename.mmv"), fixtures::WriteMmv3(s, frames)));
    Mmv3Movie movie;
    ASSERT_EQ(LoadMmv3(movie, Path("longmoviename.mmv").c_str(), &target), 1);
    // The name is the file name without its directory, cut to eight characters.
    EXPECT_STREQ(movie.Name(), "longmovi");
    // Loading already decodes frame 0, so no Update is needed before it can be shown.
    EXPECT_EQ(Shown(movie), frames[0]);
    // 7 is the fixed slot number the recording target hands out.
    EXPECT_EQ(movie.CreateTexture(64, 32), 7);
    EXPECT_EQ(target.paletteName, "longmovi");
    EXPECT_EQ(movie.UploadFrame(7), 1);
    // The texture is 64 x 32, but the upload covers only the movie's own 32 x 16 texels.
    EXPECT_EQ(target.frame, frames[0]);
    EXPECT_EQ(ReadU32LE(target.colours.data() + 4), s.palette[1]);
    EXPECT_EQ(LoadMmv3(movie, Path("none.mmv").c_str(), &target), 0);
}

TEST(Lzw, CodeWidthsAndTheCodeBeingDefined) {
    // The alternating letters and the run of one letter make LZW use codes in the very step that
    // defines them: "aba" is added and sent at once. A decoder has to build such an entry from the
    // previous string.
    const Bytes data = {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'a', 'a', 'a', 'a'};
    for (int w = 9; w <= 15; ++w) {
        const Bytes packed = fixtures::LzwEncode(data, w);
        Bytes out(data.size());
        ASSERT_EQ(LzwDecode(packed.data(), packed.size(), w, out.data(), out.size()), int(data.size())) << w;
        EXPECT_EQ(out, data);
        // With room for one byte less than the data needs, the decoder returns -1, not a short
        // count.
        EXPECT_EQ(LzwDecode(packed.data(), packed.size(), w, out.data(), out.size() - 1), -1);  // bounded output
    }
    const Bytes packed = fixtures::LzwEncode(data, 9);
    Bytes out(64);
    // Widths 8 and 16 lie just outside the accepted 9 to 15; the output buffer is large enough, so
    // the width alone decides.
    EXPECT_EQ(LzwDecode(packed.data(), packed.size(), 8, out.data(), out.size()), -1);
    EXPECT_EQ(LzwDecode(packed.data(), packed.size(), 16, out.data(), out.size()), -1);
    // A full table stops growing: 9-bit codes over a long varied input still round-trip.
    Bytes big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t((i * i) % 7);
    const Bytes p9 = fixtures::LzwEncode(big, 9);
    Bytes back(big.size());
    EXPECT_EQ(LzwDecode(p9.data(), p9.size(), 9, back.data(), back.size()), int(big.size()));
    EXPECT_EQ(back, big);
}

// One damaged movie per fault: refused at the start or stopped at the frame.
TEST_F(Mmv3Test, DamagedMovies) {
    Mmv3Desc s;
    s.width = 32;
    s.height = 16;
    s.palette = Palette(6);
    const auto frames = Frames(32, 16, 2);
    const Bytes good = fixtures::WriteMmv3(s, frames);
    // A 30-byte header and six colours of four bytes put the first frame at offset 54.
    const size_t firstFrame = 30 + 6 * 4;
    {
        Bytes f = good;  // 1000 colours into a 256-colour copy
        // The 16-bit colour count is at offset 28 of the header.
        WriteU16LE(&f[28], 1000);
        Mmv3Movie m;
        EXPECT_EQ(Start(m, f), 0);
    }
    {
        Bytes f = good;  // colours beyond the file
        // 200 is within the 256 limit, but 200 colours need 800 bytes after the header, which the
        // file does not have.
        WriteU16LE(&f[28], 200);
        Mmv3Movie m;
        EXPECT_EQ(Start(m, f), 0);
    }
    // The movie must start and then stop within three updates. An intact two-frame movie would
    // also return 0 on the third, so Damaged() is what tells a fault from a normal end.
    auto stops = [&](const Bytes& f, const char* what) {
        Mmv3Movie m;
        ASSERT_EQ(Start(m, f), 1) << what;
        int r = 1;
        for (int i = 0; i < 3 && r; ++i) r = m.Update();
        EXPECT_EQ(r, 0) << what;
        EXPECT_TRUE(m.Damaged()) << what;
        EXPECT_FALSE(m.IsActive()) << what;
    };
    {
        Bytes f = good;  // section size 64
        // In a code book frame the first byte is a section size, and 63 is the largest allowed.
        f[firstFrame] = 64;
        stops(f, "section above 63");
    }
    {
        Bytes f(good.begin(), good.begin() + long(firstFrame) + 10);  // frame cut short
        stops(f, "read past the end");
    }
    {
        // A block whose codes run past its cells: section of 1 pattern, then 0, 255, 250.
        Bytes f(good.begin(), good.begin() + long(firstFrame));
        f.insert(f.end(), {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 255, 250});
        // The zeros keep the reader inside the file, so the run is what stops the movie and not a
        // missing byte.
        f.resize(f.size() + 200, 0);
        stops(f, "run beyond the block");
        Bytes g(good.begin(), good.begin() + long(firstFrame));
        // Same data with 254 in place of 255, which moves ahead without drawing and must obey the
        // same block limit.
        g.insert(g.end(), {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 254, 250});
        g.resize(g.size() + 200, 0);
        stops(g, "skip beyond the block");
        Bytes h(good.begin(), good.begin() + long(firstFrame));
        // 253 is used as a pattern number here, far beyond the few patterns this book holds.
        h.insert(h.end(), {1, 1, 1, 1, 1, 0, 0, 0, 0, 253});
        h.resize(h.size() + 200, 0);
        stops(h, "pattern outside the book");
    }
    s.lzw = true;
    const Bytes lzw = fixtures::WriteMmv3(s, frames);
    {
        Bytes f = lzw;  // code width 16
        // In an LZW frame the first byte is the code width, so 16 is one above the largest.
        f[firstFrame] = 16;
        stops(f, "LZW width");
    }
    {
        Bytes f = lzw;  // a stream length beyond the file
        // The stream's 32-bit length follows the width byte. Added to an offset, this value could
        // overflow a signed 32-bit sum.
        WriteU32LE(&f[firstFrame + 1], 0x7FFFFFFF);
        stops(f, "LZW length");
    }
    {
        // A pixel stream longer than the picture.
        Bytes f(lzw.begin(), lzw.begin() + long(firstFrame));
        // The stream unpacks to 562 bytes, 50 more than the 512 of the picture, and its width and
        // length fields are correct.
        const Bytes more = fixtures::LzwEncode(Bytes(32 * 16 + 50, 1), 12);
        f.push_back(12);
        AppendU32LE(f, uint32_t(more.size()));
        f.insert(f.end(), more.begin(), more.end());
        stops(f, "LZW output beyond the frame");
    }
}
