#pragma once
// The menu window base: every menu window and every element of a menu
// (image, button, framed window, text line, belt) is a CZumoWindowBase in a
// tree of windows. Four animated states (open, active, focused, input-ready)
// drive table-made effects, a window opening over a same-named one takes its
// place over 7 frames, the pad cursor moves between selectable children and
// every button is a touch region under a hit key. All windows live in the
// window store ("ZuCW"), which the global loops update, draw and clean.
// Menus are built by name from the layout table by the factory.
#include <cstdint>
#include <new>

class MenuCanvas;
struct MenuLayout;
struct MenuElementRecord;
class CFontMgr_V;

// What a window is created from. The factory fills it from the layout
// table; menu code may fill it by hand (ResetCreateInfo first).
struct MenuCreateInfo {
    int32_t drawKind;      // 0 nothing, 1 image, 2 vertical / 3 horizontal three-slice, 4 nine-slice, 5 frame, 6 belt
    int32_t openEffect;    // 0..5
    int32_t activeEffect;  // 0 none, 1 grey, 2 half alpha
    int32_t focusEffects;  // bits
    int32_t inputEffects;  // bits
    int32_t flags;         // 1 stays open when taken over, 2 never takes over, 4 never a take-over source
    float x, y;
    float width0, height0;
    float shiftX, shiftY;
    float width, height;
    float srcLeft, srcTop, srcRight, srcBottom;  // texels, inset by half a texel
    float hitLeft, hitTop, hitRight, hitBottom;
    float cursorX, cursorY;
    float cursorLeft, cursorTop, cursorRight, cursorBottom;
    float rotation;
    float textX, textY, textBoxWidth;
    int32_t textStyle, textAlign;
    float sliceLeft, sliceTop, sliceRight, sliceBottom;
    float clipLeft, clipTop, clipRight, clipBottom;
    int32_t frameThickness;
    int32_t screenSpace;
    int32_t elementId;
    int32_t selectable;
    uint32_t fillColor, glowColor, textColor;
    float fontSize, textScaleX, textMaxWidth;
    int32_t ownerClass;
    int32_t hitSerial;
    uint32_t nameHash;
    char name[32];
    char text[128];
    int32_t fixedPitch;
};

// Touch keys of menu elements: 20000 + serial x 338 + element id.
constexpr int kMenuHitKeyBase = 20000;
constexpr int kMenuHitKeyLast = 920169;
constexpr int kMenuHitSerials = 501;
constexpr int kMenuHitSerialStride = 338;

class CZumoWindowBase {
public:
    CZumoWindowBase();
    // Orphans every live window whose parent this was.
    virtual ~CZumoWindowBase();
    CZumoWindowBase(const CZumoWindowBase&) = delete;
    CZumoWindowBase& operator=(const CZumoWindowBase&) = delete;

