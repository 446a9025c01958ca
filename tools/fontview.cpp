// Draws a page of marked-up text (colours, edges, sizes, slant, ruby, button
// glyphs, CJK and Latin) through the font manager and its line cache, with the
// glyph cells of the TrueType font, and writes it as a PNG.
//   fontview [--out page.png] [--text "mark-up text in UTF-8"] [--metrics pspfont.dat] [--device]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/filesystem.h"
#include "fixtures/font_writer.h"
#include "fixtures/soft_font_sink.h"
#include "core/config.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/font_texsink.h"
#include "image/texmgr.h"
#include "image/glyph_renderer.h"
#include "libmisc/libcpu.h"
#include "platform/png_writer.h"
#include "platform/text.h"

namespace {

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: fontview [--out page.png] [--text TEXT] [--metrics pspfont.dat] [--device]\n"
                 "  Draws marked-up text (UTF-8 on the command line; #nC colour, #nE edge, #nS size,\n"
                 "  #1i/#0n slant, #nR ruby, #nP button glyph, \\n line break) to a 960 x 544 PNG.\n"
                 "  --device draws through the texture manager on the graphics device.\n");
}

std::string Gbk(const std::string& utf8) {
    std::string out;
    plat::ConvertText(utf8, plat::CodePage::Utf8, plat::CodePage::Cp936, out);
    return out;
}

