// The save-data image: building it into its three places and the carry-over
// of a cleared game. Every field goes through the little-endian helpers at
// its layout offset; nothing is copied as a structure.
#include "field/saveimage.h"

#include <cstring>
#include <iterator>

#include "actor/charmgr.h"
#include "app/game.h"
#include "app/global.h"
#include "field/camera.h"
#include "field/fieldmode.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "field/items.h"
#include "field/mapscene.h"
#include "image/font_mgr.h"
#include "libmisc/libcpu.h"

namespace SaveLayout {

namespace {

// The x written for an active slot that has no actor; y, z and w are then 0, so a reader can tell
// an empty slot by x alone.
constexpr float kNoPosition = -200000.0f;
constexpr int kFlagSaveTaken = 541;

void PutVector(uint8_t* img, uint32_t at, const Vector4& v) {
    PutF32(img, at, v.x);
    PutF32(img, at + 4, v.y);
    PutF32(img, at + 8, v.z);
    PutF32(img, at + 12, v.w);
}

CCharMgr* ActorOf(GameMain& gm, int character) { return gm.GetPartyActor(character); }

// Each slot takes 16 bytes from kOfsSlotPos on, so slot 2 starts at 4060 + 32 = 4092. A slot
// without an actor still gets a full vector, which keeps zeros from being read as a real place.
void WriteSlotPositions(GameMain& gm, uint8_t* img) {
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* actor = ActorOf(gm, gm.activeSlots[s]);
        const Vector4 p = actor ? *actor->GetPos() : Vector4{kNoPosition, 0, 0, 0};
        PutVector(img, kOfsSlotPos + 16 * s, p);
    }
}

// The guest's place follows it only while it stands on the map it was last
// placed on; elsewhere the recorded place stays.
void UpdateGuestPlace(GameMain& gm) {
    GuestPlace& g = gm.mapChange.guest;
    // A negative fourth slot means no guest. Name and place are both cleared, so the image does
    // not carry the place of a guest who has left.
    if (gm.activeSlots[3] < 0) {
        std::memset(g.mapName, 0, sizeof g.mapName);
        g.position = Vector4{0, 0, 0, 0};
        return;
    }
    CCharMgr* actor = ActorOf(gm, gm.activeSlots[3]);
    // When the guest has no actor, the leader's position stands in for it; with neither, or with
    // no scene loaded, the recorded place stays.
    if (!actor) actor = gm.GetLeader();
    if (!actor || !gm.mapScene) return;
    char scene[16];
    CopySceneName(scene, gm.mapScene->sceneName);
    if (std::strncmp(scene, g.mapName, sizeof scene) == 0) g.position = *actor->GetPos();
}

// The settings block with the volumes in force now in place of its stored bytes.
void WriteSettings(GameMain& gm, uint8_t* img) {
    if (!gm.owner) return;
    CGame& game = *gm.owner;
    static_assert(sizeof game.option == kSizeSettings);
    // The whole block goes first, because the single bytes written below lie inside it: tactics at
    // block byte 21, the volumes at bytes 5, 6 and 29. Copying the block later would overwrite
    // them with the stored values.
    PutBytes(img, kOfsSettings, game.option, kSizeSettings);
    PutU8(img, kOfsTactics, game.partyTactics);
    const GameSound& s = game.sound;
    // Each volume getter may be unset; the byte from game.option then stays in the image.
    if (s.bgmVolume) PutU8(img, kOfsBgmVolume, static_cast<uint8_t>(s.bgmVolume()));
    if (s.seVolume) PutU8(img, kOfsSeVolume, static_cast<uint8_t>(s.seVolume()));
    if (s.voiceVolume) PutU8(img, kOfsVoiceVolume, static_cast<uint8_t>(s.voiceVolume()));
}

void WriteGeneratedRows(GameMain& gm, uint8_t* img) {
    for (uint32_t id = kGeneratedFirst; id < kGeneratedFirst + kGeneratedRows; ++id) {
        uint8_t* out = img + GeneratedRowAt(id);
        // An id without a row is still written, as a cleared record, so all 1000 records are
        // defined whatever the table holds. Id 1005 lands at 313640 + 5 * 68 = 313980.
        if (const ItemData* row = gm.GetItemRow(static_cast<int>(id))) {
            WriteItemRecord(*row, out);
        } else {
            ItemData free{};
            ClearItemRow(free);
            WriteItemRecord(free, out);
        }
    }
}

}  // namespace

