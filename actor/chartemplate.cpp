// Character templates: the data of the first monster of a name, kept in the
// game's "StatusMgr" pool and copied into later monsters of that name or
// type code. Main thread only (map loading, between the frame passes).
#include "actor/chartemplate.h"


#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "actor/charmgr.h"
#include "actor/monster/monster.h"
#include "app/pools.h"
#include "libmisc/libcpu.h"
#include "scr/scroperator.h"

namespace {

// Where a template's image room starts in its block.
constexpr uint32_t kImageAt = (sizeof(CharTemplate) + 15) & ~15u;

// At most n characters of text, always terminated.
void CopyBounded(char* out, size_t size, const char* text) {
    size_t n = 0;
    if (text)
        while (n + 1 < size && text[n]) ++n;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

// The name (at most 9 characters kept) folded to lower case (the names are
// ASCII) into two zero-padded words: equal words, equal names but for case.
void FoldName(const char* name, uint64_t out[2]) {
    char folded[16] = {};
    for (size_t n = 0; name && n < CharTemplate::kNameChars && name[n]; ++n) {
        const char c = name[n];
        folded[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    std::memcpy(out, folded, sizeof folded);
}

void FreeTemplateAt(int i) {
    CharTemplate* t = g_statusMgr.items[i];
    // Spawns leave -1 or 0 here, which name no source slot.
    ScrText().Release(t->sabWord0, 0);
    if (t->cueBlock) CoreFree(t->cueBlock);
    t->cueBlock = nullptr;
    t->image = nullptr;
    g_statusMgr.RemoveAt(i);
}

}  // namespace

CharTemplate* RegisterCharTemplate(const char* name, int32_t typeCode, CCharMgr* chr) {
    if (!chr) return nullptr;
    // A full (or missing) pool: the registration fails, the character stays as it is.
    const uint32_t room = CharImageRoom(chr);
    CharTemplate* t = g_statusMgr.Add(kImageAt + room);
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    t->imageRoom = room;
    CopyBounded(t->name, sizeof t->name, name);
    FoldName(t->name, t->foldedName);
    t->monsterClass = -1;
    CopyBounded(t->modelKey, sizeof t->modelKey, chr->modelKey);
    CopyBounded(t->displayName, sizeof t->displayName, chr->displayName);
    t->typeCode = typeCode;
    t->maxHp = chr->maxHp;
    t->stats[0] = chr->attack, t->stats[1] = chr->defense, t->stats[2] = chr->experience, t->stats[3] = chr->gold;
    t->speed = chr->speed;
    t->accel = chr->accel;
    t->decel = chr->decel;
    t->maxSpeed = chr->maxSpeed;
    t->turnFactor = chr->turnFactor;
    t->walkMul = chr->walkMul;
    t->runMul = chr->runMul;
    t->collR = chr->collR;
    t->shadowSize = chr->shadowSize;
    t->weight = chr->weight;
    t->sightRange = chr->sightRange, t->sightAngle = chr->sightAngle;
    t->chaseRange = chr->chaseRange, t->chaseAngle = chr->chaseAngle;
    t->levelRevision = chr->levelRevision;
    t->leashRange = chr->leashRange;
    t->stunPiyoReg = chr->stunPiyoReg, t->piyoSubNorm = chr->piyoSubNorm, t->piyoSubStun = chr->piyoSubStun;
    t->acStartTime = chr->acStartTime, t->acEndTime = chr->acEndTime;
    t->deadEffect = chr->deadEffect, t->weakEffect = chr->weakEffect;
    t->sizeClass = chr->sizeClass;
    std::memcpy(t->attributes, chr->attributes, sizeof t->attributes);
    std::memcpy(t->spawnWords, chr->spawnWords, sizeof t->spawnWords);
    for (int i = 0; i < 16; ++i) t->dropTable[i] = static_cast<int16_t>(chr->dropTable[i]);
    t->stunDef = chr->stunDef;
    t->chasePatience = static_cast<int16_t>(chr->chasePatience);
    t->level = static_cast<uint8_t>(chr->level);
    t->deadJump = chr->deadJump;
    t->acEndDisappear = chr->acEndDisappear;
    CopyBounded(t->deathEffectNodeName, sizeof t->deathEffectNodeName, chr->deathEffectNodeName);
    t->sabWord0 = chr->sabWord0;
    t->sabWord1 = static_cast<int32_t>(chr->sabWord1);
    t->sabWord2 = chr->sabWord2;
    t->waterTop = chr->waterTop;
    t->cueBlock = chr->cueBlock;
    t->references = 1;
    return t;
}

void ApplyTemplate(const CharTemplate* t, int32_t, CCharMgr* chr) {
    if (!t || !chr) return;
    // The template's texts are terminated and zero-padded (its record was
    // zeroed when made): whole copies, with no scan for the terminator.
    static_assert(sizeof chr->modelKey >= sizeof t->modelKey && sizeof chr->displayName >= sizeof t->displayName &&
                      sizeof chr->deathEffectNodeName >= sizeof t->deathEffectNodeName,
                  "a character's texts hold its template's");
    std::memcpy(chr->modelKey, t->modelKey, sizeof t->modelKey);
    std::memcpy(chr->displayName, t->displayName, sizeof t->displayName);
    chr->typeCode = t->typeCode;
    chr->maxHp = chr->hp = t->maxHp;
    chr->attack = t->stats[0], chr->defense = t->stats[1], chr->experience = t->stats[2], chr->gold = t->stats[3];
    chr->speed = t->speed;
    chr->accel = t->accel;
    chr->decel = t->decel;
    chr->maxSpeed = chr->baseMaxSpeed = t->maxSpeed;
    chr->turnFactor = chr->baseTurnFactor = t->turnFactor;
    chr->walkMul = t->walkMul;
    chr->runMul = t->runMul;
    chr->collR = t->collR;
    chr->shadowSize = t->shadowSize;
    chr->weight = t->weight;
    chr->sightRange = t->sightRange, chr->sightAngle = t->sightAngle;
    chr->chaseRange = t->chaseRange, chr->chaseAngle = t->chaseAngle;
    chr->levelRevision = t->levelRevision;
    chr->leashRange = t->leashRange;
    chr->stunPiyoReg = t->stunPiyoReg, chr->piyoSubNorm = t->piyoSubNorm, chr->piyoSubStun = t->piyoSubStun;
    chr->acStartTime = t->acStartTime, chr->acEndTime = t->acEndTime;
    chr->deadEffect = t->deadEffect, chr->weakEffect = t->weakEffect;
    chr->sizeClass = static_cast<int16_t>(t->sizeClass);
    std::memcpy(chr->attributes, t->attributes, sizeof chr->attributes);
    std::memcpy(chr->spawnWords, t->spawnWords, sizeof chr->spawnWords);
    for (int i = 0; i < 16; ++i) chr->dropTable[i] = t->dropTable[i];
    chr->stunDef = t->stunDef;
    chr->chasePatience = t->chasePatience;
    chr->level = t->level;
    chr->deadJump = t->deadJump;
    chr->acEndDisappear = t->acEndDisappear;
    std::memcpy(chr->deathEffectNodeName, t->deathEffectNodeName, sizeof t->deathEffectNodeName);
    chr->sabWord0 = t->sabWord0;
    chr->sabWord1 = static_cast<uint32_t>(t->sabWord1);
    chr->sabWord2 = t->sabWord2;
    chr->waterTop = t->waterTop;
    chr->cueBlock = t->cueBlock;
    chr->defaultMoveOrder = static_cast<int8_t>(t->sabWord2 & 0xFF);
}

CharTemplate* FindCharTemplateByType(int32_t typeCode) {
    for (int i = 0; i < g_statusMgr.count; ++i)
        if (g_statusMgr.items[i]->typeCode == typeCode) return g_statusMgr.items[i];
    return nullptr;
}

void CopyTemplateData(int32_t typeCode, CCharMgr* chr) { ApplyTemplate(FindCharTemplateByType(typeCode), typeCode, chr); }

CCharMgr* CreateCharFromTemplate(const char* name, CharTemplate** used) {
    if (!name) return nullptr;
    // The name as the pool keeps it (its first 9 characters, so a long name
    // finds the template it registered), once.
    uint64_t key[2];
    FoldName(name, key);
    for (int i = 0; i < g_statusMgr.count; ++i) {
        CharTemplate* t = g_statusMgr.items[i];
        if (t->foldedName[0] != key[0] || t->foldedName[1] != key[1]) continue;
        // Later characters copy the first one made here whole: the same
        // bytes as a construction and the template's fields would write.
        CCharMgr* chr = t->image ? CreateCharFromImage(t->image) : CreateCharObject(t->typeCode);
        if (!chr) return nullptr;
        if (!t->image) {
            if (t->monsterClass < 0) t->monsterClass = dynamic_cast<CMonster*>(chr) ? 1 : 0;
            ApplyTemplate(t, t->typeCode, chr);
            if (!t->imageTaken && t->imageRoom) {
                t->imageTaken = 1;
                t->image = TakeCharImage(chr, reinterpret_cast<unsigned char*>(t) + kImageAt, t->imageRoom);
            }
        }
        ++t->references;
        if (used) *used = t;
        return chr;
    }
    return nullptr;
}

int ReleaseCharTemplates(int32_t typeCode, int force) {
    bool found = false, released = false;
    for (int i = g_statusMgr.count - 1; i >= 0; --i) {
        CharTemplate* t = g_statusMgr.items[i];
        if (t->typeCode != typeCode) continue;
        --t->references;
        found = true;
        if (t->references >= 1 && !force) continue;
        FreeTemplateAt(i);
        released = true;
    }
    return released ? 2 : found ? 1 : 0;
}

void ReleaseUnusedCharTemplates() {
    // Every live code counts, however many there are: a code left out would
    // free a template still in use.
    std::unordered_set<int32_t> live;
    for (int i = 0; i < ArrangePool::Count(); ++i)
        if (CCharMgr* c = ToCharMgr(ArrangePool::At(i))) live.insert(c->typeCode);
    std::vector<int32_t> unused;
    for (int i = 0; i < g_statusMgr.count; ++i) {
        const int32_t code = g_statusMgr.items[i]->typeCode;
        if (code >= 1 && code <= 6) continue;
        if (!live.count(code)) unused.push_back(code);
    }
    for (int32_t code : unused) ReleaseCharTemplates(code, 1);
}

void ReleaseAllCharTemplates() {
    for (int i = g_statusMgr.count - 1; i >= 0; --i) FreeTemplateAt(i);
}

int CharTemplateCount() { return g_statusMgr.count; }
CharTemplate* CharTemplateAt(int i) { return i >= 0 && i < g_statusMgr.count ? g_statusMgr.items[i] : nullptr; }
