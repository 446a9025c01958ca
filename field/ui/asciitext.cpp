/*
 * Turns frame counts into clock text and draws ASCII text and a frame bar as textured sprites.
 * Text is laid out into corner pairs in the kernel's frame memory and sent to the texture manager
 * in one call. Measuring and layout take the same advances and round each letter alike, so a
 * caller gets the same width whether or not anything could be drawn. The GameMain methods pass on
 * to the free functions when they have an owner and only measure otherwise.
 */
#include "field/ui/asciitext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/global.h"
#include "field/gamemain.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"

namespace {

// Advances at scale 1 of codes 32..127.
constexpr uint8_t kAdvance[kAsciiCount] = {
    12, 11, 11, 14, 14, 17, 17, 8,  10, 10, 11, 11, 8,  12, 8,  12,  // space ! " # $ % & ' ( ) * + , - . /
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 8,  9,  12, 12, 12, 12,  // 0-9 : ; < = > ?
    18, 14, 15, 14, 16, 15, 14, 15, 17, 10, 12, 16, 15, 20, 17, 16,  // @ A-O
    16, 17, 16, 14, 16, 14, 17, 19, 17, 14, 15, 11, 10, 11, 11, 14,  // P-Z [ \ ] ^ _
    12, 11, 13, 12, 14, 12, 11, 12, 13, 8,  10, 13, 9,  18, 14, 11,  // ` a-o
    16, 13, 12, 11, 10, 13, 12, 17, 14, 13, 13, 11, 7,  11, 17, 12,  // p-z { | } ~ 127
};

uint8_t Byte(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

}  // namespace

// Every entry of the table is above 0, so a result of 0 marks a code the font does not have; the
// layout relies on this to skip it.
int AsciiAdvance(int code) {
    // Codes below 32 lie outside the sheet and its table: they are skipped
    // like the codes of 128 and above.
    if (code < kAsciiFirst || code >= kAsciiFirst + kAsciiCount) return 0;
    return kAdvance[code - kAsciiFirst];
}

void FormatTimerText(char* buffer, int frames, int padded, int slash) {
    char* p = buffer;
    size_t room = 11;
    if (slash) {
        *p++ = '/';
        // The slash takes one byte from the room, so the longest text, "/999:59:99" with its
        // terminator, fills exactly 11.
        --room;
    }
    if (frames < 0) {
        std::snprintf(p, room, "%s", padded ? "  -:--:--" : "-:--:--");
        return;
    }
    // The clock ends here, on the last frame before minute 1000, and stays at this text for larger
    // counts.
    if (frames >= 1799999) {
        std::snprintf(p, room, "999:59:99");
        return;
    }
    // Drops the frames of the started second. For 1999 frames f is 1980, so m is 1 and s is 66 -
    // 60 = 6; the 19 frames left give 63, and the text is "1:06:63".
    const int f = frames - frames % 30;
    const int m = std::min(f / 1800, 999);
    const int s = f / 30 - 60 * (f / 1800);
    // The largest remainder, 29, gives 96, so the last field stays at two digits.
    const int h = static_cast<int>(static_cast<float>(frames % 30) * 3.334f);
    std::snprintf(p, room, padded ? "%3d:%02d:%02d" : "%d:%02d:%02d", m, s, h);
}

int LayoutAsciiText(int x, int y, float scale, uint32_t colour, const char* text, const int32_t* xOffsets,
                    const int32_t* yOffsets, const float* growth, const uint8_t* alphas, PackedTexVertex2D* out,
                    int* glyphs) {
    // Counts drawn glyphs separately from the text index, so skipped codes leave no holes in out.
    int count = 0;
    int pen = x;
    int total = 0;
    const int box = static_cast<int>(24.0f * scale);
    const uint32_t baseAlpha = colour >> 24;
    for (size_t i = 0; text && text[i]; ++i) {
        const int c = static_cast<uint8_t>(text[i]);
        const int advance = AsciiAdvance(c);
        if (advance == 0) continue;  // the arrays still step with the text
        // Letter alpha scales the colour's alpha: 128 with 128 gives 64.
        const uint32_t a = alphas ? baseAlpha * alphas[i] / 255 : baseAlpha;
        // Each letter is cut to whole pixels on its own: two letters of advance 11 at scale 0.5
        // take 10, not 11. GetAsciiTextWidth must round the same way.
        const int w = static_cast<int>(static_cast<float>(advance) * scale);
        // The low 16 bits are read as signed, so 0xFFFF shifts the letter by -1. Offsets do not
        // move the pen.
        int x0 = pen + (xOffsets ? static_cast<int16_t>(xOffsets[i]) : 0);
        int y0 = y + (yOffsets ? static_cast<int16_t>(yOffsets[i]) : 0);
        int x1 = x0 + box, y1 = y0 + box;
        if (growth) {
            // Growth widens the box evenly to both sides and leaves the pen alone. At scale 1 with
            // growth 0.5, an advance of 12 moves the left edge by -6 and makes the width 36; the
            // height becomes 48.
            const float g = growth[i];
            x0 -= static_cast<int>(static_cast<float>(w) * g);
            y0 -= static_cast<int>(24.0f * g);
            x1 = x0 + box + static_cast<int>(2.0f * static_cast<float>(w) * g);
            y1 = y0 + box + static_cast<int>(48.0f * g);
        }
        // 'A' is code 65, so cell 33: column 12 of row 1, at texel 288, 24.
        const int cell = c - kAsciiFirst;
        const float u0 = static_cast<float>(kAsciiCell * (cell % kAsciiCellsPerRow)),
                    v0 = static_cast<float>(kAsciiCell * (cell / kAsciiCellsPerRow));
        // The sheet's N touches the left edge of its cell: its first texel column is left out.
        const float left = c == 'N' ? u0 + 1.0f : u0;
        const uint8_t r = Byte(colour, 16), gr = Byte(colour, 8), b = Byte(colour, 0), al = static_cast<uint8_t>(a);
        out[2 * count] = {left, v0, r, gr, b, al, static_cast<int16_t>(x0), static_cast<int16_t>(y0), 0, 0};
        // The far corner ends half a texel before the next cell.
        out[2 * count + 1] = {u0 + 23.5f, v0 + 23.5f, r, gr, b, al, static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                              0, 0};
        ++count;
        pen += w;
        total += w;
    }
    if (glyphs) *glyphs = count;
    return total;
}

int DrawAsciiText(CTexMgr& textures, C3DKV2* kernel, int slot, int x, int y, float scale, uint32_t colour,
                  const char* text, const int32_t* xOffsets, const int32_t* yOffsets, const float* growth,
                  const uint8_t* alphas) {
    if (!text || !*text) return 0;
    const size_t length = std::strlen(text);
    // Room is taken for each byte of the text, which is an upper bound because skipped codes
    // produce no vertices.
    auto* vertices = kernel ? static_cast<PackedTexVertex2D*>(
                                  kernel->FrameAlloc(static_cast<uint32_t>(2 * length * sizeof(PackedTexVertex2D))))
                            : nullptr;
    // Without a kernel or frame memory the width is still returned, so text placed after this one
    // keeps its position.
    if (!vertices) return GetAsciiTextWidth(text, scale);
    int glyphs = 0;
    const int advance =
        LayoutAsciiText(x, y, scale, colour, text, xOffsets, yOffsets, growth, alphas, vertices, &glyphs);
    // A sheet that did not load was reported by its loader; it is not asked for again each frame.
    if (glyphs > 0 && slot >= 0) textures.DrawColoredPrim20(slot, vertices, glyphs, 0, 2, 0xFFFFFFFFu);
    return advance;
}

int DrawAsciiText(CGame& game, int x, int y, float scale, uint32_t colour, const char* text, const int32_t* xOffsets,
                  const int32_t* yOffsets, const float* growth, const uint8_t* alphas) {
    return DrawAsciiText(TexMgr(), game.kernel, AsciiSheet(game), x, y, scale, colour, text, xOffsets, yOffsets,
                         growth, alphas);
}

int AsciiSheet(const CGame& game) {
    // Without a global object the sheet kept by the game itself is used.
    return game.global ? game.global->systemTextures[kAsciiSheetIndex] : game.asciiSheet;
}

int GetAsciiTextWidth(const char* text, float scale) {
    int total = 0;
    for (size_t i = 0; text && text[i]; ++i)
        total += static_cast<int>(static_cast<float>(AsciiAdvance(static_cast<uint8_t>(text[i]))) * scale);
    return total;
}

int DrawTimerText(CGame& game, int x, int y, float scale, uint32_t colour, int frames, int padded, int slash) {
    char text[16];
    FormatTimerText(text, frames, padded, slash);
    return DrawAsciiText(game, x, y, scale, colour, text);
}

int DrawFrameBar(CTexMgr& textures, int slot, int x, int y, int width, uint32_t colour, float alpha) {
    // The caps take 8 and 16, so the minimum of 32 leaves the middle at least 8 wide. At width 100
    // the middle is 76.
    const int w = std::max(width, 32);
    const uint8_t r = Byte(colour, 16), g = Byte(colour, 8), b = Byte(colour, 0);
    // Clamped before the cast, since an alpha factor above 1 would otherwise exceed a byte: 255
    // times 1.5 becomes 255.
    const auto a = static_cast<uint8_t>(std::clamp(static_cast<float>(colour >> 24) * alpha, 0.0f, 255.0f));
    auto corner = [&](float u, float v, int px, int py) {
        return PackedTexVertex2D{u, v, r, g, b, a, static_cast<int16_t>(px), static_cast<int16_t>(py), 0, 0};
    };
    PackedTexVertex2D v[6] = {
        corner(80, 96, x, y),          corner(88, 104, x + 8, y + 8),          // left cap
        corner(88, 96, x + 8, y),      corner(96, 104, x + w - 16, y + 8),     // middle
        corner(96, 96, x + w - 16, y), corner(112, 104, x + w, y + 8),         // right cap
    };
    if (slot < 0) return 0;
    return textures.DrawColoredPrim20(slot, v, 3, 0, 2, 0xFFFFFFFFu);
}

int GameMain::DrawAsciiText(int x, int y, float scale, uint32_t colour, const char* text, const int32_t* xOffsets,
                            const int32_t* yOffsets, const float* growth, const uint8_t* alphas) {
    if (!owner) return GetAsciiTextWidth(text, scale);
    // The leading colons are needed because the method hides the free function of the same name.
    return ::DrawAsciiText(*owner, x, y, scale, colour, text, xOffsets, yOffsets, growth, alphas);
}

int GameMain::DrawTimerText(int x, int y, float scale, uint32_t colour, int frames, int padded, int slash) {
    if (owner) return ::DrawTimerText(*owner, x, y, scale, colour, frames, padded, slash);
    // Without an owner the text is still formatted, so that its width can be returned.
    char text[16];
    FormatTimerText(text, frames, padded, slash);
    return GetAsciiTextWidth(text, scale);
}
