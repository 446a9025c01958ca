/*
 * Reads the game's data tables from the data root into the arrays of GameTables and answers
 * lookups on them. Tables come in two forms: packed binary blocks, unpacked and cut into records,
 * and cell tables opened through OpenTable, whose symbolic cells a TableSymbols turns into numbers
 * with the help of a definition file. Loaders empty their own table first, so a failed load leaves
 * it empty rather than stale. Item and map name rows keep pointers into the cell table they came
 * from, which therefore stays loaded as long as they do; the other cell tables are copied and
 * released. Lookups return pointers into the arrays, good until the next load or Release.
 */
#include "field/gametables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>

#include "actor/motion/motionscr.h"
#include "core/bytes.h"
#include "core/lz.h"
#include "core/safefile.h"
#include "field/gameservices.h"
#include "field/items.h"
#include "model/it3stream.h"
#include "model/obj.h"
#include "model/wholemodel.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

constexpr const char* kIncCC = "script/inccc.scp";
constexpr const char* kIncCC3 = "script/inccc3.scp";

std::string RootPath(const char* relative) {
    char out[600];
    const char* p = Game().MakeRootPath(relative, out, sizeof out);
    return p ? std::string(p) : std::string();
}

// Cuts the text to size - 1 bytes and fills the rest with zeros, so the result is terminated and
// no old bytes stay behind it. A null source counts as empty; size must be at least 1.
void CopyBounded(char* dst, size_t size, const char* src) {
    if (!src) src = "";
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

// The default 3D map model: read through the file layer and built for drawing.
void* LoadModelFile(const char* path) { return LoadWholeModel(path, path); }

// The binary twin of a ".tbl" name: its last letter becomes "b".
std::string BinaryTwin(std::string path) {
    if (!path.empty()) path.back() = 'b';
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

void FindTableColumns(const CSVBuffer& table, const char* const* names, int count, int* out) {
    // Without a header row there is nothing to search (and a column count
    // with no rows is not backed by any cell).
    const int columns = table.rows > 0 ? table.columns : 0;
    // Each search starts behind the previous match and wraps around. Names listed in table order
    // are found at once, and a heading that occurs twice can serve two equal names in turn. A name
    // that is not found gets column 0 and leaves the start where it was. After a match in the last
    // column, from equals columns and the modulo brings it back to 0.
    int from = 0;
    for (int n = 0; n < count; ++n) {
        out[n] = 0;
        for (int k = 0; k < columns; ++k) {
            const int c = (from + k) % columns;
            const char* cell = table.GetCell(c, 0);
            if (cell && std::strcmp(cell, names[n]) == 0) {
                out[n] = c;
                from = c + 1;
                break;
            }
        }
    }
}

// A row whose first cell is missing or empty counts as a comment as well, so blank rows are
// skipped by the same test.
bool IsCommentRow(const CSVBuffer& table, int row) {
    const char* c = table.GetCell(0, row);
    return !c || !c[0] || c[0] == '/';
}

namespace {
// Shared by all TableSymbols objects, since several tables use the same definition file and one
// fault in it should be reported once.
std::mutex g_reportedLock;
std::set<std::string> g_reportedDefinitions;
}  // namespace

// Loads the definition file whose names the table's cells use and decides whether it can be relied
// on. The object has to live as long as its table is being read, because Int looks names up in the
// loaded source.
TableSymbols::TableSymbols(const char* definitionPath) : path_(definitionPath ? definitionPath : "") {
    ScrOperatorBase& ops = ScrText();
    ops.FindPunctSet("NORMAL", &set_);
    const std::string path = RootPath(definitionPath);
    if (!path.empty()) source_ = ops.LoadSource(path.c_str(), set_);
    // Without its names every symbolic cell would read 0: a wrong item, a
    // wrong character, said rather than used silently.
    const std::string empty = source_ >= 0 ? ops.EmptyDefinition(source_) : std::string();
    // A cut definition file was said by the reader, by its own name: the
    // names it lost are not said again through every table that uses them.
    const bool cut = source_ >= 0 && ops.CutDefinition(source_);
    // Damaged means the source did not load, names an empty definition, was cut, or defines no
    // symbol at all. Int then stops complaining about single unknown names, which would all have
    // this one cause.
    damaged_ = cut || !empty.empty() || source_ < 0 || ops.DefinedSymbolCount(source_) <= 0;
    if (damaged_ && !cut) Report("definition file missing or damaged\n", empty);
}

// Reports once per file name, whatever the message says: after a report that a file lacks one
// name, a second lacking name from the same file stays silent until ForgetReported. The lock is
// let go before the alert is shown.
void TableSymbols::Report(const char* what, const std::string& file) const {
    const std::string& named = file.empty() ? path_ : file;
    {
        std::lock_guard<std::mutex> g(g_reportedLock);
        if (!g_reportedDefinitions.insert(named).second) return;
    }
    plat::AlertFile(what, named.c_str());
}

void TableSymbols::ForgetReported() {
    std::lock_guard<std::mutex> g(g_reportedLock);
    g_reportedDefinitions.clear();
}

TableSymbols::~TableSymbols() {
    ScrOperatorBase& ops = ScrText();
    if (source_ > 0) ops.Release(source_, 0);
    if (set_ >= 0) ops.ReleasePunctSet(set_);
}

// Turns a cell's text into its number. Texts that begin with a letter or an underscore are treated
// as names and checked against the definitions first; the check only reports, and the value comes
// from GetInt in every case.
int32_t TableSymbols::Int(const char* text) const {
    if (!text) text = "";
    ScrOperatorBase& ops = ScrText();
    const bool name = std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_';
    // Texts containing CHRWORK are left out of the check, so they raise no report even when the
    // source does not define them.
    if (name && !damaged_ && source_ >= 0 && !std::strstr(text, "CHRWORK") && !ops.DefinesSymbol(source_, text)) {
        // A definition file whose last line lacks its break was likely cut
        // there: it is the damaged one, said once by its own name.
        const std::string unended = ops.UnendedDefinition(source_);
        if (!unended.empty()) {
            Report("damaged symbol file\n", unended);
        } else {
            const std::string what = std::string("definition file lacks the name ") + text + "\n";
            Report(what.c_str());
        }
    }
    return ops.GetInt(source_, text, nullptr);
}

int32_t TableSymbols::Cell(const CSVBuffer& table, int column, int row) const {
    return Int(table.GetCell(column, row));
}

// "text/item.csv" becomes "text/item.tbb". A dot counts only behind the last slash: "data.1/item"
// has none in its file name and becomes "data.1/item.tbb", not "data.tbb".
std::string GameTables::TbbPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return path.substr(0, dot) + ".tbb";
    return path + ".tbb";
}

// Opens the binary form of the named table, whatever ending the name carries. The old contents go
// first, even when the new load then fails, so rows that point into the table must be dropped
// before the call. Returns 1 on success, otherwise 0.
int GameTables::OpenTable(CSVBuffer& table, const char* name) {
    if (table.IsLoaded()) table.Release();
    table.Init();
    if (!name) return 0;
    const std::string path = RootPath(name);
    if (path.empty()) return 0;
    if (table.LoadBinary(TbbPath(path).c_str(), 1) != 1) return 0;
    // Rows without any column hold no cell: the table is empty.
    if (table.columns <= 0) table.rows = 0;
    return 1;
}

GameTables::~GameTables() { Release(); }

// The results of the single loaders are not looked at: a table that fails to load stays empty and
// does not keep the others from loading.
void GameTables::LoadAll() {
    LoadEquipTable("text/equip.tbl");
    LoadSkills();
    LoadPartyTable();
    LoadItems();
    LoadMixTable();
    LoadShops();
    LoadStatus();
    LoadMapNames();
    LoadItemPoints();
    LoadMap3DCon();
    LoadInvTable();
}

void GameTables::Release() {
    // Forgetting the reports lets the next load name a file again if it is still missing or
    // damaged.
    TableSymbols::ForgetReported();
    equip.clear();
    equipCount = 0;
    skills.clear();
    std::memset(party, 0, sizeof party);
    partyEnd = 0;
    motionScriptPaths.clear();
    systemMotionNames.clear();
    // The index points into items, and the items' texts point into itemTable, so they are emptied
    // in that order, users before what they use.
    itemIndex.clear();
    items.clear();
    itemRowsLoaded = 0;
    harvestIndex.clear();
    harvestCount = 0;
    itemTable.Release();
    mix.clear();
    shops.clear();
    status.clear();
    mapNames.clear();
    mapNameTable.Release();
    itemPoints.clear();
    FreeMap3DCon();
    invLists.clear();
    listNames.clear();
    entryTexts.clear();
}

// ---------------------------------------------------------------------------
// Binary tables

namespace {

// One compressed block at pos (u32 packed length, LZ stream) that must unpack
// to exactly want bytes into dst; pos moves past it.
bool Unpack(const uint8_t* data, size_t size, size_t& pos, uint8_t* dst, uint32_t want) {
    // pos is compared with size before the subtraction; otherwise size - pos could wrap around to
    // a huge value and let the read through.
    if (pos > size || size - pos < 4) return false;
    const uint32_t packed = ReadU32LE(data + pos);
    pos += 4;
    // The packed length comes from the file and is held against the bytes that remain, so a cut
    // file fails here instead of being read past its end.
    if (packed > size - pos) return false;
    const uint32_t got = LzDecompress(data + pos, dst, packed, want);
    pos += packed;
    return got == want;
}

// A table file that is there but refused by its reader is said, naming it.
int Checked(int ok, const std::string& path) {
    if (!ok) plat::AlertFile("damaged table file\n", path.c_str());
    return ok;
}

}  // namespace

// Sets up the full room zeroed before the file is read, also for a null path. A file that cannot
// be read returns 0 without a report; one that is read but refused is reported by Checked.
int GameTables::LoadEquipTable(const char* path) {
    equip.assign(size_t(kEquipRecordMax) * kEquipRecordSize, 0);
    equipCount = 0;
    std::vector<uint8_t> bytes;
    const std::string file = path ? BinaryTwin(RootPath(path)) : std::string();
    if (!path || !ReadWholeFile(file.c_str(), &bytes)) return 0;
    return Checked(ReadEquipTable(bytes.data(), bytes.size()), file);
}

int GameTables::ReadEquipTable(const uint8_t* data, size_t size) {
    equip.assign(size_t(kEquipRecordMax) * kEquipRecordSize, 0);
    equipCount = 0;
    if (size < 4) return 0;
    const int32_t count = ReadI32LE(data);
    // More records than the room would run past it: such a file is refused.
    if (count < 0 || count > kEquipRecordMax) return 0;
    size_t pos = 4;
    // A count of 0 is a valid empty table and needs no packed block. After a failed unpack the
    // room is zeroed again, because the block may have been filled in part.
    if (count > 0 && !Unpack(data, size, pos, equip.data(), uint32_t(count) * kEquipRecordSize)) {
        std::fill(equip.begin(), equip.end(), 0);
        return 0;
    }
    // Set only once the block is complete. EquipRecord goes by this count, not by the size of the
    // room, so a refused table gives out no records.
    equipCount = count;
    return 1;
}

int GameTables::LoadSkills() {
    skills.clear();
    std::vector<uint8_t> bytes;
    const std::string file = BinaryTwin(RootPath("text/") + "skill.tbl");
    if (!ReadWholeFile(file.c_str(), &bytes)) return 0;
    return Checked(ReadSkills(bytes.data(), bytes.size()), file);
}

int GameTables::ReadSkills(const uint8_t* data, size_t size) {
    skills.clear();
    std::vector<uint8_t> block(kSkillBlockSize, 0);
    // The packed block begins behind the first four bytes, whose value is not looked at.
    size_t pos = 4;
    if (size < 4 || !Unpack(data, size, pos, block.data(), kSkillBlockSize)) return 0;
    skills.assign(kSkillCount, SkillRecord{});
    const uint8_t* p = block.data();
    // Both helpers move the same cursor p, so the order of the calls below is the record layout.
    // Swapping two of them would shift every later field of that record.
    auto text = [&](char* dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    };
    auto i32 = [&]() {
        const int32_t v = ReadI32LE(p);
        p += 4;
        return v;
    };
    for (SkillRecord& r : skills) {
        text(r.name, sizeof r.name);
        text(r.text2, sizeof r.text2);
        for (int32_t& v : r.thresholds) v = i32();
        r.unused0 = i32();
        r.id = i32();
        r.level2Form = i32();
        r.level3Form = i32();
        r.spCost = i32();
        r.icon = i32();
        r.value = i32();
        for (int32_t& v : r.ratings) v = i32();
        text(r.description, sizeof r.description);
    }
    return 1;
}

int GameTables::LoadPartyTable() {
    std::vector<uint8_t> bytes;
    const std::string file = BinaryTwin(RootPath("text/") + "pc.tbl");
    if (!ReadWholeFile(file.c_str(), &bytes)) return 0;
    return Checked(ReadPartyTable(bytes.data(), bytes.size()), file);
}

// Reads a count byte, that many paths with a length byte each, and then one packed block of party
// records. The data members are left alone until the block has unpacked, so a refused file keeps
// the party as it was.
int GameTables::ReadPartyTable(const uint8_t* data, size_t size) {
    size_t pos = 0;
    if (size == 0) return 0;
    const int n = data[pos++];
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) {
        if (pos >= size) return 0;
        const size_t len = data[pos++];
        if (len > size - pos) return 0;
        const char* p = reinterpret_cast<const char*>(data + pos);
        // strnlen ends the path at a zero inside its stated length, while pos still moves by the
        // full length to reach the next entry.
        paths.emplace_back(p, strnlen(p, len));
        pos += len;
    }
    std::vector<uint8_t> block(size_t(kPartyCount) * kPartyRecordSize, 0);
    if (!Unpack(data, size, pos, block.data(), static_cast<uint32_t>(block.size()))) return 0;
    motionScriptPaths.clear();
    systemMotionNames.clear();
    for (const std::string& p : paths) {
        // Takes the bare name: "a/b/walk.x" gives "walk". A path whose bare name is already
        // listed, upper or lower case alike, is dropped, so the two lists stay the same length and
        // belong together by index.
        std::string base = p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1);
        base = base.substr(0, base.find('.'));
        bool known = false;
        for (const std::string& s : systemMotionNames) known |= strcasecmp(s.c_str(), base.c_str()) == 0;
        if (!known) {
            motionScriptPaths.push_back(p);
            systemMotionNames.push_back(base);
        }
    }
    // The party's scripts stay loaded for the whole game.
    if (game && MotionScriptPool().items) {
        for (const std::string& p : motionScriptPaths) LoadMotionScript(game, p.c_str());
        RecordSystemMotionNames();
    }
    for (int i = 0; i < kPartyCount; ++i) {
        const uint8_t* r = block.data() + size_t(i) * kPartyRecordSize;
        PartyEntry& e = party[i];
        // The four texts lie at offsets 0, 32, 64 and 80 and take 112 bytes of the record. The
        // last byte of each is set to zero below, as a text may fill its field completely.
        std::memcpy(e.name, r, 32);
        std::memcpy(e.charName, r + 32, 32);
        std::memcpy(e.className, r + 64, 16);
        std::memcpy(e.motionSet, r + 80, 32);
        e.name[31] = e.charName[31] = e.className[15] = e.motionSet[31] = 0;
        e.actor = nullptr;
    }
    partyEnd = -1;
    return 1;
}

