/*
 * Turns infix expressions into postfix byte code and runs that code on a value stack.
 * CompileCalcText hands the text to CompileLevel, which calls itself for nested groups, holds
 * waiting operators by precedence and writes into a bounded buffer. CalcText and CalcTextWithin
 * share Evaluate, which reads 16-bit codes, asks the game services for character, item and work
 * values and returns the top of the stack. EvalCalcText chains both steps. An OpePunc needs its
 * engine from SetPunc or SetPuncFromText before text can be compiled; running finished code needs
 * no OpePunc.
 */
#include "scr/calctext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/math_util.h"
#include "field/gameservices.h"
#include "platform/alert.h"
#include "platform/random.h"
#include "scr/scroperator.h"

// One holder for the whole process, built on the first call, so loading another punctuation set
// through it affects everyone who compiles with it.
OpePunc& ScrOpePunc() {
    static OpePunc holder;
    return holder;
}

// The return value is 1 even on failure, so failure shows only as set == -1. The raw pointer e is
// kept and not deleted here, so it must outlive each compile that uses this holder.
int OpePunc::SetPunc(const char* path, ScrOperatorBase* e) {
    engine = e;
    set = e ? e->LoadPunctuation(path, "OPEPUNC") : -1;
    if (set == -1) plat::Alert("SetPunc hen\n");
    return 1;
}

// A null text counts as a failed load. The engine is stored either way, so a set of -1 can go with
// a non-null engine.
int OpePunc::SetPuncFromText(const char* text, ScrOperatorBase* e) {
    engine = e;
    set = (e && text) ? e->LoadPunctuationFromMemory("opepunc.txt", text, std::strlen(text), "OPEPUNC") : -1;
    if (set == -1) plat::Alert("SetPunc hen\n");
    return 1;
}

// Flags run from 0 to kGameFlagCount - 1. A number outside reads as 0, which the caller can't tell
// from a clear flag except by the alert.
int32_t OpePunc::CSOC_GetFlag(int n) const {
    if (n < 0 || n >= kGameFlagCount) {
        plat::Alert("CSOC_GetFlag flagno over\n");
        return 0;
    }
    return GameFlagRead(n);
}

// A write outside the flag range is dropped after the alert and changes nothing.
void OpePunc::CSOC_SetFlag(int n, int32_t value) {
    if (n < 0 || n >= kGameFlagCount) {
        plat::Alert("CSOC_GetFlag flagno over\n");
        return;
    }
    GameFlagWrite(n, value);
}

// ---------------------------------------------------------------------------
// Compiler

namespace {

// State shared by all levels of one compile. Nested levels append to the same buffer at pos, so a
// group's code lands ahead of the outer operator that waits for it.
struct Compiler {
    const ScrOperatorBase* ops;
    int set;
    uint8_t* out;
    int capacity;
    int pos;
    ScrNameCallback callback;
    void* arg;
    bool failed;
    int depth = 0;  // groups open around the level being compiled

