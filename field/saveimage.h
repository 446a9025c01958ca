#pragma once
// The save-data image: the field's whole persistent state in one flat,
// little-endian block. The layout below is the file format: the builder,
// the restore, the carry-over of a cleared game, the fixture writer and
// tools/saveinfo all address fields through these constants only.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "field/partydata.h"

class CGame;
class CCharMgr;
class GameMain;
struct WeaponKillTask;

namespace SaveLayout {

constexpr int32_t kVersion = 2304;  // 0x900
constexpr uint32_t kImageSize = 382016;
constexpr uint32_t kHalfSize = 409600;    // each half of a slot buffer; the image uses its start
constexpr uint32_t kBufferSize = 819200;  // current state, then the checkpoint copy at kHalfSize

// Record sizes the rows are made of.
constexpr uint32_t kCharacters = 10;
constexpr uint32_t kStatusBlockSize = 40;
constexpr uint32_t kPartyRecordSize = 324;
constexpr uint32_t kGameFlags = 5000;
constexpr uint32_t kItemIds = 2016;
constexpr uint32_t kMarkers = 600;
constexpr uint32_t kMarkerSize = 36;
constexpr uint32_t kGeneratedFirst = 1000;
constexpr uint32_t kGeneratedRows = 1000;
constexpr uint32_t kItemRowSize = 68;
constexpr uint32_t kMapFileSize = 64;
constexpr uint32_t kGuestMapSize = 16;
constexpr uint32_t kSettingsSize = 30;
constexpr uint32_t kExploredSize = 262144;

// Offset and size of every row, in image order.
constexpr uint32_t kOfsVersion = 0, kSizeVersion = 4;
constexpr uint32_t kOfsStatus = 4, kSizeStatus = kCharacters * kStatusBlockSize;
constexpr uint32_t kOfsBonus = 404, kSizeBonus = kCharacters * kStatusBlockSize;
constexpr uint32_t kOfsRecords = 804, kSizeRecords = kCharacters * kPartyRecordSize;
constexpr uint32_t kOfsGuestPos = 4044, kSizeGuestPos = 16;
constexpr uint32_t kOfsSlotPos = 4060, kSizeSlotPos = 64;  // four floats per active slot
constexpr uint32_t kOfsPartyState = 4124, kSizePartyState = kCharacters * 4;
constexpr uint32_t kOfsSlots = 4164, kSizeSlots = 32;  // active 0..3, saved 0..2, spare
constexpr uint32_t kOfsGold = 4196, kSizeGold = 4;
constexpr uint32_t kOfsSpGauge = 4200, kSizeSpGauge = 4;
constexpr uint32_t kOfsCamera = 4204, kSizeCamera = 200;
constexpr uint32_t kOfsPlayTime = 4404, kSizePlayTime = 4;
constexpr uint32_t kOfsTransformCode = 4408, kSizeTransformCode = 4;  // the i16 widened with its sign
constexpr uint32_t kOfsFlags = 4412, kSizeFlags = kGameFlags * 4;
constexpr uint32_t kOfsItemCounts = 24412, kSizeItemCounts = kItemIds * 2;
constexpr uint32_t kOfsMapFile = 28444, kSizeMapFile = kMapFileSize;
constexpr uint32_t kOfsGuestMap = 28508, kSizeGuestMap = kGuestMapSize;
constexpr uint32_t kOfsMonsterRec1 = 28524, kSizeMonsterRec1 = 384;
constexpr uint32_t kOfsMonsterRec2 = 28908, kSizeMonsterRec2 = 192;
constexpr uint32_t kOfsObtained = 29100, kSizeObtained = 251;  // 250 bytes of marks, one spare
constexpr uint32_t kOfsSettings = 29351, kSizeSettings = kSettingsSize;
constexpr uint32_t kOfsZero1 = 29381, kSizeZero1 = 99;
constexpr uint32_t kOfsMarkers = 29480, kSizeMarkers = kMarkers * kMarkerSize;
constexpr uint32_t kOfsExploredHeader = 51080, kSizeExploredHeader = 16;
constexpr uint32_t kOfsExplored = 51096, kSizeExplored = kExploredSize;
constexpr uint32_t kOfsTrail = 313240, kSizeTrail = 256;  // 64 pairs of i16
constexpr uint32_t kOfsMapScreenWords = 313496, kSizeMapScreenWords = 68;  // 17 i32
constexpr uint32_t kOfsPortal = 313564, kSizePortal = 32;
constexpr uint32_t kOfsMapScreenFloats = 313596, kSizeMapScreenFloats = 16;
constexpr uint32_t kOfsAbility = 313612, kSizeAbility = 2;
constexpr uint32_t kOfsTransformFlag = 313614, kSizeTransformFlag = 2;
constexpr uint32_t kOfsZero2 = 313616, kSizeZero2 = 24;  // the order list is rebuilt, not stored
constexpr uint32_t kOfsGeneratedRows = 313640, kSizeGeneratedRows = kGeneratedRows * kItemRowSize;
constexpr uint32_t kOfsFoundPlaces = 381640, kSizeFoundPlaces = 300;  // 100 x 3 map ids
constexpr uint32_t kOfsKillTask = 381940, kSizeKillTask = 76;

// Bytes inside rows.
constexpr uint32_t kOfsBgmVolume = 29356;     // settings byte replaced by the BGM volume
constexpr uint32_t kOfsSeVolume = 29357;      // ... by the sound-effect volume
constexpr uint32_t kOfsVoiceVolume = 29380;   // ... by the voice volume
// The companions' tactics byte of CGame, kept in a settings byte nothing else
// uses (the one after the key configuration).
constexpr uint32_t kOfsTactics = 29372;
constexpr uint32_t kOfsExploredValue = 51092;  // the header's last float (carried over)
// Inside one party record: the four equipped ids (i16, -1 none).
constexpr uint32_t kRecordEquipped = 248;

// Blocks of the field interface and the map screen that the image carries
// as they are: their owners give them meaning. The markers are guarded by
// GameMain::markerLock; the explored bitmap lives in GameMain::images.
struct InterfaceBlocks {
    uint8_t monsterRecords1[kSizeMonsterRec1] = {};
    uint8_t monsterRecords2[kSizeMonsterRec2] = {};
    uint8_t markers[kSizeMarkers] = {};
    uint8_t exploredHeader[kSizeExploredHeader] = {};
    uint8_t exploreTrail[kSizeTrail] = {};
    uint8_t mapScreenWords[kSizeMapScreenWords] = {};
    uint8_t portal[kSizePortal] = {};
    uint8_t mapScreenFloats[kSizeMapScreenFloats] = {};
};

struct Row {
    const char* name;
    uint32_t offset, size;
};

// Every row in image order (tools/saveinfo prints by it; tests check it).
constexpr Row kLayout[] = {
    {"version", kOfsVersion, kSizeVersion},
    {"stored status", kOfsStatus, kSizeStatus},
    {"stored bonus", kOfsBonus, kSizeBonus},
    {"party records", kOfsRecords, kSizeRecords},
    {"guest position", kOfsGuestPos, kSizeGuestPos},
    {"slot positions", kOfsSlotPos, kSizeSlotPos},
    {"party states", kOfsPartyState, kSizePartyState},
    {"slot words", kOfsSlots, kSizeSlots},
    {"gold", kOfsGold, kSizeGold},
    {"sp gauge", kOfsSpGauge, kSizeSpGauge},
    {"camera", kOfsCamera, kSizeCamera},
    {"play time", kOfsPlayTime, kSizePlayTime},
    {"transformation code", kOfsTransformCode, kSizeTransformCode},
    {"game flags", kOfsFlags, kSizeFlags},
    {"item counts", kOfsItemCounts, kSizeItemCounts},
    {"map file", kOfsMapFile, kSizeMapFile},
    {"guest map", kOfsGuestMap, kSizeGuestMap},
    {"monster records 1", kOfsMonsterRec1, kSizeMonsterRec1},
    {"monster records 2", kOfsMonsterRec2, kSizeMonsterRec2},
    {"obtained marks", kOfsObtained, kSizeObtained},
    {"settings", kOfsSettings, kSizeSettings},
    {"zero", kOfsZero1, kSizeZero1},
    {"map markers", kOfsMarkers, kSizeMarkers},
    {"explored header", kOfsExploredHeader, kSizeExploredHeader},
    {"explored bitmap", kOfsExplored, kSizeExplored},
    {"explore trail", kOfsTrail, kSizeTrail},
    {"map screen words", kOfsMapScreenWords, kSizeMapScreenWords},
    {"portal", kOfsPortal, kSizePortal},
    {"map screen floats", kOfsMapScreenFloats, kSizeMapScreenFloats},
    {"party ability", kOfsAbility, kSizeAbility},
    {"transformation flag", kOfsTransformFlag, kSizeTransformFlag},
    {"zero", kOfsZero2, kSizeZero2},
    {"generated items", kOfsGeneratedRows, kSizeGeneratedRows},
    {"found places", kOfsFoundPlaces, kSizeFoundPlaces},
    {"kill task", kOfsKillTask, kSizeKillTask},
};

constexpr bool LayoutIsContiguous() {
    uint32_t at = 0;
    for (const Row& r : kLayout) {
        if (r.offset != at) return false;
        at += r.size;
    }
    return at == kImageSize;
}
static_assert(LayoutIsContiguous(), "the rows follow each other without gaps up to 382,016 bytes");
static_assert(kImageSize <= kHalfSize && 2 * kHalfSize == kBufferSize);
static_assert(kOfsBgmVolume >= kOfsSettings && kOfsVoiceVolume < kOfsSettings + kSizeSettings);

// Little-endian field access at an image offset.
inline void PutU8(uint8_t* img, uint32_t at, uint8_t v) { img[at] = v; }
inline void PutI16(uint8_t* img, uint32_t at, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    img[at] = static_cast<uint8_t>(u);
    img[at + 1] = static_cast<uint8_t>(u >> 8);
}
inline void PutU32(uint8_t* img, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* img, uint32_t at, int32_t v) { PutU32(img, at, static_cast<uint32_t>(v)); }
inline void PutF32(uint8_t* img, uint32_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(img, at, u);
}
inline void PutBytes(uint8_t* img, uint32_t at, const void* src, uint32_t n) { std::memcpy(img + at, src, n); }

inline uint8_t GetU8(const uint8_t* img, uint32_t at) { return img[at]; }
inline int16_t GetI16(const uint8_t* img, uint32_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(img[at] | (img[at + 1] << 8)));
}
inline uint32_t GetU32(const uint8_t* img, uint32_t at) {
    return static_cast<uint32_t>(img[at]) | (static_cast<uint32_t>(img[at + 1]) << 8) |
           (static_cast<uint32_t>(img[at + 2]) << 16) | (static_cast<uint32_t>(img[at + 3]) << 24);
}
inline int32_t GetI32(const uint8_t* img, uint32_t at) { return static_cast<int32_t>(GetU32(img, at)); }
inline float GetF32(const uint8_t* img, uint32_t at) {
    const uint32_t u = GetU32(img, at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline void GetBytes(const uint8_t* img, uint32_t at, void* dst, uint32_t n) { std::memcpy(dst, img + at, n); }

// The explored bitmap's words (bit n at word n / 32, bit n mod 32) as the
// image's bytes (bit n at byte n / 8, bit n mod 8): on a little-endian host
// the same bytes, copied whole (256 KB a load or save).
inline void PutExplored(uint8_t* img, const uint32_t* words) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(img + kOfsExplored, words, kSizeExplored);
    } else {
        for (uint32_t i = 0; i < kSizeExplored / 4; ++i) PutU32(img, kOfsExplored + 4 * i, words[i]);
    }
}
inline void GetExplored(const uint8_t* img, uint32_t* words) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(words, img + kOfsExplored, kSizeExplored);
    } else {
        for (uint32_t i = 0; i < kSizeExplored / 4; ++i) words[i] = GetU32(img, kOfsExplored + 4 * i);
    }
}

