/*
 * Turns the music, effect and voice table files into fixed arrays owned by the caller. Each loader
 * reads its file and hands the contents to its parser, which clears the whole array first, so a
 * failure leaves zeroed entries and not the previous ones. Music and effect records are unpacked
 * into a scratch buffer and copied field by field; voice rows are text cells whose names go
 * through an evaluator. The evaluator built on the script service borrows its owner's source slots
 * and learns of a failed lookup from the shared ParseErrorFlag.
 */
#include "sound/soundtables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/csvbuffer.h"
#include "core/lz.h"
#include "core/math_util.h"
#include "core/safefile.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

// Stands in when no evaluator is given. Base 0 lets the prefix choose: "0x10" gives 16, "010"
// gives 8. Blanks after the number are accepted, but "12a" is refused, and value is written on
// success alone.
bool SoundNumericSymbol(SoundSymbols, const char* cell, int32_t& value) {
    if (!cell || !*cell) return false;
    char* end = nullptr;
    long v = std::strtol(cell, &end, 0);
    if (end == cell) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    value = static_cast<int32_t>(v);
    return true;
}

namespace {

// u32 count + compressed block of count records; records land in out.
int UnpackRecords(const uint8_t* bytes, size_t size, size_t recordSize, int capacity, std::vector<uint8_t>& out,
                  const char* tag, const char* file) {
    // Sized by capacity and not by the file's count, so the unpacker's bound does not depend on
    // the file: 24 * 64 = 1,536 bytes for music.
    out.assign(recordSize * static_cast<size_t>(capacity), 0);
    if (!bytes || size < 4) {
        plat::AlertFile(tag, file);
        return -1;
    }
    uint32_t count = ReadU32LE(bytes);
    // Compared unsigned and before any use, so a huge count cannot turn negative in the cast or
    // overflow the product below; 1,000 * 28 = 28,000 is the largest effect table.
    if (count > static_cast<uint32_t>(capacity)) {
        plat::AlertFile(tag, file);
        return -1;
    }
    // An empty table is valid: no alert, and the block is not looked at, so four zero bytes are a
    // complete file.
    if (count == 0) return 0;
    uint32_t got = LzReadBlock(bytes + 4, size - 4, out.data(), static_cast<uint32_t>(out.size()));
    // Three music records need 72 bytes. A longer block passes; a shorter one is refused whole,
    // and what was unpacked is wiped.
    if (got < count * recordSize) {
        std::fill(out.begin(), out.end(), 0);
        plat::AlertFile(tag, file);
        return -1;
    }
    return static_cast<int>(count);
}

// The source field need not hold a terminator; at most 11 characters of it survive.
void CopyName(char (&dst)[12], const uint8_t* src) {
    std::memcpy(dst, src, 12);
    dst[11] = 0;  // a name that fills the field is cut, never left open
}

}  // namespace

int ParseBGMTable(const uint8_t* bytes, size_t size, BGMEntry* table, const char* file) {
    std::memset(table, 0, sizeof(BGMEntry) * kBGMTableSize);
    std::vector<uint8_t> raw;
    int count = UnpackRecords(bytes, size, 24, kBGMTableSize, raw, "LoadBGMTable over\n", file);
    // A count of -1 makes no pass, so the table stays as cleared above and the -1 goes on to the
    // caller.
    for (int i = 0; i < count; ++i) {
        const uint8_t* r = raw.data() + i * 24;
        BGMEntry& e = table[i];
        e.loopStart = ReadU32LE(r);
        CopyName(e.name, r + 4);
        // Read unsigned, then cast to get the sign back: 0xFFFF becomes -1.
        e.id = static_cast<int16_t>(ReadU16LE(r + 16));
        e.loopFlag = ReadU16LE(r + 18);
        e.loopEnd = ReadU32LE(r + 20);
    }
    return count;
}

int ParseSETable(const uint8_t* bytes, size_t size, SEEntry* table, const char* file) {
    std::memset(table, 0, sizeof(SEEntry) * kSETableSize);
    std::vector<uint8_t> raw;
    int count = UnpackRecords(bytes, size, 28, kSETableSize, raw, "LoadSETable over\n", file);
    for (int i = 0; i < count; ++i) {
        const uint8_t* r = raw.data() + i * 28;
        SEEntry& e = table[i];
        CopyName(e.name, r);
        e.pitch = ReadI32LE(r + 12);
        // The raw byte is unsigned, so the cast is what makes 0xFF a volume of -1 and not 255.
        e.volume = static_cast<int8_t>(r[16]);
        e.unused17 = r[17];
        e.flat = r[18];
        e.limitRule = r[19];
        e.retrigger = static_cast<int8_t>(r[20]);
        std::memcpy(e.unused21, r + 21, 3);
        e.limit = ReadI32LE(r + 24);
    }
    return count;
}

int LoadBGMTable(const char* path, BGMEntry* table) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        // The parser is not reached here, so its clearing has to be done in this branch as well.
        std::memset(table, 0, sizeof(BGMEntry) * kBGMTableSize);
        return 0;
    }
    return ParseBGMTable(bytes.data(), bytes.size(), table, path);
}

