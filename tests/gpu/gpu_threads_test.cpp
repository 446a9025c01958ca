// The render thread draws while the main thread makes, fills, releases
// textures and presents.
#include <atomic>
#include <mutex>
#include <thread>

#include "gpu_test_fixture.h"

using namespace plat::gpu;

namespace {

using GpuThreads = gputest::GpuTest;

TEST_F(GpuThreads, RenderThreadDrawsWhileMainThreadMakesTextures) {
    std::mutex slotLock;
    Texture* slot = nullptr;  // the texture the render thread draws next (one reference owned here)
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    ClearAll();

    std::thread render([&] {
        while (!done.load()) {
            Texture* t = nullptr;
            {
                std::lock_guard<std::mutex> l(slotLock);
                t = slot;
                if (t) t->AddRef();
            }
            if (!t) {
                std::this_thread::yield();
                continue;
            }
            TextureOnly(t);
            DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
            dev->SetTexture(0, nullptr);
            t->Release();
            ++frames;
        }
    });

    uint32_t last = 0;
    for (uint32_t i = 1; i <= 40; ++i) {
        last = 0xFF000000u | (i * 6u << 16) | (255 - i * 6u);
        std::vector<uint32_t> texels(64, last);
        Texture* t = MakeTexture(8, 8, FMT_A8R8G8B8, texels.data());
        ASSERT_NE(t, nullptr);
        Texture* old;
        {
            std::lock_guard<std::mutex> l(slotLock);
            old = slot;
            slot = t;
        }
        if (old) old->Release();
        if (i % 8 == 0) {
            EXPECT_EQ(dev->Present(), OK);
        }
    }
    while (frames.load() < 5) std::this_thread::yield();
    // After the render thread has seen the last texture, the target shows it.
    const int seen = frames.load();
    while (frames.load() < seen + 2) std::this_thread::yield();
    done = true;
    render.join();
    EXPECT_EQ(Pixel(3, 3), last);
    slot->Release();
}

TEST_F(GpuThreads, ConcurrentReadsAndStateChanges) {
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            std::vector<uint32_t> px = Pixels();
            EXPECT_EQ(px.size(), static_cast<size_t>(gputest::kWidth * gputest::kHeight));
        }
    });
    for (int i = 0; i < 200; ++i) {
        dev->SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(i));
        uint32_t v = 0;
        dev->GetRenderState(RS_ALPHAREF, &v);
        EXPECT_EQ(v, static_cast<uint32_t>(i));
        ClearAll(0xFF000000u | static_cast<uint32_t>(i));
    }
    stop = true;
    reader.join();
    dev->Flush();
    EXPECT_EQ(Pixel(1, 1), 0xFF0000C7u);
}

// A first upload from system memory is queued and reads the source where it
// is, on the device thread: a source rewritten through a lock or released
// right after the update still reaches the device copy as it was.
TEST_F(GpuThreads, FirstUploadReadsItsSourceBeforeALockRewritesIt) {
    struct Case {
        uint32_t before, after;
        bool release;  // the source released instead of rewritten
    };
    const Case cases[] = {{0xFFFF0000u, 0xFF0000FFu, false}, {0xFF00FF00u, 0, true}, {0xFF808080u, 0xFF000000u, false}};
    auto fill = [](Texture* t, uint32_t argb) {
        LockedRect lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), OK);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = argb;
        ASSERT_EQ(t->UnlockRect(0), OK);
    };
    // Draws queued ahead keep the device thread busy while the uploads wait.
    ClearAll();
    DiffuseOnly();
    for (int i = 0; i < 64; ++i) DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF000000u | uint32_t(i));
    std::vector<Texture*> copies, sources;
    for (const Case& c : cases) {
        Texture* sys = nullptr;
        Texture* vid = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &sys), OK);
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &vid), OK);
        fill(sys, c.before);
        ASSERT_EQ(dev->UpdateTexture(sys, vid), OK);
        if (c.release) {
            sys->Release();
        } else {
            fill(sys, c.after);
            sources.push_back(sys);
        }
        copies.push_back(vid);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        TextureOnly(copies[i]);
        ClearAll();
        DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(3, 3), cases[i].before) << "case " << i;
        dev->SetTexture(0, nullptr);
        copies[i]->Release();
    }
    // The rewritten texels go with the next update.
    Texture* vid = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &vid), OK);
    ASSERT_EQ(dev->UpdateTexture(sources[0], vid), OK);
    TextureOnly(vid);
    ClearAll();
    DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(3, 3), cases[0].after);
    dev->SetTexture(0, nullptr);
    vid->Release();
    for (Texture* t : sources) t->Release();
}

}  // namespace
