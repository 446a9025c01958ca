/*
 * Turns seven text tables (stories, quests, monsters, materials, manual, records, memories) into
 * the entry lists of a DiaryTables. Each Load function opens its table into the matching buffer
 * and, if that works, hands over to a Build function that walks the rows, resolves symbolic cells
 * through TableSymbols and sets the list's count. Story and quest tables are read as bracketed
 * blocks, the other five as flat rows picked by DataRows. Monster and material names come from the
 * GameTables, which must be filled beforehand.
 */
#include "menu/diarytables.h"

#include <cctype>
#include <cstring>
#include <string>

#include "field/gameservices.h"
#include "field/gametables.h"

namespace {

// The symbol scripts used to resolve names in cells. Only the material table reads its ids through
// kIncCC; the other builders use kIncCC3.
constexpr const char* kIncCC = "script/inccc.scp";
constexpr const char* kIncCC3 = "script/inccc3.scp";

// Cells outside the grid read as an empty text rather than none.
const char* Text(const CSVBuffer& t, int column, int row) {
    const char* c = t.GetCell(column, row);
    return c ? c : "";
}

// Marks a comment row inside a story or quest block. Only the first character counts, so "/x" and
// "//x" are both skipped, while an empty cell is not a comment.
bool StartsWithSlash(const char* c) { return c && c[0] == '/'; }

// Opens the table of a name under the data root; false leaves it empty.
bool Open(CSVBuffer& buffer, const char* name) {
    char path[600];
    const char* p = Game().MakeRootPath(name, path, sizeof path);
    return p && OpenDiaryTable(buffer, p) == 1;
}

// Rows of a flat table: neither a comment nor an empty first cell.
std::vector<int> DataRows(const CSVBuffer& t) {
    std::vector<int> rows;
    for (int r = 0; r < t.rows; ++r) {
        const char* c = t.GetCell(0, r);
        if (c && c[0] && c[0] != '/') rows.push_back(r);
    }
    return rows;
}

}  // namespace

// Run this before the first load: OpenDiaryTable asks a buffer whether it is loaded, and the
// manual, record and memory builders append to lists they expect to be empty.
void InitDiaryTables(DiaryTables& d) {
    for (CSVBuffer* b : {&d.story, &d.quest, &d.monsters, &d.materials, &d.manual, &d.record, &d.memory}) b->Init();
    d.storyCount = d.questCount = d.manualCount = d.monsterCount = d.materialCount = d.recordCount = d.memoryCount = 0;
    d.stories.clear();
    d.quests.clear();
    d.manuals.clear();
    d.monsterLib.clear();
    d.materialLib.clear();
    d.records.clear();
    d.memories.clear();
}

// The results are not looked at, so a table that cannot be opened leaves its own list as it was
// and the remaining tables still load.
void LoadDiaryTables(DiaryTables& d, const GameTables& tables) {
    LoadStoryTable(d);
    LoadQuestTable(d);
    LoadMonsterLibTable(d, tables);
    LoadMaterialLibTable(d, tables);
    LoadManualTable(d);
    LoadRecordTable(d);
    LoadMemoryTable(d);
}

// Drops the entries and their counts first and the buffers last, so no entry outlives the table
// its texts were read from.
void ReleaseDiaryTables(DiaryTables& d) {
    d.quests.clear();
    d.questCount = 0;
    d.stories.clear();
    d.storyCount = 0;
    d.manuals.clear();
    d.manualCount = 0;
    d.monsterLib.clear();
    d.monsterCount = 0;
    d.materialLib.clear();
    d.materialCount = 0;
    d.records.clear();
    d.recordCount = 0;
    d.memories.clear();
    d.memoryCount = 0;
    for (CSVBuffer* b : {&d.story, &d.quest, &d.monsters, &d.materials, &d.manual, &d.record, &d.memory}) b->Release();
}