    // Failure is sticky, so a later, smaller write can't slip in behind a gap. With capacity 8 and
    // pos 6, PutInt still writes its 2-byte code, fails on the 4-byte value, and the compile ends
    // in -1.
    bool Room(int n) {
        if (failed || pos + n > capacity) {
            failed = true;
            return false;
        }
        return true;
    }
    void Put16(uint16_t v) {
        if (Room(2)) {
            WriteU16LE(out + pos, v);
            pos += 2;
        }
    }
    void Put32(uint32_t v) {
        if (Room(4)) {
            WriteU32LE(out + pos, v);
            pos += 4;
        }
    }
    void PutBytes(const char* s, int n) {
        if (Room(n)) {
            std::memcpy(out + pos, s, static_cast<size_t>(n));
            pos += n;
        }
    }
    void PutInt(int32_t v) {
        Put16(kCalcInt);
        Put32(static_cast<uint32_t>(v));
    }
    void PutFloat(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put16(kCalcFloat);
        Put32(bits);
    }
    // Layout: 2 bytes of code, 4 bytes of length, then the bytes without a terminator. The name HP
    // takes 8 bytes, and readers must go by the length.
    void PutName(uint16_t code, const char* s, int n) {
        Put16(code);
        Put32(static_cast<uint32_t>(n));
        PutBytes(s, n);
    }
};

// An operator waiting for its right operand. A smaller prec binds tighter: 1 for bracket forms, 2
// for ! and ~, 3 for * / %, up to 12 for ||.
struct PendingOp {
    uint16_t code;
    int prec;
};

struct NameForm {
    const char* name;
    uint16_t code;
};

// Forms that take an argument in brackets. They are matched as prefixes in table order, so an
// entry that begins with another entry's name would have to stand before it.
constexpr NameForm kBracketForms[] = {
    {"ACTIONFLAG", kCalcActionFlag}, {"ALLITEMWORK", kCalcAllItemWork}, {"CHRWORK", kCalcChrWork},
    {"FLAG", kCalcFlag},             {"FLOAT", kCalcToFloat},           {"INT", kCalcToInt},
    {"IsPartyIn", kCalcIsPartyIn},   {"IsEquip", kCalcIsEquip},         {"ITEMWORK", kCalcItemWork},
    {"TEMP", kCalcTemp},             {"WORK", kCalcWork},               {"abs", kCalcAbs},
};

// Operands without an argument, compared with the whole token including the brackets. Each
// compiles to a bare code that pushes one value when run.
constexpr NameForm kExactNames[] = {
    {"GetMoveSpd()", kCalcGetMoveSpd},   {"GetSpdRatio()", kCalcGetSpdRatio},
    {"GetNo()", kCalcGetNo},             {"GetPlayerType()", kCalcGetPlayerType},
    {"IsChange()", kCalcIsChange},       {"IsKey()", kCalcIsKey},
    {"IsGuestOK()", kCalcIsGuestOK},     {"IsPlayer()", kCalcIsPlayer},
    {"IsMoving()", kCalcIsMoving},       {"IsWalking()", kCalcIsWalking},
    {"NextAnimation()", kCalcNextAnimation}, {"PrevAnimation()", kCalcPrevAnimation},
    {"SETFLAG_TIME", kCalcSetFlagTime},  {"rand()", kCalcRand},
    {"randf()", kCalcRandf},
};

// Compiles one expression or group from text (its end at end). Returns the
// bytes written at this level or -1; consumed gets the bytes of text used
// (through the closing bracket of a group).
int CompileLevel(Compiler& c, const char* text, const char* end, int* consumed) {
    // Each open group costs a level of recursion and a pass over what follows:
    // a damaged text of nothing but openers is refused past this depth.
    if (c.depth >= kCalcMaxGroupDepth) {
        plat::Alert("CompileCalcText nesting over\n");
        c.failed = true;
        return -1;
    }
    // Counted only after the depth check; Leave takes it back on each return below, failures
    // included, so groups side by side don't add up.
    ++c.depth;
    struct Leave {
        Compiler& c;
        ~Leave() { --c.depth; }
    } leave{c};
    // Marks where this level's code begins. It gives the byte count to return and tells a leading
    // minus from a subtraction.
    const int levelStart = c.pos;
    PendingOp ops[kCalcOperatorStack];
    int nops = 0;
    // Set after an object select, so that the next CHRWORK of this level is followed by an
    // unselect. "Boss." and then CHRWORK[3] gives SELECT Boss, INT 3, CHRWORK, UNSELECT. After
    // other codes the selection stays in force. Nested levels have their own flag.
    bool pending45 = false;
    const char* p = text;
    char tok[256];
    char* fields[1] = {tok};

    auto emit = [&](uint16_t code) {
        c.Put16(code);
        if (code == kCalcChrWork && pending45) {
            c.Put16(kCalcUnselect);
            pending45 = false;
        }
    };
    // Emits the waiting operators that bind at least as tightly as prec. In 1+2*3 the * (3) leaves
    // the + (4) waiting, giving 1 2 3 MUL ADD. Equal levels are emitted too, so 8-3-2 becomes 8 3
    // SUB 2 SUB, which is 3.
    auto popWhile = [&](int prec) {
        while (nops > 0 && ops[nops - 1].prec <= prec) emit(ops[--nops].code);
    };
    auto pushOp = [&](uint16_t code, int prec) -> bool {
        popWhile(prec);
        // Popping first leaves only looser operators below the new one, so the precedences on the
        // stack are all different. With the eleven levels used here the stack stays far below this
        // limit.
        if (nops >= kCalcOperatorStack) {
            plat::Alert("CompileCalcText operator stack over\n");
            c.failed = true;
            return false;
        }
        ops[nops++] = {code, prec};
        return true;
    };
    // Compiles the group whose content starts at from, then moves p past its closing bracket. A
    // bracket form at the very end of the text, such as a bare FLAG, puts from beyond end and
    // fails.
    auto subExpression = [&](const char* from) -> bool {
        if (from > end) {
            c.failed = true;
            return false;
        }
        int cons = 0;
        int n = CompileLevel(c, from, end, &cons);
        // Zero bytes means an empty group, which would leave its operator without an operand, so
        // () fails the whole compile.
        if (n <= 0) {
            c.failed = true;
            return false;
        }
        p = from + cons;
        return true;
    };

    while (p < end && !c.failed) {
        if (c.pos >= c.capacity) {
            c.failed = true;
            break;
        }
        // A group's opening bracket starts the group at once: the tokeniser
        // would first scan the whole group for its closer, and every level
        // of a nested group again (quadratic in the text).
        const char* q = p;
        // Only looks ahead with q, past comments, ignored text and separators; p stays put, so the
        // tokeniser reads the same stretch again when no bracket follows.
        while (q < end) {
            const int avail = static_cast<int>(end - q);
            int n = ScrOperatorBase::MatchComment(q, avail);
            if (n <= 0) n = c.ops->MatchIgnore(c.set, q, avail);
            if (n <= 0) n = c.ops->MatchSeparator(c.set, q, avail);
            if (n <= 0) break;
            q += n;
        }
        if (q < end && *q == '(') {
            subExpression(q + 1);
            continue;
        }
        const char* start = nullptr;
        tok[0] = '\0';
        const char* next =
            c.ops->Tokenize(c.set, p, static_cast<int>(end - p), 0, fields, sizeof tok, 1, 0, 0, 0, 0, &start);
        // No token came out. Without a next position the text is used up; otherwise the scan goes
        // on from there.
        if (!tok[0] || !start) {
            if (!next) {
                p = end;
                break;
            }
            p = next;
            continue;
        }
        const char* after = next ? next : end;
        p = after;
        const char t0 = tok[0];
        switch (t0) {
        case '!': pushOp(tok[1] == '=' ? kCalcNe : kCalcNot, tok[1] == '=' ? 7 : 2); continue;
        case '%': pushOp(kCalcMod, 3); continue;
        case '*': pushOp(kCalcMul, 3); continue;
        case '/': pushOp(kCalcDiv, 3); continue;
        case '+': pushOp(kCalcAdd, 4); continue;
        case '-':
            // A minus with nothing written before it in this level gets a 0 as left operand: -5
            // becomes 0 5 SUB, and -5*2 becomes 0 5 2 MUL SUB, which is -10.
            if (c.pos == levelStart) c.PutInt(0);
            pushOp(kCalcSub, 4);
            continue;
        case '<':
            if (tok[1] == '<') pushOp(kCalcShl, 5);
            else if (tok[1] == '=') pushOp(kCalcLe, 6);
            else pushOp(kCalcLt, 6);
            continue;
        case '>':
            if (tok[1] == '>') pushOp(kCalcShr, 5);
            else if (tok[1] == '=') pushOp(kCalcGe, 6);
            else pushOp(kCalcGt, 6);
            continue;
        case '&': tok[1] == '&' ? pushOp(kCalcLogAnd, 11) : pushOp(kCalcAnd, 8); continue;
        case '|': tok[1] == '|' ? pushOp(kCalcLogOr, 12) : pushOp(kCalcOr, 10); continue;
        // Shares level 10 with |, so the two run left to right, unlike in C: 1|2^3 is (1|2)^3,
        // which is 0, where C gives 1.
        case '^': pushOp(kCalcXor, 10); continue;
        case '~': pushOp(kCalcBitNot, 2); continue;
        case '=':
            if (tok[1] == '=') {
                pushOp(kCalcEq, 7);
                continue;
            }
            break;
        // Restarts right after the bracket in the text, because the token may already reach beyond
        // it; subExpression then replaces the p set above.
        case '(': subExpression(start + 1); continue;
        case ')':
        case ']':
            // Either kind of closer ends the level, whichever bracket opened it. At the outermost
            // level it ends the compile: 1)+2 gives the code for 1 with consumed 2, and the rest
            // is left to the caller.
            popWhile(1 << 30);
            if (consumed) *consumed = static_cast<int>(start + 1 - text);
            return c.failed ? -1 : c.pos - levelStart;
        default: break;
        }
        // Must come before the dot test below, or 1.5 would be taken for an object select.
        if (t0 >= '0' && t0 <= '9') {
            if (std::strchr(tok, '.'))
                c.PutFloat(static_cast<float>(std::strtod(tok, nullptr)));
            else
                c.PutInt(ParseInteger(tok));
            continue;
        }
        if (std::strchr(tok, '.')) {
            const char* nameStart = tok;
            size_t len = std::strlen(tok) - 1;  // without the dot
            // For a quoted object name the length runs to the closing quote, or to the dot when
            // there is none; "Boss". with its quotes and dot gives the 4 bytes Boss.
            if (tok[0] == '"') {
                nameStart = tok + 1;
                const char* q = std::strchr(nameStart, '"');
                const char* dot = std::strchr(nameStart, '.');
                const char* stop = q ? q : dot;
                len = stop ? static_cast<size_t>(stop - nameStart) : std::strlen(nameStart);
            }
            c.PutName(kCalcSelect, nameStart, static_cast<int>(len));
            pending45 = true;
            continue;
        }
        bool handled = false;
        for (const auto& f : kBracketForms) {
            size_t n = std::strlen(f.name);
            // Any token that begins with a form's name counts as that form, before the name
            // callback is asked. The one character after the name is skipped as the opening
            // bracket. The argument is compiled first and the form waits at level 1, so FLAG[5]==1
            // gives 5 FLAG 1 EQ.
            if (std::strncmp(tok, f.name, n) == 0) {
                if (subExpression(start + n + 1)) pushOp(f.code, 1);
                handled = true;
                break;
            }
        }
        if (handled) continue;
        for (const auto& f : kExactNames) {
            if (std::strcmp(tok, f.name) == 0) {
                c.Put16(f.code);
                handled = true;
                break;
            }
        }
        if (handled) continue;
        ScrValue v;
        size_t tlen = std::strlen(tok);
        // A name the callback knows now is frozen into the code as a constant. An unknown one is
        // stored by name and looked up at each run.
        if (c.callback && !(tlen == 1 && tok[0] == '\n') &&
            c.callback(tok, &v, c.arg, static_cast<int>(tlen))) {
            // Values within 0.0001 of their integer are stored as integers, the rest as floats:
            // 3.0 becomes INT 3 while 2.5 stays a float.
            if (std::fabs(v.GetFloat() - static_cast<float>(v.GetInt())) < 0.0001f)
                c.PutInt(v.GetInt());
            else
                c.PutFloat(v.GetFloat());
        } else {
            const char* s = tok;
            size_t n = tlen;
            if (n >= 2 && tok[0] == '"' && tok[n - 1] == '"') {
                s = tok + 1;
                n -= 2;
            }
            c.PutName(kCalcName, s, static_cast<int>(n));
        }
        popWhile(1);
    }
    // The end of the text also closes a group that has no closing bracket.
    popWhile(1 << 30);
    if (consumed) *consumed = static_cast<int>(p - text);
    return c.failed ? -1 : c.pos - levelStart;
}

}  // namespace

