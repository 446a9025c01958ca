#pragma once
// The party's data model: the stored status blocks, the parameter block and
// the per-character party record. The records are stored in the save image
// unchanged, so their sizes and field offsets are pinned here.
#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"

class CCharMgr;

// A skill slot of a party record.
struct SkillSlotRecord {
    int16_t key = -1;   // negative: empty
    int16_t lock = 0;   // 0: usable
    int32_t level = 0;  // 0: not learned
    int32_t points = 0;
};
static_assert(sizeof(SkillSlotRecord) == 12, "a skill slot is 12 bytes");

// Parameter ids of a parameter block that the field mode gives a meaning.
enum ParamId : int {
    kParamAttrSlash = 24,  // 24, 25, 26 and 60: the attack attributes a weapon can carry
    kParamAttrBlunt = 25,
    kParamAttrPierce = 26,
    kParamMaxHpUp = 27,       // 10 HP per point
    kParamRareItem = 32,      // rare-item bonus of harvest points
    kParamExpBonus = 34,      // percent
    kParamTransform = 45,     // transformation code of a transformation item
    kParamSkillCostCut = 47,  // percent
    kParamGrowthKills = 49,
    kParamGrowthFlag = 50,
    kParamAttrMagic = 60,
    kParamObtainVoice = 62,  // as an item's first attribute type: a voice when obtained
};

// 68 saturated sums (-100..100) of the equipped items' attribute pairs. Ids
// come from signed 16-bit table cells and actors' byte pairs, so access
// outside 0..67 is ignored (reads 0) instead of reaching the next field.
struct ParamBlock {
    static constexpr int kCount = 68;
    int8_t v[kCount] = {};

    static constexpr bool Valid(int id) { return id >= 0 && id < kCount; }
    int Get(int id) const { return Valid(id) ? v[id] : 0; }
    void Set(int id, int value) {
        if (Valid(id)) v[id] = static_cast<int8_t>(value);
    }
};
static_assert(sizeof(ParamBlock) == 68, "a parameter block is 68 bytes");

// The actor's status block as stored for a character off the field. A level
// of 0 or below means nothing is stored.
struct StatusBlock {
    int16_t level = 0;
    int16_t sizeClass = 0;  // negative: the party placement drops the 0x400 category
    float maxHp = 0.0f;
    float hp = 0.0f;
    float str = 0.0f, def = 0.0f, exp = 0.0f;
    float gold = 0.0f;
    uint8_t attributes[12] = {};  // six {index, value} pairs

    bool Stored() const { return level > 0; }
};
static_assert(sizeof(StatusBlock) == 40, "a status block is 40 bytes");
static_assert(offsetof(StatusBlock, maxHp) == 4 && offsetof(StatusBlock, exp) == 20 &&
                  offsetof(StatusBlock, attributes) == 28,
              "status block layout");

// The additions to the status block.
struct StatusBonusBlock {
    int16_t levelBonus = 0;
    int16_t spare = 0;
    float maxHpBonus = 0.0f, hpBonus = 0.0f;
    float strBonus = 0.0f, defBonus = 0.0f;
    float strRate = 0.0f, defRate = 0.0f;  // multipliers minus 1
    float equipAttackRate = 0.0f, equipDefenceRate = 0.0f;
    int32_t reserved = 0;
};
static_assert(sizeof(StatusBonusBlock) == 40, "a status bonus block is 40 bytes");

// One character's party record, stored in the save image as it is.
struct PartyRecord {
    static constexpr int kSkillSlots = 13;
    static constexpr int kShortcuts = 8;  // 0..3 skill-slot numbers, 4..7 skill ids
    static constexpr int kEquipSlots = 4;  // weapon, armour, two accessories
    static constexpr int kConditionTimers = 15;

    SkillSlotRecord skillSlots[kSkillSlots];
    int16_t shortcuts[kShortcuts] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t unusedWord = 0;
    int32_t attackAttr = 0;  // 24, 25, 26 or 60, from the weapon
    ParamBlock params;
    int16_t equipped[kEquipSlots] = {-1, -1, -1, -1};
    float conditionTimers[kConditionTimers] = {};  // the actor's condition-timer block
    int16_t counters[2] = {};  // the actor's skill gauge (the overhead bar) and its counter
    int32_t hideGauges = 0;     // also keeps the character out of the leader switch
};
static_assert(sizeof(PartyRecord) == 324, "a party record is 324 bytes");
static_assert(offsetof(PartyRecord, shortcuts) == 156 && offsetof(PartyRecord, unusedWord) == 172 &&
                  offsetof(PartyRecord, attackAttr) == 176 && offsetof(PartyRecord, params) == 180 &&
                  offsetof(PartyRecord, equipped) == 248 && offsetof(PartyRecord, conditionTimers) == 256 &&
                  offsetof(PartyRecord, counters) == 316 && offsetof(PartyRecord, hideGauges) == 320,
              "party record layout");

// The party record with the values of the characters' data record that the
// party record does not hold (not saved). Characters point at it.
struct CharDataValues : PartyRecord {
    int8_t flashBonus = 0;  // percent added to the window after a flash move
    int8_t spBonusPercent = 0;
    int16_t spMaterial = 0;
    int8_t walkExpInterval = 0;  // steps between walking experience; 0 off
    int8_t walkSpInterval = 0;   // halved before use; 0 off
    // Dropped items: collected level-up items (660..667) count only while positive.
    int8_t levelItemByte = 1;
    int8_t skillPointBonus = 0;  // extra points per use
    int16_t extraSkill = 0, extraSkillAlt = 0;  // the alternative with item 197 equipped
    float charValues[3] = {};  // character variables 10..12 of scripts and motion orders

    PartyRecord& Record() { return *this; }
    const PartyRecord& Record() const { return *this; }
};

// The party states of the ten characters.
enum PartyState : int32_t {
    kPartyAbsent = 0,
    kPartyMember = 1,  // slot 1 or 2
    kPartyLeader = 2,  // slot 0
    kPartyGuest = 3,   // slot 3
    kPartyEvent = 4,   // an event character, parked
    kPartyOut = 5,     // out of the party, parked
};

// An entry of the party (character index) or monster (type code) effect-file list.
struct PartyEffectFile {
    int32_t owner = -1;
    char group[16] = {};
};

// Character indexes the party operations accept.
constexpr bool IsPartyCharacter(int c) { return c >= 0 && c < 10; }
// Compacts slots 0..2 so they have no gaps; slot 3 stays.
void CompactPartySlots(int32_t slots[4]);
// The party ability of up to three attack attributes (0, 1 or 2).
int PartyAbilityOf(const int32_t* attributes, int count);

// The party's placement and spawning on the current field (CurrentGameMain).
namespace PartySlots {
// target -1 for all; mode 0 re-creates actors, 1 re-binds, 2 keeps actors
// and releases the effects of characters outside the active slots. 1.
int SpawnMember(int target, int mode);
// Places slots 0..3 around the leader; skipBusy leaves actors with layer flag 0x20.
void PlaceAroundLeader(int skipBusy = 0);
// A free spot from base along direction (the base itself when none is);
// the leader is not moved. 1.
int PlaceMember(int getUp, CCharMgr* actor, int slot, const Vector4& base, const Vector4& direction,
                Vector4* outPosition);
}  // namespace PartySlots
