// Draws frames through the graphics kernel: commands recorded into the
// render command list, replayed by the render thread into the off-screen
// picture, copied to the window with letterbox bars. Headless
// (SDL_VIDEODRIVER=offscreen, or no display) it writes the last frame as a
// PNG; with a display it shows the frames until the window is closed.
//   kerneldemo [--out FILE.png] [--frames N] [--size WxH]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/config.h"
#include "gfx/kernel.h"
#include "libmisc/libcpu.h"
#include "platform/png_writer.h"

using namespace plat::gpu;

namespace {

// Exercises the kernel with a small animated scene and saves the result when no one can watch it.
// main parses the options, picks headless or windowed running, creates the device and a checker
// texture, then loops BeginFrame, DrawScene and EndFrame. DrawScene only records: vertices come
// from the frame heap and commands carry pointers to them, so that memory has to last until the
// list has been replayed. The kernel lives in an inner scope so that it is destroyed before
// CoreSystemEnd.
void PrintUsage(FILE* to) {
    std::fprintf(to,
                 "usage: kerneldemo [--out FILE.png] [--frames N] [--size WxH]\n"
                 "  Draws frames through the graphics kernel (command list, render thread,\n"
                 "  off-screen picture, letterbox). Without a display it draws N frames\n"
                 "  (default 3) and writes the window's picture to FILE.png (default\n"
                 "  kerneldemo.png); with a display it runs until the window is closed\n"
                 "  (or N frames when --frames is given). Default size 1280x800.\n");
}

// An offscreen or dummy driver counts as headless even when a display exists. Otherwise both
// display variables have to be unset; one that is set but empty still counts as a display.
bool Headless() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
}

