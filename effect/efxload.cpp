// Effect definitions: the table and its sorted index, the models and
// textures they name, groups, and the container reader that fills them
// from "VELK_EFX_FILE" files of compressed ITE records.
#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/bytes.h"
#include "core/lz.h"
#include "core/path.h"
#include "core/safefile.h"
#include "core/saidonce.h"
#include "effect/efxlocal.h"
#include "effect/efxmgr.h"
#include "image/texmgr.h"
#include "model/keycurve.h"
#include "model/obj.h"
#include "platform/alert.h"
#include "platform/fs.h"

namespace {

constexpr char kEfxMagic[] = "VELK_EFX_FILE";
// The parts of the header read here are the magic at byte 0, a float version at 16 and the record
// count at 24; the records start at 32.
constexpr size_t kContainerHeader = 32;
// A record opens with this many bytes, copied whole into the definition's head; the first word is
// the id. The chunks follow directly.
constexpr size_t kRecordHead = 48;
constexpr int kMaxTrackKeys = 128;  // a key set's capacity

// Parser track numbers: 0 the collision track, then the properties.
constexpr int kParserTracks = 14;
// The definition's property track of parser tracks 1..13.
constexpr EfxTrackIndex kPropertyOf[kParserTracks] = {
    kEfxTrackCount, kEfxSize,   kEfxScreenRotation, kEfxColour,     kEfxColour2,  kEfxTexRect, kEfxScroll,
    kEfxGlow,       kEfxRevolution, kEfxRotation,   kEfxPositionOffset, kEfxAlphaRef, kEfxPivot, kEfxCameraShift};

// The tag has five characters because the literal brings its terminator; TagIs compares only the
// first four.
struct TrackTag {
    char tag[5];
    int track;
    int version;  // 1: 21-byte keys, 2: 23-byte keys, 3: "KA3_"
};
// Every entry pairs a tag with its track and key layout, so a new layout needs only a new row.
// Track 13 has no 21-byte form, and the collision track's rows stand last although its number is
// 0.
constexpr TrackTag kTrackTags[] = {
    {"SIZE", 1, 1},  {"SIZ2", 1, 2},  {"SIZ3", 1, 3},  {"2DRO", 2, 1},  {"2DR2", 2, 2},  {"2DR3", 2, 3},
    {"COL_", 3, 1},  {"COL2", 3, 2},  {"COL3", 3, 3},  {"SPE_", 4, 1},  {"SPE2", 4, 2},  {"SPE3", 4, 3},
    {"UVRE", 5, 1},  {"UVR2", 5, 2},  {"UVR3", 5, 3},  {"UVSH", 6, 1},  {"UVS2", 6, 2},  {"UVS3", 6, 3},
    {"GLOW", 7, 1},  {"GLO2", 7, 2},  {"GLO3", 7, 3},  {"REVG", 8, 1},  {"REG2", 8, 2},  {"REG3", 8, 3},
    {"ROTG", 9, 1},  {"ROG2", 9, 2},  {"ROG3", 9, 3},  {"POSG", 10, 1}, {"POG2", 10, 2}, {"POG3", 10, 3},
    {"ALTE", 11, 1}, {"ALT2", 11, 2}, {"ALT3", 11, 3}, {"CPOS", 12, 1}, {"CPO2", 12, 2}, {"CPO3", 12, 3},
    {"PSCD", 13, 2}, {"PSC3", 13, 3}, {"COLL", 0, 1},  {"CLL2", 0, 2},  {"CLL3", 0, 3},
};

// The ranges' places in the vector block.
struct RangeTag {
    char tag[5];
    size_t offset;
};
// Each range is eight floats, hence the steps of 32. Parse also compares these offsets to decide
// which pointer of the definition to set, so both places must change together.
constexpr RangeTag kRangeTags[] = {{"POS_", 0},  {"AVEC", 32},  {"AVEL", 64},
                                   {"FVEC", 96}, {"ROT_", 128}, {"REV_", 160}};

// Reads four bytes without a length check; the caller must have made sure they are there.
bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

float ReadF32LE(const uint8_t* p) {
    const uint32_t u = ReadU32LE(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int16_t ReadI16LE(const uint8_t* p) { return static_cast<int16_t>(ReadU16LE(p)); }

// A track chunk's keys as they lie in the record.
struct PendingKeys {
    // Points into the record's own bytes and owns nothing, so the record must stay in place until
    // BuildTrack has run.
    const uint8_t* data = nullptr;
    int32_t count = 0;
    int version = 0;
    size_t bytes = 0;  // "KA3_" block length
};

// LoadEfxImage goes on with the next record after Built, Duplicate and Damaged, but ends the load
// after Version and Full.
enum class ParseResult { Built, Duplicate, Damaged, Version, Full };

// File frames are 32-bit and key frames 16-bit. Clamping keeps a far frame at the end of the
// range, 40000 becoming 32767, where a plain cast would wrap it to a negative frame.
int16_t FrameOf(int32_t f) { return static_cast<int16_t>(std::clamp<int32_t>(f, -32768, 32767)); }

// Builds a track from its pending keys; a set over a key set's capacity
// stays empty (the alert of the key set).
void BuildTrack(AnimTrack& track, const PendingKeys& k) {
    // Comes before the capacity test, so a refused key set leaves an initialised, empty track.
    track.Init();
    if (k.version == 3) {
        track.LoadKA3(k.data, k.bytes);
        return;
    }
    if (k.count > kMaxTrackKeys) {
        plat::Alert("CKeyAnime2s::Kakuho : buf tarin.");
        return;
    }
    const size_t n = static_cast<size_t>(k.count);
    CKeyAnime2s keys;
    keys.ReserveTo(k.count + 1);
    const uint8_t* values = k.data;
    // Keys lie in columns, not one after another: all values (16 bytes each), all frames (4), for
    // version 2 all extras (2), then all modes (1). With three version 2 keys the frames start at
    // 48, the extras at 60 and the modes at 66, 69 bytes in all, or 3 * 23. Version 1 has its
    // modes at 60 and ends at 63.
    const uint8_t* frames = values + 16 * n;
    const uint8_t* extras = k.version == 2 ? frames + 4 * n : nullptr;
    const uint8_t* modes = frames + 4 * n + (k.version == 2 ? 2 * n : 0);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* v = values + 16 * i;
        keys.SetKey(FrameOf(ReadI32LE(frames + 4 * i)), ReadF32LE(v), ReadF32LE(v + 4), ReadF32LE(v + 8),
                    ReadF32LE(v + 12), extras ? ReadU16LE(extras + 2 * i) : 0, modes[i]);
    }
    track.BuildFromKeys(keys, false);
}

// A container read from its file says the damage it was found with once
// (the first fault; the maps load the same containers again and again);
// images handed over in memory say every fault. The format's own alerts
// (not a container, a newer version, an unknown chunk, the full table) come
// at every load.
thread_local bool t_fromFile = false;

void SayDamage(const char* message, const char* file) {
    if (t_fromFile && file && !FirstSayingOf(file, "ite")) return;
    plat::AlertFile(message, file ? file : "");
}

// The buffer must hold 16 bytes. At most 15 characters are copied over zeros, so the result is
// terminated and a null name gives an empty title. Parse and UnloadGroup both cut names here,
// which keeps long group names comparable.
void CopyTitle(char* out, const char* name) {
    std::memset(out, 0, 16);
    if (name) std::strncpy(out, name, 15);
}

}  // namespace

// Shared by the loader and its tests through the manager's friends.
struct EfxLoader {
    // Takes a slot first and fills it in place; every failure after that hands the slot back
    // through FreeDefinition. The definition enters the index as the last step, so a lookup by id
    // cannot return a half-read one. The callers hold the manager's lock for the whole run.
    static ParseResult Parse(CEfxMgr& m, const uint8_t* record, size_t length, const uint8_t* header,
                             const char* group, const char* file);
};

// == Definitions ==

int CEfxMgr::AllocDefinition() {
    // Callers such as DefineEffect already hold this lock when they get here, so it has to be one
    // its holder can take again.
    EfxSemaLock lock(sema);
    // The search starts after the slot handed out last and goes round the table once, so a freed
    // slot is not reused at once. A non-null head marks a slot as taken.
    int i = nextDefinition_ >= 0 && nextDefinition_ < kMaxDefinitions ? nextDefinition_ : 0;
    const int start = i;
    do {
        if (!defs_[i].head) {
            auto* head = static_cast<EfxDefHead*>(headHeap_.Alloc());
            if (!head) return -1;
            std::memset(head, 0, sizeof(EfxDefHead));
            defs_[i] = EfxDef{};
            defs_[i].head = head;
            // -1 means no texture; ReleaseAssets and LoadMissingAssets both test for it, and slot
            // 0 is a valid texture.
            defs_[i].texSlot = defs_[i].reserved = -1;
            nextDefinition_ = (i + 1) % kMaxDefinitions;
            return i;
        }
        i = (i + 1) % kMaxDefinitions;
    } while (i != start);
    // The search came back to its start, so every slot is taken. The caller sees the same -1 as
    // when the head heap is exhausted.
    return -1;
}

// The texture reference and the model a definition holds (a copy of
// another's model holds no texture references of its own).
void CEfxMgr::ReleaseAssets(EfxDef& d) {
    if (d.texSlot >= 0) TexMgr().ReleaseTexture(d.texSlot, 0);
    // Resetting the slot here and the model below makes a second call release nothing and lets
    // LoadMissingAssets load both again.
    d.texSlot = -1;
    if (!d.model) return;
    // The flag is set where the model is made in LoadMissingAssets and must match it, since a copy
    // and a loaded model are torn down in different ways.
    if (d.modelCopied) {
        FreeEfxModelCopy(d.model);
    } else {
        d.model->Release(true);
        delete d.model;
    }
    d.model = nullptr;
}

// Gives back everything the slot holds, including what a failed Parse had filled in so far, and
// returns 1, or 0 for an index outside the table. Instances are not looked at: the caller must
// have removed those that point here.
int CEfxMgr::FreeDefinition(int index, int resort) {
    if (index < 0 || index >= kMaxDefinitions) return 0;
    EfxSemaLock lock(sema);
    EfxDef& d = defs_[index];
    ReleaseAssets(d);
    // Needs the name, so it has to run before the name goes back to its heap below.
    if (d.modelName) cache_.FreeByName(d.modelName);
    // Keys can arrive for a track whose mode stays 0: free every track built.
    d.collisionTrack.Free();
    for (EfxTrack& t : d.tracks) t.track.Free();
    // Out of the index at once: lookups between frees and the next sort
    // never meet a freed definition.
    EfxDef** first = sorted_.get();
    EfxDef** last = first + sortedCount_;
    // Closes the gap and keeps the order: with A, B, C, D and B freed, C and D move down and the
    // fourth place becomes null. A definition that Parse gives up on is not in the index yet, and
    // nothing moves.
    if (EfxDef** at = std::find(first, last, &d); at != last) {
        std::move(at + 1, last, at);
        sorted_[--sortedCount_] = nullptr;
    }
    headHeap_.Release(d.head);
    vectorHeap_.Release(d.vectors);
    nameHeap_.Release(d.texName);
    nameHeap_.Release(d.modelName);
    // Clears the head pointer too, which is what makes the slot free for AllocDefinition.
    d = EfxDef{};
    d.texSlot = d.reserved = -1;
    // The removal above already keeps the index sorted, so callers that free several definitions
    // pass 0 and sort once at the end.
    if (resort) SortDefinitions();
    return 1;
}

void CEfxMgr::SortDefinitions() {
    EfxSemaLock lock(sema);
    int n = 0;
    for (int i = 0; i < kMaxDefinitions; ++i) {
        sorted_[i] = nullptr;
        // n never runs ahead of i, so the nulling of later places cannot wipe an entry already
        // written.
        if (defs_[i].head) sorted_[n++] = &defs_[i];
    }
    std::sort(sorted_.get(), sorted_.get() + n, [](const EfxDef* a, const EfxDef* b) { return a->Id() < b->Id(); });
    sortedCount_ = n;
}

// Inserts one definition at its sorted place, so the next record of the same container already
// finds this id when it checks for duplicates. A null or headless definition, or a full index, is
// ignored.
void CEfxMgr::IndexDefinition(EfxDef* def) {
    EfxSemaLock lock(sema);
    if (!def || !def->head || sortedCount_ >= kMaxDefinitions) return;
    EfxDef** first = sorted_.get();
    EfxDef** at = std::lower_bound(first, first + sortedCount_, def->Id(),
                                   [](const EfxDef* d, int id) { return d->Id() < id; });
    // Opens a gap by moving the tail up one place: with ids 10, 20, 40 and a new 30, the 40 moves
    // up and 30 takes its place. The count check above guarantees the extra room.
    std::move_backward(at, first + sortedCount_, first + sortedCount_ + 1);
    *at = def;
    ++sortedCount_;
}

// The index holds the loaded definitions first, in ascending id, then nulls.
const EfxDef* CEfxMgr::FindDefinition(int id) const {
    EfxSemaLock lock(const_cast<CSema&>(sema));
    // With an empty index hi is -1 and the loop does not run, so the answer is null.
    int lo = 0, hi = sortedCount_ - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const EfxDef* d = sorted_[mid];
        // A null entry counts as greater than any id and sends the search left, towards the loaded
        // definitions.
        if (!d || d->Id() > id) hi = mid - 1;
        else if (d->Id() < id) lo = mid + 1;
        else return d;
    }
    return nullptr;
}

