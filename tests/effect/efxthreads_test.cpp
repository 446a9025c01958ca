// Workers start, stop, detach and query effect instances while the main
// thread updates and draws them; a worker never loads an asset or runs the
// forced steps of a stop itself: the main thread does, before its next update.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "effect/efxmgr.h"
#include "fixtures/effect_pictures.h"
#include "fixtures/file_layer.h"
#include "image/texmgr.h"

namespace {

// The two tests drive one effect manager from worker threads and the main thread. In the first,
// three workers make calls while the main thread loops over update, posing and drawing; after they
// end, more updates run down what is left, and no instance or trail may remain. In the second, a
// start and a stop made on a worker have to wait for the main thread's UpdateAll, which loads the
// picture and removes the instance.
std::atomic<int> g_hits{0};
// The hook may run on more than one thread, hence the atomic. Relaxed order is enough for a plain
// total that is read after the threads are joined.
int CountHit(EfxInstance*, intptr_t, intptr_t, intptr_t) {
    g_hits.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

class NullSink : public EfxDrawSink {
public:
    void SetDrawState(int, int, int) override {}
    int AlphaRef() override { return 0; }
    int FogFlag() override { return 0; }
    void SetFogFlag(int) override {}
    void* FrameAlloc(uint32_t bytes) override {
        // The extra element rounds up and keeps a request for 0 bytes from giving a null pointer.
        // If a vertex took 40 bytes, 100 bytes would give 100 / 40 + 1 = 3 elements. The next call
        // may move the buffer, so a pointer holds only until then.
        heap.resize(bytes / sizeof(EfxVertex) + 1);
        return heap.data();
    }
    void DrawPrims(int, const Matrix4&, const Matrix4&, const Matrix4&, const EfxVertex*, int count, int, const Vector4&,
                   const Vector4&, int) override {
        drawn += count;
    }
    void DrawModel(CObj*, const Matrix4&, const Matrix4&, const Matrix4&, const Vector4&, const Vector4&, int,
                   int) override {}
    int TextureWidth(int) override { return 8; }
    int TextureHeight(int) override { return 8; }
    std::vector<EfxVertex> heap;
    long drawn = 0;
};

TEST(EfxThreads, WorkersStartStopDetachAndQueryWhileTheMainThreadUpdates) {
    // Another suite in the same process may have set up the core already, so a result other than 1
    // passes as long as it is up.
    ASSERT_TRUE(CoreSystemInit() == 1 || CoreIsSetUp());
    CEfxMgr efx;
    efx.Init(nullptr, 1);
    NullSink sink;
    efx.SetDrawSink(&sink);
    efx.SetHook(kEfxHookAttackHit, CountHit);
    EfxDefinition d;
    d.id = 1;
    d.kind = kEfxKindSprite;
    d.length = 12;
    d.children[0] = {1, 2, 3, 1};
    efx.DefineEffect(d)->texSlot = 0;
    d.id = 2;
    // The same d is reused: effect 2 keeps the sprite kind and the length of 12.
    d.behaviourFlags = kEfxOwnerBound;
    d.children[0] = {2, 1, 3, 1};
    efx.DefineEffect(d)->texSlot = 0;
    d.id = 3;
    d.kind = kEfxKindMotionTrail;
    d.behaviourFlags = kEfxEndWithParent;
    // Emptied because d still carries the child entry of effect 2.
    d.children[0] = {};
    EfxDef* trail = efx.DefineEffect(d);
    trail->texSlot = 0;
    trail->trailLength = 4;

    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            // Never filled: it only lends an address, different for each running worker, by which
            // that worker stops and detaches its own instances.
            char owner[64];
            for (int i = 0; i < 300; ++i) {
                const Vector4 at(float(w), float(i % 7), 0);
                EfxStart s;
                s.id = 1 + (i % 2);
                s.vector = &at;
                s.owner = reinterpret_cast<CCharMgr*>(owner);
                // What a start returns may be removed by the main thread's
                // next update: only its slot is read.
                if (EfxInstance* n = efx.StartInstance(s)) {
                    started.fetch_add(1, std::memory_order_relaxed);
                    efx.InstanceAt(n->slot);
                }
                efx.FindRunningInstance(i);
                switch (i % 5) {
                // Multiples of five are even and odd in turn, so the second argument is 0 at i = 0
                // and 1 at i = 5, and both ways of stopping get used.
                case 0: efx.StopById(1, i % 2, 3); break;
                case 1: efx.StopByOwner(owner, 0, 1); break;
                case 2: efx.DetachOwner(owner, sizeof owner); break;
                case 3:
                    // The call writes the place it found back into at2, the increment steps past
                    // it, and a null result ends the scan.
                    for (int at2 = 0; efx.NextAreaInstance(at2, &at2); ++at2) {}
                    break;
                default: efx.CountLiveInstances(); break;
                }
            }
        });
    // Joining on a thread of its own leaves the main thread free to keep updating. Since done is
    // set after the last join, no worker is still calling the manager once the loop below ends.
    std::thread joiner([&] {
        for (std::thread& t : workers) t.join();
        done = true;
    });
    Matrix4 view;
    view.Identity();
    while (!done.load()) {
        efx.UpdateAll(1.0f, &view, &view);
        efx.AnimateInstanceModels(&view, &view);
        for (int layer = 0; layer < CEfxMgr::kLayers; ++layer) efx.Draw(layer, &view, &view, 0);
    }
    joiner.join();
    // 60 steps are five times the effects' length of 12; the limit turns an instance that never
    // ends into a failed check instead of a hang.
    for (int i = 0; i < 60 && efx.CountLiveInstances() > 0; ++i) efx.UpdateAll(1.0f, &view, &view);
    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(efx.CountLiveInstances(), 0);
    EXPECT_EQ(efx.CountLiveTrails(), 0);
    EXPECT_GT(g_hits.load(), 0);
    efx.Release();
}

TEST(EfxThreads, AWorkersStartLeavesLoadsAndForcedStepsToTheMainThread) {
    filetest::StartFileLayer();
    const std::string dir = filetest::MakeTempFolder();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/ring.itp";
    {
        // The block closes the stream, so the whole file is on disk before anything loads it.
        const auto bytes = fixtures::EffectPictureItp(fixtures::RingPicture(16));
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A writable, zero-terminated copy of the path. It is declared before the manager and so
    // outlives it.
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    CEfxMgr efx;
    efx.Init(nullptr, 1);
    EfxDefinition d;
    d.id = 5;
    d.kind = kEfxKindSprite;
    // Long enough that the instance cannot run out in the single update below; if it goes, the
    // stop removed it.
    d.length = 1000;
    EfxDef* def = efx.DefineEffect(d);
    def->texName = name.data();

    int slot = -1, told = 0;
    // Joined at once: what matters is which thread makes the calls, not that they overlap. The
    // join also makes slot and told readable here without atomics.
    std::thread([&] {
        slot = efx.StartAt(5, Vector4(), nullptr)->slot;
        told = efx.StopById(5, 1, 5);
    }).join();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(def->texSlot, -1) << "nothing loaded on the worker";
    ASSERT_NE(efx.InstanceAt(slot), nullptr) << "the stop's steps wait for the main thread";
    efx.UpdateAll();
    EXPECT_GE(def->texSlot, 0);
    EXPECT_EQ(efx.InstanceAt(slot), nullptr);
    EXPECT_EQ(TexMgr().GetWidth(def->texSlot), 16);
    efx.Release();
    filetest::RemoveFolder(dir);
}

}  // namespace
