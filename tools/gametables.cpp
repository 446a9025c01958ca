// Loads a data folder's game tables as the game does at set-up and writes
// them readable: text on standard output, and optionally one table drawn as
// a PNG page.
//   gametables [--table NAME] [--png OUT.png] DIR
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/toolargs.h"
#include "app/dotfont.h"
#include "app/startcheck.h"
#include "core/filesystem.h"
#include "core/pack.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/puzzletable.h"
#include "libmisc/libcpu.h"
#include "menu/diarytables.h"
#include "menu/menulayout.h"
#include "platform/png_writer.h"
#include "scr/scroperator.h"

namespace {

const char* const kTableNames[] = {"equip", "skills", "party", "items",  "mix",    "shops",  "status",
                                   "maps",  "itempt", "map3d", "inv",    "puzzle", "diary", "menus"};

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: gametables [--table NAME] [--png OUT.png] DIR\n"
                 "  Loads the game tables of the data folder DIR (loose files or data.lst/data.psa)\n"
                 "  and prints them. --table prints one table; --png draws it (or the item table)\n"
                 "  as a page of text. Tables: equip skills party items mix shops status maps\n"
                 "  itempt map3d inv puzzle diary menus.\n");
}

// Filled by NoModel in the order of the requests and read by the map3d branch of Lines.
std::vector<std::string> g_models;
// Installed as tables.modelLoader; it keeps the path and returns null in place of a model.
void* NoModel(const char* path) {
    // Models need a device; the path is shown instead.
    g_models.push_back(path);
    return nullptr;
}

// The attribute lets the compiler check each call's arguments against its format string. It sits
// on a separate declaration because GCC does not accept it there on a definition.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf stops at 511 characters and the terminator, so a longer row is cut and cannot
    // overrun buf. That also holds for text passed in through %s, such as a long list of ids.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Passing null to %s is undefined, so optional text goes through here and prints as a dash. An
// empty string stays empty.
const char* Or(const char* s) { return s ? s : "-"; }