// Generated rows back from an image; the work rows after them are freed.
void ReadGeneratedRows(GameMain& gm, const uint8_t* img) {
    // An id that has no row in the table is passed over, and its record in the image is ignored.
    for (uint32_t id = kGeneratedFirst; id < kGeneratedFirst + kGeneratedRows; ++id)
        if (ItemData* row = gm.GetItemRow(static_cast<int>(id))) ReadItemRecord(img + GeneratedRowAt(id), *row);
    gm.ClearWorkItemRows();
}

// Items whose counts a cleared game carries into the next one.
bool CarriedKind(int kind) {
    // Kinds in the gaps, such as 100, 125 or 133, are not carried: ApplyCarryOver leaves the
    // counts of those items as the field has them.
    return (kind >= 1 && kind <= 85) || kind == 124 || kind == 126 || (kind >= 129 && kind <= 132) ||
           (kind >= 135 && kind <= 140);
}

// Marker kinds that belong to one play through and are not carried over.
bool DroppedMarkerKind(int32_t kind) {
    // Kind 12 sits between two dropped ranges and is kept, as are 2, 3, 5 to 7 and everything
    // above 42.
    return kind == 1 || kind == 4 || (kind >= 8 && kind <= 11) || (kind >= 13 && kind <= 42);
}

// The stored status blocks back into a character's actor.
void PutStatusIntoActor(GameMain& gm, int c, CCharMgr& a) {
    const StatusBlock& s = gm.storedStatus[c];
    const StatusBonusBlock& b = gm.storedBonus[c];
    // The copy below fills the actor's block from its start up to levelBonus in one go, which only
    // works while that head is exactly as long as StatusBlock. A field added to just one of the
    // two structures stops the build here.
    static_assert(offsetof(CharStatusBlock, levelBonus) == sizeof(StatusBlock), "status block head");
    // The inner cast selects the CharStatusBlock part of the actor, which need not lie at the
    // actor's own address.
    std::memcpy(static_cast<void*>(static_cast<CharStatusBlock*>(&a)), &s, sizeof(StatusBlock));
    a.levelBonus = b.levelBonus;
    a.maxHpBonus = b.maxHpBonus;
    a.hpBonus = b.hpBonus;
    // The stored str and def values go to the fields the actor calls attack and defense, so these
    // are assigned one by one instead of copied as a block.
    a.attackBonus = b.strBonus;
    a.defenseBonus = b.defBonus;
    a.attackRate = b.strRate;
    a.defenseRate = b.defRate;
    a.equipAttackRate = b.equipAttackRate;
    a.equipDefenceRate = b.equipDefenceRate;
}

// The fixed fields take 28 bytes, which leaves 12 of the 40-byte row for the attributes. GetStatus
// must read the same offsets, so change the two together.
void PutStatus(uint8_t* img, uint32_t at, const StatusBlock& s) {
    PutI16(img, at, s.level);
    PutI16(img, at + 2, s.sizeClass);
    PutF32(img, at + 4, s.maxHp);
    PutF32(img, at + 8, s.hp);
    PutF32(img, at + 12, s.str);
    PutF32(img, at + 16, s.def);
    PutF32(img, at + 20, s.exp);
    PutF32(img, at + 24, s.gold);
    PutBytes(img, at + 28, s.attributes, sizeof s.attributes);
}