    // Destroys the object; with flag bit 1 its memory goes back to the window store.
    virtual void DeletingDtor(int flags);
    virtual void Reset();
    virtual void Create(const MenuCreateInfo& info);
    virtual void Destroy(int deep);
    virtual void OnCreate();
    virtual void Setup();
    virtual void BindChildren();
    virtual void TakeOverFrom(CZumoWindowBase* source, int keepSource, int deep);
    virtual void GetCreateInfo(MenuCreateInfo* out) const;
    virtual void SetCreateInfo(const MenuCreateInfo& info);
    virtual void SetText(const char* text);
    virtual void OnTakeOver(CZumoWindowBase* source);
    virtual void SetAlpha(float a);
    virtual float GetOffsetX() const;
    virtual float GetOffsetY() const;
    virtual float GetAlpha() const;
    virtual int IsCreated() const;
    virtual int IsOpen() const;
    virtual int IsActive() const;
    virtual int IsFocused() const;
    virtual int CanInput() const;
    virtual int IsVisible() const;
    virtual int IsFullyOpen() const;
    virtual int GetUserValue() const;
    virtual int IsCloseRequested() const;
    virtual void ClearUpdated();
    // One step: 1 only for a window that is not created, else 0.
    virtual int Update(float x, float y, CZumoWindowBase* parent, float clipLeft, float clipTop, float clipRight,
                       float clipBottom, int ignored);
    virtual void Draw(MenuCanvas& canvas);
    virtual void TickChildTimers(int deep);
    virtual void DrawImage(MenuCanvas& canvas);
    virtual void Draw3Slice(MenuCanvas& canvas, int horizontal);
    virtual void Draw9Slice(MenuCanvas& canvas);
    virtual void DrawFrame(MenuCanvas& canvas);
    virtual void DrawSlicedBar(MenuCanvas& canvas);
    virtual void DrawText(MenuCanvas& canvas);
    virtual void DrawOutline(MenuCanvas& canvas, float left, float top, float right, float bottom, float strength,
                             float ignored, uint32_t ringColor, float thickness);
    virtual void DrawScrollBar(MenuCanvas& canvas, float x, float y, float height, float alpha, float start,
                               float end);
    virtual void SetFocus(int on, int instant);
    virtual void SetActive(int on, int instant, int deep);
    virtual void SetOpen(int on, int instant, int deep);
    virtual void SetSelected(int on, int instant, int deep);
    virtual void MarkClosing();
    virtual void SetUserValue(int v);
    virtual void RequestClose();
    virtual void SetTexture(int slot);
    virtual void SetChildCount(int n);
    virtual void SetChild(int i, CZumoWindowBase* child);
    virtual int GetChildCount() const;
    virtual CZumoWindowBase* GetChild(int i) const;
    virtual CZumoWindowBase* FindChildById(int id) const;
    virtual CZumoWindowBase* FindChildByName(const char* name, uint32_t hash) const;
    virtual CZumoWindowBase* FirstSelectable() const;
    virtual int CountSelectable() const;
    virtual CZumoWindowBase* SelectableAt(int n, int* counter) const;
    // The deepest, last window of the tree whose hit key is key and that can take input.
    virtual CZumoWindowBase* HitTest(int key, int gesture, int phase, int value);
    virtual void Close();
    virtual int IsAutoUpdated() const;
    virtual void CursorInput();
    virtual void MoveCursor(float dx, float dy);
    virtual void DrawCursorIfShown(MenuCanvas& canvas);
    virtual void DrawCursor(MenuCanvas& canvas);
    virtual void SelectByName(const char* name);
    virtual int ClearSelection();
    virtual CZumoWindowBase* GetSelected() const;
    virtual int GetTexture() const;

    // The touch key of a button (0 when the window holds no region).
    int HitKey() const;
    // The window's rectangle as the last Update placed it (take-over blended).
    void Rect(float* left, float* top, float* right, float* bottom) const;
    // Its rectangle without the take-over blend, and its strengths 0..1.
    void PlainRect(float* left, float* top, float* right, float* bottom) const;
    static float Strength(int counter);

    CZumoWindowBase* selectedChild = nullptr;
    int32_t cursorShown = 0;
    int32_t hasCursor = 0;
    int32_t classId = 0;
    int32_t created = 0;
    int32_t open = 0;
    int32_t active = 0;
    int32_t focusTimer = 0;
    int32_t selected = 0;
    int32_t userValue = 0;
    int32_t closing = 0;
    int32_t closeRequested = 0;
    int32_t openCount = 0, activeCount = 0, focusCount = 0, inputCount = 0;
    int32_t texture = -1;
    int32_t updated = 0;
    int32_t frameCount = 0;
    int32_t lastTickFrame = 0;
    float offsetX = 0, offsetY = 0;
    float alpha = 0;
    float scale = 1.0f;
    float glow = 0, flash = 0;
    uint32_t color = 0xFFFFFFFFu;
    int32_t childCount = 0;
    CZumoWindowBase** children = nullptr;
    CZumoWindowBase* parent = nullptr;
    MenuCreateInfo info{};
    int32_t takeOverCount = -1;
    float takeOverRect[4] = {};
    float takeOverAlpha = 0;
    // Set while the window holds its hit serial and touch region.
    int32_t hitRegistered = 0;
    // The rectangle of the last Update (step 8), blended and not.
    float rect[4] = {};
    float plainRect[4] = {};

private:
    // A counter step with its state flag (Update step 4).
    static void StepCounter(int32_t& counter, bool on);
    // Animated or instant change of one state.
    void ChangeState(int32_t& flag, int32_t& counter, int on, int instant, bool isOpen);
    void ApplyEffects();
};

