#pragma once
// The text-data service: source slots shared by file name, the punctuation
// sets that drive the tokenizer, the tokenizer and the line and token
// scanners built on it, and the #include symbol tables that turn field texts
// into numbers.
//
// Locks: the slot table, the id cache, the line rings, the set table and the
// symbol pools are guarded by one recursive lock; behaviour steps on worker
// threads read through here while the main thread loads. Slot texts and
// symbol tables do not change while a caller holds their id, so tokenizing
// and symbol lookups run outside the lock. Set lists change only while the
// game sets up.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "libmisc/libcpu.h"
#include "scr/scrvalue.h"

class CCharMgr;

constexpr int kScrSlotCount = 128;
constexpr int kScrSetCount = 8;
constexpr int kScrIdCacheSize = 20;
constexpr int kScrLineRingSize = 16;
constexpr int kScrKeySize = 16;        // file names of text data: at most 15 characters
constexpr int kScrSetNameSize = 16;
constexpr int kScrMaxBracketDepth = 32;  // nesting deeper than this is taken as plain text
constexpr int kScrSymbolTableCount = 64;  // "CSOC_DefSub"
constexpr int kScrSymbolSetCount = 128;   // "CSOC_Def"
constexpr int kScrSymbolNameSize = 32;
constexpr int kScrSymbolValueSize = 16;
constexpr int kScrMaxGetFields = 1024;

struct ScrPunctSet {
    char name[kScrSetNameSize] = {};
    std::atomic<int32_t> references{0};
    std::vector<std::string> separators;
    std::vector<std::string> ignores;
    std::vector<std::string> openers;
    std::vector<std::string> closers;
    int32_t strippedCount = 0;
    std::vector<std::string> words;
    // Per byte, which lists hold an entry that begins with it (kLead*): the
    // tokenizer tries only those.
    uint8_t leads[256] = {};
    static constexpr uint8_t kLeadOpener = 1, kLeadWord = 2, kLeadIgnore = 4, kLeadSeparator = 8;

    void Reset();
    void IndexLeads();
};

struct ScrSymbolEntry {
    char name[kScrSymbolNameSize];
    char value[kScrSymbolValueSize];
};

struct ScrSymbolTable {
    std::vector<ScrSymbolEntry> entries;
    std::atomic<int32_t> references{0};
    char fileName[260] = {};
    bool cut = false;  // the file ends inside a statement (said when read)
    // The last line lacks its break: a cut inside a value or a keyword leaves
    // a whole statement, but so does an editor that writes no final break.
    // Said only once a name the file should hold is missed.
    bool unended = false;
    // Integer / float value of a name in this table; false when absent.
    bool FindInt(const char* name, int32_t& out) const;
    bool FindFloat(const char* name, float& out) const;
    // The first entry of a name, or null. Every table cell of the game's
    // tables is looked up here: once the file is read (its entries fixed
    // from then on) the names are indexed, before that they are scanned.
    const ScrSymbolEntry* Find(const char* name) const;
    void IndexNames();

private:
    std::unordered_map<std::string_view, uint32_t> index_;
    std::atomic<bool> indexed_{false};
};

struct ScrSymbolSet {
    std::vector<ScrSymbolTable*> tables;  // #include order
};

struct ScrSourceSlot {
    const char* text = nullptr;  // null: free
    int32_t length = 0;
    int32_t id = 0;
    int32_t set = 0;
    std::atomic<int32_t> references{0};
    int32_t ringLines[kScrLineRingSize] = {};
    const char* ringPositions[kScrLineRingSize] = {};
    int32_t ringWrite = 0;
    ScrSymbolSet* symbols = nullptr;
    char key[kScrKeySize] = {};
    std::vector<char> owned;  // the compacted text of a loaded file

    void Reset();
};

class ScrOperatorBase {
public:
    ScrOperatorBase();
    ~ScrOperatorBase();
    ScrOperatorBase(const ScrOperatorBase&) = delete;
    ScrOperatorBase& operator=(const ScrOperatorBase&) = delete;

    // --- slots
    int32_t LoadSource(const char* path, int set, int unused = 0);
    // The same over bytes already in memory; path gives the key.
    int32_t LoadSourceFromMemory(const char* path, const char* data, size_t size, int set);
    int32_t SetScript(const char* text, int length, int set);
    int Release(int32_t id, int force);
    void ReleaseAll();
    int GetRestLength(int32_t id, const char* position);
    // Text and length of a live slot (null when the id names none).
    const char* SlotText(int32_t id, int* length = nullptr, int* set = nullptr);
    int SlotReferences(int32_t id);
    int LiveSlotCount();

    // --- tokenizer
    const char* Tokenize(int set, const char* position, int length, int stripBrackets, char** fields, int fieldSize,
                         int maxFields, int lineBreakField, int stopAtLineBreak, int nestBrackets, int keepEscapes,
                         const char** firstFieldStart) const;
    const char* GetFields(int set, const char* position, int length, int stripBrackets, char* fields, int fieldSize,
                          int maxFields, int lineBreakField, int stopAtLineBreak, int nestBrackets, int keepEscapes,
                          const char** firstFieldStart) const;