// ---------------------------------------------------------------------------
// Items

const char* const kItemTableColumns[31] = {
    "Name",       "EfxComment", "Comment",    "Cost",       "StrBase",    "DefBase",    "IconNo",     "Sort",
    "Attr1Type",  "Attr1Value", "Attr2Type",  "Attr2Value", "Attr3Type",  "Attr3Value", "Attr4Type",  "Attr4Value",
    "Attr5Type",  "Attr5Value", "Attr6Type",  "Attr6Value", "Kind",       "Always",     "MatPARAM",   "MatFLAME",
    "MatFREEZE",  "MatPARALYZE", "MatPOISON", "MatHP",      "MatCRI",     "MatSP",      "Script"};

namespace {

// Maps an item kind to its place in the sorted list. Kind 0 gets 256 and goes behind the other
// kinds. Kinds 67 to 76 share key 56 and kinds 56 to 65 share key 67, so the first group comes
// before the second, with kind 66 between them. Kinds 124 to 132 and 134 share 132, which puts 134
// before 133. Kinds under one key are ordered by sort number alone, then id.
int KindKey(int kind) {
    if (kind == 0) return 256;
    int k = kind;
    if (kind == 32 || kind == 40 || kind == 48)
        k = 32;
    else if (kind >= 56 && kind <= 65)
        k = 67;
    else if (kind >= 67 && kind <= 76)
        k = 56;
    else if ((kind >= 124 && kind <= 132) || kind == 134)
        k = 132;
    // Swaps the keys 32 and 33: kind 33 gets 32 and comes first, then kinds 32, 40 and 48, which
    // share 33.
    if (k == 32)
        k = 33;
    else if (k == 33)
        k = 32;
    return k;
}


// A row's place in the item list: used rows first, by kind, sort number and
// id, the larger material sum first; free rows keep their order at the end.
// Computed once a row, not once a comparison (the carry-over sorts every
// row on each load).
struct ItemOrder {
    int32_t used = 0, kind = 0, sort = 0, id = 0, materials = 0;
    ItemIndexEntry entry{};

