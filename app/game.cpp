#include "app/game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/global.h"
#include "app/shelldraw.h"
#include "app/title.h"
#include "field/fieldmode.h"
#include "field/gameservices.h"
#include "image/texmgr.h"
#include "menu/menulayout.h"
#include "gfx/rendertarget.h"
#include "platform/random.h"
#include "scr/calctext.h"
#include "scr/scroperator.h"
#include "scr/scrvm.h"

namespace {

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
    global = g;
    kernel = g ? &g->kernel : nullptr;
    padState = g ? &g->padState : &ownPadState_;
    buttonMap.SetDefaults(padState);
    evcueSema_.Init("evcuesema");
    title = nullptr;
    gameMain = nullptr;
    SetFrameCallbacks(UpdateBoot, EndBootFrame, DrawBoot, nullptr);
    mode = 0;
    pendingBgm = -1;
    InitOptions(*this);
    // Render targets need a device; tests run the game without one.
    if (kernel && kernel->Device()) {
        target256 = CreateRenderTarget(256, 256, 0, 0, 1);
        CreateRenderTargets();
        CreateCaptureTarget();
    }
}

void CGame::CreateRenderTargets() {
    if (!kernel) return;
    const int w = kernel->renderWidth, h = kernel->renderHeight;
    static const int kSizes[8][3] = {{0, 0, 1}, {0, 0, 0}, {360, 204, 0}, {180, 102, 0},
                                     {180, 102, 0}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0}};
    for (int i = 0; i < 8; ++i) {
        if (fieldTargets[i]) continue;
        const int tw = kSizes[i][0] ? kSizes[i][0] : w, th = kSizes[i][1] ? kSizes[i][1] : h;
        fieldTargets[i] = CreateRenderTarget(tw, th, 0, kSizes[i][2], 1);
    }
}

void CGame::ReleaseRenderTargets() {
    for (RenderTarget*& t : fieldTargets) {
        if (t) ReleaseRenderTarget(t);
        t = nullptr;
    }
}

void CGame::CreateCaptureTarget() {
    if (!captureTarget) captureTarget = CreateRenderTarget(1024, 512, 0, 0, 1);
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
    ScrOperatorBase& ops = ScrText();
    InitScriptThreads(ScrThreads());
    ops.InitNormalPunct();
    char path[600];
    auto root = [&path](const char* relative) {
        return Game().MakeRootPath(relative, path, sizeof path);
    };
    if (const char* p = root("inc/opepunc.txt")) ScrOpePunc().SetPunc(p, &ops);
    if (const char* p = root("inc/monspunc.txt")) ops.LoadPunctuation(p, "MONSPUNC");
    if (const char* p = root("script/inccc2.scp")) ops.LoadSource(p, ops.NormalSet());
    if (const char* p = root("inc/argpunc.txt")) ops.LoadPunctuation(p, "ARG_PUNC");
    // Game tables, the puzzle table, the menu layout and the diary tables.
    tables.LoadAll();
    if (const char* p = root("text/puzzle.dat")) InitPuzzleTable(puzzleTable, p);
    InitPuzzlePlayer(puzzlePlayer, *this);
    if (const char* p = root("text/menudef.csv"))
        LoadMenuLayout(menuLayout, p, kernel, kernel ? &TexMgr() : nullptr);
    InitDiaryTables(diary);
    LoadDiaryTables(diary, tables);
    std::printf("game: tables %d items, %d skills, %zu shops, %zu status rows, %zu map names, %d map models, "
                "%d puzzles, %d stories, %d quests, %d menu windows\n",
                tables.itemRowsLoaded, tables.SkillCount(), tables.shops.size(), tables.status.size(),
                tables.mapNames.size(), tables.Map3DModelCount(), puzzleTable.infoCount, diary.storyCount,
                diary.questCount, menuLayout.windowCount);
    InitScriptPunctuation();
    residentScripts = 0;
    for (const char* name : {"item", "system", "npc"})
        if (LoadScript(name) > 0) ++residentScripts;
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
    OnDeviceLost();
    if (scriptsSetUp_) {
        StopAllScriptThreads(ScrThreads());
        ReleaseAllScripts();
        ScrText().ReleaseAll();
        scriptsSetUp_ = false;
    }
    if (gameMain) {
        delete gameMain;
        gameMain = nullptr;
        field = nullptr;
    }
    if (title) {
        ReleaseTitleModel(*title);
        title->~CTitle();
        CoreFree(title);
        title = nullptr;
    }
    std::free(carryOver);
    carryOver = nullptr;
    std::free(saveImage);
    saveImage = nullptr;
    return 1;
}

