// The rule tables: columns found by name, symbolic cells, comment rows, the
// row layouts and limits of each table, the compressed binary tables and the
// text shop table, and a missing file leaving its table empty.
#include <cstring>

#include "app/game.h"
#include "core/bytes.h"
#include "field/gamemain.h"
#include "fixtures/lz_writer.h"
#include "fixtures/sample_chests.h"
#include "fixtures/sample_levers.h"
#include "fixtures/tbb_writer.h"
#include "table_support.h"
#include "support/scoped.h"

namespace tabletest {
namespace {

using fixtures::Grid;

// Each search starts one column after the previous match and wraps round to the front. For the
// header Kind, Name, Cost, asking for Name, Cost, Kind finds 1, then 2, then wraps to 0. A name
// found nowhere gives 0, which looks the same as a real match in the first column.
TEST(TableColumns, FoundByNameFromAfterThePreviousMatch) {
    filetest::StartFileLayer();
    struct Case {
        const char* what;
        std::vector<std::string> header;
        std::vector<const char*> wanted;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"in order", {"A", "B", "C"}, {"A", "B", "C"}, {0, 1, 2}},
        {"out of order wraps round", {"Kind", "Name", "Cost"}, {"Name", "Cost", "Kind"}, {1, 2, 0}},
        {"missing reads column 0", {"A", "B"}, {"B", "Z", "A"}, {1, 0, 0}},
        // A repeated name takes the next copy after the previous match.
        {"repeated names", {"X", "V", "X", "V"}, {"X", "V", "X", "V"}, {0, 1, 2, 3}},
        {"wrap to an earlier copy", {"V", "X", "V"}, {"X", "V", "V"}, {1, 2, 0}},
    };
    // No header row at all: every name reads column 0, whatever the column count says.
    {
        CSVBuffer t;
        // The header claims two billion columns and no rows, with no cells behind it. A search
        // that trusted the column count would read far past the data, so the row count has to be
        // looked at first.
        const std::vector<uint8_t> bytes = fixtures::TbbRaw(2000000000, 0, 1, std::string(1, '\0'), {});
        ASSERT_EQ(t.LoadBinaryFromMemory(bytes.data(), bytes.size()), 1);
        const char* names[2] = {"A", "B"};
        // Both start at 7 so that the 0 expected below must have been written by the search.
        int out[2] = {7, 7};
        FindTableColumns(t, names, 2, out);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        t.Release();
    }
    // The last case shows the wrap with copies: in V, X, V the search finds X at 1, the V after it
    // at 2, and for the second V goes round to column 0.
    for (const Case& c : cases) {
        CSVBuffer t;
        const std::vector<uint8_t> bytes = fixtures::TbbTable({c.header});
        ASSERT_EQ(t.LoadBinaryFromMemory(bytes.data(), bytes.size()), 1);
        std::vector<int> out(c.wanted.size());
        FindTableColumns(t, c.wanted.data(), static_cast<int>(c.wanted.size()), out.data());
        EXPECT_EQ(out, c.expected) << c.what;
        t.Release();
    }
}

// Only the part after the last dot of the last path component is replaced, and either slash ends a
// folder name. Without such a dot the extension is added, so the dot in data.v2 must not cut the
// path there.
TEST(TableColumns, BinaryTwinPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/text/item.csv", "/d/text/item.tbb"},
        {"text/a.b.csv", "text/a.b.tbb"},
        // A dot in a folder name is not the extension.
        {"/data.v2/text/noext", "/data.v2/text/noext.tbb"},
        {"text\\x.csv", "text\\x.tbb"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(GameTables::TbbPath(in), out) << in;
}

// The base fixture supplies the data folder dir, the alert sink and the writers Table and File.
// This class adds an empty GameTables for each test, so nothing loaded by one test reaches the
// next.
class GameTablesTest : public TableTest {
protected:
    GameTables t;
};

TEST_F(GameTablesTest, OpenTableReadsTheCompiledTwin) {
    Table("text/x.csv", {{"a", "b"}, {"1", "2"}});
    // Only the .tbb exists: the .csv name is never opened itself.
    CSVBuffer b;
    // The extension asked for does not matter, since both .csv and .anything lead to text/x.tbb.
    // Rows and columns count from 0, which makes cell (1, 1) the second cell of the second row.
    ASSERT_EQ(GameTables::OpenTable(b, "text/x.csv"), 1);
    EXPECT_STREQ(b.GetCell(1, 1), "2");
    // Opening again replaces the table without leaking the first.
    ASSERT_EQ(GameTables::OpenTable(b, "text/x.anything"), 1);
    EXPECT_EQ(b.rows, 2);
    // A failed open also drops the table held before: the buffer ends up unloaded instead of
    // keeping the rows of text/x.
    EXPECT_EQ(GameTables::OpenTable(b, "text/none.csv"), 0);
    EXPECT_FALSE(b.IsLoaded());
    b.Release();
}

TEST_F(GameTablesTest, MissingFilesLeaveEveryTableEmpty) {
    t.LoadAll();
    EXPECT_EQ(t.equipCount, 0);
    EXPECT_TRUE(t.skills.empty());
    // partyEnd is 0 as long as no party table has been read and -1 after a good load, so the two
    // states can be told apart.
    EXPECT_EQ(t.partyEnd, 0);
    EXPECT_TRUE(t.items.empty());
    EXPECT_EQ(t.GetItemData(0), nullptr);
    EXPECT_TRUE(t.mix.empty());
    EXPECT_TRUE(t.shops.empty());
    EXPECT_TRUE(t.status.empty());
    EXPECT_EQ(t.GetMapName(1), nullptr);
    EXPECT_EQ(t.GetItemPoint(0), nullptr);
    EXPECT_EQ(t.GetMap3DConObject(1), 0);
    EXPECT_TRUE(t.invLists.empty());
    // No shop table at all is not the text table's "no shop" case.
    EXPECT_EQ(alerts.Count(), 0u);
    // LoadAll gives no result to check, so each loader is called by itself for its 0. The
    // equipment loader takes a path and does not fit this pointer type, hence its own line below.
    for (int (GameTables::*load)() : {&GameTables::LoadSkills, &GameTables::LoadPartyTable, &GameTables::LoadItems,
                                      &GameTables::LoadMixTable, &GameTables::LoadShops, &GameTables::LoadStatus,
                                      &GameTables::LoadMapNames, &GameTables::LoadItemPoints,
                                      &GameTables::LoadMap3DCon, &GameTables::LoadInvTable})
        EXPECT_EQ((t.*load)(), 0);
    EXPECT_EQ(t.LoadEquipTable("text/equip.tbl"), 0);
}

// Item table: a header with "Kind" before "Name" and a column of its own.
Grid ItemGrid() {
    // Kind is moved to the front and a column No is added that the loader does not ask for. A
    // loader that read cells by fixed position would take wrong values from this grid.
    Grid g;
    std::vector<std::string> header = {"Kind", "No"};
    for (const char* c : kItemTableColumns)
        if (std::strcmp(c, "Kind") != 0) header.push_back(c);
    g.push_back(header);
    auto row = [&](std::initializer_list<std::pair<const char*, std::string>> cells) {
        // Cells not named by a row hold the text "0", not an empty string. That is why the
        // potion's effectComment is expected to read "0" further down.
        std::vector<std::string> r(header.size(), "0");
        for (const auto& [name, value] : cells)
            for (size_t c = 0; c < header.size(); ++c)
                if (header[c] == name) r[c] = value;
        g.push_back(r);
    };
    row({{"Kind", "KIND_POTION"}, {"Name", "Potion"}, {"Comment", "Heals"}, {"Cost", "50"}, {"IconNo", "4"},
         {"Attr1Type", "ATTR_HP"}, {"Attr1Value", "100"}, {"Script", "potion"}, {"Sort", "2"}});
    row({{"Kind", "KIND_HERB"}, {"Name", "Herb"}, {"MatHP", "3"}, {"MatSP", "-2"}, {"StrBase", "-5"}});
    // A plain number in a symbolic column is taken as it stands, so named and numeric kinds can be
    // mixed in one table.
    row({{"Kind", "1"}, {"Name", "Sword"}, {"StrBase", "12"}});
    row({{"Kind", "KIND_ORE"}, {"Name", "Ore"}, {"Always", "1"}});
    return g;
}

TEST_F(GameTablesTest, ItemRowsFromNamedColumnsAndSymbols) {
    Table("text/item.csv", ItemGrid());
    ASSERT_EQ(t.LoadItems(), 1);
    // The vector has its full size however few rows the file gives, because generated and work
    // items live in the same array behind the authored ones. itemRowsLoaded tells how many came
    // from the file.
    ASSERT_EQ(t.items.size(), size_t(kItemRowCount));
    EXPECT_EQ(t.itemRowsLoaded, 4);
    const ItemData& potion = t.items[0];
    EXPECT_EQ(potion.id, 0);
    // The symbol goes through the definition files: KIND_POTION is 124 there, as ATTR_HP is 7 for
    // the attribute type below.
    EXPECT_EQ(potion.kind, 124);
    EXPECT_STREQ(potion.name, "Potion");
    EXPECT_STREQ(potion.comment, "Heals");
    EXPECT_STREQ(potion.script, "potion");
    EXPECT_STREQ(potion.effectComment, "0");
    EXPECT_EQ(potion.cost, 50);
    EXPECT_EQ(potion.icon, 4);
    EXPECT_EQ(potion.sort, 2);
    EXPECT_EQ(potion.attrs[0].type, 7);
    EXPECT_EQ(potion.attrs[0].value, 100);
    const ItemData& herb = t.items[1];
    EXPECT_EQ(herb.id, 1);
    EXPECT_EQ(herb.strBase, -5);
    // The material columns fill fixed places of one array: MatHP is entry 5 and MatSP entry 7. The
    // values are signed.
    EXPECT_EQ(herb.materials[5], 3);
    EXPECT_EQ(herb.materials[7], -2);
    EXPECT_EQ(t.items[3].always, 1);
    // Rows the table does not give stay zero; generated and work rows are
    // 0xFF with no texts (their file form is 0xFF but for the text slots).
    EXPECT_EQ(t.items[4].id, 0);
    EXPECT_EQ(t.items[999].kind, 0);
    EXPECT_EQ(t.items[999].name, nullptr);
    uint8_t record[kItemRecordSize];
    WriteItemRecord(t.items[kGeneratedItemFirst], record);
    // In a blank record 52 of the 68 bytes are 0xFF; the other 16 belong to the text slots, which
    // carry no pointer.
    EXPECT_EQ(std::count(record, record + kItemRecordSize, uint8_t(0xFF)), ptrdiff_t(kItemRecordSize - 16));
    for (int i : {kGeneratedItemFirst, 1500, kItemRowCount - 1}) {
        const ItemData& r = t.items[size_t(i)];
        EXPECT_EQ(r.id, -1);
        EXPECT_EQ(r.kind, 0xFF);
        EXPECT_EQ(r.cost, -1);
        EXPECT_EQ(r.name, nullptr);
        EXPECT_EQ(r.script, nullptr);
    }
    // Harvest materials (kinds 135..140) are numbered in row order.
    EXPECT_EQ(t.HarvestMaterialIndex(0), -1);
    // The potion of kind 124 has no harvest number, the herb of kind 135 takes 0, the sword is
    // passed over and the ore of kind 140 takes 1. Numbers follow the row order, so moving rows in
    // the item table changes them.
    EXPECT_EQ(t.HarvestMaterialIndex(1), 0);
    EXPECT_EQ(t.HarvestMaterialIndex(3), 1);
    EXPECT_EQ(t.harvestCount, 2);
    EXPECT_EQ(t.HarvestMaterialIndex(1000), -1);
}

// Without its definitions every symbolic cell reads 0 (another item, another
// character): a missing, empty or damaged definition file is said once,
// naming the file at fault, however many tables use it.
TEST_F(GameTablesTest, DamagedDefinitionsAreSaidOnceNamingTheFile) {
    // These are all the symbols the sample tables use. Cut down to the potion and the HP
    // attribute, the set leaves both KIND_HERB and KIND_ORE unknown.
    std::string whole = fixtures::DefineText({{"KIND_POTION", 124}, {"KIND_HERB", 135}, {"KIND_ORE", 140}, {"ATTR_HP", 7},
                                              {"CHR_HERO", 1}, {"CHR_SLIME", 1048577}, {"MAP_A", 10}, {"FLAG_A", 600},
                                              {"FLAG_B", 601}, {"ITEM_HERB", 3}});
    while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.pop_back();
    struct Case {
        const char* what;
        const char* file;
        std::string text;  // "" removes the file
        const char* named;  // a leading '/': within the data folder, as said in full
        const char* message;
    };
    const Case cases[] = {
        {"empty include", "script/defs.scp", " ", "script/defs.scp", "definition file missing or damaged\n"},
        {"empty source", "script/inccc.scp", " ", "script/inccc.scp", "definition file missing or damaged\n"},
        {"missing source", "script/inccc.scp", "", "script/inccc.scp", "definition file missing or damaged\n"},
        {"cut include", "script/defs.scp", fixtures::DefineText({{"KIND_POTION", 124}, {"ATTR_HP", 7}}), "script/inccc.scp",
         "definition file lacks the name KIND_HERB\n"},
        // A last line without its break: cut there, or written so by an
        // editor. Only a missed name says it, by the file at fault.
        {"include cut inside its last line", "script/defs.scp",
         fixtures::DefineText({{"KIND_POTION", 124}, {"ATTR_HP", 7}}) + "#define KIND_HE", "/script/defs.scp",
         "damaged symbol file\n"},
        {"whole include without its last break", "script/defs.scp", whole, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The fixture is set up and torn down by hand for each case, so the damage done to one
        // case's files does not carry over. The extra SetUp after the loop gives the framework's
        // own TearDown something to take down.
        SetUp();
        if (c.text.empty())
            std::remove((dir + "/" + c.file).c_str());
        else
            ASSERT_TRUE(fixtures::WriteFileText(dir, c.file, c.text));
        Table("text/item.csv", ItemGrid());
        // Cleared after the files are written, so that only what the loading below says is
        // counted.
        alerts.Clear();
        {
            // The tables live in a block of their own and build their items twice. The second
            // build meets the same damage and must add no alert.
            GameTables tables;
            ASSERT_EQ(tables.LoadItems(), 1) << c.what;
            tables.BuildItems();  // the same definitions again: not said twice
        }
        if (!c.message) {
            EXPECT_EQ(alerts.Count(), 0u) << c.what;
        } else {
            // Exactly one message is expected. In the cut include two names are missing, yet only
            // the first one met, KIND_HERB, is named, and the file given is the including source.
            EXPECT_EQ(alerts.Messages(), std::vector<std::string>{c.message}) << c.what;
            const std::string named = c.named[0] == '/' ? dir + c.named : c.named;
            EXPECT_EQ(alerts.Files(), std::vector<std::string>{named}) << c.what;
        }
        TearDown();
    }
    SetUp();
}

TEST_F(GameTablesTest, ItemsBeyondTheAuthoredRowsAreNotRead) {
    Grid g = {{"Name", "Kind"}};
    // Five rows more than the authored part can hold. Row 1000 belongs to the generated items, so
    // writing it from the file would put an authored item into a slot that must start free.
    for (int i = 0; i < 1005; ++i) g.push_back({"item" + std::to_string(i), "2"});
    Table("text/item.csv", g);
    ASSERT_EQ(t.LoadItems(), 1);
    EXPECT_EQ(t.itemRowsLoaded, 1000);
    EXPECT_STREQ(t.items[999].name, "item999");
    EXPECT_EQ(t.items[1000].id, -1);
}

TEST_F(GameTablesTest, HarvestNumbersStopAtTheFoundPlaceRoom) {
    Grid g = {{"Name", "Kind"}};
    // All 120 rows are harvest materials, but only the first 100 get numbers. Row 100 answers -1
    // just like an item that is no material, so a caller needs no second check.
    for (int i = 0; i < 120; ++i) g.push_back({"m", "135"});
    Table("text/item.csv", g);
    ASSERT_EQ(t.LoadItems(), 1);
    EXPECT_EQ(t.harvestCount, kHarvestMaterialMax);
    EXPECT_EQ(t.HarvestMaterialIndex(99), 99);
    EXPECT_EQ(t.HarvestMaterialIndex(100), -1);
}

TEST_F(GameTablesTest, DisplayIndexOrder) {
    // The rows are filled by hand, without a file, so the order depends only on the fields set
    // here. Generated and work rows are made free first, as a load would leave them.
    t.items.assign(kItemRowCount, ItemData{});
    for (int i = kGeneratedItemFirst; i < kItemRowCount; ++i) ClearItemRow(t.items[size_t(i)]);
    // The slot number and the id inside the row are separate: for an authored item they agree,
    // while a generated copy sits in its own slot and carries the id of its base.
    auto set = [&](int id, int kind, int sort, int baseId, std::initializer_list<int8_t> mats = {}) {
        ItemData& r = t.items[size_t(id)];
        r = ItemData{};
        r.id = baseId;
        r.kind = static_cast<uint8_t>(kind);
        r.sort = static_cast<int16_t>(sort);
        int k = 0;
        for (int8_t m : mats) r.materials[k++] = m;
    };
    // Every authored slot gets a filler of kind 0, which sorts behind all the kinds tried below.
    // The first nine places then show only the rows under test.
    for (int id = 0; id < kAuthoredItemCount; ++id) set(id, 0, 0, id);  // kind 0 sorts as 256
    set(0, 124, 0, 0);   // consumables sort as 132
    set(1, 33, 0, 1);    // 33 before 32 after their swap
    set(2, 40, 0, 2);    // armour counts as 32 -> 33
    set(3, 56, 0, 3);    // 56..65 as 67
    set(4, 70, 0, 4);    // 67..76 as 56
    set(5, 1, 5, 5);     // weapons by "Sort"
    set(6, 1, 1, 6);
    set(1001, 1, 5, 5, {1, 1});  // copies next to their base, richer first
    set(1002, 1, 5, 5, {4, 4});
    t.SortItemIndex();
    std::vector<int> first;
    for (int i = 0; i < 9; ++i) first.push_back(t.itemIndex[size_t(i)].id);
    // Weapon 6 leads with Sort 1. Weapon 5 and its copies share Sort 5 and are ordered by their
    // materials: 1002 with 4 and 4, 1001 with 1 and 1, then the base with none. Then come the sort
    // kinds 32, 33, 56, 67 and 132, which are items 1, 2, 4, 3 and 0.
    EXPECT_EQ(first, (std::vector<int>{6, 1002, 1001, 5, 1, 2, 4, 3, 0}));
    // Free rows come last; the work rows sort on their own.
    EXPECT_EQ(t.itemIndex[size_t(kAuthoredItemCount + 2)].row->id, -1);
    // The authored rows and the two copies fill the places before the free rows. From
    // kWorkItemFirst on, the index may name only work slots, so the two ranges are never mixed by
    // the sort.
    for (int i = kWorkItemFirst; i < kItemRowCount; ++i) EXPECT_GE(t.itemIndex[size_t(i)].id, kWorkItemFirst);
}

TEST_F(GameTablesTest, GeneratedRowsReadBackTakeTheirBaseTexts) {
    Table("text/item.csv", ItemGrid());
    ASSERT_EQ(t.LoadItems(), 1);
    // A generated copy of the potion goes through its 68-byte file form, as
    // the save image keeps it: the numbers survive, the texts do not.
    ItemData copy = t.items[0];
    // The cost differs from the potion's own 50, so a 75 after reading back can only have come
    // from the record and not from the base row.
    copy.cost = 75;
    copy.materials[5] = 4;
    copy.attrs[5] = {-3, 200};
    uint8_t record[kItemRecordSize];
    WriteItemRecord(copy, record);
    // The record is little endian with the id at offset 0 and the cost at offset 16.
    EXPECT_EQ(ReadI32LE(record), 0);
    EXPECT_EQ(ReadI32LE(record + 16), 75);
    // Reading a record leaves the texts null, so a generated item has no name until
    // RelinkGeneratedItems has run. That call has to follow every such read.
    ReadItemRecord(record, t.items[1000]);
    EXPECT_EQ(t.items[1000].name, nullptr);
    EXPECT_EQ(t.items[1000].cost, 75);
    EXPECT_EQ(t.items[1000].kind, 124);
    EXPECT_EQ(t.items[1000].materials[5], 4);
    EXPECT_EQ(t.items[1000].attrs[5].type, -3);
    EXPECT_EQ(t.items[1000].attrs[5].value, 200);
    t.items[1001].id = 5000;  // not an authored id: left alone
    // The id inside the row selects the base: row 1000 carries id 0 and gets the potion's texts.
    // Row 1002 is still free with id -1 and gets none.
    t.RelinkGeneratedItems();
    EXPECT_STREQ(t.items[1000].name, "Potion");
    EXPECT_STREQ(t.items[1000].comment, "Heals");
    EXPECT_STREQ(t.items[1000].script, "potion");
    EXPECT_EQ(t.items[1001].name, nullptr);
    EXPECT_EQ(t.items[1002].name, nullptr);
}

TEST_F(GameTablesTest, StatusRowsSkipCommentsAndKeepFileOrder) {
    Grid g;
    g.push_back(std::vector<std::string>(kStatusTableColumns + 0, kStatusTableColumns + 61));
    std::reverse(g[0].begin(), g[0].end());  // columns are found by name
    auto row = [&](std::initializer_list<std::pair<const char*, std::string>> cells) {
        // A row is built by column name against the reversed header, with "0" in every cell not
        // given. A misspelt name would be dropped silently and leave its cell at "0".
        std::vector<std::string> r(61, "0");
        for (const auto& [name, value] : cells)
            for (size_t c = 0; c < 61; ++c)
                if (g[0][c] == name) r[c] = value;
        return r;
    };
    g.push_back(row({{"CHRID", "CHR_HERO"}, {"NAME", "Aren"}, {"HPMAX", "3200.5"}, {"WEIGHT", "1.5"},
                     {"ATTR3VALUE", "-4"}, {"ITEM_RARE2%", "ITEM_HERB"}, {"SAI", "pc01"}, {"GOLD", "77"},
                     {"LCOUNT", "-3"}, {"ATTR6", "9"}, {"STUN-DEF", "11"}}));
    g.push_back({"// monsters"});
    g.push_back(row({{"CHRID", "CHR_SLIME"}, {"NAME", "A name far longer than twenty-three"}, {"SAI", "slimeking"}}));
    g.push_back(row({{"CHRID", ""}, {"NAME", "no id"}}));  // an empty id is a row, not a comment
    Table("text/status.csv", g);
    ASSERT_EQ(t.LoadStatus(), 1);
    // Four rows follow the header and one is a comment, which leaves three. The comment takes no
    // slot, so the slime is row 1 and not row 2.
    ASSERT_EQ(t.status.size(), 3u);
    const StatusRow& hero = t.status[0];
    EXPECT_EQ(hero.chrId, 1);
    EXPECT_STREQ(hero.chrIdText, "CHR_HERO");
    EXPECT_STREQ(hero.name, "Aren");
    EXPECT_FLOAT_EQ(hero.hpMax, 3200.5f);
    EXPECT_FLOAT_EQ(hero.weight, 1.5f);
    // Column names count from 1 and the array from 0, so ATTR3VALUE is entry 2 and ATTR6 is entry
    // 5.
    EXPECT_EQ(hero.attrValues[2], -4);
    EXPECT_EQ(hero.itemRare2Rate, 3);
    EXPECT_STREQ(hero.sai, "pc01");
    EXPECT_EQ(hero.gold, 77);
    EXPECT_EQ(hero.lCount, -3);
    EXPECT_EQ(hero.stunDef, 11);
    EXPECT_EQ(hero.attrs[5], 9);
    const StatusRow& slime = t.status[1];
    EXPECT_EQ(slime.chrId, 1048577);
    EXPECT_STREQ(slime.name, "A name far longer than ");  // 23 characters
    // The field keeps seven characters and its terminator, so "slimeking" is cut to "slimeki"
    // without overrunning the next field.
    EXPECT_STREQ(slime.sai, "slimeki");
    EXPECT_STREQ(t.status[2].name, "no id");
    // The look-up hands out the address of the row in the vector, not a copy. Loading again
    // replaces the rows, so such a pointer must not be kept across a load.
    EXPECT_EQ(t.FindStatusRow(1048577), &t.status[1]);
    EXPECT_EQ(t.FindStatusRow(99), nullptr);
    // Names are compared without regard to case.
    EXPECT_EQ(t.FindStatusRowByName("chr_hero"), &t.status[0]);
    EXPECT_EQ(t.FindStatusRowByName("CHR_NONE"), nullptr);
    // Loading again replaces the rows.
    ASSERT_EQ(t.LoadStatus(), 1);
    EXPECT_EQ(t.status.size(), 3u);
}

TEST_F(GameTablesTest, RowsWithoutCellsAreNotStatusRows) {
    // A handful of bytes can declare millions of rows when there are no columns.
    File("text/status.tbb", fixtures::TbbRaw(0, 50000000, 1, std::string(1, '\0'), {}));
    // The file itself is readable, so the load succeeds. Reserving room for the fifty million rows
    // it claims before looking at the column count would be the danger here.
    ASSERT_EQ(t.LoadStatus(), 1);
    EXPECT_TRUE(t.status.empty());
}

TEST_F(GameTablesTest, MixEntriesByRecipeNumber) {
    Table("text/mixitem2.csv", {{"Cost", "No", "Item1", "Num1", "Item2", "Num2", "Item3", "Num3", "Item4", "Num4"},
                                {"150", "5", "ITEM_HERB", "2", "7", "1", "-1", "0", "-1", "0"},
                                {"1", "1110", "1", "1", "1", "1", "1", "1", "1", "1"},
                                // Numbers outside the table are not written anywhere.
                                {"9", "1111", "9", "9", "9", "9", "9", "9", "9", "9"},
                                {"9", "-1", "9", "9", "9", "9", "9", "9", "9", "9"}});
    ASSERT_EQ(t.LoadMixTable(), 1);
    // The No column chooses the slot, not the position of the row, and it stands second here to
    // show that columns are found by name. 1110 is the last valid number, and 1111 and -1 are
    // passed over without failing the load.
    ASSERT_EQ(t.mix.size(), size_t(kMixEntryCount));
    const MixEntry* e = t.GetMixEntry(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->items[0], 3);
    EXPECT_EQ(e->counts[0], 2);
    EXPECT_EQ(e->items[1], 7);
    EXPECT_EQ(e->items[2], -1);
    EXPECT_EQ(e->cost, 150);
    EXPECT_EQ(t.GetMixEntry(1110)->cost, 1);
    // A recipe the file does not give is an entry of zeros, not a null pointer; null is kept for
    // numbers outside the table.
    EXPECT_EQ(t.GetMixEntry(0)->cost, 0);
    EXPECT_EQ(t.GetMixEntry(1111), nullptr);
}

TEST_F(GameTablesTest, MapNamesAndItemLists) {
    Table("text/mapname.csv",
          {{"// id", "name"}, {"MAP_A", "Rivertown", "Riverlands"}, {"", "skipped"}, {"11", "Cave"}});
    Table("text/invtable.csv",
          {{"starter", "ITEM_HERB", "5", "", "9"}, {"/ comment"}, {"a-name-longer-than-thirty-one-characters", "1"}});
    ASSERT_EQ(t.LoadMapNames(), 1);
    // The comment row and the row with an empty first cell are both dropped. This differs from the
    // status table, where a row with an empty id still counts.
    ASSERT_EQ(t.mapNames.size(), 2u);
    EXPECT_STREQ(t.GetMapName(10), "Rivertown");
    EXPECT_STREQ(t.GetMapText(10), "Riverlands");
    EXPECT_STREQ(t.GetMapName(11), "Cave");
    // A map without a description gives an empty string, while an unknown map gives null. Callers
    // can tell the two apart, but must check for null before using the text.
    EXPECT_STREQ(t.GetMapText(11), "");
    EXPECT_EQ(t.GetMapName(12), nullptr);
    EXPECT_EQ(t.GetMapText(12), nullptr);
    ASSERT_EQ(t.LoadInvTable(), 1);
    ASSERT_EQ(t.invLists.size(), 2u);
    const InvListEntry* s = t.FindInvList("starter");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->items, (std::vector<int32_t>{3, 5}));  // up to the first empty cell
    // The name is cut to 31 characters, which leaves one byte of a 32-byte field for the
    // terminator. Such an entry can no longer be found by its full name.
    EXPECT_EQ(std::strlen(t.invLists[1].name), 31u);
}

TEST_F(GameTablesTest, HarvestPointsAtTheirOwnIndex) {
    Grid g = {{"// index"}};
    for (int i = 0; i < 10; ++i)
        g.push_back({std::to_string(i * 3), "MAP_A", "2", "3", "400000", "ITEM_HERB", "-7", "255"});
    // The highest index in the minimum room is 288. An index of 289 or -1 is dropped, and neither
    // enlarges the table.
    g.push_back({"289", "1", "1", "1", "1", "1", "1", "1"});  // outside the room: skipped
    g.push_back({"-1", "1", "1", "1", "1", "1", "1", "1"});
    Table("text/itempt.csv", g);
    ASSERT_EQ(t.LoadItemPoints(), 1);
    EXPECT_EQ(t.itemPoints.size(), size_t(kItemPointMinRows));
    // The first cell of each row is its index, in steps of three, so the tenth row lands at 27 and
    // the places between stay zero.
    const ItemPointRow* r = t.GetItemPoint(27);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value1, 10);
    EXPECT_EQ(r->value2, 2);
    EXPECT_EQ(r->value3, 3);
    EXPECT_EQ(r->value4, 400000);
    EXPECT_EQ(r->value5, 3);
    EXPECT_EQ(r->value6, -7);
    EXPECT_EQ(r->value7, 255);
    // Rows not given stay zero; the high byte of the key is not part of the index.
    EXPECT_EQ(t.GetItemPoint(28)->value4, 0);
    EXPECT_EQ(t.GetItemPoint(0x05000003u), t.GetItemPoint(3));
    EXPECT_EQ(t.GetItemPoint(288)->value4, 0);
    // Past the count a point reads row 0.
    EXPECT_EQ(t.GetItemPoint(289), t.GetItemPoint(0));
    // With the high byte masked off, this key becomes 0xFFFFFF, which is still past the count and
    // so falls back to row 0.
    EXPECT_EQ(t.GetItemPoint(0xFFFFFFFFu), t.GetItemPoint(0));
}

TEST_F(GameTablesTest, MoreHarvestRowsThanTheMinimumGrowTheRoom) {
    Grid g;
    // The indices run backwards: the first row in the file has index 299 and value 0, the last has
    // index 0 and value 299. The room must therefore be large enough before the first row is
    // stored. The cells left out at the end of each row do no harm.
    for (int i = 0; i < 300; ++i) g.push_back({std::to_string(299 - i), "0", "0", "0", std::to_string(i)});
    Table("text/itempt.csv", g);
    ASSERT_EQ(t.LoadItemPoints(), 1);
    EXPECT_EQ(t.itemPoints.size(), 300u);
    EXPECT_EQ(t.GetItemPoint(299)->value4, 0);
    EXPECT_EQ(t.GetItemPoint(0)->value4, 299);
}

// The loader hooks are plain function pointers and cannot carry state, so what they record is kept
// in globals that the test resets before use.
std::vector<std::string> g_loaded;
int g_freed = 0;
void* FakeModel(const char* path) {
    g_loaded.push_back(path);
    // The path is recorded first, so the first result is 0x1000 and never null. These addresses
    // point at nothing; the tables may store and free them but not read through them.
    return reinterpret_cast<void*>(uintptr_t(0x1000) * g_loaded.size());
}
void FreeFake(void*) { ++g_freed; }

TEST_F(GameTablesTest, Map3DRowsAndTheirModels) {
    Table("text/map3dcon.csv", {{"MAP_A", "42", "map/piece.it3", "1.5", "2", "3", "4", "0.5"},
                                {"//", "x"},
                                {"11", "7", ""}});
    g_loaded.clear();
    g_freed = 0;
    // Both hooks are set before the load, since the models are loaded together with the rows, and
    // stay in place until Release has given the models back.
    t.modelLoader = FakeModel;
    t.modelFree = FreeFake;
    ASSERT_EQ(t.LoadMap3DCon(), 1);
    ASSERT_EQ(t.map3dcon.size(), 2u);
    ASSERT_EQ(g_loaded.size(), 1u);  // an empty path loads nothing
    // The table's relative path is joined to the data folder before the loader sees it.
    EXPECT_EQ(g_loaded[0], dir + "/map/piece.it3");
    const Map3DConRow* r = t.FindMap3DCon(10);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->model, nullptr);
    EXPECT_FLOAT_EQ(r->values[0], 1.5f);
    EXPECT_FLOAT_EQ(r->values[3], 4.0f);
    EXPECT_FLOAT_EQ(r->value7, 0.5f);
    EXPECT_EQ(t.GetMap3DConObject(10), 42);
    EXPECT_EQ(t.FindMap3DCon(11)->model, nullptr);
    EXPECT_EQ(t.GetMap3DConObject(12), 0);
    t.Release();
    // One free for two rows: the row without a model must not reach the free hook with its null
    // pointer.
    EXPECT_EQ(g_freed, 1);
    EXPECT_TRUE(t.map3dcon.empty());
}

