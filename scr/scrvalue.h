#pragma once
// The script number: an integer or a float with a tag saying which. Every
// command argument, expression result and evaluator stack entry is one.
#include <cstdint>

struct ScrValue {
    float f = 0.0f;
    int32_t i = 0;
    int32_t isFloat = 0;

    ScrValue() = default;
    static ScrValue Int(int32_t v) { ScrValue r; r.i = v; return r; }
    static ScrValue Float(float v) { ScrValue r; r.f = v; r.isFloat = 1; return r; }

    ScrValue Set(float fv, int32_t iv, int32_t tag) { f = fv; i = iv; isFloat = tag; return *this; }
    ScrValue SetInt(int32_t v) { i = v; isFloat = 0; return *this; }
    ScrValue SetFloat(float v) { f = v; isFloat = 1; return *this; }
    void Clear() { f = 0.0f; i = 0; isFloat = 0; }
    int32_t IntPart() const { return i; }
    int32_t IsFloat() const { return isFloat; }

    int32_t GetInt() const;
    float GetFloat() const { return isFloat ? f : static_cast<float>(i); }

    // Binary operators; the integer-only ones alert "type float wa damezya---\n"
    // and give 0 on a float operand. Integer division by zero and INT_MIN / -1
    // alert "ScrValue divide by zero\n" and give 0.
    ScrValue Add(const ScrValue& b) const;
    ScrValue Sub(const ScrValue& b) const;
    ScrValue Mul(const ScrValue& b) const;
    ScrValue Div(const ScrValue& b) const;
    ScrValue Mod(const ScrValue& b) const;
    ScrValue Shr(const ScrValue& b) const;
    ScrValue Shl(const ScrValue& b) const;
    ScrValue And(const ScrValue& b) const;
    ScrValue Or(const ScrValue& b) const;
    ScrValue Xor(const ScrValue& b) const;
    ScrValue LogAnd(const ScrValue& b) const;
    ScrValue LogOr(const ScrValue& b) const;
    ScrValue Eq(const ScrValue& b) const;
    ScrValue Ne(const ScrValue& b) const;
    ScrValue Lt(const ScrValue& b) const;
    ScrValue Le(const ScrValue& b) const;
    ScrValue Gt(const ScrValue& b) const;
    ScrValue Ge(const ScrValue& b) const;
    ScrValue Not() const;
    ScrValue Neg() const;
    ScrValue BitNot() const;
    ScrValue Abs();  // in place, returns a copy

    ScrValue operator+(const ScrValue& b) const { return Add(b); }
    ScrValue operator-(const ScrValue& b) const { return Sub(b); }
    ScrValue operator*(const ScrValue& b) const { return Mul(b); }
    ScrValue operator/(const ScrValue& b) const { return Div(b); }
    ScrValue operator%(const ScrValue& b) const { return Mod(b); }
    ScrValue operator+(int32_t b) const { return Add(Int(b)); }
    ScrValue operator+(float b) const { return Add(Float(b)); }
    ScrValue operator-(int32_t b) const { return Sub(Int(b)); }
    ScrValue operator-(float b) const { return Sub(Float(b)); }
    ScrValue operator*(int32_t b) const { return Mul(Int(b)); }
    ScrValue operator*(float b) const { return Mul(Float(b)); }
    ScrValue operator/(int32_t b) const { return Div(Int(b)); }
    ScrValue operator/(float b) const { return Div(Float(b)); }
    ScrValue operator==(const ScrValue& b) const { return Eq(b); }
    ScrValue operator!=(const ScrValue& b) const { return Ne(b); }
    ScrValue operator!() const { return Not(); }
    ScrValue operator-() const { return Neg(); }
    ScrValue operator~() const { return BitNot(); }
    ScrValue& operator+=(const ScrValue& b) { return *this = Add(b); }
    ScrValue& operator-=(const ScrValue& b) { return *this = Sub(b); }
    ScrValue& operator*=(const ScrValue& b) { return *this = Mul(b); }
    ScrValue& operator/=(const ScrValue& b) { return *this = Div(b); }
    ScrValue AddAssignInt(int32_t b) { return *this = Add(Int(b)); }
    // ^= : a float operand leaves the value unchanged and returns integer 0.
    ScrValue XorAssign(const ScrValue& b);
};

// The command argument slot: a value and a text of at most 63 characters.
struct ScrArgSlot {
    static constexpr int kTextSize = 64;
    ScrValue value;
    char text[kTextSize] = {};

    void Clear() { value.Clear(); text[0] = '\0'; }
    // Copies at most 63 bytes of source (n bytes, or up to its NUL when n < 0).
    void SetText(const char* source, int n = -1);
};
