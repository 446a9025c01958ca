// The VRAM texture cache: upload on first use, age eviction under budget
// pressure and when device memory runs out, and the render-thread race.
#include <atomic>
#include <thread>

#include "platform/alert.h"
#include "tex_fixture.h"

using textest::TexDevice;
using namespace plat::gpu;

namespace {

class VramCache : public TexDevice {
protected:
    // The cache mechanics are shown on copies alone; the off-screen charge
    // has its own test.
    void SetUp() override {
        TexDevice::SetUp();
        m->TexturePool().ChargeOffscreen(0);
    }
    // A kind-0 16 x 16 texture without alpha: R5G6B5, 512 bytes a copy.
    TexEntry* Image(const char* name) {
        const int s = m->CreateTexture(name, 16, 16, nullptr, nullptr, 0);
        EXPECT_GE(s, 0);
        return m->Entry(s);
    }
    Texture* Acquire(TexEntry* e) {
        return m->TexturePool().Acquire(e->vramSlot, e->texture, e->width, e->height, e->systemKind);
    }
};

TEST_F(VramCache, CopiesAreChargedAtTheirRealSize) {
    EXPECT_EQ(VramTexturePool::CopyBytes(4, 256, 256), 262144);
    EXPECT_EQ(VramTexturePool::CopyBytes(3, 256, 256), 262144);
    EXPECT_EQ(VramTexturePool::CopyBytes(1, 256, 256), 131072);
    EXPECT_EQ(VramTexturePool::CopyBytes(2, 16, 16), 512);
    const int s = Make32("big", 256, 256, std::vector<uint32_t>(65536, 0xFF000000u));
    TexEntry* e = m->Entry(s);
    ASSERT_NE(Acquire(e), nullptr);
    EXPECT_EQ(m->TexturePool().BytesInUse(), 262144);
    m->ReleaseTexture(s, 1);
    EXPECT_EQ(m->TexturePool().BytesInUse(), 0);
}

// The kernel's off-screen targets count against the texture budget: taken
// when the pool is bound to the kernel, replaced (not added) by a later
// device set-up, with the copies' bytes kept apart.
TEST_F(TexDevice, OffscreenTargetsAreChargedToTheTextureBudget) {
    VramTexturePool& pool = m->TexturePool();
    const int64_t charge = static_cast<int64_t>(kernel->vramCharged);
    ASSERT_GT(charge, 0);
    EXPECT_EQ(pool.BytesInUse(), charge);
    EXPECT_EQ(pool.OffscreenCharge(), charge);
    pool.SetBudget(charge + 512);
    const int a = m->CreateTexture("a", 16, 16, nullptr, nullptr, 0);
    const int b = m->CreateTexture("b", 16, 16, nullptr, nullptr, 0);
    TexEntry* ea = m->Entry(a);
    TexEntry* eb = m->Entry(b);
    ASSERT_NE(pool.Acquire(ea->vramSlot, ea->texture, ea->width, ea->height, ea->systemKind), nullptr);
    ASSERT_NE(pool.Acquire(eb->vramSlot, eb->texture, eb->width, eb->height, eb->systemKind), nullptr);
    EXPECT_FALSE(pool.HasCopy(ea->vramSlot));  // room for one copy beside the targets
    EXPECT_EQ(pool.BytesInUse(), charge + 512);
    pool.ChargeOffscreen(1000);
    EXPECT_EQ(pool.BytesInUse(), 1000 + 512);
    // A device reset sets the targets up again and charges them anew.
    plat::AlertSink quiet;
    kernel->Device()->SimulateDeviceLost(1);
    ASSERT_EQ(kernel->BeginFrame(), 1);
    kernel->SetDrawState(24);
    kernel->SetDrawState(29);
    kernel->SetDrawState(33);
    kernel->EndFrame();
    EXPECT_EQ(kernel->lastResetFailed, 0);
    EXPECT_EQ(pool.OffscreenCharge(), charge);
    EXPECT_EQ(pool.BytesInUse(), charge);  // the copies went with the old device
    pool.SetBudget(VramTexturePool::kDefaultBudget);
}

TEST_F(VramCache, BudgetOfOneTextureUploadsEveryTime) {
    VramTexturePool& pool = m->TexturePool();
    pool.SetBudget(512);
    TexEntry* a = Image("a");
    TexEntry* b = Image("b");
    const uint64_t start = pool.Uploads();
    ASSERT_NE(Acquire(a), nullptr);
    ASSERT_NE(Acquire(b), nullptr);
    EXPECT_FALSE(pool.HasCopy(a->vramSlot));
    ASSERT_NE(Acquire(a), nullptr);
    EXPECT_EQ(pool.Uploads() - start, 3u);
    EXPECT_EQ(pool.BytesInUse(), 512);
    Texture* again = Acquire(a);
    EXPECT_EQ(pool.Uploads() - start, 3u);  // a copy that exists is reused
    EXPECT_NE(again, nullptr);
}

TEST_F(VramCache, OldestCopyGoesFirstAndTiesTakeTheLowestSlot) {
    VramTexturePool& pool = m->TexturePool();
    pool.SetBudget(1024);
    TexEntry* a = Image("a");
    TexEntry* b = Image("b");
    TexEntry* c = Image("c");
    Acquire(a);
    Acquire(b);
    Acquire(c);  // a is the oldest
    EXPECT_FALSE(pool.HasCopy(a->vramSlot));
    EXPECT_TRUE(pool.HasCopy(b->vramSlot));
    EXPECT_TRUE(pool.HasCopy(c->vramSlot));
    pool.DropDeviceTexture(c->vramSlot);
    pool.AgeAll();
    EXPECT_EQ(pool.BytesInUse(), 512);
    EXPECT_EQ(pool.State(c->vramSlot), 1);  // dropped, still allocated
}

TEST_F(VramCache, DeviceMemoryFailuresEvictAndRetryThenGiveUpAfterNine) {
    VramTexturePool& pool = m->TexturePool();
    TexEntry* a = Image("a");
    TexEntry* b = Image("b");
    TexEntry* c = Image("c");
    ASSERT_NE(Acquire(a), nullptr);
    ASSERT_NE(Acquire(b), nullptr);
    std::atomic<int> calls{0}, failLeft{2};
    kernel->Device()->SetCreateFailureHook([&](CreateKind kind, Format, uint32_t) {
        if (kind != CreateKind::Texture) return OK;
        ++calls;
        return failLeft.fetch_sub(1) > 0 ? ERR_OUTOFVIDEOMEMORY : OK;
    });
    ASSERT_NE(Acquire(c), nullptr);
    EXPECT_EQ(calls.load(), 3);
    EXPECT_FALSE(pool.HasCopy(a->vramSlot));  // one eviction per failure, oldest first
    EXPECT_FALSE(pool.HasCopy(b->vramSlot));
    EXPECT_EQ(pool.BytesInUse(), 512);
    calls = 0;
    failLeft = 1000;
    pool.DropDeviceTexture(c->vramSlot);
    EXPECT_EQ(Acquire(a), nullptr);
    EXPECT_EQ(calls.load(), 9);
    EXPECT_EQ(pool.BytesInUse(), 0);
}

TEST_F(VramCache, FullPoolAlertsAndSecondFreeChangesNothing) {
    VramTexturePool& pool = m->TexturePool();
    plat::AlertSink alerts;
    std::vector<int> slots;
    for (int s; (s = pool.AllocSlot()) >= 0;) slots.push_back(s);
    EXPECT_EQ(alerts.CountOf("vramm err"), 1u);
    EXPECT_EQ(int(slots.size()), VramTexturePool::kSlots - 1);  // the kernel's white texture holds one
    pool.Free(slots[0]);
    pool.Free(slots[0]);
    EXPECT_EQ(pool.AllocSlot(), slots[0]);
    EXPECT_EQ(pool.AllocSlot(), -1);
}

TEST_F(VramCache, BufferPoolRoundsSizesAndKeepsSystemSlotsInSystemMemory) {
    VramBufferPool& pool = m->BufferPool();
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    const int s = pool.Create(256, 0, &vb, &ib);
    ASSERT_GE(s, 0);
    EXPECT_EQ(pool.VertexBytes(s), 512u);
    EXPECT_EQ(ib->GetSize(), 256u);
    VertexBuffer* dv = nullptr;
    IndexBuffer* di = nullptr;
    ASSERT_EQ(pool.Acquire(s, &dv, &di), 1);
    EXPECT_NE(dv, vb);
    EXPECT_EQ(pool.BytesInUse(), 768);
    const int k = pool.Create(100, 100, &vb, &ib);
    pool.SetKeepInSystem(k, true);
    ASSERT_EQ(pool.Acquire(k, &dv, &di), 1);
    EXPECT_EQ(dv, vb);
    EXPECT_FALSE(pool.HasDeviceCopy(k));
    pool.Free(s);
    pool.Free(k);
    EXPECT_EQ(pool.BytesInUse(), 0);
}

// A device copy that cannot be locked leaves the system buffers unlocked:
// the mesh code can still fill them.
TEST_F(VramCache, FailedDeviceLockLeavesTheSystemBuffersUnlocked) {
    VramBufferPool& pool = m->BufferPool();
    for (CreateKind refused : {CreateKind::VertexBuffer, CreateKind::IndexBuffer}) {
        VertexBuffer* vb = nullptr;
        IndexBuffer* ib = nullptr;
        const int s = pool.Create(64, 32, &vb, &ib);
        ASSERT_GE(s, 0);
        kernel->Device()->SetLockFailureHook([refused](CreateKind kind) { return kind == refused ? ERR_INVALIDCALL : OK; });
        VertexBuffer* dv = nullptr;
        IndexBuffer* di = nullptr;
        EXPECT_EQ(pool.Acquire(s, &dv, &di), 0);
        kernel->Device()->SetLockFailureHook(nullptr);
        void* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), OK);
        EXPECT_EQ(vb->Unlock(), OK);
        EXPECT_EQ(ib->Lock(0, 0, &p, 0), OK);
        EXPECT_EQ(ib->Unlock(), OK);
        pool.Free(s);
    }
    EXPECT_EQ(pool.BytesInUse(), 0);
}

