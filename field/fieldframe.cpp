// The field mode's life: creation from the title, Init, the end of each
// frame (with the exit to the title) and Shutdown.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/motion/motionscr.h"
#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "sound/soundhost.h"
#include "app/title.h"
#include "effect/efxmgr.h"
#include "effect/fieldeffects.h"
#include "effect/ripple.h"
#include "field/fieldframe.h"

#include "core/bytes.h"
#include "field/frameservices.h"
#include "field/fieldseams.h"
#include "field/fieldmode.h"
#include "field/explore.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "libmisc/libcpu.h"
#include "menu/menuwindows.h"
#include "scr/scrvm.h"

namespace {

uint32_t g_autoReturn = 0;
FieldTrace* g_trace = nullptr;
// Game flags a driver asks a new game to start with.
constexpr int kStartFlagSlots = 16;
int32_t g_startFlags[kStartFlagSlots][2] = {};
int g_startFlagCount = 0;

// The image version word at the head of the field-state block.
constexpr int32_t kFieldStateVersion = FieldStateBlock::kVersion;

// Tone and zapping parameters at the field's start.

int PowerOfTwoAtLeast(int v) {
    int p = 1;
    while (p < v && p < (1 << 16)) p <<= 1;
    return p;
}

int LoadRootTexture(const char* relative) {
    char path[600];
    const char* p = Game().MakeRootPath(relative, path, sizeof path);
    return p ? TexMgr().LoadTexture(p) : -1;
}

void Flush() { CalcAtode(0, 1); }

// Difficulty word (game flag 404) from the title's choice.
int32_t DifficultyFromChoice(int choice) {
    switch (choice) {
        case 0: return 4;
        case 2: return 1;
        case 3: return 2;
        default: return 0;
    }
}

// A list of the item numbers of the first 1,000 index entries whose kind
// passes; null when none does.
int32_t* BuildItemList(const GameTables& tables, const char* tag, bool (*pass)(int kind), int32_t* count) {
    const size_t n = tables.itemIndex.size() < 1000 ? tables.itemIndex.size() : 1000;
    int32_t c = 0;
    for (size_t i = 0; i < n; ++i)
        if (const ItemData* row = tables.itemIndex[i].row; row && pass(row->kind)) ++c;
    *count = 0;
    if (c == 0) return nullptr;
    auto* list = static_cast<int32_t*>(CoreMalloc(static_cast<uint32_t>(c) * sizeof(int32_t), tag));
    if (!list) return nullptr;
    for (size_t i = 0; i < n; ++i)
        if (const ItemData* row = tables.itemIndex[i].row; row && pass(row->kind)) list[(*count)++] = tables.itemIndex[i].id;
    return list;
}

}  // namespace

void StopScriptThreads() { StopAllScriptThreads(ScrThreads()); }

void ReleaseEventScript(CGame& game) {
    if (game.eventScript >= 0) ReleaseScript(game.eventScript, -1);
    game.eventScript = game.eventFunction = -1;
    ScrMemFree(game.eventFunc);
    game.eventFunc = nullptr;
    game.eventCode = nullptr;
    game.eventOwner = nullptr;
}

void SetFieldAutoReturn(uint32_t frames) { g_autoReturn = frames; }

bool AddFieldStartFlag(int flag, int32_t value) {
    if (flag < 0 || flag >= 5000 || g_startFlagCount >= kStartFlagSlots) return false;
    g_startFlags[g_startFlagCount][0] = flag;
    g_startFlags[g_startFlagCount][1] = value;
    ++g_startFlagCount;
    return true;
}

void ClearFieldStartFlags() { g_startFlagCount = 0; }
void SetFieldTrace(FieldTrace* trace) { g_trace = trace; }
FieldTrace* CurrentFieldTrace() { return g_trace; }

void FieldTracef(const char* kind, const char* format, ...) {
    if (!g_trace || !g_trace->line) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_trace->line(kind, text);
}

