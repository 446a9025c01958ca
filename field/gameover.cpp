// The game over: the hand-over when the whole party is down, the phases of
// the game-over menu up to the retry, load or return, and the difficulty
// choice.
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "app/atode.h"
#include "app/game.h"
#include "field/camera.h"
#include "field/fieldframe.h"
#include "field/gamemain.h"
#include "field/gameservices.h"
#include "field/restore.h"
#include "field/frameservices.h"
#include "field/ui/msgwindows.h"
#include "image/texmgr.h"
#include "platform/alert.h"

namespace {

constexpr int kFlagSelectGameover = 1, kFlagLoading = 403, kFlagDifficulty = 404, kFlagRestore = 405, kFlagMapViewGameover = 434,
              kFlagCheckpointGameover = 438, kFlagMemoryModeGameover = 446, kFlagFightTimer2 = 544;
constexpr int kTaskMinimapGameover = 45;
// The phase timers: the menu waits 15 steps before it takes input, the
// choice's counter 30; a load in progress keeps the timer at 7 or more.
constexpr int kTimerTop = 15, kCounterTop = 30, kLoadTimerFloor = 7;
// A restore request that names the image the slot screen loaded (any value
// besides a retry's and the memory menu's; the system menu's too).
constexpr int32_t kRestoreLoad = 100;

// The yes/no questions of the return, in the game's code page.
constexpr const char* kAskMemoryMenu = "\xD2\xAA\xB7\xB5\xBB\xD8\xBC\xC7\xD2\xE4\xB2\xCB\xB5\xA5\xC2\xF0\xA3\xBF";
constexpr const char* kAskTitle = "\xD2\xAA\xB7\xB5\xBB\xD8\xB1\xEA\xCC\xE2\xBB\xAD\xC3\xE6\xC2\xF0\xA3\xBF";

void ClearFieldFlags(CGame* game) {
    if (game) game->fieldFlags = 0;
    GameFieldFlags().store(0, std::memory_order_relaxed);
}

int LoadRootTextureGameover(const char* relative) {
    char path[600];
    const char* p = Game().MakeRootPath(relative, path, sizeof path);
    return p ? TexMgr().LoadTexture(p) : -1;
}

// The render thread may still draw with the texture: it goes three frames
// later. A protected texture only this owner holds is reported first.
void QueueTextureRelease(int slot) {
    CTexMgr& tex = TexMgr();
    if (tex.ProtectMark(slot) && tex.RefCount(slot) <= 1) {
        char text[64];
        std::snprintf(text, sizeof text, "tex_ProtectErr33!! %d", slot);
        plat::Alert(text);
    }
    SetAtode(kAtodeReleaseTexture, static_cast<uintptr_t>(static_cast<uint32_t>(slot)), 1);
}

}  // namespace

void CGame::HandleGameOver() {
    GameMain* gm = gameMain;
    if (!gm) return;
    // 1.
    {
        EventSemaphore().Enter();
        DropPendingLabels();
        ReleaseEventScript(*this);
        EventSemaphore().Leave();
    }
    // 2.
    gm->messageWindows[0].SetSpeakerName(nullptr, 0);
    ClearItemCues(*gm);
    StopScriptThreads();
    // 3.
    gm->pauseBits &= ~8u;
    if (gm->screenKind) gm->CloseScreen();
    // 4.
    if (gm->GetFlag(kFlagMapViewGameover) == 1) {
        gm->SetFlag(kFlagMapViewGameover, 0);
        SetAtode(kTaskMinimapGameover, 0, 0);
        std::lock_guard<std::mutex> lock(GameCameraLock());  // the script threads move it too
        gm->camera->SetTargetPoint(
            Vector4(gm->savedCameraTarget[0], gm->savedCameraTarget[1], gm->savedCameraTarget[2], 0.0f));
    }
    // 5.
    switch (screenFade.IsActive()) {
    case 3: screenFade.FadeIn(0, 5); break;
    case 4: screenFade.FadeIn(1, 5); break;
    default: break;
    }
    // 6.
    RunEventByLabel("system:gameover", nullptr);
    // 7.
    gm->gameOverPhase = 1;
    gm->skillDisplay[0] = gm->skillDisplay[1] = 0;
    if (buttonMap.padState) buttonMap.padState->ResetRepeat(nullptr);
}

