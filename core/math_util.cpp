/*
 * Draws random values, blends numbers, vectors and packed colours, wraps angles, and parses,
 * searches and formats text. Results return by value or through the caller's storage; the one
 * piece of state kept here is the parsers' per-thread error flag, while the random routines
 * advance the platform generator. Directions pass through the degree wrapping, and integer parsing
 * hands prefixed text to the hex parser. The double-byte routines step over a pair whole, so its
 * second byte is not taken for a character.
 */
#include "core/math_util.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "libmisc/libcpu.h"
#include "platform/random.h"

float RandomFloat() {
    uint32_t r0 = static_cast<uint32_t>(plat::Rand()) & 0xFFFFu;
    // The bound is drawn anew by every test, so each pass uses two numbers.
    for (int i = 0; i < (plat::Rand() & 7); ++i) plat::Rand();
    uint32_t r1 = static_cast<uint32_t>(plat::Rand()) & 0x7Fu;
    // Fills the 23 mantissa bits under the exponent of 1.0, giving a float in [1, 2); subtracting
    // 1 leaves [0, 1). With r1 = 0x40 and r0 = 0 the bits are 0x3FC00000, 1.5, and the result is
    // 0.5.
    uint32_t bits = ((r1 | 0x3F80u) << 16) | r0;
    return std::bit_cast<float>(bits) - 1.0f;
}

Vector4& RandomPointInBox(Vector4& out, const Vector4& a, const Vector4& b) {
    // Each axis takes its own draw in hundredths of the extent: a remainder of 50 gives the
    // midpoint, and 99 is the largest.
    float x = a.x + static_cast<float>(plat::Rand() % 100) * (b.x - a.x) / 100.0f;
    float y = a.y + static_cast<float>(plat::Rand() % 100) * (b.y - a.y) / 100.0f;
    float z = a.z + static_cast<float>(plat::Rand() % 100) * (b.z - a.z) / 100.0f;
    out.Set4(x, y, z, 1.0f);
    return out;
}

float PowInt(float x, int n) {
    // Negating in unsigned arithmetic keeps the most negative int valid. The loop then multiplies
    // in the squares whose bit is set: n = 5 (binary 101) gives x * x^4.
    uint32_t e = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    float result = 1.0f, base = x;
    while (e) {
        if (e & 1u) result *= base;
        base *= base;
        e >>= 1;
    }
    return n < 0 ? 1.0f / result : result;
}

float LerpCosine(float a, float b, float t) {
    const float pi = 3.1415927f;
    // The weight is (1 - cos(t * pi)) / 2, flat at both ends: t = 0.25 gives about 0.146, t = 0.5
    // gives 0.5.
    return a + (b - a) * ((std::cos(t * pi + pi) + 1.0f) * 0.5f);
}

int LerpInt(int a, int b, float t) {
    // Widened first, since the distance from -2000000000 to 2000000000 does not fit an int; the
    // unsigned sum below wraps back into range for the same reason.
    float span = static_cast<float>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
    int64_t step = mathdetail::TruncToInt64(t * span + 0.5f);
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(step)));
}

float InverseLerpClamped(float a, float b, float x) {
    // Equal bounds would divide by zero. The clamping expects a below b: for 10 and 20, x = 12
    // gives 0.2 and x = 25 gives 1.
    if (a == b) return 0.0f;
    float c = x < a ? a : x;
    if (b < c) c = b;
    return (c - a) / (b - a);
}

// out.w is left as it was; the temporaries let out be a or b.
Vector4& Lerp3(Vector4& out, const Vector4& a, const Vector4& b, float t) {
    float x = a.x + (b.x - a.x) * t;
    float y = a.y + (b.y - a.y) * t;
    float z = a.z + (b.z - a.z) * t;
    out.x = x;
    out.y = y;
    out.z = z;
    return out;
}

Vector4& HermiteInterpolate(Vector4& out, const Vector4& p0, const Vector4& t0, const Vector4& p1,
                            const Vector4& t1, float s) {
    float s2 = s * s, s3 = s2 * s;
    // h00 and h01 weight the end points and sum to 1; h10 and h11 weight the tangents and vanish
    // at both ends. At s = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h01 = 3.0f * s2 - 2.0f * s3;
    float h10 = s3 - 2.0f * s2 + s;
    float h11 = s3 - s2;
    Vector4 r(p0.x * h00 + p1.x * h01 + t0.x * h10 + t1.x * h11, p0.y * h00 + p1.y * h01 + t0.y * h10 + t1.y * h11,
              p0.z * h00 + p1.z * h01 + t0.z * h10 + t1.z * h11, p0.w * h00 + p1.w * h01 + t0.w * h10 + t1.w * h11);
    out = r;
    return out;
}