GameMain* CreateGameMain(CGame& game, int startMode, int choice) {
    void* block = CoreMalloc(sizeof(GameMain), "GameMain");
    if (!block) return nullptr;
    std::memset(block, 0, sizeof(GameMain));
    auto* gm = new (block) GameMain();
    gm->shellState = new FieldState;
    game.gameMain = gm;
    game.field = gm->shellState;
    SetCurrentGameMain(gm);
    // The music ducks by the field's own byte while the field lives.
    if (g_global && g_global->soundHost)
        g_global->soundHost->duckOwner = reinterpret_cast<const uint8_t*>(&gm->bgmDuck);
    gm->Init(&game, startMode, choice);
    return gm;
}

void DestroyGameMain(CGame& game) {
    GameMain* gm = game.gameMain;
    if (!gm) return;
    gm->Shutdown();
    // The view volume points into the camera that goes with the field.
    game.frustum = ViewVolume{};
    game.frustum.drawMode = 3;
    if (CurrentFieldTrace()) FieldTracef("field", "shutdown");
    game.gameMain = nullptr;
    game.field = nullptr;
    SetCurrentGameMain(nullptr);
    if (g_global && g_global->soundHost && g_global->soundHost->duckOwner == reinterpret_cast<const uint8_t*>(&gm->bgmDuck))
        g_global->soundHost->duckOwner = nullptr;
    delete gm->shellState;
    gm->~GameMain();
    CoreFree(gm);
}

