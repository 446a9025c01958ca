// The [ARRANGEMENT] lines: one keyword per line selecting which fields are
// read and what they create.
#include <cstring>

#include "actor/charatari.h"
#include "actor/charmgr.h"
#include "app/game.h"
#include "core/path.h"
#include "field/gamemain.h"
#include "field/map/argobject.h"
#include "field/map/evnode.h"
#include "field/mapscene.h"
#include "field/map/argloader.h"
#include "field/map/argread.h"
#include "field/map/fieldobj.h"
#include "field/map/groupplace.h"
#include "field/ui/worldpopups.h"
#include "model/obj.h"
#include "sound/envse.h"
#include "app/global.h"

namespace {

// Turns arrangement lines into characters, objects, event volumes, lights, emitters and node
// effects. ReadArrangementLines matches a keyword, splits its fields into ctx.fields and calls
// ReadLineOf, which picks a helper by the keyword's code; the helpers read fields by position
// through Line. That buffer is shared and cleared for each line, so pointers into it must not
// outlive the line. Parsed lines can also be recorded and later replayed without the text.
struct Keyword {
    const char* word;
    int32_t code;
    int32_t storedKind;
};

// The code picks the helper, while storedKind is what set-up and finishing receive, so several
// codes can share one kind. Recorded lines hold an index into this table, so reordering it changes
// what existing records mean.
constexpr Keyword kKeywords[] = {
    {"PLAYER", 0x1, 0x1},          {"NPC", 0x2, 0x2},           {"MONS", 0x4, 0x4},
    {"OBJ", 0x8, 0x8},             {"OBJ_FSW", 0x8, 0x8},       {"TBOX", 0x10, 0x18},
    {"DOOR", 0x20, 0x28},          {"CHECKPT", 0x40, 0x48},     {"MEMORYPT", 0x11, 0x8},
    {"TALKPT", 0x80, 0x8},         {"EVBOX", 0x100, 0x100},     {"EVCIRCLE", 0x200, 0x200},
    {"EVITEMBOX", 0x400, 0x400},   {"EVBOX2", 0x800, 0x800},    {"EVPACIRCLE", 0x1000, 0x1000},
    {"EVENEMY", 0x2000, 0x2000},   {"GROUPOBJ", 0x100000, 0},   {"GROUPBLOCK", 0x200000, 0},
    {"BREAKOBJ", 0x300000, 0},     {"CESET", 0x400000, 0},      {"CENSET", 0x500000, 0},
    {"LIGHT2", 0x600000, 0},       {"EVNODE", 0x700000, 0x8000}, {"MINIPOP", 0x800000, 0},
    {"ENVSE", 0x900000, 0},        {"MATTOCKOBJ", 0xA00000, 0}, {"MARK", 0xB00000, 0},
    {"EVTIMESHIFT", 0xC00000, 0},
};

const Keyword* FindKeyword(const char* word) {
    // The comparison is exact and case-sensitive; null means the word is unknown.
    for (const Keyword& k : kKeywords)
        if (std::strcmp(word, k.word) == 0) return &k;
    return nullptr;
}

CObj* SceneModel(GameMain& gm) { return gm.sceneRecord.mainModel; }

CObj* SceneNode(GameMain& gm, const char* name) {
    // Null without a scene model, with an empty name or with no matching node. Callers treat the
    // node as optional or drop the line.
    CObj* model = SceneModel(gm);
    return model && name && name[0] ? model->FindNode(name) : nullptr;
}

struct Line {
    ArgLoadContext& ctx;
    const char* F(int i) const { return ctx.fields.text[i]; }
    char* Text(int i) { return ctx.fields.text[i]; }
    int32_t I(int i) const { return ctx.reader.Int(ctx.fields.text[i]); }
    float Fl(int i) const { return ctx.reader.Float(ctx.fields.text[i]); }
};

// Position (with the home position read back) and both facing fields.
void Place(CCharMgr* chr, const Line& l, int x, int facing) {
    // x is the first of three consecutive coordinate fields. A negative facing index means the
    // line has no such field and 0 is used.
    SetArgPlacement(chr, l.Fl(x), l.Fl(x + 1), l.Fl(x + 2), facing >= 0 ? l.Fl(facing) : 0.0f);
}

// Fields: 0 place name, 1 name, 2 template, 3 arrange value, 4 to 6 position, 7 facing, 8 flag
// letters, 9 motion set, 10 to 12 the script, event and talk labels. An object that cannot be made
// drops the line.
CCharMgr* MakeCharacter(Line& l, int code) {
    CCharMgr* chr = MakeArgObject(l.F(2));
    if (!chr) return nullptr;
    CopyText(chr->placeName, l.F(0), sizeof chr->placeName);
    chr->SetName(l.F(1));
    chr->arrangeValue = l.I(3);
    Place(chr, l, 4, 7);
    chr->ParseFlagLetters(l.F(8));
    chr->BindMotionSet(l.F(9), 1);
    chr->SetScriptLabel(l.F(10));
    chr->SetEventLabel(l.F(11));
    chr->SetTalkLabel(l.F(12));
    SetupArgCharacterLine(chr, code);
    return chr;
}

CCharMgr* MakeTemplateObject(const char* templateName) { return MakeArgObject(templateName); }

// Chest and door lines share one layout: 1 to 5 feed the type's Setup, 6 to 8 are the position, 9
// the facing, 10 the flag letters, 11 the motion set and 12 the event label. Field 1 serves as
// both name and number.
CCharMgr* MakeChestOrDoor(Line& l, int code) {
    CCharMgr* chr = MakeTemplateObject(code == 0x10 ? "TBOX" : "DOOR");
    if (!chr) return nullptr;
    CopyText(chr->placeName, l.F(0), sizeof chr->placeName);
    chr->SetName(l.F(1));
    Place(chr, l, 6, 9);
    chr->ParseFlagLetters(l.F(10));
    chr->BindMotionSet(l.F(11), 1);
    if (code == 0x10) {
        chr->SetEventLabel(l.F(12));
        chr->SetScriptLabel("--------");
        chr->SetTalkLabel("TBOX");
        CObjTBox::Setup(chr, l.I(1), l.I(2), l.I(3), l.I(4) & 0xFF, l.I(5));
    } else {
        CObjDoor::Setup(chr, l.I(1) & 0xFFFF, l.I(2), l.I(3), l.I(4), l.I(5));
        chr->SetEventLabel(l.F(12));
        chr->SetScriptLabel("--------");
        // A door gets the "DOOR" talk label only when field 1 is exactly 1.
        chr->SetTalkLabel(l.I(1) == 1 ? "DOOR" : "--------");
    }
    return chr;
}

CCharMgr* MakeCheckPoint(Line& l) {
    CCharMgr* chr = MakeTemplateObject("O_WARPPT");
    if (!chr) return nullptr;
    CopyText(chr->placeName, l.F(0), sizeof chr->placeName);
    Place(chr, l, 2, 5);
    chr->ParseFlagLetters(l.F(6));
    chr->BindMotionSet(l.F(7), 1);
    chr->SetTalkLabel(l.F(8));
    chr->SetEventLabel("--------");
    chr->SetScriptLabel("--------");
    CWarpPt::SetWarpNumber(chr, l.I(1));
    return chr;
}

CCharMgr* MakeMemoryPoint(Line& l) {
    CCharMgr* chr = MakeTemplateObject("O_MEMPT");
    if (!chr) return nullptr;
    CopyText(chr->placeName, l.F(0), sizeof chr->placeName);
    chr->SetName(l.F(1));
    // Field 1 is read twice, as the name above and as the number here.
    CMemoryPt::SetNumber(chr, l.I(1));
    // The line has no facing field, hence -1; field 5, right after the position, is the parameter
    // instead.
    Place(chr, l, 2, -1);
    CMemoryPt::SetParam(chr, l.Fl(5));
    chr->ParseFlagLetters(l.F(6));
    chr->BindMotionSet(l.F(7), 1);
    chr->SetTalkLabel(l.F(8));
    chr->SetEventLabel("--------");
    chr->SetScriptLabel("--------");
    CMemoryPt::LoadPictures(chr, l.F(9));
    return chr;
}

CCharMgr* MakeTalkPoint(Line& l) {
    CCharMgr* chr = MakeTemplateObject("LIGHTOBJ");
    if (!chr) return nullptr;
    CopyText(chr->placeName, l.F(0), sizeof chr->placeName);
    chr->SetName(l.F(1));
    // Neither home position nor facing: the point only answers talk.
    chr->SetPos(l.Fl(2), l.Fl(3), l.Fl(4));
    chr->ParseFlagLetters("FHZGSNPCM");
    chr->BindMotionSet("--------", 1);
    chr->SetEventLabel("--------");
    chr->SetScriptLabel("--------");
    chr->SetTalkLabel("1");
    // Adds one bit and keeps the others that are already set.
    chr->condFlags = chr->condFlags | 0x20000000u;
    return chr;
}

CEventChrMgr* MakeVolume(Line& l, int code) {
    CEventChrMgr* v = CreateEventArea(code);
    if (!v) return nullptr;
    CopyText(v->placeName, l.F(0), sizeof v->placeName);
    // An enemy volume has its circle mode in field 2, which moves the shape to fields 3 to 9. Its
    // talk label is emptied, as the line carries none.
    if (code == 0x2000) {
        CEventEnemyBox::SetCircleMode(v, l.I(2));
        CEventEnemyBox::SetMonster(v, l.F(10), Vector4(l.Fl(11), l.Fl(12), l.Fl(13), 0.0f), l.F(14));
        CopyText(v->name, l.F(1), sizeof v->name);
        v->SetShape(l.Fl(3), l.Fl(4), l.Fl(5), l.Fl(6), l.Fl(7), l.Fl(8), l.Fl(9), 0.0f, 0.0f);
        v->SetEventValue(0);
        v->talkLabel[0] = '\0';
        return v;
    }
    CopyText(v->name, l.F(1), sizeof v->name);
    if (code == 0x1000) {
        // SetShape takes nine numbers. This kind fills them all from fields 2 to 10; the shorter
        // kinds pass 0 for the trailing ones, and their value and label fields move forward
        // accordingly.
        v->SetShape(l.Fl(2), l.Fl(3), l.Fl(4), l.Fl(5), l.Fl(6), l.Fl(7), l.Fl(8), l.Fl(9), l.Fl(10));
        v->SetEventValue(1);
        CopyText(v->talkLabel, l.F(11), sizeof v->talkLabel);
    } else if (code == 0x800) {
        v->SetShape(l.Fl(2), l.Fl(3), l.Fl(4), l.Fl(5), l.Fl(6), l.Fl(7), l.Fl(8), 0.0f, 0.0f);
        v->SetEventValue(l.I(9));
        CopyText(v->talkLabel, l.F(10), sizeof v->talkLabel);
    } else {
        v->SetShape(l.Fl(2), l.Fl(3), l.Fl(4), l.Fl(5), l.Fl(6), l.Fl(7), 0.0f, 0.0f, 0.0f);
        v->SetEventValue(l.I(8));
        CopyText(v->talkLabel, l.F(9), sizeof v->talkLabel);
    }
    return v;
}

void SetNodeEffect(Line& l, int code) {
    CObj* node = SceneNode(*l.ctx.gm, l.F(0));
    if (!node) return;
    const int32_t value = l.I(1);
    // CENSET shares this code with CESET and differs only in storing the value negated: 5 becomes
    // -5, kept as its unsigned bit pattern.
    node->m_attr = static_cast<uint32_t>(code == 0x500000 ? -value : value);
    const int32_t interval = l.I(3);
    MapNodeEffect e;
    e.node = node;
    e.effectId = l.I(2);
    // Held to 1..255 so that it fits the byte: 0 becomes 1 and 300 becomes 255.
    e.interval = static_cast<uint8_t>(interval < 2 ? 1 : interval > 255 ? 255 : interval);
    std::vector<MapNodeEffect>& effects = l.ctx.loader->nodeEffects;
    // There is one entry per node, so a later line for the same node replaces the earlier effect.
    for (MapNodeEffect& old : effects)
        if (old.node == node) {
            old = e;
            return;
        }
    effects.push_back(e);
}

void AddPointLight(Line& l) {
    GameMain& gm = *l.ctx.gm;
    TimeLightTable& lights = gm.timeLights;
    const int i = lights.Add(l.F(0));
    // A negative index means the table did not take the light, and the rest of the line is
    // ignored.
    if (i < 0) return;
    CObj* node = SceneNode(gm, l.F(1));
    lights.SetNode(i, node);
    lights.SetRange(i, l.Fl(2));
    // The position is the node's world translation at the time of reading, or the origin when the
    // node is missing.
    lights.SetPosition(i, node ? node->m_world.TranslationRow() : Vector4(0, 0, 0, 0));
    lights.SetColor(i, Vector4(l.Fl(15), l.Fl(16), l.Fl(17), 1.0f));
    const float phase = l.Fl(19) * 30.0f;
    // A wave occupies four fields from first: low, high, an integer and a float. It is stored as
    // base and span, so low 2 and high 5 become 2 and 3. The starts 3, 7 and 11 leave no gap
    // before the colour at 15.
    auto wave = [&](int first) {
        const float low = l.Fl(first), high = l.Fl(first + 1);
        return TimeLightWave{l.I(first + 2), low, high - low, phase, l.Fl(first + 3)};
    };
    lights.SetRadiusWaveA(i, wave(3));
    lights.SetRadiusWaveB(i, wave(7));
    lights.SetIntensityWave(i, wave(11));
    // The letters may stand in any order: "NM" switches on the first and the last state.
    const char* periods = l.F(18);
    lights.SetPeriodStates(i, std::strchr(periods, 'M') != nullptr, std::strchr(periods, 'D') != nullptr,
                           std::strchr(periods, 'E') != nullptr, std::strchr(periods, 'N') != nullptr);
}

EnvSEManager* Emitters(ArgLoadContext& ctx) {
    // The loader's own manager goes before the global one; with neither, the emitter line is
    // dropped.
    if (ctx.loader->envSe) return ctx.loader->envSe;
    if (ctx.game && ctx.game->global) return ctx.game->global->envSe.get();
    return nullptr;
}

void AddEmitter(Line& l) {
    // Emitters are added only on a pass that reloaded the scene; on other passes the line has no
    // effect.
    if (!l.ctx.sceneReloaded) return;
    EnvSEManager* env = Emitters(l.ctx);
    if (!env) return;
    const Vector4 position(l.Fl(6), l.Fl(7), l.Fl(8), 0.0f);
    CObj* node = SceneNode(*l.ctx.gm, l.F(9));
    const int32_t box = l.ctx.gm->evBox.IndexOfName(l.F(10));
    env->AddEnvSE(l.I(0), l.I(2), l.I(1), l.I(3), l.I(4), l.Fl(5), &position, node, box);
}

// The common end of a line that made an object: names, kind, touch number.
void FinishObject(ArgLoadContext& ctx, CArrangeBase* object, int32_t storedKind) {
    FinishArgObject(object, ctx.fields.text[0], ctx.fields.text[1], storedKind, ctx.gm->touchRegionCounter);
}

void ReadLineOf(ArgLoadContext& ctx, const Keyword& k) {
    Line l{ctx};
    const int32_t code = k.code;
    // The masks are tested from the low bits up: a code with any of the low eight bits makes a
    // character, one within 0x7F00 a volume. Codes from 0x100000 on have neither and reach the
    // switch below.
    if (code & 0xFF) {
        CCharMgr* chr = nullptr;
        switch (code) {
        case 0x10:
        case 0x20: chr = MakeChestOrDoor(l, code); break;
        case 0x40: chr = MakeCheckPoint(l); break;
        case 0x11: chr = MakeMemoryPoint(l); break;
        case 0x80: chr = MakeTalkPoint(l); break;
        default: chr = MakeCharacter(l, code); break;
        }
        if (!chr) return;
        // From here on the stored kind counts, not the code: a chest is made by 0x10 but set up as
        // 0x18.
        SetupArgCharacter(chr, k.storedKind);
        // Only PLAYER has stored kind 1, so its character becomes the leader.
        if (k.storedKind == 1 && ctx.game) ctx.game->leader = chr;
        SetArgHitGroups(chr, k.storedKind);
        FinishObject(ctx, chr, k.storedKind);
        return;
    }
    if (code & 0x7F00) {
        if (CEventChrMgr* v = MakeVolume(l, code)) FinishObject(ctx, v, k.storedKind);
        return;
    }
    switch (code) {
    case 0x100000:
    case 0x200000:
    case 0x300000:
    case 0xA00000: PlaceGroupObjectLine(ctx, code); break;
    case 0x400000:
    case 0x500000: SetNodeEffect(l, code); break;
    case 0x600000: AddPointLight(l); break;
    case 0x700000:
        if (CArrangeBase* node = CreateEvNode(l.F(2), l.F(3))) FinishObject(ctx, node, kArgKindEventNode);
        break;
    case 0x800000:
        // The top byte of the seventh field is forced to 0xFF, whatever the line holds.
        WorldPopups::AddMinipop(l.I(0), Vector4(l.Fl(1), l.Fl(2), l.Fl(3), 0.0f), l.F(4), l.I(5),
                                static_cast<uint32_t>(l.I(6)) | 0xFF000000u, l.I(7));
        break;
    case 0x900000: AddEmitter(l); break;
    case 0xB00000: AddArgMark(l.I(0), l.I(1), l.Fl(2), l.Fl(3), l.Fl(4), l.Fl(5), l.I(6)); break;
    case 0xC00000: AddTimeShiftZone(l.I(0), l.Fl(1), l.Fl(2), l.Fl(3), l.Fl(4), l.I(5), l.I(6)); break;
    default: break;
    }
}

}  // namespace