// The render thread acquires copies while the main thread drops, frees and
// allocates slots: the byte total must come out exact.
class VramCacheThreads : public VramCache {};

TEST_F(VramCacheThreads, AcquireAgainstDropAndFree) {
    VramTexturePool& pool = m->TexturePool();
    pool.SetBudget(512 * 3);
    std::vector<TexEntry*> images;
    char name[8];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "r%d", i);
        images.push_back(Image(name));
    }
    struct Item {
        int slot;
        Texture* tex;
    };
    std::vector<Item> items;
    for (TexEntry* e : images) items.push_back({e->vramSlot, e->texture});
    std::atomic<bool> stop{false};
    std::thread render([&] {
        for (int round = 0; !stop.load(); ++round) {
            const Item& it = items[size_t(round) % items.size()];
            pool.Acquire(it.slot, it.tex, 16, 16, 1);
        }
    });
    for (int i = 0; i < 400; ++i) {
        const Item& it = items[size_t(i) % items.size()];
        pool.DropDeviceTexture(it.slot);
        if (i % 7 == 0) {
            pool.Free(it.slot);
            const int again = pool.AllocSlot();
            EXPECT_EQ(again, it.slot);
        }
        EXPECT_LE(pool.BytesInUse(), 512 * 3);
        EXPECT_EQ(pool.BytesInUse() % 512, 0);
    }
    stop = true;
    render.join();
    pool.ReleaseDeviceTextures();
    EXPECT_EQ(pool.BytesInUse(), 0);
}

}  // namespace

