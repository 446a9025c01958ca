#pragma once
// The script machine: compiled script files and their registry, function
// contexts, command state, binary instructions and stepping, the text
// interpreter, script threads and the command table.
//
// Locks: the registry and the thread table each have their own recursive
// lock (behaviour steps on worker threads load scripts and start threads
// while the main thread runs). Order: thread table, then registry, then the
// text service.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scr/scrvalue.h"

class CCharMgr;
struct CScript;

constexpr int32_t kScrCompiledKind = -99999;
constexpr int kScrRegistryCapacity = 32;
constexpr int kScrFunctionNameSize = 32;
constexpr int kScrBlockDepth = 8;
constexpr int kScrArgCount = 16;
constexpr int kScrOpcodeFirst = 0x8000;
constexpr int kScrOpcodeCount = 0x120;
constexpr int kScrThreadCount = 32;
// Steps a thread may take in one run of the table without waiting.
constexpr int kScrThreadStepsPerRun = 1 << 16;
constexpr int32_t kScrThreadIdFirst = 0x10000000;
constexpr int kScrScratchSize = 80;

// Argument tags of compiled instructions.
enum : uint16_t { kScrTagInt = 0x82DD, kScrTagFloat = 0x82DE, kScrTagText = 0x82DF, kScrTagExpr = 0x82E0 };

struct ScrFuncContext {
    CScript* owner = nullptr;
    const uint8_t* code = nullptr;
    char name[kScrFunctionNameSize] = {};
    int32_t length = 0;
    int32_t branchFlag = 0;
    int32_t switchValue = 0;
    int32_t blockDepth = 0;
    const uint8_t* resume[kScrBlockDepth] = {};
    const uint8_t* loop[kScrBlockDepth] = {};
    // One past the last byte the function's code may use (the end of its
    // code blob or copy): every read and jump is checked against it.
    const uint8_t* codeEnd = nullptr;
};

struct ScrCmdState {
    alignas(8) uint8_t scratch[kScrScratchSize] = {};
    int32_t frames = 0;
    int32_t opcode = -1;
    int32_t goOn = 0;

    void Reset(int32_t op) {
        std::fill(scratch, scratch + kScrScratchSize, uint8_t{0});
        frames = 0;
        opcode = op;
    }
};

// Where the moving commands keep the moved character in their scratch:
// 32-bit word 8 (word 11 for MoveRotate), a pointer wide here.
CCharMgr* ScrGetMovedChr(const ScrCmdState& state);
void ScrSetMovedChr(ScrCmdState& state, CCharMgr* chr);

struct CScript {
    std::vector<ScrFuncContext> functions;
    int32_t functionCount = 0;
    char name[260] = {};
    int32_t id = 0;
    int32_t kind = 0;  // kScrCompiledKind, or the text slot of a text script
    std::atomic<int32_t> references{0};
    std::vector<uint8_t> blob;  // the code of a compiled script

    int AddRef() { return references.fetch_add(1) + 1; }
    void Clear();
    // Parses a compiled file held in memory. Returns the id or -1.
    int32_t LoadBinFromMemory(const char* scriptName, const uint8_t* data, size_t size);
    int32_t LoadBin(const char* scriptName);
};

// --- registry
int InitScriptPunctuation();
int InitScriptPunctuationFromText(const char* rszText, const char* scrText);
int ScrPunctSetScr();  // "SCR_PUNC", -1 until loaded
int32_t LoadScript(const char* name);
// Registers a script whose file is held in memory under name (tests, tools).
int32_t LoadScriptFromMemory(const char* name, const uint8_t* data, size_t size);
// A text script over a text slot: functions are the brace blocks named by
// "function name { ... }"; returns the id or -1.
int32_t LoadTextScript(const char* name, const char* text);
int FindScriptFunction(int32_t id, const char* name);
ScrFuncContext* GetScriptFunc(int32_t id, int index);
int ReleaseScript(int32_t id, int position = -1);
int ReleaseAllScripts();
void ScrMemFree(void* block);
CScript* FindScriptById(int32_t id);
int LoadedScriptCount();
int ScriptReferences(int32_t id);
int CheckScriptLabel(const char* label);
// Drops one reference of a script held by pointer (thread hosts).
void ReleaseScriptRecord(CScript* script);
// Splits "script:function" into its parts (31 characters each). False when malformed.
bool SplitScriptLabel(const char* label, char* script, char* function);

