// Mark-up messages against a recording font manager: what is printed, where,
// in which colour and with which operation, and the measure of layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/font_mgr.h"
#include "platform/alert.h"

namespace {

struct Call {
    std::string op, text;
    int x = 0, y = 0;
    uint32_t colour = 0;
    float scale = 0;
    int slant = 0;
    bool operator==(const Call& o) const {
        return op == o.op && text == o.text && x == o.x && y == o.y && colour == o.colour && scale == o.scale &&
               slant == o.slant;
    }
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << c.op << "(" << c.text << " @" << c.x << "," << c.y << " #" << std::hex << c.colour << std::dec
              << " s" << c.scale << " sl" << c.slant << ")";
}

// Widths as the bitmap font gives them (8 per ASCII byte at scale 1), drawing recorded.
class RecordingFont : public CFontMgr_V {
public:
    std::vector<Call> calls;
    int Print(int x, int y, const char* t, int, int, int, int, uint32_t colour, float, float, float scale, float,
              int slant) override {
        calls.push_back({"print", t, x, y, colour, scale, slant});
        return 0;
    }
    int PrintShadow(int x, int y, const char* t, int, int, int, int, uint32_t colour, float, float, float scale,
                    float, int slant) override {
        calls.push_back({"shadow", t, x, y, colour, scale, slant});
        return 0;
    }
    int PrintOutlined(int x, int y, const char* t, int, int, int, int, uint32_t colour, float, float, float scale,
                      float, int slant, bool white) override {
        calls.push_back({white ? "white-edge" : "black-edge", t, x, y, colour, scale, slant});
        return 0;
    }
    float GetTextWidth(const char* t, float scaleY, int*, int*, float scaleX) override {
        float w = 0;
        for (const char* p = t; *p; ++p) w += (static_cast<unsigned char>(*p) >= 0x80) ? 8 : 8;
        return w * scaleY * scaleX;
    }
    int DrawRuneText(int mode, float x, float y, const char* t, uint32_t colour, float, float scale, float, int) override {
        calls.push_back({"rune" + std::to_string(mode), t, int(x), int(y), colour, scale, 0});
        return 0;
    }
    int GetRuneTextWidth(const char* t, float scale, float factor) override {
        return int(factor * 16 * scale * float(std::strlen(t)) * 0.7f);
    }
    void DrawButtonGlyph(int g, float x, float y, float size, float) override {
        calls.push_back({"button", std::to_string(g), int(x), int(y), 0, size, 0});
    }
    void CallIcon(int code, int x, int y, float, int size) override {
        calls.push_back({"icon", std::to_string(code), x, y, 0, float(size), 0});
    }
};

std::vector<Call> Draw(const char* text, int limit = 1000, int rubyRoom = 0, int plain = 1, RecordingFont* f = nullptr) {
    RecordingFont local;
    RecordingFont& font = f ? *f : local;
    DrawMessage(font, 100, 50, text, 16, 1.0f, 1.0f, limit, rubyRoom, 0xFFFFFFFFu, plain);
    return font.calls;
}

TEST(Message, CodesTable) {
    struct Case {
        const char* text;
        std::vector<Call> calls;
    } cases[] = {
        {"#4Cabc#0Cd", {{"print", "abc", 100, 50, 0xFF77FF77u, 1, 0}, {"print", "d", 124, 50, 0xFFFFFFFFu, 1, 0}}},
        // Same colour at #8C: one run, drawn with the black edge of index 8.
        {"#7Cabc#8Cdef", {{"black-edge", "abcdef", 100, 50, 0xFFAFBFFFu, 1, 0}}},
        {"#9Cab", {{"white-edge", "ab", 100, 50, 0xFF3F3FCFu, 1, 0}}},
        {"#12Sabc", {{"print", "abc", 100, 50, 0xFFFFFFFFu, 0.75f, 0}}},
        {"abc#12S", {{"print", "abc", 100, 50, 0xFFFFFFFFu, 0.75f, 0}}},  // S does not draw the run
        {"#999cA#900cB", {{"print", "A", 100, 50, 0xFFFFFFFFu, 1, 0}, {"print", "B", 108, 50, 0xFFFF0000u, 1, 0}}},
        {"#1Eab#2Ecd", {{"black-edge", "ab", 100, 50, 0xFFFFFFFFu, 1, 0}, {"white-edge", "cd", 116, 50, 0xFFFFFFFFu, 1, 0}}},
        {"ab#3Pc", {{"print", "ab", 100, 50, 0xFFFFFFFFu, 1, 0}, {"button", "3", 116, 50, 0, 16, 0}, {"print", "c", 132, 50, 0xFFFFFFFFu, 1, 0}}},
        {"#99P", {{"button", "15", 100, 50, 0, 16, 0}}},  // clamped to the 16-entry table
        {"a\nb\\nc", {{"print", "a", 100, 50, 0xFFFFFFFFu, 1, 0}, {"print", "b", 100, 66, 0xFFFFFFFFu, 1, 0},
                      {"print", "c", 100, 82, 0xFFFFFFFFu, 1, 0}}},
        {"a#5Ib", {{"print", "a", 100, 50, 0xFFFFFFFFu, 1, 0}, {"icon", "5", 106, 48, 0, 20, 0}, {"print", "b", 127, 50, 0xFFFFFFFFu, 1, 0}}},
        {"#7s", {{"icon", "10007", 98, 48, 0, 20, 0}}},
        {"ab#1ic#1nd", {{"print", "ab", 100, 50, 0xFFFFFFFFu, 1, 0}, {"print", "c", 116, 50, 0xFFFFFFFFu, 1, 8},
                        {"print", "d", 124, 50, 0xFFFFFFFFu, 1, 0}}},
        {"#2rAb#0rc", {{"rune2", "Ab", 100, 50, 0xFFFFFFFFu, 1, 0}, {"print", "c", 122, 50, 0xFFFFFFFFu, 1, 0}}},
        {"#3M#4V#5W#6f#7pab", {{"print", "ab", 100, 50, 0xFFFFFFFFu, 1, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Draw(c.text), c.calls) << c.text;
}

TEST(Message, ButtonCodeUsesTheTableAndShadowIsTheDefault) {
    RecordingFont f;
    f.ButtonGlyphTable()[3] = 9;
    DrawMessage(f, 0, 0, "#3Bx", 16, 1.0f, 1.0f, 100, 0, 0xFFFFFFFFu, 0);
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[0].text, "9");
    EXPECT_EQ(f.calls[1].op, "shadow");
}

TEST(Message, RubyIsCentredOverItsColumnsAndLimitStopsReading) {
    // Two double-byte characters, then ruby over their four columns.
    const auto calls = Draw("\xB0\xA1\xB0\xA1#4Rxy#0Rz");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "\xB0\xA1\xB0\xA1");
    // Ruby size 10.4: width 16 x 10.4 / 16 = 10.4; left = 100 + 32 - trunc(5.2 + 0.5 + 16) = 111.
    EXPECT_EQ(calls[1].x, 111);
    EXPECT_EQ(calls[1].y, 50 + 2 - 10);
    EXPECT_FLOAT_EQ(calls[1].scale, 10.4f / 16);
    EXPECT_EQ(calls[2].x, 132);  // the ruby did not move the pen
    // A limit of 5 on ab#4Ccd draws ab and consumes #4C.
    EXPECT_EQ(Draw("ab#4Ccd", 5), (std::vector<Call>{{"print", "ab", 100, 50, 0xFFFFFFFFu, 1, 0}}));
    RecordingFont f;
    EXPECT_EQ(DrawMessage(f, 0, 0, "ab", 16, 1, 1, -1, 0, 0, 1), 0);
    EXPECT_EQ(DrawMessage(f, 0, 0, nullptr, 16, 1, 1, 9, 0, 0, 1), 0);
}

TEST(Message, UnknownCodeAlertsOnceAndReadingGoesOn) {
    plat::AlertSink sink;
    const auto calls = Draw("ab#xcd");
    EXPECT_EQ(sink.CountOf("hen na message\n"), 1u);
    // The skipped code letter does not end the run.
    EXPECT_EQ(calls, (std::vector<Call>{{"print", "abcd", 100, 50, 0xFFFFFFFFu, 1, 0}}));
}

TEST(Message, LongRunsArePrintedInPieces) {
    const std::string text(600, 'a');
    const auto calls = Draw(text.c_str());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text.size(), 255u);
    EXPECT_EQ(calls[2].x, 100 + 510 * 8);
}

TEST(Message, MeasureKeepsItsOwnRules) {
    // Widths at 8 units a byte; runes 16 x 0.7 a character.
    struct Case {
        const char* text;
        int size;
        float factor;
        int width, lines, lineHeight;
    } cases[] = {
        {"abc", 16, 1, 24, 1, 24},
        {"abcd", 16, 0.5f, 16, 1, 24},
        {"#12Sabc", 16, 1, 36, 1, 24 + 15 - 2},  // S counts double: drawn at 12, measured at 24
        {"abc#12S", 16, 1, 24, 1, 37},           // the run is measured at the code
        {"#10Sa\nb", 16, 1, 10, 2, 20 + 13 - 2},
        {"a#3Pb", 16, 1, 32, 1, 24},
        {"a#3Bb", 16, 1, 32, 1, 24},
        {"a#5Ib", 16, 1, 32, 1, 24},  // icons count the size (drawn 3 wider)
        {"a#5sb", 16, 1, 32, 1, 24},
        {"#8Sa#2Ib", 12, 1, 32, 1, 24},
        {"ab#1icd#1nef", 16, 1, 64, 1, 24},  // half a size per slanted run; n does not end it
        {"#1ia\nbc", 16, 1, 24, 2, 24},
        {"ab#2rABC", 16, 1, 33, 1, 24},    // a rune code starts the width again
        {"#2rAB#0rcd", 16, 1, 16, 1, 24},
        {"x#4Ryy#0Rz", 16, 1, 16, 1, 24},  // ruby takes no width
        {"#2Rab\ncd", 16, 1, 0, 2, 24},   // and a line break does not end it
        {"#4Cab#7Ccd#1Eef#900cgh#3M#4D", 16, 1, 64, 1, 24},
        {"ab\ncdef\nx", 16, 1, 32, 3, 24},
        {"", 12, 1, 0, 1, 12 + 9 - 2},
    };
    for (const Case& c : cases) {
        RecordingFont f;
        int w = -1, lines = 0, lineHeight = 0;
        EXPECT_EQ(MeasureMessage(f, c.text, c.size, c.factor, &w, &lines, &lineHeight), c.width) << c.text;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(lines, c.lines) << c.text;
        EXPECT_EQ(lineHeight, c.lineHeight) << c.text;
    }
    plat::AlertSink sink;
    RecordingFont f;
    EXPECT_EQ(MeasureMessage(f, "ab#xcd", 16, 1.0f, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(sink.CountOf("hen na message\n"), 1u);
    EXPECT_EQ(MeasureMessage(f, nullptr, 16, 1.0f, nullptr, nullptr, nullptr), 0);
}

}  // namespace
