// Loading into slots: probing by name, sharing and reload, the loading
// callback, PNG pictures, embedded images from streams, palette textures.
#include <filesystem>

#include "fixtures/file_layer.h"
#include "fixtures/image_writer.h"
#include "platform/png_writer.h"
#include "tex_fixture.h"

using textest::TexDevice;

namespace {

// Each test gets its own temporary folder and writes its picture files there. It then loads them
// through the manager m and checks the slot that comes back. SetUp and TearDown bracket this with
// the file layer and the texture device, and the device is shut down before the folder is removed.
class TexLoad : public TexDevice {
protected:
    void SetUp() override {
        filetest::StartFileLayer();
        TexDevice::SetUp();
        dir = filetest::MakeTempFolder();
        // A fatal failure here keeps the test body from running. With an empty dir, Path would
        // otherwise name files in the root folder.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        TexDevice::TearDown();
        // The callback may hold a reference to a local variable of the test body, which no longer
        // exists by now. The kernel is still used after the base TearDown, so it has to outlive
        // that call.
        kernel->loadingCallback = nullptr;
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Three bytes per pixel, all equal to v, so the picture is an even grey: 8 x 4 gives 96 bytes.
    // The cast makes the product a size_t before it can overflow 32 bits.
    static fixtures::Bytes Plane(uint32_t w, uint32_t h, uint8_t v) { return fixtures::Bytes(size_t(w) * h * 3, v); }
    std::string dir;
};

// Reads forward through a byte vector and gives a short count at the end instead of failing: with
// 5 bytes left, a request for 8 returns 5 and the next returns 0.
class VectorStream : public TexStream {
public:
    explicit VectorStream(const fixtures::Bytes& b) : b_(b) {}
    size_t Read(void* d, size_t n) override {
        // Because k is capped at what is left, pos_ cannot pass the end, and the unsigned
        // subtraction here and in Remaining cannot wrap.
        const size_t k = std::min(n, b_.size() - pos_);
        std::memcpy(d, b_.data() + pos_, k);
        pos_ += k;
        return k;
    }
    size_t Remaining() const override { return b_.size() - pos_; }

private:
    // A reference, not a copy, so the vector has to outlive the stream.
    const fixtures::Bytes& b_;
    size_t pos_ = 0;
};

TEST_F(TexLoad, ByNameSharesReloadsAndCallsTheLoadingCallback) {
    ASSERT_TRUE(fixtures::WriteBytes(Path("wall.iti"), fixtures::WriteIti(888, 8, 4, Plane(8, 4, 0x80), {})));
    int calls = 0;
    // Counts its own calls. One load from disk raises the count to 2, so a count that stays at 2
    // later shows that the file was not loaded again.
    kernel->loadingCallback = [&] { return ++calls; };
    // The request differs from the file on disk in both case and extension, so it succeeds only if
    // the lookup ignores case and also tries .iti.
    const int s = m->LoadTexture(Path("WALL.itp").c_str());
    ASSERT_GE(s, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m->GetWidth(s), 8);
    EXPECT_EQ(m->RefCount(s), 1);
    EXPECT_EQ(m->Entry(s)->bitsPerPixel, 32);
    EXPECT_EQ(m->Entry(s)->format.baseFormat, 5);
    EXPECT_EQ(m->HasTranslucency(s), 0);  // no alpha plane
    EXPECT_EQ(m->LoadTexture(Path("wall.itp").c_str()), s);  // shared without touching the file
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(m->RefCount(s), 2);
    // The new file is 16 wide instead of 8, so the width alone tells whether the reload took the
    // new contents.
    ASSERT_TRUE(fixtures::WriteBytes(Path("wall.iti"), fixtures::WriteIti(888, 16, 4, Plane(16, 4, 0x40), {})));
    // With the last argument 1 the name is not simply shared: the slot number stays, but the
    // reference count drops from 2 back to 1.
    EXPECT_EQ(m->LoadTexture(Path("wall.itp").c_str(), 0, 1), s);  // reload: same slot, new contents
    EXPECT_EQ(m->GetWidth(s), 16);
    EXPECT_EQ(m->RefCount(s), 1);
    EXPECT_EQ(m->LoadTexture(Path("missing.itp").c_str()), -1);
    EXPECT_EQ(m->FindByName("missing"), -1);  // the failed load left no slot behind
}

// Two files whose names share their first nine characters are two
// textures with their own pictures, by name and from a stream alike.
TEST_F(TexLoad, NamesSharingNineCharactersAreDifferentTextures) {
    ASSERT_TRUE(fixtures::WriteBytes(Path("character01.iti"), fixtures::WriteIti(888, 4, 4, Plane(4, 4, 0x10), {})));
    ASSERT_TRUE(fixtures::WriteBytes(Path("character02.iti"), fixtures::WriteIti(888, 4, 4, Plane(4, 4, 0xE0), {})));
    const int a = m->LoadTexture(Path("character01.itp").c_str());
    const int b = m->LoadTexture(Path("character02.itp").c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(m->RefCount(a), 1);
    // Reads the first texel through the manager and hands the buffer back unchanged with
    // WritePixels. The expectation inside does not stop the lambda, so the pointer is tested
    // before the copy.
    auto firstTexel = [&](int slot) {
        PixelRecord r;
        uint32_t v = 0;
        EXPECT_EQ(m->ReadPixels(slot, &r), 1);
        if (r.pixels) std::memcpy(&v, r.pixels, 4);
        m->WritePixels(slot, &r);
        return v;
    };
    // The plane byte 0x10 fills all three colour channels, and without an alpha plane the texel is
    // opaque.
    EXPECT_EQ(firstTexel(a), 0xFF101010u);
    EXPECT_EQ(firstTexel(b), 0xFFE0E0E0u);
    EXPECT_EQ(m->LoadTexture(Path("Character02.itp").c_str()), b);
    EXPECT_EQ(m->RefCount(b), 2);

    fixtures::ItpDesc desc;
    desc.width = 16;
    desc.height = 8;
    desc.base = 0;
    desc.palette = {fixtures::Rgba(1, 2, 3)};
    desc.levels = {fixtures::Bytes(16 * 8, 0)};
    const fixtures::Bytes bytes = fixtures::WriteItp(desc);
    VectorStream stream(bytes);
    size_t consumed = 0;
    // The name carries a folder and an extension, yet the slot is found below as plain
    // character03.
    const int c = m->LoadFromStream("tex/character03.itp", 0, stream, &consumed);
    ASSERT_GE(c, 0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_GT(consumed, 0u);
    EXPECT_EQ(m->FindByName("character03"), c);
}

TEST_F(TexLoad, PngPicturesArePaddedAndJudgedForTranslucency) {
    // Every source pixel has alpha 0xFF. The sides grow to powers of two, 100 x 60 to 128 x 64, so
    // only the 2192 added texels can make the picture translucent.
    std::vector<uint32_t> argb(100 * 60, 0xFF336699u);
    ASSERT_TRUE(plat::WritePng(Path("pic.png"), 100, 60, argb.data(), true));
    const int s = m->LoadTexture(Path("pic.png").c_str());
    ASSERT_GE(s, 0);
    EXPECT_EQ(m->GetWidth(s), 128);
    EXPECT_EQ(m->GetHeight(s), 64);
    EXPECT_EQ(m->Entry(s)->format.useAlpha, 1);  // the padding is transparent
    // The control case: both sides are already powers of two, so nothing is padded and the picture
    // stays opaque.
    std::vector<uint32_t> opaque(64 * 32, 0xFF112233u);
    ASSERT_TRUE(plat::WritePng(Path("full.png"), 64, 32, opaque.data(), true));
    const int f = m->LoadTexture(Path("full.png").c_str());
    ASSERT_GE(f, 0);
    EXPECT_EQ(m->HasTranslucency(f), 0);
}

TEST_F(TexLoad, StreamImageIsReadOnceAndSharedAfterwards) {
    fixtures::ItpDesc desc;
    desc.width = 16;
    desc.height = 8;
    desc.base = 0;
    desc.palette = {fixtures::Rgba(255, 0, 0), fixtures::Rgba(0, 255, 0), fixtures::Rgba(0, 0, 255, 128),
                    fixtures::Rgba(9, 9, 9)};
    fixtures::Bytes idx(16 * 8);
    // The indices repeat 0, 1, 2, 3, so all four colours are used and index 5 of the slot's copy
    // must be 1.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i % 4);
    desc.levels = {idx};
    fixtures::Bytes bytes = fixtures::WriteItp(desc);
    const size_t image = bytes.size();
    bytes.resize(image + 7, 0xEE);  // the chunk goes on after the image
    VectorStream first(bytes);
    size_t consumed = 0;
    const int s = m->LoadFromStream("tex/skin.itp", 0, first, &consumed);
    ASSERT_GE(s, 0);
    // The count has to stop at the image and leave out the 7 extra bytes, or a caller could not
    // find what follows in the chunk.
    EXPECT_EQ(consumed, image);
    char name[10];
    m->GetName(s, name);
    EXPECT_STREQ(name, "skin");
    uint8_t pal[1024];
    int count = 0;
    ASSERT_EQ(m->GetPalette(s, pal, &count), 1);
    EXPECT_GE(count, 4);
    // Colours take four bytes with alpha last, so byte 11 is the alpha of colour 2. That one value
    // below 255 makes the texture translucent.
    EXPECT_EQ(pal[2 * 4 + 3], 128);
    EXPECT_EQ(m->HasTranslucency(s), 1);
    ASSERT_NE(m->Entry(s)->indexCopy, nullptr);
    EXPECT_EQ(m->Entry(s)->indexCopy[5], 1);
    VectorStream second(bytes);
    // The bare name matches the slot made from tex/skin.itp. Nothing is read this time and
    // consumed is set to 0, so the caller has to step over the image itself.
    EXPECT_EQ(m->LoadFromStream("skin", 0, second, &consumed), s);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(m->RefCount(s), 2);
    const fixtures::Bytes junk(5, 0);
    VectorStream bad(junk);
    EXPECT_EQ(m->LoadFromStream("bad", 0, bad, &consumed), -1);
    EXPECT_EQ(m->FindByName("bad"), -1);
}

// Unlike the loaders, which share a slot when the name is taken, this call returns -1, and it does
// the same for an empty name.
TEST_F(TexLoad, PaletteTexturesAreRefusedUnderAnExistingName) {
    uint8_t idx[64] = {};
    uint8_t pal[1024] = {};
    EXPECT_GE(m->CreatePaletteTexture("pt", 8, 8, idx, pal, 0), 0);
    EXPECT_EQ(m->CreatePaletteTexture("pt", 8, 8, idx, pal, 0), -1);
    EXPECT_EQ(m->CreatePaletteTexture("", 8, 8, idx, pal, 0), -1);
}

}  // namespace

#include "image/mmv3.h"

namespace {

// A movie shown on a palette texture of the manager: each uploaded frame
// reaches the texels through the palette.
TEST_F(TexLoad, MovieFramesReachTheirPaletteTexture) {
    fixtures::Mmv3Desc desc;
    desc.width = 16;
    desc.height = 16;
    desc.palette = {fixtures::Rgba(0, 0, 0), fixtures::Rgba(255, 0, 0), fixtures::Rgba(0, 0, 255)};
    std::vector<fixtures::Bytes> frames;
    // Frame 0 is filled with index 1 and frame 1 with index 2, so each picture is one flat colour
    // and a stale frame shows at any texel.
    for (int f = 0; f < 2; ++f) frames.push_back(fixtures::Bytes(256, uint8_t(1 + f)));
    const fixtures::Bytes file = fixtures::WriteMmv3(desc, frames);
    ASSERT_FALSE(file.empty());
    auto* image = static_cast<uint8_t*>(CoreMalloc(uint32_t(file.size()), "MMV3s"));
    std::memcpy(image, file.data(), file.size());
    Mmv3Movie movie;
    ASSERT_EQ(movie.Start(image, file.size(), m), 1);
    const int slot = movie.CreateTexture(16, 16, "mov");
    ASSERT_GE(slot, 0);
    // The pitch is in bytes and a texel takes two. The value is copied out before UnlockRect,
    // since the locked pointer is not valid afterwards.
    auto texel = [&](int x, int y) {
        plat::gpu::LockedRect lr;
        TexEntry* e = m->Entry(slot);
        e->texture->LockRect(0, &lr, nullptr, plat::gpu::LOCK_READONLY);
        uint16_t v;
        std::memcpy(&v, static_cast<uint8_t*>(lr.bits) + size_t(lr.pitch) * y + size_t(x) * 2, 2);
        e->texture->UnlockRect(0);
        return v;
    };
    ASSERT_EQ(movie.Update(), 1);
    ASSERT_EQ(movie.UploadFrame(slot), 1);
    EXPECT_EQ(texel(3, 3), 0xFF00u);  // red in 4:4:4:4 (the unused colours are transparent)
    ++kernel->frameSerial;
    ASSERT_EQ(movie.Update(), 1);
    ASSERT_EQ(movie.UploadFrame(slot), 1);
    EXPECT_EQ(texel(15, 15), 0xF00Fu);  // blue
}

}  // namespace
