#pragma once
// Vectors of the z-up world: Vector4 (x, y, z, w) and Vector2 (x, y).
// Component arithmetic raises the alert "nan" once for every tested component
// that is not a number; Yes returns with the result already stored.
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct Quaternion;
struct Matrix4;
struct BoundingBox;
struct Vector2;

namespace mathdetail {

// Cold path of the not-a-number tests: one alert with message for every
// element of values (in order) that is not a number.
[[gnu::cold, gnu::noinline]] void ReportNotANumber(const char* message, const float* values, int count);

inline bool AnyNan4(float a, float b, float c, float d) {
    // Bitwise or keeps the common case to one branch.
    return (a != a) | (b != b) | (c != c) | (d != d);
}

// Float to int truncation toward zero. Values outside the int range (and
// not-a-number) give INT32_MIN, as the processor's own conversion does,
// instead of undefined behaviour.
inline int32_t TruncToInt(float v) {
#if defined(__SSE2__)
    return _mm_cvttss_si32(_mm_set_ss(v));
#else
    if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
#endif
}

inline int64_t TruncToInt64(float v) {
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvttss_si64(_mm_set_ss(v));
#else
    if (!(v > -9.2233730e18f && v < 9.2233720e18f)) return INT64_MIN;
    return static_cast<int64_t>(v);
#endif
}

// cos and sin of a float angle, each rounded to a float.
inline float CosF(float a) { return static_cast<float>(std::cos(static_cast<double>(a))); }
inline float SinF(float a) { return static_cast<float>(std::sin(static_cast<double>(a))); }

}  // namespace mathdetail

// Angle of the direction (b, a): measured from the +b axis toward the +a axis.
inline float AngleOf(float a, float b) {
    if (std::fabs(b) < 0.0001f) return std::atan2(a, b);
    float r = std::atan(a / b);
    if (b < 0.0f) {
        if (a >= 0.0f)
            r += 3.141593f;
        else
            r -= 3.141593f;
    }
    return r;
}

struct Vector4 {
    float x, y, z, w;

    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vector4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

    // Construction and assignment.
    Vector4& Clear() {
        x = y = z = w = 0.0f;
        return *this;
    }
    Vector4& Set2(float x_, float y_) {
        x = x_; y = y_; z = 0.0f; w = 0.0f;
        return *this;
    }
    Vector4& Set3(float x_, float y_, float z_) {
        x = x_; y = y_; z = z_; w = 0.0f;
        return *this;
    }
    void Set4(float x_, float y_, float z_, float w_) {
        x = x_; y = y_; z = z_; w = w_;
    }
    Vector4& Init4(float x_, float y_, float z_, float w_) {
        x = x_; y = y_; z = z_; w = w_;
        return *this;
    }
    Vector4& Fill(float s) {
        x = y = z = w = s;
        CheckNan();
        return *this;
    }
    Vector4& FillInt(int i) { return Fill(static_cast<float>(i)); }
    bool Equal3(const Vector4& v) const { return x == v.x && y == v.y && z == v.z; }

    // Compound arithmetic: tests this after the change.
    void AddAssign(const Vector4& v) {
        x += v.x; y += v.y; z += v.z; w += v.w;
        CheckNan();
    }
    void SubAssign(const Vector4& v) {
        x -= v.x; y -= v.y; z -= v.z; w -= v.w;
        CheckNan();
    }
    void MulAssign(const Vector4& v) {
        x *= v.x; y *= v.y; z *= v.z; w *= v.w;
        CheckNan();
    }
    void ScaleAssign(float s) {
        x *= s; y *= s; z *= s; w *= s;
        CheckNan();
    }

    // Plain arithmetic: tests the left operand, not the result.
    Vector4 Add(const Vector4& v) const {
        Vector4 r(x + v.x, y + v.y, z + v.z, w + v.w);
        CheckNan();
        return r;
    }
    Vector4 Sub(const Vector4& v) const {
        Vector4 r(x - v.x, y - v.y, z - v.z, w - v.w);
        CheckNan();
        return r;
    }
    Vector4 Mul(const Vector4& v) const {
        Vector4 r(x * v.x, y * v.y, z * v.z, w * v.w);
        CheckNan();
        return r;
    }
    Vector4 Scale(float s) const {
        Vector4 r(x * s, y * s, z * s, w * s);
        CheckNan();
        return r;
    }
    Vector4 Div(float s) const { return Scale(1.0f / s); }
    Vector4 DivInt(int i) const { return Scale(1.0f / static_cast<float>(i)); }

    // Lengths and distances.
    float LengthSq3() const { return x * x + y * y + z * z; }
    float Length3() const { return std::sqrt(LengthSq3()); }
    float Length2() const { return std::sqrt(x * x + y * y); }
    float LengthSqScaledZ(float s) const {
        float sz = s * z;
        return x * x + y * y + sz * sz;
    }
    float DistanceSq3(const Vector4& v) const {
        float dx = v.x - x, dy = v.y - y, dz = v.z - z;
        return dx * dx + dy * dy + dz * dz;
    }
    float Distance3(const Vector4& v) const { return std::sqrt(DistanceSq3(v)); }
    float DistanceSq2(const Vector4& v) const {
        float dx = x - v.x, dy = y - v.y;
        return dx * dx + dy * dy;
    }
    float DistanceSqScaledZ(const Vector4& v, float s) const {
        float dx = v.x - x, dy = v.y - y, dz = s * (v.z - z);
        return dx * dx + dy * dy + dz * dz;
    }
    float DistanceScaledZ(const Vector4& v, float s) const { return std::sqrt(DistanceSqScaledZ(v, s)); }
    float DistanceDoubleZ(const Vector4& v) const { return DistanceScaledZ(v, 2.0f); }

