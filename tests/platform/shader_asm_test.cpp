// Assembly parsing and refusal, without a GL context. What the translated
// programs compute is checked by rendering in gpu_programs_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader_asm.h"
#include "fixtures/shader_texts.h"

namespace {

using plat::gpu::ProgramKind;
using plat::gpu::TranslatedProgram;
using plat::gpu::TranslateShaderAssembly;
namespace as = plat::gpu::assembly;

// Bit n of the input mask stands for vertex element n, and only inputs that are read count. All
// three vertex texts declare v0 to v6, yet 0x7D (binary 1111101) lacks bit 1 because vs0 never
// reads v1. In the same way 0x0D is v0, v2 and v3.
TEST(ShaderAsm, EngineProgramTextsTranslate) {
    struct Case {
        const char* name;
        const char* text;
        unsigned inputs;
    };
    const Case vertex[] = {
        {"vs0", shader_texts::kVs0, 0x7Du},  // v0, v2..v6
        {"vs5", shader_texts::kVs5, 0x1Du},  // v0, v2, v3, v4
        {"vs76", shader_texts::kVs76, 0x0Du},
    };
    for (const Case& c : vertex) {
        TranslatedProgram out;
        std::string error;
        ASSERT_TRUE(TranslateShaderAssembly(c.text, out, error)) << c.name << ": " << error;
        EXPECT_EQ(out.kind, ProgramKind::Vertex) << c.name;
        EXPECT_EQ(out.inputMask, c.inputs) << c.name;
        // The entry function's name depends on the program kind, VsMain here and PsMain for the
        // pixel texts below.
        EXPECT_NE(out.glsl.find("vec4 VsMain()"), std::string::npos) << c.name;
    }
    for (int i = 0; i < 8; ++i) {
        TranslatedProgram out;
        std::string error;
        ASSERT_TRUE(TranslateShaderAssembly(shader_texts::kPs[i], out, error)) << "ps" << i << ": " << error;
        EXPECT_EQ(out.kind, ProgramKind::Pixel) << "ps" << i;
        EXPECT_NE(out.glsl.find("vec4 PsMain()"), std::string::npos) << "ps" << i;
    }
}

TEST(ShaderAsm, RefusesBadTextsNamingTheLine) {
    // line counts from 1 and fragment is a piece of the expected message, so the rest of the
    // wording can change without breaking the table.
    struct Case {
        const char* text;
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"", 1, "header"},
        {"; only a comment\n// and another\n", 3, "header"},
        {"mov r0, v0\n", 1, "header"},
        {"ps.2.0\nmov r0, v0\n", 1, "version"},
        {"vs.1.1\nvs.1.1\n", 2, "header"},
        {"vs.1.1\nfoo r0, v0\n", 2, "unknown instruction"},
        {"ps.1.1\ncmp r0, v0, v1, c0\n", 2, "unknown instruction"},
        {"vs.1.1\nlrp r0, v0, v1, v2\n", 2, "not a vs.1.1"},
        {"vs.1.1\ntex t0\n", 2, "not a vs.1.1"},
        {"ps.1.1\nrcp r0, v0\n", 2, "not a ps.1.1"},
        {"vs.1.1\nmov r0, q0\n", 2, "bad register"},
        {"vs.1.1\nmov r0, t0\n", 2, "bad register"},
        {"vs.1.1\nmov r\n", 2, "operands"},
        {"vs.1.1\nmov r, v0\n", 2, "register number"},
        {"vs.1.1\nmov r12, v0\n", 2, "out of range"},
        {"vs.1.1\nmov r0, c96\n", 2, "out of range"},
        {"vs.1.1\nmov oD2, v0\n", 2, "out of range"},
        {"vs.1.1\nmov oT8, v0\n", 2, "out of range"},
        {"vs.1.1\nmov a1.x, v0\n", 2, "out of range"},
        {"vs.1.1\nmov r0, r99999999\n", 2, "too large"},
        {"vs.1.1\nmov r0, v0\nmov r1, v7\n", 3, "no vertex element"},
        {"ps.1.1\nmov r2, v0\n", 2, "out of range"},
        {"ps.1.1\nmov r0, c8\n", 2, "out of range"},
        {"ps.1.1\nmov r0, v2\n", 2, "out of range"},
        {"ps.1.1\ntex t4\n", 2, "out of range"},
        {"vs.1.1\nmov r0, v0.xq\n", 2, "swizzle"},
        {"vs.1.1\nmov r0, v0.xyzwx\n", 2, "swizzle"},
        {"vs.1.1\nmov r0, v0.xg\n", 2, "swizzle"},
        {"vs.1.1\nmov r0, v0.x.y\n", 2, "bad operand"},
        {"ps.1.1\nmov r0, v0.g\n", 2, ".a or .b"},
        {"ps.1.1\nmov r0, v0.rgb\n", 2, ".a or .b"},
        {"vs.1.1\nmov r0.yx, v0\n", 2, "write mask"},
        {"vs.1.1\nmov r0.xx, v0\n", 2, "write mask"},
        {"vs.1.1\nmov r0.xyzwx, v0\n", 2, "write mask"},
        {"ps.1.1\nmov r0.r, v0\n", 2, ".rgb or .a"},
        {"vs.1.1\nmov r0, v0_bx2\n", 2, "only '-'"},
        {"vs.1.1\nmov r0, 1-v0\n", 2, "only '-'"},
        {"ps.1.1\nmov r0, v0_x2\n", 2, "source modifier"},
        {"ps.1.1\nmov r0, 1-v0_bias\n", 2, "cannot be combined"},
        {"ps.1.1\nmov r0, v0_bias_bx2\n", 2, "source modifier"},
        {"vs.1.1\nmov_sat r0, v0\n", 2, "not available"},
        {"ps.1.1\nmov_x8 r0, v0\n", 2, "instruction modifier"},
        {"ps.1.1\nmov_x2_x4 r0, v0\n", 2, "instruction modifier"},
        {"ps.1.1\ntex_x2 t0\n", 2, "no modifiers"},
        {"vs.1.1\nmov v0, r0\n", 2, "cannot be written"},
        {"vs.1.1\nmov c0, r0\n", 2, "cannot be written"},
        {"ps.1.1\nmov v0, r0\n", 2, "cannot be written"},
        {"vs.1.1\nmov r0, oPos\n", 2, "cannot be read"},
        {"vs.1.1\nmov r0, a0.x\n", 2, "relative address"},
        {"vs.1.1\nadd r0, v0\n", 2, "takes 3 operands"},
        {"vs.1.1\nadd r0, , v0\n", 2, "empty operand"},
        {"vs.1.1\nnop r0\n", 2, "no operands"},
        {"ps.1.1\nmov r0, c[a0.x]\n", 2, "relative"},
        {"vs.1.1\nmov r0, c[a1.x + 2]\n", 2, "relative address"},
        {"vs.1.1\nmov r0, c[a0.y + 2]\n", 2, "relative address"},
        {"vs.1.1\nmov r0, c[2 - a0.x]\n", 2, "relative address"},
        {"vs.1.1\nmov r0, c[a0.x + a0.x]\n", 2, "relative address"},
        {"vs.1.1\nmov r0, c[a0.x + 2\n", 2, "']'"},
        {"vs.1.1\nmov r0, c[90 + 10]\n", 2, "out of range"},
        {"vs.1.1\nadd a0.x, v0, v1\n", 2, "only by mov"},
        {"vs.1.1\nmov a0.y, v0\n", 2, "only .x"},
        {"vs.1.1\nmov oFog.y, v0\n", 2, ".x only"},
        {"vs.1.1\nm4x4 oPos, v0, c93\n", 2, "matrix rows"},
        {"vs.1.1\nm4x4 oPos, v0, c0.x\n", 2, "matrix operand"},
        {"vs.1.1\nm3x2 r0.xyz, v0, c0\n", 2, "matrix result"},
        {"ps.1.1\ncnd r0, r1.a, c0, c1\n", 2, "r0.a"},
        {"ps.1.1\ncnd r0, r0, c0, c1\n", 2, "r0.a"},
        {"ps.1.1\nmov r0, v0\ntex t0\n", 3, "before arithmetic"},
        {"ps.1.1\ntex t0\ntex t0\n", 3, "twice"},
        {"ps.1.1\ntex r0\n", 2, "whole tN"},
        {"ps.1.1\n+mov r0.a, v0\n", 2, "pair"},
        {"ps.1.1\nmov r0, v0\n+mov r1, v1\n", 3, ".rgb and .a"},
        {"ps.1.1\nmov r0.rgb, v0\n+mov r0.a, v1\n+mov r1.a, v1\n", 4, "pair"},
        {"vs.1.1\nmov r0.xyz, v0\n+mov r0.w, v1\n", 3, "ps.1.1 only"},
        {"ps.1.1\ndef c0, 1, 2, 3\n", 2, "four values"},
        {"ps.1.1\ndef c0, 1, x, 2, 3\n", 2, "bad number"},
        {"ps.1.1\ndef c0, 1, 1e999, 2, 3\n", 2, "bad number"},
        {"ps.1.1\ndef r0, 1, 2, 3, 4\n", 2, "constant register"},
        {"ps.1.1\ndef c8, 1, 2, 3, 4\n", 2, "out of range"},
        {"ps.1.1\ndef c1, 1, 2, 3, 4\ndef c1, 1, 2, 3, 4\n", 3, "twice"},
        {"ps.1.1\ndcl_position0 v0\n", 2, "not a ps.1.1"},
        {"vs.1.1\ndcl_position7 v0\n", 2, "no vertex element"},
        {"vs.1.1\ndcl_foo v0\n", 2, "unknown declaration"},
        {"vs.1.1\ndcl_position0 r0\n", 2, "input register"},
        {"vs.1.1\n/* a block\ncomment */ bogus\n", 3, "unknown instruction"},
        {"vs.1.1\nmov oPos.xyz, v0\nmov oD0, v0\n", 4, "oPos"},
    };
    for (const Case& c : cases) {
        TranslatedProgram out;
        std::string error;
        EXPECT_FALSE(TranslateShaderAssembly(c.text, out, error)) << c.text;
        const std::string prefix = "line " + std::to_string(c.line) + ":";
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.text << " -> " << error;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.text << " -> " << error;
    }
}

