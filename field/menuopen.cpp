// The field's menu opener with its back stack, the game-over select menu and
// the icon sheet cells.
#include "app/game.h"
#include "field/gamemain.h"
#include "field/ui/msgwindows.h"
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

void* GameMain::OpenMenu(const char* name, float x, float y, int closePrevious, int layer, int keepPreviousOpen) {
    // Only a menu screen's object is a window; a map screen or the puzzle is not.
    auto* previous = screenKind == kScreenMenu ? static_cast<CZumoWindowBase*>(screenObject) : nullptr;
    CZumoWindowBase* window =
        CreateMenuWindow(name, x, y, owner ? static_cast<void*>(&owner->menuLayout) : nullptr, 0, layer, 0);
    if (!window) {
        CloseScreen();
        return nullptr;
    }
    screenObject = window;
    window->SetActive(1, 0, 1);
    window->SetOpen(1, 1, 1);
    window->SetSelected(1, 1, 1);
    window->Setup();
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
    FieldMessageWindows::OpenSelectMenu(1, -1, 136, -1, -1, 7, 0, 0);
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
