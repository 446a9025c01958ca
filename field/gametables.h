#pragma once
// The game's rule tables under text/: equipment models, skills, the party,
// items, mixing recipes, shops, character and monster status, map names,
// harvest points, 3D map pieces and item lists. CGame reads them once at
// set-up and keeps them until it is released.
//
// The .csv tables are read from their compiled .tbb twins; symbolic cells go
// through the text service with the "NORMAL" set and the symbols of a
// definition source ("script/inccc.scp" or "script/inccc3.scp").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/csvbuffer.h"

class CCharMgr;

constexpr int kItemRowCount = 2016;
constexpr int kAuthoredItemCount = 1000;
constexpr int kGeneratedItemFirst = 1000;
constexpr int kWorkItemFirst = 2000;
constexpr int kHarvestMaterialMax = 100;
constexpr int kMixEntryCount = 1111;
constexpr int kItemPointMinRows = 289;
constexpr int kSkillCount = 199;
constexpr int kSkillBlockSize = 37412;
constexpr int kEquipRecordSize = 48;
constexpr int kEquipRecordMax = 320;
constexpr int kPartyCount = 10;
constexpr int kPartyRecordSize = 116;
constexpr int kShopWorkEntries = 512;

// An item row's file form (the save image keeps the generated rows) is 68
// bytes; its four text slots are 4-byte words that mean nothing once read, so
// a row read back has no texts until RelinkGeneratedItems.
constexpr size_t kItemRecordSize = 68;

struct ItemAttr {
    int16_t type;
    int16_t value;
};

struct ItemData {
    int32_t id;                 // row number; base id for a generated row; -1 free
    const char* name;           // "Name", into the item table's text
    const char* effectComment;  // "EfxComment"
    const char* comment;        // "Comment"
    int32_t cost;
    int16_t strBase, defBase, icon, sort;
    ItemAttr attrs[6];
    uint8_t kind, always;
    int8_t materials[8];  // PARAM, FLAME, FREEZE, PARALYZE, POISON, HP, CRI, SP
    uint8_t unused[2];
    const char* script;  // "Script"
};

// A free row: every number 0xFF (id -1), no texts.
void ClearItemRow(ItemData& row);
// The 68-byte file form of a row (text slots written as zero) and back.
void WriteItemRecord(const ItemData& row, uint8_t* out);
void ReadItemRecord(const uint8_t* in, ItemData& row);

struct ItemIndexEntry {
    ItemData* row;
    int32_t id;  // row number
};

struct StatusRow {
    int32_t chrId;
    float hpMin, hpMax, strMin, strMax, defMin, defMax, expMin, expMax;
    // TGSPD, ASPD, SSPD, RSPD: the characters' maxSpeed, accel, decel and turnFactor.
    float maxSpeed, accel, decel, turnFactor, walkMul, runMul, collisionRadius, shadowSize, weight;
    float dRange, lRange, dAngle, lAngle;
    float areaOver;
    float lvRevision;
    int32_t stunPiyoReg, piyoSubNorm, piyoSubStun;
    int32_t deadEfx, weakEfx;
    float acStartTime, acEndTime;
    int16_t lCount, stunDef;
    int8_t attrValues[6];
    int16_t item, itemRate, itemRare, itemRareRate, itemRare2, itemRare2Rate;
    char chrIdText[10];
    char name[24];
    char deadEffNode[64];
    int8_t lv, size, deadJump, itemMin, itemMax, acEndDisappear;
    int8_t attrs[6];
    char sai[8];
    int32_t gold;
};

struct MixEntry {
    int32_t items[4];
    int32_t counts[4];
    int32_t cost;
};

struct MapNameEntry {
    int32_t id;
    const char* name;   // into the map-name table's text
    const char* place;
};

struct ItemPointRow {
    int32_t value4, value5;    // columns 4 and 5
    int16_t value1, value6;    // columns 1 and 6
    uint8_t value2, value3, value7;
};

struct Map3DConRow {
    int32_t id;
    // The model object (a CObj, kept opaque here because headers disagree on
    // its tag); null when the path is empty or the model did not load.
    void* model;
    float values[4];
    float value7;
    int32_t objectValue;  // column 1
};

struct KeyedText {
    int32_t key;
    std::string text;
};

struct InvListEntry {
    char name[32];
    std::vector<int32_t> items;
};

// One skill record as the table file stores it (no pointers: copied whole).
struct SkillRecord {
    char name[32];
    char text2[32];
    int32_t thresholds[4];
    int32_t unused0;
    int32_t id;
    int32_t level2Form;
    int32_t level3Form;
    int32_t spCost;
    int32_t icon;
    int32_t value;
    int32_t ratings[4];
    char description[64];
};
static_assert(sizeof(SkillRecord) == 188, "a skill record is 188 bytes");

struct PartyEntry {
    char name[32];
    char charName[32];
    char className[16];
    char motionSet[32];
    CCharMgr* actor;  // the member on the field; zero in the file
};

// A shop entry in memory order: id, a0..a3, b0..b3, last.
struct ShopEntry {
    int32_t id;
    int32_t a[4];
    int32_t b[4];
    int32_t last;
};

struct ShopRecord {
    int32_t id;
    int32_t flags;  // 1, 2, 4 switches; 8 A, 0x10 M, 0x20 D, 0x40 R, 0x80 E
    char name[32];
    std::vector<ShopEntry> items;
    std::vector<ShopEntry> recipes;
};

class CGame;

class GameTables {
public:
    GameTables() = default;
    ~GameTables();
    GameTables(const GameTables&) = delete;
    GameTables& operator=(const GameTables&) = delete;

