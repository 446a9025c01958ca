// Messages with inline mark-up. Drawing and measuring read the text the same
// way but keep their own rules: the measure is the one that menu layouts and
// the game's data were made against, and it does not always match the drawing
// (sizes count double, icons count the size alone, slanted runs count half a
// size more, a rune code starts the width again).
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

// A size code from data is held at this: far above any text drawn, and
// every position made from it stays inside int.
constexpr int kMaxTextSize = 4096;
// Pixel positions a damaged text drives far off (a long text of huge sizes
// or rubies) are held at this bound; the fraction is cut as an int cast does.
constexpr double kMaxPixel = double(1 << 26);
int Pixel(double v) {
    if (!(v > -kMaxPixel)) return v != v ? 0 : -int(kMaxPixel);
    return v < kMaxPixel ? int(v) : int(kMaxPixel);
}
int TextSize(int n) { return std::clamp(n, -kMaxTextSize, kMaxTextSize); }

// Splits text (up to end) into text characters, codes and line breaks for a
// handler with Char(bytes, n), Code(n, letter), LineBreak() and Flush().
template <class Handler>
void ReadMarkup(const char* text, size_t end, Handler& h) {
    for (size_t i = 0; i < end;) {
        const char b = text[i];
        if (b == '#') {
            size_t j = i + 1;
            int64_t n = 0;
            while (j < end && text[j] >= '0' && text[j] <= '9') n = std::min<int64_t>(n * 10 + (text[j++] - '0'), INT_MAX);
            if (j >= end) break;  // the code letter lies past the text or the limit
            h.Code(int(n), text[j]);
            i = j + 1;
        } else if (b == '\n' || (b == '\\' && i + 1 < end && text[i + 1] == 'n')) {
            h.LineBreak();
            i += b == '\n' ? 1 : 2;
        } else {
            const size_t take = (uint8_t(b) >= 0x80 && i + 1 < end) ? 2 : 1;
            h.Char(text + i, take);
            i += take;
        }
    }
    h.Flush();
}

// The pending run: at most 255 bytes, longer text goes in pieces.
struct RunBuffer {
    std::string run;
    template <class F>
    void Append(const char* bytes, size_t n, F&& flush) {
        if (run.size() + n > kMaxRun) flush();
        run.append(bytes, n);
    }
};

struct MessageDrawer : RunBuffer {
    explicit MessageDrawer(CFontMgr_V& f) : font(f) {}
    CFontMgr_V& font;
    int x = 0, y = 0;
    float alpha = 1, factor = 1;
    bool rubyRoom = false, plain = false;

    int s = 16;
    uint32_t colour = 0xFFFFFFFFu;
    int colourIndex = -1, edge = 0, ruby = 0, rune = 0, slant = 0;
    float R = 2, pen = 0;
    int lineOffset = 0;

    int Top() const { return Pixel(double(y) + lineOffset + int(R) - 2); }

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
            const float z = RubySize(float(s));
            const float w = font.GetTextWidth(run.c_str(), z / 16, nullptr, nullptr, 1.0f);
            const int left = Pixel(double(x) + Pixel(pen) - Pixel(0.5f * w + 0.5f + 0.25f * float(s) * float(ruby)));
            const int top = Pixel(double(y) + lineOffset + int(R) - RoundToInt(z));
            PrintRun(left, top, z / 16, 1.0f);
        } else if (rune != 0) {
            font.DrawRuneText(rune, float(x) + pen, float(Top()), run.c_str(), colour, alpha, scale, factor, slant);
            pen += float(font.GetRuneTextWidth(run.c_str(), scale, factor));
        } else {
            PrintRun(Pixel(double(x) + Pixel(pen)), Top(), scale, factor);
            pen += font.GetTextWidthOrZero(run.c_str(), scale, nullptr, nullptr, factor);
        }
        run.clear();
    }

    void Icon(int code) {
        Flush();
        font.CallIcon(code, Pixel(double(x) + Pixel(pen) - 2), Pixel(double(y) + lineOffset + int(R) - 4), alpha, s + 4);
        pen += float(s + 3);
    }

    void Button(int glyph) {
        Flush();
        font.DrawButtonGlyph(std::clamp(glyph, 0, 15), float(x) + pen, float(Top()), float(s), alpha);
        pen += float(s);
    }

    void LineBreak() {
        Flush();
        lineOffset = Pixel(double(lineOffset) + (rubyRoom ? s + int(RubySize(float(s))) - 2 : s));
        pen = 0;
        ruby = 0;
    }

    void Char(const char* bytes, size_t n) {
        Append(bytes, n, [this] { Flush(); });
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
                s = TextSize(n);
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
            case 's': Icon(int(std::min<int64_t>(int64_t(n) + 10000, INT_MAX))); break;
            case 'D': case 'F': Flush(); break;
            case 'M': case 'V': case 'W': case 'f': case 'p': break;
            default: plat::Alert("hen na message\n"); break;
        }
    }
};

