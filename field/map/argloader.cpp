#include "field/map/argloader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "actor/motion/motionscr.h"
#include "app/game.h"
#include "core/path.h"
#include "core/safefile.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/mapscene.h"
#include "field/map/argread.h"
#include "field/map/groupplace.h"
#include "libmisc/libcpu.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "scr/scroperator.h"

namespace {

// The sections in the order the load processes them.
enum ArgSection : int {
    kScrInclude,
    kMap,
    kMapSet,
    kPortal,
    kZPlane,
    kShadowBound,
    kFogSet,
    kNodeSet,
    kAreaFlag,
    kBgm,
    kMotionInclude,
    kBreakObj,
    kDarkZone,
    kFootSE,
    kRandomSet,
    kRandomPop,
    kArrangement,
    kInitScript,
    kSectionCount
};

constexpr const char* kSectionNames[kSectionCount] = {
    "[SCR_INCLUDE]", "[MAP]",       "[MAP_SET]",        "[PORTAL]",    "[ZPLANE]",   "[SHADOW_BOUND]",
    "[FOGSET]",      "[NODESET]",   "[AREA_FLAG]",      "[BGM]",       "[MOTION_INCLUDE]", "[BREAK_OBJ]",
    "[DARK_ZONE]",   "[FOOTSE]",    "[RANDOM_SET]",     "[RANDOM_POP]", "[ARRANGEMENT]", "[INIT_SCRIPT]"};

struct SectionIndex {
    const char* start[kSectionCount] = {};
    int32_t count[kSectionCount] = {};
    const char* mapSetEnd = nullptr;
    int32_t bodyFields[kSectionCount] = {};  // the fields of a section's last body
    int32_t fieldsToEnd[kSectionCount] = {};  // the fields from its body's start to the text's end
    int strayFields = 0;  // fields before the first header: in no section, passed over
    // Headers of no section, ignored with their bodies: the first one and how many.
    std::string unknownHeader;
    int unknownHeaders = 0;
};

// Sections the load reads a fixed number of fields from with free reads
// (the fields it uses). A body holding fewer reads on into what follows it,
// the next header included, as the grammar says; a read that the text ends
// before would fill its missing fields with nothing the file says (a far
// plane of 0, a fog of black at distance 0): such a section takes its absent
// form. Neither is damage.
struct FieldNeed {
    ArgSection section;
    int fields;
};
constexpr FieldNeed kFieldNeeds[] = {{kMap, 5},    {kPortal, 6},    {kZPlane, 2},    {kFogSet, 20}, {kBgm, 1},
                                     {kDarkZone, 3}, {kFootSE, 1}, {kRandomSet, 12}, {kInitScript, 1}};

int FieldsNeeded(ArgSection section) {
    for (const FieldNeed& n : kFieldNeeds)
        if (n.section == section) return n.fields;
    return 0;
}

// The body of a section present in the file, or null when the section is
// absent or the text ends before its read does (read as absent).
const char* SectionBody(const SectionIndex& index, ArgSection section) {
    const char* p = index.start[section];
    return p && index.fieldsToEnd[section] >= FieldsNeeded(section) ? p : nullptr;
}

// What the file holds that its grammar reads without fault but that a map's
// maker may want to know of (a misspelt header loses its section; fields
// before the first header belong to none), said on one line.
std::string ReadingNotes(const SectionIndex& index) {
    std::string notes;
    auto add = [&](const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; };
    if (index.unknownHeaders > 0)
        add(index.unknownHeader + " ignored with its body (" + std::to_string(index.unknownHeaders) + " header" +
            (index.unknownHeaders == 1 ? "" : "s") + " of no known section)");
    if (index.strayFields > 0)
        add(std::to_string(index.strayFields) + " field" + (index.strayFields == 1 ? "" : "s") +
            " before the first header passed over");
    for (const FieldNeed& n : kFieldNeeds) {
        const int held = index.bodyFields[n.section];
        if (!index.start[n.section] || held >= n.fields) continue;
        add(std::string(kSectionNames[n.section]) + " holds " + std::to_string(held) + " of the " +
            std::to_string(n.fields) + " fields it reads" +
            (SectionBody(index, n.section) ? ", read on into what follows" : " and the text ends: read as absent"));
    }
    return notes;
}

int FindSection(const char* header) {
    for (int i = 0; i < kSectionCount; ++i)
        if (std::strcmp(header, kSectionNames[i]) == 0) return i;
    return -1;
}

// One free read over the whole text: where each section's body starts and
// how many fields the counted sections hold.
SectionIndex IndexSections(const ArgReader& r) {
    SectionIndex index;
    char field[kArgKeywordSize];
    int current = -1;
    bool seenHeader = false;
    int32_t total = 0;
    int32_t fieldsBefore[kSectionCount] = {};
    const char* pos = r.text;
    while (pos && pos < r.end) {
        const char* next = r.FreeRead(pos, nullptr, field, sizeof field, 1);
        // An empty field ("") is a field; only the end of the text stops.
        if (!field[0] && !next) break;
        const char* fieldEnd = next ? next : r.end;
        ++total;
        if (field[0] == '[') {
            seenHeader = true;
            current = FindSection(field);
            if (current < 0 && index.unknownHeaders++ == 0) index.unknownHeader = field;
            if (current >= 0) {
                index.start[current] = fieldEnd;
                index.bodyFields[current] = 0;
                fieldsBefore[current] = total;
                // A repeated header: these restart, [BREAK_OBJ] and [NODESET] add up.
                if (current == kScrInclude || current == kMotionInclude || current == kAreaFlag)
                    index.count[current] = 0;
                if (current == kMapSet) index.mapSetEnd = fieldEnd;
            }
        } else if (current >= 0) {
            ++index.count[current];
            ++index.bodyFields[current];
            if (current == kMapSet) index.mapSetEnd = fieldEnd;
        } else if (!seenHeader && field[0]) {
            ++index.strayFields;
        }
        pos = next;
    }
    for (int i = 0; i < kSectionCount; ++i)
        if (index.start[i]) index.fieldsToEnd[i] = total - fieldsBefore[i];
    return index;
}

// The punctuation lists a text was split with, end to end.
std::vector<std::string> PunctLists(const ScrOperatorBase& ops, int set) {
    std::vector<std::string> out;
    const ScrPunctSet* p = ops.PunctSet(set);
    if (!p) return out;
    for (const auto* list : {&p->separators, &p->ignores, &p->openers, &p->closers, &p->words}) {
        out.insert(out.end(), list->begin(), list->end());
        out.emplace_back("\n");  // list boundary
    }
    out.push_back(std::to_string(p->strippedCount));
    return out;
}

SectionIndex Rebased(SectionIndex index, const char* from, const char* to) {
    auto move = [&](const char*& p) {
        if (p) p = to + (p - from);
    };
    for (const char*& p : index.start) move(p);
    move(index.mapSetEnd);
    return index;
}

// The scene record's first model (null without a scene).
CObj* SceneModelArgloader(GameMain& gm) { return gm.sceneRecord.mainModel; }

void CopyName(char* to, const char* from, size_t size) { CopyText(to, from ? from : "", size); }

void FreeNames(char (*&names)[ArgLoader::kNameSize]) {
    if (names) FreeRegistered(names);
    names = nullptr;
}

// Reads n names of 32 bytes from the section into a new registered block.
int32_t ReadNames(const ArgReader& r, const char* pos, int n, char (*&names)[ArgLoader::kNameSize], const char* tag) {
    FreeNames(names);
    if (n < 1) return 0;
    if (!New2(reinterpret_cast<void**>(&names), static_cast<uint32_t>(n) * ArgLoader::kNameSize, tag)) return 0;
    std::memset(names, 0, static_cast<size_t>(n) * ArgLoader::kNameSize);
    for (int i = 0; i < n; ++i) pos = r.FreeRead(pos, nullptr, names[i], ArgLoader::kNameSize, 1);
    return n;
}

void ReadMapSection(ArgLoadContext& ctx, const char* pos, const char* title) {
    GameMain& gm = *ctx.gm;
    ArgFields& f = ctx.fields;
    f.Clear();
    ctx.reader.FreeRead(pos, nullptr, f.text[0], kArgFieldSize, 5);
    char sceneTitle[kPathMax];
    GetFileTitle(sceneTitle, gm.sceneRecord.sceneName.c_str(), sizeof sceneTitle);
    if (std::strcmp(title, sceneTitle) != 0) {
        ctx.sceneReloaded = true;
        ctx.loader->nodeEffects.clear();
        gm.ResetFogBlock();
        const Vector4 at(ctx.reader.Float(f.text[2]), ctx.reader.Float(f.text[3]), ctx.reader.Float(f.text[4]), 0.0f);
        gm.LoadMapScene(at, f.text[0], f.text[1]);
        gm.ApplyMapFogSet();
        gm.UpdateDayLight(0);
    }
    // Entry areas and event boxes follow the map even when the scene stays.
    char root[kPathMax];
    if (!Game().MakeRootPath("map", root, sizeof root)) return;
    const std::string base(root);
    gm.entBase.Load((base + "/entry/" + title + ".ent").c_str());
    gm.evBox.Load((base + "/" + title + "/" + title + ".evb").c_str());
}

void ReadMapSetSection(ArgLoadContext& ctx, const char* pos, const char* limit) {
    GameMain& gm = *ctx.gm;
    MapScene& s = *ctx.scene;
    ArgFields& f = ctx.fields;
    const ArgReader& r = ctx.reader;
    f.Clear();
    pos = r.FreeRead(pos, limit, f.text[0], kArgFieldSize, 5);
    gm.areaNumber = r.Int(f.text[0]);
    const char* areaName = gm.GetMapName(gm.areaNumber);
    CopyName(gm.areaName, areaName, sizeof gm.areaName);
    // The save title names the map the party is on.
    if (gm.shellState) gm.shellState->mapName = gm.areaName;
    gm.worldMapPos[0] = static_cast<int16_t>(r.Int(f.text[1]));
    gm.worldMapPos[1] = static_cast<int16_t>(r.Int(f.text[2]));
    s.worldMapArea = r.Int(f.text[3]);
    s.mapSetValue = r.Int(f.text[4]);
    // A map with an explored area shows the minimap.
    gm.currentMap.minimapFlag = s.worldMapArea != -1 ? 1 : 0;
    if (s.worldMapArea == 0) {
        // An open field: the explored area is a fixed 46 x 26 grid of 50 units.
        const int32_t width = 50 * 46, height = 50 * 26;
        s.exploredField[0] = width;
        s.exploredField[1] = height;
        s.exploredField[2] = -(width >> 1);
        s.exploredField[3] = -(height >> 1);
    } else {
        gm.fixedMarkerPos[0] = static_cast<float>(gm.worldMapPos[0]);
        gm.fixedMarkerPos[1] = static_cast<float>(gm.worldMapPos[1]);
    }
    f.Clear();
    pos = r.FreeRead(pos, limit, f.text[0], kArgFieldSize, 3);
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = f.text[i][0] ? r.Float(f.text[i]) : 1.0f;
    s.baseColor = Vector4(c[0], c[1], c[2], 1.0f);
    f.Clear();
    r.FreeRead(pos, limit, f.text[0], kArgFieldSize, 12);
    for (int g = 0; g < 4; ++g) {
        Vector4 colour = DefaultDayColour(g);
        float* v[3] = {&colour.x, &colour.y, &colour.z};
        for (int k = 0; k < 3; ++k)
            if (f.text[g * 3 + k][0]) *v[k] = r.Float(f.text[g * 3 + k]);
        colour.w = 1.0f;
        s.dayColors[g] = colour;
    }
}

void AbsentMapSet(GameMain& gm, MapScene& s) {
    gm.areaName[0] = '\0';
    if (gm.shellState) gm.shellState->mapName.clear();
    gm.areaNumber = 0;
    gm.worldMapPos[0] = gm.worldMapPos[1] = 0;
    s.mapSetValue = 0;
    s.worldMapArea = -1;
    gm.currentMap.minimapFlag = 0;
    s.baseColor = Vector4(1, 1, 1, 1);
    for (int g = 0; g < 4; ++g) s.dayColors[g] = DefaultDayColour(g);
}

void ReadNodeSets(ArgLoadContext& ctx, const char* pos, int n) {
    MapNodeSet& set = ctx.scene->nodeSet;
    FreeMapNodeSet(set);
    AllocMapNodeSet(set, n);
    CObj* model = SceneModelArgloader(*ctx.gm);
    ArgFields& f = ctx.fields;
    for (int i = 0; i < set.count; ++i) {
        pos = ctx.reader.FreeRead(pos, nullptr, f.text[0], kArgFieldSize, 5);
        CObj* node = model ? model->FindNode(f.text[0]) : nullptr;
        if (!node) continue;
        set.nodes[i] = node;
        for (int k = 0; k < 4; ++k) set.Bytes(k)[i] = static_cast<uint8_t>(ctx.reader.Int(f.text[1 + k]));
    }
}

void ReadMotionScripts(ArgLoadContext& ctx, const char* pos, int m) {
    ArgLoader& L = *ctx.loader;
    if (ReadNames(ctx.reader, pos, m, L.motionIncludes, "mtdPath") < 1) return;
    L.motionScripts = static_cast<CMotionScr**>(CoreMalloc(static_cast<uint32_t>(m) * sizeof(CMotionScr*), "ARG_MTSCR"));
    if (!L.motionScripts) {
        FreeNames(L.motionIncludes);
        return;
    }
    std::memset(L.motionScripts, 0, static_cast<size_t>(m) * sizeof(CMotionScr*));
    L.motionScriptCount = m;
    for (int i = 0; i < m; ++i) {
        CMotionScr* script = AddMotionScript(ctx.game);
        if (!script) continue;
        char path[kPathMax];
        if (Game().MakeRootPath(L.motionIncludes[i], path, sizeof path)) script->ReadScript(path);
        L.motionScripts[i] = script;
    }
}

// The spawn-group lines up to the [ARRANGEMENT] body: counted, then created.
void ReadRandomPop(ArgLoadContext& ctx, const char* pos, const char* arrangement) {
    ArgFields& f = ctx.fields;
    const ArgReader& r = ctx.reader;
    auto walk = [&](bool create) {
        int n = 0;
        const char* p = pos;
        while (p && arrangement && p < arrangement) {
            if (create)
                f.Clear();
            else
                f.text[0][0] = '\0';
            p = r.LineRead(p, f.text[0], kArgFieldSize, kArgFieldCount, "");
            if (f.text[0][0] == '[') break;
            if (!f.text[0][0] || f.text[0][0] == '\r' || f.text[0][0] == '\n') continue;
            ++n;
            if (!create) continue;
            int32_t values[11];
            for (int k = 0; k < 11; ++k) values[k] = r.Int(f.text[3 + k]);
            ctx.gm->popGroups.CreateGroup(f.text[0], f.text[1], f.text[2], values, 1);
        }
        return n;
    };
    const int count = walk(false);
    if (count < 1) return;
    ctx.gm->popGroups.AllocGroups(count);
    walk(true);
}

}  // namespace

