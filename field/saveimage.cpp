// The save-data image: building it into its three places and the carry-over
// of a cleared game. Every field goes through the little-endian helpers at
// its layout offset; nothing is copied as a structure.
#include "field/saveimage.h"

#include <cstring>

#include "actor/charmgr.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/gametables.h"
#include "libmisc/libcpu.h"

namespace SaveLayout {

namespace {

constexpr float kNoPosition = -200000.0f;
constexpr int kFlagSaveTaken = 541;

void PutVector(uint8_t* img, uint32_t at, const Vector4& v) {
    PutF32(img, at, v.x);
    PutF32(img, at + 4, v.y);
    PutF32(img, at + 8, v.z);
    PutF32(img, at + 12, v.w);
}

CCharMgr* ActorOf(GameMain& gm, int character) {
    if (!gm.owner || character < 0 || character >= GameMain::kPartySlots) return nullptr;
    return gm.owner->tables.party[character].actor;
}

void WriteSlotPositions(GameMain& gm, uint8_t* img) {
    for (int s = 0; s < GameMain::kActiveSlots; ++s) {
        CCharMgr* actor = ActorOf(gm, gm.activeSlots[s]);
        const Vector4 p = actor ? *actor->GetPos() : Vector4{kNoPosition, 0, 0, 0};
        PutVector(img, kOfsSlotPos + 16 * s, p);
    }
}

// The settings block with the volumes in force now in place of its stored bytes.
void WriteSettings(GameMain& gm, uint8_t* img) {
    if (!gm.owner) return;
    CGame& game = *gm.owner;
    static_assert(sizeof game.option == kSizeSettings);
    PutBytes(img, kOfsSettings, game.option, kSizeSettings);
    const GameSound& s = game.sound;
    if (s.bgmVolume) PutU8(img, kOfsBgmVolume, static_cast<uint8_t>(s.bgmVolume()));
    if (s.seVolume) PutU8(img, kOfsSeVolume, static_cast<uint8_t>(s.seVolume()));
    if (s.voiceVolume) PutU8(img, kOfsVoiceVolume, static_cast<uint8_t>(s.voiceVolume()));
}

void WriteGeneratedRows(GameMain& gm, uint8_t* img) {
    if (!gm.owner) return;
    GameTables& t = gm.owner->tables;
    for (uint32_t id = kGeneratedFirst; id < kGeneratedFirst + kGeneratedRows; ++id) {
        uint8_t* out = img + GeneratedRowAt(id);
        if (id < t.items.size()) {
            WriteItemRecord(t.items[id], out);
        } else {
            ItemData free{};
            ClearItemRow(free);
            WriteItemRecord(free, out);
        }
    }
}

}  // namespace

void WriteImage(GameMain& gm, uint8_t* img) {
    WriteSlotPositions(gm, img);
    PutI32(img, kOfsVersion, kVersion);
    for (int i = 0; i < 4; ++i) PutI32(img, kOfsSlots + 4 * i, gm.activeSlots[i]);
    PutU32(img, kOfsGold, gm.fieldState.gold);
    PutI32(img, kOfsSpGauge, gm.spPool.load(std::memory_order_relaxed));
    if (gm.camera) gm.camera->WriteSaveRecord(img + kOfsCamera);
    if (gm.owner && gm.owner->field) PutU32(img, kOfsPlayTime, gm.owner->field->playTime);
    PutI32(img, kOfsTransformCode, gm.fieldState.transformCode);
    for (uint32_t f = 0; f < kGameFlags; ++f) PutI32(img, FlagAt(f), GameFlagRead(static_cast<int>(f)));
    std::memcpy(img + kOfsMapFile, gm.fieldState.pendingMapFile, kSizeMapFile);
    img[kOfsMapFile + kSizeMapFile - 1] = 0;
    const InterfaceBlocks& b = gm.interfaceBlocks;
    PutBytes(img, kOfsMonsterRec1, b.monsterRecords1, kSizeMonsterRec1);
    PutBytes(img, kOfsMonsterRec2, b.monsterRecords2, kSizeMonsterRec2);
    static_assert(sizeof gm.itemSeen == kSizeObtained);
    PutBytes(img, kOfsObtained, gm.itemSeen, sizeof gm.itemSeen);
    WriteSettings(gm, img);
    gm.markerLock.ReadLock();
    PutBytes(img, kOfsMarkers, b.markers, kSizeMarkers);
    gm.markerLock.ReadUnlock();
    PutBytes(img, kOfsExploredHeader, b.exploredHeader, kSizeExploredHeader);
    if (gm.images) PutBytes(img, kOfsExplored, gm.images->explored, kSizeExplored);
    PutBytes(img, kOfsTrail, b.exploreTrail, kSizeTrail);
    PutBytes(img, kOfsMapScreenWords, b.mapScreenWords, kSizeMapScreenWords);
    PutBytes(img, kOfsPortal, b.portal, kSizePortal);
    PutBytes(img, kOfsMapScreenFloats, b.mapScreenFloats, kSizeMapScreenFloats);
    WriteGeneratedRows(gm, img);
}

int ApplyCarryOver(GameMain& gm, const uint8_t* img, size_t size) {
    if (!img || size < kImageSize || GetI32(img, kOfsVersion) != kVersion) return 0;
    (void)gm;
    return 1;
}

}  // namespace SaveLayout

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
    if (type != 1 && images) std::memcpy(dest + kHalfSize, images->checkpoint, kImageSize);
    if (type != 1 && type != 2) {
        SetFlag(kFlagSaveTaken, 0);
        if (owner)
            owner->saveImage = block;
        else
            CoreFree(block);
    }
}