void GetStatus(const uint8_t* img, uint32_t at, StatusBlock& s) {
    s.level = GetI16(img, at);
    s.sizeClass = GetI16(img, at + 2);
    s.maxHp = GetF32(img, at + 4);
    s.hp = GetF32(img, at + 8);
    s.str = GetF32(img, at + 12);
    s.def = GetF32(img, at + 16);
    s.exp = GetF32(img, at + 20);
    s.gold = GetF32(img, at + 24);
    GetBytes(img, at + 28, s.attributes, sizeof s.attributes);
}

void PutBonus(uint8_t* img, uint32_t at, const StatusBonusBlock& b) {
    PutI16(img, at, b.levelBonus);
    PutI16(img, at + 2, b.spare);
    // The order of this array is the order in the file: entry i goes to byte 4 + 4 * i of the row,
    // so strRate, entry 4, is at byte 20. The eight floats end at byte 36, where the reserved word
    // fills the row to 40.
    const float f[8] = {b.maxHpBonus, b.hpBonus, b.strBonus, b.defBonus,
                        b.strRate,    b.defRate, b.equipAttackRate, b.equipDefenceRate};
    for (uint32_t i = 0; i < 8; ++i) PutF32(img, at + 4 + 4 * i, f[i]);
    PutI32(img, at + 36, b.reserved);
}

void GetBonus(const uint8_t* img, uint32_t at, StatusBonusBlock& b) {
    b.levelBonus = GetI16(img, at);
    b.spare = GetI16(img, at + 2);
    // Same order as the array in PutBonus; swapping two entries in only one of them would exchange
    // those bonuses on loading.
    float* f[8] = {&b.maxHpBonus, &b.hpBonus, &b.strBonus, &b.defBonus,
                   &b.strRate,    &b.defRate, &b.equipAttackRate, &b.equipDefenceRate};
    for (uint32_t i = 0; i < 8; ++i) *f[i] = GetF32(img, at + 4 + 4 * i);
    b.reserved = GetI32(img, at + 36);
}

// Skill slots take 12 bytes each up to byte 156, room for 13; the shortcuts follow up to 172, the
// parameters start at 180, the equipped ids at 248, the timers at 256. The loops run on the counts
// of PartyRecord while the offsets are fixed, so raising a count would make one group overwrite
// the next.
void PutRecord(uint8_t* img, uint32_t at, const PartyRecord& r) {
    for (int i = 0; i < PartyRecord::kSkillSlots; ++i) {
        const SkillSlotRecord& s = r.skillSlots[i];
        PutI16(img, at + 12 * i, s.key);
        PutI16(img, at + 12 * i + 2, s.lock);
        PutI32(img, at + 12 * i + 4, s.level);
        PutI32(img, at + 12 * i + 8, s.points);
    }
    for (int i = 0; i < PartyRecord::kShortcuts; ++i) PutI16(img, at + 156 + 2 * i, r.shortcuts[i]);
    PutI32(img, at + 172, r.unusedWord);
    PutI32(img, at + 176, r.attackAttr);
    PutBytes(img, at + 180, r.params.v, ParamBlock::kCount);
    for (int i = 0; i < PartyRecord::kEquipSlots; ++i) PutI16(img, at + kRecordEquipped + 2 * i, r.equipped[i]);
    for (int i = 0; i < PartyRecord::kConditionTimers; ++i) PutF32(img, at + 256 + 4 * i, r.conditionTimers[i]);
    PutI16(img, at + 316, r.counters[0]);
    PutI16(img, at + 318, r.counters[1]);
    PutI32(img, at + 320, r.hideGauges);
}

