// A 2D screen drawn through the texture manager: sprites (plain, rotated,
// tinted), slice panels, a picture drawn into a render target with depth and
// shown on screen, and a line of marked-up text through the font sink.
// Written to a PNG headless; with --window it stays on screen until closed.
//   texdemo [--out texdemo.png] [--window]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/toolargs.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "fixtures/demo_kernel.h"
#include "fixtures/font_writer.h"
#include "gfx/kernel.h"
#include "gfx/rendertarget.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/glyph_renderer.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/png_writer.h"
#include "platform/text.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: texdemo [--out texdemo.png] [--window]\n"
                 "  Draws sprites, slice panels, a render target and a line of text through the\n"
                 "  texture manager and writes the 960 x 544 picture as a PNG; --window keeps\n"
                 "  drawing it in a window until the window is closed (needs a display).\n");
}

// A texture from ARGB texels through the loaders' hand-over.
int MakeTexture(const char* name, int w, int h, const std::vector<uint32_t>& argb) {
    // The loader is handed colour and alpha as two buffers of three bytes per texel, so the one
    // alpha value is written three times. Colour bytes go lowest first, which is blue, green, red:
    // 0xFFE04040 becomes 40 40 E0 with FF FF FF as alpha.
    std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        rgb[i * 3] = uint8_t(argb[i]);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i] >> 16);
        alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(argb[i] >> 24);
    }
    return TexMgr().CreateTexture32(name, uint32_t(w), uint32_t(h), rgb.data(), alpha.data(), 0, nullptr);
}

std::vector<uint32_t> Pattern(int kind) {
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t c;
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f, r = std::sqrt(dx * dx + dy * dy);
            switch (kind) {
                case 0: c = ((x / 4 + y / 4) & 1) ? 0xFFE04040u : 0xFFF0F0F0u; break;
                case 1: c = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0xC0; break;
                // r stays under 14 here, so at most 167 is taken from 255 and green neither drops
                // below 88 nor wraps. Texels outside the ball are 0, alpha included, and so fully
                // transparent.
                case 2: c = r < 14 ? (0xFF000000u | uint32_t(255 - int(r * 12)) << 8 | 0x40) : 0; break;
                default: c = (x == y || x == 31 - y || x < 2 || y < 2 || x > 29 || y > 29) ? 0xFFFFD040u : 0x60203040u;
            }
            px[size_t(y) * 32 + x] = c;
        }
    return px;
}

// A window frame: 8-texel border, lighter edge, translucent middle.
std::vector<uint32_t> FrameTexture() {
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // d is the distance to the nearest edge: 0 and 1 give the light rim, 2 to 7 the solid
            // border, 8 and more the translucent middle. Eight is also the width DrawScene gives
            // the outer pieces of its panels, as from 520 to 528.
            const int d = std::min(std::min(x, y), std::min(31 - x, 31 - y));
            px[size_t(y) * 32 + x] = d < 2 ? 0xFFF0E0A0u : d < 8 ? 0xFF3050A0u : 0xC0102040u;
        }
    return px;
}

std::vector<uint32_t> ButtonSheet() {
    std::vector<uint32_t> px(128 * 128, 0);
    // Sixteen discs fill the sheet column by column: g % 4 is the row and g / 4 the column, so
    // disc 6 has its cell at x 32, y 64. The last disc, 15, gets red 244 and green 105, so neither
    // value spills into the next channel.
    for (int g = 0; g < 16; ++g)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const float dx = float(x) - 16, dy = float(y) - 16;
                if (std::sqrt(dx * dx + dy * dy) < 13)
                    px[size_t((g % 4) * 32 + y) * 128 + size_t((g / 4) * 32 + x)] =
                        0xFF000000u | uint32_t(0x40 + g * 12) << 16 | uint32_t(0xFF - g * 10) << 8 | 0x60;
            }
    return px;
}

struct Scene {
    int sprites[4] = {-1, -1, -1, -1};
    int frame = -1;
    RenderTarget* target = nullptr;
    CFontMgr_V font;
    bool fontOk = false;
    std::string text;
};

