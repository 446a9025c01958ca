// A 2D frame of 2,000 sprites from 40 textures, drawn two ways in every
// iteration:
//   manager  through the texture manager and the flat drawing: recorded into
//            the command list, replayed by the render thread, the textures
//            fetched from the VRAM cache;
//   direct   the device calls that replay makes, issued straight from the
//            calling thread through the same device interface, binding the
//            same device textures.
// The two are checked first to make the same device calls and the same
// pixels, so the difference is the manager's own cost (its bookkeeping, the
// command list and the VRAM cache), printed per sprite; so is the calling
// thread's CPU time. Each frame ends when the GL has finished drawing it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "fixtures/demo_kernel.h"
#include "gfx/kernel.h"
#include "gfx/recording_device.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/rawgl.h"
#include "platform/usage.h"

using namespace plat::gpu;

namespace {

constexpr int kSprites = 2000, kTextures = 40, kSize = 32;
constexpr int kPerTexture = kSprites / kTextures;
constexpr int kWarmFrames = 3;

float SpriteX(int i) { return float((i * 37) % (480 - 16)); }
float SpriteY(int i) { return float((i * 53) % (272 - 16)); }

struct Setup {
    C3DKV2* kernel = nullptr;
    std::unique_ptr<RawSpriteRenderer> finisher;  // only its Finish is used
    int slots[kTextures] = {};
    Texture* deviceTexture[kTextures] = {};  // what the replay binds for each slot (the VRAM cache's)
    std::vector<TmpVtex> quads;              // six vertices per sprite, as the flat drawing makes them
    std::string problem;
    Setup() {
        if (CoreSystemInit() != 1 && !CoreIsSetUp()) problem = "no core heap";
        kernel = problem.empty() ? fixtures::MakeWindowedKernel(960, 544) : nullptr;
        if (!kernel) {
            if (problem.empty()) problem = "no device";
            return;
        }
        TexMgr().Init(kernel);
        std::vector<uint8_t> rgb(kSize * kSize * 3), alpha(kSize * kSize * 3, 0xC0);
        for (int t = 0; t < kTextures; ++t) {
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + t * 13);
            char name[16];
            std::snprintf(name, sizeof name, "spr%02d", t);
            slots[t] = TexMgr().CreateTexture32(name, kSize, kSize, rgb.data(), alpha.data(), 0, nullptr);
        }
        finisher = std::make_unique<RawSpriteRenderer>(*kernel->Device());
    }
    ~Setup() {
        finisher.reset();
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

void ManagerFrame(Setup& s) {
    C3DKV2* k = s.kernel;
    CTexMgr& m = TexMgr();
    k->SetDrawState(24);
    k->SetDrawState(0, 0);
    k->SetDrawState(7, 0);
    for (int i = 0; i < kSprites; ++i) {
        const float x = SpriteX(i), y = SpriteY(i);
        m.DrawRect(s.slots[i / kPerTexture], x, y, x + 16, y + 16, 0, 0, 1, 1, 0.5f, 0.75f);
    }
    k->SetDrawState(29);
    k->SetDrawState(33);  // waits until the render thread has replayed it
}

// What the replay of a manager frame asks of the device once the frame's
// states are in place (every frame after the first): per sprite the vertex
// format, no vertex shader, stages 2 and 3 empty and the draw; the texture
// at each change; stage 1 emptied once.
void DirectFrame(Setup& s, gfx::RenderDevice& d) {
    d.BeginScene();
    for (int i = 0; i < kSprites; ++i) {
        if (i % kPerTexture == 0) d.SetTexture(0, s.deviceTexture[i / kPerTexture]);
        d.SetFVF(kFvfTmpVtex);
        d.SetVertexShader(nullptr);
        if (i == 0) d.SetTexture(1, nullptr);
        d.SetTexture(2, nullptr);
        d.SetTexture(3, nullptr);
        d.DrawPrimitiveUP(PT_TRIANGLELIST, 2, &s.quads[static_cast<size_t>(i) * 6], sizeof(TmpVtex));
    }
    d.EndScene();
}

enum Way { kManager, kDirect, kWays };

void DrawFrame(Setup& s, Way way) {
    if (way == kManager) ManagerFrame(s);
    else DirectFrame(s, *s.kernel->renderCommandList.Device());
    s.finisher->Finish();
}

std::vector<uint32_t> FramePixels(Setup& s, Way way) {
    Device* dev = s.kernel->Device();
    dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    DrawFrame(s, way);
    std::vector<uint32_t> px;
    Surface* back = nullptr;
    if (dev->GetBackBuffer(&back) == OK && back) {
        dev->ReadRenderTarget(back, &px);
        back->Release();
    }
    return px;
}

// Takes the vertices and device textures the manager's frame hands to the
// device, then checks that the direct frame makes the same device calls and
// draws the same pixels.
std::string PrepareDirect(Setup& s) {
    RenderCommandList& L = s.kernel->renderCommandList;
    ManagerFrame(s);  // the frame's states are in place from here on
    for (int t = 0; t < kTextures; ++t) {
        const TexEntry* e = TexMgr().Entry(s.slots[t]);
        if (!e || !e->texture || !L.Hooks().acquireTexture) return "a texture is missing";
        s.deviceTexture[t] = e->systemKind ? L.Hooks().acquireTexture(uint64_t(int64_t(e->vramSlot)), CmdPtr(e->texture),
                                                                      uint64_t(e->width), uint64_t(e->height),
                                                                      e->systemKind)
                                           : e->texture;
        if (!s.deviceTexture[t]) return "the VRAM cache gave no texture";
    }
    gfx::RenderDevice* real = L.Device();
    gfxtest::RecordingDevice listed, direct;
    L.SetDevice(&listed);
    s.quads.clear();
    for (int i = 0; i < kSprites; ++i) {
        // One sprite at a time, to take the vertices the flat drawing makes.
        listed.ClearCalls();
        C3DKV2* k = s.kernel;
        k->SetDrawState(24);
        const float x = SpriteX(i), y = SpriteY(i);
        TexMgr().DrawRect(s.slots[i / kPerTexture], x, y, x + 16, y + 16, 0, 0, 1, 1, 0.5f, 0.75f);
        k->SetDrawState(29);
        k->SetDrawState(33);
        const std::vector<uint8_t> v = listed.LastVertices();
        if (v.size() != 6 * sizeof(TmpVtex)) {
            L.SetDevice(real);
            return "a sprite is not six vertices";
        }
        const auto* p = reinterpret_cast<const TmpVtex*>(v.data());
        s.quads.insert(s.quads.end(), p, p + 6);
    }
    listed.ClearCalls();
    ManagerFrame(s);
    L.SetDevice(real);
    DirectFrame(s, direct);
    const std::vector<std::string> a = listed.Calls(), b = direct.Calls();
    if (a != b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        return "the direct frame makes other device calls than the manager's: call " + std::to_string(i) + " is \"" +
               (i < b.size() ? b[i] : "") + "\", not \"" + (i < a.size() ? a[i] : "") + "\"";
    }
    if (FramePixels(s, kManager) != FramePixels(s, kDirect)) return "the direct frame draws other pixels";
    return "";
}

struct WayTimes {
    std::vector<double> ms, cpuMs;
};
WayTimes g_times[kWays];

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Both ways in every iteration, taking turns at going first.
void BM_SpritesTwoWays(benchmark::State& state) {
    Setup& s = S();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    const std::string problem = PrepareDirect(s);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    for (int k = 0; k < kWarmFrames; ++k) {
        DrawFrame(s, kManager);
        DrawFrame(s, kDirect);
    }
    // This repetition's frames; every repetition's go into g_times for the summary.
    WayTimes times[kWays];
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < kWays; ++k) {
            const Way way = static_cast<Way>((round + k) % kWays);
            const double c0 = plat::ThreadUsageNow().cpuMs;
            const auto t0 = std::chrono::steady_clock::now();
            DrawFrame(s, way);
            const auto t1 = std::chrono::steady_clock::now();
            times[way].cpuMs.push_back(plat::ThreadUsageNow().cpuMs - c0);
            times[way].ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        ++round;
    }
    state.counters["manager_ms"] = Median(times[kManager].ms);
    state.counters["direct_ms"] = Median(times[kDirect].ms);
    for (int k = 0; k < kWays; ++k) {
        g_times[k].ms.insert(g_times[k].ms.end(), times[k].ms.begin(), times[k].ms.end());
        g_times[k].cpuMs.insert(g_times[k].cpuMs.end(), times[k].cpuMs.begin(), times[k].cpuMs.end());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSprites * kWays);
}

BENCHMARK(BM_SpritesTwoWays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double m = Median(g_times[kManager].ms), d = Median(g_times[kDirect].ms);
    const double mc = Median(g_times[kManager].cpuMs), dc = Median(g_times[kDirect].cpuMs);
    if (m > 0 && d > 0) {
        std::printf("frame of %d sprites, finished by the GL; medians of %zu frames each, every repetition's (same device calls and pixels "
                    "checked first)\n",
                    kSprites, g_times[kManager].ms.size());
        std::printf("  manager %.3f ms (calling thread CPU %.3f ms), direct %.3f ms (calling thread CPU %.3f ms)\n", m,
                    mc, d, dc);
        std::printf("texture manager / direct device time: %.3f (goal under 1.2)\n", m / d);
        std::printf("the manager's own cost: %.2f us per sprite of frame time; on the calling thread %.2f us per sprite "
                    "(direct: %.2f us)\n",
                    (m - d) * 1000.0 / kSprites, mc * 1000.0 / kSprites, dc * 1000.0 / kSprites);
    }
    // The kernel and its render thread go before the process ends.
    g_setup.reset();
    return 0;
}
