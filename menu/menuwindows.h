#pragma once
// The menu windows as the field drives them: the window base with the
// operations the field calls, the window factory and the steps over every
// live window. The menu windows are not built: the factory makes nothing, so
// no window is ever live.
#include <cstdint>

class CZumoWindowBase {
public:
    virtual ~CZumoWindowBase();
    // One step of the window in the area; non-zero while it runs.
    virtual int Update(int area);
    virtual int IsOpen();
    virtual int IsCloseRequested();
    virtual int IsVisible();
    // on, then 0 at once / 1 deep, then 1.
    virtual void SetOpen(int on, int deep, int flag);
    virtual void SetActive(int on, int deep, int flag);
    virtual void SetSelected(int on, int deep, int flag);
    virtual void Setup();
    virtual void Close();
    virtual int UserValue();
    // The window closes at its next update.
    void MarkClosing() { closing = 1; }

    int32_t closing = 0;
};

// A window built from the menu layout table's block of that name; null when
// none could be made.
CZumoWindowBase* CreateMenuWindow(const char* name, float x, float y, void* windowList, int zero, int layer,
                                  int zero2);
// Stands in for the window factory until the windows are built (tests,
// tools); null restores the factory that makes nothing.
using MenuWindowFactory = CZumoWindowBase* (*)(const char* name, float x, float y, int layer);
void SetMenuWindowFactory(MenuWindowFactory factory);
void UpdateAllMenuWindows();
void DrawAllMenuWindows();
void DestroyAllMenuWindows();
// Closes every window and clears the field mode's menu back stack.
void CloseAllMenuWindows();
void ClearMenuTouchRegions();
void ClearMenuUpdatedFlags();
