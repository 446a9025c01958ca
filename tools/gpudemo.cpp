// Draws a textured, blended, depth-tested scene through the graphics device.
// With a display it shows the scene until the window closes (or for N
// frames); without one (or with SDL_VIDEODRIVER=offscreen) it writes one
// frame as a PNG.
//   gpudemo [--frames N] [output.png]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/clock.h"
#include "platform/gpu_device.h"
#include "platform/png_writer.h"
#include "platform/window.h"

using namespace plat::gpu;

namespace {

// Builds a ground, two crossing panels, a translucent pane and a flat overlay from two generated
// textures. main opens the window, makes the device and the textures, then takes one of two paths:
// a single frame read back into a PNG, or a loop of events, drawing and presenting. Inside
// DrawFrame each group relies on device state left by the group before it, so the groups cannot be
// reordered freely. Textures are released before the device, and the device before the window.
constexpr int kW = 640, kH = 360;

// Field order must match kFvf3: position, diffuse colour, one texture pair, 24 bytes in all. The
// draw calls pass sizeof(V3) as the stride, so a field added here needs its flag there.
struct V3 {
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};
constexpr uint32_t kFvf3 = FVF_XYZ | FVF_DIFFUSE | FVF_TEX1;

// A vertex already in screen space, drawn with kFvfTmpVtex: x and y are pixels and rhw is 1, so
// the transforms set for the 3D part do not touch it.
struct V2 {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// Left-handed projection for row vectors. m[11] copies the view depth into w, and m[10] and m[14]
// then map zn to 0 and zf to 1; for 0.1 and 100 they are about 1.001 and -0.1001. fovY is in
// radians, and zn and zf must differ.
Matrix Perspective(float fovY, float aspect, float zn, float zf) {
    Matrix m;
    const float ys = 1.0f / std::tan(fovY / 2), xs = ys / aspect;
    std::memset(m.m, 0, sizeof m.m);
    m.m[0] = xs;
    m.m[5] = ys;
    m.m[10] = zf / (zf - zn);
    m.m[11] = 1;
    m.m[14] = -zn * zf / (zf - zn);
    return m;
}

// Left-handed look-at, row vectors.
Matrix LookAt(const float eye[3], const float at[3]) {
    // z is the viewing direction, x is up cross z, and y is z cross x. eye and at must differ and
    // the view must not point straight up or down, or one of the lengths divided by is zero.
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    float l = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
    for (float& c : z) c /= l;
    const float up[3] = {0, 1, 0};
    float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    l = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (float& c : x) c /= l;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    auto dot = [&](const float* a) { return a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]; };
    Matrix m;
    // The axes go in as columns, and the last row holds minus their dot products with eye, so the
    // eye itself maps to the origin.
    const float rows[16] = {x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -dot(x), -dot(y), -dot(z), 1};
    std::memcpy(m.m, rows, sizeof rows);
    return m;
}

// Fills each mip level by calling texel with coordinates of the full-size picture, so smaller
// levels sample the same pattern. Returns null when creation fails; otherwise the caller has to
// release the texture.
Texture* MakeTexture(Device* dev, uint32_t size, uint32_t (*texel)(uint32_t x, uint32_t y)) {
    Texture* t = nullptr;
    if (Failed(dev->CreateTexture(size, size, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t))) return nullptr;
    for (uint32_t lv = 0; lv < t->GetLevelCount(); ++lv) {
        SurfaceDesc d;
        t->GetLevelDesc(lv, &d);
        LockedRect lr;
        if (Failed(t->LockRect(lv, &lr, nullptr, 0))) continue;
        // For a size of 64, the level 16 texels wide has a scale of 4, so its texel (3, 1) takes
        // the colour at (12, 4).
        const uint32_t scale = size / d.width;
        // Rows lie lr.pitch bytes apart, which can be more than the width times 4, so the row
        // start is found in bytes before the cast to texels.
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] = texel(x * scale, y * scale);
        t->UnlockRect(lv);
    }
    return t;
}

