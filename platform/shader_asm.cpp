/*
 * Translates vs.1.1 and ps.1.1 shader assembly into GLSL functions in two passes. The parser
 * strips comments, checks one statement per line against register ranges, instruction limits and
 * ordering rules, and fills a program of instructions, constants and input locations. The emitter
 * turns that program into text and relies on the parser's checks instead of repeating them. Parser
 * and emitter objects gather state as they go, so one object serves one run. A failed parse leaves
 * an empty program and a message that names the line.
 */
#include "platform/shader_asm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat::gpu::assembly {

namespace {

constexpr int kVsTemps = 12;
constexpr int kVsInputs = 16;        // register names v0..v15; only 7 have vertex elements
// The error texts spell out this limit and the ps.1.1 one as 128 and 8, so they have to change
// together.
constexpr int kVsSlotLimit = 128;
constexpr int kVsTexOutputs = 8;     // oT4..oT7 assemble but no stage reads them
constexpr int kPsTemps = 2;
constexpr int kPsColors = 2;
constexpr int kPsArithmeticLimit = 8;

// sources counts the operands after the destination. slots is the cost against the vertex limit,
// so an m4x4 at 4 slots fits 32 times into 128; pixel programs are counted by instruction instead.
struct OpInfo {
    const char* name;
    Op op;
    int sources;
    bool vertex;
    bool pixel;
    int slots;
};

// ParseStatement cuts the word at its first underscore before looking here, so a name with an
// underscore would not be found. The texture instructions list no sources because their
// destination number also selects the stage.
constexpr OpInfo kOps[] = {
    {"nop", Op::Nop, 0, true, true, 1},       {"mov", Op::Mov, 1, true, true, 1},
    {"add", Op::Add, 2, true, true, 1},       {"sub", Op::Sub, 2, true, true, 1},
    {"mul", Op::Mul, 2, true, true, 1},       {"mad", Op::Mad, 3, true, true, 1},
    {"dp3", Op::Dp3, 2, true, true, 1},       {"dp4", Op::Dp4, 2, true, true, 1},
    {"rcp", Op::Rcp, 1, true, false, 1},      {"rsq", Op::Rsq, 1, true, false, 1},
    {"min", Op::Min, 2, true, false, 1},      {"max", Op::Max, 2, true, false, 1},
    {"slt", Op::Slt, 2, true, false, 1},      {"sge", Op::Sge, 2, true, false, 1},
    {"exp", Op::Exp, 1, true, false, 1},      {"expp", Op::Expp, 1, true, false, 1},
    {"log", Op::Log, 1, true, false, 1},      {"logp", Op::Logp, 1, true, false, 1},
    {"lit", Op::Lit, 1, true, false, 1},      {"dst", Op::Dst, 2, true, false, 1},
    {"frc", Op::Frc, 1, true, false, 3},      {"m4x4", Op::M4x4, 2, true, false, 4},
    {"m4x3", Op::M4x3, 2, true, false, 3},    {"m3x3", Op::M3x3, 2, true, false, 3},
    {"m3x4", Op::M3x4, 2, true, false, 4},    {"m3x2", Op::M3x2, 2, true, false, 2},
    {"lrp", Op::Lrp, 3, false, true, 1},      {"cnd", Op::Cnd, 3, false, true, 1},
    {"tex", Op::Tex, 0, false, true, 1},      {"texcoord", Op::TexCoord, 0, false, true, 1},
    {"texkill", Op::TexKill, 0, false, true, 1},
};

// ParseDecl strips trailing digits before comparing, so these names must not end in one. Apart
// from "position" they are accepted without changing the input mapping.
constexpr const char* kDeclUsages[] = {
    "position", "blendweight", "blendindices", "normal", "psize",  "texcoord", "tangent",
    "binormal", "tessfactor",  "positiont",    "color",  "fog",    "depth",    "sample",
};

// Newlines are absent because SplitLines has consumed them by then. These tests are plain ASCII
// comparisons, so neither the locale nor the sign of char affects parsing.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Dropping inner blanks too lets the register parser work without whitespace handling: "c[ A0.x +
// 3 ]" becomes "c[a0.x+3]".
std::string LowerNoSpace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!IsSpace(c)) out.push_back(Lower(c));
    return out;
}

// The result points into the caller's text, which must outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Short printable excerpt of user text for messages.
std::string Quote(std::string_view s) {
    std::string out = "'";
    for (char c : s.substr(0, 32)) out.push_back((c >= 0x20 && c < 0x7F) ? c : '?');
    if (s.size() > 32) out += "...";
    return out + "'";
}

struct Line {
    // Counts from 1, which leaves 0 free to mean "not read" in inputLine_.
    int number;
    std::string text;
};

// Splits into lines with ';', '//' and '/* */' comments removed.
std::vector<Line> SplitLines(std::string_view text) {
    // A newline ends a line even inside a block comment, which keeps the numbers in messages
    // right, while inBlock carries over to the next line. The last line is added after the loop,
    // so empty text still gives one empty line numbered 1.
    std::vector<Line> lines;
    std::string current;
    int number = 1;
    int currentNumber = 1;
    bool inBlock = false;
    bool inLineComment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            lines.push_back({currentNumber, current});
            current.clear();
            inLineComment = false;
            currentNumber = ++number;
            continue;
        }
        if (inLineComment) continue;
        if (inBlock) {
            if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                inBlock = false;
                ++i;
                current.push_back(' ');
            }
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
            inLineComment = true;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            inBlock = true;
            ++i;
            continue;
        }
        current.push_back(c);
    }
    lines.push_back({currentNumber, current});
    return lines;
}