void GameMain::Init(CGame* game, int, int choice) {
    // 1.
    owner = game;
    markerLock.Init("rwlockMapMarker");
    ClearSlowMotion();
    // 2. The capture buffer: the screen width's power of two by 544 rows.
    const int screenWidth = game && game->kernel ? game->kernel->renderWidth : 960;
    screenBlur = {};
    screenBlur.width = PowerOfTwoAtLeast(screenWidth > 0 ? screenWidth : 960);
    screenBlur.height = 544;
    screenBlur.capture = static_cast<uint16_t*>(
        CoreMalloc(static_cast<uint32_t>(screenBlur.width * screenBlur.height * 2), "ScreenBlur"));
    // 3.
    koma.Init(&ThePortraits());
    if (masterUlt.Capacity() == 0 || argCalcUlt.Capacity() == 0) StartActorPasses(*this, 3);
    // 4.
    for (int i = 0; i < 12; ++i) voiceCooldowns[i] = 0;
    if (game) {
        game->leader = nullptr;
        game->currentBoss = nullptr;
    }
    sceneRecord = MapScene{};
    mapScene = nullptr;
    fieldMatrix.Identity();
    InitCamera();
    damagePopups.Clear();
    actionPrompt = {};
    argLoader.Init();
    minimap = MinimapImage{};
    minimap.Init(0);
    prompts.Clear();
    // No navigation target until the map screen sets one (index -2).
    WriteI32LE(interfaceBlocks.exploredHeader + 8, -2);
    fieldLog.Init(this);
    eventAttackGauge = {};
    hud = HudState{};
    // 5.
    for (int32_t& s : activeSlots) s = -1;
    BuildAttackSkillList();
    std::memset(statusSnapshot, 0, sizeof statusSnapshot);
    if (game)
        for (int i = 0; i < kPartySlots; ++i) {
            if (!game->tables.party[i].name[0]) continue;
            if (const StatusRow* row = game->tables.FindStatusRow(i + 1)) {
                const float values[8] = {row->hpMin, row->hpMax, row->strMin, row->strMax,
                                         row->defMin, row->defMax, row->expMin, row->expMax};
                std::memcpy(statusSnapshot[i], values, sizeof values);
            }
        }
    // 6.
    fieldState = FieldStateBlock{};
    fieldState.version = kFieldStateVersion;
    fieldState.transformCode = -1;
    // A new game owns no items; a load or a carried-over game fills them later.
    ResetInventory();
    if (!images) images = new (std::nothrow) FieldImages();
    for (int i = 0; i < kPartySlots; ++i) SetCharacterLevel(i, 1);
    // 7.
    timeScale = 1.0f;
    stepTimeAccum = 0.0f;
    dashFactor = 1.0f;
    hazardFactor = 1.0f;
    pauseBits = 0;
    fixedLight = -1;
    for (int i = 0; i < 3; ++i) messageWindows[i].Init(i);
    for (auto& m : mapMarkers) m[0] = m[1] = 0x8000;
    ResetExploreTrail(interfaceBlocks);
    itemCues.Init();
    gameOverTexture = -1;
    // 8.
    trackedActors = {};
    MessageFace::Init();
    if (!emotions.sema) {
        emotions.sema = new CSema;
        emotions.sema->Init("EmoSema");
    }
    emotions.Init();
    InitWeatherOverlay(*this);
    iconTextures.Load();
    entBase.Init();
    evBox.Init();
    entryNumber = -1;
    for (int32_t& t : touchRequests) t = 0;
    // 9.
    if (game) {
        pickupItems = BuildItemList(game->tables, "PIenum", [](int k) { return k == 127; }, &pickupItemCount);
        accessoryItems = BuildItemList(
            game->tables, "AIenum", [](int k) { return k == 129 || k == 130 || k == 131 || k == 134; },
            &accessoryItemCount);
    }
    // 10.
    for (int i = 0; i < kPartySlots; ++i) {
        for (int16_t& s : charData[i].shortcuts) s = -1;
        charData[i].attackAttr = DefaultAttackAttr(i);
    }
    // 11.
    sunDirection = Vector4(0.541674f, -0.4545f, -0.7071f, 0.0f);
    ambientColor = Vector4(0.5f, 0.5f, 0.5f, 1.0f);
    zapTextures[1] = LoadRootTexture("system/m_noise.itp");
    zapTextures[0] = LoadRootTexture("system/m_stripe.itp");
    // The zap pass's shader pair: the platform layer's device holds the programs.
    OpenShaderPair("zap", "pcshader/zap_vv.shd", "pcshader/zap_p.shd");
    ResetToneParams(1);
    // 12. What is loaded now outlives the field.
    TexMgr().KeepAllLoaded(0);
    if (game) game->screenFade.FadeIn(0, 10);
    // 13. A load: the restore runs at the end of the first frame.
    if (game && game->loadRestore && GetFlag(405) == 0) SetFlag(405, game->loadRestore);
    if (GetFlag(405) != 0) {
        FieldTracef("field", "init: restore %d pending", GetFlag(405));
        return;
    }
    // 14. A new game.
    SetFlag(404, DifficultyFromChoice(choice));
    for (int i = 0; i < 6; ++i) SetDefaultSkills(i);
    activeSlots[0] = 0;
    partyState[0] = kPartyLeader;
    SpawnPartyMember(-1, 0);
    // 15. A finished game carried into this one.
    if (game && game->carryOver) {
        ApplyCarriedImage(game->carryOver);
        SetFlag(405, 0);
        std::free(game->carryOver);
        game->carryOver = nullptr;
    }
    // 16.
    FieldTracef("field", "init: new game, difficulty %d", GetFlag(404));
    for (int i = 0; i < g_startFlagCount; ++i) {
        SetFlag(g_startFlags[i][0], g_startFlags[i][1]);
        FieldTracef("field", "init: flag %d = %d", g_startFlags[i][0], g_startFlags[i][1]);
    }
    if (game) {
        const int loaded = game->LoadEventFunction("system:gamestart", nullptr);
        FieldTracef("event", "queue system:gamestart (%s)", loaded ? "loaded" : "not found");
        game->fieldFlags |= 0x137;
        GameFieldFlags().fetch_or(0x137, std::memory_order_relaxed);
        game->RunEvents(0, 0);
    }
}