TEST_F(GameTablesTest, EquipmentRecords) {
    std::vector<uint8_t> records(3 * kEquipRecordSize);
    // A pattern that changes from byte to byte shows up any shift in the unpacked records, which
    // equal bytes would hide.
    for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i * 7);
    File("text/equip.tbb", fixtures::EquipTableBytes(3, records));
    ASSERT_EQ(t.LoadEquipTable("text/equip.tbl"), 1);
    EXPECT_EQ(t.equipCount, 3);
    // The block has room for kEquipRecordMax records whatever the file holds. EquipRecord still
    // answers null from the count on, although the memory behind it exists and is zero.
    EXPECT_EQ(t.equip.size(), size_t(kEquipRecordMax * kEquipRecordSize));
    EXPECT_EQ(std::memcmp(t.EquipRecord(0), records.data(), records.size()), 0);
    EXPECT_EQ(t.EquipRecord(3), nullptr);
    EXPECT_EQ(t.equip[3 * kEquipRecordSize], 0);

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> full(size_t(kEquipRecordMax + 1) * kEquipRecordSize, 1);
    std::vector<uint8_t> cut = fixtures::EquipTableBytes(3, records);
    cut.resize(cut.size() - 5);
    const Bad bad[] = {
        {"more records than the room", fixtures::EquipTableBytes(kEquipRecordMax + 1, full)},
        {"negative count", fixtures::EquipTableBytes(-1, {})},
        {"block shorter than the count", fixtures::EquipTableBytes(4, records)},
        {"truncated block", cut},
        {"no count", {1, 2}},
    };
    // The same object still holds the three good records when the first bad file arrives. A
    // refusal must therefore wipe the earlier contents and not just leave them standing.
    for (const Bad& b : bad) {
        EXPECT_EQ(t.ReadEquipTable(b.bytes.data(), b.bytes.size()), 0) << b.what;
        EXPECT_EQ(t.equipCount, 0) << b.what;
        EXPECT_EQ(std::count(t.equip.begin(), t.equip.end(), 0), static_cast<ptrdiff_t>(t.equip.size())) << b.what;
    }
}