// Draws one whole frame, the render target first so that the screen part can show its picture in
// the same frame. s.target is used without a test, so the caller must have checked it. tick
// changes nothing but the angle of one sprite.
void DrawScene(C3DKV2* k, Scene& s, int tick) {
    CTexMgr& m = TexMgr();
    k->BeginFrame();
    k->SetDrawState(24);
    k->unscaledCoords = 1;
    k->SetDrawState(0, 0);
    k->SetDrawState(7, 0);
    k->SetDrawState(5, 0);
    k->SetDrawState(6, 1);
    k->SetDrawState(34, 1);
    // The picture in the render target: spinning sprites over a gradient, with depth.
    UseRenderTarget(k, s.target);
    k->SetDrawState(21, 0x202020);
    // States 7 and 5 are raised just for the target's picture and go back to 0 before the switch
    // to the screen, so the screen's items are drawn with the values set at the start of the
    // frame.
    k->SetDrawState(7, 1);
    k->SetDrawState(5, 1);
    // Eight strips of 16 rows cover all 128. Each step adds 0x10 to red and to green, from
    // 0x101060 up to 0x808060, with no carry between the channels.
    for (int i = 0; i < 8; ++i) m.FillRect(0, float(i * 16), 128, float(i * 16 + 16), 0x101060 + uint32_t(i) * 0x101000, 0.9f, 1);
    // Drawn before the next sprite but at depth 0.2 against its 0.5. The two overlap around 48 to
    // 80, so that area shows whether depth or the order of the calls decides.
    m.DrawRect(s.sprites[0], 16, 16, 80, 80, 0, 0, 1, 1, 0.2f, 1, 0.3f + 0.05f * float(tick));
    m.DrawRect(s.sprites[2], 48, 48, 112, 112, 0, 0, 1, 1, 0.5f, 1);
    k->SetDrawState(7, 0);
    k->SetDrawState(5, 0);
    UseRenderTarget(k, nullptr);
    k->SetDrawState(35, 0x18202c);
    // Sprites: a grid, rotated and tinted.
    for (int i = 0; i < 24; ++i) {
        const float x = 40 + float(i % 8) * 56, y = 40 + float(i / 8) * 56;
        // The sprites repeat after 4 and the tints after 3, so a pairing comes back after 12. The
        // value after the depth falls from 1 to 0.31 at the last sprite, i = 23, and so never
        // reaches 0.
        m.DrawRect(s.sprites[i % 4], x, y, x + 48, y + 48, 0, 0, 1, 1, 0.5f, 1.0f - 0.03f * float(i),
                   float(i) * 0.13f, i % 3 == 0 ? 0xFFFFFF : i % 3 == 1 ? 0xFFC080 : 0x80C0FF);
    }
    // Slice panels: a nine-piece window, a twelve-piece frame and a three-slice bar.
    SliceRecord r;
    // One record serves all three panels, so each must be drawn before the record is filled for
    // the next. This one has 8-pixel corners and a middle stretched to 224 by 144.
    SetSpriteCell(&r, 520, 528, 752, 760, 40, 48, 192, 200, 0, 0, 32, 32);
    m.DrawSpriteCell(s.frame, r, 0, 1.0f, 0xFFFFFFFF);
    InitTwelvePieceFrame(&r, 780, 788, 912, 920, 40, 48, 110, 116, 200, 0, 0, 32, 16, 32);
    m.DrawSpriteCell(s.frame, r, 0, 1.0f, 0xFFC0FFC0);
    InitThreeSliceH(&r, 520, 528, 912, 920, 220, 252, 0, 0, 32, 32);
    m.DrawSpriteCell(s.frame, r, 0, 0.8f, 0xFFFFC0C0);
    m.DrawStripH(s.sprites[1], 520, 270, 920, 290, 0, 0, 32, 32, 0.5f, 1.0f, 0xFFFFFFFF);
    // The render target's picture, twice: as drawn and scaled down.
    m.DrawRect(s.target->slot, 520, 310, 648, 438, 0, 0, 1, 1, 0.5f, 1);
    m.DrawRect(s.target->slot, 660, 310, 724, 374, 0, 0, 1, 1, 0.5f, 0.7f);
    m.FillRect(40, 220, 480, 224, 0xF0E0A0, 0.5f, 1);
    if (s.fontOk) {
        // Just the text is drawn with the flag off, so its 20, 240 cannot be compared directly
        // with the positions above. Its length is passed in bytes, and a Chinese character takes
        // two of them in code page 936.
        k->unscaledCoords = 0;
        DrawMessage(s.font, 20, 240, s.text.c_str(), 16, 1.0f, 1.0f, int(s.text.size()), 1, 0xFFFFFFFFu, 0);
        k->unscaledCoords = 1;
    }
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->EndFrame();
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "texdemo.png";
    bool window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "--window") {
            window = true;
        } else {
            BadArgument("texdemo", a);
            Usage(stderr);
            return 2;
        }
    }
    C3DKV2* kernel = fixtures::StartDemoKernel("texdemo");
    if (!kernel) return 1;
    CTexMgr& m = TexMgr();
    Scene s;
    const char* names[4] = {"checker", "ramp", "ball", "star"};
    for (int i = 0; i < 4; ++i) s.sprites[i] = MakeTexture(names[i], 32, 32, Pattern(i));
    s.frame = MakeTexture("frame", 32, 32, FrameTexture());
    kernel->unscaledCoords = 1;
    s.target = CreateRenderTarget(128, 128, 0, 1, 1);
    kernel->unscaledCoords = 0;

    // Text: character widths from a small metrics file, glyphs from the TrueType font.
    const std::string temp =
        (std::filesystem::temp_directory_path() / ("texdemo" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(temp);
    const std::string metrics = temp + "/pspfont.dat";
    {
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        const auto bytes = fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {});
        std::ofstream(metrics, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    TexFontSink sink(m);
    const int buttons = MakeTexture("pspbtn", 128, 128, ButtonSheet());
    if (GlyphRenderer::Instance().Init("user.ft", 16)) {
        s.fontOk = s.font.Init(&sink, metrics.c_str(), -1, -1, -1, buttons, nullptr) != 0;
        plat::ConvertText("#0C纹理 Textures: #4C精灵#0C sprites, #2C面板#0C panels, #1E目标#0E target #0P",
                          plat::CodePage::Utf8, plat::CodePage::Cp936, s.text);
    } else {
        std::fprintf(stderr, "texdemo: no TrueType font, drawing without text\n");
    }

    int status = 0;
    if (!s.target || s.sprites[3] < 0 || s.frame < 0) {
        std::fprintf(stderr, "texdemo: textures could not be made\n");
        status = 1;
    } else {
        DrawScene(kernel, s, 0);
        DrawScene(kernel, s, 0);  // the font's line cache fills on the first frame
        std::string error;
        if (!fixtures::WriteBackBufferPng(kernel, out, &error)) {
            std::fprintf(stderr, "texdemo: could not write %s %s\n", out.c_str(), error.c_str());
            status = 1;
        } else {
            std::printf("texdemo: wrote %s (%d textures in use)\n", out.c_str(), [&] {
                int n = 0;
                for (int i = 0; i < CTexMgr::kSlots; ++i) n += m.IsUsed(i);
                return n;
            }());
        }
        // The PNG is drawn with tick 0, so the window carries on from 1. The sprite turns 0.05
        // radians a frame, about 126 frames for a full turn, until PumpMessages returns zero.
        // Without DISPLAY set, --window adds nothing to the headless run.
        if (window && std::getenv("DISPLAY"))
            for (int tick = 1; kernel->PumpMessages(); ++tick) DrawScene(kernel, s, tick);
    }
    ReleaseRenderTarget(s.target);
    // s was declared before the sink and is therefore destroyed after it, so the font is released
    // here, while the sink it was given still exists. The kernel ends after the target, the font
    // and the glyph renderer have let go.
    s.font.Release();
    GlyphRenderer::Instance().Release();
    fixtures::EndDemoKernel(kernel);
    std::filesystem::remove_all(temp);
    return status;
}
