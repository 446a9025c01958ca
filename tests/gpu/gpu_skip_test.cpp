// Skipped draws: the device tells a read of a picture that skipped work left
// wrong from a read of a sound one, the way frames hand pictures on.
#include "gpu_test_fixture.h"

namespace {

using namespace plat::gpu;

class GpuSkippedDraws : public gputest::GpuTest {
protected:
    void TearDown() override {
        if (dev) {
            dev->SkipDraws(false, 0);
            dev->TakeBlindRead();
            ClearAll();
        }
        GpuTest::TearDown();
    }
    Surface* Back() {
        Surface* back = nullptr;
        EXPECT_EQ(dev->GetRenderTarget(0, &back), OK);
        if (back) back->Release();  // the device keeps it
        return back;
    }
};

// A skipped frame leaves its target as it was and names itself to a read;
// a drawn frame that clears it whole makes it sound again.
TEST_F(GpuSkippedDraws, ASkippedFrameIsNamedByTheReadOfItsPictureUntilAClearCoversIt) {
    ClearAll(0xFF102030u);
    DiffuseOnly();
    dev->SkipDraws(true, 7);
    ClearAll(0xFFFFFFFFu);
    DrawQuad(0, 0, 16, 16, 0xFFFF0000u);
    dev->SkipDraws(false, 8);
    EXPECT_EQ(dev->StaleFrame(nullptr), 7u);
    EXPECT_EQ(Pixel(4, 4), 0xFF102030u) << "skipped work draws nothing";
    EXPECT_EQ(dev->TakeBlindRead(), 7u);
    EXPECT_EQ(dev->TakeBlindRead(), 0u) << "taken once";

    // A clear of part of it leaves the rest wrong.
    Rect left{0, 0, 32, gputest::kHeight};
    dev->Clear(1, &left, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(dev->StaleFrame(nullptr), 7u);
    Rect right{32, 0, gputest::kWidth, gputest::kHeight};
    dev->Clear(1, &right, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(dev->StaleFrame(nullptr), 0u);
    Pixels();
    EXPECT_EQ(dev->TakeBlindRead(), 0u);
}

// A drawn frame that samples a texture a skipped frame drew into, or copies
// from its wrong part, is wrong where it drew; a copy from its sound part is not.
TEST_F(GpuSkippedDraws, WorkThatReadsAWrongPartPassesItOn) {
    Texture* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &tex), OK);
    Surface* target = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &target), OK);
    Surface* back = Back();

    ASSERT_EQ(dev->SetRenderTarget(0, target), OK);
    ClearAll(0xFF0000FFu);
    dev->SkipDraws(true, 3);
    DiffuseOnly();
    Viewport corner{0, 0, 8, 8, 0.0f, 1.0f};
    dev->SetViewport(&corner);
    DrawQuad(0, 0, 8, 8, 0xFFFF0000u);
    dev->SkipDraws(false, 4);
    EXPECT_EQ(dev->StaleFrame(target), 3u);

    // Copies: from the sound bottom right, then from the wrong top left.
    ASSERT_EQ(dev->SetRenderTarget(0, back), OK);
    ClearAll();
    const Rect sound{8, 8, 16, 16}, wrong{0, 0, 8, 8}, to{0, 0, 8, 8};
    ASSERT_EQ(dev->StretchRect(target, &sound, back, &to, TEXF_POINT), OK);
    EXPECT_EQ(dev->StaleFrame(back), 0u);
    ASSERT_EQ(dev->StretchRect(target, &wrong, back, &to, TEXF_POINT), OK);
    EXPECT_EQ(dev->StaleFrame(back), 3u);

    // A draw with it as a texture.
    ClearAll();
    EXPECT_EQ(dev->StaleFrame(back), 0u);
    TextureOnly(tex);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFFu);
    EXPECT_EQ(dev->StaleFrame(back), 3u);
    dev->SetTexture(0, nullptr);

    target->Release();
    EXPECT_EQ(tex->Release(), 0u);
}

// A picture a frame draws again whole forgets what a skipped frame left in
// it at its first draw, not before: a read in between still names that frame.
TEST_F(GpuSkippedDraws, APictureDrawnAgainWholeIsSoundFromItsFirstDraw) {
    ClearAll();
    DiffuseOnly();
    dev->SkipDraws(true, 5);
    DrawQuad(0, 0, 64, 64, 0xFFFF0000u);
    dev->SkipDraws(false, 6);
    dev->Redraws(nullptr);
    EXPECT_EQ(dev->StaleFrame(nullptr), 5u);
    DrawQuad(0, 0, 64, 64, 0xFF00FF00u);
    EXPECT_EQ(dev->StaleFrame(nullptr), 0u);
    EXPECT_EQ(Pixel(10, 10), 0xFF00FF00u);

    // Drawn again in a skipped frame, it is that frame's.
    dev->Redraws(nullptr);
    dev->SkipDraws(true, 9);
    DrawQuad(0, 0, 64, 64, 0xFF0000FFu);
    dev->SkipDraws(false, 10);
    EXPECT_EQ(dev->StaleFrame(nullptr), 9u);
}

}  // namespace
