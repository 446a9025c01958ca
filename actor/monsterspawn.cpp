// Monster spawning by name and the behaviour-file reader. Spawning runs on
// the main thread (map loading, spawn groups); the cue block it reads
// belongs to the template and is shared, read-only, by every monster of the
// name.
#include "actor/monsterspawn.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "actor/monster/monster.h"
#include "app/game.h"
#include "core/bytes.h"
#include "core/math_util.h"
#include "core/path.h"
#include "core/safefile.h"
#include "core/saidonce.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "libmisc/libcpu.h"
#include "platform/alert.h"
#include "platform/fs.h"
#include "scr/scroperator.h"
#include "scr/scrvalue.h"

namespace {

float ReadF32LE(const uint8_t* p) {
    const uint32_t bits = ReadU32LE(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void CopyCut(char* out, size_t size, const char* text) {
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n]) ++n;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// The row's columns into the new character (everything but the type code).
void CopyStatusRow(CCharMgr* c, const StatusRow& row) {
    CopyCut(c->modelKey, sizeof c->modelKey, row.chrIdText);
    NormalizePath(c->modelKey, nullptr, nullptr);
    CopyCut(c->displayName, sizeof c->displayName, row.name);
    c->level = row.lv;
    c->sizeClass = row.size;
    c->maxHp = 100.0f;
    c->SetParamFloat(1, c->maxHp);
    c->gold = static_cast<float>(row.gold);
    c->speed = 0.0f;
    // The table's speed columns: TGSPD, ASPD, SSPD, RSPD in that order.
    c->maxSpeed = c->baseMaxSpeed = row.maxSpeed;
    c->accel = row.accel;
    c->decel = row.decel;
    // RSPD is also the default an ended move order puts back, as TGSPD is
    // for the speed: without it a monster stops turning after its first order.
    c->turnFactor = c->baseTurnFactor = row.turnFactor;
    c->walkMul = row.walkMul;
    c->runMul = row.runMul;
    c->collR = row.collisionRadius;
    c->shadowSize = row.shadowSize;
    c->weight = row.weight;
    c->sightRange = row.dRange;
    c->sightAngle = row.dAngle;
    c->chaseRange = row.lRange;
    c->chaseAngle = row.lAngle;
    c->chasePatience = row.lCount;
    c->leashRange = row.areaOver;
    c->stunPiyoReg = row.stunPiyoReg;
    c->stunDef = row.stunDef;
    c->piyoSubNorm = row.piyoSubNorm;
    c->piyoSubStun = row.piyoSubStun;
    c->acStartTime = row.acStartTime;
    c->acEndTime = row.acEndTime;
    c->acEndDisappear = static_cast<uint8_t>(row.acEndDisappear);
    c->deadEffect = row.deadEfx;
    c->weakEffect = row.weakEfx;
    c->deadJump = static_cast<uint8_t>(row.deadJump);
    CopyCut(c->deathEffectNodeName, sizeof c->deathEffectNodeName, row.deadEffNode);
    c->levelRevision = row.lvRevision;
    for (int i = 0; i < 6; ++i) {
        c->attributes[2 * i] = static_cast<uint8_t>(row.attrs[i]);
        c->attributes[2 * i + 1] = static_cast<uint8_t>(row.attrValues[i]);
    }
    for (int32_t& w : c->dropTable) w = 0;
    c->dropTable[0] = row.item;
    c->dropTable[1] = row.itemRate;
    c->dropTable[2] = row.itemMin;
    c->dropTable[3] = row.itemMax;
    c->dropTable[4] = row.itemRare;
    c->dropTable[5] = row.itemRareRate;
    c->dropTable[8] = row.itemRare2;
    c->dropTable[9] = row.itemRare2Rate;
    c->sabWord0 = 0;
    c->sabWord1 = 0;
    c->sabWord2 = 0;
    c->waterTop = 0.0f;
    c->cueBlock = nullptr;
    for (int32_t& w : c->spawnWords) w = 0;
}

// The behaviour file into the character: header words and, unless the file
// stops the AI, a cue block of its own.
void ReadBehaviourFile(CCharMgr* c, const char* fileName) {
    char root[kPathMax];
    if (!Game().MakeRootPath("text/", root, sizeof root)) return;
    char path[kPathMax];
    const int n = std::snprintf(path, sizeof path, "%s%s.sab", root, fileName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
    CSafeFile f;
    if (!f.Open(path, "rb")) return;
    auto* image = static_cast<uint8_t*>(CoreMalloc(kSabFileSize, "tmp", kMallocBack));
    if (!image) {
        f.Close();
        return;
    }
    const int got = f.Read(image, 1, static_cast<int>(kSabFileSize));
    f.Close();
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    SabHeader h;
    auto* cues = static_cast<uint8_t*>(CoreMalloc(kSabCueBlockSize, "AIACT_CUE"));
    const SabRead r = ParseSabImage(image, size, h, cues);
    CoreFree(image);
    // Reading does not depend on the magic: a file without it is read as
    // any other, and one line says it. A file shorter than its fixed size
    // was cut (its missing bytes read as zero): damage, said naming it.
    if (r == SabRead::BadMagic && FirstSayingOf(path, "sab"))
        std::fprintf(stderr, "%s: behaviour file without its magic, read all the same\n", path);
    if (r == SabRead::Short && FirstSayingOf(path, "sab")) plat::AlertFile("sab file too short", path);
    c->sabWord0 = -1;
    c->sabWord1 = h.word1;
    c->sabWord2 = h.word2;
    c->waterTop = h.waterTop;
    c->cueBlock = cues;
}

}  // namespace

SabRead ParseSabImage(const uint8_t* data, size_t size, SabHeader& out, uint8_t* cues) {
    if (cues) std::memset(cues, 0, kSabCueBlockSize);
    out = SabHeader{};
    if (!data) size = 0;
    // Reading does not depend on the magic. Missing bytes read as zero.
    uint8_t header[kSabHeaderSize] = {};
    if (size > 0) std::memcpy(header, data, size < kSabHeaderSize ? size : kSabHeaderSize);
    out.word0 = ReadI32LE(header + 0x14);
    out.word1 = ReadU32LE(header + 0x18);
    out.word2 = ReadI32LE(header + 0x1C);
    out.waterTop = ReadF32LE(header + 0x20);
    // Any non-zero stop byte means no cues (only 1 counts as stopped).
    if (cues && SabAiStoppedByte(out.word1) == 0 && size > kSabHeaderSize) {
        const size_t have = size - kSabHeaderSize;
        std::memcpy(cues, data + kSabHeaderSize, have < kSabCueBlockSize ? have : kSabCueBlockSize);
    }
    if (size < kSabFileSize) return SabRead::Short;
    return std::memcmp(data, kSabMagic, sizeof kSabMagic) == 0 ? SabRead::Ok : SabRead::BadMagic;
}

int SabLinkOffset(int code) {
    if (code == kSabLinkStop) return kSabStopLink;
    if (code < 1 || code > 64) return kSabNoLink;
    const int group = (code - 1) % kSabCuesPerGroup + 1;
    const int index = (code - 1) / kSabCuesPerGroup;
    return static_cast<int>(group * kSabCuesPerGroup * kSabCueSize + index * kSabCueSize);
}

const uint8_t* SabCueCode(const uint8_t* cue, int n) {
    if (!cue || n < 0 || n > 2) return nullptr;
    return cue + 32 + n * kSabExpressionSize;
}

namespace {
// The defeat's item records from the row's drop words.
CCharMgr* WithDefeatDrops(CCharMgr* c) {
    if (auto* m = dynamic_cast<CMonster*>(c)) m->FillDefeatDrops();
    return c;
}
}  // namespace

CCharMgr* SpawnMonsterByName(const char* name) {
    if (!name) return nullptr;
    CharTemplate* t = nullptr;
    if (CCharMgr* c = CreateCharFromTemplate(name, &t)) {
        // The template knows its class: no cast to find it at every spawn.
        if (t->monsterClass == 1) static_cast<CMonster*>(c)->FillDefeatDrops();
        return c;
    }
    const CGame* game = ArrangeGame();
    const StatusRow* row = game ? game->FindStatusRowByName(name) : nullptr;
    if (!row) return nullptr;
    // A full pool gives no object (the factory's alert): nothing to fill.
    CCharMgr* c = CreateCharObject(row->chrId);
    if (!c) return nullptr;
    c->typeCode = row->chrId;
    CopyStatusRow(c, *row);
    char sai[sizeof row->sai + 1];
    CopyCut(sai, sizeof sai, row->sai);
    ReadBehaviourFile(c, sai[0] ? sai : name);
    RegisterCharTemplate(name, row->chrId, c);
    return WithDefeatDrops(c);
}

int CCharMgr::ResolveCueName(const char* name, ScrValue* out, void* character, int length) {
    auto* c = static_cast<CCharMgr*>(character);
    if (!c || !name || !out || length < 0) return 0;
    char text[256];
    const size_t n = static_cast<size_t>(length) < sizeof text - 1 ? static_cast<size_t>(length) : sizeof text - 1;
    std::memcpy(text, name, n);
    text[n] = '\0';
    auto* engine = static_cast<ScrOperatorBase*>(c->scriptEngine);
    if (!engine) return 0;
    ParseErrorFlag = 0;
    const int32_t i = engine->GetInt(c->sabWord0, text, nullptr);
    // A number (integer or decimal) or a symbol: anything else is a misspelt name.
    const char* lead = text + (text[0] == '-');
    lead += lead[0] == '.';
    const bool failed = ParseErrorFlag != 0 && !(lead[0] >= '0' && lead[0] <= '9');
    const float f = engine->GetFloat(c->sabWord0, text, nullptr);
    if (failed) return 0;
    if (std::fabs(static_cast<float>(i) - f) < 0.0001f)
        out->SetInt(i);
    else
        out->SetFloat(f);
    return 1;
}