// Opens a menu's tree as a menu is opened: active at once, then open and
// selected with their animations, then its set-up.
void OpenMenuTree(CZumoWindowBase* window);

// The orphan mark of a window whose parent was destroyed.
CZumoWindowBase* OrphanedParent();

// 32-bit rotate-left-3 hash of a name (signed bytes).
uint32_t MenuNameHash(const char* name);
void ResetCreateInfo(MenuCreateInfo* info);
// Two windows trade places: each takes over from the other's current rectangle.
void CrossTakeOver(CZumoWindowBase* a, CZumoWindowBase* b);
// A vertical scroll bar for the visible fraction start..end of a list.
void DrawScrollBar(MenuCanvas& canvas, float x, float y, float height, float alpha, float start, float end);

// ---- window store and global loops ----

// Allocates size bytes from the menu window store ("yabeeeeeeeeee" when full: null).
void* AllocFromWindowStore(int size);
// Takes an object back: 1, or 0 when the store does not hold it.
int FreeToWindowStore(void* object);
int MenuWindowCount();
CZumoWindowBase* MenuWindowAt(int index);
// A window of class T made in the store, or null.
template <class T>
T* NewMenuWindow() {
    void* p = AllocFromWindowStore(static_cast<int>(sizeof(T)));
    return p ? new (p) T() : nullptr;
}

void UpdateAllMenuWindows();
void DrawAllMenuWindows(MenuCanvas& canvas);
// The game's canvas (nothing without a global object).
void DrawAllMenuWindows();
void ClearMenuUpdatedFlags();
void ClearMenuTouchRegions();
// Every window closes (animated unless instant) and is marked closing; the
// field's menu back stack is emptied.
void CloseAllMenuWindows(int instant = 0);
// Deletes every window at once; a menu screen of the field loses its window.
void DestroyAllMenuWindows();
void DestroyMenuWindowTree(CZumoWindowBase* window, int deep);
void HandOverSameNamedWindow(CZumoWindowBase* window);
CZumoWindowBase* FindMenuWindowByName(const char* name);

// ---- factory ----

// The window of the layout block of that name at (x, y), with all its
// elements, created and bound but not opened; null when no block has the
// name, the store is full or the block names itself through its sub-menus.
CZumoWindowBase* CreateMenuWindow(const MenuLayout& layout, const char* name, float x, float y, CFontMgr_V* fonts,
                                  const MenuElementRecord* subMenuElement);
// The game's layout and fonts.
CZumoWindowBase* CreateMenuWindow(const char* name, float x = 0.0f, float y = 0.0f);
// One child from an element record; null for an unknown kind.
CZumoWindowBase* CreateMenuElement(const MenuLayout& layout, const MenuElementRecord& element, CFontMgr_V* fonts,
                                   const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildImageElement(const MenuLayout& layout, const MenuElementRecord& element,
                                   const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildButtonElement(const MenuLayout& layout, const MenuElementRecord& element,
                                    const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildSelectButtonElement(const MenuLayout& layout, const MenuElementRecord& element,
                                          const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildWindowElement(const MenuLayout& layout, const MenuElementRecord& element,
                                    const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildTextElement(const MenuLayout& layout, const MenuElementRecord& element, CFontMgr_V* fonts,
                                  const MenuCreateInfo& parentInfo);
CZumoWindowBase* BuildBeltElement(const MenuLayout& layout, const MenuElementRecord& element,
                                  const MenuCreateInfo& parentInfo);
// A window object of a class id of the class table, made in the store.
CZumoWindowBase* NewMenuWindowOfClass(int classId);
// Text measurement of the factory's TEXT elements (null: the fonts' own).
using MenuTextMeasure = int (*)(const char* text, int size, float scale, int* width, int* height);
void SetMenuTextMeasure(MenuTextMeasure measure);
// A text's size as the factory measures it (the hook, else the game's fonts).
int MeasureMenuText(const char* text, int size, float scale, int* width, int* height);
