#pragma once
// The diary tables: story, quest, monster library, material library, manual,
// record and memory tables under text/, read from their .tbb twins once at
// set-up. Records point into the cell texts of their tables, which therefore
// stay loaded as long as the records; which entries show is decided by the
// game flags the tables name.
#include <cstdint>
#include <vector>

#include "core/csvbuffer.h"

class GameTables;
struct StatusRow;

struct StoryMessage {
    int32_t unlockFlag;
    const char* text;
};

struct StoryEntry {
    int32_t id;
    const char* name;
    const char* title;
    int32_t messageCount;
    std::vector<StoryMessage> messages;
};

struct QuestMessage {
    int32_t unlockFlag;
    const char* text;
};

struct QuestEntry {
    int32_t stateFlag;    // 0 not received, 3 failed, 99 completed, else under way
    int32_t boardFlag;
    int32_t values8[2];   // columns 8, 9
    int32_t failureFlag;
    int32_t values11[3];  // columns 11..13
    float floats[4];      // columns 14..17
    int32_t value18;
    int32_t prerequisiteFlag;
    int32_t region;
    const char* client;
    const char* reward;
    const char* name;
    const char* title;
    std::vector<const char*> brief;
    int32_t briefCount;
    int32_t messageCount;
    std::vector<QuestMessage> messages;
};

struct MonsterLibEntry {
    int32_t id;  // -1 for a heading
    char symbol[8];
    const char* name;
    const char* title;
    int32_t value;
    const char* description;
    const StatusRow* status;
};

struct MaterialLibEntry {
    int32_t id;  // -1 for a heading
    const char* name;
    const char* name2;
    const char* description;
};

struct ManualEntry {
    int32_t unlockFlag;
    const char* title;
    const char* picture;
};

struct RecordEntry {
    int32_t unlockFlag;  // 0 always shown
    int32_t kind;
    int32_t x;
    int32_t valueX;
    const char* label;
    const char* format;
};

struct MemoryEntry {
    const char* name;
    int32_t unlockFlag;
    const char* text2;
    const char* text3;
    int32_t value4, value5;
    int32_t listKind;  // 0 memory scene, 1 boss
};

struct DiaryTables {
    CSVBuffer story, quest, monsters, materials, manual, record, memory;
    int32_t storyCount = 0;
    std::vector<StoryEntry> stories;
    int32_t questCount = 0;
    std::vector<QuestEntry> quests;
    int32_t manualCount = 0;
    std::vector<ManualEntry> manuals;
    int32_t monsterCount = 0;
    std::vector<MonsterLibEntry> monsterLib;
    int32_t materialCount = 0;
    std::vector<MaterialLibEntry> materialLib;
    int32_t recordCount = 0;
    std::vector<RecordEntry> records;
    int32_t memoryCount = 0;
    std::vector<MemoryEntry> memories;
};

// Empties the buffers and the counts without freeing anything.
void InitDiaryTables(DiaryTables& d);
// The seven readers in order; a missing table stays empty. The monster and
// material libraries look names up in the game tables.
void LoadDiaryTables(DiaryTables& d, const GameTables& tables);
void ReleaseDiaryTables(DiaryTables& d);

// Reads the .tbb twin of a .csv path (at most 259 characters); 1 when read.
int OpenDiaryTable(CSVBuffer& buffer, const char* path);

int LoadStoryTable(DiaryTables& d);
int LoadQuestTable(DiaryTables& d);
int LoadMonsterLibTable(DiaryTables& d, const GameTables& tables);
int LoadMaterialLibTable(DiaryTables& d, const GameTables& tables);
int LoadManualTable(DiaryTables& d);
int LoadRecordTable(DiaryTables& d);
int LoadMemoryTable(DiaryTables& d);

// The same readers on a table already in its buffer (d.story, d.quest, ...).
int BuildStoryTable(DiaryTables& d);
int BuildQuestTable(DiaryTables& d);
int BuildMonsterLibTable(DiaryTables& d, const GameTables& tables);
int BuildMaterialLibTable(DiaryTables& d, const GameTables& tables);
int BuildManualTable(DiaryTables& d);
int BuildRecordTable(DiaryTables& d);
int BuildMemoryTable(DiaryTables& d);

const QuestEntry* FindQuestByFlag(const DiaryTables& d, int32_t stateFlag);