// Mirror of PutRecord, offset for offset; it fills the record in place and checks no value against
// a range.
void GetRecord(const uint8_t* img, uint32_t at, PartyRecord& r) {
    for (int i = 0; i < PartyRecord::kSkillSlots; ++i) {
        SkillSlotRecord& s = r.skillSlots[i];
        s.key = GetI16(img, at + 12 * i);
        s.lock = GetI16(img, at + 12 * i + 2);
        s.level = GetI32(img, at + 12 * i + 4);
        s.points = GetI32(img, at + 12 * i + 8);
    }
    for (int i = 0; i < PartyRecord::kShortcuts; ++i) r.shortcuts[i] = GetI16(img, at + 156 + 2 * i);
    r.unusedWord = GetI32(img, at + 172);
    r.attackAttr = GetI32(img, at + 176);
    GetBytes(img, at + 180, r.params.v, ParamBlock::kCount);
    for (int i = 0; i < PartyRecord::kEquipSlots; ++i) r.equipped[i] = GetI16(img, at + kRecordEquipped + 2 * i);
    for (int i = 0; i < PartyRecord::kConditionTimers; ++i) r.conditionTimers[i] = GetF32(img, at + 256 + 4 * i);
    r.counters[0] = GetI16(img, at + 316);
    r.counters[1] = GetI16(img, at + 318);
    r.hideGauges = GetI32(img, at + 320);
}

void PutKillTask(uint8_t* img, const WeaponKillTask& t) {
    PutI32(img, kOfsKillTask, t.weapon);
    PutI32(img, kOfsKillTask + 4, t.monsterType);
    PutI32(img, kOfsKillTask + 8, t.remaining);
    // The row has 76 bytes, of which three words take 12, so the label must be exactly 64 bytes
    // long.
    static_assert(sizeof t.label == kSizeKillTask - 12);
    PutBytes(img, kOfsKillTask + 12, t.label, sizeof t.label);
}

void GetKillTask(const uint8_t* img, WeaponKillTask& t) {
    t.weapon = GetI32(img, kOfsKillTask);
    t.monsterType = GetI32(img, kOfsKillTask + 4);
    t.remaining = GetI32(img, kOfsKillTask + 8);
    GetBytes(img, kOfsKillTask + 12, t.label, sizeof t.label);
    // PutKillTask copies all 64 label bytes as they are, so a label filling them arrives without
    // an end; its last character is given up here.
    t.label[sizeof t.label - 1] = 0;
}

void ApplyKeyConfiguration(CGame& game) {
    // The eight button bytes are option[7] to option[14]. The option block must therefore be
    // loaded before this is called, as ApplyCarryOver does.
    const uint8_t* k = game.option + 7;
    ButtonMap& m = game.buttonMap;
    m.SetAttackButton(k[0]);
    m.SetGuardButton(k[1]);
    m.SetChangeButton(k[2]);
    m.SetStepButton(k[3]);
    m.SetExtraButton(k[4]);
    m.SetSkillButton(k[5]);
    m.SetMenuButton(k[6]);
    m.SetMapButton(k[7]);
    // Comes after all eight setters so that the glyphs match the new map; without a font manager
    // only the map changes.
    if (game.global && game.global->fontMgr) BuildButtonGlyphTable(game, game.global->fontMgr->ButtonGlyphTable());
}