    explicit ItemOrder(const ItemIndexEntry& e) : entry(e) {
        // A free row keeps zero in all its keys. Used rows carry -1 in used and so sort before it,
        // and free rows compare equal among themselves.
        if (e.row->id == -1) return;
        used = -1;
        kind = KindKey(e.row->kind);
        sort = e.row->sort;
        id = e.row->id;
        // Negated so that the ascending order puts the larger sum first: of two rows with the same
        // id and sums 12 and 7, -12 comes before -7.
        materials = -ItemMaterialSum(*e.row);
    }
    bool operator<(const ItemOrder& o) const {
        if (used != o.used) return used < o.used;
        if (kind != o.kind) return kind < o.kind;
        if (sort != o.sort) return sort < o.sort;
        if (id != o.id) return id < o.id;
        return materials < o.materials;
    }
};

void SortItemRange(std::vector<ItemIndexEntry>::iterator first, std::vector<ItemIndexEntry>::iterator last) {
    // Builds copies with their keys, so writing back into the same range below cannot overwrite an
    // entry still needed. The sort has to be stable, or equal rows would change places from one
    // sort to the next.
    std::vector<ItemOrder> order(first, last);
    std::stable_sort(order.begin(), order.end());
    for (const ItemOrder& o : order) *first++ = o.entry;
}

}  // namespace

int GameTables::LoadItems() {
    // Emptied before OpenTable, which releases the cell table that the old rows' texts point into.
    itemIndex.clear();
    items.clear();
    itemRowsLoaded = 0;
    harvestIndex.clear();
    harvestCount = 0;
    if (!OpenTable(itemTable, "text/item.csv")) return 0;
    BuildItems();
    return 1;
}