TEST_F(GameTablesTest, SkillRecordsFillTheTableWhole) {
    SkillRecord s{};
    std::strcpy(s.name, "Slash");
    std::strcpy(s.description, "Cuts.");
    s.id = 1;
    s.level2Form = 2;
    s.level3Form = -1;
    s.spCost = 4;
    s.thresholds[3] = 100;
    s.ratings[3] = 9;
    SkillRecord last{};
    last.id = 198;
    // All the records between the two filled ones stay zero. Their id of 0 marks an empty slot,
    // which is why SkillCount gives 2 for a table of full size.
    std::vector<SkillRecord> list(kSkillCount);
    list[0] = s;
    list[198] = last;
    File("text/skill.tbb", fixtures::SkillTableBytes(list));
    ASSERT_EQ(t.LoadSkills(), 1);
    ASSERT_EQ(t.skills.size(), size_t(kSkillCount));
    EXPECT_STREQ(t.skills[0].name, "Slash");
    EXPECT_STREQ(t.skills[0].description, "Cuts.");
    EXPECT_EQ(t.skills[0].level3Form, -1);
    EXPECT_EQ(t.skills[0].thresholds[3], 100);
    EXPECT_EQ(t.skills[0].ratings[3], 9);
    // Index 198 is the last one; the next gives null.
    EXPECT_EQ(t.SkillAt(198)->id, 198);
    EXPECT_EQ(t.SkillAt(199), nullptr);
    EXPECT_EQ(t.SkillCount(), 2);
    // A block of another size is refused.
    std::vector<uint8_t> shortBlock = {0, 0, 0, 0};
    // The block unpacks properly but is 188 bytes too small. The size has to match exactly, and
    // the skills loaded before are dropped as well.
    const std::vector<uint8_t> block = fixtures::CompressedBlock(std::vector<uint8_t>(kSkillBlockSize - 188, 0));
    shortBlock.insert(shortBlock.end(), block.begin(), block.end());
    EXPECT_EQ(t.ReadSkills(shortBlock.data(), shortBlock.size()), 0);
    EXPECT_TRUE(t.skills.empty());
}