struct MessageMeasurer : RunBuffer {
    explicit MessageMeasurer(CFontMgr_V& f) : font(f) {}
    CFontMgr_V& font;
    float factor = 1;
    int s = 16;
    bool slant = false;
    int ruby = 0, rune = 0, lines = 1;
    float w = 0, widest = 0;

    void Flush() {
        if (run.empty()) return;
        if (ruby != 0) {
            // Ruby sits above the line and takes no width.
        } else if (rune != 0) {
            w += float(font.GetRuneTextWidth(run.c_str(), float(s) / 16, factor));
        } else {
            w += font.GetTextWidthOrZero(run.c_str(), float(s) / 16, nullptr, nullptr, factor);
            if (slant) w += float(s / 2);
        }
        run.clear();
    }

    void Code(int n, char letter) {
        Flush();  // every code ends the run, even where the drawer goes on with it
        switch (letter) {
            case 'I': case 's': case 'P': case 'B': w += float(s); break;
            case 'S': s = 2 * TextSize(n); break;
            case 'i': slant = true; break;
            case 'n': break;  // the slant stays on for the measure
            case 'r':
                rune = n;
                w = 0;
                break;
            case 'R': ruby = n; break;
            case 'C': case 'c': case 'E': case 'W': case 'F': case 'D': case 'V': case 'f': case 'M': case 'p': break;
            default: plat::Alert("hen na message\n"); break;
        }
    }

    void LineBreak() {
        Flush();
        widest = std::max(widest, w);
        w = 0;
        ++lines;
    }

    void Char(const char* bytes, size_t n) {
        Append(bytes, n, [this] { Flush(); });
    }
};

}  // namespace

uint32_t MessageColour(int n) { return kColours[(n >= 0 && n <= 10) ? n : 0]; }

int DrawMessage(CFontMgr_V& font, int x, int y, const char* text, int size, float alpha, float factor, int limit,
                int rubyRoom, uint32_t colour, int plain) {
    if (!text || limit < 0) return 0;
    MessageDrawer r(font);
    r.x = x;
    r.y = y;
    r.alpha = alpha;
    r.factor = factor;
    r.rubyRoom = rubyRoom != 0;
    r.plain = plain != 0;
    r.s = TextSize(size);
    r.colour = colour;
    r.R = r.rubyRoom ? RubySize(float(r.s)) : 2;
    ReadMarkup(text, std::min(std::strlen(text), size_t(limit)), r);
    return 1;
}

int MeasureMessage(CFontMgr_V& font, const char* text, int size, float factor, int* width, int* lines, int* lineHeight) {
    MessageMeasurer r(font);
    r.s = TextSize(size);
    r.factor = factor;
    if (text) ReadMarkup(text, std::strlen(text), r);
    r.widest = std::max(r.widest, r.w);
    const int w = Pixel(r.widest);
    if (width) *width = w;
    if (lines) *lines = r.lines;
    if (lineHeight) *lineHeight = int(std::min<int64_t>(int64_t(r.s) + int64_t(RubySize(float(r.s))) - 2, INT_MAX));
    return w;
}