// Handed raw to the draws that follow CMD_SET_FVF kFvfTmpVtex, with sizeof(V), 32 bytes, as the
// stride. Field order and size therefore have to agree with that format.
struct V {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// Seven four-float registers, 112 bytes, also passed as the stride. The fan fills r[0] with the
// position and r[2] with the colour.
struct MeshVertex {
    float r[7][4];
};

// Takes an angle in radians and gives an opaque colour from three cosines a third of a turn
// (2.094) apart. Each channel stays within 0..1, so no byte spills into its neighbour. For h = 0
// red is 255 and green and blue are 63: 0xFFFF3F3F.
uint32_t Hsv(float h) {
    const float r = 0.5f + 0.5f * std::cos(h), g = 0.5f + 0.5f * std::cos(h - 2.094f),
                b = 0.5f + 0.5f * std::cos(h + 2.094f);
    return 0xFF000000u | (static_cast<uint32_t>(r * 255) << 16) | (static_cast<uint32_t>(g * 255) << 8) |
           static_cast<uint32_t>(b * 255);
}

// Vertices live in the frame heap until the list is flushed.
V* Quad(C3DKV2& k, float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1) {
    // Null when the frame heap gives no memory; callers then skip the draw.
    auto* v = static_cast<V*>(k.FrameAlloc(4 * sizeof(V)));
    if (!v) return nullptr;
    // Strip order is top left, top right, bottom left, bottom right, so two triangles cover the
    // quad. c0 colours the top edge and c1 the bottom, which makes the gradient.
    v[0] = {x0, y0, 0.5f, 1, c0, 0, 0, 0};
    v[1] = {x1, y0, 0.5f, 1, c0, 0, 1, 0};
    v[2] = {x0, y1, 0.5f, 1, c1, 0, 0, 1};
    v[3] = {x1, y1, 0.5f, 1, c1, 0, 1, 1};
    return v;
}

void DrawScene(C3DKV2& k, Texture* checker, int frame) {
    RenderCommandList& L = k.renderCommandList;
    const float w = static_cast<float>(k.renderWidth), h = static_cast<float>(k.renderHeight);
    const float t = static_cast<float>(frame) * 0.05f;
    k.SetDrawState(24);
    k.SetDrawState(21, 0x102040);
    k.SetDrawState(6, 1);
    k.SetDrawState(0, 0);
    k.SetDrawState(7, 0);
    // Vertex colour only: a vertical gradient and a row of sprites.
    k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_SELECTARG1);
    // SELECTARG1 passes the first argument through unchanged, so the vertex colour alone decides
    // the result and no texture is needed.
    k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
    k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_SELECTARG1);
    k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
    k.UnbindTextures();
    L.Push(CMD_SET_FVF, kFvfTmpVtex);
    if (V* v = Quad(k, 0, h * 0.6f, w, h, 0xFF203050u, 0xFF506080u))
        L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(v), sizeof(V));
    for (int i = 0; i < 12; ++i) {
        // The last sprite starts at 0.04 + 0.08 * 11 = 0.92 of the width and ends at 0.98, so the
        // row fits. The height is also taken from w, which keeps the sprites square.
        const float x = w * (0.04f + 0.08f * i), y = h * (0.1f + 0.05f * std::sin(t + i * 0.6f));
        if (V* v = Quad(k, x, y, x + w * 0.06f, y + w * 0.06f, Hsv(t + i * 0.5f), Hsv(t + i * 0.5f + 1.5f)))
            L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(v), sizeof(V));
    }
    // A textured panel, half transparent.
    k.SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE);
    // Texture times vertex colour. The checker's texels are opaque, so the panel's alpha is the
    // quad's 0xC0, about 0.75.
    k.SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    k.SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    k.SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    k.SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    k.SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    k.SetDrawState(3, 0);
    // The list holds only the pointer, so the texture has to outlive the replay; main releases it
    // after the frame loop.
    L.Push(CMD_BIND_TEXTURE, 0, CmdPtr(checker));
    if (V* v = Quad(k, w * 0.06f, h * 0.35f, w * 0.36f, h * 0.85f, 0xC0FFFFFFu, 0xC0FFFFFFu))
        L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLESTRIP, 2, CmdPtr(v), sizeof(V));
    k.UnbindTexture0();
    // A spinning fan through vertex program 5 and pixel program 3.
    MeshVertex* fan = static_cast<MeshVertex*>(k.FrameAlloc(sizeof(MeshVertex) * 10));
    // Without the memory or either shader the fan is left out and the rest of the frame is still
    // recorded.
    if (fan && k.VertexShader(5) && k.PixelShader(3)) {
        // Only r[0] and r[2] are written below; clearing gives the other five registers defined
        // values.
        std::memset(fan, 0, sizeof(MeshVertex) * 10);
        const float cx = w * 0.68f, cy = h * 0.55f, r = h * 0.28f;
        for (int i = 0; i < 10; ++i) {
            // Vertex 0 is the centre and 1 to 9 lie on the rim an eighth of a turn apart. Vertex 9
            // is a full turn past vertex 1 and closes the circle, so ten vertices give eight
            // triangles.
            const float a = i == 0 ? 0 : t + (i - 1) * 6.2832f / 8;
            const float rr = i == 0 ? 0 : r;
            fan[i].r[0][0] = cx + rr * std::cos(a);
            fan[i].r[0][1] = cy + rr * std::sin(a);
            fan[i].r[0][2] = 0.5f;
            fan[i].r[0][3] = 1;
            const uint32_t c = i == 0 ? 0xFFFFFFFFu : Hsv(a);
            // Shifts of 16, 8 and 0 pick red, green and blue, scaled from 0..255 to 0..1.
            for (int ch = 0; ch < 3; ++ch) fan[i].r[2][ch] = ((c >> (16 - 8 * ch)) & 0xFF) / 255.0f;
            fan[i].r[2][3] = 1;
        }
        // Four rows that map pixels to clip space: x from 0..w to -1..1, and y from 0..h to 1..-1,
        // flipped because pixel rows count downwards.
        const float ortho[16] = {2.0f / w, 0, 0, -1, 0, -2.0f / h, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        const float material[4] = {1, 1, 1, 1};
        k.SetVertexShaderConstants(0, ortho, 4);
        k.SetVertexShaderConstants(95, material, 1);
        L.Push(CMD_SET_DECL_AND_SHADER, CmdPtr(k.vertexDecl), CmdPtr(k.VertexShader(5)));
        L.Push(CMD_SET_PIXEL_SHADER, CmdPtr(k.PixelShader(3)));
        L.Push(CMD_DRAW_IMMEDIATE, PT_TRIANGLEFAN, 8, CmdPtr(fan), sizeof(MeshVertex));
        // Puts back the fixed pipeline. DrawScene sets no pixel shader before its first quads, so
        // one left bound here would carry over to later draws.
        L.Push(CMD_SET_PIXEL_SHADER, 0);
        L.Push(CMD_SET_FVF, kFvfTmpVtex);
    }
    k.SetDrawState(29);
    k.SetDrawState(33);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "kerneldemo.png";
    int frames = -1, width = 1280, height = 800;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--frames" && i + 1 < argc) {
            frames = std::atoi(argv[++i]);
            // atoi gives 0 for text that is not a number, so this test refuses that too.
            if (frames < 1) {
                PrintUsage(stderr);
                return 2;
            }
        } else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 64 || height < 36 || width > 4096 ||
                height > 4096) {
                PrintUsage(stderr);
                return 2;
            }
        } else {
            BadArgument("kerneldemo", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    const bool headless = Headless();
    // Has to happen before SDL picks its video driver. A value the user has set is left alone.
    if (headless && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A negative count means no limit. Headless there is no window to close, so the loop needs a
    // finite number.
    if (frames < 0 && headless) frames = 3;

    CoreSystemInit();
    g_config.WindowWidth = width;
    g_config.WindowHeight = height;
    g_config.WindowMode = 1;
    int rc = 0;
    {
        C3DKV2 kernel;
        kernel.pacingPeriods = 2;
        kernel.immediatePresent = 1;
        if (!kernel.CreateDevice(nullptr, 0)) {
            std::fprintf(stderr, "kerneldemo: no graphics device\n");
            return 1;
        }
        Texture* checker = nullptr;
        // If creation fails checker stays null and the demo carries on, which is why the release
        // at the end is guarded.
        if (!Failed(kernel.Device()->CreateTexture(64, 64, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &checker))) {
            LockedRect lr;
            if (!Failed(checker->LockRect(0, &lr, nullptr, 0))) {
                // Squares of 8 x 8 texels: the parity of x / 8 + y / 8 picks the colour, so (0,0)
                // is dark and (8,0) light. pitch is in bytes, hence the division by 4 to index
                // 32-bit texels.
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        static_cast<uint32_t*>(lr.bits)[y * lr.pitch / 4 + x] =
                            ((x / 8 + y / 8) & 1) ? 0xFFF0C040u : 0xFF304070u;
                checker->UnlockRect(0);
            }
        }
        kernel.ShowMainWindow();
        kernel.RestartFrameTimer();
        // With no frame limit, only a false result from BeginFrame or EndFrame ends the loop.
        for (int f = 0; frames < 0 || f < frames; ++f) {
            if (!kernel.BeginFrame()) break;
            DrawScene(kernel, checker, f);
            if (!kernel.EndFrame()) break;
        }
        if (headless) {
            std::vector<uint32_t> px;
            std::string error;
            // WritePng runs only if the read succeeded, and it takes px to hold width * height
            // pixels, the size put into g_config. When the read itself fails, error is still empty
            // and the message ends after the file name.
            if (Failed(kernel.Device()->ReadRenderTarget(kernel.backBuffer, &px)) ||
                !plat::WritePng(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height), px.data(), false,
                                &error)) {
                std::fprintf(stderr, "kerneldemo: cannot write %s %s\n", out.c_str(), error.c_str());
                rc = 1;
            } else {
                std::printf("kerneldemo: wrote %s (%dx%d, picture %dx%d, letterbox rows %d..%d)\n", out.c_str(), width,
                            height, kernel.renderWidth, kernel.renderHeight, kernel.letterboxTop,
                            kernel.letterboxBottom);
            }
        }
        kernel.SetDrawState(24);
        kernel.SetDrawState(33);
        // Released while the kernel whose device created it still exists.
        if (checker) checker->Release();
        kernel.Release();
    }
    CoreSystemEnd();
    return rc;
}