TEST(ShaderAsm, InstructionLimits) {
    std::string ps = "ps.1.1\n";
    for (int i = 0; i < 8; ++i) ps += "mov r0.rgb, v0\n+mov r0.a, v1\n";  // a pair counts once
    std::string error;
    TranslatedProgram out;
    EXPECT_TRUE(TranslateShaderAssembly(ps, out, error)) << error;
    ps += "mov r0, v0\n";
    EXPECT_FALSE(TranslateShaderAssembly(ps, out, error));
    EXPECT_EQ(error.rfind("line 18:", 0), 0u) << error;

    std::string vs = "vs.1.1\n";
    for (int i = 0; i < 32; ++i) vs += "m4x4 oPos, v0, c0\n";  // four slots each
    EXPECT_TRUE(TranslateShaderAssembly(vs, out, error)) << error;
    vs += "mov r0, v0\n";
    EXPECT_FALSE(TranslateShaderAssembly(vs, out, error));
    EXPECT_EQ(error.rfind("line 34:", 0), 0u) << error;
}

// The source operand of "mov" in a one-line program.
as::Source SourceOf(const char* header, const std::string& operand) {
    as::Program p;
    std::string error;
    std::string text = std::string(header) + "\nmov r0, " + operand + "\n";
    // A vertex program that does not write all of oPos is refused, so this line is needed for the
    // operand under test to parse. It comes second, which leaves the tested mov at p.code[0].
    if (text[0] == 'v') text += "mov oPos, r0\n";
    EXPECT_TRUE(as::Parse(text, p, error)) << operand << ": " << error;
    // The check above does not stop the function, because a fatal gtest assertion needs a void
    // return type. After a refusal the code list is empty, and a default Source is returned
    // instead of reading past its end.
    return p.code.empty() ? as::Source{} : p.code[0].src[0];
}

