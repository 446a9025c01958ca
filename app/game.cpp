#include "app/game.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actor/arrangebase.h"
#include "actor/charmgr.h"
#include "actor/motion/motionscr.h"
#include "app/gamesetup.h"
#include "app/global.h"
#include "app/pools.h"
#include "field/deferredtask.h"
#include "field/efxhooks.h"
#include "field/map/fieldobj.h"
#include "field/ui/msgwindows.h"
#include "image/texmgr.h"
#include "libmisc/util.h"
#include "model/registry.h"
#include "menu/menugame.h"
#include "app/shelldraw.h"
#include "app/title.h"
#include "effect/fieldlists.h"
#include "effect/ripple.h"
#include "field/fieldmode.h"
#include "field/fieldseams.h"
#include "field/gameservices.h"
#include "menu/menulayout.h"
#include "menu/menuwindows.h"
#include "gfx/rendertarget.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

const char* const kSetupTextureNames[7] = {
    "system/system01.itp", "system/emotion.itp", "system/cond1.itp",  "system/cond2.itp",
    "system/minface.itp",  "system/message.itp", "system/if_win.itp",
};

namespace {

// The device's shaders come from the kernel's own program texts: neither
// file is opened.
int LoadShaderPair(const char*, const char*) { return 1; }

// Key configuration slot n holds action n after initialisation.
void InitOptions(CGame& g) {
    std::memset(g.option, 0, sizeof g.option);
    g.option[0] = 2;
    g.option[5] = 6;
    g.option[6] = 6;
    for (int n = 0; n < 14; ++n) g.option[7 + n] = static_cast<uint8_t>(n);
    g.option[29] = 6;
    const uint8_t* k = g.option + 7;
    g.buttonMap.SetAttackButton(k[0]);
    g.buttonMap.SetStepButton(k[3]);
    g.buttonMap.SetChangeButton(k[2]);
    g.buttonMap.SetGuardButton(k[1]);
    g.buttonMap.SetMenuButton(k[6]);
    g.buttonMap.SetMapButton(k[7]);
    g.buttonMap.SetSkillButton(k[5]);
    g.buttonMap.SetExtraButton(k[4]);
}

}  // namespace

const char* DifficultyName(int index) {
    static const char* const names[4] = {"Easy", "Normal", "Hard", "Nightmare"};
    return index >= 1 && index <= 4 ? names[index - 1] : "";
}

void CGame::Init(CGlobal* g) {
    SetCoreMode(2);
    // 1-2. Links; the button map over the pad state record.
    global = g;
    kernel = g ? &g->kernel : nullptr;
    padState = g ? &g->padState : &ownPadState_;
    buttonMap.SetDefaults(padState);
    // 3. The sound-effect front end's locks and the event label lock.
    for (CRWLock& l : seLocks) l.Init();
    evcueSema_.Init("evcuesema");
    // 4. Boot mode, no event function.
    title = nullptr;
    gameMain = nullptr;
    SetFrameCallbacks(UpdateBoot, EndBootFrame, DrawBoot, nullptr);
    mode = 0;
    pendingBgm = -1;
    eventScript = eventFunction = -1;
    eventOwner = nullptr;
    eventFunc = nullptr;
    eventCode = nullptr;
    std::memset(eventWork, 0, sizeof eventWork);
    // 5 and 11: render targets need a device; tests run the game without one.
    if (kernel && kernel->Device()) target256 = CreateRenderTarget(256, 256, 0, 0, 1);
    // 6. Trophy state.
    std::memset(trophyState, 0, 52);
    std::memset(trophyState + 52, 0xFF, 64);
    // 7. Deferred kinds above the built-in ones go to the field's handler.
    if (g) g->atode.SetTaskHandler(HandleDeferredTask);
    // 8-9. Options and key assignment; the menus' game.
    InitOptions(*this);
    SetMenuGame(this);
    // 10. Culling hook. Until a camera fills the view volume it lets
    // everything through (a zero record would cull spheres of negative radius).
    frustum = ViewVolume{};
    frustum.drawMode = 3;
    if (kernel) SetCullingHook(*kernel, CullSphereHook, &frustum);
    InstallEngineHooks();
    if (kernel && kernel->Device()) {
        CreateRenderTargets();
        CreateCaptureTarget();
    }
    if (g) InstallShellServices(*this);
}