TEST_F(GameTablesTest, PartyTableAndItsMotionScripts) {
    std::vector<PartyEntry> party(2, PartyEntry{});
    std::strcpy(party[0].name, "Aren");
    std::strcpy(party[0].charName, "pc01");
    std::strcpy(party[0].className, "Swordsman");
    std::strcpy(party[0].motionSet, "pc01set");
    std::strcpy(party[1].name, "Lise");
    File("text/pc.tbb", fixtures::PartyTableBytes({"motion/pc01.mtd", "pc02.tmp.mtd", "other/PC01.bin"}, party));
    ASSERT_EQ(t.LoadPartyTable(), 1);
    EXPECT_STREQ(t.party[0].name, "Aren");
    EXPECT_STREQ(t.party[0].className, "Swordsman");
    EXPECT_STREQ(t.party[0].motionSet, "pc01set");
    EXPECT_STREQ(t.party[1].name, "Lise");
    // Entries past the two in the file read as empty names, so callers may go through the whole
    // array without asking for a count.
    EXPECT_STREQ(t.party[9].name, "");
    EXPECT_EQ(t.party[0].actor, nullptr);
    EXPECT_EQ(t.partyEnd, -1);
    // A script already named is not added twice.
    EXPECT_EQ(t.systemMotionNames, (std::vector<std::string>{"pc01", "pc02"}));
    // The short name is the file name up to its first dot, so pc02.tmp.mtd gives pc02. PC01.bin in
    // another folder gives a name equal to pc01 but for case, and neither its name nor its path is
    // added.
    EXPECT_EQ(t.motionScriptPaths, (std::vector<std::string>{"motion/pc01.mtd", "pc02.tmp.mtd"}));

    std::vector<uint8_t> cut = fixtures::PartyTableBytes({"motion/pc01.mtd"}, party);
    // The prefixes end before anything can be read, inside the opening bytes, and one byte short
    // of the whole file. Each must leave the fresh object as if nothing had been read.
    for (size_t n : {size_t(0), size_t(1), size_t(5), cut.size() - 1}) {
        GameTables other;
        EXPECT_EQ(other.ReadPartyTable(cut.data(), n), 0) << n;
        EXPECT_EQ(other.partyEnd, 0) << n;
    }
}