// What a re-entry reuses of the arrangement last read: the compacted text,
// where its sections start and its [ARRANGEMENT] lines split into fields.
// Only a text without "#include" lines is kept (its numbers need no symbols).
struct ArgParseCache {
    std::string path;
    int set = -1;
    std::vector<std::string> punct;
    std::vector<char> bytes;  // the file as read
    std::vector<char> text;   // the compacted text as the service held it
    SectionIndex index;       // over text
    std::vector<ArgLineRecord> lines;
    bool usable = false;

    bool Matches(const char* p, int s, const std::vector<char>& b, const ScrOperatorBase& ops) const {
        return usable && path == p && set == s && bytes == b && punct == PunctLists(ops, s);
    }
};

// == Reading ==

void ArgFields::Clear() {
    for (auto& t : text) t[0] = '\0';
}

void ArgFields::Fill(const char* value) {
    for (auto& t : text) CopyText(t, value, kArgFieldSize);
}

bool IsLineBreakField(const char* field) { return field && field[0] == '\r' && field[1] == '\n'; }

const char* ArgReader::FreeRead(const char* pos, const char* limit, char* buffers, int fieldSize, int n) const {
    if (n < 1) return pos;
    if (!pos) {
        buffers[0] = '\0';
        return nullptr;
    }
    const char* stop = limit ? limit : end;
    if (stop < pos) stop = pos;
    char* list[kArgFieldCount];
    for (int i = 0; i < n && i < kArgFieldCount; ++i) list[i] = buffers + static_cast<size_t>(i) * fieldSize;
    const int count = n < kArgFieldCount ? n : kArgFieldCount;
    return ops->Tokenize(set, pos, static_cast<int>(stop - pos), 1, list, fieldSize, count, 0, 0, 1, 0, nullptr);
}