TEST(ShaderAsm, SourceOperandForms) {
    using Sw = std::array<uint8_t, 4>;
    // The swizzle holds, for each of the four components, the source component it takes: 0 to 3
    // for x, y, z, w or r, g, b, a. With relative set, index is the offset added to a0.x and may
    // be negative.
    struct Case {
        const char* header;
        const char* operand;
        as::Reg reg;
        int index;
        bool relative;
        Sw swizzle;
        const char* mods;  // n = negate, i = invert, b = bias, x = bx2
    };
    // A short swizzle repeats its last letter, so .xy becomes {0, 1, 1, 1} and .zw becomes {2, 3,
    // 3, 3}. Sums of plain numbers are folded while parsing: c[90 + 5] is c95 and not relative.
    // The offset may stand before or after a0.x, or in front of the bracket, as c8[a0.x] shows.
    // Case and blanks do not matter, so "- R2 . Y" is a negated r2.y.
    const Case cases[] = {
        {"vs.1.1", "c[ a0.x + 8]", as::Reg::Const, 8, true, {0, 1, 2, 3}, ""},
        {"vs.1.1", "c[10 + a0.x]", as::Reg::Const, 10, true, {0, 1, 2, 3}, ""},
        {"vs.1.1", "c8[a0.x]", as::Reg::Const, 8, true, {0, 1, 2, 3}, ""},
        {"vs.1.1", "c[a0.x - 2]", as::Reg::Const, -2, true, {0, 1, 2, 3}, ""},
        {"vs.1.1", "c[a0.x]", as::Reg::Const, 0, true, {0, 1, 2, 3}, ""},
        {"vs.1.1", "c[4].x", as::Reg::Const, 4, false, {0, 0, 0, 0}, ""},
        {"vs.1.1", "c[90 + 5].w", as::Reg::Const, 95, false, {3, 3, 3, 3}, ""},
        {"vs.1.1", "-c[a0.x + 3].zw", as::Reg::Const, 3, true, {2, 3, 3, 3}, "n"},
        {"vs.1.1", "v3.xy", as::Reg::Input, 3, false, {0, 1, 1, 1}, ""},
        {"vs.1.1", "r11.wzyx", as::Reg::Temp, 11, false, {3, 2, 1, 0}, ""},
        {"vs.1.1", "- R2 . Y", as::Reg::Temp, 2, false, {1, 1, 1, 1}, "n"},
        {"ps.1.1", "1-t0", as::Reg::Texture, 0, false, {0, 1, 2, 3}, "i"},
        {"ps.1.1", "1 - r1.a", as::Reg::Temp, 1, false, {3, 3, 3, 3}, "i"},
        {"ps.1.1", "-v1_bx2", as::Reg::Input, 1, false, {0, 1, 2, 3}, "nx"},
        {"ps.1.1", "c7_bias.b", as::Reg::Const, 7, false, {2, 2, 2, 2}, "b"},
        {"ps.1.1", "t3.a_bx2", as::Reg::Texture, 3, false, {3, 3, 3, 3}, "x"},
        {"ps.1.1", "r0.rgba", as::Reg::Temp, 0, false, {0, 1, 2, 3}, ""},
    };
    for (const Case& c : cases) {
        as::Source s = SourceOf(c.header, c.operand);
        // The letters are added in the fixed order n, i, b, x, and the strings in the table must
        // follow it. For example "-v1_bx2" sets negate and bx2 and gives "nx".
        std::string mods;
        if (s.negate) mods += 'n';
        if (s.invert) mods += 'i';
        if (s.bias) mods += 'b';
        if (s.bx2) mods += 'x';
        EXPECT_EQ(s.reg, c.reg) << c.operand;
        EXPECT_EQ(s.index, c.index) << c.operand;
        EXPECT_EQ(s.relative, c.relative) << c.operand;
        EXPECT_EQ(s.swizzle, c.swizzle) << c.operand;
        EXPECT_EQ(mods, c.mods) << c.operand;
    }
}