namespace {

// The targets' sizes (0: the screen's), depth buffer and depth options, and
// whether they take the renderer's second texture kind.
struct TargetSize {
    int width, height, depth, depthOptions, secondKind;
};
constexpr TargetSize kFieldTargets[8] = {
    {0, 0, 1, 3, 0},     {0, 0, 0, 0, 0},   {360, 204, 0, 0, 1}, {180, 102, 0, 0, 0},
    {180, 102, 0, 0, 0}, {64, 64, 0, 0, 1}, {64, 64, 0, 0, 1},   {64, 64, 0, 0, 1},
};

// Makes targets at exactly the sizes asked: the kernel doubles them unless
// its exact-size switch is set.
template <class Make>
void WithExactSizes(C3DKV2* kernel, Make make) {
    const int32_t was = kernel->unscaledCoords;
    kernel->unscaledCoords = 1;
    make();
    kernel->unscaledCoords = was;
}

}  // namespace

int CGame::CreateRenderTargets() {
    if (!kernel) return 0;
    targetScreenWidth = kernel->renderWidth;
    targetScreenHeight = kernel->renderHeight;
    WithExactSizes(kernel, [&] {
        for (int i = 0; i < 8; ++i) {
            if (fieldTargets[i]) continue;
            const TargetSize& t = kFieldTargets[i];
            fieldTargets[i] = CreateRenderTarget(t.width ? t.width : targetScreenWidth,
                                                 t.height ? t.height : targetScreenHeight, 0, t.depth, t.secondKind, 0,
                                                 0, t.depthOptions);
        }
    });
    return 0;
}

void CGame::ReleaseRenderTargets() {
    for (RenderTarget*& t : fieldTargets) {
        if (t) ReleaseRenderTarget(t);
        t = nullptr;
    }
}

RenderTarget* CGame::CreateCaptureTarget() {
    if (!captureTarget && kernel)
        WithExactSizes(kernel, [&] { captureTarget = CreateRenderTarget(1024, 512, 0, 1, 0, 0, 0, 1); });
    return captureTarget;
}

void CGame::ReleaseCaptureTarget() {
    if (captureTarget) ReleaseRenderTarget(captureTarget);
    captureTarget = nullptr;
}

void CGame::OnDeviceLost() {
    ReleaseRenderTargets();
    ReleaseCaptureTarget();
    if (target256) ReleaseRenderTarget(target256);
    target256 = nullptr;
}

void CGame::OnDeviceReset() {
    CreateRenderTargets();
    if (!target256) target256 = CreateRenderTarget(256, 256, 0, 0, 1);
    CreateCaptureTarget();
}

