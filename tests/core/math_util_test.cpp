/*
 * Checks scalar maths helpers, number parsing and text with two-byte characters, largely through
 * tables of inputs and expected results. Random results are repeatable because SeededGenerator
 * sets the generator for one scope, and the expected values then follow from known draws. Angle
 * cases include huge and infinite inputs, which must still give a bounded result. Parsing reports
 * failure through ParseErrorFlag, which the next parse on the same thread rewrites, so it has to
 * be read at once.
 */
#include <cmath>
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "core/math_util.h"
#include "platform/random.h"

namespace {

// Restores the calling thread's generator after a test seeds it.
class SeededGenerator {
public:
    // The initialiser runs before the body, so saved_ holds the state from before the reseeding.
    // The object must stay in scope for as long as the seeded draws are needed.
    explicit SeededGenerator(uint32_t seed) : saved_(plat::RandState()) { plat::SeedRand(seed); }
    ~SeededGenerator() { plat::SeedRand(saved_); }

private:
    uint32_t saved_;
};

TEST(RoundToInt, HalvesAwayFromZero) {
    struct Case {
        float in;
        int out;
    };
    // A half is added away from zero and the fraction is then dropped: -0.5 becomes -1.0 and gives
    // -1, while 2.4999 becomes 2.9999 and gives 2.
    const Case cases[] = {{2.5f, 3},   {-2.5f, -3}, {2.4999f, 2},       {-0.4f, 0},
                          {0.0f, 0},   {-0.5f, -1}, {0.49999997f, 1},  // the float sum rounds up to 1.0
                          {1e10f, INT_MIN}};                             // out of range: the processor's value
    for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

TEST(RandomFloat, BuildsTheFloatFromThreeDraws) {
    {
        // The generator's next outputs here are 0x1234, 7968 (7968 & 7 = 0) and
        // 14293 (& 0x7F = 0x55).
        SeededGenerator g(0x594B5DAFu);
        // The first draw fills the low bits and the last supplies seven bits from bit 16 up:
        // 0x3F800000 + 0x550000 + 0x1234 = 0x3FD51234. Such a float lies from 1 up to 2, hence the
        // subtraction.
        EXPECT_EQ(RandomFloat(), std::bit_cast<float>(0x3FD51234u) - 1.0f);
    }
    {
        // Seed 1: 41, then the skip loop tests 18467, 26500, 15724, 29358,
        // 24464 (& 7 = 0) and discards four; r1 = 5705.
        SeededGenerator g(1);
        EXPECT_EQ(RandomFloat(), std::bit_cast<float>(0x3FC90029u) - 1.0f);
        // The count is one first draw, five tested, four discarded after failed tests and one
        // last: 1 + 5 + 4 + 1 = 11.
        EXPECT_EQ(plat::Rand(), 28145);  // exactly eleven draws were used
    }
    SeededGenerator g(12345);
    for (int i = 0; i < 20000; ++i) {
        float f = RandomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 0.99609363f);
    }
}

TEST(RandomFloat, PointInBoxUsesOneDrawPerAxis) {
    SeededGenerator g(1);  // 41, 18467, 6334
    Vector4 out;
    // Each draw is taken modulo 100 as a percentage of the side: 18467 gives 67, so y = 10 + 0.67
    // * 10 = 16.7, and 6334 gives 34, so z = -100 + 0.34 * 200 = -32.
    RandomPointInBox(out, Vector4(0, 10, -100), Vector4(100, 20, 100));
    EXPECT_FLOAT_EQ(out.x, 41.0f);
    EXPECT_FLOAT_EQ(out.y, 16.7f);
    EXPECT_FLOAT_EQ(out.z, -32.0f);
    EXPECT_EQ(out.w, 1.0f);
}

TEST(AngleDifference, ShortestSignedDifference) {
    struct Case {
        float a, b, expected;
    };
    // In the first case 3 - (-3) = 6 is more than half a turn, so one turn of 6.283186 comes off
    // and leaves -0.283186.
    const Case cases[] = {
        {3.0f, -3.0f, 3.0f - 6.283186f + 3.0f},  // across the seam
        {7.0f, 0.0f, 7.0f - 6.283186f},          // a wrapped first
        {0.5f, 0.25f, 0.25f},
        {-3.0f, 3.0f, -3.0f + 6.283186f - 3.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(AngleDifference(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(Degrees, NormaliseAndDirection) {
    struct IntCase {
        int in, out;
    };
    // INT_MIN leaves a remainder of -128, and -128 + 360 = 232. Negating the input first would
    // overflow.
    const IntCase ints[] = {{-1, 359}, {-360, 0}, {720, 0}, {359, 359}, {361, 1}, {-361, 359}, {INT_MIN, 232}};
    for (const auto& c : ints) EXPECT_EQ(NormalizeDegreesInt(c.in), c.out) << c.in;
    EXPECT_FLOAT_EQ(NormalizeDegrees(-30.0f), 330.0f);
    EXPECT_FLOAT_EQ(NormalizeDegrees(725.0f), 5.0f);
    // Far and infinite angles end (stepping a turn at a time would not).
    for (float far : {1e10f, -1e10f, 3.4e38f, 1e6f + 30.0f}) {
        const float n = NormalizeDegrees(far);
        EXPECT_TRUE(n >= 0.0f && n < 360.0f) << far;
    }
    EXPECT_NEAR(NormalizeDegrees(1e6f + 30.0f), std::fmod(1e6f + 30.0f, 360.0f), 1e-3f);
    for (float far : {1e10f, -1e10f, 3.4e38f}) {
        const float d = AngleDifference(far, 0.0f);
        EXPECT_TRUE(d >= -3.2f && d <= 3.2f) << far;
    }
    EXPECT_EQ(AngleDifference(INFINITY, 0.0f), 0.0f);
    EXPECT_EQ(AngleDifference(1.0f, -INFINITY), 0.0f);
    EXPECT_NEAR(AngleDifference(2000.0f, 0.0f), std::remainder(2000.0, 2 * 3.141593), 1e-3f);

    struct DirCase {
        float a, b, degrees;
    };
    const DirCase dirs[] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {0, 0, 0}};
    for (const auto& c : dirs) EXPECT_NEAR(DirectionDegrees(c.a, c.b), c.degrees, 1e-3f) << c.a << "," << c.b;
    // From +y toward +x.
    EXPECT_NEAR(DirectionDegrees(Vector4(1, 0, 0)), 90.0f, 1e-3f);
    // The direction runs from the first point to the second, (0, -1), which is opposite to +y.
    // Swapped points would give 0.
    EXPECT_NEAR(DirectionDegrees(Vector4(1, 1, 0), Vector4(1, 0, 0)), 180.0f, 1e-3f);

    float v[3] = {1, 7, 0};
    RotateXZDegrees(v, 90.0f);
    EXPECT_NEAR(v[0], 0.0f, 1e-5f);
    EXPECT_NEAR(v[2], 1.0f, 1e-5f);
    EXPECT_EQ(v[1], 7.0f);
}

TEST(ScalarHelpers, InterpolationAndClamps) {
    // The half is added whatever the sign, so -2.5 becomes -2 here, while RoundToInt takes it to
    // -3.
    EXPECT_EQ(LerpInt(10, 5, 0.5f), 8);  // 10 + trunc(-2.5 + 0.5)
    EXPECT_EQ(LerpInt(0, 10, 0.25f), 3);
    EXPECT_FLOAT_EQ(InverseLerpClamped(2, 2, 5), 0.0f);
    EXPECT_FLOAT_EQ(InverseLerpClamped(0, 4, 9), 1.0f);
    EXPECT_FLOAT_EQ(InverseLerpClamped(0, 4, -1), 0.0f);
    EXPECT_FLOAT_EQ(InverseLerpClamped(0, 4, 1), 0.25f);
    EXPECT_FLOAT_EQ(LerpCosine(2, 4, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(LerpCosine(2, 4, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(PowInt(2, 10), 1024.0f);
    EXPECT_FLOAT_EQ(PowInt(2, -2), 0.25f);
    EXPECT_FLOAT_EQ(PowInt(5, 0), 1.0f);
    EXPECT_FLOAT_EQ(AsinClamped(2), 1.5707964f);
    EXPECT_FLOAT_EQ(AcosClamped(-2), 3.141593f);
    // A zero vector has no direction, and the result is then 1, the same as for parallel vectors.
    EXPECT_FLOAT_EQ(CosAngleBetween(Vector4(), Vector4(1, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(CosAngleBetween(Vector4(2, 0, 0), Vector4(0, 0, 3)), 0.0f);

    Vector4 out(0, 0, 0, 9), h;
    Lerp3(out, Vector4(0, 0, 0, 0), Vector4(2, 4, 6, 8), 0.5f);
    EXPECT_EQ(out.y, 2.0f);
    EXPECT_EQ(out.w, 9.0f);
    const Vector4 p0(1, 2, 3, 4), p1(5, 6, 7, 8), t0(1, 0, 0, 0), t1(0, 1, 0, 0);
    // Unlike Lerp3, which leaves w alone, this also interpolates w. At 0 and 1 the tangents have
    // no weight, so the end points come back exactly.
    HermiteInterpolate(h, p0, t0, p1, t1, 0.0f);
    EXPECT_EQ(h.w, 4.0f);
    HermiteInterpolate(h, p0, t0, p1, t1, 1.0f);
    EXPECT_EQ(h.x, 5.0f);
    EXPECT_EQ(h.w, 8.0f);
}

TEST(ScalarHelpers, ColourBlends) {
    EXPECT_EQ(LerpColor(0x00000000u, 0xFF8040C8u, 0.5f), 0x7F402064u);
    EXPECT_EQ(LerpColor(0x11223344u, 0xFFFFFFFFu, 0.0f), 0x11223344u);
    // Channels 0-2 move toward a modulated by b; channel 3 is always 255.
    EXPECT_EQ(LerpColorModulated(0x00FFFFFFu, 0x00000080u, 1.0f), 0xFF000080u);
    EXPECT_EQ(LerpColorModulated(0x00FFFFFFu, 0x00000080u, 0.0f), 0xFFFFFFFFu);
}

TEST(Parsing, IntegersAndHexSetTheErrorFlag) {
    struct Case {
        const char* text;
        int32_t value;
        int32_t flag;
    };
    const Case cases[] = {
        {"0x1F", 31, 0},      {"-12", -12, 0}, {"x12", 0, -1}, {"1x5", 5, 0},  // the second character decides
        {"-0x10", 0, 0},                                                    // atoi stops at the x
        {"", 0, -1},          {"-", 0, -1},    {"+5", 0, -1},  {"0x", 0, 0},
        {"0xzz", 0, -1},      {"99999999999", INT32_MAX, 0},   {"42abc", 42, 0},
    };
    for (const auto& c : cases) {
        // The flag starts at 7, a value no case expects, so a successful parse must clear it just
        // as a failed one must set it.
        ParseErrorFlag = 7;
        EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
        EXPECT_EQ(ParseErrorFlag, c.flag) << c.text;
    }
    EXPECT_EQ(ParseHex("zz"), 0);
    EXPECT_EQ(ParseErrorFlag, -1);
    EXPECT_EQ(ParseHex("ff rest"), 255);
    EXPECT_EQ(ParseErrorFlag, 0);
    EXPECT_EQ(ParseHex("DeadBeef"), static_cast<int32_t>(0xDEADBEEFu));
}

// The flag is read right after the call; a parse on another thread must not
// change what this thread sees.
TEST(ParsingThreads, ErrorFlagBelongsToTheParsingThread) {
    // Each worker counts mismatches in its own integer, and the test reads the counts only after
    // join, so the threads share nothing but the code under test.
    auto worker = [](const char* text, int32_t flag, int* mismatches) {
        for (int i = 0; i < 20000; ++i) {
            ParseInteger(text);
            if (ParseErrorFlag != flag) ++*mismatches;
        }
    };
    int goodMismatches = 0, badMismatches = 0;
    std::thread good(worker, "123", 0, &goodMismatches);
    std::thread bad(worker, "x", -1, &badMismatches);
    good.join();
    bad.join();
    EXPECT_EQ(goodMismatches, 0);
    EXPECT_EQ(badMismatches, 0);
}

TEST(DoubleByteText, ScanningStepsOverTwoByteCharacters) {
    // 0x81 0x5C is one character whose second byte looks like a backslash.
    const char text[] = "\x81\x5C" "a\\b";
    EXPECT_EQ(StrChrDB(text, '\\'), text + 3);
    EXPECT_EQ(StrChrDB(text, 'z'), nullptr);
    EXPECT_EQ(StrChrDB("\x81", '\\'), nullptr);  // a lead byte at the end stops the scan
    EXPECT_EQ(StrStrDB(text, "\\b"), text + 3);
    // The literal is split because a hex escape would take the following a as another digit. The
    // first a is the second byte of a character, so the match must be at offset 2.
    const char pair[] = "\x81\x61" "a";
    EXPECT_EQ(StrStrDB(pair, "a"), pair + 2);
    EXPECT_EQ(StrStrDB(pair, "q"), nullptr);

    // The null entry ends the search. The whole string must match, since alpha is only the start
    // of alphabet.
    const char* const list[] = {"alpha", "beta", "alphabet", nullptr};
    EXPECT_EQ(FindStringInList("alphabet", list), 2);
    EXPECT_EQ(FindStringInList("gamma", list), -1);
    EXPECT_TRUE(IsDoubleByteLead(0x80));
    EXPECT_FALSE(IsDoubleByteLead(0x7F));
}

TEST(DoubleByteText, FullWidthFormatting) {
    char out[kFullWidthMax];
    // Each character becomes 0xA3 and its code plus 0x80, so '-' (0x2D) gives 0xA3 0xAD. The
    // result 8 counts bytes without the terminator, which the 9-byte comparison includes.
    EXPECT_EQ(FormatFullWidth(out, "%.1f", -1.5), 8);
    EXPECT_EQ(std::memcmp(out, "\xA3\xAD\xA3\xB1\xA3\xAE\xA3\xB5", 9), 0);

    EXPECT_EQ(FormatFullWidth(out, "%s", ""), 0);
    EXPECT_EQ(out[0], '\0');

    // Other bytes and whole two-byte characters pass through.
    EXPECT_EQ(FormatFullWidth(out, "a%s %d", "\xB0\xA1", 7), 7);
    EXPECT_EQ(std::memcmp(out, "a\xB0\xA1\xA1\xA1\xA3\xB7", 8), 0);

    // A long text is cut at the work buffer instead of overrunning.
    std::string longText(2000, '9');
    // The text is cut to 511 characters and each digit then doubles to two bytes, so out needs
    // room for 1022 bytes and a terminator.
    EXPECT_EQ(FormatFullWidth(out, "%s", longText.c_str()), 2 * 511);
}

}  // namespace
