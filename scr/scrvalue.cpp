/*
 * Implements the script's arithmetic on tagged numbers and the text copy of an argument slot.
 * Arithmetic and comparisons go through Arith and Compare, which turn both operands into floats as
 * soon as one is a float. The binary bit and logical operators go through IntOnly, which answers a
 * float with an alert and integer 0. Div, Mod, BitNot and XorAssign make their own checks. Results
 * are new values, but Abs and XorAssign also change the object they are called on.
 */
#include "scr/scrvalue.h"

#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "core/math_util.h"
#include "platform/alert.h"

namespace {

constexpr const char* kFloatAlert = "type float wa damezya---\n";
constexpr const char* kDivAlert = "ScrValue divide by zero\n";

bool AnyFloat(const ScrValue& a, const ScrValue& b) { return a.isFloat || b.isFloat; }

// The tag decides before a field is read: after SetInt the f field may still hold an old number,
// and after SetFloat so may i.
ScrValue IntOnly(const ScrValue& a, const ScrValue& b, int32_t (*op)(int32_t, int32_t)) {
    if (AnyFloat(a, b)) {
        plat::Alert(kFloatAlert);
        return ScrValue::Int(0);
    }
    return ScrValue::Int(op(a.i, b.i));
}

template <class FOp, class IOp>
ScrValue Arith(const ScrValue& a, const ScrValue& b, FOp fop, IOp iop) {
    // Int(1) plus Float(0.5) gives Float(1.5), while Int(1) plus Int(2) stays an integer.
    if (AnyFloat(a, b)) return ScrValue::Float(fop(a.GetFloat(), b.GetFloat()));
    return ScrValue::Int(iop(a.i, b.i));
}

template <class FOp, class IOp>
ScrValue Compare(const ScrValue& a, const ScrValue& b, FOp fop, IOp iop) {
    // Two integers compare exactly. In a mixed pair the integer becomes a float and loses digits
    // above 2^24, so Int(16777217) equals Float(16777216).
    if (!AnyFloat(a, b)) return ScrValue::Int(iop(a.i, b.i) ? 1 : 0);
    return ScrValue::Int(fop(a.GetFloat(), b.GetFloat()) ? 1 : 0);
}

// Wrapping integer arithmetic: the scripts' 32-bit overflow is not undefined here.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

int32_t ScrValue::GetInt() const { return isFloat ? RoundToInt(f) : i; }

ScrValue ScrValue::Add(const ScrValue& b) const {
    // The sum is formed in 64 bits and Wrap keeps the low 32, so 2147483647 + 1 gives -2147483648.
    return Arith(*this, b, [](float x, float y) { return x + y; }, [](int32_t x, int32_t y) { return Wrap(int64_t{x} + y); });
}
ScrValue ScrValue::Sub(const ScrValue& b) const {
    return Arith(*this, b, [](float x, float y) { return x - y; }, [](int32_t x, int32_t y) { return Wrap(int64_t{x} - y); });
}
ScrValue ScrValue::Mul(const ScrValue& b) const {
    return Arith(*this, b, [](float x, float y) { return x * y; }, [](int32_t x, int32_t y) { return Wrap(int64_t{x} * y); });
}
ScrValue ScrValue::Div(const ScrValue& b) const {
    if (AnyFloat(*this, b)) return ScrValue::Float(GetFloat() / b.GetFloat());
    // INT_MIN / -1 would be 2147483648, which int32_t cannot hold. Like a zero divisor it is
    // undefined in C++, so both stop here.
    if (b.i == 0 || (i == INT_MIN && b.i == -1)) {
        plat::Alert(kDivAlert);
        return ScrValue::Int(0);
    }
    return ScrValue::Int(i / b.i);
}
ScrValue ScrValue::Mod(const ScrValue& b) const {
    if (AnyFloat(*this, b)) {
        plat::Alert(kFloatAlert);
        return ScrValue::Int(0);
    }
    if (b.i == 0 || (i == INT_MIN && b.i == -1)) {
        plat::Alert(kDivAlert);
        return ScrValue::Int(0);
    }
    // The remainder takes the sign of the left operand: -7 % 3 gives -1.
    return ScrValue::Int(i % b.i);
}
ScrValue ScrValue::Shr(const ScrValue& b) const {
    // The mask keeps the count in 0 to 31, as a larger shift is undefined: a count of 33 shifts by
    // 1.
    return IntOnly(*this, b, [](int32_t x, int32_t y) { return x >> (y & 31); });
}
ScrValue ScrValue::Shl(const ScrValue& b) const {
    return IntOnly(*this, b, [](int32_t x, int32_t y) {
        // Shifting as unsigned lets bits pass through the sign bit without undefined behaviour.
        return static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31));
    });
}
ScrValue ScrValue::And(const ScrValue& b) const { return IntOnly(*this, b, [](int32_t x, int32_t y) { return x & y; }); }
ScrValue ScrValue::Or(const ScrValue& b) const { return IntOnly(*this, b, [](int32_t x, int32_t y) { return x | y; }); }
ScrValue ScrValue::Xor(const ScrValue& b) const { return IntOnly(*this, b, [](int32_t x, int32_t y) { return x ^ y; }); }
ScrValue ScrValue::LogAnd(const ScrValue& b) const {
    // Both operands are already computed values, so nothing is short-circuited on the script's
    // side.
    return IntOnly(*this, b, [](int32_t x, int32_t y) { return (x && y) ? 1 : 0; });
}
ScrValue ScrValue::LogOr(const ScrValue& b) const {
    return IntOnly(*this, b, [](int32_t x, int32_t y) { return (x || y) ? 1 : 0; });
}
ScrValue ScrValue::Eq(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x == y; }, [](int32_t x, int32_t y) { return x == y; });
}
ScrValue ScrValue::Ne(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x != y; }, [](int32_t x, int32_t y) { return x != y; });
}
ScrValue ScrValue::Lt(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x < y; }, [](int32_t x, int32_t y) { return x < y; });
}
ScrValue ScrValue::Le(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x <= y; }, [](int32_t x, int32_t y) { return x <= y; });
}
ScrValue ScrValue::Gt(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x > y; }, [](int32_t x, int32_t y) { return x > y; });
}
ScrValue ScrValue::Ge(const ScrValue& b) const {
    return Compare(*this, b, [](float x, float y) { return x >= y; }, [](int32_t x, int32_t y) { return x >= y; });
}
ScrValue ScrValue::Not() const {
    // Floats are accepted here, unlike in BitNot; -0.0 counts as zero, NaN does not.
    bool zero = isFloat ? (f == 0.0f) : (i == 0);
    return ScrValue::Int(zero ? 1 : 0);
}
ScrValue ScrValue::Neg() const { return isFloat ? ScrValue::Float(-f) : ScrValue::Int(Wrap(-int64_t{i})); }
ScrValue ScrValue::BitNot() const {
    if (isFloat) {
        plat::Alert(kFloatAlert);
        return ScrValue::Int(0);
    }
    return ScrValue::Int(~i);
}
// INT_MIN has no positive counterpart and stays as it is, because std::abs on it is undefined.
ScrValue ScrValue::Abs() {
    if (isFloat)
        f = std::fabs(f);
    else
        i = (i == INT_MIN) ? INT_MIN : std::abs(i);
    return *this;
}
ScrValue ScrValue::XorAssign(const ScrValue& b) {
    if (AnyFloat(*this, b)) {
        plat::Alert(kFloatAlert);
        return ScrValue::Int(0);
    }
    i ^= b.i;
    return *this;
}

void ScrArgSlot::SetText(const char* source, int n) {
    if (!source) {
        text[0] = '\0';
        return;
    }
    // With n >= 0 the source need not be terminated; a NUL inside the n bytes still ends the text
    // early.
    size_t len = n < 0 ? std::strlen(source) : static_cast<size_t>(n);
    if (n >= 0) {
        const void* z = std::memchr(source, 0, len);
        if (z) len = static_cast<size_t>(static_cast<const char*>(z) - source);
    }
    // Leaves room for the terminator: 100 bytes are cut to 63.
    if (len > kTextSize - 1) len = kTextSize - 1;
    std::memcpy(text, source, len);
    text[len] = '\0';
}