int CGame::Setup() {
    if (GetCpuClock() < 333) {
        SetCpuClock(333);
        if (global) global->highClock = 1;
    }
    ScrOperatorBase& ops = ScrText();
    char path[600];
    auto root = [&path](const char* relative) {
        return Game().MakeRootPath(relative, path, sizeof path);
    };
    // Without a kernel the game's own roots start at the data root.
    if (!kernel)
        for (int i = 1; i <= 4; ++i) {
            const char* dataRoot = Game().DataRoot();
            i == 1 ? ownRoots_.SetRoot1(dataRoot) : i == 2 ? ownRoots_.SetRoot2(dataRoot)
                   : i == 3 ? ownRoots_.SetRoot3(dataRoot) : ownRoots_.SetRoot4(dataRoot);
        }
    // 1. Object pools.
    InitGamePools();
    // 2. Punctuation sets and the object-set library.
    ops.InitNormalPunct();
    objSets.Init(this, &ops, &g_motScrMgr);
    if (const char* p = root("inc/opepunc.txt")) ScrOpePunc().SetPunc(p, &ops);
    if (const char* p = root("inc/monspunc.txt")) ops.LoadPunctuation(p, "MONSPUNC");
    // 3. Screen fade, message windows, script threads.
    screenFade.Init(this);
    FieldMessageWindows::InitSelectMenu();
    FieldMessageWindows::InitPortraits();
    InitScriptThreads(ScrThreads());
    // 4. Shared definitions and the arrangement punctuation.
    int normal = -1;
    ops.FindPunctSet("NORMAL", &normal);
    if (const char* p = root("script/inccc2.scp")) definitionSource = ops.LoadSource(p, normal);
    if (const char* p = root("inc/argpunc.txt")) argPunct = ops.LoadPunctuation(p, "ARG_PUNC");
    // 5. Sound: set up with the sound client (CGlobal::InitSound).
    pendingBgm = -1;
    // 6. System pictures.
    for (int i = 0; i < kSetupTextures; ++i)
        if (const char* p = root(kSetupTextureNames[i])) setupTextures[i] = TexMgr().LoadTexture(p);
    // 7. Contact handlers; the pools' item lists.
    FillShapeContactTable();
    motionScripts = g_motScrMgr.items;
    arrangeItems = g_argBsMgr.items;
    charHits = g_charAtari.items;
    // 8. Game tables, the puzzle table, the menu layout and the diary tables.
    tables.game = this;
    tables.LoadAll();
    if (const char* p = root("text/puzzle.dat")) InitPuzzleTable(puzzleTable, p);
    InitPuzzlePlayer(puzzlePlayer, *this);
    if (const char* p = root("text/menudef.csv"))
        LoadMenuLayout(menuLayout, p, kernel, &TexMgr());
    InitDiaryTables(diary);
    LoadDiaryTables(diary, tables);
    std::printf("game: tables %d items, %d skills, %zu shops, %zu status rows, %zu map names, %d map models, "
                "%d puzzles, %d stories, %d quests, %d menu windows\n",
                tables.itemRowsLoaded, tables.SkillCount(), tables.shops.size(), tables.status.size(),
                tables.mapNames.size(), tables.Map3DModelCount(), puzzleTable.infoCount, diary.storyCount,
                diary.questCount, menuLayout.windowCount);
    // 9. Shader pairs: the device's shaders come from the kernel's own texts.
    static const char* const kShaderPairs[6][2] = {
        {"pcshader/tone_p.shd", "pcshader/tone_vv.shd"},   {"pcshader/downs_p.shd", "pcshader/basic_vv.shd"},
        {"pcshader/lumi1_p.shd", "pcshader/lumi1_vv.shd"}, {"pcshader/lumi2_p.shd", "pcshader/lumi2_vv.shd"},
        {"pcshader/splmp_p.shd", "pcshader/splmp_vv.shd"}, {"pcshader/def2d_p.shd", "pcshader/def2d_vv.shd"}};
    for (const auto& pair : kShaderPairs) LoadShaderPair(pair[0], pair[1]);
    // 10. The unit sphere.
    sphereVertices = BuildSphereStrip(sphereStrip, 12, 12, Vector4(0, 0, 0, 1), 1.0f);
    if (sphereVertices <= 0) sphereVertices = 0;
    // 11. Effects: the field's hooks, then the list's containers with their textures and models.
    RootPaths& roots = Roots();
    roots.SetRoot2(roots.MakePath("efx/obj"));
    roots.SetRoot1(roots.MakePath("tex"));
    efx->ClearHooks();
    efx->Init(kernel, 1);
    efx->roots = &roots;
    InstallFieldEffectHooks(*efx);
    LoadEfxList();
    // 12. The banner, the script machine and the resident scripts.
    CVisualName::Init(kernel, &TexMgr());
    InitScriptPunctuation();
    residentScripts = 0;
    for (const char* name : {"item", "system", "npc"})
        if (LoadScript(name) >= 0) ++residentScripts;
    scriptsSetUp_ = true;
    return 0;
}

