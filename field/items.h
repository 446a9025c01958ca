#pragma once
// The inventory the field mode keeps beside the item table: owned counts,
// the found places of harvest materials, the weapon kill task and the
// transformation flag, with the rules of item kinds (categories, carry
// limits) and the material arithmetic of tempering. The operations are
// GameMain's (field/items.cpp, field/itemuse.cpp); the rows are the game
// tables' (field/gametables.h).
#include <cstdint>

#include "field/gametables.h"

// The obtained marks (2 bits per authored item) and the spare byte that
// travels with them in the save image.
constexpr int kItemObtainedBytes = 251;
constexpr int kFoundPlaceEntries = 3;
constexpr int kWorkItemRows = kItemRowCount - kWorkItemFirst;
constexpr int kGeneratedItemRows = kWorkItemFirst - kGeneratedItemFirst;

// Material bytes of an item row, in row order.
enum ItemMaterial : int {
    kMatParam = 0,
    kMatFlame,
    kMatFreeze,
    kMatParalyze,
    kMatPoison,
    kMatHP,
    kMatCri,
    kMatSP,
    kMatCount
};

// Kinds the rules name.
enum ItemKind : int {
    kItemKindNone = 0,
    kItemKindConsumeQueued = 124,   // consumed, run through the item cues
    kItemKindScriptAtOnce = 125,    // run at once, kept
    kItemKindConsumeQueued3 = 126,  // consumed, run through the item cues
    kItemKindTransform = 127,
    kItemKindScriptQueued = 128,    // through the item cues, kept
    kItemKindUseOnGet = 133,        // used when obtained, never stored
    kItemKindOnceAtOnce = 134,      // run at once, kept
    kItemKindHarvestFirst = 135,
    kItemKindHarvestLast = 140,
};

// Item attribute types the item rules read.
constexpr int kItemAttrTransform = 45;  // the transformation code
constexpr int kItemAttrVoice = 62;      // obtaining it makes a member cheer

// The weapon kill task a script sets: defeat `remaining` monsters of one
// type with one weapon, then the label runs. Saved as 76 bytes.
struct WeaponKillTask {
    int32_t weapon = 0;       // required weapon item id
    int32_t monsterType = 0;  // monster type code
    int32_t remaining = 0;
    char label[64] = {};      // empty: no task
};
static_assert(sizeof(WeaponKillTask) == 76, "the kill task is 76 bytes in the save image");

// GameMain's inventory; the save image stores each field.
struct ItemInventory {
    int16_t counts[kItemRowCount] = {};
    // Per harvest material (numbered by the table loader): three map ids,
    // most recent first, 0 empty.
    uint8_t foundPlaces[kHarvestMaterialMax][kFoundPlaceEntries] = {};
    WeaponKillTask killTask;
    // The save image's transformation flag: 1 when the current
    // transformation came from an item other than its own code.
    int16_t transformSource = 0;
    // Bit 0: an item without a script label was used; the event item boxes
    // test it and the trigger check clears it.
    uint32_t useBits = 0;
};

// Category bit of a kind (1 weapon, 2 armour, 4 accessory, 8 consumable,
// 16 transformation, 32/64/128 harvest materials, 256 anything else).
int ItemKindCategoryBit(int kind);
// Carry limit of an authored item of that kind.
int ItemKindCarryLimit(int kind);
// Sum of the eight material bytes.
int ItemMaterialSum(const ItemData& row);
// Keeps the three largest bytes (repeats count), zeroes the rest, then
// halves every byte by an arithmetic shift; a byte that became 0 is -1.
void ReduceMaterialBytes(int8_t bytes[kMatCount]);
// The script label of an item: "item:%s" of its script text, or
// "item:item_%03d" of the id when the text is empty. out holds 64 bytes.
void ItemScriptLabel(const ItemData& row, int id, char* out, int capacity);