// The returned count includes the 2-byte end code when terminate is set. Without it the caller
// must keep the length and pass it to the evaluator. Empty text is no failure here: it gives 0
// bytes, or just the end code.
int CompileCalcText(const OpePunc* context, uint8_t* code, const char* text, int capacity, int terminate,
                    int* consumed, ScrNameCallback callback, void* callbackArg) {
    if (!context || !context->engine || !code || !text || capacity <= 0) return -1;
    Compiler c{context->engine, context->set, code, capacity, 0, callback, callbackArg, false};
    int used = 0;
    int n = CompileLevel(c, text, text + std::strlen(text), &used);
    if (n < 0 || c.failed) return -1;
    if (consumed) *consumed = used;
    if (terminate) {
        c.Put16(kCalcEnd);
        if (c.failed) return -1;
    }
    return c.pos;
}

// ---------------------------------------------------------------------------
// Evaluator

namespace {
ScrValue Evaluate(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg, int length,
                  bool strict);
}  // namespace

// When the bound comes before an end code, the value on top so far is the result. INT 7 alone with
// length 6 gives 7 here, but 0 and an alert from CalcTextWithin.
ScrValue CalcText(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg, int length) {
    return Evaluate(code, character, callback, callbackArg, length, false);
}

ScrValue CalcTextWithin(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg,
                        int length) {
    return Evaluate(code, character, callback, callbackArg, length, true);
}