// Returns 1 on success and 0 on failure. A null path or one of 260 characters or more is refused
// before the buffer is touched; a failed read comes after the previous contents were released, so
// the old table is gone by then.
int OpenDiaryTable(CSVBuffer& buffer, const char* path) {
    if (!path || std::strlen(path) > 259) return 0;
    if (buffer.IsLoaded()) buffer.Release();
    buffer.Init();
    if (buffer.LoadBinary(GameTables::TbbPath(path).c_str(), 1) != 1) return 0;
    // Rows without any column hold no cell: the table is empty.
    if (buffer.columns <= 0) buffer.rows = 0;
    return 1;
}

int LoadStoryTable(DiaryTables& d) {
    return Open(d.story, "text/diary.csv") ? BuildStoryTable(d) : 0;
}

// Works in two passes: the first sizes every message list, the second fills them by index. Both
// must accept exactly the same rows, since the second writes to messages[message++] without a
// bounds check; change a row test in one and the other needs the same change.
int BuildStoryTable(DiaryTables& d) {
    const CSVBuffer& t = d.story;
    TableSymbols sym(kIncCC3);
    // Counting pass: one story per "[STORY]", one message per row inside it.
    std::vector<int32_t> counts;
    bool inside = false;
    for (int r = 0; r < t.rows; ++r) {
        const char* c = Text(t, 0, r);
        if (!inside) {
            if (std::strcmp(c, "[STORY]") == 0) {
                counts.push_back(0);
                inside = true;
            }
        } else if (std::strcmp(c, "[STORYEND]") == 0) {
            inside = false;
        } else if (!StartsWithSlash(c)) {
            // Rows with an empty first cell count too, because they carry a message that inherits
            // its flag.
            ++counts.back();
        }
    }
    d.stories.assign(counts.size(), StoryEntry{});
    for (size_t s = 0; s < counts.size(); ++s) {
        d.stories[s].messageCount = counts[s];
        d.stories[s].messages.assign(size_t(counts[s]), StoryMessage{0, ""});
    }
    // Filling pass.
    inside = false;
    int story = -1, message = 0;
    int32_t running = 0;
    for (int r = 0; r < t.rows; ++r) {
        const char* c = Text(t, 0, r);
        if (!inside) {
            if (std::strcmp(c, "[STORY]") == 0) {
                StoryEntry& e = d.stories[size_t(++story)];
                e.id = sym.Cell(t, 1, r);
                e.name = Text(t, 2, r);
                e.title = Text(t, 3, r);
                running = 0;
                message = 0;
                inside = true;
            }
        } else if (std::strcmp(c, "[STORYEND]") == 0) {
            inside = false;
        } else if (!StartsWithSlash(c)) {
            StoryMessage& m = d.stories[size_t(story)].messages[size_t(message++)];
            // An empty first cell repeats the flag of the row above. First cells "5", "", "8" give
            // the flags 5, 5, 8; rows before the first filled cell get 0, as running is reset at
            // each "[STORY]".
            if (c[0]) running = sym.Int(c);
            m.unlockFlag = running;
            m.text = Text(t, 1, r);
        }
    }
    d.storyCount = static_cast<int32_t>(d.stories.size());
    return 1;
}

int LoadQuestTable(DiaryTables& d) {
    return Open(d.quest, "text/quest.csv") ? BuildQuestTable(d) : 0;
}

