#pragma once
// Equipment, party growth, monster stats and the difficulty scalars: the
// numbers fights use, derived from the item and status tables. The
// operations themselves are GameMain's (field/gamemain.h, "Equipment, growth
// and difficulty"); this header holds what they share with their callers.
#include <cstdint>

#include "field/fieldseams.h"  // GetModeIndex and the difficulty scalars

struct StatusRow;

// Parameter sums saturate at +-kParamLimit; the ids are ParamId (field/partydata.h).
constexpr int kParamLimit = 100;

// Equipment slots of a party record: weapon, armour (the second slot), two accessories.
constexpr int kEquipWeaponSlot = 0;
constexpr int kEquipSecondSlot = 1;
constexpr int kEquipExtraSlot = 2;  // + n for accessory n (0 or 1)

// CanEquipItem's kind flags, and PreviewEquip's slot kinds 1, 2, 4.
constexpr int kEquipKindWeapon = 1;
constexpr int kEquipKindArmour = 2;
constexpr int kEquipKindAccessory = 4;
constexpr int kEquipKindUsable = 8;  // usable kinds above 86
// CanEquipItem's answers.
constexpr int kEquipNo = 0;
constexpr int kEquipFits = 1;
constexpr int kEquipUsable = 2;

// Party levels stop here; a character there keeps the experience of level 99.
constexpr int kMaxPartyLevel = 60;
// GetExpForLevel of an actor whose type is not a party type.
constexpr int32_t kNoExpLevel = 999999999;

// What PreviewEquip fills: the item's own base values and the rounded
// changes the item would make.
struct EquipPreview {
    int32_t ok;
    int32_t strBase, defBase;
    int32_t attack, defense, maxHp;
};

// The attack attribute of a character without one on its weapon (24, 25, 26 or 0).
int DefaultAttackAttr(int character);
// Sum over i = 1..n of min + (max - min) x ((i - 1) / 98)^2.5, in floats,
// rounded half away from zero.
int32_t SumExpCurve(int n, float min, float max);
// The status row of party character c (its "CHRID" is c + 1); null without one.
const StatusRow* PartyStatusRow(int character);
// Gold dropped by monsters and shown in the bestiary: 1.5, 1.0, 0.75, 0.5 by difficulty 1..4.
float GetModeGoldScale();