// Builds the full set of item rows from the loaded cell table: authored rows from the file, the
// rest marked free. itemTable must stay loaded afterwards, because the rows keep its text
// pointers.
void GameTables::BuildItems() {
    itemIndex.clear();
    items.clear();
    itemRowsLoaded = 0;
    harvestIndex.clear();
    harvestCount = 0;
    if (!itemTable.IsLoaded()) return;
    int col[31];
    FindTableColumns(itemTable, kItemTableColumns, 31, col);
    TableSymbols sym(kIncCC);
    items.resize(kItemRowCount);
    // Authored rows start as zeros and the rows behind them as free. An authored row the file does
    // not reach stays zero: id 0 and kind 0, which sorts behind the other kinds.
    std::memset(items.data(), 0, sizeof(ItemData) * kAuthoredItemCount);
    for (int i = kAuthoredItemCount; i < kItemRowCount; ++i) ClearItemRow(items[size_t(i)]);
    auto textRef = [&](int c, int row) { return itemTable.GetCell(c, row); };
    // Row 0 is the header and row k becomes item k - 1, so a table of 10 rows fills ids 0 to 8.
    // Surplus rows are ignored, and an empty table gives -1, which the next line turns into a
    // count of 0.
    const int last = std::min(itemTable.rows - 1, kAuthoredItemCount);
    itemRowsLoaded = std::max(last, 0);
    for (int k = 1; k <= last; ++k) {
        ItemData& r = items[size_t(k - 1)];
        r.id = k - 1;
        r.name = textRef(col[0], k);
        r.effectComment = textRef(col[1], k);
        r.comment = textRef(col[2], k);
        r.cost = itemTable.GetInt(col[3], k);
        r.strBase = static_cast<int16_t>(itemTable.GetInt(col[4], k));
        r.defBase = static_cast<int16_t>(itemTable.GetInt(col[5], k));
        r.icon = static_cast<int16_t>(sym.Cell(itemTable, col[6], k));
        r.sort = static_cast<int16_t>(itemTable.GetInt(col[7], k));
        // Types and values alternate from column entry 8 on: attribute 0 uses entries 8 and 9,
        // attribute 5 uses 18 and 19. These numbers, like the others here, are positions in
        // kItemTableColumns and must change along with it.
        for (int a = 0; a < 6; ++a) {
            r.attrs[a].type = static_cast<int16_t>(sym.Cell(itemTable, col[8 + a * 2], k));
            r.attrs[a].value = static_cast<int16_t>(sym.Cell(itemTable, col[9 + a * 2], k));
        }
        r.kind = static_cast<uint8_t>(sym.Cell(itemTable, col[20], k));
        r.always = static_cast<uint8_t>(sym.Cell(itemTable, col[21], k));
        for (int m = 0; m < 8; ++m) r.materials[m] = static_cast<int8_t>(itemTable.GetInt(col[22 + m], k));
        r.script = textRef(col[30], k);
    }
    // Harvest materials are numbered in row order (the found places keep 100).
    harvestIndex.assign(kAuthoredItemCount, -1);
    for (int id = 0; id < kAuthoredItemCount; ++id) {
        const int kind = items[size_t(id)].kind;
        // Kinds 135 to 140 are numbered 0, 1, 2 and so on by rising id. Once kHarvestMaterialMax
        // is reached, further materials keep -1, as do the other kinds.
        if (kind >= 135 && kind <= 140 && harvestCount < kHarvestMaterialMax)
            harvestIndex[size_t(id)] = static_cast<int16_t>(harvestCount++);
    }
    // Comes last, because the sort keys are read from the finished rows.
    SortItemIndex();
}

// Filling with 0xFF sets the signed numbers to -1, and an id of -1 is what marks a row as free for
// the sort. The pointers have to be cleared afterwards, since the same bytes would leave them
// non-null and invalid.
void ClearItemRow(ItemData& row) {
    std::memset(&row, 0xFF, sizeof row);
    row.name = row.effectComment = row.comment = row.script = nullptr;
}

// Writes a row in a fixed little-endian layout: 68 bytes with six attributes and eight materials.
// The text pointers are written as zero words, three behind the id and one at the end, as an
// address would mean nothing when read back.
void WriteItemRecord(const ItemData& r, uint8_t* out) {
    uint8_t* p = out;
    auto u32 = [&](uint32_t v) {
        WriteU32LE(p, v);
        p += 4;
    };
    auto u16 = [&](int16_t v) {
        WriteU16LE(p, static_cast<uint16_t>(v));
        p += 2;
    };
    u32(static_cast<uint32_t>(r.id));
    u32(0);
    u32(0);
    u32(0);
    u32(static_cast<uint32_t>(r.cost));
    for (int16_t v : {r.strBase, r.defBase, r.icon, r.sort}) u16(v);
    for (const ItemAttr& a : r.attrs) {
        u16(a.type);
        u16(a.value);
    }
    *p++ = r.kind;
    *p++ = r.always;
    for (int8_t m : r.materials) *p++ = static_cast<uint8_t>(m);
    *p++ = r.unused[0];
    *p++ = r.unused[1];
    u32(0);
}

// The counterpart of WriteItemRecord and bound to the same field order. It skips the three zero
// words and leaves the last one unread. The texts come back null; RelinkGeneratedItems can restore
// them for generated rows.
void ReadItemRecord(const uint8_t* in, ItemData& r) {
    const uint8_t* p = in;
    auto i32 = [&]() {
        const int32_t v = ReadI32LE(p);
        p += 4;
        return v;
    };
    auto i16 = [&]() {
        const int16_t v = static_cast<int16_t>(ReadU16LE(p));
        p += 2;
        return v;
    };
    r.id = i32();
    p += 12;
    r.name = r.effectComment = r.comment = r.script = nullptr;
    r.cost = i32();
    r.strBase = i16();
    r.defBase = i16();
    r.icon = i16();
    r.sort = i16();
    for (ItemAttr& a : r.attrs) {
        a.type = i16();
        a.value = i16();
    }
    r.kind = *p++;
    r.always = *p++;
    for (int8_t& m : r.materials) m = static_cast<int8_t>(*p++);
    r.unused[0] = *p++;
    r.unused[1] = *p++;
}