int CEfxMgr::CountDefinitions() const {
    EfxSemaLock lock(const_cast<CSema&>(sema));
    int n = 0;
    for (int i = 0; i < kMaxDefinitions; ++i) n += defs_[i].head != nullptr;
    return n;
}

// Compares names without regard to case and stops at the first match in slot order. The result is
// null if that definition's model is not loaded yet; the model still belongs to the definition.
CObj* CEfxMgr::FindModelByName(const char* name) const {
    if (!name) return nullptr;
    for (int i = 0; i < kMaxDefinitions; ++i) {
        const EfxDef& d = defs_[i];
        if (d.head && d.ModelName() && strncasecmp(d.modelName, name, kEfxNameSize) == 0) return d.model;
    }
    return nullptr;
}

// Loads only what is absent, so it can be repeated over the whole table. A texture that failed
// stays at -1 and is tried again at the next call.
void CEfxMgr::LoadMissingAssets(EfxDef& d, int keepLevel, bool shareModels) {
    if (const char* tex = d.TexName(); tex && d.texSlot == -1) {
        const int slot = TexMgr().LoadTexture(tex);
        if (slot >= 0 && keepLevel > 0) TexMgr().RaiseKeepLevel(slot, keepLevel);
        d.texSlot = static_cast<int16_t>(slot < 0 ? -1 : slot);
    }
    const char* name = d.ModelName();
    if (!name || d.model) return;
    const CObj* earlier = nullptr;
    // Looks only at slots before this one. LoadEffectModels goes through the table upwards, so the
    // first definition with a name loads the model and later ones copy it: if slots 2, 5 and 7
    // share a name, 5 and 7 both copy from 2.
    if (shareModels)
        for (int i = 0; i < kMaxDefinitions && &defs_[i] != &d && !earlier; ++i)
            if (defs_[i].head && defs_[i].model && defs_[i].ModelName() &&
                strncasecmp(defs_[i].modelName, name, kEfxNameSize) == 0)
                earlier = defs_[i].model;
    if (earlier) {
        d.model = MakeEfxModelCopy(earlier);
        d.modelCopied = 1;
        return;
    }
    CObj* o = NewObj();
    if (!o) return;
    o->Load(name, 0, 0, 0, 1, 0, 1, keepLevel);
    o->SetupBones();
    o->BuildMeshes(1, 0, 0);
    o->SetFlags2Recursive(64);
    o->LinkChildren();
    o->ClearFlags2Recursive(32);
    d.model = o;
    // Marks the model as this definition's own, so ReleaseAssets releases and deletes it.
    d.modelCopied = 0;
}