// The result lies in (-pi, pi]: the second loop also moves -pi itself, to +pi.
float WrapPi(float a) {
    const float pi = 3.14159265f;
    // Stepping a turn at a time never ends for these; far angles are reduced first.
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 1024.0f) a = std::fmod(a, 2.0f * pi);
    while (a > pi) a -= 2.0f * pi;
    while (a <= -pi) a += 2.0f * pi;
    return a;
}

float AngleDifference(float a, float b) {
    const float pi = 3.141593f, twoPi = 6.283186f;
    // Stepping a turn at a time never ends for these; far angles are reduced
    // first (the small ones keep the stepped result bit for bit).
    if (!std::isfinite(a) || !std::isfinite(b)) return 0.0f;
    if (std::fabs(a) > 1024.0f) a = std::fmod(a, twoPi);
    if (std::fabs(b) > 1024.0f) b = std::fmod(b, twoPi);
    while (a > pi) a -= twoPi;
    while (a < -pi) a += twoPi;
    while (b > pi) b -= twoPi;
    while (b < -pi) b += twoPi;
    // Both angles are now within a half turn of 0, but their difference may span nearly a full
    // one, so the neighbours a turn away compete. For a = 3 and b = -3 the candidates are 6,
    // 12.283 and -0.283, and the last wins. A tie keeps the plain difference.
    float e = a - b;
    float g = a + twoPi - b;
    if (std::fabs(g) < std::fabs(e)) e = g;
    float l = a - twoPi - b;
    if (std::fabs(l) < std::fabs(e)) e = l;
    return e;
}

// Rounding can push a computed sine just past 1, where std::asin gives NaN. A NaN input fails both
// tests and stays NaN.
float AsinClamped(float x) {
    if (x > 1.0f) return 1.5707964f;
    if (x < -1.0f) return -1.5707964f;
    return std::asin(x);
}

float AcosClamped(float x) {
    if (x > 1.0f) return 0.0f;
    if (x < -1.0f) return 3.141593f;
    return std::acos(x);
}

float CosAngleBetween(const Vector4& a, const Vector4& b) {
    float lens = a.Length3() * b.Length3();
    // A zero-length vector has no direction; it counts as parallel, cosine 1.
    if (lens == 0.0f) return 1.0f;
    return Dot3(a, b) / lens;
}

float DirectionDegrees(float a, float b) {
    float len = std::sqrt(a * a + b * b);
    if (len == 0.0f) return 0.0f;
    // acos covers only 0 to 180, so the sign of b picks the half: a = 0, b = -1 gives 90, then
    // 270. A tiny negative b can round to exactly 360, which the final wrapping turns into 0.
    float g = std::acos(a / len) * 57.29578f;
    if (b < 0.0f) g = 360.0f - g;
    return NormalizeDegrees(g);
}

// Passing y first puts 0 degrees along +y and 90 along +x.
float DirectionDegrees(const Vector4& v) { return DirectionDegrees(v.y, v.x); }

float DirectionDegrees(const Vector4& p, const Vector4& q) { return DirectionDegrees(q.y - p.y, q.x - p.x); }

float NormalizeDegrees(float x) {
    if (!std::isfinite(x)) return x;  // stepping would never end
    // Past this a step of 360 no longer changes the value at all.
    if (std::fabs(x) > 65536.0f) x = std::fmod(x, 360.0f);
    while (x >= 360.0f) x -= 360.0f;
    while (x < 0.0f) x += 360.0f;
    return x;
}

int NormalizeDegreesInt(int n) {
    if (n > 359) return n % 360;
    if (n < 0) {
        uint32_t m = 0u - static_cast<uint32_t>(n);  // -n without overflow
        // Subtracting 1 before the remainder makes multiples of 360 come out as 0: -360 gives 359
        // - 359 = 0, and -361 gives 359 - 0 = 359.
        return 359 - static_cast<int>((m - 1u) % 360u);
    }
    return n;
}

void RotateXZDegrees(float* v, float deg) {
    float r = deg * 0.0174533f;
    float c = mathdetail::CosF(r), s = mathdetail::SinF(r);
    // Both results are computed before either is stored, as each needs the old pair. A positive
    // angle turns +x towards +z.
    float x = v[0] * c - v[2] * s;
    float z = v[2] * c + v[0] * s;
    v[0] = x;
    v[2] = z;
}

void RotateXYDegrees(float* v, float deg) {
    float r = deg * 0.0174533f;
    float c = mathdetail::CosF(r), s = mathdetail::SinF(r);
    float x = v[0] * c - v[1] * s;
    float y = v[1] * c + v[0] * s;
    v[0] = x;
    v[1] = y;
}

namespace {

inline float Channel(uint32_t colour, int i) { return static_cast<float>((colour >> (8 * i)) & 0xFFu); }

}  // namespace

