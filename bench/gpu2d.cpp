// 2D workload as menus and the HUD draw it: many small textured quads in
// batches, with texture and blend changes between batches. Drawn through the
// device and, in the same run, written directly in OpenGL; the ratio is the
// cost the device layer adds.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "platform/gpu_device.h"
#include "platform/window.h"

using namespace plat::gpu;

namespace {

// Draws the same 200 batches of 16 quads into a 1280 x 720 target in two ways and compares the
// times. Batches and Checker supply identical vertices and textures to both sides. DeviceSetup and
// GlSetup are each built once, on the first run of their benchmark, and hold the window, textures
// and target that its loop uses. Each iteration clears, draws every batch and reads the picture
// back, so a change to the work on one side must be made on the other too, or the ratio in main
// loses its meaning.
constexpr int kW = 1280, kH = 720;
constexpr int kBatches = 200, kQuadsPerBatch = 16;

// The layout is shared with OpenGL by byte offset: position at 0, diffuse at 16, specular at 20,
// texture coordinates at 24, 32 bytes in all. Moving a field means changing the attribute offsets
// in BM_RawGL2D and keeping to the format given to SetFVF.
struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// Quads of 24x24 pixels spread over the screen.
std::vector<V> BatchVertices(int batch) {
    std::vector<V> v;
    for (int q = 0; q < kQuadsPerBatch; ++q) {
        // The running quad number is spread by two multipliers and wrapped 24 pixels short of the
        // edge, so a quad stays inside the target. Batch 2, quad 3 is number 35: x = 1295 % 1256 =
        // 39 and y = 1855 % 696 = 463.
        const float x = static_cast<float>(((batch * kQuadsPerBatch + q) * 37) % (kW - 24));
        const float y = static_cast<float>(((batch * kQuadsPerBatch + q) * 53) % (kH - 24));
        // An alpha of 0xC0, about 0.75, makes the blend modes matter.
        const uint32_t c = 0xC0FFFFFFu;
        V a{x, y, 0.5f, 1, c, 0, 0, 0}, b{x + 24, y, 0.5f, 1, c, 0, 1, 0}, d{x, y + 24, 0.5f, 1, c, 0, 0, 1},
            e{x + 24, y + 24, 0.5f, 1, c, 0, 1, 1};
        // Two triangles sharing the edge b-d, so a batch holds 96 vertices, or 32 triangles.
        v.insert(v.end(), {a, b, d, b, e, d});
    }
    return v;
}

std::vector<std::vector<V>>& Batches() {
    static std::vector<std::vector<V>> all = [] {
        std::vector<std::vector<V>> b;
        for (int i = 0; i < kBatches; ++i) b.push_back(BatchVertices(i));
        return b;
    }();
    return all;
}

std::vector<uint32_t> Checker(uint32_t a, uint32_t b) {
    std::vector<uint32_t> t(32 * 32);
    // Squares of 4 x 4 texels: i % 32 is the column, and i / 128 is the row divided by 4. Texel 4
    // gives 1 + 0, which is odd, and takes a; texel 132 gives 1 + 1 and takes b.
    for (int i = 0; i < 32 * 32; ++i) t[i] = (((i % 32) / 4 + (i / 128)) & 1) ? a : b;
    return t;
}

// A failed step returns early and leaves dev null, which the benchmark checks. The window is
// declared before dev, so the device is destroyed first.
struct DeviceSetup {
    plat::Window window;
    std::unique_ptr<Device> dev;
    Texture* tex[2] = {};
    Surface* target = nullptr;
    DeviceSetup() {
        std::string err;
        // The window can stay small because the drawing goes to a back buffer with its own size.
        if (!window.Create("bench", 64, 64, false, false, &err)) return;
        PresentParams pp;
        pp.backBufferWidth = kW;
        pp.backBufferHeight = kH;
        dev = Device::Create(window, pp, &err);
        if (!dev) return;
        const uint32_t colours[2][2] = {{0xFFFF0000u, 0xFFFFFFFFu}, {0xFF0000FFu, 0xFF00FF00u}};
        for (int i = 0; i < 2; ++i) {
            dev->CreateTexture(32, 32, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex[i]);
            LockedRect lr;
            tex[i]->LockRect(0, &lr, nullptr, 0);
            auto t = Checker(colours[i][0], colours[i][1]);
            std::memcpy(lr.bits, t.data(), t.size() * 4);
            tex[i]->UnlockRect(0);
        }
        dev->GetRenderTarget(0, &target);
    }
};

struct GlSetup {
    plat::Window window;
    SDL_GLContext ctx = nullptr;
    GLuint prog = 0, vao = 0, vbo = 0, fbo = 0, color = 0, tex[2] = {};
    GLint screen = -1;
    bool ok = false;
    GlSetup() {
        std::string err;
        if (!window.Create("bench-gl", 64, 64, false, false, &err)) return;
        auto* w = static_cast<SDL_Window*>(window.NativeHandle());
        ctx = SDL_GL_CreateContext(w);
        if (!ctx) return;
        SDL_GL_MakeCurrent(w, ctx);
        // Adding 0.5 puts whole-number positions on pixel centres, as in Direct3D 9. Position y =
        // 0 maps to the lowest row of the framebuffer, the one glReadPixels returns first, so the
        // picture reads back top row first without a flip.
        const char* vs =
            "#version 330 core\nlayout(location=0) in vec4 p; layout(location=2) in vec4 c; layout(location=3) in vec2 t;\n"
            "uniform vec4 uScreen; out vec4 vc; out vec2 vt;\n"
            "void main(){ vc=c; vt=t; gl_Position=vec4((p.x+0.5)/uScreen.z*2.0-1.0, (p.y+0.5)/uScreen.w*2.0-1.0, p.z*2.0-1.0, 1.0); }\n";
        const char* fs =
            "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D uTex; out vec4 o;\n"
            "void main(){ o = texture(uTex, vt) * vc; }\n";
        auto compile = [](GLenum type, const char* src) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            return s;
        };
        prog = glCreateProgram();
        glAttachShader(prog, compile(GL_VERTEX_SHADER, vs));
        glAttachShader(prog, compile(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(prog);
        glUseProgram(prog);
        screen = glGetUniformLocation(prog, "uScreen");
        glUniform4f(screen, 0, 0, kW, kH);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        // This framebuffer, the program, the vertex array and the blend switch stay set after the
        // constructor; the timed loop relies on them and does not set them again.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glViewport(0, 0, kW, kH);
        const uint32_t colours[2][2] = {{0xFFFF0000u, 0xFFFFFFFFu}, {0xFF0000FFu, 0xFF00FF00u}};
        glGenTextures(2, tex);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            auto t = Checker(colours[i][0], colours[i][1]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        glEnable(GL_BLEND);
        // Reached only when the window and the context exist.
        ok = true;
    }
    ~GlSetup() {
        if (ctx) {
            // The context is released before it is deleted, and the window it belongs to goes
            // afterwards, when the members are destroyed.
            SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window.NativeHandle()), nullptr);
            SDL_GL_DeleteContext(ctx);
        }
    }
};

void BM_Device2D(benchmark::State& state) {
    static DeviceSetup s;
    if (!s.dev) {
        state.SkipWithError("no device");
        return;
    }
    Device* dev = s.dev.get();
    std::vector<uint32_t> px;
    for (auto _ : state) {
        dev->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        dev->SetRenderState(RS_ZENABLE, 0);
        dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
        dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
        dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
        dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        dev->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        dev->SetFVF(kFvfTmpVtex);
        for (int b = 0; b < kBatches; ++b) {
            // The texture changes with every batch and the blend mode with every second one,
            // giving a cycle of four: batches 0 and 1 blend normally, 2 and 3 add. The raw loop
            // follows the same pattern.
            dev->SetTexture(0, s.tex[b & 1]);
            dev->SetRenderState(RS_DESTBLEND, (b & 2) ? BLEND_ONE : BLEND_INVSRCALPHA);
            dev->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
            const auto& v = Batches()[b];
            dev->DrawPrimitiveUP(PT_TRIANGLELIST, static_cast<uint32_t>(v.size() / 3), v.data(), sizeof(V));
        }
        // Reading the pixels back makes the iteration include the finished drawing and not just
        // the queued commands.
        dev->ReadRenderTarget(s.target, &px);
        benchmark::DoNotOptimize(px.data());
    }
}

void BM_RawGL2D(benchmark::State& state) {
    static GlSetup s;
    if (!s.ok) {
        state.SkipWithError("no GL");
        return;
    }
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    for (auto _ : state) {
        // These calls act on whichever context is current on this thread, so the one made by
        // GlSetup must still be current here.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(2);
        glEnableVertexAttribArray(3);
        for (int b = 0; b < kBatches; ++b) {
            glBindTexture(GL_TEXTURE_2D, s.tex[b & 1]);
            glBlendFunc(GL_SRC_ALPHA, (b & 2) ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            const auto& v = Batches()[b];
            // Giving the buffer new storage for each batch lets the driver keep the old contents
            // for draws still pending, without a wait.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(V)), v.data(), GL_STREAM_DRAW);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
            // On a little-endian machine a 0xAARRGGBB colour lies in memory as blue, green, red,
            // alpha. GL_BGRA puts the channels back in order, and GL_TRUE scales them to 0..1.
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(16));
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(24));
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size()));
        }
        glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        benchmark::DoNotOptimize(px.data());
    }
}

// Google Benchmark runs in registration order by default, so the raw side is done before
// DeviceSetup is first built. The raw loop does not make its own context current again, so keep
// this order.
BENCHMARK(BM_RawGL2D)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Device2D)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // The ratio of the two medians over the repetitions (of each one run without them).
    return benchsupport::RunBenchmarks(&argc, argv, [](const benchsupport::Runs& runs) {
        const double device = runs.Seconds("BM_Device2D"), raw = runs.Seconds("BM_RawGL2D");
        // Without a positive time for both sides no ratio is printed. A device time 1.2 times the
        // raw one prints as 1.200 and 20.0%.
        if (device > 0 && raw > 0)
            std::printf("device / raw GL time: %.3f (the layer adds %.1f%%; goal under 30%%)\n", device / raw,
                        (device / raw - 1.0) * 100.0);
    }) ? 0 : 1;
}