// With skipRelease 0 everything is released first and loaded afresh, but only while no instance is
// in the running list. Otherwise the alert is raised and the call goes on to load just what is
// missing.
int CEfxMgr::LoadEffectModels(int skipRelease, int keepLevel) {
    EfxSemaLock lock(sema);
    if (skipRelease == 0) {
        if (allHead_ >= 0) plat::Alert("still running effect.\n");
        else ReleaseModels();
    }
    for (int i = 0; i < kMaxDefinitions; ++i)
        if (defs_[i].head) LoadMissingAssets(defs_[i], keepLevel, true);
    return 1;
}

// The instances go before the models and textures they draw with. The definitions themselves stay,
// and LoadEffectModels can fill them again.
int CEfxMgr::ReleaseModels() {
    EfxSemaLock lock(sema);
    ClearInstances();
    for (int i = 0; i < kMaxDefinitions; ++i) ReleaseAssets(defs_[i]);
    cache_.FreeAll();
    return 1;
}

// The keep marks of every loaded definition's model textures and texture.
static void MarkKeep(EfxDef* defs, int count, int level, bool raise) {
    // One walk serves both directions, so KeepTextures and UnkeepTextures with the same level
    // reach the same textures as long as the loaded assets have not changed in between.
    for (int i = 0; i < count; ++i) {
        EfxDef& d = defs[i];
        if (!d.head) continue;
        if (d.model) raise ? d.model->RaiseTextureKeepLevel(level) : d.model->LowerTextureKeepLevel(level);
        if (d.TexName() && d.texSlot >= 0)
            raise ? TexMgr().RaiseKeepLevel(d.texSlot, level) : TexMgr().LowerKeepLevel(d.texSlot, level);
    }
}