// Rebuilds the index from the rows. It has to run again after rows change, as it does not follow
// them by itself, and its pointers hold only while items is not resized.
void GameTables::SortItemIndex() {
    itemIndex.clear();
    if (items.size() != size_t(kItemRowCount)) return;
    itemIndex.resize(kItemRowCount);
    for (int i = 0; i < kItemRowCount; ++i) itemIndex[size_t(i)] = {&items[size_t(i)], i};
    // Sorted as two separate ranges, so the work items stay from position kWorkItemFirst on and do
    // not mix with the rows before them.
    SortItemRange(itemIndex.begin(), itemIndex.begin() + kWorkItemFirst);
    SortItemRange(itemIndex.begin() + kWorkItemFirst, itemIndex.end());
}

// Gives generated rows the texts of the authored item they are based on. Their id field holds that
// item's number, not their own row: a generated row with id 12 takes its texts from row 12. Free
// rows carry -1 and are skipped.
void GameTables::RelinkGeneratedItems() {
    if (items.size() != size_t(kItemRowCount)) return;
    for (int i = kGeneratedItemFirst; i < kItemRowCount; ++i) {
        ItemData& r = items[size_t(i)];
        if (r.id < 0 || r.id >= kAuthoredItemCount) continue;
        const ItemData& base = items[size_t(r.id)];
        r.name = base.name;
        r.effectComment = base.effectComment;
        r.comment = base.comment;
        r.script = base.script;
    }
}

// id is the row number in items, not a position in the sorted index. A free row is returned too,
// so the caller has to look at its id field.
ItemData* GameTables::GetItemData(int id) {
    if (id < 0 || id >= kItemRowCount || items.size() != size_t(kItemRowCount)) return nullptr;
    return &items[size_t(id)];
}

int GameTables::HarvestMaterialIndex(int id) const {
    if (id < 0 || id >= static_cast<int>(harvestIndex.size())) return -1;
    return harvestIndex[size_t(id)];
}

// ---------------------------------------------------------------------------
// Mixing

int GameTables::LoadMixTable() {
    mix.clear();
    CSVBuffer t;
    if (!OpenTable(t, "text/mixitem2.csv")) return 0;
    static const char* const names[10] = {"No", "Item1", "Num1", "Item2", "Num2", "Item3", "Num3", "Item4", "Num4",
                                          "Cost"};
    int col[10];
    FindTableColumns(t, names, 10, col);
    TableSymbols sym(kIncCC);
    // Every recipe number gets an entry, zeroed at first; numbers the table does not list stay
    // that way. If a number is listed twice, the later row overwrites the earlier one.
    mix.assign(kMixEntryCount, MixEntry{});
    for (int row = 1; t.columns > 0 && row < t.rows; ++row) {
        const int no = t.GetInt(col[0], row);
        // A recipe number outside the table would write past it: skipped.
        if (no < 0 || no >= kMixEntryCount) continue;
        MixEntry& e = mix[size_t(no)];
        for (int k = 0; k < 4; ++k) {
            // Items and counts alternate behind the number: ingredient 0 uses column entries 1 and
            // 2, ingredient 3 uses 7 and 8.
            e.items[k] = sym.Cell(t, col[1 + k * 2], row);
            e.counts[k] = t.GetInt(col[2 + k * 2], row);
        }
        e.cost = t.GetInt(col[9], row);
    }
    t.Release();
    return 1;
}

const MixEntry* GameTables::GetMixEntry(int id) const {
    if (id < 0 || id >= static_cast<int>(mix.size())) return nullptr;
    return &mix[size_t(id)];
}

// ---------------------------------------------------------------------------
// Shops

int GameTables::LoadShops() {
    shops.clear();
    // The text form is read only when the compiled one is not there.
    std::vector<uint8_t> bytes;
    const std::string file = RootPath("text/shop.tbb");
    // A compiled file that is there but refused does not fall back to the text form: it is
    // reported and the shops stay empty.
    if (ReadWholeFile(file.c_str(), &bytes)) return Checked(ReadShopBinary(bytes.data(), bytes.size()), file);
    return LoadShopText(RootPath("text/shop.tbl").c_str());
}

// Expects the unpacked size in the first word and the packed block at offset 12. The shops are
// built in a local list and moved over at the end, so a fault halfway leaves no partial list
// behind.
int GameTables::ReadShopBinary(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const uint32_t unpacked = ReadU32LE(data);
    // Checked before the block is allocated: 4 bytes are the least that can hold the shop count,
    // and the upper limit keeps a damaged size from asking for any amount of memory.
    if (unpacked < 4 || unpacked > kLzMaxUnpacked) return 0;
    std::vector<uint8_t> block(unpacked, 0);
    size_t at = 12;
    if (!Unpack(data, size, at, block.data(), unpacked)) return 0;
    // Every count is checked against the bytes that are really there.
    size_t pos = 0;
    auto word = [&](int32_t& v) {
        if (pos + 4 > block.size()) return false;
        v = ReadI32LE(block.data() + pos);
        pos += 4;
        return true;
    };
    int32_t count = 0;
    // A shop takes at least 48 bytes: id, flags, a name of 32 and two counts. A block of 100 bytes
    // can therefore announce at most (100 - 4) / 48 = 2 shops.
    if (!word(count) || count < 0 || size_t(count) > (block.size() - 4) / 48) return 0;
    std::vector<ShopRecord> list;
    list.reserve(size_t(count));
    auto entries = [&](int32_t n, std::vector<ShopEntry>& out) {
        // An entry is ten words, 40 bytes. Dividing the remaining bytes instead of multiplying n
        // avoids an overflow, and because the room is proven here the results of word() below need
        // no check.
        if (n < 0 || size_t(n) > (block.size() - pos) / 40) return false;
        out.resize(size_t(n));
        for (ShopEntry& e : out) {
            int32_t w[10];
            for (int32_t& x : w) word(x);
            e.id = w[0];
            for (int k = 0; k < 4; ++k) {
                e.a[k] = w[1 + k * 2];
                e.b[k] = w[2 + k * 2];
            }
            e.last = w[9];
        }
        return true;
    };
    for (int32_t s = 0; s < count; ++s) {
        ShopRecord r{};
        int32_t itemCount = 0, recipeCount = 0;
        if (!word(r.id) || !word(r.flags) || pos + 32 > block.size()) return 0;
        std::memcpy(r.name, block.data() + pos, 32);
        r.name[31] = 0;
        pos += 32;
        if (!word(itemCount) || !word(recipeCount)) return 0;
        if (!entries(itemCount, r.items) || !entries(recipeCount, r.recipes)) return 0;
        list.push_back(std::move(r));
    }
    shops = std::move(list);
    return 1;
}

