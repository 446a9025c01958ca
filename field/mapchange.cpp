// The map change: from one map to the next (or a reload of the same map) in
// one call on the main thread, inside the loading display.
#include "field/mapchange.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/chartemplate.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "core/async.h"
#include "core/module.h"
#include "core/path.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/fieldframe.h"
#include "field/frameservices.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/map/fieldobj.h"
#include "field/map/argloader.h"
#include "field/map/placement.h"
#include "field/ui/msgwindows.h"
#include "field/ui/worldpopups.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menuwindows.h"
#include "model/obj.h"
#include "scr/scrvm.h"
#include "sound/envse.h"

namespace {

// Flags every change clears (453 is set again by a restore).
constexpr int kClearedFlags[] = {410, 411, 412, 453, 455, 515, 516, 517, 518, 519, 520, 529,
                                 531, 532, 533, 543, 546, 550, 560, 562};
constexpr int kMapLocalFlags = 308;
// Works out at 1800, the value ChangeMap writes to flag 514 when flag 537 was set before the
// change.
constexpr int32_t kTenOClock = (10 - 8) * 900;
constexpr int kPartyEntries = 10;

void FlushMapchange() { CalcAtode(0, 1); }

// Texture reads of the read pool not yet turned into textures.
int PendingTextureLoads() {
    int n = 0;
    for (int i = 0; i < CAsyncMgr::Count(); ++i)
        if (const AsyncRequest* r = CAsyncMgr::At(i); r && r->userValue == 1 && r->state == AsyncRequest::kReading) ++n;
    return n;
}

CCharMgr* PartyActor(CGame* game, int character) {
    // An empty slot carries a negative character number, so this range test also turns empty slots
    // into null for SlotActor.
    if (!game || character < 0 || character >= kPartyEntries) return nullptr;
    return game->tables.party[character].actor;
}

CCharMgr* SlotActor(const GameMain& gm, int slot) {
    return PartyActor(gm.owner, gm.activeSlots[slot]);
}

void ZeroMotionWords(CCharMgr* c) {
    c->walkVec = c->velocityVec = c->pushVec = c->forceVec = c->motionVec5 = Vector4(0, 0, 0, 0);
    c->vertSpeed = 0.0f;
}

// Slots 1 to 4 empty, the held modules deleted.
void DropMapModules(MapChangeState& s) {
    // The slots are emptied before the modules are deleted, so no slot is left pointing at a
    // deleted one. Slot 1's module is not deleted here: ChangeMap owns it and deletes it itself.
    for (int slot = 1; slot <= 4; ++slot) SetCCLm(nullptr, slot);
    if (s.seModule) DeleteCCLm(s.seModule);
    if (s.spModule) DeleteCCLm(s.spModule);
    s.seModule = s.spModule = nullptr;
}

void PackPath(char* out, size_t n, const char* mapName, const char* ext) {
    char relative[MapChangeState::kPathSize];
    std::snprintf(relative, sizeof relative, "pack/map/%s.%s", mapName, ext);
    // When no rooted path can be made, the relative one is used as it is, so out always holds a
    // terminated string.
    if (!Game().MakeRootPath(relative, out, n)) std::snprintf(out, n, "%s", relative);
}

// The rooted path without the data root and its separator.
void StoreMapPath(MapChangeState& s, const char* path) {
    const char* root = Game().DataRoot();
    const char* rel = path;
    const size_t n = root ? std::strlen(root) : 0;
    // The character after the root must be a separator. With root "/game", "/game/map/a" is stored
    // as "map/a", but "/game2/map/a" only shares the prefix and is kept whole.
    if (n > 0 && std::strncmp(path, root, n) == 0 && (path[n] == '/' || path[n] == '\\')) rel = path + n + 1;
    std::snprintf(s.mapPath, sizeof s.mapPath, "%s", rel);
}

void CopyCut15(char (&dst)[16], const char* src) {
    // The destination's size is part of its type, so the cut is always 15 characters and a
    // terminator. A null source gives an empty string.
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

// The loaded scene's whole base name; null when no scene is loaded.
const char* SceneName(const GameMain& gm) { return gm.mapScene ? gm.mapScene->sceneName.c_str() : nullptr; }

}  // namespace

void UnloadEventEffectGroups(MapChangeState& s, CEfxMgr* efx) {
    // The unloading is bracketed by UnkeepTextures and KeepTextures with the same argument; keep
    // the pair together when adding an early exit. The names are emptied even without an effect
    // manager, so they are not unloaded twice.
    if (efx) efx->UnkeepTextures(1);
    for (auto& name : s.eventGroups)
        if (name[0]) {
            if (efx) efx->UnloadGroup(name);
            name[0] = '\0';
        }
    if (efx) efx->KeepTextures(1);
    FlushMapchange();
}

void UnloadMonsterEffectGroups(MapChangeState& s, CEfxMgr* efx) {
    if (efx) efx->UnkeepTextures(1);
    // The stored count is also checked against the array size, so a count that is too large cannot
    // run past the names.
    for (int i = 0; i < s.monsterGroupCount && i < MapChangeState::kMonsterGroups; ++i) {
        if (efx) efx->UnloadGroup(s.monsterGroups[i]);
        s.monsterGroups[i][0] = '\0';
    }
    s.monsterGroupCount = 0;
    if (efx) efx->KeepTextures(1);
}

// Lines the active members up in front of the entry area e. A point ahead of the area's centre is
// worked out, dropped onto the ground, and each member is set back from it by slot number; the
// camera is then moved to the leader. ChangeMap calls it once the new map's arrangement is loaded,
// because the ray needs the new ground.
void GameMain::PlaceArrivingParty(const EntRecord& e) {
    const Vector4 ray(0.0f, 0.0f, -1.5f, 0.0f);
    int n = 0;
    for (int i = 0; i < kActiveSlots; ++i)
        if (SlotActor(*this, i)) ++n;
    float dy = e.halfY;
    if (GetFlag(409)) dy += 0.8f;
    if (fieldState.transformCode == 736) dy += 0.5f;
    // A larger party starts further out, so that its tail stays clear of the area. With halfY 2
    // and three members the distance is 2 + 1.35 - 0.5 = 2.85, before the additions above.
    dy += 0.45f * static_cast<float>(n) - 0.5f;
    // D = (0, dy, 0) turned by pi - angle.
    const float a = 3.14159265f - e.angle;
    // With e.angle 0 the turn is half a circle, so a distance of 2.85 gives about (0, -2.85): the
    // party stands on the negative y side of the centre.
    Vector4 d(-dy * std::sin(a), dy * std::cos(a), 0.0f, 0.0f);
    // The ray starts 1 above the base and is 1.5 long, so it finds ground down to 0.5 below the
    // base. Without a hit the party keeps the raised starting point.
    Vector4 p(e.pos[0] + d.x, e.pos[1] + d.y, e.pos[2] + 1.0f, 1.0f);
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // d becomes a unit vector so that the spacing below is in map units. The length test avoids a
    // division by zero; d is then zero and the members share one point.
    if (len > 0.0f) d = Vector4(d.x / len, d.y / len, d.z / len, 0.0f);
    Vector4 hit;
    if (HitCheck(p, ray, &hit, nullptr, 3, nullptr)) p = Vector4(hit.x, hit.y, hit.z, 1.0f);

    const bool forward = std::strstr(e.name, "#M") != nullptr;  // names carry a forced terminator
    for (int i = 0; i < kActiveSlots; ++i) {
        CCharMgr* c = SlotActor(*this, i);
        if (!c || c->Position().x < -50000.0f) continue;  // parked far away: left alone
        // Slot 0 stands on the point, slot 2 one unit back towards the area. With "#M" everyone is
        // 2 units further out: slot 0 gets s = -2 and slot 2 gets -1. The slot number counts, not
        // the member's rank, so an empty slot leaves a gap.
        const float s = 0.5f * static_cast<float>(i) - (forward ? 2.0f : 0.0f);
        const Vector4 at(p.x - d.x * s, p.y - d.y * s, p.z - d.z * s, 1.0f);
        c->SetPosVec(at);
        c->homePos = Vector4(at.x, at.y, at.z, 0.0f);
        ZeroMotionWords(c);
        if ((c->kind & 0xFF) == 1) c->ResetFollowPoint();
    }
    if (owner && owner->leader) {
        const Vector4 l = owner->leader->Position();
        const Vector4 at(l.x, l.y, l.z, 0.0f);
        // The three points get the same value, so none of them still refers to the leader's place
        // on the old map.
        camera->followPoint = at;
        camera->lastLook = at;
        camera->viewTarget = at;
    }
}

// Opens closed doors around the leader, so that the party does not arrive facing a shut one. It
// measures from the leader's present position and therefore has to run after PlaceArrivingParty.
void GameMain::OpenDoorsAtArrival() {
    CCharMgr* leader = owner ? owner->leader : nullptr;
    if (!leader) return;
    const Vector4 l = leader->Position();
    for (int i = 0; i < ArrangePool::Count(); ++i) {
        CArrangeBase* o = ArrangePool::At(i);
        if (!o || !(o->kind & 0x08)) continue;
        CCharMgr* c = ToCharMgr(o);
        if (!c || !c->IsDoor()) continue;
        auto* door = dynamic_cast<CObjDoor*>(c);
        // The cast may give null for a character that IsDoor accepts but that is not a CObjDoor;
        // the mode is then not tested and IsClosed alone decides.
        if (door && door->openingMode != 0) continue;
        if (!CObjDoor::IsClosed(c)) continue;
        const Vector4 p = c->Position();
        const float dx = l.x - p.x, dy = l.y - p.y;
        // The reach is 3 units on the ground, compared squared, and 2 in height. Offsets of 2 and
        // 2 give 8 and open the door; 3 and 0 give 9 and do not.
        if (std::fabs(l.z - p.z) < 2.0f && dx * dx + dy * dy < 9.0f) CObjDoor::Open(c, 0);
    }
}

// What characters and scripts read of the map now entered: its name (the
// portal marker, the map rules), the arrangement's portal point (w 1 when
// the map names one: the keeper mode's respawn point) and whether the map
// has an explored-area map (the minimap button).
void GameMain::FillCurrentMapRecord(const char* mapName) {
    // Reset first, so that without a loaded scene the position and the minimap flag hold their
    // defaults and not the previous map's values.
    currentMap = FieldMapRecord{};
    // A longer name is cut, as the record keeps it.
    std::snprintf(currentMap.mapName, sizeof currentMap.mapName, "%.*s", static_cast<int>(sizeof currentMap.mapName - 1),
                  mapName ? mapName : "");
    if (mapScene) {
        currentMap.position = mapScene->portalPoint;
        currentMap.minimapFlag = mapScene->worldMapArea != -1 ? 1 : 0;
    }
}

// Tears down the old map's state, loads the arrangement at path and puts the party in place. A
// nonnegative entryNumber selects the entry area to arrive at; a nonzero restore keeps some flags
// and the guest's saved place. If the scene already loaded has the same name, it stays in memory
// with its script, modules and monster effects, and only the arrangement is rebuilt. The numbered
// steps depend on their order: users of a resource are stopped before it is released, and
// placement follows loading.
void GameMain::ChangeMap(const char* path, int restore) {
    CGame* game = owner;
    MapChangeState& s = mapChange;
    ++s.changes;
    if (!path) path = "";
    // 1.
    s.groundEffectHold = (game && (game->fieldFlags & 0x001)) ? 10 : 0;
    char mapName[MapChangeState::kPathSize];
    // The bare file title identifies the map from here on: it is compared with the loaded scene's
    // name and names the script and the pack files.
    GetFileTitle(mapName, path, sizeof mapName);
    // 2.
    if (game) game->BeginLoading(0, game->screenFade.IsActive() == 4 ? 2 : 1);
    // 3.
    SetFlag(409, 0);
    for (int f : kClearedFlags) SetFlag(f, 0);
    // Must be tested before the line below clears the flag. Step 27 tests it again and then sees
    // only what was set during this change.
    if (GetFlag(537)) {
        SetFlag(514, kTenOClock);
    }
    SetFlag(537, 0);
    if (!restore) SetFlag(541, 0);
    bgmDuck = 0;
    s.leaderEventBox = -1;
    s.hitStop = s.slowMotionCount = 0;
    touchRegionCounter = 1;
    SetFlag(433, 1);
    // The exit that started this change is done with: triggers and exits of
    // the new map work again (the walk's entry number still keeps a second
    // exit from starting until the party has walked in).
    if (game) game->mapChangeState = 0;
    // 4.
    if (game && game->efx) game->efx->ClearInstances();
    ClearScreenEffects();
    camera->ResetZoomFOV();
    camera->defaultNear = 1.0f;
    camera->defaultFar = 600.0f;
    camera->MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    groundEffectCountdown = 0;
    for (int i = 0; i < 12; ++i) voiceCooldowns[i] = 0;
    StopWeather(0);
    weatherOverlay.Stop(0);
    spOrbAccum = exOrbAccum = 0.0f;
    leaderSwitchCountdown = 0;
    std::memset(objectAmbient, 255, sizeof objectAmbient);
    ClearNotices();
    ResetToneParams(0);
    eventAttackGauge = {};
    fixedLight = -1;
    CloseScreen();
    std::memset(s.touchSelection, 0, sizeof s.touchSelection);
    // 5.
    bool hadGuest = false;
    // Taken before actors are deleted. On a restore a filled slot number is enough, as the guest's
    // actor may not exist yet; otherwise the actor must be there now. Step 21 uses the answer.
    if (activeSlots[3] >= 0) hadGuest = restore || SlotActor(*this, 3) != nullptr;
    // 6.
    emotions.Clear();
    ClearGaugeOrbs();
    ClearRipples();
    ClearEffectContinues();
    ClearSEContinues();
    ClearTextPopups();
    ClearFieldPresentation(*this);
    popGroups.FreeGroups();
    overlayMovies = OverlayMovies{};
    CVisualName::Release();
    trackedActors = {};
    MessageFace::Release();
    WorldPopups::ClearMinipops();
    ClearArgMarks();
    ClearTimeShiftZones();
    DestroyAllMenuWindows();
    // 7.
    for (int i = 0; i < kPartyEntries; ++i) {
        CCharMgr* c = PartyActor(game, i);
        if (!c) continue;
        // 255 stands for no light. The index is given up here because step 12 empties timeLights,
        // after which it would refer to nothing or to another light.
        if (c->lightIndex != 255) {
            timeLights.Remove(c->lightIndex);
            c->lightIndex = 255;
        }
        ZeroMotionWords(c);
        // Clears bits 19, 25 and 26 and keeps the rest of the state.
        c->stateFlags.store(c->stateFlags.load() & ~((1u << 19) | (1u << 25) | (1u << 26)));
        c->ResetMoveVec(1);
    }
    for (CharDataValues& r : charData) r.hideGauges = 0;
    // 8.
    StopAllScriptThreads(ScrThreads());
    FieldMessageWindows::ReleaseAllPortraits();
    // 9.
    for (int waited = 0; PendingTextureLoads() > 0 && waited < 10000; ++waited) {
        // At most 10000 rounds of at least a millisecond each, so roughly ten seconds or more;
        // after that the change goes on even with reads outstanding. The loads are processed
        // inside the loop because this thread is the one waiting for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (game) game->ProcessDeferredLoads();
        FlushMapchange();
    }
    // 10.
    UnloadEventEffectGroups(s, game ? game->efx : nullptr);
    // 11.
    const char* loadedName = SceneName(*this);
    // The main model must be present too: a scene that has the right name but no model counts as a
    // new map and is loaded afresh.
    const bool sameMap = mapScene && mapScene->mainModel && loadedName && std::strcmp(loadedName, mapName) == 0;
    s.newMap = sameMap ? 0 : 1;
    if (sameMap) {
        // The short path: the scene, its script and modules, the monster effect groups and flags 0
        // to 307 all survive.
        DeleteNonPartyArranges();
        if (argLoader.IsLoaded()) argLoader.UnloadArg();
        DetachActorsForMapChange();
        FlushMapchange();
        ReleaseGroupObjects(*this);
    } else {
        if (game && game->global && game->global->envSe) {
            // Kept sounds must not hold nodes of the model released below.
            if (!GetFlag(436))
                game->global->envSe->StopAllEnvSE();
            else
                game->global->envSe->ForgetMapNodes();
        }
        // Cleared after it has been read, so a request to keep sounds holds for one change to a
        // new map. The path for the same map leaves it set.
        SetFlag(436, 0);
        // loadedName points into the scene being released, so the call gets its own copy. The
        // pointer must not be used after this line.
        if (loadedName) ReleaseMapScene(std::string(loadedName).c_str());
        UnloadMonsterEffectGroups(s, game ? game->efx : nullptr);
        ResetToneParams(0);
        FlushMapchange();
        DeleteNonPartyArranges();
        if (argLoader.IsLoaded()) argLoader.UnloadArg();
        FlushMapchange();
        for (int i = 0; i < kPartyEntries; ++i)
            if (CCharMgr* c = PartyActor(game, i); c && c->modelRoot) c->modelRoot->RaiseTextureKeepLevel(1);
        // The party travels on to the next map, so its models raise their textures' keep level
        // above before this release by level runs.
        TexMgr().ReleaseByKeepLevel(1);
        // Flags 0 to 307 belong to one map. They are cleared before the new script and arrangement
        // load, so whatever those set remains.
        for (int f = 0; f < kMapLocalFlags; ++f) SetFlag(f, 0);
        ReleaseGroupObjects(*this);
        stepTimeAccum = 0.0f;
    }
    // 12.
    camera->ResetPresetState();
    if (entryNumber >= 0) SetFlag(561, 0);
    timeLights.Clear();
    FlushMapchange();
    // 13.
    CCLmModule* packModule = nullptr;
    char pack[MapChangeState::kPathSize + 32];
    if (s.newMap) {
        DropMapModules(s);
        // The old script goes before the new one is loaded. Its threads were already stopped in
        // step 8, so none is still running in it.
        if (s.mapScript >= 0) ReleaseScript(s.mapScript, -1);
        s.mapScript = -1;
        PackPath(pack, sizeof pack, mapName, "1mp");
        packModule = OpenCCLmFile(pack, 1, "cclm1mp");
        if (packModule) SetCCLm(packModule, 1);
        s.mapScript = LoadScript(mapName);
        // Any negative result is stored as -1, the one value used for no script.
        if (s.mapScript < 0) s.mapScript = -1;
    }
    // 14.
    popGroups.ResetParams();
    // 15.
    StoreMapPath(s, path);
    // The map a restore goes back to, also when a script loaded it by name.
    if (std::strlen(s.mapPath) < sizeof fieldState.pendingMapFile)
        std::memcpy(fieldState.pendingMapFile, s.mapPath, std::strlen(s.mapPath) + 1);
    // 16.
    if (!argLoader.LoadArgFile(path, game)) CoreAlert("LoadArg : file not found\n");
    // Has to follow the load, because the portal point and the map area come from the scene. A
    // missing arrangement only raises the alert above; the change still runs to its end, so that
    // the loading display is closed.
    FillCurrentMapRecord(mapName);
    // 17.
    camera->MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    // 18.
    if (s.newMap) {
        // Skipped for the same map, where step 11 left the effect groups and step 13 left the
        // modules in slots 3 and 4 untouched.
        LoadMonsterEffects();
        SetCCLm(nullptr, 1);
        if (packModule) DeleteCCLm(packModule);
        PackPath(pack, sizeof pack, mapName, "3se");
        s.seModule = LoadCCLmImage(pack, 0, "cclm3se");
        if (s.seModule) SetCCLm(s.seModule, 3);
        PackPath(pack, sizeof pack, mapName, "4sp");
        s.spModule = LoadCCLmImage(pack, 0, "cclm4pp");
        if (s.spModule) SetCCLm(s.spModule, 4);
    }
    // 19.
    if (!restore) {
        // -1 means no entry was used; step 20 replaces it with the number when there is one. A
        // restore without an entry keeps the earlier value.
        SetFlag(432, -1);
    } else {
        SetFlag(453, 1);
        ambientFactor = Vector4(1, 1, 1, 1);
    }
    // 20.
    if (entryNumber >= 0) {
        SetFlag(432, entryNumber);
        // A number outside the entry table gives null: flag 432 still records it, but nobody is
        // moved and no door is opened.
        if (const EntRecord* e = entBase.GetEntry(entryNumber)) {
            PlaceArrivingParty(*e);
            OpenDoorsAtArrival();
        }
    }
    // 21.
    const char* sceneName = SceneName(*this);
    // The scene name was fetched again just above, since the earlier pointer may belong to a
    // released scene.
    if (hadGuest) {
        if (CCharMgr* guest = SlotActor(*this, 3)) {
            // On a restore without an entry, the guest returns to the saved position if that was
            // on this map, and is otherwise parked far below at z -100000. In the other cases the
            // place just reached is saved for a later restore, which is why this comes after the
            // placement.
            if (restore && entryNumber < 0) {
                // The place keeps 15 characters of the name: compare as cut.
                char cut[sizeof s.guest.mapName];
                CopyCut15(cut, sceneName);
                if (sceneName && std::strcmp(s.guest.mapName, cut) == 0)
                    guest->SetPosVec(s.guest.position);
                else
                    guest->SetPos(0.0f, 0.0f, -100000.0f);
            } else {
                CopyCut15(s.guest.mapName, sceneName);
                s.guest.position = guest->Position();
            }
        }
    }
    // 22.
    for (int i = 0; i < kPartyEntries; ++i)
        if (CCharMgr* c = PartyActor(game, i)) {
            // PlaceArrivingParty runs only for an entry and skips parked members, so this repeats
            // the clearing for all ten party entries. It comes before the events and triggers
            // below, so they start with the party at rest.
            ZeroMotionWords(c);
            if ((c->kind & 0xFF) == 1) c->ResetFollowPoint();
            c->ForgetEntryAreas();
        }
    // 23.
    if (game) game->RunEvents(1, 0);
    SetFlag(451, 0);
    // 24.
    if (game && !(game->fieldFlags & 0x401) && game->leader && !restore) game->leader->CheckMapTriggers(0, 0, nullptr, 0);
    // 25.
    if (fieldState.transformCode == 739) SetFlag(15, 1);
    // 26.
    ReleaseUnusedCharTemplates();
    // 27.
    if (GetFlag(537)) {
        // Flag 537 was cleared in step 3, so it is set here only if something during the change
        // set it. Flag 514 then takes back the value kept in 536; otherwise 536 records the
        // present 514 for a later change.
        SetFlag(514, GetFlag(536));
    } else {
        SetFlag(536, GetFlag(514));
    }
    // 28.
    if (game) game->EndLoading();
    // Cleared a second time after step 3, now that loading has ended, so a value set during the
    // change does not last into play.
    SetFlag(562, 0);
    camera->ResetObserver(0);
    FieldTracef("field", "change map %s (%s)", s.mapPath, s.newMap ? "new" : "same");
    // The leader's position is read only while a trace is active; it serves nothing but the log
    // line.
    if (game && game->leader && CurrentFieldTrace()) {
        const Vector4 at = game->leader->Position();
        FieldTracef("field", "arrival %d: leader at (%.2f, %.2f, %.2f)", entryNumber, at.x, at.y, at.z);
    }
}