int CEfxMgr::KeepTextures(int level) {
    EfxSemaLock lock(sema);
    MarkKeep(defs_.get(), kMaxDefinitions, level, true);
    return 1;
}

int CEfxMgr::UnkeepTextures(int level) {
    EfxSemaLock lock(sema);
    MarkKeep(defs_.get(), kMaxDefinitions, level, false);
    return 1;
}

// Returns the number of definitions freed. Instances hold pointers to their definitions, so the
// group's effects are stopped, stepped once with no time passing and cleared before the first
// definition is freed.
int CEfxMgr::UnloadGroup(const char* name) {
    EfxSemaLock lock(sema);
    char key[16];
    CopyTitle(key, name);
    auto inGroup = [&](const EfxDef& d) { return d.head && strncasecmp(d.group, key, sizeof key) == 0; };
    for (int i = 0; i < kMaxDefinitions; ++i)
        if (inGroup(defs_[i])) StopById(defs_[i].Id(), 1, 5);
    UpdateAll(0.0f, &identity_, &identity_);
    ClearInstances();
    int freed = 0;
    for (int i = 0; i < kMaxDefinitions; ++i)
        if (inGroup(defs_[i])) freed += FreeDefinition(i, 0);
    // The frees above pass 0 for resort, which leaves one sort for the whole group.
    SortDefinitions();
    return freed;
}

