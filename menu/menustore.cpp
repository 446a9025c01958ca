// The window store and the global menu loops: allocation and return of
// window memory, the update of every window its tree did not reach, the
// deletion of windows that finished closing, the draw of every updated
// window, the same-name hand-over and the tree destruction.
#include <cstring>

#include "app/pools.h"
#include "app/touchinput.h"
#include "field/gamemain.h"
#include "menu/menucanvas.h"
#include "menu/menugame.h"
#include "menu/menuwindows.h"

namespace {

constexpr uint32_t kFieldMenusFrozen = 0x200;
constexpr int kScreenMenu = 2;

// The 1 makes DeletingDtor hand the memory back to the window store, so the pointer is dead after
// this call.
void DeleteWindow(CZumoWindowBase* w) { w->DeletingDtor(1); }

// The field's menu screen is about to lose its windows: it ends first, so
// that neither the screen nor the back stack points at a deleted window.
void ForgetFieldMenus() {
    GameMain* gm = FindCurrentGameMain();
    if (!gm) return;
    // CloseScreen comes before the stack is wiped and before any window goes, because the screen
    // may still use its windows while it ends.
    if (gm->screenKind == kScreenMenu && gm->screenObject) gm->CloseScreen();
    for (void*& w : gm->menuBackStack) w = nullptr;
    gm->menuBackCount = 0;
}

}  // namespace

// Returns null for a size of zero or less and while the store has no item array, so callers must
// check before constructing a window in the memory.
void* AllocFromWindowStore(int size) {
    if (size <= 0 || !g_menuWindows.items) return nullptr;
    return g_menuWindows.Add(static_cast<uint32_t>(size));
}

int FreeToWindowStore(void* object) { return object ? g_menuWindows.Remove(object) : 0; }

int MenuWindowCount() { return g_menuWindows.items ? g_menuWindows.count : 0; }

CZumoWindowBase* MenuWindowAt(int index) {
    if (!g_menuWindows.items || index < 0 || index >= g_menuWindows.count) return nullptr;
    return static_cast<CZumoWindowBase*>(g_menuWindows.items[index]);
}

// Picks up windows whose updated flag is still clear, then deletes those that are no longer
// created. A window in the store that has not been through Create when this runs is deleted too.
void UpdateAllMenuWindows() {
    const bool frozen = (MenuFieldFlags() & kFieldMenusFrozen) != 0;
    const int n = MenuWindowCount();
    // The saved count leaves windows added during the loop for later, and the live count ends the
    // loop early if updates shrink the store.
    for (int i = 0; i < n && i < MenuWindowCount(); ++i) {
        CZumoWindowBase* w = MenuWindowAt(i);
        if (!w || w->updated) continue;
        if (frozen) {
            w->updated = 1;  // still drawn, as it stands
            continue;
        }
        // A null parent starts the window from neutral alpha, scale and colour, with origin 0,0
        // and a clip of 9999 units each way.
        if (w->IsAutoUpdated()) w->Update(0, 0, nullptr, -9999.0f, -9999.0f, 9999.0f, 9999.0f, 0);
        // Destroy only clears created and releases the child array and hit key here; the loop
        // below frees the memory.
        if (w->closing && !w->IsVisible()) w->Destroy(0);
    }
    // Deleting a tree can remove several store entries, so the scan starts again at index 0 after
    // each deletion until a full pass finds nothing.
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < MenuWindowCount(); ++i) {
            CZumoWindowBase* w = MenuWindowAt(i);
            if (w && !w->created) {
                DestroyMenuWindowTree(w, 0);
                again = true;
                break;
            }
        }
    }
}

// Store order is draw order, and a window that was not updated since the last flag clear is
// skipped.
void DrawAllMenuWindows(MenuCanvas& canvas) {
    const int token = canvas.SaveTransform();
    canvas.SetScreenTransform();
    for (int i = 0; i < MenuWindowCount(); ++i)
        if (CZumoWindowBase* w = MenuWindowAt(i); w && w->updated) w->Draw(canvas);
    canvas.RestoreTransform(token);
}

void DrawAllMenuWindows() {
    if (MenuCanvas* c = GameMenuCanvas()) DrawAllMenuWindows(*c);
}

// Update returns at once while the flag is set, so without this call between frames the windows
// would stand still.
void ClearMenuUpdatedFlags() {
    for (int i = 0; i < MenuWindowCount(); ++i)
        if (CZumoWindowBase* w = MenuWindowAt(i)) w->updated = 0;
}

void ClearMenuTouchRegions() {
    if (TouchInput* t = MenuTouch()) t->SetRegionsActive(kMenuHitKeyBase, kMenuHitKeyLast, 0, 0);
}

// The loop reaches every window, so SetOpen need not recurse. Marked windows are deleted by
// UpdateAllMenuWindows once invisible: on its next unfrozen pass when instant is set, otherwise
// after the closing effect has run.
void CloseAllMenuWindows(int instant) {
    for (int i = 0; i < MenuWindowCount(); ++i)
        if (CZumoWindowBase* w = MenuWindowAt(i)) {
            w->SetOpen(0, instant, 0);
            w->MarkClosing();
        }
    if (GameMain* gm = FindCurrentGameMain()) {
        for (void*& w : gm->menuBackStack) w = nullptr;
        gm->menuBackCount = 0;
    }
}

// Children go first and their slots are nulled, because a deep Destroy on the parent would
// otherwise walk into freed windows.
void DestroyMenuWindowTree(CZumoWindowBase* window, int deep) {
    if (!window) return;
    for (int i = 0; i < window->childCount; ++i)
        if (CZumoWindowBase* c = window->children[i]) {
            DestroyMenuWindowTree(c, deep);
            window->children[i] = nullptr;
        }
    window->Destroy(deep);
    DeleteWindow(window);
}

void DestroyAllMenuWindows() {
    if (MenuWindowCount() > 0) ForgetFieldMenus();
    // Index 0 is taken afresh each time since every deletion changes the store.
    while (MenuWindowCount() > 0) {
        CZumoWindowBase* w = MenuWindowAt(0);
        for (int i = 0; i < w->childCount; ++i)
            if (CZumoWindowBase* c = w->children[i]) {
                DestroyMenuWindowTree(c, 1);
                w->children[i] = nullptr;
            }
        w->Destroy(1);
        DeleteWindow(w);
    }
}

// The first open window with the same name gives its place to the new one. Windows with flag 4
// never act as the source, and the hash is a cheap filter before the name comparison.
void HandOverSameNamedWindow(CZumoWindowBase* window) {
    if (!window) return;
    const uint32_t hash = window->info.nameHash;
    for (int i = 0; i < MenuWindowCount(); ++i) {
        CZumoWindowBase* w = MenuWindowAt(i);
        if (!w || w == window || (w->info.flags & 4) || !w->IsOpen() || w->info.nameHash != hash ||
            std::strncmp(w->info.name, window->info.name, sizeof w->info.name) != 0)
            continue;
        window->TakeOverFrom(w, 0, 0);
        return;
    }
}

CZumoWindowBase* FindMenuWindowByName(const char* name) {
    if (!name) return nullptr;
    const uint32_t hash = MenuNameHash(name);
    for (int i = 0; i < MenuWindowCount(); ++i)
        if (CZumoWindowBase* w = MenuWindowAt(i);
            w && w->info.nameHash == hash && std::strncmp(w->info.name, name, sizeof w->info.name) == 0)
            return w;
    return nullptr;
}