// Building also changes the field: the stored status blocks and the guest's place are brought up
// to date on the way. Parts whose owner is absent, such as the camera, the play time or the
// explored bitmap, are skipped and keep the zeros the caller put there.
void WriteImage(GameMain& gm, uint8_t* img) {
    // Party: places first, then the status the actors hold now.
    WriteSlotPositions(gm, img);
    // Must run before the status rows are written below. A character without an actor is not
    // refreshed, and the status last stored for it goes into the image.
    for (int c = 0; c < GameMain::kPartySlots; ++c)
        if (ActorOf(gm, c)) gm.StoreStatusOf(c);
    // Has to come before the guest's position and map name are written further down, since it may
    // change or clear both.
    UpdateGuestPlace(gm);
    PutI32(img, kOfsVersion, kVersion);
    for (uint32_t c = 0; c < kCharacters; ++c) {
        PutStatus(img, StatusAt(c), gm.storedStatus[c]);
        PutBonus(img, BonusAt(c), gm.storedBonus[c]);
    }
    gm.StorePartyStatus();
    for (uint32_t c = 0; c < kCharacters; ++c) PutRecord(img, RecordAt(c), gm.charData[c].Record());
    PutVector(img, kOfsGuestPos, gm.mapChange.guest.position);
    for (uint32_t c = 0; c < kCharacters; ++c) PutI32(img, kOfsPartyState + 4 * c, gm.partyState[c]);
    // The active members fill the first 16 bytes and the saved ones the next 16, so
    // savedMembers[0] is at 4164 + 16 = 4180.
    for (int i = 0; i < 4; ++i) {
        PutI32(img, kOfsSlots + 4 * i, gm.activeSlots[i]);
        PutI32(img, kOfsSlots + 16 + 4 * i, gm.savedMembers[i]);
    }
    // Field state.
    PutU32(img, kOfsGold, gm.fieldState.gold);
    PutI32(img, kOfsSpGauge, gm.spPool.load(std::memory_order_relaxed));
    if (gm.camera) gm.camera->WriteSaveRecord(img + kOfsCamera);
    if (gm.owner && gm.owner->field) PutU32(img, kOfsPlayTime, gm.owner->field->playTime);
    PutI32(img, kOfsTransformCode, gm.fieldState.transformCode);
    for (uint32_t f = 0; f < kGameFlags; ++f) PutI32(img, FlagAt(f), GameFlagRead(static_cast<int>(f)));
    for (uint32_t id = 0; id < kItemIds; ++id) PutI16(img, ItemCountAt(id), gm.inventory.counts[id]);
    // A name that fills its field is cut rather than left unterminated.
    PutBytes(img, kOfsMapFile, gm.fieldState.pendingMapFile, kSizeMapFile - 1);
    // Both names leave the last byte of their row, 63 for the map file and 15 for the guest's map,
    // to the caller's zero, which ends the string.
    PutBytes(img, kOfsGuestMap, gm.mapChange.guest.mapName, kSizeGuestMap - 1);
    const InterfaceBlocks& b = gm.interfaceBlocks;
    PutBytes(img, kOfsMonsterRec1, b.monsterRecords1, kSizeMonsterRec1);
    PutBytes(img, kOfsMonsterRec2, b.monsterRecords2, kSizeMonsterRec2);
    static_assert(sizeof gm.itemSeen == kSizeObtained);
    PutBytes(img, kOfsObtained, gm.itemSeen, kSizeObtained);
    WriteSettings(gm, img);
    // Marker changes made under the write lock, as in ApplyCarryOver, cannot show up half done in
    // the image; the lock covers only this copy.
    gm.markerLock.ReadLock();
    PutBytes(img, kOfsMarkers, b.markers, kSizeMarkers);
    gm.markerLock.ReadUnlock();
    PutBytes(img, kOfsExploredHeader, b.exploredHeader, kSizeExploredHeader);
    if (gm.images) PutExplored(img, gm.images->explored);
    PutBytes(img, kOfsTrail, b.exploreTrail, kSizeTrail);
    PutBytes(img, kOfsMapScreenWords, b.mapScreenWords, kSizeMapScreenWords);
    PutBytes(img, kOfsPortal, b.portal, kSizePortal);
    PutBytes(img, kOfsMapScreenFloats, b.mapScreenFloats, kSizeMapScreenFloats);
    PutI16(img, kOfsAbility, gm.partyAbility);
    PutI16(img, kOfsTransformFlag, gm.inventory.transformSource);
    WriteGeneratedRows(gm, img);
    static_assert(sizeof gm.inventory.foundPlaces == kSizeFoundPlaces);
    PutBytes(img, kOfsFoundPlaces, gm.inventory.foundPlaces, kSizeFoundPlaces);
    PutKillTask(img, gm.inventory.killTask);
}