    // Loaders: 1 when read, 0 when the file is missing or cannot be read
    // (the table then stays empty).
    int LoadEquipTable(const char* path);
    int LoadSkills();
    int LoadPartyTable();
    int LoadItems();
    int LoadMixTable();
    int LoadShops();
    int LoadStatus();
    int LoadMapNames();
    int LoadItemPoints();
    int LoadMap3DCon();
    int LoadInvTable();
    // The readers behind the binary loaders, over a file's bytes.
    int ReadEquipTable(const uint8_t* data, size_t size);
    int ReadSkills(const uint8_t* data, size_t size);
    int ReadPartyTable(const uint8_t* data, size_t size);
    int ReadShopBinary(const uint8_t* data, size_t size);
    // The text shop table from a loaded text source of the text service.
    int ReadShopText(int32_t source);
    // Builds the item rows from itemTable (loaded); the status rows from a table.
    void BuildItems();
    void BuildStatus(const CSVBuffer& table);
    // The whole start-up sequence, in its order.
    void LoadAll();
    // Frees every table.
    void Release();

    // Loads the .tbb twin of a .csv name under the data root into table.
    static int OpenTable(CSVBuffer& table, const char* name);
    // The binary twin's path of a name: the extension (after the last "."
    // of the file name) becomes ".tbb"; a name without one gets ".tbb" added.
    static std::string TbbPath(const std::string& path);

    // Items.
    void SortItemIndex();
    void RelinkGeneratedItems();
    ItemData* GetItemData(int id);
    // Harvest-material number of an authored item (kinds 135..140), else -1.
    int HarvestMaterialIndex(int id) const;

    // Look-ups.
    const StatusRow* FindStatusRow(int32_t id) const;
    const StatusRow* FindStatusRowByName(const char* text) const;
    const char* GetMapName(int32_t id) const;
    const char* GetMapText(int32_t id) const;
    // Null when the low 24 bits of n are at or beyond the room.
    const ItemPointRow* GetItemPoint(uint32_t n) const;
    const Map3DConRow* FindMap3DCon(int32_t id) const;
    int32_t GetMap3DConObject(int32_t id) const;
    const SkillRecord* SkillAt(int index) const;
    // Skill records with a non-zero id.
    int SkillCount() const;
    // 3D map rows whose model loaded.
    int Map3DModelCount() const;
    const MixEntry* GetMixEntry(int id) const;
    const ShopRecord* FindShop(int32_t id) const;
    const InvListEntry* FindInvList(const char* name) const;
    const uint8_t* EquipRecord(int index) const;

    // Tables (empty until loaded).
    std::vector<uint8_t> equip;  // 320 x 48 bytes once loaded
    int32_t equipCount = 0;
    std::vector<SkillRecord> skills;
    PartyEntry party[kPartyCount] = {};
    int32_t partyEnd = 0;  // the word after the party table (-1 once loaded)
    // Motion scripts the party table names (paths) and their base names.
    std::vector<std::string> motionScriptPaths;
    std::vector<std::string> systemMotionNames;
    // The game whose motion-script pool the party's scripts are loaded into
    // (none: they are only recorded).
    CGame* game = nullptr;
    CSVBuffer itemTable;
    std::vector<ItemData> items;
    int32_t itemRowsLoaded = 0;  // authored rows the table filled
    std::vector<int16_t> harvestIndex;  // per authored item
    int32_t harvestCount = 0;
    std::vector<ItemIndexEntry> itemIndex;
    std::vector<MixEntry> mix;
    std::vector<ShopRecord> shops;
    std::vector<StatusRow> status;
    CSVBuffer mapNameTable;
    std::vector<MapNameEntry> mapNames;
    std::vector<ItemPointRow> itemPoints;
    std::vector<Map3DConRow> map3dcon;
    std::vector<InvListEntry> invLists;
    // The two keyed lists the menus search: {key, name} and {key, entry text}.
    // Their source is given nowhere, so nothing fills them and both answer "".
    std::vector<KeyedText> listNames;
    std::vector<KeyedText> entryTexts;
    // The text of a key in one of them; "" when the key is absent.
    static const char* TextByKey(const std::vector<KeyedText>& list, int32_t key);

    // Builds the model of a 3D map row from a path under the data root;
    // null when it cannot. Tests replace it.
    using ModelLoader = void* (*)(const char* path);
    ModelLoader modelLoader = nullptr;
    using ModelFree = void (*)(void* model);
    ModelFree modelFree = nullptr;

private:
    int LoadShopText(const char* path);
    void FreeMap3DCon();
};

// Column names of the item and status tables, in the order the loaders read them.
extern const char* const kItemTableColumns[31];
extern const char* const kStatusTableColumns[61];

// Header columns found by name: each name is searched from the cell after the
// previous match, wrapping round once; a name not found reads column 0.
void FindTableColumns(const CSVBuffer& table, const char* const* names, int count, int* out);

// A row of a table without header is a comment when its first cell is empty
// or starts with "/".
bool IsCommentRow(const CSVBuffer& table, int row);

// The symbol source of a table: the "NORMAL" set and a definition file,
// released in that order when it goes.
class TableSymbols {
public:
    explicit TableSymbols(const char* definitionPath);
    ~TableSymbols();
    TableSymbols(const TableSymbols&) = delete;
    TableSymbols& operator=(const TableSymbols&) = delete;
    int32_t Int(const char* text) const;
    int32_t Cell(const CSVBuffer& table, int column, int row) const;
    // A definition file that is missing, defines nothing, or lacks a name a
    // table uses is said once (naming the file) until this is called; the
    // game tables call it when they are released.
    static void ForgetReported();

private:
    // Says what once per file (file: the one at fault, "" this source's own).
    void Report(const char* what, const std::string& file = std::string()) const;
    std::string path_;
    bool damaged_ = false;  // said already: missing names are no news
    int set_ = -1;
    int32_t source_ = -1;
};