// Splits a quad into triangles 0 1 2 and 0 2 3, so the corners must be given in order around its
// edge. Texture coordinates run from 0 to repeat: the ground's 8 spans eight textures along each
// side.
void Quad3(std::vector<V3>& out, const float c[4][3], uint32_t colour, float repeat) {
    const float uv[4][2] = {{0, 0}, {repeat, 0}, {repeat, repeat}, {0, repeat}};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i : order) out.push_back({c[i][0], c[i][1], c[i][2], colour, uv[i][0], uv[i][1]});
}

// t is the camera's angle in radians on a circle of radius 6: 0 puts the eye at (0, 2.5, -6), and
// a quarter turn at (6, 2.5, 0). Opaque shapes come first, then the pane that blends over them,
// then the overlay.
void DrawFrame(Device* dev, Texture* checker, Texture* disc, float t) {
    dev->BeginScene();
    dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF4A78B0u, 1.0f, 0);
    const float eye[3] = {6.0f * std::sin(t), 2.5f, -6.0f * std::cos(t)}, at[3] = {0, 0.5f, 0};
    Matrix view = LookAt(eye, at), proj = Perspective(1.0f, static_cast<float>(kW) / kH, 0.1f, 100.0f), world;
    dev->SetTransform(TS_WORLD, &world);
    dev->SetTransform(TS_VIEW, &view);
    dev->SetTransform(TS_PROJECTION, &proj);
    // The device keeps its states between frames, and the overlay leaves depth testing and depth
    // writes off, so both are set again each time.
    dev->SetRenderState(RS_CULLMODE, CULL_NONE);
    dev->SetRenderState(RS_ZENABLE, 1);
    dev->SetRenderState(RS_ZWRITEENABLE, 1);
    dev->SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    dev->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    dev->SetSamplerState(0, SAMP_MIPFILTER, TEXF_LINEAR);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    dev->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    dev->SetFVF(kFvf3);

    std::vector<V3> v;
    const float ground[4][3] = {{-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {-8, 0, -8}};
    Quad3(v, ground, 0xFFFFFFFFu, 8);
    // Two upright panels crossing each other: the depth test cuts them.
    const float a[4][3] = {{-2, 2, 0}, {2, 2, 0}, {2, 0, 0}, {-2, 0, 0}};
    const float b[4][3] = {{0, 2.5f, -2}, {0, 2.5f, 2}, {0, 0, 2}, {0, 0, -2}};
    Quad3(v, a, 0xFFFF8040u, 2);
    Quad3(v, b, 0xFF40C0FFu, 2);
    dev->SetTexture(0, checker);
    // The previous frame ended with blending on; the opaque shapes need it off.
    dev->SetRenderState(RS_ALPHABLENDENABLE, 0);
    // The count is of triangles, not vertices: three quads give 18 vertices and 6 triangles.
    dev->DrawPrimitiveUP(PT_TRIANGLELIST, static_cast<uint32_t>(v.size() / 3), v.data(), sizeof(V3));

    // A translucent pane in front, blended over what is behind it.
    v.clear();
    const float pane[4][3] = {{-3, 1.6f, -1.5f}, {1, 1.6f, -1.5f}, {1, 0.4f, -1.5f}, {-3, 0.4f, -1.5f}};
    // The top byte is alpha: 0x80 gives about half of the pane's green and half of what is already
    // there.
    Quad3(v, pane, 0x8040FF40u, 1);
    dev->SetTexture(0, nullptr);
    // With no texture bound, the stage passes on the vertex colour alone. The bar of the overlay
    // relies on this setting as well.
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG2);
    dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    dev->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    // The depth test stays on, so a panel nearer to the camera still hides the pane, but the pane
    // leaves no depth of its own.
    dev->SetRenderState(RS_ZWRITEENABLE, 0);
    dev->DrawPrimitiveUP(PT_TRIANGLELIST, 2, v.data(), sizeof(V3));

    // 2D overlay: pre-transformed vertices, an additive glow disc and a bar.
    dev->SetRenderState(RS_ZENABLE, 0);
    dev->SetFVF(kFvfTmpVtex);
    // A strip takes its corners as top left, top right, bottom left, bottom right, not around the
    // edge as Quad3 does. The bar fades from alpha 0xA0 at the top to 0x40 at the bottom.
    const V2 bar[4] = {{16, 16, 0, 1, 0xA0000000u, 0, 0, 0}, {240, 16, 0, 1, 0xA0000000u, 0, 1, 0},
                       {16, 48, 0, 1, 0x40000000u, 0, 0, 1}, {240, 48, 0, 1, 0x40000000u, 0, 1, 1}};
    dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, bar, sizeof(V2));
    dev->SetTexture(0, disc);
    dev->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    dev->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    // A destination factor of one adds the disc's light to the bar instead of covering it, and
    // where the disc's alpha is zero nothing changes.
    dev->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    for (int i = 0; i < 4; ++i) {
        // Discs are 24 pixels wide and 54 apart, at x = 24, 78, 132 and 186, so all four lie
        // within the bar, which ends at 240.
        const float x = 24.0f + i * 54, y = 20;
        const uint32_t c[4] = {0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFF40u};
        const V2 q[4] = {{x, y, 0, 1, c[i], 0, 0, 0}, {x + 24, y, 0, 1, c[i], 0, 1, 0},
                         {x, y + 24, 0, 1, c[i], 0, 0, 1}, {x + 24, y + 24, 0, 1, c[i], 0, 1, 1}};
        dev->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, q, sizeof(V2));
    }
    dev->SetTexture(0, nullptr);
    dev->EndScene();
}

void Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: gpudemo [--frames N] [output.png]\n"
                 "  Shows a scene drawn through the graphics device; without a display\n"
                 "  writes one frame to output.png (default gpudemo.png).\n"
                 "  --frames N  with a display: stop after N frames\n"
                 "  In the window: Alt+1 .. Alt+9, Alt+0, Alt+Minus, Alt+Equals pick the\n"
                 "  twelve window sizes; closing asks first.\n");
}

// 0 on success; 2 (after the usage) for bad arguments; -1 after --help.
int ParseArguments(int argc, char** argv, std::string* out, int* frames) {
    // out and frames are written only when their argument appears, so the caller's defaults
    // survive. A second output name is an error.
    bool haveOut = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return -1;
        }
        if (a == "--frames") {
            char* end = nullptr;
            // end stays null when the value is missing and points at the "x" for a value such as
            // "12x". Both fail the check below, as do 0, negative counts and anything above
            // 1000000.
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : 0;
            if (i + 1 >= argc || !end || *end != '\0' || n <= 0 || n > 1000000) {
                std::fprintf(stderr, "gpudemo: --frames needs a count from 1 to 1000000\n");
                Usage(stderr);
                return 2;
            }
            *frames = static_cast<int>(n);
            ++i;
        } else if (!a.empty() && a[0] != '-' && !haveOut) {
            *out = a;
            haveOut = true;
        } else {
            std::fprintf(stderr, "gpudemo: unexpected argument '%s'\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "gpudemo.png";
    int frames = -1;
    // Turns the parser's answer into an exit code: -1 after --help becomes 0, 2 is passed on, and
    // 0 lets the program continue.
    if (const int r = ParseArguments(argc, argv, &out, &frames)) return r < 0 ? 0 : r;
    plat::Window window;
    std::string err;
    if (!window.Create("gpudemo", kW, kH, false, plat::DisplayAvailable(), &err)) {
        std::fprintf(stderr, "gpudemo: %s\n", err.c_str());
        return 1;
    }
    const bool headless = !plat::DisplayAvailable();  // asked again: the driver in use decides
    PresentParams pp;
    pp.backBufferWidth = kW;
    pp.backBufferHeight = kH;
    pp.immediate = false;  // wait for the display's refresh where there is one
    auto dev = Device::Create(window, pp, &err);
    if (!dev) {
        std::fprintf(stderr, "gpudemo: %s\n", err.c_str());
        return 1;
    }
    std::printf("renderer: %s\n", dev->GetRendererName().c_str());
    // Squares of 8 texels: (0, 0) has an even sum and is dark grey, (8, 0) an odd one and is
    // white.
    Texture* checker = MakeTexture(dev.get(), 64, [](uint32_t x, uint32_t y) {
        return ((x / 8 + y / 8) & 1) ? 0xFFFFFFFFu : 0xFF606060u;
    });
    // Alpha falls in a straight line from the middle to zero at radius 16; at (15, 15) the
    // distance is about 0.044 of that and alpha is 243. The colour stays white, so the vertex
    // colour alone tints the disc.
    Texture* disc = MakeTexture(dev.get(), 32, [](uint32_t x, uint32_t y) {
        const float dx = x - 15.5f, dy = y - 15.5f, d = std::sqrt(dx * dx + dy * dy) / 16.0f;
        const uint32_t a = d >= 1 ? 0 : static_cast<uint32_t>((1 - d) * 255);
        return (a << 24) | 0xFFFFFFu;
    });
    int result = 0;
    if (headless) {
        DrawFrame(dev.get(), checker, disc, 0.6f);
        Surface* bb = nullptr;
        std::vector<uint32_t> px;
        dev->GetRenderTarget(0, &bb);
        // The back buffer is read before Present, after which its content need not survive. The
        // surface reference is released once the pixels are copied.
        dev->ReadRenderTarget(bb, &px);
        bb->Release();
        dev->Present();
        if (!plat::WritePng(out, kW, kH, px.data(), false, &err)) {
            std::fprintf(stderr, "gpudemo: cannot write %s: %s\n", out.c_str(), err.c_str());
            result = 1;
        } else {
            std::printf("wrote %s\n", out.c_str());
        }
    } else {
        // Alt+1 .. Alt+= give the twelve window sizes; the title follows the
        // mouse and the wheel; a close asks first.
        window.SetSizeMenuHandler([&](int id) {
            static const int sizes[7][2] = {{480, 272},  {720, 408},  {960, 544},  {1200, 680},
                                            {1440, 816}, {1680, 952}, {1920, 1088}};
            static const int percents[5] = {50, 100, 200, 300, 400};
            // k from 0 to 4 picks a percentage of 640 by 360, and 5 to 11 a fixed size: 2 gives
            // 1280 by 720, and 5 gives 480 by 272.
            const int k = id - plat::kSizeMenuFirstId;
            window.Restore();
            if (k < 5) window.SetClientSize(kW * percents[k] / 100, kH * percents[k] / 100);
            else window.SetClientSize(sizes[k - 5][0], sizes[k - 5][1]);
        });
        int mouseX = 0, mouseY = 0, wheel = 0;
        // Paced to about 60 frames a second whatever the swap does.
        constexpr uint32_t kFrameMs = 16;
        float t = 0;
        // frames stays -1 unless --frames was given, and then only a quit ends the loop.
        for (int f = 0; frames < 0 || f < frames; ++f) {
            const uint32_t start = plat::NowMs();
            bool retitle = false;
            window.PumpEvents([&](const plat::WindowEvent& e) {
                using E = plat::WindowEvent;
                // A yes only asks for the quit; the loop sees it after the events are done and
                // leaves before drawing again.
                if (e.type == E::CloseRequested && plat::MessageBoxYesNo("Quit the demo?", "gpudemo"))
                    window.RequestQuit();
                if (e.type == E::MouseMove || e.type == E::MouseWheel) {
                    mouseX = e.a;
                    mouseY = e.b;
                    wheel += e.delta;
                    retitle = true;
                }
            });
            // The title is set once after all waiting events, however many mouse moves came in.
            if (retitle)
                window.SetTitle("gpudemo  mouse " + std::to_string(mouseX) + "," + std::to_string(mouseY) + "  wheel " +
                                std::to_string(wheel));
            if (window.QuitRequested()) break;
            DrawFrame(dev.get(), checker, disc, t);
            dev->Present();
            // The angle advances per frame, not by time: a full circle takes about 628 frames,
            // some ten seconds at 16 ms each.
            t += 0.01f;
            // Counts events, drawing and presenting together: 5 ms of work leaves 11 ms to sleep.
            // The unsigned difference stays right when the millisecond clock wraps.
            const uint32_t spent = plat::NowMs() - start;
            if (spent < kFrameMs) plat::SleepMs(kFrameMs - spent);
        }
    }
    checker->Release();
    disc->Release();
    dev.reset();  // drains and joins the device thread while the window still exists
    return result;
}