// Loads the text form, parses it and gives the source and the punctuation set back again, also
// when parsing fails. An empty path, as RootPath returns on failure, is not passed to LoadSource.
int GameTables::LoadShopText(const char* path) {
    ScrOperatorBase& ops = ScrText();
    int set = -1;
    ops.FindPunctSet("NORMAL", &set);
    const int32_t id = path[0] ? ops.LoadSource(path, set) : -1;
    const int result = id > 0 ? ReadShopText(id) : 0;
    if (id > 0) ops.Release(id, 0);
    if (set >= 0) ops.ReleasePunctSet(set);
    return result;
}

// Goes through the text twice: first to count the shops, then to build them. A shop runs from a
// SHOP line through its item lines, a line with -2, its recipe lines and a closing line with
// another negative number.
int GameTables::ReadShopText(int32_t id) {
    ScrOperatorBase& ops = ScrText();
    shops.clear();
    constexpr int kFields = 11, kFieldSize = 256;
    char storage[kFields][kFieldSize];
    char* fields[kFields];
    for (int k = 0; k < kFields; ++k) fields[k] = storage[k];
    // Reads line n into the fields: the field count (kFields or more reads as
    // kFields; the fields past it are empty), -1 past the end of the text.
    auto read = [&](int line) {
        if (!ops.SeekLine(id, line)) return -1;
        for (auto& s : storage) s[0] = 0;
        int n = ops.ReadLine(id, nullptr, line, 0, 1, kFieldSize, fields, kFields);
        // A line without fields may just be blank. It counts as the end only when the next line
        // cannot be reached either.
        if (n == 0 && !ops.SeekLine(id, line + 1)) return -1;
        if (n < 0) n = kFields;
        for (int k = n; k < kFields; ++k) storage[k][0] = 0;
        return n;
    };
    // Fields are numbered from 1 here, so value(1) reads storage[0]. It works on the line read
    // last.
    auto value = [&](int field) { return ops.GetInt(id, storage[field - 1], nullptr); };

    int count = 0;
    bool inside = false;
    for (int line = 2;; ++line) {
        const int n = read(line);
        if (n < 0) break;
        if (!storage[0][0]) continue;
        if (!inside) {
            // The counting pass must accept a SHOP line by the same rule as the pass below, which
            // needs at least 7 fields to have the name in storage[6].
            if (n >= 7 && std::strcmp(storage[0], "SHOP") == 0) {
                ++count;
                inside = true;
            }
        } else if (n >= 10 && value(1) == -1) {
            inside = false;
        }
    }
    if (count == 0) {
        plat::Alert("shoptbl hen Shop Naiyo.");
        return 0;
    }

    std::vector<ShopRecord> list;
    std::vector<ShopEntry> work[2];
    bool full[2] = {false, false};
    ShopRecord* shop = nullptr;
    int part = 0;  // 0 items, 1 recipes
    auto close = [&]() {
        if (!shop) return;
        // A shop closed without a -2 line is still in its item part, so its items are copied here;
        // otherwise they were stored at that line.
        if (part == 0) shop->items = work[0];
        shop->recipes = work[1];
        shop = nullptr;
    };
    for (int line = 2;; ++line) {
        const int n = read(line);
        if (n < 0) break;
        if (!storage[0][0]) continue;
        if (!shop) {
            if (n >= 7 && std::strcmp(storage[0], "SHOP") == 0 && static_cast<int>(list.size()) < count) {
                list.emplace_back();
                // Points into list, which may move its records when it grows. That is sound
                // because another record is added only while shop is null.
                shop = &list.back();
                shop->id = value(2);
                int flags = 0;
                // The three fields are compared as text: whatever is not exactly "0" sets its bit,
                // an empty field too. With "1", "0", "0" and the letters "AD" the flags become
                // 0x01 | 0x08 | 0x20 = 0x29.
                if (std::strcmp(storage[2], "0") != 0) flags |= 1;
                if (std::strcmp(storage[3], "0") != 0) flags |= 2;
                if (std::strcmp(storage[4], "0") != 0) flags |= 4;
                for (const char* c = storage[5]; *c; ++c) {
                    switch (*c) {
                    case 'A': flags |= 0x08; break;
                    case 'M': flags |= 0x10; break;
                    case 'D': flags |= 0x20; break;
                    case 'R': flags |= 0x40; break;
                    case 'E': flags |= 0x80; break;
                    default: break;
                    }
                }
                shop->flags = flags;
                CopyBounded(shop->name, sizeof shop->name, storage[6]);
                part = 0;
                work[0].clear();
                work[1].clear();
                full[0] = full[1] = false;
            }
            continue;
        }
        if (n < 10) continue;
        const int32_t v = value(1);
        if (v >= 0) {
            ShopEntry e{};
            e.id = v;
            for (int k = 0; k < 4; ++k) {
                e.a[k] = value(2 + k * 2);
                e.b[k] = value(3 + k * 2);
            }
            if (part == 0) {
                e.last = value(10);
            } else {
                // The first letter of a recipe line's tenth field gives the same bit as that
                // letter in the shop's flags, so "D" is 32, the 0x20 above. Item lines hold a
                // number there instead.
                switch (storage[9][0]) {
                case 'A': e.last = 8; break;
                case 'D': e.last = 32; break;
                case 'E': e.last = 128; break;
                case 'M': e.last = 16; break;
                case 'R': e.last = 64; break;
                default: e.last = 0; break;
                }
            }
            // The work lists hold 512 entries (the design's buffers would
            // overrun): the surplus is dropped, and said once a list on the
            // error stream, as the lines themselves are valid.
            if (work[part].size() < size_t(kShopWorkEntries))
                work[part].push_back(e);
            else if (!full[part]) {
                full[part] = true;
                std::fprintf(stderr, "shop table: shop %d: %s list over %d entries; the rest are passed over\n",
                             shop->id, part == 0 ? "item" : "recipe", kShopWorkEntries);
            }
        } else if (v == -2 && part == 0) {
            // Ends the item part. Later entries go to the recipes, and a further -2 line changes
            // nothing.
            shop->items = work[0];
            part = 1;
        } else if (v != -2) {
            close();
        }
    }
    shops = std::move(list);
    return 1;
}

