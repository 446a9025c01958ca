// Messages with inline mark-up. One reader serves drawing and measuring, so a
// measured text is exactly as wide as the drawn one.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/math_util.h"
#include "image/font_mgr.h"
#include "platform/alert.h"

namespace {

constexpr size_t kMaxRun = 255;

const uint32_t kColours[11] = {0xFFFFFFFFu, 0xFFFFFFAAu, 0xFFFFAA00u, 0xFFFF7700u, 0xFF77FF77u, 0xFF777777u,
                               0xFFFF77FFu, 0xFFAFBFFFu, 0xFFAFBFFFu, 0xFF3F3FCFu, 0xFFD9BB5Du};

float RubySize(float s) { return std::max(0.65f * s, 9.5f); }

struct MessageReader {
    MessageReader(CFontMgr_V& f, bool draw) : font(f), drawing(draw) {}
    CFontMgr_V& font;
    bool drawing;
    int x = 0, y = 0;
    float alpha = 1, factor = 1;
    bool rubyRoom = false, plain = false;

    int s = 16;
    uint32_t colour = 0xFFFFFFFFu;
    int colourIndex = -1, edge = 0, ruby = 0, rune = 0, slant = 0;
    float R = 2, pen = 0;
    int lineOffset = 0, lines = 1;
    float widest = 0;
    std::string run;

    int Top() const { return y + lineOffset + int(R) - 2; }

    void PrintRun(int px, int py, float scale, float f) {
        const char* t = run.c_str();
        if (colourIndex == 9 || edge == 2)
            font.PrintOutlined(px, py, t, 0, 0, 256, 256, colour, 0, alpha, scale, f, slant, true);
        else if (colourIndex == 8 || edge == 1)
            font.PrintOutlined(px, py, t, 0, 0, 256, 256, colour, 0, alpha, scale, f, slant, false);
        else if (plain)
            font.Print(px, py, t, 0, 0, 256, 256, colour, 0, alpha, scale, f, slant);
        else
            font.PrintShadow(px, py, t, 0, 0, 256, 256, colour, 0, alpha, scale, f, slant);
    }

    void Flush() {
        if (run.empty()) return;
        const float scale = float(s) / 16;
        if (ruby != 0 && rune == 0) {
            // Centred over the last ruby columns; the pen stays.
            if (drawing) {
                const float z = RubySize(float(s));
                const float w = font.GetTextWidth(run.c_str(), z / 16, nullptr, nullptr, 1.0f);
                const int left = x + int(pen) - int(0.5f * w + 0.5f + 0.25f * float(s) * float(ruby));
                const int top = y + lineOffset + int(R) - RoundToInt(z);
                PrintRun(left, top, z / 16, 1.0f);
            }
        } else if (rune != 0) {
            if (drawing) font.DrawRuneText(rune, float(x) + pen, float(Top()), run.c_str(), colour, alpha, scale, factor, slant);
            pen += float(font.GetRuneTextWidth(run.c_str(), scale, factor));
        } else {
            if (drawing) PrintRun(x + int(pen), Top(), scale, factor);
            pen += font.GetTextWidthOrZero(run.c_str(), scale, nullptr, nullptr, factor);
        }
        run.clear();
    }

    void Icon(int code) {
        Flush();
        if (drawing) font.CallIcon(code, x + int(pen) - 2, y + lineOffset + int(R) - 4, alpha, s + 4);
        pen += float(s + 3);
    }

    void Button(int glyph) {
        Flush();
        if (drawing) font.DrawButtonGlyph(std::clamp(glyph, 0, 15), float(x) + pen, float(Top()), float(s), alpha);
        pen += float(s);
    }

    void LineBreak() {
        Flush();
        widest = std::max(widest, pen);
        lineOffset += rubyRoom ? s + int(RubySize(float(s))) - 2 : s;
        pen = 0;
        ruby = 0;
        ++lines;
    }

    void Code(int n, char letter) {
        switch (letter) {
            case 'B': Button(int(font.ButtonGlyphTable()[std::clamp(n, 0, 15)])); break;
            case 'P': Button(n); break;
            case 'C': {
                const int index = (n >= 0 && n <= 10) ? n : 0;
                if (kColours[index] != colour) Flush();
                colour = kColours[index];
                colourIndex = index;
                break;
            }
            case 'c':
                Flush();
                colour = 0xFF000000u | uint32_t((n / 100 % 10) * 255 / 9) << 16 | uint32_t((n / 10 % 10) * 255 / 9) << 8 |
                         uint32_t((n % 10) * 255 / 9);
                colourIndex = -1;
                break;
            case 'E': Flush(); edge = n; break;
            case 'S':
                s = n;
                if (rubyRoom) R = RubySize(float(s));
                break;
            case 'R': Flush(); ruby = n; break;
            case 'r': Flush(); rune = n; break;
            case 'i':
                if (slant == 0) Flush();
                slant = s / 2;
                break;
            case 'n':
                if (slant != 0) Flush();
                slant = 0;
                break;
            case 'I': Icon(n); break;
            case 's': Icon(n + 10000); break;
            case 'D': case 'F': Flush(); break;
            case 'M': case 'V': case 'W': case 'f': case 'p': break;
            default: plat::Alert("hen na message\n"); break;
        }
    }

    void Read(const char* text, size_t end) {
        for (size_t i = 0; i < end;) {
            const char b = text[i];
            if (b == '#') {
                size_t j = i + 1;
                int64_t n = 0;
                while (j < end && text[j] >= '0' && text[j] <= '9') n = std::min<int64_t>(n * 10 + (text[j++] - '0'), INT_MAX);
                if (j >= end) break;  // the code letter lies past the text or the limit
                Code(int(n), text[j]);
                i = j + 1;
            } else if (b == '\n' || (b == '\\' && i + 1 < end && text[i + 1] == 'n')) {
                LineBreak();
                i += b == '\n' ? 1 : 2;
            } else {
                const size_t take = (uint8_t(b) >= 0x80 && i + 1 < end) ? 2 : 1;
                if (run.size() + take > kMaxRun) Flush();  // long runs go in pieces
                run.append(text + i, take);
                i += take;
            }
        }
        Flush();
        widest = std::max(widest, pen);
    }
};

}  // namespace

uint32_t MessageColour(int n) { return kColours[(n >= 0 && n <= 10) ? n : 0]; }

int DrawMessage(CFontMgr_V& font, int x, int y, const char* text, int size, float alpha, float factor, int limit,
                int rubyRoom, uint32_t colour, int plain) {
    if (!text || limit < 0) return 0;
    MessageReader r(font, true);
    r.x = x;
    r.y = y;
    r.alpha = alpha;
    r.factor = factor;
    r.rubyRoom = rubyRoom != 0;
    r.plain = plain != 0;
    r.s = size;
    r.colour = colour;
    r.R = r.rubyRoom ? RubySize(float(size)) : 2;
    r.Read(text, std::min(std::strlen(text), size_t(limit)));
    return 1;
}

int MeasureMessage(CFontMgr_V& font, const char* text, int size, float factor, int* width, int* lines, int* lineHeight) {
    MessageReader r(font, false);
    r.s = size;
    r.factor = factor;
    if (text) r.Read(text, std::strlen(text));
    const int w = int(r.widest);
    if (width) *width = w;
    if (lines) *lines = r.lines;
    if (lineHeight) *lineHeight = r.s + int(RubySize(float(r.s))) - 2;
    return w;
}