TEST(ShaderAsm, LayoutCommentsModifiersAndPairs) {
    // Mixes CRLF and LF line ends, upper and lower case, and the three comment forms. The add is
    // joined to the mul before it by the leading plus sign, one writing the colour and the other
    // the alpha.
    const char* text =
        "// leading comment\r\n"
        "  PS_1_1   ; header in the other spelling\r\n"
        "/* a comment\r\n over two lines */ TEX t0\r\n"
        "Mul_X2_Sat r0.RGB, t0, v0 // trailing\r\n"
        "+ add_d2 r0.a, t0, v0\n"
        "\n";
    as::Program p;
    std::string error;
    ASSERT_TRUE(as::Parse(text, p, error)) << error;
    EXPECT_EQ(p.kind, ProgramKind::Pixel);
    ASSERT_EQ(p.code.size(), 3u);
    EXPECT_EQ(p.code[0].op, as::Op::Tex);
    EXPECT_EQ(p.code[0].line, 4);
    EXPECT_EQ(p.code[1].op, as::Op::Mul);
    EXPECT_EQ(p.code[1].line, 5);
    // The shift is a power of two: _x2 is stored as 1 and _d2, a division by two, as -1.
    EXPECT_EQ(p.code[1].shift, 1);
    EXPECT_TRUE(p.code[1].saturate);
    // Mask bits run from x or r as 1 to w or a as 8, so .rgb is 1 + 2 + 4 = 7 and .a alone is 8.
    EXPECT_EQ(p.code[1].dst.mask, 0x7);
    EXPECT_TRUE(p.code[2].coissue);
    EXPECT_EQ(p.code[2].shift, -1);
    EXPECT_EQ(p.code[2].dst.mask, 0x8);
}