// Builds a definition from code instead of a file, replacing one with the same id. The result
// points into the table and holds until that slot is freed; it is null when no slot could be had,
// and by then the old definition is already gone.
EfxDef* CEfxMgr::DefineEffect(const EfxDefinition& asked) {
    EfxSemaLock lock(sema);
    if (const EfxDef* old = FindDefinition(asked.id)) {
        // Its instances go with it (nothing may point at a freed definition).
        for (int i = 0; i < kMaxInstances; ++i)
            if (records_[i].handle >= 0 && records_[i].def == old) {
                Unlink(i);
                FreeRecord(i);
            }
        // The difference of the two pointers is the slot index, because lookups return addresses
        // inside the table.
        FreeDefinition(static_cast<int>(old - defs_.get()), 0);
    }
    const int i = AllocDefinition();
    if (i < 0) {
        SortDefinitions();
        return nullptr;
    }
    EfxDef& d = defs_[i];
    d.head->id = asked.id;
    d.kind = asked.kind;
    d.layer = asked.layer;
    d.length = asked.length;
    // The two spare words carry the attack flags and the default ailment, the same words Parse
    // fills from a record's base chunk.
    d.spare[0] = static_cast<int32_t>(asked.attackFlags);
    d.spare[1] = asked.defaultAilment;
    d.drawFlags = asked.drawFlags;
    d.behaviourFlags = asked.behaviourFlags;
    for (int c = 0; c < 4; ++c) d.children[c] = asked.children[c];
    d.collisionFlags = asked.collisionFlags;
    d.collisionThird = asked.hitInterval;
    // One key at frame 0 holds the radius in its first value. A radius of zero or less builds no
    // collision track.
    if (asked.radius > 0.0f) {
        d.collisionMode = 1;
        CKeyAnime2s keys;
        keys.SetKey(0, asked.radius, 0.0f, 0.0f, 0.0f, 0, 0);
        d.collisionTrack.Init();
        d.collisionTrack.BuildFromKeys(keys, false);
    }
    SortDefinitions();
    return &d;
}

// == The container ==