const char* ArgReader::LineRead(const char* pos, char* buffers, int fieldSize, int n, const char* fill) const {
    if (n < 1) return pos;
    if (!pos) {
        buffers[0] = '\0';
        return nullptr;
    }
    char* list[kArgFieldCount];
    const int count = n < kArgFieldCount ? n : kArgFieldCount;
    for (int i = 0; i < count; ++i) list[i] = buffers + static_cast<size_t>(i) * fieldSize;
    const char* next =
        ops->Tokenize(set, pos, static_cast<int>(end - pos), 1, list, fieldSize, count, 1, 1, 1, 0, nullptr);
    // The line break is a field of its own here: the field it took reads as missing.
    for (int i = 0; i < count; ++i)
        if (IsLineBreakField(list[i])) {
            CopyText(list[i], fill ? fill : "", static_cast<size_t>(fieldSize));
            break;
        }
    return next;
}

int32_t ArgReader::Int(const char* field) const { return ops->GetInt(slot, field, nullptr); }

float ArgReader::Float(const char* field) const { return ops->GetFloat(slot, field, nullptr); }

Vector4 DefaultDayColour(int i) {
    static const Vector4 kColours[4] = {
        {1.0f, 0.95f, 0.825f, 1.0f}, {0.9f, 0.9f, 0.9f, 1.0f}, {1.0f, 0.685f, 0.58f, 1.0f}, {0.468f, 0.524f, 0.692f, 1.0f}};
    return kColours[i & 3];
}

