// Restore of the field from a save image: the dispatch of the restore
// request at the end of a frame, the image check made before anything is
// torn down, and the rebuild itself.
#include "field/restore.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "app/atode.h"
#include "app/game.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/buttonglyph.h"
#include "field/deferredtask.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/fieldmode.h"
#include "field/fieldseams.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/saveimage.h"
#include "field/fieldstep.h"
#include "field/items.h"
#include "field/partydata.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "gfx/kernel.h"
#include "image/font_mgr.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menuwindows.h"
#include "platform/alert.h"

namespace {

using FieldStep::kFlagFightTimer;
using FieldStep::kFlagKeeper;
using FieldStep::kFlagMemoryMode;
using FieldStep::kFlagSecondTimer;
using FieldStep::kFlagSecondTimerOn;
using FieldStep::kFlagSmallParty;
using FieldStep::kFlagTransform735;
using FieldStep::kNoSmallParty;
// Flag 405 carries the restore request (200, 300 or a load), and the rebuild also holds it at 1
// while it spawns the party. Flag 4973 is the retry count during a run and the best result in the
// memory image's own flags.
constexpr int kFlagRestoreRestore = 405, kFlagFightTimerPair = 448, kFlagMemoryMenuWay = 521, kFlagTimerSwitch = 530,
              kFlagRetried = 541, kFlagRetryCount = 4973, kFlagMemoryDone = 4988;
constexpr int kMapLocalFlagsRestore = 308;
// Flag 4973 uses 0 for "no result yet", so 99999999 is stored in its place when the best result is
// zero retries.
constexpr int32_t kRetryCountMax = 999, kBestTimeNone = 99999999;
constexpr float kCameraNear = 1.0f, kCameraFar = 600.0f;

void FlushRestore() { CalcAtode(0, 1); }

// A map file name as the image must hold it: a relative path under "map/"
// with no ".." part (either slash, any case).
bool SafeMapPath(const char* name, size_t size) {
    // strnlen gives back size when no terminator is found, so that case is refused before strchr
    // below relies on one. The shortest accepted name has five characters: "map", a slash and one
    // more.
    const size_t n = strnlen(name, size);
    if (n == size || n < 5) return false;
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (int i = 0; i < 3; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != "map"[i]) return false;
    if (name[3] != '/' && name[3] != '\\') return false;
    // Walks the name part by part between slashes. In "map/a/../b" the third part is exactly two
    // dots and the name is refused, while "map/..x" passes because that part has three characters.
    // After the last part, start becomes n + 1 and ends the loop.
    for (size_t start = 0; start <= n;) {
        size_t end = start;
        while (end < n && name[end] != '/' && name[end] != '\\') ++end;
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
        start = end + 1;
    }
    // A colon anywhere is refused too, so no drive prefix or similar can hide in a later part.
    return std::strchr(name, ':') == nullptr;
}

}  // namespace

// Only 200 and 300 are told apart. Any other value, 0 and 1 included, counts as a load.
int RestoreTypeOf(int32_t request) {
    if (request == kRestoreRetry) return kRestoreCheckpoint;
    if (request == kRestoreMemoryMenu) return kRestoreMemory;
    return kRestoreLoaded;
}

// Hands out a borrowed pointer into gm.images or CGame's load buffer, and sets size to 0 when
// there is no image. The load buffer is freed during the rebuild, so a pointer from here must not
// be kept across it.
const uint8_t* RestoreImageOf(const GameMain& gm, int type, size_t* size) {
    const uint8_t* image = nullptr;
    size_t n = 0;
    if (type == kRestoreCheckpoint) {
        if (gm.images) image = gm.images->checkpoint, n = sizeof gm.images->checkpoint;
    } else if (type == kRestoreMemory) {
        if (gm.images) image = gm.images->memory, n = sizeof gm.images->memory;
    } else if (gm.owner && gm.owner->saveImage) {
        // The buffer is a bare pointer, so its size is taken to be kSaveImageSize and not
        // measured.
        image = gm.owner->saveImage;
        n = kSaveImageSize;
    }
    if (size) *size = image ? n : 0;
    return image;
}