namespace {

ScrValue Evaluate(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg, int length,
                  bool strict) {
    // A zero first byte means an empty expression: 0 without an alert.
    if (!code || length == 0 || code[0] == 0) return ScrValue::Int(0);
    ScrValue stack[kCalcValueStack];
    int sp = 0;
    CCharMgr* selected = nullptr;
    GameServices& game = Game();
    // With a negative length the bound checks below have no effect, so such code must carry its
    // own end code.
    const size_t limit = length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    size_t at = 0;
    bool overflow = false;

    // A full stack drops the value and sets the flag, which is tested after the switch. The binary
    // path can skip that test, since it takes two values off before it pushes one.
    auto push = [&](const ScrValue& v) {
        if (sp >= kCalcValueStack) {
            overflow = true;
            return;
        }
        stack[sp++] = v;
    };
    // The object the code acts on: the selected one, else the caller's character. It can be null
    // when neither is set, hence the tests at its uses.
    auto chr = [&]() { return selected ? selected : character; };
    // Code that reaches the bound without its end: nothing, with an alert
    // when the bound is the code's own.
    auto ranOut = [&]() {
        plat::Alert("CalcText over\n");
        return ScrValue::Int(0);
    };
    for (;;) {
        if (at + 2 > limit) {
            if (strict) return ranOut();
            break;
        }
        uint16_t op = ReadU16LE(code + at);
        at += 2;
        if (op == kCalcEnd) break;
        // Binary operators need two values, unary forms one.
        bool binary = (op >= 1 && op <= 21 && op != kCalcNot && op != kCalcBitNot && op != 15);
        bool unary = op == kCalcNot || op == kCalcBitNot || (op >= 31 && op <= 40) || op == kCalcIsPartyIn ||
                     op == kCalcIsEquip;
        // Checked before any value is taken, so the pops below can't run under the stack and top
        // is a real value for the unary forms.
        if ((binary && sp < 2) || (unary && sp < 1)) {
            plat::Alert("CalcText stack hen\n");
            return ScrValue::Int(0);
        }
        if (binary) {
            // The right operand was pushed last and comes off first: for 8-3, b is 3 and a is 8.
            ScrValue b = stack[--sp];
            ScrValue a = stack[--sp];
            ScrValue r;
            switch (op) {
            case kCalcNe: r = a.Ne(b); break;
            case kCalcMul: r = a.Mul(b); break;
            case kCalcDiv: r = a.Div(b); break;
            case kCalcMod: r = a.Mod(b); break;
            case kCalcAdd: r = a.Add(b); break;
            case kCalcSub: r = a.Sub(b); break;
            case kCalcShr: r = a.Shr(b); break;
            case kCalcGe: r = a.Ge(b); break;
            case kCalcGt: r = a.Gt(b); break;
            case kCalcShl: r = a.Shl(b); break;
            case kCalcLe: r = a.Le(b); break;
            case kCalcLt: r = a.Lt(b); break;
            case kCalcEq: r = a.Eq(b); break;
            // Both sides have already been evaluated, so there is no short cut as in C: a rand()
            // on the right is drawn even when the left is 0.
            case kCalcLogAnd: r = a.LogAnd(b); break;
            case kCalcAnd: r = a.And(b); break;
            case kCalcLogOr: r = a.LogOr(b); break;
            case kCalcOr: r = a.Or(b); break;
            case kCalcXor: r = a.Xor(b); break;
            default: goto stop;  // 15, 22..25: an ending code
            }
            push(r);
            continue;
        }
        {
            // Codes that only push may come with an empty stack; slot 0 then just gives the
            // reference something to bind to.
            ScrValue& top = stack[sp > 0 ? sp - 1 : 0];
            switch (op) {
            case kCalcNot: top = top.Not(); break;
            case kCalcBitNot: top = top.BitNot(); break;
            case kCalcInt:
            case kCalcFloat: {
                if (at + 4 > limit) {
                    if (strict) return ranOut();
                    goto stop;
                }
                uint32_t bits = ReadU32LE(code + at);
                at += 4;
                if (op == kCalcInt) {
                    push(ScrValue::Int(static_cast<int32_t>(bits)));
                } else {
                    float f;
                    std::memcpy(&f, &bits, 4);
                    push(ScrValue::Float(f));
                }
                break;
            }
            case kCalcName:
            case kCalcSelect: {
                if (at + 4 > limit) {
                    if (strict) return ranOut();
                    goto stop;
                }
                uint32_t n = ReadU32LE(code + at);
                at += 4;
                // Compared by subtraction because at + n could wrap for a huge length; at is no
                // greater than limit here.
                if (n > limit - at) {
                    if (strict) return ranOut();
                    goto stop;
                }
                const char* name = reinterpret_cast<const char*>(code + at);
                at += n;
                if (op == kCalcName) {
                    ScrValue v;
                    // The name points into the code and has no terminator, so the callback must
                    // use the length. An unknown name pushes nothing: X+1 then leaves one value
                    // for ADD, which ends in the stack alert and 0.
                    if (callback && callback(name, &v, callbackArg, static_cast<int>(n))) push(v);
                } else {
                    // The lookup gets a terminated copy, cut to 255 bytes. A null result leaves
                    // the caller's character in effect.
                    char buf[256];
                    size_t k = n < sizeof buf ? n : sizeof buf - 1;
                    std::memcpy(buf, name, k);
                    buf[k] = '\0';
                    selected = game.FindObjectByName(buf, character);
                }
                break;
            }
            case kCalcUnselect: selected = nullptr; break;
            case kCalcFlag: {
                int n = top.GetInt();
                if (n < 0 || n >= kGameFlagCount) {
                    plat::Alert("CSOC_GetFlag flagno over\n");
                    top = ScrValue::Int(0);
                } else {
                    top = ScrValue::Int(GameFlagRead(n));
                }
                break;
            }
            case kCalcWork: {
                ScrValue v;
                game.GetWorkValue(v, top.GetInt());
                top = v;
                break;
            }
            case kCalcChrWork:
                if (chr()) {
                    ScrValue v;
                    // Only a successful lookup replaces the index on the stack.
                    if (game.GetChrVar(chr(), v, top.GetInt())) top = v;
                }
                break;
            case kCalcItemWork: top = ScrValue::Int(game.GetItemCount(top.GetInt())); break;
            case kCalcAllItemWork: top = ScrValue::Int(game.GetItemTotalCount(top.GetInt(), 1)); break;
            case kCalcTemp: break;
            case kCalcAbs: top.Abs(); break;
            case kCalcToInt: top = ScrValue::Int(top.GetInt()); break;
            case kCalcToFloat: top = ScrValue::Float(top.GetFloat()); break;
            case kCalcActionFlag:
                if (!chr())
                    plat::Alert("CalcText IFCL_ACTFLAG not set workchr\n");
                else
                    top = ScrValue::Int(static_cast<int32_t>(game.GetLayerFlags(chr()) & static_cast<uint32_t>(top.GetInt())));
                break;
            case kCalcRand: push(ScrValue::Int(plat::Rand())); break;
            case kCalcRandf: push(ScrValue::Float(RandomFloat())); break;
            case kCalcSetFlagTime: push(ScrValue::Int(static_cast<int32_t>(game.FrameCounter()))); break;
            case kCalcGetPlayerType: push(ScrValue::Int(game.GetPlayerType())); break;
            case kCalcGetMoveSpd:
                push(chr() ? ScrValue::Float(game.GetMoveSpeed(chr())) : ScrValue::Int(0));
                break;
            case kCalcGetNo: push(ScrValue::Int(character ? game.GetAnimeNo(character) : 0)); break;
            case kCalcIsChange: push(ScrValue::Int(chr() && game.GetNextAnime(chr()) > -1 ? 1 : 0)); break;
            case kCalcIsKey: push(ScrValue::Int(chr() ? game.IsKey(chr()) : 0)); break;
            case kCalcIsMoving: push(ScrValue::Int(chr() ? game.IsMoving(chr()) : 0)); break;
            case kCalcIsPlayer: push(ScrValue::Int(chr() ? game.IsLeader(chr()) : 0)); break;
            case kCalcIsPartyIn: {
                int n = top.GetInt();
                // The range test comes first, so the game is asked only about members 0 to 9.
                top = ScrValue::Int(n >= 0 && n <= 9 && game.IsPartyMemberActive(n) ? 1 : 0);
                break;
            }
            case kCalcIsGuestOK: push(ScrValue::Int(game.IsGuestOK())); break;
            case kCalcNextAnimation: push(ScrValue::Int(chr() ? game.GetNextAnime(chr()) : 0)); break;
            case kCalcPrevAnimation: push(ScrValue::Int(chr() ? game.GetPrevAnime(chr()) : 0)); break;
            case kCalcIsWalking: push(ScrValue::Int(chr() ? game.IsWalking(chr()) : 0)); break;
            case kCalcIsEquip:
                top = ScrValue::Int(chr() ? game.IsEquipped(chr(), top.GetInt()) : 0);
                break;
            case kCalcGetSpdRatio: push(ScrValue::Int(chr() ? game.GetSpdRatio(chr()) : 0)); break;
            default: goto stop;  // 0, 30 and codes above 59 end the code
            }
        }
        if (overflow) {
            plat::Alert("CalcText stack over\n");
            return ScrValue::Int(0);
        }
    }
stop:
    // Only the top value counts; values left beneath it are dropped without an alert.
    if (sp >= 1) return stack[sp - 1];
    plat::Alert("CalcText stack hen\n");
    return ScrValue::Int(0);
}

}  // namespace

// With compile set, text is source and length is ignored. Otherwise text is really byte code and
// length bounds it. The callback serves both steps, so a name unknown while compiling gets a
// second chance at run time. Null or overlong text and a failed compile all give 0, the same as a
// true result of 0.
int32_t EvalCalcText(const OpePunc* context, const char* text, CCharMgr* character, ScrNameCallback callback,
                     void* callbackArg, int compile, int length) {
    if (!text) return 0;
    if (compile) {
        if (std::strlen(text) > 4098) return 0;
        uint8_t code[4096];
        // The end code is requested because the run below has no length bound.
        if (CompileCalcText(context, code, text, sizeof code, 1, nullptr, callback, callbackArg) < 0) return 0;
        return CalcText(code, character, callback, callbackArg, -1).GetInt();
    }
    return CalcText(reinterpret_cast<const uint8_t*>(text), character, callback, callbackArg, length).GetInt();
}
