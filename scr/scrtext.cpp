/*
 * Runs scripts kept as source text, one statement per call, without compiling them first. A
 * statement is split into keyword and argument text and mapped to the same opcodes that compiled
 * code uses. Blocks, branches, loops and thread starts are carried out here, while other commands
 * get their fields converted into argument slots and go to the shared handler table. Each open
 * block is a level on the function context's stack, holding the position after the block and, for
 * a loop, the position of the loop statement. Conditions and fields are evaluated from the text
 * again on each step, also while a command waits.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/path.h"
#include "libmisc/util.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scrcmd.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

// The match is exact, including case. 0 means null, empty or unknown, and cannot be mistaken for
// an opcode, since those start at 0x8000.
int ScrFindKeyword(const char* keyword) {
    if (!keyword || !keyword[0]) return 0;
    for (const ScrKeyword& k : kScrKeywords)
        if (k.keyword && std::strcmp(k.keyword, keyword) == 0) return k.opcode;
    return 0;
}

namespace {

constexpr int kStatementFieldSize = 512;
constexpr int kTextFieldSize = 128;

const char* AsText(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
const uint8_t* AsCode(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

// Bytes from p to the end of the function, or 0 at or past it. Without a codeEnd the end comes
// from the start and length.
int Rest(const ScrFuncContext* f, const char* p) {
    const char* end = f->codeEnd ? AsText(f->codeEnd) : AsText(f->code) + f->length;
    return p < end ? static_cast<int>(end - p) : 0;
}

}  // namespace

// Splits off one statement and returns its opcode. Unlike the compiled decoder it has no 0 result:
// text that cannot be read becomes 0x8000, the end of the function. The fields pointer must lead
// to kScrArgCount rows of fieldSize bytes in one piece, because some commands write across rows.
int DecodeTextStatement(int set, const char* position, ScrFuncContext* func, const char** next, char* fields,
                        int fieldSize, ScrCmdState* state) {
    ScrOperatorBase& ops = ScrText();
    char statement[2][kStatementFieldSize];
    const char* start = position;
    const char* after = ops.GetFields(set, position, Rest(func, position), 1, statement[0], kStatementFieldSize, 2, 0,
                                      0, 1, 1, &start);
    const char* keyword = statement[0];
    const char* argument = statement[1];
    int opcode = 0x8000;
    const char* nextPos = after;
    const int argLen = static_cast<int>(std::strlen(argument));
    if (!after || !keyword[0]) {
        opcode = 0x8000;
        nextPos = nullptr;
    } else if (std::strncmp(keyword, "case", 4) == 0 || std::strcmp(keyword, "default") == 0) {
        opcode = keyword[0] == 'c' ? 0x8088 : 0x8089;
        ops.GetFields(set, argument, argLen, 1, fields, fieldSize, 1, 0, 0, 1, 0, nullptr);
        // "default:" has no value: the token after it is the first statement
        // of its block, which a case running into it must not lose.
        if (opcode == 0x8089) nextPos = start + std::strlen(keyword);
    } else if (int op = ScrFindKeyword(keyword); op != 0) {
        opcode = op;
        const int n = kScrKeywords[op - kScrOpcodeFirst].fields;
        if (op == 0x8082) {
            // The opening brace may already have been read as the argument, so the search for the
            // block has to begin again at the keyword.
            nextPos = start;
        } else if (op == 0x8086) {
            nextPos = start + std::strlen(keyword);
        } else if (n == kScrFieldsMessage) {
            // With rows of 128 bytes the limit is 512 rather than 2048, so a long message runs on
            // from row 0 through row 3.
            int size = fieldSize * 16 < 512 ? fieldSize * 16 : 512;
            ops.GetFields(set, argument, argLen, 1, fields, size, 1, 0, 0, 1, 1, nullptr);
        } else if (n == kScrFieldsWhole) {
            CopyText(fields, argument, static_cast<size_t>(fieldSize) * kScrArgCount);
        } else if (n >= 1) {
            ops.GetFields(set, argument, argLen, 1, fields, fieldSize, n, 0, 0, 1, 0, nullptr);
        }
    } else if (ops.MatchBracketCloser(set, keyword, nullptr) > 0) {
        opcode = 0x8087;
        // Whatever follows the brace was read as its argument but is really the next statement, so
        // the position goes back to just behind the brace.
        nextPos = start + std::strlen(keyword);
    } else {
        opcode = 0x8000;  // an unknown keyword ends the function
    }
    if (opcode != state->opcode) state->Reset(opcode);
    *next = nextPos;
    return opcode;
}

namespace {

// Fields evaluated as expressions: bit k of the mask for field k; the three
// masks say how the result is kept.
struct ExprFields {
    uint16_t opcode;
    uint16_t asInt;
    uint16_t asFloat;
    // Keeps the expression's result in whatever type it came out as, without conversion.
    uint16_t raw;
};

// B(1, 3) is 0xF without its lowest bit, which gives 0xE: bits 1, 2 and 3.
constexpr uint16_t B(int a, int b) {  // bits a..b
    return static_cast<uint16_t>(((1u << (b + 1)) - 1) & ~((1u << a) - 1));
}

// For example, 0x803E has 0x11 and B(1, 3), so fields 0 and 4 become integers and fields 1 to 3
// floats. An opcode with no entry here has all its fields read as plain symbols or numbers.
constexpr ExprFields kExprFields[] = {
    {0x8008, 1, 0, 0},      {0x800A, 1, 0, 0},      {0x801D, 1, 0, 0},        {0x803C, 1, 0, 0},
    {0x8045, 1, 0, 0},      {0x8047, 1, 0, 0},      {0x80B6, 1, 0, 0},        {0x80CB, 1, 0, 0},
    {0x80CC, 1, 0, 0},      {0x802A, 2, 0, 0},      {0x802B, 2, 0, 0},        {0x802C, 3, 0, 0},
    {0x8038, 3, 0, 0},      {0x80D4, 3, 0, 0},      {0x80F1, 3, 0, 0},        {0x8117, 3, 0, 0},
    {0x810E, 3, 0, 0},      {0x8036, 1, 0, 0},      {0x8044, 1, 0, 0},        {0x8037, B(0, 4), 0, 0},
    {0x803D, 3, 0, 0},      {0x803E, 0x11, B(1, 3), 0}, {0x810F, 0x11, B(1, 3), 0}, {0x8118, 0x11, B(1, 3), 0},
    {0x8046, 0x301, B(1, 7), 0}, {0x8048, 0x43, B(2, 5), 0}, {0x802D, 0, 0, 4},   {0x802E, 0, 0, 2},
    {0x8050, 0, 0, 1},      {0x8055, 0, 0, 2},      {0x807E, 0, 0, 2},        {0x8090, 0, 0, 2},
    {0x8091, 0, 0, 2},      {0x8092, 0, 0, 2},      {0x8093, 0, 0, 2},        {0x80E6, 0, 0, 2},
    {0x80ED, 0, 0, 2},      {0x80C0, 0, 0, 2},      {0x80C9, 0, 0, 2},        {0x807A, 0, 0, 3},
    {0x807B, 0, 0, 3},      {0x808A, 0, 0, B(1, 3)}, {0x8049, 0, 0, B(2, 3)}, {0x804B, 0, 0, B(1, 7)},
    {0x804D, 0, 0, B(3, 7)},
};

// Picks the float read for a plain number with a dot: "1.5", "-.5" and "1." pass, while "12", "."
// and "x1.5" do not. Text containing CHRWORK always takes the integer read.
bool LooksFloat(const char* s) {
    if (std::strstr(s, "CHRWORK")) return false;
    const char* p = s;
    if (*p == '-') ++p;
    bool digits = false;
    for (; *p; ++p) {
        if (*p == '.') return digits || (p[1] >= '0' && p[1] <= '9');
        if (*p < '0' || *p > '9') return false;
        digits = true;
    }
    return false;
}

// Fills the slots from the fields: every field's text (cut at 63), and a
// value by the command's expression masks, else a symbol or number read.
void ConvertFields(int opcode, char (*fields)[kTextFieldSize], ScrArgSlot* slots, CScript* owner, CCharMgr* self,
                   int count) {
    const ExprFields* e = nullptr;
    for (const auto& x : kExprFields)
        if (x.opcode == opcode) e = &x;
    for (int k = 0; k < count && k < kScrArgCount; ++k) {
        const char* f = fields[k];
        // An empty field leaves its slot as it was constructed, so the handler sees the default
        // and not a converted empty text.
        if (!f[0]) continue;
        slots[k].SetText(f);
        const uint16_t bit = static_cast<uint16_t>(1u << k);
        if (e && ((e->asInt | e->asFloat | e->raw) & bit)) {
            ScrValue v = ScrEvalOfScript(owner, f, self);
            if (e->asInt & bit)
                slots[k].value.SetInt(v.GetInt());
            else if (e->asFloat & bit)
                slots[k].value.SetFloat(v.GetFloat());
            else
                slots[k].value = v;
        } else if (LooksFloat(f)) {
            slots[k].value.SetFloat(ScrGetFloatOfScript(owner, f, self));
        } else {
            slots[k].value.SetInt(ScrGetIntOfScript(owner, f, self));
        }
    }
}

// Position of the next "{" block token at or after p, and the position after it.
const char* FindBlock(int set, const ScrFuncContext* f, const char* p, const char** afterBlock) {
    ScrOperatorBase& ops = ScrText();
    const char* brace = ops.FindTokenInText(set, p, "{", Rest(f, p), 1);
    if (!brace) return nullptr;
    char buf[8];
    char* fields[1] = {buf};
    // The block is read as a single token just to learn where it ends; the copy in buf is not
    // used. If no end comes back, the block is taken to reach the end of the function.
    const char* after = ops.Tokenize(set, brace, Rest(f, brace), 0, fields, sizeof buf, 1, 0, 0, 1, 1, nullptr);
    *afterBlock = after ? after : brace + Rest(f, brace);
    return brace;
}

// Opens a level. The loop position is null for everything but a loop, and that null is how the
// closing brace tells the two apart. When the stack is full nothing is changed and false is
// returned.
bool PushLevel(ScrFuncContext* f, const char* resume, const char* loop) {
    if (f->blockDepth >= kScrBlockDepth) {
        plat::Alert("SCR block depth over\n");
        return false;
    }
    f->resume[f->blockDepth] = AsCode(resume);
    f->loop[f->blockDepth] = AsCode(loop);
    f->blockDepth += 1;
    return true;
}

}  // namespace

const uint8_t* StepTextScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                              int restricted) {
    // Zeroed because decoding writes only the fields it finds; the rest must read as empty text
    // when they are converted or joined below.
    char fields[kScrArgCount][kTextFieldSize] = {};
    ScrArgSlot slots[kScrArgCount];
    if (!position || !func || !state) return nullptr;
    const int set = ScrPunctSetScr();
    const char* P = AsText(position);
    const char* next = nullptr;
    int opcode = DecodeTextStatement(set, P, func, &next, fields[0], kTextFieldSize, state);
    state->goOn = 0;
    if (restricted && !ScrIsRestricted(opcode)) return position;
    CScript* owner = func->owner;
    int32_t done = 0;
    const char* r = next;
    auto evalCond = [&]() {
        return EvalCalcText(&ScrOpePunc(), fields[0], self, ScrResolveSymbol, owner, 1, 0);
    };
    auto enterBlock = [&](const char* from, const char* loop, const char* noBrace) {
        const char* afterBlock = nullptr;
        const char* brace = FindBlock(set, func, from, &afterBlock);
        if (!brace) {
            plat::Alert(noBrace);
            r = nullptr;
            return;
        }
        if (!PushLevel(func, afterBlock, loop)) {
            // With no room for another level the block is skipped whole. Entering it would make
            // its closing brace pop a level that belongs to an outer block.
            r = afterBlock;
            return;
        }
        // The first statement inside must not see a branch result from outside the block.
        func->branchFlag = 0;
        r = brace + 1;
    };
    auto skipBlock = [&](const char* from, const char* noBlock) {
        const char* afterBlock = nullptr;
        if (!FindBlock(set, func, from, &afterBlock)) {
            plat::Alert(noBlock);
            r = nullptr;
            return;
        }
        r = afterBlock;
    };
    // Defaults for the statements handled in this switch: finished, and free to go on within the
    // same run. The paths that call a handler clear both first and leave the choice to it.
    done = 1;
    state->goOn = 1;
    switch (opcode) {
    case 0x8000:
        r = nullptr;
        state->goOn = 0;
        break;
    case 0x8080:
    case 0x8081:
        // A flag of 0 means an earlier branch was taken or none came before, so the block is
        // skipped without evaluating the condition.
        if (opcode == 0x8081 && func->branchFlag == 0) {
            skipBlock(next, "If henda2\n");
        } else if (evalCond()) {
            enterBlock(next, nullptr, "SCR If henda\n");
        } else {
            skipBlock(next, "If henda2\n");
            // Tells the next statement that no branch has run yet. After a false 0x8080 the flag
            // is 1, becomes 2 at the end of this step, and a following 0x8081 or 0x8082 sees 2 and
            // may enter. After a true one it is 0 and both skip.
            if (opcode == 0x8080 || func->branchFlag != 0) func->branchFlag = 1;
        }
        break;
    case 0x8082:
        if (func->branchFlag == 0)
            skipBlock(next, "If henda2\n");
        else
            enterBlock(next, nullptr, "SCR If henda\n");
        break;
    case 0x8083: {
        const int v = evalCond();
        char label[32];
        // Labels are compared as text, so a value of 3 finds only "case 3:" written just so, with
        // one space and a decimal number.
        std::snprintf(label, sizeof label, "case %d:", v);
        const char* afterBlock = nullptr;
        const char* brace = FindBlock(set, func, next, &afterBlock);
        if (!brace) {
            plat::Alert("SCR switch henda\n");
            r = nullptr;
            break;
        }
        ScrOperatorBase& ops = ScrText();
        const char* inner = brace + 1;
        const int innerLen = static_cast<int>(afterBlock - inner);
        const char* target = nullptr;
        const size_t labelLen = std::strlen(label);
        for (const char* p = inner; p && p < afterBlock;) {
            const char* c = ops.FindTokenInText(set, p, "case", static_cast<int>(afterBlock - p), 4);
            if (!c) break;
            if (static_cast<size_t>(afterBlock - c) >= labelLen && std::strncmp(c, label, labelLen) == 0) {
                target = c + labelLen;
                break;
            }
            p = c + 4;
        }
        if (!target) {
            // Looked for only after every case has failed, so it may stand anywhere in the block.
            // The 8 steps over "default:" with its colon.
            const char* d = ops.FindTokenInText(set, inner, "default", innerLen, 0);
            if (d && afterBlock - d >= 8) target = d + 8;
        }
        if (target && PushLevel(func, afterBlock, nullptr))
            r = target;
        else
            r = afterBlock;
        break;
    }
    case 0x8084:
        // The loop position is the statement itself. Each closing brace pops the level and returns
        // here, and a true condition pushes it again, so the depth does not grow with the rounds;
        // a false one goes on after the block.
        if (evalCond())
            enterBlock(next, P, "SCR while henda\n");
        else
            skipBlock(next, "while henda2\n");
        break;
    case 0x8086:
    case 0x8087:
        if (func->blockDepth > 0) {
            func->blockDepth -= 1;
            const char* loop = AsText(func->loop[func->blockDepth]);
            // A closing brace goes back to the loop statement if the level has one. 0x8086 takes
            // the position after the block even then, which is how it leaves a loop.
            r = (opcode == 0x8087 && loop) ? loop : AsText(func->resume[func->blockDepth]);
        } else if (opcode == 0x8087) {
            r = nullptr;  // a closing brace outside any block ends the function
            state->goOn = 0;
        }
        break;
    // Nothing to do: a label met while running is passed over, so one case runs on into the next
    // until 0x8086 or the closing brace.
    case 0x8085:
    case 0x8088:
    case 0x8089:
        break;
    case 0x804E: {  // ExecuteCmd: "keyword(f2,...,f14)" started as an inline call thread
        int32_t id = ScrGetIntOfScript(owner, fields[0], self);
        std::string call = fields[1];
        call += '(';
        // All thirteen places are written even if empty: "Foo" with 1 and 2 becomes "Foo(1,2",
        // eleven more commas and the closing bracket.
        for (int k = 2; k <= 14; ++k) {
            if (k > 2) call += ',';
            call += fields[k];
        }
        call += ')';
        // The length counts the terminating NUL. The thread takes its own copy of the text, so the
        // local string may go away. An id of 0 or less becomes -1, which asks for an automatic
        // one.
        StartScriptThread(ScrThreads(), call.c_str(), id > 0 ? id : -1, 1, owner,
                          static_cast<int>(call.size() + 1), self);
        break;
    }
    case 0x804F: {
        int32_t id = ScrGetIntOfScript(owner, fields[0], self);
        StartScriptThread(ScrThreads(), fields[1], id > 0 ? id : -1, 0, nullptr, 0, self);
        break;
    }
    case 0x8059:
    case 0x8079:
        break;
    case 0x807C: {  // GetItemMessage: the handler of GetItemMessageEx with kind 37
        slots[0].value.SetInt(ScrGetIntOfScript(owner, fields[0], self));
        slots[1].value = ScrEvalOfScript(owner, fields[1], self);
        slots[2].value.SetInt(37);
        done = 0;
        state->goOn = 0;
        r = AsText(ScrCmd_GetItemMessageEx(AsCode(next), &done, func, state, slots, self));
        break;
    }
    default: {
        const ScrCmdHandler h = (opcode >= 0x8000 && opcode < 0x8120) ? kScrKeywords[opcode - 0x8000].handler : nullptr;
        // Done and goOn are still 1 here, so the script simply moves on to the next statement.
        if (!h) break;  // skipped like an unknown statement
        ConvertFields(opcode, fields, slots, owner, self, kScrArgCount);
        done = 0;
        state->goOn = 0;
        r = AsText(h(AsCode(next), &done, func, state, slots, self));
        break;
    }
    }
    // Must come after the switch: a flag set to 1 in this step turns into 2 and lasts through the
    // next step, which then clears it. The step of a closing brace thus also uses up a flag left
    // by the last statement inside the block.
    if (func->branchFlag == 1)
        func->branchFlag = 2;
    else if (func->branchFlag > 1)
        func->branchFlag = 0;
    const char* pos;
    if (done == 1) {
        state->opcode = -1;
        pos = r;
    } else {
        state->frames += 1;
        pos = P;
    }
    // Null inside a block, including the one from 0x8000, leaves only the innermost level: back to
    // the loop statement if there is one, otherwise on after the block.
    if (!pos && func->blockDepth > 0) {
        func->blockDepth -= 1;
        if (func->loop[func->blockDepth]) {
            pos = AsText(func->loop[func->blockDepth]);
            state->goOn = 1;
        } else {
            pos = AsText(func->resume[func->blockDepth]);
        }
    }
    return AsCode(pos);
}
