// The motion-order compiler: the bytes of every statement layout, the
// links of blocks and switches, the keyword table, the faults of bad text,
// and the text reader of uncompiled orders.
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "motion_support.h"

namespace motiontest {
namespace {

using fixtures::OrderBytes;
using namespace motionorder;

// Expected streams are written by hand with OrderBytes, and only expression code comes from the
// real expression compiler through E. A change of the statement layout therefore shows up here,
// while a change inside the expression code moves both sides of a comparison together.
class CompilerTest : public MotionTest {
protected:
    // The one-line source pulls in the header from which the tests get their symbols, such as
    // DEF_A (42) and HEAD (7). A handle of 0 or less means the load failed, and then no test body
    // runs.
    void SetUp() override {
        MotionTest::SetUp();
        const std::string head = "#include \"inc/mtddef.h\"\r\n";
        source = ScrText().LoadSourceFromMemory("syms.mtd", head.data(), head.size(), punct);
        ASSERT_GT(source, 0);
    }
    // The source is released before the base fixture goes down, the reverse of the order in SetUp.
    void TearDown() override {
        ScrText().Release(source, 1);
        MotionTest::TearDown();
    }
    // The length passed on includes the terminating NUL, hence the + 1. The return value has to
    // equal the size of the output, which is checked on each call, so a test only compares the
    // bytes.
    std::vector<uint8_t> Compile(const std::string& text) {
        std::vector<uint8_t> out;
        const int n = CompileMotionOrders(Symbols(), punct, text.c_str(), static_cast<int>(text.size()) + 1, out);
        EXPECT_EQ(n, static_cast<int>(out.size()));
        return out;
    }
    // Expression code as the compiler makes it (with the script's symbols).
    std::vector<uint8_t> E(const std::string& text) {
        // Twice the 1,024 bytes that the order compiler allows for a condition, so expected code
        // is not cut short before that limit is reached.
        uint8_t code[2048];
        OrderSymbolSource s = Symbols();
        const int n =
            CompileCalcText(&ScrOpePunc(), code, text.c_str(), sizeof code, 1, nullptr, ResolveOrderSymbolName, &s);
        EXPECT_GE(n, 0) << text;
        // A negative result has already failed the test above. It is turned into an empty range
        // here, because code + n would otherwise lie before the buffer.
        return std::vector<uint8_t>(code, code + (n > 0 ? n : 0));
    }
    // Compile and E resolve names through this same source, so a constant such as DEF_A gives
    // equal bytes on both sides of a comparison.
    OrderSymbolSource Symbols() const { return {&ScrText(), source}; }
    int32_t source = 0;
};

TEST_F(CompilerTest, CommandArguments) {
    struct Case {
        const char* text;
        OrderBytes expect;
    };
    // The keyword decides the type of a constant, not the way it is written: Wait(2.5) stores the
    // integer 2 and ShadowPush(3) stores 3.0f. A name that resolves to a constant is stored as a
    // plain value. Text that does not, like abc or FLAG[5], is kept as expression code to be
    // worked out at run time.
    const Case cases[] = {
        {"", OrderBytes().End()},
        {"Wait(3)", OrderBytes().Op(0xC001).Int(3).End()},
        {"Wait 3", OrderBytes().Op(0xC001).Int(3).End()},
        {"Wait(DEF_A)", OrderBytes().Op(0xC001).Int(42).End()},
        {"Wait(0x10)", OrderBytes().Op(0xC001).Int(16).End()},
        {"Wait(2.5)", OrderBytes().Op(0xC001).Int(2).End()},
        {"Wait(FLAG[5])", OrderBytes().Op(0xC001).Expr(E("FLAG[5]")).End()},
        {"Wait(abc)", OrderBytes().Op(0xC001).Expr(E("abc")).End()},
        {"Wait((CHRWORK[1] + 2))", OrderBytes().Op(0xC001).Expr(E("CHRWORK[1] + 2")).End()},
        {"ShadowPush(3)", OrderBytes().Op(0xC01E).Float(3.0f).End()},
        {"ShadowPush(.5)", OrderBytes().Op(0xC01E).Float(0.5f).End()},
        {"ShadowPush(HEAD)", OrderBytes().Op(0xC01E).Float(7.0f).End()},
        {"ShadowPush(nothing)", OrderBytes().Op(0xC01E).Expr(E("nothing")).End()},
        {"Animation(\"wait\", \"\", 0.5, 1)",
         OrderBytes().Op(0xC000).Str("wait").Str("").Float(0.5f).Int(1).End()},
        // A missing argument is an expression of empty text.
        {"Wait()", OrderBytes().Op(0xC001).Expr(E("")).End()},
        {"WaitAnimation() Wait(1)", OrderBytes().Op(0xC002).Op(0xC001).Int(1).End()},
        // Extra fields are ignored; an unknown or lower-case keyword leaves nothing.
        {"StopEffectId(1, 2, 3, 4)", OrderBytes().Op(0xC075).Int(1).Int(2).End()},
        {"wait(3) Bogus(1) Wait(4)", OrderBytes().Op(0xC001).Int(4).End()},
        // break leaves the field after it to be read again as a keyword.
        {"break Wait(1)", OrderBytes().Op(0xC055).Op(0xC001).Int(1).End()},
    };
    // The source text is printed on a mismatch, since the loop gives no other hint of which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(Compile(c.text), c.expect.bytes) << c.text;
    // Unknown words, missing arguments and surplus fields are accepted silently, so the whole
    // table must pass without one alert.
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(CompilerTest, BareSpecularOutgrowsFourBytesPerTextByte) {
    // Nine missing float arguments: 76 bytes from 9 bytes of text (and its NUL).
    OrderBytes expect;
    expect.Op(0xC022);
    // An expression of empty text takes 8 bytes here, so the stream is 2 for the opcode, 9 * 8 =
    // 72 for the arguments and 2 for the end tag, 76 in all.
    for (int i = 0; i < 9; ++i) expect.Expr(E(""));
    expect.End();
    const std::vector<uint8_t> out = Compile("Specular");
    EXPECT_EQ(out, expect.bytes);
    // strlen stops at the embedded NUL and gives 8, so the bound is 4 * 8 + 4 = 36, well below the
    // 76 bytes produced. An output buffer sized by that rule would be too small.
    EXPECT_GT(out.size(), 4u * std::strlen("Specular\0") + 4);
}

TEST_F(CompilerTest, IfElseIfElseChains) {
    const std::vector<uint8_t> a = E("A"), b = E("B == DEF_A");
    OrderBytes expect;
    // Open holds the distance from just behind itself to just past the block's close. Wait(1) is 2
    // bytes of opcode and 6 of integer, and the close adds 2, which makes 10.
    expect.Op(kOpIf).Cond(a).Open(10).Op(0xC001).Int(1).Op(kOpBlockClose);
    // Each branch has a distance of its own that ends at its own close. Nothing in the stream
    // gives the length of the whole chain, so skipping the later branches is left to the code that
    // runs the orders.
    expect.Op(kOpElseIf).Cond(b).Open(10).Op(0xC001).Int(2).Op(kOpBlockClose);
    expect.Op(kOpElse).Open(10).Op(0xC001).Int(3).Op(kOpBlockClose).End();
    EXPECT_EQ(Compile("if (A) { Wait(1) } else if (B == DEF_A) { Wait(2) } else { Wait(3) }"), expect.bytes);
    // The same over lines, with comments.
    EXPECT_EQ(Compile("if (A)\r\n{\r\n  Wait(1) // one\r\n}\r\nelse if (B == DEF_A)\r\n{\r\n  Wait(2)\r\n}\r\n"
                      "else\r\n{\r\n  Wait(3)\r\n}\r\n"),
              expect.bytes);
    // The symbol became a constant in the condition.
    EXPECT_NE(b, E("B == undefinedName"));
}

TEST_F(CompilerTest, NestedBlocksJumpPastTheirOwnClose) {
    // if (X) { if (Y) { Wait(1) } Wait(2) }
    OrderBytes inner;
    inner.Op(kOpIf).Cond(E("Y")).Open(10).Op(0xC001).Int(1).Op(kOpBlockClose);
    OrderBytes body = inner;
    // The outer body is the whole inner statement plus Wait(2) and the outer close, so the outer
    // distance is the inner size + 8 + 2. An outer block linked to the first close it meets would
    // come out 10 bytes short.
    body.Op(0xC001).Int(2).Op(kOpBlockClose);
    OrderBytes expect;
    expect.Op(kOpIf).Cond(E("X")).Open(static_cast<int32_t>(body.Size()));
    expect.bytes.insert(expect.bytes.end(), body.bytes.begin(), body.bytes.end());
    expect.End();
    EXPECT_EQ(Compile("if (X) { if (Y) { Wait(1) } Wait(2) }"), expect.bytes);
}

TEST_F(CompilerTest, SwitchLabelsLinkToTheNextLabelAndTheClose) {
    OrderBytes body;
    // A label's link counts 4 more than the body it skips: Wait(1) is 8 and break is 2, so 4 + 10
    // = 14 leads to the next label.
    body.Op(kOpCase).Cond(E("1"), true).Link(14).Op(0xC001).Int(1).Op(kOpBreak);
    body.Op(kOpCase).Cond(E("2"), true).Link(14).Op(0xC001).Int(2).Op(kOpBreak);
    body.Op(kOpCase).Cond(E("DEF_A"), true).Link(14).Op(0xC001).Int(3).Op(kOpBreak);
    // The last label has no label after it, so its link leads to the switch's close: 4 + 2 for the
    // break = 6.
    body.Op(kOpDefault).Link(6).Op(kOpBreak).Op(kOpBlockClose);
    OrderBytes expect;
    expect.Op(kOpSwitch).Cond(E("X")).Open(static_cast<int32_t>(body.Size()));
    expect.bytes.insert(expect.bytes.end(), body.bytes.begin(), body.bytes.end());
    expect.End();
    // The three labels differ in form on purpose: a colon right behind the value, one after a
    // space, and one inside the quotes. All of them have to yield the plain condition text without
    // the colon.
    const std::string text =
        "switch (X) {\r\ncase 1:\r\n Wait(1)\r\n break\r\ncase 2 :\r\n Wait(2)\r\n break\r\n"
        "case \"DEF_A:\" Wait(3)\r\n break\r\ndefault:\r\n break\r\n}";
    EXPECT_EQ(Compile(text), expect.bytes);
    // A label without a close links to the end tag.
    OrderBytes open;
    // The block distance stays 0 because no close ever fills it in, while the label still gets its
    // link: 4 + 2 for the break = 6, which is where the end tag stands.
    open.Op(kOpSwitch).Cond(E("X")).Open(0).Op(kOpDefault).Link(6).Op(kOpBreak).End();
    EXPECT_EQ(Compile("switch (X) { default: break"), open.bytes);
}

TEST_F(CompilerTest, NestedSwitchKeepsTheOuterLinksApart) {
    // The inner switch and an if inside a case body have blocks of their own;
    // the outer case 1 still links to the outer case 2.
    OrderBytes inner;
    OrderBytes innerBody;
    // The inner labels follow the usual rule, 4 + 2 for the break = 6: case 5 links to the inner
    // default, and the inner default to the inner close.
    innerBody.Op(kOpCase).Cond(E("5"), true).Link(6).Op(kOpBreak);
    innerBody.Op(kOpDefault).Link(6).Op(kOpBreak).Op(kOpBlockClose);
    inner.Op(kOpSwitch).Cond(E("Y")).Open(static_cast<int32_t>(innerBody.Size()));
    inner.bytes.insert(inner.bytes.end(), innerBody.bytes.begin(), innerBody.bytes.end());
    OrderBytes ifBlock;
    ifBlock.Op(kOpIf).Cond(E("Z")).Open(10).Op(0xC001).Int(1).Op(kOpBlockClose);

    OrderBytes body;
    // The link of the outer case 1 steps over everything in its body: 4, the inner switch, the if
    // block and 2 for the break. If the compiler kept one label list for all open blocks, it would
    // stop at the inner case 5 instead.
    body.Op(kOpCase).Cond(E("1"), true).Link(static_cast<int32_t>(4 + inner.Size() + ifBlock.Size() + 2));
    body.bytes.insert(body.bytes.end(), inner.bytes.begin(), inner.bytes.end());
    body.bytes.insert(body.bytes.end(), ifBlock.bytes.begin(), ifBlock.bytes.end());
    body.Op(kOpBreak);
    body.Op(kOpCase).Cond(E("2"), true).Link(6).Op(kOpBreak).Op(kOpBlockClose);
    OrderBytes expect;
    expect.Op(kOpSwitch).Cond(E("X")).Open(static_cast<int32_t>(body.Size()));
    expect.bytes.insert(expect.bytes.end(), body.bytes.begin(), body.bytes.end());
    expect.End();
    EXPECT_EQ(Compile("switch (X) { case 1: switch (Y) { case 5: break default: break } "
                      "if (Z) { Wait(1) } break case 2: break }"),
              expect.bytes);
}

TEST_F(CompilerTest, KeywordTableRoundTrip) {
    int compiled = 0;
    for (int i = 0; i < kOpCount; ++i) {
        const MotionOrderKeyword& k = MotionOrderKeywordAt(i);
        // Opcodes follow the table order without gaps, so an entry's index is its opcode less
        // kOpFirst. Inserting a word in the middle of the table would renumber the ones after it.
        const uint16_t op = static_cast<uint16_t>(kOpFirst + i);
        // Entries not marked as compiled may have no name at all, so the name is tested for null
        // before strcmp. ResetActFlag2 has a name but still leaves nothing except the end tag.
        if (!k.compiled) {
            if (k.name && std::strcmp(k.name, "ResetActFlag2") == 0) {
                EXPECT_EQ(Compile("ResetActFlag2(1, 2)"), OrderBytes().End().bytes);
            }
            continue;
        }
        ++compiled;
        EXPECT_EQ(FindMotionOrderCommand(k.name), i) << k.name;
        std::string text = std::string(k.name) + "(";
        OrderBytes expect;
        expect.Op(op);
        // Each argument gets a value made from its position, so swapped arguments are noticed. For
        // string, string, float, integer the text becomes ("s0", "s1", 2.5, 4). The .5 values are
        // exact in binary, which allows a comparison byte by byte.
        for (size_t a = 0; k.args[a]; ++a) {
            text += a ? ", " : "";
            if (k.args[a] == 'S') {
                text += "\"s" + std::to_string(a) + "\"";
                expect.Str("s" + std::to_string(a));
            } else if (k.args[a] == 'I') {
                text += std::to_string(a + 1);
                expect.Int(static_cast<int32_t>(a + 1));
            } else {
                text += std::to_string(a) + ".5";
                expect.Float(static_cast<float>(a) + 0.5f);
            }
        }
        text += ")";
        expect.End();
        const std::vector<uint8_t> out = Compile(text);
        EXPECT_EQ(out, expect.bytes) << text;
        std::string listing;
        EXPECT_TRUE(DisassembleOrders(out.data(), out.size(), listing)) << text;
        // The name starts after six characters of line prefix in the listing. The character behind
        // it is compared as well, a space before arguments or a line break without them, so a
        // longer word with the same beginning does not pass.
        EXPECT_EQ(listing.substr(6, std::strlen(k.name) + 1), std::string(k.name) + (k.args[0] ? " " : "\n")) << listing;
    }
    // 118 words less the nine control words, the two unnamed ones and ResetActFlag2.
    EXPECT_EQ(compiled, kOpCount - 12);
    EXPECT_EQ(MotionOrderKeywordAt(0xC04E - kOpFirst).name, nullptr);
    EXPECT_EQ(MotionOrderKeywordAt(0xC05A - kOpFirst).name, nullptr);
    EXPECT_EQ(FindMotionOrderCommand("if"), -1);
}

TEST_F(CompilerTest, DisassemblerListsControlFlowAndRefusesDamage) {
    const std::vector<uint8_t> out = Compile("switch (X) { case 1: if (Y) { Wait(1) } else { Next(\"a\") } break }");
    std::string listing;
    ASSERT_TRUE(DisassembleOrders(out.data(), out.size(), listing));
    for (const char* word : {"switch", "case", "if", "else", "Next \"a\"", "break", "}", "end"})
        EXPECT_NE(listing.find(word), std::string::npos) << word << "\n" << listing;
    // The cuts run from an empty stream up to size - 2, which lacks just the two bytes of the end
    // tag. Each of these prefixes must be refused, even where the cut falls between two complete
    // statements.
    for (size_t cut = 0; cut + 1 < out.size(); ++cut)
        EXPECT_FALSE(DisassembleOrders(out.data(), cut, listing)) << cut;
}

TEST_F(CompilerTest, StrayCloseIsIgnoredWithAnAlert) {
    EXPECT_EQ(Compile("} Wait(1) }"), OrderBytes().Op(0xC001).Int(1).End().bytes);
    // One alert for the close before Wait and one for the close after it. Neither writes a byte or
    // ends the compilation, since Wait(1) is still there.
    EXPECT_EQ(alerts.CountOf("CompileAnimeOrders } hen"), 2u);
}

TEST_F(CompilerTest, TooManyOpenBlocksCloseTheStream) {
    std::string text;
    // One block more than the compiler can track, and none of them closed, so the distances in the
    // output remain 0.
    for (int i = 0; i < kMaxOpenBlocks + 1; ++i) text += "if (1) { ";
    const std::vector<uint8_t> out = Compile(text + "Wait(1)");
    EXPECT_EQ(alerts.CountOf("CompileAnimeOrders nest over"), 1u);
    OrderBytes one;
    one.Op(kOpIf).Cond(E("1")).Open(0);
    // The first kMaxOpenBlocks statements stay, and the one that goes over the limit leaves no
    // bytes. Wait(1) is gone too, because the stream ends at that point with its 2-byte tag.
    ASSERT_EQ(out.size(), one.Size() * kMaxOpenBlocks + 2);
    EXPECT_EQ(ReadU16LE(out.data() + out.size() - 2), kTagEnd);
}

TEST_F(CompilerTest, LongTextIsCutAndOverlongConditionsEndTheStream) {
    // An argument keeps 63 characters.
    const std::string name(80, 'n');
    EXPECT_EQ(Compile("Next(\"" + name + "\")"), OrderBytes().Op(0xC00B).Str(name.substr(0, 63)).End().bytes);
    // A condition whose code passes 1,024 bytes: the statements before it stay.
    std::string cond = "a";
    // The finished condition has 1 + 200 * 2 = 401 characters, far more than the 63 an argument
    // may keep. It has to fail by the size of its code and not by being cut as text.
    for (int i = 0; i < 200; ++i) cond += "+a";
    EXPECT_EQ(Compile("Wait(1) if (" + cond + ") { Wait(2) }"), OrderBytes().Op(0xC001).Int(1).End().bytes);
    EXPECT_EQ(alerts.CountOf("CompileAnimeOrders calc over"), 1u);
}

TEST_F(CompilerTest, StreamLimitCutsAtAStatement) {
    std::string text;
    // At 74 bytes a statement the full text would need 15,000 * 74 = 1,110,000 bytes.
    for (int i = 0; i < 15000; ++i) text += "Specular()\r\n";
    const std::vector<uint8_t> out = Compile(text);
    EXPECT_EQ(alerts.CountOf("CompileAnimeOrders size over"), 1u);
    ASSERT_LE(out.size(), kMaxStreamSize);
    // Without the end tag the rest must be a multiple of 74, 2 for the opcode and 9 * 8 for the
    // empty arguments. A remainder would mean that the limit cut through the middle of a
    // statement.
    EXPECT_EQ((out.size() - 2) % 74, 0u);
    EXPECT_EQ(ReadU16LE(out.data() + out.size() - 2), kTagEnd);
}

TEST_F(CompilerTest, MissingBraceOrColonEndsTheBlock) {
    OrderBytes expect;
    // With no brace the if keeps its condition and a distance of 0, and the end tag follows at
    // once. The Wait(1) behind it is dropped without an alert.
    expect.Op(kOpIf).Cond(E("1")).Open(0).End();
    EXPECT_EQ(Compile("if (1) Wait(1)"), expect.bytes);
    EXPECT_EQ(alerts.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Text reader

TEST_F(CompilerTest, TextReaderReadsStatements) {
    struct Case {
        const char* text;
        int opcode;
        const char* field0;
        const char* rest;  // text at the new position
        bool alert;
    };
    // Opcode 0 stands for no statement, with or without an alert: Bogus and Wait9 pass quietly,
    // while xyz and case raise one. Except for case, which stops at its colon, these rows leave
    // the reader at the end of the text.
    const Case cases[] = {
        {"Wait 3 Next 4", 0xC001, "3", " Next 4", false},
        {"Animation a, b, 1.5, 2", 0xC000, "a", "", false},
        {"if (x == 1) { Wait 1 }", kOpIf, "x == 1", " { Wait 1 }", false},
        {"else { Wait 1 }", kOpElse, "", " { Wait 1 }", false},
        {"} Wait 1", kOpBlockClose, "", "Wait 1", false},
        {"WaitAnimation() Wait 1", 0xC002, "", " Wait 1", false},
        {"Bogus 1", 0, "", "", false},
        {"Wait9 1", 0, "", "", false},
        {"xyz 1", 0, "", "", true},
        {"case 1:", 0, "", ":", true},
    };
    for (const Case& c : cases) {
        // The alerts are cleared for each row, otherwise the count of an earlier row would carry
        // over to the next one.
        alerts.Clear();
        MotionOrderCursor cursor;
        cursor.start = reinterpret_cast<const uint8_t*>(c.text);
        cursor.position = cursor.start;
        cursor.size = static_cast<int32_t>(std::strlen(c.text));
        char fields[12][64] = {};
        const char* next = nullptr;
        EXPECT_EQ(ReadAnimeOrderText(punct, &cursor, &next, fields[0], 64), c.opcode) << c.text;
        EXPECT_STREQ(fields[0], c.field0) << c.text;
        // The string below is built from next to the end of the text, so a null pointer has to
        // stop the test first.
        ASSERT_NE(next, nullptr) << c.text;
        EXPECT_EQ(std::string(next, c.text + std::strlen(c.text)), c.rest) << c.text;
        EXPECT_EQ(alerts.CountOf("GetAnimeOrder おかしいよ？"), c.alert ? 1u : 0u) << c.text;
    }
}

}  // namespace
}  // namespace motiontest
