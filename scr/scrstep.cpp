/*
 * Runs one statement per call of a script function and returns the position where the next call
 * must start. Compiled code is decoded here into an opcode and argument slots, then passed to the
 * handler from the keyword table; functions whose owner is a text script go to the text stepper
 * instead. A handler that is not finished leaves the position unchanged, so the same statement is
 * decoded and called again, with its progress kept in the command state. The block stack and
 * branch flag live in the function context and carry over between steps.
 */
#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "platform/alert.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

// True for the opcodes that still run in restricted mode. For the others the steppers return the
// position unchanged, so the thread waits at that statement.
int ScrIsRestricted(int opcode) {
    return opcode == 0x8006 || opcode == 0x8008 || (opcode >= 0x800B && opcode <= 0x801C) ||
           (opcode >= 0x801F && opcode <= 0x8027) || opcode == 0x80EF || opcode == 0x80FD;
}

int ScrResolveSymbol(const char* name, ScrValue* result, void* script, int length) {
    if (!name || !result || length < 0) return 0;
    char buf[256];
    size_t n = static_cast<size_t>(length) < sizeof buf ? static_cast<size_t>(length) : sizeof buf - 1;
    std::memcpy(buf, name, n);
    buf[n] = '\0';
    auto* s = static_cast<CScript*>(script);
    const int32_t slot = (s && s->kind != kScrCompiledKind) ? s->kind : 0;
    int32_t iv = ScrText().GetInt(slot, buf, nullptr);
    float fv = ScrText().GetFloat(slot, buf, nullptr);
    // The symbol is read both ways and the type follows from the gap: reads of 2 and 2.5 differ by
    // 0.5 and give a float, while 3 and 3.0 give the integer 3.
    if (std::fabs(fv - static_cast<float>(iv)) < 0.0001f)
        result->SetInt(iv);
    else
        result->SetFloat(fv);
    return 1;
}

int32_t ScrGetIntOfScript(CScript* script, const char* text, CCharMgr* self) {
    const int32_t slot = (script && script->kind != kScrCompiledKind) ? script->kind : 0;
    return ScrText().GetInt(slot, text, self);
}

float ScrGetFloatOfScript(CScript* script, const char* text, CCharMgr* self) {
    const int32_t slot = (script && script->kind != kScrCompiledKind) ? script->kind : 0;
    return ScrText().GetFloat(slot, text, self);
}

ScrValue ScrEvalOfScript(CScript* script, const char* text, CCharMgr* self) {
    uint8_t code[256];
    if (CompileCalcText(&ScrOpePunc(), code, text, sizeof code, 1, nullptr, ScrResolveSymbol, script) < 0)
        return ScrValue::Int(0);
    return CalcText(code, self, ScrResolveSymbol, script, -1);
}

int DecodeBinInstruction(const uint8_t* position, ScrFuncContext* func, const uint8_t** next, ScrArgSlot* slots,
                         ScrCmdState* state, CCharMgr* self) {
    const uint8_t* end = func && func->codeEnd ? func->codeEnd : nullptr;
    auto left = [&](const uint8_t* p) -> size_t {
        return end ? (p <= end ? static_cast<size_t>(end - p) : 0) : SIZE_MAX;
    };
    if (!position || left(position) < 2) return 0;  // off the end of the code: corrupt
    const uint16_t opcode = ReadU16LE(position);
    if (opcode == 0x8000) {
        *next = nullptr;
        state->Reset(0x8000);
        return 0x8000;
    }
    // One unsigned compare covers both ends: 0x7FFF wraps to 0xFFFF and fails, and 0x8120 gives
    // 0x120 and fails.
    if (static_cast<uint16_t>(opcode - 0x8000) > 0x11F) return 0;
    const uint8_t* p = position + 2;
    // The code stores no argument count. The first word that is not a tag ends the list, and next
    // then points at it.
    for (int k = 0; k < kScrArgCount; ++k) {
        if (left(p) < 2) break;
        const uint16_t tag = ReadU16LE(p);
        if (tag < kScrTagInt || tag > kScrTagExpr) break;
        if (left(p + 2) < 4) return 0;
        const uint32_t word = ReadU32LE(p + 2);
        p += 6;
        switch (tag) {
        case kScrTagInt: slots[k].value.SetInt(static_cast<int32_t>(word)); break;
        case kScrTagFloat: {
            float f;
            std::memcpy(&f, &word, 4);
            slots[k].value.SetFloat(f);
            break;
        }
        case kScrTagText:
            // The payload must lie inside the code; texts are cut at 63.
            if (word > left(p)) return 0;
            slots[k].SetText(reinterpret_cast<const char*>(p), static_cast<int>(word < 64 ? word : 63));
            // The full length is skipped even if the text was cut: a 100 byte text keeps 63 bytes,
            // but the next tag is 100 bytes on.
            p += word;
            break;
        case kScrTagExpr:
            if (word > left(p)) return 0;
            // Evaluated at each decode, so a command that waits gets the current value on every
            // step.
            slots[k].value = CalcText(p, self, ScrResolveSymbol, func ? func->owner : nullptr, static_cast<int>(word));
            p += word;
            break;
        default: break;
        }
    }
    // A waiting command keeps its state because its opcode is unchanged. A finished one leaves -1
    // here, so the same command twice in a row still starts fresh.
    if (opcode != state->opcode) state->Reset(opcode);
    *next = p;
    return opcode;
}

namespace {

void AgeBranchFlag(ScrFuncContext* f) {
    if (f->branchFlag == 1)
        f->branchFlag = 2;
    else if (f->branchFlag > 1)
        f->branchFlag = 0;
}

}  // namespace

const uint8_t* StepBinScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                             int restricted) {
    ScrArgSlot slots[kScrArgCount];
    if (!position || !func || !state) return nullptr;
    const uint8_t* next = nullptr;
    const int opcode = DecodeBinInstruction(position, func, &next, slots, state, self);
    if (opcode == 0) return nullptr;
    const ScrCmdHandler handler = kScrKeywords[opcode - kScrOpcodeFirst].handler;
    if (!handler) return nullptr;  // 0x8084 never appears in compiled code
    state->goOn = 0;
    if (restricted && !ScrIsRestricted(opcode)) return position;
    int32_t done = 0;
    const uint8_t* r = handler(next, &done, func, state, slots, self);
    AgeBranchFlag(func);
    const uint8_t* pos;
    if (done == 1) {
        state->opcode = -1;
        pos = r;
        // A jump may not leave the function's code.
        if (pos && func->codeEnd && (pos < func->code || pos > func->codeEnd)) {
            plat::Alert("StepBinScript jump out of function\n");
            // With the block stack emptied too, the resume step below cannot carry on in an outer
            // block after a bad jump.
            pos = nullptr;
            func->blockDepth = 0;
        }
    } else {
        state->frames += 1;
        pos = position;
    }
    // Null inside a block means going on after that block; only at depth 0 does it end the
    // function.
    if (!pos && func->blockDepth > 0 && func->blockDepth <= kScrBlockDepth) {
        func->blockDepth -= 1;
        pos = func->resume[func->blockDepth];
    }
    return pos;
}

const uint8_t* StepScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                          int restricted) {
    if (func && func->owner && func->owner->kind != kScrCompiledKind)
        return StepTextScript(position, func, state, self, restricted);
    return StepBinScript(position, func, state, self, restricted);
}
