/*
 * Turns animation order scripts into a tagged byte stream, reads orders one at a time straight
 * from their text, and prints a compiled stream as a listing. One keyword table serves all three
 * paths, since an entry's position gives its opcode. The compiler cuts each statement into a
 * keyword and a group with the script engine's tokenizer, appends opcode and arguments through a
 * size-limited writer, and goes back to fill in jump distances once their targets are known.
 * Symbol and number reading reports failure through the global ParseErrorFlag, which has to be
 * cleared before each reading and checked right after it. The disassembler mirrors the layout the
 * compiler writes, so the two must change together.
 */
#include "actor/motion/motionorder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/math_util.h"
#include "core/path.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"

using namespace motionorder;

namespace {

constexpr MotionOrderKeyword kKeywords[kOpCount] = {
    {"Animation", "SSFI", true},          // C000
    {"Wait", "I", true},                  // C001
    {"WaitAnimation", "", true},          // C002
    {"Wait2", "I", true},                 // C003
    {"Wait3", "I", true},                 // C004
    {"Wait4", "I", true},                 // C005
    {"Wait5", "I", true},                 // C006
    {"WaitKey", "I", true},               // C007
    {"WaitFling", "", true},              // C008
    {"WaitJumping", "", true},            // C009
    {"WaitProcess", "III", true},         // C00A
    {"Next", "S", true},                  // C00B
    {"Next2", "S", true},                 // C00C
    {"StopAnimation", "", true},          // C00D
    {"StartAnimation", "SF", true},       // C00E
    {"SetMutekiTime", "I", true},         // C00F
    {"Dash", "IF", true},                 // C010
    {"Dash2", "IFF", true},               // C011
    {"DashKey", "IFF", true},             // C012
    {"DashKey2", "IFF", true},            // C013
    {"ForceDash", "IF", true},            // C014
    {"ForceDash2", "IFF", true},          // C015
    {"ForceDash3", "IF", true},           // C016
    {"ForceDashKey", "IFF", true},        // C017
    {"ForceDashKey2", "IFF", true},       // C018
    {"ForceDashKeyAll", "IFF", true},     // C019
    {"LookNearChar", "IF", true},         // C01A
    {"SetRSpd", "IF", true},              // C01B
    {"SetSpdMul", "IF", true},            // C01C
    {"SetSpdGain", "IF", true},           // C01D
    {"ShadowPush", "F", true},            // C01E
    {"ShadowPop", "F", true},             // C01F
    {"Jump", "IF", true},                 // C020
    {"ForceJump", "IF", true},            // C021
    {"Specular", "FFFFFFFFF", true},      // C022
    {"EnableChange", "II", true},         // C023
    {"EnableTurn", "II", true},           // C024
    {"EnableTurn2", "II", true},          // C025
    {"CheckChange", "", true},            // C026
    {"Change", "S", true},                // C027
    {"Change2", "S", true},               // C028
    {"PlaySE", "IIFFFII", true},          // C029
    {"PlaySE2", "IIII", true},            // C02A
    {"Face", "ISSII", true},              // C02B
    {"InputStart", "I", true},            // C02C
    {"InputEnd", "I", true},              // C02D
    {"EarthQuake", "FFI", true},          // C02E
    {"Emotion", "FFIIIIF", true},         // C02F
    {"ForceTurn", "IF", true},            // C030
    {"Slow", "IFI", true},                // C031
    {"SetHitStopTime", "II", true},       // C032
    {"ZoomFOV", "IFIF", true},            // C033
    {"Blur", "IIFI", true},               // C034
    {"SetObjR2", "IF", true},             // C035
    {"if", "", false},                    // C036
    {"else if", "", false},               // C037
    {"else", "", false},                  // C038
    {"switch", "", false},                // C039
    {"Process", "I", true},               // C03A
    {"Priority", "I", true},              // C03B
    {"Synchro", "IS", true},              // C03C
    {"AttackFlag", "I", true},            // C03D
    {"SetActFlag", "II", true},           // C03E
    {"ResetActFlag", "II", true},         // C03F
    {"SetActFlag2", "II", true},          // C040
    {"ResetActFlag2", "II", false},       // C041: the text reader's only
    {"SetAtariFlag", "SI", true},         // C042
    {"ResetAtariFlag", "SI", true},       // C043
    {"ChrEffect", "SIFFFFIIIFFI", true},  // C044
    {"ChrEffect2", "SISSFIIFFI", true},   // C045
    {"Effect", "IFFFFIIIFFI", true},      // C046
    {"Effect2", "ISSFIIFFI", true},       // C047
    {"Effect3", "ISFFFFIIIFFI", true},    // C048
    {"SystemEffect", "IFFFFIIIFI", true}, // C049
    {"SystemEffect2", "ISSFIIFI", true},  // C04A
    {"SetChrWork", "IIF", true},          // C04B
    {"FootSE", "I", true},                // C04C
    {"BtlVoice", "IIIII", true},          // C04D
    {nullptr, "", false},                 // C04E
    {"Provoke", "IIF", true},             // C04F
    {"Roar", "IIF", true},                // C050
    {"SibEX", "I", true},                 // C051
    {"SetStunMul", "IF", true},           // C052
    {"NodeHide", "SI", true},             // C053
    {"NodeAnime", "SSI", true},           // C054
    {"break", "", false},                 // C055
    {"}", "", false},                     // C056 block close
    {"case", "", false},                  // C057
    {"default", "", false},               // C058
    {"{", "", false},                     // C059 block open
    {nullptr, "", false},                 // C05A
    {"EffectContinue", "IIIIIF", true},   // C05B
    {"PlaySEContinue", "IIFFFIIIII", true},      // C05C
    {"PlaySEContinueEX", "IIFFFIIIIIII", true},  // C05D
    {"WaitFling2", "I", true},            // C05E
    {"WaitJumping2", "I", true},          // C05F
    {"AddJump", "IF", true},              // C060
    {"SetEventChangeAnime", "IIS", true}, // C061
    {"SetInfoFlag", "III", true},         // C062
    {"SetEventNextAnime", "IIS", true},   // C063
    {"EffectX", "IFFFFFIIIFFI", true},    // C064
    {"Blast", "IFIIII", true},            // C065
    {"Blast2", "ISFIIII", true},          // C066
    {"BlastPos", "IFFFFIIII", true},      // C067
    {"SetHitSlowTime", "II", true},       // C068
    {"SetHitFloatPow", "IF", true},       // C069
    {"ResetNodeAnime", "S", true},        // C06A
    {"IKOn", "ISI", true},                // C06B
    {"Color", "FFFFFFFFFFF", true},       // C06C
    {"SetAIMoveMode", "I", true},         // C06D
    {"LightSetState", "III", true},       // C06E
    {"LightSetRadius", "IFFF", true},     // C06F
    {"LightSetColor", "IFFF", true},      // C070
    {"LightSetAttenuate", "IFFF", true},  // C071
    {"LightSetBrightness", "IFFF", true}, // C072
    {"PushContinue", "IFFIIII", true},    // C073
    {"ChaoticAura", "I", true},           // C074
    {"StopEffectId", "II", true},         // C075
};

// A text that reads as a number when it begins, after an optional '-' and an
// optional '.', with a digit (the float reading of the text service).
bool FloatLead(const char* t) {
    // Only the lead is looked at, so "-.5" and "3abc" both pass, while "-" alone fails because the
    // terminator is not a digit.
    if (*t == '-') ++t;
    if (*t == '.') ++t;
    return *t >= '0' && *t <= '9';
}

// Integer / float value of a field through the script's symbols; ok is false
// when the text is neither a symbol nor a number. The service's float reading
// leaves its failure flag alone for a script without include files, so the
// flag is taken from the integer reading and the float rule applied here.
int32_t ReadIntValue(const OrderSymbolSource& s, const char* text, bool& ok) {
    // The flag is global and may still be set from an earlier reading, so it is cleared before
    // this one.
    ParseErrorFlag = 0;
    const int32_t v = s.engine ? s.engine->GetInt(s.source, text, nullptr) : ParseInteger(text);
    ok = ParseErrorFlag == 0;
    return v;
}

// The integer reading is made only for its failure flag and its value is dropped. A text such as
// ".5" that fails there is still accepted by its lead. The return value means something only when
// ok is true.
float ReadFloatValue(const OrderSymbolSource& s, const char* text, bool& ok) {
    ReadIntValue(s, text, ok);
    if (!ok) ok = FloatLead(text);
    return s.engine ? s.engine->GetFloat(s.source, text, nullptr) : static_cast<float>(std::atof(text));
}

// Output of one stream: grows up to the stream limit, then refuses.
class StreamWriter {
public:
    // Keeps a reference to the caller's vector and empties it, so a compile replaces the former
    // contents and the vector must outlive the writer.
    explicit StreamWriter(std::vector<uint8_t>& out) : out_(out) { out_.clear(); }
    size_t Pos() const { return out_.size(); }
    bool Failed() const { return failed_; }
    void Put16(uint16_t v) {
        uint8_t b[2];
        WriteU16LE(b, v);
        Put(b, 2);
    }
    void Put32(uint32_t v) {
        uint8_t b[4];
        WriteU32LE(b, v);
        Put(b, 4);
    }
    void PutFloat(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(bits);
    }
    // Two bytes stay free for the end tag.
    void Put(const void* data, size_t n) {
        // Failure sticks: after one refused write, later ones are dropped too, even if they would
        // fit, so the stream never gets a hole in the middle. A write goes in whole or not at all.
        if (failed_ || out_.size() + n + 2 > kMaxStreamSize) {
            failed_ = true;
            return;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    // Goes round the limit check on purpose, using the two bytes Put keeps free, so a stream that
    // ran full can still be closed. The low byte goes first, as in Put16.
    void PutEnd() {
        out_.push_back(static_cast<uint8_t>(kTagEnd));
        out_.push_back(static_cast<uint8_t>(kTagEnd >> 8));
    }
    // Overwrites four bytes in place; the offset must be that of a field already written in full.
    void Patch32(size_t at, int32_t v) { WriteI32LE(out_.data() + at, v); }
    // Drops what a failed statement wrote; the end of the stream still fits.
    void Truncate(size_t size) {
        out_.resize(size);
        failed_ = false;
    }

private:
    std::vector<uint8_t>& out_;
    bool failed_ = false;
};

// One open block: where its jump goes and, for a switch, the case link
// that waits for the next label (a link per switch keeps nested ones apart).
struct OpenBlock {
    // Offset of the four-byte J field after the block-open opcode, holding zero until the block
    // closes.
    size_t jumpAt;
    bool isSwitch;
    long long link;  // offset of the pending K field, -1 none
};

// Compiles one text in one pass. Compile calls Statement until the text ends or a statement stops
// it, while the stack of open blocks remembers which J and K fields still wait for their target.
class OrderCompiler {
public:
    OrderCompiler(const OrderSymbolSource& symbols, int punct, std::vector<uint8_t>& out)
        : sym_(symbols), punct_(punct), w_(out) {}

    int Compile(const char* text, int length);

private:
    // Next goes on from the moved text position. Stop ends the compile quietly and keeps what the
    // statement wrote. Error ends it too, but the statement's bytes are taken out again.
    enum class Step { Next, Stop, Error };

    Step Statement(const char*& p, const char* end);
    bool CompileArgs(const char* kinds, const char* group);
    bool ExpressionArg(const char* text);
    bool ConditionGroup(const char* text, bool isCase);
    // The link of the innermost open switch (or the one outside any switch).
    long long& PendingLink() {
        // Plain if and else blocks are passed over, so a case label inside one still chains to the
        // switch around it. The reference points into the block stack and must be used before a
        // block is pushed or popped.
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
            if (it->isSwitch) return it->link;
        return outerLink_;
    }
    // Fills a K field with the distance from the field itself to the current end of the stream: a
    // field at 0x20 settled when the stream is 0x48 long gets 0x28. Marking the link as -1 makes a
    // second call do nothing.
    void SettleLink(long long& link) {
        if (link < 0) return;
        w_.Patch32(static_cast<size_t>(link), static_cast<int32_t>(w_.Pos() - static_cast<size_t>(link)));
        link = -1;
    }
    bool OpenBlockHere(bool isSwitch);
    // Searches only the rest of the text. Null, also when no text is left, makes the callers stop
    // the compile.
    const char* FindToken(const char* from, const char* end, const char* name, int prefix) const {
        if (!sym_.engine || from >= end) return nullptr;
        return sym_.engine->FindTokenInText(punct_, from, name, static_cast<int>(end - from), prefix);
    }

    OrderSymbolSource sym_;
    int punct_;
    StreamWriter w_;
    std::vector<OpenBlock> blocks_;
    long long outerLink_ = -1;
    // Set by the step that fails and shown once by Compile, which puts the size message here only
    // if nothing more exact is waiting.
    const char* alert_ = nullptr;
};

// The result is a closed stream in every case: null text, no length or no engine gives just the
// two-byte end tag. The return value is the stream's size in bytes.
int OrderCompiler::Compile(const char* text, int length) {
    if (text && length > 0 && sym_.engine) {
        const char* p = text;
        // Zero bytes counted in the length are cut from the end, so a length of 4 over two letters
        // and two zeros leaves two letters to compile.
        const char* end = text + length;
        while (end > p && end[-1] == '\0') --end;
        while (p < end) {
            // Remembered so that a failing statement can be rolled back to exactly where it began.
            const size_t statementOut = w_.Pos();
            const Step step = Statement(p, end);
            if (w_.Failed() && !alert_) alert_ = "CompileAnimeOrders size over";
            if (step == Step::Error || w_.Failed()) {
                // The statement that failed leaves nothing behind; the
                // stream closes after the statements before it.
                w_.Truncate(statementOut);
                if (alert_) plat::Alert(alert_);
                break;
            }
            if (step == Step::Stop) break;
        }
    }
    // Labels with no later label in their switch are pointed at the end tag, so this has to come
    // before PutEnd.
    for (OpenBlock& b : blocks_) SettleLink(b.link);
    SettleLink(outerLink_);
    w_.PutEnd();
    return static_cast<int>(w_.Pos());
}

// Compiles one statement and moves p to the next one only when it returns Next. Table commands are
// tried first, then the block words, then punctuation. Two fields are read at once, so for words
// without an argument the second field already belongs to what follows, and those branches work
// out the restart point again.
OrderCompiler::Step OrderCompiler::Statement(const char*& p, const char* end) {
    char fields[2][kKeywordField];
    fields[0][0] = fields[1][0] = '\0';
    const char* statement = p;
    const char* first = nullptr;
    const char* next = sym_.engine->GetFields(punct_, p, static_cast<int>(end - p), 1, fields[0], kKeywordField, 2,
                                              0, 0, 1, 1, &first);
    const char* keyword = fields[0];
    const char* group = fields[1];
    if (!keyword[0]) return Step::Stop;
    // A null from the service is taken as the end of the text.
    const char* after = next ? next : end;

    const int command = FindMotionOrderCommand(keyword);
    if (command >= 0) {
        // Written before the arguments are known to be good; if they fail, Compile cuts the opcode
        // off along with them.
        w_.Put16(static_cast<uint16_t>(kOpFirst + command));
        if (!CompileArgs(kKeywords[command].args, group)) return Step::Error;
        p = after;
        return Step::Next;
    }
    const bool isIf = std::strcmp(keyword, "if") == 0, isElseIf = std::strcmp(keyword, "else if") == 0,
               isSwitch = std::strcmp(keyword, "switch") == 0;
    if (isIf || isElseIf || isSwitch) {
        w_.Put16(isIf ? kOpIf : isElseIf ? kOpElseIf : kOpSwitch);
        // The stream order is opcode, condition group, block open with its J field. The brace in
        // the text is only searched for afterwards, since the block open is written without it.
        if (!ConditionGroup(group, false) || !OpenBlockHere(isSwitch)) return Step::Error;
        const char* brace = FindToken(after, end, "{", 1);
        if (!brace) return Step::Stop;
        p = brace + 1;
        return Step::Next;
    }
    if (std::strcmp(keyword, "else") == 0) {
        w_.Put16(kOpElse);
        if (!OpenBlockHere(false)) return Step::Error;
        // Searched from the start of the statement, because the two-field read may have gone past
        // the brace into the body.
        const char* brace = FindToken(statement, end, "{", 1);
        if (!brace) return Step::Stop;
        p = brace + 1;
        return Step::Next;
    }
    if (std::strcmp(keyword, "case") == 0) {
        // Must run before the opcode is written: the previous label's K then lands on this case
        // opcode, so a failed comparison can go on to the next label.
        SettleLink(PendingLink());
        w_.Put16(kOpCase);
        char value[kGroupField];
        std::memcpy(value, group, sizeof value);
        // The group may have taken the colon along; it is cut off so that only the value is
        // compiled, "3:" becoming "3". In that case the label is complete and reading goes on
        // after the group; otherwise the colon is looked for in the text.
        char* colon = std::strchr(value, ':');
        if (colon) *colon = '\0';
        if (!ConditionGroup(value, true)) return Step::Error;
        const size_t link = w_.Pos();
        w_.Put32(0);
        // The link is recorded only once its field is really in the stream; a pending link to a
        // field that was rolled back would later be patched outside the data.
        if (w_.Failed()) return Step::Error;
        PendingLink() = static_cast<long long>(link);
        if (colon) {
            p = after;
            return Step::Next;
        }
        const char* c = FindToken(statement, end, ":", 1);
        if (!c) return Step::Stop;
        p = c + 1;
        return Step::Next;
    }
    if (std::strcmp(keyword, "default") == 0) {
        // Handled as a case without a condition. It has a K field as well, so the chain of labels
        // goes on through a default that is not the last one.
        SettleLink(PendingLink());
        w_.Put16(kOpDefault);
        const size_t link = w_.Pos();
        w_.Put32(0);
        if (w_.Failed()) return Step::Error;
        PendingLink() = static_cast<long long>(link);
        p = after;
        return Step::Next;
    }
    if (std::strcmp(keyword, "break") == 0) {
        w_.Put16(kOpBreak);
        const char* b = FindToken(statement, end, "break", 0);
        if (!b) return Step::Stop;
        p = b + 5;  // the field after the keyword is read again as a keyword
        return Step::Next;
    }
    const int word = sym_.engine->MatchPunctWord(punct_, keyword);
    // Any punctuation word of the given set that starts a statement is treated as a block close;
    // the opening braces were stepped over by the branches above.
    if (word > 0) {
        // The field read after the word starts the next statement.
        p = first ? first + word : after - std::strlen(group);
        // If the computed restart point falls outside this statement and the text, reading goes on
        // behind both fields instead.
        if (p < statement || p > end) p = after;
        // A close with no block open is reported and skipped, and the compile carries on.
        if (blocks_.empty()) {
            plat::Alert("CompileAnimeOrders } hen");
            return Step::Next;
        }
        OpenBlock b = blocks_.back();
        blocks_.pop_back();
        // Settled before the close opcode is written, so the last label's K leads to the close
        // itself and not beyond it.
        if (b.isSwitch) SettleLink(b.link);
        w_.Put16(kOpBlockClose);
        // J counts from behind its own four bytes to behind the close opcode: with the field at
        // 0x10 and the stream now 0x30 long, J is 0x1C. K, in contrast, counts from the start of
        // its field.
        if (!w_.Failed()) w_.Patch32(b.jumpAt, static_cast<int32_t>(w_.Pos() - (b.jumpAt + 4)));
        return Step::Next;
    }
    p = after;  // unknown keyword: skipped
    return Step::Next;
}

// Writes the block open with an empty J and pushes the block only after both fit, so each block on
// the stack has a real field to patch. Nesting beyond kMaxOpenBlocks fails the statement.
bool OrderCompiler::OpenBlockHere(bool isSwitch) {
    if (static_cast<int>(blocks_.size()) >= kMaxOpenBlocks) {
        alert_ = "CompileAnimeOrders nest over";
        return false;
    }
    w_.Put16(kOpBlockOpen);
    const size_t at = w_.Pos();
    w_.Put32(0);
    if (w_.Failed()) return false;
    blocks_.push_back({at, isSwitch, -1});
    return true;
}

// Writes one tagged value for each letter in kinds. Numbers and known symbols become constants
// here; what can't be read that way is compiled as a calc expression, so one argument slot can
// hold either form and the tag tells them apart.
bool OrderCompiler::CompileArgs(const char* kinds, const char* group) {
    const int n = static_cast<int>(std::strlen(kinds));
    if (n == 0) return true;
    char args[kArgFields][kArgField];
    // Arguments the script leaves out stay empty text; a missing S is then written as a string of
    // length 0.
    std::memset(args, 0, sizeof args);
    sym_.engine->GetFields(punct_, group, static_cast<int>(std::strlen(group)), 1, args[0], kArgField, kArgFields, 0,
                           0, 1, 0, nullptr);
    for (int k = 0; k < n && k < kArgFields; ++k) {
        const char* a = args[k];
        bool ok = false;
        switch (kinds[k]) {
        case 'S': {
            // The length leaves out the terminator, which is written all the same: "run" gives the
            // length 3 followed by four bytes.
            const uint32_t len = static_cast<uint32_t>(std::strlen(a));
            w_.Put16(kTagString);
            w_.Put32(len);
            w_.Put(a, len + 1);
            // Continues the loop over the letters, not the switch, and so skips the expression
            // fallback below.
            continue;
        }
        case 'I':
            // A reference to a flag or work variable goes to the expression path; read here, it
            // would be fixed to one value in the stream.
            if (!IsScriptVariableRef(a)) {
                const int32_t v = ReadIntValue(sym_, a, ok);
                if (ok) {
                    w_.Put16(kTagInt);
                    w_.Put32(static_cast<uint32_t>(v));
                    continue;
                }
            }
            break;
        default:
            if (!IsScriptVariableRef(a)) {
                const float v = ReadFloatValue(sym_, a, ok);
                if (ok) {
                    w_.Put16(kTagFloat);
                    w_.PutFloat(v);
                    continue;
                }
            }
            break;
        }
        if (!ExpressionArg(a)) return false;
    }
    return true;
}

// Compiles into a fixed buffer, and a negative result fails the whole statement. The stream gets
// tag, length and code, with no terminator, unlike a string.
bool OrderCompiler::ExpressionArg(const char* text) {
    uint8_t code[kArgCodeLimit];
    const int n = CompileCalcText(&ScrOpePunc(), code, text, kArgCodeLimit, 1, nullptr, ResolveOrderSymbolName,
                                  &sym_);
    if (n < 0) {
        alert_ = "CompileAnimeOrders calc over";
        return false;
    }
    w_.Put16(kTagExpr);
    w_.Put32(static_cast<uint32_t>(n));
    w_.Put(code, static_cast<size_t>(n));
    return true;
}

// Writes tag, distance, code length, code, a zero byte and an end tag; the text is compiled in the
// same way for if, else if, switch and case.
bool OrderCompiler::ConditionGroup(const char* text, bool isCase) {
    uint8_t code[kCondCodeLimit];
    const int n = CompileCalcText(&ScrOpePunc(), code, text, kCondCodeLimit, 1, nullptr, ResolveOrderSymbolName,
                                  &sym_);
    if (n < 0) {
        alert_ = "CompileAnimeOrders calc over";
        return false;
    }
    w_.Put16(kTagCond);
    // The distance counts from behind itself: 2 for the length, n for the code, 1 for the zero and
    // 2 for the end tag make n + 5. A case adds the 4 bytes of its K field. With 10 bytes of code
    // that is 15, or 19 for a case.
    w_.Put32(static_cast<uint32_t>(n + (isCase ? 9 : 5)));
    w_.Put16(static_cast<uint16_t>(n));
    w_.Put(code, static_cast<size_t>(n));
    const uint8_t nul = 0;
    w_.Put(&nul, 1);
    w_.Put16(kTagCondEnd);
    return true;
}

}  // namespace

// An index out of range gives a shared nameless entry, so there is always something to refer to.
// Callers have to test the name, which is null for the table's unused rows too.
const MotionOrderKeyword& MotionOrderKeywordAt(int index) {
    static const MotionOrderKeyword none{nullptr, "", false};
    return index >= 0 && index < kOpCount ? kKeywords[index] : none;
}

// Gives the table index of a command, matched exactly and with its case, or -1. Block words and
// ResetActFlag2 also give -1, as their rows are not marked as compiled.
int FindMotionOrderCommand(const char* keyword) {
    if (!keyword || !keyword[0]) return -1;
    for (int i = 0; i < kOpCount; ++i) {
        const MotionOrderKeyword& k = kKeywords[i];
        // The compiled flag is tested first because the nameless rows have it off; their null name
        // is never touched.
        if (k.compiled && k.name[0] == keyword[0] && std::strcmp(k.name, keyword) == 0) return i;
    }
    return -1;
}

// Looks anywhere in the text, so "1+WORK[2]" counts as a reference as well.
bool IsScriptVariableRef(const char* text) {
    if (!text) return false;
    // "FLAG[" also finds "ACTIONFLAG[", "WORK[" the item and character forms.
    return std::strstr(text, "FLAG[") || std::strstr(text, "WORK[");
}

// The callback through which the calc compiler asks for a name's value; arg must be the
// OrderSymbolSource that was handed over with it. Returns 1 with out set, or 0 when the name is
// neither a symbol nor a number.
int ResolveOrderSymbolName(const char* name, ScrValue* out, void* arg, int length) {
    const auto* s = static_cast<const OrderSymbolSource*>(arg);
    if (!name || !out || !s || length < 0) return 0;
    char buf[256];
    // The name comes with a length, so it is copied and terminated here; a length of 300 is cut to
    // 255 characters.
    const size_t n = static_cast<size_t>(length) < sizeof buf - 1 ? static_cast<size_t>(length) : sizeof buf - 1;
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    bool ok = false;
    const int32_t iv = ReadIntValue(*s, buf, ok);
    if (!ok) ok = FloatLead(buf);
    if (!ok) return 0;
    const float fv = s->engine ? s->engine->GetFloat(s->source, buf, nullptr) : static_cast<float>(std::atof(buf));
    // A value within 0.0001 of its integer reading is handed over as an integer, so 2.0 becomes 2
    // while 2.5 stays a float.
    if (std::fabs(fv - static_cast<float>(iv)) < 0.0001f)
        out->SetInt(iv);
    else
        out->SetFloat(fv);
    return 1;
}

// Each call uses a compiler of its own, so no open block or pending link carries over between
// texts. The former contents of out are replaced.
int CompileMotionOrders(const OrderSymbolSource& symbols, int punct, const char* text, int length,
                        std::vector<uint8_t>& out) {
    OrderCompiler c(symbols, punct, out);
    return c.Compile(text, length);
}

// ---------------------------------------------------------------------------
// Text reader

namespace {

// Fields the text reader takes for a command: the table's count, except
// StopAnimation, CheckChange and ResetAtariFlag (one each).
int ReaderFieldCount(int index) {
    // These counts belong to the text reader alone: ResetAtariFlag is compiled with two arguments
    // but read here with one.
    switch (kOpFirst + index) {
    case 0xC00D:
    case 0xC026:
    case 0xC043: return 1;
    default: return static_cast<int>(std::strlen(kKeywords[index].args));
    }
}

}  // namespace

// Returns the opcode of the order at the cursor, or 0 for none, and copies its arguments as plain
// text into rows of stride bytes. The cursor is not changed; the caller goes on from newPosition.
// The buffer needs a row for each field of the order, up to kArgFields.
int ReadAnimeOrderText(int punct, const MotionOrderCursor* cursor, const char** newPosition, char* fields,
                       int stride) {
    // Stays null when the cursor is unusable or at the end of the text. An unknown keyword also
    // returns 0 but moves the position on, which lets a caller tell the two apart.
    if (newPosition) *newPosition = nullptr;
    if (!cursor || !cursor->start || !cursor->position || cursor->size <= 0) return 0;
    const char* text = reinterpret_cast<const char*>(cursor->start);
    const char* end = text + cursor->size;
    const char* pos = reinterpret_cast<const char*>(cursor->position);
    if (pos < text || pos >= end) return 0;
    ScrOperatorBase& engine = ScrText();
    char two[2][kKeywordField];
    two[0][0] = two[1][0] = '\0';
    const char* next = engine.GetFields(punct, pos, static_cast<int>(end - pos), 1, two[0], kKeywordField, 2, 0, 0, 1,
                                        0, nullptr);
    const char* after = next ? next : end;
    const char* keyword = two[0];
    const char* second = two[1];
    // The arguments are read again from just before the second field.
    const char* restart = after - static_cast<long>(std::strlen(second)) - 1;
    // The step back covers the second field and one character before it: with after at offset 12
    // and a field of 4 characters, reading restarts at 7. It may not go back before the order
    // itself.
    if (restart < pos) restart = pos;
    // The position behind both fields is the default; the branches below replace it where an order
    // takes more or less text.
    if (newPosition) *newPosition = after;
    // Empties the rows it is about to fill, so arguments left out read as empty text, and returns
    // the position behind the last one read. With no buffer it reads nothing and the position
    // stays behind the second field.
    auto readFields = [&](int n) -> const char* {
        if (n <= 0 || !fields || stride <= 0) return after;
        if (n > kArgFields) n = kArgFields;
        for (int k = 0; k < n; ++k) fields[static_cast<size_t>(k) * static_cast<size_t>(stride)] = '\0';
        const char* q = engine.GetFields(punct, restart, static_cast<int>(end - restart), 1, fields, stride, n, 0, 0,
                                         1, 0, nullptr);
        return q ? q : end;
    };
    if (!keyword[0]) return 0;
    for (int i = 0; i < kOpCount; ++i) {
        const MotionOrderKeyword& k = kKeywords[i];
        const uint16_t op = static_cast<uint16_t>(kOpFirst + i);
        // Compares names without regard to the compiled flag, which is how the block words and
        // ResetActFlag2 are found here.
        if (!k.name || std::strcmp(k.name, keyword) != 0) continue;
        if (op == kOpIf || op == kOpElseIf || op == kOpSwitch) {
            // The condition is handed over as text, uncompiled, in the first row.
            if (fields && stride > 0) CopyText(fields, second, static_cast<size_t>(stride));
            return op;
        }
        if (op == kOpElse) {
            // Only the keyword is taken.
            const char* one = engine.GetFields(punct, pos, static_cast<int>(end - pos), 1, two[0], kKeywordField, 1,
                                               0, 0, 1, 0, nullptr);
            if (newPosition) *newPosition = one ? one : end;
            return op;
        }
        if (op == kOpBreak) {
            if (newPosition) *newPosition = readFields(1);
            return op;
        }
        if (op == kOpBlockClose || op == kOpBlockOpen || op == kOpCase || op == kOpDefault) break;
        if (op == 0xC002 || op == 0xC008 || op == 0xC009) return op;  // no fields
        if (newPosition) *newPosition = readFields(ReaderFieldCount(i));
        return op;
    }
    if (engine.MatchPunctWord(punct, keyword) > 0) {
        // The second field belongs to the next order, so the position is set back to its start.
        if (newPosition) *newPosition = after - static_cast<long>(std::strlen(second));
        if (newPosition && *newPosition < pos) *newPosition = pos;
        return kOpBlockClose;
    }
    // Unknown words with one of these initials, or starting with "Wait", are passed over silently;
    // others raise the alert. The empty keyword was sorted out earlier, as strchr would find its
    // terminator in the list.
    if (std::strchr("ABCDEFILNPRSZ", keyword[0]) || std::strncmp(keyword, "Wait", 4) == 0) return 0;
    plat::Alert("GetAnimeOrder おかしいよ？");
    return 0;
}

// ---------------------------------------------------------------------------
// Disassembler

namespace {

// Reads the stream with a length check before each step. A read that doesn't fit returns false and
// leaves the position alone, so the position never passes the size and Left can't wrap round.
class StreamReader {
public:
    StreamReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t Pos() const { return at_; }
    size_t Left() const { return n_ - at_; }
    bool U16(uint16_t& v) {
        if (Left() < 2) return false;
        v = ReadU16LE(p_ + at_);
        at_ += 2;
        return true;
    }
    bool I32(int32_t& v) {
        if (Left() < 4) return false;
        v = ReadI32LE(p_ + at_);
        at_ += 4;
        return true;
    }
    bool Peek16(uint16_t& v) const {
        if (Left() < 2) return false;
        v = ReadU16LE(p_ + at_);
        return true;
    }
    bool Skip(size_t n) {
        if (Left() < n) return false;
        at_ += n;
        return true;
    }
    const uint8_t* Here() const { return p_ + at_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

// Two digits a byte with spaces between, so 10 and 255 give "0a ff". The buffer just holds a
// space, two digits and the terminator.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

// A condition group at the reader: "(code bytes)"; false when malformed.
bool Condition(StreamReader& r, bool isCase, std::string& text) {
    uint16_t tag, len, endTag;
    int32_t p;
    if (!r.U16(tag) || tag != kTagCond || !r.I32(p) || !r.U16(len)) return false;
    // The stored distance must agree with the code length. For a case it also covers the K field,
    // which is still unread here and left to the caller.
    if (p != len + (isCase ? 9 : 5)) return false;
    const uint8_t* code = r.Here();
    if (!r.Skip(len) || r.Left() < 1 || *r.Here() != 0 || !r.Skip(1) || !r.U16(endTag) || endTag != kTagCondEnd)
        return false;
    text = "(" + Hex(code, len) + ")";
    return true;
}

}  // namespace

// Prints one line for each order, led by its offset, and returns true only if the stream ends
// exactly at its end tag. On damage the lines so far are kept and a last one names the offset; a
// null stream counts as empty and is reported at 0000.
bool DisassembleOrders(const uint8_t* stream, size_t size, std::string& out) {
    out.clear();
    if (!stream) size = 0;
    StreamReader r(stream, size);
    char line[128];
    auto bad = [&](size_t at) {
        std::snprintf(line, sizeof line, "%04zx  ?? malformed\n", at);
        out += line;
        return false;
    };
    while (true) {
        const size_t at = r.Pos();
        uint16_t op;
        if (!r.U16(op)) return bad(at);
        std::string text;
        if (op == kTagEnd) {
            std::snprintf(line, sizeof line, "%04zx  end\n", at);
            out += line;
            // Bytes behind the end tag count as damage, reported at the first of them.
            return r.Left() == 0 ? true : bad(r.Pos());
        }
        // Has to come before the table lookup, since the opcode becomes the index.
        if (op < kOpFirst || op >= kOpFirst + kOpCount) return bad(at);
        const MotionOrderKeyword& k = kKeywords[op - kOpFirst];
        if (op == kOpIf || op == kOpElseIf || op == kOpSwitch || op == kOpCase) {
            std::string cond;
            if (!Condition(r, op == kOpCase, cond)) return bad(at);
            text = std::string(k.name) + " " + cond;
            if (op == kOpCase) {
                const size_t kAt = r.Pos();
                int32_t kk;
                if (!r.I32(kk)) return bad(at);
                // The target is counted from the start of the K field, as SettleLink wrote it: a
                // field at 0x20 holding 0x10 leads to 0x30.
                std::snprintf(line, sizeof line, " K=%d (-> %04zx)", kk, kAt + static_cast<size_t>(kk));
                text += line;
            }
        } else if (op == kOpDefault) {
            const size_t kAt = r.Pos();
            int32_t kk;
            if (!r.I32(kk)) return bad(at);
            std::snprintf(line, sizeof line, "default K=%d (-> %04zx)", kk, kAt + static_cast<size_t>(kk));
            text = line;
        } else if (op == kOpBlockOpen) {
            int32_t j;
            if (!r.I32(j)) return bad(at);
            // The reader already stands behind the J field, which is where J counts from: a field
            // at 0x20 holding 0x10 leads to 0x34.
            std::snprintf(line, sizeof line, "{ J=%d (-> %04zx)", j, r.Pos() + static_cast<size_t>(j));
            text = line;
        } else if (op == kOpBlockClose || op == kOpElse || op == kOpBreak) {
            text = k.name;
        } else {
            text = k.name ? k.name : "(none)";
            uint16_t tag;
            // The stream holds no argument count. The list ends at the first word below kTagExpr,
            // so opcodes and the end tag have to stay numbered below the argument tags.
            while (r.Peek16(tag) && tag >= kTagExpr) {
                r.U16(tag);
                if (tag == kTagInt) {
                    int32_t v;
                    if (!r.I32(v)) return bad(at);
                    text += " " + std::to_string(v);
                } else if (tag == kTagFloat) {
                    int32_t bits;
                    if (!r.I32(bits)) return bad(at);
                    float f;
                    std::memcpy(&f, &bits, 4);
                    std::snprintf(line, sizeof line, " %gf", static_cast<double>(f));
                    text += line;
                } else {
                    int32_t len;
                    // The sign is tested before the cast, as a negative length would turn into a
                    // huge size.
                    if (!r.I32(len) || len < 0 || static_cast<size_t>(len) > r.Left()) return bad(at);
                    const uint8_t* body = r.Here();
                    r.Skip(static_cast<size_t>(len));
                    if (tag == kTagString) {
                        if (r.Left() < 1 || *r.Here() != 0) return bad(at);
                        r.Skip(1);
                        text += " \"" + std::string(reinterpret_cast<const char*>(body), static_cast<size_t>(len)) +
                                "\"";
                    } else {
                        text += " [" + Hex(body, static_cast<size_t>(len)) + "]";
                    }
                }
            }
        }
        // The line buffer can be used again here because the text built from it has already been
        // copied.
        std::snprintf(line, sizeof line, "%04zx  ", at);
        out += line + text + "\n";
    }
}