int LoadSETable(const char* path, SEEntry* table) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) {
        std::memset(table, 0, sizeof(SEEntry) * kSETableSize);
        return 0;
    }
    return ParseSETable(bytes.data(), bytes.size(), table, path);
}

// The id picks the record, not the row's position. When two rows share an id the later one
// replaces the earlier, yet both count in the result.
int ParseVoiceTable(const CSVBuffer& csv, VoiceEntry* table, const SoundSymbolFn& symbols) {
    std::memset(table, 0, sizeof(VoiceEntry) * kVoiceTableSize);
    // The conditional yields a temporary; binding it to a const reference keeps it alive to the
    // end of the function.
    const SoundSymbolFn& eval = symbols ? symbols : SoundSymbolFn(SoundNumericSymbol);
    int columns = 0, rows = 0;
    csv.GetSize(columns, rows);
    // Rows without any column hold no cell, however many the header claims.
    if (columns <= 0) rows = 0;
    int stored = 0, unknown = 0;
    std::string firstUnknown;
    for (int row = 0; row < rows; ++row) {
        const char* first = csv.GetCell(0, row);
        if (!first || !*first || first[0] == '/') continue;
        int32_t id = -1;
        // Ids and replace rules are looked up in Inccc2, labels in Inccc; the same name need not
        // resolve in both.
        if (!eval(SoundSymbols::Inccc2, first, id)) {
            // A name the definitions do not know is no id at all (never voice 0).
            if (unknown++ == 0) firstUnknown = first;
            continue;
        }
        // An id outside the table has no record: the row is skipped.
        if (id < 0 || id >= kVoiceTableSize) continue;
        VoiceEntry& e = table[id];
        // Matters for a repeated id: nothing of the earlier row may remain in the record.
        std::memset(&e, 0, sizeof e);
        csv.CopyCell(e.name, sizeof e.name, 1, row);
        e.value = csv.GetInt(2, row);
        e.volume = static_cast<int8_t>(csv.GetInt(3, row));
        e.flat = static_cast<uint8_t>(csv.GetInt(4, row) != 0);
        int32_t v = 0;
        // An unresolved rule or label becomes 0 and the row is still stored; only an unresolved id
        // drops a row and counts for the alert.
        e.replaceRule = static_cast<uint8_t>(eval(SoundSymbols::Inccc2, csv.GetCell(5, row), v) ? v : 0);
        v = 0;
        e.label = eval(SoundSymbols::Inccc, csv.GetCell(6, row), v) ? v : 0;
        ++stored;
    }
    if (unknown > 0) {
        // One report for the table, not one modal box per row.
        char text[128];
        // The name is cut at 40 characters, so the text is at most 109 long and its closing quote
        // and newline fit the buffer.
        std::snprintf(text, sizeof text, "LoadVoiceTable: %d rows with an unknown voice id (first \"%.40s\")\n", unknown,
                      firstUnknown.c_str());
        plat::Alert(text);
    }
    return stored;
}

int LoadVoiceTable(const char* path, VoiceEntry* table, const SoundSymbolFn& symbols) {
    CSVBuffer csv;
    csv.Init();
    if (!path || csv.LoadBinary(path) != 1) {
        std::memset(table, 0, sizeof(VoiceEntry) * kVoiceTableSize);
        return 0;
    }
    int n = ParseVoiceTable(csv, table, symbols);
    csv.Release();
    return n;
}

VoiceTableSymbols::VoiceTableSymbols(ScrOperatorBase& ops) : ops_(ops) {
    // -1 records that no set reference is held, which the destructor checks before giving one
    // back.
    if (!ops_.FindPunctSet("NORMAL", &set_)) set_ = -1;
    // A slot sees the symbols of the files it includes; the include names
    // are found below the game's data root.
    static const char* const kSources[2][2] = {{"voicesym_inccc", "#include \"script/inccc.scp\"\r\n"},
                                               {"voicesym_inccc2", "#include \"script/inccc2.scp\"\r\n"}};
    // The order of kSources must match Slot(), which takes index 0 for Inccc and 1 for Inccc2.
    for (int i = 0; i < 2; ++i)
        slots_[i] = ops_.LoadSourceFromMemory(kSources[i][0], kSources[i][1], std::strlen(kSources[i][1]), set_);
}

VoiceTableSymbols::~VoiceTableSymbols() {
    // Slots go before the set they were loaded with. A slot value of 0 or less is taken as nothing
    // to release.
    for (int32_t slot : slots_)
        if (slot > 0) ops_.Release(slot, 0);
    if (set_ >= 0) ops_.ReleasePunctSet(set_);
}

// The returned function captures this, so a copy of it must not be called once the object is gone.
SoundSymbolFn VoiceTableSymbols::Evaluator() {
    return [this](SoundSymbols source, const char* cell, int32_t& value) {
        if (!cell || !*cell) return false;
        // A missing definition file leaves plain numbers readable. A name
        // that no definition resolves reads as 0 with the parse error flag
        // set: that is no value.
        ParseErrorFlag = 0;
        // Written even when the lookup fails, so a caller must test the result before using value;
        // 0 alone does not tell a failure from a real zero.
        value = ops_.GetInt(Slot(source), cell, nullptr);
        return ParseErrorFlag == 0;
    };
}