GameMain* ArgGameMain(CGame* game) {
    if (game && game->gameMain) return game->gameMain;
    return FindCurrentGameMain();
}

// == Loader ==

ArgLoader::ArgLoader() = default;
ArgLoader::~ArgLoader() { UnloadArg(); }

int ArgLoader::Init() {
    UnloadArg();
    parsed_.reset();
    sourceSlot = -1;
    motionScripts = nullptr;
    textService = nullptr;
    return 1;
}

int ArgLoader::LoadArgFile(const char* path, CGame* game) { return ParseArgText(path, game); }

int ArgLoader::ParseArgText(const char* path, CGame* game) {
    GameMain* gm = ArgGameMain(game);
    if (!path || !gm) return 0;
    textService = &ScrText();
    const int set = game ? game->argPunct : -1;
    std::vector<char> bytes;
    {
        CSafeFile f;
        if (!f.Open(path, "rb")) {
            parsed_.reset();
            return 0;
        }
        const int size = f.GetSize();
        bytes.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
        const int got = size > 0 ? f.Read(bytes.data(), 1, size) : 0;
        f.Close();
        bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    }
    // A re-entry of an unchanged file: nothing to compact, index or split.
    if (parsed_ && parsed_->Matches(path, set, bytes, *textService) &&
        textService->LiveSlotCount() < kScrSlotCount) {
        const int32_t slot =
            textService->SetScript(parsed_->text.data(), static_cast<int>(parsed_->text.size()), set);
        if (slot > 0) return ParseSlot(slot, path, game, gm, parsed_.get(), nullptr);
    }
    parsed_.reset();
    int32_t slot = textService->LoadSourceFromMemory(path, bytes.data(), bytes.size(), set);
    if (slot < 0) {
        // The text service keys a slot by a file name of at most 15
        // characters: a longer map name is read here under a short key (the
        // slot lives only during this load).
        char name[kPathMax];
        GetFileName(name, path, sizeof name);
        if (std::strlen(name) < static_cast<size_t>(kScrKeySize)) return 0;
        slot = textService->LoadSourceFromMemory("~arglong.arg", bytes.data(), bytes.size(), set);
        return ParseSlot(slot, path, game, gm, nullptr, nullptr);
    }
    auto fresh = std::make_unique<ArgParseCache>();
    fresh->path = path;
    fresh->set = set;
    fresh->punct = PunctLists(*textService, set);
    fresh->bytes = std::move(bytes);
    const int result = ParseSlot(slot, path, game, gm, nullptr, fresh.get());
    if (result && fresh->usable) parsed_ = std::move(fresh);
    return result;
}