const ShopRecord* GameTables::FindShop(int32_t id) const {
    for (const ShopRecord& s : shops)
        if (s.id == id) return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Status

const char* const kStatusTableColumns[61] = {
    "CHRID",     "HPMIN",       "HPMAX",       "STRMIN",      "STRMAX",      "DEFMIN",      "DEFMAX",
    "EXPMIN",    "EXPMAX",      "TGSPD",       "ASPD",        "SSPD",        "RSPD",        "WALK_MUL",
    "RUN_MUL",   "COLLR",       "SHADOWSIZE",  "WEIGHT",      "DRANGE",      "LRANGE",      "DANGLE",
    "LANGLE",    "AREAOVER",    "LVREVISION",  "STUNPIYOREG", "PIYOSUBNORM", "PIYOSUBSTUN", "DEADEFX",
    "WEAKEFX",   "ACSTARTTIME", "ACENDTIME",   "LCOUNT",      "STUN-DEF",    "ATTR1VALUE",  "ATTR2VALUE",
    "ATTR3VALUE", "ATTR4VALUE", "ATTR5VALUE",  "ATTR6VALUE",  "ITEM",        "ITEM%",       "ITEM_RARE",
    "ITEM_RARE%", "ITEM_RARE2", "ITEM_RARE2%", "NAME",        "DEADEFFNODE", "LV",          "SIZE",
    "DEADJUMP",  "ITEM_MIN",    "ITEM_MAX",    "ACENDDISAPPEAR", "ATTR1",    "ATTR2",       "ATTR3",
    "ATTR4",     "ATTR5",       "ATTR6",       "SAI",         "GOLD"};

// BuildStatus copies the texts into the rows, so the cell table can be released at once, unlike
// the one behind the items.
int GameTables::LoadStatus() {
    status.clear();
    CSVBuffer t;
    if (!OpenTable(t, "text/status.csv")) return 0;
    BuildStatus(t);
    t.Release();
    return 1;
}

void GameTables::BuildStatus(const CSVBuffer& t) {
    status.clear();
    // Rows without cells cost nothing in the file; they are not status rows.
    if (t.columns <= 0) return;
    int col[61];
    FindTableColumns(t, kStatusTableColumns, 61, col);
    TableSymbols sym(kIncCC);
    // Narrower than IsCommentRow: a row whose first cell is empty still counts as a status row
    // here.
    auto comment = [&](int row) {
        const char* c = t.GetCell(0, row);
        return c && c[0] == '/';
    };
    int count = 0;
    // Counts with the same test as the loop below. If the two differed, n would run past the rows
    // set up here.
    for (int row = 1; row < t.rows; ++row) count += comment(row) ? 0 : 1;
    status.assign(size_t(count), StatusRow{});
    size_t n = 0;
    for (int row = 1; row < t.rows; ++row) {
        if (comment(row)) continue;
        StatusRow& s = status[n++];
        int c = 0;
        auto F = [&]() { return t.GetFloat(col[c++], row); };
        auto I = [&]() { return t.GetInt(col[c++], row); };
        auto S = [&]() { return sym.Cell(t, col[c++], row); };
        s.chrId = S();
        float* floats[] = {&s.hpMin,      &s.hpMax,      &s.strMin,     &s.strMax,       &s.defMin,
                           &s.defMax,     &s.expMin,     &s.expMax,     &s.maxSpeed,     &s.accel,
                           &s.decel,      &s.turnFactor, &s.walkMul,    &s.runMul,       &s.collisionRadius,
                           &s.shadowSize, &s.weight,     &s.dRange,     &s.lRange,       &s.dAngle,
                           &s.lAngle,     &s.areaOver,   &s.lvRevision};
        for (float* f : floats) *f = F();
        s.stunPiyoReg = I();
        s.piyoSubNorm = I();
        s.piyoSubStun = I();
        s.deadEfx = S();
        s.weakEfx = S();
        s.acStartTime = F();
        s.acEndTime = F();
        s.lCount = static_cast<int16_t>(I());
        s.stunDef = static_cast<int16_t>(I());
        for (int8_t& a : s.attrValues) a = static_cast<int8_t>(S());
        int16_t* drops[] = {&s.item, &s.itemRate, &s.itemRare, &s.itemRareRate, &s.itemRare2, &s.itemRare2Rate};
        for (int16_t* d : drops) *d = static_cast<int16_t>(S());
        // Reads entry 0 again without moving the cursor: chrId holds the symbol's number, this its
        // text, which FindStatusRowByName compares.
        CopyBounded(s.chrIdText, sizeof s.chrIdText, t.GetCell(col[0], row));
        CopyBounded(s.name, sizeof s.name, t.GetCell(col[c++], row));
        CopyBounded(s.deadEffNode, sizeof s.deadEffNode, t.GetCell(col[c++], row));
        s.lv = static_cast<int8_t>(I());
        s.size = static_cast<int8_t>(I());
        s.deadJump = static_cast<int8_t>(S());
        s.itemMin = static_cast<int8_t>(S());
        s.itemMax = static_cast<int8_t>(S());
        s.acEndDisappear = static_cast<int8_t>(I());
        for (int8_t& a : s.attrs) a = static_cast<int8_t>(S());
        CopyBounded(s.sai, sizeof s.sai, t.GetCell(col[c++], row));
        s.gold = I();
    }
}

const StatusRow* GameTables::FindStatusRow(int32_t id) const {
    for (const StatusRow& s : status)
        if (s.chrId == id) return &s;
    return nullptr;
}

// Finds a row by the text of its id cell, not by the name field, and takes upper and lower case as
// equal. Of several matching rows the first wins.
const StatusRow* GameTables::FindStatusRowByName(const char* text) const {
    if (!text) return nullptr;
    for (const StatusRow& s : status)
        if (strcasecmp(s.chrIdText, text) == 0) return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tables without header

int GameTables::LoadMapNames() {
    mapNames.clear();
    if (!OpenTable(mapNameTable, "text/mapname.csv")) return 0;
    TableSymbols sym(kIncCC3);
    // Starts at row 0, as this table has no header row to skip.
    for (int row = 0; row < mapNameTable.rows; ++row) {
        if (IsCommentRow(mapNameTable, row)) continue;
        // Name and place point into mapNameTable, which is why it is a member and is not released
        // after loading.
        mapNames.push_back({sym.Cell(mapNameTable, 0, row), mapNameTable.GetCell(1, row), mapNameTable.GetCell(2, row)});
    }
    return 1;
}

const char* GameTables::GetMapName(int32_t id) const {
    for (const MapNameEntry& e : mapNames)
        if (e.id == id) return e.name;
    return nullptr;
}

const char* GameTables::GetMapText(int32_t id) const {
    for (const MapNameEntry& e : mapNames)
        if (e.id == id) return e.place;
    return nullptr;
}

int GameTables::LoadItemPoints() {
    itemPoints.clear();
    CSVBuffer t;
    if (!OpenTable(t, "text/itempt.csv")) return 0;
    TableSymbols sym(kIncCC3);
    int rows = 0;
    for (int row = 0; row < t.rows; ++row) rows += IsCommentRow(t, row) ? 0 : 1;
    // At least kItemPointMinRows rows are set up, even for a short table. Numbers that no line
    // names stay zeroed, and GetItemPoint answers them like other rows.
    itemPoints.assign(size_t(std::max(rows, kItemPointMinRows)), ItemPointRow{});
    for (int row = 0; row < t.rows; ++row) {
        if (IsCommentRow(t, row)) continue;
        // The first cell, not the line's position, decides which row is filled, so lines may come
        // in any order. A number given twice keeps the later line.
        const int32_t at = sym.Cell(t, 0, row);
        // An index outside the room would write past it: skipped.
        if (at < 0 || size_t(at) >= itemPoints.size()) continue;
        ItemPointRow& r = itemPoints[size_t(at)];
        r.value4 = sym.Cell(t, 4, row);
        r.value5 = sym.Cell(t, 5, row);
        r.value1 = static_cast<int16_t>(sym.Cell(t, 1, row));
        r.value6 = static_cast<int16_t>(sym.Cell(t, 6, row));
        r.value2 = static_cast<uint8_t>(sym.Cell(t, 2, row));
        r.value3 = static_cast<uint8_t>(sym.Cell(t, 3, row));
        r.value7 = static_cast<uint8_t>(sym.Cell(t, 7, row));
    }
    t.Release();
    return 1;
}

const ItemPointRow* GameTables::GetItemPoint(uint32_t n) const {
    // A point number past the count answers row 0; only an empty table answers nothing.
    if (itemPoints.empty()) return nullptr;
    // The top byte is ignored, so 0x01000003 asks for row 3.
    const uint32_t i = n & 0xFFFFFFu;
    return &itemPoints[i < itemPoints.size() ? i : 0];
}

// Frees the models along with the rows. A model must be freed by the counterpart of what loaded
// it: without modelFree it is treated as a CObj, so a modelLoader that returns something else
// needs a modelFree of its own.
void GameTables::FreeMap3DCon() {
    for (Map3DConRow& r : map3dcon)
        if (r.model) {
            if (modelFree)
                modelFree(r.model);
            else
                DeleteObj(static_cast<CObj*>(r.model));
        }
    map3dcon.clear();
}

int GameTables::LoadMap3DCon() {
    // Clearing the rows alone would lose the models they own, so an earlier load is freed before
    // the table is read again.
    FreeMap3DCon();
    CSVBuffer t;
    if (!OpenTable(t, "text/map3dcon.csv")) return 0;
    TableSymbols sym(kIncCC);
    for (int row = 0; row < t.rows; ++row) {
        if (IsCommentRow(t, row)) continue;
        Map3DConRow r{};
        r.id = sym.Cell(t, 0, row);
        const char* path = t.GetCell(2, row);
        // A row without a path, or with one that yields no root path, is still added with a null
        // model, so its values can be found by id.
        if (path && path[0]) {
            const std::string full = RootPath(path);
            if (!full.empty()) r.model = (modelLoader ? modelLoader : LoadModelFile)(full.c_str());
        }
        for (int k = 0; k < 4; ++k) r.values[k] = t.GetFloat(3 + k, row);
        r.value7 = t.GetFloat(7, row);
        r.objectValue = sym.Cell(t, 1, row);
        map3dcon.push_back(r);
    }
    t.Release();
    return 1;
}

const Map3DConRow* GameTables::FindMap3DCon(int32_t id) const {
    for (const Map3DConRow& r : map3dcon)
        if (r.id == id) return &r;
    return nullptr;
}

// Answers 0 for an unknown id, which the caller cannot tell from a row whose value is 0.
int32_t GameTables::GetMap3DConObject(int32_t id) const {
    const Map3DConRow* r = FindMap3DCon(id);
    return r ? r->objectValue : 0;
}

int GameTables::LoadInvTable() {
    invLists.clear();
    CSVBuffer t;
    if (!OpenTable(t, "text/invtable.csv")) return 0;
    TableSymbols sym(kIncCC);
    for (int row = 0; row < t.rows; ++row) {
        if (IsCommentRow(t, row)) continue;
        InvListEntry e{};
        CopyBounded(e.name, sizeof e.name, t.GetCell(0, row));
        for (int c = 1; c < t.columns; ++c) {
            const char* cell = t.GetCell(c, row);
            // The list ends at its first empty cell: with the cells "A", "B", "", "C" behind the
            // name, only the first two are taken.
            if (!cell || !cell[0]) break;
            e.items.push_back(sym.Int(cell));
        }
        invLists.push_back(std::move(e));
    }
    t.Release();
    return 1;
}

// Case matters here, unlike in FindStatusRowByName. The name is compared as stored, cut to the
// size of its field.
const InvListEntry* GameTables::FindInvList(const char* name) const {
    if (!name) return nullptr;
    for (const InvListEntry& e : invLists)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

// index is the position in the table, not the record's id. Before a successful load the list is
// empty and every index gives null.
const SkillRecord* GameTables::SkillAt(int index) const {
    if (index < 0 || index >= static_cast<int>(skills.size())) return nullptr;
    return &skills[size_t(index)];
}

const uint8_t* GameTables::EquipRecord(int index) const {
    if (index < 0 || index >= equipCount) return nullptr;
    return equip.data() + size_t(index) * kEquipRecordSize;
}

// Counts the records in use. skills.size() would not do, since a load sets up kSkillCount records
// and those with id 0 are not counted.
int GameTables::SkillCount() const {
    int n = 0;
    for (const SkillRecord& r : skills) n += r.id != 0 ? 1 : 0;
    return n;
}

int GameTables::Map3DModelCount() const {
    int n = 0;
    for (const Map3DConRow& r : map3dcon) n += r.model ? 1 : 0;
    return n;
}

// Answers an empty text instead of null for an unknown key, so the result can be used directly.
// Otherwise the pointer belongs to the list and ends with its entry.
const char* GameTables::TextByKey(const std::vector<KeyedText>& list, int32_t key) {
    for (const KeyedText& e : list)
        if (e.key == key) return e.text.c_str();
    return "";
}