// Splits "a, b ,c" into trimmed operands; an empty operand is kept so it can be refused.
std::vector<std::string_view> SplitOperands(std::string_view rest) {
    std::vector<std::string_view> out;
    rest = Trim(rest);
    if (rest.empty()) return out;
    size_t start = 0;
    // Running one step past the end pushes the last operand: "r0," gives "r0" and an empty one,
    // while blank text has already returned no operands.
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == ',') {
            out.push_back(Trim(rest.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// Reads line by line into the caller's Program and stops at the first error. The methods return
// false once Fail has set the message, so callers simply pass false on. Parsing an operand also
// records which vertex inputs are read, so a source must not be parsed twice just to look at it.
class Parser {
public:
    Parser(Program& program, std::string& error) : p_(program), error_(error) {}

    bool Run(std::string_view text);

private:
    bool Fail(int line, const std::string& message) {
        error_ = "line " + std::to_string(line) + ": " + message;
        return false;
    }

    bool Vertex() const { return p_.kind == ProgramKind::Vertex; }

    bool ParseHeader(const Line& line, bool& found);
    bool ParseStatement(const Line& line);
    bool ParseDecl(int line, std::string_view usage, const std::vector<std::string_view>& operands);
    bool ParseDef(int line, const std::vector<std::string_view>& operands);
    bool ParseRegister(int line, std::string_view s, size_t& pos, Reg& reg, int& index, bool& relative);
    bool ParseIndex(int line, std::string_view s, size_t& pos, int& value);
    bool ParseBracket(int line, std::string_view inner, int base, int& index, bool& relative);
    bool ParseSource(int line, std::string_view text, Source& src);
    bool ParseDest(int line, std::string_view text, Dest& dst);
    bool CheckSourceRange(int line, const Source& src, std::string_view text);
    bool CheckInstruction(int line, Instruction& ins);

    Program& p_;
    std::string& error_;
    int vsSlots_ = 0;
    // Counts instructions other than texture ones; the second half of a '+' pair is left out
    // because it shares its partner's place.
    int psArithmetic_ = 0;
    // Once set, a texture instruction is refused. A nop does not set it.
    bool psArithmeticSeen_ = false;
    // Bit n is set once tex or texcoord has loaded tn.
    unsigned psTexturesWritten_ = 0;
    std::array<int, kVsInputs> inputLine_{};  // first line reading each vertex input
    // Union of the oPos write masks so far; Run asks for 0xF at the end.
    uint8_t positionWritten_ = 0;
};

bool Parser::Run(std::string_view text) {
    p_ = Program{};
    // Registers start out mapped to the vertex element of the same number; dcl_position may change
    // that.
    for (int i = 0; i < kVsInputs; ++i) p_.inputLocation[static_cast<size_t>(i)] = i;
    std::vector<Line> lines = SplitLines(text);
    bool headerFound = false;
    for (const Line& line : lines) {
        if (Trim(line.text).empty()) continue;
        if (!headerFound) {
            if (!ParseHeader(line, headerFound)) return false;
            continue;
        }
        if (!ParseStatement(line)) return false;
    }
    const int last = lines.empty() ? 1 : lines.back().number;
    if (!headerFound) return Fail(last, "missing vs.1.1 or ps.1.1 header");
    // Input locations are checked after the last statement because a declaration can still move a
    // register until then. Reading v9 fails by itself, but with "dcl_position2 v9" it becomes
    // location 2 and sets bit 2 of the mask. Pixel programs record no input lines, so their mask
    // stays 0.
    for (int i = 0; i < kVsInputs; ++i) {
        if (inputLine_[static_cast<size_t>(i)] == 0) continue;
        int location = p_.inputLocation[static_cast<size_t>(i)];
        if (location >= kVertexInputCount)
            return Fail(inputLine_[static_cast<size_t>(i)],
                        "input register v" + std::to_string(i) + " has no vertex element (v0..v6)");
        p_.inputMask |= 1u << location;
    }
    // The components may come from several instructions: oPos.xyz and oPos.w together give 7 | 8 =
    // 0xF.
    if (Vertex() && positionWritten_ != 0xF) return Fail(last, "oPos is not written in all four components");
    return true;
}

// Sets the program kind, on which the rules for later statements depend, so it has to succeed
// before a statement is read. A word starting with vs or ps but with another version gets its own
// message.
bool Parser::ParseHeader(const Line& line, bool& found) {
    std::string head = LowerNoSpace(line.text);
    if (head == "vs.1.1" || head == "vs_1_1") {
        p_.kind = ProgramKind::Vertex;
    } else if (head == "ps.1.1" || head == "ps_1_1") {
        p_.kind = ProgramKind::Pixel;
    } else if (head.rfind("vs", 0) == 0 || head.rfind("ps", 0) == 0) {
        return Fail(line.number, "unsupported version " + Quote(Trim(line.text)) + " (vs.1.1 or ps.1.1)");
    } else {
        return Fail(line.number, "missing vs.1.1 or ps.1.1 header");
    }
    found = true;
    return true;
}

// Handles one line in a fixed order: the '+' mark, the lower-cased word, declarations, modifiers,
// operands, then the checks. The instruction is stored last, so CheckInstruction still sees the
// previous one at the end of the code list.
bool Parser::ParseStatement(const Line& line) {
    const int n = line.number;
    std::string_view text = Trim(line.text);
    bool coissue = false;
    if (!text.empty() && text.front() == '+') {
        coissue = true;
        text = Trim(text.substr(1));
    }
    size_t end = 0;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    std::string word;
    for (char c : text.substr(0, end)) word.push_back(Lower(c));
    std::vector<std::string_view> operands = SplitOperands(text.substr(end));
    for (std::string_view op : operands)
        if (op.empty()) return Fail(n, "empty operand");

    if (coissue && Vertex()) return Fail(n, "'+' pairs are ps.1.1 only");
    if (word.rfind("dcl_", 0) == 0) {
        if (coissue) return Fail(n, "'+' only pairs arithmetic instructions");
        return ParseDecl(n, std::string_view(word).substr(4), operands);
    }
    if (word == "def") {
        if (coissue) return Fail(n, "'+' only pairs arithmetic instructions");
        return ParseDef(n, operands);
    }
    if (word == "vs.1.1" || word == "vs_1_1" || word == "ps.1.1" || word == "ps_1_1")
        return Fail(n, "second version header");

    // opcode[_modifier]*
    Instruction ins;
    ins.line = n;
    ins.coissue = coissue;
    // name and mods are views into word, which therefore must stay unchanged from here on.
    std::string_view name = word;
    std::string_view mods;
    if (size_t us = name.find('_'); us != std::string_view::npos) {
        mods = name.substr(us);
        name = name.substr(0, us);
    }
    const OpInfo* info = nullptr;
    for (const OpInfo& candidate : kOps)
        if (name == candidate.name) info = &candidate;
    if (!info) return Fail(n, "unknown instruction " + Quote(word));
    if (Vertex() ? !info->vertex : !info->pixel)
        return Fail(n, Quote(name) + (Vertex() ? " is not a vs.1.1 instruction" : " is not a ps.1.1 instruction"));
    ins.op = info->op;

    bool shifted = false;
    // Takes one modifier per turn: "_x2_sat" yields "x2", then "sat". Saturation and scaling may
    // each appear once, in either order. shift is a power of two: 1 doubles, 2 gives four times
    // and -1 halves. A trailing underscore leaves an empty modifier, which is refused.
    while (!mods.empty()) {
        mods.remove_prefix(1);  // '_'
        size_t next = mods.find('_');
        std::string_view mod = mods.substr(0, next);
        mods = next == std::string_view::npos ? std::string_view() : mods.substr(next);
        if (Vertex()) return Fail(n, "instruction modifiers are not available in vs.1.1");
        if (mod == "sat" && !ins.saturate) {
            ins.saturate = true;
        } else if ((mod == "x2" || mod == "x4" || mod == "d2") && !shifted) {
            shifted = true;
            ins.shift = mod == "x2" ? 1 : mod == "x4" ? 2 : -1;
        } else {
            return Fail(n, "bad instruction modifier " + Quote(mod));
        }
    }
    bool texture = ins.op == Op::Tex || ins.op == Op::TexCoord || ins.op == Op::TexKill;
    if (texture && (ins.saturate || ins.shift != 0))
        return Fail(n, "texture instructions take no modifiers");

    // Leaves early because the operand count below includes a destination, which nop lacks.
    if (ins.op == Op::Nop) {
        if (!operands.empty()) return Fail(n, "nop takes no operands");
        if (coissue) return Fail(n, "'+' only pairs arithmetic instructions");
        p_.code.push_back(ins);
        vsSlots_ += info->slots;
        if (!Vertex()) psArithmetic_ += 1;
        return true;
    }
    // The destination adds one: mad needs four operands, tex just one.
    const size_t expected = static_cast<size_t>(info->sources) + 1;
    if (operands.size() != expected)
        return Fail(n, Quote(name) + " takes " + std::to_string(expected) + " operands, found " +
                           std::to_string(operands.size()));
    if (!ParseDest(n, operands[0], ins.dst)) return false;
    ins.sourceCount = info->sources;
    for (int i = 0; i < info->sources; ++i)
        if (!ParseSource(n, operands[static_cast<size_t>(i) + 1], ins.src[static_cast<size_t>(i)])) return false;
    // Must come before the oPos mask is collected, since it may narrow the destination mask of a
    // matrix instruction.
    if (!CheckInstruction(n, ins)) return false;

    if (Vertex()) {
        if (ins.dst.reg == Reg::OutPos) positionWritten_ = static_cast<uint8_t>(positionWritten_ | ins.dst.mask);
        vsSlots_ += info->slots;
        if (vsSlots_ > kVsSlotLimit) return Fail(n, "more than 128 instruction slots");
    } else if (!texture && !coissue) {
        // Paired instructions skip this count, so eight pairs, sixteen instructions in total,
        // still fit.
        if (++psArithmetic_ > kPsArithmeticLimit) return Fail(n, "more than 8 arithmetic instructions");
    }
    p_.code.push_back(ins);
    return true;
}

// Splits "texcoord1" into a usage and the number 1; without digits the number is 0. The operand
// goes through ParseDest for its range check, and a write mask on it is accepted without effect.
bool Parser::ParseDecl(int line, std::string_view usage, const std::vector<std::string_view>& operands) {
    if (!Vertex()) return Fail(line, "dcl is not a ps.1.1 instruction");
    size_t digits = usage.size();
    while (digits > 0 && IsDigit(usage[digits - 1])) --digits;
    std::string_view kind = usage.substr(0, digits);
    std::string_view number = usage.substr(digits);
    bool known = false;
    for (const char* u : kDeclUsages) known = known || kind == u;
    if (!known || number.size() > 2) return Fail(line, "unknown declaration dcl_" + std::string(usage));
    int usageIndex = 0;
    for (char c : number) usageIndex = usageIndex * 10 + (c - '0');
    if (operands.size() != 1) return Fail(line, "dcl takes one input register");
    Dest d;
    if (!ParseDest(line, operands[0], d)) return false;
    if (d.reg != Reg::Input) return Fail(line, "dcl needs an input register");
    // The vertex declaration has position elements 0..6 only; other usages keep the register number.
    if (kind == "position") {
        if (usageIndex >= kVertexInputCount)
            return Fail(line, "no vertex element for dcl_position" + std::string(number));
        // After "dcl_position3 v1", reads of v1 are emitted as reads of vertex element 3.
        p_.inputLocation[static_cast<size_t>(d.index)] = usageIndex;
    }
    return true;
}

bool Parser::ParseDef(int line, const std::vector<std::string_view>& operands) {
    if (operands.size() != 5) return Fail(line, "def takes a constant register and four values");
    std::string reg = LowerNoSpace(operands[0]);
    size_t pos = 0;
    Reg kind;
    int index = 0;
    bool relative = false;
    if (!ParseRegister(line, reg, pos, kind, index, relative)) return false;
    // Requiring the register to fill the whole operand refuses forms such as "c0.x".
    if (kind != Reg::Const || relative || pos != reg.size())
        return Fail(line, "def needs a constant register, found " + Quote(operands[0]));
    const int limit = Vertex() ? kVertexConstantCount : kPixelConstantCount;
    if (index >= limit) return Fail(line, "constant register c" + std::to_string(index) + " out of range");
    for (const Definition& d : p_.defs)
        if (d.index == index) return Fail(line, "c" + std::to_string(index) + " defined twice");
    Definition def;
    def.index = index;
    for (size_t i = 0; i < 4; ++i) {
        std::string number = LowerNoSpace(operands[i + 1]);
        if (!number.empty() && number.back() == 'f') number.pop_back();
        bool ok = !number.empty() && number.size() < 64;
        // The character test keeps strtof from accepting "inf", "nan" or hexadecimal. The end
        // pointer then rejects leftovers as in "1-2", and the finite test rejects overflow as in
        // "1e99". A single trailing f has been removed before, so "0.5f" is read as 0.5.
        for (char c : number) ok = ok && (IsDigit(c) || c == '.' || c == '-' || c == '+' || c == 'e');
        char* endp = nullptr;
        float v = ok ? std::strtof(number.c_str(), &endp) : 0.0f;
        if (!ok || endp != number.c_str() + number.size() || !std::isfinite(v))
            return Fail(line, "bad number " + Quote(operands[i + 1]));
        def.value[i] = v;
    }
    p_.defs.push_back(def);
    return true;
}

// Decimal register number; long digit runs are refused before they can overflow.
bool Parser::ParseIndex(int line, std::string_view s, size_t& pos, int& value) {
    // Moves pos past the digits so the caller can go on with what follows: in "r12.x" starting at
    // 1, the value is 12 and pos ends at 3.
    size_t start = pos;
    value = 0;
    while (pos < s.size() && IsDigit(s[pos])) {
        if (pos - start >= 6) return Fail(line, "register number too large");
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    if (pos == start) return Fail(line, "missing register number in " + Quote(s));
    return true;
}

// "a0.x", "a0.x+8", "8+a0.x", "a0.x-2", "8" (no spaces; already lower case).
bool Parser::ParseBracket(int line, std::string_view inner, int base, int& index, bool& relative) {
    relative = false;
    // The number before the bracket takes part in the sum, so "c2[a0.x+3]" gives index 5 with
    // relative set.
    long total = base;
    size_t pos = 0;
    bool first = true;
    // The first flag forces one pass even for empty brackets, which then fail as a bad address.
    // Later terms need a sign, and a0.x may occur once and not with a minus.
    while (pos < inner.size() || first) {
        int sign = 1;
        if (!first) {
            if (pos >= inner.size() || (inner[pos] != '+' && inner[pos] != '-'))
                return Fail(line, "bad relative address " + Quote(inner));
            sign = inner[pos] == '-' ? -1 : 1;
            ++pos;
        }
        first = false;
        if (inner.substr(pos, 4) == "a0.x") {
            if (relative || sign < 0) return Fail(line, "bad relative address " + Quote(inner));
            relative = true;
            pos += 4;
        } else if (pos < inner.size() && IsDigit(inner[pos])) {
            int v = 0;
            if (!ParseIndex(line, inner, pos, v)) return false;
            total += sign * static_cast<long>(v);
        } else {
            return Fail(line, "bad relative address " + Quote(inner));
        }
    }
    // Bounding the sum keeps the conversion to int and the later addition of matrix rows within
    // range.
    if (total < -100000 || total > 100000) return Fail(line, "constant index out of range");
    index = static_cast<int>(total);
    return true;
}

// Reads a register from text already lower-cased and without blanks, and leaves pos just behind
// it: "c[a0.x+3].w" stops at ".w". Output names are tried before the single letters. oPos, oFog
// and oPts take no number and keep index 0. Whether the index exists is left to the callers,
// because the limits depend on how the register is used.
bool Parser::ParseRegister(int line, std::string_view s, size_t& pos, Reg& reg, int& index, bool& relative) {
    relative = false;
    index = 0;
    std::string_view rest = s.substr(pos);
    auto starts = [&](std::string_view prefix) { return rest.substr(0, prefix.size()) == prefix; };
    if (starts("opos")) {
        reg = Reg::OutPos;
        pos += 4;
        return true;
    }
    if (starts("ofog")) {
        reg = Reg::OutFog;
        pos += 4;
        return true;
    }
    if (starts("opts")) {
        reg = Reg::OutPts;
        pos += 4;
        return true;
    }
    if (starts("od") || starts("ot")) {
        reg = rest[1] == 'd' ? Reg::OutColor : Reg::OutTex;
        pos += 2;
        return ParseIndex(line, s, pos, index);
    }
    if (rest.empty()) return Fail(line, "missing register");
    switch (rest[0]) {
        case 'r': reg = Reg::Temp; break;
        case 'v': reg = Reg::Input; break;
        case 'c': reg = Reg::Const; break;
        case 'a': reg = Reg::Addr; break;
        case 't': reg = Reg::Texture; break;
        default: return Fail(line, "bad register " + Quote(s));
    }
    ++pos;
    // A bare "c[" has no number in front, so index stays 0 and becomes the base of the bracket
    // sum.
    if (reg == Reg::Const && pos < s.size() && s[pos] == '[') {
        // c[...]
    } else if (!ParseIndex(line, s, pos, index)) {
        return false;
    }
    if (reg == Reg::Const && pos < s.size() && s[pos] == '[') {
        size_t close = s.find(']', pos);
        if (close == std::string_view::npos) return Fail(line, "missing ']' in " + Quote(s));
        if (!ParseBracket(line, s.substr(pos + 1, close - pos - 1), index, index, relative)) return false;
        pos = close + 1;
    }
    return true;
}

// The first letter picks the alphabet for the rest, so ".xg" is refused. ".bgr" gives 2, 1, 0 with
// a count of 3; entries past the count are left as they were.
bool ParseComponents(std::string_view letters, std::array<uint8_t, 4>& comps, size_t& count) {
    static constexpr std::string_view xyzw = "xyzw";
    static constexpr std::string_view rgba = "rgba";
    if (letters.empty() || letters.size() > 4) return false;
    std::string_view set = xyzw.find(letters[0]) != std::string_view::npos ? xyzw : rgba;
    count = letters.size();
    for (size_t i = 0; i < letters.size(); ++i) {
        size_t c = set.find(letters[i]);
        if (c == std::string_view::npos) return false;
        comps[i] = static_cast<uint8_t>(c);
    }
    return true;
}

// Reads an optional prefix, the register, then a swizzle and modifiers in either order, so
// "r0.a_bias" and "r0_bias.a" mean the same. At most one swizzle is taken, and bias and bx2
// exclude each other.
bool Parser::ParseSource(int line, std::string_view text, Source& src) {
    std::string s = LowerNoSpace(text);
    size_t pos = 0;
    if (s.rfind("1-", 0) == 0) {
        src.invert = true;
        pos = 2;
    } else if (s.rfind("-", 0) == 0) {
        src.negate = true;
        pos = 1;
    }
    if (!ParseRegister(line, s, pos, src.reg, src.index, src.relative)) return false;
    bool swizzled = false;
    while (pos < s.size()) {
        if (s[pos] == '.' && !swizzled) {
            size_t end = pos + 1;
            while (end < s.size() && IsAlpha(s[end])) ++end;
            std::array<uint8_t, 4> comps{};
            size_t count = 0;
            if (!ParseComponents(std::string_view(s).substr(pos + 1, end - pos - 1), comps, count))
                return Fail(line, "bad swizzle in " + Quote(text));
            for (size_t i = count; i < 4; ++i) comps[i] = comps[count - 1];  // ".xy" reads as ".xyyy"
            src.swizzle = comps;
            swizzled = true;
            pos = end;
        } else if (s[pos] == '_') {
            size_t end = pos + 1;
            while (end < s.size() && s[end] != '.' && s[end] != '_') ++end;
            std::string_view mod = std::string_view(s).substr(pos + 1, end - pos - 1);
            if (mod == "bias" && !src.bias && !src.bx2) {
                src.bias = true;
            } else if (mod == "bx2" && !src.bias && !src.bx2) {
                src.bx2 = true;
            } else {
                return Fail(line, "bad source modifier in " + Quote(text));
            }
            pos = end;
        } else {
            return Fail(line, "bad operand " + Quote(text));
        }
    }
    if (Vertex()) {
        if (src.invert || src.bias || src.bx2)
            return Fail(line, "vs.1.1 sources take only '-': " + Quote(text));
    } else {
        if (src.invert && (src.bias || src.bx2)) return Fail(line, "'1-' cannot be combined: " + Quote(text));
        // A single letter has been spread over four components by now, so ".a" arrives as 3, 3, 3,
        // 3 and ".b" as 2, 2, 2, 2. Something like ".ab" is 3, 2, 2, 2 and fails.
        const auto& w = src.swizzle;
        bool identity = w == std::array<uint8_t, 4>{0, 1, 2, 3};
        bool alpha = w == std::array<uint8_t, 4>{3, 3, 3, 3};
        bool blue = w == std::array<uint8_t, 4>{2, 2, 2, 2};
        if (!identity && !alpha && !blue) return Fail(line, "ps.1.1 selects only .a or .b: " + Quote(text));
    }
    return CheckSourceRange(line, src, text);
}

// Limits depend on the program kind: r5 exists for vertex programs with 12 temporaries but not for
// pixel programs with 2. It also notes the first line that reads a vertex input, so an input that
// is declared but unread stays out of the mask.
bool Parser::CheckSourceRange(int line, const Source& src, std::string_view text) {
    auto range = [&](int limit) {
        if (src.index < 0 || src.index >= limit) return Fail(line, "register out of range: " + Quote(text));
        return true;
    };
    if (src.relative && (!Vertex() || src.reg != Reg::Const))
        return Fail(line, "relative addressing only on vs.1.1 constants: " + Quote(text));
    switch (src.reg) {
        case Reg::Temp: return range(Vertex() ? kVsTemps : kPsTemps);
        case Reg::Input:
            if (!range(Vertex() ? kVsInputs : kPsColors)) return false;
            if (Vertex() && inputLine_[static_cast<size_t>(src.index)] == 0)
                inputLine_[static_cast<size_t>(src.index)] = line;
            return true;
        case Reg::Const:
            if (src.relative) return true;  // checked when the shader runs
            return range(Vertex() ? kVertexConstantCount : kPixelConstantCount);
        case Reg::Texture:
            if (Vertex()) return Fail(line, "bad register for vs.1.1: " + Quote(text));
            return range(kTextureStageCount);
        case Reg::Addr: return Fail(line, "a0 is read only as a relative address: " + Quote(text));
        default: return Fail(line, "output registers cannot be read: " + Quote(text));
    }
}

bool Parser::ParseDest(int line, std::string_view text, Dest& dst) {
    std::string s = LowerNoSpace(text);
    size_t pos = 0;
    bool relative = false;
    if (!ParseRegister(line, s, pos, dst.reg, dst.index, relative)) return false;
    if (relative) return Fail(line, "bad destination " + Quote(text));
    bool masked = false;
    if (pos < s.size()) {
        if (s[pos] != '.') return Fail(line, "bad destination " + Quote(text));
        std::array<uint8_t, 4> comps{};
        size_t count = 0;
        if (!ParseComponents(std::string_view(s).substr(pos + 1), comps, count))
            return Fail(line, "bad write mask in " + Quote(text));
        dst.mask = 0;
        // Requiring rising components refuses both repeats and reordering: ".xz" becomes 1 | 4 =
        // 5, while ".zx" and ".xx" fail.
        for (size_t i = 0; i < count; ++i) {
            if (i > 0 && comps[i] <= comps[i - 1]) return Fail(line, "bad write mask in " + Quote(text));
            dst.mask = static_cast<uint8_t>(dst.mask | (1u << comps[i]));
        }
        masked = true;
    }
    auto range = [&](int limit) {
        if (dst.index < 0 || dst.index >= limit) return Fail(line, "register out of range: " + Quote(text));
        return true;
    };
    if (Vertex()) {
        switch (dst.reg) {
            case Reg::Temp: return range(kVsTemps);
            case Reg::Input: return range(kVsInputs);  // dcl only; refused as a destination later
            case Reg::Addr:
                if (!range(1)) return false;
                if (masked && dst.mask != 1) return Fail(line, "a0 has only .x: " + Quote(text));
                // The address register and the scalar outputs end up with mask 1, whether or not
                // .x was written.
                dst.mask = 1;
                return true;
            case Reg::OutPos: return true;
            case Reg::OutColor: return range(2);
            case Reg::OutTex: return range(kVsTexOutputs);
            case Reg::OutFog:
            case Reg::OutPts:
                if (masked && dst.mask != 1) return Fail(line, "scalar output takes .x only: " + Quote(text));
                dst.mask = 1;
                return true;
            case Reg::Const: return Fail(line, "constants cannot be written: " + Quote(text));
            default: return Fail(line, "bad register for vs.1.1: " + Quote(text));
        }
    }
    // These are the masks that pairing relies on: colour is 0x7, alpha is 0x8 and both together
    // are 0xF.
    if (masked && dst.mask != 0xF && dst.mask != 0x7 && dst.mask != 0x8)
        return Fail(line, "ps.1.1 writes .rgba, .rgb or .a only: " + Quote(text));
    switch (dst.reg) {
        case Reg::Temp: return range(kPsTemps);
        case Reg::Texture: return range(kTextureStageCount);
        case Reg::Input: return Fail(line, "colour inputs cannot be written: " + Quote(text));
        case Reg::Const: return Fail(line, "constants cannot be written: " + Quote(text));
        default: return Fail(line, "bad register for ps.1.1: " + Quote(text));
    }
}

// Zero doubles as the test for "not a matrix instruction". The digits in the names are components,
// then rows, so m3x4 has four rows of three.
int MatrixRows(Op op) {
    switch (op) {
        case Op::M4x4: case Op::M3x4: return 4;
        case Op::M4x3: case Op::M3x3: return 3;
        case Op::M3x2: return 2;
        default: return 0;
    }
}

// Applies the rules that need the whole instruction or the ones before it, after operand parsing
// has checked the registers one by one. Vertex programs are checked for matrix shape; pixel
// programs for the order of texture and arithmetic instructions and for pairing.
bool Parser::CheckInstruction(int line, Instruction& ins) {
    const Dest& d = ins.dst;
    if (Vertex()) {
        if (d.reg == Reg::Input) return Fail(line, "input registers cannot be written");
        if (d.reg == Reg::Addr && ins.op != Op::Mov) return Fail(line, "a0 is written only by mov");
        if (int rows = MatrixRows(ins.op)) {
            const Source& m = ins.src[1];
            if (m.negate || m.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3})
                return Fail(line, "matrix operand takes no swizzle or modifier");
            const int limit = m.reg == Reg::Const ? kVertexConstantCount : m.reg == Reg::Temp ? kVsTemps : kVsInputs;
            // The rows are consecutive registers. With 12 temporaries a four-row matrix may start
            // at r8, since 8 + 4 = 12, but not at r9. A relative start is known only at run time.
            if (!m.relative && m.index + rows > limit) return Fail(line, "matrix rows out of range");
            // Operand parsing noted just the first row as read, so the remaining input registers
            // are marked here.
            if (m.reg == Reg::Input)
                for (int r = 0; r < rows; ++r)
                    if (inputLine_[static_cast<size_t>(m.index + r)] == 0)
                        inputLine_[static_cast<size_t>(m.index + r)] = line;
            // Three rows give 0b111. A full mask shrinks to that, so m4x3 leaves w of its
            // destination alone and, aimed at oPos, does not count as writing w. A narrower mask
            // must stay within the produced components.
            const uint8_t produced = static_cast<uint8_t>((1u << rows) - 1);
            if (d.mask == 0xF) {
                ins.dst.mask = produced;
            } else if ((d.mask & ~produced) != 0) {
                return Fail(line, "write mask outside the matrix result");
            }
        }
        return true;
    }
    const bool texture = ins.op == Op::Tex || ins.op == Op::TexCoord || ins.op == Op::TexKill;
    if (texture) {
        if (d.reg != Reg::Texture || d.mask != 0xF) return Fail(line, "texture instructions take a whole tN");
        if (psArithmeticSeen_) return Fail(line, "texture instructions must come before arithmetic");
        if (ins.coissue) return Fail(line, "'+' only pairs arithmetic instructions");
        // texkill tests a coordinate and loads nothing, so it neither claims tN nor minds that it
        // has been loaded.
        if (ins.op != Op::TexKill) {
            const unsigned bit = 1u << d.index;
            if (psTexturesWritten_ & bit) return Fail(line, "t" + std::to_string(d.index) + " sampled twice");
            psTexturesWritten_ |= bit;
        }
        return true;
    }
    psArithmeticSeen_ = true;
    if (ins.op == Op::Cnd) {
        const Source& c = ins.src[0];
        if (c.reg != Reg::Temp || c.index != 0 || c.swizzle != std::array<uint8_t, 4>{3, 3, 3, 3} || c.negate ||
            c.invert || c.bias || c.bx2)
            return Fail(line, "cnd tests r0.a only");
    }
    if (ins.coissue) {
        // A pair is an arithmetic instruction followed by one '+' instruction. Refusing a partner
        // that is itself paired limits a bundle to two, and the masks must be .rgb and .a in
        // either order, so the halves never write the same component.
        if (p_.code.empty()) return Fail(line, "'+' without an instruction to pair with");
        const Instruction& prev = p_.code.back();
        const bool prevArithmetic = prev.op != Op::Tex && prev.op != Op::TexCoord && prev.op != Op::TexKill &&
                                    prev.op != Op::Nop;
        if (!prevArithmetic || prev.coissue) return Fail(line, "'+' without an instruction to pair with");
        const bool split = (prev.dst.mask == 0x7 && d.mask == 0x8) || (prev.dst.mask == 0x8 && d.mask == 0x7);
        if (!split) return Fail(line, "paired instructions write .rgb and .a");
    }
    return true;
}

// ---------------------------------------------------------------- GLSL

std::string FloatText(float v) {
    // Nine significant digits bring a float back exactly. A value printed as "1" becomes "1.0" so
    // that GLSL reads a float, while "1e+10" already is one. Values must be finite, which ParseDef
    // ensures.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string VecText(const std::array<float, 4>& v) {
    return "vec4(" + FloatText(v[0]) + ", " + FloatText(v[1]) + ", " + FloatText(v[2]) + ", " + FloatText(v[3]) +
           ")";
}

constexpr const char* kComp = "xyzw";

// Mask 0x5 becomes "xz"; the rising order matches what ParseDest accepts.
std::string MaskText(uint8_t mask) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) s.push_back(kComp[i]);
    return s;
}

// Builds GLSL from a Program that has passed the parser, and keeps a reference to it, so the
// Program must outlive the emitter. The body is generated before the text around it, because only
// then is it known whether relative constants are used.
class Emitter {
public:
    explicit Emitter(const Program& p) : p_(p) {}
    std::string Run();

private:
    bool Vertex() const { return p_.kind == ProgramKind::Vertex; }
    const Definition* Defined(int index) const {
        for (const Definition& d : p_.defs)
            if (d.index == index) return &d;
        return nullptr;
    }
    std::string Base(const Source& s, int rowOffset = 0);
    std::string Src(const Source& s);
    std::string Expr(const Instruction& ins);
    void Statement(const std::vector<const Instruction*>& bundle);

    const Program& p_;
    std::string body_;
    bool usesRelative_ = false;
};

// Names a register without swizzle or modifiers. rowOffset steps to the following registers for
// matrix rows. Vertex inputs are renamed to their mapped location. A vertex constant with a def is
// written in as a literal, so the uniform cannot override it; pixel constants stay names because
// PsMain fills them first.
std::string Emitter::Base(const Source& s, int rowOffset) {
    const int index = s.index + rowOffset;
    switch (s.reg) {
        case Reg::Temp: return "r" + std::to_string(index);
        case Reg::Texture: return "t" + std::to_string(index);
        case Reg::Input:
            return "v" + std::to_string(Vertex() ? p_.inputLocation[static_cast<size_t>(index)] : index);
        case Reg::Const:
            if (!Vertex()) return "c" + std::to_string(index);
            if (s.relative) {
                usesRelative_ = true;
                return "AsmC(a0 + (" + std::to_string(index) + "))";
            }
            if (const Definition* d = Defined(index)) return VecText(d->value);
            return "uVsC[" + std::to_string(index) + "]";
        default: return "vec4(0.0)";  // refused by the parser
    }
}

// The order matters: swizzle, then bias or bx2, then inversion, with negation outermost.
// "-r0.a_bx2" becomes (-(2.0 * (r0.wwww - 0.5))). The brackets let Expr append a component such as
// ".xyz" to the result.
std::string Emitter::Src(const Source& s) {
    std::string e = Base(s);
    if (s.swizzle != std::array<uint8_t, 4>{0, 1, 2, 3}) {
        e += '.';
        for (uint8_t c : s.swizzle) e.push_back(kComp[c]);
    }
    if (s.bias) e = "(" + e + " - 0.5)";
    if (s.bx2) e = "(2.0 * (" + e + " - 0.5))";
    if (s.invert) e = "(1.0 - " + e + ")";
    if (s.negate) e = "(-" + e + ")";
    return e;
}

// Yields a four-component value for the whole instruction; masking, scaling and clamping are left
// to Statement. Operands can appear more than once in the text, which is harmless because reading
// them has no side effects.
std::string Emitter::Expr(const Instruction& ins) {
    const auto& s = ins.src;
    auto a = [&](size_t i) { return Src(s[i]); };
    switch (ins.op) {
        case Op::Mov: return a(0);
        case Op::Add: return "(" + a(0) + " + " + a(1) + ")";
        case Op::Sub: return "(" + a(0) + " - " + a(1) + ")";
        case Op::Mul: return "(" + a(0) + " * " + a(1) + ")";
        case Op::Mad: return "(" + a(0) + " * " + a(1) + " + " + a(2) + ")";
        case Op::Dp3: return "vec4(dot(" + a(0) + ".xyz, " + a(1) + ".xyz))";
        case Op::Dp4: return "vec4(dot(" + a(0) + ", " + a(1) + "))";
        // Scalar instructions read w. A one-letter swizzle has been spread over four components,
        // so c1.y arrives as yyyy and its w is y.
        case Op::Rcp: return "vec4(AsmRcp(" + a(0) + ".w))";
        case Op::Rsq: return "vec4(AsmRsq(" + a(0) + ".w))";
        case Op::Min: return "min(" + a(0) + ", " + a(1) + ")";
        case Op::Max: return "max(" + a(0) + ", " + a(1) + ")";
        // Converting the comparison result gives 1.0 for true and 0.0 for false per component.
        case Op::Slt: return "vec4(lessThan(" + a(0) + ", " + a(1) + "))";
        case Op::Sge: return "vec4(greaterThanEqual(" + a(0) + ", " + a(1) + "))";
        case Op::Exp: return "vec4(exp2(" + a(0) + ".w))";
        case Op::Expp: return "AsmExpp(" + a(0) + ".w)";
        case Op::Log: return "vec4(AsmLog(" + a(0) + ".w))";
        case Op::Logp: return "AsmLogp(" + a(0) + ".w)";
        case Op::Lit: return "AsmLit(" + a(0) + ")";
        case Op::Dst: {
            std::string x = a(0), y = a(1);
            return "vec4(1.0, " + x + ".y * " + y + ".y, " + x + ".z, " + y + ".w)";
        }
        case Op::Frc: return "fract(" + a(0) + ")";
        case Op::M4x4: case Op::M4x3: case Op::M3x3: case Op::M3x4: case Op::M3x2: {
            // For m4x3 with c4, no def, the result is three dot products with uVsC[4], uVsC[5] and
            // uVsC[6], then 0.0. The filler is not written, since the parser has cut the mask to
            // the rows produced.
            const int rows = MatrixRows(ins.op);
            const bool three = ins.op == Op::M3x3 || ins.op == Op::M3x4 || ins.op == Op::M3x2;
            std::string v = a(0);
            std::string e = "vec4(";
            for (int r = 0; r < 4; ++r) {
                if (r > 0) e += ", ";
                if (r >= rows) {
                    e += "0.0";
                    continue;
                }
                std::string row = Base(s[1], r);
                e += three ? "dot(" + v + ".xyz, " + row + ".xyz)" : "dot(" + v + ", " + row + ")";
            }
            return e + ")";
        }
        // GLSL's mix takes its weight last and the value for weight 0 first, hence the reversed
        // operands: a first source of 0.25 gives a quarter of the second and three quarters of the
        // third.
        case Op::Lrp: return "mix(" + a(2) + ", " + a(1) + ", " + a(0) + ")";
        // A boolean weight selects instead of blending: above 0.5 takes the second source, exactly
        // 0.5 the third.
        case Op::Cnd: return "mix(" + a(2) + ", " + a(1) + ", greaterThan(" + a(0) + ", vec4(0.5)))";
        case Op::Tex: {
            std::string n = std::to_string(ins.dst.index);
            // AtCentre is called but not defined by the emitted text, so whoever builds the full
            // shader must define it ahead of this function.
            return "texture(uTex" + n + ", AtCentre(vT" + n + ").xy)";
        }
        case Op::TexCoord: return "vec4(clamp(vT" + std::to_string(ins.dst.index) + ".xyz, 0.0, 1.0), 1.0)";
        default: return "vec4(0.0)";
    }
}

// Emits one instruction or one pair as a block. Results go into temporaries first and registers
// are written afterwards, so both halves of a pair read the values from before it. The braces let
// the next block use the same temporary names.
void Emitter::Statement(const std::vector<const Instruction*>& bundle) {
    std::string compute, write;
    for (size_t k = 0; k < bundle.size(); ++k) {
        const Instruction& ins = *bundle[k];
        if (ins.op == Op::Nop) continue;
        if (ins.op == Op::TexKill) {
            std::string n = std::to_string(ins.dst.index);
            compute += "    if (any(lessThan(vT" + n + ".xyz, vec3(0.0)))) discard;\n";
            continue;
        }
        const std::string x = "x" + std::to_string(k);
        compute += "    vec4 " + x + " = " + Expr(ins) + ";\n";
        // Scaling comes before saturation: 0.4 with x4 and sat becomes 1.6, then 1.0.
        if (ins.shift != 0)
            compute += "    " + x + " *= " + (ins.shift == 1 ? "2.0" : ins.shift == 2 ? "4.0" : "0.5") + ";\n";
        if (ins.saturate) compute += "    " + x + " = clamp(" + x + ", 0.0, 1.0);\n";
        // ps.1.1 registers hold [-1, 1]
        if (!Vertex() && !ins.saturate && ins.op != Op::Tex && ins.op != Op::TexCoord)
            compute += "    " + x + " = clamp(" + x + ", -1.0, 1.0);\n";

        const Dest& d = ins.dst;
        std::string target;
        // The continue statements go on to the next instruction of the bundle and so skip the
        // masked write below; the scalar targets have already added their own line.
        switch (d.reg) {
            case Reg::Temp: target = "r" + std::to_string(d.index); break;
            case Reg::Texture: target = "t" + std::to_string(d.index); break;
            case Reg::Addr: write += "    a0 = AsmAddr(" + x + ".x);\n"; continue;
            case Reg::OutPos: target = "oPos"; break;
            case Reg::OutColor: target = "oD" + std::to_string(d.index); break;
            case Reg::OutTex:
                if (d.index >= kTextureStageCount) continue;  // no stage reads oT4..oT7
                target = "oT" + std::to_string(d.index);
                break;
            case Reg::OutFog: write += "    oFog = " + x + ".x;\n"; continue;
            default: continue;  // oPts: point size is not used
        }
        if (d.mask == 0xF) {
            write += "    " + target + " = " + x + ";\n";
        } else {
            std::string m = MaskText(d.mask);
            write += "    " + target + "." + m + " = " + x + "." + m + ";\n";
        }
    }
    if (compute.empty() && write.empty()) return;
    body_ += "  {\n" + compute + write + "  }\n";
}

// Returns declarations, helpers and a VsMain or PsMain function, with no version line and no main,
// so the caller has to wrap it. VsMain returns the position instead of writing gl_Position.
std::string Emitter::Run() {
    for (size_t i = 0; i < p_.code.size();) {
        std::vector<const Instruction*> bundle{&p_.code[i]};
        ++i;
        while (i < p_.code.size() && p_.code[i].coissue) bundle.push_back(&p_.code[i++]);
        Statement(bundle);
    }

    std::string g;
    if (Vertex()) {
        for (int i = 0; i < kVertexInputCount; ++i)
            g += "layout(location = " + std::to_string(i) + ") in vec4 v" + std::to_string(i) + ";\n";
        // The size is literal text here and in AsmC, so a change to the vertex constant count must
        // reach both.
        g += "uniform vec4 uVsC[96];\n";
        g += "out vec4 vD0;\nout vec4 vD1;\nout vec4 vT0;\nout vec4 vT1;\nout vec4 vT2;\nout vec4 vT3;\n"
             "out float vFog;\n";
        // The helpers treat zero separately because GLSL leaves division by zero and the logarithm
        // or inverse root of zero undefined.
        g += "float AsmInf() { return uintBitsToFloat(0x7f800000u); }\n";
        g += "float AsmRcp(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? AsmInf() : 1.0 / x); }\n";
        g += "float AsmRsq(float x) { float a = abs(x); return a == 1.0 ? 1.0 : (a == 0.0 ? AsmInf() : "
             "inversesqrt(a)); }\n";
        g += "float AsmLog(float x) { float a = abs(x); return a == 0.0 ? -AsmInf() : log2(a); }\n";
        // For 2.5 this gives 4.0, 0.5, about 5.657 and 1.0.
        g += "vec4 AsmExpp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }\n";
        // Takes exponent and mantissa from the float's bits; the absolute value clears the sign
        // bit first. 10.0 is 1.25 times 2 to the 3rd, so the result is 3.0, 1.25, about 3.32 and
        // 1.0.
        g += "vec4 AsmLogp(float x) {\n"
             "  float a = abs(x);\n"
             "  if (a == 0.0) return vec4(-AsmInf(), 1.0, -AsmInf(), 1.0);\n"
             "  int bits = floatBitsToInt(a);\n"
             "  return vec4(float((bits >> 23) - 127), intBitsToFloat((bits & 0x7fffff) | 0x3f800000), "
             "log2(a), 1.0);\n"
             "}\n";
        // The test of s.y keeps pow away from a base of zero or below, where its result is
        // undefined or may be.
        g += "vec4 AsmLit(vec4 s) {\n"
             "  vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
             "  if (s.x > 0.0) { d.y = s.x; if (s.y > 0.0) d.z = pow(s.y, clamp(s.w, -127.9961, 127.9961)); }\n"
             "  return d;\n"
             "}\n";
        // mov into a0 takes the floor in vs.1.1 (rounding to nearest came with mova)
        g += "int AsmAddr(float x) { return int(floor(clamp(x, -65536.0, 65536.0))); }\n";
        if (usesRelative_) {
            // Out-of-range relative reads give zero instead of undefined memory.
            g += "vec4 AsmC(int i) {\n";
            // Constants set by def are compared first, so a computed index finds the same value as
            // a direct read of that register.
            for (const Definition& d : p_.defs)
                g += "  if (i == " + std::to_string(d.index) + ") return " + VecText(d.value) + ";\n";
            g += "  return (i >= 0 && i < 96) ? uVsC[i] : vec4(0.0);\n}\n";
        }
        g += "vec4 VsMain() {\n";
        // Zeroed registers make a read before the first write give a defined value.
        for (int i = 0; i < kVsTemps; ++i) g += "  vec4 r" + std::to_string(i) + " = vec4(0.0);\n";
        g += "  int a0 = 0;\n";
        g += "  vec4 oPos = vec4(0.0);\n  vec4 oD0 = vec4(1.0);\n  vec4 oD1 = vec4(1.0);\n";
        for (int i = 0; i < kTextureStageCount; ++i) g += "  vec4 oT" + std::to_string(i) + " = vec4(0.0);\n";
        // A program that leaves oFog unwritten is drawn unfogged (factor 1):
        // fog is switched on around programs with and without a fog block alike.
        g += "  float oFog = 1.0;\n";
        g += body_;
        // vs.1.1 colour outputs are saturated
        g += "  vD0 = clamp(oD0, 0.0, 1.0);\n  vD1 = clamp(oD1, 0.0, 1.0);\n";
        for (int i = 0; i < kTextureStageCount; ++i)
            g += "  vT" + std::to_string(i) + " = oT" + std::to_string(i) + ";\n";
        g += "  vFog = oFog;\n  return oPos;\n}\n";
        return g;
    }
    // Names and types must match the vertex outputs above, or the two stages will not link.
    g += "in vec4 vD0;\nin vec4 vD1;\nin vec4 vT0;\nin vec4 vT1;\nin vec4 vT2;\nin vec4 vT3;\nin float vFog;\n";
    for (int i = 0; i < kTextureStageCount; ++i) g += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
    g += "uniform vec4 uPsC[8];\n";
    g += "vec4 PsMain() {\n";
    g += "  vec4 r0 = vec4(0.0);\n  vec4 r1 = vec4(0.0);\n";
    for (int i = 0; i < kTextureStageCount; ++i) g += "  vec4 t" + std::to_string(i) + " = vec4(0.0);\n";
    g += "  vec4 v0 = clamp(vD0, 0.0, 1.0);\n  vec4 v1 = clamp(vD1, 0.0, 1.0);\n";
    // ps.1.1 constants are read clamped to [-1, 1]; def replaces the application's value
    for (int i = 0; i < kPixelConstantCount; ++i) {
        const Definition* d = Defined(i);
        std::string value = d ? VecText(d->value) : "uPsC[" + std::to_string(i) + "]";
        g += "  vec4 c" + std::to_string(i) + " = clamp(" + value + ", -1.0, 1.0);\n";
    }
    g += body_;
    // r0 is the pixel's colour; a program that leaves it unwritten gives transparent black.
    g += "  return clamp(r0, 0.0, 1.0);\n}\n";
    return g;
}

}  // namespace

// A parser writes into out as it goes, so a failure resets it. error is left untouched on success.
bool Parse(std::string_view text, Program& out, std::string& error) {
    Parser parser(out, error);
    if (parser.Run(text)) return true;
    out = Program{};
    return false;
}

// Expects a program from a successful Parse: register numbers index arrays here without another
// check.
std::string EmitGlsl(const Program& program) { return Emitter(program).Run(); }

}  // namespace plat::gpu::assembly

namespace plat::gpu {

// Parses into a local program, so out keeps its old contents on failure.
bool TranslateShaderAssembly(std::string_view text, TranslatedProgram& out, std::string& error) {
    assembly::Program program;
    if (!assembly::Parse(text, program, error)) return false;
    out.kind = program.kind;
    out.glsl = assembly::EmitGlsl(program);
    out.inputMask = program.inputMask;
    return true;
}

}  // namespace plat::gpu
