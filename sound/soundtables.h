#pragma once
// The sound tables: "text/bgmtbl.tbb" and "text/setbl.tbb" (u32 record
// count, then one compressed block of count fixed records) and the voice
// table "text/voice.tbb" (a .tbb cell table).
#include <cstddef>
#include <cstdint>

#include "sound/soundhost.h"

class CSVBuffer;
class ScrOperatorBase;

constexpr int kBGMTableSize = 64;
constexpr int kSETableSize = 1000;
constexpr int kVoiceTableSize = 1100;

struct BGMEntry {
    uint32_t loopStart;  // 48 kHz sample position
    char name[12];
    int16_t id;
    uint16_t loopFlag;
    uint32_t loopEnd;
};
static_assert(sizeof(BGMEntry) == 24);

struct SEEntry {
    char name[12];
    int32_t pitch;       // quarter-tone steps
    int8_t volume;       // percent
    uint8_t unused17;
    uint8_t flat;        // a positioned play is made as a 2D play
    uint8_t limitRule;   // nonzero: skip a play over the limit; 0: stop the oldest
    int8_t retrigger;    // steps; 0 or less none
    uint8_t unused21[3];
    int32_t limit;       // instances; 0 or less none
};
static_assert(sizeof(SEEntry) == 28);

struct VoiceEntry {
    char name[12];
    int32_t value;
    int8_t volume;
    uint8_t flat;
    uint8_t replaceRule;
    int32_t label;
};

// Unpacks a record table held in bytes into table (capacity records, cleared
// first). The record count, or -1 after the alert when the file is damaged
// (count above capacity, a bad block, fewer bytes than the count needs); the
// table is then left empty. file: the name the alert gives.
int ParseBGMTable(const uint8_t* bytes, size_t size, BGMEntry* table, const char* file = nullptr);
int ParseSETable(const uint8_t* bytes, size_t size, SEEntry* table, const char* file = nullptr);
// The same from a file through the file layer; a missing file leaves the
// table empty without a report (0).
int LoadBGMTable(const char* path, BGMEntry* table);
int LoadSETable(const char* path, SEEntry* table);
// Voice rows of a loaded cell table into table (cleared first). Rows whose id
// cell is empty, a comment ("/...") or not an id in 0..1,099 are skipped; so
// are ids that do not resolve, with one alert for the table. The number of
// records stored.
int ParseVoiceTable(const CSVBuffer& csv, VoiceEntry* table, const SoundSymbolFn& symbols);
int LoadVoiceTable(const char* path, VoiceEntry* table, const SoundSymbolFn& symbols);

// The voice table's symbol sources: two source slots of the text-data
// service (set "NORMAL") that include "script/inccc.scp" and
// "script/inccc2.scp" (found below the game's data root), evaluated with
// ScrOperatorBase::GetInt. The slots and the set reference are given back
// when this goes.
class VoiceTableSymbols {
public:
    explicit VoiceTableSymbols(ScrOperatorBase& ops);
    ~VoiceTableSymbols();
    VoiceTableSymbols(const VoiceTableSymbols&) = delete;
    VoiceTableSymbols& operator=(const VoiceTableSymbols&) = delete;

    // Valid while this object lives.
    SoundSymbolFn Evaluator();
    int32_t Slot(SoundSymbols source) const { return slots_[source == SoundSymbols::Inccc ? 0 : 1]; }

private:
    ScrOperatorBase& ops_;
    int set_ = -1;
    int32_t slots_[2] = {-1, -1};
};
