// A frame of 20,000 mixed 2D and state commands: recorded into the render
// command list and replayed by the render thread, against issuing the same
// calls straight to the device in the same run. The ratio is what the list
// adds; the record-only run gives the main thread's cost per command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/config.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"

using namespace plat::gpu;

namespace {

constexpr int kSprites = 5000;  // four commands each
constexpr int kW = 1280, kH = 720;

struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

struct Setup {
    std::unique_ptr<C3DKV2> kernel;
    Texture* tex[2] = {};
    std::vector<V> quads;  // four strip vertices per sprite
    Setup() {
        CoreSystemInit();
        g_config.WindowWidth = kW;
        g_config.WindowHeight = kH;
        g_config.WindowMode = 1;
        kernel = std::make_unique<C3DKV2>();
        if (!kernel->CreateDevice(nullptr, 0)) {
            kernel.reset();
            return;
        }
        Device* dev = kernel->Device();
        for (int i = 0; i < 2; ++i) {
            dev->CreateTexture(32, 32, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex[i]);
            LockedRect lr;
            tex[i]->LockRect(0, &lr, nullptr, 0);
            auto* p = static_cast<uint32_t*>(lr.bits);
            for (int k = 0; k < 32 * 32; ++k) p[k] = ((k / 4 + k / 128) & 1) ? 0xFFFFFFFFu : (i ? 0xFF0000FFu : 0xFFFF0000u);
            tex[i]->UnlockRect(0);
        }
        for (int s = 0; s < kSprites; ++s) {
            const float x = static_cast<float>((s * 37) % (kW - 16)), y = static_cast<float>((s * 53) % (kH - 16));
            const uint32_t c = 0xC0FFFFFFu;
            quads.push_back({x, y, 0.5f, 1, c, 0, 0, 0});
            quads.push_back({x + 16, y, 0.5f, 1, c, 0, 1, 0});
            quads.push_back({x, y + 16, 0.5f, 1, c, 0, 0, 1});
            quads.push_back({x + 16, y + 16, 0.5f, 1, c, 0, 1, 1});
        }
    }
    // Textures go before the device that made them.
    void Teardown() {
        for (Texture*& t : tex) {
            if (t) t->Release();
            t = nullptr;
        }
        kernel.reset();
    }
    void Prepare() {
        Device* dev = kernel->Device();
        dev->SetFVF(kFvfTmpVtex);
        dev->SetVertexShader(nullptr);
        dev->SetPixelShader(nullptr);
        dev->SetRenderState(RS_ZENABLE, 0);
        dev->SetRenderState(RS_CULLMODE, CULL_NONE);
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    }
};

Setup& Shared() {
    static Setup s;
    return s;
}

uint32_t Blend(int s) { return (s & 2) ? BLEND_ONE : BLEND_INVSRCALPHA; }
uint32_t Filter(int s) { return (s & 4) ? TEXF_POINT : TEXF_LINEAR; }

void Record(Setup& s) {
    RenderCommandList& L = s.kernel->renderCommandList;
    for (int i = 0; i < kSprites; ++i) {
        L.Push(CMD_BIND_TEXTURE, 0, CmdPtr(s.tex[i & 1]));
        L.Push(CMD_SET_RENDER_STATE, RS_DESTBLEND, Blend(i));
        L.Push(CMD_SET_SAMPLER_STATE, 0, SAMP_MAGFILTER, Filter(i));
        L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(&s.quads[static_cast<size_t>(i) * 4]), sizeof(V));
    }
}

void BM_ListFrame(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.kernel) {
        state.SkipWithError("no device");
        return;
    }
    s.Prepare();
    for (auto _ : state) {
        s.kernel->SetDrawState(24);
        Record(s);
        s.kernel->SetDrawState(29);
        s.kernel->SetDrawState(33);
        s.kernel->Device()->Flush();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * 4);
}

void BM_DirectFrame(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.kernel) {
        state.SkipWithError("no device");
        return;
    }
    s.Prepare();
    Device* dev = s.kernel->Device();
    for (auto _ : state) {
        dev->BeginScene();
        for (int i = 0; i < kSprites; ++i) {
            dev->SetTexture(0, s.tex[i & 1]);
            dev->SetRenderState(RS_DESTBLEND, Blend(i));
            dev->SetSamplerState(0, SAMP_MAGFILTER, Filter(i));
            dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, &s.quads[static_cast<size_t>(i) * 4], sizeof(V));
        }
        dev->EndScene();
        dev->Flush();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * 4);
}

// Recording alone, on the main thread (the list is released unplayed).
void BM_RecordOnly(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.kernel) {
        state.SkipWithError("no device");
        return;
    }
    RenderCommandList& L = s.kernel->renderCommandList;
    for (auto _ : state) {
        L.BeginRecording(0);
        Record(s);
        L.WaitAndRelease(0);
        L.Flush(0);
    }
    state.SetItemsProcessed(state.iterations() * kSprites * 4);
}

BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecordOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const double t = r.iterations ? r.GetAdjustedRealTime() : 0;
            const std::string n = r.benchmark_name();
            if (n.find("ListFrame") != std::string::npos) list_ = t;
            if (n.find("DirectFrame") != std::string::npos) direct_ = t;
            if (n.find("RecordOnly") != std::string::npos) record_ = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (list_ > 0 && direct_ > 0)
            std::printf("list / direct frame time: %.3f (the command list adds %.1f%%; goal under 15%%)\n",
                        list_ / direct_, (list_ / direct_ - 1.0) * 100.0);
        if (record_ > 0) std::printf("recording: %.1f ns per command\n", record_ * 1000.0 / (kSprites * 4));
    }

private:
    double list_ = 0, direct_ = 0, record_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Shared().Teardown();
    return 0;
}