ParseResult EfxLoader::Parse(CEfxMgr& m, const uint8_t* record, size_t length, const uint8_t* header,
                             const char* group, const char* file) {
    // Freeing the slot also returns the names, vectors and head taken so far, so any step below
    // may simply leave through here.
    auto damaged = [&](int slot) {
        if (file) SayDamage("broken ITE record.\n", file);
        else plat::Alert("broken ITE record.\n");
        m.FreeDefinition(slot, 0);
        return ParseResult::Damaged;
    };
    const int slot = m.AllocDefinition();
    if (slot < 0) return ParseResult::Full;
    // The version is a float at byte 16 of the container header, and a null header skips the
    // check. As the slot was taken first, a full table is reported before a newer version.
    if (header && ReadF32LE(header + 16) > 1.01f) {
        m.FreeDefinition(slot, 0);
        return ParseResult::Version;
    }
    if (!record || length < kRecordHead) return damaged(slot);
    EfxDef& d = m.defs_[slot];
    d.texSlot = d.reserved = -1;
    CopyTitle(d.group, group);
    std::memcpy(d.head, record, kRecordHead);
    // The raw copy above keeps the file's byte order; reading the id again makes it right on any
    // machine.
    d.head->id = ReadI32LE(record);
    // The first definition with an id wins. The new one is not in the index yet, so it cannot find
    // itself here.
    if (m.FindDefinition(d.head->id)) {
        m.FreeDefinition(slot, 0);
        return ParseResult::Duplicate;
    }
    // Keys are only noted while the chunks are read and built after the loop, so damage in a later
    // chunk is found before any track is built. If two chunks name the same track, the later one
    // replaces the earlier keys.
    PendingKeys pending[kParserTracks];
    size_t pos = kRecordHead;
    while (pos < length) {
        // Each chunk starts with a tag and a size word, 8 bytes together. Fewer bytes than that at
        // the end count as damage, and the test keeps the subtraction for left from wrapping.
        if (length - pos < 8) return damaged(slot);
        const uint8_t* c = record + pos;
        const uint8_t* b = c + 8;
        const size_t left = length - pos - 8;
        size_t used = 0;
        auto need = [&](size_t n) { return n <= left; };
        if (TagIs(c, "BASE")) {
            // This form is 33 words: words 10 to 12 and word 16 are not read, and the four child
            // entries start at word 17. BAS2 holds the same fields packed into 112 bytes.
            if (!need(132)) return damaged(slot);
            auto w = [&](int k) { return ReadU32LE(b + 4 * k); };
            // The first word packs four bytes, lowest first: 0x01020304 gives kind 4, layer 3,
            // blend 2 and gravity axis 1.
            d.kind = static_cast<uint8_t>(w(0)), d.layer = static_cast<uint8_t>(w(0) >> 8);
            d.blend = static_cast<uint8_t>(w(0) >> 16), d.gravityAxis = static_cast<uint8_t>(w(0) >> 24);
            d.trailLength = static_cast<int16_t>(w(1)), d.trailFadeStart = static_cast<int16_t>(w(1) >> 16);
            d.attachMode = static_cast<int16_t>(w(2)), d.columns = static_cast<uint8_t>(w(2) >> 16);
            d.rows = static_cast<uint8_t>(w(3));
            d.length = static_cast<int32_t>(w(4));
            d.gravity = ReadF32LE(b + 20);
            d.spare[0] = static_cast<int32_t>(w(6)), d.spare[1] = static_cast<int32_t>(w(7));
            d.drawFlags = w(8), d.behaviourFlags = w(9);
            for (int k = 0; k < 3; ++k) d.scaleRange[k] = ReadF32LE(b + 4 * (13 + k));
            for (int k = 0; k < 4; ++k) {
                const uint8_t* e = b + 4 * (17 + 4 * k);
                d.children[k] = {ReadI32LE(e), ReadI32LE(e + 4), ReadI32LE(e + 8), ReadI32LE(e + 12)};
            }
            used = 132;
        } else if (TagIs(c, "BAS2")) {
            if (!need(112)) return damaged(slot);
            d.kind = b[0], d.layer = b[1], d.blend = b[2], d.gravityAxis = b[3];
            d.trailLength = ReadI16LE(b + 4), d.trailFadeStart = ReadI16LE(b + 6), d.attachMode = ReadI16LE(b + 8);
            d.columns = b[10], d.rows = b[11];
            d.length = ReadI32LE(b + 12);
            d.gravity = ReadF32LE(b + 16);
            d.spare[0] = ReadI32LE(b + 20), d.spare[1] = ReadI32LE(b + 24);
            d.drawFlags = ReadU32LE(b + 28), d.behaviourFlags = ReadU32LE(b + 32);
            for (int k = 0; k < 3; ++k) d.scaleRange[k] = ReadF32LE(b + 36 + 4 * k);
            for (int k = 0; k < 4; ++k) {
                const uint8_t* e = b + 48 + 16 * k;
                d.children[k] = {ReadI32LE(e), ReadI32LE(e + 4), ReadI32LE(e + 8), ReadI32LE(e + 12)};
            }
            used = 112;
        } else if (TagIs(c, "OBJ_") || TagIs(c, "TEX_")) {
            if (!need(16)) return damaged(slot);
            char*& name = TagIs(c, "OBJ_") ? d.modelName : d.texName;
            // A second chunk of the same sort reuses the buffer, so nothing is lost from the heap.
            if (!name) name = static_cast<char*>(m.nameHeap_.Alloc());
            if (!name) return damaged(slot);
            std::memcpy(name, b, kEfxNameSize);
            name[kEfxNameSize - 1] = 0;  // a full field still ends
            used = 16;
        } else if (const RangeTag* r = std::find_if(std::begin(kRangeTags), std::end(kRangeTags),
                                                    [&](const RangeTag& t) { return TagIs(c, t.tag); });
                   r != std::end(kRangeTags)) {
            if (!need(32)) return damaged(slot);
            // One zeroed block serves all six ranges and is taken at the first of them, so ranges
            // the record does not name read as zero.
            if (!d.vectors) {
                d.vectors = static_cast<EfxVectorBlock*>(m.vectorHeap_.Alloc());
                if (!d.vectors) return damaged(slot);
                std::memset(static_cast<void*>(d.vectors), 0, sizeof(EfxVectorBlock));
            }
            auto* range = reinterpret_cast<EfxRange*>(reinterpret_cast<uint8_t*>(d.vectors) + r->offset);
            for (int k = 0; k < 4; ++k) range->base[k] = ReadF32LE(b + 4 * k);
            for (int k = 0; k < 4; ++k) range->range[k] = ReadF32LE(b + 16 + 4 * k);
            // These pointers tell which ranges the record gave. The one at offset 0 sets none, as
            // it is simply the start of the block.
            if (r->offset == 32) d.acceleration = range;
            if (r->offset == 64) d.limit = range;
            if (r->offset == 96) d.velocity = range;
            if (r->offset == 128) d.rotation = range;
            if (r->offset == 160) d.revolution = range;
            used = 32;
        } else if (const TrackTag* t = std::find_if(std::begin(kTrackTags), std::end(kTrackTags),
                                                    [&](const TrackTag& x) { return TagIs(c, x.tag); });
                   t != std::end(kTrackTags)) {
            // The collision track carries flags and a third word before its keys.
            const size_t words = t->track == 0 ? 12 : 4;
            // Besides the mode words there must be room for the 4-byte block length or the 2-byte
            // key count; this also keeps the subtractions below from wrapping.
            if (!need(words + (t->version == 3 ? 4 : 2))) return damaged(slot);
            const int32_t mode = ReadI32LE(b);
            if (t->track == 0) {
                d.collisionMode = mode;
                d.collisionFlags = ReadU32LE(b + 4);
                d.collisionThird = ReadI32LE(b + 8);
            } else {
                d.tracks[kPropertyOf[t->track]].mode = mode;
            }
            PendingKeys k;
            k.version = t->version;
            if (t->version == 3) {
                const int32_t bytes = ReadI32LE(b + words);
                if (bytes < 0 || static_cast<size_t>(bytes) > left - words - 4) return damaged(slot);
                k.data = b + words + 4;
                k.bytes = static_cast<size_t>(bytes);
                // For this layout the count only says whether there is a block to build;
                // BuildTrack goes by the byte length.
                k.count = bytes > 0 ? 1 : 0;
                used = words + 4 + k.bytes;
            } else {
                const int32_t n = ReadI16LE(b + words);
                const size_t each = t->version == 1 ? 21 : 23;
                // A negative count takes no key bytes and is skipped when the tracks are built.
                // Three 23-byte keys give 69 bytes, so an ordinary track chunk then uses 4 + 2 +
                // 69 = 75.
                const size_t keyBytes = n > 0 ? static_cast<size_t>(n) * each : 0;
                if (keyBytes > left - words - 2) return damaged(slot);
                k.data = b + words + 2;
                k.count = n;
                used = words + 2 + keyBytes;
            }
            pending[t->track] = k;
        } else {
            plat::Alert("unknown chunk!!\n");
            // Only here is the chunk's own size word used; known chunks advance by the length
            // their layout gives. An unknown one is stepped over and the record still loads.
            const int32_t size = ReadI32LE(c + 4);
            if (size < 0 || static_cast<size_t>(size) > left) return damaged(slot);
            used = static_cast<size_t>(size);
        }
        pos += 8 + used;
    }
    for (int t = 0; t < kParserTracks; ++t) {
        if (pending[t].count < 1) continue;
        BuildTrack(t == 0 ? d.collisionTrack : d.tracks[kPropertyOf[t]].track, pending[t]);
    }
    m.IndexDefinition(&d);
    return ParseResult::Built;
}