void GameMain::Shutdown() {
    CGame* game = owner;
    // 1.
    WaitDrawIdle();
    if (masterUlt.Capacity() > 0) masterUlt.Wait(-1, nullptr);
    for (int32_t& t : zapTextures) {
        if (t >= 0) TexMgr().ReleaseTexture(t, 0);
        t = -1;
    }
    ResetToneParams(1);
    CoreFree(pickupItems);
    pickupItems = nullptr;
    pickupItemCount = 0;
    CoreFree(accessoryItems);
    accessoryItems = nullptr;
    accessoryItemCount = 0;
    // 2.
    ClearScreenEffects();
    if (game && game->efx) game->efx->ClearInstances();
    camera->ResetZoomFOV();
    ReleaseWeatherOverlay(*this);
    iconTextures.Release();
    StopWeather(0);
    auto clears = [&] {
        emotions.Clear();
        ClearGaugeOrbs();
        ClearRipples();
        ClearEffectContinues();
        ClearSEContinues();
        ClearTextPopups();
        ClearFieldPresentation(*this);
        overlayMovies = OverlayMovies{};
        CVisualName::Release();
        trackedActors = {};
        MessageFace::Release();
        WorldPopups::RemoveAllBalloons();
        WorldPopups::ClearMinipops();
        ClearArgMarks();
        ClearTimeShiftZones();
        DestroyAllMenuWindows();
        StopScriptThreads();
        FieldMessageWindows::ReleaseAllPortraits();
        if (game) game->ProcessDeferredLoads();
        Flush();
    };
    clears();
    // 3.
    UnloadFieldEffectGroups(*this);
    Flush();
    ReleaseMapScene();
    Flush();
    // 4.
    DeletePlacedObjects(false);
    if (argLoader.IsLoaded()) argLoader.UnloadArg();
    Flush();
    // No purge here: the minimap, the group objects and the party below still
    // hold field textures and let them go themselves. Step 8 purges once all
    // owners have released, so no release meets a slot the purge freed (and
    // that a load in between may have handed to someone else).
    for (int f = 0; f < 308; ++f) GameFlagWrite(f, 0);
    ReleaseGroupObjects(*this);
    timeLights = TimeLightTable{};
    minimap.Release();
    camera->MoveTo(-1, 0.0f, 0.0f, GameCamera::kBaseElevation, 0.0f, 0, nullptr, nullptr);
    // 5.
    if (game) {
        ReleaseEventScript(*game);
        game->DropPendingLabels();
        game->eventRunState = 0;
    }
    messageWindows[0].SetSpeakerName(nullptr, 0);
    ClearItemCues(*this);
    StopScriptThreads();
    Flush();
    // 6.
    if (mapScene) ReleaseMapScene();
    Flush();
    screenObject = nullptr;
    screenKind = 0;
    Flush();
    DeletePlacedObjects(true);
    Flush();
    // 7.
    clears();
    entBase.Clear();
    evBox.Clear();
    FreeAttackSkillList();
    camera->ReleasePreset();
    if (emotions.sema) {
        emotions.sema->Destroy();
        delete emotions.sema;
        emotions.sema = nullptr;
    }
    ClearNotices();
    MessageFace::Release();
    ReleaseMapMotionScripts();
    if (game && game->efx) game->efx->ClearInstances();
    // 8. Every owner has let go: what the field loaded and nobody released goes.
    UnloadFieldEffectGroups(*this);
    Flush();
    TexMgr().ReleaseByKeepLevel(0);
    Flush();
    if (game) {
        game->leader = nullptr;
        game->currentBoss = nullptr;
    }
    Flush();
    // 9.
    if (masterUlt.Capacity() > 0) masterUlt.Wait(-1, nullptr);
    masterUlt.Destroy();
    argCalcUlt.Destroy();
    if (screenBlur.capture) SetAtode(36, reinterpret_cast<uintptr_t>(screenBlur.capture), 1);
    screenBlur.capture = nullptr;
    Flush();
    delete images;
    images = nullptr;
    markerLock.Release();
}

// Every placed object except the party's (all of them with everything set).
void GameMain::DeletePlacedObjects(bool everything) {
    if (ArrangePool::Count() <= 0) return;
    if (!everything) {
        DeleteNonPartyArranges();
        return;
    }
    DeleteAllArranges();
    if (owner)
        for (PartyEntry& e : owner->tables.party) e.actor = nullptr;
}

