#pragma once
// Monsters placed by name: the first monster of a name is built from its
// status-table row and its behaviour file ("text/<name>.sab") and registered
// as a character template; later ones are copied from the template.
//
// The behaviour file (9,256 bytes, little-endian): magic "ZUK_SAI\0", 12
// reserved bytes, four header words at 0x14 (word 0 unused, word 1 the bytes
// AI-stopped / target selection / water mode / first root cue, word 2 whose
// low byte is the initial move order, the float swim ceiling), 4 reserved
// bytes and the cue block at 0x28: 9 groups of 8 cues of 128 bytes.
#include <cstddef>
#include <cstdint>

class CCharMgr;

constexpr size_t kSabFileSize = 9256;
constexpr size_t kSabHeaderSize = 0x28;
constexpr size_t kSabCueSize = 128;
constexpr int kSabCuesPerGroup = 8;
constexpr int kSabGroups = 9;
constexpr size_t kSabCueBlockSize = kSabCueSize * kSabCuesPerGroup * kSabGroups;  // 9,216
constexpr size_t kSabExpressionSize = 32;
constexpr char kSabMagic[8] = {'Z', 'U', 'K', '_', 'S', 'A', 'I', '\0'};

// A link code of a cue: 1..64 a follow-up cue, 255 stops the script AI.
constexpr int kSabLinkStop = 255;
constexpr int kSabNoLink = -1;
constexpr int kSabStopLink = -2;

// What a behaviour file gives a monster.
struct SabHeader {
    int32_t word0 = 0;
    uint32_t word1 = 0;
    int32_t word2 = 0;
    float waterTop = 0.0f;
};

enum class SabRead {
    Ok,          // header and cues read
    Short,       // read, the missing bytes taken as zero
    BadMagic,    // whole, read as any other, without the magic a writer writes
};

// Reads a behaviour file image of size bytes: header into out, and (when
// cues is not null and the AI-stopped byte is 0) the cue block into cues
// (kSabCueBlockSize bytes, zeroed first in every case). Never reads past size.
SabRead ParseSabImage(const uint8_t* data, size_t size, SabHeader& out, uint8_t* cues);

// Byte offset in the cue block of the cue a link code names; kSabStopLink
// for code 255, kSabNoLink for 0 and 65..254.
int SabLinkOffset(int code);
// The header bytes of word 1.
inline int SabAiStoppedByte(uint32_t word1) { return static_cast<int>(word1 & 0xFF); }
inline bool SabAiStopped(uint32_t word1) { return SabAiStoppedByte(word1) == 1; }
inline int SabTargetMode(uint32_t word1) { return static_cast<int8_t>((word1 >> 8) & 0xFF); }
inline int SabWaterMode(uint32_t word1) { return static_cast<int>((word1 >> 16) & 0xFF); }
// The first root cue tested (cues first..7 of group 0; 0 tests all eight).
inline int SabFirstRootCue(uint32_t word1) {
    const int first = static_cast<int>((word1 >> 24) & 0xFF);
    return first < kSabCuesPerGroup ? first : kSabCuesPerGroup;
}
// The field of expression n (0..2) of a cue: 32 bytes of compiled code
// (CalcTextWithin evaluates it inside them); null for another n.
const uint8_t* SabCueCode(const uint8_t* cue, int n);

// The monster of that status-table name: from its template, else built from
// its row and behaviour file and registered; null without a row or when the
// arrange pool is full.
CCharMgr* SpawnMonsterByName(const char* name);
