// One 2D frame of 5,000 textured, blended sprites with a texture, blend and
// filter change between them, drawn three ways in every iteration:
//   raw GL   the same GL calls made straight on the device thread, the floor;
//   device   the device calls that the render thread's replay makes, issued
//            from the calling thread through the same device interface;
//   list     recorded into the render command list (20,000 commands) and
//            replayed by the render thread.
// Each frame ends when the GL has finished drawing it. The three ways are
// checked first to make the same device calls (device and list) and the same
// pixels (all three). Medians of the frame times give list / raw GL (the
// goal: the list's frame at most 1.15 times raw GL's), list / device (what
// the command list adds) and device / raw GL (what the device adds); beside them
// the CPU time of every thread of the process (the GL driver's included),
// which a machine busy with other work disturbs less, and of the calling
// thread. Record-only gives the main thread's cost per command. Frames of
// every repetition count together, and the record cost is the median of the
// repetitions'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/config.h"
#include "gfx/kernel.h"
#include "gfx/recording_device.h"
#include "libmisc/libcpu.h"
#include "platform/rawgl.h"
#include "platform/usage.h"

using namespace plat::gpu;

namespace {

constexpr int kSprites = 5000;  // four commands each
constexpr int kW = 1280, kH = 720;
constexpr int kWarmFrames = 3;

struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

uint32_t Blend(int s) { return (s & 2) ? BLEND_ONE : BLEND_INVSRCALPHA; }
uint32_t Filter(int s) { return (s & 4) ? TEXF_POINT : TEXF_LINEAR; }

struct Setup {
    std::unique_ptr<C3DKV2> kernel;
    std::unique_ptr<RawSpriteRenderer> raw;
    Texture* tex[2] = {};
    std::vector<V> quads;  // four strip vertices per sprite
    std::vector<RawSprite> rawSprites;
    std::string problem;   // why the ways cannot be compared, empty when they can
    Setup() {
        CoreSystemInit();
        g_config.WindowWidth = kW;
        g_config.WindowHeight = kH;
        g_config.WindowMode = 1;
        kernel = std::make_unique<C3DKV2>();
        if (!kernel->CreateDevice(nullptr, 0)) {
            kernel.reset();
            problem = "no device";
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
        for (int s = 0; s < kSprites; ++s)
            rawSprites.push_back({&quads[static_cast<size_t>(s) * 4], tex[s & 1], BLEND_SRCALPHA, Blend(s), Filter(s)});
        raw = std::make_unique<RawSpriteRenderer>(*dev);
        if (!raw->Ready()) problem = "the raw GL program could not be made";
    }
    // The renderer and the textures go before the device that made them.
    void Teardown() {
        raw.reset();
        for (Texture*& t : tex) {
            if (t) t->Release();
            t = nullptr;
        }
        kernel.reset();
    }
    // The states every way starts from (the raw GL way sets the same in GL).
    void Prepare() {
        Device* dev = kernel->Device();
        dev->SetFVF(kFvfTmpVtex);
        dev->SetVertexShader(nullptr);
        dev->SetPixelShader(nullptr);
        dev->SetRenderState(RS_ZENABLE, 0);
        dev->SetRenderState(RS_CULLMODE, CULL_NONE);
        dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    }
};

Setup& Shared() {
    static Setup s;
    return s;
}

void Record(Setup& s) {
    RenderCommandList& L = s.kernel->renderCommandList;
    for (int i = 0; i < kSprites; ++i) {
        L.Push(CMD_BIND_TEXTURE, 0, CmdPtr(s.tex[i & 1]));
        L.Push(CMD_SET_RENDER_STATE, RS_DESTBLEND, Blend(i));
        L.Push(CMD_SET_SAMPLER_STATE, 0, SAMP_MAGFILTER, Filter(i));
        L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(&s.quads[static_cast<size_t>(i) * 4]), sizeof(V));
    }
}

// The device calls the replay of the recorded frame makes, in its order.
void DirectFrame(Setup& s, gfx::RenderDevice& d) {
    d.BeginScene();
    for (int i = 0; i < kSprites; ++i) {
        d.SetTexture(0, s.tex[i & 1]);
        if (d.GetRenderState(RS_DESTBLEND) != Blend(i)) d.SetRenderState(RS_DESTBLEND, Blend(i));
        if (d.GetSamplerState(0, SAMP_MAGFILTER) != Filter(i)) d.SetSamplerState(0, SAMP_MAGFILTER, Filter(i));
        d.DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, &s.quads[static_cast<size_t>(i) * 4], sizeof(V));
    }
    d.EndScene();
}

void ListFrame(Setup& s) {
    s.kernel->SetDrawState(24);
    Record(s);
    s.kernel->SetDrawState(29);
    s.kernel->SetDrawState(33);  // waits until the render thread has replayed it
}

enum Way { kRaw, kDevice, kList, kWays };
const char* const kWayNames[kWays] = {"raw GL", "device", "command list"};