// Where the rows of character c start.
constexpr uint32_t StatusAt(uint32_t c) { return kOfsStatus + c * kStatusBlockSize; }
constexpr uint32_t BonusAt(uint32_t c) { return kOfsBonus + c * kStatusBlockSize; }
constexpr uint32_t RecordAt(uint32_t c) { return kOfsRecords + c * kPartyRecordSize; }
constexpr uint32_t EquippedAt(uint32_t c, uint32_t slot) { return RecordAt(c) + kRecordEquipped + 2 * slot; }
constexpr uint32_t FlagAt(uint32_t flag) { return kOfsFlags + 4 * flag; }
constexpr uint32_t ItemCountAt(uint32_t id) { return kOfsItemCounts + 2 * id; }
constexpr uint32_t GeneratedRowAt(uint32_t id) { return kOfsGeneratedRows + (id - kGeneratedFirst) * kItemRowSize; }

// The party's records field by field (the host layout is never copied).
void PutStatus(uint8_t* img, uint32_t at, const StatusBlock& s);
void GetStatus(const uint8_t* img, uint32_t at, StatusBlock& s);
void PutBonus(uint8_t* img, uint32_t at, const StatusBonusBlock& b);
void GetBonus(const uint8_t* img, uint32_t at, StatusBonusBlock& b);
void PutRecord(uint8_t* img, uint32_t at, const PartyRecord& r);
void GetRecord(const uint8_t* img, uint32_t at, PartyRecord& r);
// The weapon kill task at its row (the label is terminated on reading).
void PutKillTask(uint8_t* img, const WeaponKillTask& t);
void GetKillTask(const uint8_t* img, WeaponKillTask& t);

// The key configuration of the settings block applied to the button map,
// and the button glyphs rebuilt from it.
void ApplyKeyConfiguration(CGame& game);
// Generated rows back from an image; the work rows after them are freed.
void ReadGeneratedRows(GameMain& gm, const uint8_t* img);
// A character's stored status and bonus blocks put into its actor.
void PutStatusIntoActor(GameMain& gm, int c, CCharMgr& a);

// Writes the field's state into img (kImageSize bytes, the caller zeroed
// them): steps 2 to 6 of the build, without choosing a destination.
void WriteImage(GameMain& gm, uint8_t* img);

// The carry-over of a cleared game: takes the carried parts of an image of
// size bytes into the field. 1 when taken, 0 when the image is too short or
// has another version (nothing changes then).
int ApplyCarryOver(GameMain& gm, const uint8_t* img, size_t size);

}  // namespace SaveLayout