int CGame::Release() {
    WaitDrawIdle();
    // The tables, the puzzle table, the menu layout and the diary tables.
    tables.Release();
    ReleasePuzzleTable(puzzleTable);
    ReleaseMenuLayout(menuLayout);
    ReleaseDiaryTables(diary);
    ReleaseRenderTargets();
    ReleaseCaptureTarget();
    CalcAtode(0, 1);
    if (target256) ReleaseRenderTarget(target256);
    target256 = nullptr;
    if (gameMain) DestroyGameMain(*this);
    // The effects' definitions, models and data (the manager lives on).
    if (efx && efx->initialised) efx->Release();
    if (title) {
        ReleaseTitleModel(*title);
        title->~CTitle();
        CoreFree(title);
        title = nullptr;
    }
    if (scriptsSetUp_) {
        objSets.ReleaseAll();
        ReleaseAllMotionScripts();
    }
    // Threads stop before the scripts they run go, and the scripts before
    // the text slots that text scripts read.
    if (scriptsSetUp_) StopAllScriptThreads(ScrThreads());
    if (eventScript >= 0) ReleaseScript(eventScript, -1);
    ScrMemFree(eventFunc);
    eventFunc = nullptr;
    eventCode = nullptr;
    eventOwner = nullptr;
    eventScript = eventFunction = -1;
    if (scriptsSetUp_) {
        ReleaseAllScripts();
        ScrOpePunc().Release();
        ScrText().ReleaseAll();
        definitionSource = argPunct = -1;
        FieldMessageWindows::ReleaseAllPortraits();
        scriptsSetUp_ = false;
    }
    // The next game says each damaged model or motion file again, once.
    ForgetDamagedModelFiles();
    if (sphereStrip) CoreFree(sphereStrip);
    sphereStrip = nullptr;
    sphereVertices = 0;
    RemoveEngineHooks();
    // The culling hook points into this object.
    if (kernel && kernel->modelDraw.visibilityArg == &frustum) {
        kernel->modelDraw.visibility = nullptr;
        kernel->modelDraw.visibilityArg = nullptr;
    }
    for (CRWLock& l : seLocks) l.Release();
    for (int32_t& id : setupTextures) {
        if (id >= 0) TexMgr().ReleaseTexture(id, 0);
        id = -1;
    }
    // Windows left in the store give back their regions and child arrays.
    DestroyAllMenuWindows();
    ReleaseGamePools();
    motionScripts = nullptr;
    arrangeItems = nullptr;
    charHits = nullptr;
    if (MenuGame() == this) SetMenuGame(nullptr);
    RemoveShellServices(this);
    std::free(carryOver);
    carryOver = nullptr;
    loadRestore = 0;  // nothing is restored any more: every save buffer goes
    FreeSaveBuffers();
    ReleaseRippleTextures();
    return 1;
}

void CGame::SetFrameCallbacks(FrameOp update, FrameOp post, FrameOp preDraw, FrameOp overlay) {
    callbacks = {update, post, preDraw, overlay};
}

int CGame::RunEventByLabel(const char* label, void* owner) {
    if (!label || eventRunState == 101 || eventRunState == 1) return 0;
    const bool box = std::strcmp(label, "TBOX") == 0, door = std::strcmp(label, "DOOR") == 0;
    if (box || door) {
        // The label acts on the requester's talk target; both count only
        // while the arrange pool holds them.
        auto placed = [](const void* o) -> CCharMgr* {
            for (int i = 0; i < g_argBsMgr.count && o; ++i)
                if (g_argBsMgr.items[i] == o) return ToCharMgr(g_argBsMgr.items[i]);
            return nullptr;
        };
        CCharMgr* requester = placed(owner);
        CCharMgr* object = requester ? placed(requester->talkTarget) : nullptr;
        if (!object) return 0;
        if (box && object->IsTreasureBox()) {
            OpenTreasureChest(object);
            return 1;
        }
        if (door && object->IsDoor()) {
            CObjDoor::Toggle(object);
            return 1;
        }
        return 0;
    }
    evcueSema_.Enter();
    int queued = 0;
    // A full ring refuses: overwriting would drop a label the field has not
    // run. As in a ring told empty by equal indexes, 63 labels fill it.
    if (labelCount < kLabelRing - 1) {
        EventLabel& e = labels_[labelWrite];
        std::snprintf(e.label, sizeof e.label, "%s", label);
        e.owner = owner;
        labelWrite = (labelWrite + 1) % kLabelRing;
        ++labelCount;
        queued = 1;
    }
    evcueSema_.Leave();
    if (!queued) std::fprintf(stderr, "event label ring full: \"%s\" refused\n", label);
    return queued;
}

bool CGame::TakeEventLabel(EventLabel* out) {
    evcueSema_.Enter();
    const bool any = labelCount > 0;
    if (any) {
        const int read = (labelWrite - labelCount + kLabelRing) % kLabelRing;
        if (out) *out = labels_[read];
        --labelCount;
    }
    evcueSema_.Leave();
    return any;
}

void CGame::DropPendingLabels() {
    evcueSema_.Enter();
    labelCount = 0;
    evcueSema_.Leave();
}

