#pragma once
// Motion orders: the command language of the animation entries, its keyword
// table, the compiler from order text to order streams, the text reader of
// uncompiled orders and a disassembler.
//
// An order stream is a packed little-endian sequence of 16-bit words and
// their payloads (nothing aligned), ending with the end tag. A command is its
// opcode followed by one tagged argument per argument of its keyword; the
// control statements have fixed layouts (see the writer in motionorder.cpp).
// Compiled motion scripts (.mtb) carry the streams byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ScrOperatorBase;
struct ScrValue;

namespace motionorder {

// Argument and structure tags.
constexpr uint16_t kTagString = 0xFFFF;     // i32 length L, L bytes, NUL
constexpr uint16_t kTagInt = 0xFFFE;        // i32
constexpr uint16_t kTagFloat = 0xFFFD;      // f32
constexpr uint16_t kTagExpr = 0xFFFC;       // i32 length L, L bytes of expression code
constexpr uint16_t kTagCondEnd = 0xFFFB;
constexpr uint16_t kTagCond = 0xFFFA;       // i32 P, u16 L, L bytes of code, NUL, kTagCondEnd
constexpr uint16_t kTagEnd = 0xFFF9;

constexpr uint16_t kOpFirst = 0xC000;
constexpr int kOpCount = 118;  // 0xC000 .. 0xC075
constexpr uint16_t kOpIf = 0xC036;
constexpr uint16_t kOpElseIf = 0xC037;
constexpr uint16_t kOpElse = 0xC038;
constexpr uint16_t kOpSwitch = 0xC039;
constexpr uint16_t kOpResetActFlag2 = 0xC041;
constexpr uint16_t kOpBreak = 0xC055;
constexpr uint16_t kOpBlockClose = 0xC056;
constexpr uint16_t kOpCase = 0xC057;        // kTagCond group with P = L + 9, then i32 K
constexpr uint16_t kOpDefault = 0xC058;     // i32 K
constexpr uint16_t kOpBlockOpen = 0xC059;   // i32 J

// Limits of the compiler's working storage.
constexpr int kKeywordField = 512;
constexpr int kGroupField = 512;
constexpr int kArgFields = 12;
constexpr int kArgField = 64;
constexpr int kArgCodeLimit = 512;
constexpr int kCondCodeLimit = 1024;
constexpr int kMaxOpenBlocks = 64;
// A stream that would grow past this is cut at the statement that overran it.
constexpr size_t kMaxStreamSize = size_t(1) << 20;

}  // namespace motionorder

// One entry of the keyword table, indexed by opcode - 0xC000.
struct MotionOrderKeyword {
    const char* name;  // null: no keyword (0xC04E, 0xC05A)
    const char* args;  // one letter per argument: 'S' string, 'I' integer, 'F' float
    bool compiled;     // the text compiler writes it as a command
};
const MotionOrderKeyword& MotionOrderKeywordAt(int index);
// Opcode index (0..117) of a command keyword the compiler knows, -1 otherwise
// (exact, case-sensitive; control words are not commands).
int FindMotionOrderCommand(const char* keyword);

// True when the text names run-time game state ("CHRWORK[", "FLAG[", "WORK[",
// "ITEMWORK[", "ALLITEMWORK[", "ACTIONFLAG[").
bool IsScriptVariableRef(const char* text);

// Where the compiler settles load-time symbols: the text service and the
// motion script's source slot (its #define and enum names).
struct OrderSymbolSource {
    ScrOperatorBase* engine = nullptr;
    int32_t source = -1;
};

// Identifier resolver handed to the expression compiler (arg: an
// OrderSymbolSource): 1 and a constant when the identifier is a symbol or a
// number of the script, else 0 (the name stays for the run-time resolver).
int ResolveOrderSymbolName(const char* name, ScrValue* out, void* arg, int length);

// Compiles one order block (text of length bytes; a trailing NUL may be
// counted) into out, replacing its contents. Returns the stream size, end
// tag included. Never fails: malformed text ends the stream early (the
// faults that lose statements raise an alert).
int CompileMotionOrders(const OrderSymbolSource& symbols, int punct, const char* text, int length,
                        std::vector<uint8_t>& out);

// The record a layer keeps for its order stream (or uncompiled order text).
struct MotionOrderCursor {
    const uint8_t* start = nullptr;
    const uint8_t* position = nullptr;
    int32_t size = 0;
};

// Reads the next statement of uncompiled order text at the cursor: the
// opcode (0 for nothing known), the position after it in newPosition and
// its raw argument fields in fields (stride bytes each, as many as the
// keyword reads; at most 12). The text service is the game's.
int ReadAnimeOrderText(int punct, const MotionOrderCursor* cursor, const char** newPosition, char* fields,
                       int stride);

// One line per statement ("offset  text"); false when the stream is
// malformed (the listing then ends with a line saying where).
bool DisassembleOrders(const uint8_t* stream, size_t size, std::string& out);