TEST(ShaderAsm, DeclarationsMapInputsToVertexElements) {
    as::Program p;
    std::string error;
    // Register v0 fed by element 3; v1 keeps its own element.
    ASSERT_TRUE(as::Parse("vs_1_1\ndcl_position3 v0\ndcl_normal v1\nadd oD0, v0, v1\nm3x3 r0, v2, c4\nmov oPos, c0\n", p, error))
        << error;
    // v2 has no declaration and falls back to element 2. Together with element 3 for v0 and
    // element 1 for v1 the mask is 8 + 2 + 4 = 14; counting by register number would give 7.
    EXPECT_EQ(p.inputMask, (1u << 3) | (1u << 1) | (1u << 2));
    // Declarations set up the mapping only and do not appear among the instructions.
    ASSERT_EQ(p.code.size(), 3u);
    EXPECT_EQ(p.code[1].dst.mask, 0x7);  // m3x3 writes .xyz unless masked
    TranslatedProgram out;
    ASSERT_TRUE(TranslateShaderAssembly("vs_1_1\ndcl_position3 v0\nmov oPos, v0\n", out, error)) << error;
    // The full translator must report the same mapping: v0 is read, but the bit set is that of
    // element 3.
    EXPECT_EQ(out.inputMask, 1u << 3);
}

TEST(ShaderAsm, RefusalLeavesNoProgram) {
    as::Program p;
    std::string error;
    // Fills p with a valid program first, so leftovers would show. The refused text also starts
    // with a good mov that reads v0, which means neither the old result nor the half-parsed new
    // one may remain.
    ASSERT_TRUE(as::Parse(shader_texts::kVs0, p, error));
    EXPECT_FALSE(as::Parse("vs.1.1\nmov r0, v0\nbogus\n", p, error));
    EXPECT_TRUE(p.code.empty());
    EXPECT_EQ(p.inputMask, 0u);
}

}  // namespace
