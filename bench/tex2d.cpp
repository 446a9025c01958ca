// A 2D frame of 2,000 sprites from 40 textures drawn through the texture
// manager and the flat drawing (recorded, replayed by the render thread), and
// in the same run the same quads sent straight to the device. The ratio is
// the cost of the texture manager, the command lists and the VRAM cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"

using namespace plat::gpu;

namespace {

constexpr int kSprites = 2000, kTextures = 40, kSize = 32;

struct Setup {
    C3DKV2* kernel = nullptr;
    int slots[kTextures] = {};
    Texture* direct[kTextures] = {};  // device copies of the same pictures for the baseline
    bool ok = false;
    Setup() {
        if (CoreSystemInit() != 1 && !CoreIsSetUp()) return;
        kernel = fixtures::MakeWindowedKernel(960, 544);
        if (!kernel) return;
        TexMgr().Init(kernel);
        std::vector<uint8_t> rgb(kSize * kSize * 3), alpha(kSize * kSize * 3, 0xC0);
        for (int t = 0; t < kTextures; ++t) {
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + t * 13);
            char name[16];
            std::snprintf(name, sizeof name, "spr%02d", t);
            slots[t] = TexMgr().CreateTexture32(name, kSize, kSize, rgb.data(), alpha.data(), 0, nullptr);
            TexEntry* e = TexMgr().Entry(slots[t]);
            kernel->Device()->CreateTexture(kSize, kSize, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &direct[t]);
            kernel->Device()->UpdateTexture(e->texture, direct[t]);
        }
        ok = true;
    }
    ~Setup() {
        for (Texture* t : direct)
            if (t) t->Release();
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        delete kernel;
    }
};

std::unique_ptr<Setup> g_setup;
Setup& S() {
    if (!g_setup) g_setup = std::make_unique<Setup>();
    return *g_setup;
}

float SpriteX(int i) { return float((i * 37) % (480 - 16)); }
float SpriteY(int i) { return float((i * 53) % (272 - 16)); }

void BM_TexMgrSprites(benchmark::State& state) {
    Setup& s = S();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    C3DKV2* k = s.kernel;
    CTexMgr& m = TexMgr();
    for (auto _ : state) {
        k->SetDrawState(24);
        k->SetDrawState(0, 0);
        k->SetDrawState(7, 0);
        for (int i = 0; i < kSprites; ++i) {
            const float x = SpriteX(i), y = SpriteY(i);
            m.DrawRect(s.slots[i / (kSprites / kTextures)], x, y, x + 16, y + 16, 0, 0, 1, 1, 0.5f, 0.75f);
        }
        k->SetDrawState(29);
        k->SetDrawState(33);
        k->Device()->Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}

void BM_DirectSprites(benchmark::State& state) {
    Setup& s = S();
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    Device* d = s.kernel->Device();
    const float sx = 2.0f * float(s.kernel->renderWidth) / 960.0f, sy = 2.0f * float(s.kernel->renderHeight) / 544.0f;
    std::vector<TmpVtex> v(6);
    for (auto _ : state) {
        d->BeginScene();
        d->SetRenderState(RS_ZENABLE, 0);
        d->SetRenderState(RS_ALPHABLENDENABLE, 1);
        d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        d->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        d->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        d->SetFVF(kFvfTmpVtex);
        for (int i = 0; i < kSprites; ++i) {
            const float x0 = SpriteX(i) * sx, y0 = SpriteY(i) * sy, x1 = x0 + 16 * sx, y1 = y0 + 16 * sy;
            const uint32_t c = 0xBFFFFFFFu;
            const float u0 = 0.5f / kSize, u1 = 32.5f / kSize;
            v[0] = {x0, y0, 0.5f, 1, c, 0, u0, u0};
            v[1] = {x1, y0, 0.5f, 1, c, 0, u1, u0};
            v[2] = {x0, y1, 0.5f, 1, c, 0, u0, u1};
            v[3] = {x1, y1, 0.5f, 1, c, 0, u1, u1};
            v[4] = v[2];
            v[5] = v[1];
            if (i % (kSprites / kTextures) == 0) d->SetTexture(0, s.direct[i / (kSprites / kTextures)]);
            d->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v.data(), sizeof(TmpVtex));
        }
        d->EndScene();
        d->Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites);
}

BENCHMARK(BM_DirectSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TexMgrSprites)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const double t = r.iterations ? r.GetAdjustedRealTime() : 0;
            if (r.benchmark_name().find("TexMgr") != std::string::npos) managed_ = t;
            if (r.benchmark_name().find("Direct") != std::string::npos) direct_ = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (managed_ > 0 && direct_ > 0)
            std::printf("texture manager / direct device time: %.3f (goal under 1.2)\n", managed_ / direct_);
    }

private:
    double managed_ = 0, direct_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The kernel and its render thread go before the process ends.
    g_setup.reset();
    return 0;
}