void CGame::SetFrameCallbacks(FrameOp update, FrameOp post, FrameOp preDraw, FrameOp overlay) {
    callbacks = {update, post, preDraw, overlay};
}

void CGame::TickPlayTime(int steps) {
    if (!field || steps <= 0) return;
    const auto add = [steps](uint32_t& v) { v = std::min<uint32_t>(v + static_cast<uint32_t>(steps), kPlayTimeMax); };
    add(field->playTime);
    if (field->leader >= 1 && field->leader <= 6) {
        uint32_t t = static_cast<uint32_t>(characterPlayTime[field->leader]);
        add(t);
        characterPlayTime[field->leader] = static_cast<int32_t>(t);
    }
}

int CGame::RunEventByLabel(const char* label, void* owner) {
    if (!label || eventRunState == 101 || eventRunState == 1) return 0;
    // Treasure boxes and doors are the field's; with no field object they do nothing.
    if (std::strcmp(label, "TBOX") == 0 || std::strcmp(label, "DOOR") == 0) return 0;
    evcueSema_.Enter();
    int queued = 0;
    // A full ring refuses: overwriting would drop a label the field has not run.
    if (labelCount < kLabelRing) {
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
        case 10: v = f ? f->modeIndex : 0; break;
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

std::string CGame::MakeSaveDescription() const {
    const int modeIndex = field ? field->modeIndex : 2;
    char text[512];
    // Line 1 in the system's code page: the brackets are the full-width corner
    // brackets (GBK A1B8 / A1B9), the cleared tag its own words.
    int n;
    if (gameCleared)
        n = std::snprintf(text, sizeof text, "\xA1\xB8\xCD\xA8\xB9\xD8\xB4\xE6\xB5\xB5\xA1\xB9 %s\n",
                          DifficultyName(modeIndex));
    else
        n = std::snprintf(text, sizeof text, "\xA1\xB8%s\xA1\xB9 %s\n", field ? field->mapName.c_str() : "",
                          DifficultyName(modeIndex));
    const uint32_t t = field ? field->playTime : 0;
    const uint32_t seconds = t / 30;
    if (n > 0 && n < static_cast<int>(sizeof text))
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Play Time %3u:%02u:%02u\n", seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
    return text;
}

void BeginLoadGame(CGame& game, int) {
    // Save utility pending: nothing to load, so the load is cancelled at once.
    game.saveBusy = 0;
    game.loadRestore = 0;
}

const uint8_t* SaveImage(const CGame& game) { return game.saveImage; }

int UpdateBoot(CGame& game, int, int) {
    if (game.mode == 0) game.mode = 1;
    if (game.mode == 1 && (!game.global || game.global->IsMovieIdle())) {
        if (game.sound.stopBgm) game.sound.stopBgm(0);
        game.mode = 100;
    } else if (game.mode == 100) {
        game.mode = 101;
    }
    return 1;
}

int EndBootFrame(CGame& game, int, int) {
    if (game.mode != 101) return 1;
    WaitDrawIdle();
    game.mode = 0;
    EnterTitle(game);
    return 1;
}

int DrawBoot(CGame&, int, int) {
    if (ShellDraw* d = GetShellDraw()) d->Clear(0);
    return 0;
}