// Returns the first reason found, as a string literal the caller must not free. The null and size
// tests have to stay first because the later ones read at fixed offsets. Slot words and item ids
// are bounded here because the rebuild uses them as characters and items without testing them all
// again.
const char* CheckRestoreImage(const uint8_t* image, size_t size) {
    using namespace SaveLayout;
    if (!image) return "no image";
    if (size < kImageSize) return "short image";
    if (GetI32(image, kOfsVersion) != kVersion) return "version";
    // Active slots and saved members; the spare word is not a character.
    for (uint32_t i = 0; i < 7; ++i) {
        // Words 0 to 3 are the active slots and words 4 to 6 the first three saved members; i = 4
        // reads at kOfsSlots + 16, where ReadRestoreImage starts savedMembers. The eighth word is
        // read there as well but not tested here.
        const int32_t slot = GetI32(image, kOfsSlots + 4 * i);
        if (slot < -1 || slot >= GameMain::kPartySlots) return "slot word";
    }
    for (uint32_t c = 0; c < kCharacters; ++c) {
        const int32_t state = GetI32(image, kOfsPartyState + 4 * c);
        if (state < kPartyAbsent || state > kPartyOut) return "party state";
        for (int e = 0; e < PartyRecord::kEquipSlots; ++e) {
            const int16_t id = GetI16(image, EquippedAt(c, e));
            if (id < -1 || id >= static_cast<int>(kItemIds)) return "equipped item";
        }
    }
    if (!SafeMapPath(reinterpret_cast<const char*>(image + kOfsMapFile), kSizeMapFile)) return "map file name";
    if (strnlen(reinterpret_cast<const char*>(image + kOfsGuestMap), kSizeGuestMap) == kSizeGuestMap)
        return "guest map name";
    return nullptr;
}

// == Dispatch of the restore request (end of frame) ==
void GameMain::RestoreSaveImage(int request) {
    // Wraps RestoreFromImage with what must outlive it: flags are copied before the image
    // overwrites them, and the memory mode records are merged back afterwards.
    CGame* game = owner;
    const int type = RestoreTypeOf(request);
    if (game) game->loadRestore = 0;
    // A damaged image is refused before anything is torn down.
    size_t size = 0;
    const uint8_t* image = RestoreImageOf(*this, type, &size);
    if (const char* why = CheckRestoreImage(image, size)) {
        char text[96];
        std::snprintf(text, sizeof text, "RestoreFromImage : bad save image (%s)", why);
        plat::Alert(text);
        // The refused request is withdrawn here. On the normal path the rebuild sets this flag
        // back to 0 itself, after the party has been spawned.
        SetFlag(kFlagRestoreRestore, 0);
        // Nothing comes of the way back: what waited for it goes.
        returnAsked = 0;
        pressQueue.Clear();
        // Only a load owns a separate buffer. The checkpoint and memory images are members of
        // gm.images and must not be freed.
        if (type == kRestoreLoaded && game) {
            CoreFree(game->saveImage);
            game->saveImage = nullptr;
        }
        // A refusal has three outcomes: the game-over menu reopens when phase 7 was waiting for
        // the load, the field exits when it has no map scene, and otherwise play goes on with the
        // field untouched.
        if (gameOverPhase == 7 && game) {
            // Back to the game-over menu, as after a cancelled load.
            gameOverPhase = 6;
            game->OpenGameOverMenu(GetFlag(1));
        } else if (!mapScene) {
            // A field started for this load has nothing to show: to the title.
            exitRequest = 1;
        }
        return;
    }
    // 1.
    WaitDrawIdle();
    FlushRestore();
    // 2.
    std::vector<int32_t> kept(5000, 0);
    // The copy has to be made now, since the rebuild replaces the flags with the image's. For a
    // load it stays all zero, so the memory mode test below ends the function.
    if (type != kRestoreLoaded)
        for (int f = 0; f < 5000; ++f) kept[f] = GetFlag(f);
    // 3.
    if (!RestoreFromImage(type)) return;
    // 4. Memory mode records.
    if (kept[kFlagMemoryMode] == 0) return;
    if (type == kRestoreCheckpoint) {
        if (kept[kFlagSecondTimerOn]) {
            SetFlag(kFlagRetryCount, std::min(GetFlag(kFlagRetryCount) + 1, kRetryCountMax));
            // The second timer resumes from its value before the retry instead of the checkpoint's
            // older one.
            SetFlag(kFlagSecondTimer, kept[kFlagSecondTimer]);
        }
    } else if (type == kRestoreMemory) {
        for (int f : {kFlagMemoryMode, kFlagFightTimer, kFlagFightTimerPair, kFlagSecondTimerOn, kFlagSecondTimer})
            SetFlag(f, 0);
        // Flags 4950 to 4971 and 4974 keep their values from before the return. 4973 is left out
        // because it needs the comparison below.
        for (int f = 4950; f <= 4971; ++f) SetFlag(f, kept[f]);
        SetFlag(4974, kept[4974]);
        SetFlag(kFlagMemoryDone, 1);
        if (kept[kFlagSecondTimerOn]) {
            // Keeps the lower retry count. A stored 5 against 3 now gives 3, and a stored 0
            // against 7 gives 7. A stored 5 against 0 gives 0, written as 99999999; once that
            // stands, the second test fails and no later result replaces it.
            int32_t best = GetFlag(kFlagRetryCount);
            const int32_t now = kept[kFlagRetryCount];
            if (best == 0 || (best < kBestTimeNone && now < best)) best = now;
            SetFlag(kFlagRetryCount, best == 0 ? kBestTimeNone : best);
        }
    }
}