// Returns the rows of one table with a heading as the first line, which WritePage draws in its own
// colour. An unknown name gives an empty list, so each name in kTableNames needs a branch here.
std::vector<std::string> Lines(const std::string& name, GameTables& t, const PuzzleTable& p, const DiaryTables& d,
                               const MenuLayout& menus) {
    std::vector<std::string> out;
    auto add = [&](std::string s) { out.push_back(std::move(s)); };
    if (name == "equip") {
        add(Format("equipment models: %d records", t.equipCount));
        for (int i = 0; i < t.equipCount; ++i) {
            std::string hex;
            const uint8_t* r = t.EquipRecord(i);
            // Just the first 16 bytes are shown, three characters each, hence the dots after the
            // 48 characters of hex.
            for (int k = 0; k < 16; ++k) hex += Format("%02X ", r[k]);
            add(Format("  %3d: %s...", i, hex.c_str()));
        }
    } else if (name == "skills") {
        add(Format("skills: %d of %zu records", t.SkillCount(), t.skills.size()));
        // Records with id 0 are left out. %-20.32s pads the name to 20 columns and reads at most
        // 32 characters, so a name that fills 32 bytes without a terminator still prints
        // correctly.
        for (const SkillRecord& s : t.skills)
            if (s.id)
                add(Format("  %3d %-20.32s sp %3d icon %3d forms %d/%d", s.id, s.name, s.spCost, s.icon, s.level2Form,
                           s.level3Form));
    } else if (name == "party") {
        add(Format("party (end word %d)", t.partyEnd));
        for (const PartyEntry& e : t.party)
            if (e.name[0]) add(Format("  %-12s %-10s %-12s %s", e.name, e.charName, e.className, e.motionSet));
        // Names and paths are parallel arrays: index i in one belongs to index i in the other. The
        // paths set the bound, so the names must reach at least as far.
        for (size_t i = 0; i < t.motionScriptPaths.size(); ++i)
            add(Format("  motion script %s (%s)", t.systemMotionNames[i].c_str(), t.motionScriptPaths[i].c_str()));
    } else if (name == "items") {
        add(Format("items: %d authored rows, %d harvest materials", t.itemRowsLoaded, t.harvestCount));
        for (int id = 0; id < t.itemRowsLoaded; ++id) {
            const ItemData* r = t.GetItemData(id);
            // Rows the table leaves empty are no item.
            if (!r->kind && !r->cost && !(r->name && r->name[0])) continue;
            // Optional parts collect here so that a plain item stays one short row. An attribute
            // of type 3 with value 10 adds " attr 3=10", and slots of type 0 add nothing.
            std::string extra;
            for (int a = 0; a < 6; ++a)
                if (r->attrs[a].type) extra += Format(" attr %d=%d", r->attrs[a].type, r->attrs[a].value);
            // A negative index means that the item is no harvest material.
            if (t.HarvestMaterialIndex(id) >= 0) extra += Format(" harvest #%d", t.HarvestMaterialIndex(id));
            if (r->script && r->script[0]) extra += Format(" script %s", r->script);
            add(Format("  %4d %-18s kind %3d cost %5d str %3d def %3d icon %3d sort %3d%s", id, Or(r->name), r->kind,
                       r->cost, r->strBase, r->defBase, r->icon, r->sort, extra.c_str()));
        }
    } else if (name == "mix") {
        add("mixing recipes");
        for (size_t id = 0; id < t.mix.size(); ++id) {
            const MixEntry& e = t.mix[id];
            // A recipe is identified by its index, so unused slots are passed over without
            // renumbering the rest. A cost or a first ingredient is enough to count as used.
            if (e.cost || e.items[0])
                add(Format("  %4zu <- %d x%d, %d x%d, %d x%d, %d x%d cost %d", id, e.items[0], e.counts[0], e.items[1],
                           e.counts[1], e.items[2], e.counts[2], e.items[3], e.counts[3], e.cost));
        }
    } else if (name == "shops") {
        add(Format("shops: %zu", t.shops.size()));
        for (const ShopRecord& s : t.shops) {
            add(Format("  %3d %-20s flags %02X, %zu items, %zu recipes", s.id, s.name, s.flags, s.items.size(),
                       s.recipes.size()));
            for (const ShopEntry& e : s.items) add(Format("      item %d", e.id));
            for (const ShopEntry& e : s.recipes)
                add(Format("      recipe %d <- %d x%d, %d x%d", e.id, e.a[0], e.b[0], e.a[1], e.b[1]));
        }
    } else if (name == "status") {
        add(Format("status rows: %zu", t.status.size()));
        for (const StatusRow& s : t.status)
            add(Format("  %-10s %8d %-14s lv %2d hp %.0f-%.0f str %.0f def %.0f gold %d", s.chrIdText, s.chrId, s.name,
                       s.lv, s.hpMin, s.hpMax, s.strMin, s.defMin, s.gold));
    } else if (name == "maps") {
        add(Format("map names: %zu", t.mapNames.size()));
        for (const MapNameEntry& e : t.mapNames) add(Format("  %4d %-20s %s", e.id, Or(e.name), Or(e.place)));
    } else if (name == "itempt") {
        add(Format("harvest points: room for %zu", t.itemPoints.size()));
        for (size_t i = 0; i < t.itemPoints.size(); ++i) {
            const ItemPointRow& r = t.itemPoints[i];
            // The list is sized for its room and not its content, so a row with values 1, 4 and 5
            // all zero counts as unused. The printed i is still the row's place in the list.
            if (r.value1 || r.value4 || r.value5)
                add(Format("  %3zu: %d %u %u %d %d %d %u", i, r.value1, r.value2, r.value3, r.value4, r.value5, r.value6,
                           r.value7));
        }
    } else if (name == "map3d") {
        add(Format("3D map pieces: %zu", t.map3dcon.size()));
        for (const Map3DConRow& r : t.map3dcon)
            add(Format("  %4d object %d at %.1f %.1f %.1f %.1f scale %.2f", r.id, r.objectValue, r.values[0], r.values[1],
                       r.values[2], r.values[3], r.value7));
        // These paths were gathered by the loader callback and not taken from the rows, so they
        // follow the whole list instead of standing beside a piece.
        for (const std::string& m : g_models) add("  model " + m);
    } else if (name == "inv") {
        add(Format("item lists: %zu", t.invLists.size()));
        for (const InvListEntry& e : t.invLists) {
            std::string ids;
            for (int32_t v : e.items) ids += Format(" %d", v);
            add(Format("  %-12s%s", e.name, ids.c_str()));
        }
    } else if (name == "puzzle") {
        add(Format("puzzles: %d, %d pieces", p.infoCount, p.pieceCount));
        for (int32_t i = 0; i < p.infoCount; ++i) {
            const PuzzleInfo& info = p.infos[i];
            // A puzzle holds an offset for its name, which is looked up through the table; a null
            // result prints as a dash.
            add(Format("  %3d %-12s type %d, %d pieces from %d, flag %d, options %02X", info.id,
                       Or(GetPuzzleName(p, info.nameOffset)), info.type, info.pieceCount, info.firstPiece,
                       info.resultFlag, info.options));
        }
    } else if (name == "diary") {
        add(Format("stories %d, quests %d, monsters %d, materials %d, manual %d, records %d, memories %d", d.storyCount,
                   d.questCount, d.monsterCount, d.materialCount, d.manualCount, d.recordCount, d.memoryCount));
        for (const StoryEntry& s : d.stories) add(Format("  story %d %s: %d lines", s.id, s.name, s.messageCount));
        for (const QuestEntry& q : d.quests)
            add(Format("  quest %s (flag %d, from %s): %d brief lines, %d states", q.name, q.stateFlag, q.client,
                       q.briefCount, q.messageCount));
        for (const MonsterLibEntry& m : d.monsterLib) add(Format("  monster %d %s", m.id, m.name));
        for (const MaterialLibEntry& m : d.materialLib) add(Format("  material %d %s", m.id, m.name));
    } else if (name == "menus") {
        static const char* const kinds[] = {"?", "image", "submenu", "button", "selectbutton", "window", "text", "belt"};
        add(Format("menu layout: %d textures, %d windows", menus.textureCount, menus.windowCount));
        for (const MenuWindowRecord& w : menus.windows) {
            add(Format("  %-16s class %2d, %d elements", w.name, w.classId, w.elementCount));
            // kinds has eight entries, so the mask keeps the index in 0 to 7 whatever the record
            // holds; a kind of 9 would print as "image".
            for (const MenuElementRecord& e : w.elements)
                add(Format("      %-12s %-12s at %.0f,%.0f size %.0fx%.0f", kinds[e.kind & 7], e.name, e.x, e.y,
                           e.width, e.height));
        }
    }
    return out;
}