// A three-state walk: "[QUEST]" opens an entry and its brief, "[QUESTSTATE]" switches to the
// messages and "[QUESTEND]" closes it. Each marker is recognised only in the state that expects
// it; elsewhere inside a block it is taken as ordinary text. The list is cleared first, so
// building again replaces the quests.
int BuildQuestTable(DiaryTables& d) {
    const CSVBuffer& t = d.quest;
    TableSymbols sym(kIncCC3);
    enum { kOutside, kBrief, kMessages };
    // One pass: the lists grow, so the counting pass of a fixed layout is not needed.
    d.quests.clear();
    int state = kOutside;
    int32_t running = 0;
    for (int r = 0; r < t.rows; ++r) {
        const char* c = Text(t, 0, r);
        switch (state) {
        case kOutside:
            if (std::strcmp(c, "[QUEST]") == 0) {
                QuestEntry& e = d.quests.emplace_back();
                e.stateFlag = sym.Cell(t, 1, r);
                e.boardFlag = sym.Cell(t, 7, r);
                e.values8[0] = sym.Cell(t, 8, r);
                e.values8[1] = sym.Cell(t, 9, r);
                e.failureFlag = sym.Cell(t, 10, r);
                // The runs of columns must not overlap: values11 takes 11 to 13, floats 14 to 17,
                // and value18 follows at 18.
                for (int k = 0; k < 3; ++k) e.values11[k] = sym.Cell(t, 11 + k, r);
                for (int k = 0; k < 4; ++k) e.floats[k] = t.GetFloat(14 + k, r);
                e.value18 = sym.Cell(t, 18, r);
                e.prerequisiteFlag = sym.Cell(t, 19, r);
                e.region = sym.Cell(t, 2, r);
                e.client = Text(t, 3, r);
                e.reward = Text(t, 4, r);
                e.name = Text(t, 5, r);
                e.title = Text(t, 6, r);
                running = 0;
                state = kBrief;
            }
            break;
        case kBrief:
            if (std::strcmp(c, "[QUESTSTATE]") == 0)
                state = kMessages;
            else if (!StartsWithSlash(c))
                d.quests.back().brief.push_back(c);
            // Brief text sits in the first column itself, so an empty cell is kept as a blank
            // line.
            break;
        default:
            if (std::strcmp(c, "[QUESTEND]") == 0) {
                state = kOutside;
            } else if (!StartsWithSlash(c)) {
                // Flags carry down over empty cells as in the story table, starting from 0 for
                // each quest.
                if (c[0]) running = sym.Int(c);
                d.quests.back().messages.push_back({running, Text(t, 1, r)});
            }
            break;
        }
    }
    // The counts are taken once the lists have stopped growing.
    for (QuestEntry& q : d.quests) {
        q.briefCount = static_cast<int32_t>(q.brief.size());
        q.messageCount = static_cast<int32_t>(q.messages.size());
    }
    d.questCount = static_cast<int32_t>(d.quests.size());
    return 1;
}

int LoadMonsterLibTable(DiaryTables& d, const GameTables& tables) {
    return Open(d.monsters, "text/monslib.csv") ? BuildMonsterLibTable(d, tables) : 0;
}

int BuildMonsterLibTable(DiaryTables& d, const GameTables& tables) {
    const CSVBuffer& t = d.monsters;
    TableSymbols sym(kIncCC3);
    const std::vector<int> rows = DataRows(t);
    d.monsterLib.assign(rows.size(), MonsterLibEntry{});
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        MonsterLibEntry& e = d.monsterLib[i];
        const char* c = Text(t, 0, r);
        // An "AREA" row is a heading: its id is -1 and its one text serves as name, title and
        // description. The test runs on the cell as written, before any lower-casing.
        if (std::strcmp(c, "AREA") == 0) {
            e.id = -1;
            e.name = e.title = e.description = Text(t, 1, r);
            continue;
        }
        // The symbol names the monster's picture: lower-cased, cut to its 7 characters.
        size_t n = 0;
        // Stops one short of the array, whose last byte stays zero from the entry's initialisation
        // and ends the text. "ABCDEFGHI" becomes "abcdefg". The cast to unsigned char is needed
        // because tolower is undefined for negative values other than EOF.
        for (; c[n] && n < sizeof e.symbol - 1; ++n)
            e.symbol[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(c[n])));
        // The id is resolved from the full cell, not from the shortened symbol. An id without a
        // status row keeps its entry but gets an empty name.
        e.id = sym.Int(c);
        e.status = tables.FindStatusRow(e.id);
        e.name = e.status ? e.status->name : "";
        e.title = Text(t, 1, r);
        e.value = sym.Cell(t, 2, r);
        e.description = Text(t, 3, r);
    }
    d.monsterCount = static_cast<int32_t>(d.monsterLib.size());
    return 1;
}