int ArgLoader::ParseArgMemory(const char* path, const char* text, size_t size, CGame* game) {
    GameMain* gm = ArgGameMain(game);
    if (!path || !gm) return 0;
    textService = &ScrText();
    const int32_t slot = textService->LoadSourceFromMemory(path, text, size, game ? game->argPunct : -1);
    return ParseSlot(slot, path, game, gm, nullptr, nullptr);
}

int ArgLoader::ParseSlot(int32_t slot, const char* path, CGame* game, GameMain* gm, const ArgParseCache* reuse,
                         ArgParseCache* fill) {
    if (slot < 0) return 0;
    char title[kPathMax];
    GetFileTitle(title, path, sizeof title);
    const int set = game ? game->argPunct : -1;
    sourceSlot = slot;

    ArgLoadContext ctx;
    ctx.game = game;
    ctx.gm = gm;
    ctx.loader = this;
    ctx.scene = &gm->sceneRecord;
    owner = gm;
    int length = 0;
    ctx.reader.ops = textService;
    ctx.reader.set = set;
    ctx.reader.slot = slot;
    ctx.reader.text = textService->SlotText(slot, &length);
    ctx.reader.end = ctx.reader.text ? ctx.reader.text + length : nullptr;
    // A last line without its break is a line like any other, and is read.
    while (ctx.reader.end && ctx.reader.end > ctx.reader.text && ctx.reader.end[-1] == '\0') --ctx.reader.end;

    const SectionIndex index = reuse ? reuse->index : IndexSections(ctx.reader);
    if (fill && ctx.reader.text) {
        char first[kArgKeywordSize];
        ctx.reader.FreeRead(ctx.reader.text, nullptr, first, sizeof first, 1);
        fill->usable = std::strcmp(first, "#include") != 0;
        fill->text.assign(ctx.reader.text, ctx.reader.text + length);
        fill->index = Rebased(index, ctx.reader.text, fill->text.data());
        ctx.recordLines = &fill->lines;
    }
    if (reuse) ctx.replayLines = &reuse->lines;
    // Nothing the grammar reads is damage: what is worth a word is one line.
    const std::string notes = ReadingNotes(index);
    if (!notes.empty()) std::fprintf(stderr, "%s: %s\n", path, notes.c_str());
    const ArgReader& r = ctx.reader;
    ArgFields& f = ctx.fields;
    MapScene& s = *ctx.scene;
    GameCamera& camera = *gm->camera;

    if (const char* p = index.start[kScrInclude])
        scriptIncludeCount = ReadNames(r, p, index.count[kScrInclude], scriptIncludes, "scrPath");
    if (const char* p = SectionBody(index, kMap)) ReadMapSection(ctx, p, title);
    if (const char* p = index.start[kMapSet])
        ReadMapSetSection(ctx, p, index.mapSetEnd);
    else
        AbsentMapSet(*gm, s);
    if (const char* p = SectionBody(index, kPortal)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 6);
        s.portalPoint = Vector4(r.Float(f.text[0]), r.Float(f.text[1]), r.Float(f.text[2]), 1.0f);
        s.portalDirection = Vector4(r.Float(f.text[3]), r.Float(f.text[4]), r.Float(f.text[5]), 1.0f);
    } else {
        s.portalPoint = s.portalDirection = Vector4(-999999.0f, 0.0f, 0.0f, 0.0f);
    }
    if (const char* p = SectionBody(index, kZPlane)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 2);
        const float nearZ = r.Float(f.text[0]);
        camera.defaultNear = nearZ > 1.0f ? nearZ : 1.0f;
        camera.defaultFar = r.Float(f.text[1]);
    } else {
        // Said when the file never sets them; a header the text ends after
        // set them, and takes the same defaults silently.
        if (!index.start[kZPlane]) plat::AlertFile("Don't Set [ZPLANE]", path);
        camera.defaultNear = 1.0f;
        camera.defaultFar = 600.0f;
    }
    // The map's planes are the defaults every return to the follow view takes.
    camera.cur.nearClip = camera.defaultNear;
    camera.cur.farClip = camera.defaultFar;
    // [SHADOW_BOUND] is read by nobody: present or not, the bounds are fixed.
    camera.shadowNear = s.shadowRange[0] = 32.0f;
    camera.shadowFar = s.shadowRange[1] = 96.0f;
    camera.shadowScale = 1.0f;
    if (const char* p = SectionBody(index, kFogSet)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 20);
        s.fogSet = 1;
        for (int i = 0; i < 4; ++i) {
            s.fogColors[i] = Vector4(r.Int(f.text[i * 5]) / 255.0f, r.Int(f.text[i * 5 + 1]) / 255.0f,
                                      r.Int(f.text[i * 5 + 2]) / 255.0f, 1.0f);
            s.fogNears[i] = r.Float(f.text[i * 5 + 3]);
            s.fogFars[i] = r.Float(f.text[i * 5 + 4]);
        }
    } else {
        s.fogSet = 0;
    }
    if (const char* p = index.start[kNodeSet])
        ReadNodeSets(ctx, p, index.count[kNodeSet] / 5);
    else
        FreeMapNodeSet(s.nodeSet);
    if (const char* p = index.start[kAreaFlag]) {
        char value[kNameSize];
        for (int i = 0; i < index.count[kAreaFlag]; ++i) {
            p = r.FreeRead(p, nullptr, value, sizeof value, 1);
            gm->SetFlag(r.Int(value), 1);
        }
    }
    if (const char* p = SectionBody(index, kBgm)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 1);
        if (game && gm->GetFlag(451) == 0) game->pendingBgm = static_cast<int16_t>(r.Int(f.text[0]));
    }
    if (const char* p = index.start[kMotionInclude]) ReadMotionScripts(ctx, p, index.count[kMotionInclude]);
    if (const char* p = index.start[kBreakObj]) PlaceBreakObjSection(ctx, p, index.count[kBreakObj]);
    if (const char* p = SectionBody(index, kDarkZone)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 6);
        gm->timeLights.Init(
            Vector4(r.Int(f.text[0]) / 255.0f, r.Int(f.text[1]) / 255.0f, r.Int(f.text[2]) / 255.0f, 1.0f));
    }
    if (const char* p = SectionBody(index, kFootSE)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 1);
        gm->footstepSound = r.Int(f.text[0]);
    } else {
        gm->footstepSound = 1;
    }
    if (const char* p = SectionBody(index, kRandomSet)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 12);
        int32_t values[12];
        for (int i = 0; i < 12; ++i) values[i] = r.Int(f.text[i]);
        gm->popGroups.SetMapParams(values);
    }
    if (const char* p = index.start[kRandomPop]) ReadRandomPop(ctx, p, index.start[kArrangement]);
    if (const char* p = index.start[kArrangement]) ReadArrangementLines(ctx, p);
    if (const char* p = SectionBody(index, kInitScript)) {
        f.Clear();
        r.FreeRead(p, nullptr, f.text[0], kArgFieldSize, 1);
        if (game && std::strchr(f.text[0], ':')) game->RunEventByLabel(f.text[0], game->leader);
    }
    textService->Release(slot, 0);
    return 1;
}

int ArgLoader::UnloadArg() {
    if (scriptIncludeCount != 0 || scriptIncludes) {
        FreeNames(scriptIncludes);
        scriptIncludeCount = 0;
    }
    if (motionScriptCount != 0 || motionScripts) {
        for (int i = 0; motionScripts && i < motionScriptCount; ++i) {
            CMotionScr* script = motionScripts[i];
            if (!script) continue;
            script->ReleaseSource();
            script->Clear();
            MotionScriptPool().Remove(script);
        }
        CoreFree(motionScripts);
        motionScripts = nullptr;
        FreeNames(motionIncludes);
        motionScriptCount = 0;
    }
    if (owner && owner->sceneRecord.nodeSet.count > 0) FreeMapNodeSet(owner->sceneRecord.nodeSet);
    return 1;
}

const MapNodeEffect* ArgLoader::FindNodeEffect(const CObj* node) const {
    for (const MapNodeEffect& e : nodeEffects)
        if (e.node == node) return &e;
    return nullptr;
}