// --- stepping
int ScrIsRestricted(int opcode);
int DecodeBinInstruction(const uint8_t* position, ScrFuncContext* func, const uint8_t** next, ScrArgSlot* slots,
                         ScrCmdState* state, CCharMgr* self);
const uint8_t* StepBinScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                             int restricted);
const uint8_t* StepTextScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                              int restricted);
const uint8_t* StepScript(const uint8_t* position, ScrFuncContext* func, ScrCmdState* state, CCharMgr* self,
                          int restricted);
int ScrResolveSymbol(const char* name, ScrValue* result, void* script, int length);
int32_t ScrGetIntOfScript(CScript* script, const char* text, CCharMgr* self);
float ScrGetFloatOfScript(CScript* script, const char* text, CCharMgr* self);
ScrValue ScrEvalOfScript(CScript* script, const char* text, CCharMgr* self);

// --- text statements
constexpr int kScrFieldsWhole = -1;
constexpr int kScrFieldsNone = -2;
constexpr int kScrFieldsMessage = -3;
int DecodeTextStatement(int set, const char* position, ScrFuncContext* func, const char** next, char* fields,
                        int fieldSize, ScrCmdState* state);

// --- command table
using ScrCmdHandler = const uint8_t* (*)(const uint8_t* next, int32_t* done, ScrFuncContext* func,
                                          ScrCmdState* state, ScrArgSlot* args, CCharMgr* self);
struct ScrKeyword {
    uint16_t opcode;
    const char* keyword;  // null: no text form
    int fields;           // count, or kScrFieldsWhole / None / Message
    ScrCmdHandler handler;
};
extern const ScrKeyword kScrKeywords[kScrOpcodeCount];
// Opcode of a keyword (exact, case-sensitive), 0 when unknown.
int ScrFindKeyword(const char* keyword);
float ScrEase(float t, int mode);

// --- threads
struct ScrThread {
    char name[64] = {};
    int32_t id = 0;
    int32_t age = -1;
    int32_t kind = 0;
    CCharMgr* self = nullptr;
    ScrCmdState state;
    ScrFuncContext* funcCopy = nullptr;  // kind 0
    int32_t scriptId = -1;               // kind 0
    int32_t funcIndex = -1;              // kind 0
    ScrFuncContext inlineContext;        // kinds 1 and 2
    std::vector<uint8_t> inlineCode;     // kinds 1 and 2
    const uint8_t* position = nullptr;
    uint32_t generation = 0;  // bumped at every start: a record reused mid-step is told apart
};

struct ScrThreadTable;
ScrThreadTable& ScrThreads();  // the game state's table
int InitScriptThreads(ScrThreadTable& table);
int StartScriptThread(ScrThreadTable& table, const void* labelOrCode, int32_t id, int kind, CScript* host,
                      int length, CCharMgr* self);
int FindThreadById(ScrThreadTable& table, int32_t id);
int FindThreadByName(ScrThreadTable& table, const char* name);
int StopScriptThreadsById(ScrThreadTable& table, int32_t id);
int StopScriptThreadsByName(ScrThreadTable& table, const char* name);
int StopAllScriptThreads(ScrThreadTable& table);
int ReleaseScriptThreads(ScrThreadTable& table);
int RunScriptThreads(ScrThreadTable& table, int restricted);
int LiveThreadCount(ScrThreadTable& table);
// Record i itself (tests and tools; the caller must not hold it across a run).
ScrThread* ThreadRecord(ScrThreadTable& table, int index);
// Sets the next automatic thread id (tests).
void SetThreadIdCounter(ScrThreadTable& table, int32_t next);
// A copy of record i (tests and tools).
bool ThreadSnapshot(ScrThreadTable& table, int index, char* name, int32_t* id, int32_t* age, int32_t* kind);