int LoadMaterialLibTable(DiaryTables& d, const GameTables& tables) {
    return Open(d.materials, "text/matlib.csv") ? BuildMaterialLibTable(d, tables) : 0;
}

int BuildMaterialLibTable(DiaryTables& d, const GameTables& tables) {
    const CSVBuffer& t = d.materials;
    TableSymbols sym(kIncCC);
    const std::vector<int> rows = DataRows(t);
    d.materialLib.assign(rows.size(), MaterialLibEntry{});
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        MaterialLibEntry& e = d.materialLib[i];
        const char* c = Text(t, 0, r);
        // A "GROUP" row is a heading, again with id -1 and one text for all its fields.
        if (std::strcmp(c, "GROUP") == 0) {
            e.id = -1;
            e.name = e.name2 = e.description = Text(t, 1, r);
            continue;
        }
        e.id = sym.Int(c);
        const char* name = nullptr;
        // The id comes from a text file, so its range and the size of the item table are checked
        // before indexing. An id that fails, or an item without a name, leaves the entry listed
        // with an empty name.
        if (e.id >= 0 && e.id < kAuthoredItemCount && tables.items.size() == size_t(kItemRowCount))
            name = tables.items[size_t(e.id)].name;
        e.name = e.name2 = name ? name : "";
        e.description = Text(t, 1, r);
    }
    d.materialCount = static_cast<int32_t>(d.materialLib.size());
    return 1;
}

int LoadManualTable(DiaryTables& d) {
    return Open(d.manual, "text/manual.csv") ? BuildManualTable(d) : 0;
}

int BuildManualTable(DiaryTables& d) {
    const CSVBuffer& t = d.manual;
    TableSymbols sym(kIncCC3);
    // Appends without clearing, so the list has to be empty on entry. The first column, which
    // DataRows needs filled, is stored last.
    for (int r : DataRows(t)) d.manuals.push_back({sym.Cell(t, 1, r), Text(t, 2, r), Text(t, 0, r)});
    d.manualCount = static_cast<int32_t>(d.manuals.size());
    return 1;
}

int LoadRecordTable(DiaryTables& d) {
    return Open(d.record, "text/record.csv") ? BuildRecordTable(d) : 0;
}

int BuildRecordTable(DiaryTables& d) {
    const CSVBuffer& t = d.record;
    TableSymbols sym(kIncCC3);
    // Also appends to a list that must start empty. The fields do not follow column order: the
    // numbers come from 0, 1, 2 and 4, then the texts from 3 and 5.
    for (int r : DataRows(t))
        d.records.push_back(
            {sym.Cell(t, 0, r), sym.Cell(t, 1, r), sym.Cell(t, 2, r), sym.Cell(t, 4, r), Text(t, 3, r), Text(t, 5, r)});
    d.recordCount = static_cast<int32_t>(d.records.size());
    return 1;
}

int LoadMemoryTable(DiaryTables& d) {
    return Open(d.memory, "text/memory.csv") ? BuildMemoryTable(d) : 0;
}

int BuildMemoryTable(DiaryTables& d) {
    const CSVBuffer& t = d.memory;
    TableSymbols sym(kIncCC3);
    // Appends as well. Only column 1 goes through the symbols; 4 to 6 are read as plain integers.
    for (int r : DataRows(t))
        d.memories.push_back({Text(t, 0, r), sym.Cell(t, 1, r), Text(t, 2, r), Text(t, 3, r), t.GetInt(4, r),
                              t.GetInt(5, r), t.GetInt(6, r)});
    d.memoryCount = static_cast<int32_t>(d.memories.size());
    return 1;
}

// Searches in table order, so the first of several quests sharing a flag wins; null when none
// matches. The pointer is good only until the quest list is rebuilt or released.
const QuestEntry* FindQuestByFlag(const DiaryTables& d, int32_t stateFlag) {
    for (const QuestEntry& q : d.quests)
        if (q.stateFlag == stateFlag) return &q;
    return nullptr;
}
