// The diary tables: story and quest sections with their running unlock
// flags, the flat libraries with their headings and look-ups, and tables
// that are missing.
#include <cstring>

#include "fixtures/tbb_writer.h"
#include "menu/diarytables.h"
#include "table_support.h"

namespace tabletest {
namespace {

// The fixture keeps two sets of tables because the library loaders take names and pointers from
// GameTables. A monster entry's status points at a row that tables owns, so d must not be used
// once tables has been released.
class DiaryTablesTest : public TableTest {
protected:
    // The base set-up comes first and InitDiaryTables follows, so each test starts from empty
    // diary tables and loads only what it wrote itself.
    void SetUp() override {
        TableTest::SetUp();
        InitDiaryTables(d);
    }
    // Release runs in the reverse order of use: d goes first because its monster entries point
    // into the status rows of tables, and the base fixture goes last.
    void TearDown() override {
        ReleaseDiaryTables(d);
        tables.Release();
        TableTest::TearDown();
    }
    // Builds one "[QUEST]" row. After the marker come the state flag, region, client, reward, name
    // and title. Only the flag and the name vary between quests, so the other fields can be
    // checked against fixed values.
    static std::vector<std::string> Quest(const char* flag, const char* name) {
        std::vector<std::string> row = {"[QUEST]", flag, "3", "Hal", "100 gold", name, "Title"};
        // The seven cells above grow to twenty, and only the added cells get "0". The assignments
        // below must follow the resize because they write to indices that do not exist before it.
        row.resize(20, "0");
        row[7] = "FLAG_B";
        row[10] = "12";
        row[14] = "1.5";
        row[19] = "-1";
        return row;
    }
    DiaryTables d;
    GameTables tables;
};

TEST_F(DiaryTablesTest, StoriesAndTheirRunningUnlockFlags) {
    // A line with a flag cell sets the running flag, and a line with an empty one takes the flag
    // over, so the three lines of story 7 get 0, 600 and 600. The comment row is not counted, and
    // neither are the rows before the first "[STORY]" or after "[STORYEND]".
    Table("text/diary.csv", {{"ignored before any story"},
                             {"[STORY]", "7", "Departure", "Chapter 1"},
                             {"", "first line"},
                             {"FLAG_A", "second line"},
                             {"", "inherits FLAG_A"},
                             {"// a comment"},
                             {"[STORYEND]"},
                             {"outside again", "ignored"},
                             {"[STORY]", "8", "Open", "Chapter 2"},
                             {"[STORY]", "9", "read as a line"},
                             {"602", "last"}});
    ASSERT_EQ(LoadStoryTable(d), 1);
    ASSERT_EQ(d.storyCount, 2);
    const StoryEntry& a = d.stories[0];
    EXPECT_EQ(a.id, 7);
    EXPECT_STREQ(a.name, "Departure");
    EXPECT_STREQ(a.title, "Chapter 1");
    ASSERT_EQ(a.messageCount, 3);
    EXPECT_EQ(a.messages[0].unlockFlag, 0);
    EXPECT_STREQ(a.messages[0].text, "first line");
    // "FLAG_A" is a symbol that resolves to 600, while a numeric cell such as "602" below is taken
    // as the number itself.
    EXPECT_EQ(a.messages[1].unlockFlag, 600);
    EXPECT_EQ(a.messages[2].unlockFlag, 600);
    // Without an end row the next "[STORY]" row and all after it are its lines.
    const StoryEntry& b = d.stories[1];
    ASSERT_EQ(b.messageCount, 2);
    // In a line the first cell is the flag and the second the text. The swallowed "[STORY]", "9"
    // row therefore shows up as a message reading "9".
    EXPECT_STREQ(b.messages[0].text, "9");
    EXPECT_EQ(b.messages[1].unlockFlag, 602);
    EXPECT_STREQ(b.messages[1].text, "last");
}

TEST_F(DiaryTablesTest, QuestsWithBriefLinesAndStateMessages) {
    // The parts of a quest follow in a fixed order: the "[QUEST]" row, brief lines up to
    // "[QUESTSTATE]", then state messages up to "[QUESTEND]". The second quest leaves out its end
    // row, and the end of the table closes it.
    Table("text/quest.csv", {Quest("FLAG_A", "Herbs"),
                             {"Bring three herbs."},
                             {"// a comment"},
                             {""},
                             {"[QUESTSTATE]"},
                             {"", "before any flag"},
                             {"5", "received"},
                             {"", "inherits 5"},
                             {"[QUESTEND]"},
                             {"between quests"},
                             Quest("FLAG_B", "No state"),
                             {"line one"},
                             Quest("700", "read as a brief line"),
                             {"[QUESTSTATE]"},
                             {"1", "only message"}});
    ASSERT_EQ(LoadQuestTable(d), 1);
    ASSERT_EQ(d.questCount, 2);
    const QuestEntry& a = d.quests[0];
    // The two flags come from different cells: "FLAG_A" in cell 1 gives 600 and "FLAG_B" in cell 7
    // gives 601. Cells 10, 14 and 19 supply the three values after them.
    EXPECT_EQ(a.stateFlag, 600);
    EXPECT_EQ(a.boardFlag, 601);
    EXPECT_EQ(a.failureFlag, 12);
    EXPECT_FLOAT_EQ(a.floats[0], 1.5f);
    EXPECT_EQ(a.prerequisiteFlag, -1);
    EXPECT_EQ(a.region, 3);
    EXPECT_STREQ(a.client, "Hal");
    EXPECT_STREQ(a.reward, "100 gold");
    EXPECT_STREQ(a.name, "Herbs");
    EXPECT_STREQ(a.title, "Title");
    // An empty row counts as a brief line; the "[QUESTSTATE]" row does not.
    ASSERT_EQ(a.briefCount, 2);
    EXPECT_STREQ(a.brief[0], "Bring three herbs.");
    EXPECT_STREQ(a.brief[1], "");
    ASSERT_EQ(a.messageCount, 3);
    // The running flag works as in the stories: 0 until a row names one, then 5 for that row and
    // for the empty one after it.
    EXPECT_EQ(a.messages[0].unlockFlag, 0);
    EXPECT_EQ(a.messages[1].unlockFlag, 5);
    EXPECT_EQ(a.messages[2].unlockFlag, 5);
    EXPECT_STREQ(a.messages[2].text, "inherits 5");
    // Without "[QUESTSTATE]" a later "[QUEST]" row is one more brief line.
    const QuestEntry& b = d.quests[1];
    ASSERT_EQ(b.briefCount, 2);
    EXPECT_STREQ(b.brief[1], "[QUEST]");
    ASSERT_EQ(b.messageCount, 1);
    EXPECT_STREQ(b.messages[0].text, "only message");
    // Both quests have board flag 601, but only the second has it as its state flag. Getting the
    // second one back shows that the search compares state flags.
    EXPECT_EQ(FindQuestByFlag(d, 601), &d.quests[1]);
    // Flag 700 stood only in the row that was read as a brief line, so no quest carries it and the
    // look-up gives null.
    EXPECT_EQ(FindQuestByFlag(d, 700), nullptr);
}

TEST_F(DiaryTablesTest, LibrariesWithHeadingsAndLookUps) {
    // Row 0 holds the column headings. The slime row must be as wide as they are, because its name
    // is read from column 45.
    fixtures::Grid status = {std::vector<std::string>(kStatusTableColumns, kStatusTableColumns + 61)};
    std::vector<std::string> slime(61, "0");
    slime[0] = "CHR_SLIME";
    slime[45] = "Green Slime";  // NAME
    status.push_back(slime);
    Table("text/status.csv", status);
    // Items are numbered from 0 after the heading row, so Herb is item 3. The material library's
    // "ITEM_HERB" is expected to resolve to that number.
    Table("text/item.csv", {{"Kind", "Name"}, {"1", "Sword"}, {"1", "Shield"}, {"1", "Bow"}, {"135", "Herb"}});
    // Status and items have to be loaded before the libraries, which look up their names in them
    // while loading.
    ASSERT_EQ(tables.LoadStatus(), 1);
    ASSERT_EQ(tables.LoadItems(), 1);
    // An "AREA" row becomes an entry of its own. The comment row and the empty row are dropped,
    // unlike an empty brief line in a quest, so five rows give three entries.
    Table("text/monslib.csv", {{"AREA", "Old Forest"},
                               {"CHR_SLIME", "Slime", "4", "Soft."},
                               {"/ comment"},
                               {""},
                               {"LongMonsterName", "Unknown", "5", "No status row."}});
    Table("text/matlib.csv", {{"GROUP", "Plants"}, {"ITEM_HERB", "Grows here."}, {"2000", "Out of range."}});
    ASSERT_EQ(LoadMonsterLibTable(d, tables), 1);
    ASSERT_EQ(LoadMaterialLibTable(d, tables), 1);

    ASSERT_EQ(d.monsterCount, 3);
    const MonsterLibEntry& area = d.monsterLib[0];
    // A heading has id -1 and no status row, and its text fills both name and description. Code
    // that walks the library must check for this before it uses status.
    EXPECT_EQ(area.id, -1);
    EXPECT_STREQ(area.symbol, "");
    EXPECT_STREQ(area.name, "Old Forest");
    EXPECT_STREQ(area.description, "Old Forest");
    EXPECT_EQ(area.status, nullptr);
    const MonsterLibEntry& s = d.monsterLib[1];
    EXPECT_EQ(s.id, 1048577);
    // The symbol is stored in lower case and cut to seven characters: "CHR_SLIME" becomes
    // "chr_sli".
    EXPECT_STREQ(s.symbol, "chr_sli");
    // The name comes from the status row, while the library's own second cell, "Slime", is kept as
    // the title.
    EXPECT_STREQ(s.name, "Green Slime");
    EXPECT_EQ(s.status, tables.FindStatusRow(1048577));
    EXPECT_STREQ(s.title, "Slime");
    EXPECT_EQ(s.value, 4);
    EXPECT_STREQ(s.description, "Soft.");
    // A monster without a status row keeps its place in the list, but its name is empty and its
    // status null.
    EXPECT_STREQ(d.monsterLib[2].name, "");
    EXPECT_EQ(d.monsterLib[2].status, nullptr);

    ASSERT_EQ(d.materialCount, 3);
    EXPECT_EQ(d.materialLib[0].id, -1);
    EXPECT_STREQ(d.materialLib[0].name2, "Plants");
    EXPECT_EQ(d.materialLib[1].id, 3);
    EXPECT_STREQ(d.materialLib[1].name, "Herb");
    EXPECT_STREQ(d.materialLib[1].name2, "Herb");
    EXPECT_STREQ(d.materialLib[1].description, "Grows here.");
    // Item number 2000 matches no item, so the entry stays with an empty name.
    EXPECT_STREQ(d.materialLib[2].name, "");
}

TEST_F(DiaryTablesTest, FlatTablesAndMissingOnes) {
    // The comment row takes no index, so "man_fight" is entry 1. Its first cell serves as the
    // picture name.
    Table("text/manual.csv", {{"man_move", "0", "Moving"}, {"// no"}, {"man_fight", "FLAG_A", "Fighting"}});
    Table("text/record.csv", {{"FLAG_B", "2", "40", "Defeated", "300", "%d times"}});
    Table("text/memory.csv", {{"Departure", "FLAG_A", "ev_001", "Aren leaves", "1", "2", "1"}});
    LoadDiaryTables(d, tables);
    // The story, quest and library tables are not there: they stay empty.
    EXPECT_EQ(d.storyCount, 0);
    EXPECT_EQ(d.questCount, 0);
    EXPECT_EQ(d.monsterCount, 0);
    EXPECT_EQ(d.materialCount, 0);
    ASSERT_EQ(d.manualCount, 2);
    EXPECT_EQ(d.manuals[1].unlockFlag, 600);
    EXPECT_STREQ(d.manuals[1].title, "Fighting");
    EXPECT_STREQ(d.manuals[1].picture, "man_fight");
    ASSERT_EQ(d.recordCount, 1);
    EXPECT_EQ(d.records[0].unlockFlag, 601);
    EXPECT_EQ(d.records[0].kind, 2);
    EXPECT_EQ(d.records[0].x, 40);
    EXPECT_EQ(d.records[0].valueX, 300);
    EXPECT_STREQ(d.records[0].label, "Defeated");
    EXPECT_STREQ(d.records[0].format, "%d times");
    ASSERT_EQ(d.memoryCount, 1);
    const MemoryEntry& m = d.memories[0];
    EXPECT_STREQ(m.name, "Departure");
    EXPECT_EQ(m.unlockFlag, 600);
    EXPECT_STREQ(m.text2, "ev_001");
    EXPECT_STREQ(m.text3, "Aren leaves");
    EXPECT_EQ(m.value4, 1);
    EXPECT_EQ(m.value5, 2);
    EXPECT_EQ(m.listKind, 1);
    // TearDown releases d once more after this, so a second release of tables that are already
    // empty has to be harmless.
    ReleaseDiaryTables(d);
    EXPECT_EQ(d.manualCount, 0);
    EXPECT_TRUE(d.memories.empty());
    EXPECT_FALSE(d.manual.IsLoaded());
}

TEST_F(DiaryTablesTest, RowsWithoutCellsReadAsAnEmptyTable) {
    // Both files get a size of 2000000000 but an empty cell list. Loading still returns 1 and
    // yields no entries, so the stated size alone must not drive the reading.
    File("text/diary.tbb", fixtures::TbbRaw(0, 2000000000, 1, std::string(1, '\0'), {}));
    File("text/manual.tbb", fixtures::TbbRaw(0, 2000000000, 1, std::string(1, '\0'), {}));
    ASSERT_EQ(LoadStoryTable(d), 1);
    ASSERT_EQ(LoadManualTable(d), 1);
    EXPECT_EQ(d.storyCount, 0);
    EXPECT_EQ(d.manualCount, 0);
}

TEST_F(DiaryTablesTest, SampleDiaries) {
    ASSERT_TRUE(fixtures::WriteGameTableSampleData(dir));
    // The game tables go first here too, since the monster and material names checked below are
    // looked up in them.
    tables.LoadAll();
    LoadDiaryTables(d, tables);
    EXPECT_EQ(d.storyCount, 2);
    EXPECT_EQ(d.questCount, 2);
    EXPECT_EQ(d.monsterCount, 3);
    EXPECT_STREQ(d.monsterLib[1].name, "Slime");
    // The picture's title "tp_" and the symbol fits a pack entry's eight characters.
    EXPECT_STREQ(d.monsterLib[1].symbol, "slime");
    EXPECT_EQ(d.monsterLib[1].id, 1048577);
    EXPECT_STREQ(d.materialLib[1].name, "Healing Herb");
    EXPECT_EQ(d.manualCount, 2);
    EXPECT_EQ(d.recordCount, 5);
    // The scene and a challenge for each of the sample's twenty-one bosses.
    EXPECT_EQ(d.memoryCount, 22);
    EXPECT_EQ(alerts.Count(), 0u);
}

}  // namespace
}  // namespace tabletest