// Slots, positions, party states, camera, map names, trail, portal and kill task are not read from
// the image, so the field keeps its own. The order matters further down, where items, buttons and
// actors depend on data taken earlier.
int ApplyCarryOver(GameMain& gm, const uint8_t* img, size_t size) {
    // The size is tested before the version, so the version word is never read from a buffer too
    // short to hold it.
    if (!img || size < kImageSize || GetI32(img, kOfsVersion) != kVersion) return 0;
    for (uint32_t c = 0; c < kCharacters; ++c) {
        GetStatus(img, StatusAt(c), gm.storedStatus[c]);
        GetBonus(img, BonusAt(c), gm.storedBonus[c]);
        GetRecord(img, RecordAt(c), gm.charData[c].Record());
    }
    gm.fieldState.gold = GetU32(img, kOfsGold);
    gm.spPool.store(GetI32(img, kOfsSpGauge), std::memory_order_relaxed);
    if (gm.owner && gm.owner->field) gm.owner->field->playTime = GetU32(img, kOfsPlayTime);
    // Both ends of a range are included, so {528, 528} carries a single flag and {456, 513}
    // carries 58. Flags outside the ranges are not taken from the image.
    static constexpr int kCarriedFlags[][2] = {{456, 513}, {528, 528}, {1300, 1337}, {1850, 1875}, {4950, 4988}};
    for (const auto& range : kCarriedFlags)
        for (int f = range[0]; f <= range[1]; ++f) GameFlagWrite(f, GetI32(img, FlagAt(static_cast<uint32_t>(f))));
    if (gm.owner) {
        GetBytes(img, kOfsSettings, gm.owner->option, kSizeSettings);
        // WriteSettings takes the tactics from partyTactics and not from the option block, so the
        // byte has to be set here as well.
        gm.owner->partyTactics = img[kOfsTactics];
    }
    InterfaceBlocks& b = gm.interfaceBlocks;
    GetBytes(img, kOfsMonsterRec1, b.monsterRecords1, kSizeMonsterRec1);
    GetBytes(img, kOfsMonsterRec2, b.monsterRecords2, kSizeMonsterRec2);
    GetBytes(img, kOfsObtained, gm.itemSeen, kSizeObtained);
    gm.markerLock.WriteLock();
    for (uint32_t m = 0; m < kMarkers; ++m) {
        const uint32_t at = kOfsMarkers + m * kMarkerSize;
        uint8_t* out = b.markers + m * kMarkerSize;
        // The kind is the first 16-bit value of a marker. A dropped marker is zeroed in its place,
        // so the kept ones stay at their index.
        if (DroppedMarkerKind(GetI16(img, at)))
            std::memset(out, 0, kMarkerSize);
        else
            GetBytes(img, at, out, kMarkerSize);
    }
    gm.markerLock.WriteUnlock();
    // Works out as 51092 - 51080 = 12: only the last four bytes of the header are replaced, and
    // its first 12 stay as they are.
    constexpr uint32_t kValueInHeader = kOfsExploredValue - kOfsExploredHeader;
    GetBytes(img, kOfsExploredValue, b.exploredHeader + kValueInHeader, 4);
    if (gm.images) GetExplored(img, gm.images->explored);
    // Must come before the item counts: the loop below decides by the kind in each row, and for
    // ids 1000 to 1999 those rows come from this image.
    ReadGeneratedRows(gm, img);
    GetBytes(img, kOfsFoundPlaces, gm.inventory.foundPlaces, kSizeFoundPlaces);
    for (uint32_t id = 0; id < kItemIds; ++id) {
        const ItemData* row = gm.GetItemRow(static_cast<int>(id));
        // An item is passed over when it has no row, a negative id in its row or a kind that is
        // not carried; its count is then left alone, not set to zero.
        if (row && row->id >= 0 && CarriedKind(row->kind)) gm.inventory.counts[id] = GetI16(img, ItemCountAt(id));
    }
    // These two flags lie outside the carried ranges, so they are set to 1 whatever the image
    // holds for them.
    GameFlagWrite(548, 1);
    GameFlagWrite(553, 1);
    if (gm.owner) {
        CGame& game = *gm.owner;
        ApplyKeyConfiguration(game);
        // The tables are relinked and sorted only now, when ReadGeneratedRows has replaced the
        // generated rows.
        game.tables.RelinkGeneratedItems();
        game.tables.SortItemIndex();
        for (int c = 0; c < GameMain::kPartySlots; ++c) {
            CCharMgr* a = ActorOf(gm, c);
            if (!a) continue;
            PutStatusIntoActor(gm, c, *a);
            // The test is against 1, not 0, so a character stored with 0.5 hp is also shown in
            // this animation.
            if (a->hp < 1.0f) a->SetAnimeByName("ANI_DEAD2", -1, 1);
        }
    }
    gm.markerFade = 0;
    gm.markerBlink = -1;
    gm.markerTouched = 0;
    gm.markerRequest = 0;
    return 1;
}

}  // namespace SaveLayout