    // Normalisation.
    Vector4& Normalize3() {
        float len = Length3();
        if (len != 0.0f) {
            float r = 1.0f / len;
            x *= r; y *= r; z *= r;
        } else {
            x = y = z = 0.0f;
        }
        return *this;
    }
    Vector4& Normalize4() {
        float len = std::sqrt(x * x + y * y + z * z + w * w);
        if (len > 0.0f) {
            float r = 1.0f / len;
            x *= r; y *= r; z *= r; w *= r;
        }
        return *this;
    }

    // Rotations about the axes. RotateZ and RotateY follow the right-hand
    // rule, RotateX turns the other way.
    Vector4& RotateZ(float a) {
        float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
        float nx = x * c - y * s, ny = x * s + y * c;
        x = nx; y = ny;
        return *this;
    }
    Vector4& RotateY(float a) {
        float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
        float nx = x * c + z * s, nz = z * c - x * s;
        x = nx; z = nz;
        return *this;
    }
    Vector4& RotateX(float a) {
        float c = mathdetail::CosF(a), s = mathdetail::SinF(a);
        float ny = y * c + z * s, nz = z * c - y * s;
        y = ny; z = nz;
        return *this;
    }
    // Turns x, y, z about axis (not changed) in the matrix convention.
    Vector4& RotateAboutAxis(const Vector4& axis, float angle);
    // x, y, z become the vector part of conj(q) * (x, y, z, 0) * q.
    Vector4& RotateByQuaternion(const Quaternion& q);

    // Tolerance comparisons, bounds inclusive.
    bool NearEqual3(const Vector4& v, float t) const {
        return v.x - t <= x && x <= v.x + t && v.y - t <= y && y <= v.y + t && v.z - t <= z && z <= v.z + t;
    }
    bool NearEqual4(const Vector4& v, float t) const {
        return v.w - t <= w && w <= v.w + t && NearEqual3(v, t);
    }
    bool NearEqualRelative(const Vector4& v, float r) const;
    bool NearEqualRelativeCapped(const Vector4& v, float r, float cap) const;

    // Point (this) to segment a-b and to the line through a and b.
    float SegmentDistance(const Vector4& a, const Vector4& b, Vector4& closest) const;
    float SegmentDistance(const Vector4& a, const Vector4& b) const;
    float SegmentDistanceSq(const Vector4& a, const Vector4& b) const;
    float SegmentClosestPoint(const Vector4& a, const Vector4& b, Vector4& closest) const;
    float LineDistance(const Vector4& a, const Vector4& b) const;
    float LineDistanceSq(const Vector4& a, const Vector4& b) const;

    // Containment (inclusive).
    bool InBox(const BoundingBox& box) const;
    bool InBoxMargin(const BoundingBox& box, float m) const;
    bool InBox2(const BoundingBox& box) const;
    bool InBox2Margin(const BoundingBox& box, float m) const;
    bool InRect(float x0, float y0, float x1, float y1) const {
        return x0 <= x && x <= x1 && y0 <= y && y <= y1;
    }
    // Barycentric test of this point (assumed on the triangle's plane).
    bool InTriangle(const Vector4& a, const Vector4& b, const Vector4& c) const;

    Vector2 XY() const;

    void CheckNan() const {
        if (mathdetail::AnyNan4(x, y, z, w)) [[unlikely]]
            mathdetail::ReportNotANumber("nan", &x, 4);
    }
};
static_assert(sizeof(Vector4) == 16, "Vector4 is four floats");

struct Vector2 {
    float x, y;

    Vector2() : x(0.0f), y(0.0f) {}
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    float LengthSq() const { return x * x + y * y; }
    float Distance(const Vector2& v) const {
        float dx = x - v.x, dy = y - v.y;
        return std::sqrt(dx * dx + dy * dy);
    }
    // Squared distance from this point to the segment (x0, y0)-(x1, y1).
    float SegmentDistanceSq(float x0, float y0, float x1, float y1) const;
    float SegmentDistanceSq2(const Vector2& a, const Vector2& b) const;
    float SegmentDistanceSq2(const Vector4& a, const Vector4& b) const;
    float SegmentDistance(const Vector2& a, const Vector2& b) const { return std::sqrt(SegmentDistanceSq2(a, b)); }
    float SegmentDistance(const Vector4& a, const Vector4& b) const { return std::sqrt(SegmentDistanceSq2(a, b)); }
};
static_assert(sizeof(Vector2) == 8, "Vector2 is two floats");

inline Vector2 Vector4::XY() const { return Vector2(x, y); }

// Products and lengths.
inline float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector4& Cross3(Vector4& out, const Vector4& a, const Vector4& b) {
    float cx = a.y * b.z - a.z * b.y;
    float cy = a.z * b.x - a.x * b.z;
    float cz = a.x * b.y - a.y * b.x;
    out.x = cx; out.y = cy; out.z = cz; out.w = 0.0f;
    return out;
}
inline float Length3(const Vector4& v) { return v.Length3(); }
inline float LengthSq3(const Vector4& v) { return v.LengthSq3(); }
inline float Length2(const Vector4& v) { return v.Length2(); }

// Normalises v itself (a zero vector becomes all zero, w included), then
// copies all four components to out.
Vector4& Normalize3Copy(Vector4& out, Vector4& v);

// Rotation about axis by angle in the matrix convention; axis is scaled in
// place by sin(angle / 2); out.w = 1.
Vector4& RotateAboutAxis(Vector4& out, Vector4& axis, float angle, const Vector4& v);
Vector4& RotateZCopy(Vector4& out, const Vector4& v, float a);
// v tilted within its own vertical plane by a.
Vector4& PitchVector(Vector4& out, const Vector4& v, float a);
