// The field's menu opener with its back stack, the game-over select menu and
// the icon sheet cells.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/atode.h"
#include "app/game.h"
#include "app/global.h"
#include "field/deferredtask.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
#include "gfx/kernel.h"
#include "image/texmgr.h"
#include "menu/menuwindows.h"

namespace {

constexpr int kFlagAnswer = 1;
constexpr int kFlagCheckpointMenuopen = 438;
constexpr int kFlagMemoryModeMenuopen = 446;
constexpr int kBackStackSize = 16;
constexpr int kScreenMenu = 2;

// Game text (code page 936): retry, back to the memory menu, load a save,
// back to the title.
constexpr const char* kRowRetry = "\xD6\xD8\xD0\xC2\xCC\xF4\xD5\xBD";
constexpr const char* kRowMemoryMenu = "\xB7\xB5\xBB\xD8\xBC\xC7\xD2\xE4\xB2\xCB\xB5\xA5";
constexpr const char* kRowLoad = "\xB6\xC1\xC8\xA1\xB4\xE6\xB5\xB5";
constexpr const char* kRowTitle = "\xB7\xB5\xBB\xD8\xB1\xEA\xCC\xE2\xBB\xAD\xC3\xE6";

}  // namespace

int32_t CaptureScreenTexture(CGame& game, const char* name) {
    CGlobal* g = game.global;
    C3DKV2* k = game.kernel;
    if (!g || !k || !k->Device() || !g->captureBuffer || !name || !*name) return -1;
    // The last shown frame into the capture buffer, as the save picture is taken.
    k->CaptureScreen16(g->captureBuffer, -1, -1, g->captureWidth, g->captureHeight, 0);
    const int tw = 1 << BitLength(static_cast<uint32_t>(k->renderWidth));
    const int th = 1 << BitLength(static_cast<uint32_t>(k->renderHeight));
    // The texture may be taller than the buffer: never read past its end.
    std::vector<uint16_t> block(size_t(tw) * size_t(th), 0);
    const int rows = std::min(th, g->captureHeight), cols = std::min(tw, g->captureWidth);
    for (int y = 0; y < rows; ++y)
        std::copy_n(g->captureBuffer + size_t(y) * size_t(g->captureWidth), size_t(cols), &block[size_t(y) * size_t(tw)]);
    // A capture whose release is still queued keeps its slot under another
    // name: the new one must not be handed the old, dying slot.
    CTexMgr& m = TexMgr();
    if (const int old = m.FindByName(name); old >= 0)
        for (int i = 1; i < 100; ++i) {
            char other[CTexMgr::kNameSize];
            std::snprintf(other, sizeof other, "%.6s%d", name, i);
            if (m.FindByName(other) < 0) {
                m.RenameSlot(old, other);
                break;
            }
        }
    return k->CreateCaptureTexture(block.data(), name, tw, th);
}

int GameMain::OpenMenuScreen(const char* name, int capture, int asked) {
    CloseScreen();
    CGame* game = owner ? owner : CurrentGame();
    // What the player pressed for the play it interrupts is not for this
    // menu: the buttons held now stay taken until released.
    openingSwallows = asked ? 0 : 1;
    if (!asked) {
        pressQueue.Clear();
        if (game && game->buttonMap.padState) game->buttonMap.padState->TakeHeld();
    }
    if (capture && game) {
        const int32_t slot = CaptureScreenTexture(*game, "mencap");
        if (slot >= 0) game->capturedScreen = slot;
    }
    screenObject = OpenMenu(name);
    if (!screenObject) {
        // No window could be made: play goes on in the field.
        std::fprintf(stderr, "menu: no window \"%s\" in the menu layout; back to the field\n", name ? name : "");
        screenKind = 0;
        menuWord = 0;
        if (game && game->capturedScreen != -1) {
            SetAtode(kTaskReleaseCaptureTexture, static_cast<uintptr_t>(game->capturedScreen), 0);
            game->capturedScreen = -1;
        }
        return 0;
    }
    screenKind = kScreenMenu;
    menuWord = 2;
    return 1;
}

void* GameMain::OpenMenu(const char* name, float x, float y, int closePrevious, int, int keepPreviousOpen) {
    // Only a menu screen's object is a window; a map screen or the puzzle is not.
    auto* previous = screenKind == kScreenMenu ? static_cast<CZumoWindowBase*>(screenObject) : nullptr;
    CZumoWindowBase* window = owner ? CreateMenuWindow(owner->menuLayout, name, x, y, owner->FontManager(), nullptr)
                                    : CreateMenuWindow(name, x, y);
    if (!window) {
        CloseScreen();
        return nullptr;
    }
    screenObject = window;
    // The button that opened it, held on, was the opener's: neither it nor
    // its repeats reach the new window until it is let go.
    if (CGame* game = owner ? owner : CurrentGame(); game && game->buttonMap.padState)
        game->buttonMap.padState->TakeHeld();
    OpenMenuTree(window);
    if (previous) {
        previous->SetActive(0, 0, 1);
        if (!keepPreviousOpen) previous->SetOpen(0, 0, 1);
        if (closePrevious)
            previous->MarkClosing();
        else if (menuBackCount < kBackStackSize)
            menuBackStack[menuBackCount++] = previous;
        // A 17th window stays open behind the new one but is not returned to.
    }
    return window;
}

void CGame::OpenGameOverMenu(int previous) {
    GameMain* gm = gameMain;
    if (!gm) return;
    FieldMessageWindows::ResetSelectMenu();
    const bool checkpoint = gm->GetFlag(kFlagCheckpointMenuopen) != 0;
    if (checkpoint) {
        FieldMessageWindows::AddSelectItem(kRowRetry, 0);
        if (previous == -1) gm->SetFlag(kFlagAnswer, 0);
    } else if (previous == -1) {
        gm->SetFlag(kFlagAnswer, 1);
    }
    if (gm->GetFlag(kFlagMemoryModeMenuopen)) {
        FieldMessageWindows::AddSelectItem(kRowMemoryMenu, 2);
    } else {
        FieldMessageWindows::AddSelectItem(kRowLoad, 1);
        FieldMessageWindows::AddSelectItem(kRowTitle, 2);
    }
    FieldMessageWindows::OpenSelectMenu(1, -1, 136, -1, -1, 7, 0);
}

void SheetIconUV(int width, int height, int n, float* u0, float* v0, float* u1, float* v1) {
    const float hu = width > 0 ? 0.5f / static_cast<float>(width) : 0.0f;
    const float hv = height > 0 ? 0.5f / static_cast<float>(height) : 0.0f;
    const int column = (n - 1) & 7;
    const int row = (n + 7) >> 3;
    *u0 = static_cast<float>(column) * 0.125f + hu;
    *v0 = static_cast<float>(row) * 0.125f + hv;
    *u1 = static_cast<float>(column + 1) * 0.125f - hu;
    *v1 = static_cast<float>(row + 1) * 0.125f - hv;
}

void CGame::GetSheetIconUV(int slot, int n, float* u0, float* v0, float* u1, float* v1) const {
    const CTexMgr* tex = TextureManager();
    SheetIconUV(tex ? tex->GetWidth(slot) : 0, tex ? tex->GetHeight(slot) : 0, n, u0, v0, u1, v1);
}