// Entries are reset first, so those past kPartyCount, or all of them when no game is found, end up
// empty instead of keeping old data.
void GameMain::FillSaveParty(FieldState& state) {
    const CGame* game = owner ? owner : CurrentGame();
    const int kEntries = static_cast<int>(std::size(state.party));
    for (int i = 0; i < kEntries; ++i) {
        FieldState::PartyEntry& e = state.party[i];
        e = {};
        if (!game || i >= kPartyCount) continue;
        const PartyEntry& row = game->tables.party[i];
        // strnlen stops at the end of the field, so a name that fills it without a terminator is
        // still read correctly.
        e.name.assign(row.name, strnlen(row.name, sizeof row.name));
        e.hasCharacter = row.actor != nullptr;
        e.level = row.actor ? row.actor->level : 0;
        // Ors over all active slots: the entry counts as in the party if any one of them holds its
        // index.
        for (int32_t c : activeSlots) e.inParty |= c == i;
    }
}

// The type picks the destination: 1 writes the checkpoint, 2 the buffer in images->memory,
// anything else a new heap block handed to the owner. An earlier heap image is freed first for
// every type, even when the build then returns early, so saveImage may be null afterwards.
void GameMain::BuildSaveData(int type) {
    using namespace SaveLayout;
    if (owner && owner->saveImage) {
        CoreFree(owner->saveImage);
        owner->saveImage = nullptr;
    }
    uint8_t* dest = nullptr;
    uint8_t* block = nullptr;
    if (type == 1) {
        if (!images) return;
        dest = images->checkpoint;
        std::memset(dest, 0, kHalfSize);
    } else if (type == 2) {
        if (!images) return;
        dest = images->memory;
        std::memset(dest, 0, kBufferSize);
    } else {
        block = static_cast<uint8_t*>(CoreMalloc(kBufferSize, "SaveTemp", kMallocBack));
        if (!block) return;
        std::memset(block, 0, kBufferSize);
        dest = block;
    }
    WriteImage(*this, dest);
    // The checkpoint goes into the second half, at 409600, so a slot buffer holds both states.
    // Type 1 is left out because its destination is the checkpoint itself and has no second half.
    if (type != 1 && images) std::memcpy(dest + kHalfSize, images->checkpoint, kImageSize);
    if (type != 1 && type != 2) {
        // Cleared only for the heap build, and after WriteImage has copied the flags.
        SetFlag(kFlagSaveTaken, 0);
        // The owner keeps the block until the next BuildSaveData frees it; with no owner the
        // finished block is released at once.
        if (owner)
            owner->saveImage = block;
        else
            CoreFree(block);
    }
}

// The image must hold at least kImageSize bytes, because that size is passed on as given. A null
// image or another version changes nothing, and the caller is not told.
void GameMain::ApplyCarriedImage(const uint8_t* image) {
    // The carried image is a whole slot buffer taken from a finished game.
    SaveLayout::ApplyCarryOver(*this, image, SaveLayout::kImageSize);
}