// == Reading the image ==
namespace {

Vector4 GetVector(const uint8_t* img, uint32_t at) {
    using SaveLayout::GetF32;
    return Vector4(GetF32(img, at), GetF32(img, at + 4), GetF32(img, at + 8), GetF32(img, at + 12));
}

}  // namespace

// Does no checking of its own, so the image must have passed CheckRestoreImage first. It leaves
// kept.conditionTimers unfilled; the rebuild copies those from charData afterwards.
void ReadRestoreImage(GameMain& gm, const uint8_t* img, RestoreKept& kept) {
    using namespace SaveLayout;
    CGame* game = gm.owner;
    for (uint32_t c = 0; c < kCharacters; ++c) GetStatus(img, StatusAt(c), gm.storedStatus[c]);
    for (uint32_t c = 0; c < kCharacters; ++c) GetBonus(img, BonusAt(c), gm.storedBonus[c]);
    for (uint32_t c = 0; c < kCharacters; ++c) GetRecord(img, RecordAt(c), gm.charData[c].Record());
    for (uint32_t s = 0; s < 4; ++s) kept.slotPositions[s] = GetVector(img, kOfsSlotPos + 16 * s);
    for (uint32_t c = 0; c < kCharacters; ++c) gm.partyState[c] = GetI32(img, kOfsPartyState + 4 * c);
    // The second copy in kept.slots lets the rebuild notice later whether the line-up has moved
    // away from the image's.
    for (uint32_t s = 0; s < 4; ++s) gm.activeSlots[s] = kept.slots[s] = GetI32(img, kOfsSlots + 4 * s);
    for (uint32_t s = 0; s < 4; ++s) gm.savedMembers[s] = GetI32(img, kOfsSlots + 16 + 4 * s);
    gm.mapChange.guest.position = GetVector(img, kOfsGuestPos);
    gm.fieldState.gold = GetU32(img, kOfsGold);
    gm.spPool.store(GetI32(img, kOfsSpGauge), std::memory_order_relaxed);
    for (uint32_t id = 0; id < kItemIds; ++id) gm.inventory.counts[id] = GetI16(img, ItemCountAt(id));
    GetBytes(img, kOfsCamera, kept.camera, kSizeCamera);
    if (game && game->field) game->field->playTime = GetU32(img, kOfsPlayTime);
    gm.fieldState.transformCode = static_cast<int16_t>(GetI32(img, kOfsTransformCode));
    gm.inventory.transformSource = GetI16(img, kOfsTransformFlag);
    // The image's values replace the current flags, so anything meant to survive a restore must be
    // copied out before this runs.
    for (uint32_t f = 0; f < kGameFlags; ++f) GameFlagWrite(static_cast<int>(f), GetI32(img, FlagAt(f)));
    // This only records the name. The map itself is loaded near the end of the rebuild, once the
    // party exists.
    GetBytes(img, kOfsMapFile, gm.fieldState.pendingMapFile, kSizeMapFile);
    GetBytes(img, kOfsGuestMap, gm.mapChange.guest.mapName, kSizeGuestMap);
    if (game) {
        static_assert(sizeof game->option == kSizeSettings);
        GetBytes(img, kOfsSettings, game->option, kSizeSettings);
        game->partyTactics = img[kOfsTactics];
    }
    SaveLayout::InterfaceBlocks& b = gm.interfaceBlocks;
    GetBytes(img, kOfsMonsterRec1, b.monsterRecords1, kSizeMonsterRec1);
    GetBytes(img, kOfsMonsterRec2, b.monsterRecords2, kSizeMonsterRec2);
    GetBytes(img, kOfsObtained, gm.itemSeen, sizeof gm.itemSeen);
    // The write lock keeps a reader that holds the marker lock from seeing half-copied records.
    gm.markerLock.WriteLock();
    GetBytes(img, kOfsMarkers, b.markers, kSizeMarkers);
    gm.markerLock.WriteUnlock();
    GetBytes(img, kOfsExploredHeader, b.exploredHeader, kSizeExploredHeader);
    if (gm.images) GetExplored(img, gm.images->explored);
    GetBytes(img, kOfsTrail, b.exploreTrail, kSizeTrail);
    GetBytes(img, kOfsMapScreenWords, b.mapScreenWords, kSizeMapScreenWords);
    GetBytes(img, kOfsPortal, b.portal, kSizePortal);
    GetBytes(img, kOfsMapScreenFloats, b.mapScreenFloats, kSizeMapScreenFloats);
    gm.partyAbility = GetI16(img, kOfsAbility);
    ReadGeneratedRows(gm, img);
    GetBytes(img, kOfsFoundPlaces, gm.inventory.foundPlaces, kSizeFoundPlaces);
    GetKillTask(img, gm.inventory.killTask);
}