void ReadArrangementLines(ArgLoadContext& ctx, const char* pos) {
    constexpr int kKeywordCount = static_cast<int>(sizeof kKeywords / sizeof kKeywords[0]);
    // With records at hand the text is not read at all and pos is ignored.
    if (ctx.replayLines) {
        for (const ArgLineRecord& line : *ctx.replayLines) {
            // An index outside the keyword table is skipped before it is used.
            if (line.keyword < 0 || line.keyword >= kKeywordCount) continue;
            ctx.fields.Clear();
            const char* p = line.fields.c_str();
            const char* end = p + line.fields.size();
            // The fields lie end to end, each with its own terminator, so an empty one keeps its
            // place: "a", "", "b" return to fields 0, 1 and 2.
            for (int i = 0; i < kArgFieldCount && p < end; ++i) {
                CopyText(ctx.fields.text[i], p, kArgFieldSize);
                p += std::strlen(p) + 1;
            }
            ReadLineOf(ctx, kKeywords[line.keyword]);
        }
        return;
    }
    const ArgReader& r = ctx.reader;
    char keyword[kArgKeywordSize];
    while (pos && pos < r.end) {
        pos = r.LineRead(pos, keyword, sizeof keyword, 1, "");
        // An opening bracket starts the next section and ends this one.
        if (keyword[0] == '[') break;
        const Keyword* k = FindKeyword(keyword);
        // Unknown words (and "LIGHT") are skipped one at a time.
        if (!k) continue;
        ctx.fields.Clear();
        pos = r.LineRead(pos, ctx.fields.text[0], kArgFieldSize, kArgFieldCount, "");
        if (ctx.recordLines) {
            ArgLineRecord line;
            line.keyword = static_cast<int16_t>(k - kKeywords);
            // Trailing empty fields are not stored; the replay clears all fields first, so they
            // come back empty. Empty fields in the middle are kept.
            int used = kArgFieldCount;
            while (used > 0 && !ctx.fields.text[used - 1][0]) --used;
            for (int i = 0; i < used; ++i) {
                line.fields += ctx.fields.text[i];
                line.fields += '\0';
            }
            ctx.recordLines->push_back(std::move(line));
        }
        ReadLineOf(ctx, *k);
    }
}
