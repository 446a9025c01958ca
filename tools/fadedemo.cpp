// The screen fade and the touch rings drawn headless: a test picture under a
// half fade (and its coloured and held variants side by side), and a tap
// ring with a trail of drag rings at different ages. Written as two PNGs.
//   fadedemo [--fade F.png] [--ripples R.png]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "core/config.h"
#include "core/filesystem.h"
#include "fixtures/demo_kernel.h"
#include "effect/fieldlists.h"
#include "effect/ripple.h"
#include "effect/screenfade.h"
#include "fixtures/effect_pictures.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "platform/png_writer.h"

namespace {

// Draws two separate pictures with one headless kernel, both over the same background. main makes
// the two textures first, because the fade takes its slot as an argument and the rings read theirs
// from a global. FadePicture and RipplePicture advance their effect to the wanted moment before
// any drawing, then go through Open, DrawBackground, the effect's own draw and Close, which ends
// the frame and writes the file.
void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: fadedemo [--fade F.png] [--ripples R.png]\n"
                 "  Draws a test picture under a half fade and a set of touch rings headless and\n"
                 "  writes the two 960 x 544 pictures (defaults fadedemo_fade.png and\n"
                 "  fadedemo_ripples.png).\n");
}

int MakeTexture(const char* name, const fixtures::EffectPicture& p) {
    std::vector<uint8_t> rgb(p.texels.size() * 3), alpha(p.texels.size() * 3);
    for (size_t i = 0; i < p.texels.size(); ++i) {
        const uint32_t c = p.texels[i];
        // The lowest byte goes first, and the top byte fills all three alpha channels: 0x80402010
        // gives rgb 10 20 40 and alpha 80 80 80 in hex.
        rgb[i * 3] = uint8_t(c);
        rgb[i * 3 + 1] = uint8_t(c >> 8);
        rgb[i * 3 + 2] = uint8_t(c >> 16);
        alpha[i * 3] = alpha[i * 3 + 1] = alpha[i * 3 + 2] = uint8_t(c >> 24);
    }
    return TexMgr().CreateTexture32(name, uint32_t(p.width), uint32_t(p.height), rgb.data(), alpha.data(), 0, nullptr);
}

// Coloured bands and a checker in the 480 x 272 units of the 2D path.
void DrawBackground(C3DKV2* k) {
    k->SetDrawState(21, 0x101820);
    static const uint32_t kBands[6] = {0xE04040, 0xE0A040, 0xE0E040, 0x40C060, 0x4080E0, 0xA050D0};
    // Six bands of 80 units fill the 480 width and the upper 136 of the 272 height.
    for (int i = 0; i < 6; ++i) TexMgr().FillRect(float(i * 80), 0, float(i * 80 + 80), 136, kBands[i], 0.5f, 1.0f);
    // 30 by 8 tiles of 16 x 17 units fill the lower half exactly. Only tiles with an odd x + y are
    // drawn; the background shows through the rest.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x)
            if ((x + y) & 1) TexMgr().FillRect(float(x * 16), float(136 + y * 17), float(x * 16 + 16), float(153 + y * 17),
                                               0xF0F0F0, 0.5f, 1.0f);
}

void Open(C3DKV2* k) {
    k->BeginFrame();
    k->SetDrawState(24);
    k->SetDrawState(7, 0);
    k->SetDrawState(5, 0);
    k->SetDrawState(6, 1);
    k->SetDrawState(0, 0);
    k->SetDrawState(2, 1, 15);
}

// The back buffer is read only after EndFrame, when the picture is complete. Returns false if the
// file cannot be written.
bool Close(C3DKV2* k, const std::string& path) {
    k->SetDrawState(29);
    k->SetDrawState(33);
    k->EndFrame();
    std::string error;
    if (!fixtures::WriteBackBufferPng(k, path, &error)) {
        std::fprintf(stderr, "fadedemo: could not write %s %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("fadedemo: wrote %s\n", path.c_str());
    return true;
}

// The picture under a half fade: mode 7 stopped at its end (opacity 127).
bool FadePicture(C3DKV2* k, int white, const std::string& path) {
    ScreenFade fade;
    fade.Init(nullptr);
    fade.textureSlot = white;
    fade.FadeOut(5, 20);
    // Matches the 20 given to FadeOut; with fewer steps the fade would be drawn before reaching
    // its end.
    for (int i = 0; i < 20; ++i) fade.Step();
    Open(k);
    DrawBackground(k);
    fade.Draw();
    return Close(k, path);
}

// A tap ring and a drag trail, each ring a few steps older than the next.
bool RipplePicture(C3DKV2* k, const std::string& path) {
    InitFieldEffectLists();
    AddRipple(Vector4(110, 80, 0, 0), 7, 1);
    UpdateRipples(1);
    UpdateRipples(1);
    AddRipple(Vector4(360, 80, 0, 0), 7, 1);
    // Each drag ring gets one update fewer than the one before it. When drawn, the first tap has
    // had 13 updates, the second 11, and the drag rings from 11 down to 1. Ring 5 sits at (250,
    // 190).
    for (int i = 0; i < 11; ++i) {
        AddRipple(Vector4(float(140 + i * 22), float(200 - (i % 4) * 10), 0, 0), 8, 1);
        UpdateRipples(1);
    }
    Open(k);
    DrawBackground(k);
    DrawTouchRipples();
    // Kept in a variable so that the ripples and lists are cleared even when the write fails.
    const bool ok = Close(k, path);
    ClearRipples();
    ReleaseFieldEffectLists();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fadeOut = "fadedemo_fade.png", ripplesOut = "fadedemo_ripples.png";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--fade" && i + 1 < argc) {
            fadeOut = argv[++i];
        } else if (a == "--ripples" && i + 1 < argc) {
            ripplesOut = argv[++i];
        } else {
            BadArgument("fadedemo", a);
            Usage(stderr);
            return 2;
        }
    }
    C3DKV2* kernel = fixtures::StartDemoKernel("fadedemo");
    if (!kernel) return 1;
    fixtures::EffectPicture white;
    white.width = white.height = 4;
    white.texels.assign(16, 0xFFFFFFFFu);
    const int whiteSlot = MakeTexture("white", white);
    g_rippleTouchTexture = MakeTexture("ripple1", fixtures::RingPicture());
    int status = 0;
    if (whiteSlot < 0 || g_rippleTouchTexture < 0) {
        std::fprintf(stderr, "fadedemo: textures could not be made\n");
        status = 1;
    } else {
        // A failed fade picture does not stop the ripple picture; either failure makes the exit
        // status 1.
        if (!FadePicture(kernel, whiteSlot, fadeOut)) status = 1;
        if (!RipplePicture(kernel, ripplesOut)) status = 1;
    }
    // Reset before the kernel ends, so the global no longer names a slot made for this run.
    g_rippleTouchTexture = -1;
    fixtures::EndDemoKernel(kernel);
    return status;
}
