#pragma once
// Expressions: the compiler from infix text to postfix code and the
// evaluator of that code. The code is also stored in compiled script files,
// so the numbering of the codes is fixed.
#include <cstdint>

#include "scr/scrvalue.h"

class CCharMgr;
class ScrOperatorBase;

// Resolves a name: (name bytes, value out, argument, name length) -> non-zero
// when the name is known and out holds its value.
using ScrNameCallback = int (*)(const char* name, ScrValue* out, void* arg, int length);

enum CalcCode : uint16_t {
    kCalcNe = 1, kCalcNot = 2, kCalcMul = 3, kCalcDiv = 4, kCalcMod = 5, kCalcAdd = 6, kCalcSub = 7, kCalcShr = 8,
    kCalcGe = 9, kCalcGt = 10, kCalcShl = 11, kCalcLe = 12, kCalcLt = 13, kCalcEq = 14, kCalcLogAnd = 16,
    kCalcAnd = 17, kCalcLogOr = 18, kCalcOr = 19, kCalcBitNot = 20, kCalcXor = 21, kCalcInt = 26, kCalcFloat = 27,
    kCalcName = 28, kCalcEnd = 29, kCalcFlag = 31, kCalcWork = 32, kCalcChrWork = 33, kCalcItemWork = 34,
    kCalcAllItemWork = 35, kCalcTemp = 36, kCalcAbs = 37, kCalcToInt = 38, kCalcToFloat = 39, kCalcActionFlag = 40,
    kCalcRand = 41, kCalcRandf = 42, kCalcSetFlagTime = 43, kCalcSelect = 44, kCalcUnselect = 45,
    kCalcGetPlayerType = 46, kCalcGetMoveSpd = 47, kCalcGetNo = 48, kCalcIsChange = 49, kCalcIsKey = 50,
    kCalcIsMoving = 51, kCalcIsPlayer = 52, kCalcIsPartyIn = 53, kCalcIsGuestOK = 54, kCalcNextAnimation = 55,
    kCalcPrevAnimation = 56, kCalcIsWalking = 57, kCalcIsEquip = 58, kCalcGetSpdRatio = 59,
};

constexpr int kCalcValueStack = 64;
constexpr int kCalcOperatorStack = 63;
// Groups (brackets and bracket forms) nested deeper than this are refused.
constexpr int kCalcMaxGroupDepth = 64;

// The expression holder of the game state: the text service, the index of
// the set "OPEPUNC" and the script flag block. It is the compiler context.
class OpePunc {
public:
    // Loads the file as "OPEPUNC"; the alert "SetPunc hen\n" when it fails. 1.
    int SetPunc(const char* path, ScrOperatorBase* engine);
    // The same with the file's text given.
    int SetPuncFromText(const char* text, ScrOperatorBase* engine);
    int Release() { return 1; }
    int32_t CSOC_GetFlag(int n) const;
    void CSOC_SetFlag(int n, int32_t value);

    ScrOperatorBase* engine = nullptr;
    int set = -1;
};

// The game's holder.
OpePunc& ScrOpePunc();

// Compiles text into code (capacity bytes). Returns the bytes written or -1.
int CompileCalcText(const OpePunc* context, uint8_t* code, const char* text, int capacity, int terminate,
                    int* consumed, ScrNameCallback callback, void* callbackArg);
// Runs code; length -1 runs to the end code, else at most length bytes.
ScrValue CalcText(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg,
                  int length = -1);
// The same for code that must end within length bytes (a fixed field of a
// data file): code that runs past them gives 0 and the alert "CalcText over".
ScrValue CalcTextWithin(const uint8_t* code, CCharMgr* character, ScrNameCallback callback, void* callbackArg,
                        int length);
// Compiles (when compile is set) and runs; the result as an integer.
int32_t EvalCalcText(const OpePunc* context, const char* text, CCharMgr* character, ScrNameCallback callback,
                     void* callbackArg, int compile, int length);
