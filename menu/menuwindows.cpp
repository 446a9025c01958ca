#include "menu/menuwindows.h"

#include "field/gamemain.h"

CZumoWindowBase::~CZumoWindowBase() = default;
int CZumoWindowBase::Update(int) { return closing ? 0 : 1; }
int CZumoWindowBase::IsOpen() { return 0; }
int CZumoWindowBase::IsCloseRequested() { return closing; }
int CZumoWindowBase::IsVisible() { return 0; }
void CZumoWindowBase::SetOpen(int, int, int) {}
void CZumoWindowBase::SetActive(int, int, int) {}
void CZumoWindowBase::SetSelected(int, int, int) {}
void CZumoWindowBase::Setup() {}
void CZumoWindowBase::Close() { closing = 1; }
int CZumoWindowBase::UserValue() { return 0; }

namespace {
MenuWindowFactory g_windowFactory = nullptr;
}  // namespace

void SetMenuWindowFactory(MenuWindowFactory factory) { g_windowFactory = factory; }

// No window is built from the layout yet: callers see a failed creation.
CZumoWindowBase* CreateMenuWindow(const char* name, float x, float y, void*, int, int layer, int) {
    return g_windowFactory ? g_windowFactory(name, x, y, layer) : nullptr;
}
void UpdateAllMenuWindows() {}
void DrawAllMenuWindows() {}
void DestroyAllMenuWindows() {}

void CloseAllMenuWindows() {
    GameMain& gm = CurrentGameMain();
    for (void*& w : gm.menuBackStack) w = nullptr;
    gm.menuBackCount = 0;
}

void ClearMenuTouchRegions() {}
void ClearMenuUpdatedFlags() {}