// Phase 1 waits for the event's "GameOver" command; 7 for the restore dispatch.
void GameMain::UpdateGameOver() {
    CGame* game = owner;
    if (!game) return;
    switch (gameOverPhase) {
    case 2:
        gameOverTimer = 0;
        gameOverCounter = 0;
        game->OpenGameOverMenu(-1);
        gameOverChoice = gameOverRetry = GetFlag(kFlagCheckpointGameover) ? 0 : 1;
        gameOverPhase = 3;
        gameOverTexture = LoadRootTextureGameover("system/gameover.itp");
        if (game->sound.stopBgm) game->sound.stopBgm(30);
        if (game->sound.playBgm) game->sound.playBgm(3, 0, 0, 0);
        return;
    case 3:
    case 6:
        if (++gameOverTimer >= kTimerTop) {
            gameOverTimer = kTimerTop;
            gameOverPhase = 4;
        }
        return;
    case 4:
        // The counter runs on; the choice waits only for the select menu.
        if (gameOverCounter < kCounterTop) ++gameOverCounter;
        if (FieldMessageWindows::IsSelectMenuActive()) return;
        gameOverChoice = static_cast<int8_t>(GetFlag(kFlagSelectGameover));
        if (gameOverChoice == 2) {
            const bool memory = GetFlag(kFlagMemoryModeGameover) != 0;
            if (!OpenYesNo(memory ? kAskMemoryMenu : kAskTitle, nullptr, nullptr, 0, 5, 0, 0, 10, 0, 0)) {
                game->OpenGameOverMenu(GetFlag(kFlagSelectGameover));
                return;
            }
        } else if (gameOverChoice == 1) {
            ClearFieldFlags(game);
            game->BeginLoadGame(0);
        }
        gameOverPhase = 5;
        return;
    case 5:
        if (GetFlag(kFlagLoading)) {
            if (gameOverTimer > kLoadTimerFloor) --gameOverTimer;
            return;
        }
        if (gameOverChoice == 1 && !game->saveImage) {
            // The slot screen was left without a load: back to the menu.
            gameOverPhase = 6;
            game->OpenGameOverMenu(GetFlag(kFlagSelectGameover));
            return;
        }
        if (gameOverTimer > 0) --gameOverTimer;
        if (gameOverTimer > 0) return;
        ClearFieldFlags(game);
        if (gameOverTexture >= 0) QueueTextureRelease(gameOverTexture);
        gameOverTexture = -1;
        switch (gameOverChoice) {
        case 0:
            SetFlag(kFlagRestore, kRestoreRetry);
            gameOverPhase = 7;
            break;
        case 1:
            // The slot screen read a save: ask for its restore, as the system
            // menu does for its own load. Without it the field waited in phase
            // 7 for a request that never came, its input held by the loaded image.
            if (game->loadRestore && GetFlag(kFlagRestore) == 0) SetFlag(kFlagRestore, kRestoreLoad);
            gameOverPhase = 7;
            break;
        case 2:
            if (GetFlag(kFlagMemoryModeGameover)) {
                SetFlag(kFlagRestore, kRestoreMemoryMenu);
                returnAsked = 1;
                SetFlag(kFlagFightTimer2, 0);
                gameOverPhase = 7;
                break;
            }
            exitRequest = 1;
            break;
        default: exitRequest = 1; break;
        }
        return;
    default: return;
    }
}

void GameMain::SetDifficulty(int choice) {
    int32_t value = 0;
    switch (choice) {
    case 1: value = 4; break;
    case 3: value = 1; break;
    case 4: value = 2; break;
    default: break;
    }
    SetFlag(kFlagDifficulty, value);
}
