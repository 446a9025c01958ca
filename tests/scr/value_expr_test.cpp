// Script values and expressions: operators, compiled bytes, evaluation
// against the game state, and the guarded limits.
#include <climits>
#include <cmath>

#include "core/bytes.h"
#include "platform/random.h"
#include "scr_support.h"

namespace scrtest {
namespace {

// The operators run while the tables are built, not in the loops that check them. Alerts are
// therefore counted per table, and each count belongs to the initialisers before it.
TEST(ScrValueTest, OperatorTable) {
    // Must be constructed before the cases, since their initialisers already apply the operators.
    // The zero count after the loop then shows that no accepted operation raised an alert.
    plat::AlertSink sink;
    using SV = ScrValue;
    struct Case {
        const char* what;
        SV got;
        int isFloat;
        double value;
    };
    // Int division truncates toward zero, so -7/2 is -3 and -7%2 is -1. A comparison gives an int
    // even for float operands. The shift count wraps at 32: 33 acts as 1, so 1<<33 is 2.
    const Case cases[] = {
        {"7/2", SV::Int(7) / SV::Int(2), 0, 3},
        {"7/2.0", SV::Int(7) / SV::Float(2.0f), 1, 3.5},
        {"-7/2", SV::Int(-7) / SV::Int(2), 0, -3},
        {"-7%2", SV::Int(-7) % SV::Int(2), 0, -1},
        {"2.5==2", SV::Float(2.5f) == SV::Int(2), 0, 0},
        {"2.0==2", SV::Float(2.0f) == SV::Int(2), 0, 1},
        {"1<<33", SV::Int(1).Shl(SV::Int(33)), 0, 2},
        {"-0.5", -SV::Float(0.5f), 1, -0.5},
        {"!0.0", !SV::Float(0.0f), 0, 1},
        {"abs(-4)", SV::Int(-4).Abs(), 0, 4},
        {"3+1.5", SV::Int(3) + 1.5f, 1, 4.5},
        {"5&&0", SV::Int(5).LogAnd(SV::Int(0)), 0, 0},
        {"INT_MAX+1 wraps", SV::Int(INT_MAX) + 1, 0, INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.isFloat, c.isFloat) << c.what;
        // The conditional turns an int result into a float before the compare. INT_MIN is a power
        // of two and survives exactly, but a new case with a large int such as INT_MAX would be
        // rounded.
        EXPECT_DOUBLE_EQ(c.isFloat ? c.got.f : c.got.i, c.value) << c.what;
    }
    // The int member reads 0 while f holds -0.5, so the two members do not share storage.
    EXPECT_EQ((-SV::Float(0.5f)).i, 0);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where truncation would give 2
    // and -2.
    EXPECT_EQ(SV::Float(2.5f).GetInt(), 3);
    EXPECT_EQ(SV::Float(-2.5f).GetInt(), -3);
    EXPECT_EQ(sink.Count(), 0u);
    // Integer-only operators on a float, division by zero, INT_MIN / -1.
    const SV bad[] = {SV::Float(1.0f).LogAnd(SV::Int(1)), SV::Int(1).Mod(SV::Float(2.0f)), ~SV::Float(1.0f)};
    for (const SV& v : bad) EXPECT_EQ(v.GetInt(), 0);
    EXPECT_EQ(sink.CountOf("type float wa damezya---\n"), 3u);
    // INT_MIN / -1 has no int result, as 2147483648 is one above INT_MAX. It and its remainder
    // take the same alert as a zero divisor, hence four alerts.
    const SV div[] = {SV::Int(1) / SV::Int(0), SV::Int(1) % SV::Int(0), SV::Int(INT_MIN) / SV::Int(-1),
                      SV::Int(INT_MIN) % SV::Int(-1)};
    for (const SV& v : div) EXPECT_EQ(v.GetInt(), 0);
    EXPECT_EQ(sink.CountOf("ScrValue divide by zero\n"), 4u);
    // A float operand makes this a float division, which yields infinity instead of the refused 0.
    EXPECT_FLOAT_EQ((SV::Int(1) / SV::Float(0.0f)).f, INFINITY);
    SV x = SV::Int(6);
    // A refused compound assignment returns 0 but leaves its target alone, so x is still 6.
    EXPECT_EQ(x.XorAssign(SV::Float(1.0f)).GetInt(), 0);
    EXPECT_EQ(x.i, 6);
}

// Stands in for the caller's own names: returns 1 with the value written, or 0 for an unknown
// name. The name is compared by its given length and is not taken to end in a null.
int ResolveFoo(const char* name, ScrValue* out, void*, int length) {
    if (std::string(name, static_cast<size_t>(length)) == "Foo") {
        out->SetInt(41);
        return 1;
    }
    if (std::string(name, static_cast<size_t>(length)) == "Half") {
        out->SetFloat(0.5f);
        return 1;
    }
    return 0;
}

class ScrExprTest : public ScrTest {
protected:
    // Compiles, then evaluates with the same callback, so a name can be resolved at either stage.
    // EXPECT_GT does not stop the function; the early return keeps CalcText off a buffer that was
    // never filled, and -999 marks the failure in the caller's compare.
    ScrValue Eval(const std::string& text, CCharMgr* chr = nullptr, ScrNameCallback cb = nullptr) {
        uint8_t code[512];
        int n = CompileCalcText(&ScrOpePunc(), code, text.c_str(), sizeof code, 1, nullptr, cb, nullptr);
        EXPECT_GT(n, 0) << text;
        if (n <= 0) return ScrValue::Int(-999);
        return CalcText(code, chr, cb, nullptr, n);
    }
    // A failed compile gives an empty vector, which matches no expected code since each listing
    // has at least its end item.
    std::vector<uint8_t> Bytes(const std::string& text, ScrNameCallback cb = nullptr) {
        uint8_t code[512];
        int n = CompileCalcText(&ScrOpePunc(), code, text.c_str(), sizeof code, 1, nullptr, cb, nullptr);
        return n < 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(code, code + n);
    }
};

// Hand-written code: a list of items.
struct Item {
    uint16_t code;
    // Written only for kCalcInt; ignored for other codes.
    int32_t payload = 0;
    const char* name = nullptr;
};
// Each item is a two-byte little-endian code. An int adds four bytes; a name adds a four-byte
// length and its characters without a terminator, so the name "a" takes 2 + 4 + 1 = 7 bytes.
std::vector<uint8_t> Code(std::initializer_list<Item> items) {
    std::vector<uint8_t> v;
    for (const Item& it : items) {
        v.push_back(static_cast<uint8_t>(it.code));
        v.push_back(static_cast<uint8_t>(it.code >> 8));
        if (it.code == kCalcInt) AppendU32LE(v, static_cast<uint32_t>(it.payload));
        if (it.name) {
            AppendU32LE(v, static_cast<uint32_t>(std::strlen(it.name)));
            v.insert(v.end(), it.name, it.name + std::strlen(it.name));
        }
    }
    return v;
}

TEST_F(ScrExprTest, CompiledBytes) {
    struct Case {
        const char* text;
        std::vector<uint8_t> code;
    };
    // The code is postfix, operands before their operator. In 10 - 4 - 3 the first subtraction
    // comes before the 3 is pushed, which makes it left-associative; -5 becomes 0 - 5. Foo is
    // resolved while compiling and leaves only the constant 41, while names the callback does not
    // know stay as name items.
    const Case cases[] = {
        {"1 + 2 * 3", Code({{kCalcInt, 1}, {kCalcInt, 2}, {kCalcInt, 3}, {kCalcMul}, {kCalcAdd}, {kCalcEnd}})},
        {"10 - 4 - 3", Code({{kCalcInt, 10}, {kCalcInt, 4}, {kCalcSub}, {kCalcInt, 3}, {kCalcSub}, {kCalcEnd}})},
        {"-5", Code({{kCalcInt, 0}, {kCalcInt, 5}, {kCalcSub}, {kCalcEnd}})},
        {"a/(b+(c-d))+e", Code({{kCalcName, 0, "a"}, {kCalcName, 0, "b"}, {kCalcName, 0, "c"}, {kCalcName, 0, "d"},
                                {kCalcSub}, {kCalcAdd}, {kCalcDiv}, {kCalcName, 0, "e"}, {kCalcAdd}, {kCalcEnd}})},
        {"Hero.CHRWORK[3]", Code({{kCalcSelect, 0, "Hero"}, {kCalcInt, 3}, {kCalcChrWork}, {kCalcUnselect}, {kCalcEnd}})},
        {"FLAG[5] + 1", Code({{kCalcInt, 5}, {kCalcFlag}, {kCalcInt, 1}, {kCalcAdd}, {kCalcEnd}})},
        {"!FLAG[1] && rand()", Code({{kCalcInt, 1}, {kCalcFlag}, {kCalcNot}, {kCalcRand}, {kCalcLogAnd}, {kCalcEnd}})},
        {"Foo + 1", Code({{kCalcInt, 41}, {kCalcInt, 1}, {kCalcAdd}, {kCalcEnd}})},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes(c.text, ResolveFoo), c.code) << c.text;
}

TEST_F(ScrExprTest, EvaluationTable) {
    GameFlagWrite(5, 9);
    game.items[7] = 4;
    game.work[2] = 11;
    game.hero.vars[3] = ScrValue::Int(12);
    struct Case {
        const char* text;
        int isFloat;
        double value;
    };
    // Precedence is not quite that of C: 1 | 2 ^ 3 is taken as (1 | 2) ^ 3, which is 3 ^ 3 = 0,
    // where C would give 1.
    const Case cases[] = {
        {"1 + 2 * 3", 0, 7},        {"(1 + 2) * 3", 0, 9},      {"10 - 4 - 3", 0, 3},
        {"-5 + 2", 0, -3},          {"7 / 2", 0, 3},            {"7.0 / 2", 1, 3.5},
        {"1 < 2 == 1", 0, 1},       {"1 | 2 ^ 3", 0, 0},        {"FLAG[5] + 1", 0, 10},
        {"TEMP[7]", 0, 7},          {"IsPartyIn(12)", 0, 0},    {"ITEMWORK[7]", 0, 4},
        {"ALLITEMWORK[7]", 0, 104}, {"WORK[2] * 2", 0, 22},     {"abs(0 - 3)", 0, 3},
        {"INT(2.5)", 0, 3},         {"FLOAT(3)", 1, 3},         {"Hero.CHRWORK[3] + 1", 0, 13},
        {"IsGuestOK()", 0, 1},      {"Half + 1", 1, 1.5},
        {"(2 + (3 * (4 - 1))) % 5", 0, 1},
    };
    for (const auto& c : cases) {
        ScrValue v = Eval(c.text, nullptr, ResolveFoo);
        EXPECT_EQ(v.isFloat, c.isFloat) << c.text;
        EXPECT_DOUBLE_EQ(v.isFloat ? v.f : v.i, c.value) << c.text;
    }
    // The int result is rounded, not cut: 3.5 comes back as 4.
    EXPECT_EQ(EvalCalcText(&ScrOpePunc(), "7.0 / 2", nullptr, nullptr, nullptr, 1, 0), 4);
    // Seeded right before the draw, as any draw in between would change the expected number.
    plat::SeedRand(1);
    EXPECT_EQ(Eval("rand()").i, 41);
    // The character the caller passes serves CHRWORK without a selection.
    EXPECT_EQ(Eval("CHRWORK[3]", game.Chr(game.hero)).i, 12);
    EXPECT_EQ(Eval("ACTIONFLAG[6]", game.Chr(game.hero)).i, 6);
    EXPECT_EQ(alerts.Count(), 0u);
}

// Alert counts add up over the whole test, so a new case that raises one of these messages shifts
// the later expectations.
TEST_F(ScrExprTest, GuardedFaults) {
    // Flag indices outside 0..4999, division by zero, ACTIONFLAG without a character.
    EXPECT_EQ(Eval("FLAG[5000]").i, 0);
    EXPECT_EQ(Eval("FLAG[0 - 1]").i, 0);
    EXPECT_EQ(alerts.CountOf("CSOC_GetFlag flagno over\n"), 2u);
    EXPECT_EQ(Eval("1 / 0").i, 0);
    EXPECT_EQ(alerts.CountOf("ScrValue divide by zero\n"), 1u);
    EXPECT_EQ(Eval("ACTIONFLAG[6]").i, 6);
    EXPECT_EQ(alerts.CountOf("CalcText IFCL_ACTFLAG not set workchr\n"), 1u);
    // The setter reports a bad index under the getter's message, taking that count from 2 to 3.
    ScrOpePunc().CSOC_SetFlag(5000, 1);
    EXPECT_EQ(alerts.CountOf("CSOC_GetFlag flagno over\n"), 3u);
    // An empty expression leaves no value.
    EXPECT_EQ(EvalCalcText(&ScrOpePunc(), "", nullptr, nullptr, nullptr, 1, 0), 0);
    EXPECT_EQ(alerts.CountOf("CalcText stack hen\n"), 1u);
    // The output is checked on every write: exact-size buffers never overflow.
    for (int cap = 1; cap < 16; ++cap) {
        std::vector<uint8_t> code(static_cast<size_t>(cap));
        EXPECT_EQ(CompileCalcText(&ScrOpePunc(), code.data(), "1 + 2", cap, 1, nullptr, nullptr, nullptr), -1) << cap;
    }
    // Two ints of 6 bytes, the add of 2 and the end of 2 make exactly 16.
    std::vector<uint8_t> exact(16);
    EXPECT_EQ(CompileCalcText(&ScrOpePunc(), exact.data(), "1 + 2", 16, 1, nullptr, nullptr, nullptr), 16);
    // 65 values on the evaluator's stack of 64.
    std::vector<uint8_t> pushes;
    // No operator follows the pushes, so nothing leaves the stack and the 65th value finds it
    // full.
    for (int k = 0; k < 65; ++k) {
        auto one = Code({{kCalcInt, k}});
        pushes.insert(pushes.end(), one.begin(), one.end());
    }
    auto end = Code({{kCalcEnd}});
    pushes.insert(pushes.end(), end.begin(), end.end());
    EXPECT_EQ(CalcText(pushes.data(), nullptr, nullptr, nullptr, static_cast<int>(pushes.size())).i, 0);
    EXPECT_EQ(alerts.CountOf("CalcText stack over\n"), 1u);
    // A name payload longer than the code is not read past the end.
    auto cut = Code({{kCalcName, 0, "abcdef"}});
    // The whole item is 2 + 4 + 6 = 12 bytes. With 9 passed, the length still says 6 but only 3
    // name bytes remain.
    EXPECT_EQ(CalcText(cut.data(), nullptr, ResolveFoo, nullptr, static_cast<int>(cut.size()) - 3).i, 0);
    // Groups nest as deep as the limit, with blanks and commas before an
    // opening bracket; one more is refused with an alert.
    auto nested = [](int depth, const char* gap) {
        // The gap goes before each opening bracket: depth 2 with " ," gives " ,( ,(2 * 3))".
        std::string t;
        for (int k = 0; k < depth; ++k) t += std::string(gap) + "(";
        t += "2 * 3";
        for (int k = 0; k < depth; ++k) t += ")";
        return t;
    };
    // The deepest accepted text has one bracket pair fewer than the constant; the constant itself
    // is refused below.
    EXPECT_EQ(Eval(nested(kCalcMaxGroupDepth - 1, "")).i, 6);
    EXPECT_EQ(Eval(nested(8, " ,")).i, 6);
    EXPECT_EQ(Eval("(1 + 2) * (3 + (4 - 1))").i, 18);
    EXPECT_EQ(alerts.CountOf("CompileCalcText nesting over\n"), 0u);
    uint8_t code[512];
    // Calls the compiler directly because Eval would count the expected -1 as a test failure.
    EXPECT_EQ(CompileCalcText(&ScrOpePunc(), code, nested(kCalcMaxGroupDepth, "").c_str(), sizeof code, 1, nullptr,
                              nullptr, nullptr),
              -1);
    EXPECT_EQ(alerts.CountOf("CompileCalcText nesting over\n"), 1u);
}

}  // namespace
}  // namespace scrtest