// Draws the lines with the dot face on a dark page.
bool WritePage(const std::string& path, const std::vector<std::string>& lines) {
    // A 5 by 7 glyph sits in a cell of 6 by 10 dots, which leaves one dot between characters and
    // three between lines. At scale 2 a cell is 12 by 20 pixels.
    constexpr int kScale = 2, kCell = 6 * kScale, kLine = 10 * kScale, kMargin = 12;
    // The width follows the longest line but stays between 20 and 100 characters, and the height
    // stops at 80 lines. The largest page is 24 + 100 * 12 = 1224 by 24 + 80 * 20 = 1624 pixels.
    // The drawing loops use the same limits, which keeps their writes inside px.
    size_t columns = 20;
    for (const std::string& l : lines) columns = std::max(columns, l.size());
    columns = std::min<size_t>(columns, 100);
    const int w = kMargin * 2 + static_cast<int>(columns) * kCell;
    const int h = kMargin * 2 + static_cast<int>(std::min<size_t>(lines.size(), 80)) * kLine;
    std::vector<uint32_t> px(size_t(w) * h, 0xFF182028u);
    for (size_t n = 0; n < lines.size() && n < 80; ++n) {
        const uint32_t colour = n == 0 ? 0xFFFFD060u : 0xFFE0E8F0u;
        for (size_t i = 0; i < lines[n].size() && i < columns; ++i) {
            const uint8_t* rows = DotGlyphRows(lines[n][i]);
            // A character without a glyph leaves its cell blank but still takes up its column.
            if (!rows) continue;
            const int x0 = kMargin + static_cast<int>(i) * kCell, y0 = kMargin + static_cast<int>(n) * kLine;
            // Each glyph row is a five-bit mask with the leftmost dot in bit 4, so 0x11 lights
            // columns 0 and 4. A lit dot becomes a block of kScale by kScale pixels.
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (rows[r] & (0x10 >> c))
                        for (int dy = 0; dy < kScale; ++dy)
                            for (int dx = 0; dx < kScale; ++dx)
                                px[size_t(y0 + r * kScale + dy) * w + size_t(x0 + c * kScale + dx)] = colour;
        }
    }
    std::string error;
    if (!plat::WritePng(path, uint32_t(w), uint32_t(h), px.data(), false, &error)) {
        std::fprintf(stderr, "gametables: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, only, png;
    // An option without its value fails the second test and, as it starts with a dash, the third,
    // so it ends as a bad argument. A second folder ends there too.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if ((a == "--table" || a == "--png") && i + 1 < argc) {
            (a == "--table" ? only : png) = argv[++i];
        } else if (dir.empty() && !a.empty() && a[0] != '-') {
            dir = a;
        } else {
            BadArgument("gametables", a);
            Usage(stderr);
            return 2;
        }
    }
    bool known = only.empty();
    // The comparison is by content, since only is a std::string. No --table at all counts as known
    // and means the full listing.
    for (const char* n : kTableNames) known |= only == n;
    if (dir.empty() || !known) {
        Usage(stderr);
        return 2;
    }
    // An empty or wrong folder is said in one line, not printed as empty tables.
    if (const std::string problem = DataFolderProblem(dir, "gametables"); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    CoreSystemInit();
    FileSystemInit();
    FileSysBuffersInit();
    const std::string list = dir + "/data.lst", pack = dir + "/data.psa";
    // True only when both files exist and the archive opened. Otherwise loading goes on without
    // the pack, and the end of main uses the same flag to decide whether there is one to close.
    const bool packed = std::filesystem::exists(list) && std::filesystem::exists(pack) &&
                        OpenPackArchive(list.c_str(), pack.c_str()) == 1;
    Game().SetDataRoot(dir.c_str());
    ScrText().InitNormalPunct();

    GameTables tables;
    // Set before LoadAll, so that model requests made during loading reach NoModel.
    tables.modelLoader = NoModel;
    tables.LoadAll();
    PuzzleTable puzzles;
    InitPuzzleTable(puzzles, (dir + "/text/puzzle.dat").c_str());
    DiaryTables diary;
    InitDiaryTables(diary);
    // Takes the game tables as input, so it has to follow LoadAll.
    LoadDiaryTables(diary, tables);
    // Textures are not loaded without a device: every slot reads as loaded.
    MenuLayout menus;
    menus.loadTexture = [](const char*) { return 0; };
    LoadMenuLayout(menus, (dir + "/text/menudef.csv").c_str(), nullptr, nullptr);

    std::printf("gametables: %s%s\n", dir.c_str(), packed ? " (pack)" : "");
    for (const char* n : kTableNames) {
        if (!only.empty() && only != n) continue;
        for (const std::string& l : Lines(n, tables, puzzles, diary, menus)) std::printf("%s\n", l.c_str());
    }
    int rc = 0;
    // The page shows a single table, the items when none was named, while the text above covers
    // every table. A page that cannot be written sets the exit code to 1, but the clean-up below
    // still runs.
    if (!png.empty() && !WritePage(png, Lines(only.empty() ? "items" : only, tables, puzzles, diary, menus))) rc = 1;

    // No real texture was loaded, so the slots are emptied first and ReleaseMenuLayout finds none
    // to give back.
    menus.textureSlots.clear();
    ReleaseMenuLayout(menus);
    ReleaseDiaryTables(diary);
    ReleasePuzzleTable(puzzles);
    tables.Release();
    ScrText().ReleaseAll();
    if (packed) ClosePackArchive();
    FileSystemEnd();
    return rc;
}