int CGame::GetWorkValue(int32_t& outInt, float& outFloat, bool& isFloat, int n) {
    if (n < 0 || n > 33) return 0;
    isFloat = false;
    const FieldState* f = field;
    auto inSlots = [f](int chr) {
        if (!f) return false;
        for (int s = 1; s <= 3; ++s)
            if (f->activeSlots[s] == chr) return true;
        return false;
    };
    auto randomMember = [&](bool skipZero) {
        int candidates[6], count = 0;
        for (int c = skipZero ? 1 : 0; c < 6; ++c)
            if (inSlots(c)) candidates[count++] = c;
        return count ? candidates[plat::Rand() % count] + 1 : 1;
    };
    auto randomFlag = [&](bool skipZero) {
        int candidates[6], count = 0;
        for (int j = skipZero ? 1 : 0; j < 6; ++j)
            if (GameFlagRead(413 + j)) candidates[count++] = j;
        return count ? candidates[plat::Rand() % count] + 1 : 1;
    };
    int32_t v = 0;
    switch (n) {
        case 0: v = f ? f->money : 0; break;
        case 1: v = sound.currentBgm ? sound.currentBgm() : -1; break;
        case 2: v = f ? f->stateWord : 0; break;
        case 3:
            v = f ? f->itemInUse : 0;
            if ((v == 735 && !(f && f->item735State)) || (v == 736 && !(f && f->item736State))) v = 0;
            break;
        case 4: v = buttonMap.IsHeld(kBtnAttack, 1) ? 1 : 0; break;
        case 5: v = buttonMap.IsHeld(kBtnStep, 1) ? 1 : 0; break;
        case 6: v = buttonMap.IsHeld(kBtnGuard, 1) ? 1 : 0; break;
        case 7: v = buttonMap.IsHeld(kBtnChange, 1) ? 1 : 0; break;
        case 8: v = buttonMap.IsHeld(kBtnExtra, 1) ? 1 : 0; break;
        case 9: v = buttonMap.IsHeld(kBtnSkill, 1) ? 1 : 0; break;
        case 10: v = f ? GetModeIndex() : 0; break;
        case 11: v = f ? f->duckState : 0; break;
        case 12:
        case 17: v = f ? f->completionPerMille : 0; break;
        case 13: v = -1; break;
        case 14: v = f && (f->clockHour < 4.0f || f->clockHour >= 20.0f) ? 1 : 0; break;
        case 15:
            isFloat = true;
            outFloat = f ? f->clockHour : 0.0f;
            return 1;
        case 16: v = static_cast<int32_t>(fieldFlags & 1u); break;
        case 24: v = randomMember(false); break;
        case 25: v = randomFlag(false); break;
        case 26: v = randomMember(true); break;
        case 27: v = randomFlag(true); break;
        case 32: v = f && f->itemState ? 2 : 1; break;
        case 33: v = 1; break;
        default:
            if (n >= 18 && n <= 23) {
                v = inSlots(n - 18) ? 1 : 0;
            } else {  // 28..31
                const int slot = n - 28;
                v = f && f->activeSlots[slot] >= 0 && f->slotStatus2[slot] >= 1 ? 1 : 0;
            }
            break;
    }
    outInt = v;
    return 1;
}

const uint8_t* SaveImage(const CGame& game) { return game.saveImage; }

namespace {
std::atomic<CGame*> g_currentGame{nullptr};
}  // namespace

CGame* CurrentGame() {
    if (CGame* g = g_currentGame.load(std::memory_order_acquire)) return g;
    return g_global ? g_global->game : nullptr;
}
void SetCurrentGame(CGame* game) { g_currentGame.store(game, std::memory_order_release); }

int UpdateBoot(CGame& game, int, int) {
    game.screenFade.Step();
    const bool movieIdle = !game.global || game.global->IsMovieIdle();
    if (game.mode == 0) {
        if (movieIdle) {
            game.mode = 1;
            if (game.sound.stopBgm) game.sound.stopBgm(30);
        }
        return 1;
    }
    // The title waits for the fade unless a movie plays.
    if (game.mode == 101 || (game.screenFade.IsActive() && movieIdle)) return 1;
    game.mode = 100;
    if (game.sound.stopBgm) game.sound.stopBgm(0);
    return 1;
}

int EndBootFrame(CGame& game, int flag, int) {
    if (!flag) return 1;
    if (game.mode == 100) game.mode = 101;
    if (game.mode != 101) return 1;
    WaitDrawIdle();
    game.mode = 0;
    EnterTitle(game);
    return 0;
}

int DrawBoot(CGame&, int, int) {
    if (ShellDraw* d = GetShellDraw()) d->Clear(0);
    return 0;
}