void DrawFrame(Setup& s, Way way) {
    switch (way) {
        case kRaw: s.raw->Draw(s.rawSprites.data(), s.rawSprites.size()); break;
        case kDevice: DirectFrame(s, *s.kernel->renderCommandList.Device()); break;
        default: ListFrame(s); break;
    }
    s.raw->Finish();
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

// Pixels with a channel more than one step apart.
size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return std::max(a.size(), b.size()) + 1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int sh = 0; sh < 32; sh += 8) {
            const int d = static_cast<int>((a[i] >> sh) & 0xFF) - static_cast<int>((b[i] >> sh) & 0xFF);
            if (d > 1 || d < -1) {
                ++n;
                break;
            }
        }
    return n;
}

// The ways do the same work: the device and the list make the same device
// calls (recorded), and all three give the same frame.
std::string CheckSameWork(Setup& s) {
    RenderCommandList& L = s.kernel->renderCommandList;
    gfx::RenderDevice* real = L.Device();
    gfxtest::RecordingDevice direct, listed;
    DirectFrame(s, direct);
    L.SetDevice(&listed);
    ListFrame(s);
    L.SetDevice(real);
    if (direct.Calls() != listed.Calls()) return "the device and the command list make different device calls";
    s.Prepare();
    const std::vector<uint32_t> d = FramePixels(s, kDevice), l = FramePixels(s, kList), r = FramePixels(s, kRaw);
    if (Differing(d, l) != 0) return "the command list draws another frame than the device";
    const size_t off = Differing(d, r);
    if (off > d.size() / 1000) return "raw GL draws another frame than the device (" + std::to_string(off) + " pixels)";
    return "";
}

struct WayTimes {
    std::vector<double> ms, cpuMs, processMs;
};
WayTimes g_times[kWays];

using benchsupport::Median;

// The three ways in every iteration, in a rotating order, so that a machine
// busy with other work slows them alike.
void BM_FrameThreeWays(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.problem.empty()) {
        state.SkipWithError(s.problem.c_str());
        return;
    }
    s.Prepare();
    const std::string problem = CheckSameWork(s);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    s.Prepare();
    for (int k = 0; k < kWarmFrames; ++k)
        for (int w = 0; w < kWays; ++w) DrawFrame(s, static_cast<Way>(w));
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < kWays; ++k) {
            const Way way = static_cast<Way>((round + k) % kWays);
            const double c0 = plat::ThreadUsageNow().cpuMs, p0 = plat::ProcessCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            DrawFrame(s, way);
            const auto t1 = std::chrono::steady_clock::now();
            g_times[way].processMs.push_back(plat::ProcessCpuMs() - p0);
            g_times[way].cpuMs.push_back(plat::ThreadUsageNow().cpuMs - c0);
            g_times[way].ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        ++round;
    }
    for (int w = 0; w < kWays; ++w) {
        const std::string n = w == kRaw ? "raw" : w == kDevice ? "device" : "list";
        state.counters[n + "_ms"] = Median(g_times[w].ms);
        state.counters[n + "_cpu_ms"] = Median(g_times[w].cpuMs);
    }
    state.SetItemsProcessed(state.iterations() * kSprites * kWays);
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

BENCHMARK(BM_FrameThreeWays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);
BENCHMARK(BM_RecordOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void Summary(const benchsupport::Runs& runs) {
    double ms[kWays], cpu[kWays], all[kWays];
    for (int w = 0; w < kWays; ++w) {
        ms[w] = Median(g_times[w].ms);
        cpu[w] = Median(g_times[w].cpuMs);
        all[w] = Median(g_times[w].processMs);
    }
    if (ms[kRaw] > 0 && ms[kDevice] > 0 && ms[kList] > 0) {
        std::printf("frame of %d sprites, finished by the GL; medians of %zu frames each (same device calls and "
                    "pixels checked first)\n",
                    kSprites, g_times[kRaw].ms.size());
        for (int w = 0; w < kWays; ++w)
            std::printf("  %-13s %8.3f ms  (CPU of every thread %.3f ms, of the calling thread %.3f ms)\n",
                        kWayNames[w], ms[w], all[w], cpu[w]);
        std::printf("list / raw GL: %.3f (goal at most 1.15); in CPU of every thread %.3f\n", ms[kList] / ms[kRaw],
                    all[kList] / all[kRaw]);
        std::printf("list / device: %.3f (what the command list adds); in CPU of every thread %.3f\n",
                    ms[kList] / ms[kDevice], all[kList] / all[kDevice]);
        std::printf("device / raw GL: %.3f (what the device adds); in CPU of every thread %.3f\n",
                    ms[kDevice] / ms[kRaw], all[kDevice] / all[kRaw]);
    }
    const double record = runs.CpuSeconds("BM_RecordOnly");
    if (record > 0) std::printf("recording: %.1f ns per command\n", record * 1e9 / (kSprites * 4));
}

}  // namespace

int main(int argc, char** argv) {
    const bool ok = benchsupport::RunBenchmarks(&argc, argv, Summary);
    Shared().Teardown();
    return ok ? 0 : 1;
}
