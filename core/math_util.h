#pragma once
// Scalar, random, colour and text helpers.
#include <cstdint>
#include <cstring>

#include "core/math_vector.h"

// Halves away from zero; the sum is rounded to a float before truncation.
inline int RoundToInt(float x) {
    return mathdetail::TruncToInt(x >= 0.0f ? x + 0.5f : x - 0.5f);
}

// A float in [0, 0.99609363] from the engine's generator (plat::Rand).
float RandomFloat();
// Each of x, y, z: a + (rand mod 100) * (b - a) / 100; out.w = 1.
Vector4& RandomPointInBox(Vector4& out, const Vector4& a, const Vector4& b);
inline float InvSqrt(float x) { return 1.0f / std::sqrt(x); }
inline float Distance2D(float x0, float y0, float x1, float y1) {
    float dx = x1 - x0, dy = y1 - y0;
    return std::sqrt(dx * dx + dy * dy);
}
float PowInt(float x, int n);

// Interpolation: t = 0 gives a, t = 1 gives b.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
float LerpCosine(float a, float b, float t);
int LerpInt(int a, int b, float t);
float InverseLerpClamped(float a, float b, float x);
Vector4& Lerp3(Vector4& out, const Vector4& a, const Vector4& b, float t);
Vector4& HermiteInterpolate(Vector4& out, const Vector4& p0, const Vector4& t0, const Vector4& p1,
                            const Vector4& t1, float s);

// Angles.
// The signed difference a - b brought into one turn; 0 when either is not finite.
float AngleDifference(float a, float b);
// a wrapped into (-pi, pi]; a non-finite angle gives 0.
float WrapPi(float a);
float AsinClamped(float x);
float AcosClamped(float x);
float CosAngleBetween(const Vector4& a, const Vector4& b);
// Degrees in [0, 360) from +y toward +x: a is the y part, b the x part.
float DirectionDegrees(float a, float b);
float DirectionDegrees(const Vector4& v);
float DirectionDegrees(const Vector4& p, const Vector4& q);
float NormalizeDegrees(float x);
int NormalizeDegreesInt(int n);
// On a float triple.
void RotateXZDegrees(float* v, float deg);
void RotateXYDegrees(float* v, float deg);

// 32-bit colours of four 8-bit channels.
uint32_t LerpColor(uint32_t a, uint32_t b, float t);
uint32_t LerpColorModulated(uint32_t a, uint32_t b, float t);

// 0 after a successful parse, -1 after a failed one. Kept per thread: callers
// read it right after the call on the same thread.
extern thread_local int32_t ParseErrorFlag;
int32_t ParseInteger(const char* text);
int32_t ParseHex(const char* text);

// Double-byte text: a byte of 0x80 or more starts a two-byte character.
inline bool IsDoubleByteLead(unsigned char c) { return (c & 0x80) != 0; }
const char* StrChrDB(const char* text, int c);
const char* StrStrDB(const char* text, const char* pattern);
// Index in a null-terminated list, -1 when absent.
int FindStringInList(const char* text, const char* const* list);

// Formats (at most 511 bytes) and copies to out with spaces, '-', '.' and
// digits turned into code page 936 full-width characters. out must hold
// kFullWidthMax bytes. Returns the length written.
constexpr int kFullWidthMax = 2 * 511 + 1;
int FormatFullWidth(char* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void FreeIfNotNull(void* p);

// Four 32-bit words into a record.
inline void SetWords4(void* record, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t words[4] = {a, b, c, d};
    std::memcpy(record, words, sizeof words);
}
inline void CopyWords4(void* record, const void* source) {
    std::memmove(record, source, 4 * sizeof(uint32_t));
}