namespace {

// The kernel's render thread replays lists that draw some textures while the
// main thread changes the pixels of others (dropping their copies) and makes
// and frees textures.
TEST_F(VramCacheThreads, RenderThreadReplayAgainstMainThreadChanges) {
    std::vector<int> drawn, changed;
    char name[8];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "d%d", i);
        drawn.push_back(Make32(name, 8, 8, std::vector<uint32_t>(64, 0xFF204060u)));
        std::snprintf(name, sizeof name, "c%d", i);
        changed.push_back(Make32(name, 8, 8, std::vector<uint32_t>(64, 0xFF604020u)));
    }
    m->TexturePool().SetBudget(8 * 8 * 4 * 3);  // evictions on the render thread too
    for (int frame = 0; frame < 30; ++frame) {
        kernel->SetDrawState(24);
        for (int i = 0; i < 12; ++i) m->DrawRect(drawn[size_t(i) % drawn.size()], 0, 0, 8, 8, 0, 0, 1, 1, 0.5f, 1);
        kernel->SetDrawState(29);  // the render thread replays while the main thread goes on
        for (int c : changed) {
            uint8_t* p = m->LockPixels(c);
            ASSERT_NE(p, nullptr);
            p[0] = uint8_t(frame);
            m->UnlockPixels(c, p);
        }
        const int extra = Make32("extra", 8, 8, std::vector<uint32_t>(64, 0xFF000000u));
        m->ReleaseTexture(extra, 1);
        kernel->SetDrawState(33);
        ++kernel->frameSerial;
    }
    EXPECT_LE(m->TexturePool().BytesInUse(), 8 * 8 * 4 * 3);
    EXPECT_EQ(m->TexturePool().BytesInUse() % 256, 0);
}

}  // namespace