// == The rebuild ==
namespace {

// Two flag words are kept, one in CGame and one behind GameFieldFlags, and they are cleared
// together so that they agree.
void ClearFieldFlagsRestore(CGame* game) {
    if (game) game->fieldFlags = 0;
    GameFieldFlags().store(0, std::memory_order_relaxed);
}

void CameraToDefaultRestore(GameCamera& camera) {
    camera.MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
}

// Gives null for an empty slot (-1) as well as for a character without an actor, so callers can
// pass activeSlots entries directly.
CCharMgr* PartyActorRestore(CGame* game, int character) {
    return game && character >= 0 && character < GameMain::kPartySlots ? game->tables.party[character].actor : nullptr;
}

}  // namespace

// Returns 0 with nothing changed when the image is refused, else 1. The order is fixed: tear down
// the old field, read the image, spawn the party, load the map, then place the actors and the
// camera.
int GameMain::RestoreFromImage(int type) {
    CGame* game = owner;
    size_t size = 0;
    const uint8_t* image = RestoreImageOf(*this, type, &size);
    if (const char* why = CheckRestoreImage(image, size)) {
        char text[96];
        std::snprintf(text, sizeof text, "RestoreFromImage : bad save image (%s)", why);
        plat::Alert(text);
        return 0;
    }
    // 1.
    WaitDrawIdle();
    gameOverPhase = 0;
    // Presses made on the way wait for the memory menu only when a menu
    // chose the way back; any other restore starts without them.
    const bool keepPresses = type == kRestoreMemory && returnAsked;
    returnAsked = 0;
    if (!keepPresses) pressQueue.Clear();
    if (game) ReleaseEventScript(*game);
    ClearFieldFlagsRestore(game);
    if (game) {
        game->EventSemaphore().Enter();
        game->DropPendingLabels();
        game->EventSemaphore().Leave();
    }
    ClearItemCues(*this);
    StopScriptThreads();
    if (game && game->efx) game->efx->ClearInstances();
    ScreenBlur::Clear(screenBlur);
    // 2.
    camera->ResetZoomFOV();
    camera->defaultNear = kCameraNear;
    camera->defaultFar = kCameraFar;
    CameraToDefaultRestore(*camera);
    ClearNotices();
    emotions.Clear();
    ClearRipples();
    ClearEffectContinues();
    ClearSEContinues();
    ClearTextPopups();
    ClearFieldPresentation(*this);
    if (game) game->currentBoss = nullptr;
    trackedActors = {};
    MessageFace::Release();
    camera->ResetZoomLever();
    FieldMessageWindows::ReleaseAllPortraits();
    // 3. The way back to the memory menu ends a challenge's clock too: left
    // through "Memories" before its boss fell, nothing else stops it, and a
    // running clock keeps the minimap and the map view away for good.
    if (type == kRestoreLoaded || type == kRestoreMemory) timeMode = 0;
    // 4.
    CameraToDefaultRestore(*camera);
    if (mapScene) ReleaseMapScene();
    DeletePlacedObjects(true);
    emotions.Clear();
    ClearGaugeOrbs();
    if (argLoader.IsLoaded()) argLoader.UnloadArg();
    DestroyAllMenuWindows();
    FlushRestore();
    // Below keep level 1 only: the field's own textures (the minimap's, the
    // models' kept ones) stay with the objects that go on using them.
    TexMgr().ReleaseByKeepLevel(1);
    // 5.
    for (int f = 0; f < kMapLocalFlagsRestore; ++f) SetFlag(f, 0);
    if (game) game->currentBoss = nullptr;
    entBase.Clear();
    evBox.Clear();
    FlushRestore();
    // 6.
    RestoreKept kept;
    // This must follow the zeroing of the map-local flags above, which would otherwise wipe the
    // values just read.
    ReadRestoreImage(*this, image, kept);
    // A full-size image holds a second one at kHalfSize, which becomes the checkpoint for a later
    // retry. A checkpoint restore skips this because it is reading that very buffer. With a
    // shorter image the previous checkpoint stays. The copy must come before the load buffer is
    // freed below.
    if (type != kRestoreCheckpoint && images && size >= SaveLayout::kHalfSize + SaveLayout::kImageSize) {
        std::memset(images->checkpoint, 0, sizeof images->checkpoint);
        std::memcpy(images->checkpoint, image + SaveLayout::kHalfSize, SaveLayout::kImageSize);
    }
    // 7.
    if (game) {
        SaveLayout::ApplyKeyConfiguration(*game);
        game->RelinkGeneratedItems();
        game->SortItemIndex();
    }
    // 8.
    if (type == kRestoreCheckpoint) SetFlag(kFlagRetried, 1);
    if (game) game->screenFade.FadeIn(0, 10);
    // 9.
    for (int i = 0; i < kPartySlots; ++i)
        std::memcpy(kept.conditionTimers[i], charData[i].conditionTimers, sizeof kept.conditionTimers[i]);
    if (game) {
        // For a load, image points into this buffer, so nothing after this may read it. What is
        // still needed is in kept or in the field state.
        CoreFree(game->saveImage);
        game->saveImage = nullptr;
    }
    // 10.
    camera->cur.nearClip = kCameraNear;
    camera->cur.farClip = kCameraFar;
    camera->Update(0, 1);
    SetFlag(kFlagRestoreRestore, 1);
    // These copies are put back straight after the spawn, so whatever spawning writes into the
    // stored blocks cannot replace the saved values.
    StatusBlock keptStatus[kPartySlots];
    StatusBonusBlock keptBonus[kPartySlots];
    std::memcpy(keptStatus, storedStatus, sizeof keptStatus);
    std::memcpy(keptBonus, storedBonus, sizeof keptBonus);
    const uint32_t flags = game ? game->fieldFlags.load(std::memory_order_relaxed) : 0;
    // Code 736 shrinks the party to 0.3 unless the keeper flag or the kNoSmallParty bit forbids
    // it. This is settled before the party is spawned.
    const bool small = fieldState.transformCode == 736 && GetFlag(kFlagKeeper) == 0 && !(flags & kNoSmallParty);
    smallPartyState = small;
    partyScaleCounter = small ? 10 : 0;
    partyScale = small ? 0.3f : 1.0f;
    // Code 735 has the same two obstacles, but each has its own override flag. With the keeper
    // flag set and kFlagSmallParty clear the state is off; setting kFlagSmallParty lifts that
    // obstacle only.
    transform735State = fieldState.transformCode == 735 &&
                        (GetFlag(kFlagKeeper) == 0 || GetFlag(kFlagSmallParty) != 0) &&
                        (!(flags & kNoSmallParty) || GetFlag(kFlagTransform735) != 0);
    PartySlots::SpawnMember(-1, 0);
    std::memcpy(storedStatus, keptStatus, sizeof keptStatus);
    std::memcpy(storedBonus, keptBonus, sizeof keptBonus);
    for (int i = 0; i < kPartySlots; ++i) {
        SetCharacterLevel(i, keptStatus[i].level);
        // Written after SetCharacterLevel so that the saved hp and exp stand, whatever setting the
        // level does to them.
        storedStatus[i].hp = keptStatus[i].hp;
        storedStatus[i].exp = keptStatus[i].exp;
    }
    SetFlag(kFlagRestoreRestore, 0);
    // 11.
    for (int i = 0; i < kPartySlots; ++i) {
        CCharMgr* actor = PartyActorRestore(game, i);
        if (!actor) continue;
        SaveLayout::PutStatusIntoActor(*this, i, *actor);
        // The timers go back into both the actor and its party record, so the two agree after the
        // spawn.
        std::memcpy(actor->conditionTimers, kept.conditionTimers[i], sizeof actor->conditionTimers);
        std::memcpy(charData[i].conditionTimers, kept.conditionTimers[i], sizeof kept.conditionTimers[i]);
        // Anything under 1 hp counts as fallen, so 0.5 does too. Such an actor lies down and
        // cannot be hit.
        if (actor->hp < 1.0f) {
            actor->SetAnimeByName("ANI_DEAD2", -1, 1);
            actor->hitEnabled = 0;
        }
    }
    // 12.
    {
        char path[600];
        // When no root path can be made, the name from the image is passed on as it is.
        const char* p = Game().MakeRootPath(fieldState.pendingMapFile, path, sizeof path);
        ChangeMap(p ? p : fieldState.pendingMapFile, 1);
        UpdateDayLight(0);
    }
    // 13.
    bool anyAlive = false;
    for (int s = 0; s < kActiveSlots; ++s) {
        CCharMgr* actor = PartyActorRestore(game, activeSlots[s]);
        if (!actor) continue;
        // Positions belong to slots, not characters, so the index is s and not activeSlots[s].
        actor->Position() = kept.slotPositions[s];
        actor->ResetFollowPoint();
        actor->ForgetEntryAreas();
        if (actor->hp >= 1.0f) anyAlive = true;
        DestroyGroupObjectUnits(kept.slotPositions[s], actor->collR, 0, 1, 1);
    }
    PartySlots::PlaceAroundLeader(0);
    CCharMgr* leader = game ? game->leader : nullptr;
    // If nobody in the active slots has at least 1 hp, the leader gets exactly 1, the lowest value
    // that counts as alive here, and leaves the fallen pose.
    if (!anyAlive && leader) {
        leader->hp = 1.0f;
        leader->SetAnimeByName("ANI_WAIT", -1, 1);
    }
    RestorePartyStatus(0);
    // The saved positions were meant for the image's line-up. If the slots now differ, the members
    // are arranged around the leader again.
    if (std::memcmp(activeSlots, kept.slots, sizeof kept.slots) != 0) PartySlots::PlaceAroundLeader(0);
    // 14.
    leader = game ? game->leader : nullptr;
    // The leader is fetched again because the party steps above may have changed who it is.
    if (leader) {
        leader->CheckMapTriggers(0, 0, nullptr, 0);
        Vector4 contact, normal;
        // Probes 1.5 units down the z axis and sets the leader on the contact point, keeping the
        // position's w. Without a hit the saved position stands.
        if (HitCheck(leader->Position(), Vector4(0.0f, 0.0f, -1.5f, 0.0f), &contact, &normal, 3, nullptr))
            leader->Position() = Vector4(contact.x, contact.y, contact.z, leader->Position().w);
    }
    // The saved camera comes after the defaults and the map change so that neither overrides it.
    camera->RestoreSaveRecord(kept.camera);
    SetFlag(kFlagTimerSwitch, 3);
    for (int32_t& t : touchRequests) t = 0;
    // 15.
    if (GetFlag(kFlagMemoryMenuWay) && type == kRestoreMemory) {
        OpenMenuScreen("MEMORYMENU", 0, keepPresses ? 1 : 0);
        // Back by itself from the fight or the scene: the player's next press
        // for it is one made after letting go.
        if (!keepPresses) openingSwallows = 2;
        return 1;
    }
    // Only a load resets the marker state; a retry keeps what it had.
    if (type == kRestoreLoaded) {
        markerFade = 0;
        markerBlink = -1;
        markerTouched = markerRequest = 0;
    }
    return 1;
}