int CGame::EndFieldFrame(int flag) {
    GameMain* gm = gameMain;
    if (!gm) return 1;
    // 1.
    gm->SetFlag(433, 0);
    if (g_autoReturn && ++gm->framesRun >= g_autoReturn) gm->exitRequest = 1;
    // 2. Exit to the title.
    if (gm->exitRequest) {
        WaitDrawIdle();
        if (gm->gameOverPhase != 7 && screenFade.IsActive()) return 1;
        // An open question runs this from its own frame loop, inside a step
        // of the field: the field ends once the question has returned.
        if (gm->yesNoBox) return 1;
        if (gm->gameOverPhase) {
            DropPendingLabels();
            ReleaseEventScript(*this);
            ClearItemCues(*gm);
            gm->messageWindows[0].SetSpeakerName(nullptr, 0);
            StopScriptThreads();
        }
        // The field's textures are purged by Shutdown once their owners (menus,
        // effect groups, minimap, party) have released them, not before.
        Flush();
        DestroyGameMain(*this);
        Flush();
        mode = 0;
        ++titleReturns;
        EnterTitle(*this, true);
        return 1;
    }
    // 3. Light blend of the fog block.
    LightBlend& b = gm->lightBlend;
    MapScene* scene = gm->mapScene;
    if (b.active) {
        --b.stepsLeft;
        const float a = static_cast<float>(b.stepsLeft) / static_cast<float>(b.stepsLeft + 1);
        float colour[3];
        for (int c = 0; c < 3; ++c) colour[c] = static_cast<float>(b.target[c]) / 255.0f * (1.0f - a) + b.current[c] * a;
        FogState fog = gm->GetSceneFog();
        fog.nearZ = b.targetNear * (1.0f - a) + fog.nearZ * a;
        fog.farZ = b.targetFar * (1.0f - a) + fog.farZ * a;
        for (int c = 0; c < 3; ++c) fog.colour[c] = b.current[c] = colour[c];
        gm->ApplySceneFog(fog);
        if (scene) scene->fogChanged = 2;
        if (b.stepsLeft <= 0) {
            b.stepsLeft = 0;
            b.active = 0;
        }
    }
    // 4. The "fogset" scene's colour follows the luminance exponent.
    if (gm->SceneIsFogset()) {
        FogState fog = gm->GetSceneFog();
        for (int c = 0; c < 3; ++c) fog.colour[c] = std::pow(b.current[c], gm->screenFx.tone.fogExponent);
        gm->ApplySceneFog(fog);
    }
    // 5.
    gm->minimap.Upload();
    RunEvents(0, 0);
    UpdateItemCues(*gm);
    // 6. Overlay movies.
    if (flag)
        for (int i = 0; i < 2; ++i)
            if (gm->overlayMovies.movie[i] && gm->overlayMovies.textureSlot[i] >= 0)
                gm->UploadOverlayMovie(i);
    // 7. Restore dispatch.
    const int32_t restore = gm->GetFlag(405);
    if (restore && gm->screenKind == 0 && !gm->exitRequest && (gm->gameOverPhase == 0 || gm->gameOverPhase == 7)) {
        FieldTracef("field", "restore %d", restore);
        gm->RestoreSaveImage(restore);
        return 0;
    }
    return 1;
}

// FrameOp forms of the field's callbacks.
int UpdateField(CGame& game, int last, int first) { return game.UpdateField(last, first); }
int EndFieldFrame(CGame& game, int flag, int) { return game.EndFieldFrame(flag); }
int DrawFieldScene(CGame& game, int, int) { return game.DrawFieldScene(); }
int DrawFieldOverlay(CGame& game, int, int) { return game.DrawFieldOverlay(); }

void DrawFieldIcon(CGame& game, int code, int x, int y, float alpha, int size) {
    if (!game.gameMain) return;
    const float scale = static_cast<float>(size) / 16.0f;
    if (code < 10000)
        game.gameMain->DrawIcon(code, static_cast<float>(x), static_cast<float>(y), alpha, scale);
    else
        game.gameMain->DrawLargeIcon(code - 10000, static_cast<float>(x), static_cast<float>(y), alpha, scale);
}