uint32_t LerpColor(uint32_t a, uint32_t b, float t) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        // t is expected in 0..1; the mask below keeps an outside value from spilling into the next
        // channel, but wraps it.
        int32_t c = mathdetail::TruncToInt((1.0f - t) * Channel(a, i) + t * Channel(b, i));
        r |= (static_cast<uint32_t>(c) & 0xFFu) << (8 * i);
    }
    return r;
}

uint32_t LerpColorModulated(uint32_t a, uint32_t b, float t) {
    uint32_t r = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        float ca = Channel(a, i);
        // Blends from a towards the product a * b / 255: channels 200 and 128 with t = 1 give 100.
        // The top bytes of both inputs are ignored and the result's is 0xFF.
        int32_t c = mathdetail::TruncToInt(t * (ca / 255.0f * Channel(b, i)) + (1.0f - t) * ca);
        r |= (static_cast<uint32_t>(c) & 0xFFu) << (8 * i);
    }
    return r;
}

// Tells a parsed 0 from a failure; the next parse on the same thread overwrites it.
thread_local int32_t ParseErrorFlag = 0;

int32_t ParseHex(const char* text) {
    uint32_t value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        char ch = *p;
        uint32_t d;
        if (ch >= '0' && ch <= '9')
            d = static_cast<uint32_t>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            d = static_cast<uint32_t>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            d = static_cast<uint32_t>(ch - 'a' + 10);
        else
            break;
        // Beyond eight digits the leading ones are shifted out, and FFFFFFFF comes back as -1.
        value = (value << 4) | d;
        ++digits;
    }
    if (digits == 0) {
        ParseErrorFlag = -1;
        return 0;
    }
    ParseErrorFlag = 0;
    return static_cast<int32_t>(value);
}

int32_t ParseInteger(const char* text) {
    ParseErrorFlag = 0;
    const char* p = text;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') {
        ParseErrorFlag = -1;
        return 0;
    }
    // text[2] is read only once text[1] is known not to be the terminator. "0x1F" gives 31; a bare
    // "0x" falls through to the decimal path and gives 0.
    if (text[1] != '\0' && text[2] != '\0' && (text[1] == 'x' || text[1] == 'X')) return ParseHex(text + 2);
    // atoi of the whole text, saturated to the 32-bit range.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

const char* StrChrDB(const char* text, int c) {
    for (const char* p = text; *p; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (IsDoubleByteLead(ch)) {
            // A lead byte with no partner ends the search, since skipping two would pass the
            // terminator.
            if (p[1] == '\0') return nullptr;
            ++p;
            continue;
        }
        if (ch == static_cast<unsigned char>(c)) return p;
    }
    return nullptr;
}

const char* StrStrDB(const char* text, const char* pattern) {
    size_t n = std::strlen(pattern);
    for (const char* p = text;; ++p) {
        // Tested before the terminator check, so an empty pattern matches at once, even in empty
        // text.
        if (std::strncmp(p, pattern, n) == 0) return p;
        if (*p == '\0') return nullptr;
        if (IsDoubleByteLead(static_cast<unsigned char>(*p))) {
            if (p[1] == '\0') return nullptr;
            ++p;
        }
    }
}

// The list must end with a null pointer; among duplicates the first index is returned.
int FindStringInList(const char* text, const char* const* list) {
    for (int i = 0; list[i]; ++i)
        if (list[i][0] == text[0] && std::strcmp(list[i], text) == 0) return i;
    return -1;
}

// Text is cut at 511 bytes before widening, and a single byte can become two, so out needs up to
// 1023 bytes with the terminator. The return value counts bytes, not characters.
int FormatFullWidth(char* out, const char* format, ...) {
    char work[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(work, sizeof work, format, args);
    va_end(args);
    if (n < 0) work[0] = '\0';
    int len = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(work); *p; ++p) {
        unsigned char ch = *p;
        if (IsDoubleByteLead(ch)) {
            out[len++] = static_cast<char>(ch);
            if (p[1] == '\0') break;
            out[len++] = static_cast<char>(*++p);
        } else if (ch == ' ') {
            out[len++] = static_cast<char>(0xA1);
            out[len++] = static_cast<char>(0xA1);
        } else if (ch == '-') {
            out[len++] = static_cast<char>(0xA3);
            out[len++] = static_cast<char>(0xAD);
        } else if (ch == '.') {
            out[len++] = static_cast<char>(0xA3);
            out[len++] = static_cast<char>(0xAE);
        } else if (ch >= '0' && ch <= '9') {
            out[len++] = static_cast<char>(0xA3);
            // '7' becomes 0xA3 0xB7.
            out[len++] = static_cast<char>(0xB0 + (ch - '0'));
        } else {
            out[len++] = static_cast<char>(ch);
        }
    }
    out[len] = '\0';
    return len;
}

// The pointer is passed by value, so the caller's copy still holds the old address afterwards.
void FreeIfNotNull(void* p) {
    if (p) CoreFree(p);
}