// Builds a shop from its parts. The name is copied without a length check, so it has to fit the
// record's fixed field. The lists are taken by value and moved in.
ShopRecord Shop(int id, int flags, const char* name, std::vector<ShopEntry> items, std::vector<ShopEntry> recipes) {
    ShopRecord s{};
    s.id = id;
    s.flags = flags;
    std::strcpy(s.name, name);
    s.items = std::move(items);
    s.recipes = std::move(recipes);
    return s;
}

TEST_F(GameTablesTest, BinaryShopsKeepTheirEntriesInMemoryOrder) {
    // In memory the order is the id, the four a values, the four b values and the last word. The
    // sample uses different numbers for each so that a mixed-up order is seen.
    const ShopEntry e{7, {1, 2, 3, 4}, {10, 20, 30, 40}, 99};
    const std::vector<ShopRecord> shops = {Shop(1, 9, "General", {e, e}, {}), Shop(2, 0x10, "Smith", {e}, {e})};
    std::vector<uint8_t> bytes = fixtures::ShopTableBytes(shops);
    File("text/shop.tbb", bytes);
    ASSERT_EQ(t.LoadShops(), 1);
    ASSERT_EQ(t.shops.size(), 2u);
    const ShopRecord* general = t.FindShop(1);
    ASSERT_NE(general, nullptr);
    EXPECT_STREQ(general->name, "General");
    EXPECT_EQ(general->flags, 9);
    EXPECT_EQ(general->items.size(), 2u);
    EXPECT_TRUE(general->recipes.empty());
    const ShopEntry& got = t.FindShop(2)->recipes.at(0);
    EXPECT_EQ(got.id, 7);
    EXPECT_EQ(std::vector<int32_t>(got.a, got.a + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(got.b, got.b + 4), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(got.last, 99);
    EXPECT_EQ(t.FindShop(3), nullptr);

    // The file's words interleave a and b: {id, a0, b0, a1, b1, ...}.
    std::vector<uint8_t> block = {1, 0, 0, 0};
    // The block opens with the shop count. Each shop then has twelve words, the last two being the
    // item and recipe counts, and its entries follow.
    for (int32_t w : {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}) AppendU32LE(block, uint32_t(w));  // 1 item, 0 recipes
    for (int32_t w : {3, 11, 21, 12, 22, 13, 23, 14, 24, 50}) AppendU32LE(block, uint32_t(w));
    std::vector<uint8_t> file;
    // Three words stand before the packed block, and the first is its unpacked size.
    AppendU32LE(file, uint32_t(block.size()));
    AppendU32LE(file, 0);
    AppendU32LE(file, 0);
    const std::vector<uint8_t> packed = fixtures::CompressedBlock(block);
    file.insert(file.end(), packed.begin(), packed.end());
    ASSERT_EQ(t.ReadShopBinary(file.data(), file.size()), 1);
    const ShopEntry& x = t.shops.at(0).items.at(0);
    EXPECT_EQ(std::vector<int32_t>(x.a, x.a + 4), (std::vector<int32_t>{11, 12, 13, 14}));
    EXPECT_EQ(std::vector<int32_t>(x.b, x.b + 4), (std::vector<int32_t>{21, 22, 23, 24}));

    // Counts that reach past the block are refused.
    std::vector<uint8_t> lying = {1, 0, 0, 0};
    // One million items are claimed and not a single entry follows. The count has to be checked
    // against the bytes left before any list is sized by it.
    for (int32_t w : {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000000, 0}) AppendU32LE(lying, uint32_t(w));
    std::vector<uint8_t> lyingFile;
    AppendU32LE(lyingFile, uint32_t(lying.size()));
    AppendU32LE(lyingFile, 0);
    AppendU32LE(lyingFile, 0);
    const std::vector<uint8_t> lp = fixtures::CompressedBlock(lying);
    lyingFile.insert(lyingFile.end(), lp.begin(), lp.end());
    EXPECT_EQ(t.ReadShopBinary(lyingFile.data(), lyingFile.size()), 0);
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(t.ReadShopBinary(bytes.data(), bytes.size()), 0);
}

TEST_F(GameTablesTest, TextShopTable) {
    ASSERT_TRUE(fixtures::WriteFileText(
        dir, "text/shop.tbl",
        "#include \"script/defs.scp\"\r\n"
        "SHOP 99 1 1 1 A never\r\n"  // the first two lines are not read
        "SHOP MAP_A 1 0 2 AMDRE \"General Store\"\r\n"
        "ITEM_HERB 1 2 3 4 5 6 7 8 9\r\n"
        "\r\n"
        "4 0 0 0 0 0 0 0 0 FLAG_A\r\n"
        "9 0 0 0\r\n"  // fewer than ten fields: not an entry
        "-2 0 0 0 0 0 0 0 0 0\r\n"
        "5 1 1 2 1 0 0 0 0 Mix\r\n"
        "6\t1\t1\t2\t1\t0\t0\t0\t0\tZed\r\n"
        "-1 0 0 0 0 0 0 0 0 0\r\n"
        "SHOP 20 0 0 0 - Tiny\r\n"
        "7 0 0 0 0 0 0 0 0 0\r\n"
        "-1 0 0 0 0 0 0 0 0 0\r\n"));
    ASSERT_EQ(t.LoadShops(), 1);
    ASSERT_EQ(t.shops.size(), 2u);
    const ShopRecord& a = t.shops[0];
    EXPECT_EQ(a.id, 10);
    // The letters AMDRE give 0xF8 together. The numbers 1 0 2 supply the bits 1 and 4 and leave 2
    // clear, so the third number acts as a switch and not as a bit value.
    EXPECT_EQ(a.flags, 1 | 4 | 8 | 0x10 | 0x20 | 0x40 | 0x80);
    EXPECT_STREQ(a.name, "General Store");
    // The line with id -2 ends the items and starts the recipes, and the one with -1 closes the
    // shop. The blank line and the line with too few fields add nothing, so two items remain.
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(a.items[0].id, 3);
    // The text has the same interleaved order as the binary file: of the fields 1 to 8 the odd
    // ones go to a and the even ones to b.
    EXPECT_EQ(std::vector<int32_t>(a.items[0].a, a.items[0].a + 4), (std::vector<int32_t>{1, 3, 5, 7}));
    EXPECT_EQ(std::vector<int32_t>(a.items[0].b, a.items[0].b + 4), (std::vector<int32_t>{2, 4, 6, 8}));
    EXPECT_EQ(a.items[0].last, 9);
    EXPECT_EQ(a.items[1].last, 600);
    // The Zed line is separated by tabs and is read like the lines with spaces. In a recipe the
    // last field is a word whose letters give bits, and a word with no known letter gives 0.
    ASSERT_EQ(a.recipes.size(), 2u);
    EXPECT_EQ(a.recipes[0].last, 16);  // "M"
    EXPECT_EQ(a.recipes[1].last, 0);
    const ShopRecord& b = t.shops[1];
    EXPECT_EQ(b.id, 20);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.items.size(), 1u);
    EXPECT_TRUE(b.recipes.empty());
    EXPECT_EQ(alerts.Count(), 0u);
}

// The shop table holds a name and includes a definition file that includes
// the table back and defines a name by it: that include reads the live table
// (no cycle of definition files), so the name is seen and nothing is said.
TEST_F(GameTablesTest, TextShopTableSeenByTheDefinitionsItIncludes) {
    ASSERT_TRUE(fixtures::WriteFileText(dir, "script/d.scp", "#include \"text/shop.tbl\"\r\n#define A BASE\r\n"));
    ASSERT_TRUE(fixtures::WriteFileText(dir, "text/shop.tbl",
                                        "#include \"script/d.scp\"\r\n"
                                        "#define BASE 7\r\n"
                                        "SHOP A 0 0 0 - Store\r\n"
                                        "A 0 0 0 0 0 0 0 0 0\r\n"
                                        "-1 0 0 0 0 0 0 0 0 0\r\n"));
    testsupport::Captured captured;
    ASSERT_EQ(t.LoadShops(), 1);
    const std::string said = captured.Take();
    ASSERT_EQ(t.shops.size(), 1u);
    // The name is resolved in two steps: A stands for BASE, and BASE is 7 in the shop table
    // itself. The same result is needed for the item id below.
    EXPECT_EQ(t.shops[0].id, 7);
    ASSERT_EQ(t.shops[0].items.size(), 1u);
    EXPECT_EQ(t.shops[0].items[0].id, 7);
    EXPECT_EQ(said.find("includes itself"), std::string::npos) << said;
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(GameTablesTest, TextShopTableWithoutShopsAlerts) {
    ASSERT_TRUE(fixtures::WriteFileText(dir, "text/shop.tbl", "line one\r\nline two\r\n1, 2, 3\r\n"));
    // The third line is read but starts no shop. Unlike a table that is not there at all, a text
    // table that yields no shop raises an alert.
    EXPECT_EQ(t.LoadShops(), 0);
    EXPECT_TRUE(t.shops.empty());
    EXPECT_EQ(alerts.CountOf("shoptbl hen Shop Naiyo."), 1u);
}

TEST_F(GameTablesTest, TextShopsFromTheWriter) {
    const ShopEntry e{7, {1, 2, 3, 4}, {10, 20, 30, 40}, 99};
    // Only the last word differs between the two. For a recipe the writer puts it out as a letter,
    // and reading must turn that letter back into the same bit.
    ShopEntry recipe = e;
    recipe.last = 0x40;  // "R"
    const std::vector<ShopRecord> shops = {Shop(3, 1 | 4 | 0x20, "Plain", {e, e, e}, {}),
                                           Shop(4, 2 | 8 | 0x80, "Crafts", {e}, {recipe})};
    ASSERT_TRUE(fixtures::WriteFileText(dir, "text/shop.tbl", fixtures::ShopTableText(shops)));
    ASSERT_EQ(t.LoadShops(), 1);
    ASSERT_EQ(t.shops.size(), 2u);
    // A shop without recipe lines has no recipe list.
    EXPECT_EQ(t.shops[0].flags, 1 | 4 | 0x20);
    EXPECT_EQ(t.shops[0].items.size(), 3u);
    EXPECT_TRUE(t.shops[0].recipes.empty());
    EXPECT_STREQ(t.shops[1].name, "Crafts");
    EXPECT_EQ(t.shops[1].flags, 2 | 8 | 0x80);
    ASSERT_EQ(t.shops[1].recipes.size(), 1u);
    EXPECT_EQ(t.shops[1].recipes[0].last, 0x40);
    EXPECT_EQ(t.shops[1].recipes[0].b[3], 40);
    // The compiled table, when there, is read instead of the text.
    File("text/shop.tbb", fixtures::ShopTableBytes({Shop(9, 0, "Compiled", {}, {})}));
    // The text file is still in the folder with its two shops, so a single shop with id 9 shows
    // that the compiled table replaced the lists and was not added to them.
    ASSERT_EQ(t.LoadShops(), 1);
    ASSERT_EQ(t.shops.size(), 1u);
    EXPECT_EQ(t.shops[0].id, 9);
    EXPECT_EQ(alerts.Count(), 0u);
}

TEST_F(GameTablesTest, TextShopListsStopAt512Entries) {
    ShopEntry e{1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};
    std::vector<ShopEntry> many;
    // Each id equals its position, so a last id of 511 shows that the first 512 entries were kept
    // and the later ones dropped.
    for (int i = 0; i < 600; ++i) many.push_back({i, {0, 0, 0, 0}, {0, 0, 0, 0}, 0});
    ASSERT_TRUE(fixtures::WriteFileText(
        dir, "text/shop.tbl",
        fixtures::ShopTableText({Shop(1, 0, "Big", many, many), Shop(2, 0, "Next", {e}, {})})));
    testsupport::Captured captured;
    ASSERT_EQ(t.LoadShops(), 1);
    const std::string said = captured.Take();
    ASSERT_EQ(t.shops.size(), 2u);
    ASSERT_EQ(t.shops[0].items.size(), size_t(kShopWorkEntries));
    EXPECT_EQ(t.shops[0].items.back().id, kShopWorkEntries - 1);
    EXPECT_EQ(t.shops[0].recipes.size(), size_t(kShopWorkEntries));
    // The next shop starts with empty lists.
    EXPECT_EQ(t.shops[1].items.size(), 1u);
    // The lines are valid: no alert, one line a list on the error stream.
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(said,
              "shop table: shop 1: item list over 512 entries; the rest are passed over\n"
              "shop table: shop 1: recipe list over 512 entries; the rest are passed over\n");
}

TEST_F(GameTablesTest, DamagedBinaryShopsAreRefused) {
    // Wraps a block in the three-word header, with the size claimed apart from the real one so
    // that the two can disagree.
    auto file = [](const std::vector<uint8_t>& block, uint32_t claimed) {
        std::vector<uint8_t> out;
        AppendU32LE(out, claimed);
        AppendU32LE(out, 0);
        AppendU32LE(out, 0);
        const std::vector<uint8_t> packed = fixtures::CompressedBlock(block);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    };
    auto words = [](std::initializer_list<int32_t> w) {
        std::vector<uint8_t> b;
        for (int32_t v : w) AppendU32LE(b, uint32_t(v));
        return b;
    };
    // One count word and the twelve words of a shop, 52 bytes in all. Three shops would need 4 + 3
    // * 48 = 148 bytes, which is how the case with too many shops fails.
    const std::vector<uint8_t> oneShop = words({1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Bad bad[] = {
        {"size beyond any block", file(oneShop, 0xFFFFFFF0u)},
        {"size larger than the block", file(oneShop, uint32_t(oneShop.size() + 4))},
        {"size below the count word", file({1, 0}, 2)},
        {"more shops than bytes", file(words({3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 52)},
        {"negative shop count", file(words({-1}), 4)},
        {"negative item count", file(words({1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0}), 52)},
        {"recipes past the end", file(words({1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 52)},
        {"no block", {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Bad& b : bad) {
        GameTables fresh;
        EXPECT_EQ(fresh.ReadShopBinary(b.bytes.data(), b.bytes.size()), 0) << b.what;
        EXPECT_TRUE(fresh.shops.empty()) << b.what;
    }
    // Through the loader the refusal is said, naming the file.
    File("text/shop.tbb", bad[3].bytes);
    // The count of one alert covers the direct reads above as well, so ReadShopBinary refuses
    // silently and the loader is the one that speaks.
    EXPECT_EQ(t.LoadShops(), 0);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(GameTablesTest, KeyedListsAnswerEmptyForAbsentKeys) {
    t.listNames = {{4, "Swords"}, {9, "Rings"}};
    // Absent keys and empty lists both give an empty string and never null in these calls, so the
    // result can be shown without a check.
    EXPECT_STREQ(GameTables::TextByKey(t.listNames, 9), "Rings");
    EXPECT_STREQ(GameTables::TextByKey(t.listNames, 5), "");
    EXPECT_STREQ(GameTables::TextByKey(t.entryTexts, 4), "");
}

TEST_F(GameTablesTest, FieldLookUpsReadTheRunningGamesTables) {
    // This object is made before any game is current and used again after one is set. The look-ups
    // have to ask for the current game on each call and may not remember that there was none.
    GameMain gm;
    // Without a game every look-up answers nothing.
    EXPECT_EQ(gm.GetMapName(3), nullptr);
    EXPECT_EQ(gm.GetItemPoint(0), nullptr);
    EXPECT_EQ(gm.GetMap3DConObject(1), 0);
    EXPECT_STREQ(gm.GetListNameByKey(1), "");
    EXPECT_EQ(gm.FindObjectByName("this", nullptr), nullptr);
    CGame game;
    ASSERT_TRUE(fixtures::WriteGameTableSampleData(dir));
    // The loader gives null, so no model data is needed; rows are still found without their
    // models.
    game.tables.modelLoader = [](const char*) -> void* { return nullptr; };
    game.tables.LoadAll();
    game.tables.entryTexts = {{2, "Second entry"}};
    SetCurrentGame(&game);
    EXPECT_STREQ(gm.GetMapName(3), "Cave Guardian's Ring");
    EXPECT_STREQ(gm.GetMapText(3), "North Hills");
    EXPECT_EQ(gm.GetMapName(99), nullptr);
    ASSERT_NE(gm.GetItemPoint(1), nullptr);
    EXPECT_EQ(gm.GetItemPoint(1)->value1, 7);  // point 1's normal item (ITEM_ORE)
    EXPECT_EQ(gm.GetItemPoint(kItemPointMinRows), gm.GetItemPoint(0));  // past the count: row 0
    EXPECT_EQ(gm.GetMap3DConObject(2), 2);
    EXPECT_NE(gm.FindMap3DCon(1), nullptr);
    EXPECT_STREQ(gm.GetEntryTextByKey(2), "Second entry");
    EXPECT_STREQ(gm.GetListNameByKey(2), "");
    // Both calls must give the same address, which shows that the game forwards to its tables and
    // holds no copy.
    EXPECT_EQ(game.FindStatusRow(1048578), game.tables.FindStatusRow(1048578));
    // The game is a local of this test, so it is taken out as the current one before its tables
    // are released and it goes out of scope.
    SetCurrentGame(nullptr);
    game.tables.Release();
}

TEST_F(GameTablesTest, SampleSetLoadsWhole) {
    ASSERT_TRUE(fixtures::WriteGameTableSampleData(dir));
    t.LoadAll();
    EXPECT_EQ(t.equipCount, 3);
    EXPECT_EQ(t.SkillCount(), 9);
    EXPECT_STREQ(t.party[5].name, "Elda");
    EXPECT_EQ(t.itemRowsLoaded, 737);
    EXPECT_STREQ(t.GetItemData(7)->name, "Iron Ore");
    EXPECT_EQ(t.GetItemData(7)->kind, 137);
    // The transformation item carries its code; coins and the map sit at the field's ids.
    EXPECT_EQ(t.GetItemData(736)->kind, 127);
    EXPECT_EQ(t.GetItemData(736)->attrs[0].type, 45);
    EXPECT_EQ(t.GetItemData(736)->attrs[0].value, 736);
    EXPECT_EQ(t.GetItemData(667)->attrs[0].value, 5000);
    EXPECT_STREQ(t.GetItemData(686)->name, "Field Map");
    // The file gives rows 0 to 736, and row 100 is one of the unused places among them, so a
    // loaded row is not always an item.
    EXPECT_EQ(t.GetItemData(100)->kind, 0);
    // Herb, ore, flower, silver ore, crystal, resin and the two ingots.
    EXPECT_EQ(t.harvestCount, 8);
    EXPECT_EQ(t.HarvestMaterialIndex(20), 2);
    EXPECT_EQ(t.GetMixEntry(5)->items[0], 7);
    EXPECT_EQ(t.GetMixEntry(29)->counts[0], 3);
    ASSERT_EQ(t.shops.size(), 2u);
    // Every service is offered by one of the two shops.
    EXPECT_EQ(t.shops[0].flags | t.shops[1].flags, 0xFF);
    EXPECT_EQ(t.shops[1].recipes.size(), 5u);
    // Eight party rows and twenty monsters: seven of the field (the hive,
    // its drone, the blob and the mound among them), thirteen bosses and
    // minions of the arenas and scenes; and the hall of gates' forty-nine:
    // its ten bosses with rows of their own, seven minion types and the
    // thirty-two enemy classes of its halls.
    EXPECT_EQ(t.status.size(), 28u + 49u + fixtures::LeverTemplates().size() + fixtures::ChestTemplates().size());
    EXPECT_STREQ(t.FindStatusRow(0x100010)->name, "Hive");
    EXPECT_STREQ(t.FindStatusRow(0x10006B)->name, "Blob");
    EXPECT_STREQ(t.FindStatusRow(0x100081)->name, "Cave Guardian");
    EXPECT_STREQ(t.FindStatusRow(1048578)->name, "Cave Bat");
    const StatusRow* golem = t.FindStatusRow(0x100003);
    ASSERT_NE(golem, nullptr);
    EXPECT_FLOAT_EQ(golem->weight, 800.0f);
    EXPECT_FLOAT_EQ(golem->maxSpeed, 0.25f);
    EXPECT_FLOAT_EQ(golem->turnFactor, 0.15f);
    EXPECT_STREQ(t.GetMapName(3), "Cave Guardian's Ring");
    EXPECT_EQ(t.GetItemPoint(1)->value1, 7);  // point 1's normal item (ITEM_ORE)
    EXPECT_EQ(t.GetMap3DConObject(1), 1);
    EXPECT_EQ(t.FindInvList("starter")->items.size(), 3u);
    // An unknown symbol or a damaged file would have raised an alert, so none here means that the
    // sample's tables and definitions agree.
    EXPECT_EQ(alerts.Count(), 0u);
}

}  // namespace
}  // namespace tabletest