    // --- line and token scanners
    const char* SeekLine(int32_t id, int line);
    // Reads line n: lineText gets the line without its line break; buffers
    // get its fields. Result: the number of fields, -1 when there are at
    // least as many as buffers, 1 without buffers, 0 when the line is missing.
    int ReadLine(int32_t id, char* lineText, int line, int lineTextSize, int stripBrackets, int fieldSize,
                 char* const* buffers, int bufferCount);
    template <class... B>
    int ReadLineV(int32_t id, char* lineText, int line, int lineTextSize, int stripBrackets, int fieldSize, B*... bufs) {
        char* const list[] = {bufs..., nullptr};
        return ReadLine(id, lineText, line, lineTextSize, stripBrackets, fieldSize, list, static_cast<int>(sizeof...(bufs)));
    }
    const char* FindToken(int32_t id, const char* name, const char* position, int prefixLength);
    const char* FindTokenInText(int set, const char* text, const char* name, int length, int prefixLength) const;
    const char* FindTokenFromLine(int32_t id, const char* name, int line, int prefixLength);
    const char* FindLinePos(int32_t id, int line, int* foundLine);
    void CacheLinePos(int32_t id, int line, const char* position);

    // --- punctuation sets
    int FindPunctSet(const char* name, int* index);
    int ReleasePunctSet(int index);
    void FreePunctSet(int index);
    int SetSeparatorList(int index, const char* first, int stride, int count);
    int SetIgnoreList(int index, const char* first, int stride, int count);
    int SetWordList(int index, const char* first, int stride, int count);
    int SetBracketLists(int index, const char* openers, const char* closers, int stride, int count, int nonStripped);
    int MatchOpener(int index, const char* text, int bytes, int* pair) const;
    int MatchCloser(int index, const char* text, int bytes, int pair, int* foundPair = nullptr) const;
    int MatchWord(int index, const char* text, int bytes) const;
    // Length of the longest [WORD] entry of the set that the (terminated)
    // text begins with, 0 when none; index gets that entry's number.
    int MatchPunctWord(int set, const char* text, int* index = nullptr) const;
    int MatchIgnore(int index, const char* text, int bytes) const;
    int MatchSeparator(int index, const char* text, int bytes) const;
    static int MatchComment(const char* text, int bytes);
    int MatchBracketCloser(int index, const char* text, int* pair) const;
    int InitNormalPunct();
    int LoadPunctuation(const char* path, const char* name);
    int LoadPunctuationFromMemory(const char* key, const char* text, size_t size, const char* name);
    const ScrPunctSet* PunctSet(int index) const;
    int NormalSet() const { return normalSet_; }

    // --- symbols
    int32_t GetInt(int32_t id, const char* text, CCharMgr* character);
    float GetFloat(int32_t id, const char* text, CCharMgr* character);
    int LoadDefineFile(ScrSymbolTable* table, const char* path);
    int AddInclude(ScrSymbolSet* set, const char* path);
    ScrSymbolTable* FindOrLoadTable(const char* path);
    void ReleaseSymbolSet(ScrSymbolSet* set);
    // Drops one reference of a shared definition table; the last one frees
    // it (the field's deferred kind 18).
    void ReleaseSymbolTable(ScrSymbolTable* table);
    int SymbolTableCount();
    int SymbolSetCount();
    // Names a loaded source defines, its includes' too (-1: no such source).
    int DefinedSymbolCount(int32_t id);
    // True when a loaded source (or one of its includes) defines the name.
    bool DefinesSymbol(int32_t id, const char* name);
    // The first definition file a loaded source includes that defines
    // nothing (an empty or damaged file); "" when there is none.
    std::string EmptyDefinition(int32_t id);
    // Whether a definition file the slot includes was cut short (already said).
    bool CutDefinition(int32_t id);
    // The first definition file the slot includes whose last line lacks its
    // break (as it was included), "" when there is none.
    std::string UnendedDefinition(int32_t id);

    // The compaction set ("RSZ_PUNC"), -1 until the script engine starts.
    void SetCompactionSet(int set) { compactionSet_ = set; }

    CSema& Lock() { return lock_; }

private:
    int FindSlotLocked(int32_t id);
    int32_t InstallSource(const char* path, const char* data, size_t size, int set);
    void Compact(const char* src, size_t size, std::vector<char>& out) const;
    void ScanIncludes(int slotIndex);
    int SetList(int index, std::vector<std::string> ScrPunctSet::*list, const char* first, int stride, int count);
    bool CharWork(ScrSourceSlot* slot, const char* text, CCharMgr* character, ScrValue* out);
    bool LookupSymbol(ScrSymbolSet* symbols, const char* text, const char** valueText);

    ScrSourceSlot slots_[kScrSlotCount];
    ScrPunctSet sets_[kScrSetCount];
    struct IdCacheEntry {
        int32_t id;
        int32_t slot;
    } idCache_[kScrIdCacheSize] = {};
    int32_t nextId_ = 1;
    int32_t idCacheWrite_ = 0;
    int normalSet_ = -1;
    int compactionSet_ = -1;
    std::vector<ScrSymbolTable*> tables_;  // "CSOC_DefSub"
    std::vector<ScrSymbolSet*> symbolSets_;  // "CSOC_Def"
    std::vector<std::string> saidCut_;  // definition files said cut, each once
    std::vector<ScrSymbolTable*> reading_;  // tables whose definition files are being read
    std::vector<std::string> saidCycle_;  // include cycles said (their files' keys, sorted)
    mutable CSema lock_;
};

// The game's one text service (a member of the game state in the design).
ScrOperatorBase& ScrText();

// RAII holder of a CSema.
class ScrLockGuard {
public:
    explicit ScrLockGuard(CSema& s) : s_(s) { s_.Lock(); }
    ~ScrLockGuard() { s_.Unlock(); }
    ScrLockGuard(const ScrLockGuard&) = delete;
    ScrLockGuard& operator=(const ScrLockGuard&) = delete;

private:
    CSema& s_;
};