// Sixteen round button glyphs in a 4 x 4 sheet, one colour each.
std::vector<uint32_t> ButtonSheet() {
    std::vector<uint32_t> px(128 * 128, 0);
    for (int g = 0; g < 16; ++g) {
        const int cx = (g / 4) * 32 + 16, cy = (g % 4) * 32 + 16;
        const uint32_t colour = 0xFF000000u | uint32_t(0x40 + g * 12) << 16 | uint32_t(0xFF - g * 10) << 8 | 0x60;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const float dx = float(cx - ((g / 4) * 32 + x)), dy = float(cy - ((g % 4) * 32 + y));
                if (std::sqrt(dx * dx + dy * dy) < 13) px[size_t((g % 4) * 32 + y) * 128 + size_t((g / 4) * 32 + x)] = colour;
            }
    }
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = "fontview.png", text, metrics;
    bool device = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--device") {
            device = true;
        } else if ((a == "--out" || a == "--text" || a == "--metrics") && i + 1 < argc) {
            (a == "--out" ? out : a == "--text" ? text : metrics) = argv[++i];
        } else {
            BadArgument("fontview", a);
            Usage(stderr);
            return 2;
        }
    }
    if (!metrics.empty() && !std::filesystem::is_regular_file(metrics)) {
        std::fprintf(stderr, "fontview: no font metrics file %s\n", metrics.c_str());
        return 1;
    }
    CoreSystemInit();
    FileSystemInit();
    std::string temp;
    if (metrics.empty()) {
        temp = (std::filesystem::temp_directory_path() / ("fontview" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(temp);
        metrics = temp + "/pspfont.dat";
        const uint32_t a[16] = {0, 14, 16}, b[16] = {2, 3};
        const auto bytes = fixtures::WritePspFont(a, b, std::vector<uint32_t>(65536, 0x10000000u), {});
        std::ofstream(metrics, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fixtures::SoftFontSink soft(960, 544, 0xFF203040u);
    // On the device: the same drawing through the texture manager.
    C3DKV2* kernel = nullptr;
    std::unique_ptr<TexFontSink> texSink;
    if (device) {
        g_config.WindowWidth = 960;
        g_config.WindowHeight = 544;
        g_config.WindowMode = 1;
        kernel = new C3DKV2();
        if (!kernel->CreateDevice(nullptr, 0)) {
            std::fprintf(stderr, "fontview: no graphics device\n");
            delete kernel;
            return 1;
        }
        TexMgr().Init(kernel);
        texSink = std::make_unique<TexFontSink>(TexMgr());
        kernel->BeginFrame();
        kernel->SetDrawState(24);
        kernel->unscaledCoords = 1;
        kernel->SetDrawState(35, 0x203040);
        kernel->SetDrawState(7, 0);
        kernel->SetDrawState(5, 0);
        kernel->SetDrawState(6, 1);
        kernel->SetDrawState(0, 0);
        kernel->SetDrawState(34, 1);
    }
    FontDrawSink& sink = device ? static_cast<FontDrawSink&>(*texSink) : soft;
    int buttons = -1;
    if (device) {
        const std::vector<uint32_t> sheet = ButtonSheet();
        std::vector<uint8_t> rgb(sheet.size() * 3), alpha(sheet.size() * 3);
        for (size_t i = 0; i < sheet.size(); ++i) {
            rgb[i * 3] = uint8_t(sheet[i]);
            rgb[i * 3 + 1] = uint8_t(sheet[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(sheet[i] >> 16);
            alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(sheet[i] >> 24);
        }
        buttons = TexMgr().CreateTexture32("pspbtn", 128, 128, rgb.data(), alpha.data(), 0, nullptr);
    } else {
        buttons = soft.AddTexture("system/pspbtn.itp", 128, 128, ButtonSheet());
    }
    CFontMgr_V font;
    int status = 0;
    if (!GlyphRenderer::Instance().Init("user.ft", 16)) {
        std::fprintf(stderr, "fontview: no font\n");
        status = 1;
    } else {
        font.Init(&sink, metrics.c_str(), -1, -1, -1, buttons, nullptr);
        const std::vector<std::string> page =
            text.empty() ? std::vector<std::string>{
                               "#0C文字测试 Text page #4C绿色 green#0C and #2C橙色#0C.",
                               "#1E黑边 black edge#0E, #2E白边 white edge#0E, #8C第八色#0C.",
                               "#24S大字 large#0D#16S and #12S小字 small#0D#16S; #1i斜体 slanted#0n text.",
                               "按钮 Buttons #0P #1P #2P #3P, 颜色 #900cred#090cgreen#009cblue#0C.",
                               "汉字#4R hanzi#0R with ruby; 第二行\\n第三行 after a line break."}
                         : std::vector<std::string>{text};
        int y = 40;
        for (const std::string& line : page) {
            const std::string gbk = Gbk(line);
            int lines = 1, height = 16;
            MeasureMessage(font, gbk.c_str(), 16, 1.0f, nullptr, &lines, &height);
            DrawMessage(font, 40, y, gbk.c_str(), 16, 1.0f, 1.0f, int(gbk.size()), 1, 0xFFFFFFFFu, 0);
            y += lines * height + 16;
        }
        std::vector<uint32_t> picture = soft.canvas;
        if (device) {
            kernel->SetDrawState(29);
            kernel->SetDrawState(33);
            kernel->EndFrame();
            if (plat::gpu::Failed(kernel->Device()->ReadRenderTarget(kernel->backBuffer, &picture)) ||
                picture.size() != 960u * 544u)
                picture.assign(960u * 544u, 0);
        }
        std::string error;
        if (!plat::WritePng(out, 960, 544, picture.data(), false, &error)) {
            std::fprintf(stderr, "fontview: cannot write %s: %s\n", out.c_str(), error.c_str());
            status = 1;
        } else {
            std::printf("fontview: wrote %s (%d quads, %u lines rasterised%s)\n", out.c_str(), soft.quads,
                        font.Rasterised(), device ? ", on the device" : "");
        }
    }
    font.Release();
    GlyphRenderer::Instance().Release();
    if (kernel) {
        if (kernel->frameOpen) {
            kernel->SetDrawState(29);
            kernel->SetDrawState(33);
            kernel->EndFrame();
        }
        TexMgr().ReleaseAll();
        TexMgr().Init(nullptr);
        delete kernel;
    }
    if (!temp.empty()) std::filesystem::remove_all(temp);
    FileSystemEnd();
    CoreSystemEnd();
    return status;
}