// Takes one record already unpacked and returns 1 when built, 2 when the id exists and 0
// otherwise. No sort is needed, as Parse puts the definition in its place in the index.
int CEfxMgr::ParseIte(const uint8_t* record, size_t length, const uint8_t* header, const char* group) {
    EfxSemaLock lock(sema);
    switch (EfxLoader::Parse(*this, record, length, header, group, nullptr)) {
    case ParseResult::Built: return 1;
    case ParseResult::Duplicate: return 2;
    case ParseResult::Version: plat::Alert("unknown version of ITE file.\n"); return 0;
    default: return 0;  // no slot free: the loader says so
    }
}

// 1 once the magic matched, whatever became of the records (the groups the
// callers keep are unloaded later with what did load); 0 when it did not.
int CEfxMgr::LoadEfxImage(const uint8_t* data, size_t size, const char* title) {
    EfxSemaLock lock(sema);
    const char* file = title ? title : "";
    // The compared size includes the terminating zero, so a longer word that merely starts like
    // the magic is refused.
    if (!data || size < kContainerHeader || std::memcmp(data, kEfxMagic, sizeof kEfxMagic) != 0) {
        plat::AlertFile("this is not ite file\n", file);
        return 0;
    }
    // A path names the file in alerts; its title (first 15 characters) is the group.
    char titleOnly[kPathMax], group[16];
    GetFileTitle(titleOnly, file, sizeof titleOnly);
    std::memset(group, 0, sizeof group);
    std::memcpy(group, titleOnly, std::min<size_t>(std::strlen(titleOnly), sizeof group - 1));
    const int32_t count = ReadI32LE(data + 24);
    size_t pos = kContainerHeader;
    std::vector<uint8_t> record;
    // Only DATA heads count towards the total. Any other 12-byte head is passed over, and since
    // the position still advances, the loop ends at the latest with the data.
    for (int32_t taken = 0; taken < count;) {
        if (size - pos < 12) {
            // The file ends before its records do.
            SayDamage("broken ITE file.\n", file);
            break;
        }
        const uint8_t* h = data + pos;
        pos += 12;
        if (!TagIs(h, "DATA")) continue;
        ++taken;
        const int32_t length = ReadI32LE(h + 4);
        // Compares against what is left instead of adding to the position, so a huge packed size
        // cannot overflow the sum.
        if (size - pos < 4 || ReadU32LE(data + pos) > size - pos - 4) {
            SayDamage("broken ITE file.\n", file);
            break;
        }
        // Worked out before unpacking, so a record that turns out damaged can be skipped and the
        // next one still read.
        const size_t next = pos + 4 + ReadU32LE(data + pos);
        // Checked before the buffer is resized, so a damaged length cannot ask for a huge
        // allocation.
        if (length < static_cast<int32_t>(kRecordHead) || static_cast<uint32_t>(length) > kLzMaxUnpacked) {
            SayDamage("broken ITE record.\n", file);
            pos = next;
            continue;
        }
        record.resize(static_cast<size_t>(length));
        const uint32_t got = LzReadBlock(data + pos, size - pos, record.data(), static_cast<uint32_t>(length));
        pos = next;
        if (got != static_cast<uint32_t>(length)) {
            SayDamage("broken ITE record.\n", file);
            continue;
        }
        const ParseResult r = EfxLoader::Parse(*this, record.data(), record.size(), data, group, file);
        if (r == ParseResult::Damaged) continue;
        if (r == ParseResult::Version || r == ParseResult::Full) {
            // A record the table cannot take ends the load: a newer version
            // says so first, then, as a full table, "too many effect.".
            if (r == ParseResult::Version) plat::AlertFile("unknown version of ITE file.\n", file);
            plat::Alert("too many effect.");
            break;
        }
    }
    SortDefinitions();
    ++containers;
    return 1;
}

int CEfxMgr::LoadEfxFile(const char* path) {
    if (!path) return 0;
    // The game names containers below its data root ("efx/%s.ite").
    if (roots && path[0] != '/') path = roots->MakePath(path);
    CSafeFile f;
    if (!f.Open(path, "rb")) return 0;
    const int size = f.GetSize();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    const int got = size > 0 ? f.Read(bytes.data(), 1, size) : 0;
    f.Close();
    // Cuts the buffer to what was really read. After a short or failed read the image reader then
    // sees the true size and reports the damage.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    // Set only around this call, so images loaded from memory on the same thread still report
    // every fault.
    t_fromFile = true;
    const int r = LoadEfxImage(bytes.data(), bytes.size(), path);
    t_fromFile = false;
    return r;
}
